// The sync interface's conformance suite, run against the double natively
// and, under Windows (or Wine), the real backend as well. Process has no
// suite: its one operation ends the process.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "platform/fake/fake_sync.h"
#include "platform/sync.h"
#include "tests/conformance/conformance.h"
#include "tests/platform/runtime_conformance.h"
#ifdef _WIN32
#include "platform/win32/win32_sync.h"
#endif

namespace qv {
namespace {

using namespace std::chrono_literals;

struct SyncUnderTest {
  std::shared_ptr<void> keep;  // declared first: outlives the backend
  std::unique_ptr<Sync> sync;
};

class SyncConformance : public conformance::Suite<SyncUnderTest> {
 protected:
  Sync& S() { return *Under().sync; }
};

TEST_P(SyncConformance, EventsSignalWaitAndReset) {
  EventHandle manual = nullptr, automatic = nullptr;
  ASSERT_EQ(S().CreateEvent(true, false, &manual), kSuccess);
  ASSERT_EQ(S().CreateEvent(false, false, &automatic), kSuccess);
  ScopedEvent ownManual(S(), manual), ownAutomatic(S(), automatic);

  EXPECT_EQ(S().WaitForEvent(manual, 0), kWaitTimeout);
  EXPECT_EQ(S().WaitForEvent(manual, 30), kWaitTimeout);
  ASSERT_EQ(S().SetEvent(manual), kSuccess);
  EXPECT_EQ(S().WaitForEvent(manual, 30), kWaitObject0);
  EXPECT_EQ(S().WaitForEvent(manual, 0), kWaitObject0);  // stays signalled

  ASSERT_EQ(S().SetEvent(automatic), kSuccess);
  EXPECT_EQ(S().WaitForEvent(automatic, 0), kWaitObject0);
  EXPECT_EQ(S().WaitForEvent(automatic, 0), kWaitTimeout);  // consumed

  // Set from another thread while an infinite wait blocks.
  std::thread setter([&] {
    std::this_thread::sleep_for(20ms);
    (void)S().SetEvent(automatic);
  });
  EXPECT_EQ(S().WaitForEvent(automatic, kInfinite), kWaitObject0);
  setter.join();
}

TEST_P(SyncConformance, WorkItemRunsOnAnotherThread) {
  EventHandle done = nullptr;
  ASSERT_EQ(S().CreateEvent(true, false, &done), kSuccess);
  ScopedEvent own(S(), done);
  struct Context {
    Sync* sync;
    EventHandle done;
    std::thread::id thread;
  } context{&S(), done, {}};
  auto work = [](void* p) -> uint32_t {
    auto* c = static_cast<Context*>(p);
    c->thread = std::this_thread::get_id();
    (void)c->sync->SetEvent(c->done);
    return 0;
  };
  ASSERT_EQ(S().QueueWorkItem(work, &context, kWtExecuteLongFunction), kSuccess);
  ASSERT_EQ(S().WaitForEvent(done, kInfinite), kWaitObject0);
  EXPECT_NE(context.thread, std::this_thread::get_id());
}

TEST_P(SyncConformance, NamedMutexSecondCreatorGetsAlreadyExistsAndAHandle) {
  const std::u16string name = conformance::UniqueName(u"qvKernelConformanceMutex");
  MutexHandle first = nullptr, second = nullptr;
  ASSERT_EQ(S().CreateNamedMutex(name.c_str(), false, &first), kSuccess);
  ScopedMutex ownFirst(S(), first);
  EXPECT_EQ(S().CreateNamedMutex(name.c_str(), false, &second), kErrorAlreadyExists);
  ScopedMutex ownSecond(S(), second);
  EXPECT_NE(second, nullptr);
}

QV_CONFORMANCE_SUITE(SyncConformance,
                     BackendsOf<SyncUnderTest>(
                         [] {
                           auto time = std::make_shared<FakeTime>();
                           auto sync = std::make_unique<FakeSync>(time->clock, time->parking);
                           sync->SetRealWaitLimit(5ms);
                           return SyncUnderTest{time, std::move(sync)};
                         },
                         [] {
#ifdef _WIN32
                           return SyncUnderTest{nullptr, std::make_unique<Win32Sync>()};
#else
                           return SyncUnderTest{};
#endif
                         }));

}  // namespace
}  // namespace qv
