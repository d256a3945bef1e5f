/*
 * Turns a printer's readings into bounded level histories and stores them as a tagged binary blob.
 * ReadingFromDetails shapes one read of a printer into a reading; UpdateHistory checks it against
 * the history, starts over where the two do not belong together, and otherwise adds a sample or
 * just moves the last-seen marks. EncodeSupplyHistory writes the result and DecodeSupplyHistory
 * rebuilds it. Both sides share the tags and bounds below, and the decoder refuses what breaks the
 * order of times that UpdateHistory's subtractions need.
 */
#include "common/supply_history.h"

#include <algorithm>
#include <bitset>
#include <cmath>
#include <cstring>
#include <limits>

#include "common/printer_details.h"
#include "common/printer_mib.h"
#include "common/tagged_records.h"

namespace qv {
namespace {

// Top-level tags; only kTagSupply may repeat.
enum : uint8_t {
  // These values are stored in blobs, so changing one makes earlier blobs unreadable or misread.
  kTagSerialNumber = 0x01,
  kTagLastSeen = 0x02,
  kTagSupply = 0x20,
};
// A supply's tags; only kTagSample may repeat.
enum : uint8_t {
  // Numbered apart from the top level: 0x01 is the serial number there and the index here, so each
  // level needs its own switch and its own set of seen tags.
  kTagIndex = 0x01,
  kTagType = 0x02,
  kTagColour = 0x03,
  kTagKind = 0x04,
  kTagReceptacle = 0x05,
  kTagSupplyLastSeen = 0x06,
  kTagLastSeenPages = 0x07,
  kTagSample = 0x10,
};

// Four bytes of magic and two of version make 6, the offset at which the decoder's records begin.
constexpr size_t kHeaderSize = sizeof kSupplyHistoryMagic + 2;
constexpr size_t kRecordHeaderSize = tagged::kHeaderSize;
// A sample: time, level, capacity, and the page count when there is one.
constexpr size_t kSampleSize = 8 + 4 + 4;
// 24 bytes against 16 without pages; the length alone tells the decoder whether a page count
// follows.
constexpr size_t kSampleWithPagesSize = kSampleSize + 8;

// The largest blob the encoder can write fits the bound, and a supply's
// record its 16-bit length.
constexpr size_t kMaxSupplyBody = 2 * (kRecordHeaderSize + 4) +
                                  2 * (kRecordHeaderSize + kMaxHistoryText) +
                                  (kRecordHeaderSize + 1) + 2 * (kRecordHeaderSize + 8) +
                                  kMaxHistorySamples * (kRecordHeaderSize + kSampleWithPagesSize);
// With 3-byte record headers the body comes to 14 + 516 + 26 + 48 * 27 = 1852 bytes. Raising a
// bound or adding a field must be carried into this sum, or the check proves nothing.
static_assert(kMaxSupplyBody <= 0xFFFF);
static_assert(kHeaderSize + (kRecordHeaderSize + kMaxHistoryText) + (kRecordHeaderSize + 8) +
                  kMaxHistorySupplies * (kRecordHeaderSize + kMaxSupplyBody) <=
              kMaxSupplyHistorySize);

// --- Kinds and levels --------------------------------------------------------

bool IsAlnum(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
// What ends a serial number: a space, a list separator, a bracket, a NUL.
bool EndsToken(unsigned char c) {
  return c == ' ' || c == '\t' || c == ';' || c == ',' || c == ')' || c == '(' || c == 0;
}
bool Separator(unsigned char c) { return c == ':' || c == '#' || c == '=' || c == ' ' || c == '.'; }

// The marker must be given in upper case, since only the text is folded, and `at` must not lie
// past the end, or the unsigned subtraction wraps.
bool StartsWithNoCase(std::string_view text, size_t at, std::string_view marker) {
  if (text.size() - at < marker.size()) return false;
  for (size_t i = 0; i < marker.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[at + i]);
    if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 'a' + 'A');
    if (c != static_cast<unsigned char>(marker[i])) return false;
  }
  return true;
}

// The length of a serial-number marker at `at`, or 0.
size_t MarkerAt(std::string_view text, size_t at) {
  if (at > 0 && IsAlnum(static_cast<unsigned char>(text[at - 1]))) return 0;  // inside a word
  if (StartsWithNoCase(text, at, "S/N")) return 3;
  if (StartsWithNoCase(text, at, "CRUM-")) return 5;
  if (StartsWithNoCase(text, at, "SN")) {
    if (text.size() - at == 2) return 0;  // "SN" closing the text names nothing
    // "SN123" and "SN: 123" count as markers, while "SNAP" does not, because a letter follows.
    const unsigned char next = static_cast<unsigned char>(text[at + 2]);
    if (Separator(next) || IsDigit(next)) return 2;
  }
  return 0;
}

// Falls back to the raw level when there is no percentage, so that Between can still order such
// samples: a level of -3 sorts below an empty 0.
double Value(const SupplySample& s) {
  const std::optional<double> p = LevelPercent(s.level, s.capacity);
  return p ? *p : static_cast<double>(s.level);
}

// A sample whose level lies between its neighbours' says nothing they do
// not: it can go when room is needed.
bool Between(const SupplySample& before, const SupplySample& s, const SupplySample& after) {
  const double a = Value(before), b = Value(s), c = Value(after);
  return std::min(a, c) <= b && b <= std::max(a, c);
}

// Drops one sample per round until the bound holds. Candidates start at index 1 and end at the
// middle, so the first sample and the newest ones stay.
void Thin(std::vector<SupplySample>& samples) {
  while (samples.size() > kMaxHistorySamples) {
    size_t drop = 0;
    uint64_t closest = std::numeric_limits<uint64_t>::max();
    for (size_t i = 1; i <= samples.size() / 2 && i + 1 < samples.size(); ++i) {
      if (!Between(samples[i - 1], samples[i], samples[i + 1])) continue;
      // The time between the neighbours is the hole left if this sample goes; the smallest hole
      // wins, and the oldest on a tie. Times rise strictly, so the subtraction cannot wrap.
      const uint64_t gap = samples[i + 1].time - samples[i - 1].time;
      if (gap < closest) {
        closest = gap;
        drop = i;
      }
    }
    // Only turns in the older half (a level that wobbles): the closest of
    // those goes instead, so that the older samples keep their spread.
    for (size_t i = 1; drop == 0 && i <= samples.size() / 2 && i + 1 < samples.size(); ++i) {
      // Here `closest` still holds its maximum, because the loop above lowers it only together
      // with setting `drop`. This loop finds the smallest gap and the next one the first sample
      // that has it.
      const uint64_t gap = samples[i + 1].time - samples[i - 1].time;
      if (gap < closest) closest = gap;
    }
    for (size_t i = 1; drop == 0 && i <= samples.size() / 2 && i + 1 < samples.size(); ++i)
      if (samples[i + 1].time - samples[i - 1].time == closest) drop = i;
    samples.erase(samples.begin() + static_cast<ptrdiff_t>(drop));
  }
}

// What makes a new sample: a point of change for a real level, any change
// of the MIB's words, and the capacity.
bool SameLevel(const SupplySample& last, int32_t level, int32_t capacity) {
  // Checked first because the same level against another capacity is another percentage.
  if (last.capacity != capacity) return false;
  const std::optional<double> was = LevelPercent(last.level, last.capacity);
  const std::optional<double> now = LevelPercent(level, capacity);
  // A change between a real level and one that is no number always makes a sample; between two
  // that are no numbers, as from -2 to -3, the raw values decide.
  if (was.has_value() != now.has_value()) return false;
  if (!was) return last.level == level;
  // A point away from the newest sample, not a percent boundary crossed:
  // a level in fine units wobbling across one adds nothing.
  return std::fabs(*now - *was) < kSampleStep;
}

// Begins a history with exactly one sample, so `samples` is never empty here, as UpdateHistory's
// back() and the decoder both require. The colour is cut just as the lookup in UpdateHistory cuts
// it, or a long one would never match again.
SupplyHistory Started(const SupplyReading& r, std::string kind, const PrinterReading& reading) {
  SupplyHistory h;
  h.index = r.index;
  h.type = r.type;
  h.colour = r.colour.substr(0, kMaxHistoryText);
  h.kind = std::move(kind);
  h.receptacle = r.receptacle;
  h.samples.push_back({reading.time, r.level, r.capacity, reading.pageCount});
  h.lastSeen = reading.time;
  h.lastSeenPages = reading.pageCount;
  return h;
}

// --- Writing -----------------------------------------------------------------

using tagged::PutHeader;
using tagged::PutLittleEndian;
using tagged::PutNumber;

void PutText(std::vector<uint8_t>& out, uint8_t tag, const std::string& text) {
  tagged::PutText(out, tag, text, kMaxHistoryText);
}

// The body is built apart because its length has to be written ahead of it.
void PutSupply(std::vector<uint8_t>& out, const SupplyHistory& s) {
  std::vector<uint8_t> body;
  // The cast keeps the bit pattern of a negative number, and GetSupply casts it back: -2 is stored
  // as 0xFFFFFFFE.
  PutNumber(body, kTagIndex, static_cast<uint32_t>(s.index), 4);
  PutNumber(body, kTagType, static_cast<uint32_t>(s.type), 4);
  PutText(body, kTagColour, s.colour);
  PutText(body, kTagKind, s.kind);
  // Written only when true: absence means false, and the decoder accepts no value but 1.
  if (s.receptacle) PutNumber(body, kTagReceptacle, 1, 1);
  PutNumber(body, kTagSupplyLastSeen, s.lastSeen, 8);
  // A missing page count is left out rather than written as 0, which would read as a real count.
  if (s.lastSeenPages) PutNumber(body, kTagLastSeenPages, *s.lastSeenPages, 8);
  // The newest samples, should a history be handed in past its bound.
  const size_t first =
      s.samples.size() > kMaxHistorySamples ? s.samples.size() - kMaxHistorySamples : 0;
  for (size_t i = first; i < s.samples.size(); ++i) {
    const SupplySample& x = s.samples[i];
    PutHeader(body, kTagSample, x.pageCount ? kSampleWithPagesSize : kSampleSize);
    PutLittleEndian(body, x.time, 8);
    PutLittleEndian(body, static_cast<uint32_t>(x.level), 4);
    PutLittleEndian(body, static_cast<uint32_t>(x.capacity), 4);
    if (x.pageCount) PutLittleEndian(body, *x.pageCount, 8);
  }
  PutHeader(out, kTagSupply, body.size());
  out.insert(out.end(), body.begin(), body.end());
}

// --- Reading -----------------------------------------------------------------

uint64_t GetLittleEndian(std::span<const uint8_t> bytes, size_t at, size_t size) {
  // Each byte is widened before the shift, since a shift of 32 or more would not fit an int. The
  // bytes 2C 01 give 0x2C + (1 << 8) = 300. Callers must have checked that `at + size` lies inside
  // the span.
  uint64_t v = 0;
  for (size_t i = 0; i < size; ++i) v |= static_cast<uint64_t>(bytes[at + i]) << (8 * i);
  return v;
}

// A field read once, of exactly its size.
bool GetOnce(std::bitset<256>& seen, uint8_t tag, std::span<const uint8_t> body, size_t size,
             uint64_t* value) {
  if (seen[tag] || body.size() != size) return false;
  seen[tag] = true;
  *value = GetLittleEndian(body, 0, size);
  return true;
}

// A second occurrence is a bad field whatever its length; a text past the bound is refused, not
// cut.
HistoryError GetText(std::bitset<256>& seen, uint8_t tag, std::span<const uint8_t> body,
                     std::string& text) {
  if (seen[tag]) return HistoryError::kBadField;
  seen[tag] = true;
  if (body.size() > kMaxHistoryText) return HistoryError::kOverBound;
  text.assign(reinterpret_cast<const char*>(body.data()), body.size());
  return HistoryError::kNone;
}

// Fields may come in any order except the samples, which must come oldest first. What has to be
// present is therefore checked after the loop.
HistoryError GetSupply(std::span<const uint8_t> bytes, SupplyHistory& s) {
  tagged::Reader reader(bytes);
  std::bitset<256> seen;
  while (!reader.Empty()) {
    uint8_t tag = 0;
    std::span<const uint8_t> body;
    if (!reader.Next(&tag, &body)) return HistoryError::kTruncated;
    uint64_t v = 0;
    switch (tag) {
      case kTagIndex:
        if (!GetOnce(seen, tag, body, 4, &v)) return HistoryError::kBadField;
        s.index = static_cast<int32_t>(static_cast<uint32_t>(v));
        break;
      case kTagType:
        if (!GetOnce(seen, tag, body, 4, &v)) return HistoryError::kBadField;
        s.type = static_cast<int32_t>(static_cast<uint32_t>(v));
        break;
      case kTagColour:
        if (HistoryError e = GetText(seen, tag, body, s.colour); e != HistoryError::kNone) return e;
        break;
      case kTagKind:
        if (HistoryError e = GetText(seen, tag, body, s.kind); e != HistoryError::kNone) return e;
        break;
      case kTagReceptacle:
        if (!GetOnce(seen, tag, body, 1, &v) || v != 1) return HistoryError::kBadField;
        s.receptacle = true;
        break;
      case kTagSupplyLastSeen:
        if (!GetOnce(seen, tag, body, 8, &v)) return HistoryError::kBadField;
        s.lastSeen = v;
        break;
      case kTagLastSeenPages:
        if (!GetOnce(seen, tag, body, 8, &v)) return HistoryError::kBadField;
        s.lastSeenPages = v;
        break;
      case kTagSample: {
        if (body.size() != kSampleSize && body.size() != kSampleWithPagesSize)
          return HistoryError::kBadField;
        // Tested before the sample is added, so a blob cannot grow the list past the bound.
        if (s.samples.size() == kMaxHistorySamples) return HistoryError::kOverBound;
        SupplySample x;
        x.time = GetLittleEndian(body, 0, 8);
        x.level = static_cast<int32_t>(static_cast<uint32_t>(GetLittleEndian(body, 8, 4)));
        x.capacity = static_cast<int32_t>(static_cast<uint32_t>(GetLittleEndian(body, 12, 4)));
        if (body.size() == kSampleWithPagesSize) x.pageCount = GetLittleEndian(body, 16, 8);
        // Equal times are refused too: Thin and the cut tests count on strictly rising ones.
        if (!s.samples.empty() && s.samples.back().time >= x.time) return HistoryError::kOutOfOrder;
        s.samples.push_back(x);
        break;
      }
      default: break;  // a later field
    }
  }
  // Colour, kind, page count and the receptacle mark may be missing and keep their defaults. At
  // least one sample is required because UpdateHistory reads the newest without asking.
  if (!seen[kTagIndex] || !seen[kTagType] || !seen[kTagSupplyLastSeen] || s.samples.empty())
    return HistoryError::kBadField;
  // Equality is normal: it is what a reading that added a sample leaves behind.
  if (s.lastSeen < s.samples.back().time) return HistoryError::kOutOfOrder;
  return HistoryError::kNone;
}

}  // namespace

