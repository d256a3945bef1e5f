/*
 * Holds constant tables that turn the integers a printer sends into names and into what they mean,
 * with small linear searches over them. An alert code is looked up with FindAlertCode, which gives
 * a meaning and a subject. Where that subject is Group, FindGroup on the alert's group tells what
 * it is about, and where the group in turn says Supply, FindSupplyType on the supply's type
 * decides. The callers make these steps themselves, and must expect numbers without a row: the
 * Find functions then return null and NameOf an empty name. Nothing here changes at run time.
 */
#pragma once
// The Printer MIB's and the Host Resources MIB's words as printers send
// them: the error bits of hrPrinterDetectedErrorState, the device and
// printer statuses, prtAlertCode with what each code means, severities,
// alert groups, the supply types with their class, prtInputType, and the
// special values of levels and capacities. Each value once, with its name
// as the MIB spells it; the reader's mapping and qvctl both read these.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qv::mib {

// A value of the MIB and its name.
struct Named {
  // 64 bits wide so that both negative values and the full unsigned 32-bit range compare without
  // wrapping.
  int64_t value;
  // Views a string literal, so it stays valid for the life of the program and can be kept without
  // copying.
  std::string_view name;
};

// Returns the name in the first row with this value. NameOf(kDeviceStatusNames, 3) gives
// "warning"; NameOf(kDeviceStatusNames, 9) gives an empty view.
template <size_t N>
constexpr std::string_view NameOf(const Named (&table)[N], int64_t value) {
  for (const Named& row : table)
    if (row.value == value) return row.name;
  // The empty view has a null data pointer, so test it with empty() and do not hand it on as a C
  // string.
  return {};
}

// hrDeviceStatus.
enum DeviceStatus : int64_t {
  // The enumerators are the numbers on the wire and must not be renumbered. The enum is unscoped
  // with a 64-bit base, so they compare directly with a raw value and fit Named::value. There is
  // no 0, which leaves a zero without a name.
  kDeviceUnknown = 1,
  kDeviceRunning = 2,
  kDeviceWarning = 3,
  kDeviceTesting = 4,
  kDeviceDown = 5,
};
inline constexpr Named kDeviceStatusNames[] = {
    {kDeviceUnknown, "unknown"}, {kDeviceRunning, "running"}, {kDeviceWarning, "warning"},
    {kDeviceTesting, "testing"}, {kDeviceDown, "down"},
};

// hrPrinterStatus.
enum PrinterStatus : int64_t {
  // This scale differs from DeviceStatus although some words are the same: "unknown" is 2 here and
  // 1 there, and a 3 is idle here but a warning there. A value must be looked up in the table of
  // its own object.
  kPrinterOther = 1,
  kPrinterUnknown = 2,
  kPrinterIdle = 3,
  kPrinterPrinting = 4,
  kPrinterWarmup = 5,
};
inline constexpr Named kPrinterStatusNames[] = {
    {kPrinterOther, "other"},       {kPrinterUnknown, "unknown"}, {kPrinterIdle, "idle"},
    {kPrinterPrinting, "printing"}, {kPrinterWarmup, "warmup"},
};

