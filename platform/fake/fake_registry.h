#pragma once
// An in-memory registry that behaves as the Windows one does (where Wine
// differs, this follows Windows): two hives, HKLM and HKCU; key and value
// names compared without regard to case and stored with their case; values
// kept in creation order; handles that keep a deleted key's identity (every
// operation on them then fails with kErrorKeyDeleted); access rights of each
// handle checked; change events that an armed notification signals when a
// writer on any thread changes the key, with a wait on one that blocks on a
// condition variable.
//
// Test support: every call can be made to fail through Failures(); calls are
// logged (call_log.h: operation, the key's path as subject, access); Dump() prints the tree and the
// open handles; OpenHandleCount() counts handles not yet closed; set-up helpers read and write the
// tree directly, bypassing the log and the failures.
//
// Paths in the log, in failure subjects and in the helpers are full paths
// "HKLM\\Software\\..." or "HKCU\\...", as the keys were spelled when created
// (a path to a key that does not exist is spelled as the caller gave it).
// Value names are counted strings, as the registry keeps them: a name set
// through the helpers may hold NULs, and only DeleteValueCounted reaches it.
// Failure subjects: key operations use the path of the key they are about;
// value operations (QueryValue, SetValue, EnumValue, DeleteValue) match
// either the key's path or the key's path followed by "\\" and the value name.
// An injected CloseKey failure still releases the handle.
// The change-event operations (CreateChangeEvent, WaitForChangeEvent,
// CloseChangeEvent) are logged and failed with an empty path; NotifyChange
// with the key's path.
//
// Links behave as Windows' (and Wine's) do: a path through a link reaches
// its target ("\REGISTRY\MACHINE\..." only; another target is not found),
// the last key excepted for the NoFollow operations; a create through a
// link whose target is missing makes the target; RegDeleteKeyW by a link's
// name deletes the target; a chain of more than kMaxLinkHops links is not
// followed. The tree helpers (DeleteTree, CopyTree) do not follow links
// below the key they start from. The set-up and inspection helpers follow
// links as an open does.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fake/call_log.h"
#include "platform/fake/failure_injector.h"
#include "platform/registry.h"

namespace qv {

class FakeRegistry : public Registry, public LoggedCalls {
 public:
  struct RegValue {
    uint32_t type = kRegNone;
    std::vector<uint8_t> data;
  };

  // What a newly created key was given as security attributes, or what
  // SetKeySecurity last set on it.
  struct KeySecurity {
    const void* descriptor = nullptr;
    bool inheritHandle = false;
    // The descriptor as the capture hook rendered it at creation time.
    std::u16string captured;
    // SetKeySecurity's information mask; 0 for security given at creation.
    uint32_t information = 0;
  };

  FakeRegistry();
  ~FakeRegistry() override;
  FakeRegistry(const FakeRegistry&) = delete;
  FakeRegistry& operator=(const FakeRegistry&) = delete;

  // Registry.
  Status OpenKey(RegKey parent, const char16_t* subKey, uint32_t access, RegKey* result) override;
  Status CreateKey(RegKey parent, const char16_t* subKey, uint32_t access,
                   const SecurityAttributes* security, RegKey* result,
                   uint32_t* disposition) override;
  Status OpenKeyNoFollow(RegKey parent, const char16_t* subKey, uint32_t access,
                         RegKey* result) override;
  Status CreateKeyNoFollow(RegKey parent, const char16_t* subKey, uint32_t access,
                           const SecurityAttributes* security, RegKey* result,
                           uint32_t* disposition) override;
  Status CreateLink(RegKey parent, const char16_t* subKey, const char16_t* targetPath) override;
  Status EnumKey(RegKey key, uint32_t index, char16_t* name, uint32_t* nameChars) override;
  Status DeleteOpenedKey(RegKey key) override;
  Status CloseKey(RegKey key) override;
  Status QueryValue(RegKey key, const char16_t* name, uint32_t* type, void* data,
                    uint32_t* size) override;
  Status SetValue(RegKey key, const char16_t* name, uint32_t type, const void* data,
                  uint32_t size) override;
  Status EnumValue(RegKey key, uint32_t index, char16_t* name, uint32_t* nameChars, uint32_t* type,
                   void* data, uint32_t* dataSize) override;
  Status DeleteValue(RegKey key, const char16_t* name) override;
  Status DeleteValueCounted(RegKey key, std::u16string_view name) override;
  Status GetKeyAccess(RegKey key, KeyAccess* result) override;
  Status DeleteKey(RegKey parent, const char16_t* subKey) override;
  Status CopyTree(RegKey parent, const char16_t* subKey, RegKey dest) override;
  Status DeleteTree(RegKey key, const char16_t* subKey) override;
  Status DeleteEmptyKey(RegKey parent, const char16_t* subKey) override;
  Status FlushKey(RegKey key) override;
  // Records the descriptor as the key's security (SecurityAt), rendered by
  // the capture hook; the key must be open with kWriteDac.
  Status SetKeySecurity(RegKey key, uint32_t information, const void* descriptor) override;
  Status CreateChangeEvent(RegChangeEvent* result) override;
  Status NotifyChange(RegKey key, bool watchSubtree, uint32_t filter,
                      RegChangeEvent event) override;
  uint32_t WaitForChangeEvent(RegChangeEvent event, uint32_t milliseconds) override;
  Status CloseChangeEvent(RegChangeEvent event) override;

