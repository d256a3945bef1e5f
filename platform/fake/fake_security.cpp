/*
 * Builds SIDs, access lists and descriptors as heap objects and hands out their addresses as
 * opaque handles. m_live maps each live address to its kind, and a handle is looked up there
 * before it is dereferenced or deleted. Data flows one way: a SID's text is copied into a list's
 * entries, a descriptor points at a list, and DescriptorToString renders the two as text. A
 * descriptor from AllocateDescriptor must go through InitializeDescriptor before it takes a list
 * or can be rendered. The map and the counters change together under m_lock, and injected failures
 * are checked before anything is allocated or changed.
 */
#include "platform/fake/fake_security.h"

#include <cstdio>
#include <memory>

#include "platform/fake/fake_text.h"

namespace qv {

// The text is made once, at allocation; access lists copy it and Dump prints it.
struct FakeSecurity::Sid {
  SidAuthority authority;
  std::vector<uint32_t> subAuthorities;
  std::u16string text;
};

struct FakeSecurity::Ace {  // an allowing entry
  uint32_t mask;
  std::u16string sid;
};

struct FakeSecurity::Acl {
  std::vector<Ace> aces;
};

struct FakeSecurity::Descriptor {
  // LocalAlloc(LPTR) gives zeros: revision 0 until initialised.
  uint32_t revision = 0;
  // Tells a missing list from a null one: with false the string form is empty, with true and a
  // null dacl it is "D:NO_ACCESS_CONTROL".
  bool daclPresent = false;
  bool daclDefaulted = false;
  // Borrowed: the descriptor does not own the list, so freeing one leaves the other alone. The
  // list has to stay live until the descriptor has been rendered.
  const Acl* dacl = nullptr;
  // A descriptor made from its string form keeps that form.
  std::u16string text;
};

namespace {

// Widens byte by byte, which is right for ASCII only; the callers pass nothing but digits, letters
// and punctuation made by snprintf.
std::u16string Ascii(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// The two-letter aliases the platform writes for the well-known SIDs the
// system puts in its lists.
struct SidAlias {
  const char16_t* sid;
  const char16_t* alias;
};
constexpr SidAlias kSidAliases[] = {{u"S-1-1-0", u"WD"}, {u"S-1-5-32-544", u"BA"}};

// The whole SID has to match: "S-1-5-32-544" becomes "BA", while "S-1-5-18" has no entry and comes
// back unchanged.
std::u16string SidForString(const std::u16string& sid) {
  for (const auto& a : kSidAliases)
    if (sid == a.sid) return a.alias;
  return sid;
}

// Rights: whole masks that have a name of their own first, else bit by bit
// with the names of the generic and standard rights, else hexadecimal.
struct RightName {
  uint32_t mask;
  const char16_t* name;
};
// Registry key rights only: the lists the system builds are for a key.
constexpr RightName kWholeRights[] = {
    {0x000F003F, u"KA"},
    {0x00020019, u"KR"},
    {0x00020006, u"KW"},
};
// Object-specific rights first, then the standard ones (as the platform
// writes "CCDCLCSWRPRC" for KEY_READ | KEY_WRITE).
constexpr RightName kBitRights[] = {
    {0x00000001, u"CC"}, {0x00000002, u"DC"}, {0x00000004, u"LC"}, {0x00000008, u"SW"},
    {0x00000010, u"RP"}, {0x00000020, u"WP"}, {0x00000040, u"DT"}, {0x00000080, u"LO"},
    {0x00000100, u"CR"}, {0x00010000, u"SD"}, {0x00020000, u"RC"}, {0x00040000, u"WD"},
    {0x00080000, u"WO"},
};

// A whole-mask name needs an exact match: 0x00020019 gives "KR", but 0x0002001F (read and write
// together) matches none and is spelled bit by bit as "CCDCLCSWRPRC". A mask of 0 gives an empty
// string.
std::u16string RightsToString(uint32_t mask) {
  for (const auto& r : kWholeRights)
    if (r.mask == mask) return r.name;
  uint32_t named = 0;
  for (const auto& r : kBitRights) named |= r.mask;
  // One bit without a name turns the entire mask into hexadecimal, named bits included: 0x10000001
  // gives "0x10000001", with no "CC" in it.
  if ((mask & ~named) != 0) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%x", mask);
    return Ascii(buf);
  }
  std::u16string out;
  for (const auto& r : kBitRights)
    if (mask & r.mask) out += r.name;
  return out;
}

}  // namespace

// Frees what callers left behind. The stored kind is needed because the keys are untyped pointers
// and delete must see the real type to run its destructor. No lock is taken, so no other thread
// may still be using the object.
FakeSecurity::~FakeSecurity() {
  for (auto& [p, kind] : m_live) {
    switch (kind) {
      case Kind::kSid: delete static_cast<const Sid*>(p); break;
      case Kind::kAcl: delete static_cast<const Acl*>(p); break;
      case Kind::kDescriptor: delete static_cast<const Descriptor*>(p); break;
    }
  }
}

std::u16string FakeSecurity::SidToString(const SidAuthority& authority, uint8_t count,
                                         const uint32_t* subAuthorities) {
  uint64_t value = 0;
  // The authority's bytes are read most significant first: zeros followed by a 5 give 5, hence
  // "S-1-5".
  for (uint8_t b : authority.value) value = (value << 8) | b;
  std::string s = "S-1-";
  char buf[32];
  // Values below 2^32 are written in decimal and larger ones as twelve hexadecimal digits, so 2^32
  // itself becomes "0x000100000000".
  if (value < (uint64_t{1} << 32)) {
    std::snprintf(buf, sizeof buf, "%llu", static_cast<unsigned long long>(value));
  } else {
    std::snprintf(buf, sizeof buf, "0x%012llX", static_cast<unsigned long long>(value));
  }
  s += buf;
  for (uint8_t i = 0; i < count; ++i) {
    std::snprintf(buf, sizeof buf, "-%u", subAuthorities[i]);
    s += buf;
  }
  return Ascii(s);
}

Status FakeSecurity::AllocateAndInitializeSid(const SidAuthority& authority, uint8_t count,
                                              const uint32_t* subAuthorities, SidHandle* result) {
  // Checked before SidToString reads the array. A null array is allowed with a count of 0 and
  // gives a SID with no subauthorities.
  if (result == nullptr || count > kSidMaxSubAuthorities ||
      (count > 0 && subAuthorities == nullptr))
    return kErrorInvalidParameter;
  std::u16string text = SidToString(authority, count, subAuthorities);
  // The text is needed before this check because it is the failure's subject. Nothing has been
  // allocated yet, so an injected failure leaves nothing to free.
  if (Status s = m_failures.Check("AllocateAndInitializeSid", text)) return s;
  auto* sid = new Sid{authority, std::vector<uint32_t>(subAuthorities, subAuthorities + count),
                      std::move(text)};
  std::lock_guard<std::mutex> lock(m_lock);
  m_live.emplace(sid, Kind::kSid);
  ++m_sids;
  // Logged while the lock is held, so that the log's order agrees with the order in which objects
  // appear in m_live.
  LogCall("AllocateAndInitializeSid");
  *result = reinterpret_cast<SidHandle>(sid);
  return kSuccess;
}

// The pointer serves only as a map key until it proves to be a live SID. Null, a second free or a
// handle of another kind is counted in m_badFrees and goes no further: nothing is deleted or
// logged.
void FakeSecurity::FreeSid(SidHandle handle) {
  std::lock_guard<std::mutex> lock(m_lock);
  const void* p = handle;
  if (!IsLive(p, Kind::kSid)) {
    ++m_badFrees;
    return;
  }
  m_live.erase(p);
  --m_sids;
  delete static_cast<const Sid*>(p);
  LogCall("FreeSid");
}

Status FakeSecurity::SetEntriesInAcl(const ExplicitAccess* entries, uint32_t count,
                                     AclHandle oldAcl, AclHandle* result) {
  if (result == nullptr || (count > 0 && entries == nullptr)) return kErrorInvalidParameter;
  // Only the lists the system builds: new ones, of SET_ACCESS entries
  // without inheritance, trustees given by SID.
  if (oldAcl != nullptr) return kErrorInvalidParameter;
  if (Status s = m_failures.Check("SetEntriesInAcl", u"")) return s;
  std::lock_guard<std::mutex> lock(m_lock);
  // Owned by the unique_ptr until every entry has passed, so the early returns in the loop free
  // the half-built list and leave the counters alone. A count of 0 gives an empty list, rendered
  // as "D:" without entries.
  auto acl = std::make_unique<Acl>();
  for (uint32_t i = 0; i < count; ++i) {
    const ExplicitAccess& e = entries[i];
    // The form is checked before the SID is looked up, because only with kTrusteeIsSid is the
    // trustee's pointer to be read as one.
    if (e.trustee.multipleTrusteeOperation != kNoMultipleTrustee ||
        e.trustee.form != kTrusteeIsSid || e.accessMode != kSetAccess ||
        e.inheritance != kNoInheritance)
      return kErrorInvalidParameter;
    if (!IsLive(e.trustee.sid, Kind::kSid)) return kErrorInvalidSid;
    // The list keeps its own copy of the SID, as the platform's does.
    acl->aces.push_back({e.permissions, reinterpret_cast<const Sid*>(e.trustee.sid)->text});
  }
  Acl* p = acl.release();
  m_live.emplace(p, Kind::kAcl);
  ++m_acls;
  LogCall("SetEntriesInAcl");
  *result = reinterpret_cast<AclHandle>(p);
  return kSuccess;
}

// Descriptors that point at this list are not told. Removing it from m_live is what lets
// DescriptorToString notice and answer kErrorInvalidAcl.
void FakeSecurity::FreeAcl(AclHandle handle) {
  std::lock_guard<std::mutex> lock(m_lock);
  const void* p = handle;
  if (!IsLive(p, Kind::kAcl)) {
    ++m_badFrees;
    return;
  }
  m_live.erase(p);
  --m_acls;
  delete static_cast<const Acl*>(p);
  LogCall("FreeAcl");
}

// The new descriptor has revision 0, so SetDescriptorDacl and DescriptorToString answer
// kErrorUnknownRevision until InitializeDescriptor has run.
Status FakeSecurity::AllocateDescriptor(SecurityDescriptorHandle* result) {
  if (result == nullptr) return kErrorInvalidParameter;
  if (Status s = m_failures.Check("AllocateDescriptor", u"")) return s;
  auto* d = new Descriptor;
  std::lock_guard<std::mutex> lock(m_lock);
  m_live.emplace(d, Kind::kDescriptor);
  ++m_descriptors;
  LogCall("AllocateDescriptor");
  *result = reinterpret_cast<SecurityDescriptorHandle>(d);
  return kSuccess;
}

void FakeSecurity::FreeDescriptor(SecurityDescriptorHandle handle) {
  std::lock_guard<std::mutex> lock(m_lock);
  const void* p = handle;
  if (!IsLive(p, Kind::kDescriptor)) {
    ++m_badFrees;
    return;
  }
  m_live.erase(p);
  --m_descriptors;
  delete static_cast<const Descriptor*>(p);
  LogCall("FreeDescriptor");
}

Status FakeSecurity::InitializeDescriptor(SecurityDescriptorHandle handle, uint32_t revision) {
  if (Status s = m_failures.Check("InitializeDescriptor", u"")) return s;
  std::lock_guard<std::mutex> lock(m_lock);
  if (!IsLive(handle, Kind::kDescriptor)) return kErrorInvalidSecurityDescr;
  // Both checks come before the reset, so a refused call leaves the descriptor as it was. The
  // reset itself drops the list pointer and any text kept by DescriptorFromString.
  if (revision != kSecurityDescriptorRevision) return kErrorUnknownRevision;
  *reinterpret_cast<Descriptor*>(handle) = Descriptor{};
  reinterpret_cast<Descriptor*>(handle)->revision = revision;
  LogCall("InitializeDescriptor");
  return kSuccess;
}

Status FakeSecurity::SetDescriptorDacl(SecurityDescriptorHandle handle, bool present, AclHandle acl,
                                       bool defaulted) {
  if (Status s = m_failures.Check("SetDescriptorDacl", u"")) return s;
  std::lock_guard<std::mutex> lock(m_lock);
  if (!IsLive(handle, Kind::kDescriptor)) return kErrorInvalidSecurityDescr;
  auto* d = reinterpret_cast<Descriptor*>(handle);
  if (d->revision != kSecurityDescriptorRevision) return kErrorUnknownRevision;
  // A null list is accepted as present. When present is false the list argument is ignored, so it
  // is not checked either.
  if (present && acl != nullptr && !IsLive(acl, Kind::kAcl)) return kErrorInvalidAcl;
  d->daclPresent = present;
  d->dacl = present ? reinterpret_cast<const Acl*>(acl) : nullptr;
  d->daclDefaulted = present && defaulted;
  LogCall("SetDescriptorDacl");
  return kSuccess;
}

Status FakeSecurity::DescriptorToString(SecurityDescriptorHandle handle, uint32_t information,
                                        std::u16string* result) {
  if (result == nullptr) return kErrorInvalidParameter;
  if (Status s = m_failures.Check("DescriptorToString", u"")) return s;
  std::lock_guard<std::mutex> lock(m_lock);
  if (!IsLive(handle, Kind::kDescriptor)) return kErrorInvalidSecurityDescr;
  const auto* d = reinterpret_cast<const Descriptor*>(handle);
  if (d->revision != kSecurityDescriptorRevision) return kErrorUnknownRevision;
  // Kept text wins over everything else: it is returned whatever the information mask says and
  // whatever list was set afterwards.
  if (!d->text.empty()) {
    *result = d->text;
    return kSuccess;
  }
  // Built in a local, so the caller's string is untouched when an error is returned. Without the
  // DACL bit in the mask, or without a list present, the result is an empty string and kSuccess.
  std::u16string out;
  if ((information & kDaclSecurityInformation) && d->daclPresent) {
    out += u"D:";
    if (d->dacl == nullptr) {
      out += u"NO_ACCESS_CONTROL";
    } else {
      // A descriptor whose list was freed first is a use after free on the
      // platform; here it is an error the caller sees.
      if (!IsLive(d->dacl, Kind::kAcl)) return kErrorInvalidAcl;
      for (const Ace& a : d->dacl->aces) {
        // An entry for S-1-1-0 with mask 0x00020019 becomes "(A;;KR;;;WD)"; entries keep the order
        // they had in SetEntriesInAcl.
        out += u"(A;;" + RightsToString(a.mask) + u";;;" + SidForString(a.sid) + u")";
      }
    }
  }
  *result = std::move(out);
  return kSuccess;
}

Status FakeSecurity::DescriptorFromString(const char16_t* text, SecurityDescriptorHandle* result) {
  if (text == nullptr || result == nullptr) return kErrorInvalidParameter;
  if (Status s = m_failures.Check("DescriptorFromString", u"")) return s;
  // Only the shape is checked: parts that each start with a letter and a colon.
  const std::u16string form = text;
  // The length comes first because form[1] needs two characters: "D:" passes and "D" does not.
  if (form.size() < 2 || form[1] != u':') return kErrorInvalidParameter;
  auto* d = new Descriptor;
  // Set here, so a descriptor made from text can be rendered without a call to
  // InitializeDescriptor.
  d->revision = kSecurityDescriptorRevision;
  d->text = form;
  std::lock_guard<std::mutex> lock(m_lock);
  m_live.emplace(d, Kind::kDescriptor);
  ++m_descriptors;
  LogCall("DescriptorFromString");
  *result = reinterpret_cast<SecurityDescriptorHandle>(d);
  return kSuccess;
}

size_t FakeSecurity::LiveSids() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_sids;
}
size_t FakeSecurity::LiveAcls() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_acls;
}
size_t FakeSecurity::LiveDescriptors() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_descriptors;
}
// Equals the sum of the three counters, since each allocation and each accepted free changes the
// map and one counter under the same lock.
size_t FakeSecurity::OpenHandleCount() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_live.size();
}
size_t FakeSecurity::BadFrees() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_badFrees;
}

