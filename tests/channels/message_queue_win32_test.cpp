// The queue's counted names and the trusted folders' key check against the
// real registry: a value whose name holds a NUL, written with the native
// call as any user may, neither ends the worker nor stays in the queue; a
// key's owner and access list read back as the check needs them.
#include <windows.h>
#include <gtest/gtest.h>
#include <sddl.h>
#include <winternl.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "channels/message_queue.h"
#include "channels/start_up_entries.h"
#include "common/registry_paths.h"
#include "platform/registry.h"
#include "platform/sync.h"
#include "platform/win32/win32_platform.h"

namespace qv {
namespace {

using namespace std::chrono_literals;

HKEY H(RegKey key) { return reinterpret_cast<HKEY>(key); }

// NtSetValueKey with a counted name, as a program that skips the Win32
// layer writes it.
LONG SetCountedValue(HKEY key, std::u16string_view name) {
  using NtSetValueKeyFn = LONG(NTAPI*)(HANDLE, PUNICODE_STRING, ULONG, ULONG, PVOID, ULONG);
  const auto setValue = reinterpret_cast<NtSetValueKeyFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtSetValueKey")));
  if (setValue == nullptr) return -1;
  UNICODE_STRING counted;
  counted.Length = static_cast<USHORT>(name.size() * 2);
  counted.MaximumLength = counted.Length;
  counted.Buffer = const_cast<PWSTR>(reinterpret_cast<PCWSTR>(name.data()));
  return setValue(key, &counted, 0, REG_BINARY, nullptr, 0);
}

// Counted names of the values of key, as the enumeration gives them.
std::vector<std::u16string> CountedNames(Registry& registry, RegKey key) {
  std::vector<std::u16string> names;
  for (uint32_t index = 0;; ++index) {
    char16_t name[16384];
    uint32_t chars = 16384;
    if (registry.EnumValue(key, index, name, &chars, nullptr, nullptr, nullptr) != kSuccess) break;
    names.emplace_back(name, chars);
  }
  return names;
}

bool Eventually(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

class QueueNamesWin32 : public ::testing::Test {
 protected:
  void SetUp() override {
    (void)registry.DeleteTree(HkeyLocalMachine(), kMessageQueuePath);  // leftovers
    ASSERT_EQ(
        registry.OpenOrCreateKey(HkeyLocalMachine(), kMessageQueuePath, kKeyAllAccess, &queue),
        kSuccess);
  }
  void TearDown() override {
    queue.reset();
    (void)registry.DeleteKey(HkeyLocalMachine(), kMessageQueuePath);
  }

  std::unique_ptr<Win32Platform> win32 = CreateWin32Platform();
  const Platform& platform = win32->Get();
  Registry& registry = *platform.registry;
  ScopedKey queue{registry};
};

TEST_F(QueueNamesWin32, DeleteValueCountedReachesANameWithANul) {
  const std::u16string name(u"Quit\0x", 6);
  ASSERT_EQ(SetCountedValue(H(queue.get()), name), 0);
  ASSERT_EQ(CountedNames(registry, queue.get()), std::vector<std::u16string>{name});
  // The C-string call cannot spell it.
  EXPECT_EQ(registry.DeleteValue(queue.get(), kQuitCommand), kErrorFileNotFound);
  EXPECT_EQ(registry.DeleteValueCounted(queue.get(), name), kSuccess);
  EXPECT_TRUE(CountedNames(registry, queue.get()).empty());
  EXPECT_EQ(registry.DeleteValueCounted(queue.get(), name), kErrorFileNotFound);
}

TEST_F(QueueNamesWin32, ANameWithANulNeitherEndsTheWorkerNorStays) {
  const std::u16string name(u"Quit\0x", 6);
  ASSERT_EQ(SetCountedValue(H(queue.get()), name), 0);
  MessageQueue mq(registry, *platform.security, *platform.sync, *platform.clock);
  ASSERT_TRUE(mq.CreateWorkerStoppedEvent());
  ASSERT_TRUE(mq.SetUp(u"C:\\qv\\"));
  EXPECT_TRUE(Eventually([&] { return CountedNames(registry, queue.get()).empty(); }));
  std::this_thread::sleep_for(200ms);
  EXPECT_NE(platform.sync->WaitForEvent(mq.WorkerStoppedEvent(), 0), kWaitObject0)
      << "the worker ended on it";
  // It serves the queue still, and ends on the stop's "Quit".
  ASSERT_EQ(registry.SetValue(queue.get(), kAutoRunCommand, kRegBinary, nullptr, 0), kSuccess);
  EXPECT_TRUE(Eventually([&] { return CountedNames(registry, queue.get()).empty(); }));
  EXPECT_TRUE(mq.PostQuit());
  mq.AwaitWorkerEnd(10000);
  EXPECT_EQ(platform.sync->WaitForEvent(mq.WorkerStoppedEvent(), 0), kWaitObject0);
  EXPECT_TRUE(CountedNames(registry, queue.get()).empty());
}

// The owner and access list as the trusted folders' check reads them.
TEST_F(QueueNamesWin32, AKeysAccessReadsBackAsItWasSet) {
  struct Case {
    const wchar_t* sddl;
    bool administratorsOnly;
  };
  const Case cases[] = {
      {L"O:BAD:P(A;;KA;;;SY)(A;;KA;;;BA)(A;;KR;;;BU)", true},
      {L"O:SYD:P(A;;KA;;;SY)(A;OICIIO;GA;;;CO)(A;;KR;;;BU)", true},
      {L"O:BAD:P(A;;KA;;;SY)(A;;KA;;;BA)(A;;KRKW;;;BU)", false},
      {L"O:BAD:P(A;;KA;;;BA)(A;;WD;;;WD)", false},
      {L"O:BUD:P(A;;KA;;;SY)(A;;KA;;;BA)", false},
  };
  ScopedKey key(registry);
  ASSERT_EQ(registry.OpenOrCreateKey(queue.get(), u"AccessProbe", kKeyAllAccess, &key), kSuccess);
  for (const Case& c : cases) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(c.sddl, SDDL_REVISION_1,
                                                                     &descriptor, nullptr));
    const LONG set = RegSetKeySecurity(
        H(key.get()), OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, descriptor);
    LocalFree(descriptor);
    ASSERT_EQ(set, ERROR_SUCCESS);
    KeyAccess access;
    ASSERT_EQ(registry.GetKeyAccess(key.get(), &access), kSuccess);
    EXPECT_TRUE(access.daclPresent);
    EXPECT_FALSE(access.entries.empty());
    EXPECT_EQ(IsAdministratorsOnly(access), c.administratorsOnly)
        << std::string(c.sddl, c.sddl + wcslen(c.sddl));
  }
  key.reset();
  (void)registry.DeleteKey(queue.get(), u"AccessProbe");
}

}  // namespace
}  // namespace qv