  // Failure injection, by operation name and path.
  FailureInjector& Failures() { return m_failures; }

  // The whole tree, values included, and the open handles; for failure
  // messages.
  std::string Dump() const;
  // Handles handed out and not yet closed, change events included.
  size_t OpenHandleCount() const;

  // Set-up and inspection helpers. root is HkeyLocalMachine() or
  // HkeyCurrentUser(); path is relative to it ("" is the root itself).
  void CreateKeyPath(RegKey root, std::u16string_view path);
  bool KeyExists(RegKey root, std::u16string_view path) const;
  // Plants a link at path (below HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER) to
  // targetPath below HKEY_LOCAL_MACHINE, replacing nothing: a key already at
  // path stays as it is.
  void CreateLinkAt(RegKey root, std::u16string_view path, std::u16string_view targetPath);
  // Whether the key at path, its last step not followed, is a link.
  bool IsLinkAt(RegKey root, std::u16string_view path) const;
  static constexpr int kMaxLinkHops = 16;
  void SetValueAt(RegKey root, std::u16string_view path, std::u16string_view name, uint32_t type,
                  const void* data, size_t size);
  // A string value with its terminating NUL.
  void SetStringAt(RegKey root, std::u16string_view path, std::u16string_view name,
                   std::u16string_view text, uint32_t type = kRegSz);
  void SetDwordAt(RegKey root, std::u16string_view path, std::u16string_view name, uint32_t value);
  std::optional<RegValue> GetValueAt(RegKey root, std::u16string_view path,
                                     std::u16string_view name) const;
  // A REG_SZ or REG_EXPAND_SZ value up to its first NUL.
  std::optional<std::u16string> GetStringAt(RegKey root, std::u16string_view path,
                                            std::u16string_view name) const;
  // A value of exactly 4 bytes.
  std::optional<uint32_t> GetDwordAt(RegKey root, std::u16string_view path,
                                     std::u16string_view name) const;
  // Names in enumeration order (values: creation order; subkeys: by name).
  std::vector<std::u16string> ValueNamesAt(RegKey root, std::u16string_view path) const;
  std::vector<std::u16string> SubkeyNamesAt(RegKey root, std::u16string_view path) const;

  // Security attributes that the key at path was created with, if it was
  // created with any.
  std::optional<KeySecurity> SecurityAt(RegKey root, std::u16string_view path) const;
  // The owner and access list GetKeyAccess reports for the key at path.
  // A key that was given none reports what an administrator's new key
  // under HKEY_LOCAL_MACHINE has: owned by the administrators, the system
  // and the administrators full control, users read.
  void SetKeyAccessAt(RegKey root, std::u16string_view path, KeyAccess access);
  static KeyAccess DefaultKeyAccess();
  // Renders a descriptor when a key is created with one (for example through
  // FakeSecurity::DescriptorToString), so that tests can read it later even
  // after the creator freed the descriptor.
  void SetDescriptorCapture(std::function<std::u16string(const void* descriptor)> capture);

