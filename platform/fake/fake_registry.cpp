/*
 * An in-memory registry for tests: two trees of nodes stand for HKLM and HKCU, and a handle table
 * maps numbers to a node and the rights it was opened with. The registry calls take m_lock, log
 * themselves and ask the failure injector before they act on the tree, so a scripted failure wins
 * over the real outcome. Changes to keys and values go through Changed, which fires the
 * notifications armed by NotifyChange and signals their events; WaitForChangeEvent sleeps on the
 * shared condition variable m_changed until then. The test-support calls at the end work on the
 * same trees by root and path, with no handle, rights check, log entry or injected failure.
 */
#include "platform/fake/fake_registry.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "common/text.h"
#include "platform/ordinal_case.h"

namespace qv {

namespace {

// Generic rights as the registry maps them.
constexpr uint32_t kGenericRead = 0x80000000;
constexpr uint32_t kGenericWrite = 0x40000000;
constexpr uint32_t kGenericExecute = 0x20000000;
constexpr uint32_t kGenericAll = 0x10000000;
// 32/64-bit view flags: no meaning for a single view.
constexpr uint32_t kWowFlags = 0x0300;

// Null and empty text become the same empty view. As a value name both mean the value with the
// empty name; as a subkey both mean the starting key itself, because SplitPath then yields no
// parts.
std::u16string_view View(const char16_t* s) {
  return s ? std::u16string_view(s) : std::u16string_view();
}

// Empty parts are dropped, so leading, doubled and trailing separators do not matter. For "A\B" (3
// characters) the parts are taken at 0 and 2, then start becomes 4 and the loop ends. The views
// point into the caller's text, which must outlive them.
std::vector<std::u16string_view> SplitPath(std::u16string_view path) {
  std::vector<std::u16string_view> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find(u'\\', start);
    if (end == std::u16string_view::npos) end = path.size();
    if (end > start) parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// Turns requested access into the specific rights that later checks test. Generic bits are
// replaced, not kept: kGenericRead | kGenericWrite becomes kKeyRead | kKeyWrite, and
// kGenericExecute gives the same as kGenericRead. kMaximumAllowed is tested first and gives full
// access whatever else is set.
uint32_t Normalize(uint32_t access) {
  if (access & kMaximumAllowed) return kKeyAllAccess;
  uint32_t result =
      access & ~(kGenericRead | kGenericWrite | kGenericExecute | kGenericAll | kWowFlags);
  if (access & (kGenericRead | kGenericExecute)) result |= kKeyRead;
  if (access & kGenericWrite) result |= kKeyWrite;
  if (access & kGenericAll) result |= kKeyAllAccess;
  return result;
}

}  // namespace

// Key and value names compare as the registry compares them, through the
// ordinal fold of platform/ordinal_case.h.
struct FakeRegistry::Node {
  std::u16string name;
  std::u16string path;    // full path as created, "HKLM\\..."
  std::u16string folded;  // path folded, for subtree matching
  // Weak, since the parent already owns its children and a strong pointer back would keep both
  // alive for ever. A root has no parent, so the delete calls use parent.expired() to refuse
  // roots.
  std::weak_ptr<Node> parent;
  // The map's order is the order EnumKey counts in, so adding or removing a subkey shifts the
  // indexes after it.
  std::map<std::u16string, std::shared_ptr<Node>> children;  // by folded name
  struct Value {
    std::u16string name;
    uint32_t type;
    std::vector<uint8_t> data;
  };
  // EnumValue's index is the position here. Removing a value moves the later ones down by one.
  std::vector<Value> values;  // creation order
  // Open handles share ownership of the node, so it outlives its removal from the tree. This flag
  // is what makes Resolve answer kErrorKeyDeleted for them.
  bool deleted = false;
  bool link = false;  // made as a link: "SymbolicLinkValue" names the target
  // Recorded for tests to read back through SecurityAt; no rights check consults it.
  std::optional<KeySecurity> security;
  // What GetKeyAccess reports; when unset it reports DefaultKeyAccess(). It is set by
  // SetKeyAccessAt and is independent of security above.
  std::optional<KeyAccess> access;

