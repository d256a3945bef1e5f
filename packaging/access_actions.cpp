// The package's custom actions that lay out who may do what, in the same
// module as the service actions (carried in the Binary table, not
// installed):
//   SecureInstallFolder  after the folders are made, before any file is
//                        installed: makes the installation folder
//                        (CustomActionData) the administrators' with an
//                        access list of its own, whatever folder it is and
//                        whoever made it, since the service loads the
//                        reader modules and starts the clean-up batch from
//                        it and the service manager starts its program as
//                        LocalSystem. A folder that someone else may take
//                        away through its parent (rename it and put
//                        another in its place), or that holds a file or
//                        folder someone else may change, is refused: the
//                        install fails with an error line in the log that
//                        names the folder, the account and the right. A
//                        parent folder is never changed.
//   SetAccessLists       after the files are installed: lays out the
//                        product key with least privilege.
// Deferred, run as LocalSystem. Every list is protected: nothing is taken
// over from the folder or key above.
#include <windows.h>
#include <aclapi.h>
#include <msiquery.h>
#include <sddl.h>

#include <string>

#include "common/registry_paths.h"
#include "packaging/action_data.h"
#include "platform/win32/win32_security.h"
#include "status/trusted_files.h"

namespace {

// The administrators own it; they and the system have full control, users
// read and execute.
constexpr wchar_t kFolderSecurity[] =
    L"O:BAD:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)";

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

// One line in the installer's log: an error or an information line. The
// text goes in as a field, so that brackets in a path are not read as the
// installer's formatting.
void Log(MSIHANDLE install, INSTALLMESSAGE kind, const std::wstring& text) {
  const MSIHANDLE record = MsiCreateRecord(1);
  if (record == 0) return;
  (void)MsiRecordSetStringW(record, 0, L"[1]");
  (void)MsiRecordSetStringW(record, 1, text.c_str());
  (void)MsiProcessMessage(install, kind, record);
  MsiCloseHandle(record);
}

std::wstring Wide(const std::u16string& text) { return std::wstring(text.begin(), text.end()); }
std::u16string Utf16(const std::wstring& text) { return std::u16string(text.begin(), text.end()); }

// The folder a folder lies in ("C:\" for "C:\Apps"); empty for a root.
std::wstring ParentOf(const std::wstring& folder) {
  const size_t slash = folder.rfind(L'\\');
  if (slash == std::wstring::npos || slash + 1 == folder.size()) return std::wstring();
  if (slash == 2 && folder[1] == L':') return folder.substr(0, 3);
  return folder.substr(0, slash);
}

// The process may make the administrators the owner of a folder whose list
// does not let it: the system holds this privilege, disabled.
void EnableTakeOwnership() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) return;
  TOKEN_PRIVILEGES privileges = {};
  privileges.PrivilegeCount = 1;
  privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  if (LookupPrivilegeValueW(nullptr, SE_TAKE_OWNERSHIP_NAME, &privileges.Privileges[0].Luid))
    (void)AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr);
  CloseHandle(token);
}

// The owner first: as the owner's member the process may then set the list.
DWORD SetFolderSecurity(const std::wstring& folder) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(kFolderSecurity, SDDL_REVISION_1,
                                                            &descriptor, nullptr))
    return GetLastError();
  PSID owner = nullptr;
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL dacl = nullptr;
  DWORD result = ERROR_INVALID_SECURITY_DESCR;
  if (GetSecurityDescriptorOwner(descriptor, &owner, &defaulted) && owner != nullptr &&
      GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted) && present) {
    LPWSTR name = const_cast<LPWSTR>(folder.c_str());
    result = SetNamedSecurityInfoW(name, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, owner, nullptr,
                                   nullptr, nullptr);
    if (result == ERROR_SUCCESS)
      result = SetNamedSecurityInfoW(
          name, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
          nullptr, nullptr, dacl, nullptr);
  }
  LocalFree(descriptor);
  return result;
}

// The folder's owner and list in their string form, for the log.
std::wstring SecurityText(const std::wstring& path) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const SECURITY_INFORMATION what = OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
  if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, what, nullptr, nullptr, nullptr, nullptr,
                            &descriptor) != ERROR_SUCCESS)
    return L"(unreadable)";
  LPWSTR text = nullptr;
  std::wstring out = L"(unreadable)";
  if (ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor, SDDL_REVISION_1, what, &text,
                                                           nullptr)) {
    out = text;
    LocalFree(text);
  }
  LocalFree(descriptor);
  return out;
}

