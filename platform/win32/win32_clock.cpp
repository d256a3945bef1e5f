#include "platform/win32/win32_clock.h"

#include <windows.h>

namespace qv {

uint32_t Win32Clock::GetTickCount() { return ::GetTickCount(); }

void Win32Clock::Sleep(uint32_t milliseconds) { ::Sleep(milliseconds); }

}  // namespace qv
