#include "platform/win32/win32_registry.h"

#include <windows.h>
#include <shlwapi.h>

namespace qv {

namespace {

HKEY H(RegKey key) { return reinterpret_cast<HKEY>(key); }
LPCWSTR W(const char16_t* s) { return reinterpret_cast<LPCWSTR>(s); }

static_assert(sizeof(char16_t) == sizeof(WCHAR));
static_assert(sizeof(uint32_t) == sizeof(DWORD));

}  // namespace

Status Win32Registry::OpenKey(RegKey parent, const char16_t* subKey, uint32_t access,
                              RegKey* result) {
  HKEY key = nullptr;
  LONG rc = RegOpenKeyExW(H(parent), W(subKey), 0, access, &key);
  if (rc == ERROR_SUCCESS) *result = reinterpret_cast<RegKey>(key);
  return static_cast<Status>(rc);
}

Status Win32Registry::CreateKey(RegKey parent, const char16_t* subKey, uint32_t access,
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
  LONG rc = RegCreateKeyExW(H(parent), subKey ? W(subKey) : L"", 0, nullptr,
                            REG_OPTION_NON_VOLATILE, access, psa, &key, &disp);
  if (rc == ERROR_SUCCESS) {
    *result = reinterpret_cast<RegKey>(key);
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
  if (size) *size = n;
  return static_cast<Status>(rc);
}

Status Win32Registry::SetValue(RegKey key, const char16_t* name, uint32_t type, const void* data,
                               uint32_t size) {
  return static_cast<Status>(
      RegSetValueExW(H(key), W(name), 0, type, static_cast<const BYTE*>(data), size));
}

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

Status Win32Registry::DeleteKey(RegKey parent, const char16_t* subKey) {
  return static_cast<Status>(RegDeleteKeyW(H(parent), W(subKey)));
}

Status Win32Registry::CopyTree(RegKey parent, const char16_t* subKey, RegKey dest) {
  return static_cast<Status>(SHCopyKeyW(H(parent), W(subKey), H(dest), 0));
}

Status Win32Registry::DeleteTree(RegKey key, const char16_t* subKey) {
  return static_cast<Status>(SHDeleteKeyW(H(key), W(subKey)));
}

Status Win32Registry::DeleteEmptyKey(RegKey parent, const char16_t* subKey) {
  return static_cast<Status>(SHDeleteEmptyKeyW(H(parent), W(subKey)));
}

Status Win32Registry::FlushKey(RegKey key) { return static_cast<Status>(RegFlushKey(H(key))); }

Status Win32Registry::SetKeySecurity(RegKey key, uint32_t information, const void* descriptor) {
  return static_cast<Status>(RegSetKeySecurity(
      H(key), static_cast<SECURITY_INFORMATION>(information), const_cast<void*>(descriptor)));
}

Status Win32Registry::WaitForChange(RegKey key, bool watchSubtree, uint32_t filter) {
  return static_cast<Status>(
      RegNotifyChangeKeyValue(H(key), watchSubtree ? TRUE : FALSE, filter, nullptr, FALSE));
}

Status Win32Registry::CreateChangeEvent(RegChangeEvent* result) {
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (event == nullptr) return static_cast<Status>(GetLastError());
  *result = reinterpret_cast<RegChangeEvent>(event);
  return kSuccess;
}

Status Win32Registry::NotifyChange(RegKey key, bool watchSubtree, uint32_t filter,
                                   RegChangeEvent event) {
  return static_cast<Status>(RegNotifyChangeKeyValue(H(key), watchSubtree ? TRUE : FALSE, filter,
                                                     reinterpret_cast<HANDLE>(event), TRUE));
}

uint32_t Win32Registry::WaitForChangeEvent(RegChangeEvent event, uint32_t milliseconds) {
  return WaitForSingleObject(reinterpret_cast<HANDLE>(event), milliseconds);
}

Status Win32Registry::CloseChangeEvent(RegChangeEvent event) {
  return CloseHandle(reinterpret_cast<HANDLE>(event)) ? kSuccess
                                                      : static_cast<Status>(GetLastError());
}

}  // namespace qv
