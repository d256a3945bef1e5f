#pragma once
// The window manager as the watcher uses it: registered messages, posting to
// every top-level window, top-level window lookup by class and visibility,
// and the application framework's start-up step.
#include <cstdint>

#include "platform/status.h"

namespace qv {

struct WindowTag;
using WindowHandle = WindowTag*;  // null is "no window"
// HWND_BROADCAST: a post to it reaches every top-level window.
inline WindowHandle HwndBroadcast() { return reinterpret_cast<WindowHandle>(uintptr_t{0xFFFF}); }

class WindowManager {
 public:
  virtual ~WindowManager() = default;

  // The application framework's initialisation for the program's own module
  // (its module handle, no previous instance, the command line, show state
  // 0). kSuccess, or the reason it failed.
  [[nodiscard]] virtual Status InitializeFramework(const char16_t* commandLine) = 0;

  // RegisterWindowMessageW: the same identifier (0xC000 to 0xFFFF) for the
  // same name in every process; 0 on failure.
  virtual uint32_t RegisterWindowMessage(const char16_t* name) = 0;

  // PostMessageW; returns at once, never waits for a receiver.
  virtual Status PostMessage(WindowHandle window, uint32_t message, uintptr_t wParam,
                             intptr_t lParam) = 0;

  // FindWindowW with a class and no window name: the first top-level window
  // of that class, or null.
  virtual WindowHandle FindWindow(const char16_t* className) = 0;

  // IsWindowVisible: false for null and for a window that does not exist.
  virtual bool IsWindowVisible(WindowHandle window) = 0;
};

}  // namespace qv
