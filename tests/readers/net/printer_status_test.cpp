// From what a printer answered to the record: the status table row by row,
// the worst condition winning, levels, supplies, trays, alerts and the
// printer's own row among several devices.
#include "readers/net/printer_status.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/reader_record_layout.h"
#include "readers/common/reader_record.h"

namespace qv::net {
namespace {

// Appends without looking for an existing cell, so adding the same device and row twice leaves two
// cells in the column. Use SetNumber to change a value that is already there.
void Add(WalkResult& answer, ColumnId column, uint32_t device, uint32_t row, int64_t number) {
  Cell cell;
  cell.index[0] = device;
  cell.index[1] = row;
  cell.number = number;
  answer.columns[column].push_back(cell);
}

// The text cell also carries its length in number, so "Ethernet" is stored with number 8.
void AddText(WalkResult& answer, ColumnId column, uint32_t device, uint32_t row, std::string text) {
  Cell cell;
  cell.index[0] = device;
  cell.index[1] = row;
  cell.number = static_cast<int64_t>(text.size());
  cell.text = std::move(text);
  answer.columns[column].push_back(cell);
}

// A class or colorant of 0 and an empty description write no cell at all, which stands for a
// printer that did not report that column. Maximum and level are written whatever their value,
// since 0 and the negative values mean something to LevelPercent.
void AddSupply(WalkResult& answer, uint32_t device, uint32_t row, int type, int cls, int max,
               int level, std::string descr = "", int colorant = 0) {
  if (cls) Add(answer, kColSupplyClass, device, row, cls);
  Add(answer, kColSupplyType, device, row, type);
  if (!descr.empty()) AddText(answer, kColSupplyDescr, device, row, descr);
  Add(answer, kColSupplyMax, device, row, max);
  Add(answer, kColSupplyLevel, device, row, level);
  if (colorant) Add(answer, kColSupplyColorant, device, row, colorant);
}

// The four cells share one row, which is what ties them together as a single alert, and they
// belong to device 1, the printer in Typical. groupIndex names the row within the group: group 8
// with index 4 means tray 4.
void AddAlert(WalkResult& answer, uint32_t row, int severity, int group, int groupIndex, int code) {
  Add(answer, kColAlertSeverity, 1, row, severity);
  Add(answer, kColAlertGroup, 1, row, group);
  Add(answer, kColAlertGroupIndex, 1, row, groupIndex);
  Add(answer, kColAlertCode, 1, row, code);
}

// Error-state octets from the bit numbers of hrPrinterDetectedErrorState.
std::string ErrorBits(const std::vector<int>& bits) {
  // Bit 0 is the highest bit of the first octet. Bit 10 lands in octet 10 / 8 = 1 as 0x80 >> 2 =
  // 0x20. Only bit numbers 0 to 15 fit the two octets.
  std::string octets(2, '\0');
  for (int bit : bits) octets[bit / 8] = static_cast<char>(octets[bit / 8] | (0x80 >> (bit % 8)));
  return octets;
}

// An idle printer at device index 1 with a network device at 2: four
// toners at 80 %, a waste toner box, a drum, two trays with paper.
WalkResult Typical() {
  // The status table starts from this answer in every case and expects 0x00 when nothing is
  // changed. A value here that raised a condition of its own would hide the one a case is meant to
  // show.
  WalkResult answer;
  // Type 1 marks the printer and 0 a device that is not one. MapAnswer has to tell them apart
  // because both report a status and a description.
  Add(answer, kColDeviceType, 1, 0, 1);
  Add(answer, kColDeviceType, 2, 0, 0);
  AddText(answer, kColDeviceDescr, 1, 0, "Example Laser 9000");
  AddText(answer, kColDeviceDescr, 2, 0, "Ethernet");
  Add(answer, kColDeviceStatus, 1, 0, 2);
  Add(answer, kColDeviceStatus, 2, 0, 2);
  Add(answer, kColPrinterStatus, 1, 0, 3);
  // Two zero octets are added rather than leaving the column empty, because many cases rewrite the
  // text of this cell through front().
  AddText(answer, kColErrorState, 1, 0, ErrorBits({}));
  Add(answer, kColLifeCount, 1, 1, 4242);
  // Cover status 4 is closed; the table below uses 3 and 5 for the open states.
  Add(answer, kColCoverStatus, 1, 1, 4);
  AddSupply(answer, 1, 1, 3, 3, 1000, 800, "Black Toner", 1);
  AddSupply(answer, 1, 2, 3, 3, 1000, 800, "Cyan Toner", 2);
  AddSupply(answer, 1, 3, 3, 3, 1000, 800, "Magenta Toner", 3);
  AddSupply(answer, 1, 4, 3, 3, 1000, 800, "Yellow Toner", 4);
  // Class 4 is a supply that gets filled, so its level counts the space left: 60 of 100 here, and
  // 0 would mean a full box.
  AddSupply(answer, 1, 5, 4, 4, 100, 60, "Waste Toner Box");
  AddSupply(answer, 1, 6, 9, 3, 50000, 30000, "Drum");
  // The rows 1 to 4 match the colorant numbers given to the toners above. That number is the only
  // link between a supply and its colour name.
  for (uint32_t i = 1; i <= 4; ++i) {
    static const char* names[] = {"black", "cyan", "magenta", "yellow"};
    AddText(answer, kColColorantValue, 1, i, names[i - 1]);
  }
  Add(answer, kColInputMax, 1, 1, 250);
  Add(answer, kColInputLevel, 1, 1, 100);
  Add(answer, kColInputMax, 1, 2, 500);
  // The level -3 says that some paper remains without saying how much. It also means that emptying
  // tray 1 alone does not make this printer run out of paper.
  Add(answer, kColInputLevel, 1, 2, -3);
  return answer;
}

// Changes cells that already exist and does nothing when no index matches, so a case that names a
// row missing from the answer would quietly test the unchanged printer. The text of the cell is
// left alone.
void SetNumber(WalkResult& answer, ColumnId column, uint32_t device, uint32_t row, int64_t number) {
  for (Cell& cell : answer.columns[column]) {
    if (cell.index[0] == device && cell.index[1] == row) cell.number = number;
  }
}

// The array is uninitialised, so StartReaderRecord has to run before MapAnswer fills in the
// findings. The tests below keep the same order.
uint8_t CodeOf(const WalkResult& answer) {
  uint8_t record[kStatusRecordSize];
  readers::StartReaderRecord(record, ReaderSource::Network, 0);
  MapAnswer(answer, record);
  return record[kStatusCodeOffset];
}

TEST(StatusCodeTest, WorstConditionWinsInTheTablesOrder) {
  // Listed from worst to mildest. The order is not that of the code values: 0x13 comes before
  // 0x12, and 0x1F comes after 0x10.
  const struct {
    Condition condition;
    uint8_t code;
  } order[] = {
      {kCondOffline, 0x80},          {kCondCoverOpen, 0x84},   {kCondPaperJam, 0x85},
      {kCondOutOfPaper, 0x86},       {kCondOutOfMarker, 0x87}, {kCondSupplyMissing, 0x88},
      {kCondOutputFull, 0x89},       {kCondDown, 0x8F},        {kCondServiceRequested, 0x13},
      {kCondOutputNearlyFull, 0x12}, {kCondPaperLow, 0x11},    {kCondMarkerLow, 0x10},
      {kCondWarning, 0x1F},          {kCondWarmingUp, 0x02},   {kCondPrinting, 0x01},
  };
  EXPECT_EQ(ChooseStatusCode(0), 0x00);
  uint32_t everythingBelow = 0;
  // Walks from the mildest condition up, testing i before it is decremented so that the unsigned
  // index ends after entry 0. At each step the new condition must win alone and also with every
  // milder one set, which proves the order without trying all combinations.
  for (size_t i = std::size(order); i-- > 0;) {
    EXPECT_EQ(ChooseStatusCode(order[i].condition), order[i].code) << "alone: " << i;
    everythingBelow |= order[i].condition;
    EXPECT_EQ(ChooseStatusCode(everythingBelow), order[i].code) << "with all below: " << i;
  }
  // Steps by 7 to sample 4682 of the 32768 bit patterns. Whatever the mix of conditions, these
  // three codes must not come out.
  for (uint32_t bits = 0; bits < (1u << 15); bits += 7) {
    const uint8_t code = ChooseStatusCode(bits);
    EXPECT_TRUE(code != 0x81 && code != 0x83 && code != 0xCE) << bits;
  }
}

// Percentages round to the nearest whole number, so 1 of 3 gives 33 and 2 of 3 gives 67. Two
// limits apply: 1 of 1000 is raised to 1 so that only a real 0 reads as empty, and 1500 of 1000 is
// held at 100. A level of -3 is honoured even when the capacity is unknown, while any other level
// needs a positive capacity.
TEST(LevelPercentTest, PercentOfCapacityAndTheSpecialValues) {
  const struct {
    int64_t level, max;
    uint8_t expected;
  } cases[] = {
      {800, 1000, 80},
      {0, 100, 0},
      {1, 1000, 1} /* never rounds down to empty */,
      {1, 3, 33},
      {2, 3, 67},
      {1500, 1000, 100},
      {-3, 100, kLevelSomeRemaining},
      {-3, -2, kLevelSomeRemaining},
      {-2, 100, kLevelUnknown},
      {-1, 100, kLevelUnknown},
      {50, -2, kLevelUnknown},
      {0, -2, kLevelUnknown} /* no capacity: no made-up 0 */,
      {0, 0, kLevelUnknown},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LevelPercent(c.level, c.max), c.expected) << c.level << "/" << c.max;
  }
}

// Each case changes a typical idle printer and checks only the resulting code. The cases named
// "beats" set two conditions at once and expect the code of the worse one.
TEST(MapAnswerTest, EachRowOfTheStatusTable) {
  using Change = std::function<void(WalkResult&)>;
  auto errorBits = [](std::initializer_list<int> list) {
    // The list is copied into a vector because the array behind an initializer_list is gone once
    // the table has been built, while the returned function runs later, in the loop.
    return [bits = std::vector<int>(list)](WalkResult& a) {
      a.columns[kColErrorState].front().text = ErrorBits(bits);
    };
  };
  const struct {
    const char* name;
    Change change;
    uint8_t code;
  } cases[] = {
      {"idle", [](WalkResult&) {}, 0x00},
      {"offline bit", errorBits({6}), 0x80},
      {"offline beats a jam", errorBits({5, 6}), 0x80},
      {"door open bit", errorBits({4}), 0x84},
      {"cover table: door open", [](WalkResult& a) { SetNumber(a, kColCoverStatus, 1, 1, 3); },
       0x84},
      {"cover table: interlock open", [](WalkResult& a) { SetNumber(a, kColCoverStatus, 1, 1, 5); },
       0x84},
      {"alert doorOpen", [](WalkResult& a) { AddAlert(a, 1, 3, 6, 1, 501); }, 0x84},
      {"a closed-cover event is not an open cover",
       [](WalkResult& a) { AddAlert(a, 1, 5, 6, 1, 4); }, 0x00},
      {"jam bit", errorBits({5}), 0x85},
      {"alert jam", [](WalkResult& a) { AddAlert(a, 1, 3, 13, 1, 8); }, 0x85},
      {"jam beats no paper", errorBits({1, 5}), 0x85},
      {"no paper bit", errorBits({1}), 0x86},
      {"every tray empty",
       [](WalkResult& a) {
         // Both trays have to be set to 0. With tray 2 still at -3 the printer has paper, as the
         // next case shows.
         SetNumber(a, kColInputLevel, 1, 1, 0);
         SetNumber(a, kColInputLevel, 1, 2, 0);
       },
       0x86},
      {"one tray empty, the other has paper",
       [](WalkResult& a) { SetNumber(a, kColInputLevel, 1, 1, 0); }, 0x00},
      {"one tray empty, the other of unknown level",
       [](WalkResult& a) {
         // Tray 2 at -2 has an unknown level, which is not taken as empty. Out of paper needs
         // every reported tray to be known empty.
         SetNumber(a, kColInputLevel, 1, 1, 0);
         SetNumber(a, kColInputLevel, 1, 2, -2);
       },
       0x00},
      {"tray empty bit and no trays reported",
       [](WalkResult& a) {
         // With the tray columns cleared there are no levels to judge by, so bit 13, stored as
         // 0x04 in the second octet, has to decide by itself.
         a.columns[kColInputMax].clear();
         a.columns[kColInputLevel].clear();
         a.columns[kColErrorState].front().text = ErrorBits({13});
       },
       0x86},
      {"no paper beats no toner", errorBits({1, 3}), 0x86},
      {"no toner bit", errorBits({3}), 0x87},
      {"black toner at 0 %", [](WalkResult& a) { SetNumber(a, kColSupplyLevel, 1, 1, 0); }, 0x87},
      {"ink at 0 %",
       [](WalkResult& a) {
         // Turns the cyan toner into an ink by its type alone. An empty ink has to count as a
         // marker that ran out, just as an empty toner does.
         SetNumber(a, kColSupplyType, 1, 2, 5);
         SetNumber(a, kColSupplyLevel, 1, 2, 0);
       },
       0x87},
      {"alert toner empty", [](WalkResult& a) { AddAlert(a, 1, 3, 11, 1, 1101); }, 0x87},
      {"no toner beats a missing supply", errorBits({3, 10}), 0x87},
      {"marker supply missing bit", errorBits({10}), 0x88},
      {"input tray missing bit", errorBits({8}), 0x88},
      {"output tray missing bit", errorBits({9}), 0x88},
      {"alert input tray missing", [](WalkResult& a) { AddAlert(a, 1, 3, 8, 2, 801); }, 0x88},
      {"missing beats output full", errorBits({8, 12}), 0x88},
      {"output full bit", errorBits({12}), 0x89},
      {"alert output full", [](WalkResult& a) { AddAlert(a, 1, 3, 9, 1, 903); }, 0x89},
      {"output full beats down",
       [](WalkResult& a) {
         // Bit 12 becomes 0x08 in the second octet, and device status 5 is down. Two separate
         // sources raise the conditions, and they are still ranked together.
         a.columns[kColErrorState].front().text = ErrorBits({12});
         SetNumber(a, kColDeviceStatus, 1, 0, 5);
       },
       0x89},
      {"device down", [](WalkResult& a) { SetNumber(a, kColDeviceStatus, 1, 0, 5); }, 0x8F},
      {"down beats service requested",
       [](WalkResult& a) {
         a.columns[kColErrorState].front().text = ErrorBits({7});
         SetNumber(a, kColDeviceStatus, 1, 0, 5);
       },
       0x8F},
      {"service requested bit", errorBits({7}), 0x13},
      {"maintenance overdue bit", errorBits({14}), 0x13},
      {"drum at 0 %", [](WalkResult& a) { SetNumber(a, kColSupplyLevel, 1, 6, 0); }, 0x13},
      {"waste toner box full", [](WalkResult& a) { SetNumber(a, kColSupplyLevel, 1, 5, 0); }, 0x13},
      {"waste toner box full, class not reported",
       [](WalkResult& a) {
         // Without a class, only supply type 4 tells that the box is being filled. Read as a
         // consumed supply, a level of 0 would not mean a full box.
         a.columns[kColSupplyClass].clear();
         SetNumber(a, kColSupplyLevel, 1, 5, 0);
       },
       0x13},
      {"alert waste toner full", [](WalkResult& a) { AddAlert(a, 1, 3, 11, 5, 1109); }, 0x13},
      {"service beats nearly full", errorBits({7, 11}), 0x13},
      {"output nearly full bit", errorBits({11}), 0x12},
      {"alert output nearly full", [](WalkResult& a) { AddAlert(a, 1, 4, 9, 1, 902); }, 0x12},
      {"nearly full beats paper low", errorBits({0, 11}), 0x12},
      {"low paper bit", errorBits({0}), 0x11},
      {"alert paper low", [](WalkResult& a) { AddAlert(a, 1, 4, 8, 1, 807); }, 0x11},
      {"paper low beats toner low", errorBits({0, 2}), 0x11},
      {"low toner bit", errorBits({2}), 0x10},
      {"toner at 10 %", [](WalkResult& a) { SetNumber(a, kColSupplyLevel, 1, 3, 100); }, 0x10},
      {"toner at 11 %", [](WalkResult& a) { SetNumber(a, kColSupplyLevel, 1, 3, 110); }, 0x00},
      {"waste box with 5 % space left is not low toner",
       [](WalkResult& a) { SetNumber(a, kColSupplyLevel, 1, 5, 5); }, 0x00},
      {"alert ink almost empty", [](WalkResult& a) { AddAlert(a, 1, 4, 11, 2, 1105); }, 0x10},
      {"toner low beats warning",
       [](WalkResult& a) {
         // Toner low has the smaller code, 0x10 against 0x1F, yet it wins. The ranking comes from
         // the condition order and not from comparing codes.
         a.columns[kColErrorState].front().text = ErrorBits({2});
         SetNumber(a, kColDeviceStatus, 1, 0, 3);
       },
       0x10},
      {"device warning", [](WalkResult& a) { SetNumber(a, kColDeviceStatus, 1, 0, 3); }, 0x1F},
      {"warning beats warming up",
       [](WalkResult& a) {
         SetNumber(a, kColDeviceStatus, 1, 0, 3);
         SetNumber(a, kColPrinterStatus, 1, 0, 5);
       },
       0x1F},
      {"warming up", [](WalkResult& a) { SetNumber(a, kColPrinterStatus, 1, 0, 5); }, 0x02},
      {"printing", [](WalkResult& a) { SetNumber(a, kColPrinterStatus, 1, 0, 4); }, 0x01},
      {"another device's trouble is not the printer's",
       [](WalkResult& a) {
         // Device 2 is down and has an empty toner, either of which would change the code if rows
         // were read without checking their device index.
         SetNumber(a, kColDeviceStatus, 2, 0, 5);
         AddSupply(a, 2, 1, 3, 3, 100, 0);
       },
       0x00},
  };
  for (const auto& c : cases) {
    // Built anew for every case, because the changes alter the answer in place and would otherwise
    // pile up.
    WalkResult answer = Typical();
    c.change(answer);
    EXPECT_EQ(CodeOf(answer), c.code) << c.name;
  }
}

TEST(MapAnswerTest, RecordOfATypicalPrinter) {
  uint8_t record[kStatusRecordSize];
  readers::StartReaderRecord(record, ReaderSource::Network, 1234);
  MapAnswer(Typical(), record);
  EXPECT_TRUE(IsReaderRecord(record, sizeof record));
  // Compares the whole byte, so an extra flag fails the test as much as a missing one.
  EXPECT_EQ(record[kReaderFlagsOffset],
            kReaderPrinterRowFound | kReaderPageCountReported | kReaderModelReported);
  EXPECT_EQ(record[kReaderDeviceStatusOffset], 2);
  EXPECT_EQ(record[kReaderPrinterStatusOffset], 3);
  EXPECT_EQ(record[kReaderErrorStateLengthOffset], 2);
  EXPECT_EQ(readers::GetLittleEndian32(record + kReaderPageCountOffset), 4242u);
  // Building the string from a pointer reads up to the first zero byte, so this also relies on the
  // model text being terminated within its field.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(record + kReaderModelOffset)),
            "Example Laser 9000");
  ASSERT_EQ(record[kReaderSupplyCountOffset], 6);
  // The four bytes are type, colour, level in percent and flags. The drum's 30000 of 50000 gives
  // 60, and the waste box differs from the other supplies by its receptacle flag.
  const uint8_t supplies[6][4] = {
      {3, kColourBlack, 80, kSupplyClassReported},
      {3, kColourCyan, 80, kSupplyClassReported},
      {3, kColourMagenta, 80, kSupplyClassReported},
      {3, kColourYellow, 80, kSupplyClassReported},
      {4, kColourNone, 60, kSupplyReceptacle | kSupplyClassReported},
      {9, kColourNone, 60, kSupplyClassReported},
  };
  for (size_t i = 0; i < 6; ++i) {
    const uint8_t* s = record + kReaderSuppliesOffset + i * kReaderSupplySize;
    // Comparing vectors checks the four bytes at once and lets a failure print both rows in full.
    EXPECT_EQ(std::vector<uint8_t>(s, s + 4), std::vector<uint8_t>(supplies[i], supplies[i] + 4))
        << "supply " << i;
  }
  ASSERT_EQ(record[kReaderTrayCountOffset], 2);
  // Tray 1 holds 100 of 250 sheets, which is 40 %. Its second byte holds the flags and stays 0, as
  // the tray is neither empty nor missing.
  EXPECT_EQ(record[kReaderTraysOffset], 40);
  EXPECT_EQ(record[kReaderTraysOffset + 1], 0);
  // The level -3 is stored as its own marker, not as a percentage.
  EXPECT_EQ(record[kReaderTraysOffset + kReaderTraySize], kLevelSomeRemaining);
  EXPECT_EQ(record[kReaderAlertSeverityOffset], 0);
  EXPECT_EQ(record[kReaderAlertGroupOffset], 0);
  EXPECT_EQ(record[kReaderAlertShortCodeOffset], 0);
}

