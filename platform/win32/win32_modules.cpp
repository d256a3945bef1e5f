#include "platform/win32/win32_modules.h"

#include <windows.h>

#include <vector>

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
  std::vector<wchar_t> buffer(capacity > 0 ? capacity : 1, L'\0');
  const DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), capacity);
  if (length == 0) return capacity == 0 ? kErrorInsufficientBuffer : ::GetLastError();
  if (length >= capacity) {
    // Cut: the platform fills the whole buffer (terminated or not, by
    // version); the first capacity - 1 characters are what it holds.
    result->assign(reinterpret_cast<const char16_t*>(buffer.data()), capacity - 1);
    return kErrorInsufficientBuffer;
  }
  result->assign(reinterpret_cast<const char16_t*>(buffer.data()), length);
  return kSuccess;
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
