/*
 * Checks the fixed-size status record a reader fills, by looking at its bytes directly.
 * StartReaderRecord clears the record and writes the header that IsReaderRecord later recognises.
 * PutModel then stores the model name in its field and marks it as reported, so it has to come
 * after the start, which would wipe it.
 */
#include "readers/common/reader_record.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace qv::readers {
namespace {

TEST(ReaderRecordTest, StartClearsTheRecordAndWritesTheHeader) {
  std::array<uint8_t, kStatusRecordSize> record;
  // Filled with a non-zero pattern so that a byte the start forgets to clear shows up.
  record.fill(0xAA);
  StartReaderRecord(record.data(), ReaderSource::Usb, 0x01020304);
  EXPECT_TRUE(IsReaderRecord(record.data(), record.size()));
  EXPECT_EQ(record[kReaderSourceOffset], 2);
  EXPECT_EQ(GetLittleEndian32(record.data() + kReaderTimeOffset), 0x01020304u);
  // The page count begins as the unknown marker, so a count that was never read cannot pass for a
  // real one.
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
  // Only the version byte differs from the record started above, so the refusal can have no other
  // cause.
  record[kReaderVersionOffset] = kReaderLayoutVersion + 1;
  EXPECT_FALSE(IsReaderRecord(record.data(), record.size())) << "unknown layout version";
}

// The field holds 31 bytes of text and a NUL. 30 letters and a two-byte character need 32, so the
// character goes; 27 letters and a four-byte one make exactly 31 and stay.
TEST(ReaderRecordTest, ModelIsCutToFitAtACharacterAndStopsAtNul) {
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
      // A UTF-8 character that does not fit whole is left out whole.
      {"two-byte character across the cut", std::string(30, 'M') + "\xC3\xA9x",
       std::string(30, 'M'), true},
      {"three-byte character across the cut", std::string(29, 'M') + "\xE2\x82\xAC",
       std::string(29, 'M'), true},
      {"four-byte character across the cut", std::string(28, 'M') + "\xF0\x9F\x98\x80",
       std::string(28, 'M'), true},
      {"four-byte character ending at the cut", std::string(27, 'M') + "\xF0\x9F\x98\x80x",
       std::string(27, 'M') + "\xF0\x9F\x98\x80", true},
      // Text that is not UTF-8 is cut byte by byte, as it came.
      {"Latin-1 at the cut", std::string(30, 'M') + "\xE9\xE9x", std::string(30, 'M') + "\xE9",
       true},
      {"stray continuation bytes", std::string(40, '\x80'),
       std::string(kReaderModelSize - 1, '\x80'), true},
  };
  for (const Case& c : cases) {
    std::array<uint8_t, kStatusRecordSize> record{};
    StartReaderRecord(record.data(), ReaderSource::Network, 0);
    record[kReaderModelOffset + kReaderModelSize - 1] = 0x55;  // must be cleared
    PutModel(record.data(), c.model);
    const char* model = reinterpret_cast<const char*>(record.data() + kReaderModelOffset);
    // The text is read up to its first NUL, so for a name that fills the field this relies on
    // PutModel having overwritten the 0x55.
    EXPECT_EQ(std::string(model), c.stored) << c.name;
    EXPECT_EQ(record[kStatusRecordSize - 1], 0) << c.name << ": always terminated";
    // The flag follows the stored text: an empty name leaves it clear, so it reads as not
    // reported.
    EXPECT_EQ((record[kReaderFlagsOffset] & kReaderModelReported) != 0, c.reported) << c.name;
  }
}

}  // namespace
}  // namespace qv::readers
