// The ordinal case-insensitive comparison where the platform's own is not
// at hand: the Windows build compiles platform/win32/text/ordinal_case.cpp
// in place of this file.
#include "common/ordinal_case.h"

namespace qv {

int CompareOrdinalIgnoreCase(std::u16string_view a, std::u16string_view b) {
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    const char16_t x = UpcaseOrdinal(a[i]);
    const char16_t y = UpcaseOrdinal(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

}  // namespace qv
