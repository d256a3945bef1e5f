#include "tools/qvctl/json_writer.h"

#include <cmath>
#include <cstdio>

#include "common/text.h"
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

}  // namespace

std::string JsonString(std::string_view utf8) {
  std::string out = "\"";
  for (size_t i = 0; i < utf8.size();) {
    char32_t cp = 0;
    const size_t n = Utf8SequenceAt(utf8, i, &cp);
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

void JsonWriter::Separate() {
  if (m_afterKey) {
    m_afterKey = false;
    return;
  }
  if (m_empty.empty()) return;
  if (!m_empty.back()) m_out += ',';
  if (m_break) {
    m_out += '\n';
    m_out.append(*m_break, ' ');
    m_break.reset();
  } else if (!m_empty.back()) {
    m_out += ' ';
  }
  m_empty.back() = false;
}

JsonWriter& JsonWriter::Key(std::string_view name) {
  Separate();
  m_out += JsonString(name);
  m_out += ": ";
  m_afterKey = true;
  return *this;
}

JsonWriter& JsonWriter::String(std::string_view utf8) { return Value(JsonString(utf8)); }
JsonWriter& JsonWriter::String(std::u16string_view text) { return Value(JsonString(text)); }

JsonWriter& JsonWriter::Decimal(double value, int decimals) {
  if (!std::isfinite(value)) return Null();
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals < 0 ? 0 : decimals > 9 ? 9 : decimals, value);
  std::string out = text;
  if (out.find('.') != std::string::npos) {
    out.erase(out.find_last_not_of('0') + 1);
    if (out.back() == '.') out.pop_back();
  }
  if (out == "-0") out = "0";
  return Value(out);
}

JsonWriter& JsonWriter::Value(std::string_view text) {
  Separate();
  m_out += text;
  return *this;
}

JsonWriter& JsonWriter::Open(char bracket) {
  Separate();
  m_out += bracket;
  m_empty.push_back(true);
  return *this;
}

JsonWriter& JsonWriter::Close(char bracket) {
  if (m_break) {
    m_out += '\n';
    m_out.append(*m_break, ' ');
    m_break.reset();
  }
  if (!m_empty.empty()) m_empty.pop_back();
  m_out += bracket;
  return *this;
}

JsonWriter& JsonWriter::Break(size_t indent) {
  m_break = indent;
  return *this;
}

}  // namespace qv
