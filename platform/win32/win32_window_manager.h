#pragma once
// The window manager over user32: registered messages, broadcast posts,
// top-level window lookup and visibility, and the framework start-up step.
#include <string>

#include "platform/window_manager.h"

namespace qv {

class Win32WindowManager : public WindowManager {
 public:
  Win32WindowManager() = default;

  // Keeps what the program's framework needs and nothing more: the
  // program's own module handle (the step fails without one), the command
  // line and show state 0.
  Status InitializeFramework(const char16_t* commandLine) override;
  uint32_t RegisterWindowMessage(const char16_t* name) override;
  Status PostMessage(WindowHandle window, uint32_t message, uintptr_t wParam,
                     intptr_t lParam) override;
  WindowHandle FindWindow(const char16_t* className) override;
  bool IsWindowVisible(WindowHandle window) override;

  void* ModuleInstance() const { return m_instance; }
  const std::u16string& CommandLine() const { return m_commandLine; }
  int ShowCommand() const { return m_showCommand; }

 private:
  void* m_instance = nullptr;
  std::u16string m_commandLine;
  int m_showCommand = 0;
};

}  // namespace qv
