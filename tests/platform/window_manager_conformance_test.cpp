// The watcher's doubles behave as the platform does where the watcher relies
// on it; the window manager's conformance suite runs against every
// implementation.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/fake/fake_printer_notifications.h"
#include "platform/fake/fake_spooler.h"
#include "platform/fake/fake_window_manager.h"
#include "tests/conformance/conformance.h"
#include "tests/conformance/window_scene.h"
#ifdef _WIN32
#include "tests/conformance/win32_backends.h"
#endif

namespace qv {
namespace {

// --- Window manager conformance ---------------------------------------------------

using conformance::WindowManagerUnderTest;
using conformance::WindowScene;

WindowScene NewWindowScene() {
  return {conformance::UniqueName(u"QvConfShown"), conformance::UniqueName(u"QvConfHidden")};
}

WindowManagerUnderTest MakeFakeWindowManager() {
  auto fake = std::make_unique<FakeWindowManager>();
  WindowScene scene = NewWindowScene();
  fake->AddWindow(scene.visibleClass, true);
  fake->AddWindow(scene.hiddenClass, false);
  WindowManagerUnderTest under;
  under.windows = std::move(fake);
  under.scene = std::move(scene);
  return under;
}

std::vector<conformance::Backend<WindowManagerUnderTest>> WindowManagerBackends() {
  std::vector<conformance::Backend<WindowManagerUnderTest>> backends = {
      conformance::Fake<WindowManagerUnderTest>(MakeFakeWindowManager)};
#ifdef _WIN32
  backends.push_back(conformance::Win32<WindowManagerUnderTest>(
      [] { return conformance::MakeWin32WindowManager(NewWindowScene()); }));
#endif
  return backends;
}

std::u16string Upper(std::u16string text) {
  for (auto& c : text)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
  return text;
}

class WindowManagerConformance : public conformance::Suite<WindowManagerUnderTest> {
 protected:
  WindowManager& Windows() { return *Under().windows; }
  const WindowScene& Scene() { return Under().scene; }
};

TEST_P(WindowManagerConformance, RegisteredNamesKeepOneIdentifier) {
  const uint32_t add = Windows().RegisterWindowMessage(u"qvkAddPrinter");
  const uint32_t del = Windows().RegisterWindowMessage(u"qvkDeletePrinter");
  EXPECT_GE(add, 0xC000u);
  EXPECT_LE(add, 0xFFFFu);
  EXPECT_NE(add, del);
  EXPECT_EQ(Windows().RegisterWindowMessage(u"qvkAddPrinter"), add);
  EXPECT_EQ(Windows().RegisterWindowMessage(u"QVKADDPRINTER"), add);
  // Beyond ASCII too, as the platform's upper-case table folds.
  const uint32_t accented = Windows().RegisterWindowMessage(u"qv-caf\u00e9-\u0444");
  EXPECT_NE(accented, 0u);
  EXPECT_EQ(Windows().RegisterWindowMessage(u"QV-CAF\u00c9-\u0424"), accented);
}

TEST_P(WindowManagerConformance, TopLevelWindowsAreFoundByClassIgnoringCaseWithTheirVisibility) {
  const WindowHandle shown = Windows().FindWindow(Upper(Scene().visibleClass).c_str());
  ASSERT_NE(shown, nullptr);
  EXPECT_TRUE(Windows().IsWindowVisible(shown));
  const WindowHandle hidden = Windows().FindWindow(Scene().hiddenClass.c_str());
  ASSERT_NE(hidden, nullptr);
  EXPECT_NE(hidden, shown);
  EXPECT_FALSE(Windows().IsWindowVisible(hidden));
}

TEST_P(WindowManagerConformance, MissingWindowsAreNotFoundAndNotVisible) {
  EXPECT_EQ(Windows().FindWindow(u"qv-no-window-has-this-class"), nullptr);
  EXPECT_FALSE(Windows().IsWindowVisible(nullptr));
}

TEST_P(WindowManagerConformance, BroadcastPostSucceeds) {
  const uint32_t id = Windows().RegisterWindowMessage(u"qv-contract-broadcast");
  EXPECT_EQ(Windows().PostMessage(HwndBroadcast(), id, 0, 0), kSuccess);
}

TEST_P(WindowManagerConformance, FrameworkStarts) {
  EXPECT_EQ(Windows().InitializeFramework(u"prog.exe"), kSuccess);
}

QV_CONFORMANCE_SUITE(WindowManagerConformance, WindowManagerBackends());

// --- FakeWindowManager ------------------------------------------------------------

TEST(FakeWindowManagerTest, FirstWindowOfAClassInCreationOrder) {
  FakeWindowManager windows;
  const WindowHandle hidden = windows.AddWindow(u"#32768", false);
  const WindowHandle shown = windows.AddWindow(u"#32768", true);
  EXPECT_EQ(windows.FindWindow(u"#32768"), hidden);
  EXPECT_FALSE(windows.IsWindowVisible(hidden));
  windows.RemoveWindow(hidden);
  EXPECT_EQ(windows.FindWindow(u"#32768"), shown);
  EXPECT_TRUE(windows.IsWindowVisible(shown));
  windows.RemoveWindow(shown);
  EXPECT_FALSE(windows.IsWindowVisible(shown));
}

TEST(FakeWindowManagerTest, RecordsPostsWithTheirNamesAndFailsOnDemand) {
  FakeWindowManager windows;
  const uint32_t id = windows.RegisterWindowMessage(u"qvkAddPrinter");
  windows.Failures().Fail("PostMessage", u"qvkAddPrinter", kErrorAccessDenied);
  EXPECT_EQ(windows.PostMessage(HwndBroadcast(), id, 1, 2), kErrorAccessDenied);
  EXPECT_EQ(windows.PostMessage(HwndBroadcast(), id, 3, 4), kSuccess);
  const auto posts = windows.PostsOf(u"qvkAddPrinter");
  ASSERT_EQ(posts.size(), 1u) << windows.Dump();
  EXPECT_EQ(posts[0].wParam, 3u);
  EXPECT_EQ(posts[0].lParam, 4);
  windows.Failures().Fail("InitializeFramework", u"", kErrorNotEnoughMemory);
  EXPECT_EQ(windows.InitializeFramework(u"x"), kErrorNotEnoughMemory);
}

// --- FakePrinterNotifications -----------------------------------------------------

class FakeNotificationsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char16_t* name : {u"A", u"B", u"C"}) {
      PrinterInfo info;
      info.printerName = name;
      ASSERT_TRUE(spooler.AddPrinter(info));
      PrinterHandle h = nullptr;
      ASSERT_EQ(spooler.OpenPrinter(name, kPrinterNoDefaults, &h), kSuccess);
      printers.push_back(h);
    }
  }
  void TearDown() override {
    for (PrinterHandle h : printers) (void)spooler.ClosePrinter(h);
  }
  ChangeHandle Watch(size_t i) {
    return notifications.FindFirstChange(printers[i], 0xFF, 0, nullptr);
  }

  FakeSpooler spooler;
  FakePrinterNotifications notifications{spooler};
  std::vector<PrinterHandle> printers;
};