std::optional<double> LevelPercent(int32_t level, int32_t capacity) {
  // The capacity test also keeps a zero away from the division below.
  if (level < 0 || capacity <= 0 || level > capacity) return std::nullopt;
  // The double factor comes first, so that neither the product overflows nor the quotient is
  // truncated: 1 of 8 gives 12.5.
  return 100.0 * level / capacity;
}

// Copies the text while skipping each marker with its number, then tidies what is left. "Black
// Toner, S/N:AB123" leaves "Black Toner, " and ends as "Black Toner"; "Toner SN123 Black" leaves
// two spaces in the middle, which become one.
std::string SupplyKind(std::string_view description) {
  std::string kind;
  kind.reserve(description.size());
  size_t i = 0;
  while (i < description.size()) {
    const size_t marker = MarkerAt(description, i);
    if (marker == 0) {
      kind.push_back(description[i++]);
      continue;
    }
    // Separators are skipped before the number. Otherwise the scan for its end would stop at the
    // space in "S/N: 123" and leave 123 in the kind. The character that ends the number is kept.
    i += marker;
    while (i < description.size() && Separator(static_cast<unsigned char>(description[i]))) ++i;
    while (i < description.size() && !EndsToken(static_cast<unsigned char>(description[i]))) ++i;
  }
  // What the serial number leaves behind at the end: its separator, spaces, NULs.
  while (!kind.empty()) {
    const unsigned char c = static_cast<unsigned char>(kind.back());
    if (c != 0 && c != ' ' && c != '\t' && c != ';' && c != ',' && c != ':' && c != '-') break;
    kind.pop_back();
  }
  // Where a serial number stood between words, one space is left.
  kind.erase(
      std::unique(kind.begin(), kind.end(), [](char a, char b) { return a == ' ' && b == ' '; }),
      kind.end());
  // UpdateHistory compares kinds made here with stored ones, so both have to be cut at the same
  // length.
  if (kind.size() > kMaxHistoryText) kind.resize(kMaxHistoryText);
  return kind;
}

