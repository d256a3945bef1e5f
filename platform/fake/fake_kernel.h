/*
 * Joins separate doubles into one kernel object. FakeKernelParts owns them, FakeKernelView refers
 * to them, and FakeKernel inherits both. The view passes set-up and query helpers to the double
 * concerned, while KernelFailures picks the injector for a planned failure by operation name. The
 * clock, process and sync doubles are built on one shared FakeParking, which the view also uses to
 * count and release parked threads.
 */
#pragma once
// TRANSITIONAL: the kernel doubles under the old all-in-one name, for tests
// not yet wired through FakePlatform's own members (clock, sync, modules,
// shell, console, process). Each call and helper is passed on to the small
// double that serves it; see their headers for the behaviour. Goes away
// with platform/kernel.h.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/fake/fake_clock.h"
#include "platform/fake/fake_console.h"
#include "platform/fake/fake_modules.h"
#include "platform/fake/fake_parking.h"
#include "platform/fake/fake_process.h"
#include "platform/fake/fake_shell.h"
#include "platform/fake/fake_sync.h"
#include "platform/kernel.h"

namespace qv {

// Failure rules by operation name, handed to the double that has the
// operation.
class KernelFailures {
 public:
  KernelFailures(FakeSync& sync, FakeModules& modules, FakeShell& shell, FakeConsole& console)
      : m_sync(sync), m_modules(modules), m_shell(shell), m_console(console) {}
  // The injector is chosen before op is moved from, since C++17 evaluates the object of a call
  // ahead of its arguments.
  void Fail(std::string op, std::u16string subject, Status status, int times = 1) {
    InjectorFor(op).Fail(std::move(op), std::move(subject), status, times);
  }

 private:
  // Names are compared exactly, with letter case. An operation of the modules, shell or console
  // double has to be listed here, or its rule goes to m_sync.
  FailureInjector& InjectorFor(const std::string& op) {
    if (op == "LoadModule" || op == "GetProcAddress" || op == "FreeModule" ||
        op == "GetProgramPath") {
      return m_modules.Failures();
    }
    if (op == "GetFileAttributes" || op == "ShellExecute") return m_shell.Failures();
    if (op == "WideToOem") return m_console.Failures();
    // Whatever was not matched above lands here, a misspelt name included, and no error is raised.
    return m_sync.Failures();
  }
  FakeSync& m_sync;
  FakeModules& m_modules;
  FakeShell& m_shell;
  FakeConsole& m_console;
};

// Each double but the parking is passed on twice: KernelOfParts gets it for the platform calls,
// and the references here keep its concrete type for the helpers. The view owns none of them, so
// they must outlive it.
class FakeKernelView : public KernelOfParts {
 public:
  using WaitRecord = FakeSync::WaitRecord;
  using ShellExecuteCall = FakeShell::ShellExecuteCall;

  FakeKernelView(FakeParking& parking, FakeClock& clock, FakeSync& sync, FakeModules& modules,
                 FakeShell& shell, FakeConsole& console, FakeProcess& process)
      : KernelOfParts(clock, sync, modules, shell, console, process),
        m_parking(parking),
        m_fakeClock(clock),
        m_fakeSync(sync),
        m_fakeModules(modules),
        m_fakeShell(shell),
        m_fakeConsole(console),
        m_fakeProcess(process),
        m_failures(sync, modules, shell, console) {}

  KernelFailures& Failures() { return m_failures; }

