// The clock double's virtual time, which the service tests lean on.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/fake/fake_clock.h"
#include "platform/fake/fake_parking.h"

namespace qv {
namespace {

TEST(FakeClockTime, SleepMovesTheClockAndIsRecordedWithTheHook) {
  FakeParking parking;
  FakeClock k(parking);
  k.SetTickCount(0xFFFFFF00u);
  std::vector<uint32_t> seen;
  k.SetSleepHook([&](uint32_t) { seen.push_back(k.GetTickCount()); });
  k.Sleep(0x80);
  k.Sleep(0x100);  // wraps past 2^32
  EXPECT_EQ(k.GetTickCount(), 0x80u);
  EXPECT_EQ(k.Sleeps(), (std::vector<uint32_t>{0x80, 0x100}));
  EXPECT_EQ(seen, (std::vector<uint32_t>{0xFFFFFF80u, 0x80u})) << k.Dump();
}

}  // namespace
}  // namespace qv
