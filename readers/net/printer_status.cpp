#include "readers/net/printer_status.h"

#include <algorithm>
#include <string_view>

#include "readers/common/reader_record.h"

namespace qv::net {
namespace {

using namespace qv::mib;
using readers::PutLittleEndian16;
using readers::PutLittleEndian32;

// The rules, numbered as the recordings' expected codes cite them
// (tests/readers/net/recordings_expected.txt).

// Rule B: hrPrinterDetectedErrorState's bits. inputTrayEmpty is taken by
// the tray rule.
constexpr struct {
  uint16_t mask;
  uint32_t conditions;
} kBitRules[] = {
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

// Rule 5: hrDeviceStatus and hrPrinterStatus together, the first row that
// fits (0: any value). Down while warming up is moving on-line; running
// with "other" is standby; testing is not ready yet.
constexpr int64_t kAny = 0;
constexpr struct {
  int64_t device, printer;
  uint32_t conditions;
} kStatusRules[] = {
    {kDeviceDown, kPrinterWarmup, kCondWarmingUp},
    {kDeviceDown, kAny, kCondDown},
    {kDeviceTesting, kAny, kCondWarmingUp},
    {kDeviceWarning, kPrinterPrinting, kCondWarning | kCondPrinting},
    {kDeviceWarning, kPrinterWarmup, kCondWarning | kCondWarmingUp},
    {kDeviceWarning, kAny, kCondWarning},
    {kDeviceRunning, kPrinterOther, kCondAsleep},
    {kAny, kPrinterWarmup, kCondWarmingUp},
    {kAny, kPrinterPrinting, kCondPrinting},
};

// prtCoverStatus.
constexpr struct {
  int64_t status;
  uint32_t conditions;
} kCoverRules[] = {{kCoverOpen, kCondCoverOpen}, {kCoverInterlockOpen, kCondCoverOpen}};

// Rules 1, 2 and 9: what an alert's meaning says of its subject, by its
// severity: critical, warning (a binary change event, a state until
// cleared, is one), or other. Subject::Group here fits any subject. The
// input tray's empty and low are the tray rule's (rule 4).
constexpr Subject kAnySubject = Subject::Group;
struct AlertRule {
  Meaning meaning;
  Subject subject;
  uint32_t critical, warning, other;
};
constexpr AlertRule kAlertRules[] = {
    {Meaning::CoverOpen, Subject::Input, kCondSupplyMissing, kCondSupplyMissing,
     kCondSupplyMissing},
    {Meaning::CoverOpen, kAnySubject, kCondCoverOpen, kCondCoverOpen, kCondCoverOpen},
    {Meaning::Jam, kAnySubject, kCondPaperJam, kCondPaperJam, kCondPaperJam},
    {Meaning::Missing, kAnySubject, kCondSupplyMissing, kCondSupplyMissing, kCondSupplyMissing},
    {Meaning::Empty, Subject::Input, 0, 0, 0},
    {Meaning::Empty, Subject::MarkingAgent, kCondOutOfMarker, kCondOutOfMarker, kCondOutOfMarker},
    {Meaning::Empty, Subject::Receptacle, 0, 0, 0},
    {Meaning::Empty, kAnySubject, kCondServiceRequested, kCondServiceRequested,
     kCondServiceRequested},
    {Meaning::AlmostEmpty, Subject::Input, 0, 0, 0},
    {Meaning::AlmostEmpty, Subject::MarkingAgent, kCondMarkerLow, kCondMarkerLow, kCondMarkerLow},
    {Meaning::AlmostEmpty, Subject::Receptacle, 0, 0, 0},
    {Meaning::AlmostEmpty, kAnySubject, kCondWarning, kCondWarning, kCondWarning},
    {Meaning::Full, Subject::Output, kCondOutputFull, kCondOutputFull, kCondOutputFull},
    {Meaning::Full, Subject::MediaPath, kCondOutputFull, kCondOutputFull, kCondOutputFull},
    {Meaning::Full, Subject::Input, 0, 0, 0},
    {Meaning::Full, kAnySubject, kCondServiceRequested, kCondServiceRequested,
     kCondServiceRequested},
    {Meaning::AlmostFull, Subject::Output, kCondOutputNearlyFull, kCondOutputNearlyFull,
     kCondOutputNearlyFull},
    {Meaning::AlmostFull, Subject::MediaPath, kCondOutputNearlyFull, kCondOutputNearlyFull,
     kCondOutputNearlyFull},
    {Meaning::AlmostFull, Subject::Input, 0, 0, 0},
    {Meaning::AlmostFull, kAnySubject, kCondWarning, kCondWarning, kCondWarning},
    {Meaning::LifeOver, kAnySubject, kCondServiceRequested, kCondServiceRequested,
     kCondServiceRequested},
    {Meaning::LifeAlmostOver, kAnySubject, kCondWarning, kCondWarning, kCondWarning},
    {Meaning::AtLimit, kAnySubject, kCondServiceRequested, kCondServiceRequested,
     kCondServiceRequested},
    {Meaning::NearLimit, kAnySubject, kCondWarning, kCondWarning, kCondWarning},
    {Meaning::Offline, Subject::Printer, kCondOffline, kCondOffline, kCondOffline},
    {Meaning::Offline, kAnySubject, kCondDown, kCondWarning, kCondWarning},
    {Meaning::PowerSaver, kAnySubject, kCondAsleep, kCondAsleep, kCondAsleep},
    {Meaning::WarmingUp, kAnySubject, kCondWarmingUp, kCondWarmingUp, kCondWarmingUp},
    {Meaning::Failure, kAnySubject, kCondDown, kCondServiceRequested, kCondServiceRequested},
    {Meaning::NeedsMedia, kAnySubject, kCondOutOfPaper, kCondWarning, kCondWarning},
    {Meaning::Event, kAnySubject, 0, 0, 0},
    {Meaning::Undefined, kAnySubject, kCondFault, kCondWarning, 0},
};

// Which of a rule's outcomes an alert's severity takes; any other
// severity takes "other".
constexpr struct {
  int64_t severity;
  uint32_t AlertRule::*outcome;
} kSeverityOutcomes[] = {
    {kSeverityCritical, &AlertRule::critical},
    {kSeverityWarning, &AlertRule::warning},
    {kSeverityBinaryChange, &AlertRule::warning},
};

// Rules 7 and L: what a level of 0 against a known capacity, and a low
// level, say of a supply of each kind.
constexpr struct {
  Subject kind;
  uint32_t empty, low;
} kSupplyLevelRules[] = {
    {Subject::MarkingAgent, kCondOutOfMarker, kCondMarkerLow},
    {Subject::Receptacle, kCondServiceRequested, 0},  // 0 space left: full
    {Subject::Part, kCondServiceRequested, 0},
    {Subject::Other, kCondServiceRequested, 0},
};

// Rule 9: power saving told by a code the MIB does not define, or by the
// alert's text.
constexpr int64_t kVendorSleepCodes[] = {40000};
constexpr std::string_view kSleepWords[] = {"sleep", "energy sav", "power sav", "energiespar",
                                            "standby"};

// Rule 3: a supply of no type (or of type other or unknown) is known by
// its description, the first word that fits; the type given is the
// nearest of the MIB's.
constexpr struct {
  std::string_view word;
  int64_t type;
} kDescriptionTypes[] = {
    {"waste ink", 8},
    {"waste", kSupplyTypeWasteToner},
    {"drum", kSupplyTypeOpc},
    {"opc", kSupplyTypeOpc},
    {"photoconduct", kSupplyTypeOpc},
    {"imaging", kSupplyTypeOpc},
    {"developer", kSupplyTypeDeveloper},
    {"fuser", kSupplyTypeFuser},
    {"fusing", kSupplyTypeFuser},
    {"transfer", kSupplyTypeTransferUnit},
    {"toner", kSupplyTypeToner},
    {"ink", kSupplyTypeInk},
    {"ribbon", 7},
    {"wax", 12},
    {"cartridge", kSupplyTypeTonerCartridge},
};

// The types that tell nothing of the supply: its description does.
constexpr int64_t kTypesToDescribe[] = {kSupplyTypeOther, kSupplyTypeUnknown};

// prtMarkerSuppliesClass over the type's kind: a receptacle is filled
// whatever its type; a consumed supply is no receptacle.
constexpr struct {
  int64_t supplyClass;
  Subject from, kind;
} kClassRules[] = {
    {kClassReceptacle, kAnySubject, Subject::Receptacle},
    {kClassConsumed, Subject::Receptacle, Subject::Other},
};

// Rule 4: trays fed by hand, by their name when prtInputType is not given;
// and the names of rows that are no tray.
constexpr std::string_view kManualTrayWords[] = {"mp tray", "mptray",        "bypass",
                                                 "manual",  "multi-purpose", "multipurpose"};
constexpr std::string_view kPlaceholderTrayWords[] = {"auto select"};

// Rule L: a marking agent at or below this percentage is low.
constexpr uint8_t kLowPercent = 10;

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return lower;
}

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// True when lowered text holds word at the start of one of its words.
bool HasWord(const std::string& lower, std::string_view word) {
  for (size_t at = lower.find(word); at != std::string::npos; at = lower.find(word, at + 1)) {
    if (at == 0 || !IsLetter(lower[at - 1])) return true;
  }
  return false;
}

template <size_t N>
bool HasAnyWord(std::string_view text, const std::string_view (&words)[N]) {
  const std::string lower = Lower(text);
  return std::any_of(std::begin(words), std::end(words),
                     [&](std::string_view word) { return HasWord(lower, word); });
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

int64_t NumberOr(const Cell* cell, int64_t fallback) { return cell ? cell->number : fallback; }
std::string_view TextOf(const Cell* cell) { return cell ? std::string_view(cell->text) : ""; }

// The printer's hrDeviceIndex: its printer table row; else the device
// typed hrDevicePrinter; else the device the Printer MIB tables name.
bool FindPrinter(const WalkResult& answer, uint32_t* device) {
  for (ColumnId column : {kColPrinterStatus, kColErrorState}) {
    if (!answer[column].empty()) {
      *device = answer[column].front().index[0];
      return true;
    }
  }
  for (const Cell& cell : answer[kColDeviceType]) {
    if (cell.number == 1) {
      *device = cell.index[0];
      return true;
    }
  }
  for (ColumnId column : {kColSupplyType, kColSupplyLevel, kColInputLevel, kColLifeCount,
                          kColAlertCode, kColCoverStatus, kColOutputRemaining}) {
    if (!answer[column].empty()) {
      *device = answer[column].front().index[0];
      return true;
    }
  }
  return false;
}

ReaderColour ColourFromText(std::string_view text, bool otherWhenUnknown) {
  const std::string lower = Lower(text);
  if (lower.find("black") != std::string::npos) return kColourBlack;
  if (lower.find("cyan") != std::string::npos) return kColourCyan;
  if (lower.find("magenta") != std::string::npos) return kColourMagenta;
  if (lower.find("yellow") != std::string::npos) return kColourYellow;
  return otherWhenUnknown && !text.empty() ? kColourOther : kColourNone;
}

struct Alert {
  int64_t severity = 0, group = 0, groupIndex = 0, code = 0;
  Meaning meaning = Meaning::Undefined;
  Subject subject = Subject::Other;
};

uint8_t SeverityRank(int64_t severity) {
  const SeverityInfo* info = FindSeverity(severity);
  return info ? info->rank : 0;
}

// Squeezes a code into one byte: up to 127 it stands as it is, above that the high bit is set over
// the last two decimal digits. So 8 stays 8 and 807 becomes 0x87. The remainder is at most 99 and
// never reaches the high bit. The result is not unique: 801 and 901 both give 0x81.
uint8_t ShortAlertCode(int64_t code) {
  if (code <= 0) return 0;
  if (code <= 127) return static_cast<uint8_t>(code);
  return static_cast<uint8_t>(0x80 | (code % 100));
}

// Rule 3: the type and kind of a supply.
void ClassifySupply(int64_t type, const Cell* classCell, std::string_view description,
                    SupplyReading* supply) {
  supply->type = type;
  const SupplyTypeInfo* info = FindSupplyType(type);
  if (!info || std::find(std::begin(kTypesToDescribe), std::end(kTypesToDescribe), type) !=
                   std::end(kTypesToDescribe)) {
    const std::string lower = Lower(description);
    for (const auto& row : kDescriptionTypes) {
      if (HasWord(lower, row.word)) {
        if (type == 0) supply->type = row.type;  // a type reported stays as it is
        info = FindSupplyType(row.type);
        break;
      }
    }
  }
  supply->kind = info ? info->kind : Subject::Other;
  // The class the device gives decides between consumed and filled.
  for (const auto& rule : kClassRules) {
    if (classCell && classCell->number == rule.supplyClass &&
        (rule.from == kAnySubject || rule.from == supply->kind))
      supply->kind = rule.kind;
  }
}

// Rules 7 and L: what a supply's level says. A level of 0 is empty (a
// receptacle: full) only against a known capacity; otherwise only an alert
// or an error bit says so.
uint32_t LevelConditions(const SupplyReading& supply) {
  for (const auto& rule : kSupplyLevelRules) {
    if (rule.kind != supply.kind) continue;
    if (supply.level == 0 && supply.capacity > 0) return rule.empty;
    if (supply.percent >= 1 && supply.percent <= kLowPercent) return rule.low;
  }
  return 0;
}

// Rules 1, 2 and 9: what an alert says.
uint32_t AlertConditions(const Alert& alert) {
  uint32_t AlertRule::*outcome = &AlertRule::other;
  for (const auto& row : kSeverityOutcomes)
    if (row.severity == alert.severity) outcome = row.outcome;
  for (const AlertRule& rule : kAlertRules) {
    if (rule.meaning == alert.meaning &&
        (rule.subject == kAnySubject || rule.subject == alert.subject))
      return rule.*outcome;
  }
  return 0;
}

}  // namespace

ReaderCode ChooseStatusCode(uint32_t conditions) {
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
      {kCondFault, kCodeDown},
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
  if (level == kValueSomeRemaining) return kLevelSomeRemaining;
  if (level < 0 || maxCapacity <= 0) return kLevelUnknown;
  if (level >= maxCapacity) return 100;
  const int64_t percent = (level * 100 + maxCapacity / 2) / maxCapacity;
  // Only an empty supply reads 0 %: a little left never rounds down to it.
  return static_cast<uint8_t>(level > 0 && percent == 0 ? 1 : percent);
}

namespace {

// The printer's rows in the answer.
struct PrinterRows {
  const WalkResult& answer;
  uint32_t device;
  const Cell* At(ColumnId column, uint32_t row) const { return Find(answer, column, device, row); }
  const Cell* Own(ColumnId column) const { return FindDevice(answer, column, device); }
  std::vector<uint32_t> Rows(std::initializer_list<ColumnId> columns) const {
    return RowsOf(answer, columns, device);
  }
};

// Rule 5, and the raw statuses and model into the record. Without a
// printer row, what the first device says.
uint32_t StatusConditions(const WalkResult& answer, const PrinterRows* printer, uint8_t* record) {
  const auto first = [&](ColumnId column) {
    return answer[column].empty() ? nullptr : &answer[column].front();
  };
  const Cell* deviceStatus = printer ? printer->Own(kColDeviceStatus) : first(kColDeviceStatus);
  const Cell* model = printer ? printer->Own(kColDeviceDescr) : first(kColDeviceDescr);
  const Cell* printerStatus = printer ? printer->Own(kColPrinterStatus) : nullptr;
  const int64_t device =
      NameOf(kDeviceStatusNames, NumberOr(deviceStatus, 0)).empty() ? 0 : deviceStatus->number;
  const int64_t state =
      NameOf(kPrinterStatusNames, NumberOr(printerStatus, 0)).empty() ? 0 : printerStatus->number;
  record[kReaderDeviceStatusOffset] = static_cast<uint8_t>(device);
  record[kReaderPrinterStatusOffset] = static_cast<uint8_t>(state);
  if (model) readers::PutModel(record, model->text);
  for (const auto& rule : kStatusRules) {
    if ((rule.device == kAny || rule.device == device) &&
        (rule.printer == kAny || rule.printer == state) && (device != 0 || state != 0))
      return rule.conditions;
  }
  return 0;
}

// Rule B, with the octets as received into the record.
uint32_t ErrorBitConditions(const PrinterRows& printer, uint8_t* record, uint16_t* bits) {
  *bits = 0;
  if (const Cell* errors = printer.Own(kColErrorState)) {
    const size_t octets = std::min<size_t>(errors->text.size(), 2);
    for (size_t i = 0; i < octets; ++i) {
      record[kReaderErrorStateOffset + i] = static_cast<uint8_t>(errors->text[i]);
      *bits |= static_cast<uint16_t>(static_cast<uint8_t>(errors->text[i]) << (8 * (1 - i)));
    }
    record[kReaderErrorStateLengthOffset] = static_cast<uint8_t>(octets);
  }
  uint32_t conditions = 0;
  for (const auto& rule : kBitRules) {
    if (*bits & rule.mask) conditions |= rule.conditions;
  }
  return conditions;
}

uint32_t CoverConditions(const PrinterRows& printer) {
  uint32_t conditions = 0;
  for (const Cell& cover : printer.answer[kColCoverStatus]) {
    if (cover.index[0] != printer.device) continue;
    for (const auto& rule : kCoverRules)
      if (cover.number == rule.status) conditions |= rule.conditions;
  }
  return conditions;
}

// Rules 3, 7, 8 and L over every supply.
uint32_t SupplyConditions(const PrinterRows& printer, std::vector<SupplyReading>* supplies) {
  uint32_t conditions = 0;
  for (uint32_t row : printer.Rows(
           {kColSupplyClass, kColSupplyType, kColSupplyMax, kColSupplyLevel, kColSupplyDescr})) {
    SupplyReading supply;
    supply.row = row;
    const Cell* classCell = printer.At(kColSupplyClass, row);
    supply.classReported = classCell != nullptr;
    supply.description = std::string(TextOf(printer.At(kColSupplyDescr, row)));
    ClassifySupply(NumberOr(printer.At(kColSupplyType, row), 0), classCell, supply.description,
                   &supply);
    supply.level = NumberOr(printer.At(kColSupplyLevel, row), kValueUnknown);
    supply.capacity = NumberOr(printer.At(kColSupplyMax, row), kValueUnknown);
    supply.percent = LevelPercent(supply.level, supply.capacity);
    const int64_t colorant = NumberOr(printer.At(kColSupplyColorant, row), 0);
    if (colorant > 0 && colorant <= UINT32_MAX) {
      if (const Cell* value = printer.At(kColColorantValue, static_cast<uint32_t>(colorant)))
        supply.colour = ColourFromText(value->text, true);
    }
    if (supply.colour == kColourNone) supply.colour = ColourFromText(supply.description, false);
    conditions |= LevelConditions(supply);
    supplies->push_back(std::move(supply));
  }
  return conditions;
}

// Rules 1, 2 and 9 over every alert, every severity counting; the most
// severe into the record.
uint32_t AlertTableConditions(const PrinterRows& printer,
                              const std::vector<SupplyReading>& supplies,
                              std::vector<Alert>* alerts, uint8_t* record) {
  const auto supplyKind = [&](int64_t row) {
    for (const SupplyReading& supply : supplies)
      if (supply.row == row) return supply.kind;
    return Subject::Other;
  };
  uint32_t conditions = 0;
  for (uint32_t row : printer.Rows({kColAlertSeverity, kColAlertGroup, kColAlertCode})) {
    Alert alert{NumberOr(printer.At(kColAlertSeverity, row), 0),
                NumberOr(printer.At(kColAlertGroup, row), 0),
                NumberOr(printer.At(kColAlertGroupIndex, row), 0),
                NumberOr(printer.At(kColAlertCode, row), 0)};
    const AlertCodeInfo* code = FindAlertCode(alert.code);
    alert.meaning = code ? code->meaning : Meaning::Undefined;
    alert.subject = code ? code->subject : Subject::Group;
    if (alert.subject == Subject::Group) {
      const GroupInfo* group = FindGroup(alert.group);
      alert.subject = group ? group->subject : Subject::Other;
    }
    if (alert.subject == Subject::Supply) alert.subject = supplyKind(alert.groupIndex);
    if (alert.meaning == Meaning::Undefined &&
        (std::find(std::begin(kVendorSleepCodes), std::end(kVendorSleepCodes), alert.code) !=
             std::end(kVendorSleepCodes) ||
         HasAnyWord(TextOf(printer.At(kColAlertDescr, row)), kSleepWords)))
      alert.meaning = Meaning::PowerSaver;
    conditions |= AlertConditions(alert);
    alerts->push_back(alert);
  }
  const Alert* worst = nullptr;
  for (const Alert& alert : *alerts) {
    if (!worst || SeverityRank(alert.severity) > SeverityRank(worst->severity)) worst = &alert;
  }
  if (worst) {
    record[kReaderAlertSeverityOffset] =
        static_cast<uint8_t>(std::clamp<int64_t>(worst->severity, 0, 255));
    PutLittleEndian16(record + kReaderAlertCodeOffset,
                      static_cast<uint16_t>(std::clamp<int64_t>(worst->code, 0, 0xFFFF)));
    record[kReaderAlertGroupOffset] =
        static_cast<uint8_t>(std::clamp<int64_t>(worst->group, 0, 255));
    record[kReaderAlertShortCodeOffset] = ShortAlertCode(worst->code);
  }
  return conditions;
}

// Rule 4. Paper low: a tray with paper at or below a tenth of its
// capacity. Out of paper: a tray is empty (or the device says one is) and
// no tray may still have paper; a tray of unknown level may. Trays fed by
// hand and rows that are no tray count for neither. The input alerts are
// placed on their tray.
uint32_t TrayConditions(const PrinterRows& printer, uint16_t bits, const std::vector<Alert>& alerts,
                        std::vector<TrayReading>* trays) {
  for (uint32_t row : printer.Rows({kColInputMax, kColInputLevel, kColInputType})) {
    TrayReading tray;
    tray.row = row;
    tray.capacity = NumberOr(printer.At(kColInputMax, row), kValueUnknown);
    tray.level = NumberOr(printer.At(kColInputLevel, row), kValueUnknown);
    tray.name = std::string(TextOf(printer.At(kColInputName, row)));
    const Cell* type = printer.At(kColInputType, row);
    tray.manual =
        type ? type->number == kInputSheetFeedManual : HasAnyWord(tray.name, kManualTrayWords);
    tray.placeholder = tray.capacity <= 0 || HasAnyWord(tray.name, kPlaceholderTrayWords);
    tray.empty = tray.level == 0 && tray.capacity != 0;
    tray.low = tray.level > 0 && tray.capacity > 0 && tray.level * 10 <= tray.capacity;
    tray.percent = LevelPercent(tray.level, tray.capacity);
    trays->push_back(std::move(tray));
  }
  uint32_t conditions = 0;
  bool anyEmpty = (bits & kBitInputTrayEmpty) != 0;
  for (const Alert& alert : alerts) {
    if (alert.subject != Subject::Input) continue;
    const auto tray = std::find_if(trays->begin(), trays->end(),
                                   [&](const TrayReading& t) { return t.row == alert.groupIndex; });
    const bool found = tray != trays->end();
    const bool empty = alert.meaning == Meaning::Empty;
    const bool low = alert.meaning == Meaning::AlmostEmpty;
    if (found) {
      tray->missing = tray->missing || alert.meaning == Meaning::Missing;
      tray->empty = tray->empty || empty;
      tray->low = tray->low || low;
    } else {
      anyEmpty = anyEmpty || empty;
      if (low) conditions |= kCondPaperLow;
    }
  }
  bool anyMayHavePaper = false;
  for (TrayReading& tray : *trays) {
    if (tray.empty) tray.percent = 0;
    if (tray.manual || tray.placeholder) continue;
    if (tray.empty)
      anyEmpty = true;
    else if (!tray.missing)
      anyMayHavePaper = true;
    if (tray.low && !tray.empty) conditions |= kCondPaperLow;
  }
  if (anyEmpty && !anyMayHavePaper) conditions |= kCondOutOfPaper;
  return conditions;
}

// Rule 6: no space left is full; -3 is some space left.
uint32_t OutputConditions(const PrinterRows& printer) {
  uint32_t conditions = 0;
  for (uint32_t row : printer.Rows({kColOutputMax, kColOutputRemaining})) {
    const int64_t remaining = NumberOr(printer.At(kColOutputRemaining, row), kValueUnknown);
    const int64_t max = NumberOr(printer.At(kColOutputMax, row), kValueUnknown);
    if (remaining == 0 && max != 0) conditions |= kCondOutputFull;
  }
  return conditions;
}

// Which supplies the record's slots keep first: the marking agents (the
// toners and inks the user replaces), then whatever is low or empty (of a
// receptacle: nearly full), then the rest.
uint8_t SlotRank(const SupplyReading& supply) {
  if (supply.kind == Subject::MarkingAgent) return 0;
  if (supply.percent <= kLowPercent) return 1;
  return 2;
}

// The supplies that matter first and the first trays, each in index order
// within its rank, into the record.
void PutSuppliesAndTrays(const PrinterReading& reading, uint8_t* record) {
  std::vector<const SupplyReading*> ranked;
  ranked.reserve(reading.supplies.size());
  for (const SupplyReading& supply : reading.supplies) ranked.push_back(&supply);
  std::stable_sort(
      ranked.begin(), ranked.end(),
      [](const SupplyReading* a, const SupplyReading* b) { return SlotRank(*a) < SlotRank(*b); });
  size_t supplies = 0;
  for (const SupplyReading* kept : ranked) {
    if (supplies == kReaderMaxSupplies) break;
    const SupplyReading& supply = *kept;
    uint8_t* at = record + kReaderSuppliesOffset + supplies++ * kReaderSupplySize;
    at[0] = static_cast<uint8_t>(supply.type >= 1 && supply.type <= 255 ? supply.type
                                                                        : kSupplyTypeUnknown);
    at[1] = supply.colour;
    at[2] = supply.percent;
    at[3] = (supply.kind == Subject::Receptacle ? kSupplyReceptacle : 0) |
            (supply.classReported ? kSupplyClassReported : 0);
  }
  record[kReaderSupplyCountOffset] = static_cast<uint8_t>(supplies);
  size_t trays = 0;
  for (const TrayReading& tray : reading.trays) {
    if (trays == kReaderMaxTrays) break;
    uint8_t* at = record + kReaderTraysOffset + trays++ * kReaderTraySize;
    at[0] = tray.percent;
    at[1] = (tray.empty ? kTrayEmpty : 0) | (tray.missing ? kTrayMissing : 0);
  }
  record[kReaderTrayCountOffset] = static_cast<uint8_t>(trays);
}

}  // namespace

uint32_t MapAnswer(const WalkResult& answer, uint8_t* record, PrinterReading* reading) {
  PrinterReading local;
  PrinterReading& out = reading ? *reading : local;
  out = {};
  uint32_t device = 0;
  const bool found = FindPrinter(answer, &device);
  const PrinterRows printer{answer, device};
  uint32_t conditions = StatusConditions(answer, found ? &printer : nullptr, record);
  out.printerFound = found;
  out.device = device;
  if (found) {
    record[kReaderFlagsOffset] |= kReaderPrinterRowFound;
    uint16_t bits = 0;
    conditions |= ErrorBitConditions(printer, record, &bits);
    if (const Cell* count = printer.Own(kColLifeCount)) {
      PutLittleEndian32(record + kReaderPageCountOffset, static_cast<uint32_t>(count->number));
      record[kReaderFlagsOffset] |= kReaderPageCountReported;
    }
    conditions |= CoverConditions(printer);
    conditions |= SupplyConditions(printer, &out.supplies);
    std::vector<Alert> alerts;
    conditions |= AlertTableConditions(printer, out.supplies, &alerts, record);
    conditions |= TrayConditions(printer, bits, alerts, &out.trays);
    conditions |= OutputConditions(printer);
    PutSuppliesAndTrays(out, record);
  }
  // Rule 9: a printer merely asleep has no warning or fault without a
  // cause; asleep is no code of its own.
  if (conditions & kCondAsleep) conditions &= ~(kCondWarning | kCondFault);
  record[kStatusCodeOffset] = ChooseStatusCode(conditions);
  out.conditions = conditions;
  return conditions;
}

}  // namespace qv::net
