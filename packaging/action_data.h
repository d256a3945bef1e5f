#pragma once
// What a deferred custom action of the package is given: the installer
// hands it over as the CustomActionData property.
#include <windows.h>
#include <msiquery.h>

#include <string>

// False when the property cannot be read.
inline bool ReadActionData(MSIHANDLE install, std::wstring* data) {
  wchar_t none[1] = L"";
  DWORD length = 0;
  UINT result = MsiGetPropertyW(install, L"CustomActionData", none, &length);
  if (result != ERROR_MORE_DATA && result != ERROR_SUCCESS) return false;
  std::wstring buffer(length + 1, L'\0');
  length += 1;
  result = MsiGetPropertyW(install, L"CustomActionData", buffer.data(), &length);
  if (result != ERROR_SUCCESS) return false;
  buffer.resize(length);
  *data = buffer;
  return true;
}
