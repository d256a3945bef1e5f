#include <gtest/gtest.h>

#include <array>
#include <string>

#include "readers/common/back_off.h"
#include "readers/common/reader_record.h"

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
  backOff.Silent("a", 5000);
  EXPECT_TRUE(backOff.MayAsk("a", 6000));
}

TEST(BackOffTest, RemembersAtMostItsBoundForgettingTheOneDueSoonest) {
  BackOff backOff({.firstIntervalMs = 1000, .longestIntervalMs = 1000, .maxDevices = 2});
  backOff.Silent("a", 0);
  backOff.Silent("b", 10);
  backOff.Silent("c", 20);
  EXPECT_EQ(backOff.RememberedCount(), 2u);
  EXPECT_TRUE(backOff.MayAsk("a", 30)) << "the one due soonest was forgotten";
  EXPECT_FALSE(backOff.MayAsk("b", 30));
  EXPECT_FALSE(backOff.MayAsk("c", 30));
}

TEST(ReaderRecordTest, StartClearsTheRecordAndWritesTheHeader) {
  std::array<uint8_t, kStatusRecordSize> record;
  record.fill(0xAA);
  StartReaderRecord(record.data(), ReaderSource::Usb, 0x01020304);
  EXPECT_TRUE(IsReaderRecord(record.data(), record.size()));
  EXPECT_EQ(record[kReaderSourceOffset], 2);
  EXPECT_EQ(GetLittleEndian32(record.data() + kReaderTimeOffset), 0x01020304u);
  EXPECT_EQ(GetLittleEndian32(record.data() + kReaderPageCountOffset), kReaderUnknownCount);
  EXPECT_EQ(record[kStatusCodeOffset], 0);
  EXPECT_EQ(record[kReaderModelOffset], 0);
  EXPECT_EQ(record[kStatusRecordSize - 1], 0);
}

TEST(ReaderRecordTest, ForeignRecordsAreNotOurs) {
  std::array<uint8_t, kStatusRecordSize> record{};
  EXPECT_FALSE(IsReaderRecord(record.data(), record.size()));
  StartReaderRecord(record.data(), ReaderSource::Network, 0);
  EXPECT_FALSE(IsReaderRecord(record.data(), record.size() - 1)) << "wrong size";
  record[kReaderVersionOffset] = kReaderLayoutVersion + 1;
  EXPECT_FALSE(IsReaderRecord(record.data(), record.size())) << "unknown layout version";
}

TEST(ReaderRecordTest, ModelIsCutToFitAndStopsAtNul) {
  struct Case {
    const char* name;
    std::string model;
    std::string stored;
    bool reported;
  } cases[] = {
      {"plain", "Lindwell 7260N", "Lindwell 7260N", true},
      {"empty", "", "", false},
      {"long", std::string(40, 'M'), std::string(kReaderModelSize - 1, 'M'), true},
      {"embedded NUL", std::string("AB\0CD", 5), "AB", true},
  };
  for (const Case& c : cases) {
    std::array<uint8_t, kStatusRecordSize> record{};
    StartReaderRecord(record.data(), ReaderSource::Network, 0);
    record[kReaderModelOffset + kReaderModelSize - 1] = 0x55;  // must be cleared
    PutModel(record.data(), c.model);
    const char* model = reinterpret_cast<const char*>(record.data() + kReaderModelOffset);
    EXPECT_EQ(std::string(model), c.stored) << c.name;
    EXPECT_EQ(record[kStatusRecordSize - 1], 0) << c.name << ": always terminated";
    EXPECT_EQ((record[kReaderFlagsOffset] & kReaderModelReported) != 0, c.reported) << c.name;
  }
}

}  // namespace
}  // namespace qv::readers