  // The pointer leads into the values vector, so it must not be kept across adding or removing a
  // value.
  Value* FindValue(std::u16string_view valueName) {
    for (auto& v : values) {
      if (EqualUpcaseOrdinal(v.name, valueName)) return &v;
    }
    return nullptr;
  }
};

struct FakeRegistry::ChangeEventRec {
  bool signalled = false;
  // Cleared by CloseChangeEvent, after which FindChangeEvent treats the event as unknown.
  bool open = true;
};

// A notification armed by NotifyChange; it fires once.
struct FakeRegistry::ArmedNotification {
  // Shared, so that the node and its folded path stay readable for as long as the notification is
  // armed.
  std::shared_ptr<Node> node;
  uintptr_t key;  // the handle it was armed through
  bool subtree;
  uint32_t filter;
  uintptr_t event;
};

// One thread inside WaitForChangeEvent. The object lives on that thread's stack and m_eventWaiters
// holds a plain pointer to it, so it has to be taken off the list before the function returns.
struct FakeRegistry::EventWaiter {
  const ChangeEventRec* event;
  bool woken = false;  // by WakeWaiters
  // Still blocked: neither signalled nor woken.
  bool Blocked() const { return !woken && !event->signalled; }
};

namespace {

// The name serves as the path too, so that all paths below start with "HKLM" or "HKCU". The parent
// is left unset, which marks the node as a root.
std::shared_ptr<FakeRegistry::Node> MakeRoot(const char16_t* name) {
  auto node = std::make_shared<FakeRegistry::Node>();
  node->name = name;
  node->path = name;
  node->folded = UpcaseOrdinal(name);
  return node;
}

}  // namespace

FakeRegistry::FakeRegistry() : m_hklm(MakeRoot(u"HKLM")), m_hkcu(MakeRoot(u"HKCU")) {}

// Defined here because the node and record types are complete only in this source file, and
// destroying the owning pointers needs them complete.
FakeRegistry::~FakeRegistry() = default;

// ---------------------------------------------------------------------------
// Internals (m_lock held).

std::shared_ptr<FakeRegistry::Node> FakeRegistry::RootNode(RegKey root) const {
  // Null means that the key is not one of the two predefined ones; callers then look it up in the
  // handle table.
  if (root == HkeyLocalMachine()) return m_hklm;
  if (root == HkeyCurrentUser()) return m_hkcu;
  return nullptr;
}

// Predefined keys carry full access and need no handle entry. On kErrorKeyDeleted the node and
// access are still filled in, but on kErrorInvalidHandle both stay untouched, so callers that log
// the rights before checking the status start from zero.
Status FakeRegistry::Resolve(RegKey key, std::shared_ptr<Node>* node, uint32_t* access) const {
  if (auto root = RootNode(key)) {
    *node = root;
    *access = kKeyAllAccess;
    return kSuccess;
  }
  auto it = m_handles.find(reinterpret_cast<uintptr_t>(key));
  if (it == m_handles.end()) return kErrorInvalidHandle;
  *node = it->second.node;
  *access = it->second.access;
  return (*node)->deleted ? kErrorKeyDeleted : kSuccess;
}

// Gives some text for any key, even a deleted or unknown one, so that a call can be logged and
// matched against scripted failures before its handle is judged.
std::u16string FakeRegistry::PathFor(RegKey key) const {
  if (auto root = RootNode(key)) return root->path;
  auto it = m_handles.find(reinterpret_cast<uintptr_t>(key));
  if (it == m_handles.end()) return u"<invalid handle>";
  return it->second.node->path;
}

// The subkey is appended as the caller spelled it, with no link followed. The log and the injector
// therefore see the path that was asked for, which can differ from the path of the node that is
// reached.
std::u16string FakeRegistry::JoinPath(RegKey key, const char16_t* subKey) const {
  std::u16string path = PathFor(key);
  if (subKey && *subKey) {
    path += u'\\';
    path += subKey;
  }
  return path;
}

Status FakeRegistry::Inject(const char* op, const std::u16string& path) {
  return m_failures.Check(op, path);
}

// Asks the injector about the key first and then about the single value, so a test can fail
// either. For value "V" of HKLM\A the subjects are "HKLM\A" and "HKLM\A\V". The value's subject is
// not asked about when the key's already fails.
Status FakeRegistry::InjectValue(const char* op, const std::u16string& path, const char16_t* name) {
  Status s = m_failures.Check(op, path);
  if (s != kSuccess) return s;
  std::u16string withName = path;
  withName += u'\\';
  withName += View(name);
  return m_failures.Check(op, withName);
}

// Change events draw their numbers from the same counter, so a key and an event never share one.
// Numbers are not handed out again after a close, which keeps a stale handle invalid instead of
// letting it reach another key.
RegKey FakeRegistry::AddHandle(std::shared_ptr<Node> node, uint32_t access) {
  uintptr_t id = m_nextHandle;
  m_nextHandle += 4;
  m_handles.emplace(id, HandleRec{std::move(node), Normalize(access)});
  return reinterpret_cast<RegKey>(id);
}

// Reads where a link points, as a path below HKLM. It fails unless the link value exists with type
// kRegLink and its text starts with the machine prefix, so a target elsewhere cannot be followed.
// The cast only serves to reach FindValue, which is not const; nothing is changed.
bool FakeRegistry::LinkTarget(const Node& link, std::u16string* path) const {
  const auto* value = const_cast<Node&>(link).FindValue(kSymbolicLinkValueName);
  if (value == nullptr || value->type != kRegLink) return false;
  // The division drops an odd last byte: 7 bytes give 3 characters. The bytes are copied, not
  // cast, because a byte vector promises no alignment for char16_t.
  std::u16string text(value->data.size() / sizeof(char16_t), u'\0');
  if (!text.empty()) std::memcpy(text.data(), value->data.data(), text.size() * sizeof(char16_t));
  const std::u16string_view prefix = kRegistryMachinePrefix;
  if (text.size() < prefix.size() ||
      !EqualUpcaseOrdinal(std::u16string_view(text).substr(0, prefix.size()), prefix))
    return false;
  *path = text.substr(prefix.size());
  return true;
}

// Walks down part by part and returns null when a part is missing or a link cannot be followed. An
// empty path returns the starting node itself, even if that node is a link.
std::shared_ptr<FakeRegistry::Node> FakeRegistry::Find(const std::shared_ptr<Node>& from,
                                                       std::u16string_view sub, LastLink last,
                                                       int hops) const {
  std::shared_ptr<Node> node = from;
  const auto parts = SplitPath(sub);
  for (size_t i = 0; i < parts.size(); ++i) {
    auto it = node->children.find(UpcaseOrdinal(parts[i]));
    if (it == node->children.end()) return nullptr;
    node = it->second;
    // A link in the middle of a path is followed in either mode, since the remaining parts lie
    // below its target. Only for the last part does the caller choose between the target (kFollow)
    // and the link itself (kOpen).
    if (node->link && (i + 1 < parts.size() || last == LastLink::kFollow)) {
      std::u16string target;
      // hops counts nested links, so two links pointing at each other end here with null instead
      // of recursing for ever. Links that follow one another in the same path each start from the
      // same count.
      if (hops >= kMaxLinkHops || !LinkTarget(*node, &target)) return nullptr;
      node = Find(m_hklm, target, LastLink::kFollow, hops + 1);
      if (!node) return nullptr;
    }
  }
  return node;
}

// Works from the predefined keys only; for any other key it returns null and makes nothing.
std::shared_ptr<FakeRegistry::Node> FakeRegistry::Ensure(RegKey root, std::u16string_view path) {
  std::shared_ptr<Node> node = RootNode(root);
  if (!node) return nullptr;
  return EnsureBelow(node, path, nullptr);
}

// Like Find, but makes the missing keys. Null means a link could not be followed, and then nothing
// was made: below the first new key there is nothing but further new keys, so no link can fail
// after that point.
std::shared_ptr<FakeRegistry::Node> FakeRegistry::EnsureBelow(std::shared_ptr<Node> node,
                                                              std::u16string_view path,
                                                              bool* created, LastLink last,
                                                              int hops) {
  if (created) *created = false;
  const auto parts = SplitPath(path);
  for (size_t i = 0; i < parts.size(); ++i) {
    const auto part = parts[i];
    auto folded = UpcaseOrdinal(part);
    auto it = node->children.find(folded);
    if (it != node->children.end()) {
      node = it->second;
      // created speaks for the last part alone, so it is set anew at each step. With HKLM\A
      // present, the path A\B goes from false at A to true at B.
      if (created) *created = false;
      if (node->link && (i + 1 < parts.size() || last == LastLink::kFollow)) {
        // A missing target is made, as the registry makes it.
        std::u16string target;
        if (hops >= kMaxLinkHops || !LinkTarget(*node, &target)) return nullptr;
        // created is passed on, so creating a key through a link whose target is missing reports a
        // new key. Later parts are then made below the target and take their paths from it, not
        // from the link.
        node = EnsureBelow(m_hklm, target, created, LastLink::kFollow, hops + 1);
        if (!node) return nullptr;
      }
      continue;
    }
    auto child = std::make_shared<Node>();
    child->name = std::u16string(part);
    child->path = node->path + u"\\" + child->name;
    child->folded = node->folded + u"\\" + folded;
    child->parent = node;
    node->children.emplace(folded, child);
    // The change belongs to the parent, whose list of subkeys grew. Watchers higher up are reached
    // through their subtree flag.
    Changed(*node, kRegNotifyChangeName);
    node = child;
    if (created) *created = true;
  }
  return node;
}

// Fires and removes the armed notifications that match this kind of change at this node. One match
// is enough, whether the notification sits on the node itself or on an ancestor with the subtree
// flag.
void FakeRegistry::Changed(const Node& node, uint32_t kind) {
  bool any = false;
  for (size_t i = 0; i < m_armed.size();) {
    const ArmedNotification& a = m_armed[i];
    bool match = (a.filter & kind) != 0 && a.node.get() == &node;
    if (!match && (a.filter & kind) != 0 && a.subtree) {
      const auto& base = a.node->folded;
      // The separator check keeps siblings apart. With base "HKLM\A" (6 characters), "HKLM\AB" has
      // a B at index 6 and does not match, while "HKLM\A\B" has the backslash there. The size test
      // comes first so that the index exists.
      match = node.folded.size() > base.size() && node.folded.compare(0, base.size(), base) == 0 &&
              node.folded[base.size()] == u'\\';
    }
    if (match) {
      SignalChangeEvent(a.event);
      // The next entry slides into position i, so i must not advance after an erase.
      m_armed.erase(m_armed.begin() + static_cast<std::ptrdiff_t>(i));
      any = true;
    } else {
      ++i;
    }
  }
  if (any) m_changed.notify_all();
}

FakeRegistry::ChangeEventRec* FakeRegistry::FindChangeEvent(RegChangeEvent event) const {
  auto it = m_changeEvents.find(reinterpret_cast<uintptr_t>(event));
  if (it == m_changeEvents.end() || !it->second->open) return nullptr;
  return it->second.get();
}

// The signal stays set until a wait takes it, so a change that comes before the wait is not lost.
// All sleepers are woken because waits on different events share one condition variable; each
// checks its own condition again.
void FakeRegistry::SignalChangeEvent(uintptr_t event) {
  auto it = m_changeEvents.find(event);
  if (it != m_changeEvents.end()) it->second->signalled = true;
  m_changed.notify_all();
}

// Deletes depth first and empties the nodes, which open handles may still hold. Notifications
// armed on a deleted node fire whatever their filter, since no later change could reach them.
void FakeRegistry::MarkDeleted(const std::shared_ptr<Node>& node) {
  for (auto& [name, child] : node->children) MarkDeleted(child);
  node->children.clear();
  node->values.clear();
  node->deleted = true;
  for (size_t i = 0; i < m_armed.size();) {
    if (m_armed[i].node == node) {
      SignalChangeEvent(m_armed[i].event);
      m_armed.erase(m_armed.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      ++i;
    }
  }
}

// Unlinks the node, marks it and what is below it as deleted, then reports the change to the
// parent. The argument must not be a reference to the parent's own map entry: the erase would
// destroy it before MarkDeleted uses it. A root has no parent and is left alone.
void FakeRegistry::Detach(const std::shared_ptr<Node>& node) {
  if (auto parent = node->parent.lock()) {
    auto it = parent->children.find(UpcaseOrdinal(node->name));
    if (it != parent->children.end() && it->second == node) parent->children.erase(it);
    MarkDeleted(node);
    Changed(*parent, kRegNotifyChangeName);
  }
}

// An existing value keeps its position and the spelling of its name; only type and data are
// replaced. The change is reported even when the new data equals the old. Null data is fine with
// size 0 and stores an empty value.
void FakeRegistry::SetValueLocked(Node& node, std::u16string_view name, uint32_t type,
                                  const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  if (auto* v = node.FindValue(name)) {
    v->type = type;
    v->data = std::move(bytes);
  } else {
    node.values.push_back({std::u16string(name), type, std::move(bytes)});
  }
  Changed(node, kRegNotifyChangeLastSet);
}

// Empties the key but leaves the key itself in place. What was there is noted beforehand, so a
// watcher hears of values or subkeys only if some were removed, and emptying an empty key signals
// nothing.
Status FakeRegistry::DeleteTreeLocked(const std::shared_ptr<Node>& node) {
  bool hadValues = !node->values.empty();
  bool hadChildren = !node->children.empty();
  // The subkeys are moved out first, so the key already shows none while they are marked. The
  // clear afterwards is needed because a moved-from map has no guaranteed content.
  auto children = std::move(node->children);
  node->children.clear();
  for (auto& [name, child] : children) MarkDeleted(child);
  node->values.clear();
  if (hadValues) Changed(*node, kRegNotifyChangeLastSet);
  if (hadChildren) Changed(*node, kRegNotifyChangeName);
  return kSuccess;
}

// ---------------------------------------------------------------------------
// Registry.

Status FakeRegistry::OpenKey(RegKey parent, const char16_t* subKey, uint32_t access,
                             RegKey* result) {
  // The operation name is passed along so that the log and scripted failures tell this call from
  // OpenKeyNoFollow.
  return OpenKeyAs("OpenKey", parent, subKey, access, result, LastLink::kFollow);
}

Status FakeRegistry::OpenKeyNoFollow(RegKey parent, const char16_t* subKey, uint32_t access,
                                     RegKey* result) {
  return OpenKeyAs("OpenKeyNoFollow", parent, subKey, access, result, LastLink::kOpen);
}

// Shared by both ways to open a key. The requested access is granted as asked: neither the parent
// handle's rights nor the access list stored on the node is consulted. The result is written only
// on success.
Status FakeRegistry::OpenKeyAs(const char* op, RegKey parent, const char16_t* subKey,
                               uint32_t access, RegKey* result, LastLink last) {
  std::lock_guard<std::mutex> lock(m_lock);
  auto path = JoinPath(parent, subKey);
  LogCall(op, path, access);
  if (Status s = Inject(op, path)) return s;
  if (!result) return kErrorInvalidParameter;
  std::shared_ptr<Node> node;
  uint32_t granted;
  if (Status s = Resolve(parent, &node, &granted)) return s;
  auto target = Find(node, View(subKey), last);
  if (!target) return kErrorFileNotFound;
  *result = AddHandle(target, access);
  return kSuccess;
}

Status FakeRegistry::CreateKey(RegKey parent, const char16_t* subKey, uint32_t access,
                               const SecurityAttributes* security, RegKey* result,
                               uint32_t* disposition) {
  return CreateKeyAs("CreateKey", parent, subKey, access, security, result, disposition,
                     LastLink::kFollow);
}

Status FakeRegistry::CreateKeyNoFollow(RegKey parent, const char16_t* subKey, uint32_t access,
                                       const SecurityAttributes* security, RegKey* result,
                                       uint32_t* disposition) {
  return CreateKeyAs("CreateKeyNoFollow", parent, subKey, access, security, result, disposition,
                     LastLink::kOpen);
}

// targetPath is relative to HKLM, since the machine prefix is put in front of it here.
Status FakeRegistry::CreateLink(RegKey parent, const char16_t* subKey, const char16_t* targetPath) {
  std::lock_guard<std::mutex> lock(m_lock);
  auto path = JoinPath(parent, subKey);
  LogCall("CreateLink", path, 0);
  if (Status s = Inject("CreateLink", path)) return s;
  if (!subKey || !*subKey || !targetPath) return kErrorInvalidParameter;
  std::shared_ptr<Node> node;
  uint32_t granted;
  if (Status s = Resolve(parent, &node, &granted)) return s;
  // kOpen makes an existing link count as existing even if its target is missing.
  if (Find(node, View(subKey), LastLink::kOpen)) return kErrorAlreadyExists;
  bool created = false;
  node = EnsureBelow(node, View(subKey), &created, LastLink::kOpen);
  if (!node) return kErrorFileNotFound;
  // The flag is what makes Find and EnsureBelow follow the key; the value alone would leave it an
  // ordinary key.
  node->link = true;
  std::u16string target = kRegistryMachinePrefix;
  target += targetPath;
  // The size leaves out the terminating NUL, because LinkTarget takes the whole data as path text.
  SetValueLocked(*node, kSymbolicLinkValueName, kRegLink,
                 reinterpret_cast<const uint8_t*>(target.data()), target.size() * sizeof(char16_t));
  return kSuccess;
}

Status FakeRegistry::EnumKey(RegKey key, uint32_t index, char16_t* name, uint32_t* nameChars) {
  std::lock_guard<std::mutex> lock(m_lock);
  std::shared_ptr<Node> node;
  uint32_t granted = 0;
  // The status is kept aside so that the call is logged with the handle's rights and a scripted
  // failure can win even over a bad handle. The other calls on an open handle follow the same
  // order.
  Status resolved = Resolve(key, &node, &granted);
  auto path = PathFor(key);
  LogCall("EnumKey", path, granted);
  if (Status s = Inject("EnumKey", path)) return s;
  if (resolved) return resolved;
  if (!(granted & kKeyEnumerateSubKeys)) return kErrorAccessDenied;
  if (!name || !nameChars) return kErrorInvalidParameter;
  if (index >= node->children.size()) return kErrorNoMoreItems;
  auto it = node->children.begin();
  std::advance(it, index);
  const std::u16string& child = it->second->name;
  // The capacity counts the NUL but the returned length does not: "ABC" needs nameChars of at
  // least 4 and comes back as 3. When the buffer is too small, nameChars is left as it was.
  if (child.size() >= *nameChars) return kErrorMoreData;
  std::memcpy(name, child.data(), child.size() * sizeof(char16_t));
  name[child.size()] = u'\0';
  *nameChars = static_cast<uint32_t>(child.size());
  return kSuccess;
}

Status FakeRegistry::DeleteOpenedKey(RegKey key) {
  std::lock_guard<std::mutex> lock(m_lock);
  std::shared_ptr<Node> node;
  uint32_t granted = 0;
  Status resolved = Resolve(key, &node, &granted);
  auto path = PathFor(key);
  LogCall("DeleteOpenedKey", path, granted);
  if (Status s = Inject("DeleteOpenedKey", path)) return s;
  if (resolved) return resolved;
  if (!(granted & kDelete)) return kErrorAccessDenied;
  // Roots and keys with subkeys are refused, while values do not stand in the way. The handle
  // stays in the table after the delete and must still be closed; using it gives kErrorKeyDeleted.
  if (node->parent.expired() || !node->children.empty()) return kErrorAccessDenied;
  Detach(node);
  return kSuccess;
}

Status FakeRegistry::CreateKeyAs(const char* op, RegKey parent, const char16_t* subKey,
                                 uint32_t access, const SecurityAttributes* security,
                                 RegKey* result, uint32_t* disposition, LastLink last) {
  std::lock_guard<std::mutex> lock(m_lock);
  auto path = JoinPath(parent, subKey);
  LogCall(op, path, access);
  if (Status s = Inject(op, path)) return s;
  if (!result) return kErrorInvalidParameter;
  std::shared_ptr<Node> node;
  uint32_t granted;
  if (Status s = Resolve(parent, &node, &granted)) return s;
  bool created = false;
  node = EnsureBelow(node, View(subKey), &created, last);
  if (!node) return kErrorFileNotFound;
  // Security attributes count only for a key this call made; an existing key keeps what was
  // recorded for it.
  if (created && security) {
    KeySecurity recorded;
    recorded.descriptor = security->descriptor;
    recorded.inheritHandle = security->inheritHandle;
    // The capture turns the descriptor into text now, while the caller's memory is still valid;
    // later the stored pointer may lead nowhere. It runs with m_lock held, so it must not call
    // back into this object.
    if (m_capture && security->descriptor) recorded.captured = m_capture(security->descriptor);
    node->security = std::move(recorded);
  }
  *result = AddHandle(node, access);
  if (disposition) *disposition = created ? kRegCreatedNewKey : kRegOpenedExistingKey;
  return kSuccess;
}

Status FakeRegistry::CloseKey(RegKey key) {
  std::lock_guard<std::mutex> lock(m_lock);
  auto path = PathFor(key);
  LogCall("CloseKey", path, 0);
  // The injected status is held back until the end, so the handle is released even when the close
  // is scripted to fail. Closing a predefined key succeeds and changes nothing.
  Status injected = Inject("CloseKey", path);
  Status status = kSuccess;
  if (!RootNode(key)) {
    auto it = m_handles.find(reinterpret_cast<uintptr_t>(key));
    if (it == m_handles.end()) {
      status = kErrorInvalidHandle;
    } else {
      m_handles.erase(it);
      // Closing the key signals what was armed through it.
      const auto id = reinterpret_cast<uintptr_t>(key);
      for (size_t i = 0; i < m_armed.size();) {
        // Matched by handle, not by node: notifications armed through another handle to the same
        // key stay armed.
        if (m_armed[i].key == id) {
          SignalChangeEvent(m_armed[i].event);
          m_armed.erase(m_armed.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
          ++i;
        }
      }
    }
  }
  return injected ? injected : status;
}

Status FakeRegistry::QueryValue(RegKey key, const char16_t* name, uint32_t* type, void* data,
                                uint32_t* size) {
  std::lock_guard<std::mutex> lock(m_lock);
  std::shared_ptr<Node> node;
  uint32_t granted = 0;
  Status resolved = Resolve(key, &node, &granted);
  auto path = PathFor(key);
  LogCall("QueryValue", path, granted);
  // The value's name takes part in failure matching here, unlike in EnumValue, where only the
  // key's path does.
  if (Status s = InjectValue("QueryValue", path, name)) return s;
  if (resolved) return resolved;
  if (!(granted & kKeyQueryValue)) return kErrorAccessDenied;
  if (data && !size) return kErrorInvalidParameter;
  auto* v = node->FindValue(View(name));
  if (!v) return kErrorFileNotFound;
  auto needed = static_cast<uint32_t>(v->data.size());
  // Null data asks for the size alone and succeeds. A short buffer is left untouched but gets size
  // and type: for a 4-byte value and a size of 2, size becomes 4 and the result is kErrorMoreData.
  if (data && *size < needed) {
    *size = needed;
    if (type) *type = v->type;
    return kErrorMoreData;
  }
  if (data && needed) std::memcpy(data, v->data.data(), needed);
  if (size) *size = needed;
  if (type) *type = v->type;
  return kSuccess;
}

Status FakeRegistry::SetValue(RegKey key, const char16_t* name, uint32_t type, const void* data,
                              uint32_t size) {
  std::lock_guard<std::mutex> lock(m_lock);
  std::shared_ptr<Node> node;
  uint32_t granted = 0;
  Status resolved = Resolve(key, &node, &granted);
  auto path = PathFor(key);
  LogCall("SetValue", path, granted);
  if (Status s = InjectValue("SetValue", path, name)) return s;
  if (resolved) return resolved;
  if (!(granted & kKeySetValue)) return kErrorAccessDenied;
  // Null data with size 0 passes and stores an empty value.
  if (!data && size) return kErrorInvalidParameter;
  SetValueLocked(*node, View(name), type, static_cast<const uint8_t*>(data), size);
  return kSuccess;
}

Status FakeRegistry::EnumValue(RegKey key, uint32_t index, char16_t* name, uint32_t* nameChars,
                               uint32_t* type, void* data, uint32_t* dataSize) {
  std::u16string path;
  const Status status = EnumValueLocked(key, index, name, nameChars, type, data, dataSize, &path);
  // The hook also runs when kErrorNoMoreItems was injected, since only the status is looked at.
  if (status == kErrorNoMoreItems) {
    std::function<void(const std::u16string&)> hook;
    {
      std::lock_guard<std::mutex> lock(m_lock);
      // The hook is copied under the lock and called without it, so it may use the registry
      // itself, for instance to add a value just as an enumeration ends. Calling it under the lock
      // would deadlock.
      hook = m_enumerationEndHook;
    }
    if (hook) hook(path);
  }
  return status;
}

// Takes m_lock itself, unlike SetValueLocked and DeleteTreeLocked, which expect the caller to hold
// it. EnumValue must therefore call it unlocked.
Status FakeRegistry::EnumValueLocked(RegKey key, uint32_t index, char16_t* name,
                                     uint32_t* nameChars, uint32_t* type, void* data,
                                     uint32_t* dataSize, std::u16string* pathOut) {
  std::lock_guard<std::mutex> lock(m_lock);
  std::shared_ptr<Node> node;
  uint32_t granted = 0;
  Status resolved = Resolve(key, &node, &granted);
  auto path = PathFor(key);
  *pathOut = path;
  LogCall("EnumValue", path, granted);
  if (Status s = Inject("EnumValue", path)) return s;
  if (resolved) return resolved;
  if (!(granted & kKeyQueryValue)) return kErrorAccessDenied;
  if (!name || !nameChars || (data && !dataSize)) return kErrorInvalidParameter;
  if (index >= node->values.size()) return kErrorNoMoreItems;
  const auto& v = node->values[index];
  if (v.name.size() >= *nameChars) return kErrorMoreData;
  std::memcpy(name, v.name.data(), v.name.size() * sizeof(char16_t));
  name[v.name.size()] = u'\0';
  *nameChars = static_cast<uint32_t>(v.name.size());
  if (type) *type = v.type;
  auto needed = static_cast<uint32_t>(v.data.size());
  // Name, name length and type are already written at this point. A caller can enlarge the data
  // buffer to the returned size, restore the name capacity and repeat the same index.
  if (data && *dataSize < needed) {
    *dataSize = needed;
    return kErrorMoreData;
  }
  if (data && needed) std::memcpy(data, v.data.data(), needed);
  if (dataSize) *dataSize = needed;
  return kSuccess;
}

Status FakeRegistry::DeleteValue(RegKey key, const char16_t* name) {
  std::lock_guard<std::mutex> lock(m_lock);
  std::shared_ptr<Node> node;
  uint32_t granted = 0;
  Status resolved = Resolve(key, &node, &granted);
  auto path = PathFor(key);
  LogCall("DeleteValue", path, granted);
  if (Status s = InjectValue("DeleteValue", path, name)) return s;
  if (resolved) return resolved;
  if (!(granted & kKeySetValue)) return kErrorAccessDenied;
  auto it = std::find_if(node->values.begin(), node->values.end(), [&](const Node::Value& v) {
    return EqualUpcaseOrdinal(v.name, View(name));
  });
  if (it == node->values.end()) return kErrorFileNotFound;
  // Later values move down, so a caller that deletes while enumerating has to stay at the same
  // index: after index 0 is deleted, the former value 1 is at 0.
  node->values.erase(it);
  Changed(*node, kRegNotifyChangeLastSet);
  return kSuccess;
}

// The name comes with its length, so it may contain NUL characters; DeleteValue reads its name
// only up to the first one. Scripted failures are matched against the key's path alone.
Status FakeRegistry::DeleteValueCounted(RegKey key, std::u16string_view name) {
  std::lock_guard<std::mutex> lock(m_lock);
  std::shared_ptr<Node> node;
  uint32_t granted = 0;
  Status resolved = Resolve(key, &node, &granted);
  auto path = PathFor(key);
  LogCall("DeleteValueCounted", path, granted);
  if (Status s = Inject("DeleteValueCounted", path)) return s;
  if (resolved) return resolved;
  if (!(granted & kKeySetValue)) return kErrorAccessDenied;
  auto it = std::find_if(node->values.begin(), node->values.end(),
                         [&](const Node::Value& v) { return EqualUpcaseOrdinal(v.name, name); });
  if (it == node->values.end()) return kErrorFileNotFound;
  node->values.erase(it);
  Changed(*node, kRegNotifyChangeLastSet);
  return kSuccess;
}

KeyAccess FakeRegistry::DefaultKeyAccess() {
  KeyAccess access;
  // These are the well-known Windows SIDs: Administrators (S-1-5-32-544) own the key and have full
  // access, as does Local System (S-1-5-18), while Users (S-1-5-32-545) may read.
  access.owner = u"S-1-5-32-544";
  access.daclPresent = true;
  access.entries = {{true, false, kKeyAllAccess, u"S-1-5-18"},
                    {true, false, kKeyAllAccess, u"S-1-5-32-544"},
                    {true, false, kKeyRead, u"S-1-5-32-545"}};
  return access;
}

Status FakeRegistry::GetKeyAccess(RegKey key, KeyAccess* result) {
  std::lock_guard<std::mutex> lock(m_lock);
  std::shared_ptr<Node> node;
  uint32_t granted = 0;
  Status resolved = Resolve(key, &node, &granted);
  auto path = PathFor(key);
  LogCall("GetKeyAccess", path, granted);
  if (Status s = Inject("GetKeyAccess", path)) return s;
  if (resolved) return resolved;
  if (!(granted & kReadControl)) return kErrorAccessDenied;
  if (result == nullptr) return kErrorInvalidParameter;
  *result = node->access ? *node->access : DefaultKeyAccess();
  return kSuccess;
}

void FakeRegistry::SetKeyAccessAt(RegKey root, std::u16string_view path, KeyAccess access) {
  std::lock_guard<std::mutex> lock(m_lock);
  // Missing keys on the path are made, which can fire notifications armed above them. For a root
  // that is not predefined the call does nothing.
  auto node = Ensure(root, path);
  if (node) node->access = std::move(access);
}

Status FakeRegistry::DeleteKey(RegKey parent, const char16_t* subKey) {
  std::lock_guard<std::mutex> lock(m_lock);
  auto path = JoinPath(parent, subKey);
  LogCall("DeleteKey", path, kDelete);
  if (Status s = Inject("DeleteKey", path)) return s;
  // Only null is refused. An empty name leads to the key behind the handle, which is then deleted
  // itself.
  if (!subKey) return kErrorInvalidParameter;
  std::shared_ptr<Node> node;
  uint32_t granted;
  if (Status s = Resolve(parent, &node, &granted)) return s;
  auto target = Find(node, View(subKey));
  if (!target) return kErrorFileNotFound;
  // Values do not block the deletion, only subkeys do; DeleteEmptyKey refuses both.
  if (target->parent.expired() || !target->children.empty()) return kErrorAccessDenied;
  Detach(target);
  return kSuccess;
}

Status FakeRegistry::CopyTree(RegKey parent, const char16_t* subKey, RegKey dest) {
  std::lock_guard<std::mutex> lock(m_lock);
  auto path = JoinPath(parent, subKey);
  std::shared_ptr<Node> srcBase, destNode;
  uint32_t srcAccess = 0, destAccess = 0;
  Status srcResolved = Resolve(parent, &srcBase, &srcAccess);
  Status destResolved = Resolve(dest, &destNode, &destAccess);
  LogCall("CopyTree", path, srcAccess);
  if (Status s = Inject("CopyTree", path)) return s;
  if (srcResolved) return srcResolved;
  if (destResolved) return destResolved;
  // Without a subkey the source is read through the caller's handle, so that handle needs the
  // query and enumerate rights. A source named by path is not checked against the parent's rights.
  bool direct = !subKey || !*subKey;
  if (direct && (srcAccess & (kKeyQueryValue | kKeyEnumerateSubKeys)) !=
                    (kKeyQueryValue | kKeyEnumerateSubKeys)) {
    return kErrorAccessDenied;
  }
  auto src = Find(srcBase, View(subKey));
  if (!src) return kErrorFileNotFound;
  // Only the top key's values decide whether the destination needs kKeySetValue; values in deeper
  // keys do not ask for it.
  if (!src->values.empty() && !(destAccess & kKeySetValue)) return kErrorAccessDenied;

  // Snapshot first: the destination may lie inside the source.
  struct Snapshot {
    // The top key's name is not used: its contents go straight into the destination. Link flag,
    // security and access list are not part of the snapshot, so a copied link arrives as a plain
    // key that carries the link value.
    std::u16string name;
    std::vector<Node::Value> values;
    std::vector<Snapshot> children;
  };
  std::function<Snapshot(const Node&)> take = [&](const Node& n) {
    Snapshot snap{n.name, n.values, {}};
    for (const auto& [folded, child] : n.children) snap.children.push_back(take(*child));
    return snap;
  };
  // When HKLM\A is copied into HKLM\A\B, the copy adds keys below B, which is part of the source.
  // Reading the source live would meet those new keys again.
  Snapshot snap = take(*src);
  // Merges into what is there: values with the same name are replaced, other values and subkeys of
  // the destination stay. Each value set and each key made is reported to watchers.
  std::function<void(const std::shared_ptr<Node>&, const Snapshot&)> put =
      [&](const std::shared_ptr<Node>& to, const Snapshot& from) {
        for (const auto& v : from.values) {
          SetValueLocked(*to, v.name, v.type, v.data.data(), v.data.size());
        }
        for (const auto& child : from.children) {
          auto folded = UpcaseOrdinal(child.name);
          std::shared_ptr<Node> target;
          // Looks at the direct children only, so a link in the destination is written to itself
          // and not followed.
          auto it = to->children.find(folded);
          if (it != to->children.end()) {
            target = it->second;
          } else {
            target = std::make_shared<Node>();
            target->name = child.name;
            target->path = to->path + u"\\" + child.name;
            target->folded = to->folded + u"\\" + folded;
            target->parent = to;
            to->children.emplace(folded, target);
            Changed(*to, kRegNotifyChangeName);
          }
          put(target, child);
        }
      };
  put(destNode, snap);
  return kSuccess;
}

Status FakeRegistry::DeleteTree(RegKey key, const char16_t* subKey) {
  std::lock_guard<std::mutex> lock(m_lock);
  auto path = JoinPath(key, subKey);
  std::shared_ptr<Node> node;
  uint32_t granted = 0;
  Status resolved = Resolve(key, &node, &granted);
  LogCall("DeleteTree", path, granted);
  if (Status s = Inject("DeleteTree", path)) return s;
  if (resolved) return resolved;
  if (!subKey || !*subKey) {
    // The key itself stays; it is emptied through the caller's handle.
    if ((granted & (kKeyQueryValue | kKeyEnumerateSubKeys)) !=
        (kKeyQueryValue | kKeyEnumerateSubKeys)) {
      return kErrorAccessDenied;
    }
    if (!node->values.empty() && !(granted & kKeySetValue)) return kErrorAccessDenied;
    return DeleteTreeLocked(node);
  }
  auto target = Find(node, View(subKey));
  if (!target) return kErrorFileNotFound;
  // A name made only of separators has no parts and leads back to the starting key, which may be a
  // root; a root cannot be removed.
  if (target->parent.expired()) return kErrorAccessDenied;
  // The contents go first, so that watchers filtering on values or subkeys hear of them; Detach
  // then removes the key and fires what is still armed on it.
  DeleteTreeLocked(target);
  Detach(target);
  return kSuccess;
}

Status FakeRegistry::DeleteEmptyKey(RegKey parent, const char16_t* subKey) {
  std::lock_guard<std::mutex> lock(m_lock);
  auto path = JoinPath(parent, subKey);
  LogCall("DeleteEmptyKey", path, kDelete);
  if (Status s = Inject("DeleteEmptyKey", path)) return s;
  std::shared_ptr<Node> node;
  uint32_t granted;
  if (Status s = Resolve(parent, &node, &granted)) return s;
  auto target = Find(node, View(subKey));
  if (!target) return kErrorFileNotFound;
  // Values count as content here, and the status for them is the same as for subkeys.
  if (!target->children.empty() || !target->values.empty()) return kErrorKeyHasChildren;
  if (target->parent.expired()) return kErrorAccessDenied;
  Detach(target);
  return kSuccess;
}

Status FakeRegistry::FlushKey(RegKey key) {
  std::lock_guard<std::mutex> lock(m_lock);
  std::shared_ptr<Node> node;
  uint32_t granted = 0;
  Status resolved = Resolve(key, &node, &granted);
  auto path = PathFor(key);
  LogCall("FlushKey", path, granted);
  if (Status s = Inject("FlushKey", path)) return s;
  // There is nothing to write out, so the result tells only whether the handle is valid and its
  // key still exists.
  return resolved;
}

Status FakeRegistry::SetKeySecurity(RegKey key, uint32_t information, const void* descriptor) {
  std::lock_guard<std::mutex> lock(m_lock);
  std::shared_ptr<Node> node;
  uint32_t granted = 0;
  Status resolved = Resolve(key, &node, &granted);
  auto path = PathFor(key);
  LogCall("SetKeySecurity", path, granted);
  if (Status s = Inject("SetKeySecurity", path)) return s;
  if (resolved != kSuccess) return resolved;
  // Checked before the rights, so a null descriptor gives kErrorInvalidParameter even on a handle
  // without kWriteDac.
  if (descriptor == nullptr) return kErrorInvalidParameter;
  if (!(granted & kWriteDac)) return kErrorAccessDenied;
  // A fresh record replaces the old one as a whole, including what CreateKey recorded. It does not
  // alter what GetKeyAccess reports.
  KeySecurity recorded;
  recorded.descriptor = descriptor;
  recorded.information = information;
  if (m_capture) recorded.captured = m_capture(descriptor);
  node->security = std::move(recorded);
  return kSuccess;
}

Status FakeRegistry::CreateChangeEvent(RegChangeEvent* result) {
  std::lock_guard<std::mutex> lock(m_lock);
  LogCall("CreateChangeEvent", u"", 0);
  if (Status s = Inject("CreateChangeEvent", u"")) return s;
  if (!result) return kErrorInvalidParameter;
  const uintptr_t id = m_nextHandle;
  m_nextHandle += 4;
  m_changeEvents.emplace(id, std::make_unique<ChangeEventRec>());
  *result = reinterpret_cast<RegChangeEvent>(id);
  return kSuccess;
}

Status FakeRegistry::NotifyChange(RegKey key, bool watchSubtree, uint32_t filter,
                                  RegChangeEvent event) {
  std::lock_guard<std::mutex> lock(m_lock);
  std::shared_ptr<Node> node;
  uint32_t granted = 0;
  Status resolved = Resolve(key, &node, &granted);
  auto path = PathFor(key);
  LogCall("NotifyChange", path, granted);
  if (Status s = Inject("NotifyChange", path)) return s;
  if (resolved) return resolved;
  if (!(granted & kKeyNotify)) return kErrorAccessDenied;
  // Checked when arming, so a notification cannot be tied to an event that is unknown or already
  // closed.
  if (FindChangeEvent(event) == nullptr) return kErrorInvalidHandle;
  // Each call adds its own entry, and arming the same key twice leaves two that fire together.
  // After firing, the caller has to arm again; a change made in between is not remembered.
  m_armed.push_back({node, reinterpret_cast<uintptr_t>(key), watchSubtree, filter,
                     reinterpret_cast<uintptr_t>(event)});
  return kSuccess;
}

uint32_t FakeRegistry::WaitForChangeEvent(RegChangeEvent event, uint32_t milliseconds) {
  std::unique_lock<std::mutex> lock(m_lock);
  LogCall("WaitForChangeEvent", u"", 0);
  // A wait has no status of its own, so any injected failure comes out as kWaitFailed.
  if (Inject("WaitForChangeEvent", u"") != kSuccess) return kWaitFailed;
  ChangeEventRec* rec = FindChangeEvent(event);
  if (rec == nullptr) return kWaitFailed;
  // A time-out of 0 only polls: it skips the sleep and returns either the signal or kWaitTimeout
  // below.
  if (!rec->signalled && milliseconds != 0) {
    // Records are kept until the double goes, so rec stays valid while the
    // lock is let go.
    EventWaiter waiter{rec};
    m_eventWaiters.push_back(&waiter);
    m_changed.notify_all();  // for AwaitBlockedWaiters
    // Tested under the lock after each wake-up, because m_changed is also notified for other
    // events and may wake without cause.
    auto ready = [&] { return rec->signalled || waiter.woken; };
    if (milliseconds == kInfinite) {
      m_changed.wait(lock, ready);
    } else {
      m_changed.wait_for(lock, std::chrono::milliseconds(milliseconds), ready);
    }
    // Has to happen on each way out of the sleep, before waiter goes out of scope, or the list
    // would keep a dangling pointer.
    m_eventWaiters.erase(std::find(m_eventWaiters.begin(), m_eventWaiters.end(), &waiter));
    // A signal wins over WakeWaiters: if both came, the wait goes on to take the signal and
    // succeeds.
    if (waiter.woken && !rec->signalled) return kWaitFailed;
  }
  if (!rec->signalled) return kWaitTimeout;
  // Reset while the lock is still held, so one signal releases one waiter. A second thread waiting
  // on the same event finds it cleared and sleeps on.
  rec->signalled = false;  // auto-reset
  return kWaitObject0;
}

Status FakeRegistry::CloseChangeEvent(RegChangeEvent event) {
  std::lock_guard<std::mutex> lock(m_lock);
  LogCall("CloseChangeEvent", u"", 0);
  Status injected = Inject("CloseChangeEvent", u"");
  ChangeEventRec* rec = FindChangeEvent(event);
  Status status = kErrorInvalidHandle;
  if (rec != nullptr) {
    // The record is only marked, not erased, and this happens even when a failure is injected. A
    // thread already blocked on the event is not woken by the close.
    rec->open = false;
    status = kSuccess;
  }
  return injected ? injected : status;
}

// ---------------------------------------------------------------------------
// Test support.

std::string FakeRegistry::Dump() const {
  std::lock_guard<std::mutex> lock(m_lock);
  std::string out;
  std::function<void(const Node&, int)> walk = [&](const Node& n, int depth) {
    out.append(static_cast<size_t>(depth) * 2, ' ');
    out += WideToUtf8(n.name);
    if (n.link) out += "  [link]";
    if (n.security) out += "  [created with security attributes]";
    out += '\n';
    for (const auto& v : n.values) {
      out.append(static_cast<size_t>(depth) * 2 + 2, ' ');
      out += '"';
      out += WideToUtf8(v.name);
      out += "\" ";
      out += RegistryTypeName(v.type);
      out += ' ';
      // Only string data of even length is shown as text; an odd length falls through to the byte
      // listing.
      if ((v.type == kRegSz || v.type == kRegExpandSz) && v.data.size() % 2 == 0) {
        std::u16string text(v.data.size() / 2, u'\0');
        if (!v.data.empty()) std::memcpy(text.data(), v.data.data(), v.data.size());
        // Text is shown up to the first NUL and anything after it is left out. If there is none,
        // nul is npos, substr takes the whole text and the note is added.
        auto nul = text.find(u'\0');
        out += '"';
        out += WideToUtf8(std::u16string_view(text).substr(0, nul));
        out += '"';
        if (nul == std::u16string::npos) out += " (no NUL)";
      } else if (v.type == kRegDword && v.data.size() == 4) {
        uint32_t d;
        std::memcpy(&d, v.data.data(), 4);
        char buf[32];
        std::snprintf(buf, sizeof buf, "0x%08x (%u)", d, d);
        out += buf;
      } else {
        char buf[8];
        std::snprintf(buf, sizeof buf, "%zu", v.data.size());
        out += buf;
        out += " bytes:";
        // At most 32 bytes are listed, with dots for the rest, to keep the dump readable.
        for (size_t i = 0; i < v.data.size() && i < 32; ++i) {
          std::snprintf(buf, sizeof buf, " %02x", v.data[i]);
          out += buf;
        }
        if (v.data.size() > 32) out += " ...";
      }
      out += '\n';
    }
    for (const auto& [folded, child] : n.children) walk(*child, depth + 1);
  };
  walk(*m_hklm, 0);
  walk(*m_hkcu, 0);
  char buf[64];
  std::snprintf(buf, sizeof buf, "open handles: %zu\n", m_handles.size());
  out += buf;
  for (const auto& [id, rec] : m_handles) {
    std::snprintf(buf, sizeof buf, "  0x%zx access 0x%x ", static_cast<size_t>(id), rec.access);
    out += buf;
    out += WideToUtf8(rec.node->path);
    if (rec.node->deleted) out += " (deleted)";
    out += '\n';
  }
  return out;
}

size_t FakeRegistry::OpenHandleCount() const {
  std::lock_guard<std::mutex> lock(m_lock);
  size_t events = 0;
  // Closed events remain in the map, so the open ones have to be counted one by one, while closed
  // key handles are gone from theirs.
  for (const auto& [id, rec] : m_changeEvents) events += rec->open ? 1 : 0;
  return m_handles.size() + events;
}

void FakeRegistry::CreateKeyPath(RegKey root, std::u16string_view path) {
  std::lock_guard<std::mutex> lock(m_lock);
  Ensure(root, path);
}

bool FakeRegistry::KeyExists(RegKey root, std::u16string_view path) const {
  std::lock_guard<std::mutex> lock(m_lock);
  auto base = RootNode(root);
  return base && Find(base, path) != nullptr;
}

void FakeRegistry::CreateLinkAt(RegKey root, std::u16string_view path,
                                std::u16string_view targetPath) {
  std::lock_guard<std::mutex> lock(m_lock);
  auto base = RootNode(root);
  // Leaves whatever is already at the path alone, be it a key or another link.
  if (!base || Find(base, path, LastLink::kOpen)) return;
  auto node = EnsureBelow(base, path, nullptr, LastLink::kOpen);
  if (!node) return;
  node->link = true;
  std::u16string target = kRegistryMachinePrefix;
  target += targetPath;
  SetValueLocked(*node, kSymbolicLinkValueName, kRegLink,
                 reinterpret_cast<const uint8_t*>(target.data()), target.size() * sizeof(char16_t));
}

bool FakeRegistry::IsLinkAt(RegKey root, std::u16string_view path) const {
  std::lock_guard<std::mutex> lock(m_lock);
  auto base = RootNode(root);
  // Without kOpen the walk would go on to the target, and the answer would be about that key
  // instead of the link.
  auto node = base ? Find(base, path, LastLink::kOpen) : nullptr;
  return node && node->link;
}

void FakeRegistry::SetValueAt(RegKey root, std::u16string_view path, std::u16string_view name,
                              uint32_t type, const void* data, size_t size) {
  std::lock_guard<std::mutex> lock(m_lock);
  auto node = Ensure(root, path);
  // Goes the same way as SetValue from here on, so it fires armed notifications and can wake a
  // thread blocked in WaitForChangeEvent.
  if (node) SetValueLocked(*node, name, type, static_cast<const uint8_t*>(data), size);
}

void FakeRegistry::SetStringAt(RegKey root, std::u16string_view path, std::u16string_view name,
                               std::u16string_view text, uint32_t type) {
  // Registry strings are stored with their NUL, so "ab" becomes 3 characters, or 6 bytes.
  std::u16string withNul(text);
  withNul.push_back(u'\0');
  SetValueAt(root, path, name, type, withNul.data(), withNul.size() * sizeof(char16_t));
}

void FakeRegistry::SetDwordAt(RegKey root, std::u16string_view path, std::u16string_view name,
                              uint32_t value) {
  SetValueAt(root, path, name, kRegDword, &value, sizeof value);
}

std::optional<FakeRegistry::RegValue> FakeRegistry::GetValueAt(RegKey root,
                                                               std::u16string_view path,
                                                               std::u16string_view name) const {
  std::lock_guard<std::mutex> lock(m_lock);
  auto base = RootNode(root);
  auto node = base ? Find(base, path) : nullptr;
  if (!node) return std::nullopt;
  auto* v = node->FindValue(name);
  if (!v) return std::nullopt;
  // A copy, so the caller can read it after the lock is released and the value has changed.
  return RegValue{v->type, v->data};
}

std::optional<std::u16string> FakeRegistry::GetStringAt(RegKey root, std::u16string_view path,
                                                        std::u16string_view name) const {
  // No lock is taken here, since GetValueAt takes it and a std::mutex must not be locked twice by
  // one thread.
  auto v = GetValueAt(root, path, name);
  if (!v || (v->type != kRegSz && v->type != kRegExpandSz)) return std::nullopt;
  std::u16string text(v->data.size() / 2, u'\0');
  if (!text.empty()) std::memcpy(text.data(), v->data.data(), text.size() * 2);
  // The text ends at the first NUL; a value stored without one is returned whole.
  auto nul = text.find(u'\0');
  if (nul != std::u16string::npos) text.resize(nul);
  return text;
}

std::optional<uint32_t> FakeRegistry::GetDwordAt(RegKey root, std::u16string_view path,
                                                 std::u16string_view name) const {
  auto v = GetValueAt(root, path, name);
  // Only the size is checked, not the type, so any value of exactly 4 bytes is read as a number.
  if (!v || v->data.size() != 4) return std::nullopt;
  uint32_t d;
  std::memcpy(&d, v->data.data(), 4);
  return d;
}

std::vector<std::u16string> FakeRegistry::ValueNamesAt(RegKey root,
                                                       std::u16string_view path) const {
  std::lock_guard<std::mutex> lock(m_lock);
  std::vector<std::u16string> names;
  auto base = RootNode(root);
  auto node = base ? Find(base, path) : nullptr;
  if (node) {
    for (const auto& v : node->values) names.push_back(v.name);
  }
  return names;
}

std::vector<std::u16string> FakeRegistry::SubkeyNamesAt(RegKey root,
                                                        std::u16string_view path) const {
  std::lock_guard<std::mutex> lock(m_lock);
  std::vector<std::u16string> names;
  auto base = RootNode(root);
  auto node = base ? Find(base, path) : nullptr;
  if (node) {
    // Names are given as they were created, but sorted by their folded form.
    for (const auto& [folded, child] : node->children) names.push_back(child->name);
  }
  return names;
}

std::optional<FakeRegistry::KeySecurity> FakeRegistry::SecurityAt(RegKey root,
                                                                  std::u16string_view path) const {
  std::lock_guard<std::mutex> lock(m_lock);
  auto base = RootNode(root);
  auto node = base ? Find(base, path) : nullptr;
  if (!node) return std::nullopt;
  // Empty as well when the key exists but had no security recorded, so this alone does not tell a
  // missing key from a plain one.
  return node->security;
}

void FakeRegistry::SetDescriptorCapture(std::function<std::u16string(const void*)> capture) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_capture = std::move(capture);
}

size_t FakeRegistry::BlockedWaiterCount() const {
  std::lock_guard<std::mutex> lock(m_lock);
  size_t n = 0;
  // A signalled waiter stays on the list until its thread gets the lock again; Blocked leaves it
  // out, so the count covers only threads that would still sleep.
  for (EventWaiter* w : m_eventWaiters) n += w->Blocked() ? 1 : 0;
  return n;
}

// Lets a test make sure that its threads are asleep before it makes a change. WaitForChangeEvent
// notifies m_changed once it has registered itself, which triggers the recount here. Returns false
// if the count is not reached in time.
bool FakeRegistry::AwaitBlockedWaiters(size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(m_lock);
  return m_changed.wait_for(lock, timeout, [&] {
    size_t n = 0;
    for (EventWaiter* w : m_eventWaiters) n += w->Blocked() ? 1 : 0;
    return n >= count;
  });
}

void FakeRegistry::WakeWaiters() {
  std::lock_guard<std::mutex> lock(m_lock);
  // Reaches only the waits in progress, which then return kWaitFailed unless their event was
  // signalled too; a wait that begins later is not affected.
  for (EventWaiter* w : m_eventWaiters) w->woken = true;
  m_changed.notify_all();
}

void FakeRegistry::SetEnumerationEndHook(std::function<void(const std::u16string&)> hook) {
  std::lock_guard<std::mutex> lock(m_lock);
  // An empty function removes the hook, since EnumValue tests it before the call.
  m_enumerationEndHook = std::move(hook);
}

}  // namespace qv
