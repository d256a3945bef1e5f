// The channels as the service object drives them: user-defined control
// codes through the control handler, and the queue worker that start-up
// queues and the stop sequence's "Quit" ends.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>

#include "channels/community_channel.h"
#include "channels/message_queue.h"
#include "common/registry_paths.h"
#include "status/my_service.h"
#include "tests/support/world.h"

namespace qv {
namespace {

using namespace std::chrono_literals;

// Runs a service object over the doubles. Its worker runs beside the test, so the destructor lets
// all work items end before it counts handles; a worker still at work could hold a key open and be
// mistaken for a leak.
class ChannelServiceTest : public ::testing::Test {
 protected:
  ChannelServiceTest() {
    sync.SetRealWaitLimit(10s);
    registry.CreateKeyPath(HkeyLocalMachine(), kProductKeyPath);
  }
  ~ChannelServiceTest() override {
    sync.WaitForWorkItems();
    EXPECT_EQ(registry.OpenHandleCount(), 0u) << registry.Dump();
    EXPECT_EQ(security.OpenHandleCount(), 0u) << security.Dump();
  }

  // Declared first because the references below bind to its parts.
  World world;
  const Platform& platform = world.platform;
  FakeSync& sync = world.fake.sync;
  FakeRegistry& registry = world.fake.registry;
  FakeEventLog& eventLog = world.fake.eventLog;
  FakeSecurity& security = world.fake.security;
};

TEST_F(ChannelServiceTest, EveryUserCodeIsHandledWithoutAnEvent) {
  CMyService service(platform);
  // 128 to 255 is the range Windows leaves to services for control codes of their own.
  for (uint32_t code = 128; code <= 255; ++code) {
    SCOPED_TRACE(code);
    EXPECT_TRUE(service.HandleUserControl(code));
  }
  // A static entry point, so it needs the service object made above to reach. The codes come in
  // plain rising order, and even so nothing may be logged.
  for (uint32_t code = 128; code <= 255; ++code) CNTService::ControlEntry(code);
  EXPECT_TRUE(eventLog.EventIds().empty()) << eventLog.Dump();
}

TEST_F(ChannelServiceTest, ANameSentThroughTheControlHandlerIsStoredAndReadBack) {
  CMyService service(platform);
  // One code for each call, so the service has to keep what it has received between calls; the
  // order matters.
  for (uint32_t code :
       {0xF0u, 0x80u, 0xB1u, 0xB6u, 0xA7u, 0xB2u, 0xB6u, 0xC5u, 0xB3u, 0xB6u, 0xB0u, 0xB0u})
    CNTService::ControlEntry(code);
  EXPECT_EQ(registry.GetStringAt(HkeyLocalMachine(), kProductKeyPath, kCommunityNameValue),
            std::u16string(u"abc"));
  char name[kCommunityNameBytes];
  LoadCommunityName(registry, name);
  EXPECT_STREQ(name, "abc");
  EXPECT_TRUE(eventLog.EventIds().empty()) << eventLog.Dump();
}

TEST_F(ChannelServiceTest, StartUpQueuesTheWorkerAndQuitEndsItAfterTheKeyIsClosed) {
  CMyService service(platform);
  ASSERT_EQ(service.PrepareWork(), kSuccess);
  ASSERT_NE(service.WorkerStoppedEvent(), nullptr);
  // Waits until the worker is blocked on the queue key. Without this, the checks below could run
  // before it had got that far.
  ASSERT_TRUE(registry.AwaitBlockedWaiters(1, 10s));
  EXPECT_FALSE(sync.IsEventSignalled(service.WorkerStoppedEvent()));
  auto created = registry.SecurityAt(HkeyLocalMachine(), kMessageQueuePath);
  ASSERT_TRUE(created.has_value());
  // The queue key is created with a security descriptor of its own, not with the default one.
  EXPECT_NE(created->descriptor, nullptr);

  // The value's name is the whole command; it carries no data.
  EXPECT_TRUE(PostQueueValue(registry, kQuitCommand, nullptr, 0, false));
  EXPECT_EQ(sync.WaitForEvent(service.WorkerStoppedEvent(), 10000), kWaitObject0);
  // The stopped event can come before the work item has fully returned, so handles are counted
  // only after this.
  sync.WaitForWorkItems();
  EXPECT_EQ(registry.OpenHandleCount(), 0u);
  EXPECT_TRUE(registry.ValueNamesAt(HkeyLocalMachine(), kMessageQueuePath).empty());
}

TEST_F(ChannelServiceTest, AQuitLeftFromTheLastRunEndsTheNewWorkerInItsFirstPass) {
  registry.SetValueAt(HkeyLocalMachine(), kMessageQueuePath, kQuitCommand, kRegBinary, nullptr, 0);
  CMyService service(platform);
  ASSERT_EQ(service.PrepareWork(), kSuccess);
  EXPECT_EQ(sync.WaitForEvent(service.WorkerStoppedEvent(), 10000), kWaitObject0);
  sync.WaitForWorkItems();
  // No wait was ever begun: the worker looks through the queue before it first waits for a change.
  EXPECT_TRUE(registry.CallsOf("WaitForChangeEvent").empty());
  // The old command is used up, so it cannot end the next run as well.
  EXPECT_TRUE(registry.ValueNamesAt(HkeyLocalMachine(), kMessageQueuePath).empty());
}

}  // namespace
}  // namespace qv
