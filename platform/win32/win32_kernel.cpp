/*
 * Implements clock, synchronisation, module, shell, console and process calls as thin wrappers
 * over Win32. Most turn a failed call into the last error as a Status and write *result only on
 * success. Opaque handle types are the platform's own handles cast back and forth, so nothing is
 * stored here. Only QueueWorkItem needs more: it carries a function and its context to a pool
 * thread in a heap block.
 */
#include "platform/win32/win32_kernel.h"

#include <windows.h>
#include <shellapi.h>

// The interface's names that the platform headers define as macros.
#undef CreateEvent
#undef GetModuleFileName
#undef GetFileAttributes
#undef ShellExecute
#undef OutputDebugString
#undef GetCommandLine
#undef FreeModule

namespace qv {
namespace {

const wchar_t* W(const char16_t* text) { return reinterpret_cast<const wchar_t*>(text); }
// Turns the opaque event and mutex pointers back into a HANDLE; both kinds end in CloseHandle.
HANDLE H(void* handle) { return static_cast<HANDLE>(handle); }

// QueueUserWorkItem wants the platform's thread routine; the interface's
// work function travels to it in a small heap block.
struct WorkItem {
  WorkItemFunction function;
  void* context;
};

// Runs on a pool thread and owns the block. It copies the item out and frees the block before the
// call, so a long-running function does not keep it allocated.
DWORD WINAPI RunWorkItem(LPVOID parameter) {
  WorkItem item = *static_cast<WorkItem*>(parameter);
  delete static_cast<WorkItem*>(parameter);
  return item.function(item.context);
}

}  // namespace

uint32_t Win32Kernel::GetTickCount() { return ::GetTickCount(); }

void Win32Kernel::Sleep(uint32_t milliseconds) { ::Sleep(milliseconds); }

Status Win32Kernel::CreateEvent(bool manualReset, bool initialState, EventHandle* result) {
  HANDLE event = ::CreateEventW(nullptr, manualReset, initialState, nullptr);
  if (event == nullptr) return ::GetLastError();
  *result = reinterpret_cast<EventHandle>(event);
  return kSuccess;
}

Status Win32Kernel::SetEvent(EventHandle event) {
  return ::SetEvent(H(event)) ? kSuccess : ::GetLastError();
}

// The platform's wait codes already equal kWaitObject0, kWaitTimeout and kWaitFailed, so the
// result passes through unchanged.
uint32_t Win32Kernel::WaitForEvent(EventHandle event, uint32_t milliseconds) {
  return ::WaitForSingleObject(H(event), milliseconds);
}

Status Win32Kernel::CloseEvent(EventHandle event) {
  return ::CloseHandle(H(event)) ? kSuccess : ::GetLastError();
}

Status Win32Kernel::CreateNamedMutex(const char16_t* name, bool initialOwner,
                                     MutexHandle* result) {
  HANDLE mutex = ::CreateMutexW(nullptr, initialOwner, W(name));
  // Read at once: the last error tells whether the name existed already.
  DWORD error = ::GetLastError();
  if (mutex == nullptr) return error;
  *result = reinterpret_cast<MutexHandle>(mutex);
  // The handle has already been stored, so a caller that treats this status as a failure must
  // still close it. With an existing name, initialOwner has no effect.
  return error == ERROR_ALREADY_EXISTS ? kErrorAlreadyExists : kSuccess;
}

Status Win32Kernel::CloseMutex(MutexHandle mutex) {
  return ::CloseHandle(H(mutex)) ? kSuccess : ::GetLastError();
}

Status Win32Kernel::QueueWorkItem(WorkItemFunction function, void* context, uint32_t flags) {
  auto* item = new WorkItem{function, context};
  // Once queueing succeeds, the block belongs to RunWorkItem, which may already have freed it, so
  // item must not be touched afterwards.
  if (!::QueueUserWorkItem(&RunWorkItem, item, flags)) {
    // Saved before the delete, which could change the last error, and then put back so that
    // GetLastError agrees with the returned status.
    DWORD error = ::GetLastError();
    delete item;
    ::SetLastError(error);
    return error;
  }
  return kSuccess;
}

Status Win32Kernel::LoadModule(const char16_t* path, ModuleHandle* result) {
  HMODULE module = ::LoadLibraryW(W(path));
  if (module == nullptr) return ::GetLastError();
  *result = reinterpret_cast<ModuleHandle>(module);
  return kSuccess;
}

// The caller must cast the address to the function's true type; it stays valid only while the
// module is loaded.
Status Win32Kernel::GetProcAddress(ModuleHandle module, const char* name, void** result) {
  FARPROC address = ::GetProcAddress(reinterpret_cast<HMODULE>(module), name);
  if (address == nullptr) return ::GetLastError();
  *result = reinterpret_cast<void*>(address);
  return kSuccess;
}

Status Win32Kernel::FreeModule(ModuleHandle module) {
  return ::FreeLibrary(reinterpret_cast<HMODULE>(module)) ? kSuccess : ::GetLastError();
}

// The null module means the executable of this process. The result is the length without the
// terminator, 0 on failure, or capacity when the path was cut short.
uint32_t Win32Kernel::GetModuleFileName(char16_t* buffer, uint32_t capacity) {
  return ::GetModuleFileNameW(nullptr, reinterpret_cast<wchar_t*>(buffer), capacity);
}

uint32_t Win32Kernel::GetFileAttributes(const char16_t* path) {
  return ::GetFileAttributesW(W(path));
}

intptr_t Win32Kernel::ShellExecute(const char16_t* verb, const char16_t* file,
                                   const char16_t* parameters, const char16_t* directory,
                                   int showCommand) {
  HINSTANCE result = ::ShellExecuteW(nullptr, W(verb), W(file), W(parameters), W(directory),
                                     showCommand);
  // Not a real module handle but a number: above 32 is success, lower values are error codes.
  return reinterpret_cast<intptr_t>(result);
}

void Win32Kernel::OutputDebugString(const char* text) { ::OutputDebugStringA(text); }

void Win32Kernel::WriteStdout(const char* bytes, size_t count) {
  HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  if (out == nullptr || out == INVALID_HANDLE_VALUE) return;  // no console: nothing to do
  while (count > 0) {
    DWORD written = 0;
    DWORD chunk = count > 0x10000 ? 0x10000 : static_cast<DWORD>(count);
    // Stops on an error, and also when nothing was written, since count would then never shrink
    // and the loop would not end.
    if (!::WriteFile(out, bytes, chunk, &written, nullptr) || written == 0) return;
    bytes += written;
    count -= written;
  }
}

Status Win32Kernel::WideToOem(const char16_t* text, std::string* result) {
  // First call measures, second converts. *result is assigned only after both succeed, so a
  // failure leaves it as it was.
  int size = ::WideCharToMultiByte(CP_OEMCP, 0, W(text), -1, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return ::GetLastError();
  std::string out(static_cast<size_t>(size), '\0');
  if (::WideCharToMultiByte(CP_OEMCP, 0, W(text), -1, out.data(), size, nullptr, nullptr) <= 0) {
    return ::GetLastError();
  }
  out.resize(static_cast<size_t>(size) - 1);  // without the terminator
  *result = std::move(out);
  return kSuccess;
}

std::u16string Win32Kernel::GetCommandLine() {
  return std::u16string(reinterpret_cast<const char16_t*>(::GetCommandLineW()));
}

// Meaningful only directly after a failed call on the same thread, as later platform calls may
// overwrite it.
uint32_t Win32Kernel::GetLastError() { return ::GetLastError(); }

void Win32Kernel::SetLastError(uint32_t error) { ::SetLastError(error); }

void Win32Kernel::ExitProcess(uint32_t exitCode) { ::ExitProcess(exitCode); }

}  // namespace qv