// Why the folder must not be the installation folder; empty when it may.
// Run before anything is changed: the parent, and what the folder holds
// from its parent.
std::wstring WhyFolderRefused(qv::Security& security, const std::wstring& folder,
                              const std::u16string& account) {
  // A drive's root: its list would be rewritten for everything on it.
  const std::wstring parent = ParentOf(folder);
  if (parent.empty()) return folder + L" is a drive's root";
  {
    qv::ObjectSecurity object;
    const qv::Status s = security.QueryFileSecurity(Utf16(parent).c_str(), &object);
    if (s != ERROR_SUCCESS)
      return parent + L" cannot be checked (error " + std::to_wstring(s) + L")";
    const qv::UntrustedGrant grant = qv::UntrustedRenamer(object, account);
    if (!grant.who.empty())
      return parent + L" lets " + Wide(grant.who) + L" delete or rename what it holds (" +
             Wide(grant.right) + L")";
  }
  qv::ObjectSecurity object;
  const qv::Status s = security.QueryFileSecurity(Utf16(folder).c_str(), &object);
  if (s != ERROR_SUCCESS) return folder + L" cannot be checked (error " + std::to_wstring(s) + L")";
  const qv::UntrustedGrant grant = qv::InheritedDeleter(object, account);
  if (!grant.who.empty())
    return parent + L" lets " + Wide(grant.who) + L" delete or rename the folders in it (" +
           Wide(grant.right) + L" on " + folder + L")";
  return std::wstring();
}

// Why something the folder holds must not stay beside the service: a file
// or folder that another account owns or may change (a program or module
// put there before the install would be taken for the package's, or
// loaded by it).
std::wstring WhyContentRefused(qv::Security& security, const std::wstring& folder) {
  WIN32_FIND_DATAW found = {};
  const std::wstring pattern = folder + (folder.back() == L'\\' ? L"*" : L"\\*");
  HANDLE search =
      FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) return std::wstring();
  std::wstring why;
  do {
    const std::wstring name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    const std::wstring path = folder + (folder.back() == L'\\' ? L"" : L"\\") + name;
    why = Wide(qv::WhyNotTrusted(security, Utf16(path)));
  } while (why.empty() && FindNextFileW(search, &found));
  FindClose(search);
  return why;
}

UINT SecureInstallFolderOf(MSIHANDLE install) {
  std::wstring folder;
  if (!ReadFolder(install, &folder)) return ERROR_INSTALL_FAILURE;
  qv::Win32Security security;
  // The account this runs as is trusted with what it may do anyway.
  std::u16string account;
  if (security.GetProcessUserSid(&account) != ERROR_SUCCESS) account.clear();

  // What it holds is weighed before anything is changed, and again after
  // the folder is the administrators' (nothing can be added since).
  std::wstring why = WhyFolderRefused(security, folder, account);
  if (why.empty()) why = WhyContentRefused(security, folder);
  if (why.empty()) {
    EnableTakeOwnership();
    if (const DWORD error = SetFolderSecurity(folder); error != ERROR_SUCCESS)
      why = L"its owner and access list cannot be set (error " + std::to_wstring(error) + L")";
  }
  if (why.empty()) why = WhyContentRefused(security, folder);
  if (!why.empty()) {
    Log(install, static_cast<INSTALLMESSAGE>(INSTALLMESSAGE_ERROR | MB_OK | MB_ICONERROR),
        L"The installation folder " + folder + L" is refused: " + why + L".");
    return ERROR_INSTALL_FAILURE;
  }
  Log(install, INSTALLMESSAGE_INFO,
      L"The installation folder " + folder + L" is the administrators': " + SecurityText(folder));
  return ERROR_SUCCESS;
}

UINT SetAccessListsOf() {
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

extern "C" __declspec(dllexport) UINT __stdcall SecureInstallFolder(MSIHANDLE install) {
  // The installer calls in here: nothing may escape, a failure fails the
  // step.
  try {
    return SecureInstallFolderOf(install);
  } catch (...) {
    return ERROR_INSTALL_FAILURE;
  }
}

extern "C" __declspec(dllexport) UINT __stdcall SetAccessLists(MSIHANDLE /*install*/) {
  try {
    return SetAccessListsOf();
  } catch (...) {
    return ERROR_INSTALL_FAILURE;
  }
}
