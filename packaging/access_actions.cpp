// The package's custom action that lays out who may do what, in the same
// module as the service actions (carried in the Binary table, not
// installed):
//   SetAccessLists  after the files are installed: gives the installation
//                   folder (CustomActionData) an access list of its own,
//                   whatever folder it is, since the service loads the
//                   reader modules and starts the clean-up batch from it;
//                   and lays out the product key with least privilege.
// Deferred, run as LocalSystem. Every list is protected: nothing is taken
// over from the folder or key above.
#include <windows.h>
#include <aclapi.h>
#include <msiquery.h>
#include <sddl.h>

#include <string>

#include "common/registry_paths.h"
#include "packaging/action_data.h"

namespace {

// Administrators and the system full control; users read and execute.
constexpr wchar_t kFolderAccess[] = L"D:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)";

struct KeyAccess {
  const char16_t* path;  // below HKEY_LOCAL_MACHINE, the programs' own names
  const wchar_t* sddl;
};
// In this order: each list applies to the subkeys that exist, so the keys
// below the product key that have lists of their own come after it.
constexpr KeyAccess kKeyAccess[] = {
    // Users read; administrators and the system write.
    {qv::kProductKeyPath, L"D:PAI(A;CI;KA;;;SY)(A;CI;KA;;;BA)(A;CI;KR;;;BU)"},
    // Users also create printer keys and set their values (the watcher and
    // the user-interface program), and the watcher deletes a printer's key.
    {qv::kPrintersKeyPath,
     L"D:PAI(A;CI;KA;;;SY)(A;CI;KA;;;BA)(A;CI;KR;;;BU)(A;;0x6;;;BU)(A;CIIO;0x10006;;;BU)"},
    // The message queue as the service creates it: everyone reads and
    // writes, administrators have full control.
    {qv::kMessageQueuePath, L"D:P(A;;0x2001f;;;WD)(A;;KA;;;BA)"},
};

static_assert(sizeof(char16_t) == sizeof(wchar_t));
const wchar_t* Wide(const char16_t* text) { return reinterpret_cast<const wchar_t*>(text); }

// Sets the protected access list of an object by name; a Win32 error.
DWORD SetProtectedList(const std::wstring& name, SE_OBJECT_TYPE type, const wchar_t* sddl) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &descriptor,
                                                            nullptr))
    return GetLastError();
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL dacl = nullptr;
  DWORD result = ERROR_INVALID_SECURITY_DESCR;
  if (GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted) && present) {
    result = SetNamedSecurityInfoW(const_cast<LPWSTR>(name.c_str()), type,
                                   DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                   nullptr, nullptr, dacl, nullptr);
  }
  LocalFree(descriptor);
  return result;
}

// The installation folder, without a trailing backslash (but a drive's root
// keeps its own).
bool ReadFolder(MSIHANDLE install, std::wstring* folder) {
  if (!ReadActionData(install, folder)) return false;
  while (folder->size() > 3 && folder->back() == L'\\') folder->pop_back();
  return !folder->empty();
}

UINT SetAccessListsOf(MSIHANDLE install) {
  std::wstring folder;
  if (!ReadFolder(install, &folder)) return ERROR_INSTALL_FAILURE;
  if (SetProtectedList(folder, SE_FILE_OBJECT, kFolderAccess) != ERROR_SUCCESS)
    return ERROR_INSTALL_FAILURE;
  for (const KeyAccess& key : kKeyAccess) {
    HKEY opened = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, Wide(key.path), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_READ, nullptr, &opened, nullptr) != ERROR_SUCCESS)
      return ERROR_INSTALL_FAILURE;
    RegCloseKey(opened);
    if (SetProtectedList(std::wstring(L"MACHINE\\") + Wide(key.path), SE_REGISTRY_KEY, key.sddl) !=
        ERROR_SUCCESS)
      return ERROR_INSTALL_FAILURE;
  }
  return ERROR_SUCCESS;
}

}  // namespace

extern "C" __declspec(dllexport) UINT __stdcall SetAccessLists(MSIHANDLE install) {
  // The installer calls in here: nothing may escape, a failure fails the
  // step.
  try {
    return SetAccessListsOf(install);
  } catch (...) {
    return ERROR_INSTALL_FAILURE;
  }
}
