// From a printer's answer to its details: identity with the model's
// fallback and the last start, every supply, tray, bin and alert as given,
// the front panel, and the lists' bounds.
#include "readers/net/printer_details_map.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/reader_record_layout.h"
#include "readers/common/reader_record.h"

namespace qv::net {
namespace {

// Appends one cell to a column, keyed by device and row; scalars of the whole system use 0 and 0.
// With a text given, the number passed is ignored and the text's length stored instead: "SN42" is
// stored with number 4. Cells stay in the order of the calls, unsorted.
void Add(WalkResult& answer, ColumnId column, uint32_t device, uint32_t row, int64_t number,
         std::string text = "") {
  Cell cell;
  cell.index[0] = device;
  cell.index[1] = row;
  // The length must be taken before the next statement but one moves the text away.
  cell.number = text.empty() ? number : static_cast<int64_t>(text.size());
  cell.text = std::move(text);
  answer.columns[column].push_back(cell);
}

// An empty text still adds a cell, with number 0. That is how these tests tell a value given as
// empty from one that was not given at all.
void AddText(WalkResult& answer, ColumnId column, uint32_t device, uint32_t row, std::string text) {
  Add(answer, column, device, row, 0, std::move(text));
}

// The odd 123 ms are there so that rounding a time down to whole seconds shows in the result.
constexpr uint64_t kReadTimeMs = 1800000000123ull;

// MapAnswer has to run first, because MapDetails takes the reading it fills. The record is only
// needed for that call and is thrown away.
PrinterDetails Mapped(const WalkResult& answer, bool partial = false) {
  uint8_t record[kStatusRecordSize];
  readers::StartReaderRecord(record, ReaderSource::Network, 0);
  PrinterReading reading;
  MapAnswer(answer, record, &reading);
  return MapDetails(answer, reading, {kReadTimeMs, DetailsSnmpVersion::kV2c, partial});
}

// A printer at device 2 (a network card at 1): its identity, two supplies,
// a tray, a bin, an alert, the panel.
WalkResult Printer() {
  WalkResult answer;
  AddText(answer, kColDeviceDescr, 1, 0, "Network card");
  AddText(answer, kColDeviceDescr, 2, 0, "Example Colour Laser 9000 MFP, a model past 31 bytes");
  // The only printer status row sits on device 2, and the tests expect that device's description
  // as the model although device 1's comes first.
  Add(answer, kColPrinterStatus, 2, 0, 3);
  AddText(answer, kColSysDescr, 0, 0, "Example NIC, firmware 1.2");
  AddText(answer, kColSysName, 0, 0, "prn-01");
  AddText(answer, kColSysLocation, 0, 0, "Room 5");
  AddText(answer, kColSysContact, 0, 0, "desk");
  AddText(answer, kColSerialNumber, 2, 0, "SN42");
  // An empty firmware text on the first device has to be passed over for the one on device 2.
  AddText(answer, kColFirmware, 1, 0, "");
  AddText(answer, kColFirmware, 2, 0, "FW 7.1");
  // Up time counts hundredths of a second, so 123456 is 1234560 ms.
  Add(answer, kColUpTime, 0, 0, 123456);  // 1234.56 s
  Add(answer, kColLifeCount, 2, 1, 98765);
  Add(answer, kColSupplyType, 2, 1, 3);
  Add(answer, kColSupplyClass, 2, 1, 3);
  Add(answer, kColSupplyUnit, 2, 1, 19);
  Add(answer, kColSupplyMax, 2, 1, 1000);
  Add(answer, kColSupplyLevel, 2, 1, 80);
  // The colorant is a reference: 1 points at row 1 of the colorant values, which gives "black".
  // Supply 2 has no such cell, so its colorant stays empty.
  Add(answer, kColSupplyColorant, 2, 1, 1);
  AddText(answer, kColSupplyDescr, 2, 1, "Black Cartridge CF410A");
  AddText(answer, kColColorantValue, 2, 1, "black");
  // Negative values are codes, not amounts. They have to come through raw while the percentage
  // stays absent.
  Add(answer, kColSupplyMax, 2, 2, -2);
  Add(answer, kColSupplyLevel, 2, 2, -3);
  AddText(answer, kColSupplyDescr, 2, 2, "Waste Toner Box");
  Add(answer, kColInputMax, 2, 1, 500);
  Add(answer, kColInputLevel, 2, 1, 250);
  // A status of 0 is a value that was given and must not turn into an absent one.
  Add(answer, kColInputStatus, 2, 1, 0);
  AddText(answer, kColInputName, 2, 1, "Tray 1");
  AddText(answer, kColInputMediaName, 2, 1, "A4 plain");
  Add(answer, kColInputDimUnit, 2, 1, 4);
  Add(answer, kColInputFeedDim, 2, 1, 2970);
  Add(answer, kColInputXFeedDim, 2, 1, 2100);
  Add(answer, kColOutputMax, 2, 1, 150);
  Add(answer, kColOutputRemaining, 2, 1, 0);
  Add(answer, kColOutputStatus, 2, 1, 4);
  AddText(answer, kColOutputName, 2, 1, "Face-down bin");
  // The alert sits in row 7, so nothing may assume that alert rows start at 1.
  Add(answer, kColAlertSeverity, 2, 7, 3);
  Add(answer, kColAlertTraining, 2, 7, 4);
  Add(answer, kColAlertGroup, 2, 7, 9);
  Add(answer, kColAlertGroupIndex, 2, 7, 1);
  Add(answer, kColAlertCode, 2, 7, 806);
  AddText(answer, kColAlertDescr, 2, 7, "Output bin full");
  Add(answer, kColAlertTime, 2, 7, 100000);
  AddText(answer, kColPanelText, 2, 1, "Bin full");
  AddText(answer, kColPanelText, 2, 2, "");
  AddText(answer, kColPanelText, 1, 1, "another device's panel");
  return answer;
}

TEST(MapDetailsTest, EverythingThePrinterSaidAsGiven) {
  const PrinterDetails d = Mapped(Printer(), true);
  EXPECT_EQ(d.model, "Example Colour Laser 9000 MFP, a model past 31 bytes") << "uncut, own device";
  EXPECT_EQ(d.systemDescription, "Example NIC, firmware 1.2");
  EXPECT_EQ(d.serialNumber, "SN42");
  EXPECT_EQ(d.systemName, "prn-01");
  EXPECT_EQ(d.location, "Room 5");
  EXPECT_EQ(d.contact, "desk");
  EXPECT_EQ(d.firmware, "FW 7.1") << "the first entity that gives one";
  // 1800000000123 less 1234560 is 1799998765563, cut to the whole second 1799998765000.
  EXPECT_EQ(d.lastStart, (kReadTimeMs - 1234560) / 1000 * 1000) << "read time less up time";
  EXPECT_EQ(d.pageCount, 98765u);
  EXPECT_EQ(d.readTime, kReadTimeMs);
  EXPECT_EQ(d.snmpVersion, DetailsSnmpVersion::kV2c);
  EXPECT_TRUE(d.partial);

  ASSERT_EQ(d.supplies.size(), 2u);
  // The last field is the percentage: 80 of 1000 is 8.
  EXPECT_EQ(d.supplies[0],
            (SupplyDetails{"Black Cartridge CF410A", 3, 3, 19, "black", 80, 1000, 8}));
  // No type given: the raw value stays absent, whatever the description
  // tells the record; "some remaining" has no percentage.
  EXPECT_EQ(d.supplies[1], (SupplyDetails{"Waste Toner Box", std::nullopt, std::nullopt,
                                          std::nullopt, "", -3, -2, std::nullopt}));
  ASSERT_EQ(d.inputs.size(), 1u);
  EXPECT_EQ(d.inputs[0], (TrayDetails{"Tray 1", 250, 500, 0, "A4 plain", 2970, 2100, 4}));
  ASSERT_EQ(d.outputs.size(), 1u);
  // For a bin the level is the room remaining, here 0 of 150. Bins get no medium or dimensions.
  EXPECT_EQ(d.outputs[0], (TrayDetails{"Face-down bin", 0, 150, 4, "", {}, {}, {}}));
  ASSERT_EQ(d.alerts.size(), 1u);
  EXPECT_EQ(d.alerts[0], (AlertDetails{3, 4, 9, 1, 806, "Output bin full", 100000}));
  // The empty second line is kept, since it is a line of the panel; device 1's text is dropped.
  EXPECT_EQ(d.panelLines, (std::vector<std::string>{"Bin full", ""})) << "the printer's own lines";
}

TEST(MapDetailsTest, IdentityFallbacksAndWhatIsMissing) {
  const struct {
    const char* what;
    std::function<void(WalkResult&)> change;
    std::string model;
    std::optional<uint64_t> lastStart;
  } kCases[] = {
      {"no device description: the system's names the model",
       [](WalkResult& a) { a.columns[kColDeviceDescr].clear(); }, "Example NIC, firmware 1.2",
       (kReadTimeMs - 1234560) / 1000 * 1000},
      {"an empty device description: the system's",
       [](WalkResult& a) {
         // Only the text is cleared. The number still holds the old length, so the fallback has to
         // go by the text.
         for (Cell& cell : a.columns[kColDeviceDescr]) cell.text.clear();
       },
       "Example NIC, firmware 1.2", (kReadTimeMs - 1234560) / 1000 * 1000},
      {"no up time: no last start", [](WalkResult& a) { a.columns[kColUpTime].clear(); },
       "Example Colour Laser 9000 MFP, a model past 31 bytes", std::nullopt},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    // Built anew for each case, so that one case's change does not reach the next.
    WalkResult answer = Printer();
    c.change(answer);
    const PrinterDetails d = Mapped(answer);
    EXPECT_EQ(d.model, c.model);
    EXPECT_EQ(d.lastStart, c.lastStart);
  }
}

// Without a printer's rows the system's own texts still give model and name, while the page count
// stays unset instead of becoming 0.
TEST(MapDetailsTest, NoPrinterFoundGivesIdentityOnly) {
  WalkResult answer;
  AddText(answer, kColSysDescr, 0, 0, "Some device");
  AddText(answer, kColSysName, 0, 0, "dev");
  const PrinterDetails d = Mapped(answer);
  EXPECT_EQ(d.model, "Some device");
  EXPECT_EQ(d.systemName, "dev");
  EXPECT_TRUE(d.supplies.empty());
  EXPECT_FALSE(d.pageCount.has_value());
}

TEST(MapDetailsTest, ListsPastTheirBoundsCountWhatIsLeftOut) {
  WalkResult answer;
  // This row makes device 1 the printer whose tables are mapped.
  Add(answer, kColPrinterStatus, 1, 0, 3);
  // The walk keeps kMaxTableRows rows a column; the details' bounds hold
  // at least as many, so that what the walk kept is never left out here.
  static_assert(kMaxDetailsSupplies >= kMaxTableRows && kMaxDetailsInputs >= kMaxTableRows &&
                kMaxDetailsOutputs >= kMaxTableRows && kMaxDetailsAlerts >= kMaxTableRows &&
                kMaxDetailsPanelLines >= kMaxTableRows);
  // One row count feeds all four lists and each expects 3 left out, so the test holds only while
  // the four bounds are equal. Filling the answer by hand passes the walk's own cap on rows.
  const uint32_t rows = kMaxDetailsSupplies + 3;
  for (uint32_t row = 1; row <= rows; ++row) {
    Add(answer, kColSupplyLevel, 1, row, 5);
    Add(answer, kColInputLevel, 1, row, 5);
    Add(answer, kColAlertCode, 1, row, 5);
    AddText(answer, kColPanelText, 1, row, "line " + std::to_string(row));
  }
  const PrinterDetails d = Mapped(answer);
  EXPECT_EQ(d.supplies.size(), kMaxDetailsSupplies);
  EXPECT_EQ(d.suppliesLeftOut, 3u);
  EXPECT_EQ(d.inputs.size(), kMaxDetailsInputs);
  EXPECT_EQ(d.inputsLeftOut, 3u);
  EXPECT_EQ(d.alerts.size(), kMaxDetailsAlerts);
  EXPECT_EQ(d.alertsLeftOut, 3u);
  EXPECT_EQ(d.panelLines.size(), kMaxDetailsPanelLines);
  EXPECT_EQ(d.panelLinesLeftOut, 3u);
  EXPECT_EQ(d.panelLines.front(), "line 1") << "the first rows kept";

  std::vector<uint8_t> blob;
  // The encoded form has to carry the left-out counts too, or the decoded details would differ
  // from the originals.
  EncodeDetails(d, blob);
  PrinterDetails back;
  ASSERT_EQ(DecodeDetails(blob, back), DetailsError::kNone);
  EXPECT_EQ(back, d);
}

}  // namespace
}  // namespace qv::net
