#pragma once
// FakeKernel: the kernel and shell services in memory, for tests.
//
// Time is virtual. GetTickCount reads a clock that only Sleep, timed-out
// waits and AdvanceTime move, so a test of many six-second passes takes
// milliseconds. Every sleep is recorded, and a hook may run on each one.
//
// Events are real (mutex and condition variable), so other real threads can
// set them. A wait that is not satisfied at once waits in real time for at
// most RealWaitLimit() and, if still unsignalled, moves virtual time on by
// its time-out and reports kWaitTimeout. An infinite wait blocks for real
// until the event is set or the double is destroyed (then kWaitFailed).
//
// Parking: ExitProcess and Sleep(kInfinite) never return on the real
// platform. Here they park the calling thread until ReleaseParkedThreads()
// or the destructor, and then return; code that calls them must treat a
// return as the end of that thread's work. Tests wait for the parked state
// with WaitForParked(), look at what happened, release, then join.
//
// Work items run on real threads, joined by WaitForWorkItems() or the
// destructor (which first wakes every infinite wait and parked thread).
//
// Every operation that returns a status can be failed through Failures()
// with the operation's name ("CreateEvent", "SetEvent", "WaitForEvent",
// "CloseEvent", "CreateNamedMutex", "CloseMutex", "QueueWorkItem",
// "LoadModule", "GetProcAddress", "FreeModule", "GetModuleFileName",
// "GetFileAttributes", "ShellExecute", "WideToOem"); the subject is the
// path, name or export name where the call has one. A failed call sets the
// thread's last error to the status, as the platform does.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/fake/failure_injector.h"
#include "platform/kernel.h"

namespace qv {

class FakeKernel : public Kernel {
 public:
  FakeKernel();
  ~FakeKernel() override;
  FakeKernel(const FakeKernel&) = delete;
  FakeKernel& operator=(const FakeKernel&) = delete;

  FailureInjector& Failures() { return m_failures; }

  // --- Set-up helpers -----------------------------------------------------
  void SetTickCount(uint32_t ticks);
  void AdvanceTime(uint32_t milliseconds);
  // Runs after each Sleep has moved the clock, on the sleeping thread,
  // outside the double's lock (it may call the double).
  void SetSleepHook(std::function<void(uint32_t milliseconds)> hook);
  // How long a timed wait blocks in real time before it times out.
  void SetRealWaitLimit(std::chrono::milliseconds limit);
  std::chrono::milliseconds RealWaitLimit() const;

  // Makes the named mutex look held by another process: the next creator
  // gets kErrorAlreadyExists.
  void HoldMutexElsewhere(const std::u16string& name, bool held = true);

  // A module at a full path with its exports (name -> function address).
  void AddModule(const std::u16string& path, std::map<std::string, void*> exports);
  // Something at a path: a file, or a directory.
  void AddFile(const std::u16string& path);
  void AddDirectory(const std::u16string& path);
  void RemoveFile(const std::u16string& path);
  // The program's full path, as GetModuleFileName reports it.
  void SetProgramPath(const std::u16string& path);
  void SetCommandLine(const std::u16string& commandLine);
  // The value ShellExecute returns for an existing file (> 32 is success).
  void SetShellExecuteResult(intptr_t result);

  // --- What happened ------------------------------------------------------
  struct ShellExecuteCall {
    std::u16string verb;
    std::u16string file;
    std::optional<std::u16string> parameters;  // nullopt: passed as null
    std::optional<std::u16string> directory;   // nullopt: passed as null
    int showCommand = 0;
  };
  struct WaitRecord {
    uint32_t timeout = 0;
    uint32_t result = 0;
  };

  std::vector<uint32_t> Sleeps() const;
  std::vector<WaitRecord> Waits() const;
  std::vector<ShellExecuteCall> ShellExecuteCalls() const;
  std::vector<std::string> DebugOutput() const;
  std::string Stdout() const;
  // Every path LoadModule was asked for, in order, found or not.
  std::vector<std::u16string> LoadAttempts() const;
  // The code of the first ExitProcess call, if there was one.
  std::optional<uint32_t> ExitCode() const;

  size_t OpenEventCount() const;
  size_t OpenMutexCount() const;
  // Loads not yet matched by a FreeModule, over all modules.
  size_t OpenModuleCount() const;
  size_t ParkedThreadCount() const;
  size_t WorkItemsQueued() const;
  bool IsEventSignalled(EventHandle event) const;

