// qvSMWatcher: keeps the per-printer keys in step with the spooler's printer
// changes and tells the user-interface program about them. Takes no options
// and writes nothing; ends only when its process is ended from outside, or
// at once with 0 (another copy runs) or 1 (the framework failed to start).
#include "platform/win32/win32_platform.h"
#include "watcher/watcher_main.h"

int wmain(int /*argc*/, wchar_t** /*argv*/) {
  const std::unique_ptr<qv::Win32Platform> platform = qv::CreateWin32Platform();
  return qv::WatcherMain(platform->Get());
}
