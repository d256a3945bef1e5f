#pragma once
// The watcher process: one copy per desktop session, a first change cycle at
// once, then a cycle every 500 ms while the user-interface window or a menu
// is visible.
#include <cstdint>
#include <functional>

#include "platform/platform.h"

namespace qv {

inline constexpr char16_t kWatcherMutexName[] = u"qvSMWatcher";
inline constexpr char16_t kUserInterfaceWindowClass[] = u"qvSMClsTLL";
inline constexpr char16_t kMenuWindowClass[] = u"#32768";
inline constexpr uint32_t kWatcherPollIntervalMs = 500;

// Exit codes.
inline constexpr int kWatcherExitNotStarted = 0;  // another copy runs, or no mutex
inline constexpr int kWatcherExitFrameworkFailed = 1;

// Asked before every pass of the main loop; false ends the loop. The
// program passes none and loops for as long as its process lives.
using KeepWatching = std::function<bool()>;

// The watcher's entry logic over the platform: the named mutex (sync), the
// command line (console), the pause (clock), the window manager, and what
// the change cycle uses (registry, spooler, notifications). As the
// program's entry it takes the whole platform and hands each part only
// what it uses. Returns an exit code; without
// keepWatching it returns only when it cannot start. When keepWatching ends
// the loop it closes the mutex and returns 0.
int WatcherMain(const Platform& platform, const KeepWatching& keepWatching = {});

}  // namespace qv
