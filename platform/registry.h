#pragma once
// The registry as the system uses it: keys, values, the shell's tree helpers
// and the change notification through an event. Every operation
// returns the platform's status code; on failure out-parameters are left
// untouched unless the operation says otherwise (a too-small buffer reports
// the size it needs).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/scoped_handle.h"
#include "platform/status.h"

namespace qv {

struct RegKeyTag;
using RegKey = RegKeyTag*;  // an open key; null is "no key"

// The predefined roots, with the platform's own values.
inline RegKey HkeyCurrentUser() { return reinterpret_cast<RegKey>(uintptr_t{0x80000001}); }
inline RegKey HkeyLocalMachine() { return reinterpret_cast<RegKey>(uintptr_t{0x80000002}); }

// A value type's name as a registry editor shows it ("REG_SZ"), or
// "type N" for one without a name here.
inline std::string RegistryTypeName(uint32_t type) {
  switch (type) {
    case kRegNone: return "REG_NONE";
    case kRegSz: return "REG_SZ";
    case kRegExpandSz: return "REG_EXPAND_SZ";
    case kRegBinary: return "REG_BINARY";
    case kRegDword: return "REG_DWORD";
    case kRegMultiSz: return "REG_MULTI_SZ";
    default: return "type " + std::to_string(type);
  }
}

// ERROR_UNSUPPORTED_TYPE: a value is there but not of the type asked for.
inline constexpr Status kErrorUnsupportedType = 1630;

// A registry link: a key made as a link (REG_OPTION_CREATE_LINK) whose one
// value "SymbolicLinkValue", of type REG_LINK, names its target by the
// kernel's path ("\REGISTRY\MACHINE\SOFTWARE\..."), without a terminator.
// Opening or creating a path through a link reaches the target, unless the
// link is the path's last key and the caller asked not to follow it.
inline constexpr uint32_t kRegLink = 6;
inline constexpr char16_t kSymbolicLinkValueName[] = u"SymbolicLinkValue";
// How the kernel names HKEY_LOCAL_MACHINE in a link's target.
inline constexpr char16_t kRegistryMachinePrefix[] = u"\\REGISTRY\\MACHINE\\";

struct RegKeyTraits;

struct RegChangeEventTag;
using RegChangeEvent = RegChangeEventTag*;  // null is "no event"

// Security attributes for a newly created key. The descriptor is opaque here:
// it is built through the Security interface.
struct SecurityAttributes {
  uint32_t length = sizeof(SecurityAttributes);
  void* descriptor = nullptr;
  bool inheritHandle = false;
};

// A key's owner and discretionary access list as read back from the key,
// with every SID in its string form ("S-1-5-32-544").
struct KeyAccessEntry {
  bool allow = true;         // false: an entry that denies
  bool inheritOnly = false;  // for subkeys only: no effect on the key itself
  uint32_t mask = 0;
  std::u16string sid;  // empty when the entry's kind carries none that can be read
};
struct KeyAccess {
  std::u16string owner;
  // False: the key has no access list at all, which lets everyone do
  // everything.
  bool daclPresent = false;
  std::vector<KeyAccessEntry> entries;
};

class Registry {
 public:
  virtual ~Registry() = default;

  // RegOpenKeyExW. subKey may be null or empty (opens parent again).
  // access kMaximumAllowed stands for RegOpenKeyW.
  [[nodiscard]] virtual Status OpenKey(RegKey parent, const char16_t* subKey, uint32_t access,
                                       RegKey* result) = 0;

  // RegCreateKeyExW, REG_OPTION_NON_VOLATILE, no class. Missing intermediate
  // keys are created. security may be null; it applies only to a key that is
  // created. disposition may be null; else receives kRegCreatedNewKey or
  // kRegOpenedExistingKey.
  [[nodiscard]] virtual Status CreateKey(RegKey parent, const char16_t* subKey, uint32_t access,
                                         const SecurityAttributes* security, RegKey* result,
                                         uint32_t* disposition) = 0;

