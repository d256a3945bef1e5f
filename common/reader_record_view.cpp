#include "common/reader_record_view.h"

#include <cstdio>

#include "common/little_endian.h"
#include "common/status_record_layout.h"
#include "common/text.h"

namespace qv {

std::string HexByteText(uint8_t byte) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", byte);
  return text;
}

// The length of the well-formed UTF-8 sequence at s[i] (no overlong forms,
// no surrogates, nothing past U+10FFFF) and its code point; 0 when the
// bytes there are not one.
size_t Utf8Sequence(std::string_view s, size_t i, char32_t* cp) {
  const auto b = [&](size_t k) { return static_cast<uint8_t>(s[i + k]); };
  const uint8_t lead = b(0);
  if (lead < 0x80) {
    *cp = lead;
    return 1;
  }
  size_t length = 0;
  char32_t value = 0, least = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, value = lead & 0x1F, least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, value = lead & 0x0F, least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, value = lead & 0x07, least = 0x10000;
  } else {
    return 0;
  }
  if (i + length > s.size()) return 0;
  for (size_t k = 1; k < length; ++k) {
    if ((b(k) & 0xC0) != 0x80) return 0;
    value = (value << 6) | (b(k) & 0x3F);
  }
  if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  *cp = value;
  return length;
}

namespace {

// The model's bytes as text: UTF-8 when they are, else ISO 8859-1.
std::string ModelText(const uint8_t* bytes, size_t length) {
  const std::string_view raw(reinterpret_cast<const char*>(bytes), length);
  bool utf8 = true;
  char32_t cp = 0;
  for (size_t i = 0; i < raw.size() && utf8;) {
    const size_t n = Utf8Sequence(raw, i, &cp);
    utf8 = n != 0;
    i += n;
  }
  if (utf8) return std::string(raw);
  std::string out;
  for (uint8_t b : raw) AppendUtf8(&out, b);
  return out;
}

}  // namespace

const char* SupplyTypeName(uint8_t type) {
  // prtMarkerSuppliesType.
  static const char* const kNames[] = {
      nullptr,          "other supply",
      "supply",         "toner",
      "waste toner",    "ink",
      "ink cartridge",  "ink ribbon",
      "waste ink",      "drum",
      "developer",      "fuser oil",
      "solid wax",      "ribbon wax",
      "waste wax",      "fuser",
      "corona wire",    "fuser oil wick",
      "cleaner unit",   "fuser cleaning pad",
      "transfer unit",  "toner cartridge",
      "fuser oiler",    "water",
      "waste water",    "glue water additive",
      "waste paper",    "binding supply",
      "banding supply", "stitching wire",
      "shrink wrap",    "paper wrap",
      "staples",        "inserts",
      "covers",         "matte toner",
      "matte ink",
  };
  return type < sizeof kNames / sizeof kNames[0] ? kNames[type] : nullptr;
}