// Without a read time, or from a partial read, the reading carries no supplies, and UpdateHistory
// then leaves the history alone.
PrinterReading ReadingFromDetails(const PrinterDetails& details) {
  PrinterReading reading;
  reading.time = details.readTime.value_or(0);
  // A partial read may lack rows: it would read as another set of supplies.
  if (details.partial || !details.readTime) return reading;
  reading.serialNumber = details.serialNumber;
  reading.pageCount = details.pageCount;
  for (size_t i = 0; i < details.supplies.size(); ++i) {
    const SupplyDetails& d = details.supplies[i];
    // A row skipped here still uses up its place, so the indexes of the rows after it do not
    // shift.
    if (!d.level || !d.capacity) continue;
    SupplyReading r;
    r.index = static_cast<int32_t>(i + 1);
    r.type = d.type.value_or(mib::kSupplyTypeUnknown);
    r.colour = d.colour;
    r.description = d.description;
    const mib::SupplyTypeInfo* type = mib::FindSupplyType(r.type);
    // Either the type or the class is enough to mark a receptacle.
    r.receptacle =
        (type && type->kind == mib::Subject::Receptacle) || d.supplyClass == mib::kClassReceptacle;
    r.level = *d.level;
    r.capacity = *d.capacity;
    reading.supplies.push_back(std::move(r));
  }
  return reading;
}

