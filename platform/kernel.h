/*
 * Lets code written against one Kernel object run on six separately supplied backends. A call made
 * through Kernel reaches KernelOfParts, which passes the arguments unchanged to the matching
 * backend and returns its answer as is. The adapter adds no locking, caching or error translation,
 * so a handle is meaningful only to the backend that issued it.
 */
#pragma once
// TRANSITIONAL: the old all-in-one kernel interface, now the union of the
// small interfaces. Callers move to the small ones; this header goes away.
#include <cstdint>
#include <string>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/modules.h"
#include "platform/process.h"
#include "platform/shell.h"
#include "platform/sync.h"

namespace qv {

// Adds no operations of its own. Because each base is public, a Kernel& converts implicitly to
// Clock&, Sync& and so on, which lets a caller be narrowed one parameter at a time.
class Kernel : public Clock,
               public Sync,
               public Modules,
               public Shell,
               public Console,
               public Process {
 public:
  ~Kernel() override = default;
};

// TRANSITIONAL: a Kernel made of the six small backends, each call passed
// on to the one that serves it.
class KernelOfParts : public Kernel {
 public:
  // Only binds references and calls nothing. The six backends stay owned by the caller and must
  // outlive this object.
  KernelOfParts(Clock& clock, Sync& sync, Modules& modules, Shell& shell, Console& console,
                Process& process)
      : m_clock(clock),
        m_sync(sync),
        m_modules(modules),
        m_shell(shell),
        m_console(console),
        m_process(process) {}

  uint32_t GetTickCount() override { return m_clock.GetTickCount(); }
  void Sleep(uint32_t milliseconds) override { m_clock.Sleep(milliseconds); }

  // The new handle comes from m_sync, so waiting on it, setting it and closing it must go through
  // the same Sync.
  [[nodiscard]] Status CreateEvent(bool manualReset, bool initialState,
                                   EventHandle* result) override {
    return m_sync.CreateEvent(manualReset, initialState, result);
  }
  Status SetEvent(EventHandle event) override { return m_sync.SetEvent(event); }
  uint32_t WaitForEvent(EventHandle event, uint32_t milliseconds) override {
    return m_sync.WaitForEvent(event, milliseconds);
  }
  Status CloseEvent(EventHandle event) override { return m_sync.CloseEvent(event); }
  [[nodiscard]] Status CreateNamedMutex(const char16_t* name, bool initialOwner,
                                        MutexHandle* result) override {
    return m_sync.CreateNamedMutex(name, initialOwner, result);
  }
  Status CloseMutex(MutexHandle mutex) override { return m_sync.CloseMutex(mutex); }
  [[nodiscard]] Status QueueWorkItem(WorkItemFunction function, void* context,
                                     uint32_t flags) override {
    return m_sync.QueueWorkItem(function, context, flags);
  }

  [[nodiscard]] Status LoadModule(const char16_t* path, ModuleHandle* result) override {
    return m_modules.LoadModule(path, result);
  }
  [[nodiscard]] Status GetProcAddress(ModuleHandle module, const char* name,
                                      void** result) override {
    return m_modules.GetProcAddress(module, name, result);
  }
  Status FreeModule(ModuleHandle module) override { return m_modules.FreeModule(module); }
  // capacity counts the terminator: an 8-character path needs 9. With 4, the result holds the
  // first 3 characters and the status is kErrorInsufficientBuffer.
  [[nodiscard]] Status GetProgramPath(uint32_t capacity, std::u16string* result) override {
    return m_modules.GetProgramPath(capacity, result);
  }

  uint32_t GetFileAttributes(const char16_t* path) override {
    return m_shell.GetFileAttributes(path);
  }
  intptr_t ShellExecute(const char16_t* verb, const char16_t* file, const char16_t* parameters,
                        const char16_t* directory, int showCommand) override {
    return m_shell.ShellExecute(verb, file, parameters, directory, showCommand);
  }

  std::u16string GetCommandLine() override { return m_console.GetCommandLine(); }
  void WriteStdout(const char* bytes, size_t count) override {
    m_console.WriteStdout(bytes, count);
  }
  [[nodiscard]] Status WideToOem(const char16_t* text, std::string* result) override {
    return m_console.WideToOem(text, result);
  }
  void OutputDebugString(const char* text) override { m_console.OutputDebugString(text); }

  // On the real platform control never comes back, so destructors of the caller's locals do not
  // run; finish any needed clean-up first.
  void ExitProcess(uint32_t exitCode) override { m_process.ExitProcess(exitCode); }

 private:
  // References rather than pointers: a part can be neither null nor swapped after construction,
  // and the class cannot be assigned.
  Clock& m_clock;
  Sync& m_sync;
  Modules& m_modules;
  Shell& m_shell;
  Console& m_console;
  Process& m_process;
};

}  // namespace qv
