// The watcher process: single instance, framework start-up, the first cycle
// and the visibility-gated loop.
#include "watcher/watcher_main.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/registry_paths.h"
#include "tests/support/nothing_left_open.h"
#include "tests/support/world.h"

namespace qv {
namespace {

using Script = FakePrinterNotifications::Script;

std::vector<FakePrinterNotifications::Entry> NameBlock(std::u16string_view name) {
  return {FakePrinterNotifications::WordEntry(kNotifyFieldStatus, 0),
          FakePrinterNotifications::TextEntry(kNotifyFieldPrinterName, name),
          FakePrinterNotifications::WordEntry(kNotifyFieldCJobs, 0)};
}

class WatcherMainTest : public ::testing::Test {
 protected:
  void AddPrinter(std::u16string name) {
    PrinterInfo info;
    info.printerName = std::move(name);
    ASSERT_TRUE(spooler.AddPrinter(info));
  }

  // Runs the watcher for `passes` turns of its loop; before each turn
  // `beforePass(turn)` may change the world.
  int RunFor(int passes, std::function<void(int)> beforePass = {}) {
    int turn = 0;
    return WatcherMain(world.platform, [&] {
      if (turn == passes) return false;
      if (beforePass) beforePass(turn);
      ++turn;
      return true;
    });
  }

  // Each cycle enumerates the printers once.
  size_t Cycles() const { return spooler.CallCount("EnumPrinters"); }