TEST(MapAnswerTest, ErrorStateOctetsAsReceived) {
  // The explicit lengths matter: without its length of 3, the last string would end at its leading
  // zero octet and come out empty. An octet that was not received reads as 0, and only the stored
  // length tells it from a real zero.
  const struct {
    std::string octets;
    uint8_t length, first, second;
  } cases[] = {
      {"", 0, 0, 0},
      {std::string(1, '\x80'), 1, 0x80, 0},
      {std::string("\x01\x02", 2), 2, 0x01, 0x02},
      {std::string("\x00\x04\xFF", 3), 2, 0x00, 0x04},  // a third octet is not kept
  };
  for (const auto& c : cases) {
    WalkResult answer = Typical();
    answer.columns[kColErrorState].front().text = c.octets;
    uint8_t record[kStatusRecordSize];
    readers::StartReaderRecord(record, ReaderSource::Network, 0);
    MapAnswer(answer, record);
    EXPECT_EQ(record[kReaderErrorStateLengthOffset], c.length) << c.octets.size();
    EXPECT_EQ(record[kReaderErrorStateOffset], c.first);
    EXPECT_EQ(record[kReaderErrorStateOffset + 1], c.second);
  }
}

// Severity 3 is critical and 4 a warning, so the smaller number is the more severe. The critical
// alert sits in the middle row, so picking the first or the last row would fail.
TEST(MapAnswerTest, MostSevereAlertInTheDetailBytes) {
  WalkResult answer = Typical();
  AddAlert(answer, 1, 4, 8, 1, 807);    // warning: paper low
  AddAlert(answer, 2, 3, 11, 1, 1101);  // critical: toner empty
  AddAlert(answer, 3, 4, 6, 1, 3);      // warning: cover open
  uint8_t record[kStatusRecordSize];
  readers::StartReaderRecord(record, ReaderSource::Network, 0);
  MapAnswer(answer, record);
  EXPECT_EQ(record[kReaderAlertSeverityOffset], 3);
  EXPECT_EQ(readers::GetLittleEndian16(record + kReaderAlertCodeOffset), 1101);
  EXPECT_EQ(record[kReaderAlertGroupOffset], 11);
  // Code 1101 belongs to group 11, whose own codes start from 1100. The remainder 1 is stored with
  // the high bit set, which keeps it apart from the generic code 1.
  EXPECT_EQ(record[kReaderAlertShortCodeOffset], 0x80 | 1);
  // The cover warning gives 0x84, which ranks above the 0x87 of the empty toner, although the
  // toner alert is the more severe one. The code and the alert detail bytes are chosen
  // independently.
  EXPECT_EQ(record[kStatusCodeOffset], 0x84) << "the worst condition, not the worst alert";

  WalkResult small = Typical();
  AddAlert(small, 1, 4, 13, 1, 8);
  // The same array is used again, so it is started afresh to keep the first answer's alert bytes
  // from carrying over.
  readers::StartReaderRecord(record, ReaderSource::Network, 0);
  MapAnswer(small, record);
  EXPECT_EQ(record[kReaderAlertGroupOffset], 13);
  EXPECT_EQ(record[kReaderAlertShortCodeOffset], 8) << "generic codes stand as they are";
}