// hrPrinterDetectedErrorState as a 16-bit number: the first octet is the
// high byte, and bit 0 of the MIB is its most significant bit.
struct ErrorBit {
  // Tested with a bitwise and, as several conditions can be set at once: 0x4400 holds noPaper
  // (0x4000) and jammed (0x0400).
  uint16_t mask;
  uint8_t number;  // the MIB's bit number
  std::string_view name;
};
// Counts from the most significant bit, the reverse of the usual numbering: ErrorMask(5) is 0x8000
// >> 5 = 0x0400. Meant for 0 to 15; 16 would shift the bit out and give 0.
inline constexpr uint16_t ErrorMask(unsigned bitNumber) {
  return static_cast<uint16_t>(0x8000u >> bitNumber);
}
enum ErrorBitMask : uint16_t {
  // Bits 0 to 7 are the first octet, 0x8000 down to 0x0100. A printer's single octet therefore
  // belongs in the high byte: 0x40 has to become 0x4000 to read as noPaper, while left in the low
  // byte it would read as outputTrayMissing.
  kBitLowPaper = ErrorMask(0),
  kBitNoPaper = ErrorMask(1),
  kBitLowToner = ErrorMask(2),
  kBitNoToner = ErrorMask(3),
  kBitDoorOpen = ErrorMask(4),
  kBitJammed = ErrorMask(5),
  kBitOffline = ErrorMask(6),
  kBitServiceRequested = ErrorMask(7),
  // The second octet starts here, with 0x0080.
  kBitInputTrayMissing = ErrorMask(8),
  kBitOutputTrayMissing = ErrorMask(9),
  kBitMarkerSupplyMissing = ErrorMask(10),
  kBitOutputNearFull = ErrorMask(11),
  kBitOutputFull = ErrorMask(12),
  kBitInputTrayEmpty = ErrorMask(13),
  // The last named bit is 0x0002; 0x0001, bit 15, has no name and no row in kErrorBits.
  kBitOverduePreventMaint = ErrorMask(14),
};
// Listed by bit number, so a walk through the table reports the conditions in the MIB's order, not
// by how serious they are.
inline constexpr ErrorBit kErrorBits[] = {
    {kBitLowPaper, 0, "lowPaper"},
    {kBitNoPaper, 1, "noPaper"},
    {kBitLowToner, 2, "lowToner"},
    {kBitNoToner, 3, "noToner"},
    {kBitDoorOpen, 4, "doorOpen"},
    {kBitJammed, 5, "jammed"},
    {kBitOffline, 6, "offline"},
    {kBitServiceRequested, 7, "serviceRequested"},
    {kBitInputTrayMissing, 8, "inputTrayMissing"},
    {kBitOutputTrayMissing, 9, "outputTrayMissing"},
    {kBitMarkerSupplyMissing, 10, "markerSupplyMissing"},
    {kBitOutputNearFull, 11, "outputNearFull"},
    {kBitOutputFull, 12, "outputFull"},
    {kBitInputTrayEmpty, 13, "inputTrayEmpty"},
    {kBitOverduePreventMaint, 14, "overduePreventMaint"},
};

// prtAlertSeverityLevel.
enum Severity : int64_t {
  // The numbers do not run by seriousness: critical is 3 and warning 4. There is no 2, and
  // FindSeverity returns null for it.
  kSeverityOther = 1,
  kSeverityCritical = 3,
  kSeverityWarning = 4,
  kSeverityBinaryChange = 5,  // warningBinaryChangeEvent: a state until cleared
};
struct SeverityInfo {
  int64_t value;
  std::string_view name;
  // Compare severities by this and not by value. From the most severe down the ranks are critical
  // 4, warning 3, warningBinaryChangeEvent 2 and other 1, whereas the largest value, 5, has only
  // rank 2.
  uint8_t rank;   // higher is more severe
  bool critical;  // stops the printer
};
inline constexpr SeverityInfo kSeverities[] = {
    {kSeverityOther, "other", 1, false},
    {kSeverityCritical, "critical", 4, true},
    {kSeverityWarning, "warning", 3, false},
    {kSeverityBinaryChange, "warningBinaryChangeEvent", 2, false},
};
// The pointer leads into the constant table: it stays valid, is not to be freed, and is null for a
// number without a row.
inline constexpr const SeverityInfo* FindSeverity(int64_t value) {
  for (const SeverityInfo& row : kSeverities)
    if (row.value == value) return &row;
  return nullptr;
}

