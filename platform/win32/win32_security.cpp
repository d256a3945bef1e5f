#include "platform/win32/win32_security.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <vector>

// aclapi.h maps the name to its wide form; the interface keeps the plain one.
#undef SetEntriesInAcl

namespace qv {

namespace {

PSID ToSid(SidHandle sid) { return reinterpret_cast<PSID>(sid); }
PACL ToAcl(AclHandle acl) { return reinterpret_cast<PACL>(acl); }
PSECURITY_DESCRIPTOR ToDescriptor(SecurityDescriptorHandle d) {
  return reinterpret_cast<PSECURITY_DESCRIPTOR>(d);
}

Status LastErrorOr(Status fallback) {
  DWORD error = ::GetLastError();
  return error != 0 ? error : fallback;
}

}  // namespace

Status Win32Security::AllocateAndInitializeSid(const SidAuthority& authority, uint8_t count,
                                               const uint32_t* subAuthorities, SidHandle* result) {
  if (result == nullptr || count > kSidMaxSubAuthorities ||
      (count > 0 && subAuthorities == nullptr))
    return ERROR_INVALID_PARAMETER;
  SID_IDENTIFIER_AUTHORITY id;
  for (int i = 0; i < 6; ++i) id.Value[i] = authority.value[i];
  DWORD rids[8] = {};
  for (uint8_t i = 0; i < count; ++i) rids[i] = subAuthorities[i];
  PSID sid = nullptr;
  if (!::AllocateAndInitializeSid(&id, count, rids[0], rids[1], rids[2], rids[3], rids[4], rids[5],
                                  rids[6], rids[7], &sid))
    return LastErrorOr(ERROR_INVALID_SID);
  *result = reinterpret_cast<SidHandle>(sid);
  return ERROR_SUCCESS;
}

void Win32Security::FreeSid(SidHandle sid) {
  if (sid != nullptr) ::FreeSid(ToSid(sid));
}

Status Win32Security::SetEntriesInAcl(const ExplicitAccess* entries, uint32_t count,
                                      AclHandle oldAcl, AclHandle* result) {
  if (result == nullptr || (count > 0 && entries == nullptr)) return ERROR_INVALID_PARAMETER;
  std::vector<EXPLICIT_ACCESS_W> native(count);
  for (uint32_t i = 0; i < count; ++i) {
    EXPLICIT_ACCESS_W& e = native[i];
    ZeroMemory(&e, sizeof e);
    e.grfAccessPermissions = entries[i].permissions;
    e.grfAccessMode = static_cast<ACCESS_MODE>(entries[i].accessMode);
    e.grfInheritance = entries[i].inheritance;
    e.Trustee.pMultipleTrustee = nullptr;
    e.Trustee.MultipleTrusteeOperation =
        static_cast<MULTIPLE_TRUSTEE_OPERATION>(entries[i].trustee.multipleTrusteeOperation);
    e.Trustee.TrusteeForm = static_cast<TRUSTEE_FORM>(entries[i].trustee.form);
    e.Trustee.TrusteeType = static_cast<TRUSTEE_TYPE>(entries[i].trustee.type);
    e.Trustee.ptstrName = reinterpret_cast<LPWSTR>(ToSid(entries[i].trustee.sid));
  }
  PACL acl = nullptr;
  DWORD status =
      ::SetEntriesInAclW(count, count > 0 ? native.data() : nullptr, ToAcl(oldAcl), &acl);
  if (status != ERROR_SUCCESS) return status;
  *result = reinterpret_cast<AclHandle>(acl);
  return ERROR_SUCCESS;
}

void Win32Security::FreeAcl(AclHandle acl) {
  if (acl != nullptr) ::LocalFree(reinterpret_cast<HLOCAL>(acl));
}

Status Win32Security::AllocateDescriptor(SecurityDescriptorHandle* result) {
  if (result == nullptr) return ERROR_INVALID_PARAMETER;
  HLOCAL block = ::LocalAlloc(LPTR, SECURITY_DESCRIPTOR_MIN_LENGTH);
  if (block == nullptr) return LastErrorOr(ERROR_NOT_ENOUGH_MEMORY);
  *result = reinterpret_cast<SecurityDescriptorHandle>(block);
  return ERROR_SUCCESS;
}

void Win32Security::FreeDescriptor(SecurityDescriptorHandle descriptor) {
  if (descriptor != nullptr) ::LocalFree(reinterpret_cast<HLOCAL>(descriptor));
}

Status Win32Security::InitializeDescriptor(SecurityDescriptorHandle descriptor, uint32_t revision) {
  if (!::InitializeSecurityDescriptor(ToDescriptor(descriptor), revision))
    return LastErrorOr(ERROR_INVALID_SECURITY_DESCR);
  return ERROR_SUCCESS;
}

Status Win32Security::SetDescriptorDacl(SecurityDescriptorHandle descriptor, bool present,
                                        AclHandle acl, bool defaulted) {
  if (!::SetSecurityDescriptorDacl(ToDescriptor(descriptor), present ? TRUE : FALSE, ToAcl(acl),
                                   defaulted ? TRUE : FALSE))
    return LastErrorOr(ERROR_INVALID_SECURITY_DESCR);
  return ERROR_SUCCESS;
}

Status Win32Security::DescriptorToString(SecurityDescriptorHandle descriptor, uint32_t information,
                                         std::u16string* result) {
  if (result == nullptr) return ERROR_INVALID_PARAMETER;
  LPWSTR text = nullptr;
  if (!::ConvertSecurityDescriptorToStringSecurityDescriptorW(
          ToDescriptor(descriptor), SDDL_REVISION_1, information, &text, nullptr))
    return LastErrorOr(ERROR_INVALID_SECURITY_DESCR);
  result->assign(reinterpret_cast<const char16_t*>(text));
  ::LocalFree(text);
  return ERROR_SUCCESS;
}

Status Win32Security::DescriptorFromString(const char16_t* text, SecurityDescriptorHandle* result) {
  if (text == nullptr || result == nullptr) return ERROR_INVALID_PARAMETER;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(
          reinterpret_cast<LPCWSTR>(text), SDDL_REVISION_1, &descriptor, nullptr))
    return LastErrorOr(ERROR_INVALID_SECURITY_DESCR);
  // LocalAlloc'd, as FreeDescriptor expects.
  *result = reinterpret_cast<SecurityDescriptorHandle>(descriptor);
  return ERROR_SUCCESS;
}

}  // namespace qv
