// The wait over the printers' change notifications on the real platform:
// over more handles than one platform wait takes, and where its helper
// threads cannot be had.
#include <windows.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "platform/win32/win32_printer_notifications.h"
#include "tests/platform/win32/failing_allocations.h"

namespace qv {
namespace {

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

// Beyond 64 handles the wait needs helper threads; one that cannot be had
// fails the wait, with the helpers already started stopped again.
TEST_F(GroupWaitTest, HelpersThatCannotBeHadFailTheWait) {
  Make(150);
  SweepAllocationFailures(
      [&] { return Wait(0); },
      [](uint32_t result, bool failed) { EXPECT_EQ(result, failed ? kWaitFailed : kWaitTimeout); });
}

}  // namespace
}  // namespace qv
