#pragma once
// What the window manager suite needs on the desktop: one visible and one
// hidden top-level window, each of a window class of its own. Each backend's
// factory makes them its own way and removes them when the backend goes.
#include <memory>
#include <string>

#include "platform/window_manager.h"

namespace qv::conformance {

struct WindowScene {
  std::u16string visibleClass;
  std::u16string hiddenClass;
};

struct WindowManagerUnderTest {
  std::unique_ptr<WindowManager> windows;
  WindowScene scene;
  // Destroys the real backend's windows when the last copy goes.
  std::shared_ptr<void> teardown;
};

}  // namespace qv::conformance