namespace {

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

bool LevelIsValid(uint8_t level) {
  return level <= 100 || level == kLevelSomeRemaining || level == kLevelUnknown;
}

std::string LevelText(uint8_t level, bool receptacle) {
  if (level == kLevelUnknown) return "level unknown";
  if (level == kLevelSomeRemaining) return receptacle ? "some space left" : "some remaining";
  if (level > 100) return "level byte " + HexByteText(level);
  if (receptacle) return level == 0 ? "full" : std::to_string(level) + " % space left";
  return std::to_string(level) + " %";
}

std::string SupplyText(const SupplyView& s) {
  const char* type = SupplyTypeName(s.type);
  std::string label = type ? type : "supply of type " + std::to_string(s.type);
  if (const char* colour = ColourName(s.colour)) {
    label = std::string(colour) + " " + label;
  } else {
    label = Capitalised(label);
    if (s.colour == kColourOther) label += " (other colour)";
  }
  return label + " " + LevelText(s.level, (s.flags & kSupplyReceptacle) != 0);
}

std::string TrayText(size_t number, const TrayView& t) {
  std::string text = "Tray " + std::to_string(number) + " ";
  if (t.flags & kTrayMissing) return text + "missing";
  if (t.flags & kTrayEmpty) return text + "empty";
  if (t.level == kLevelSomeRemaining) return text + "some paper";
  return text + LevelText(t.level, false);
}

const char* SeverityName(uint8_t severity) {
  switch (severity) {
    case 1: return "other";
    case 3: return "critical";
    case 4: return "warning";
    case 5: return "warning (binary change)";
    default: return nullptr;
  }
}

const char* AlertGroupName(uint8_t group) {
  switch (group) {
    case 1: return "other";
    case 3: return "storage";
    case 4: return "device";
    case 5: return "general printer";
    case 6: return "cover";
    case 7: return "localization";
    case 8: return "input";
    case 9: return "output";
    case 10: return "marker";
    case 11: return "marker supplies";
    case 12: return "marker colorant";
    case 13: return "media path";
    case 14: return "channel";
    case 15: return "interpreter";
    case 16: return "console display";
    case 17: return "console lights";
    case 18: return "alert";
    case 30: return "finisher";
    case 31: return "finisher supply";
    case 32: return "finisher supply media input";
    case 33: return "finisher attribute";
    default: return nullptr;
  }
}

const char* AlertCodeName(uint16_t code) {
  // prtAlertCode: the general codes, then the group-specific ones.
  static const char* const kGeneral[] = {
      nullptr,
      "other",
      "unknown",
      "cover open",
      "cover closed",
      "interlock open",
      "interlock closed",
      "configuration change",
      "jam",
      "subunit missing",
      "subunit life almost over",
      "subunit life over",
      "subunit almost empty",
      "subunit empty",
      "subunit almost full",
      "subunit full",
      "subunit near limit",
      "subunit at limit",
      "subunit opened",
      "subunit closed",
      "subunit turned on",
      "subunit turned off",
      "subunit offline",
      "subunit power saver",
      "subunit warming up",
      "subunit added",
      "subunit removed",
      "subunit resource added",
      "subunit resource removed",
      "subunit recoverable failure",
      "subunit unrecoverable failure",
      "subunit recoverable storage error",
      "subunit unrecoverable storage error",
      "subunit motor failure",
      "subunit memory exhausted",
      "subunit under temperature",
      "subunit over temperature",
      "subunit timing failure",
      "subunit thermistor failure",
  };
  if (code < sizeof kGeneral / sizeof kGeneral[0]) return kGeneral[code];
  struct Named {
    uint16_t code;
    const char* name;
  };
  static const Named kSpecific[] = {
      {501, "door open"},
      {502, "door closed"},
      {503, "power up"},
      {504, "power down"},
      {505, "reset by the network"},
      {506, "reset by hand"},
      {507, "ready to print"},
      {801, "input tray missing"},
      {802, "input media size changed"},
      {803, "input media weight changed"},
      {804, "input media type changed"},
      {805, "input media colour changed"},
      {806, "input media form parts changed"},
      {807, "paper low"},
      {808, "paper out"},
      {809, "input media change requested"},
      {810, "manual feed requested"},
      {811, "input tray position failure"},
      {812, "input tray elevation failure"},
      {813, "cannot feed the size selected"},
      {901, "output tray missing"},
      {902, "output tray almost full"},
      {903, "output tray full"},
      {904, "mailbox select failure"},
      {1001, "fuser under temperature"},
      {1002, "fuser over temperature"},
      {1003, "fuser timing failure"},
      {1004, "fuser thermistor failure"},
      {1005, "adjusting print quality"},
      {1101, "toner empty"},
      {1102, "ink empty"},
      {1103, "print ribbon empty"},
      {1104, "toner almost empty"},
      {1105, "ink almost empty"},
      {1106, "print ribbon almost empty"},
      {1107, "waste toner almost full"},
      {1108, "waste ink almost full"},
      {1109, "waste toner full"},
      {1110, "waste ink full"},
      {1111, "drum life almost over"},
      {1112, "drum life over"},
      {1113, "developer almost empty"},
      {1114, "developer empty"},
      {1115, "toner cartridge missing"},
      {1301, "media path tray missing"},
      {1302, "media path tray almost full"},
      {1303, "media path tray full"},
      {1304, "cannot duplex the media selected"},
  };
  for (const Named& n : kSpecific)
    if (n.code == code) return n.name;
  return nullptr;
}

std::string AlertText(const AlertView& a) {
  std::string text;
  const char* severity = SeverityName(a.severity);
  text = severity ? severity : "severity " + std::to_string(a.severity);
  const char* code = AlertCodeName(a.code);
  text += ": ";
  text += code ? code : "code " + std::to_string(a.code);
  const char* group = AlertGroupName(a.group);
  text += " (";
  text += group ? group : "group " + std::to_string(a.group);
  return text + ")";
}

}  // namespace

bool ViewRecord(const uint8_t* record, size_t size, RecordView* view) {
  if (record == nullptr || size != kStatusRecordSize) return false;
  RecordView v;
  v.code = record[kStatusCodeOffset];
  v.ours = IsReaderRecord(record, size);
  if (!v.ours) {
    *view = std::move(v);
    return true;
  }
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
  if (v.errorStateLength > 2) {
    v.problems.push_back("error state of " + std::to_string(v.errorStateLength) + " octets");
    v.errorStateLength = 2;
  }

  size_t supplies = record[kReaderSupplyCountOffset];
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
      v.problems.push_back("supply " + std::to_string(i + 1) + " level byte " +
                           HexByteText(s.level));
    if (s.colour > kColourOther)
      v.problems.push_back("supply " + std::to_string(i + 1) + " colour byte " +
                           HexByteText(s.colour));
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
  if ((v.flags & kReaderPageCountReported) && pages != kReaderUnknownCount) v.pages = pages;

  const uint8_t* model = record + kReaderModelOffset;
  size_t length = 0;
  while (length < kReaderModelSize && model[length] != 0) ++length;
  if (length == kReaderModelSize) {
    v.problems.push_back("model not terminated");
    length = kReaderModelSize - 1;
  }
  if (length > 0) v.model = ModelText(model, length);
  *view = std::move(v);
  return true;
}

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
