// The mapping's rules, each as a table of cases taken from the Printer
// MIB's and the Host Resources MIB's words and from what real printers are
// known to answer; and the walk's handling of rows out of order, errors on
// one column, caps, and a walk cut short.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "common/printer_mib.h"
#include "common/reader_record_layout.h"
#include "readers/common/reader_record.h"
#include "readers/net/network_reader.h"
#include "readers/net/printer_status.h"
#include "tests/readers/net/fake_agent.h"

namespace qv::net {
namespace {

using namespace qv::net::testing;
using Change = std::function<void(WalkResult&)>;

// Each cell goes to device 1, the only device in these answers, so callers give just the row.
// Scalars of the device use row 0.
void Add(WalkResult& answer, ColumnId column, uint32_t row, int64_t number) {
  Cell cell;
  cell.index[0] = 1;
  cell.index[1] = row;
  cell.number = number;
  answer.columns[column].push_back(cell);
}

void AddText(WalkResult& answer, ColumnId column, uint32_t row, std::string text) {
  Cell cell;
  cell.index[0] = 1;
  cell.index[1] = row;
  // The length is read before the text is moved from; after the move it would no longer be
  // reliable.
  cell.number = static_cast<int64_t>(text.size());
  cell.text = std::move(text);
  answer.columns[column].push_back(cell);
}

// Changes cells that exist and adds none: for a row the column lacks, the call does nothing and
// the test would go on with the unchanged answer. Rows must therefore be added first, as Idle does
// for supplies 1 to 4 and trays 1 and 2.
void Set(WalkResult& answer, ColumnId column, uint32_t row, int64_t number) {
  for (Cell& cell : answer.columns[column])
    if (cell.index[1] == row) cell.number = number;
}

// type 0: no type column for the row; cls 0: no class.
void AddSupply(WalkResult& answer, uint32_t row, int type, int cls, int max, int level,
               std::string descr) {
  // Leaving the cell out is how a printer that does not report the value is played; storing a 0
  // would be a reported value instead.
  if (cls) Add(answer, kColSupplyClass, row, cls);
  if (type) Add(answer, kColSupplyType, row, type);
  AddText(answer, kColSupplyDescr, row, std::move(descr));
  Add(answer, kColSupplyMax, row, max);
  Add(answer, kColSupplyLevel, row, level);
}

// An empty name or a type of 0 adds no cell. Levels and capacities go in as given, negative codes
// included: -3 is some paper left, -2 is unknown.
void AddTray(WalkResult& answer, uint32_t row, int max, int level, std::string name = "",
             int type = 0) {
  Add(answer, kColInputMax, row, max);
  Add(answer, kColInputLevel, row, level);
  if (!name.empty()) AddText(answer, kColInputName, row, std::move(name));
  if (type) Add(answer, kColInputType, row, type);
}

// The group and its index together say what the alert is about. Group 11 with index 3 is supply
// row 3, the waste box of Idle; group 8 with index 2 is tray 2. Severity 3 is critical, 4 and 5
// are the two kinds of warning. An empty description adds no cell.
void AddAlert(WalkResult& answer, uint32_t row, int severity, int group, int groupIndex, int code,
              std::string descr = "") {
  Add(answer, kColAlertSeverity, row, severity);
  Add(answer, kColAlertGroup, row, group);
  Add(answer, kColAlertGroupIndex, row, groupIndex);
  Add(answer, kColAlertCode, row, code);
  if (!descr.empty()) AddText(answer, kColAlertDescr, row, std::move(descr));
}

// Builds the two octets of the error state, where bit 0 is the highest bit of the first octet. Bit
// 3 becomes 0x80 >> 3, or 0x10, in octet 0; bit 13 becomes 0x80 >> 5, or 0x04, in octet 1. Bits
// must be 0 to 15, as there are only two octets.
std::string Bits(std::initializer_list<int> bits) {
  std::string octets(2, '\0');
  for (int bit : bits) octets[bit / 8] = static_cast<char>(octets[bit / 8] | (0x80 >> (bit % 8)));
  return octets;
}

// A running, idle printer: black toner (1) at 50 %, cyan toner (2) at
// 50 %, a waste toner box (3) with room, a drum (4), two trays with paper.
WalkResult Idle() {
  // The baseline has to map to ready by itself, so that a case's code comes from its change alone.
  // Its levels are clear of the limits: tray 1 has 200 of 250, well above a tenth, and tray 2 only
  // says that some paper remains, which counts as having paper.
  WalkResult answer;
  Add(answer, kColDeviceType, 0, 1);
  Add(answer, kColDeviceStatus, 0, mib::kDeviceRunning);
  Add(answer, kColPrinterStatus, 0, mib::kPrinterIdle);
  // The cell has to exist even with no bit set, because cases overwrite it through front(), which
  // is undefined on an empty column.
  AddText(answer, kColErrorState, 0, Bits({}));
  AddSupply(answer, 1, 3, 3, 100, 50, "Black Toner");
  AddSupply(answer, 2, 3, 3, 100, 50, "Cyan Toner");
  // For a receptacle the level is the room left, so 80 means nearly empty and 0 would mean full,
  // the reverse of a toner's trouble.
  AddSupply(answer, 3, 4, 4, 100, 80, "Waste Toner Box");
  AddSupply(answer, 4, 9, 3, 100, 80, "Drum");
  AddTray(answer, 1, 250, 200, "Tray 1");
  AddTray(answer, 2, 500, -3, "Tray 2");
  return answer;
}

// Maps the answer into a new record and gives back the status code alone. Pass a reading to see
// the supplies and trays behind the code.
uint8_t CodeOf(const WalkResult& answer, PrinterReading* reading = nullptr) {
  uint8_t record[kStatusRecordSize];
  readers::StartReaderRecord(record, ReaderSource::Network, 0);
  MapAnswer(answer, record, reading);
  return record[kStatusCodeOffset];
}

// The change is applied to a new Idle answer, and the code is what the whole answer then maps to.
struct Case {
  const char* name;
  Change change;
  uint8_t code;
};

void Check(const Case* cases, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    WalkResult answer = Idle();
    cases[i].change(answer);
    EXPECT_EQ(CodeOf(answer), cases[i].code) << cases[i].name;
  }
}
// Takes the count from the array's type, so a table can grow without a number to keep in step. The
// call inside has two arguments and so picks the other overload.
template <size_t N>
void Check(const Case (&cases)[N]) {
  Check(cases, N);
}

// Each case relies on the levels in Idle being harmless, so the alert alone must bring the code
// about. The alert's code decides whether it is a state: 3 on a cover says open and counts, 4 says
// closed and leaves the printer ready.
TEST(PrinterRulesTest, BinaryChangeEventsAreStates) {
  // Severity 5 describes a state of the subunit that lasts until cleared;
  // severity 4, a single event by the MIB, is what printers use for
  // lasting conditions too.
  const Case cases[] = {
      {"toner almost empty, binary change", [](WalkResult& a) { AddAlert(a, 1, 5, 11, 1, 1104); },
       kCodeMarkerLow},
      {"paper low, binary change", [](WalkResult& a) { AddAlert(a, 1, 5, 8, 1, 807); },
       kCodePaperLow},
      {"tray missing, binary change", [](WalkResult& a) { AddAlert(a, 1, 5, 8, 2, 801); },
       kCodeSupplyMissing},
      {"output almost full, binary change", [](WalkResult& a) { AddAlert(a, 1, 5, 9, 1, 902); },
       kCodeOutputNearlyFull},
      {"cover open, binary change", [](WalkResult& a) { AddAlert(a, 1, 5, 6, 1, 3); },
       kCodeCoverOpen},
      {"jam, unary", [](WalkResult& a) { AddAlert(a, 1, 4, 13, 1, 8); }, kCodePaperJam},
      {"every tray empty by binary-change alerts",
       [](WalkResult& a) {
         // The levels still say that both trays have paper, so the alerts have to outweigh them.
         // One alert per tray is needed: with the one on tray 1 alone, the next case stays ready.
         AddAlert(a, 1, 5, 8, 1, 808);
         AddAlert(a, 2, 5, 8, 2, 808);
       },
       kCodeOutOfPaper},
      {"one tray empty by alert, the other has paper",
       [](WalkResult& a) { AddAlert(a, 1, 5, 8, 1, 808); }, kCodeReady},
      {"a cover closed is an event, not a state", [](WalkResult& a) { AddAlert(a, 1, 5, 6, 1, 4); },
       kCodeReady},
  };
  Check(cases);
}

// The same code leads to different results by the subunit it names. Code 13, empty, on supply row
// 1 is a toner run out; on row 3, the waste box, it is no trouble; on row 9, which Idle lacks, the
// supply's kind is unknown and the result is a call for service.
TEST(PrinterRulesTest, GeneralAlertCodesMeanTheSameInEveryGroup) {
  const Case cases[] = {
      {"subunitEmpty on a toner", [](WalkResult& a) { AddAlert(a, 1, 3, 11, 1, 13); },
       kCodeOutOfMarker},
      {"subunitAlmostEmpty on a toner", [](WalkResult& a) { AddAlert(a, 1, 4, 11, 2, 12); },
       kCodeMarkerLow},
      {"subunitFull on the waste box", [](WalkResult& a) { AddAlert(a, 1, 3, 11, 3, 15); },
       kCodeServiceRequested},
      {"subunitAlmostFull on the waste box", [](WalkResult& a) { AddAlert(a, 1, 4, 11, 3, 14); },
       kCodeWarning},
      {"subunitEmpty on the waste box is no trouble",
       [](WalkResult& a) { AddAlert(a, 1, 4, 11, 3, 13); }, kCodeReady},
      {"subunitLifeOver on the drum", [](WalkResult& a) { AddAlert(a, 1, 3, 11, 4, 11); },
       kCodeServiceRequested},
      {"subunitLifeAlmostOver on the drum", [](WalkResult& a) { AddAlert(a, 1, 4, 11, 4, 10); },
       kCodeWarning},
      {"subunitMissing on a toner", [](WalkResult& a) { AddAlert(a, 1, 3, 11, 1, 9); },
       kCodeSupplyMissing},
      {"subunitEmpty on an unknown supply row", [](WalkResult& a) { AddAlert(a, 1, 3, 11, 9, 13); },
       kCodeServiceRequested},
      {"subunitFull on an output bin", [](WalkResult& a) { AddAlert(a, 1, 3, 9, 1, 15); },
       kCodeOutputFull},
      {"subunitAlmostFull on an output bin", [](WalkResult& a) { AddAlert(a, 1, 4, 9, 1, 14); },
       kCodeOutputNearlyFull},
      {"subunitAlmostEmpty on a tray", [](WalkResult& a) { AddAlert(a, 1, 4, 8, 1, 12); },
       kCodePaperLow},
      {"subunitEmpty on both trays",
       [](WalkResult& a) {
         // Out of paper needs an alert for each of the two regular trays, whatever their levels
         // say.
         AddAlert(a, 1, 3, 8, 1, 13);
         AddAlert(a, 2, 3, 8, 2, 13);
       },
       kCodeOutOfPaper},
      {"subunitOpened on a cover", [](WalkResult& a) { AddAlert(a, 1, 3, 6, 1, 18); },
       kCodeCoverOpen},
      {"subunitOpened on a tray: the tray is out",
       [](WalkResult& a) { AddAlert(a, 1, 3, 8, 1, 18); }, kCodeSupplyMissing},
      {"subunitOffline on the printer", [](WalkResult& a) { AddAlert(a, 1, 3, 5, 1, 22); },
       kCodeOffline},
      {"subunitOffline on a tray, critical", [](WalkResult& a) { AddAlert(a, 1, 3, 8, 1, 22); },
       kCodeDown},
      {"subunitWarmingUp", [](WalkResult& a) { AddAlert(a, 1, 4, 10, 1, 24); }, kCodeWarmingUp},
      // Critical failures stop the printer: down; as warnings, a call for service.
      {"fuser under temperature, critical", [](WalkResult& a) { AddAlert(a, 1, 3, 10, 1, 1001); },
       kCodeDown},
      {"fuser thermistor failure, critical", [](WalkResult& a) { AddAlert(a, 1, 3, 10, 1, 1004); },
       kCodeDown},
      {"fuser over temperature, warning", [](WalkResult& a) { AddAlert(a, 1, 4, 10, 1, 1002); },
       kCodeServiceRequested},
      {"subunitUnrecoverableFailure", [](WalkResult& a) { AddAlert(a, 1, 3, 5, 1, 30); },
       kCodeDown},
      {"subunitMotorFailure", [](WalkResult& a) { AddAlert(a, 1, 3, 13, 1, 33); }, kCodeDown},
      {"tray elevation failure", [](WalkResult& a) { AddAlert(a, 1, 3, 8, 1, 812); }, kCodeDown},
      {"waiting for paper of a size it lacks", [](WalkResult& a) { AddAlert(a, 1, 3, 8, 1, 813); },
       kCodeOutOfPaper},
      {"a manual feed request, as a warning", [](WalkResult& a) { AddAlert(a, 1, 4, 8, 1, 810); },
       kCodeWarning},
      {"an event of any severity is no state", [](WalkResult& a) { AddAlert(a, 1, 3, 5, 1, 503); },
       kCodeReady},
  };
  Check(cases);
}

// The description stands in where the type tells nothing, but a reported type is written to the
// record unchanged. "Black Toner" of type 2 at 5 of 100 is low toner by its description, yet the
// record keeps 2. "Matte Black" has no telling word, so there type 35 decides.
TEST(PrinterRulesTest, ASupplyWithoutATypeIsKnownByItsDescription) {
  const struct {
    const char* description;
    int type;  // 0: none reported
    int level;
    uint8_t code;
    uint8_t recordType;
    bool receptacle;
  } cases[] = {
      {"Black Toner", 0, 0, kCodeOutOfMarker, 3, false},
      {"Toner (Cyan)", 0, 5, kCodeMarkerLow, 3, false},
      {"Black Cartridge HP CF410A", 0, 5, kCodeMarkerLow, 21, false},
      {"Canon Cartridge 719/719H", 0, 0, kCodeOutOfMarker, 21, false},
      {"Cyan Ink Supply Unit", 0, 8, kCodeMarkerLow, 5, false},
      {"Drum Cartridge (Black)", 0, 5, kCodeReady, 9, false},
      {"Drum Unit", 0, 0, kCodeServiceRequested, 9, false},
      {"Developer Cartridge (Black)", 0, 5, kCodeReady, 10, false},
      {"Waste Toner Box", 0, 0, kCodeServiceRequested, 4, true},
      {"Waste Toner Container", 0, 5, kCodeReady, 4, true},
      {"CANON Waste Ink Tank", 0, 0, kCodeServiceRequested, 8, true},
      {"Fuser Unit", 0, 0, kCodeServiceRequested, 15, false},
      {"Transfer Belt Cleaner", 0, 5, kCodeReady, 20, false},
      {"Ozone Filter", 0, 5, kCodeReady, 2, false},
      {"Tray 1 Roller", 1, 5, kCodeReady, 1, false},
      {"Black Toner", 2, 5, kCodeMarkerLow, 2, false},    // "unknown" is reported and kept
      {"Black Toner", 99, 5, kCodeMarkerLow, 99, false},  // a type the MIB lacks, kept
      {"Matte Black", 35, 5, kCodeMarkerLow, 35, false},
      {"Matte Black", 36, 0, kCodeOutOfMarker, 36, false},
  };
  for (const auto& c : cases) {
    WalkResult answer;
    // The answer does not start from Idle, because the supply under test must be the first in the
    // record, where the checks below look.
    Add(answer, kColPrinterStatus, 0, mib::kPrinterIdle);
    // Class 0 leaves the class column out, so whether the supply is a receptacle has to come from
    // its type or description too.
    AddSupply(answer, 1, c.type, 0, 100, c.level, c.description);
    uint8_t record[kStatusRecordSize];
    readers::StartReaderRecord(record, ReaderSource::Network, 0);
    MapAnswer(answer, record);
    EXPECT_EQ(record[kStatusCodeOffset], c.code) << c.description;
    // A supply's entry starts with its type; the flags are in its fourth byte, at offset 3.
    EXPECT_EQ(record[kReaderSuppliesOffset], c.recordType) << c.description;
    EXPECT_EQ((record[kReaderSuppliesOffset + 3] & kSupplyReceptacle) != 0, c.receptacle)
        << c.description;
  }
}

TEST(PrinterRulesTest, PaperLowEmptyAndTraysThatDoNotCount) {
  // Empties both regular trays of Idle. Lambdas in the table hold a reference to it, so it has to
  // live as long as the table is in use.
  auto regularEmpty = [](WalkResult& a) {
    Set(a, kColInputLevel, 1, 0);
    Set(a, kColInputLevel, 2, 0);
  };
  // The limit for low includes the tenth itself: 25 of 250 is low, 26 is not. One low tray is
  // enough, since tray 2 only says that some remains.
  const Case cases[] = {
      {"a tenth of the capacity is low", [](WalkResult& a) { Set(a, kColInputLevel, 1, 25); },
       kCodePaperLow},
      {"just above a tenth is not", [](WalkResult& a) { Set(a, kColInputLevel, 1, 26); },
       kCodeReady},
      {"55 of 550 on three trays",
       [](WalkResult& a) {
         // The three columns are emptied together, or the names of the old trays would stay beside
         // the new rows.
         a.columns[kColInputMax].clear();
         a.columns[kColInputLevel].clear();
         a.columns[kColInputName].clear();
         // 55 of 550 is exactly a tenth. The empty trays added next do not make it out of paper,
         // because these three still hold some.
         for (uint32_t row = 1; row <= 3; ++row) AddTray(a, row, 550, 55);
         AddTray(a, 4, 550, 0);
         AddTray(a, 5, 100, 0, "Bypass Tray");
       },
       kCodePaperLow},
      {"one tray empty, the other has paper", [](WalkResult& a) { Set(a, kColInputLevel, 1, 0); },
       kCodeReady},
      {"every tray empty", regularEmpty, kCodeOutOfPaper},
      {"every tray empty; a manual tray by prtInputType has some",
       [&](WalkResult& a) {
         // The name says nothing here, so the type alone has to keep this tray from counting as
         // paper.
         regularEmpty(a);
         AddTray(a, 3, 100, -3, "Tray 3", mib::kInputSheetFeedManual);
       },
       kCodeOutOfPaper},
      {"every tray empty; the MP tray by its name has some",
       [&](WalkResult& a) {
         // With no type reported, the name decides that the tray is a manual one.
         regularEmpty(a);
         AddTray(a, 3, 100, 50, "MP Tray");
       },
       kCodeOutOfPaper},
      {"every tray empty; a Multi-Purpose Tray has some",
       [&](WalkResult& a) {
         regularEmpty(a);
         AddTray(a, 3, 100, 50, "Multi-Purpose Tray");
       },
       kCodeOutOfPaper},
      {"every tray empty; \"Auto Select\" of unknown level",
       [&](WalkResult& a) {
         // This row is a choice offered by the printer and no tray. If it counted, its unknown
         // level would keep the printer from being out of paper.
         regularEmpty(a);
         AddTray(a, 3, -2, -2, "Auto Select");
       },
       kCodeOutOfPaper},
      {"every tray empty; a row of no known capacity",
       [&](WalkResult& a) {
         // The level claims that some remains, but without a known capacity the row does not count
         // against the empty trays.
         regularEmpty(a);
         AddTray(a, 3, -2, -3, "Tray 3");
       },
       kCodeOutOfPaper},
      {"a tray typed automatic counts whatever its name",
       [&](WalkResult& a) {
         // A reported type outranks the name: type 4 makes "Bypass" a regular tray, and its paper
         // keeps the printer ready.
         regularEmpty(a);
         AddTray(a, 3, 100, -3, "Bypass", 4);
       },
       kCodeReady},
      {"the only regular tray empty, the manual one empty too",
       [](WalkResult& a) {
         // The new trays use rows 1 and 2 again, so the old cells have to go first or each row
         // would be there twice.
         a.columns[kColInputMax].clear();
         a.columns[kColInputLevel].clear();
         a.columns[kColInputName].clear();
         AddTray(a, 1, 500, 0, "1st Cassette");
         AddTray(a, 2, 100, 0, "Bypass");
       },
       kCodeOutOfPaper},
      {"an empty manual tray beside a tray with paper",
       [](WalkResult& a) { AddTray(a, 3, 100, 0, "MANUAL TRAY"); }, kCodeReady},
      {"a manual tray nearly empty is not paper low",
       [](WalkResult& a) { AddTray(a, 3, 100, 5, "Manual Paper"); }, kCodeReady},
      {"an empty-tray alert on the manual tray",
       [](WalkResult& a) {
         // The alert names tray 3, which does not count because it is manual, so even an alert
         // saying empty leaves the printer ready.
         AddTray(a, 3, 100, -3, "MP TRAY");
         AddAlert(a, 1, 3, 8, 3, 808);
       },
       kCodeReady},
      {"the tray-empty bit with no trays reported",
       [](WalkResult& a) {
         // The names stay, but without capacities or levels there is no tray to judge. Bit 13 then
         // decides alone.
         a.columns[kColInputMax].clear();
         a.columns[kColInputLevel].clear();
         a.columns[kColErrorState].front().text = Bits({13});
       },
       kCodeOutOfPaper},
  };
  Check(cases);

  // Trays left out of the verdict are still listed in the reading, with flags that say why. The
  // manual tray is marked empty as well, though its being empty changes no code.
  WalkResult answer = Idle();
  AddTray(answer, 3, 100, 0, "MP Tray");
  AddTray(answer, 4, -2, -2, "Auto Select");
  PrinterReading reading;
  CodeOf(answer, &reading);
  // Readings follow the rows from index 0, so trays[2] is row 3. The assertion stops the test
  // before an index could pass the end.
  ASSERT_EQ(reading.trays.size(), 4u);
  EXPECT_TRUE(reading.trays[2].manual);
  EXPECT_TRUE(reading.trays[2].empty);
  EXPECT_TRUE(reading.trays[3].placeholder);
  EXPECT_FALSE(reading.trays[0].manual || reading.trays[0].placeholder);
}

// A device that is down is taken as warming up when the printer says so, and as down otherwise. A
// device in warning outranks a printer that is printing. Values outside the MIB, such as 7 and 9,
// count as no trouble.
TEST(PrinterRulesTest, DeviceAndPrinterStatusTogether) {
  const struct {
    int64_t device, printer;  // 0: not reported
    uint8_t code;
  } cases[] = {
      {mib::kDeviceRunning, mib::kPrinterIdle, kCodeReady},
      {mib::kDeviceRunning, mib::kPrinterOther, kCodeReady},  // standby
      {mib::kDeviceRunning, mib::kPrinterPrinting, kCodePrinting},
      {mib::kDeviceRunning, mib::kPrinterWarmup, kCodeWarmingUp},
      {mib::kDeviceDown, mib::kPrinterWarmup, kCodeWarmingUp},  // moving on-line
      {mib::kDeviceDown, mib::kPrinterIdle, kCodeDown},
      {mib::kDeviceDown, mib::kPrinterOther, kCodeDown},  // off-line
      {mib::kDeviceDown, 0, kCodeDown},
      {mib::kDeviceTesting, mib::kPrinterIdle, kCodeWarmingUp},
      {mib::kDeviceTesting, 0, kCodeWarmingUp},
      {mib::kDeviceWarning, mib::kPrinterIdle, kCodeWarning},
      {mib::kDeviceWarning, mib::kPrinterPrinting, kCodeWarning},
      {mib::kDeviceUnknown, mib::kPrinterIdle, kCodeReady},
      {0, mib::kPrinterPrinting, kCodePrinting},
      {7, 9, kCodeReady},  // values the MIB does not define
  };
  for (const auto& c : cases) {
    WalkResult answer = Idle();
    // Idle's own values are removed so that a 0 in the table means the printer did not report the
    // value. Adding a second cell instead would leave the first one in place.
    answer.columns[kColDeviceStatus].clear();
    answer.columns[kColPrinterStatus].clear();
    if (c.device) Add(answer, kColDeviceStatus, 0, c.device);
    if (c.printer) Add(answer, kColPrinterStatus, 0, c.printer);
    EXPECT_EQ(CodeOf(answer), c.code) << c.device << "/" << c.printer;
  }
}

TEST(PrinterRulesTest, OutputBins) {
  const struct {
    int64_t max, remaining;
    uint8_t code;
  } cases[] = {
      {500, 0, kCodeOutputFull}, {-2, 0, kCodeOutputFull},  // no room left, whatever the capacity
      {500, -3, kCodeReady},                                // some space left
      {500, 120, kCodeReady},    {500, -2, kCodeReady},
      {0, 0, kCodeReady},  // a bin of no capacity is no bin to fill
  };
  // Idle has no output bin, so the one added here alone decides the code. No room left means full
  // even when the capacity is unknown (-2); with a capacity of 0 the row is no bin and the same 0
  // means nothing.
  for (const auto& c : cases) {
    WalkResult answer = Idle();
    Add(answer, kColOutputMax, 1, c.max);
    Add(answer, kColOutputRemaining, 1, c.remaining);
    EXPECT_EQ(CodeOf(answer), c.code) << c.remaining << " of " << c.max;
  }
}

TEST(PrinterRulesTest, LevelsOfZeroAndOne) {
  // A level of 0 is trusted by itself only with a known capacity. With capacity -2 it needs a
  // second witness, the error bit or an alert on that very supply; otherwise the row is taken as
  // stale.
  const Case cases[] = {
      {"a stale toner row at 0 of unknown capacity while printing",
       [](WalkResult& a) {
         // Printing is set so that a wrong verdict on the stale row would show as a changed code.
         Set(a, kColPrinterStatus, 0, mib::kPrinterPrinting);
         // Row 5 is new, after the four supplies of Idle, whose black toner still stands at 50.
         AddSupply(a, 5, 3, 3, -2, 0, "Black Toner Cartridge");
       },
       kCodePrinting},
      {"0 of unknown capacity, and the noToner bit",
       [](WalkResult& a) {
         AddSupply(a, 5, 3, 3, -2, 0, "Black Toner");
         // Bit 3 says there is no toner, which confirms the 0 of the row just added.
         a.columns[kColErrorState].front().text = Bits({3});
       },
       kCodeOutOfMarker},
      {"0 of unknown capacity, and an alert on it",
       [](WalkResult& a) {
         AddSupply(a, 5, 3, 3, -2, 0, "Black Toner");
         // The index 5 ties the alert to the supply in row 5.
         AddAlert(a, 1, 3, 11, 5, 1101);
       },
       kCodeOutOfMarker},
      {"0 of a known capacity is empty", [](WalkResult& a) { Set(a, kColSupplyLevel, 1, 0); },
       kCodeOutOfMarker},
      {"1 of 100 is low", [](WalkResult& a) { Set(a, kColSupplyLevel, 1, 1); }, kCodeMarkerLow},
      {"1 of 100 with the device in warning",
       [](WalkResult& a) {
         Set(a, kColSupplyLevel, 1, 1);
         // The low toner explains the device's warning, so the code names the cause and not a
         // general warning.
         Set(a, kColDeviceStatus, 0, mib::kDeviceWarning);
       },
       kCodeMarkerLow},
      {"1 of 100 and an alert saying empty",
       [](WalkResult& a) {
         Set(a, kColSupplyLevel, 1, 1);
         // The level alone would be low; the alert's stronger word, empty, wins.
         AddAlert(a, 1, 3, 11, 1, 13);
       },
       kCodeOutOfMarker},
      {"a waste box at 0 of unknown capacity is not full",
       [](WalkResult& a) {
         // With a known capacity a waste box at 0 is full and calls for service. Without one, the
         // 0 proves nothing.
         Set(a, kColSupplyMax, 3, -2);
         Set(a, kColSupplyLevel, 3, 0);
       },
       kCodeReady},
  };
  Check(cases);
}

// Each level is related to its capacity and also kept raw. More than the capacity is cut to 100,
// as with 150 of 100, and 1 of 100000, only 0.001 %, is lifted to 1 because 0 would mean empty.
// The negative codes give no figure at all.
TEST(PrinterRulesTest, LevelsThatDoNotMeanWhatTheySay) {
  const struct {
    int64_t level, capacity;
    uint8_t percent;
  } cases[] = {
      {150, 100, 100},  // more than the capacity
      {60000, 100, 100},
      {-3, 100, kLevelSomeRemaining},  // never a figure such as 50
      {-3, -2, kLevelSomeRemaining},
      {-100, 100, kLevelUnknown},  // a value the MIB does not define
      {-2, 100, kLevelUnknown},
      {-1, 100, kLevelUnknown},
      {9, -2, kLevelUnknown},  // no capacity to relate it to
      {5, 0, kLevelUnknown},
      {10, 100, 10},  // steps of 100, 10 and 1
      {1, 100, 1},
      {1, 100000, 1},  // a little left never rounds to empty
      {0, 100, 0},
  };
  for (const auto& c : cases) {
    WalkResult answer = Idle();
    // Row 2 is the cyan toner, which the reading lists second, at index 1.
    Set(answer, kColSupplyLevel, 2, c.level);
    Set(answer, kColSupplyMax, 2, c.capacity);
    PrinterReading reading;
    CodeOf(answer, &reading);
    ASSERT_EQ(reading.supplies.size(), 4u);
    const SupplyReading& cyan = reading.supplies[1];
    EXPECT_EQ(cyan.percent, c.percent) << c.level << " of " << c.capacity;
    EXPECT_EQ(cyan.level, c.level) << "the raw level is kept";
    EXPECT_EQ(cyan.capacity, c.capacity) << "the raw capacity is kept";
  }
  // A printer that answers -3 for every level is in no trouble.
  WalkResult answer = Idle();
  // That covers the waste box and the drum as well as both toners; some remaining is no trouble
  // for any of them.
  for (uint32_t row = 1; row <= 4; ++row) Set(answer, kColSupplyLevel, row, -3);
  EXPECT_EQ(CodeOf(answer), kCodeReady);
}

TEST(PrinterRulesTest, AsleepIsNotAtFault) {
  // Sleep takes away the general warning or fault, never a definite cause such as low toner or an
  // open cover. It is known by code 23, by 40000, or by a word in the text, but the text counts
  // only when the alert's code is not a defined one: a jam (8) whose text mentions sleep stays a
  // jam.
  const Case cases[] = {
      {"subunitPowerSaver with the device in warning",
       [](WalkResult& a) {
         // By itself a device in warning gives the warning code, so the power saver alert has to
         // cancel it.
         Set(a, kColDeviceStatus, 0, mib::kDeviceWarning);
         AddAlert(a, 1, 4, 5, 1, 23);
       },
       kCodeReady},
      {"a vendor's sleep code, critical", [](WalkResult& a) { AddAlert(a, 1, 3, 5, 1, 40000); },
       kCodeReady},
      {"a vendor's sleep code with the device in warning",
       [](WalkResult& a) {
         Set(a, kColDeviceStatus, 0, mib::kDeviceWarning);
         // The alert is in group 1 with index 0, so the sleep code has to be known by its number,
         // whatever subunit it is filed under.
         AddAlert(a, 1, 4, 1, 0, 40000);
       },
       kCodeReady},
      {"an alert whose text says Sleep", [](WalkResult& a) { AddAlert(a, 1, 4, 5, 1, 1, "Sleep"); },
       kCodeReady},
      {"an alert whose text says Energy Saver, critical",
       [](WalkResult& a) { AddAlert(a, 1, 3, 5, 1, 31500, "Energy Saver Mode"); }, kCodeReady},
      {"Energiesparen", [](WalkResult& a) { AddAlert(a, 1, 4, 5, 1, 2, "Energiesparen"); },
       kCodeReady},
      {"standby with the device in warning and an undefined warning",
       [](WalkResult& a) {
         Set(a, kColPrinterStatus, 0, mib::kPrinterOther);
         AddAlert(a, 1, 4, 5, 1, 31500);
       },
       kCodeReady},
      {"asleep, and toner low: the cause stays",
       [](WalkResult& a) {
         AddAlert(a, 1, 4, 5, 1, 23);
         // Bit 2 reports low toner, a cause that being asleep does not explain.
         a.columns[kColErrorState].front().text = Bits({2});
       },
       kCodeMarkerLow},
      {"asleep, and a cover open",
       [](WalkResult& a) {
         AddAlert(a, 1, 4, 5, 1, 23);
         // A second alert in its own row; the sleep alert in row 1 must not hide it.
         AddAlert(a, 2, 3, 6, 1, 3);
       },
       kCodeCoverOpen},
      {"an undefined critical alert is a fault",
       [](WalkResult& a) { AddAlert(a, 1, 3, 5, 1, 31500); }, kCodeDown},
      {"an undefined warning is a warning", [](WalkResult& a) { AddAlert(a, 1, 4, 5, 1, 31500); },
       kCodeWarning},
      {"an undefined binary change event is a warning",
       [](WalkResult& a) { AddAlert(a, 1, 5, 5, 1, 31500); }, kCodeWarning},
      {"an undefined alert of severity other",
       [](WalkResult& a) { AddAlert(a, 1, 1, 5, 1, 31500); }, kCodeReady},
      {"a sleep word in a defined alert's text changes nothing",
       [](WalkResult& a) { AddAlert(a, 1, 3, 13, 1, 8, "Jam while leaving sleep"); },
       kCodePaperJam},
  };
  Check(cases);
}

// --- The walk --------------------------------------------------------------

// An answer to the walk's next request that gives, for each column in
// rows, those rows in that order and then ends it; every other column
// asked is ended at once.
SnmpResponse Answer(PrinterWalk& walk, ColumnId column, const std::vector<uint32_t>& rows,
                    std::vector<std::string>& storage) {
  // The walk is asked for its request first, so that the bindings match the names it waits for.
  // The response can only be absorbed by that same walk, before it makes another request.
  Oid names[PrinterWalk::kMaxRequestNames];
  uint8_t tag = 0;
  int32_t nonRepeaters = 0, repetitions = 0;
  const size_t count = walk.NextRequest(names, &tag, &nonRepeaters, &repetitions);
  SnmpResponse response;
  // The bindings' values are read from the bytes of these strings. Should the vector grow and move
  // its strings, values already handed out would point at old memory, so the room is set aside at
  // once; 256 bindings are the limit. The vector must also outlive the response.
  storage.reserve(256);
  auto binding = [&](const Oid& name, uint8_t valueTag, std::string contents) {
    storage.push_back(std::move(contents));
    VarBind b;
    b.name = name;
    b.tag = valueTag;
    b.value =
        BerReader(reinterpret_cast<const uint8_t*>(storage.back().data()), storage.back().size());
    return b;
  };
  // A name outside the asked columns; getting it for a column tells the walk that the column has
  // ended.
  const Oid end{1, 3, 6, 1, 4, 1, 99};
  for (int32_t i = 0; i < nonRepeaters; ++i)
    response.varBinds.push_back(binding(end, kTagInteger, Integer(0).contents));
  // A bulk answer runs repetition by repetition, with one binding for each repeated name in turn.
  // The loop goes one past the last row so that the column itself gets its ending: four rows make
  // five repetitions.
  for (size_t r = 0; r <= rows.size(); ++r) {
    for (size_t i = static_cast<size_t>(nonRepeaters); i < count; ++i) {
      // The name asked is the column's prefix itself at the start of the column and lies below it
      // once rows have been read.
      const bool ours =
          names[i].IsBelow(Column(column).prefix) || names[i] == Column(column).prefix;
      if (ours && r < rows.size()) {
        Oid name = Column(column).prefix;
        name.Append(1);
        name.Append(rows[r]);
        // The value is ten times the row, so that a value attached to the wrong row would show:
        // row 3 carries 30.
        response.varBinds.push_back(binding(name, kTagInteger, Integer(rows[r] * 10).contents));
      } else {
        response.varBinds.push_back(binding(end, kTagInteger, Integer(0).contents));
      }
    }
  }
  return response;
}

std::vector<uint32_t> RowsOf(const PrinterWalk& walk, ColumnId column) {
  std::vector<uint32_t> rows;
  for (const Cell& cell : walk.result()[column]) rows.push_back(cell.index[1]);
  return rows;
}

TEST(PrinterWalkRulesTest, RowsOutOfOrderArePlacedByTheirIndex) {
  std::vector<std::string> storage;
  PrinterWalk walk(SnmpVersion::V2c);
  // 3, 1, 1 (again), 2: the column is not cut at the first lower row.
  ASSERT_EQ(walk.Absorb(Answer(walk, kColSupplyLevel, {3, 1, 1, 2}, storage)),
            AbsorbResult::Continue);
  // Four rows were given and three are kept, sorted; the repeated row 1 adds no second cell.
  EXPECT_EQ(RowsOf(walk, kColSupplyLevel), (std::vector<uint32_t>{1, 2, 3}));
  // The one answer ended every column, so nothing is left to ask and nothing was lost.
  EXPECT_TRUE(walk.Done());
  EXPECT_FALSE(walk.Partial());
  std::vector<int64_t> numbers;
  for (const Cell& cell : walk.result()[kColSupplyLevel]) numbers.push_back(cell.number);
  EXPECT_EQ(numbers, (std::vector<int64_t>{10, 20, 30})) << "each row keeps its own value";
}

TEST(PrinterWalkRulesTest, AnErrorOnOneColumnEndsThatColumnOnly) {
  FakeAgent agent;
  LoadTypicalPrinter(agent);
  PrinterWalk walk(SnmpVersion::V2c);
  Oid names[PrinterWalk::kMaxRequestNames];
  uint8_t tag = 0;
  int32_t nonRepeaters = 0, repetitions = 0;
  const size_t count = walk.NextRequest(names, &tag, &nonRepeaters, &repetitions);
  SnmpResponse error;
  error.errorStatus = 5;  // genErr
  // The error index counts names from 1, so the count itself points at the last name asked.
  error.errorIndex = static_cast<int32_t>(count);
  ASSERT_EQ(walk.Absorb(error), AbsorbResult::Continue);
  // The column that was cut off makes the result partial even if all the others end well.
  EXPECT_TRUE(walk.Partial());
  EXPECT_FALSE(walk.Done()) << "the other columns go on";

  SnmpResponse nameless;
  // Every answer belongs to a request, so the next one has to be made before the second error is
  // absorbed, though its names are not looked at.
  walk.NextRequest(names, &tag, &nonRepeaters, &repetitions);
  nameless.errorStatus = 5;
  // Index 0 points at no name. With no column to end, asking again could bring the same error
  // forever, so the walk fails.
  nameless.errorIndex = 0;
  EXPECT_EQ(walk.Absorb(nameless), AbsorbResult::Failed) << "an error on no column";
}

TEST(PrinterWalkRulesTest, TablesOf64RowsAndTextsOf255Octets) {
  FakeAgent agent;
  LoadTypicalPrinter(agent);
  // Rows 65 to 70 pass the cap on rows, and 300 octets pass the cap on texts. Only row 17 is at
  // level 0, and it lies within the rows kept.
  for (uint32_t row = 1; row <= 70; ++row) {
    agent.Set(Supply(5, 1, row), Integer(3));
    agent.Set(Supply(6, 1, row), Text(std::string(300, 'a')));
    agent.Set(Supply(8, 1, row), Integer(100));
    agent.Set(Supply(9, 1, row), Integer(row == 17 ? 0 : 50));
  }
  PrinterWalk walk(SnmpVersion::V2c);
  // The limit on rounds only keeps a walk that never ends from hanging the test; the check after
  // the loop then fails.
  for (int round = 0; round < 200 && !walk.Done(); ++round) {
    Oid names[PrinterWalk::kMaxRequestNames];
    SnmpRequest request;
    request.version = SnmpVersion::V2c;
    request.community = agent.community;
    request.names = names;
    // The walk fills the names and the request's fields in one call, so this must come before
    // encoding.
    request.nameCount =
        walk.NextRequest(names, &request.pduTag, &request.nonRepeaters, &request.maxRepetitions);
    request.requestId = round + 1;
    uint8_t buffer[4096];
    const std::vector<uint8_t> bytes =
        agent.Answer(buffer, EncodeRequest(request, buffer, sizeof buffer));
    SnmpResponse response;
    ASSERT_TRUE(DecodeResponse(bytes.data(), bytes.size(), &response));
    ASSERT_EQ(walk.Absorb(response), AbsorbResult::Continue);
  }
  ASSERT_TRUE(walk.Done());
  EXPECT_EQ(walk.result()[kColSupplyType].size(), kMaxTableRows);
  EXPECT_TRUE(walk.Partial()) << "rows past the cap are lost";
  EXPECT_EQ(walk.result()[kColSupplyDescr].front().text.size(), kMaxText);
  // The text is cut to 255 octets while the number still says 300, which shows that something was
  // cut.
  EXPECT_EQ(walk.result()[kColSupplyDescr].front().number, 300) << "the length received";
  uint8_t record[kStatusRecordSize];
  readers::StartReaderRecord(record, ReaderSource::Network, 0);
  PrinterReading reading;
  MapAnswer(walk.result(), record, &reading);
  EXPECT_EQ(reading.supplies.size(), kMaxTableRows);
  // The record has room for fewer supplies than the walk keeps, so its count stops at its own
  // limit while the reading holds all 64.
  EXPECT_EQ(record[kReaderSupplyCountOffset], kReaderMaxSupplies);
  EXPECT_EQ(record[kStatusCodeOffset], kCodeOutOfMarker) << "the 17th supply is empty";
}

// A reader over the doubles with the typical printer at 127.0.1.5.
struct World {
  // The order of these members matters: the clock refers to the parking, the transport to the
  // clock, and the reader to the doubles before it. Being last, the reader is built after them and
  // destroyed before them.
  FakeParking parking;
  FakeClock clock{parking};
  FakeTransport transport{clock};
  FakeResolver resolver;
  FakeRandom random;
  FakeAgent agent;
  NetworkReader reader{transport, resolver, clock, random};
  uint8_t record[kStatusRecordSize] = {};
  World() {
    LoadTypicalPrinter(agent);
    resolver.names["127.0.1.5"] = Ipv4(127, 0, 1, 5, 0);
    transport.AddAgent(Ipv4(127, 0, 1, 5), &agent);
  }
  // Waits for the walk to end, however long its round trips take.
  bool Read() { return reader.Read("127.0.1.5", "public", record, kWholeWalkMs); }
  // A minute of the fake clock, meant to outlast the walk's round trips and retries, so that a
  // read ends with its walk and not with its time.
  static constexpr uint32_t kWholeWalkMs = 60000;
};

TEST(NetworkReaderPartialTest, AWalkThatEndsEarlyKeepsWhatWasReadAndSaysSo) {
  // The three broken walks still count as successful reads, because the first answer brought
  // something worth keeping. The partial flag is what tells a caller that the rest is missing.
  const struct {
    const char* name;
    std::function<void(World&)> setUp;
    bool partial;
  } cases[] = {
      {"a whole walk", [](World&) {}, false},
      {"silent after the first answer",
       [](World& w) {
         // Small answers force the walk to need more than one; otherwise there might be no later
         // answer to lose.
         w.agent.maxBindings = 8;
         w.transport.onRequest = [&w, requests = 0](const NetAddress&,
                                                    const std::vector<uint8_t>&) mutable {
           // Each request after the first sets the count again, so retries are dropped as well and
           // the printer stays silent.
           if (++requests == 1)
             w.transport.dropNextRequests = 0;
           else
             w.transport.dropNextRequests = 1;
         };
       },
       true},
      {"garbage after the first answer",
       [](World& w) {
         w.agent.maxBindings = 8;
         w.transport.spoilAnswer = [answers = 0](std::vector<uint8_t>& a) mutable {
           // Forty octets of 0xFF do not form an SNMP message, which has to start with a sequence
           // tag, so decoding them fails.
           if (++answers > 1) a.assign(40, 0xFF);
         };
       },
       true},
      {"the round-trip cap", [](World& w) { w.agent.maxBindings = 1; }, true},
  };
  for (const auto& c : cases) {
    // A world of its own for each case, because the hooks and what the reader remembers of the
    // printer would carry over.
    World world;
    c.setUp(world);
    ASSERT_TRUE(world.Read()) << c.name;
    // The statistics and the record's flag have to agree, since a caller may look at either one.
    EXPECT_EQ(world.reader.lastStats().partial, c.partial) << c.name;
    EXPECT_EQ((world.record[kReaderFlagsOffset] & kReaderWalkPartial) != 0, c.partial) << c.name;
    EXPECT_NE(world.record[kReaderFlagsOffset] & kReaderPrinterRowFound, 0)
        << c.name << ": what arrived first is in the record";
  }
}

TEST(NetworkReaderPartialTest, NothingReadBeforeTheWalkBrokeFailsTheRead) {
  // The first answer ends the printer's rows and gives no other row; the
  // second is garbage: there is nothing to keep.
  FakeParking parking;
  FakeClock clock{parking};
  FakeTransport transport(clock);
  FakeResolver resolver;
  FakeAgent bare;
  bare.maxBindings = 0;
  resolver.names["127.0.1.9"] = Ipv4(127, 0, 1, 9, 0);
  transport.AddAgent(Ipv4(127, 0, 1, 9), &bare);
  transport.spoilAnswer = [answers = 0](std::vector<uint8_t>& a) mutable {
    // From the second answer on, every one is garbage, so asking again brings nothing better.
    if (++answers > 1) a.assign(40, 0xFF);
  };
  FakeRandom random;
  NetworkReader reader(transport, resolver, clock, random);
  uint8_t record[kStatusRecordSize] = {};
  // One good answer is not enough here: it held nothing to keep, so the read fails instead of
  // giving an empty record marked partial.
  EXPECT_FALSE(reader.Read("127.0.1.9", "public", record, World::kWholeWalkMs));
  // Only the answer that could be decoded counts as a round trip.
  EXPECT_EQ(reader.lastStats().roundTrips, 1u);
}

TEST(PrinterMibTest, TheVocabularyNamesEachValueOnce) {
  for (size_t i = 0; i < std::size(mib::kAlertCodes); ++i) {
    EXPECT_FALSE(mib::kAlertCodes[i].name.empty());
    // Compares addresses, not values: if two entries shared a value, the lookup could return only
    // one of them and the check would fail for the other.
    EXPECT_EQ(mib::FindAlertCode(mib::kAlertCodes[i].value), &mib::kAlertCodes[i])
        << mib::kAlertCodes[i].value << " twice";
  }
  for (size_t i = 0; i < std::size(mib::kSupplyTypes); ++i)
    EXPECT_EQ(mib::FindSupplyType(mib::kSupplyTypes[i].value), &mib::kSupplyTypes[i]);
  // Number and mask are stored separately in the table, so they have to be checked against each
  // other.
  for (const mib::ErrorBit& bit : mib::kErrorBits)
    EXPECT_EQ(bit.mask, mib::ErrorMask(bit.number)) << bit.name;
  EXPECT_EQ(mib::NameOf(mib::kDeviceStatusNames, 4), "testing");
  EXPECT_EQ(mib::FindAlertCode(1101)->name, "markerTonerEmpty");
  // This kind is what lets a supply named only "Matte Black" count as toner or ink in the
  // description test above.
  EXPECT_EQ(mib::FindSupplyType(35)->kind, mib::Subject::MarkingAgent);
  EXPECT_EQ(mib::FindSeverity(5)->name, "warningBinaryChangeEvent");
}

}  // namespace
}  // namespace qv::net
