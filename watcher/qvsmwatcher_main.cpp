// qvSMWatcher: keeps the per-printer keys in step with the spooler's printer
// changes and tells the user-interface program about them. Takes no options
// and writes nothing; ends only when its process is ended from outside, or
// at once with 0 (another copy runs) or 1 (the framework failed to start).
#include "platform/platform.h"
#include "platform/win32/win32_kernel.h"
#include "platform/win32/win32_printer_notifications.h"
#include "platform/win32/win32_registry.h"
#include "platform/win32/win32_spooler.h"
#include "platform/win32/win32_window_manager.h"
#include "watcher/watcher_main.h"

int wmain(int /*argc*/, wchar_t** /*argv*/) {
  qv::Win32Kernel kernel;
  qv::Win32Registry registry;
  qv::Win32Spooler spooler;
  qv::Win32PrinterNotifications notifications;
  qv::Win32WindowManager windows;

  qv::Platform platform;
  platform.kernel = &kernel;
  platform.registry = &registry;
  platform.spooler = &spooler;
  platform.notifications = &notifications;
  platform.windows = &windows;
  return qv::WatcherMain(platform);
}
