// One suite for every Kernel: the double natively, and under Windows (or
// Wine) the real backend as well. What only the set-up differs in (which
// module exists, where the program lies) is smoothed in the fixture's
// wrapper; the tests themselves do not branch.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/fake/fake_kernel.h"
#include "platform/kernel.h"
#ifdef _WIN32
#include "platform/win32/win32_kernel.h"
#endif

namespace qv {
namespace {

using namespace std::chrono_literals;

// Runs the same tests against each kernel listed in kFactories, so that the double and the real
// backend are held to one behaviour. A factory builds the kernel and names a module and an export
// that exist there; the fixture calls it before each test and hands the tests a plain Kernel
// pointer. Handles are held by scoped owners, which close them before the fixture destroys the
// kernel. This function supplies the address behind the double's export.
int32_t Exported() { return 7; }

// A kernel under test with the few things the suite needs set up.
struct KernelUnderTest {
  std::unique_ptr<Kernel> kernel;
  std::u16string moduleWithExport;  // a module that exists, by full path
  const char* exportName = nullptr; // an export it has
};

KernelUnderTest MakeFake() {
  auto fake = std::make_unique<FakeKernel>();
  // Keeps the double's timed waits short in real time.
  fake->SetRealWaitLimit(5ms);
  const std::u16string path = u"C:\\windows\\system32\\kernel32.dll";
  fake->AddModule(path, {{"GetTickCount", reinterpret_cast<void*>(&Exported)}});
  // The program file exists, as it does on the platform.
  char16_t program[260];
  // Takes whatever path the double reports for itself and registers that file, since the path test
  // expects the running program to exist.
  uint32_t n = fake->GetModuleFileName(program, 260);
  fake->AddFile(std::u16string(program, n));
  // The export name must equal the one registered above, or the lookup in the module test fails.
  return {std::move(fake), path, "GetTickCount"};
}

#ifdef _WIN32
KernelUnderTest MakeWin32() {
  return {std::make_unique<Win32Kernel>(), u"C:\\windows\\system32\\kernel32.dll", "GetTickCount"};
}
#endif

struct Factory {
  const char* name;
  KernelUnderTest (*make)();
};

class KernelConformance : public ::testing::TestWithParam<Factory> {
 protected:
  void SetUp() override {
    // Called once per test, so no handle, clock or last error carries over from one test to the
    // next in the double.
    m_test = GetParam().make();
    k = m_test.kernel.get();
  }
  KernelUnderTest m_test;
  // Borrowed from m_test, which owns the kernel and has to outlive every use of this pointer.
  Kernel* k = nullptr;
};

TEST_P(KernelConformance, EventsSignalWaitAndReset) {
  EventHandle manual = nullptr, automatic = nullptr;
  ASSERT_EQ(k->CreateEvent(true, false, &manual), kSuccess);
  ASSERT_EQ(k->CreateEvent(false, false, &automatic), kSuccess);
  // Declared after the handles are known to be valid; from here on a failed ASSERT still closes
  // both events.
  ScopedEvent ownManual(*k, manual), ownAutomatic(*k, automatic);

  EXPECT_EQ(k->WaitForEvent(manual, 0), kWaitTimeout);
  EXPECT_EQ(k->WaitForEvent(manual, 30), kWaitTimeout);
  ASSERT_EQ(k->SetEvent(manual), kSuccess);
  EXPECT_EQ(k->WaitForEvent(manual, 30), kWaitObject0);
  EXPECT_EQ(k->WaitForEvent(manual, 0), kWaitObject0);  // stays signalled

  ASSERT_EQ(k->SetEvent(automatic), kSuccess);
  EXPECT_EQ(k->WaitForEvent(automatic, 0), kWaitObject0);
  EXPECT_EQ(k->WaitForEvent(automatic, 0), kWaitTimeout);  // consumed

  // Set from another thread while an infinite wait blocks.
  std::thread setter([&] {
    // Gives the main thread time to block first. If it is late, the auto-reset event stays
    // signalled until a wait takes it, so the result is the same.
    std::this_thread::sleep_for(20ms);
    (void)k->SetEvent(automatic);
  });
  EXPECT_EQ(k->WaitForEvent(automatic, kInfinite), kWaitObject0);
  setter.join();
}

TEST_P(KernelConformance, WorkItemRunsOnAnotherThread) {
  EventHandle done = nullptr;
  ASSERT_EQ(k->CreateEvent(true, false, &done), kSuccess);
  ScopedEvent own(*k, done);
  // Lives on the test's stack, so the test must not return while the work item may still use it.
  struct Context {
    Kernel* kernel;
    EventHandle done;
    std::thread::id thread;
  } context{k, done, {}};
  auto work = [](void* p) -> uint32_t {
    auto* c = static_cast<Context*>(p);
    // Stored before the event is set: the main thread reads it only after its wait, which makes
    // the value visible there.
    c->thread = std::this_thread::get_id();
    (void)c->kernel->SetEvent(c->done);
    return 0;
  };
  ASSERT_EQ(k->QueueWorkItem(work, &context, kWtExecuteLongFunction), kSuccess);
  // Infinite on purpose, as a timed wait on the double could expire in virtual time before the
  // work item has run.
  ASSERT_EQ(k->WaitForEvent(done, kInfinite), kWaitObject0);
  EXPECT_NE(context.thread, std::this_thread::get_id());
}

TEST_P(KernelConformance, NamedMutexSecondCreatorGetsAlreadyExistsAndAHandle) {
  const char16_t* name = u"qvKernelConformanceMutex";
  MutexHandle first = nullptr, second = nullptr;
  // Created without asking for ownership; the mere existence of the name is what the second call
  // has to report.
  ASSERT_EQ(k->CreateNamedMutex(name, false, &first), kSuccess);
  ScopedMutex ownFirst(*k, first);
  EXPECT_EQ(k->CreateNamedMutex(name, false, &second), kErrorAlreadyExists);
  // The handle needs an owner even though the call returned an error code.
  ScopedMutex ownSecond(*k, second);
  EXPECT_NE(second, nullptr);
}

TEST_P(KernelConformance, ModulesFailWithThePlatformsCodes) {
  ModuleHandle missing = nullptr;
  EXPECT_EQ(k->LoadModule(u"C:\\windows\\system32\\qvNoSuchModule.dll", &missing),
            kErrorModNotFound);
  EXPECT_EQ(missing, nullptr);

  ModuleHandle module = nullptr;
  ASSERT_EQ(k->LoadModule(m_test.moduleWithExport.c_str(), &module), kSuccess);
  ScopedModule own(*k, module);
  void* address = nullptr;
  EXPECT_EQ(k->GetProcAddress(module, "qvNoSuchExport", &address), kErrorProcNotFound);
  // A failed lookup leaves the address null, so callers may test either the code or the pointer.
  EXPECT_EQ(address, nullptr);
  EXPECT_EQ(k->GetProcAddress(module, m_test.exportName, &address), kSuccess);
  EXPECT_NE(address, nullptr);
}

TEST_P(KernelConformance, ProgramPathFileExistenceAndText) {
  char16_t path[1024];
  const uint32_t length = k->GetModuleFileName(path, 1024);
  ASSERT_GT(length, 0u);
  // A result equal to the buffer size would mean a cut path, and the file lookups below would then
  // be about another name.
  ASSERT_LT(length, 1024u);
  const std::u16string program(path, length);
  EXPECT_NE(program.rfind(u'\\'), std::u16string::npos);
  EXPECT_NE(k->GetFileAttributes(program.c_str()), kInvalidFileAttributes);

  // A buffer too small is filled whole and says so.
  char16_t small[4];
  EXPECT_EQ(k->GetModuleFileName(small, 4), 4u);

  // Keeps everything up to and including the last backslash: C:\Apps\svc.exe becomes
  // C:\Apps\qvAbsent.bat. The folder exists, so the expected error is a missing file and not a
  // missing path.
  const std::u16string absent = program.substr(0, program.rfind(u'\\') + 1) + u"qvAbsent.bat";
  EXPECT_EQ(k->GetFileAttributes(absent.c_str()), kInvalidFileAttributes);
  // Has to be read straight after the failing call, before another call can replace it.
  EXPECT_EQ(k->GetLastError(), kErrorFileNotFound);

  std::string oem;
  ASSERT_EQ(k->WideToOem(u"192.168.0.10", &oem), kSuccess);
  EXPECT_EQ(oem, "192.168.0.10");

  k->SetLastError(kErrorAccessDenied);
  EXPECT_EQ(k->GetLastError(), kErrorAccessDenied);
}

// A further backend needs only a factory and an entry here.
const Factory kFactories[] = {
    {"Fake", &MakeFake},
#ifdef _WIN32
    {"Win32", &MakeWin32},
#endif
};
// The name becomes the last part of the test's name, as in EventsSignalWaitAndReset/Fake, so it
// may contain only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(AllKernels, KernelConformance, ::testing::ValuesIn(kFactories),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qv
