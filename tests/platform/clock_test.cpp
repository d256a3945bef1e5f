// The clock's conveniences over its interface: the one FILETIME
// conversion, the records' Unix seconds, and the two tick counts of the
// double moving together.
#include "platform/clock.h"

#include <gtest/gtest.h>

#include "platform/fake/fake_clock.h"
#include "platform/fake/fake_parking.h"

namespace qv {
namespace {

// Feeds fixed times into the clock helpers and compares exact results, so no real time passes. The
// conversion is table driven from zero to the largest input. The other tests set a clock double,
// which is built on a parking place declared before it.
TEST(ClockTest, FileTimeToUtcMillisecondsWithoutUnderflow) {
  constexpr uint64_t kEpoch = 116444736000000000ull;  // 1970-01-01 in 100-ns intervals
  const struct {
    const char* what;
    uint64_t intervals;
    uint64_t milliseconds;
  } cases[] = {
      {"1601, the first FILETIME", 0, 0},
      {"just before 1970", kEpoch - 1, 0},
      {"1970 exactly", kEpoch, 0},
      {"less than a millisecond after", kEpoch + 9999, 0},
      {"one millisecond after", kEpoch + 10000, 1},
      {"2026-01-01", kEpoch + 17672256000000000ull, 1767225600000ull},
      {"the largest FILETIME", UINT64_MAX, (UINT64_MAX - kEpoch) / 10000},
  };
  for (const auto& c : cases)
    EXPECT_EQ(UtcMillisecondsFromFileTime(c.intervals), c.milliseconds) << c.what;
}

TEST(ClockTest, UnixSecondsFromTheWallClockStopAtTheirLargest) {
  FakeParking parking;
  FakeClock clock(parking);
  clock.SetUtcMilliseconds(1767225600999ull);
  EXPECT_EQ(GetUnixSeconds(clock), 1767225600u) << "cut, not rounded";
  // The last millisecond of the last second that fits: 4294967295999 / 1000 is still 4294967295.
  // Multiplying in 64 bits keeps the product itself from wrapping.
  clock.SetUtcMilliseconds(uint64_t{UINT32_MAX} * 1000 + 999);
  EXPECT_EQ(GetUnixSeconds(clock), UINT32_MAX);
  clock.SetUtcMilliseconds(uint64_t{UINT32_MAX} * 1000 + 1000);
  EXPECT_EQ(GetUnixSeconds(clock), UINT32_MAX) << "past 2106 it does not wrap to 1970";
}

TEST(FakeClockTest, TheTickCountWrapsWhereTheLongCountGoesOn) {
  FakeParking parking;
  FakeClock clock(parking);
  // 0xFFFFFF00 + 0x200 is 0x100000100: the short count keeps the low 32 bits, 0x100, and the long
  // one keeps the carry.
  clock.SetTickCount(0xFFFFFF00u);
  clock.AdvanceTime(0x200);
  EXPECT_EQ(clock.GetTickCount(), 0x100u);
  EXPECT_EQ(clock.GetTickCount64(), 0x100000100ull);
  clock.Sleep(5);
  EXPECT_EQ(clock.GetTickCount64(), 0x100000105ull);
}

}  // namespace
}  // namespace qv
