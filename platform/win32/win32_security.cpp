/*
 * Builds and reads access-control data through the Windows calls, passing SIDs, ACLs and
 * descriptors around as opaque handles that are the platform's pointers cast. To build a
 * descriptor, a caller makes SIDs, merges them into an ACL with SetEntriesInAcl, then allocates a
 * descriptor, initializes it and attaches the ACL. DescriptorToString and DescriptorFromString
 * convert to and from SDDL text. The two queries go the other way and copy what they find into
 * strings and plain values, so their results hold no platform memory.
 */
#include "platform/win32/win32_security.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <vector>

#include "platform/boundary.h"
#include "platform/scoped_handle.h"

// aclapi.h maps the name to its wide form; the interface keeps the plain one.
#undef SetEntriesInAcl

namespace qv {

namespace {

PSID ToSid(SidHandle sid) { return reinterpret_cast<PSID>(sid); }
PACL ToAcl(AclHandle acl) { return reinterpret_cast<PACL>(acl); }
PSECURITY_DESCRIPTOR ToDescriptor(SecurityDescriptorHandle d) {
  return reinterpret_cast<PSECURITY_DESCRIPTOR>(d);
}

// Keeps a failed call from being reported as success. If the thread's last error is 0, returning
// it would read as ERROR_SUCCESS, so the fallback goes out instead. It must run directly after the
// failed call, before anything else can change the last error.
Status LastErrorOr(Status fallback) {
  DWORD error = ::GetLastError();
  return error != 0 ? error : fallback;
}

}  // namespace

Status Win32Security::AllocateAndInitializeSid(const SidAuthority& authority, uint8_t count,
                                               const uint32_t* subAuthorities, SidHandle* result) {
  // The copy into rids below has room for eight values and relies on this limit on count. A count
  // of 0 may come with a null array.
  if (result == nullptr || count > kSidMaxSubAuthorities ||
      (count > 0 && subAuthorities == nullptr))
    return ERROR_INVALID_PARAMETER;
  SID_IDENTIFIER_AUTHORITY id;
  for (int i = 0; i < 6; ++i) id.Value[i] = authority.value[i];
  // The platform call takes eight separate values whatever the count is. With a count of 2,
  // rids[0] and rids[1] are filled and the other six stay 0 and are ignored.
  DWORD rids[8] = {};
  for (uint8_t i = 0; i < count; ++i) rids[i] = subAuthorities[i];
  PSID sid = nullptr;
  if (!::AllocateAndInitializeSid(&id, count, rids[0], rids[1], rids[2], rids[3], rids[4], rids[5],
                                  rids[6], rids[7], &sid))
    return LastErrorOr(ERROR_INVALID_SID);
  *result = reinterpret_cast<SidHandle>(sid);
  return ERROR_SUCCESS;
}

// A SID from AllocateAndInitializeSid has to go back through the platform's FreeSid, not through
// LocalFree like the ACLs and descriptors here.
void Win32Security::FreeSid(SidHandle sid) {
  if (sid != nullptr) ::FreeSid(ToSid(sid));
}

// Translates the entries into the platform's structures and merges them with oldAcl into a newly
// allocated ACL. The old ACL is left as it is and stays the caller's; a null one means that the
// new ACL is made from the entries alone. The caller releases the result with FreeAcl.
Status Win32Security::SetEntriesInAcl(const ExplicitAccess* entries, uint32_t count,
                                      AclHandle oldAcl, AclHandle* result) {
  if (result == nullptr || (count > 0 && entries == nullptr)) return ERROR_INVALID_PARAMETER;
  std::vector<EXPLICIT_ACCESS_W> native;
  // The resize can throw when memory runs out, and the boundary call turns that into a status
  // before any platform call is made.
  if (Status s = CallAtBoundary([&] { native.resize(count); }); s != kSuccess) return s;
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
    // The platform uses this one field for several trustee forms. It holds a SID pointer here
    // despite its string type, so the form copied above has to say that the trustee is a SID. The
    // SID is not copied and must stay alive until the call below returns.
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
  // LPTR gives zeroed, fixed memory, so the returned handle is itself the pointer. The minimum
  // length is the size of an absolute descriptor, which points to its ACLs and does not contain
  // them. InitializeDescriptor must run on the block before a DACL is set.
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

// The platform stores the pointer to the ACL and does not copy it, so the ACL must outlive every
// use of the descriptor. Present with a null ACL grants everyone full access, while an empty ACL
// grants nobody any. The descriptor must be an absolute one; the self-relative kind that
// DescriptorFromString returns is refused.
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
  // The platform's string is freed on every path, the failed copy's too.
  ScopeGuard freeText([text] { ::LocalFree(text); });
  // The copy may throw for lack of memory, which comes back as a status.
  return CallAtBoundary([&] { result->assign(reinterpret_cast<const char16_t*>(text)); });
}

// Parses SDDL text into one self-relative block, with its SIDs and ACLs inside, so a single
// FreeDescriptor releases everything.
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

namespace {

// A SID in its string form; empty when it cannot be converted.
std::u16string SidText(PSID sid) {
  LPWSTR text = nullptr;
  if (sid == nullptr || !::ConvertSidToStringSidW(sid, &text)) return std::u16string();
  std::u16string out(reinterpret_cast<const char16_t*>(text));
  ::LocalFree(text);
  return out;
}

}  // namespace

Status Win32Security::QueryFileSecurity(const char16_t* path, ObjectSecurity* result) {
  if (path == nullptr || result == nullptr) return ERROR_INVALID_PARAMETER;
  // On success owner and dacl point into the block returned in descriptor and are not freed
  // separately. Everything needed from them is copied out before that block is released.
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const DWORD error =
      ::GetNamedSecurityInfoW(reinterpret_cast<LPCWSTR>(path), SE_FILE_OBJECT,
                              OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                              nullptr, &dacl, nullptr, &descriptor);
  if (error != ERROR_SUCCESS) return error;
  ObjectSecurity out;
  out.owner = SidText(owner);
  // A file with a null DACL is open to everyone, unlike one with an empty DACL, which lets nobody
  // in. The first gives daclPresent false, the second gives true with an empty list.
  out.daclPresent = dacl != nullptr;
  if (dacl != nullptr) {
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
      void* ace = nullptr;
      if (!::GetAce(dacl, i, &ace)) continue;
      const auto* header = static_cast<const ACE_HEADER*>(ace);
      AccessEntry entry;
      entry.flags = header->AceFlags;
      // Allowed and denied entries (conditional ones too) share one layout.
      const BYTE type = header->AceType;
      // The condition of a conditional entry is not copied. Type 9 therefore comes out as a plain
      // allow with the same mask and SID, and type 10 as a plain deny.
      const bool allowed = type == ACCESS_ALLOWED_ACE_TYPE || type == 9;  // ..._CALLBACK_ACE_TYPE
      const bool denied = type == ACCESS_DENIED_ACE_TYPE || type == 10;   // ..._CALLBACK_ACE_TYPE
      if (allowed || denied) {
        const auto* known = static_cast<const ACCESS_ALLOWED_ACE*>(ace);
        entry.allow = allowed;
        entry.mask = known->Mask;
        // SidStart is the first DWORD of a SID stored inside the entry, so its address serves as
        // the SID pointer.
        entry.sid = SidText(const_cast<DWORD*>(&known->SidStart));
      } else {
        // An entry of another kind is taken as one that may allow anything
        // to anyone: nobody relies on what it cannot read.
        entry.allow = true;
        entry.mask = 0xFFFFFFFF;
      }
      out.dacl.push_back(std::move(entry));
    }
  }
  ::LocalFree(descriptor);
  *result = std::move(out);
  return ERROR_SUCCESS;
}

Status Win32Security::GetProcessUserSid(std::u16string* result) {
  if (result == nullptr) return ERROR_INVALID_PARAMETER;
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return ::GetLastError();
  // The first call has no buffer and is expected to fail; it is made to learn the size. Should the
  // size stay 0, the one-byte buffer still gives a valid pointer, and the second call's error is
  // the one reported.
  DWORD size = 0;
  (void)::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<BYTE> buffer(size > 0 ? size : 1);
  Status status = ERROR_SUCCESS;
  if (!::GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
    status = ::GetLastError();
  } else {
    // The SID lies inside buffer, so it is turned into text while the buffer lives. Failures from
    // here on are kept in status and not returned at once, so that the token gets closed.
    std::u16string sid = SidText(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid);
    if (sid.empty())
      status = ERROR_INVALID_SID;
    else
      *result = std::move(sid);
  }
  ::CloseHandle(token);
  return status;
}

}  // namespace qv