TEST(MapAnswerTest, TrayFlagsFromLevelsAndAlerts) {
  WalkResult answer = Typical();
  // Tray 3 is known to be empty, while tray 4 reports an unknown level and is named as missing by
  // the alert. The two flags therefore come from different sources.
  Add(answer, kColInputMax, 1, 3, 100);
  Add(answer, kColInputLevel, 1, 3, 0);
  Add(answer, kColInputMax, 1, 4, 100);
  Add(answer, kColInputLevel, 1, 4, -2);
  AddAlert(answer, 1, 3, 8, 4, 801);
  uint8_t record[kStatusRecordSize];
  readers::StartReaderRecord(record, ReaderSource::Network, 0);
  MapAnswer(answer, record);
  ASSERT_EQ(record[kReaderTrayCountOffset], 4);
  // The tray rows run from 1 without gaps, so row 3 is in slot 2 and row 4 in slot 3.
  const uint8_t* tray3 = record + kReaderTraysOffset + 2 * kReaderTraySize;
  const uint8_t* tray4 = record + kReaderTraysOffset + 3 * kReaderTraySize;
  EXPECT_EQ(tray3[0], 0);
  EXPECT_EQ(tray3[1], kTrayEmpty);
  EXPECT_EQ(tray4[0], kLevelUnknown);
  EXPECT_EQ(tray4[1], kTrayMissing);
  // The empty tray 3 adds nothing to the code because trays 1 and 2 still have paper. The missing
  // tray 4 decides it.
  EXPECT_EQ(record[kStatusCodeOffset], 0x88);
}

