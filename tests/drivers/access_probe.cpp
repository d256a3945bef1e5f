// access_probe: prints the owner and access list of a folder, a file or a
// key below HKEY_LOCAL_MACHINE in their string form, for the end-to-end
// tests that read back what the package set.
//
// Usage: access_probe.exe PATH         a folder or file
//        access_probe.exe HKLM\SUBKEY  a registry key
//        access_probe.exe --set PATH SDDL
//                                      gives a folder or file the owner and
//                                      the (protected) list of SDDL, as a
//                                      user's own folder would have them
// Exit code 0 and one line on success (none for --set); 1 and the Windows
// error otherwise.
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

int SetSecurity(const wchar_t* path, const wchar_t* sddl) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &descriptor,
                                                            nullptr)) {
    std::fprintf(stderr, "access_probe: error %lu\n", GetLastError());
    return 1;
  }
  PSID owner = nullptr;
  PACL dacl = nullptr;
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  SECURITY_INFORMATION what = 0;
  if (GetSecurityDescriptorOwner(descriptor, &owner, &defaulted) && owner != nullptr)
    what |= OWNER_SECURITY_INFORMATION;
  if (GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted) && present)
    what |= DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION;
  const DWORD rc = SetNamedSecurityInfoW(const_cast<wchar_t*>(path), SE_FILE_OBJECT, what, owner,
                                         nullptr, dacl, nullptr);
  LocalFree(descriptor);
  if (rc != ERROR_SUCCESS) {
    std::fprintf(stderr, "access_probe: error %lu\n", rc);
    return 1;
  }
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc == 4 && std::wcscmp(argv[1], L"--set") == 0) return SetSecurity(argv[2], argv[3]);
  if (argc != 2) {
    std::fputs("usage: access_probe PATH | HKLM\\SUBKEY | --set PATH SDDL\n", stderr);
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
