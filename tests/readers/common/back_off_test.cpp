/*
 * Drives the back-off for silent devices with made-up clock values, so the tests never sleep.
 * Silent pushes a device's next request further out, MayAsk tells whether that time has come, and
 * Answered drops the device's history.
 */
#include "readers/common/back_off.h"

#include <gtest/gtest.h>

namespace qv::readers {
namespace {

TEST(BackOffTest, SilentDeviceWaitsGrowingIntervalsUpToTheLongest) {
  BackOff backOff({.firstIntervalMs = 1000, .longestIntervalMs = 4000, .maxDevices = 8});
  EXPECT_TRUE(backOff.MayAsk("a", 0));
  // Each silence: asked again only after the interval, which doubles to 4 s.
  const uint32_t expected[] = {1000, 2000, 4000, 4000};
  uint64_t now = 0;
  for (uint32_t interval : expected) {
    backOff.Silent("a", now);
    // The bound is exact: after the first silence at 0, 999 is refused and 1000 allowed.
    EXPECT_FALSE(backOff.MayAsk("a", now + interval - 1)) << interval;
    EXPECT_TRUE(backOff.MayAsk("a", now + interval)) << interval;
    now += interval;
  }
  EXPECT_TRUE(backOff.MayAsk("b", now)) << "another device is not held back";
}

TEST(BackOffTest, AnswerForgetsTheSilenceAndStartsAgainFromTheFirstInterval) {
  BackOff backOff({.firstIntervalMs = 1000, .longestIntervalMs = 8000, .maxDevices = 8});
  backOff.Silent("a", 0);
  backOff.Silent("a", 1000);
  backOff.Answered("a");
  EXPECT_TRUE(backOff.MayAsk("a", 1001));
  EXPECT_EQ(backOff.RememberedCount(), 0u);
  // Had the answer not cleared the history, this third silence would hold the device back for 4000
  // ms, until 9000.
  backOff.Silent("a", 5000);
  EXPECT_TRUE(backOff.MayAsk("a", 6000));
}

TEST(BackOffTest, RemembersAtMostItsBoundForgettingTheOneDueSoonest) {
  BackOff backOff({.firstIntervalMs = 1000, .longestIntervalMs = 1000, .maxDevices = 2});
  backOff.Silent("a", 0);
  backOff.Silent("b", 10);
  // The due times are 1000, 1010 and 1020, and with room for two, "a" gives way.
  backOff.Silent("c", 20);
  EXPECT_EQ(backOff.RememberedCount(), 2u);
  EXPECT_TRUE(backOff.MayAsk("a", 30)) << "the one due soonest was forgotten";
  EXPECT_FALSE(backOff.MayAsk("b", 30));
  EXPECT_FALSE(backOff.MayAsk("c", 30));
}

}  // namespace
}  // namespace qv::readers
