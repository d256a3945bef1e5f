#pragma once
// Text conversions between UTF-16 and the system's 8-bit forms.
#include <cstddef>
#include <string>
#include <string_view>

namespace qv {

// UTF-16 to ISO 8859-1, one byte per code unit. False (and *result left
// untouched) when a code unit is above 255.
bool WideToLatin1(std::u16string_view text, std::string* result);
// ISO 8859-1 to UTF-16, one code unit per byte.
std::u16string Latin1ToWide(std::string_view text);

// The platform's white-space test for one UTF-16 code unit (iswspace).
bool IsWhiteSpace(char16_t c);

// UTF-16 to UTF-8, for text shown to people; a lone surrogate is encoded
// as it stands.
std::string WideToUtf8(std::u16string_view text);
// One code point (up to U+10FFFF) appended to out as UTF-8.
void AppendUtf8(std::string* out, char32_t codePoint);

// The length of the well-formed UTF-8 sequence at s[i] (no overlong forms,
// no surrogates, nothing past U+10FFFF) and its code point; 0 when the
// bytes there are not one. i must be inside s.
size_t Utf8SequenceAt(std::string_view s, size_t i, char32_t* cp);

// Length of a NUL-terminated UTF-16 string.
size_t WideLength(const char16_t* text);

}  // namespace qv