TEST(MapAnswerTest, ColourFromTheColorantElseTheDescription) {
  // Built from nothing: the printer status row is enough to make device 1 the printer.
  WalkResult answer;
  Add(answer, kColPrinterStatus, 1, 0, 3);
  // With colorant 0 there is no link to a colour name, so the word "Black" in the description
  // decides.
  AddSupply(answer, 1, 1, 5, 3, 100, 50, "Photo Black Ink", 0);
  // Colorant 7 leads to "Light Magenta", which counts as magenta. The description names no colour,
  // so the result can only come from the colorant.
  AddSupply(answer, 1, 2, 5, 3, 100, 50, "Cartridge 2", 7);
  AddText(answer, kColColorantValue, 1, 7, "Light Magenta");
  AddSupply(answer, 1, 3, 5, 3, 100, 50, "Cartridge 3", 8);
  AddText(answer, kColColorantValue, 1, 8, "gray");
  AddSupply(answer, 1, 4, 5, 3, 100, 50, "Cartridge 4", 0);
  uint8_t record[kStatusRecordSize];
  readers::StartReaderRecord(record, ReaderSource::Network, 0);
  MapAnswer(answer, record);
  // The name "gray" was reported but matches none of the record's colours, which gives other. The
  // last supply has no colorant and no colour in its description, which gives none.
  const uint8_t expected[] = {kColourBlack, kColourMagenta, kColourOther, kColourNone};
  for (size_t i = 0; i < 4; ++i)
    EXPECT_EQ(record[kReaderSuppliesOffset + i * kReaderSupplySize + 1], expected[i]) << i;
}

