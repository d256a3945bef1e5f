#include "watcher/watcher_main.h"

#include <string>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/sync.h"
#include "platform/window_manager.h"
#include "watcher/change_cycle.h"

namespace qv {

int WatcherMain(const Platform& platform, const KeepWatching& keepWatching) {
  Sync& sync = *platform.sync;
  WindowManager& windows = *platform.windows;

  // Held, owned, for the life of the process: its name is what keeps a
  // second copy out.
  ScopedMutex mutex(sync);
  const Status created = sync.CreateNamedMutex(kWatcherMutexName, true, mutex.put());
  if (!mutex) return kWatcherExitNotStarted;
  if (created == kErrorAlreadyExists) return kWatcherExitNotStarted;

  // The framework's initialisation takes the command line: without it, the
  // initialisation fails.
  std::u16string commandLine;
  if (platform.console->GetCommandLine(&commandLine) != kSuccess ||
      windows.InitializeFramework(commandLine.c_str()) != kSuccess)
    return kWatcherExitFrameworkFailed;

  ChangeCycle cycle(*platform.registry, *platform.spooler, *platform.notifications, windows);
  cycle.RunChangeCycle();

  while (!keepWatching || keepWatching()) {
    // Only the first window of each class counts; one that was not found is
    // not visible.
    const WindowHandle ui = windows.FindWindow(kUserInterfaceWindowClass);
    const WindowHandle menu = windows.FindWindow(kMenuWindowClass);
    const bool visible = (ui != nullptr && windows.IsWindowVisible(ui)) ||
                         (menu != nullptr && windows.IsWindowVisible(menu));
    if (visible) cycle.RunChangeCycle();
    platform.clock->Sleep(kWatcherPollIntervalMs);
  }
  // Only a caller's keepWatching gets here.
  return 0;
}

}  // namespace qv