  // OpenKey and CreateKey with REG_OPTION_OPEN_LINK: when the path's last
  // key is a link, the link itself is opened, not its target (links on the
  // way there are followed as always). A key made by CreateKeyNoFollow is an
  // ordinary key.
  [[nodiscard]] virtual Status OpenKeyNoFollow(RegKey parent, const char16_t* subKey,
                                               uint32_t access, RegKey* result) = 0;
  [[nodiscard]] virtual Status CreateKeyNoFollow(RegKey parent, const char16_t* subKey,
                                                 uint32_t access,
                                                 const SecurityAttributes* security, RegKey* result,
                                                 uint32_t* disposition) = 0;

  // Makes parent\subKey a new link (REG_OPTION_CREATE_LINK) to targetPath, a
  // path below HKEY_LOCAL_MACHINE; the target need not exist. Fails with
  // kErrorAlreadyExists when a key of that name is there. The system never
  // makes links; tests plant them where a user could.
  [[nodiscard]] virtual Status CreateLink(RegKey parent, const char16_t* subKey,
                                          const char16_t* targetPath) = 0;

  // RegEnumKeyExW without class or time: the name of the index-th subkey.
  // *nameChars is the capacity of name in characters (terminator included)
  // and receives the name's length without it; a name that does not fit
  // gives kErrorMoreData. Past the last subkey: kErrorNoMoreItems. The key
  // needs kKeyEnumerateSubKeys.
  [[nodiscard]] virtual Status EnumKey(RegKey key, uint32_t index, char16_t* name,
                                       uint32_t* nameChars) = 0;

  // Deletes the key that key is open on (the native NtDeleteKey): opened
  // without following, a link itself, never its target (RegDeleteKeyW and
  // SHDeleteKeyW reach the target of a link by its name). key needs kDelete;
  // a key with subkeys gives kErrorAccessDenied. The handle stays open, on
  // a deleted key, until it is closed.
  [[nodiscard]] virtual Status DeleteOpenedKey(RegKey key) = 0;

  // RegCloseKey. Closing a predefined root is a no-op success.
  virtual Status CloseKey(RegKey key) = 0;

  // RegQueryValueExW. name null or empty is the unnamed value. type, data
  // and size may each be null (size must be given when data is). With a
  // buffer that is too small: kErrorMoreData and *size set to what is needed.
  [[nodiscard]] virtual Status QueryValue(RegKey key, const char16_t* name, uint32_t* type,
                                          void* data, uint32_t* size) = 0;

  // RegSetValueExW.
  [[nodiscard]] virtual Status SetValue(RegKey key, const char16_t* name, uint32_t type,
                                        const void* data, uint32_t size) = 0;

  // RegEnumValueW. *nameChars is the capacity of name in characters
  // (terminator included) and receives the name's length without it.
  // type, data and dataSize may be null. A name that does not fit gives
  // kErrorMoreData; data that does not fit gives kErrorMoreData with the name
  // filled in. Past the last value: kErrorNoMoreItems.
  [[nodiscard]] virtual Status EnumValue(RegKey key, uint32_t index, char16_t* name,
                                         uint32_t* nameChars, uint32_t* type, void* data,
                                         uint32_t* dataSize) = 0;

  // RegDeleteValueW.
  [[nodiscard]] virtual Status DeleteValue(RegKey key, const char16_t* name) = 0;

  // Deletes a value by its counted name, which may hold NULs (the native
  // NtDeleteValueKey): the way to remove a value whose name RegDeleteValueW
  // cannot spell.
  [[nodiscard]] virtual Status DeleteValueCounted(RegKey key, std::u16string_view name) = 0;

  // RegGetKeySecurity for the owner and the discretionary access list; key
  // needs read-control access (kKeyRead holds it).
  [[nodiscard]] virtual Status GetKeyAccess(RegKey key, KeyAccess* result) = 0;

