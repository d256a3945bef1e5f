#include "platform/win32/win32_registry.h"

#include <windows.h>
#include <sddl.h>
#include <shlwapi.h>
#include <winternl.h>

#include <memory>
#include <new>

namespace qv {

namespace {

HKEY H(RegKey key) { return reinterpret_cast<HKEY>(key); }
LPCWSTR W(const char16_t* s) { return reinterpret_cast<LPCWSTR>(s); }

// Strings and DWORD values cross the API by cast alone, with no conversion, so the widths have to
// match.
static_assert(sizeof(char16_t) == sizeof(WCHAR));
static_assert(sizeof(uint32_t) == sizeof(DWORD));

// A key's descriptor is small; a larger answer is refused, not allocated.
constexpr DWORD kMaxKeyDescriptorBytes = 64 * 1024;

// Gives the S-1-... text of a SID, or an empty string when the SID is null, malformed or cannot be
// converted. The text is copied out because the API's buffer must go back through LocalFree.
std::u16string SidText(PSID sid) {
  LPWSTR text = nullptr;
  if (sid == nullptr || !IsValidSid(sid) || !ConvertSidToStringSidW(sid, &text)) return {};
  std::u16string out(reinterpret_cast<const char16_t*>(text));
  LocalFree(text);
  return out;
}

}  // namespace

Status Win32Registry::OpenKey(RegKey parent, const char16_t* subKey, uint32_t access,
                              RegKey* result) {
  HKEY key = nullptr;
  LONG rc = RegOpenKeyExW(H(parent), W(subKey), 0, access, &key);
  // Written only on success; after a failure the caller's handle variable keeps its old value.
  if (rc == ERROR_SUCCESS) *result = reinterpret_cast<RegKey>(key);
  return static_cast<Status>(rc);
}

namespace {

Status CreateWithOptions(RegKey parent, const char16_t* subKey, DWORD options, uint32_t access,
                         const SecurityAttributes* security, RegKey* result,
                         uint32_t* disposition) {
  SECURITY_ATTRIBUTES sa{};
  SECURITY_ATTRIBUTES* psa = nullptr;
  if (security) {
    sa.nLength = sizeof sa;
    sa.lpSecurityDescriptor = security->descriptor;
    sa.bInheritHandle = security->inheritHandle ? TRUE : FALSE;
    psa = &sa;
  }
  HKEY key = nullptr;
  DWORD disp = 0;
  // A null sub-key name is an empty one for RegCreateKeyExW.
  LONG rc = RegCreateKeyExW(H(parent), subKey ? W(subKey) : L"", 0, nullptr, options, access, psa,
                            &key, &disp);
  if (rc == ERROR_SUCCESS) {
    *result = reinterpret_cast<RegKey>(key);
    if (disposition) *disposition = disp;
  }
  return static_cast<Status>(rc);
}

}  // namespace

Status Win32Registry::OpenKeyNoFollow(RegKey parent, const char16_t* subKey, uint32_t access,
                                      RegKey* result) {
  HKEY key = nullptr;
  LONG rc = RegOpenKeyExW(H(parent), W(subKey), REG_OPTION_OPEN_LINK, access, &key);
  if (rc == ERROR_SUCCESS) *result = reinterpret_cast<RegKey>(key);
  return static_cast<Status>(rc);
}

Status Win32Registry::CreateKeyNoFollow(RegKey parent, const char16_t* subKey, uint32_t access,
                                        const SecurityAttributes* security, RegKey* result,
                                        uint32_t* disposition) {
  return CreateWithOptions(parent, subKey, REG_OPTION_NON_VOLATILE | REG_OPTION_OPEN_LINK, access,
                           security, result, disposition);
}

Status Win32Registry::CreateLink(RegKey parent, const char16_t* subKey,
                                 const char16_t* targetPath) {
  if (subKey == nullptr || *subKey == 0 || targetPath == nullptr) return kErrorInvalidParameter;
  std::u16string target = kRegistryMachinePrefix;
  target += targetPath;
  if (target.size() > 32767) return kErrorInvalidParameter;
  RegKey link = nullptr;
  uint32_t disposition = 0;
  Status status =
      CreateWithOptions(parent, subKey, REG_OPTION_NON_VOLATILE | REG_OPTION_CREATE_LINK,
                        KEY_ALL_ACCESS | KEY_CREATE_LINK, nullptr, &link, &disposition);
  if (status != kSuccess) return status;
  if (disposition != REG_CREATED_NEW_KEY) {
    RegCloseKey(H(link));
    return kErrorAlreadyExists;
  }
  // The kernel takes the target without a terminator.
  status = static_cast<Status>(RegSetValueExW(
      H(link), W(kSymbolicLinkValueName), 0, REG_LINK, reinterpret_cast<const BYTE*>(target.data()),
      static_cast<DWORD>(target.size() * sizeof(char16_t))));
  if (status != kSuccess) (void)DeleteOpenedKey(link);  // no half-made link stays
  RegCloseKey(H(link));
  return status;
}

Status Win32Registry::EnumKey(RegKey key, uint32_t index, char16_t* name, uint32_t* nameChars) {
  DWORD chars = nameChars ? *nameChars : 0;
  LONG rc = RegEnumKeyExW(H(key), index, reinterpret_cast<LPWSTR>(name),
                          nameChars ? &chars : nullptr, nullptr, nullptr, nullptr, nullptr);
  if (rc == ERROR_SUCCESS && nameChars) *nameChars = chars;
  return static_cast<Status>(rc);
}

Status Win32Registry::DeleteOpenedKey(RegKey key) {
  using NtDeleteKeyFn = LONG(NTAPI*)(HANDLE);
  using RtlNtStatusToDosErrorFn = ULONG(NTAPI*)(LONG);
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  const auto deleteKey = reinterpret_cast<NtDeleteKeyFn>(
      reinterpret_cast<void*>(GetProcAddress(ntdll, "NtDeleteKey")));
  const auto toDosError = reinterpret_cast<RtlNtStatusToDosErrorFn>(
      reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlNtStatusToDosError")));
  if (deleteKey == nullptr || toDosError == nullptr) return ERROR_PROC_NOT_FOUND;
  // Predefined roots are not handles the native call knows.
  if (reinterpret_cast<uintptr_t>(key) >= 0x80000000u &&
      reinterpret_cast<uintptr_t>(key) <= 0x800000FFu)
    return kErrorAccessDenied;
  const LONG nt = deleteKey(H(key));
  if (nt == 0) return kSuccess;
  return static_cast<Status>(toDosError(nt));
}

Status Win32Registry::CreateKey(RegKey parent, const char16_t* subKey, uint32_t access,
                                const SecurityAttributes* security, RegKey* result,
                                uint32_t* disposition) {
  SECURITY_ATTRIBUTES sa{};
  // Stays null when the caller gives no attributes, and the new key then gets a default
  // descriptor.
  SECURITY_ATTRIBUTES* psa = nullptr;
  if (security) {
    sa.nLength = sizeof sa;
    sa.lpSecurityDescriptor = security->descriptor;
    sa.bInheritHandle = security->inheritHandle ? TRUE : FALSE;
    psa = &sa;
  }
  HKEY key = nullptr;
  DWORD disp = 0;
  // A null sub-key name is an empty one for RegCreateKeyExW.
  LONG rc = RegCreateKeyExW(H(parent), subKey ? W(subKey) : L"", 0, nullptr,
                            REG_OPTION_NON_VOLATILE, access, psa, &key, &disp);
  if (rc == ERROR_SUCCESS) {
    *result = reinterpret_cast<RegKey>(key);
    // Tells whether the key was created or already existed; callers who don't care pass null.
    if (disposition) *disposition = disp;
  }
  return static_cast<Status>(rc);
}

Status Win32Registry::CloseKey(RegKey key) { return static_cast<Status>(RegCloseKey(H(key))); }

Status Win32Registry::QueryValue(RegKey key, const char16_t* name, uint32_t* type, void* data,
                                 uint32_t* size) {
  // DWORD is not uint32_t for this compiler: go through copies that start
  // with the caller's values, so that what the call leaves is what the
  // caller gets.
  DWORD t = type ? *type : 0;
  DWORD n = size ? *size : 0;
  LONG rc = RegQueryValueExW(H(key), W(name), nullptr, type ? &t : nullptr,
                             static_cast<BYTE*>(data), size ? &n : nullptr);
  if (type) *type = t;
  // Copied back whatever rc is: with ERROR_MORE_DATA this is how the caller learns the byte count
  // to allocate before asking again.
  if (size) *size = n;
  return static_cast<Status>(rc);
}

Status Win32Registry::SetValue(RegKey key, const char16_t* name, uint32_t type, const void* data,
                               uint32_t size) {
  return static_cast<Status>(
      RegSetValueExW(H(key), W(name), 0, type, static_cast<const BYTE*>(data), size));
}

// Callers step index up from 0 until ERROR_NO_MORE_ITEMS. nameChars counts characters, with room
// for the terminator going in and without it coming out: a value named Path needs 5 and reports 4.
// dataSize counts bytes.
Status Win32Registry::EnumValue(RegKey key, uint32_t index, char16_t* name, uint32_t* nameChars,
                                uint32_t* type, void* data, uint32_t* dataSize) {
  DWORD chars = nameChars ? *nameChars : 0;
  DWORD t = type ? *type : 0;
  DWORD n = dataSize ? *dataSize : 0;
  LONG rc = RegEnumValueW(H(key), index, reinterpret_cast<LPWSTR>(name),
                          nameChars ? &chars : nullptr, nullptr, type ? &t : nullptr,
                          static_cast<BYTE*>(data), dataSize ? &n : nullptr);
  if (nameChars) *nameChars = chars;
  if (type) *type = t;
  if (dataSize) *dataSize = n;
  return static_cast<Status>(rc);
}

Status Win32Registry::DeleteValue(RegKey key, const char16_t* name) {
  return static_cast<Status>(RegDeleteValueW(H(key), W(name)));
}

// Deletes a value whose name is given by length, so a name with embedded null characters is
// matched whole, where DeleteValue would stop at the first null. The native functions are looked
// up at run time, and nothing is deleted unless both are found.
Status Win32Registry::DeleteValueCounted(RegKey key, std::u16string_view name) {
  using NtDeleteValueKeyFn = LONG(NTAPI*)(HANDLE, PUNICODE_STRING);
  using RtlNtStatusToDosErrorFn = ULONG(NTAPI*)(LONG);
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  const auto deleteValue = reinterpret_cast<NtDeleteValueKeyFn>(
      reinterpret_cast<void*>(GetProcAddress(ntdll, "NtDeleteValueKey")));
  const auto toDosError = reinterpret_cast<RtlNtStatusToDosErrorFn>(
      reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlNtStatusToDosError")));
  if (deleteValue == nullptr || toDosError == nullptr) return ERROR_PROC_NOT_FOUND;
  // A counted string holds at most 32767 characters.
  if (name.size() > 32767) return kErrorInvalidParameter;
  UNICODE_STRING counted;
  // Length is in bytes and only 16 bits wide. The limit above keeps it in range: 32767 characters
  // make 65534 bytes, while 32768 would make 65536 and wrap to 0.
  counted.Length = static_cast<USHORT>(name.size() * sizeof(WCHAR));
  counted.MaximumLength = counted.Length;
  counted.Buffer = const_cast<PWSTR>(reinterpret_cast<PCWSTR>(name.data()));
  // Predefined roots are not handles the native call knows.
  if (reinterpret_cast<uintptr_t>(key) >= 0x80000000u &&
      reinterpret_cast<uintptr_t>(key) <= 0x800000FFu)
    return kErrorInvalidHandle;
  const LONG nt = deleteValue(H(key), &counted);
  if (nt == 0) return kSuccess;
  // The native call answers with an NTSTATUS, which callers could not compare with the Win32 codes
  // the other methods return.
  return static_cast<Status>(toDosError(nt));
}

// Reads the owner and access list in two passes, first the size and then the data. The result is
// assembled in a local and moved out at the end, so an error return leaves *result untouched.
Status Win32Registry::GetKeyAccess(RegKey key, KeyAccess* result) {
  const SECURITY_INFORMATION what = OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
  DWORD size = 0;
  LONG rc = RegGetKeySecurity(H(key), what, nullptr, &size);
  // With no buffer given, the expected answer is ERROR_INSUFFICIENT_BUFFER plus the size. Plain
  // success would leave nothing to read, so it is reported as invalid data rather than as
  // kSuccess.
  if (rc != ERROR_INSUFFICIENT_BUFFER)
    return static_cast<Status>(rc == 0 ? ERROR_INVALID_DATA : rc);
  if (size == 0 || size > kMaxKeyDescriptorBytes) return ERROR_INVALID_DATA;
  std::unique_ptr<BYTE[]> buffer(new (std::nothrow) BYTE[size]);
  if (!buffer) return ERROR_NOT_ENOUGH_MEMORY;
  // If the descriptor grew since it was measured, this call fails and its error goes to the
  // caller; there is no retry.
  rc = RegGetKeySecurity(H(key), what, buffer.get(), &size);
  if (rc != ERROR_SUCCESS) return static_cast<Status>(rc);
  // The owner, list and entry pointers below point into this buffer, so it must outlive them;
  // SidText copies what is kept.
  const PSECURITY_DESCRIPTOR descriptor = buffer.get();

  KeyAccess access;
  PSID owner = nullptr;
  BOOL defaulted = FALSE;
  if (!GetSecurityDescriptorOwner(descriptor, &owner, &defaulted))
    return static_cast<Status>(GetLastError());
  access.owner = SidText(owner);
  BOOL present = FALSE;
  PACL dacl = nullptr;
  if (!GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted))
    return static_cast<Status>(GetLastError());
  // A present but null list is no list: everyone may do everything.
  access.daclPresent = present && dacl != nullptr;
  // A list that is present but has no entries grants nobody access. It leaves daclPresent true
  // with entries empty, and readers must not confuse that with daclPresent false.
  if (access.daclPresent) {
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
      void* ace = nullptr;
      if (!GetAce(dacl, i, &ace)) return static_cast<Status>(GetLastError());
      const auto* header = static_cast<const ACE_HEADER*>(ace);
      KeyAccessEntry entry;
      // Such an entry is only passed on to subkeys and does not govern access to this key itself.
      entry.inheritOnly = (header->AceFlags & INHERIT_ONLY_ACE) != 0;
      if (header->AceType == ACCESS_ALLOWED_ACE_TYPE) {
        const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(ace);
        entry.mask = allowed->Mask;
        // SidStart is just the first DWORD of the SID, which runs on past the end of the struct,
        // so its address is passed and not its value.
        entry.sid = SidText(const_cast<DWORD*>(&allowed->SidStart));
      } else if (header->AceType == ACCESS_DENIED_ACE_TYPE) {
        const auto* denied = static_cast<const ACCESS_DENIED_ACE*>(ace);
        entry.allow = false;
        entry.mask = denied->Mask;
        entry.sid = SidText(const_cast<DWORD*>(&denied->SidStart));
      } else {
        // Object, callback and other kinds: told as allowing everything to
        // an unknown trustee, so that a reader who trusts only known ones
        // never trusts them.
        entry.mask = GENERIC_ALL;
      }
      // Entries keep the order of the list, which matters because Windows evaluates them in
      // sequence.
      access.entries.push_back(std::move(entry));
    }
  }
  *result = std::move(access);
  return kSuccess;
}

// RegDeleteKeyW refuses a key that still has subkeys; DeleteTree removes those as well.
Status Win32Registry::DeleteKey(RegKey parent, const char16_t* subKey) {
  return static_cast<Status>(RegDeleteKeyW(H(parent), W(subKey)));
}

Status Win32Registry::CopyTree(RegKey parent, const char16_t* subKey, RegKey dest) {
  return static_cast<Status>(SHCopyKeyW(H(parent), W(subKey), H(dest), 0));
}

Status Win32Registry::DeleteTree(RegKey key, const char16_t* subKey) {
  return static_cast<Status>(SHDeleteKeyW(H(key), W(subKey)));
}

// Succeeds only for a key with neither values nor subkeys, so it cannot discard data.
Status Win32Registry::DeleteEmptyKey(RegKey parent, const char16_t* subKey) {
  return static_cast<Status>(SHDeleteEmptyKeyW(H(parent), W(subKey)));
}

Status Win32Registry::FlushKey(RegKey key) { return static_cast<Status>(RegFlushKey(H(key))); }

// Only the parts named in information are replaced. The const_cast is there because the API's
// parameter type is not const.
Status Win32Registry::SetKeySecurity(RegKey key, uint32_t information, const void* descriptor) {
  return static_cast<Status>(RegSetKeySecurity(
      H(key), static_cast<SECURITY_INFORMATION>(information), const_cast<void*>(descriptor)));
}


Status Win32Registry::CreateChangeEvent(RegChangeEvent* result) {
  // Auto-reset and initially unsignalled: one successful wait consumes the signal, so the event
  // needs no reset before it is armed again.
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (event == nullptr) return static_cast<Status>(GetLastError());
  *result = reinterpret_cast<RegChangeEvent>(event);
  return kSuccess;
}

// Returns at once, since the last argument asks for asynchronous notice through the event. Each
// call reports one change only, so it must be repeated after every signal. Closing the key also
// signals the event, so a wake does not prove that something changed.
Status Win32Registry::NotifyChange(RegKey key, bool watchSubtree, uint32_t filter,
                                   RegChangeEvent event) {
  return static_cast<Status>(RegNotifyChangeKeyValue(H(key), watchSubtree ? TRUE : FALSE, filter,
                                                     reinterpret_cast<HANDLE>(event), TRUE));
}

// Returns the raw wait code (WAIT_OBJECT_0, WAIT_TIMEOUT or WAIT_FAILED), not a Status.
uint32_t Win32Registry::WaitForChangeEvent(RegChangeEvent event, uint32_t milliseconds) {
  return WaitForSingleObject(reinterpret_cast<HANDLE>(event), milliseconds);
}

Status Win32Registry::CloseChangeEvent(RegChangeEvent event) {
  return CloseHandle(reinterpret_cast<HANDLE>(event)) ? kSuccess
                                                      : static_cast<Status>(GetLastError());
}

}  // namespace qv
