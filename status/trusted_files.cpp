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

constexpr uint32_t kDeleteRight = 0x00010000;
constexpr uint32_t kGenericAllRight = 0x10000000;

// Rights on a folder that let a principal take what it holds away, each
// with the name the messages give it.
struct NamedRight {
  uint32_t mask;
  const char16_t* name;
};
constexpr NamedRight kRenamingRights[] = {
    {0x00000040, u"delete child"},       {kDeleteRight, u"delete"},
    {0x00040000, u"change permissions"}, {0x00080000, u"take ownership"},
    {kGenericAllRight, u"full control"},
};

bool IsTrusted(const std::u16string& sid, const std::u16string& serviceAccount) {
  return IsOneOf(sid, kTrustedSids, std::size(kTrustedSids)) ||
         (!serviceAccount.empty() && sid == serviceAccount);
}

// The platform's error as text.
std::u16string ErrorText(Status s) {
  const std::string error = std::to_string(s);
  return std::u16string(error.begin(), error.end());
}

}  // namespace

std::u16string UntrustedWriter(const ObjectSecurity& security,
                               const std::u16string& serviceAccount) {
  auto Trusted = [&serviceAccount](const std::u16string& sid) {
    return IsTrusted(sid, serviceAccount);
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
  if (s != kSuccess) return shown + u" cannot be checked (error " + ErrorText(s) + u")";
  // Without its own account the service trusts only the three above.
  std::u16string self;
  if (security.GetProcessUserSid(&self) != kSuccess) self.clear();
  const std::u16string writer = UntrustedWriter(object, self);
  if (writer.empty()) return std::u16string();
  return shown + u" may be written by " + writer;
}

UntrustedGrant UntrustedRenamer(const ObjectSecurity& folder,
                                const std::u16string& serviceAccount) {
  if (!IsTrusted(folder.owner, serviceAccount))
    return {folder.owner.empty() ? u"an unknown owner" : folder.owner, u"owner"};
  if (!folder.daclPresent) return {kEveryoneSid, u"no access list"};
  for (const AccessEntry& entry : folder.dacl) {
    if (!entry.allow || (entry.flags & kInheritOnlyAce)) continue;
    if (IsOneOf(entry.sid, kPlaceholderSids, std::size(kPlaceholderSids))) continue;
    if (IsTrusted(entry.sid, serviceAccount)) continue;
    for (const NamedRight& right : kRenamingRights) {
      if (entry.mask & right.mask)
        return {entry.sid.empty() ? u"an entry of unknown kind" : entry.sid, right.name};
    }
  }
  return {};
}

UntrustedGrant InheritedDeleter(const ObjectSecurity& folder,
                                const std::u16string& serviceAccount) {
  constexpr uint8_t kInheritedAce = 0x10;
  for (const AccessEntry& entry : folder.dacl) {
    if (!entry.allow || !(entry.flags & kInheritedAce) || (entry.flags & kInheritOnlyAce)) continue;
    if (IsOneOf(entry.sid, kPlaceholderSids, std::size(kPlaceholderSids))) continue;
    if (IsTrusted(entry.sid, serviceAccount)) continue;
    const std::u16string who = entry.sid.empty() ? u"an entry of unknown kind" : entry.sid;
    if (entry.mask & kDeleteRight) return {who, u"delete"};
    if (entry.mask & kGenericAllRight) return {who, u"full control"};
  }
  return {};
}

std::u16string WhyProgramNotSafe(Security& security, const std::u16string& programPath) {
  const size_t slash = programPath.rfind(u'\\');
  if (slash == std::u16string::npos) return programPath + u" cannot be checked (no folder)";
  const std::u16string folder = programPath.substr(0, slash + 1);
  std::u16string why = WhyNotTrusted(security, folder);
  if (why.empty()) why = WhyNotTrusted(security, programPath);
  if (!why.empty()) return why;

  // A folder that is a drive's root cannot be taken away.
  if (slash <= 2) return std::u16string();
  const size_t parentSlash = programPath.rfind(u'\\', slash - 1);
  if (parentSlash == std::u16string::npos) return std::u16string();
  std::u16string parent = programPath.substr(0, parentSlash + 1);
  if (parent.size() > 3) parent.pop_back();
  ObjectSecurity object;
  const Status s = security.QueryFileSecurity(parent.c_str(), &object);
  if (s == kErrorFileNotFound || s == kErrorPathNotFound) return std::u16string();
  if (s != kSuccess) return parent + u" cannot be checked (error " + ErrorText(s) + u")";
  std::u16string self;
  if (security.GetProcessUserSid(&self) != kSuccess) self.clear();
  const UntrustedGrant grant = UntrustedRenamer(object, self);
  if (grant.who.empty()) return std::u16string();
  return parent + u" lets " + grant.who + u" take the program's folder away (" + grant.right + u")";
}

}  // namespace qv
