// The real window manager's framework start-up.
#include <windows.h>
#include <gtest/gtest.h>

#include "platform/win32/win32_window_manager.h"

namespace qv {
namespace {

// The framework's start-up keeps the program's own module.
TEST(Win32WindowManagerTest, FrameworkKeepsTheProgramModule) {
  Win32WindowManager windows;
  EXPECT_EQ(windows.InitializeFramework(u"qvSMWatcher.exe"), kSuccess);
  EXPECT_EQ(windows.ModuleInstance(), static_cast<void*>(::GetModuleHandleW(nullptr)));
  EXPECT_EQ(windows.CommandLine(), u"qvSMWatcher.exe");
}

}  // namespace
}  // namespace qv
