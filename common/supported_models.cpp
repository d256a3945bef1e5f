/*
 * Decides whether a driver name is in the table of supported models, comparing whole names without
 * regard to case. Windows does the comparison itself; elsewhere FoldCase stands in, one code unit
 * at a time.
 */
#include "common/supported_models.h"

#if defined(_WIN32)
#include <windows.h>
#include <shlwapi.h>
#endif

namespace qv {

namespace {

#if !defined(_WIN32)
// Lower-cases one code unit the way the platform's case-insensitive compare
// treats letters: ASCII, Latin-1 and Latin Extended-A. Other code units
// compare as they are.
char16_t FoldCase(char16_t c) {
  if (c >= u'A' && c <= u'Z') return static_cast<char16_t>(c + 32);
  // 0xD7 is the multiplication sign, which has no lower case.
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<char16_t>(c + 32);
  if (c == 0x178) return 0xFF;
  if (c >= 0x100 && c <= 0x17F) {
    // In these two runs the capitals are odd, in the rest of the block even: 0x139 becomes 0x13A,
    // 0x100 becomes 0x101.
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) {
      return (c % 2 == 1) ? static_cast<char16_t>(c + 1) : c;
    }
    if (c == 0x130 || c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F) return c;
    return (c % 2 == 0) ? static_cast<char16_t>(c + 1) : c;
  }
  return c;
}
#endif

}  // namespace

int CompareIgnoreCase(const char16_t* a, const char16_t* b) {
#if defined(_WIN32)
  static_assert(sizeof(char16_t) == sizeof(WCHAR));
  return StrCmpIW(reinterpret_cast<LPCWSTR>(a), reinterpret_cast<LPCWSTR>(b));
#else
  if (a == b) return 0;
  // Null sorts before any string, even an empty one.
  if (!a) return -1;
  if (!b) return 1;
  for (;; ++a, ++b) {
    char16_t x = FoldCase(*a);
    char16_t y = FoldCase(*b);
    if (x != y) return x < y ? -1 : 1;
    if (x == 0) return 0;
  }
#endif
}

bool IsSupportedModel(const char16_t* driverName) {
  if (!driverName) return false;
  for (const char16_t* model : kSupportedModelTable) {
    if (CompareIgnoreCase(driverName, model) == 0) return true;
  }
  return false;
}

}  // namespace qv
