// The watcher's pieces over the real platform: the user key move in the
// current user's hive, the wait over more handles than one platform wait
// takes, and the framework start-up.
#include <windows.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "common/registry_paths.h"
#include "platform/win32/win32_printer_notifications.h"
#include "platform/win32/win32_registry.h"
#include "platform/win32/win32_spooler.h"
#include "platform/win32/win32_sync.h"
#include "platform/win32/win32_window_manager.h"
#include "watcher/rename_user_key.h"

// A failing allocator for this program: on the thread that arms it, the
// allocations after the next `t_allocationsLeft` fail with std::bad_alloc.
namespace {
thread_local long t_allocationsLeft = -1;  // -1: none fails
thread_local bool t_allocationFailed = false;
}  // namespace

void* operator new(std::size_t size) {
  if (t_allocationsLeft == 0) {
    t_allocationFailed = true;
    throw std::bad_alloc();
  }
  if (t_allocationsLeft > 0) --t_allocationsLeft;
  if (void* p = std::malloc(size != 0 ? size : 1)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return ::operator new(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace qv {
namespace {

const wchar_t* W(const std::u16string& s) { return reinterpret_cast<const wchar_t*>(s.c_str()); }

// Printer names unique to this run, so that the product key's other
// contents are never touched; leftovers of an earlier run are cleared first.
class RealUserKeyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::u16string run =
        u"qv-watcher-test-" + ToU16(std::to_wstring(::GetCurrentProcessId()));
    oldName = run + u" Old";
    newName = run + u" New";
    Clear();
  }
  void TearDown() override { Clear(); }

  static std::u16string ToU16(const std::wstring& w) { return std::u16string(w.begin(), w.end()); }
  std::u16string Path(const std::u16string& printer) const {
    return std::u16string(kProductKeyPath) + u"\\" + printer;
  }
  void Clear() {
    for (const std::u16string* name : {&oldName, &newName}) {
      (void)::RegDeleteTreeW(HKEY_CURRENT_USER, W(Path(*name)));
    }
  }
  void SetDword(const std::u16string& path, const wchar_t* name, DWORD value) {
    HKEY key = nullptr;
    ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, W(path), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                &key, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(::RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                               sizeof value),
              ERROR_SUCCESS);
    ::RegCloseKey(key);
  }
  // The value, or -1 when it or its key is missing.
  long long GetDword(const std::u16string& path, const wchar_t* name) {
    DWORD value = 0, size = sizeof value;
    if (::RegGetValueW(HKEY_CURRENT_USER, W(path), name, RRF_RT_REG_DWORD, nullptr, &value,
                       &size) != ERROR_SUCCESS) {
      return -1;
    }
    return value;
  }
  bool Exists(const std::u16string& path) {
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, W(path), 0, KEY_READ, &key) != ERROR_SUCCESS)
      return false;
    ::RegCloseKey(key);
    return true;
  }

  Win32Registry registry;
  std::u16string oldName;
  std::u16string newName;
};

TEST_F(RealUserKeyTest, MovesTheWholeTree) {
  SetDword(Path(oldName), L"Copies", 3);
  SetDword(Path(oldName) + u"\\Layout\\Deep", L"Level", 4);
  SetDword(Path(newName), L"OnlyNew", 5);

  EXPECT_EQ(RenamePrinterUserKey(registry, oldName.c_str(), newName.c_str()), 1);

  EXPECT_FALSE(Exists(Path(oldName)));
  EXPECT_EQ(GetDword(Path(newName), L"Copies"), 3);
  EXPECT_EQ(GetDword(Path(newName) + u"\\Layout\\Deep", L"Level"), 4);
  EXPECT_EQ(GetDword(Path(newName), L"OnlyNew"), 5);
}

TEST_F(RealUserKeyTest, MissingOldKeyEndsAsAnEmptyNewKey) {
  EXPECT_EQ(RenamePrinterUserKey(registry, oldName.c_str(), newName.c_str()), 1);
  EXPECT_FALSE(Exists(Path(oldName)));
  EXPECT_TRUE(Exists(Path(newName)));
}

