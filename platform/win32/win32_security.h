/*
 * Declares the platform implementation of the security interface, which keeps no state of its own.
 * What it allocates belongs to the caller and goes back through the matching call: SIDs through
 * FreeSid, ACLs through FreeAcl, and descriptors, whether allocated or parsed from text, through
 * FreeDescriptor.
 */
#pragma once
// The security functions over advapi32 and kernel32. Status codes come from
// the calls themselves (SetEntriesInAclW) or from the thread's last error.
#include "platform/security.h"

namespace qv {

class Win32Security : public Security {
 public:
  Status AllocateAndInitializeSid(const SidAuthority& authority, uint8_t count,
                                  const uint32_t* subAuthorities, SidHandle* result) override;
  void FreeSid(SidHandle sid) override;
  Status SetEntriesInAcl(const ExplicitAccess* entries, uint32_t count, AclHandle oldAcl,
                         AclHandle* result) override;
  void FreeAcl(AclHandle acl) override;
  Status AllocateDescriptor(SecurityDescriptorHandle* result) override;
  void FreeDescriptor(SecurityDescriptorHandle descriptor) override;
  Status InitializeDescriptor(SecurityDescriptorHandle descriptor, uint32_t revision) override;
  Status SetDescriptorDacl(SecurityDescriptorHandle descriptor, bool present, AclHandle acl,
                           bool defaulted) override;
  Status DescriptorToString(SecurityDescriptorHandle descriptor, uint32_t information,
                            std::u16string* result) override;
  Status DescriptorFromString(const char16_t* text, SecurityDescriptorHandle* result) override;
  // Reads the owner and the DACL; the group and the audit entries are not asked for.
  Status QueryFileSecurity(const char16_t* path, ObjectSecurity* result) override;
  // Gives the SID of the user in the process token, in string form. A thread's impersonation token
  // plays no part.
  Status GetProcessUserSid(std::u16string* result) override;
};

}  // namespace qv
