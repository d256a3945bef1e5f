/*
 * Implements the clock over Win32: a tick count, sleeping, and UTC in Unix milliseconds.
 */
#include "platform/win32/win32_clock.h"

#include <windows.h>

namespace qv {

// Wraps to 0 after about 49.7 days.
uint32_t Win32Clock::GetTickCount() { return ::GetTickCount(); }

void Win32Clock::Sleep(uint32_t milliseconds) { ::Sleep(milliseconds); }

uint64_t Win32Clock::GetUtcMilliseconds() {
  // 100-ns intervals since 1601-01-01; the Unix epoch is 11644473600 s later.
  constexpr uint64_t kEpochDifference = 116444736000000000ull;
  FILETIME now;
  ::GetSystemTimeAsFileTime(&now);
  const uint64_t intervals = (uint64_t{now.dwHighDateTime} << 32) | now.dwLowDateTime;
  // Times before 1970 give 0 instead of wrapping; 10000 intervals make one millisecond.
  return intervals < kEpochDifference ? 0 : (intervals - kEpochDifference) / 10000;
}

}  // namespace qv