// What an alert, a supply or a tray is about.
enum class Subject : uint8_t {
  // A placeholder that occurs only in kAlertCodes. No row of kGroups has it, so looking up the
  // group settles the subject or leads on to Supply.
  Group,    // the subunit of the alert's group (general alert codes)
  Printer,  // the printer as a whole
  Cover,
  Input,         // an input tray
  Output,        // an output bin
  Marker,        // the marking engine (fuser, laser)
  // Occurs only in kGroups, for markerSupplies. It has to be narrowed by the supply's type, since
  // a full waste box and an empty toner cartridge both report under that group.
  Supply,        // the supply at prtAlertGroupIndex, by its class
  MarkingAgent,  // toner, ink, ribbon, wax
  Receptacle,    // waste toner, ink, wax, water, paper
  Part,          // drum, developer, fuser, transfer unit: parts that wear
  MediaPath,
  Other,
};

// prtAlertGroup.
struct GroupInfo {
  // Matches the group number an alert row carries, not the group index beside it, which picks the
  // subunit within the group.
  int64_t value;
  std::string_view name;
  Subject subject;
};
// Names only some of the groups; the others stand in kGroups as plain numbers.
enum AlertGroup : int64_t {
  kGroupGeneralPrinter = 5,
  kGroupCover = 6,
  kGroupInput = 8,
  kGroupOutput = 9,
  kGroupMarker = 10,
  kGroupMarkerSupplies = 11,
  kGroupMediaPath = 13,
};
// Numbers with no row, such as 2 or 19 to 29, make FindGroup return null. Subject::Other is
// different: the group is known, but none of the more specific subjects fits it.
inline constexpr GroupInfo kGroups[] = {
    {1, "other", Subject::Other},
    {3, "hostResourcesMIBStorageTable", Subject::Other},
    {4, "hostResourcesMIBDeviceTable", Subject::Printer},
    {kGroupGeneralPrinter, "generalPrinter", Subject::Printer},
    {kGroupCover, "cover", Subject::Cover},
    {7, "localization", Subject::Other},
    {kGroupInput, "input", Subject::Input},
    {kGroupOutput, "output", Subject::Output},
    {kGroupMarker, "marker", Subject::Marker},
    {kGroupMarkerSupplies, "markerSupplies", Subject::Supply},
    {12, "markerColorant", Subject::Other},
    {kGroupMediaPath, "mediaPath", Subject::MediaPath},
    {14, "channel", Subject::Other},
    {15, "interpreter", Subject::Other},
    {16, "consoleDisplayBuffer", Subject::Other},
    {17, "consoleLights", Subject::Other},
    {18, "alert", Subject::Other},
    {30, "finDevice", Subject::Other},
    {31, "finSupply", Subject::Other},
    {32, "finSupplyMediaInput", Subject::Other},
    {33, "finAttribute", Subject::Other},
};
// Check for null before reading subject, as the group number comes from the printer.
inline constexpr const GroupInfo* FindGroup(int64_t value) {
  for (const GroupInfo& row : kGroups)
    if (row.value == value) return &row;
  return nullptr;
}

// What an alert code says of its subject.
enum class Meaning : uint8_t {
  // Also given to the defined codes 1 "other" and 2 "unknown", so finding a row does not yet mean
  // that the code says something. A code without a row yields null instead of this value.
  Undefined,  // a code the MIB does not define: decided by its severity
  // Carries no lasting condition: treating coverClosed or subunitAdded as a state would show a
  // fault where none exists.
  Event,      // a change that happened (closed, added, turned on): no state
  // Covers interlocks, doors and opened subunits too (codes 3, 5, 18 and 501).
  CoverOpen,
  Jam,
  // Includes a subunit that was removed (26), which leaves the same condition as one that was
  // never there.
  Missing,
  LifeAlmostOver,
  LifeOver,
  AlmostEmpty,
  Empty,
  AlmostFull,
  Full,
  NearLimit,
  AtLimit,
  // Includes subunits turned off (21) and the printer's power down (504).
  Offline,
  PowerSaver,
  // Also used for adjusting the print quality (1005), a passing state like warming up.
  WarmingUp,
  // Recoverable and unrecoverable failures share this value; a caller that must tell them apart
  // has the code itself and its severity.
  Failure,     // a part that failed or is out of its range
  NeedsMedia,  // waits for media it lacks, or for a hand to feed it
};

