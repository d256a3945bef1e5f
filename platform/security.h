#pragma once
// The security functions that build an access list and a security
// descriptor for a registry key: SIDs by authority, an access list from
// explicit entries, an absolute descriptor from the heap with that list as
// its discretionary access list, and the descriptor's string form.
// Every object handed out here is freed through the same interface.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/scoped_handle.h"
#include "platform/status.h"

namespace qv {

struct SidTag;
using SidHandle = SidTag*;  // AllocateAndInitializeSid; null is "no SID"
struct AclTag;
using AclHandle = AclTag*;  // SetEntriesInAclW (LocalAlloc'd); null is "no list"
struct SecurityDescriptorTag;
using SecurityDescriptorHandle = SecurityDescriptorTag*;  // LocalAlloc'd; null is "none"

inline constexpr Status kErrorInvalidAcl = 1336;
inline constexpr Status kErrorInvalidSid = 1337;
inline constexpr Status kErrorInvalidSecurityDescr = 1338;

// SID identifier authorities (SID_IDENTIFIER_AUTHORITY), big-endian bytes.
struct SidAuthority {
  uint8_t value[6];
};
inline constexpr SidAuthority kWorldSidAuthority{{0, 0, 0, 0, 0, 1}};
inline constexpr SidAuthority kNtAuthority{{0, 0, 0, 0, 0, 5}};
inline constexpr uint32_t kSecurityWorldRid = 0;
inline constexpr uint32_t kSecurityBuiltinDomainRid = 32;
inline constexpr uint32_t kDomainAliasRidAdmins = 544;
inline constexpr uint8_t kSidMaxSubAuthorities = 8;

// ACCESS_MODE.
inline constexpr uint32_t kNotUsedAccess = 0;
inline constexpr uint32_t kSetAccess = 2;
// Inheritance flags.
inline constexpr uint32_t kNoInheritance = 0;
// MULTIPLE_TRUSTEE_OPERATION, TRUSTEE_FORM, TRUSTEE_TYPE.
inline constexpr uint32_t kNoMultipleTrustee = 0;
inline constexpr uint32_t kTrusteeIsSid = 0;
inline constexpr uint32_t kTrusteeIsUnknown = 0;
inline constexpr uint32_t kTrusteeIsGroup = 2;
inline constexpr uint32_t kTrusteeIsWellKnownGroup = 5;

inline constexpr uint32_t kSecurityDescriptorRevision = 1;
inline constexpr uint32_t kSddlRevision1 = 1;
// SECURITY_INFORMATION bits for the string form.
inline constexpr uint32_t kOwnerSecurityInformation = 0x1;
inline constexpr uint32_t kGroupSecurityInformation = 0x2;
inline constexpr uint32_t kDaclSecurityInformation = 0x4;
// The access list is not to take entries inherited from the parent.
inline constexpr uint32_t kProtectedDaclSecurityInformation = 0x80000000;

// TRUSTEE_W with the trustee given by SID (the only form the system uses).
struct Trustee {
  uint32_t multipleTrusteeOperation = kNoMultipleTrustee;
  uint32_t form = kTrusteeIsSid;
  uint32_t type = kTrusteeIsUnknown;
  SidHandle sid = nullptr;
};

// EXPLICIT_ACCESS_W.
struct ExplicitAccess {
  uint32_t permissions = 0;
  uint32_t accessMode = kNotUsedAccess;
  uint32_t inheritance = kNoInheritance;
  Trustee trustee;
};

// An access list entry as far as telling who may change an object goes.
struct AccessEntry {
  bool allow = true;   // an access-allowed entry; false: any other kind
  uint8_t flags = 0;   // the entry's flags (kInheritOnlyAce, ...)
  uint32_t mask = 0;   // the rights it names
  std::u16string sid;  // the trustee's SID in string form ("S-1-5-32-544")
};
inline constexpr uint8_t kInheritOnlyAce = 0x08;

// A file's or folder's owner and discretionary access list.
struct ObjectSecurity {
  std::u16string owner;     // the owner's SID in string form
  bool daclPresent = true;  // false: no list at all, which lets everyone do anything
  std::vector<AccessEntry> dacl;
};

class Security {
 public:
  virtual ~Security() = default;