  // RegDeleteKeyW: fails with kErrorAccessDenied when the key has subkeys.
  [[nodiscard]] virtual Status DeleteKey(RegKey parent, const char16_t* subKey) = 0;

  // SHCopyKeyW: copies every value and subkey of parent\subKey (subKey may
  // be null) into dest.
  [[nodiscard]] virtual Status CopyTree(RegKey parent, const char16_t* subKey, RegKey dest) = 0;

  // SHDeleteKeyW. With subKey null: deletes every value and subkey of key
  // and keeps the key itself.
  [[nodiscard]] virtual Status DeleteTree(RegKey key, const char16_t* subKey) = 0;

  // SHDeleteEmptyKeyW: deletes parent\subKey only when it has neither values
  // nor subkeys.
  [[nodiscard]] virtual Status DeleteEmptyKey(RegKey parent, const char16_t* subKey) = 0;

  // RegFlushKey.
  [[nodiscard]] virtual Status FlushKey(RegKey key) = 0;

  // RegSetKeySecurity: information is a mask of the k...SecurityInformation
  // bits of platform/security.h; descriptor is one the Security interface
  // built (for instance with DescriptorFromString). The key must be open
  // with the rights that setting those pieces of the descriptor needs
  // (kWriteDac for the access list, kWriteOwner for the owner).
  [[nodiscard]] virtual Status SetKeySecurity(RegKey key, uint32_t information,
                                              const void* descriptor) = 0;

  // Change notification that does not block: an event of the registry's
  // own (CreateEventW, auto-reset, not signalled) that NotifyChange arms.
  [[nodiscard]] virtual Status CreateChangeEvent(RegChangeEvent* result) = 0;
  // RegNotifyChangeKeyValue, asynchronous: event is signalled at the first
  // change of key (or its subtree) as filter says that comes after this call,
  // and when key is deleted or closed. Each call arms one notification.
  [[nodiscard]] virtual Status NotifyChange(RegKey key, bool watchSubtree, uint32_t filter,
                                            RegChangeEvent event) = 0;
  // WaitForSingleObject on the event: kWaitObject0 (which resets it),
  // kWaitTimeout or kWaitFailed.
  virtual uint32_t WaitForChangeEvent(RegChangeEvent event, uint32_t milliseconds) = 0;
  virtual Status CloseChangeEvent(RegChangeEvent event) = 0;

  // --- Conveniences over the operations above -------------------------------
  // Each leaves its out-parameter untouched on failure.

  // CreateKey without security attributes or disposition: opens parent\subKey,
  // creating it and any missing key above it. *key must be owned by this
  // registry.
  [[nodiscard]] Status OpenOrCreateKey(RegKey parent, const char16_t* subKey, uint32_t access,
                                       ScopedHandle<RegKeyTraits>* key);

  // A value read as a 32-bit number, the way a 4-byte buffer receives it:
  // data of at most 4 bytes, of any type, fills *value from its first byte
  // with the rest zero; longer data gives kErrorMoreData. *bytes, when
  // given, receives the data's size.
  [[nodiscard]] Status ReadDword(RegKey key, const char16_t* name, uint32_t* value,
                                 uint32_t* bytes = nullptr);

  // A REG_SZ or REG_EXPAND_SZ value (not expanded) of any length: the text
  // up to its first NUL, or all of it when it has none; an odd last byte is
  // dropped. Another type gives kErrorUnsupportedType.
  [[nodiscard]] Status ReadString(RegKey key, const char16_t* name, std::u16string* value);

  // Whether a key opened without following is a link: it holds
  // "SymbolicLinkValue" of type REG_LINK. key needs kKeyQueryValue. A key
  // that cannot be asked counts as a link.
  [[nodiscard]] bool IsLinkKey(RegKey key);