  World world;
  FakeSpooler& spooler = world.fake.spooler;
  FakePrinterNotifications& notifications = world.fake.notifications;
  FakeWindowManager& windows = world.fake.windows;
};

TEST_F(WatcherMainTest, AnotherCopyHoldingTheMutexEndsThisOneWithZero) {
  world.fake.sync.HoldMutexElsewhere(u"qvSMWatcher");
  EXPECT_EQ(RunFor(3), 0);
  EXPECT_EQ(windows.CallCount("InitializeFramework"), 0u);
  EXPECT_EQ(Cycles(), 0u);
  EXPECT_EQ(world.fake.sync.OpenMutexCount(), 0u) << world.Dump();
}

TEST_F(WatcherMainTest, NoMutexEndsWithZero) {
  world.fake.sync.Failures().Fail("CreateNamedMutex", u"", kErrorAccessDenied);
  EXPECT_EQ(RunFor(3), 0);
  EXPECT_EQ(windows.CallCount("InitializeFramework"), 0u);
  EXPECT_EQ(Cycles(), 0u);
}

// A second start while the first runs ends at once and leaves the first
// holding the name and running its loop.
TEST_F(WatcherMainTest, SecondInstanceLeavesTheFirstUndisturbed) {
  int secondResult = -1;
  size_t mutexesDuringSecond = 0;
  size_t cyclesBeforeSecond = 0;
  windows.AddWindow(u"qvSMClsTLL", true);
  const int first = RunFor(3, [&](int turn) {
    if (turn != 1) return;
    cyclesBeforeSecond = Cycles();
    secondResult = WatcherMain(world.platform, [] { return false; });
    mutexesDuringSecond = world.fake.sync.OpenMutexCount();
  });
  EXPECT_EQ(secondResult, 0);
  EXPECT_EQ(mutexesDuringSecond, 1u);
  EXPECT_EQ(windows.CallCount("InitializeFramework"), 1u);
  // The second copy ran no cycle; the first went on with its loop.
  EXPECT_EQ(Cycles(), cyclesBeforeSecond + 2);
  EXPECT_EQ(first, 0);
}

TEST_F(WatcherMainTest, FrameworkFailureEndsWithOneAndNoCycle) {
  world.fake.console.SetCommandLine(u"qvSMWatcher.exe");
  windows.Failures().Fail("InitializeFramework", u"", kErrorNotEnoughMemory);
  EXPECT_EQ(RunFor(3), 1);
  EXPECT_EQ(windows.FrameworkCommandLine(), u"qvSMWatcher.exe");
  EXPECT_EQ(Cycles(), 0u);
  EXPECT_EQ(world.fake.sync.OpenMutexCount(), 0u);
  EXPECT_TRUE(windows.Posts().empty());
}

// The command line goes to the framework's initialisation: when it cannot
// be copied, that step fails like the initialisation itself.
TEST_F(WatcherMainTest, CommandLineThatCannotBeReadEndsWithOneAndNoCycle) {
  world.fake.console.Failures().Fail("GetCommandLine", u"", kErrorNotEnoughMemory);
  EXPECT_EQ(RunFor(3), 1);
  EXPECT_EQ(windows.CallCount("InitializeFramework"), 0u);
  EXPECT_EQ(Cycles(), 0u);
  EXPECT_EQ(world.fake.sync.OpenMutexCount(), 0u);
}

TEST_F(WatcherMainTest, FirstCycleRunsWithoutAnyWindowThenTheLoopWaits) {
  AddPrinter(u"P");
  notifications.SignalServer({kPrinterChangeAddPrinterDriver, NameBlock(u"x")});
  EXPECT_EQ(RunFor(4), 0);
  EXPECT_EQ(Cycles(), 1u);
  EXPECT_EQ(windows.Posts().size(), 1u);
  EXPECT_EQ(world.fake.clock.Sleeps(), (std::vector<uint32_t>{500, 500, 500, 500}));
}

// Which windows let a cycle run: only the first window of each class is
// looked at, and a missing window counts as hidden.
TEST_F(WatcherMainTest, VisibilityOfTheFirstWindowOfEachClassGatesTheCycle) {
  struct Window {
    const char16_t* className;
    bool visible;
  };
  struct Case {
    const char* what;
    std::vector<Window> windows;
    bool runs;
  };
  const Case cases[] = {
      {"no window", {}, false},
      {"hidden user-interface window", {{u"qvSMClsTLL", false}}, false},
      {"visible user-interface window", {{u"qvSMClsTLL", true}}, true},
      {"visible menu alone", {{u"#32768", true}}, true},
      {"hidden window, visible menu", {{u"qvSMClsTLL", false}, {u"#32768", true}}, true},
      {"visible window, hidden menu", {{u"#32768", false}, {u"qvSMClsTLL", true}}, true},
      {"hidden first menu hides a visible later one",
       {{u"#32768", false}, {u"#32768", true}},
       false},
      {"hidden first window hides a visible later one",
       {{u"qvSMClsTLL", false}, {u"qvSMClsTLL", true}},
       false},
      {"other classes do not count", {{u"Shell_TrayWnd", true}, {u"qvSMClsTLLx", true}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    World w;
    for (const Window& win : c.windows) w.fake.windows.AddWindow(win.className, win.visible);
    int turn = 0;
    EXPECT_EQ(WatcherMain(w.platform, [&] { return turn++ < 3; }), 0);
    EXPECT_EQ(w.fake.spooler.CallCount("EnumPrinters"), c.runs ? 4u : 1u) << w.fake.windows.Dump();
    EXPECT_EQ(w.fake.clock.Sleeps().size(), 3u);
  }
}

// Changes while no cycle waits are lost, not made up later.
TEST_F(WatcherMainTest, ChangesWhileNothingIsVisibleAreNotSeenLater) {
  AddPrinter(u"P");
  const WindowHandle ui = windows.AddWindow(u"qvSMClsTLL", false);
  notifications.SignalServer({kPrinterChangeAddPrinterDriver, NameBlock(u"x")});
  std::vector<bool> delivered;
  RunFor(4, [&](int turn) {
    if (turn < 2) {
      delivered.push_back(
          notifications.ChangeNow(u"P", {kPrinterChangeDeletePrinter, NameBlock(u"P")}));
    }
    if (turn == 2) windows.SetVisible(ui, true);
    if (turn == 3) windows.SetVisible(ui, false);
  });
  EXPECT_EQ(delivered, (std::vector<bool>{false, false}));
  // The first cycle's message only; the later cycle found nothing to handle.
  const auto posts = windows.Posts();
  ASSERT_EQ(posts.size(), 1u) << windows.Dump();
  EXPECT_EQ(posts[0].messageName, u"qvkAddPrinter");
  EXPECT_TRUE(windows.PostsOf(u"qvkDeletePrinter").empty());
  EXPECT_EQ(Cycles(), 2u);
}

TEST_F(WatcherMainTest, VisibleWindowWithoutPrintersRunsACycleEveryPause) {
  windows.AddWindow(u"qvSMClsTLL", true);
  RunFor(5);
  EXPECT_EQ(Cycles(), 6u);
  EXPECT_EQ(world.fake.clock.Sleeps(), (std::vector<uint32_t>{500, 500, 500, 500, 500}));
  EXPECT_EQ(notifications.WaitCount(), 0u);
}

// Where the spooler gives no waitable notification, each cycle returns at
// once and the pause paces the next: no endless wait, no spinning.
TEST_F(WatcherMainTest, UnwatchablePrintersArePacedByThePause) {
  AddPrinter(u"P");
  notifications.SetUnsupported(true);
  windows.AddWindow(u"qvSMClsTLL", true);
  RunFor(3);
  EXPECT_EQ(Cycles(), 4u);
  EXPECT_EQ(world.fake.clock.Sleeps(), (std::vector<uint32_t>{500, 500, 500}));
  EXPECT_EQ(notifications.WaitCount(), 0u);
  EXPECT_TRUE(NothingLeftOpen(world));
}

}  // namespace
}  // namespace qv
