#pragma once
// TRANSITIONAL: the six Win32 kernel backends under the old all-in-one
// name. Goes away with platform/kernel.h.
#include "platform/kernel.h"
#include "platform/win32/win32_clock.h"
#include "platform/win32/win32_console.h"
#include "platform/win32/win32_modules.h"
#include "platform/win32/win32_process.h"
#include "platform/win32/win32_shell.h"
#include "platform/win32/win32_sync.h"

namespace qv {

struct Win32KernelParts {
  Win32Clock clock;
  Win32Sync sync;
  Win32Modules modules;
  Win32Shell shell;
  Win32Console console;
  Win32Process process;
};

class Win32Kernel : public Win32KernelParts, public KernelOfParts {
 public:
  Win32Kernel() : KernelOfParts(clock, sync, modules, shell, console, process) {}
  Win32Kernel(const Win32Kernel&) = delete;
  Win32Kernel& operator=(const Win32Kernel&) = delete;
};

}  // namespace qv
