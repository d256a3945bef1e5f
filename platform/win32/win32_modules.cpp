#include "platform/win32/win32_modules.h"

#include <windows.h>

#include <vector>

#include "platform/boundary.h"

// The interface's names that the platform headers define as macros.
#undef FreeModule

namespace qv {

Status Win32Modules::LoadModule(const char16_t* path, uint32_t searchFlags, ModuleHandle* result) {
  HMODULE module = ::LoadLibraryExW(reinterpret_cast<const wchar_t*>(path), nullptr, searchFlags);
  if (module == nullptr) return ::GetLastError();
  *result = reinterpret_cast<ModuleHandle>(module);
  return kSuccess;
}

Status Win32Modules::GetProcAddress(ModuleHandle module, const char* name, void** result) {
  FARPROC address = ::GetProcAddress(reinterpret_cast<HMODULE>(module), name);
  if (address == nullptr) return ::GetLastError();
  *result = reinterpret_cast<void*>(address);
  return kSuccess;
}

Status Win32Modules::FreeModule(ModuleHandle module) {
  return ::FreeLibrary(reinterpret_cast<HMODULE>(module)) ? kSuccess : ::GetLastError();
}

Status Win32Modules::GetProgramPath(uint32_t capacity, std::u16string* result) {
  // Without memory for the buffer or the copy, the step fails as the
  // platform's call would.
  std::vector<wchar_t> buffer;
  if (Status s = CallAtBoundary([&] { buffer.assign(capacity > 0 ? capacity : 1, L'\0'); });
      s != kSuccess)
    return s;
  const DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), capacity);
  if (length == 0) return capacity == 0 ? kErrorInsufficientBuffer : ::GetLastError();
  // Cut: the platform fills the whole buffer (terminated or not, by
  // version); the first capacity - 1 characters are what it holds.
  const bool cut = length >= capacity;
  const Status copied = CallAtBoundary([&] {
    result->assign(reinterpret_cast<const char16_t*>(buffer.data()), cut ? capacity - 1 : length);
  });
  if (copied != kSuccess) return copied;
  return cut ? kErrorInsufficientBuffer : kSuccess;
}

Status Win32Modules::SetDefaultDllDirectories(uint32_t directoryFlags) {
  // Looked up, not linked: a system without the call still runs the program.
  using SetDirectoriesFn = BOOL(WINAPI*)(DWORD);
  HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
  auto set = kernel ? reinterpret_cast<SetDirectoriesFn>(reinterpret_cast<void*>(
                          ::GetProcAddress(kernel, "SetDefaultDllDirectories")))
                    : nullptr;
  if (set == nullptr) return ERROR_PROC_NOT_FOUND;
  return set(directoryFlags) ? kSuccess : ::GetLastError();
}

}  // namespace qv