  // AllocateAndInitializeSid: count sub-authorities (at most 8) taken from
  // subAuthorities. Freed with FreeSid.
  [[nodiscard]] virtual Status AllocateAndInitializeSid(const SidAuthority& authority,
                                                        uint8_t count,
                                                        const uint32_t* subAuthorities,
                                                        SidHandle* result) = 0;
  virtual void FreeSid(SidHandle sid) = 0;

  // SetEntriesInAclW. oldAcl may be null (no list to merge). The new list
  // holds copies of the trustees' SIDs. Freed with FreeAcl (LocalFree).
  [[nodiscard]] virtual Status SetEntriesInAcl(const ExplicitAccess* entries, uint32_t count,
                                               AclHandle oldAcl, AclHandle* result) = 0;
  virtual void FreeAcl(AclHandle acl) = 0;

  // LocalAlloc(LPTR, SECURITY_DESCRIPTOR_MIN_LENGTH): a zero-filled
  // descriptor block. Freed with FreeDescriptor (LocalFree).
  [[nodiscard]] virtual Status AllocateDescriptor(SecurityDescriptorHandle* result) = 0;
  virtual void FreeDescriptor(SecurityDescriptorHandle descriptor) = 0;

  // InitializeSecurityDescriptor.
  [[nodiscard]] virtual Status InitializeDescriptor(SecurityDescriptorHandle descriptor,
                                                    uint32_t revision) = 0;

  // SetSecurityDescriptorDacl. The descriptor refers to acl, which must
  // outlive every use of the descriptor.
  [[nodiscard]] virtual Status SetDescriptorDacl(SecurityDescriptorHandle descriptor, bool present,
                                                 AclHandle acl, bool defaulted) = 0;

  // ConvertSecurityDescriptorToStringSecurityDescriptorW with
  // kSddlRevision1; information is a mask of k...SecurityInformation.
  // *result is left untouched on failure.
  [[nodiscard]] virtual Status DescriptorToString(SecurityDescriptorHandle descriptor,
                                                  uint32_t information, std::u16string* result) = 0;

  // ConvertStringSecurityDescriptorToSecurityDescriptorW with
  // kSddlRevision1: a self-relative descriptor from its string form, freed
  // with FreeDescriptor. *result is left untouched on failure.
  [[nodiscard]] virtual Status DescriptorFromString(const char16_t* text,
                                                    SecurityDescriptorHandle* result) = 0;

  // GetNamedSecurityInfoW for a file or folder by full path (a folder
  // without a trailing backslash): its owner and access list. A path where
  // nothing is gives kErrorFileNotFound or kErrorPathNotFound. *result is
  // left untouched on failure.
  [[nodiscard]] virtual Status QueryFileSecurity(const char16_t* path, ObjectSecurity* result) = 0;

  // The SID, in string form, of the account the process runs as (its
  // token's user). *result is left untouched on failure.
  [[nodiscard]] virtual Status GetProcessUserSid(std::u16string* result) = 0;
};

struct SidTraits {
  using Handle = SidHandle;
  using Owner = Security;
  static Handle Null() { return nullptr; }
  static void Close(Owner& s, Handle h) { s.FreeSid(h); }
};
using ScopedSid = ScopedHandle<SidTraits>;

struct AclTraits {
  using Handle = AclHandle;
  using Owner = Security;
  static Handle Null() { return nullptr; }
  static void Close(Owner& s, Handle h) { s.FreeAcl(h); }
};
using ScopedAcl = ScopedHandle<AclTraits>;

struct SecurityDescriptorTraits {
  using Handle = SecurityDescriptorHandle;
  using Owner = Security;
  static Handle Null() { return nullptr; }
  static void Close(Owner& s, Handle h) { s.FreeDescriptor(h); }
};
using ScopedSecurityDescriptor = ScopedHandle<SecurityDescriptorTraits>;

}  // namespace qv