  void SetTickCount(uint32_t ticks) { m_fakeClock.SetTickCount(ticks); }
  void AdvanceTime(uint32_t milliseconds) { m_fakeClock.AdvanceTime(milliseconds); }
  void SetSleepHook(std::function<void(uint32_t)> hook) {
    m_fakeClock.SetSleepHook(std::move(hook));
  }
  void SetRealWaitLimit(std::chrono::milliseconds limit) { m_fakeSync.SetRealWaitLimit(limit); }
  std::chrono::milliseconds RealWaitLimit() const { return m_fakeSync.RealWaitLimit(); }
  void HoldMutexElsewhere(const std::u16string& name, bool held = true) {
    m_fakeSync.HoldMutexElsewhere(name, held);
  }
  void AddModule(const std::u16string& path, std::map<std::string, void*> exports) {
    // Modules and files live in different doubles, so the path goes to both. RemoveFile takes it
    // from the shell only, and the module stays known.
    m_fakeModules.AddModule(path, std::move(exports));
    m_fakeShell.AddFile(path);
  }
  void AddFile(const std::u16string& path) { m_fakeShell.AddFile(path); }
  void AddDirectory(const std::u16string& path) { m_fakeShell.AddDirectory(path); }
  void RemoveFile(const std::u16string& path) { m_fakeShell.RemoveFile(path); }
  void SetProgramPath(const std::u16string& path) { m_fakeModules.SetProgramPath(path); }
  void SetCommandLine(const std::u16string& line) { m_fakeConsole.SetCommandLine(line); }
  void SetShellExecuteResult(intptr_t result) { m_fakeShell.SetShellExecuteResult(result); }

  std::vector<uint32_t> Sleeps() const { return m_fakeClock.Sleeps(); }
  std::vector<WaitRecord> Waits() const { return m_fakeSync.Waits(); }
  std::vector<ShellExecuteCall> ShellExecuteCalls() const {
    return m_fakeShell.ShellExecuteCalls();
  }
  std::vector<std::string> DebugOutput() const { return m_fakeConsole.DebugOutput(); }
  std::string Stdout() const { return m_fakeConsole.Stdout(); }
  std::vector<std::u16string> LoadAttempts() const { return m_fakeModules.LoadAttempts(); }
  std::optional<uint32_t> ExitCode() const { return m_fakeProcess.ExitCode(); }
  size_t OpenEventCount() const { return m_fakeSync.OpenEventCount(); }
  size_t OpenMutexCount() const { return m_fakeSync.OpenMutexCount(); }
  size_t OpenModuleCount() const { return m_fakeModules.OpenModuleCount(); }
  size_t ParkedThreadCount() const { return m_parking.ParkedThreadCount(); }
  size_t WorkItemsQueued() const { return m_fakeSync.WorkItemsQueued(); }
  bool IsEventSignalled(EventHandle event) const { return m_fakeSync.IsEventSignalled(event); }
  bool WaitForParked(size_t count, std::chrono::milliseconds realTimeout) {
    return m_parking.WaitForParked(count, realTimeout);
  }
  void ReleaseParkedThreads() { m_parking.ReleaseParkedThreads(); }
  void WaitForWorkItems() { m_fakeSync.WaitForWorkItems(); }
  std::string Dump() const {
    // The doubles are asked one after another, so with other threads running the text need not
    // show a single moment.
    return m_fakeClock.Dump() + m_fakeSync.Dump() + m_fakeModules.Dump() + m_fakeShell.Dump() +
           m_fakeConsole.Dump() + m_fakeProcess.Dump();
  }

 private:
  FakeParking& m_parking;
  FakeClock& m_fakeClock;
  FakeSync& m_fakeSync;
  FakeModules& m_fakeModules;
  FakeShell& m_fakeShell;
  FakeConsole& m_fakeConsole;
  FakeProcess& m_fakeProcess;
  KernelFailures m_failures;
};

// The six doubles, in the order that lets the work items' threads end
// (FakeSync, last, is destroyed first) before anything they use is gone.
struct FakeKernelParts {
  // Has to stay ahead of clock, process and sync: members are built in this order, and those three
  // are constructed from it.
  FakeParking parking;
  FakeClock clock{parking};
  FakeModules modules;
  FakeShell shell;
  FakeConsole console;
  FakeProcess process{parking};
  // Also needs clock built before it, so it cannot move up past that member.
  FakeSync sync{clock, parking};
};

// Bases are built left to right, so the parts exist before the view binds references to them, and
// the view is gone before the parts are destroyed. Swapping the two bases would hand the view
// objects that are not yet built.
class FakeKernel : public FakeKernelParts, public FakeKernelView {
 public:
  FakeKernel() : FakeKernelView(parking, clock, sync, modules, shell, console, process) {}
  // The view in a copy would still refer to the members of the object copied from.
  FakeKernel(const FakeKernel&) = delete;
  FakeKernel& operator=(const FakeKernel&) = delete;
};

}  // namespace qv