TEST(MapAnswerTest, AtMostEightSuppliesKeptButEveryOneCounts) {
  WalkResult answer;
  Add(answer, kColPrinterStatus, 1, 0, 3);
  // Nine toners of equal rank leave row 9 without a slot. It is the only empty one, so the code is
  // right only if the supplies are judged before the list is cut.
  for (uint32_t row = 1; row <= 9; ++row) AddSupply(answer, 1, row, 3, 3, 100, row == 9 ? 0 : 50);
  for (uint32_t row = 1; row <= 6; ++row) {
    Add(answer, kColInputMax, 1, row, 100);
    Add(answer, kColInputLevel, 1, row, 50);
  }
  uint8_t record[kStatusRecordSize];
  readers::StartReaderRecord(record, ReaderSource::Network, 0);
  MapAnswer(answer, record);
  EXPECT_EQ(record[kReaderSupplyCountOffset], kReaderMaxSupplies);
  EXPECT_EQ(record[kReaderTrayCountOffset], kReaderMaxTrays);
  EXPECT_EQ(record[kStatusCodeOffset], 0x87) << "the ninth toner is empty";
  // This answer has no description at all, and the last byte of the model field still has to be
  // the terminator.
  EXPECT_EQ(record[kReaderModelOffset + kReaderModelSize - 1], 0);
}

