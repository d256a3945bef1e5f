// The clock's conformance suite, run against the double natively and, under
// Windows (or Wine), the real backend as well.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "platform/clock.h"
#include "platform/fake/fake_clock.h"
#include "tests/conformance/conformance.h"
#include "tests/platform/runtime_conformance.h"
#ifdef _WIN32
#include "platform/win32/win32_clock.h"
#endif

namespace qv {
namespace {

struct ClockUnderTest {
  std::shared_ptr<void> keep;  // what the backend works with
  std::unique_ptr<Clock> clock;
};

class ClockConformance : public conformance::Suite<ClockUnderTest> {};

TEST_P(ClockConformance, SleepMovesTheTickCountByAboutItsLength) {
  Clock& clock = *Under().clock;
  const uint32_t before = clock.GetTickCount();
  clock.Sleep(50);
  // Unsigned difference: right across a wrap; the platform's counter moves
  // in steps of 10 to 16 ms.
  const uint32_t elapsed = clock.GetTickCount() - before;
  EXPECT_GE(elapsed, 30u);
  EXPECT_LT(elapsed, 5000u);
}

// The wall clock: milliseconds since 1970 in UTC, after 2020 on any
// machine this runs on, and moving on with a sleep.
TEST_P(ClockConformance, UtcMillisecondsAreSince1970AndMoveWithASleep) {
  Clock& clock = *Under().clock;
  constexpr uint64_t k2020 = 1577836800000ull;
  const uint64_t before = clock.GetUtcMilliseconds();
  EXPECT_GT(before, k2020);
  clock.Sleep(50);
  const uint64_t after = clock.GetUtcMilliseconds();
  EXPECT_GE(after - before, 30u);
  EXPECT_LT(after - before, 5000u);
}

QV_CONFORMANCE_SUITE(ClockConformance,
                     BackendsOf<ClockUnderTest>(
                         [] {
                           auto time = std::make_shared<FakeTime>();
                           auto clock = std::make_unique<FakeClock>(time->parking);
                           return ClockUnderTest{time, std::move(clock)};
                         },
                         [] {
#ifdef _WIN32
                           return ClockUnderTest{nullptr, std::make_unique<Win32Clock>()};
#else
                           return ClockUnderTest{};
#endif
                         }));

}  // namespace
}  // namespace qv