static_assert(kHistoryGapCut == 14 * kMillisecondsPerDay, "the gap's text below says 14 days");

std::string_view HistoryCutText(HistoryCut cut) {
  switch (cut) {
    case HistoryCut::kNone: return "none";
    case HistoryCut::kClockBack: return "the clock was set back";
    case HistoryCut::kGap: return "no reading for more than 14 days";
    case HistoryCut::kReplaced: return "another printer under the same name";
  }
  return "unknown";
}

// Works in a fixed order: choose the supplies, look for a cut against the old state, clear if
// there is one, move the printer's marks, then start or extend each supply. The cut tests need the
// old marks, so nothing may be updated before them.
HistoryUpdate UpdateHistory(PrinterHistory& history, const PrinterReading& reading) {
  HistoryUpdate update;
  // Nothing to learn from a read without levels (a USB printer, a read
  // that got no table).
  if (reading.supplies.empty()) return update;

  // The supplies taken: the first of each index, within the bound.
  std::vector<const SupplyReading*> taken;
  // Only distinct indexes get through, which the comparison of sets below relies on.
  for (const SupplyReading& r : reading.supplies) {
    const bool twice = std::any_of(taken.begin(), taken.end(),
                                   [&](const SupplyReading* t) { return t->index == r.index; });
    if (twice || taken.size() == kMaxHistorySupplies) {
      ++update.suppliesLeftOut;
      continue;
    }
    taken.push_back(&r);
  }
  // The pointer reaches into history.supplies and holds only while that vector is neither cleared
  // nor grown.
  auto kept = [&](const SupplyReading& r) -> SupplyHistory* {
    for (SupplyHistory& h : history.supplies)
      if (h.index == r.index && h.type == r.type &&
          std::string_view(r.colour).substr(0, kMaxHistoryText) == h.colour)
        return &h;
    return nullptr;
  };

  const bool known = !history.supplies.empty();
  if (known) {
    // This comes before any change, so a repeated reading leaves even the last-seen marks alone.
    if (reading.time == history.lastSeen) return update;  // a repeat
    uint64_t pagesSeen = 0;
    // The highest count over the supplies stands for the printer; a missing one counts as 0 and so
    // cannot cause a cut.
    for (const SupplyHistory& h : history.supplies)
      pagesSeen = std::max(pagesSeen, h.lastSeenPages.value_or(0));
    // Equal sizes and a match for each taken supply mean equal sets, because the taken indexes
    // differ and no two can match the same entry.
    const bool sameSet = taken.size() == history.supplies.size() &&
                         std::all_of(taken.begin(), taken.end(),
                                     [&](const SupplyReading* r) { return kept(*r) != nullptr; });
    // The backward case must come first: the times are unsigned, and an earlier reading would wrap
    // to a huge gap. A gap of exactly 14 days is not a cut. A serial number missing on either side
    // proves nothing, but a page count below the highest seen means another printer.
    if (reading.time < history.lastSeen)
      update.cut = HistoryCut::kClockBack;
    else if (reading.time - history.lastSeen > kHistoryGapCut)
      update.cut = HistoryCut::kGap;
    else if ((!reading.serialNumber.empty() && !history.serialNumber.empty() &&
              reading.serialNumber.substr(0, kMaxHistoryText) != history.serialNumber) ||
             !sameSet || (reading.pageCount && *reading.pageCount < pagesSeen))
      update.cut = HistoryCut::kReplaced;
  }
  if (update.cut != HistoryCut::kNone) {
    // The serial number goes too, or a new printer that gives none would keep the old one's.
    history.supplies.clear();
    history.serialNumber.clear();
  }
  if (!reading.serialNumber.empty())
    history.serialNumber = reading.serialNumber.substr(0, kMaxHistoryText);
  history.lastSeen = reading.time;

  // Reached by a first reading and after a cut alike; each taken supply starts with one sample.
  if (history.supplies.empty()) {
    for (const SupplyReading* r : taken)
      history.supplies.push_back(Started(*r, SupplyKind(r->description), reading));
    update.samplesAdded = taken.size();
    return update;
  }
  for (const SupplyReading* r : taken) {
    // No cut was made and the history was not empty, so the sets matched and the lookup cannot
    // return null.
    SupplyHistory& h = *kept(*r);
    std::string kind = SupplyKind(r->description);
    if (kind != h.kind) {  // a cartridge of another kind: its own history
      // Assigned in place, so the supply keeps its position and the others their samples.
      h = Started(*r, std::move(kind), reading);
      ++update.suppliesRestarted;
      ++update.samplesAdded;
      continue;
    }
    // This reference dies with the push_back below and must not be used after it.
    const SupplySample& last = h.samples.back();
    // Pages printed since the last reading, not merely since the newest
    // sample: a reading where nothing changed never writes.
    const bool pagesMoved = reading.pageCount && reading.pageCount != h.lastSeenPages &&
                            reading.time - last.time >= kPageSampleSpacing;
    // The comparison is with the newest sample, not the last reading, so a slow fall adds up:
    // after a sample at 50, a reading of 49.6 adds none and one of 49 does.
    if (!SameLevel(last, r->level, r->capacity) || pagesMoved) {
      h.samples.push_back({reading.time, r->level, r->capacity, reading.pageCount});
      Thin(h.samples);
      ++update.samplesAdded;
    }
    h.receptacle = r->receptacle;
    // These move on without a sample as well, and Changed() does not report that. A reading
    // without a page count clears the stored one, so the next count differs from it and passes as
    // pages moved.
    h.lastSeen = reading.time;
    h.lastSeenPages = reading.pageCount;
  }
  return update;
}