// prtAlertCode.
struct AlertCodeInfo {
  // Meaning and subject are separate so that one general code serves many parts. Code 12 is
  // AlmostEmpty: with group 8 it is about an input tray, with group 11 about a supply, whose type
  // then tells toner from a part that wears.
  int64_t value;
  std::string_view name;
  Meaning meaning;
  Subject subject;  // Group for the general codes
};
// From 501 on, a code's hundreds are its group's number: 808 belongs to group 8, 1104 to group 11.
// The subject can still be narrower than the group's, as for doorOpen, 501, which is about a cover
// and not the whole printer. Each value must stay unique, since the search stops at the first
// match.
inline constexpr AlertCodeInfo kAlertCodes[] = {
    {1, "other", Meaning::Undefined, Subject::Group},
    {2, "unknown", Meaning::Undefined, Subject::Group},
    {3, "coverOpen", Meaning::CoverOpen, Subject::Cover},
    {4, "coverClosed", Meaning::Event, Subject::Cover},
    {5, "interlockOpen", Meaning::CoverOpen, Subject::Cover},
    {6, "interlockClosed", Meaning::Event, Subject::Cover},
    {7, "configurationChange", Meaning::Event, Subject::Group},
    {8, "jam", Meaning::Jam, Subject::Group},
    {9, "subunitMissing", Meaning::Missing, Subject::Group},
    {10, "subunitLifeAlmostOver", Meaning::LifeAlmostOver, Subject::Group},
    {11, "subunitLifeOver", Meaning::LifeOver, Subject::Group},
    {12, "subunitAlmostEmpty", Meaning::AlmostEmpty, Subject::Group},
    {13, "subunitEmpty", Meaning::Empty, Subject::Group},
    {14, "subunitAlmostFull", Meaning::AlmostFull, Subject::Group},
    {15, "subunitFull", Meaning::Full, Subject::Group},
    {16, "subunitNearLimit", Meaning::NearLimit, Subject::Group},
    {17, "subunitAtLimit", Meaning::AtLimit, Subject::Group},
    {18, "subunitOpened", Meaning::CoverOpen, Subject::Group},
    {19, "subunitClosed", Meaning::Event, Subject::Group},
    {20, "subunitTurnedOn", Meaning::Event, Subject::Group},
    {21, "subunitTurnedOff", Meaning::Offline, Subject::Group},
    {22, "subunitOffline", Meaning::Offline, Subject::Group},
    {23, "subunitPowerSaver", Meaning::PowerSaver, Subject::Group},
    {24, "subunitWarmingUp", Meaning::WarmingUp, Subject::Group},
    {25, "subunitAdded", Meaning::Event, Subject::Group},
    {26, "subunitRemoved", Meaning::Missing, Subject::Group},
    {27, "subunitResourceAdded", Meaning::Event, Subject::Group},
    {28, "subunitResourceRemoved", Meaning::Event, Subject::Group},
    {29, "subunitRecoverableFailure", Meaning::Failure, Subject::Group},
    {30, "subunitUnrecoverableFailure", Meaning::Failure, Subject::Group},
    {31, "subunitRecoverableStorageError", Meaning::Failure, Subject::Group},
    {32, "subunitUnrecoverableStorageError", Meaning::Failure, Subject::Group},
    {33, "subunitMotorFailure", Meaning::Failure, Subject::Group},
    {34, "subunitMemoryExhausted", Meaning::Failure, Subject::Group},
    {35, "subunitUnderTemperature", Meaning::Failure, Subject::Group},
    {36, "subunitOverTemperature", Meaning::Failure, Subject::Group},
    {37, "subunitTimingFailure", Meaning::Failure, Subject::Group},
    {38, "subunitThermistorFailure", Meaning::Failure, Subject::Group},
    {501, "doorOpen", Meaning::CoverOpen, Subject::Cover},
    {502, "doorClosed", Meaning::Event, Subject::Cover},
    {503, "powerUp", Meaning::Event, Subject::Printer},
    {504, "powerDown", Meaning::Offline, Subject::Printer},
    {505, "printerNMSReset", Meaning::Event, Subject::Printer},
    {506, "printerManualReset", Meaning::Event, Subject::Printer},
    {507, "printerReadyToPrint", Meaning::Event, Subject::Printer},
    {801, "inputMediaTrayMissing", Meaning::Missing, Subject::Input},
    {802, "inputMediaSizeChange", Meaning::Event, Subject::Input},
    {803, "inputMediaWeightChange", Meaning::Event, Subject::Input},
    {804, "inputMediaTypeChange", Meaning::Event, Subject::Input},
    {805, "inputMediaColorChange", Meaning::Event, Subject::Input},
    {806, "inputMediaFormPartsChange", Meaning::Event, Subject::Input},
    {807, "inputMediaSupplyLow", Meaning::AlmostEmpty, Subject::Input},
    {808, "inputMediaSupplyEmpty", Meaning::Empty, Subject::Input},
    {809, "inputMediaChangeRequest", Meaning::NeedsMedia, Subject::Input},
    {810, "inputManualInputRequest", Meaning::NeedsMedia, Subject::Input},
    {811, "inputTrayPositionFailure", Meaning::Failure, Subject::Input},
    {812, "inputTrayElevationFailure", Meaning::Failure, Subject::Input},
    {813, "inputCannotFeedSizeSelected", Meaning::NeedsMedia, Subject::Input},
    {901, "outputMediaTrayMissing", Meaning::Missing, Subject::Output},
    {902, "outputMediaTrayAlmostFull", Meaning::AlmostFull, Subject::Output},
    {903, "outputMediaTrayFull", Meaning::Full, Subject::Output},
    {904, "outputMailboxSelectFailure", Meaning::Failure, Subject::Output},
    {1001, "markerFuserUnderTemperature", Meaning::Failure, Subject::Marker},
    {1002, "markerFuserOverTemperature", Meaning::Failure, Subject::Marker},
    {1003, "markerFuserTimingFailure", Meaning::Failure, Subject::Marker},
    {1004, "markerFuserThermistorFailure", Meaning::Failure, Subject::Marker},
    {1005, "markerAdjustingPrintQuality", Meaning::WarmingUp, Subject::Marker},
    {1101, "markerTonerEmpty", Meaning::Empty, Subject::MarkingAgent},
    {1102, "markerInkEmpty", Meaning::Empty, Subject::MarkingAgent},
    {1103, "markerPrintRibbonEmpty", Meaning::Empty, Subject::MarkingAgent},
    {1104, "markerTonerAlmostEmpty", Meaning::AlmostEmpty, Subject::MarkingAgent},
    {1105, "markerInkAlmostEmpty", Meaning::AlmostEmpty, Subject::MarkingAgent},
    {1106, "markerPrintRibbonAlmostEmpty", Meaning::AlmostEmpty, Subject::MarkingAgent},
    {1107, "markerWasteTonerReceptacleAlmostFull", Meaning::AlmostFull, Subject::Receptacle},
    {1108, "markerWasteInkReceptacleAlmostFull", Meaning::AlmostFull, Subject::Receptacle},
    {1109, "markerWasteTonerReceptacleFull", Meaning::Full, Subject::Receptacle},
    {1110, "markerWasteInkReceptacleFull", Meaning::Full, Subject::Receptacle},
    {1111, "markerOpcLifeAlmostOver", Meaning::LifeAlmostOver, Subject::Part},
    {1112, "markerOpcLifeOver", Meaning::LifeOver, Subject::Part},
    {1113, "markerDeveloperAlmostEmpty", Meaning::AlmostEmpty, Subject::Part},
    {1114, "markerDeveloperEmpty", Meaning::Empty, Subject::Part},
    {1115, "markerTonerCartridgeMissing", Meaning::Missing, Subject::MarkingAgent},
    {1301, "mediaPathMediaTrayMissing", Meaning::Missing, Subject::MediaPath},
    {1302, "mediaPathMediaTrayAlmostFull", Meaning::AlmostFull, Subject::MediaPath},
    {1303, "mediaPathMediaTrayFull", Meaning::Full, Subject::MediaPath},
    {1304, "mediaPathCannotDuplexMediaSelected", Meaning::NeedsMedia, Subject::MediaPath},
    {1501, "interpreterMemoryIncrease", Meaning::Event, Subject::Other},
    {1502, "interpreterMemoryDecrease", Meaning::Event, Subject::Other},
    {1503, "interpreterCartridgeAdded", Meaning::Event, Subject::Other},
    {1504, "interpreterCartridgeDeleted", Meaning::Event, Subject::Other},
    {1505, "interpreterResourceAdded", Meaning::Event, Subject::Other},
    {1506, "interpreterResourceDeleted", Meaning::Event, Subject::Other},
    {1507, "interpreterResourceUnavailable", Meaning::Failure, Subject::Other},
    {1509, "interpreterComplexPageEncountered", Meaning::Event, Subject::Other},
    {1801, "alertRemovalOfBinaryChangeEntry", Meaning::Event, Subject::Other},
};
// Compares exact values, so a gap inside a range, such as 1508, gives null like a wholly foreign
// number does. The caller then has the alert's severity and group to go by.
inline constexpr const AlertCodeInfo* FindAlertCode(int64_t value) {
  for (const AlertCodeInfo& row : kAlertCodes)
    if (row.value == value) return &row;
  return nullptr;
}

