// The Win32 backends where our own code meets an exception: a thread-pool
// work item whose work throws ends as a failed work item, not the process;
// a backend whose copy or buffer cannot be allocated fails that call with
// kErrorNotEnoughMemory, leaves its out-parameter as it was, and frees what
// the platform handed it.
//
// This executable replaces operator new so that a test can make every
// allocation of its own thread fail for a while.
#include <windows.h>
// The interfaces' names that the platform headers define as macros.
#undef CreateEvent
#undef CreateService
#undef FreeModule
#undef GetCommandLine
#undef OpenService
#undef OutputDebugString
#undef StartService

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <string>

#include "platform/scoped_handle.h"
#include "platform/win32/win32_console.h"
#include "platform/win32/win32_modules.h"
#include "platform/win32/win32_security.h"
#include "platform/win32/win32_service_manager.h"
#include "platform/win32/win32_sync.h"

namespace {

thread_local bool t_allocationsFail = false;

void* Allocate(std::size_t size) {
  if (t_allocationsFail) throw std::bad_alloc();
  if (void* p = std::malloc(size != 0 ? size : 1)) return p;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace qv {
namespace {

// Every allocation of this thread fails while one of these lives.
class AllocationsFail {
 public:
  AllocationsFail() { t_allocationsFail = true; }
  ~AllocationsFail() { t_allocationsFail = false; }
  AllocationsFail(const AllocationsFail&) = delete;
  AllocationsFail& operator=(const AllocationsFail&) = delete;
};

// Blocks of the process heap in use, where the platform's LocalAlloc takes
// its blocks from.
size_t BusyProcessHeapBlocks() {
  HANDLE heap = ::GetProcessHeap();
  size_t busy = 0;
  if (!::HeapLock(heap)) return 0;
  PROCESS_HEAP_ENTRY entry = {};
  while (::HeapWalk(heap, &entry)) {
    if ((entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) != 0) ++busy;
  }
  ::HeapUnlock(heap);
  return busy;
}

// --- Work items ----------------------------------------------------------------

std::atomic<int> g_throwingItemsRun{0};

uint32_t ThrowingWork(void* context) {
  ++g_throwingItemsRun;
  if (context != nullptr) throw std::bad_alloc();
  throw std::runtime_error("work failed");
}

uint32_t SignallingWork(void* context) {
  (void)::SetEvent(static_cast<HANDLE>(context));
  return 0;
}

TEST(Win32BoundaryTest, WorkItemWhoseWorkThrowsEndsAndThePoolGoesOn) {
  Win32Sync sync;
  int badAlloc = 0;
  ASSERT_EQ(sync.QueueWorkItem(&ThrowingWork, &badAlloc, kWtExecuteLongFunction), kSuccess);
  ASSERT_EQ(sync.QueueWorkItem(&ThrowingWork, nullptr, 0), kSuccess);
  // The process is still here, and later work still runs.
  HANDLE done = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(done, nullptr);
  ScopeGuard closeDone([done] { ::CloseHandle(done); });
  const ULONGLONG deadline = ::GetTickCount64() + 10000;
  while (g_throwingItemsRun.load() < 2 && ::GetTickCount64() < deadline) ::Sleep(10);
  EXPECT_EQ(g_throwingItemsRun.load(), 2);
  ASSERT_EQ(sync.QueueWorkItem(&SignallingWork, done, 0), kSuccess);
  EXPECT_EQ(::WaitForSingleObject(done, 10000), WAIT_OBJECT_0);
}

// --- Backends whose copies cannot be made ---------------------------------------

// A descriptor with an access list that grants Everyone read access.
class DescriptorFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    const uint32_t world[] = {kSecurityWorldRid};
    ASSERT_EQ(security.AllocateAndInitializeSid(kWorldSidAuthority, 1, world, &sid), kSuccess);
    ExplicitAccess entry;
    entry.permissions = 0x20019;
    entry.accessMode = kSetAccess;
    entry.trustee.type = kTrusteeIsWellKnownGroup;
    entry.trustee.sid = sid;
    ASSERT_EQ(security.SetEntriesInAcl(&entry, 1, nullptr, &acl), kSuccess);
    ASSERT_EQ(security.AllocateDescriptor(&descriptor), kSuccess);
    ASSERT_EQ(security.InitializeDescriptor(descriptor, kSecurityDescriptorRevision), kSuccess);
    ASSERT_EQ(security.SetDescriptorDacl(descriptor, true, acl, false), kSuccess);
  }
  void TearDown() override {
    security.FreeDescriptor(descriptor);
    security.FreeAcl(acl);
    security.FreeSid(sid);
  }

  Win32Security security;
  SidHandle sid = nullptr;
  AclHandle acl = nullptr;
  SecurityDescriptorHandle descriptor = nullptr;
};

TEST_F(DescriptorFixture, StringFormThatCannotBeCopiedFailsAndFreesThePlatformsString) {
  std::u16string text;
  ASSERT_EQ(security.DescriptorToString(descriptor, kDaclSecurityInformation, &text), kSuccess);
  ASSERT_GT(text.size(), 8u) << "longer than the string's own room, so the copy allocates";

  constexpr int kRounds = 200;
  const size_t before = BusyProcessHeapBlocks();
  ASSERT_GT(before, 0u) << "the process heap could not be walked";
  for (int i = 0; i < kRounds; ++i) {
    std::u16string kept = u"untouched";
    Status status;
    {
      AllocationsFail failing;
      status = security.DescriptorToString(descriptor, kDaclSecurityInformation, &kept);
    }
    ASSERT_EQ(status, kErrorNotEnoughMemory);
    ASSERT_EQ(kept, u"untouched");
  }
  const size_t after = BusyProcessHeapBlocks();
  // A string left behind per failed copy would add kRounds blocks.
  EXPECT_LT(after, before + kRounds / 2) << before << " blocks before, " << after << " after";
}

TEST_F(DescriptorFixture, AccessListThatCannotBeBuiltFailsAndHandsNothingOut) {
  ExplicitAccess entry;
  entry.permissions = 0x20019;
  entry.accessMode = kSetAccess;
  entry.trustee.type = kTrusteeIsWellKnownGroup;
  entry.trustee.sid = sid;
  AclHandle built = nullptr;
  Status status;
  {
    AllocationsFail failing;
    status = security.SetEntriesInAcl(&entry, 1, nullptr, &built);
  }
  EXPECT_EQ(status, kErrorNotEnoughMemory);
  EXPECT_EQ(built, nullptr);
}

// Each copy below needs more than a string keeps in itself.
constexpr char16_t kLongText[] = u"longer than the string's own room";

TEST(Win32BoundaryTest, CopiesThatCannotBeMadeFailTheirCall) {
  Win32Console console;
  Win32Modules modules;
  Win32ServiceManager services;
  std::u16string line = u"untouched";
  std::u16string path = u"untouched";
  std::string oem = "untouched";
  ServiceConfig config;
  config.serviceName = u"qvBoundaryTest";
  config.binaryPath = u"C:\\nowhere.exe";
  config.dependencies = {u"A service name longer than the string's own room"};
  ScHandle created = nullptr;
  Status commandLine, programPath, oemText, service;
  {
    AllocationsFail failing;
    commandLine = console.GetCommandLine(&line);
    programPath = modules.GetProgramPath(MAX_PATH, &path);
    oemText = console.WideToOem(kLongText, &oem);
    // The dependency list is built before the manager is asked.
    service = services.CreateService(nullptr, config, &created);
  }
  EXPECT_EQ(commandLine, kErrorNotEnoughMemory);
  EXPECT_EQ(line, u"untouched");
  EXPECT_EQ(programPath, kErrorNotEnoughMemory);
  EXPECT_EQ(path, u"untouched");
  EXPECT_EQ(oemText, kErrorNotEnoughMemory);
  EXPECT_EQ(oem, "untouched");
  EXPECT_EQ(service, kErrorNotEnoughMemory);
  EXPECT_EQ(created, nullptr);

  // With memory, each does its work again.
  EXPECT_EQ(console.GetCommandLine(&line), kSuccess);
  EXPECT_EQ(modules.GetProgramPath(MAX_PATH, &path), kSuccess);
  EXPECT_EQ(console.WideToOem(kLongText, &oem), kSuccess);
  EXPECT_EQ(oem, "longer than the string's own room");
  EXPECT_NE(services.CreateService(nullptr, config, &created), kErrorNotEnoughMemory)
      << "without a manager the call fails, but not for memory";
}

}  // namespace
}  // namespace qv
