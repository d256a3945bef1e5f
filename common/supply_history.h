#pragma once
// The level history of each supply of one printer, from which the days
// left are forecast (common/supply_forecast.h), and its stored form.
//
// A supply is known by its index, type and colour, and by its kind: the
// description without the serial numbers printers put in it, so that a
// new cartridge of the same kind is a refill of the same supply and one of
// another kind starts a history of its own.
//
// A sample is taken when the level moves a point away from the newest
// sample's (or, for a level that is no number, changes at all), when the
// capacity changes, or when only the page count changed since the last
// reading and the newest sample is a day old;
// otherwise only the time and page count it was last seen at move on.
// Each supply keeps at most kMaxHistorySamples, thinned in their older half
// by dropping samples that lie between their neighbours, the closest in
// time first, so that the refills and the turns of the level stay and the
// older samples keep their spread.
//
// Time that jumps cuts the printer's history and starts it again from the
// reading, never mixing two stories: a reading older than the last one (the
// clock set back), a gap of more than kHistoryGapCut (a service stopped for
// weeks), a printer replaced under the same name (another serial number, or
// another set of supplies). A supply of another kind cuts that supply only.
//
// The blob: the magic "QVSH", a 16-bit version, then records of a one-byte
// tag, a 16-bit length and that many bytes (integers little-endian). A
// supply is one record whose bytes are records of its own fields, a sample
// one record of fixed size. A reader skips the tags it does not know at
// either level; the version changes only when a known field changes its
// meaning. docs/forecast.md lists every tag.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

struct PrinterDetails;

inline constexpr uint8_t kSupplyHistoryMagic[4] = {'Q', 'V', 'S', 'H'};
inline constexpr uint16_t kSupplyHistoryVersion = 1;

// The bounds. The encoder keeps to them (texts cut, supplies past the
// bound never kept); the decoder rejects a blob that does not.
inline constexpr size_t kMaxHistorySamples = 48;   // per supply
inline constexpr size_t kMaxHistorySupplies = 64;  // per printer, as many as the details hold
inline constexpr size_t kMaxHistoryText = 255;     // serial number, colour, kind
inline constexpr size_t kMaxSupplyHistorySize = 128 * 1024;

inline constexpr uint64_t kMillisecondsPerDay = 86400000;
// A reading this long after the last one cuts the history: what happened
// in between is not known.
inline constexpr uint64_t kHistoryGapCut = 14 * kMillisecondsPerDay;
// How far the level moves, in points of its capacity, to make a sample.
inline constexpr double kSampleStep = 1.0;
// A change of the page count alone adds a sample no more often than this,
// so that a printer at work does not write every pass.
inline constexpr uint64_t kPageSampleSpacing = kMillisecondsPerDay;

struct SupplySample {
  uint64_t time = 0;  // milliseconds since 1970, UTC: when first seen so
  int32_t level = 0;  // as the printer gave it, its negative values included
  int32_t capacity = 0;
  std::optional<uint64_t> pageCount;

  bool operator==(const SupplySample&) const = default;
};

struct SupplyHistory {
  int32_t index = 0;
  int32_t type = 0;  // prtMarkerSuppliesType
  std::string colour;
  std::string kind;                   // the description without its serial numbers
  bool receptacle = false;            // the level is the space left (a waste box)
  std::vector<SupplySample> samples;  // oldest first, times strictly rising
  uint64_t lastSeen = 0;              // the newest reading, at the newest sample's level
  std::optional<uint64_t> lastSeenPages;

  bool operator==(const SupplyHistory&) const = default;
};

struct PrinterHistory {
  std::string serialNumber;
  uint64_t lastSeen = 0;  // the newest reading of the printer
  std::vector<SupplyHistory> supplies;

  bool operator==(const PrinterHistory&) const = default;
};

// One read of a printer, as the history takes it.
struct SupplyReading {
  int32_t index = 0;
  int32_t type = 0;
  std::string colour;
  std::string description;
  bool receptacle = false;
  int32_t level = 0;
  int32_t capacity = 0;
};
struct PrinterReading {
  uint64_t time = 0;
  std::string serialNumber;  // empty when the printer gives none
  std::optional<uint64_t> pageCount;
  std::vector<SupplyReading> supplies;
};

// The level as a percentage of the capacity, when both are real numbers:
// a level from 0 to a capacity above 0. Empty for the printer MIB's
// negative levels and capacities and for a level past the capacity.
std::optional<double> LevelPercent(int32_t level, int32_t capacity);

// The reading a read's details give: the supplies with a level, indexed by
// their place in the printer's list (from 1), as the details keep no index.
PrinterReading ReadingFromDetails(const PrinterDetails& details);

// The description without the serial numbers in it: "S/N", "SN" (as a
// word, followed by a separator or a digit) and "CRUM-", each with what
// follows up to the next separator, trailing separators and NULs dropped.
std::string SupplyKind(std::string_view description);

enum class HistoryCut : uint8_t {
  kNone = 0,
  kClockBack,  // a reading older than the last one
  kGap,        // a reading more than kHistoryGapCut after the last one
  kReplaced,   // another serial number or another set of supplies
};
std::string_view HistoryCutText(HistoryCut cut);

struct HistoryUpdate {
  HistoryCut cut = HistoryCut::kNone;
  size_t samplesAdded = 0;
  size_t suppliesRestarted = 0;  // a cartridge of another kind
  size_t suppliesLeftOut = 0;    // past kMaxHistorySupplies, or an index given twice
  // Whether the stored history must be written again.
  bool Changed() const { return cut != HistoryCut::kNone || samplesAdded != 0; }
};

// Takes one reading into the history. A reading at the time of the last one
// is a repeat and changes nothing.
HistoryUpdate UpdateHistory(PrinterHistory& history, const PrinterReading& reading);

// Replaces *blob with the history's blob.
void EncodeSupplyHistory(const PrinterHistory& history, std::vector<uint8_t>& blob);

// Why a blob was not read.
enum class HistoryError : uint8_t {
  kNone = 0,
  kTooLarge,    // more than kMaxSupplyHistorySize
  kNotHistory,  // no magic
  kVersion,     // a version this reader does not know
  kTruncated,   // a record runs past the end of what holds it
  kBadField,    // a known field of the wrong size or value, given twice, or missing
  kOverBound,   // a text or a list past its bound
  kOutOfOrder,  // sample times not rising, a last-seen time before them, an index twice
};

// Reads a blob strictly. On success *history holds exactly what it says;
// on failure *history is left as it was.
[[nodiscard]] HistoryError DecodeSupplyHistory(std::span<const uint8_t> blob,
                                               PrinterHistory& history);

}  // namespace qv
