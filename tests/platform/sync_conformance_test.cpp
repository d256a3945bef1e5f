// One suite per interface of the service's runtime (Clock, Sync, Modules, Shell, Console),
// each run against the double natively and, under Windows (or Wine), the
// real backend as well. What only the set-up differs in (which module
// exists, where the program lies) is smoothed in each backend's factory;
// the tests themselves do not branch. Process has no suite: its one
// operation ends the process.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/fake/fake_clock.h"
#include "platform/fake/fake_console.h"
#include "platform/fake/fake_modules.h"
#include "platform/fake/fake_parking.h"
#include "platform/fake/fake_shell.h"
#include "platform/fake/fake_sync.h"
#include "platform/modules.h"
#include "platform/shell.h"
#include "platform/sync.h"
#include "tests/conformance/conformance.h"
#ifdef _WIN32
#include "platform/win32/win32_clock.h"
#include "platform/win32/win32_console.h"
#include "platform/win32/win32_modules.h"
#include "platform/win32/win32_shell.h"
#include "platform/win32/win32_sync.h"
#endif

namespace qv {
namespace {

using namespace std::chrono_literals;

constexpr char16_t kSystemModule[] = u"C:\\windows\\system32\\kernel32.dll";
constexpr char kSystemExport[] = "GetTickCount";
constexpr char16_t kFakeProgram[] =
    u"C:\\Program Files\\TallyLantern\\service_runtime_conformance.exe";

int32_t Exported() { return 7; }

// The parking place and clock a fake clock or event double works with;
// kept alive by the factory's result for as long as the double.
struct FakeTime {
  FakeParking parking;
  FakeClock clock{parking};
};

template <typename Backend>
std::vector<conformance::Backend<Backend>> BackendsOf(std::function<Backend()> fake,
                                                      std::function<Backend()> win32) {
  std::vector<conformance::Backend<Backend>> backends = {conformance::Fake<Backend>(fake)};
#ifdef _WIN32
  backends.push_back(conformance::Win32<Backend>(win32));
#else
  (void)win32;
#endif
  return backends;
}

// --- Clock -------------------------------------------------------------------

struct ClockUnderTest {
  std::shared_ptr<void> keep;  // what the backend works with
  std::unique_ptr<Clock> clock;
};

class ClockConformance : public conformance::Suite<ClockUnderTest> {};

TEST_P(ClockConformance, SleepMovesTheTickCountByAboutItsLength) {
  Clock& clock = *Under().clock;
  const uint32_t before = clock.GetTickCount();
  clock.Sleep(50);
  // Unsigned difference: right across a wrap; the platform's counter moves
  // in steps of 10 to 16 ms.
  const uint32_t elapsed = clock.GetTickCount() - before;
  EXPECT_GE(elapsed, 30u);
  EXPECT_LT(elapsed, 5000u);
}

// The wall clock: milliseconds since 1970 in UTC, after 2020 on any
// machine this runs on, and moving on with a sleep.
TEST_P(ClockConformance, UtcMillisecondsAreSince1970AndMoveWithASleep) {
  Clock& clock = *Under().clock;
  constexpr uint64_t k2020 = 1577836800000ull;
  const uint64_t before = clock.GetUtcMilliseconds();
  EXPECT_GT(before, k2020);
  clock.Sleep(50);
  const uint64_t after = clock.GetUtcMilliseconds();
  EXPECT_GE(after - before, 30u);
  EXPECT_LT(after - before, 5000u);
}

QV_CONFORMANCE_SUITE(ClockConformance,
                     BackendsOf<ClockUnderTest>(
                         [] {
                           auto time = std::make_shared<FakeTime>();
                           auto clock = std::make_unique<FakeClock>(time->parking);
                           return ClockUnderTest{time, std::move(clock)};
                         },
                         [] {
#ifdef _WIN32
                           return ClockUnderTest{nullptr, std::make_unique<Win32Clock>()};
#else
                           return ClockUnderTest{};
#endif
                         }));

// --- Sync --------------------------------------------------------------------

struct SyncUnderTest {
  std::shared_ptr<void> keep;  // declared first: outlives the backend
  std::unique_ptr<Sync> sync;
};

class SyncConformance : public conformance::Suite<SyncUnderTest> {
 protected:
  Sync& S() { return *Under().sync; }
};

TEST_P(SyncConformance, EventsSignalWaitAndReset) {
  EventHandle manual = nullptr, automatic = nullptr;
  ASSERT_EQ(S().CreateEvent(true, false, &manual), kSuccess);
  ASSERT_EQ(S().CreateEvent(false, false, &automatic), kSuccess);
  ScopedEvent ownManual(S(), manual), ownAutomatic(S(), automatic);

  EXPECT_EQ(S().WaitForEvent(manual, 0), kWaitTimeout);
  EXPECT_EQ(S().WaitForEvent(manual, 30), kWaitTimeout);
  ASSERT_EQ(S().SetEvent(manual), kSuccess);
  EXPECT_EQ(S().WaitForEvent(manual, 30), kWaitObject0);
  EXPECT_EQ(S().WaitForEvent(manual, 0), kWaitObject0);  // stays signalled

  ASSERT_EQ(S().SetEvent(automatic), kSuccess);
  EXPECT_EQ(S().WaitForEvent(automatic, 0), kWaitObject0);
  EXPECT_EQ(S().WaitForEvent(automatic, 0), kWaitTimeout);  // consumed

  // Set from another thread while an infinite wait blocks.
  std::thread setter([&] {
    std::this_thread::sleep_for(20ms);
    (void)S().SetEvent(automatic);
  });
  EXPECT_EQ(S().WaitForEvent(automatic, kInfinite), kWaitObject0);
  setter.join();
}

TEST_P(SyncConformance, WorkItemRunsOnAnotherThread) {
  EventHandle done = nullptr;
  ASSERT_EQ(S().CreateEvent(true, false, &done), kSuccess);
  ScopedEvent own(S(), done);
  struct Context {
    Sync* sync;
    EventHandle done;
    std::thread::id thread;
  } context{&S(), done, {}};
  auto work = [](void* p) -> uint32_t {
    auto* c = static_cast<Context*>(p);
    c->thread = std::this_thread::get_id();
    (void)c->sync->SetEvent(c->done);
    return 0;
  };
  ASSERT_EQ(S().QueueWorkItem(work, &context, kWtExecuteLongFunction), kSuccess);
  ASSERT_EQ(S().WaitForEvent(done, kInfinite), kWaitObject0);
  EXPECT_NE(context.thread, std::this_thread::get_id());
}

TEST_P(SyncConformance, NamedMutexSecondCreatorGetsAlreadyExistsAndAHandle) {
  const std::u16string name = conformance::UniqueName(u"qvKernelConformanceMutex");
  MutexHandle first = nullptr, second = nullptr;
  ASSERT_EQ(S().CreateNamedMutex(name.c_str(), false, &first), kSuccess);
  ScopedMutex ownFirst(S(), first);
  EXPECT_EQ(S().CreateNamedMutex(name.c_str(), false, &second), kErrorAlreadyExists);
  ScopedMutex ownSecond(S(), second);
  EXPECT_NE(second, nullptr);
}

QV_CONFORMANCE_SUITE(SyncConformance,
                     BackendsOf<SyncUnderTest>(
                         [] {
                           auto time = std::make_shared<FakeTime>();
                           auto sync = std::make_unique<FakeSync>(time->clock, time->parking);
                           sync->SetRealWaitLimit(5ms);
                           return SyncUnderTest{time, std::move(sync)};
                         },
                         [] {
#ifdef _WIN32
                           return SyncUnderTest{nullptr, std::make_unique<Win32Sync>()};
#else
                           return SyncUnderTest{};
#endif
                         }));

// --- Modules -----------------------------------------------------------------

struct ModulesUnderTest {
  std::unique_ptr<Modules> modules;
};

class ModulesConformance : public conformance::Suite<ModulesUnderTest> {
 protected:
  Modules& M() { return *Under().modules; }
};

TEST_P(ModulesConformance, LoadAndResolveFailWithThePlatformsCodes) {
  // As the service program does at start: later loads without a folder of
  // their own come from the system folder only (a full path still loads).
  EXPECT_EQ(M().SetDefaultDllDirectories(kLoadLibrarySearchSystem32), kSuccess);
  ModuleHandle missing = nullptr;
  EXPECT_EQ(M().LoadModule(u"C:\\windows\\system32\\qvNoSuchModule.dll", 0, &missing),
            kErrorModNotFound);
  EXPECT_EQ(missing, nullptr);

  ModuleHandle module = nullptr;
  ASSERT_EQ(M().LoadModule(kSystemModule, kLoadLibrarySearchDllLoadDir | kLoadLibrarySearchSystem32,
                           &module),
            kSuccess);
  ScopedModule own(M(), module);
  void* address = nullptr;
  EXPECT_EQ(M().GetProcAddress(module, "qvNoSuchExport", &address), kErrorProcNotFound);
  EXPECT_EQ(address, nullptr);
  EXPECT_EQ(M().GetProcAddress(module, kSystemExport, &address), kSuccess);
  EXPECT_NE(address, nullptr);
}

TEST_P(ModulesConformance, ProgramPathWholeOrCutWithInsufficientBuffer) {
  std::u16string program;
  ASSERT_EQ(M().GetProgramPath(1024, &program), kSuccess);
  ASSERT_GT(program.size(), 3u);
  EXPECT_NE(program.rfind(u'\\'), std::u16string::npos) << conformance::Narrow(program);

  // A buffer too small is filled, with room for the terminator, and says so.
  std::u16string cut;
  EXPECT_EQ(M().GetProgramPath(4, &cut), kErrorInsufficientBuffer);
  EXPECT_EQ(cut, program.substr(0, 3));
}

QV_CONFORMANCE_SUITE(
    ModulesConformance,
    BackendsOf<ModulesUnderTest>(
        [] {
          auto modules = std::make_unique<FakeModules>();
          modules->AddModule(kSystemModule, {{kSystemExport, reinterpret_cast<void*>(&Exported)}});
          modules->SetProgramPath(kFakeProgram);
          return ModulesUnderTest{std::move(modules)};
        },
        [] {
#ifdef _WIN32
          return ModulesUnderTest{std::make_unique<Win32Modules>()};
#else
          return ModulesUnderTest{};
#endif
        }));

// --- Shell -------------------------------------------------------------------

struct ShellUnderTest {
  std::unique_ptr<Shell> shell;
  std::u16string existingFile;  // a file that exists, by full path
};

class ShellConformance : public conformance::Suite<ShellUnderTest> {};

TEST_P(ShellConformance, FileAttributesTellAFileFromNothing) {
  Shell& shell = *Under().shell;
  const std::u16string& file = Under().existingFile;
  const uint32_t attributes = shell.GetFileAttributes(file.c_str());
  EXPECT_NE(attributes, kInvalidFileAttributes) << conformance::Narrow(file);
  EXPECT_EQ(attributes & 0x10u, 0u);  // not a directory

  const std::u16string absent =
      file.substr(0, file.rfind(u'\\') + 1) + conformance::UniqueName(u"qvAbsent") + u".bat";
  EXPECT_EQ(shell.GetFileAttributes(absent.c_str()), kInvalidFileAttributes);
}

QV_CONFORMANCE_SUITE(ShellConformance,
                     BackendsOf<ShellUnderTest>(
                         [] {
                           auto shell = std::make_unique<FakeShell>();
                           shell->AddFile(kFakeProgram);
                           return ShellUnderTest{std::move(shell), kFakeProgram};
                         },
                         [] {
#ifdef _WIN32
                           // The test program itself exists.
                           std::u16string program;
                           EXPECT_EQ(Win32Modules().GetProgramPath(1024, &program), kSuccess);
                           return ShellUnderTest{std::make_unique<Win32Shell>(), program};
#else
                           return ShellUnderTest{};
#endif
                         }));

// --- Console -----------------------------------------------------------------

struct ConsoleUnderTest {
  std::unique_ptr<Console> console;
};

class ConsoleConformance : public conformance::Suite<ConsoleUnderTest> {};

TEST_P(ConsoleConformance, CommandLineAndOemTextOfAnAddress) {
  Console& console = *Under().console;
  std::u16string commandLine;
  EXPECT_EQ(console.GetCommandLine(&commandLine), kSuccess);
  EXPECT_FALSE(commandLine.empty());
  std::string oem;
  ASSERT_EQ(console.WideToOem(u"192.168.0.10", &oem), kSuccess);
  EXPECT_EQ(oem, "192.168.0.10");
}

QV_CONFORMANCE_SUITE(
    ConsoleConformance,
    BackendsOf<ConsoleUnderTest>([] { return ConsoleUnderTest{std::make_unique<FakeConsole>()}; },
                                 [] {
#ifdef _WIN32
                                   return ConsoleUnderTest{std::make_unique<Win32Console>()};
#else
                                   return ConsoleUnderTest{};
#endif
                                 }));

}  // namespace
}  // namespace qv