// The record's eight slots keep the marking agents first, then what is low
// or empty, then the rest, each in index order; the code still comes from
// every supply.
TEST(MapAnswerTest, SupplySlotsKeepWhatMattersFirst) {
  struct Supply {
    int type, cls, max, level;
  };
  // A healthy level (50) is told apart by its row, so that a slot shows
  // which row it holds.
  const auto Level = [](const Supply& supply, uint32_t row) {
    // A 50 in the table becomes 30 + row, for example 37 for row 7. The rows used here give 31 to
    // 41, well above the 10 % at which a toner counts as low, so the substitution changes neither
    // the order nor the code.
    return supply.level == 50 ? static_cast<int>(30 + row) : supply.level;
  };
  // The first four are supply types, the last two are supply classes. A value of 3 or 4 can be
  // either, depending on its place in the row.
  constexpr int kToner = 3, kWaste = 4, kDrum = 9, kFuser = 15, kConsumed = 3, kFilled = 4;
  const struct {
    const char* what;
    std::vector<Supply> supplies;
    // Row numbers start at 1. In the second case toner row 10 leads, the worn drum 8 and the full
    // box 9 follow, then the healthy drums 1 to 5, and rows 6 and 7 get no slot.
    std::vector<uint32_t> rows;  // the rows the slots hold, in order
    // Place in the list and code follow different rules: in the last case the drum at 8 % moves
    // ahead of the healthy fuser, yet the code stays ready, because a low drum is not a condition
    // of its own.
    uint8_t code;
  } kCases[] = {
      {"ten supplies, toners last: toners first, the others in index order",
       {{kWaste, kFilled, 100, 50},
        {kDrum, kConsumed, 100, 50},
        {kDrum, kConsumed, 100, 50},
        {kDrum, kConsumed, 100, 50},
        {kDrum, kConsumed, 100, 50},
        {kFuser, kConsumed, 100, 50},
        {kToner, kConsumed, 100, 50},
        {kToner, kConsumed, 100, 50},
        {kToner, kConsumed, 100, 50},
        {kToner, kConsumed, 100, 50}},
       {7, 8, 9, 10, 1, 2, 3, 4},
       kCodeReady},
      {"a worn drum and a full waste box come before the healthy parts",
       {{kDrum, kConsumed, 100, 50},
        {kDrum, kConsumed, 100, 50},
        {kDrum, kConsumed, 100, 50},
        {kDrum, kConsumed, 100, 50},
        {kDrum, kConsumed, 100, 50},
        {kDrum, kConsumed, 100, 50},
        {kDrum, kConsumed, 100, 50},
        {kDrum, kConsumed, 100, 5},
        {kWaste, kFilled, 100, 0},
        {kToner, kConsumed, 100, 50}},
       {10, 8, 9, 1, 2, 3, 4, 5},
       kCodeServiceRequested},
      {"an empty toner past the eighth slot still decides the code",
       {{kDrum, kConsumed, 100, 50},
        {kDrum, kConsumed, 100, 50},
        {kToner, kConsumed, 100, 50},
        {kToner, kConsumed, 100, 50},
        {kToner, kConsumed, 100, 50},
        {kToner, kConsumed, 100, 50},
        {kToner, kConsumed, 100, 50},
        {kToner, kConsumed, 100, 50},
        {kToner, kConsumed, 100, 50},
        {kToner, kConsumed, 100, 50},
        {kToner, kConsumed, 100, 0}},
       {3, 4, 5, 6, 7, 8, 9, 10},
       kCodeOutOfMarker},
      {"fewer than eight: all of them, toners first",
       {{kFuser, kConsumed, 100, 50}, {kToner, kConsumed, 100, 50}, {kDrum, kConsumed, 100, 8}},
       {2, 3, 1},
       kCodeReady},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    WalkResult answer;
    Add(answer, kColPrinterStatus, 1, 0, 3);
    for (uint32_t row = 1; row <= c.supplies.size(); ++row) {
      const Supply& supply = c.supplies[row - 1];
      AddSupply(answer, 1, row, supply.type, supply.cls, supply.max, Level(supply, row));
    }
    uint8_t record[kStatusRecordSize];
    readers::StartReaderRecord(record, ReaderSource::Network, 0);
    // The optional third argument receives the full reading. In the third case it holds 11
    // supplies while the record keeps 8.
    PrinterReading reading;
    MapAnswer(answer, record, &reading);
    EXPECT_EQ(reading.supplies.size(), c.supplies.size()) << "every row read";
    // Stops the case on a wrong count, since the loop below would otherwise compare slots that
    // were not filled.
    ASSERT_EQ(record[kReaderSupplyCountOffset], c.rows.size());
    for (size_t slot = 0; slot < c.rows.size(); ++slot) {
      const Supply& supply = c.supplies[c.rows[slot] - 1];
      const uint8_t* at = record + kReaderSuppliesOffset + slot * kReaderSupplySize;
      EXPECT_EQ(at[0], supply.type) << "slot " << slot;
      // The type alone cannot tell two drums apart, but the level made from the row can. The
      // capacity is 100 in every case, so the percentage equals the level.
      EXPECT_EQ(at[2], LevelPercent(Level(supply, c.rows[slot]), supply.max)) << "slot " << slot;
    }
    EXPECT_EQ(record[kStatusCodeOffset], c.code);
  }
}

