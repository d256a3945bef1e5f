#pragma once
// FakeSecurity: the security functions in memory, as far as the system uses
// them to build the message queue key's descriptor: SIDs by authority, a new
// access list of SET_ACCESS entries without inheritance, an absolute
// descriptor with that list, and its string form. Anything else it is asked
// for (a list to merge, another access mode, inherited entries) fails with
// kErrorInvalidParameter, so that code that starts to need it is noticed.
// SIDs, access lists and descriptors are heap objects whose live count
// tests read to prove that every path frees what it built; the string form
// follows the platform's (the aliases WD and BA, the key rights KA, KR and
// KW, other rights bit by bit).
// Any call can fail on demand through Failures():
//   "AllocateAndInitializeSid" (subject: the SID's string, e.g. u"S-1-1-0"),
//   "SetEntriesInAcl", "AllocateDescriptor", "InitializeDescriptor",
//   "SetDescriptorDacl", "DescriptorToString", "DescriptorFromString"
//   (subject empty), "QueryFileSecurity" (subject: the path),
//   "GetProcessUserSid" (subject empty).
#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/fake/call_log.h"
#include "platform/fake/failure_injector.h"
#include "platform/security.h"

namespace qv {

inline constexpr Status kErrorUnknownRevision = 1305;

class FakeSecurity : public Security, public LoggedCalls {
 public:
  FakeSecurity() = default;
  ~FakeSecurity() override;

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
  // Keeps the text as it is, after a check of its shape only; its string
  // form is that text again.
  Status DescriptorFromString(const char16_t* text, SecurityDescriptorHandle* result) override;

  // The owner and access list of a file or folder at path (compared as
  // the file system compares paths); absent paths give kErrorFileNotFound.
  Status QueryFileSecurity(const char16_t* path, ObjectSecurity* result) override;
  // The account set with SetProcessUserSid; the system's by default, as
  // the service runs.
  Status GetProcessUserSid(std::u16string* result) override;

  FailureInjector& Failures() { return m_failures; }

  // --- Set-up helpers -----------------------------------------------------
  // What QueryFileSecurity answers for path.
  void SetFileSecurity(const std::u16string& path, ObjectSecurity security);
  void SetProcessUserSid(std::u16string sid);

  // Objects allocated and not yet freed, by kind, and all of them as the
  // open-handle count every double answers.
  size_t LiveSids() const;
  size_t LiveAcls() const;
  size_t LiveDescriptors() const;
  size_t OpenHandleCount() const;
  // Frees of something that was not live (double or foreign frees).
  size_t BadFrees() const;
  // The call log (call_log.h) holds every successful call and free, in
  // order, without a subject.
  // A readable account of what is live, for failure messages.
  std::string Dump() const;

  // The string form of a SID as the platform writes it ("S-1-5-32-544").
  static std::u16string SidToString(const SidAuthority& authority, uint8_t count,
                                    const uint32_t* subAuthorities);

 private:
  struct Sid;
  struct Ace;
  struct Acl;
  struct Descriptor;

  enum class Kind { kSid, kAcl, kDescriptor };
  bool IsLive(const void* p, Kind kind) const {
    auto it = m_live.find(p);
    return it != m_live.end() && it->second == kind;
  }

  mutable std::mutex m_lock;
  FailureInjector m_failures;
  std::map<const void*, Kind> m_live;
  size_t m_sids = 0;
  size_t m_acls = 0;
  size_t m_descriptors = 0;
  size_t m_badFrees = 0;
  std::map<std::u16string, ObjectSecurity> m_files;  // by folded path
  std::u16string m_processUser = u"S-1-5-18";
};

}  // namespace qv
