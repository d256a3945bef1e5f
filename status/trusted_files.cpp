#include "status/trusted_files.h"

#include <cstdint>
#include <iterator>
#include <string>

namespace qv {
namespace {

// Principals that may write what the service runs: they have its rights
// already, or more.
constexpr const char16_t* kTrustedSids[] = {
    u"S-1-5-18",                                                        // the system
    u"S-1-5-32-544",                                                    // the administrators
    u"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464",  // the installer
};
// Stand-ins that an entry names only to be inherited; on the object itself
// they give nobody anything.
constexpr const char16_t* kPlaceholderSids[] = {u"S-1-3-0", u"S-1-3-1"};
constexpr char16_t kEveryoneSid[] = u"S-1-1-0";

// Rights that let a principal put other code where the service takes it
// from: write or append data (for a folder: add a file or a folder),
// delete a child, delete, change the list or the owner, and the generic
// rights that carry these.
constexpr uint32_t kChangingRights = 0x00000002 | 0x00000004 | 0x00000040 | 0x00010000 |
                                     0x00040000 | 0x00080000 | 0x02000000 | 0x10000000 | 0x40000000;

bool IsOneOf(const std::u16string& sid, const char16_t* const* list, size_t count) {
  for (size_t i = 0; i < count; ++i)
    if (sid == list[i]) return true;
  return false;
}

}  // namespace

std::u16string UntrustedWriter(const ObjectSecurity& security,
                               const std::u16string& serviceAccount) {
  auto Trusted = [&serviceAccount](const std::u16string& sid) {
    return IsOneOf(sid, kTrustedSids, std::size(kTrustedSids)) ||
           (!serviceAccount.empty() && sid == serviceAccount);
  };
  // An owner may always change the list: the owner itself must be trusted.
  if (!Trusted(security.owner))
    return security.owner.empty() ? u"an unknown owner" : security.owner;
  if (!security.daclPresent) return kEveryoneSid;
  for (const AccessEntry& entry : security.dacl) {
    // Denials are not weighed against grants: an entry that allows is
    // enough to refuse.
    if (!entry.allow || (entry.flags & kInheritOnlyAce) || !(entry.mask & kChangingRights))
      continue;
    if (IsOneOf(entry.sid, kPlaceholderSids, std::size(kPlaceholderSids))) continue;
    if (!Trusted(entry.sid)) return entry.sid.empty() ? u"an entry of unknown kind" : entry.sid;
  }
  return std::u16string();
}

std::u16string WhyNotTrusted(Security& security, std::u16string path) {
  // The platform names a folder without its final backslash, except a
  // drive's root.
  const std::u16string shown = path;
  if (path.size() > 3 && path.back() == u'\\') path.pop_back();
  ObjectSecurity object;
  const Status s = security.QueryFileSecurity(path.c_str(), &object);
  if (s == kErrorFileNotFound || s == kErrorPathNotFound) return std::u16string();
  if (s != kSuccess) {
    const std::string error = std::to_string(s);
    return shown + u" cannot be checked (error " + std::u16string(error.begin(), error.end()) +
           u")";
  }
  // Without its own account the service trusts only the three above.
  std::u16string self;
  if (security.GetProcessUserSid(&self) != kSuccess) self.clear();
  const std::u16string writer = UntrustedWriter(object, self);
  if (writer.empty()) return std::u16string();
  return shown + u" may be written by " + writer;
}

}  // namespace qv
