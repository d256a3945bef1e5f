#include "tools/qvctl/record_view.h"

#include <cstdio>

#include "common/little_endian.h"
#include "common/printer_mib.h"
#include "common/printer_mib_words.h"
#include "common/service_health_layout.h"
#include "common/status_record_layout.h"
#include "common/text.h"
#include "common/utc_time.h"
#include "tools/qvctl/qvctl.h"

namespace qv {
namespace {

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
  // This bit has the opposite sense to the others: it is set when all is well, so a clear bit
  // reports the error. A status of 0x18 therefore gives just "selected".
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
  // Widened to 64 bits before the multiplication, because the milliseconds would overflow 32 bits
  // from 4,294,968 seconds, about fifty days after the epoch.
  const std::u16string text = FormatUtcTime(uint64_t{seconds} * 1000);
  std::string out;
  for (char16_t c : text) out.push_back(static_cast<char>(c));
  return out;
}

// Two lower-case digits a byte with no prefix or separator, so the bytes 04 A0 become "04a0"; size
// 0 gives an empty string.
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
    device.push_back("port status " + HexByteText(v.printerStatus) + " (" +
                     Joined(PortStatusWords(v.printerStatus), ", ") + ")");
  } else {
    // The printer's walk was still in flight when the service asked.
    if (v.flags & kReaderBusyKeptLast)
      device.push_back("still being read, the rest is from the last complete read");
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
  j.Key("code").Number(v.code).Key("codeHex").String(HexByteText(v.code));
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
