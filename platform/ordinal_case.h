#pragma once
// Names that the platform compares ordinally without regard to case:
// registry key and value names, service names, window class and message
// names. Each code unit is upper-cased through the platform's upper-case
// table and the results are compared as numbers (CompareStringOrdinal with
// ignore-case), independent of any locale.
#include <string>
#include <string_view>

namespace qv {

// The platform's upper case of one code unit. The table covers ASCII,
// Latin-1, Latin Extended-A, Greek and Coptic, Cyrillic and the Cyrillic
// Supplement (U+0000 to U+052F, without Latin Extended-B and IPA); every
// other code unit is its own upper case. Like the platform's table it holds
// only case pairs that map both ways: ß, µ, ı, ſ, the title-case digraphs
// and the Greek final and variant letters (ς, ϐ, ϑ, ϕ, ϖ, ϰ, ϱ, ϵ) stay as
// they are, and ÿ becomes Ÿ (U+0178).
char16_t UpcaseOrdinal(char16_t c);
// The same for every code unit of text; equal results mean equal names.
std::u16string UpcaseOrdinal(std::u16string_view text);

// Negative, 0 or positive as a sorts before, equals or after b, comparing
// upper-cased code units; a proper prefix sorts first. The Windows build
// asks the platform; the native build uses UpcaseOrdinal.
int CompareOrdinalIgnoreCase(std::u16string_view a, std::u16string_view b);

inline bool EqualOrdinalIgnoreCase(std::u16string_view a, std::u16string_view b) {
  return a.size() == b.size() && CompareOrdinalIgnoreCase(a, b) == 0;
}

// The same comparison through UpcaseOrdinal in both builds: what the native
// CompareOrdinalIgnoreCase is, and what the in-memory doubles use in either
// build, so that they match names the way they file them (by UpcaseOrdinal).
int CompareUpcaseOrdinal(std::u16string_view a, std::u16string_view b);

inline bool EqualUpcaseOrdinal(std::u16string_view a, std::u16string_view b) {
  return a.size() == b.size() && CompareUpcaseOrdinal(a, b) == 0;
}

}  // namespace qv