std::string FakeSecurity::Dump() const {
  std::lock_guard<std::mutex> lock(m_lock);
  // The counters are read directly: LiveSids() and its siblings take m_lock, which is not
  // recursive and is already held here.
  std::string out = "FakeSecurity: " + std::to_string(m_sids) + " SID(s), " +
                    std::to_string(m_acls) + " list(s), " + std::to_string(m_descriptors) +
                    " descriptor(s) live, " + std::to_string(m_badFrees) + " bad free(s)\n";
  for (auto& [p, kind] : m_live) {
    if (kind == Kind::kSid) {
      const auto& t = static_cast<const Sid*>(p)->text;
      out += "  SID " + std::string(t.begin(), t.end()) + "\n";
    } else if (kind == Kind::kAcl) {
      out +=
          "  list of " + std::to_string(static_cast<const Acl*>(p)->aces.size()) + " entr(ies)\n";
    } else {
      out += "  descriptor\n";
    }
  }
  out += "  calls:";
  for (const auto& c : Calls()) out += " " + c.operation;
  out += "\n";
  return out;
}

Status FakeSecurity::QueryFileSecurity(const char16_t* path, ObjectSecurity* result) {
  if (path == nullptr || result == nullptr) return kErrorInvalidParameter;
  if (Status s = m_failures.Check("QueryFileSecurity", path)) return s;
  std::lock_guard<std::mutex> lock(m_lock);
  // Folded the same way as in SetFileSecurity, so spellings that fold alike meet. An injected
  // failure, by contrast, is matched against the path as the caller spelled it.
  auto it = m_files.find(FoldFilePath(path));
  if (it == m_files.end()) return kErrorFileNotFound;
  *result = it->second;
  LogCall("QueryFileSecurity");
  return kSuccess;
}

void FakeSecurity::SetFileSecurity(const std::u16string& path, ObjectSecurity security) {
  std::lock_guard<std::mutex> lock(m_lock);
  // Setting the same folded path again replaces the earlier answer.
  m_files[FoldFilePath(path)] = std::move(security);
}

Status FakeSecurity::GetProcessUserSid(std::u16string* result) {
  if (result == nullptr) return kErrorInvalidParameter;
  if (Status s = m_failures.Check("GetProcessUserSid", u"")) return s;
  std::lock_guard<std::mutex> lock(m_lock);
  *result = m_processUser;
  return kSuccess;
}

void FakeSecurity::SetProcessUserSid(std::u16string sid) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_processUser = std::move(sid);
}

}  // namespace qv
