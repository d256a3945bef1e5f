// The case-insensitive comparison of the user's locale where the platform's
// own is not at hand: the Windows build compiles
// platform/win32/text/compare_ignore_case.cpp in place of this file.
#include "platform/compare_ignore_case.h"

namespace qv {
namespace {

// Lower-cases one code unit the way the platform's case-insensitive compare
// treats letters: ASCII, Latin-1 and Latin Extended-A. Other code units
// compare as they are.
char16_t FoldCase(char16_t c) {
  if (c >= u'A' && c <= u'Z') return static_cast<char16_t>(c + 32);
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<char16_t>(c + 32);
  if (c == 0x178) return 0xFF;
  if (c >= 0x100 && c <= 0x17F) {
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) {
      return (c % 2 == 1) ? static_cast<char16_t>(c + 1) : c;
    }
    if (c == 0x130 || c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F) return c;
    return (c % 2 == 0) ? static_cast<char16_t>(c + 1) : c;
  }
  return c;
}

}  // namespace

int CompareIgnoreCase(const char16_t* a, const char16_t* b) {
  if (a == b) return 0;
  if (!a) return -1;
  if (!b) return 1;
  for (;; ++a, ++b) {
    const char16_t x = FoldCase(*a);
    const char16_t y = FoldCase(*b);
    if (x != y) return x < y ? -1 : 1;
    if (x == 0) return 0;
  }
}

}  // namespace qv
