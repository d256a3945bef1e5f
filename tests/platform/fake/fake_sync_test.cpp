// The runtime doubles' own behaviour that the service tests lean on: virtual
// time, real events across threads, the named mutex, modules, files and the
// parking of threads that the platform never lets return.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/fake/fake_clock.h"
#include "platform/fake/fake_console.h"
#include "platform/fake/fake_modules.h"
#include "platform/fake/fake_parking.h"
#include "platform/fake/fake_process.h"
#include "platform/fake/fake_shell.h"
#include "platform/fake/fake_sync.h"

namespace qv {
namespace {

using namespace std::chrono_literals;

// A clock and the event double that moves it, over one parking place.
struct ClockAndSync {
  FakeParking parking;
  FakeClock clock{parking};
  FakeSync sync{clock, parking};
};

TEST(FakeClockTime, SleepMovesTheClockAndIsRecordedWithTheHook) {
  FakeParking parking;
  FakeClock k(parking);
  k.SetTickCount(0xFFFFFF00u);
  std::vector<uint32_t> seen;
  k.SetSleepHook([&](uint32_t) { seen.push_back(k.GetTickCount()); });
  k.Sleep(0x80);
  k.Sleep(0x100);  // wraps past 2^32
  EXPECT_EQ(k.GetTickCount(), 0x80u);
  EXPECT_EQ(k.Sleeps(), (std::vector<uint32_t>{0x80, 0x100}));
  EXPECT_EQ(seen, (std::vector<uint32_t>{0xFFFFFF80u, 0x80u})) << k.Dump();
}

TEST(FakeSyncEvents, TimedWaitTimesOutInVirtualTimeAndSetEventWakesWaiters) {
  ClockAndSync doubles;
  FakeSync& k = doubles.sync;
  FakeClock& clock = doubles.clock;
  k.SetRealWaitLimit(5ms);
  EventHandle manual = nullptr, automatic = nullptr;
  ASSERT_EQ(k.CreateEvent(true, false, &manual), kSuccess);
  ASSERT_EQ(k.CreateEvent(false, true, &automatic), kSuccess);

  EXPECT_EQ(k.WaitForEvent(manual, 1000), kWaitTimeout);
  EXPECT_EQ(clock.GetTickCount(), 1000u);

  // An auto-reset event is consumed by one wait.
  EXPECT_EQ(k.WaitForEvent(automatic, 0), kWaitObject0);
  EXPECT_EQ(k.WaitForEvent(automatic, 0), kWaitTimeout);

  // Another real thread sets the event an infinite wait blocks on; a manual
  // event stays signalled for every later wait.
  std::thread setter([&] {
    std::this_thread::sleep_for(10ms);
    EXPECT_EQ(k.SetEvent(manual), kSuccess);
  });
  EXPECT_EQ(k.WaitForEvent(manual, kInfinite), kWaitObject0);
  setter.join();
  EXPECT_EQ(k.WaitForEvent(manual, 1000), kWaitObject0);
  EXPECT_EQ(clock.GetTickCount(), 1000u);

  EXPECT_EQ(k.OpenEventCount(), 2u);
  EXPECT_EQ(k.CloseEvent(manual), kSuccess);
  EXPECT_EQ(k.CloseEvent(manual), kErrorInvalidHandle);
  EXPECT_EQ(k.WaitForEvent(manual, 10), kWaitFailed);
  EXPECT_EQ(k.WaitForEvent(nullptr, 10), kWaitFailed);
  ASSERT_FALSE(k.Waits().empty());
  EXPECT_EQ(k.Waits().back().result, kWaitFailed) << k.Dump();
  EXPECT_EQ(k.CloseEvent(automatic), kSuccess);
  EXPECT_EQ(k.OpenEventCount(), 0u);
}

TEST(FakeSyncMutex, SecondCreatorAndAnotherProcessGetAlreadyExists) {
  ClockAndSync doubles;
  FakeSync& k = doubles.sync;
  MutexHandle first = nullptr, second = nullptr, other = nullptr;
  EXPECT_EQ(k.CreateNamedMutex(u"qvSMWatcher", true, &first), kSuccess);
  EXPECT_EQ(k.CreateNamedMutex(u"qvSMWatcher", true, &second), kErrorAlreadyExists);
  EXPECT_NE(second, nullptr);
  EXPECT_EQ(k.CloseMutex(first), kSuccess);
  EXPECT_EQ(k.CloseMutex(second), kSuccess);
  EXPECT_EQ(k.CreateNamedMutex(u"qvSMWatcher", true, &first), kSuccess);
  EXPECT_EQ(k.CloseMutex(first), kSuccess);

  k.HoldMutexElsewhere(u"qvSMWatcher");
  EXPECT_EQ(k.CreateNamedMutex(u"qvSMWatcher", true, &other), kErrorAlreadyExists);
  EXPECT_EQ(k.CloseMutex(other), kSuccess);
  EXPECT_EQ(k.OpenMutexCount(), 0u);

  k.Failures().Fail("CreateNamedMutex", u"qvSMWatcher", kErrorAccessDenied);
  EXPECT_EQ(k.CreateNamedMutex(u"qvSMWatcher", true, &other), kErrorAccessDenied);
  EXPECT_EQ(k.OpenMutexCount(), 0u);
}

int32_t ReadOne(const char*, const char*, uint8_t* record) {
  record[9] = 1;
  return 1;
}

TEST(FakeModulesLoading, LoadResolveAndFreeWithPlatformErrors) {
  FakeModules k;
  k.AddModule(u"C:\\Dir\\mod.dll", {{"Read", reinterpret_cast<void*>(&ReadOne)}});
  ModuleHandle m = nullptr;
  EXPECT_EQ(k.LoadModule(u"C:\\Other\\mod.dll", 0, &m), kErrorModNotFound);
  EXPECT_EQ(m, nullptr);
  ASSERT_EQ(k.LoadModule(u"c:\\dir\\MOD.dll", 0, &m), kSuccess);
  void* f = nullptr;
  EXPECT_EQ(k.GetProcAddress(m, "Missing", &f), kErrorProcNotFound);
  EXPECT_EQ(f, nullptr);
  ASSERT_EQ(k.GetProcAddress(m, "Read", &f), kSuccess);
  EXPECT_EQ(f, reinterpret_cast<void*>(&ReadOne));
  EXPECT_EQ(k.OpenHandleCount(), 1u);
  EXPECT_EQ(k.FreeModule(m), kSuccess);
  EXPECT_EQ(k.OpenHandleCount(), 0u);
  EXPECT_EQ(k.GetProcAddress(m, "Read", &f), kErrorInvalidHandle);
  EXPECT_EQ(k.LoadAttempts(),
            (std::vector<std::u16string>{u"C:\\Other\\mod.dll", u"c:\\dir\\MOD.dll"}));
}

TEST(FakeModulesProgramPath, WholeCutOrFailed) {
  FakeModules modules;
  modules.SetProgramPath(u"C:\\Apps\\svc.exe");
  std::u16string path;
  EXPECT_EQ(modules.GetProgramPath(32, &path), kSuccess);
  EXPECT_EQ(path, u"C:\\Apps\\svc.exe");
  // A buffer too small is filled and terminated, and reported as too small.
  EXPECT_EQ(modules.GetProgramPath(8, &path), kErrorInsufficientBuffer);
  EXPECT_EQ(path, u"C:\\Apps");
  modules.Failures().Fail("GetProgramPath", u"", kErrorAccessDenied);
  path = u"untouched";
  EXPECT_EQ(modules.GetProgramPath(32, &path), kErrorAccessDenied);
  EXPECT_EQ(path, u"untouched");
}

TEST(FakeShellFiles, FileExistenceAndShellExecute) {
  FakeShell k;
  k.AddFile(u"C:\\Apps\\run.bat");
  k.AddDirectory(u"C:\\Apps\\sub");
  EXPECT_NE(k.GetFileAttributes(u"C:\\Apps\\\\RUN.bat"), kInvalidFileAttributes);
  EXPECT_EQ(k.GetFileAttributes(u"C:\\Apps\\sub"), 0x10u);
  EXPECT_EQ(k.GetFileAttributes(u"C:\\Apps\\none.bat"), kInvalidFileAttributes);

  EXPECT_GT(k.ShellExecute(u"open", u"C:\\Apps\\\\run.bat", nullptr, nullptr, kSwHide), 32);
  EXPECT_LE(k.ShellExecute(u"open", u"C:\\Apps\\none.bat", u"-x", u"C:\\", kSwShowNormal), 32);
  auto calls = k.ShellExecuteCalls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].file, u"C:\\Apps\\\\run.bat");
  EXPECT_FALSE(calls[0].parameters.has_value());
  EXPECT_FALSE(calls[0].directory.has_value());
  EXPECT_EQ(calls[1].parameters, u"-x");
  EXPECT_EQ(calls[1].showCommand, kSwShowNormal);
}