TEST(MapAnswerTest, ThePrintersOwnRowAmongSeveralDevices) {
  // Devices 1 (network), 2 (printer, down), 3 (another printer-like device).
  const struct {
    const char* name;
    // The three ways to recognise the printer, switched on one at a time so that each has to work
    // without the other two.
    bool printerTable, deviceTypes, printerMib;
    uint8_t deviceStatus;
    bool printerFound;
  } cases[] = {
      {"printer table row", true, false, false, 5, true},
      {"device typed hrDevicePrinter", false, true, false, 5, true},
      {"the device the Printer MIB tables name", false, false, true, 5, true},
      {"no printer at all: the first device", false, false, false, 2, false},
  };
  for (const auto& c : cases) {
    WalkResult answer;
    // Device 1 is running and device 2 is down, so choosing the wrong device shows in the status
    // byte, the code and the model name alike.
    Add(answer, kColDeviceStatus, 1, 0, 2);
    Add(answer, kColDeviceStatus, 2, 0, 5);
    AddText(answer, kColDeviceDescr, 1, 0, "Network interface");
    AddText(answer, kColDeviceDescr, 2, 0, "Printer Two");
    if (c.deviceTypes) {
      Add(answer, kColDeviceType, 1, 0, 0);
      Add(answer, kColDeviceType, 2, 0, 1);
    }
    if (c.printerTable) Add(answer, kColPrinterStatus, 2, 0, 3);
    // A toner at 50 % raises no condition. The row only serves to name device 2 through its index.
    if (c.printerMib) AddSupply(answer, 2, 1, 3, 3, 100, 50);
    uint8_t record[kStatusRecordSize];
    readers::StartReaderRecord(record, ReaderSource::Network, 0);
    MapAnswer(answer, record);
    EXPECT_EQ(record[kReaderDeviceStatusOffset], c.deviceStatus) << c.name;
    // Falling back to the first device still fills in its status and description, but leaves this
    // flag clear so that a reader can tell a guess from a printer that was recognised.
    EXPECT_EQ((record[kReaderFlagsOffset] & kReaderPrinterRowFound) != 0, c.printerFound) << c.name;
    EXPECT_EQ(record[kStatusCodeOffset], c.printerFound ? 0x8F : 0x00) << c.name;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(record + kReaderModelOffset)),
              c.printerFound ? "Printer Two" : "Network interface")
        << c.name;
  }
}

TEST(MapAnswerTest, NothingReportedGivesARecordOfUnknowns) {
  uint8_t record[kStatusRecordSize];
  readers::StartReaderRecord(record, ReaderSource::Network, 0);
  // Every column is empty, so the mapping has to cope without a single device row to start from.
  MapAnswer(WalkResult{}, record);
  // The code is the same as for an idle printer. The clear flags and the unknown page count are
  // what show that nothing was reported.
  EXPECT_EQ(record[kStatusCodeOffset], 0x00);
  EXPECT_EQ(record[kReaderFlagsOffset], 0);
  EXPECT_EQ(record[kReaderSupplyCountOffset], 0);
  EXPECT_EQ(readers::GetLittleEndian32(record + kReaderPageCountOffset), kReaderUnknownCount);
}

}  // namespace
}  // namespace qv::net
