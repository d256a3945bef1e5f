#include "tools/qvctl/record_view.h"

#include <cstdio>

#include "common/little_endian.h"
#include "common/printer_mib.h"
#include "common/service_health_layout.h"
#include "common/status_record_layout.h"
#include "common/text.h"
#include "common/utc_time.h"
#include "tools/qvctl/mib_words.h"
#include "tools/qvctl/qvctl.h"

namespace qv {
namespace {

std::string Hex2(uint8_t byte) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", byte);
  return text;
}

// The model's bytes as text: UTF-8 when they are, else ISO 8859-1.
std::string ModelText(const uint8_t* bytes, size_t length) {
  const std::string_view raw(reinterpret_cast<const char*>(bytes), length);
  bool utf8 = true;
  char32_t cp = 0;
  for (size_t i = 0; i < raw.size() && utf8;) {
    const size_t n = Utf8SequenceAt(raw, i, &cp);
    utf8 = n != 0;
    i += n;
  }
  if (utf8) return std::string(raw);
  std::string out;
  for (uint8_t b : raw) AppendUtf8(&out, b);
  return out;
}

// The supply's type in words; "other supply" and "supply of unknown type"
// for the MIB's own other and unknown, empty for a type it does not define.
std::string SupplyTypeName(int64_t type) {
  if (type == mib::kSupplyTypeOther) return "other supply";
  if (type == mib::kSupplyTypeUnknown) return "supply of unknown type";
  return SupplyTypeWords(type);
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

// The colour's name in JSON; null when not reported.
const char* ColourKey(uint8_t colour) {
  switch (colour) {
    case kColourBlack: return "black";
    case kColourCyan: return "cyan";
    case kColourMagenta: return "magenta";
    case kColourYellow: return "yellow";
    case kColourOther: return "other";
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
  if (level > 100) return "level byte " + Hex2(level);
  if (receptacle) return level == 0 ? "full" : std::to_string(level) + " % space left";
  return std::to_string(level) + " %";
}

std::string SupplyText(const SupplyView& s) {
  const std::string type = SupplyTypeName(s.type);
  std::string label = !type.empty() ? type : "supply of type " + std::to_string(s.type);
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

std::vector<std::string> ErrorBits(const RecordView& v) {
  std::vector<std::string> names;
  for (size_t bit = 0; bit < 8u * v.errorStateLength && bit < 16; ++bit) {
    if ((v.errorState[bit / 8] & (0x80 >> (bit % 8))) == 0) continue;
    std::string_view name;
    for (const mib::ErrorBit& known : mib::kErrorBits)
      if (known.number == bit) name = known.name;
    names.push_back(!name.empty() ? std::string(name) : "bit " + std::to_string(bit));
  }
  return names;
}

// The IEEE 1284 status byte of a USB printer.
std::vector<std::string> PortStatusWords(uint8_t status) {
  std::vector<std::string> words;
  if (status & 0x20) words.push_back("paper empty");
  words.push_back(status & 0x10 ? "selected" : "not selected");
  if ((status & 0x08) == 0) words.push_back("error");
  return words;
}

std::string Joined(const std::vector<std::string>& parts, const char* separator) {
  std::string out;
  for (const auto& p : parts) out += (out.empty() ? "" : separator) + p;
  return out;
}

// FormatUtcTime's text is ASCII.
std::string ReadTimeText(uint32_t seconds) {
  const std::u16string text = FormatUtcTime(uint64_t{seconds} * 1000);
  std::string out;
  for (char16_t c : text) out.push_back(static_cast<char>(c));
  return out;
}

std::string HexBytes(const uint8_t* bytes, size_t size) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < size; ++i) {
    out.push_back(kDigits[bytes[i] >> 4]);
    out.push_back(kDigits[bytes[i] & 15]);
  }
  return out;
}

// Words for JSON; null when there are none.
std::optional<std::string> WordsOrNull(std::string words) {
  if (words.empty()) return std::nullopt;
  return words;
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
      v.problems.push_back("supply " + std::to_string(i + 1) + " level byte " + Hex2(s.level));
    if (s.colour > kColourOther)
      v.problems.push_back("supply " + std::to_string(i + 1) + " colour byte " + Hex2(s.colour));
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
      v.problems.push_back("tray " + std::to_string(i + 1) + " level byte " + Hex2(t.level));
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

bool DescribeReaderRecord(const uint8_t* record, size_t size, std::string* meaning,
                          std::vector<std::string>* lines) {
  RecordView v;
  if (!ViewRecord(record, size, &v) || !v.ours) return false;
  std::vector<std::string> out;

  std::vector<std::string> about;
  about.push_back(v.model ? PrintableText(*v.model) : "model not reported");
  if (v.pages) about.push_back(std::to_string(*v.pages) + " pages printed");
  std::string read = "read " + ReadTimeText(v.readTime);
  read += v.source == ReaderSource::Usb        ? " over USB"
          : (v.flags & kReaderAnsweredV1) != 0 ? " over the network (SNMP v1)"
                                               : " over the network";
  about.push_back(read);
  out.push_back(Joined(about, ", "));

  if (v.alert) out.push_back("Alert: " + v.alert->text);
  if (!v.supplies.empty()) {
    std::vector<std::string> texts;
    for (const auto& s : v.supplies) texts.push_back(s.text);
    out.push_back("Supplies: " + Joined(texts, ", "));
  }
  if (!v.trays.empty()) {
    std::vector<std::string> texts;
    for (const auto& t : v.trays) texts.push_back(t.text);
    out.push_back("Trays: " + Joined(texts, ", "));
  }

  std::vector<std::string> device;
  if (v.source == ReaderSource::Usb) {
    if (v.flags & kReaderBusyKeptLast)
      device.push_back("busy printing, the rest is from the last read");
    device.push_back("port status " + Hex2(v.printerStatus) + " (" +
                     Joined(PortStatusWords(v.printerStatus), ", ") + ")");
  } else {
    if (std::string s = DeviceStatusWords(v.deviceStatus); !s.empty()) device.push_back(s);
    if (std::string s = PrinterStatusWords(v.printerStatus); !s.empty())
      device.push_back("printer " + s);
    if (v.errorStateLength > 0) {
      const auto bits = ErrorBits(v);
      device.push_back(bits.empty() ? "no error bits" : "errors " + Joined(bits, " "));
    }
    if ((v.flags & kReaderPrinterRowFound) == 0) device.push_back("no printer row");
  }
  if (!device.empty()) out.push_back("Device: " + Joined(device, ", "));
  if (!v.problems.empty()) out.push_back("Record damaged: " + Joined(v.problems, "; "));

  // A code the service set over our record (paused) keeps the caller's words.
  if (std::string words = ReaderCodeMeaning(v.code); !words.empty()) *meaning = std::move(words);
  *lines = std::move(out);
  return true;
}

void WriteRecordJson(JsonWriter& j, const uint8_t* record, size_t size, std::string_view meaning) {
  RecordView v;
  j.BeginObject().Key("size").Number(size);
  if (!ViewRecord(record, size, &v)) {
    j.Key("layout").String("malformed").EndObject();
    return;
  }
  const std::string ours = v.ours ? ReaderCodeMeaning(v.code) : "";
  j.Key("code").Number(v.code).Key("codeHex").String(Hex2(v.code));
  j.Key("meaning").String(ours.empty() ? meaning : std::string_view(ours));
  if (!v.ours) {
    j.Key("layout").String("other").Key("bytes").String(HexBytes(record, size)).EndObject();
    return;
  }
  j.Key("layout").String("reader");
  j.Key("source").String(v.source == ReaderSource::Usb ? "usb" : "network");
  j.Key("readTime").String(ReadTimeText(v.readTime));
  j.Key("answeredV1").Bool((v.flags & kReaderAnsweredV1) != 0);
  j.Key("printerRowFound").Bool((v.flags & kReaderPrinterRowFound) != 0);
  j.Key("busyKeptLast").Bool((v.flags & kReaderBusyKeptLast) != 0);
  const auto present = [](uint8_t value) {
    return value != 0 ? std::optional<int>(value) : std::nullopt;
  };
  if (v.source == ReaderSource::Usb) {
    j.Key("portStatus").Number(v.printerStatus);
  } else {
    j.Key("deviceStatus").Number(present(v.deviceStatus));
    j.Key("deviceStatusText").StringOrNull(WordsOrNull(DeviceStatusWords(v.deviceStatus)));
    j.Key("printerStatus").Number(present(v.printerStatus));
    j.Key("printerStatusText").StringOrNull(WordsOrNull(PrinterStatusWords(v.printerStatus)));
    j.Key("errorState").String(HexBytes(v.errorState, v.errorStateLength));
    j.Key("errorBits").BeginArray();
    for (const std::string& bit : ErrorBits(v)) j.String(bit);
    j.EndArray();
  }
  j.Key("alert");
  if (v.alert) {
    j.BeginObject();
    j.Key("severity").Number(v.alert->severity);
    j.Key("group").Number(v.alert->group);
    j.Key("code").Number(v.alert->code);
    j.Key("text").String(v.alert->text);
    j.EndObject();
  } else {
    j.Null();
  }
  const auto level = [](uint8_t l) { return l <= 100 ? std::optional<int>(l) : std::nullopt; };
  j.Key("supplies").BeginArray();
  for (const SupplyView& s : v.supplies) {
    j.BeginObject();
    j.Key("type").Number(s.type);
    j.Key("typeText").StringOrNull(WordsOrNull(SupplyTypeName(s.type)));
    j.Key("colour").StringOrNull(
        ColourKey(s.colour) ? std::optional<std::string>(ColourKey(s.colour)) : std::nullopt);
    j.Key("level").Number(level(s.level));
    j.Key("someRemaining").Bool(s.level == kLevelSomeRemaining);
    j.Key("receptacle").Bool((s.flags & kSupplyReceptacle) != 0);
    j.Key("text").String(s.text);
    j.EndObject();
  }
  j.EndArray().Key("trays").BeginArray();
  for (const TrayView& t : v.trays) {
    j.BeginObject();
    j.Key("level").Number(level(t.level));
    j.Key("someRemaining").Bool(t.level == kLevelSomeRemaining);
    j.Key("empty").Bool((t.flags & kTrayEmpty) != 0);
    j.Key("missing").Bool((t.flags & kTrayMissing) != 0);
    j.Key("text").String(t.text);
    j.EndObject();
  }
  j.EndArray();
  j.Key("pages").Number(v.pages);
  j.Key("model").StringOrNull(v.model);
  j.Key("problems").BeginArray();
  for (const std::string& problem : v.problems) j.String(problem);
  j.EndArray().EndObject();
}

std::string RecordJson(const uint8_t* record, size_t size, std::string_view meaning) {
  JsonWriter j;
  WriteRecordJson(j, record, size, meaning);
  return j.Text();
}

std::string PrintableText(std::string_view utf8) {
  std::string out;
  for (size_t i = 0; i < utf8.size();) {
    char32_t cp = 0;
    const size_t n = Utf8SequenceAt(utf8, i, &cp);
    if (n == 0 || IsShownEscaped(cp)) {
      char text[12];
      if (n == 0 || cp < 0x80)
        std::snprintf(text, sizeof text, "\\x%02X", static_cast<uint8_t>(utf8[i]));
      else
        std::snprintf(text, sizeof text, "\\u%04X", static_cast<unsigned>(cp));
      out += text;
      i += n == 0 ? 1 : n;
      continue;
    }
    out.append(utf8.substr(i, n));
    i += n;
  }
  return out;
}

}  // namespace qv
