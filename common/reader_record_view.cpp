/*
 * Turns the bytes of one status record into a RecordView that keeps the raw numbers beside
 * ready-made English text. ViewRecord works through the record's fields, and the small helpers
 * above it each word one kind of entry. Values outside the layout do not stop the decoding: they
 * are noted in problems, and counts and lengths are cut to the room there is. The caller's view is
 * written only once the result is complete.
 */
#include "common/reader_record_view.h"

#include <cstdio>

#include "common/little_endian.h"
#include "common/printer_mib.h"
#include "common/printer_mib_words.h"
#include "common/status_record_layout.h"
#include "common/text.h"

namespace qv {

std::string HexByteText(uint8_t byte) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", byte);
  return text;
}

// The supply's type in words; "other supply" and "supply of unknown type"
// for the MIB's own other and unknown, empty for a type it does not define.
std::string SupplyTypeName(int64_t type) {
  if (type == mib::kSupplyTypeOther) return "other supply";
  if (type == mib::kSupplyTypeUnknown) return "supply of unknown type";
  return SupplyTypeWords(type);
}

namespace {

// The model's bytes as text: UTF-8 when they are, else ISO 8859-1.
std::string ModelText(const uint8_t* bytes, size_t length) {
  const std::string_view raw(reinterpret_cast<const char*>(bytes), length);
  // One malformed sequence decides for the whole text: n becomes 0, the loop ends and all the
  // bytes are taken as ISO 8859-1.
  bool utf8 = true;
  char32_t cp = 0;
  for (size_t i = 0; i < raw.size() && utf8;) {
    const size_t n = Utf8SequenceAt(raw, i, &cp);
    utf8 = n != 0;
    i += n;
  }
  if (utf8) return std::string(raw);
  std::string out;
  // ISO 8859-1 values equal their code points, so 0xE9 becomes the two bytes 0xC3 0xA9. Reading
  // each char as uint8_t keeps bytes from 0x80 up from turning negative where char is signed.
  for (uint8_t b : raw) AppendUtf8(&out, b);
  return out;
}

const char* ColourName(uint8_t colour) {
  switch (colour) {
    case kColourBlack: return "Black";
    case kColourCyan: return "Cyan";
    case kColourMagenta: return "Magenta";
    case kColourYellow: return "Yellow";
    default: return nullptr;
  }
}

std::string Capitalised(std::string text) {
  if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 32);
  return text;
}

// ViewRecord reports the levels that fail here and LevelText shows the same ones as a raw byte, so
// a new marker value has to be added to both.
bool LevelIsValid(uint8_t level) {
  return level <= 100 || level == kLevelSomeRemaining || level == kLevelUnknown;
}

// A receptacle's level is the space still free, so 0 reads "full" and 30 reads "30 % space left".
// The markers are tested ahead of the range check, which would word one above 100 as a raw byte.
std::string LevelText(uint8_t level, bool receptacle) {
  if (level == kLevelUnknown) return "level unknown";
  if (level == kLevelSomeRemaining) return receptacle ? "some space left" : "some remaining";
  if (level > 100) return "level byte " + HexByteText(level);
  if (receptacle) return level == 0 ? "full" : std::to_string(level) + " % space left";
  return std::to_string(level) + " %";
}

std::string SupplyText(const SupplyView& s) {
  const std::string type = SupplyTypeName(s.type);
  std::string label = !type.empty() ? type : "supply of type " + std::to_string(s.type);
  // A colour word opens the label and the type follows in lower case; without one the type opens
  // it and is capitalised.
  if (const char* colour = ColourName(s.colour)) {
    label = std::string(colour) + " " + label;
  } else {
    label = Capitalised(label);
    if (s.colour == kColourOther) label += " (other colour)";
  }
  return label + " " + LevelText(s.level, (s.flags & kSupplyReceptacle) != 0);
}

// The flags outrank the level, and missing outranks empty. Level 0 with neither flag set reads "0
// %", not "empty".
std::string TrayText(size_t number, const TrayView& t) {
  std::string text = "Tray " + std::to_string(number) + " ";
  if (t.flags & kTrayMissing) return text + "missing";
  if (t.flags & kTrayEmpty) return text + "empty";
  if (t.level == kLevelSomeRemaining) return text + "some paper";
  return text + LevelText(t.level, false);
}

std::string AlertText(const AlertView& a) {
  std::string text;
  const std::string severity = SeverityWords(a.severity);
  text = !severity.empty() ? severity : "severity " + std::to_string(a.severity);
  const std::string code = AlertCodeWords(a.code);
  text += ": ";
  text += !code.empty() ? code : "code " + std::to_string(a.code);
  const std::string group = AlertGroupWords(a.group);
  text += " (";
  text += !group.empty() ? group : "group " + std::to_string(a.group);
  return text + ")";
}

}  // namespace

