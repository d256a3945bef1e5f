// access_probe: prints the owner and access list of a folder, a file or a
// key below HKEY_LOCAL_MACHINE in their string form, for the end-to-end
// tests that read back what the package set.
//
// Usage: access_probe.exe PATH         a folder or file
//        access_probe.exe HKLM\SUBKEY  a registry key
// Exit code 0 and one line on success; 1 and the Windows error otherwise.
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <cstdio>
#include <cwchar>
#include <string>

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    std::fputs("usage: access_probe PATH | HKLM\\SUBKEY\n", stderr);
    return 2;
  }
  std::wstring name = argv[1];
  SE_OBJECT_TYPE type = SE_FILE_OBJECT;
  if (name.compare(0, 5, L"HKLM\\") == 0) {
    name = L"MACHINE\\" + name.substr(5);
    type = SE_REGISTRY_KEY;
  }
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const SECURITY_INFORMATION what = OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
  const DWORD rc = GetNamedSecurityInfoW(name.c_str(), type, what, nullptr, nullptr, nullptr,
                                         nullptr, &descriptor);
  if (rc != ERROR_SUCCESS) {
    std::fprintf(stderr, "access_probe: error %lu\n", rc);
    return 1;
  }
  LPWSTR text = nullptr;
  const BOOL ok = ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor, SDDL_REVISION_1,
                                                                       what, &text, nullptr);
  LocalFree(descriptor);
  if (!ok) {
    std::fprintf(stderr, "access_probe: error %lu\n", GetLastError());
    return 1;
  }
  std::wprintf(L"%ls\n", text);
  LocalFree(text);
  return 0;
}
