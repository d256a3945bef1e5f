// The platform's ordinal case-insensitive comparison, for the Windows build
// of platform/ordinal_case.h (the native build uses platform/native/ordinal_case.cpp).
#include "platform/ordinal_case.h"

#include <windows.h>

namespace qv {

int CompareOrdinalIgnoreCase(std::u16string_view a, std::u16string_view b) {
  static_assert(sizeof(char16_t) == sizeof(WCHAR));
  // An empty view may carry no address, which the platform refuses.
  if (a.empty() || b.empty()) return a.size() == b.size() ? 0 : (a.empty() ? -1 : 1);
  const int result =
      ::CompareStringOrdinal(reinterpret_cast<LPCWCH>(a.data()), static_cast<int>(a.size()),
                             reinterpret_cast<LPCWCH>(b.data()), static_cast<int>(b.size()), TRUE);
  // CSTR_LESS_THAN, CSTR_EQUAL, CSTR_GREATER_THAN are 1, 2, 3. 0 is a
  // refusal (a length beyond int): such names are never equal.
  if (result == 0) return a.size() <= b.size() ? -1 : 1;
  return result - CSTR_EQUAL;
}

}  // namespace qv
