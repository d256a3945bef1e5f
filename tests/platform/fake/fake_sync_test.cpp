// The sync double's own behaviour that the service tests lean on: waits in
// virtual time, real events across threads, the named mutex and work items.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/fake/fake_clock.h"
#include "platform/fake/fake_parking.h"
#include "platform/fake/fake_sync.h"

namespace qv {
namespace {

using namespace std::chrono_literals;

// A clock and the event double that moves it, over one parking place.
struct ClockAndSync {
  FakeParking parking;
  FakeClock clock{parking};
  FakeSync sync{clock, parking};
};

TEST(FakeSyncEvents, TimedWaitTimesOutInVirtualTimeAndSetEventWakesWaiters) {
  ClockAndSync doubles;
  FakeSync& k = doubles.sync;
  FakeClock& clock = doubles.clock;
  k.SetRealWaitLimit(5ms);
  EventHandle manual = nullptr, automatic = nullptr;
  ASSERT_EQ(k.CreateEvent(true, false, &manual), kSuccess);
  ASSERT_EQ(k.CreateEvent(false, true, &automatic), kSuccess);

  EXPECT_EQ(k.WaitForEvent(manual, 1000), kWaitTimeout);
  EXPECT_EQ(clock.GetTickCount(), 1000u);

  // An auto-reset event is consumed by one wait.
  EXPECT_EQ(k.WaitForEvent(automatic, 0), kWaitObject0);
  EXPECT_EQ(k.WaitForEvent(automatic, 0), kWaitTimeout);

  // Another real thread sets the event an infinite wait blocks on; a manual
  // event stays signalled for every later wait.
  std::thread setter([&] {
    std::this_thread::sleep_for(10ms);
    EXPECT_EQ(k.SetEvent(manual), kSuccess);
  });
  EXPECT_EQ(k.WaitForEvent(manual, kInfinite), kWaitObject0);
  setter.join();
  EXPECT_EQ(k.WaitForEvent(manual, 1000), kWaitObject0);
  EXPECT_EQ(clock.GetTickCount(), 1000u);

  EXPECT_EQ(k.OpenEventCount(), 2u);
  EXPECT_EQ(k.CloseEvent(manual), kSuccess);
  EXPECT_EQ(k.CloseEvent(manual), kErrorInvalidHandle);
  EXPECT_EQ(k.WaitForEvent(manual, 10), kWaitFailed);
  EXPECT_EQ(k.WaitForEvent(nullptr, 10), kWaitFailed);
  ASSERT_FALSE(k.Waits().empty());
  EXPECT_EQ(k.Waits().back().result, kWaitFailed) << k.Dump();
  EXPECT_EQ(k.CloseEvent(automatic), kSuccess);
  EXPECT_EQ(k.OpenEventCount(), 0u);
}

TEST(FakeSyncMutex, SecondCreatorAndAnotherProcessGetAlreadyExists) {
  ClockAndSync doubles;
  FakeSync& k = doubles.sync;
  MutexHandle first = nullptr, second = nullptr, other = nullptr;
  EXPECT_EQ(k.CreateNamedMutex(u"qvSMWatcher", true, &first), kSuccess);
  EXPECT_EQ(k.CreateNamedMutex(u"qvSMWatcher", true, &second), kErrorAlreadyExists);
  EXPECT_NE(second, nullptr);
  EXPECT_EQ(k.CloseMutex(first), kSuccess);
  EXPECT_EQ(k.CloseMutex(second), kSuccess);
  EXPECT_EQ(k.CreateNamedMutex(u"qvSMWatcher", true, &first), kSuccess);
  EXPECT_EQ(k.CloseMutex(first), kSuccess);

  k.HoldMutexElsewhere(u"qvSMWatcher");
  EXPECT_EQ(k.CreateNamedMutex(u"qvSMWatcher", true, &other), kErrorAlreadyExists);
  EXPECT_EQ(k.CloseMutex(other), kSuccess);
  EXPECT_EQ(k.OpenMutexCount(), 0u);

  k.Failures().Fail("CreateNamedMutex", u"qvSMWatcher", kErrorAccessDenied);
  EXPECT_EQ(k.CreateNamedMutex(u"qvSMWatcher", true, &other), kErrorAccessDenied);
  EXPECT_EQ(k.OpenMutexCount(), 0u);
}

TEST(FakeSyncThreads, WorkItemsRunOnRealThreadsAndCanFail) {
  ClockAndSync doubles;
  FakeSync& k = doubles.sync;
  std::atomic<int> runs{0};
  auto work = [](void* context) -> uint32_t {
    ++*static_cast<std::atomic<int>*>(context);
    return 0;
  };
  ASSERT_EQ(k.QueueWorkItem(work, &runs, kWtExecuteLongFunction), kSuccess);
  k.Failures().Fail("QueueWorkItem", u"", kErrorNotEnoughMemory);
  EXPECT_EQ(k.QueueWorkItem(work, &runs, kWtExecuteLongFunction), kErrorNotEnoughMemory);
  k.WaitForWorkItems();
  EXPECT_EQ(runs.load(), 1);
  EXPECT_EQ(k.WorkItemsQueued(), 1u);
}

// The event double's destruction lets go of an infinite wait and a parked
// work item, so that its work items can be joined.
TEST(FakeSyncThreads, DestructionEndsInfiniteWaitsAndParkedWorkItems) {
  FakeParking parking;
  FakeClock clock(parking);
  std::atomic<uint32_t> waitResult{0};
  std::atomic<bool> sleeperReturned{false};
  struct Context {
    FakeSync* sync;
    FakeClock* clock;
    EventHandle event;
    std::atomic<uint32_t>* waitResult;
    std::atomic<bool>* sleeperReturned;
  } context{nullptr, &clock, nullptr, &waitResult, &sleeperReturned};
  {
    FakeSync sync(clock, parking);
    context.sync = &sync;
    ASSERT_EQ(sync.CreateEvent(true, false, &context.event), kSuccess);
    ASSERT_EQ(sync.QueueWorkItem(
                  [](void* c) -> uint32_t {
                    auto* ctx = static_cast<Context*>(c);
                    *ctx->waitResult = ctx->sync->WaitForEvent(ctx->event, kInfinite);
                    return 0;
                  },
                  &context, kWtExecuteLongFunction),
              kSuccess);
    ASSERT_EQ(sync.QueueWorkItem(
                  [](void* c) -> uint32_t {
                    auto* ctx = static_cast<Context*>(c);
                    ctx->clock->Sleep(kInfinite);
                    *ctx->sleeperReturned = true;
                    return 0;
                  },
                  &context, kWtExecuteLongFunction),
              kSuccess);
    ASSERT_TRUE(parking.WaitForParked(1, 5s));
  }
  EXPECT_EQ(waitResult.load(), kWaitFailed);
  EXPECT_TRUE(sleeperReturned.load());
}

}  // namespace
}  // namespace qv
