#pragma once
// Kernel and shell services: time, events, the named mutex, the thread pool,
// modules, files, the shell's open verb, debugger and console output, and
// the thread's last error.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/scoped_handle.h"
#include "platform/status.h"

namespace qv {

struct EventTag;
using EventHandle = EventTag*;    // null is "no event"
struct MutexTag;
using MutexHandle = MutexTag*;    // null is "no mutex"
struct ModuleTag;
using ModuleHandle = ModuleTag*;  // null is "no module"

inline constexpr uint32_t kWtExecuteLongFunction = 0x10;
inline constexpr uint32_t kInvalidFileAttributes = 0xFFFFFFFF;
inline constexpr int kSwHide = 0;
inline constexpr int kSwShowNormal = 1;

using WorkItemFunction = uint32_t (*)(void* context);

class Kernel {
 public:
  virtual ~Kernel() = default;

  // GetTickCount: milliseconds, wrapping at 2^32.
  virtual uint32_t GetTickCount() = 0;
  virtual void Sleep(uint32_t milliseconds) = 0;

  // CreateEventW without name and default security.
  [[nodiscard]] virtual Status CreateEvent(bool manualReset, bool initialState,
                                           EventHandle* result) = 0;
  virtual Status SetEvent(EventHandle event) = 0;
  // WaitForSingleObject: kWaitObject0, kWaitTimeout or kWaitFailed.
  virtual uint32_t WaitForEvent(EventHandle event, uint32_t milliseconds) = 0;
  virtual Status CloseEvent(EventHandle event) = 0;

  // CreateMutexW with default security. When the name existed already the
  // result is kErrorAlreadyExists and *result still receives a handle that
  // must be closed.
  [[nodiscard]] virtual Status CreateNamedMutex(const char16_t* name, bool initialOwner,
                                                MutexHandle* result) = 0;
  virtual Status CloseMutex(MutexHandle mutex) = 0;

  // QueueUserWorkItem.
  [[nodiscard]] virtual Status QueueWorkItem(WorkItemFunction function, void* context,
                                             uint32_t flags) = 0;

  // LoadLibraryW by full path; GetProcAddress; FreeLibrary.
  [[nodiscard]] virtual Status LoadModule(const char16_t* path, ModuleHandle* result) = 0;
  [[nodiscard]] virtual Status GetProcAddress(ModuleHandle module, const char* name,
                                              void** result) = 0;
  virtual Status FreeModule(ModuleHandle module) = 0;

  // GetModuleFileNameW for the program itself: the length copied without
  // terminator, capacity when the path was cut, 0 on failure.
  virtual uint32_t GetModuleFileName(char16_t* buffer, uint32_t capacity) = 0;

  // GetFileAttributesW: kInvalidFileAttributes when nothing exists there.
  virtual uint32_t GetFileAttributes(const char16_t* path) = 0;

  // ShellExecuteW with no owner window; the platform's result (> 32 is
  // success).
  virtual intptr_t ShellExecute(const char16_t* verb, const char16_t* file,
                                const char16_t* parameters, const char16_t* directory,
                                int showCommand) = 0;

  // OutputDebugStringA.
  virtual void OutputDebugString(const char* text) = 0;

  // Bytes to standard output, as they are.
  virtual void WriteStdout(const char* bytes, size_t count) = 0;

  // WideCharToMultiByte with the OEM code page.
  [[nodiscard]] virtual Status WideToOem(const char16_t* text, std::string* result) = 0;

  // The command line of the process (GetCommandLineW).
  virtual std::u16string GetCommandLine() = 0;

  // GetLastError / SetLastError of the calling thread.
  virtual uint32_t GetLastError() = 0;
  virtual void SetLastError(uint32_t error) = 0;

  // ExitProcess: ends the process at once; does not return on the real
  // platform. The double records the code and parks the calling thread.
  virtual void ExitProcess(uint32_t exitCode) = 0;
};

struct EventTraits {
  using Handle = EventHandle;
  using Owner = Kernel;
  static Handle Null() { return nullptr; }
  static void Close(Owner& k, Handle h) { (void)k.CloseEvent(h); }
};
using ScopedEvent = ScopedHandle<EventTraits>;

struct MutexTraits {
  using Handle = MutexHandle;
  using Owner = Kernel;
  static Handle Null() { return nullptr; }
  static void Close(Owner& k, Handle h) { (void)k.CloseMutex(h); }
};
using ScopedMutex = ScopedHandle<MutexTraits>;

struct ModuleTraits {
  using Handle = ModuleHandle;
  using Owner = Kernel;
  static Handle Null() { return nullptr; }
  static void Close(Owner& k, Handle h) { (void)k.FreeModule(h); }
};
using ScopedModule = ScopedHandle<ModuleTraits>;

}  // namespace qv