bool ViewRecord(const uint8_t* record, size_t size, RecordView* view) {
  if (record == nullptr || size != kStatusRecordSize) return false;
  RecordView v;
  v.code = record[kStatusCodeOffset];
  v.ours = IsReaderRecord(record, size);
  // Another layout may give the offsets below other meanings, so only the code is kept and the
  // other fields stay at their defaults.
  if (!v.ours) {
    *view = std::move(v);
    return true;
  }
  // An unknown source leaves v.source at its default, Network; only the entry in problems tells
  // the two apart.
  const uint8_t source = record[kReaderSourceOffset];
  if (source == static_cast<uint8_t>(ReaderSource::Usb)) {
    v.source = ReaderSource::Usb;
  } else if (source != static_cast<uint8_t>(ReaderSource::Network)) {
    v.problems.push_back("unknown source " + std::to_string(source));
  }
  v.readTime = GetLittleEndian32(record + kReaderTimeOffset);
  v.flags = record[kReaderFlagsOffset];
  v.deviceStatus = record[kReaderDeviceStatusOffset];
  v.printerStatus = record[kReaderPrinterStatusOffset];
  v.errorState[0] = record[kReaderErrorStateOffset];
  v.errorState[1] = record[kReaderErrorStateOffset + 1];
  v.errorStateLength = record[kReaderErrorStateLengthOffset];
  // errorState holds two octets, so a larger length is reported and then cut, which keeps it
  // usable as a bound on that array.
  if (v.errorStateLength > 2) {
    v.problems.push_back("error state of " + std::to_string(v.errorStateLength) + " octets");
    v.errorStateLength = 2;
  }

  size_t supplies = record[kReaderSupplyCountOffset];
  // The message gives the count as claimed; the cut after it keeps the loop within the supplies'
  // area.
  if (supplies > kReaderMaxSupplies) {
    v.problems.push_back(std::to_string(supplies) + " supplies claimed");
    supplies = kReaderMaxSupplies;
  }
  for (size_t i = 0; i < supplies; ++i) {
    const uint8_t* at = record + kReaderSuppliesOffset + i * kReaderSupplySize;
    SupplyView s;
    s.type = at[0];
    s.colour = at[1];
    s.level = at[2];
    s.flags = at[3];
    if (!LevelIsValid(s.level))
      v.problems.push_back("supply " + std::to_string(i + 1) + " level byte " + HexByteText(s.level));
    if (s.colour > kColourOther)
      v.problems.push_back("supply " + std::to_string(i + 1) + " colour byte " + HexByteText(s.colour));
    s.text = SupplyText(s);
    v.supplies.push_back(std::move(s));
  }
  size_t trays = record[kReaderTrayCountOffset];
  if (trays > kReaderMaxTrays) {
    v.problems.push_back(std::to_string(trays) + " trays claimed");
    trays = kReaderMaxTrays;
  }
  for (size_t i = 0; i < trays; ++i) {
    const uint8_t* at = record + kReaderTraysOffset + i * kReaderTraySize;
    TrayView t;
    t.level = at[0];
    t.flags = at[1];
    if (!LevelIsValid(t.level))
      v.problems.push_back("tray " + std::to_string(i + 1) + " level byte " + HexByteText(t.level));
    t.text = TrayText(i + 1, t);
    v.trays.push_back(std::move(t));
  }

  AlertView alert;
  alert.severity = record[kReaderAlertSeverityOffset];
  alert.code = GetLittleEndian16(record + kReaderAlertCodeOffset);
  alert.group = record[kReaderAlertGroupOffset];
  if (alert.severity != 0 || alert.code != 0 || alert.group != 0) {
    alert.text = AlertText(alert);
    v.alert = std::move(alert);
  }

  const uint32_t pages = GetLittleEndian32(record + kReaderPageCountOffset);
  // A count needs both the flag and a value other than kReaderUnknownCount, so a reported 0 stays
  // distinct from no count.
  if ((v.flags & kReaderPageCountReported) && pages != kReaderUnknownCount) v.pages = pages;

  const uint8_t* model = record + kReaderModelOffset;
  size_t length = 0;
  while (length < kReaderModelSize && model[length] != 0) ++length;
  // Without a terminator the last byte is given up, so the model is no longer than a terminated
  // one could be.
  if (length == kReaderModelSize) {
    v.problems.push_back("model not terminated");
    length = kReaderModelSize - 1;
  }
  if (length > 0) v.model = ModelText(model, length);
  *view = std::move(v);
  return true;
}

// Goes by the code byte alone and cannot tell whose record it came from; RecordView::ours carries
// that.
std::string ReaderCodeMeaning(uint8_t code) {
  switch (code) {
    case kCodeOffline: return "offline";
    case kCodeCoverOpen: return "cover open";
    case kCodePaperJam: return "paper jam";
    case kCodeOutOfPaper: return "out of paper";
    case kCodeOutOfMarker: return "out of toner or ink";
    case kCodeSupplyMissing: return "supply or tray missing";
    case kCodeOutputFull: return "output tray full";
    case kCodeDown: return "down";
    case kCodeServiceRequested: return "service requested";
    case kCodeOutputNearlyFull: return "output tray nearly full";
    case kCodePaperLow: return "paper low";
    case kCodeMarkerLow: return "toner or ink low";
    case kCodeWarning: return "warning";
    case kCodeWarmingUp: return "warming up";
    case kCodePrinting: return "printing";
    case kCodeReady: return "ready";
    default: return "";
  }
}

}  // namespace qv
