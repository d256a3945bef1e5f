// The queue key's descriptor as the real security functions build it, read
// back through the platform's own string form. (Wine ignores security
// attributes on key creation, so the descriptor is checked where it is
// built, not on the key.) The double must render it the same way.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "channels/message_queue.h"
#include "common/registry_paths.h"
#include "platform/fake/fake_security.h"
#include "platform/win32/win32_security.h"
#include "tests/support/world.h"

namespace qv {
namespace {

// Everyone: KEY_READ | KEY_WRITE bit by bit; built-in Administrators: KA.
const std::u16string kQueueAccessList = u"D:(A;;CCDCLCSWRPRC;;;WD)(A;;KA;;;BA)";

std::string Narrow(const std::u16string& s) { return std::string(s.begin(), s.end()); }

uint32_t NoWork(void*) { return 0; }

// The descriptor's string form as captured when the queue key is created
// in the double of the registry, built with the given security functions.
std::u16string QueueDescriptorWith(Security& security) {
  World world;
  FakeRegistry& registry = world.fake.registry;
  registry.SetDescriptorCapture([&security](const void* descriptor) {
    std::u16string text;
    Status s = security.DescriptorToString(
        static_cast<SecurityDescriptorHandle>(const_cast<void*>(descriptor)),
        kOwnerSecurityInformation | kGroupSecurityInformation | kDaclSecurityInformation, &text);
    return s == kSuccess ? text : u"<error " + std::u16string(1, u'0' + s % 10) + u">";
  });
  SecurityAttributes attributes;
  EXPECT_TRUE(SetUpMessageQueue(registry, security, world.fake.sync, attributes, &NoWork, nullptr));
  world.fake.sync.WaitForWorkItems();
  auto created = registry.SecurityAt(HkeyLocalMachine(), kMessageQueuePath);
  EXPECT_TRUE(created.has_value());
  EXPECT_EQ(attributes.descriptor, nullptr);
  return created ? created->captured : u"";
}

TEST(QueueDescriptorWin32, HoldsExactlyTheTwoEntriesOfTheQueueAccessList) {
  Win32Security security;
  const std::u16string text = QueueDescriptorWith(security);
  EXPECT_EQ(text, kQueueAccessList) << Narrow(text);
}

TEST(QueueDescriptorWin32, TheDoubleRendersItAsThePlatformDoes) {
  Win32Security real;
  FakeSecurity fake;
  EXPECT_EQ(Narrow(QueueDescriptorWith(fake)), Narrow(QueueDescriptorWith(real)));
  EXPECT_EQ(fake.OpenHandleCount(), 0u) << fake.Dump();
}

}  // namespace
}  // namespace qv
