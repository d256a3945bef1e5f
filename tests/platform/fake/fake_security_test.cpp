// FakeSecurity keeps the platform's rules where the queue set-up could go
// wrong: SIDs copied into the list, a descriptor that refers to its list,
// revision checks, and every object counted until it is freed.
#include "platform/fake/fake_security.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

class FakeSecurityTest : public ::testing::Test {
 protected:
  SidHandle Sid(const SidAuthority& authority, std::initializer_list<uint32_t> rids) {
    SidHandle sid = nullptr;
    EXPECT_EQ(security.AllocateAndInitializeSid(authority, static_cast<uint8_t>(rids.size()),
                                                rids.begin(), &sid),
              kSuccess);
    return sid;
  }
  static ExplicitAccess Entry(SidHandle sid, uint32_t rights, uint32_t mode = kSetAccess) {
    ExplicitAccess e;
    e.permissions = rights;
    e.accessMode = mode;
    e.trustee.type = kTrusteeIsGroup;
    e.trustee.sid = sid;
    return e;
  }
  std::u16string Render(SecurityDescriptorHandle d) {
    std::u16string text = u"<failed>";
    EXPECT_EQ(security.DescriptorToString(d, kDaclSecurityInformation, &text), kSuccess);
    return text;
  }
  FakeSecurity security;
};

TEST_F(FakeSecurityTest, RendersAListThatOutlivesTheSidsItWasMadeFrom) {
  SidHandle world = Sid(kWorldSidAuthority, {0});
  SidHandle admins = Sid(kNtAuthority, {32, 544});
  SidHandle user = Sid(kNtAuthority, {21, 1, 2, 3, 1001});
  ExplicitAccess entries[] = {Entry(world, kKeyReadWrite), Entry(admins, kKeyAllAccess),
                              Entry(user, 0x20019)};
  AclHandle acl = nullptr;
  ASSERT_EQ(security.SetEntriesInAcl(entries, 3, nullptr, &acl), kSuccess);
  security.FreeSid(world);
  security.FreeSid(admins);
  security.FreeSid(user);

  SecurityDescriptorHandle d = nullptr;
  ASSERT_EQ(security.AllocateDescriptor(&d), kSuccess);
  EXPECT_EQ(security.SetDescriptorDacl(d, true, acl, false), kErrorUnknownRevision)
      << "a descriptor must be initialised first";
  ASSERT_EQ(security.InitializeDescriptor(d, kSecurityDescriptorRevision), kSuccess);
  ASSERT_EQ(security.SetDescriptorDacl(d, true, acl, false), kSuccess);
  EXPECT_EQ(Render(d), u"D:(A;;CCDCLCSWRPRC;;;WD)(A;;KA;;;BA)(A;;KR;;;S-1-5-21-1-2-3-1001)");

  // Freeing the list first leaves the descriptor pointing at nothing.
  security.FreeAcl(acl);
  std::u16string text;
  EXPECT_EQ(security.DescriptorToString(d, kDaclSecurityInformation, &text), kErrorInvalidAcl);
  security.FreeDescriptor(d);
  EXPECT_EQ(security.OpenHandleCount(), 0u) << security.Dump();
  security.FreeDescriptor(d);
  EXPECT_EQ(security.BadFrees(), 1u);
}

TEST_F(FakeSecurityTest, AFailedListLeavesNothingAndTheSidsStayTheCallersToFree) {
  SidHandle world = Sid(kWorldSidAuthority, {0});
  ExplicitAccess entries[] = {Entry(world, kKeyRead)};
  security.Failures().Fail("SetEntriesInAcl", u"", kErrorNotEnoughMemory);
  AclHandle none = nullptr;
  EXPECT_EQ(security.SetEntriesInAcl(entries, 1, nullptr, &none), kErrorNotEnoughMemory);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(security.LiveAcls(), 0u);
  EXPECT_EQ(security.LiveSids(), 1u);

  // The next attempt goes through.
  AclHandle acl = nullptr;
  ASSERT_EQ(security.SetEntriesInAcl(entries, 1, nullptr, &acl), kSuccess);
  SecurityDescriptorHandle d = nullptr;
  ASSERT_EQ(security.AllocateDescriptor(&d), kSuccess);
  ASSERT_EQ(security.InitializeDescriptor(d, kSecurityDescriptorRevision), kSuccess);
  ASSERT_EQ(security.SetDescriptorDacl(d, true, acl, false), kSuccess);
  EXPECT_EQ(Render(d), u"D:(A;;KR;;;WD)");

  security.FreeDescriptor(d);
  security.FreeAcl(acl);
  security.FreeSid(world);
  EXPECT_EQ(security.OpenHandleCount(), 0u) << security.Dump();
  EXPECT_EQ(security.BadFrees(), 0u);
}

// Lists the system never builds are refused rather than half imitated.
TEST_F(FakeSecurityTest, RefusesListsTheSystemNeverBuilds) {
  SidHandle world = Sid(kWorldSidAuthority, {0});
  ExplicitAccess plain[] = {Entry(world, kKeyRead)};
  AclHandle old = nullptr;
  ASSERT_EQ(security.SetEntriesInAcl(plain, 1, nullptr, &old), kSuccess);

  ExplicitAccess inherited[] = {Entry(world, kKeyRead)};
  inherited[0].inheritance = 0x2;  // containers inherit
  struct Case {
    const char* what;
    const ExplicitAccess* entries;
    AclHandle oldAcl;
  };
  const ExplicitAccess granted[] = {Entry(world, kKeyRead, 1)};  // GRANT_ACCESS
  const ExplicitAccess denied[] = {Entry(world, kKeyRead, 3)};   // DENY_ACCESS
  const Case cases[] = {{"merged into an old list", plain, old},
                        {"granted", granted, nullptr},
                        {"denied", denied, nullptr},
                        {"inherited", inherited, nullptr}};
  for (const Case& c : cases) {
    AclHandle acl = nullptr;
    EXPECT_EQ(security.SetEntriesInAcl(c.entries, 1, c.oldAcl, &acl), kErrorInvalidParameter)
        << c.what;
    EXPECT_EQ(acl, nullptr) << c.what;
  }
  EXPECT_EQ(security.LiveAcls(), 1u);
  security.FreeAcl(old);
  security.FreeSid(world);
  EXPECT_EQ(security.OpenHandleCount(), 0u) << security.Dump();
}

TEST_F(FakeSecurityTest, RejectsWhatThePlatformRejects) {
  SidHandle sid = nullptr;
  const uint32_t nine[9] = {};
  EXPECT_EQ(security.AllocateAndInitializeSid(kNtAuthority, 9, nine, &sid), kErrorInvalidParameter);
  SecurityDescriptorHandle d = nullptr;
  ASSERT_EQ(security.AllocateDescriptor(&d), kSuccess);
  EXPECT_EQ(security.InitializeDescriptor(d, 2), kErrorUnknownRevision);
  ExplicitAccess dangling[] = {Entry(reinterpret_cast<SidHandle>(d), kKeyRead)};
  AclHandle acl = nullptr;
  EXPECT_EQ(security.SetEntriesInAcl(dangling, 1, nullptr, &acl), kErrorInvalidSid);
  security.FreeDescriptor(d);
  EXPECT_EQ(security.OpenHandleCount(), 0u);
}

}  // namespace
}  // namespace qv
