// The kernel double's own behaviour that the service tests lean on: virtual
// time, real events across threads, the named mutex, modules, files and the
// parking of threads that the platform never lets return.
#include "platform/fake/fake_kernel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace qv {
namespace {

using namespace std::chrono_literals;

// Checks the behaviour of FakeKernel that callers depend on, with a new kernel in each test.
// Sleeps and expired waits move a virtual tick count, while events, work items and ExitProcess
// involve real threads. Failures().Fail makes a named call return a chosen error, and the
// open-handle counts show whether a call left something behind. Tests that start threads have to
// release or await them before the kernel and the locals they use go out of scope.
TEST(FakeKernelTime, SleepMovesTheClockAndIsRecordedWithTheHook) {
  FakeKernel k;
  // Starts just below the 32-bit limit: 0xFFFFFF00 + 0x80 = 0xFFFFFF80, and another 0x100 wraps to
  // 0x80.
  k.SetTickCount(0xFFFFFF00u);
  std::vector<uint32_t> seen;
  // The hook runs after the clock has moved, so its first reading already includes the first
  // sleep.
  k.SetSleepHook([&](uint32_t) { seen.push_back(k.GetTickCount()); });
  k.Sleep(0x80);
  k.Sleep(0x100);  // wraps past 2^32
  EXPECT_EQ(k.GetTickCount(), 0x80u);
  EXPECT_EQ(k.Sleeps(), (std::vector<uint32_t>{0x80, 0x100}));
  EXPECT_EQ(seen, (std::vector<uint32_t>{0xFFFFFF80u, 0x80u})) << k.Dump();
}

TEST(FakeKernelEvents, TimedWaitTimesOutInVirtualTimeAndSetEventWakesWaiters) {
  FakeKernel k;
  // Limits real waiting to 5 ms. The setter thread below sleeps 10 ms, so the infinite wait must
  // not be cut short by this limit.
  k.SetRealWaitLimit(5ms);
  EventHandle manual = nullptr, automatic = nullptr;
  // The arguments are manual reset, then initial state: this event starts unsignalled, the
  // automatic one signalled.
  ASSERT_EQ(k.CreateEvent(true, false, &manual), kSuccess);
  ASSERT_EQ(k.CreateEvent(false, true, &automatic), kSuccess);

  EXPECT_EQ(k.WaitForEvent(manual, 1000), kWaitTimeout);
  // An expired wait adds its whole timeout to the clock.
  EXPECT_EQ(k.GetTickCount(), 1000u);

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
  // Still 1000: polls with timeout 0, the infinite wait and a wait that succeeds add no virtual
  // time.
  EXPECT_EQ(k.GetTickCount(), 1000u);

  EXPECT_EQ(k.OpenEventCount(), 2u);
  EXPECT_EQ(k.CloseEvent(manual), kSuccess);
  // A second close is reported as an error and must not lower the count again.
  EXPECT_EQ(k.CloseEvent(manual), kErrorInvalidHandle);
  EXPECT_EQ(k.WaitForEvent(manual, 10), kWaitFailed);
  EXPECT_EQ(k.WaitForEvent(nullptr, 10), kWaitFailed);
  EXPECT_EQ(k.GetLastError(), kErrorInvalidHandle);
  EXPECT_EQ(k.CloseEvent(automatic), kSuccess);
  EXPECT_EQ(k.OpenEventCount(), 0u);
}

TEST(FakeKernelMutex, SecondCreatorAndAnotherProcessGetAlreadyExists) {
  FakeKernel k;
  MutexHandle first = nullptr, second = nullptr, other = nullptr;
  EXPECT_EQ(k.CreateNamedMutex(u"qvSMWatcher", true, &first), kSuccess);
  EXPECT_EQ(k.CreateNamedMutex(u"qvSMWatcher", true, &second), kErrorAlreadyExists);
  // The second creator gets a handle of its own in spite of the error code, and has to close it.
  EXPECT_NE(second, nullptr);
  EXPECT_EQ(k.GetLastError(), kErrorAlreadyExists);
  EXPECT_EQ(k.CloseMutex(first), kSuccess);
  EXPECT_EQ(k.CloseMutex(second), kSuccess);
  // Success again, because the name is free once both handles are closed; a handle left open would
  // keep it taken.
  EXPECT_EQ(k.CreateNamedMutex(u"qvSMWatcher", true, &first), kSuccess);
  EXPECT_EQ(k.CloseMutex(first), kSuccess);

  // Simulates another process. Its hold makes creation report an existing mutex but is not part of
  // OpenMutexCount, which drops to 0 once our handle is closed.
  k.HoldMutexElsewhere(u"qvSMWatcher");
  EXPECT_EQ(k.CreateNamedMutex(u"qvSMWatcher", true, &other), kErrorAlreadyExists);
  EXPECT_EQ(k.CloseMutex(other), kSuccess);
  EXPECT_EQ(k.OpenMutexCount(), 0u);

  k.Failures().Fail("CreateNamedMutex", u"qvSMWatcher", kErrorAccessDenied);
  EXPECT_EQ(k.CreateNamedMutex(u"qvSMWatcher", true, &other), kErrorAccessDenied);
  EXPECT_EQ(k.OpenMutexCount(), 0u);
}

// Gives the module test an export whose address it can compare.
int32_t ReadOne(const char*, const char*, uint8_t* record) {
  record[9] = 1;
  return 1;
}

TEST(FakeKernelModules, LoadResolveAndFreeWithPlatformErrors) {
  FakeKernel k;
  k.AddModule(u"C:\\Dir\\mod.dll", {{"Read", reinterpret_cast<void*>(&ReadOne)}});
  ModuleHandle m = nullptr;
  // The full path has to match; the same file name in another folder is not found.
  EXPECT_EQ(k.LoadModule(u"C:\\Other\\mod.dll", &m), kErrorModNotFound);
  EXPECT_EQ(m, nullptr);
  // Case is ignored when matching, but LoadAttempts keeps the spelling of the caller, and failed
  // attempts as well.
  ASSERT_EQ(k.LoadModule(u"c:\\dir\\MOD.dll", &m), kSuccess);
  void* f = nullptr;
  EXPECT_EQ(k.GetProcAddress(m, "Missing", &f), kErrorProcNotFound);
  EXPECT_EQ(f, nullptr);
  ASSERT_EQ(k.GetProcAddress(m, "Read", &f), kSuccess);
  EXPECT_EQ(f, reinterpret_cast<void*>(&ReadOne));
  EXPECT_EQ(k.OpenModuleCount(), 1u);
  EXPECT_EQ(k.FreeModule(m), kSuccess);
  EXPECT_EQ(k.OpenModuleCount(), 0u);
  EXPECT_EQ(k.GetProcAddress(m, "Read", &f), kErrorInvalidHandle);
  EXPECT_EQ(k.LoadAttempts(),
            (std::vector<std::u16string>{u"C:\\Other\\mod.dll", u"c:\\dir\\MOD.dll"}));
}

TEST(FakeKernelFiles, ProgramPathFileExistenceAndShellExecute) {
  FakeKernel k;
  k.SetProgramPath(u"C:\\Apps\\svc.exe");
  char16_t buffer[32];
  // The length leaves out the terminator: 15 characters for this path.
  EXPECT_EQ(k.GetModuleFileName(buffer, 32), 15u);
  EXPECT_EQ(std::u16string(buffer), u"C:\\Apps\\svc.exe");
  // A buffer too small is filled, terminated, and reported as full.
  EXPECT_EQ(k.GetModuleFileName(buffer, 8), 8u);
  // Eight places hold seven characters and the terminator, although the call returns 8. A result
  // equal to the buffer size therefore means the path may be cut.
  EXPECT_EQ(std::u16string(buffer), u"C:\\Apps");
  k.Failures().Fail("GetModuleFileName", u"", kErrorAccessDenied);
  EXPECT_EQ(k.GetModuleFileName(buffer, 32), 0u);

  k.AddFile(u"C:\\Apps\\run.bat");
  k.AddDirectory(u"C:\\Apps\\sub");
  // A doubled backslash and different case still find the file, as on Windows.
  EXPECT_NE(k.GetFileAttributes(u"C:\\Apps\\\\RUN.bat"), kInvalidFileAttributes);
  EXPECT_EQ(k.GetFileAttributes(u"C:\\Apps\\sub"), 0x10u);
  EXPECT_EQ(k.GetFileAttributes(u"C:\\Apps\\none.bat"), kInvalidFileAttributes);
  EXPECT_EQ(k.GetLastError(), kErrorFileNotFound);

  // ShellExecute reports success by a value above 32, so a test for non-zero would take errors for
  // success.
  EXPECT_GT(k.ShellExecute(u"open", u"C:\\Apps\\\\run.bat", nullptr, nullptr, kSwHide), 32);
  EXPECT_LE(k.ShellExecute(u"open", u"C:\\Apps\\none.bat", u"-x", u"C:\\", kSwShowNormal), 32);
  auto calls = k.ShellExecuteCalls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].file, u"C:\\Apps\\\\run.bat");
  // A null argument is recorded as absent, which keeps it distinct from an empty string.
  EXPECT_FALSE(calls[0].parameters.has_value());
  EXPECT_FALSE(calls[0].directory.has_value());
  EXPECT_EQ(calls[1].parameters, u"-x");
  EXPECT_EQ(calls[1].showCommand, kSwShowNormal);
}

