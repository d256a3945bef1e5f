/*
 * Builds the status record from the cells a walk collected. MapAnswer settles on one device index,
 * copies that device's raw states and gathers condition bits from its error octets, covers,
 * alerts, supplies and trays; ChooseStatusCode then reduces the bits to one code. The lookup
 * helpers only read the WalkResult, and a value the device did not give becomes a null cell or a
 * fallback number. The order of the steps matters: the alert list is complete before the trays are
 * judged by it, and the status code is written after the last condition is known.
 */
#include "readers/net/printer_status.h"

#include <algorithm>
#include <string_view>

#include "readers/common/reader_record.h"

namespace qv::net {
namespace {

using readers::PutLittleEndian16;
using readers::PutLittleEndian32;

// hrPrinterDetectedErrorState: bit 0 is the high bit of the first octet.
enum ErrorBit : uint16_t {
  // MapAnswer puts the first octet in the high byte, so a first octet of 0x40 reads as 0x4000,
  // kBitNoPaper. When only one octet came, the values from kBitInputTrayMissing down stay clear.
  kBitLowPaper = 0x8000,
  kBitNoPaper = 0x4000,
  kBitLowToner = 0x2000,
  kBitNoToner = 0x1000,
  kBitDoorOpen = 0x0800,
  kBitJammed = 0x0400,
  kBitOffline = 0x0200,
  kBitServiceRequested = 0x0100,
  kBitInputTrayMissing = 0x0080,
  kBitOutputTrayMissing = 0x0040,
  kBitMarkerSupplyMissing = 0x0020,
  kBitOutputNearFull = 0x0010,
  kBitOutputFull = 0x0008,
  kBitInputTrayEmpty = 0x0004,
  kBitOverduePreventMaint = 0x0002,
};

// hrDeviceStatus, hrPrinterStatus, prtCoverStatus, prtMarkerSuppliesClass,
// prtAlertSeverityLevel and prtAlertGroup values used here.
constexpr int64_t kDeviceWarning = 3, kDeviceDown = 5;
constexpr int64_t kPrinterPrinting = 4, kPrinterWarmup = 5;
constexpr int64_t kCoverDoorOpen = 3, kCoverInterlockOpen = 5;
constexpr int64_t kClassConsumed = 3, kClassReceptacle = 4;
constexpr int64_t kSeverityCritical = 3, kSeverityWarning = 4, kSeverityBinaryChange = 5;
constexpr int64_t kGroupInput = 8, kGroupOutput = 9;
constexpr int64_t kLevelSomeRemainingValue = -3;

// prtAlertCode values used here.
enum AlertCode : int64_t {
  kAlertCoverOpen = 3,
  kAlertInterlockOpen = 5,
  kAlertJam = 8,
  kAlertSubunitMissing = 9,
  kAlertSubunitLifeOver = 11,
  // The almost empty, empty, almost full and full codes leave open which part is meant, so
  // MapAnswer looks at the alert's group before it draws a condition from them.
  kAlertSubunitAlmostEmpty = 12,
  kAlertSubunitEmpty = 13,
  kAlertSubunitAlmostFull = 14,
  kAlertSubunitFull = 15,
  kAlertSubunitWarmingUp = 24,
  kAlertDoorOpen = 501,
  kAlertInputTrayMissing = 801,
  kAlertInputSupplyLow = 807,
  kAlertInputSupplyEmpty = 808,
  kAlertOutputTrayMissing = 901,
  kAlertOutputAlmostFull = 902,
  kAlertOutputFull = 903,
  kAlertTonerEmpty = 1101,
  kAlertInkEmpty = 1102,
  kAlertRibbonEmpty = 1103,
  kAlertTonerAlmostEmpty = 1104,
  kAlertInkAlmostEmpty = 1105,
  kAlertRibbonAlmostEmpty = 1106,
  kAlertWasteTonerFull = 1109,
  kAlertWasteInkFull = 1110,
  kAlertOpcLifeOver = 1112,
  kAlertTonerCartridgeMissing = 1115,
  kAlertMediaPathTrayMissing = 1301,
};

// prtMarkerSuppliesType: the marking agents (toner, ink, ink cartridge and
// ribbon, wax, toner cartridge), and the waste receptacles.
bool IsMarkingAgent(int64_t type) {
  return type == 3 || type == 5 || type == 6 || type == 7 || type == 12 || type == 13 || type == 21;
}
bool IsWasteType(int64_t type) {
  return type == 4 || type == 8 || type == 14 || type == 24 || type == 26;
}

// The first match wins. The pointer leads into answer itself, so it holds only while answer is
// alive and unchanged; null means that no such cell was collected.
const Cell* Find(const WalkResult& answer, ColumnId column, uint32_t device, uint32_t row) {
  for (const Cell& cell : answer[column]) {
    if (cell.index[0] == device && cell.index[1] == row) return &cell;
  }
  return nullptr;
}

// Compares the device alone: in a column indexed by device and row, the device's first collected
// row is the one returned.
const Cell* FindDevice(const WalkResult& answer, ColumnId column, uint32_t device) {
  for (const Cell& cell : answer[column]) {
    if (cell.index[0] == device) return &cell;
  }
  return nullptr;
}

// The printer's rows of a Printer MIB table, in index order, from any of
// its columns.
std::vector<uint32_t> RowsOf(const WalkResult& answer, std::initializer_list<ColumnId> columns,
                             uint32_t device) {
  // A row counts as soon as one of the columns has it: rows 1 and 2 from one column and 2 and 3
  // from another give 1, 2, 3. The sort must come first, since unique only drops equal neighbours.
  std::vector<uint32_t> rows;
  for (ColumnId column : columns) {
    for (const Cell& cell : answer[column]) {
      if (cell.index[0] == device) rows.push_back(cell.index[1]);
    }
  }
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  return rows;
}

// Callers pick a fallback that cannot be mistaken for a reported value where that matters: -2 for
// levels and capacities, 0 for types and codes.
int64_t NumberOr(const Cell* cell, int64_t fallback) { return cell ? cell->number : fallback; }

// The printer's hrDeviceIndex: its printer table row; else the device
// typed hrDevicePrinter; else the device the Printer MIB tables name.
bool FindPrinter(const WalkResult& answer, uint32_t* device) {
  // The walk accepts names in rising order only, so front() is the lowest device index in the
  // column.
  for (ColumnId column : {kColPrinterStatus, kColErrorState}) {
    if (!answer[column].empty()) {
      *device = answer[column].front().index[0];
      return true;
    }
  }
  // The walk has already reduced the type's object id to a number: 1 for hrDevicePrinter, 0 for
  // anything else.
  for (const Cell& cell : answer[kColDeviceType]) {
    if (cell.number == 1) {
      *device = cell.index[0];
      return true;
    }
  }
  for (ColumnId column : {kColSupplyType, kColSupplyLevel, kColInputLevel, kColLifeCount,
                          kColAlertCode, kColCoverStatus}) {
    if (!answer[column].empty()) {
      *device = answer[column].front().index[0];
      return true;
    }
  }
  return false;
}

// The order of the tests decides, not the place in the text: "cyan and black" gives black. An
// unknown but non-empty text becomes kColourOther only on request, so that a description without a
// colour word can still count as no colour.
ReaderColour ColourFromText(std::string_view text, bool otherWhenUnknown) {
  std::string lower(text);
  // Changes A to Z only, whatever the locale; other bytes, UTF-8 sequences included, pass as they
  // are.
  for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  if (lower.find("black") != std::string::npos) return kColourBlack;
  if (lower.find("cyan") != std::string::npos) return kColourCyan;
  if (lower.find("magenta") != std::string::npos) return kColourMagenta;
  if (lower.find("yellow") != std::string::npos) return kColourYellow;
  return otherWhenUnknown && !text.empty() ? kColourOther : kColourNone;
}

// One alert put together from its columns; a field the device did not report is 0.
struct Alert {
  int64_t severity = 0, group = 0, groupIndex = 0, code = 0;
};

// Higher is more severe: critical, warning, a binary change event, other.
int SeverityRank(int64_t severity) {
  // The raw values do not sort by severity: an unreported 0 is numerically below critical's 3, yet
  // must rank last.
  switch (severity) {
    case kSeverityCritical: return 4;
    case kSeverityWarning: return 3;
    case kSeverityBinaryChange: return 2;
    default: return 1;
  }
}

// Squeezes a code into one byte: up to 127 it stands as it is, above that the high bit is set over
// the last two decimal digits. So 8 stays 8 and 807 becomes 0x87. The remainder is at most 99 and
// never reaches the high bit. The result is not unique: 801 and 901 both give 0x81.
uint8_t ShortAlertCode(int64_t code) {
  if (code <= 0) return 0;
  if (code <= 127) return static_cast<uint8_t>(code);
  return static_cast<uint8_t>(0x80 | (code % 100));
}

}  // namespace

ReaderCode ChooseStatusCode(uint32_t conditions) {
  // Runs from worst to mildest, and the first entry present ends the search: a jam together with
  // low marker gives kCodePaperJam. A new condition needs an entry at its rank here, or it would
  // read as kCodeReady when alone.
  static constexpr struct {
    Condition condition;
    ReaderCode code;
  } kOrder[] = {
      {kCondOffline, kCodeOffline},
      {kCondCoverOpen, kCodeCoverOpen},
      {kCondPaperJam, kCodePaperJam},
      {kCondOutOfPaper, kCodeOutOfPaper},
      {kCondOutOfMarker, kCodeOutOfMarker},
      {kCondSupplyMissing, kCodeSupplyMissing},
      {kCondOutputFull, kCodeOutputFull},
      {kCondDown, kCodeDown},
      {kCondServiceRequested, kCodeServiceRequested},
      {kCondOutputNearlyFull, kCodeOutputNearlyFull},
      {kCondPaperLow, kCodePaperLow},
      {kCondMarkerLow, kCodeMarkerLow},
      {kCondWarning, kCodeWarning},
      {kCondWarmingUp, kCodeWarmingUp},
      {kCondPrinting, kCodePrinting},
  };
  for (const auto& entry : kOrder) {
    if (conditions & entry.condition) return entry.code;
  }
  return kCodeReady;
}

uint8_t LevelPercent(int64_t level, int64_t maxCapacity) {
  // Must come before the test for negative levels, which would turn -3 into unknown.
  if (level == kLevelSomeRemainingValue) return kLevelSomeRemaining;
  if (level < 0 || maxCapacity <= 0) return kLevelUnknown;
  if (level >= maxCapacity) return 100;
  // Adding half the capacity rounds to the nearest percent: 2 of 3 gives (200 + 1) / 3 = 67. For 1
  // of 500 the division gives (100 + 250) / 500 = 0, which is then raised to 1.
  const int64_t percent = (level * 100 + maxCapacity / 2) / maxCapacity;
  // Only an empty supply reads 0 %: a little left never rounds down to it.
  return static_cast<uint8_t>(level > 0 && percent == 0 ? 1 : percent);
}

uint32_t MapAnswer(const WalkResult& answer, uint8_t* record) {
  uint32_t conditions = 0;
  uint32_t printer = 0;
  const bool found = FindPrinter(answer, &printer);

  // The device's own states and model.
  const Cell* deviceStatus = nullptr;
  const Cell* model = nullptr;
  if (found) {
    // Set with OR, so flags already in the byte are kept; the page count flag is added to the same
    // byte below.
    record[kReaderFlagsOffset] |= kReaderPrinterRowFound;
    deviceStatus = FindDevice(answer, kColDeviceStatus, printer);
    model = FindDevice(answer, kColDeviceDescr, printer);
  } else {
    // No printer on the device: what the first device says.
    if (!answer[kColDeviceStatus].empty()) deviceStatus = &answer[kColDeviceStatus].front();
    if (!answer[kColDeviceDescr].empty()) model = &answer[kColDeviceDescr].front();
  }
  // A value outside 1 to 5 is treated like a missing one: the byte stays as the caller prepared it
  // and no condition is set.
  if (deviceStatus && deviceStatus->number >= 1 && deviceStatus->number <= 5) {
    record[kReaderDeviceStatusOffset] = static_cast<uint8_t>(deviceStatus->number);
    if (deviceStatus->number == kDeviceDown) conditions |= kCondDown;
    if (deviceStatus->number == kDeviceWarning) conditions |= kCondWarning;
  }
  if (model) readers::PutModel(record, model->text);
  // Without a printer, only kCondDown and kCondWarning can be set by now, so the code is
  // kCodeDown, kCodeWarning or kCodeReady. The rest needs a device index and is skipped.
  if (!found) {
    record[kStatusCodeOffset] = ChooseStatusCode(conditions);
    return conditions;
  }

  if (const Cell* status = FindDevice(answer, kColPrinterStatus, printer);
      status && status->number >= 1 && status->number <= 5) {
    record[kReaderPrinterStatusOffset] = static_cast<uint8_t>(status->number);
    if (status->number == kPrinterWarmup) conditions |= kCondWarmingUp;
    if (status->number == kPrinterPrinting) conditions |= kCondPrinting;
  }

  uint16_t bits = 0;
  if (const Cell* errors = FindDevice(answer, kColErrorState, printer)) {
    // Agents may send one octet or none; the length stored below tells a short answer from octets
    // that are really zero. Octets after the second are ignored.
    const size_t octets = std::min<size_t>(errors->text.size(), 2);
    for (size_t i = 0; i < octets; ++i) {
      record[kReaderErrorStateOffset + i] = static_cast<uint8_t>(errors->text[i]);
      // The inner cast keeps a negative char from spreading its sign into the high byte. Octets
      // 0x04 and 0x08 give 0x0408: jammed and output full.
      bits |= static_cast<uint16_t>(static_cast<uint8_t>(errors->text[i]) << (8 * (1 - i)));
    }
    record[kReaderErrorStateLengthOffset] = static_cast<uint8_t>(octets);
  }
  // Several bits may lead to one condition. kBitInputTrayEmpty has no entry because one empty tray
  // does not mean out of paper; it is weighed with the other trays at the end. kBitNoPaper, in
  // contrast, sets the condition outright.
  struct {
    uint16_t bit;
    Condition condition;
  } static constexpr kBits[] = {
      {kBitOffline, kCondOffline},
      {kBitDoorOpen, kCondCoverOpen},
      {kBitJammed, kCondPaperJam},
      {kBitNoPaper, kCondOutOfPaper},
      {kBitNoToner, kCondOutOfMarker},
      {kBitInputTrayMissing, kCondSupplyMissing},
      {kBitOutputTrayMissing, kCondSupplyMissing},
      {kBitMarkerSupplyMissing, kCondSupplyMissing},
      {kBitOutputFull, kCondOutputFull},
      {kBitServiceRequested, kCondServiceRequested},
      {kBitOverduePreventMaint, kCondServiceRequested},
      {kBitOutputNearFull, kCondOutputNearlyFull},
      {kBitLowPaper, kCondPaperLow},
      {kBitLowToner, kCondMarkerLow},
  };
  for (const auto& entry : kBits) {
    if (bits & entry.bit) conditions |= entry.condition;
  }

  // The flag tells a reported count of 0 from no count at all.
  if (const Cell* count = FindDevice(answer, kColLifeCount, printer)) {
    PutLittleEndian32(record + kReaderPageCountOffset, static_cast<uint32_t>(count->number));
    record[kReaderFlagsOffset] |= kReaderPageCountReported;
  }

  for (const Cell& cover : answer[kColCoverStatus]) {
    if (cover.index[0] == printer &&
        (cover.number == kCoverDoorOpen || cover.number == kCoverInterlockOpen))
      conditions |= kCondCoverOpen;
  }

  // Alerts: the conditions they name, and the most severe one.
  std::vector<Alert> alerts;
  // The group index alone does not make a row; an alert is listed once its severity, group or code
  // was collected.
  for (uint32_t row : RowsOf(answer, {kColAlertSeverity, kColAlertGroup, kColAlertCode}, printer)) {
    alerts.push_back({NumberOr(Find(answer, kColAlertSeverity, printer, row), 0),
                      NumberOr(Find(answer, kColAlertGroup, printer, row), 0),
                      NumberOr(Find(answer, kColAlertGroupIndex, printer, row), 0),
                      NumberOr(Find(answer, kColAlertCode, printer, row), 0)});
  }
  // Points into alerts, so nothing may be added to that vector from here on.
  const Alert* worst = nullptr;
  for (const Alert& alert : alerts) {
    // The strict comparison keeps the lowest row among equals. It stands before the skip below, so
    // a binary change event can still be reported as the worst alert though it sets no condition.
    if (!worst || SeverityRank(alert.severity) > SeverityRank(worst->severity)) worst = &alert;
    // A binary change event tells of a change, not of a state that lasts.
    if (alert.severity == kSeverityBinaryChange) continue;
    // The codes for empty input, 808 and 13 in the input group, set nothing here: whether the
    // printer is out of paper depends on its other trays too.
    switch (alert.code) {
      case kAlertCoverOpen:
      case kAlertInterlockOpen:
      case kAlertDoorOpen: conditions |= kCondCoverOpen; break;
      case kAlertJam: conditions |= kCondPaperJam; break;
      case kAlertTonerEmpty:
      case kAlertInkEmpty:
      case kAlertRibbonEmpty: conditions |= kCondOutOfMarker; break;
      case kAlertSubunitMissing:
      case kAlertInputTrayMissing:
      case kAlertOutputTrayMissing:
      case kAlertTonerCartridgeMissing:
      case kAlertMediaPathTrayMissing: conditions |= kCondSupplyMissing; break;
      case kAlertOutputFull: conditions |= kCondOutputFull; break;
      case kAlertSubunitLifeOver:
      case kAlertWasteTonerFull:
      case kAlertWasteInkFull:
      case kAlertOpcLifeOver: conditions |= kCondServiceRequested; break;
      case kAlertOutputAlmostFull: conditions |= kCondOutputNearlyFull; break;
      case kAlertInputSupplyLow: conditions |= kCondPaperLow; break;
      case kAlertTonerAlmostEmpty:
      case kAlertInkAlmostEmpty:
      case kAlertRibbonAlmostEmpty: conditions |= kCondMarkerLow; break;
      case kAlertSubunitWarmingUp: conditions |= kCondWarmingUp; break;
      case kAlertSubunitAlmostEmpty:
        if (alert.group == kGroupInput) conditions |= kCondPaperLow;
        break;
      case kAlertSubunitFull:
        if (alert.group == kGroupOutput) conditions |= kCondOutputFull;
        break;
      case kAlertSubunitAlmostFull:
        if (alert.group == kGroupOutput) conditions |= kCondOutputNearlyFull;
        break;
      default: break;
    }
  }
  if (worst) {
    // Clamped because a bare cast would wrap: a severity of 257 would be stored as 1.
    record[kReaderAlertSeverityOffset] =
        static_cast<uint8_t>(std::clamp<int64_t>(worst->severity, 0, 255));
    PutLittleEndian16(record + kReaderAlertCodeOffset,
                      static_cast<uint16_t>(std::clamp<int64_t>(worst->code, 0, 0xFFFF)));
    record[kReaderAlertGroupOffset] =
        static_cast<uint8_t>(std::clamp<int64_t>(worst->group, 0, 255));
    record[kReaderAlertShortCodeOffset] = ShortAlertCode(worst->code);
  }
  // Ties an alert to a tray by the group index, which holds the tray's row: group 8, index 2 and
  // code 808 mark the tray in row 2 as empty.
  auto trayAlert = [&](uint32_t tray, int64_t code) {
    return std::any_of(alerts.begin(), alerts.end(), [&](const Alert& alert) {
      return alert.group == kGroupInput && alert.groupIndex == tray && alert.code == code;
    });
  };

  // Supplies.
  size_t supplies = 0;
  for (uint32_t row :
       RowsOf(answer, {kColSupplyClass, kColSupplyType, kColSupplyMax, kColSupplyLevel}, printer)) {
    const Cell* classCell = Find(answer, kColSupplyClass, printer, row);
    const int64_t type = NumberOr(Find(answer, kColSupplyType, printer, row), 0);
    // With -2 as the fallback, a missing level or capacity reads as kLevelUnknown; a fallback of 0
    // for the level could pass for an empty supply.
    const uint8_t level = LevelPercent(NumberOr(Find(answer, kColSupplyLevel, printer, row), -2),
                                       NumberOr(Find(answer, kColSupplyMax, printer, row), -2));
    // The type gives a first guess and a reported class of consumed or receptacle overrides it;
    // any other class leaves the guess standing.
    bool receptacle = IsWasteType(type);
    if (classCell && classCell->number == kClassReceptacle) receptacle = true;
    if (classCell && classCell->number == kClassConsumed) receptacle = false;
    // For a receptacle the level is the room left, so 0 means full. An empty supply that is no
    // marking agent asks for service instead of marker.
    if (level == 0) {
      if (receptacle)
        conditions |= kCondServiceRequested;  // full
      else
        conditions |= IsMarkingAgent(type) ? kCondOutOfMarker : kCondServiceRequested;
    } else if (!receptacle && IsMarkingAgent(type) && level <= 10) {
      conditions |= kCondMarkerLow;
    }
    // Placed after the conditions, so supplies beyond the record's room still affect the status
    // code though they get no entry.
    if (supplies == kReaderMaxSupplies) continue;
    uint8_t* out = record + kReaderSuppliesOffset + supplies++ * kReaderSupplySize;
    out[0] = static_cast<uint8_t>(type >= 1 && type <= 255 ? type : 2);  // 2: unknown
    ReaderColour colour = kColourNone;
    // The colorant is a row number in the colorant table, and 0 means the supply has none.
    const int64_t colorant = NumberOr(Find(answer, kColSupplyColorant, printer, row), 0);
    if (colorant > 0) {
      if (const Cell* value =
              Find(answer, kColColorantValue, printer, static_cast<uint32_t>(colorant)))
        colour = ColourFromText(value->text, true);
    }
    // The description is searched only when the colorant gave no colour; kColourOther counts as an
    // answer and is kept.
    if (colour == kColourNone) {
      if (const Cell* descr = Find(answer, kColSupplyDescr, printer, row))
        colour = ColourFromText(descr->text, false);
    }
    out[1] = colour;
    out[2] = level;
    // kSupplyClassReported tells whether the device gave a class or the receptacle flag rests on
    // the type alone.
    out[3] = (receptacle ? kSupplyReceptacle : 0) | (classCell ? kSupplyClassReported : 0);
  }
  record[kReaderSupplyCountOffset] = static_cast<uint8_t>(supplies);

  // Input trays. Out of paper: a tray is empty (or the device says one is)
  // and no tray may still have paper; a tray of unknown level may.
  size_t trays = 0;
  bool anyEmpty = (bits & kBitInputTrayEmpty) != 0;
  bool anyMayHavePaper = false;
  for (uint32_t row : RowsOf(answer, {kColInputMax, kColInputLevel}, printer)) {
    const int64_t max = NumberOr(Find(answer, kColInputMax, printer, row), -2);
    const int64_t current = NumberOr(Find(answer, kColInputLevel, printer, row), -2);
    // A level of 0 with a capacity of 0 does not count as empty, but with an unreported capacity
    // (-2) it does.
    const bool empty = (current == 0 && max != 0) || trayAlert(row, kAlertInputSupplyEmpty);
    const bool missing = trayAlert(row, kAlertInputTrayMissing);
    // A missing tray that is not empty counts for neither side. Levels such as -2 or -3 land in
    // anyMayHavePaper: with tray 1 at 0 and tray 2 at -3, the printer is not out of paper.
    if (empty)
      anyEmpty = true;
    else if (!missing)
      anyMayHavePaper = true;
    if (trays == kReaderMaxTrays) continue;
    uint8_t* out = record + kReaderTraysOffset + trays++ * kReaderTraySize;
    // An empty tray is written as 0 directly, since LevelPercent would give unknown for level 0
    // without a capacity, or some other level when only the alert says empty.
    out[0] = empty ? 0 : LevelPercent(current, max);
    out[1] = (empty ? kTrayEmpty : 0) | (missing ? kTrayMissing : 0);
  }
  record[kReaderTrayCountOffset] = static_cast<uint8_t>(trays);
  // Catches empty alerts whose group index matches no tray row, and the general code 13, which
  // trayAlert is not asked for.
  for (const Alert& alert : alerts) {
    if (alert.severity != kSeverityBinaryChange &&
        (alert.code == kAlertInputSupplyEmpty ||
         (alert.code == kAlertSubunitEmpty && alert.group == kGroupInput)))
      anyEmpty = true;
  }
  // Can only add the condition: when kBitNoPaper has set it already, a tray with paper does not
  // take it back.
  if (anyEmpty && !anyMayHavePaper) conditions |= kCondOutOfPaper;

  record[kStatusCodeOffset] = ChooseStatusCode(conditions);
  return conditions;
}

}  // namespace qv::net