// The registry ignores case in key names: a rename that only changes case
// must not wipe the one key both names denote.
TEST_F(RealUserKeyTest, CaseOnlyRenameKeepsTheSettings) {
  SetDword(Path(oldName), L"Copies", 3);
  SetDword(Path(oldName) + u"\\Layout", L"Level", 4);
  std::u16string upper = oldName;
  for (char16_t& c : upper) {
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
  }

  EXPECT_EQ(RenamePrinterUserKey(registry, oldName.c_str(), upper.c_str()), 1);

  EXPECT_EQ(GetDword(Path(upper), L"Copies"), 3);
  EXPECT_EQ(GetDword(Path(upper) + u"\\Layout", L"Level"), 4);
}

// Sameness as the registry itself decides it, beyond ASCII: names that
// differ only in case are one key and keep their settings; names the
// registry keeps apart are moved.
TEST_F(RealUserKeyTest, SamenessOfNamesFollowsTheRegistryInEveryScript) {
  struct Case {
    const char* what;
    std::u16string oldSuffix;
    std::u16string newSuffix;
    bool sameKey;
  };
  const Case cases[] = {
      {"Latin", u" office", u" OFFICE", true},
      {"Latin-1", u" caf\u00e9", u" CAF\u00c9", true},
      {"Greek", u" \u03b5\u03ba\u03c4\u03c5\u03c0\u03c9\u03c4\u03ae\u03c2",
       u" \u0395\u039a\u03a4\u03a5\u03a0\u03a9\u03a4\u0389\u03c2", true},
      {"Cyrillic", u" \u043f\u0440\u0438\u043d\u0442\u0435\u0440 \u0451",
       u" \u041f\u0420\u0418\u041d\u0422\u0415\u0420 \u0401", true},
      {"sharp s against ss", u" stra\u00dfe", u" strasse", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::u16string from = oldName + c.oldSuffix;
    const std::u16string to = oldName + c.newSuffix;
    SetDword(Path(from), L"Copies", 3);
    SetDword(Path(from) + u"\\Layout", L"Level", 4);

    EXPECT_EQ(RenamePrinterUserKey(registry, from.c_str(), to.c_str()), 1);

    EXPECT_EQ(GetDword(Path(to), L"Copies"), 3);
    EXPECT_EQ(GetDword(Path(to) + u"\\Layout", L"Level"), 4);
    EXPECT_EQ(Exists(Path(from)), c.sameKey);
    (void)::RegDeleteTreeW(HKEY_CURRENT_USER, W(Path(from)));
    (void)::RegDeleteTreeW(HKEY_CURRENT_USER, W(Path(to)));
  }
}

// Manual-reset events stand in for change notifications: both stay
// signalled until someone resets them.
class GroupWaitTest : public ::testing::Test {
 protected:
  void Make(size_t count) {
    for (size_t i = 0; i < count; ++i) {
      HANDLE e = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
      ASSERT_NE(e, nullptr);
      events.push_back(e);
      handles.push_back(reinterpret_cast<ChangeHandle>(e));
    }
  }
  void TearDown() override {
    for (HANDLE e : events) ::CloseHandle(e);
  }
  uint32_t Wait(uint32_t ms) {
    return notifications.WaitForChanges(handles.data(), static_cast<uint32_t>(handles.size()), ms);
  }

  Win32PrinterNotifications notifications;
  std::vector<HANDLE> events;
  std::vector<ChangeHandle> handles;
};

TEST_F(GroupWaitTest, LowestSignalledIndexAcrossGroups) {
  struct Case {
    size_t count;
    std::vector<size_t> signalled;
    uint32_t expected;
  };
  const Case cases[] = {
      {10, {7, 3}, 3},    {64, {63}, 63},       {101, {90, 77}, 77},     {101, {100}, 100},
      {101, {5, 100}, 5}, {200, {64, 128}, 64}, {101, {}, kWaitTimeout},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.count << " handles, expecting " << c.expected);
    for (HANDLE e : events) ::CloseHandle(e);
    events.clear();
    handles.clear();
    Make(c.count);
    for (size_t i : c.signalled) ::SetEvent(events[i]);
    EXPECT_EQ(Wait(50), c.expected);
  }
}

