// The parking of threads that the platform never lets return.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/fake/fake_clock.h"
#include "platform/fake/fake_parking.h"
#include "platform/fake/fake_process.h"
#include "platform/status.h"

namespace qv {
namespace {

using namespace std::chrono_literals;

// ExitProcess and an infinite sleep never return on the platform: both park
// their thread in the one parking place until it is released.
TEST(FakeParkingThreads, ExitProcessAndInfiniteSleepParkUntilReleased) {
  FakeParking parking;
  FakeClock clock(parking);
  FakeProcess process(parking);
  std::atomic<int> returned{0};
  std::thread exiting([&] {
    process.ExitProcess(3);
    ++returned;
  });
  std::thread sleeping([&] {
    clock.Sleep(kInfinite);
    ++returned;
  });
  ASSERT_TRUE(parking.WaitForParked(2, 5s));
  EXPECT_EQ(process.ExitCode(), 3u);
  EXPECT_EQ(clock.GetTickCount(), 0u);  // an infinite sleep does not move the clock
  EXPECT_EQ(returned.load(), 0);
  parking.ReleaseParkedThreads();
  exiting.join();
  sleeping.join();
  EXPECT_EQ(returned.load(), 2);
  EXPECT_EQ(parking.ParkedThreadCount(), 0u);
}

}  // namespace
}  // namespace qv
