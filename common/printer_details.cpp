/*
 * Turns a PrinterDetails into the tagged blob and reads it back, with one set of field tables
 * driving both directions, so that a field added to a table is written and read alike.
 * EncodeDetails builds the bytes in a buffer of its own: header, single fields, rows while they
 * fit, and last the left-out counts in room held back for them. DecodeDetails checks size, magic
 * and version before it walks the records and hands each body to the table of its tag. Both work
 * on locals and move the result out at the end, so a decode that fails changes nothing for the
 * caller. No state is kept between calls.
 */
#include "common/printer_details.h"

#include <bitset>
#include <cstring>
#include <limits>

#include "common/tagged_records.h"

namespace qv {
namespace {

// Top-level tags. 0x20 to 0x24 are rows and panel lines and may repeat;
// every other known tag appears at most once.
enum : uint8_t {
  // These numbers are the stored form. Changing or reusing one makes blobs already written read as
  // something else, while a new number is merely skipped by readers that do not know it.
  kTagModel = 0x01,
  kTagSerialNumber = 0x02,
  kTagSystemName = 0x03,
  kTagLocation = 0x04,
  kTagContact = 0x05,
  kTagFirmware = 0x06,
  kTagLastStart = 0x07,
  kTagUsbManufacturer = 0x08,
  kTagUsbModel = 0x09,
  kTagUsbSerialNumber = 0x0A,
  kTagSystemDescription = 0x0B,
  kTagReadTime = 0x10,
  kTagSnmpVersion = 0x11,
  kTagPartial = 0x12,
  kTagPageCount = 0x13,
  // The rows' own field tags are a separate numbering: 0x01 inside a supply is its description,
  // not the model.
  kTagSupply = 0x20,
  kTagInput = 0x21,
  kTagOutput = 0x22,
  kTagAlert = 0x23,
  kTagPanelLine = 0x24,
  // Each count's tag is its list's tag plus 0x10, so 0x23 for alerts goes with 0x33.
  kTagSuppliesLeftOut = 0x30,
  kTagInputsLeftOut = 0x31,
  kTagOutputsLeftOut = 0x32,
  kTagAlertsLeftOut = 0x33,
  kTagPanelLinesLeftOut = 0x34,
};

// Four magic bytes and two of version: records begin at offset 6.
constexpr size_t kHeaderSize = sizeof kDetailsMagic + 2;
constexpr size_t kRecordHeaderSize = tagged::kHeaderSize;
// Room kept at the end for the five left-out counts.
constexpr size_t kLeftOutRoom = 5 * (kRecordHeaderSize + 4);

// One field of a struct: its tag and the member it fills. Exactly one
// member pointer is set; its kind decides the field's size on the wire.
template <class S>
struct Field {
  // Designated initializers leave the unnamed pointers null, and both directions pick the kind by
  // testing for the one that is set. With two set, PutFields could write the tag twice, which
  // GetField rejects as a repeated field.
  uint8_t tag;
  std::string S::*text = nullptr;
  std::optional<int32_t> S::*int32 = nullptr;
  std::optional<uint32_t> S::*uint32 = nullptr;
  std::optional<uint64_t> S::*uint64 = nullptr;
  std::optional<uint8_t> S::*percent = nullptr;
  uint32_t S::*count = nullptr;  // a left-out count: written when not zero
};

constexpr Field<SupplyDetails> kSupplyFields[] = {
    {.tag = 0x01, .text = &SupplyDetails::description},
    {.tag = 0x02, .int32 = &SupplyDetails::type},
    {.tag = 0x03, .int32 = &SupplyDetails::supplyClass},
    {.tag = 0x04, .int32 = &SupplyDetails::unit},
    {.tag = 0x05, .text = &SupplyDetails::colour},
    {.tag = 0x06, .int32 = &SupplyDetails::level},
    {.tag = 0x07, .int32 = &SupplyDetails::capacity},
    {.tag = 0x08, .percent = &SupplyDetails::percent},
};
// Serves input trays and output bins alike; only the top-level tag tells the two apart.
constexpr Field<TrayDetails> kTrayFields[] = {
    {.tag = 0x01, .text = &TrayDetails::name},
    {.tag = 0x02, .int32 = &TrayDetails::level},
    {.tag = 0x03, .int32 = &TrayDetails::capacity},
    {.tag = 0x04, .int32 = &TrayDetails::status},
    {.tag = 0x05, .text = &TrayDetails::mediaName},
    {.tag = 0x06, .int32 = &TrayDetails::mediaFeedSize},
    {.tag = 0x07, .int32 = &TrayDetails::mediaCrossFeedSize},
    {.tag = 0x08, .int32 = &TrayDetails::sizeUnit},
};
constexpr Field<AlertDetails> kAlertFields[] = {
    {.tag = 0x01, .int32 = &AlertDetails::severity},
    {.tag = 0x02, .int32 = &AlertDetails::trainingLevel},
    {.tag = 0x03, .int32 = &AlertDetails::group},
    {.tag = 0x04, .int32 = &AlertDetails::groupIndex},
    {.tag = 0x05, .int32 = &AlertDetails::code},
    {.tag = 0x06, .text = &AlertDetails::description},
    {.tag = 0x07, .uint32 = &AlertDetails::time},
};
// The top level's single fields, in the order the encoder writes them
// (the left-out counts last, in the room kept for them).
constexpr Field<PrinterDetails> kIdentityFields[] = {
    {.tag = kTagModel, .text = &PrinterDetails::model},
    {.tag = kTagSerialNumber, .text = &PrinterDetails::serialNumber},
    {.tag = kTagSystemName, .text = &PrinterDetails::systemName},
    {.tag = kTagLocation, .text = &PrinterDetails::location},
    {.tag = kTagContact, .text = &PrinterDetails::contact},
    {.tag = kTagFirmware, .text = &PrinterDetails::firmware},
    {.tag = kTagLastStart, .uint64 = &PrinterDetails::lastStart},
    {.tag = kTagUsbManufacturer, .text = &PrinterDetails::usbManufacturer},
    {.tag = kTagUsbModel, .text = &PrinterDetails::usbModel},
    {.tag = kTagUsbSerialNumber, .text = &PrinterDetails::usbSerialNumber},
    {.tag = kTagSystemDescription, .text = &PrinterDetails::systemDescription},
    {.tag = kTagReadTime, .uint64 = &PrinterDetails::readTime},
    {.tag = kTagPageCount, .uint64 = &PrinterDetails::pageCount},
};
// Kept apart from kIdentityFields because the totals are known only after the rows have been
// written.
constexpr Field<PrinterDetails> kLeftOutFields[] = {
    {.tag = kTagSuppliesLeftOut, .count = &PrinterDetails::suppliesLeftOut},
    {.tag = kTagInputsLeftOut, .count = &PrinterDetails::inputsLeftOut},
    {.tag = kTagOutputsLeftOut, .count = &PrinterDetails::outputsLeftOut},
    {.tag = kTagAlertsLeftOut, .count = &PrinterDetails::alertsLeftOut},
    {.tag = kTagPanelLinesLeftOut, .count = &PrinterDetails::panelLinesLeftOut},
};
// Adding a count to the table without enlarging kLeftOutRoom stops the build here; otherwise the
// last records could push a full blob past kMaxDetailsSize.
static_assert(sizeof kLeftOutFields / sizeof kLeftOutFields[0] * (kRecordHeaderSize + 4) ==
              kLeftOutRoom);

// --- Writing ---------------------------------------------------------------

using tagged::PutLittleEndian;
using tagged::PutNumber;
using tagged::PutRecord;

// The cut is needed for reading back: GetField refuses a text longer than kMaxDetailsText.
void PutText(std::vector<uint8_t>& out, uint8_t tag, const std::string& text) {
  tagged::PutText(out, tag, text, kMaxDetailsText);
}

// Writes the fields in table order. An empty text or optional leaves no record at all, and its
// absence is what the decoder turns back into "not given".
template <class S, size_t N>
void PutFields(std::vector<uint8_t>& out, const S& row, const Field<S> (&fields)[N]) {
  for (const Field<S>& f : fields) {
    if (f.text && !(row.*f.text).empty()) PutText(out, f.tag, row.*f.text);
    // A negative level travels as its 32-bit pattern: -3 becomes 0xFFFFFFFD, and GetField casts it
    // back to -3.
    if (f.int32 && (row.*f.int32)) PutNumber(out, f.tag, static_cast<uint32_t>(*(row.*f.int32)), 4);
    if (f.uint32 && (row.*f.uint32)) PutNumber(out, f.tag, *(row.*f.uint32), 4);
    if (f.uint64 && (row.*f.uint64)) PutNumber(out, f.tag, *(row.*f.uint64), 8);
    if (f.percent && (row.*f.percent)) {
      const uint8_t p = *(row.*f.percent);
      // A percentage above 100 is written as 100, since the decoder refuses the whole blob for a
      // larger one.
      PutNumber(out, f.tag, p < 100 ? p : 100, 1);
    }
    // A zero count is left out; the decoded struct's default of 0 stands for it.
    if (f.count && row.*f.count != 0) PutNumber(out, f.tag, row.*f.count, 4);
  }
}

// Adds in 64 bits and caps the result, so a huge count stays huge instead of wrapping: 4294967290
// + 10 gives 4294967295, not 4.
uint32_t AddSaturating(uint32_t a, size_t b) {
  const uint64_t sum = static_cast<uint64_t>(a) + b;
  return sum > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max()
                                                    : static_cast<uint32_t>(sum);
}

// Appends the rows that fit, as records of tag, keeping a prefix of the
// list; returns how many were left out.
template <class Row, class PutRow>
size_t PutRows(std::vector<uint8_t>& out, uint8_t tag, const std::vector<Row>& rows, size_t bound,
               PutRow putRow) {
  // Each row is encoded here first, because its size must be known before deciding whether it
  // fits.
  std::vector<uint8_t> body;
  size_t kept = 0;
  for (const Row& row : rows) {
    if (kept == bound) break;
    body.clear();
    putRow(body, row);
    // Counting kLeftOutRoom in every check guarantees the left-out counts their place however many
    // rows come. The loop stops at the first row that does not fit, even if a smaller one follows,
    // so that the kept rows stay a prefix.
    if (out.size() + kRecordHeaderSize + body.size() + kLeftOutRoom > kMaxDetailsSize) break;
    PutRecord(out, tag, body.data(), body.size());
    ++kept;
  }
  return rows.size() - kept;
}

// --- Reading ---------------------------------------------------------------

using tagged::GetNumber;

// Reads one known field of a struct; kNotDetails stands for "not a field
// of this table", which the caller then treats as it must.
template <class S, size_t N>
DetailsError GetField(uint8_t tag, std::span<const uint8_t> body, const Field<S> (&fields)[N],
                      std::bitset<256>& seen, S& row) {
  // A field's tag is marked in seen only when the table knows it, so an unknown tag may repeat
  // while a known one given twice is an error.
  for (const Field<S>& f : fields) {
    if (f.tag != tag) continue;
    if (seen[tag]) return DetailsError::kBadField;
    seen[tag] = true;
    uint64_t v = 0;
    if (f.text) {
      if (body.size() > kMaxDetailsText) return DetailsError::kOverBound;
      (row.*f.text).assign(reinterpret_cast<const char*>(body.data()), body.size());
    } else if (f.int32) {
      if (!GetNumber(body, 4, &v)) return DetailsError::kBadField;
      // Through uint32_t the stored bits are taken as they are, which restores negative values.
      row.*f.int32 = static_cast<int32_t>(static_cast<uint32_t>(v));
    } else if (f.uint32) {
      if (!GetNumber(body, 4, &v)) return DetailsError::kBadField;
      row.*f.uint32 = static_cast<uint32_t>(v);
    } else if (f.uint64) {
      if (!GetNumber(body, 8, &v)) return DetailsError::kBadField;
      row.*f.uint64 = v;
    } else if (f.percent) {
      if (!GetNumber(body, 1, &v) || v > 100) return DetailsError::kBadField;
      row.*f.percent = static_cast<uint8_t>(v);
    } else if (f.count) {
      if (!GetNumber(body, 4, &v)) return DetailsError::kBadField;
      row.*f.count = static_cast<uint32_t>(v);
    }
    return DetailsError::kNone;
  }
  // No field matched and nothing was changed, so the caller can try another table or skip the
  // record. This value must not be passed on as the result for the blob.
  return DetailsError::kNotDetails;
}

// A row: records of its own fields, unknown tags skipped.
template <class S, size_t N>
DetailsError GetRow(std::span<const uint8_t> body, const Field<S> (&fields)[N], S& row) {
  // The reader sees only this row's bytes, so an inner length that runs past the row is an error
  // even when the blob goes on. seen is fresh for each row, since every row may use the same tags.
  tagged::Reader reader(body);
  std::bitset<256> seen;
  while (!reader.Empty()) {
    uint8_t tag = 0;
    std::span<const uint8_t> field;
    if (!reader.Next(&tag, &field)) return DetailsError::kTruncated;
    const DetailsError e = GetField(tag, field, fields, seen, row);
    if (e != DetailsError::kNone && e != DetailsError::kNotDetails) return e;
  }
  return DetailsError::kNone;
}

template <class S, size_t N>
DetailsError AppendRow(std::span<const uint8_t> body, const Field<S> (&fields)[N], size_t bound,
                       std::vector<S>& rows) {
  // Tested before the row is read: with a bound of 64, the 65th record fails whatever it holds.
  if (rows.size() == bound) return DetailsError::kOverBound;
  S row;
  if (DetailsError e = GetRow(body, fields, row); e != DetailsError::kNone) return e;
  rows.push_back(std::move(row));
  return DetailsError::kNone;
}

}  // namespace

void EncodeDetails(const PrinterDetails& details, std::vector<uint8_t>& blob) {
  std::vector<uint8_t> out;
  // A starting capacity only; the limit is kMaxDetailsSize.
  out.reserve(1024);
  out.insert(out.end(), kDetailsMagic, kDetailsMagic + sizeof kDetailsMagic);
  PutLittleEndian(out, kDetailsVersion, 2);

  // No room check is needed here: ten texts of at most 3 + 255 bytes and a few numbers stay under
  // 3 KB of the 48 KB.
  PutFields(out, details, kIdentityFields);
  if (details.snmpVersion != DetailsSnmpVersion::kNone)
    PutNumber(out, kTagSnmpVersion, static_cast<uint8_t>(details.snmpVersion), 1);
  if (details.partial) PutNumber(out, kTagPartial, 1, 1);

  // What matters most first, in case the room runs out.
  PrinterDetails counts;
  // Carries only the five totals to PutFields, because details is const. A caller that already
  // left out 3 supplies and passes 70 gets 64 kept and 3 + 6 = 9 counted.
  counts.suppliesLeftOut = AddSaturating(
      details.suppliesLeftOut, PutRows(out, kTagSupply, details.supplies, kMaxDetailsSupplies,
                                       [](std::vector<uint8_t>& body, const SupplyDetails& r) {
                                         PutFields(body, r, kSupplyFields);
                                       }));
  counts.alertsLeftOut = AddSaturating(
      details.alertsLeftOut, PutRows(out, kTagAlert, details.alerts, kMaxDetailsAlerts,
                                     [](std::vector<uint8_t>& body, const AlertDetails& r) {
                                       PutFields(body, r, kAlertFields);
                                     }));
  counts.inputsLeftOut = AddSaturating(
      details.inputsLeftOut, PutRows(out, kTagInput, details.inputs, kMaxDetailsInputs,
                                     [](std::vector<uint8_t>& body, const TrayDetails& r) {
                                       PutFields(body, r, kTrayFields);
                                     }));
  counts.outputsLeftOut = AddSaturating(
      details.outputsLeftOut, PutRows(out, kTagOutput, details.outputs, kMaxDetailsOutputs,
                                      [](std::vector<uint8_t>& body, const TrayDetails& r) {
                                        PutFields(body, r, kTrayFields);
                                      }));
  // A panel line is a text record of its own, empty lines included: the
  // panel's layout is its lines' positions.
  size_t lines = 0;
  for (const std::string& line : details.panelLines) {
    // Cut before the fit check, so that the size tested is the size written.
    const size_t size = line.size() < kMaxDetailsText ? line.size() : kMaxDetailsText;
    if (lines == kMaxDetailsPanelLines ||
        out.size() + kRecordHeaderSize + size + kLeftOutRoom > kMaxDetailsSize)
      break;
    // Written directly, since PutFields would drop an empty line and move those below it up.
    PutRecord(out, kTagPanelLine, reinterpret_cast<const uint8_t*>(line.data()), size);
    ++lines;
  }
  counts.panelLinesLeftOut =
      AddSaturating(details.panelLinesLeftOut, details.panelLines.size() - lines);
  PutFields(out, counts, kLeftOutFields);
  blob = std::move(out);
}

DetailsError DecodeDetails(std::span<const uint8_t> blob, PrinterDetails& details) {
  if (blob.size() > kMaxDetailsSize) return DetailsError::kTooLarge;
  // The length test comes first, so that neither the comparison nor the version bytes are read
  // past the end. A blob of fewer than 6 bytes is kNotDetails even if it begins with the magic.
  if (blob.size() < kHeaderSize || std::memcmp(blob.data(), kDetailsMagic, sizeof kDetailsMagic))
    return DetailsError::kNotDetails;
  // Low byte first: 01 00 reads as 1. Only an exact match is accepted.
  if ((blob[4] | blob[5] << 8) != kDetailsVersion) return DetailsError::kVersion;

  PrinterDetails read;
  tagged::Reader reader(blob.subspan(kHeaderSize));
  // Covers the single fields; the repeating tags are held by their lists' bounds instead.
  std::bitset<256> seen;
  while (!reader.Empty()) {
    uint8_t tag = 0;
    std::span<const uint8_t> body;
    if (!reader.Next(&tag, &body)) return DetailsError::kTruncated;
    DetailsError e = DetailsError::kNone;
    uint64_t v = 0;
    switch (tag) {
      // Records may come in a different order than the encoder's; each list keeps the order of its
      // own.
      case kTagSupply:
        e = AppendRow(body, kSupplyFields, kMaxDetailsSupplies, read.supplies);
        break;
      case kTagInput: e = AppendRow(body, kTrayFields, kMaxDetailsInputs, read.inputs); break;
      case kTagOutput: e = AppendRow(body, kTrayFields, kMaxDetailsOutputs, read.outputs); break;
      case kTagAlert: e = AppendRow(body, kAlertFields, kMaxDetailsAlerts, read.alerts); break;
      case kTagPanelLine:
        if (read.panelLines.size() == kMaxDetailsPanelLines || body.size() > kMaxDetailsText)
          return DetailsError::kOverBound;
        read.panelLines.emplace_back(reinterpret_cast<const char*>(body.data()), body.size());
        break;
      case kTagSnmpVersion:
        // The limit of 3 keeps the cast within the enumerators.
        if (seen[tag] || !GetNumber(body, 1, &v) || v > 3) return DetailsError::kBadField;
        seen[tag] = true;
        read.snmpVersion = static_cast<DetailsSnmpVersion>(v);
        break;
      case kTagPartial:
        // An explicit 0 is accepted, though the encoder writes this record only for true.
        if (seen[tag] || !GetNumber(body, 1, &v) || v > 1) return DetailsError::kBadField;
        seen[tag] = true;
        read.partial = v == 1;
        break;
      default:
        // The two tables share no tag, so trying them in turn with the same seen is unambiguous. A
        // tag in neither is skipped, even when it repeats.
        e = GetField(tag, body, kIdentityFields, seen, read);
        if (e == DetailsError::kNotDetails) e = GetField(tag, body, kLeftOutFields, seen, read);
        if (e == DetailsError::kNotDetails) e = DetailsError::kNone;  // a later field
        break;
    }
    if (e != DetailsError::kNone) return e;
  }
  // Reached only when every record was read; each earlier return leaves the caller's struct alone.
  details = std::move(read);
  return DetailsError::kNone;
}

}  // namespace qv
