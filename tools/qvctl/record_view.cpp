#include "tools/qvctl/record_view.h"

#include <cstdio>

#include "common/little_endian.h"
#include "common/service_health_layout.h"
#include "common/status_record_layout.h"
#include "common/text.h"
#include "common/utc_time.h"
#include "tools/qvctl/qvctl.h"

namespace qv {
namespace {

void AppendJsonCodePoint(std::string* out, char32_t cp) {
  switch (cp) {
    case '"': *out += "\\\""; return;
    case '\\': *out += "\\\\"; return;
    case '\n': *out += "\\n"; return;
    case '\r': *out += "\\r"; return;
    case '\t': *out += "\\t"; return;
    default: break;
  }
  // What the console view writes as an escape is escaped here too (control
  // characters, line separators, direction marks and controls), so that
  // the two views agree and nothing reorders the output, while a script
  // that parses the JSON still gets the text exactly.
  if (IsShownEscaped(cp)) {
    char text[8];
    std::snprintf(text, sizeof text, "\\u%04x", static_cast<unsigned>(cp));
    *out += text;
    return;
  }
  AppendUtf8(out, cp);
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

const char* DeviceStatusName(uint8_t status) {
  static const char* const kNames[] = {nullptr, "unknown", "running", "warning", "testing", "down"};
  return status < 6 ? kNames[status] : nullptr;
}

const char* PrinterStatusName(uint8_t status) {
  static const char* const kNames[] = {nullptr, "other",    "unknown",
                                       "idle",  "printing", "warming up"};
  return status < 6 ? kNames[status] : nullptr;
}

// hrPrinterDetectedErrorState: bit 0 is the top bit of the first octet.
const char* const kErrorBitNames[16] = {
    "lowPaper",
    "noPaper",
    "lowToner",
    "noToner",
    "doorOpen",
    "jammed",
    "offline",
    "serviceRequested",
    "inputTrayMissing",
    "outputTrayMissing",
    "markerSupplyMissing",
    "outputNearFull",
    "outputFull",
    "inputTrayEmpty",
    "overduePreventMaint",
    nullptr,
};

std::vector<std::string> ErrorBits(const RecordView& v) {
  std::vector<std::string> names;
  for (size_t bit = 0; bit < 8u * v.errorStateLength && bit < 16; ++bit) {
    if ((v.errorState[bit / 8] & (0x80 >> (bit % 8))) == 0) continue;
    names.push_back(kErrorBitNames[bit] ? kErrorBitNames[bit] : "bit " + std::to_string(bit));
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

std::string Quoted(const char* text) { return text ? JsonString(std::string_view(text)) : "null"; }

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
    if (const char* s = DeviceStatusName(v.deviceStatus)) device.push_back(s);
    if (const char* s = PrinterStatusName(v.printerStatus))
      device.push_back(std::string("printer ") + s);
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

std::string RecordJson(const uint8_t* record, size_t size, std::string_view meaning) {
  RecordView v;
  if (!ViewRecord(record, size, &v))
    return "{\"size\":" + std::to_string(size) + ",\"layout\":\"malformed\"}";
  const std::string ours = v.ours ? ReaderCodeMeaning(v.code) : "";
  std::string j = "{\"size\":" + std::to_string(size) + ",\"code\":" + std::to_string(v.code) +
                  ",\"codeHex\":\"" + HexByteText(v.code) +
                  "\",\"meaning\":" + JsonString(ours.empty() ? meaning : std::string_view(ours));
  if (!v.ours) return j + ",\"layout\":\"other\",\"bytes\":\"" + HexBytes(record, size) + "\"}";

  j += ",\"layout\":\"reader\",\"source\":";
  j += v.source == ReaderSource::Usb ? "\"usb\"" : "\"network\"";
  j += ",\"readTime\":\"" + ReadTimeText(v.readTime) + "\"";
  const auto flag = [&](const char* name, uint8_t bit) {
    j += std::string(",\"") + name + "\":" + ((v.flags & bit) ? "true" : "false");
  };
  flag("answeredV1", kReaderAnsweredV1);
  flag("printerRowFound", kReaderPrinterRowFound);
  flag("busyKeptLast", kReaderBusyKeptLast);
  if (v.source == ReaderSource::Usb) {
    j += ",\"portStatus\":" + std::to_string(v.printerStatus);
  } else {
    j += ",\"deviceStatus\":" + (v.deviceStatus ? std::to_string(v.deviceStatus) : "null");
    j += ",\"deviceStatusText\":" + Quoted(DeviceStatusName(v.deviceStatus));
    j += ",\"printerStatus\":" + (v.printerStatus ? std::to_string(v.printerStatus) : "null");
    j += ",\"printerStatusText\":" + Quoted(PrinterStatusName(v.printerStatus));
    j += ",\"errorState\":\"" + HexBytes(v.errorState, v.errorStateLength) + "\",\"errorBits\":[";
    const auto bits = ErrorBits(v);
    for (size_t i = 0; i < bits.size(); ++i) j += (i ? "," : "") + JsonString(bits[i]);
    j += "]";
  }
  if (v.alert) {
    j += ",\"alert\":{\"severity\":" + std::to_string(v.alert->severity) +
         ",\"group\":" + std::to_string(v.alert->group) +
         ",\"code\":" + std::to_string(v.alert->code) + ",\"text\":" + JsonString(v.alert->text) +
         "}";
  } else {
    j += ",\"alert\":null";
  }
  const auto level = [](uint8_t l) -> std::string {
    if (l <= 100) return std::to_string(l);
    return "null";
  };
  j += ",\"supplies\":[";
  for (size_t i = 0; i < v.supplies.size(); ++i) {
    const SupplyView& s = v.supplies[i];
    j += std::string(i ? "," : "") + "{\"type\":" + std::to_string(s.type) +
         ",\"typeText\":" + Quoted(SupplyTypeName(s.type)) +
         ",\"colour\":" + Quoted(ColourKey(s.colour)) + ",\"level\":" + level(s.level) +
         ",\"someRemaining\":" + (s.level == kLevelSomeRemaining ? "true" : "false") +
         ",\"receptacle\":" + ((s.flags & kSupplyReceptacle) ? "true" : "false") +
         ",\"text\":" + JsonString(s.text) + "}";
  }
  j += "],\"trays\":[";
  for (size_t i = 0; i < v.trays.size(); ++i) {
    const TrayView& t = v.trays[i];
    j += std::string(i ? "," : "") + "{\"level\":" + level(t.level) +
         ",\"someRemaining\":" + (t.level == kLevelSomeRemaining ? "true" : "false") +
         ",\"empty\":" + ((t.flags & kTrayEmpty) ? "true" : "false") +
         ",\"missing\":" + ((t.flags & kTrayMissing) ? "true" : "false") +
         ",\"text\":" + JsonString(t.text) + "}";
  }
  j += "],\"pages\":" + (v.pages ? std::to_string(*v.pages) : "null");
  j += ",\"model\":" + (v.model ? JsonString(*v.model) : "null");
  j += ",\"problems\":[";
  for (size_t i = 0; i < v.problems.size(); ++i) j += (i ? "," : "") + JsonString(v.problems[i]);
  return j + "]}";
}

std::string PrintableText(std::string_view utf8) {
  std::string out;
  for (size_t i = 0; i < utf8.size();) {
    char32_t cp = 0;
    const size_t n = Utf8Sequence(utf8, i, &cp);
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

std::string JsonString(std::string_view utf8) {
  std::string out = "\"";
  for (size_t i = 0; i < utf8.size();) {
    char32_t cp = 0;
    const size_t n = Utf8Sequence(utf8, i, &cp);
    if (n == 0) {
      // No character to escape: the byte as the console view shows it.
      char text[8];
      std::snprintf(text, sizeof text, "\\\\x%02X", static_cast<uint8_t>(utf8[i]));
      out += text;
      ++i;
      continue;
    }
    AppendJsonCodePoint(&out, cp);
    i += n;
  }
  return out + "\"";
}

std::string JsonString(std::u16string_view text) {
  std::string out = "\"";
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t cp = text[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      // A lone surrogate is no character, and strict JSON readers refuse
      // its escape: written as the console view shows it, as text.
      char escape[12];
      std::snprintf(escape, sizeof escape, "\\\\u%04X", static_cast<unsigned>(cp));
      out += escape;
      continue;
    }
    AppendJsonCodePoint(&out, cp);
  }
  return out + "\"";
}

}  // namespace qv
