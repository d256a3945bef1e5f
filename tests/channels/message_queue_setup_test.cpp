// The queue set-up: the access list of the queue key, the work item, and
// the release of every security object on every path.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <ostream>
#include <string>

#include "channels/message_queue.h"
#include "common/registry_paths.h"
#include "tests/support/world.h"

namespace qv {
namespace {

const std::u16string kQueueFull = std::u16string(u"HKLM\\") + kMessageQueuePath;
// Everyone: KEY_READ | KEY_WRITE bit by bit; built-in Administrators: KA.
const std::u16string kQueueAccessList = u"D:(A;;CCDCLCSWRPRC;;;WD)(A;;KA;;;BA)";

// Records the flags of every queued work item.
class FlagSync : public FakeSync {
 public:
  using FakeSync::FakeSync;
  std::atomic<uint32_t> lastFlags{0};
  std::atomic<WorkItemFunction> lastFunction{nullptr};
  Status QueueWorkItem(WorkItemFunction function, void* context, uint32_t flags) override {
    lastFlags = flags;
    lastFunction = function;
    return FakeSync::QueueWorkItem(function, context, flags);
  }
};

std::atomic<int> s_workerRuns{0};
uint32_t CountingWorker(void*) {
  ++s_workerRuns;
  return 0;
}

class QueueSetUpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    registry.SetDescriptorCapture([this](const void* descriptor) {
      std::u16string text;
      Status s = security.DescriptorToString(
          static_cast<SecurityDescriptorHandle>(const_cast<void*>(descriptor)),
          kDaclSecurityInformation, &text);
      return s == kSuccess ? text : u"<unreadable descriptor>";
    });
    s_workerRuns = 0;
  }
  void TearDown() override {
    sync.WaitForWorkItems();
    EXPECT_EQ(security.OpenHandleCount(), 0u) << security.Dump();
    EXPECT_EQ(security.BadFrees(), 0u) << security.Dump();
    EXPECT_EQ(registry.OpenHandleCount(), 0u) << registry.Dump();
    EXPECT_EQ(attributes.descriptor, nullptr);
  }
  bool Run() {
    return SetUpMessageQueue(registry, security, sync, attributes, &CountingWorker, this);
  }

  World world;
  FakeRegistry& registry = world.fake.registry;
  FakeSecurity& security = world.fake.security;
  // The set-up's own sync double, which sees the work item's flags.
  FlagSync sync{world.fake.clock, world.fake.parking};
  SecurityAttributes attributes;
};

TEST_F(QueueSetUpTest, CreatesTheQueueKeyWithTheTwoEntryAccessListAndQueuesTheWorker) {
  ASSERT_TRUE(Run());
  ASSERT_TRUE(registry.KeyExists(HkeyLocalMachine(), kMessageQueuePath));
  auto created = registry.SecurityAt(HkeyLocalMachine(), kMessageQueuePath);
  ASSERT_TRUE(created.has_value());
  EXPECT_EQ(created->captured, kQueueAccessList);
  EXPECT_FALSE(created->inheritHandle);
  auto creates = registry.CallsOf("CreateKey");
  ASSERT_EQ(creates.size(), 1u);
  EXPECT_EQ(creates[0].access, kKeyAllAccess);
  EXPECT_EQ(sync.lastFlags.load(), kWtExecuteLongFunction);
  sync.WaitForWorkItems();
  EXPECT_EQ(s_workerRuns.load(), 1);
}

TEST_F(QueueSetUpTest, AnExistingQueueKeyIsOpenedAndKeepsItsValues) {
  registry.SetStringAt(HkeyLocalMachine(), kMessageQueuePath, kQuitCommand, u"");
  ASSERT_TRUE(Run());
  EXPECT_FALSE(registry.SecurityAt(HkeyLocalMachine(), kMessageQueuePath).has_value());
  EXPECT_EQ(registry.ValueNamesAt(HkeyLocalMachine(), kMessageQueuePath).size(), 1u);
}

struct FailingStep {
  const char* what;
  std::function<void(FakeRegistry&, FakeSync&, FakeSecurity&)> inject;
  bool keyCreated;
};

void PrintTo(const FailingStep& step, std::ostream* os) { *os << step.what; }

const FailingStep kFailingSteps[] = {
    {"Everyone SID",
     [](FakeRegistry&, FakeSync&, FakeSecurity& s) {
       s.Failures().Fail("AllocateAndInitializeSid", u"S-1-1-0", kErrorNotEnoughMemory);
     },
     false},
    {"Administrators SID",
     [](FakeRegistry&, FakeSync&, FakeSecurity& s) {
       s.Failures().Fail("AllocateAndInitializeSid", u"S-1-5-32-544", kErrorNotEnoughMemory);
     },
     false},
    {"access list",
     [](FakeRegistry&, FakeSync&, FakeSecurity& s) {
       s.Failures().Fail("SetEntriesInAcl", u"", kErrorNotEnoughMemory);
     },
     false},
    {"descriptor allocation",
     [](FakeRegistry&, FakeSync&, FakeSecurity& s) {
       s.Failures().Fail("AllocateDescriptor", u"", kErrorNotEnoughMemory);
     },
     false},
    {"descriptor initialisation",
     [](FakeRegistry&, FakeSync&, FakeSecurity& s) {
       s.Failures().Fail("InitializeDescriptor", u"", kErrorUnknownRevision);
     },
     false},
    {"setting the access list",
     [](FakeRegistry&, FakeSync&, FakeSecurity& s) {
       s.Failures().Fail("SetDescriptorDacl", u"", kErrorInvalidAcl);
     },
     false},
    {"creating the key",
     [](FakeRegistry& r, FakeSync&, FakeSecurity&) {
       r.Failures().Fail("CreateKey", kQueueFull, kErrorAccessDenied);
     },
     false},
    {"queuing the work item",
     [](FakeRegistry&, FakeSync& k, FakeSecurity&) {
       k.Failures().Fail("QueueWorkItem", u"", kErrorNotEnoughMemory);
     },
     true},
};

class QueueSetUpFailureTest : public QueueSetUpTest,
                              public ::testing::WithParamInterface<FailingStep> {};

TEST_P(QueueSetUpFailureTest, ReleasesWhatItBuiltAndReturnsFalse) {
  GetParam().inject(registry, sync, security);
  EXPECT_FALSE(Run());
  EXPECT_EQ(registry.KeyExists(HkeyLocalMachine(), kMessageQueuePath), GetParam().keyCreated);
  EXPECT_EQ(sync.WorkItemsQueued(), 0u);
  // TearDown checks that no SID, list or descriptor and no key is left.
}

INSTANTIATE_TEST_SUITE_P(EachStep, QueueSetUpFailureTest, ::testing::ValuesIn(kFailingSteps));

}  // namespace
}  // namespace qv