  // Change waits currently blocked in WaitForChangeEvent.
  size_t BlockedWaiterCount() const;
  // Blocks until at least count change waits are blocked, or the timeout.
  bool AwaitBlockedWaiters(size_t count, std::chrono::milliseconds timeout) const;
  // Ends every blocked change wait with kWaitFailed (a shutdown in tests).
  void WakeWaiters();

  // Runs hook(key's full path) on the enumerating thread each time an
  // EnumValue finds no more items, after the registry's lock is let go and
  // before the caller sees the result: what a writer does there lands between
  // the end of an enumeration and whatever the caller does next. An empty
  // function removes the hook.
  void SetEnumerationEndHook(std::function<void(const std::u16string& keyPath)> hook);

  struct Node;
  struct ChangeEventRec;
  struct ArmedNotification;
  struct EventWaiter;

 private:
  struct HandleRec {
    std::shared_ptr<Node> node;
    uint32_t access;
  };

  Status Resolve(RegKey key, std::shared_ptr<Node>* node, uint32_t* access) const;
  std::u16string PathFor(RegKey key) const;
  std::u16string JoinPath(RegKey key, const char16_t* subKey) const;
  Status Inject(const char* op, const std::u16string& path);
  Status InjectValue(const char* op, const std::u16string& path, const char16_t* name);
  RegKey AddHandle(std::shared_ptr<Node> node, uint32_t access);
  std::shared_ptr<Node> RootNode(RegKey root) const;
  // Whether a link as the last step of a path is followed.
  enum class LastLink { kFollow, kOpen };
  std::shared_ptr<Node> Find(const std::shared_ptr<Node>& from, std::u16string_view sub,
                             LastLink last = LastLink::kFollow, int hops = 0) const;
  // The path below HKEY_LOCAL_MACHINE that a link names; false when it names
  // none there.
  bool LinkTarget(const Node& link, std::u16string* path) const;
  std::shared_ptr<Node> Ensure(RegKey root, std::u16string_view path);
  // Creates what is missing of path below node; *created (may be null) tells
  // whether the last key was new. Null when a link on the way cannot be
  // followed.
  std::shared_ptr<Node> EnsureBelow(std::shared_ptr<Node> node, std::u16string_view path,
                                    bool* created, LastLink last = LastLink::kFollow, int hops = 0);
  Status OpenKeyAs(const char* op, RegKey parent, const char16_t* subKey, uint32_t access,
                   RegKey* result, LastLink last);
  Status CreateKeyAs(const char* op, RegKey parent, const char16_t* subKey, uint32_t access,
                     const SecurityAttributes* security, RegKey* result, uint32_t* disposition,
                     LastLink last);
  void MarkDeleted(const std::shared_ptr<Node>& node);
  void Detach(const std::shared_ptr<Node>& node);
  void Changed(const Node& node, uint32_t kind);
  void SetValueLocked(Node& node, std::u16string_view name, uint32_t type, const uint8_t* data,
                      size_t size);
  Status DeleteTreeLocked(const std::shared_ptr<Node>& node);
  Status EnumValueLocked(RegKey key, uint32_t index, char16_t* name, uint32_t* nameChars,
                         uint32_t* type, void* data, uint32_t* dataSize, std::u16string* path);
  ChangeEventRec* FindChangeEvent(RegChangeEvent event) const;
  void SignalChangeEvent(uintptr_t event);

  mutable std::mutex m_lock;
  mutable std::condition_variable m_changed;
  std::shared_ptr<Node> m_hklm;
  std::shared_ptr<Node> m_hkcu;
  std::map<uintptr_t, HandleRec> m_handles;
  uintptr_t m_nextHandle = 0x1000;
  std::map<uintptr_t, std::unique_ptr<ChangeEventRec>> m_changeEvents;  // kept, closed or not
  std::vector<ArmedNotification> m_armed;
  std::vector<EventWaiter*> m_eventWaiters;
  std::function<void(const std::u16string&)> m_enumerationEndHook;
  std::function<std::u16string(const void*)> m_capture;
  FailureInjector m_failures;
};

}  // namespace qv
