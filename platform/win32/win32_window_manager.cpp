/*
 * Hands the window calls to their user32 counterparts, casting between the interface's opaque
 * types and Win32's. PostMessage turns a refusal into the thread's last error. InitializeFramework
 * only stores the module handle and command line that the accessors later return.
 */
#include "platform/win32/win32_window_manager.h"

#include <windows.h>

// The interface's operations share their names with user32's macros.
#undef PostMessage
#undef FindWindow
#undef RegisterWindowMessage

namespace qv {
namespace {

// On Windows wchar_t is a 16-bit UTF-16 unit, so the text passes through without conversion.
const wchar_t* Wide(const char16_t* text) { return reinterpret_cast<const wchar_t*>(text); }

// Must run right after the failed call, because later API calls may overwrite the error. A zero
// code would read as success, so the fallback replaces it.
Status LastErrorOr(Status fallback) {
  const DWORD error = ::GetLastError();
  return error != 0 ? static_cast<Status>(error) : fallback;
}

}  // namespace

Status Win32WindowManager::InitializeFramework(const char16_t* commandLine) {
  HMODULE self = ::GetModuleHandleW(nullptr);
  if (self == nullptr) return LastErrorOr(kErrorInvalidHandle);
  m_instance = self;
  // Assigning a null pointer to a u16string is undefined, so null becomes an empty line.
  m_commandLine = commandLine != nullptr ? commandLine : u"";
  m_showCommand = 0;
  return kSuccess;
}

uint32_t Win32WindowManager::RegisterWindowMessage(const char16_t* name) {
  return ::RegisterWindowMessageW(Wide(name));
}

Status Win32WindowManager::PostMessage(WindowHandle window, uint32_t message, uintptr_t wParam,
                                       intptr_t lParam) {
  if (::PostMessageW(reinterpret_cast<HWND>(window), message, static_cast<WPARAM>(wParam),
                     static_cast<LPARAM>(lParam))) {
    return kSuccess;
  }
  return LastErrorOr(kErrorInvalidParameter);
}

WindowHandle Win32WindowManager::FindWindow(const char16_t* className) {
  return reinterpret_cast<WindowHandle>(::FindWindowW(Wide(className), nullptr));
}

bool Win32WindowManager::IsWindowVisible(WindowHandle window) {
  if (window == nullptr) return false;
  return ::IsWindowVisible(reinterpret_cast<HWND>(window)) != FALSE;
}

}  // namespace qv
