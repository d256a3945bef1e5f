#pragma once
// Everything one read of a printer gave beyond its status record: identity,
// every supply, tray and bin, the active alerts, the front panel, the page
// count and how the read went. A reader module hands it to the service as a
// blob of ours; the service stores it and qvctl shows it, so the blob's
// form is written once here.
//
// The blob: the magic "QVDT", a 16-bit version, then records of a one-byte
// tag, a 16-bit length and that many bytes (integers little-endian). A row
// (supply, tray, bin, alert) is one record whose bytes are records of the
// row's own fields. A reader skips the tags it does not know at either
// level, so that fields added later do not break it; the version changes
// only when a known field changes its meaning. docs/details.md lists every
// tag.
//
// Texts are the octets the printer gave, in no particular character set:
// whoever shows them escapes them.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace qv {

inline constexpr uint8_t kDetailsMagic[4] = {'Q', 'V', 'D', 'T'};
inline constexpr uint16_t kDetailsVersion = 1;

// The bounds. A blob never exceeds kMaxDetailsSize; a text never exceeds
// kMaxDetailsText octets (what the printer MIB allows a description);
// the lists hold at most so many rows each. The encoder keeps to them by
// cutting texts and leaving rows out (and counting those); the decoder
// rejects a blob that does not.
inline constexpr size_t kMaxDetailsSize = 48 * 1024;
inline constexpr size_t kMaxDetailsText = 255;
inline constexpr size_t kMaxDetailsSupplies = 64;
inline constexpr size_t kMaxDetailsInputs = 64;
inline constexpr size_t kMaxDetailsOutputs = 64;
inline constexpr size_t kMaxDetailsAlerts = 64;
inline constexpr size_t kMaxDetailsPanelLines = 64;

// Over which SNMP version the printer answered; none for a USB printer or
// a read that got no answer.
enum class DetailsSnmpVersion : uint8_t { kNone = 0, kV1 = 1, kV2c = 2, kV3 = 3 };

// Numbers are as the printer gave them (the printer MIB's enumerations and
// its negative "other", "unknown" and "some remaining" levels included);
// an empty optional or an empty text is one the printer did not give.
struct SupplyDetails {
  std::string description;
  std::optional<int32_t> type;         // prtMarkerSuppliesType
  std::optional<int32_t> supplyClass;  // consumed or filled (a waste box)
  std::optional<int32_t> unit;         // prtMarkerSuppliesSupplyUnit
  std::string colour;                  // the colorant's value ("black")
  std::optional<int32_t> level;
  std::optional<int32_t> capacity;
  // 0 to 100 where level and capacity give one; otherwise the level's
  // words ("some remaining", "unknown") are read from level itself.
  std::optional<uint8_t> percent;

  bool operator==(const SupplyDetails&) const = default;
};

// An input tray or an output bin.
struct TrayDetails {
  std::string name;
  std::optional<int32_t> level;
  std::optional<int32_t> capacity;
  std::optional<int32_t> status;  // the sub-unit status bits
  std::string mediaName;
  // The media's size along and across the feed, in the tray's unit.
  std::optional<int32_t> mediaFeedSize;
  std::optional<int32_t> mediaCrossFeedSize;
  std::optional<int32_t> sizeUnit;

  bool operator==(const TrayDetails&) const = default;
};

struct AlertDetails {
  std::optional<int32_t> severity;
  std::optional<int32_t> trainingLevel;
  std::optional<int32_t> group;
  std::optional<int32_t> groupIndex;
  std::optional<int32_t> code;
  std::string description;
  std::optional<uint32_t> time;  // the printer's up time then, in hundredths of a second

  bool operator==(const AlertDetails&) const = default;
};

struct PrinterDetails {
  // Identity.
  std::string model;
  std::string serialNumber;
  std::string systemName;
  std::string location;
  std::string contact;
  std::string systemDescription;  // sysDescr, as given
  std::string firmware;
  std::optional<uint64_t> lastStart;  // milliseconds since 1970, UTC
  // What a USB printer's device ID gives.
  std::string usbManufacturer;
  std::string usbModel;
  std::string usbSerialNumber;

  std::vector<SupplyDetails> supplies;
  std::vector<TrayDetails> inputs;
  std::vector<TrayDetails> outputs;
  std::vector<AlertDetails> alerts;
  std::vector<std::string> panelLines;
  // Rows the printer had that are not in the lists above.
  uint32_t suppliesLeftOut = 0;
  uint32_t inputsLeftOut = 0;
  uint32_t outputsLeftOut = 0;
  uint32_t alertsLeftOut = 0;
  uint32_t panelLinesLeftOut = 0;

  std::optional<uint64_t> pageCount;
  std::optional<uint64_t> readTime;  // milliseconds since 1970, UTC
  DetailsSnmpVersion snmpVersion = DetailsSnmpVersion::kNone;
  bool partial = false;  // some of what was asked went unanswered

  bool operator==(const PrinterDetails&) const = default;
};

// Replaces *blob with the details' blob. Texts longer than kMaxDetailsText
// are cut; rows past a list's bound, or past what kMaxDetailsSize leaves
// room for, are left out and added to that list's count. Rows are kept in
// the order given, so the caller puts first what matters most.
void EncodeDetails(const PrinterDetails& details, std::vector<uint8_t>& blob);

// Why a blob was not read.
enum class DetailsError : uint8_t {
  kNone = 0,
  kTooLarge,    // more than kMaxDetailsSize
  kNotDetails,  // no magic
  kVersion,     // a version this reader does not know
  kTruncated,   // a record runs past the end of what holds it
  kBadField,    // a known field of the wrong size or value, or given twice
  kOverBound,   // a text or a list past its bound
};

// Reads a blob strictly. On success *details holds exactly what it says;
// on failure *details is left as it was.
[[nodiscard]] DetailsError DecodeDetails(std::span<const uint8_t> blob, PrinterDetails& details);

}  // namespace qv
