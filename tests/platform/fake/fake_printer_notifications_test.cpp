// The printer notification double behaves as the platform does where the
// watcher relies on it.
#include <gtest/gtest.h>

#include <vector>

#include "platform/fake/fake_printer_notifications.h"
#include "platform/fake/fake_spooler.h"

namespace qv {
namespace {

// Three printers are added and opened in a spooler double, and a notification double built on that
// spooler watches them by handle. A test signals a change by printer name, waits on an array of
// change handles, reads the change and closes the handle. Counters on the double show what is
// still open or was misused.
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
  // The index follows SetUp's order: 0 is A, 1 is B, 2 is C.
  ChangeHandle Watch(size_t i) {
    return notifications.FindFirstChange(printers[i], 0xFF, 0, nullptr);
  }

  // Declared before notifications, which is constructed from it; members are initialised in this
  // order.
  FakeSpooler spooler;
  FakePrinterNotifications notifications{spooler};
  std::vector<PrinterHandle> printers;
};

TEST_F(FakeNotificationsTest, LowestSignalledWinsAndReadingResets) {
  // Signalled before any watch exists: the change is kept and found by the watch opened later.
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
  // Reading reset only index 1, so the signal for C, still unread, now wins at index 2.
  EXPECT_EQ(notifications.WaitForChanges(changes, 3, 0), kWaitObject0 + 2);

  for (ChangeHandle c : changes) EXPECT_EQ(notifications.FindCloseChange(c), kSuccess);
  EXPECT_EQ(notifications.OpenChangeCount(), 0u);
  EXPECT_EQ(notifications.OpenInfoCount(), 0u);
  // A second close is refused and also counted as a bad release.
  EXPECT_EQ(notifications.FindCloseChange(changes[0]), kErrorInvalidHandle);
  EXPECT_EQ(notifications.BadReleaseCount(), 1u);
}

TEST_F(FakeNotificationsTest, WaitsThatCouldNeverEndAreReportedNotBlocked) {
  ChangeHandle a = Watch(0);
  ChangeHandle withInvalid[] = {a, InvalidChangeHandle()};
  EXPECT_EQ(notifications.WaitForChanges(withInvalid, 2, 10), kWaitTimeout);
  EXPECT_EQ(notifications.InvalidHandleWaitCount(), 1u);
  // Nothing has signalled this handle, so an infinite wait would hang the test; the double fails
  // it and counts it.
  EXPECT_EQ(notifications.WaitForChanges(&a, 1, kInfinite), kWaitFailed);
  EXPECT_EQ(notifications.ForeverWaitCount(), 1u);
  (void)notifications.FindCloseChange(a);
  EXPECT_EQ(notifications.WaitForChanges(&a, 1, 10), kWaitFailed);  // closed handle
}

TEST_F(FakeNotificationsTest, ChangesReachOnlyOpenNotifications) {
  // With no watch open on A the change reaches nobody, and the call says so by returning false.
  EXPECT_FALSE(notifications.ChangeNow(u"A", {kPrinterChangeSetPrinter, {}}));
  ChangeHandle a = Watch(0);
  EXPECT_EQ(notifications.WaitForChanges(&a, 1, 0), kWaitTimeout);
  EXPECT_TRUE(notifications.ChangeNow(u"A", {kPrinterChangeSetPrinter, {}}));
  EXPECT_EQ(notifications.WaitForChanges(&a, 1, 0), kWaitObject0);
  (void)notifications.FindCloseChange(a);
}

TEST_F(FakeNotificationsTest, FailedOrUnsupportedSetUpGivesTheFailureValue) {
  // The failure is tied to printer B, so the watch on A still opens.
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
