// The ordinal case-insensitive comparison where the platform's own is not
// at hand: the Windows build compiles platform/win32/text/ordinal_case.cpp
// in place of this file.
#include "platform/ordinal_case.h"

namespace qv {

int CompareOrdinalIgnoreCase(std::u16string_view a, std::u16string_view b) {
  return CompareUpcaseOrdinal(a, b);
}

}  // namespace qv