TEST(FakeKernelThreads, WorkItemsRunOnRealThreadsAndCanFail) {
  FakeKernel k;
  std::atomic<int> runs{0};
  // Captures nothing, so it converts to the plain function pointer the call takes; the counter
  // travels through the context.
  auto work = [](void* context) -> uint32_t {
    ++*static_cast<std::atomic<int>*>(context);
    return 0;
  };
  ASSERT_EQ(k.QueueWorkItem(work, &runs, kWtExecuteLongFunction), kSuccess);
  k.Failures().Fail("QueueWorkItem", u"", kErrorNotEnoughMemory);
  EXPECT_EQ(k.QueueWorkItem(work, &runs, kWtExecuteLongFunction), kErrorNotEnoughMemory);
  // Without this the count could be read before the work item has run.
  k.WaitForWorkItems();
  EXPECT_EQ(runs.load(), 1);
  EXPECT_EQ(k.WorkItemsQueued(), 1u);
}

TEST(FakeKernelThreads, ExitProcessRecordsTheCodeAndParksUntilReleased) {
  FakeKernel k;
  std::atomic<bool> returned{false};
  std::thread t([&] {
    k.ExitProcess(3);
    returned = true;
  });
  // ExitProcess runs on the other thread; only once that thread is parked is the exit code sure to
  // be recorded.
  ASSERT_TRUE(k.WaitForParked(1, 5s));
  EXPECT_EQ(k.ExitCode(), 3u);
  EXPECT_FALSE(returned.load());
  // Must precede the join, which would otherwise wait forever for the parked thread.
  k.ReleaseParkedThreads();
  t.join();
  EXPECT_TRUE(returned.load());
  EXPECT_EQ(k.ParkedThreadCount(), 0u);
}

TEST(FakeKernelText, PerThreadLastErrorOutputAndOemText) {
  FakeKernel k;
  k.SetLastError(5);
  std::thread([&] { EXPECT_EQ(k.GetLastError(), 0u); }).join();
  EXPECT_EQ(k.GetLastError(), 5u);

  k.OutputDebugString("jjjjjj");
  // The explicit length carries the embedded null byte, where a plain C string would end after two
  // characters.
  k.WriteStdout("ab\0c", 4);
  EXPECT_EQ(k.DebugOutput(), std::vector<std::string>{"jjjjjj"});
  EXPECT_EQ(k.Stdout(), std::string("ab\0c", 4));

  std::string oem;
  ASSERT_EQ(k.WideToOem(u"10.0.0.\u00e91\u0416", &oem), kSuccess);
  // The literal is split because "\xe91" would be read as one longer hex escape. The Cyrillic
  // letter has no place in the code page and becomes a question mark.
  EXPECT_EQ(oem, "10.0.0.\xe9" "1?");
}

}  // namespace
}  // namespace qv
