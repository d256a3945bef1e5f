/*
 * Ends the process; the :: keeps the method from calling itself.
 */
#include "platform/win32/win32_process.h"

#include <windows.h>

namespace qv {

void Win32Process::ExitProcess(uint32_t exitCode) { ::ExitProcess(exitCode); }

}  // namespace qv
