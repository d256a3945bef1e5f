/*
 * Converts text between UTF-16 and Latin-1 or UTF-8, tests for white space and validates UTF-8. No
 * state is shared; WideToUtf8 joins surrogate pairs and hands each code point to AppendUtf8.
 * Encoding is lenient and decoding strict: Utf8SequenceAt rejects the three bytes that AppendUtf8
 * writes for a lone surrogate.
 */
#include "common/text.h"

#if defined(_WIN32)
#include <cwctype>
#endif

namespace qv {

bool WideToLatin1(std::u16string_view text, std::string* result) {
  std::string out;
  out.reserve(text.size());
  for (char16_t c : text) {
    if (c > 0xFF) return false;
    out.push_back(static_cast<char>(static_cast<unsigned char>(c)));
  }
  *result = std::move(out);
  return true;
}

std::u16string Latin1ToWide(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  // Going through unsigned char prevents sign extension where char is signed: byte 0xE9 becomes
  // U+00E9, not U+FFE9.
  for (char c : text) out.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
  return out;
}

bool IsWhiteSpace(char16_t c) {
#if defined(_WIN32)
  return std::iswspace(static_cast<wint_t>(c)) != 0;
#else
  // The code units the Windows C runtime's iswspace accepts.
  switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000: return true;
    default: return c >= 0x2000 && c <= 0x200A;
  }
#endif
}

void AppendUtf8(std::string* out, char32_t c) {
  if (c < 0x80) {
    out->push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (c >> 6)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    // U+20AC, for example, becomes E2 82 AC.
    out->push_back(static_cast<char>(0xE0 | (c >> 12)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (c >> 18)));
    out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string WideToUtf8(std::u16string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    // The bound is tested before the next unit is read, so a high surrogate at the end of the text
    // passes through unpaired.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600; the extra increment keeps the low half
      // from being encoded again.
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    }
    AppendUtf8(&out, c);
  }
  return out;
}

size_t WideLength(const char16_t* text) {
  size_t n = 0;
  // A null pointer counts as an empty string.
  if (text) {
    while (text[n]) ++n;
  }
  return n;
}

size_t Utf8SequenceAt(std::string_view s, size_t i, char32_t* cp) {
  const auto b = [&](size_t k) { return static_cast<uint8_t>(s[i + k]); };
  const uint8_t lead = b(0);
  if (lead < 0x80) {
    *cp = lead;
    return 1;
  }
  size_t length = 0;
  char32_t value = 0, least = 0;
  // C0 and C1 could only begin overlong forms, so they fall through to 0, as do stray continuation
  // bytes and F5 upwards.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, value = lead & 0x1F, least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, value = lead & 0x0F, least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, value = lead & 0x07, least = 0x10000;
  } else {
    return 0;
  }
  // Must precede the loop, which reads the continuation bytes unchecked.
  if (i + length > s.size()) return 0;
  for (size_t k = 1; k < length; ++k) {
    if ((b(k) & 0xC0) != 0x80) return 0;
    value = (value << 6) | (b(k) & 0x3F);
  }
  // The lead byte alone cannot exclude these: E0 80 AF decodes to 0x2F, below 0x800, and F4 90 80
  // 80 to 0x110000. On failure *cp stays unwritten.
  if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  *cp = value;
  return length;
}

}  // namespace qv