void EncodeSupplyHistory(const PrinterHistory& history, std::vector<uint8_t>& blob) {
  std::vector<uint8_t> out;
  out.reserve(256 + history.supplies.size() * 512);
  out.insert(out.end(), kSupplyHistoryMagic, kSupplyHistoryMagic + sizeof kSupplyHistoryMagic);
  PutLittleEndian(out, kSupplyHistoryVersion, 2);
  PutText(out, kTagSerialNumber, history.serialNumber);
  PutNumber(out, kTagLastSeen, history.lastSeen, 8);
  // Supplies past the bound are dropped from the end, whereas PutSupply drops a supply's oldest
  // samples.
  const size_t supplies = std::min(history.supplies.size(), kMaxHistorySupplies);
  for (size_t i = 0; i < supplies; ++i) PutSupply(out, history.supplies[i]);
  blob = std::move(out);
}

// Checks size, magic and version before any record, and fills a local history that replaces the
// caller's only at the very end.
HistoryError DecodeSupplyHistory(std::span<const uint8_t> blob, PrinterHistory& history) {
  if (blob.size() > kMaxSupplyHistorySize) return HistoryError::kTooLarge;
  // The length test guards both the memcmp and the two version bytes read below.
  if (blob.size() < kHeaderSize ||
      std::memcmp(blob.data(), kSupplyHistoryMagic, sizeof kSupplyHistoryMagic))
    return HistoryError::kNotHistory;
  if ((blob[4] | blob[5] << 8) != kSupplyHistoryVersion) return HistoryError::kVersion;

  PrinterHistory read;
  tagged::Reader reader(blob.subspan(kHeaderSize));
  std::bitset<256> seen;
  while (!reader.Empty()) {
    uint8_t tag = 0;
    std::span<const uint8_t> body;
    if (!reader.Next(&tag, &body)) return HistoryError::kTruncated;
    uint64_t v = 0;
    switch (tag) {
      case kTagSerialNumber:
        if (HistoryError e = GetText(seen, tag, body, read.serialNumber); e != HistoryError::kNone)
          return e;
        break;
      case kTagLastSeen:
        if (!GetOnce(seen, tag, body, 8, &v)) return HistoryError::kBadField;
        read.lastSeen = v;
        break;
      case kTagSupply: {
        if (read.supplies.size() == kMaxHistorySupplies) return HistoryError::kOverBound;
        SupplyHistory s;
        if (HistoryError e = GetSupply(body, s); e != HistoryError::kNone) return e;
        // An index may appear once, as UpdateHistory takes no more than one supply for each.
        for (const SupplyHistory& other : read.supplies)
          if (other.index == s.index) return HistoryError::kOutOfOrder;
        read.supplies.push_back(std::move(s));
        break;
      }
      default: break;  // a later field
    }
  }
  // Required because the next reading's cut is measured from this time.
  if (!seen[kTagLastSeen]) return HistoryError::kBadField;
  // Checked after the loop, since the printer's time may follow its supplies. With it, a later
  // reading's time minus a sample's cannot go below zero.
  for (const SupplyHistory& s : read.supplies)
    if (s.lastSeen > read.lastSeen) return HistoryError::kOutOfOrder;
  history = std::move(read);
  return HistoryError::kNone;
}

}  // namespace qv
