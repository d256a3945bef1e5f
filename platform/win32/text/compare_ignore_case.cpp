// The shell's case-insensitive comparison in the user's locale, for the
// Windows build of platform/compare_ignore_case.h (the native build uses
// platform/native/compare_ignore_case.cpp).
#include "platform/compare_ignore_case.h"

#include <windows.h>
#include <shlwapi.h>

namespace qv {

int CompareIgnoreCase(const char16_t* a, const char16_t* b) {
  static_assert(sizeof(char16_t) == sizeof(WCHAR));
  return ::StrCmpIW(reinterpret_cast<LPCWSTR>(a), reinterpret_cast<LPCWSTR>(b));
}

}  // namespace qv