TEST_F(FakeNotificationsTest, LowestSignalledWinsAndReadingResets) {
  notifications.SignalPrinter(u"C", {kPrinterChangeSetPrinter, {}});
  notifications.SignalPrinter(u"B", {kPrinterChangeDeletePrinter, {}});
  ChangeHandle changes[] = {Watch(0), Watch(1), Watch(2)};
  EXPECT_EQ(notifications.WaitForChanges(changes, 3, 0), kWaitObject0 + 1);

  uint32_t word = 0;
  NotifyInfo* info = nullptr;
  ASSERT_EQ(notifications.FindNextChange(changes[1], &word, nullptr, &info), kSuccess);
  EXPECT_EQ(word, kPrinterChangeDeletePrinter);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(notifications.OpenInfoCount(), 1u);
  notifications.FreeNotifyInfo(info);
  EXPECT_EQ(notifications.WaitForChanges(changes, 3, 0), kWaitObject0 + 2);

  for (ChangeHandle c : changes) EXPECT_EQ(notifications.FindCloseChange(c), kSuccess);
  EXPECT_EQ(notifications.OpenChangeCount(), 0u);
  EXPECT_EQ(notifications.OpenInfoCount(), 0u);
  EXPECT_EQ(notifications.FindCloseChange(changes[0]), kErrorInvalidHandle);
  EXPECT_EQ(notifications.BadReleaseCount(), 1u);
}

TEST_F(FakeNotificationsTest, WaitsThatCouldNeverEndAreReportedNotBlocked) {
  ChangeHandle a = Watch(0);
  ChangeHandle withInvalid[] = {a, InvalidChangeHandle()};
  EXPECT_EQ(notifications.WaitForChanges(withInvalid, 2, 10), kWaitTimeout);
  EXPECT_EQ(notifications.InvalidHandleWaitCount(), 1u);
  EXPECT_EQ(notifications.WaitForChanges(&a, 1, kInfinite), kWaitFailed);
  EXPECT_EQ(notifications.ForeverWaitCount(), 1u);
  (void)notifications.FindCloseChange(a);
  EXPECT_EQ(notifications.WaitForChanges(&a, 1, 10), kWaitFailed);  // closed handle
}

TEST_F(FakeNotificationsTest, ChangesReachOnlyOpenNotifications) {
  EXPECT_FALSE(notifications.ChangeNow(u"A", {kPrinterChangeSetPrinter, {}}));
  ChangeHandle a = Watch(0);
  EXPECT_EQ(notifications.WaitForChanges(&a, 1, 0), kWaitTimeout);
  EXPECT_TRUE(notifications.ChangeNow(u"A", {kPrinterChangeSetPrinter, {}}));
  EXPECT_EQ(notifications.WaitForChanges(&a, 1, 0), kWaitObject0);
  (void)notifications.FindCloseChange(a);
}

TEST_F(FakeNotificationsTest, FailedOrUnsupportedSetUpGivesTheFailureValue) {
  notifications.Failures().Fail("FindFirstChange", u"B", kErrorAccessDenied);
  EXPECT_NE(Watch(0), InvalidChangeHandle());
  EXPECT_EQ(Watch(1), InvalidChangeHandle());
  notifications.SetUnsupported(true);
  EXPECT_EQ(Watch(2), InvalidChangeHandle());
  EXPECT_EQ(notifications.OpenChangeCount(), 1u);
  (void)notifications.FindCloseChange(notifications.Setups()[0].handle);
}

}  // namespace
}  // namespace qv