  // Blocks (real time) until `count` threads are parked; false on time-out.
  bool WaitForParked(size_t count, std::chrono::milliseconds realTimeout);
  // Lets every parked thread return, now and from then on.
  void ReleaseParkedThreads();
  // Joins every work item queued so far (and those they queue).
  void WaitForWorkItems();

  // A readable account of the double's state, for failure messages.
  std::string Dump() const;

  // --- Kernel -------------------------------------------------------------
  uint32_t GetTickCount() override;
  void Sleep(uint32_t milliseconds) override;
  [[nodiscard]] Status CreateEvent(bool manualReset, bool initialState,
                                   EventHandle* result) override;
  Status SetEvent(EventHandle event) override;
  uint32_t WaitForEvent(EventHandle event, uint32_t milliseconds) override;
  Status CloseEvent(EventHandle event) override;
  [[nodiscard]] Status CreateNamedMutex(const char16_t* name, bool initialOwner,
                                        MutexHandle* result) override;
  Status CloseMutex(MutexHandle mutex) override;
  [[nodiscard]] Status QueueWorkItem(WorkItemFunction function, void* context,
                                     uint32_t flags) override;
  [[nodiscard]] Status LoadModule(const char16_t* path, ModuleHandle* result) override;
  [[nodiscard]] Status GetProcAddress(ModuleHandle module, const char* name,
                                      void** result) override;
  Status FreeModule(ModuleHandle module) override;
  uint32_t GetModuleFileName(char16_t* buffer, uint32_t capacity) override;
  uint32_t GetFileAttributes(const char16_t* path) override;
  intptr_t ShellExecute(const char16_t* verb, const char16_t* file, const char16_t* parameters,
                        const char16_t* directory, int showCommand) override;
  void OutputDebugString(const char* text) override;
  void WriteStdout(const char* bytes, size_t count) override;
  [[nodiscard]] Status WideToOem(const char16_t* text, std::string* result) override;
  std::u16string GetCommandLine() override;
  uint32_t GetLastError() override;
  void SetLastError(uint32_t error) override;
  void ExitProcess(uint32_t exitCode) override;

 private:
  struct Event {
    bool manualReset = false;
    bool signalled = false;
    bool open = true;
  };
  struct Mutex {
    std::u16string name;  // empty: unnamed
    bool open = true;
  };
  struct Module {
    std::u16string path;
    std::map<std::string, void*> exports;
    size_t loads = 0;
  };

  Status Fail(std::string_view op, std::u16string_view subject);
  Event* FindEvent(EventHandle handle) const;  // m_lock held
  void Park();
  static std::u16string FoldPath(std::u16string_view path);

  FailureInjector m_failures;
  mutable std::mutex m_lock;
  std::condition_variable m_changed;  // events, parking, exit, shutdown

  uint32_t m_ticks = 0;
  std::function<void(uint32_t)> m_sleepHook;
  std::chrono::milliseconds m_realWaitLimit{50};
  std::vector<uint32_t> m_sleeps;
  std::vector<WaitRecord> m_waits;

  std::vector<std::unique_ptr<Event>> m_events;  // kept until destruction
  std::vector<std::unique_ptr<Mutex>> m_mutexes;
  std::map<std::u16string, size_t> m_mutexOpenByName;
  std::set<std::u16string> m_mutexHeldElsewhere;

  std::map<std::u16string, std::unique_ptr<Module>> m_modules;  // by folded path
  std::vector<std::u16string> m_loadAttempts;

  std::map<std::u16string, uint32_t> m_files;  // folded path -> attributes
  std::u16string m_programPath = u"C:\\Program Files\\TallyLantern\\qvNADB.exe";
  std::u16string m_commandLine = u"qvNADB.exe";
  intptr_t m_shellExecuteResult = 42;
  std::vector<ShellExecuteCall> m_shellExecuteCalls;
  std::vector<std::string> m_debugOutput;
  std::string m_stdout;

  std::map<std::thread::id, uint32_t> m_lastError;
  std::optional<uint32_t> m_exitCode;
  size_t m_parked = 0;
  bool m_unparked = false;
  bool m_shutdown = false;

  std::vector<std::thread> m_workThreads;
  size_t m_workItemsQueued = 0;
};

}  // namespace qv
