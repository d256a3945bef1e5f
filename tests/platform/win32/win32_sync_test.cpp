// The real thread pool where an allocation fails.
#include <windows.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>

#include "platform/win32/win32_sync.h"
#include "tests/platform/win32/failing_allocations.h"

namespace qv {
namespace {

TEST(AllocationFailureTest, QueuingAWorkItemFailsWithAStatus) {
  Win32Sync sync;
  // Static, since the work item's lambda captures nothing and can still reach it; atomic, since a
  // pool thread increments it while this thread polls.
  static std::atomic<int> ran{0};
  SweepAllocationFailures(
      [&] {
        return sync.QueueWorkItem(
            [](void*) -> uint32_t {
              ++ran;
              return 0;
            },
            nullptr, 0);
      },
      [](uint32_t status, bool failed) {
        if (failed)
          EXPECT_EQ(status, static_cast<uint32_t>(ERROR_NOT_ENOUGH_MEMORY));
        else
          EXPECT_EQ(status, kSuccess);
      });
  const DWORD deadline = ::GetTickCount() + 10000;
  while (ran.load() < 1 && ::GetTickCount() < deadline) ::Sleep(1);
  // One run for the whole sweep: a call that reported failure must not have queued its item as
  // well.
  EXPECT_EQ(ran.load(), 1);
}

}  // namespace
}  // namespace qv
