#include "platform/win32/win32_console.h"

#include <windows.h>

#include "platform/boundary.h"

// The interface's names that the platform headers define as macros.
#undef GetCommandLine
#undef OutputDebugString

namespace qv {

Status Win32Console::GetCommandLine(std::u16string* result) {
  return CallAtBoundary(
      [&] { result->assign(reinterpret_cast<const char16_t*>(::GetCommandLineW())); });
}

void Win32Console::WriteStdout(const char* bytes, size_t count) {
  HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  if (out == nullptr || out == INVALID_HANDLE_VALUE) return;  // no console: nothing to do
  while (count > 0) {
    DWORD written = 0;
    // Output goes out in pieces of at most 64 KiB: 0x18000 bytes are offered as 0x10000, then
    // 0x8000. A short write just moves the start forward.
    DWORD chunk = count > 0x10000 ? 0x10000 : static_cast<DWORD>(count);
    if (!::WriteFile(out, bytes, chunk, &written, nullptr) || written == 0) return;
    bytes += written;
    count -= written;
  }
}

bool Win32Console::StdoutIsUtf8Console() {
  HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  if (out == nullptr || out == INVALID_HANDLE_VALUE) return false;
  // A file or a pipe has no console mode.
  DWORD mode = 0;
  return ::GetConsoleMode(out, &mode) != 0 && ::GetConsoleOutputCP() == CP_UTF8;
}

Status Win32Console::WideToOem(const char16_t* text, std::string* result) {
  const wchar_t* wide = reinterpret_cast<const wchar_t*>(text);
  // The length -1 makes the size include the terminator, so "abc" gives 4 and the final string
  // keeps 3.
  int size = ::WideCharToMultiByte(CP_OEMCP, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return ::GetLastError();
  std::string out;
  if (Status s = CallAtBoundary([&] { out.resize(static_cast<size_t>(size)); }); s != kSuccess)
    return s;
  if (::WideCharToMultiByte(CP_OEMCP, 0, wide, -1, out.data(), size, nullptr, nullptr) <= 0) {
    return ::GetLastError();
  }
  out.resize(static_cast<size_t>(size) - 1);  // without the terminator
  *result = std::move(out);
  return kSuccess;
}

void Win32Console::OutputDebugString(const char* text) { ::OutputDebugStringA(text); }

}  // namespace qv