TEST_F(GroupWaitTest, WakesWhenALateHandleIsSignalled) {
  Make(150);
  std::thread setter([this] {
    ::Sleep(100);
    ::SetEvent(events[140]);
  });
  EXPECT_EQ(Wait(INFINITE), 140u);
  setter.join();
}

TEST_F(GroupWaitTest, ClosedHandleFailsTheWait) {
  Make(100);
  ::CloseHandle(events[80]);
  events.erase(events.begin() + 80);
  EXPECT_EQ(Wait(50), kWaitFailed);
}

// Runs call with the allocations after the first k failing, for k = 0, 1,
// 2, ... until a run sees no failure; each run's result goes to check.
// No exception may leave a backend call.
template <typename Call, typename Check>
void SweepAllocationFailures(Call call, Check check) {
  for (long k = 0; k < 10000; ++k) {
    SCOPED_TRACE(testing::Message() << "allocation " << k << " fails");
    t_allocationsLeft = k;
    t_allocationFailed = false;
    bool threw = false;
    uint32_t result = 0;
    try {
      result = call();
    } catch (...) {
      threw = true;
    }
    const bool reachedFailure = t_allocationFailed;
    t_allocationsLeft = -1;
    EXPECT_FALSE(threw);
    if (threw) return;
    check(result, reachedFailure);
    if (!reachedFailure) return;
  }
  ADD_FAILURE() << "the call never ran without a failing allocation";
}

TEST(AllocationFailureTest, QueuingAWorkItemFailsWithAStatus) {
  Win32Sync sync;
  static std::atomic<int> ran{0};
  SweepAllocationFailures(
      [&] {
        return sync.QueueWorkItem(
            [](void*) -> uint32_t {
              ++ran;
              return 0;
            },
            nullptr, 0);
      },
      [](uint32_t status, bool failed) {
        if (failed)
          EXPECT_EQ(status, static_cast<uint32_t>(ERROR_NOT_ENOUGH_MEMORY));
        else
          EXPECT_EQ(status, kSuccess);
      });
  const DWORD deadline = ::GetTickCount() + 10000;
  while (ran.load() < 1 && ::GetTickCount() < deadline) ::Sleep(1);
  EXPECT_EQ(ran.load(), 1);
}

TEST(AllocationFailureTest, PortEnumerationFailsWithAStatus) {
  Win32Spooler spooler;
  std::vector<PortInfo> ports;
  SweepAllocationFailures([&] { return spooler.EnumPorts(&ports); },
                          [](uint32_t status, bool failed) {
                            if (failed)
                              EXPECT_EQ(status, static_cast<uint32_t>(ERROR_NOT_ENOUGH_MEMORY));
                            else
                              EXPECT_EQ(status, kSuccess);
                          });
  EXPECT_FALSE(ports.empty());
}

// Beyond 64 handles the wait needs helper threads; one that cannot be had
// fails the wait, with the helpers already started stopped again.
TEST_F(GroupWaitTest, HelpersThatCannotBeHadFailTheWait) {
  Make(150);
  SweepAllocationFailures(
      [&] { return Wait(0); },
      [](uint32_t result, bool failed) { EXPECT_EQ(result, failed ? kWaitFailed : kWaitTimeout); });
}

// The framework's start-up keeps the program's own module.
TEST(Win32WindowManagerTest, FrameworkKeepsTheProgramModule) {
  Win32WindowManager windows;
  EXPECT_EQ(windows.InitializeFramework(u"qvSMWatcher.exe"), kSuccess);
  EXPECT_EQ(windows.ModuleInstance(), static_cast<void*>(::GetModuleHandleW(nullptr)));
  EXPECT_EQ(windows.CommandLine(), u"qvSMWatcher.exe");
}

}  // namespace
}  // namespace qv
