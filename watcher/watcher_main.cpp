#include "watcher/watcher_main.h"

#include <string>

#include "platform/kernel.h"
#include "platform/window_manager.h"
#include "watcher/change_cycle.h"

namespace qv {

int WatcherMain(const Platform& platform, const KeepWatching& keepWatching) {
  Kernel& kernel = *platform.kernel;
  WindowManager& windows = *platform.windows;

  // Held, owned, for the life of the process: its name is what keeps a
  // second copy out.
  ScopedMutex mutex(kernel);
  const Status created = kernel.CreateNamedMutex(kWatcherMutexName, true, mutex.put());
  if (!mutex) return kWatcherExitNotStarted;
  if (created == kErrorAlreadyExists) return kWatcherExitNotStarted;

  const std::u16string commandLine = kernel.GetCommandLine();
  if (windows.InitializeFramework(commandLine.c_str()) != kSuccess) return kWatcherExitFrameworkFailed;

  ChangeCycle cycle(platform);
  cycle.RunChangeCycle();

  while (!keepWatching || keepWatching()) {
    // Only the first window of each class counts; one that was not found is
    // not visible.
    const WindowHandle ui = windows.FindWindow(kUserInterfaceWindowClass);
    const WindowHandle menu = windows.FindWindow(kMenuWindowClass);
    const bool visible = (ui != nullptr && windows.IsWindowVisible(ui)) ||
                         (menu != nullptr && windows.IsWindowVisible(menu));
    if (visible) cycle.RunChangeCycle();
    kernel.Sleep(kWatcherPollIntervalMs);
  }
  // Only a caller's keepWatching gets here.
  return 0;
}

}  // namespace qv