TEST(FakeSyncThreads, WorkItemsRunOnRealThreadsAndCanFail) {
  ClockAndSync doubles;
  FakeSync& k = doubles.sync;
  std::atomic<int> runs{0};
  auto work = [](void* context) -> uint32_t {
    ++*static_cast<std::atomic<int>*>(context);
    return 0;
  };
  ASSERT_EQ(k.QueueWorkItem(work, &runs, kWtExecuteLongFunction), kSuccess);
  k.Failures().Fail("QueueWorkItem", u"", kErrorNotEnoughMemory);
  EXPECT_EQ(k.QueueWorkItem(work, &runs, kWtExecuteLongFunction), kErrorNotEnoughMemory);
  k.WaitForWorkItems();
  EXPECT_EQ(runs.load(), 1);
  EXPECT_EQ(k.WorkItemsQueued(), 1u);
}

// ExitProcess and an infinite sleep never return on the platform: both park
// their thread in the one parking place until it is released.
TEST(FakeParkingThreads, ExitProcessAndInfiniteSleepParkUntilReleased) {
  FakeParking parking;
  FakeClock clock(parking);
  FakeProcess process(parking);
  std::atomic<int> returned{0};
  std::thread exiting([&] {
    process.ExitProcess(3);
    ++returned;
  });
  std::thread sleeping([&] {
    clock.Sleep(kInfinite);
    ++returned;
  });
  ASSERT_TRUE(parking.WaitForParked(2, 5s));
  EXPECT_EQ(process.ExitCode(), 3u);
  EXPECT_EQ(clock.GetTickCount(), 0u);  // an infinite sleep does not move the clock
  EXPECT_EQ(returned.load(), 0);
  parking.ReleaseParkedThreads();
  exiting.join();
  sleeping.join();
  EXPECT_EQ(returned.load(), 2);
  EXPECT_EQ(parking.ParkedThreadCount(), 0u);
}