// prtMarkerSuppliesType, with the class of supply each type is.
struct SupplyTypeInfo {
  // The type number says what the supply is; whether it is used up or filled is reported
  // separately, as a SupplyClass.
  int64_t value;
  std::string_view name;
  // Takes the place of Subject::Supply once the type is known: type 4, wasteToner, makes a
  // "subunitFull" alert one about a receptacle, and type 9, opc, makes "subunitLifeOver" one about
  // a part.
  Subject kind;  // MarkingAgent, Receptacle, Part or Other
};
// The kinds agree with the specific alert codes: opc and developer are parts here as in codes 1111
// to 1114. Fuser oil counts as a part and not as a marking agent, and clean water is Other while
// waste water is a receptacle.
inline constexpr SupplyTypeInfo kSupplyTypes[] = {
    {1, "other", Subject::Other},
    {2, "unknown", Subject::Other},
    {3, "toner", Subject::MarkingAgent},
    {4, "wasteToner", Subject::Receptacle},
    {5, "ink", Subject::MarkingAgent},
    {6, "inkCartridge", Subject::MarkingAgent},
    {7, "inkRibbon", Subject::MarkingAgent},
    {8, "wasteInk", Subject::Receptacle},
    {9, "opc", Subject::Part},
    {10, "developer", Subject::Part},
    {11, "fuserOil", Subject::Part},
    {12, "solidWax", Subject::MarkingAgent},
    {13, "ribbonWax", Subject::MarkingAgent},
    {14, "wasteWax", Subject::Receptacle},
    {15, "fuser", Subject::Part},
    {16, "coronaWire", Subject::Part},
    {17, "fuserOilWick", Subject::Part},
    {18, "cleanerUnit", Subject::Part},
    {19, "fuserCleaningPad", Subject::Part},
    {20, "transferUnit", Subject::Part},
    {21, "tonerCartridge", Subject::MarkingAgent},
    {22, "fuserOiler", Subject::Part},
    {23, "water", Subject::Other},
    {24, "wasteWater", Subject::Receptacle},
    {25, "glueWaterAdditive", Subject::Other},
    {26, "wastePaper", Subject::Receptacle},
    {27, "bindingSupply", Subject::Other},
    {28, "bandingSupply", Subject::Other},
    {29, "stitchingWire", Subject::Other},
    {30, "shrinkWrap", Subject::Other},
    {31, "paperWrap", Subject::Other},
    {32, "staples", Subject::Other},
    {33, "inserts", Subject::Other},
    {34, "covers", Subject::Other},
    {35, "matteToner", Subject::MarkingAgent},
    {36, "matteInk", Subject::MarkingAgent},
};
// These repeat numbers that kSupplyTypes holds as literals, so the two have to be kept in step by
// hand. They are uint8_t, unlike the 64-bit enums here: a raw value must not be narrowed to this
// type before comparing, or 259 would turn into 3 and pass for toner.
inline constexpr uint8_t kSupplyTypeOther = 1, kSupplyTypeUnknown = 2, kSupplyTypeToner = 3,
                         kSupplyTypeWasteToner = 4, kSupplyTypeInk = 5, kSupplyTypeOpc = 9,
                         kSupplyTypeDeveloper = 10, kSupplyTypeFuser = 15,
                         kSupplyTypeTransferUnit = 20, kSupplyTypeTonerCartridge = 21;
