#include "platform/win32/win32_clock.h"

#include <windows.h>

namespace qv {

// Wraps to 0 after about 49.7 days.
uint32_t Win32Clock::GetTickCount() { return ::GetTickCount(); }

uint64_t Win32Clock::GetTickCount64() { return ::GetTickCount64(); }

void Win32Clock::Sleep(uint32_t milliseconds) { ::Sleep(milliseconds); }

uint64_t Win32Clock::GetUtcMilliseconds() {
  FILETIME now;
  ::GetSystemTimeAsFileTime(&now);
  return UtcMillisecondsFromFileTime((uint64_t{now.dwHighDateTime} << 32) | now.dwLowDateTime);
}

}  // namespace qv