// The event double's destruction lets go of an infinite wait and a parked
// work item, so that its work items can be joined.
TEST(FakeSyncThreads, DestructionEndsInfiniteWaitsAndParkedWorkItems) {
  FakeParking parking;
  FakeClock clock(parking);
  std::atomic<uint32_t> waitResult{0};
  std::atomic<bool> sleeperReturned{false};
  struct Context {
    FakeSync* sync;
    FakeClock* clock;
    EventHandle event;
    std::atomic<uint32_t>* waitResult;
    std::atomic<bool>* sleeperReturned;
  } context{nullptr, &clock, nullptr, &waitResult, &sleeperReturned};
  {
    FakeSync sync(clock, parking);
    context.sync = &sync;
    ASSERT_EQ(sync.CreateEvent(true, false, &context.event), kSuccess);
    ASSERT_EQ(sync.QueueWorkItem(
                  [](void* c) -> uint32_t {
                    auto* ctx = static_cast<Context*>(c);
                    *ctx->waitResult = ctx->sync->WaitForEvent(ctx->event, kInfinite);
                    return 0;
                  },
                  &context, kWtExecuteLongFunction),
              kSuccess);
    ASSERT_EQ(sync.QueueWorkItem(
                  [](void* c) -> uint32_t {
                    auto* ctx = static_cast<Context*>(c);
                    ctx->clock->Sleep(kInfinite);
                    *ctx->sleeperReturned = true;
                    return 0;
                  },
                  &context, kWtExecuteLongFunction),
              kSuccess);
    ASSERT_TRUE(parking.WaitForParked(1, 5s));
  }
  EXPECT_EQ(waitResult.load(), kWaitFailed);
  EXPECT_TRUE(sleeperReturned.load());
}

TEST(FakeConsoleText, OutputAndOemText) {
  FakeConsole k;
  k.OutputDebugString("jjjjjj");
  k.WriteStdout("ab\0c", 4);
  EXPECT_EQ(k.DebugOutput(), std::vector<std::string>{"jjjjjj"});
  EXPECT_EQ(k.Stdout(), std::string("ab\0c", 4));

  std::string oem;
  ASSERT_EQ(k.WideToOem(u"10.0.0.\u00e91\u0416", &oem), kSuccess);
  EXPECT_EQ(oem,
            "10.0.0.\xe9"
            "1?");
}

}  // namespace
}  // namespace qv
