#include "readers/usb/device_id.h"

#include <string_view>
#include <utility>

namespace qv::readers::usb {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Only key is folded to upper case, so name must be given in upper case.
bool KeyIs(std::string_view key, std::string_view name) {
  if (key.size() != name.size()) return false;
  for (size_t i = 0; i < key.size(); ++i)
    if (AsciiUpper(key[i]) != name[i]) return false;
  return true;
}

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// Reads one unescaped field from text at at, up to the first unescaped
// character of stops (or the end). False on a dangling backslash.
bool ReadField(std::string_view text, size_t& at, std::string_view stops, std::string& out,
               char& stoppedAt) {
  out.clear();
  stoppedAt = '\0';
  while (at < text.size()) {
    const char c = text[at++];
    if (c == '\\') {
      if (at >= text.size()) return false;
      // The escaped character is added without being compared with stops, so "A\;B;" reads as
      // "A;B" and ends at the second semicolon.
      out += text[at++];
    } else if (stops.find(c) != std::string_view::npos) {
      stoppedAt = c;
      return true;
    } else {
      out += c;
    }
  }
  return true;
}

}  // namespace

DeviceIdResult ParseDeviceId(const uint8_t* bytes, size_t size, DeviceIdFields& fields) {
  if (bytes == nullptr || size < 2) return DeviceIdResult::TooShort;
  const size_t length = (static_cast<size_t>(bytes[0]) << 8) | bytes[1];
  if (length < 2) return DeviceIdResult::TooShort;
  if (length > size) return DeviceIdResult::LengthMismatch;

  std::string_view text(reinterpret_cast<const char*>(bytes) + 2, length - 2);
  if (const size_t nul = text.find('\0'); nul != std::string_view::npos) text = text.substr(0, nul);

  bool hasMdl = false, hasModelKey = false, hasMfg = false, hasManufacturerKey = false;
  std::string mdl, modelKey, mfg, manufacturerKey;
  // The serial number's keys, in the order they count.
  bool hasSerial[3] = {};
  std::string serial[3];
  std::string key, value;
  size_t at = 0;
  while (at < text.size()) {
    char stop = '\0';
    if (!ReadField(text, at, ":;", key, stop)) return DeviceIdResult::Malformed;
    if (stop != ':') {
      // Only blanks may stand between two semicolons or after the last one.
      if (!TrimBlanks(key).empty()) return DeviceIdResult::Malformed;
      continue;
    }
    const std::string_view name = TrimBlanks(key);
    if (name.empty()) return DeviceIdResult::Malformed;
    if (!ReadField(text, at, ";", value, stop)) return DeviceIdResult::Malformed;
    // The first pair of each key counts.
    auto keep = [&value](bool& has, std::string& into) {
      if (has) return;
      has = true;
      into = value;
    };
    if (KeyIs(name, "MDL"))
      keep(hasMdl, mdl);
    else if (KeyIs(name, "MODEL"))
      keep(hasModelKey, modelKey);
    else if (KeyIs(name, "MFG"))
      keep(hasMfg, mfg);
    else if (KeyIs(name, "MANUFACTURER"))
      keep(hasManufacturerKey, manufacturerKey);
    else if (KeyIs(name, "SN"))
      keep(hasSerial[0], serial[0]);
    else if (KeyIs(name, "SERIALNUMBER"))
      keep(hasSerial[1], serial[1]);
    else if (KeyIs(name, "SERN"))
      keep(hasSerial[2], serial[2]);
  }
  fields = DeviceIdFields{};
  fields.hasModel = hasMdl || hasModelKey;
  fields.model = hasMdl ? std::move(mdl) : std::move(modelKey);
  fields.hasManufacturer = hasMfg || hasManufacturerKey;
  fields.manufacturer = hasMfg ? std::move(mfg) : std::move(manufacturerKey);
  for (size_t i = 0; i < 3; ++i) {
    if (!hasSerial[i]) continue;
    fields.hasSerialNumber = true;
    fields.serialNumber = std::move(serial[i]);
    break;
  }
  return DeviceIdResult::Parsed;
}

const char* DeviceIdResultName(DeviceIdResult result) {
  switch (result) {
    case DeviceIdResult::Parsed: return "parsed";
    case DeviceIdResult::TooShort: return "too short";
    case DeviceIdResult::LengthMismatch: return "length mismatch";
    case DeviceIdResult::Malformed: return "malformed";
  }
  // Reached only by a value outside the enumerators.
  return "?";
}

}  // namespace qv::readers::usb