// Null for 0, negative numbers and those past the last row, 36. A type that is known but
// unspecific, 1 or 2, gives a row with Subject::Other instead.
inline constexpr const SupplyTypeInfo* FindSupplyType(int64_t value) {
  for (const SupplyTypeInfo& row : kSupplyTypes)
    if (row.value == value) return &row;
  return nullptr;
}

// prtMarkerSuppliesClass.
enum SupplyClass : int64_t { kClassOther = 1, kClassConsumed = 3, kClassReceptacle = 4 };
// The value 2 has no row, so NameOf gives it an empty name.
inline constexpr Named kSupplyClassNames[] = {
    {kClassOther, "other"},
    {kClassConsumed, "supplyThatIsConsumed"},
    {kClassReceptacle, "receptacleThatIsFilled"},
};

// prtInputType.
enum InputType : int64_t { kInputSheetFeedManual = 5 };
// Only manual feed has an enumerator; the other types are here for their names alone.
inline constexpr Named kInputTypeNames[] = {
    {1, "other"},
    {2, "unknown"},
    {3, "sheetFeedAutoRemovableTray"},
    {4, "sheetFeedAutoNonRemovableTray"},
    {kInputSheetFeedManual, "sheetFeedManual"},
    {6, "continuousRoll"},
    {7, "continuousFanFold"},
};

// prtCoverStatus.
enum CoverStatus : int64_t {
  // Two values mean open, 3 and 5, and two mean closed, 4 and 6, so a test for an open cover has
  // to take both. The numbers 3 to 6 coincide with the cover codes in kAlertCodes, but 1 and 2 do
  // not carry over: there is no "unknown" here.
  kCoverOther = 1,
  kCoverOpen = 3,
  kCoverClosed = 4,
  kCoverInterlockOpen = 5,
  kCoverInterlockClosed = 6,
};
// A status outside these rows gets an empty name from NameOf, which says neither open nor closed.
inline constexpr Named kCoverStatusNames[] = {
    {kCoverOther, "other"},
    {kCoverOpen, "coverOpen"},
    {kCoverClosed, "coverClosed"},
    {kCoverInterlockOpen, "interlockOpen"},
    {kCoverInterlockClosed, "interlockClosed"},
};

// The special values of a level, capacity or remaining capacity; any other
// negative value is none the MIB defines.
enum LevelValue : int64_t { kValueOther = -1, kValueUnknown = -2, kValueSomeRemaining = -3 };

}  // namespace qv::mib