  // SetValue of a REG_DWORD.
  [[nodiscard]] Status WriteDword(RegKey key, const char16_t* name, uint32_t value) {
    return SetValue(key, name, kRegDword, &value, sizeof value);
  }

  // SetValue of a string in the registry's own form: text up to its first
  // NUL, stored with one terminating NUL. type is kRegSz or kRegExpandSz.
  [[nodiscard]] Status WriteString(RegKey key, const char16_t* name, const char16_t* text,
                                   uint32_t type = kRegSz);
  [[nodiscard]] Status WriteString(RegKey key, const char16_t* name, const std::u16string& text,
                                   uint32_t type = kRegSz) {
    return WriteString(key, name, text.c_str(), type);
  }
};

struct RegKeyTraits {
  using Handle = RegKey;
  using Owner = Registry;
  static Handle Null() { return nullptr; }
  static void Close(Owner& r, Handle h) { (void)r.CloseKey(h); }
};
using ScopedKey = ScopedHandle<RegKeyTraits>;

struct RegChangeEventTraits {
  using Handle = RegChangeEvent;
  using Owner = Registry;
  static Handle Null() { return nullptr; }
  static void Close(Owner& r, Handle h) { (void)r.CloseChangeEvent(h); }
};
using ScopedChangeEvent = ScopedHandle<RegChangeEventTraits>;

inline Status Registry::OpenOrCreateKey(RegKey parent, const char16_t* subKey, uint32_t access,
                                        ScopedKey* key) {
  RegKey opened = nullptr;
  const Status status = CreateKey(parent, subKey, access, nullptr, &opened, nullptr);
  if (status == kSuccess) key->reset(opened);
  return status;
}

inline bool Registry::IsLinkKey(RegKey key) {
  uint32_t type = kRegNone;
  uint32_t size = 0;
  const Status status = QueryValue(key, kSymbolicLinkValueName, &type, nullptr, &size);
  if (status == kErrorFileNotFound) return false;
  return status != kSuccess || type == kRegLink;
}

inline Status Registry::ReadDword(RegKey key, const char16_t* name, uint32_t* value,
                                  uint32_t* bytes) {
  uint32_t data = 0;
  uint32_t size = sizeof data;
  const Status status = QueryValue(key, name, nullptr, &data, &size);
  if (status != kSuccess) return status;
  *value = data;
  if (bytes != nullptr) *bytes = size;
  return kSuccess;
}

inline Status Registry::WriteString(RegKey key, const char16_t* name, const char16_t* text,
                                    uint32_t type) {
  const size_t units = std::char_traits<char16_t>::length(text) + 1;
  // A value's size is a 32-bit byte count.
  if (units > UINT32_MAX / sizeof(char16_t)) return kErrorInvalidParameter;
  return SetValue(key, name, type, text, static_cast<uint32_t>(units * sizeof(char16_t)));
}

inline Status Registry::ReadString(RegKey key, const char16_t* name, std::u16string* value) {
  // The value may grow between asking for its size and reading it: ask again.
  for (int attempt = 0; attempt < 4; ++attempt) {
    uint32_t type = kRegNone;
    uint32_t size = 0;
    Status status = QueryValue(key, name, &type, nullptr, &size);
    if (status != kSuccess) return status;
    if (type != kRegSz && type != kRegExpandSz) return kErrorUnsupportedType;
    std::u16string text(size / sizeof(char16_t) + 1, u'\0');
    uint32_t got = static_cast<uint32_t>(text.size() * sizeof(char16_t));
    status = QueryValue(key, name, &type, text.data(), &got);
    if (status == kErrorMoreData) continue;
    if (status != kSuccess) return status;
    if (type != kRegSz && type != kRegExpandSz) return kErrorUnsupportedType;
    text.resize(got / sizeof(char16_t));
    const size_t end = text.find(u'\0');
    if (end != std::u16string::npos) text.resize(end);
    *value = std::move(text);
    return kSuccess;
  }
  return kErrorMoreData;
}

}  // namespace qv
