// One change cycle of the watcher over the spooler, notification, registry
// and window doubles.
#include "watcher/change_cycle.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/registry_paths.h"
#include "tests/support/nothing_left_open.h"
#include "tests/support/world.h"

namespace qv {
namespace {

using Entry = FakePrinterNotifications::Entry;
using Script = FakePrinterNotifications::Script;

// The driver name for which a rename also moves the per-user settings key. The match ignores
// letter case: a row of SettingsChangeOutcomes uses the same name in mixed case and expects the
// move all the same.
constexpr char16_t kSupported[] = u"Quenvar Lindwell 7260N";
// Default driver in AddPrinter, so a test that names no driver runs the cycle without the user key
// move.
constexpr char16_t kUnsupported[] = u"Generic Text Only";

// Expected paths come from the same helpers as the registry path header provides. The tests
// therefore check which printer's key is touched and under which root, not how the path is
// spelled.
std::u16string MachineKey(std::u16string_view printer) { return PrinterKeyPath(printer); }
std::u16string UserKey(std::u16string_view printer) { return PrinterUserKeyPath(printer); }

// The cycle over a world's doubles.
ChangeCycle CycleOver(World& world) {
  return ChangeCycle(world.fake.registry, world.fake.spooler, world.fake.notifications,
                     world.fake.windows);
}

// The block a change brings: status, the name in the second entry, and a
// printer entry third.
std::vector<Entry> NameBlock(std::u16string_view name) {
  // Tests edit this block by index: entry 1 is given another field or raw bytes, entry 2 another
  // type. Keep the order when adding entries, or those tests will change the wrong one.
  return {FakePrinterNotifications::WordEntry(kNotifyFieldStatus, 0),
          FakePrinterNotifications::TextEntry(kNotifyFieldPrinterName, name),
          FakePrinterNotifications::WordEntry(kNotifyFieldCJobs, 0)};
}

// What a receiver saw: the message and the strings at the posted addresses,
// read while the cycle still held them.
struct Seen {
  std::u16string message;
  // Kept raw beside the text because wText stays empty both for a zero parameter and for the
  // address of an empty string; only the number tells the two apart.
  uintptr_t wParam;
  intptr_t lParam;
  std::u16string wText;
  std::u16string lText;
};

// Holds one world with its doubles and records each post as it happens. Tests script printers,
// keys and signals first, then call Run, then look at the records. Tests with a table of cases
// build a separate World per row instead, so no key, handle or count carries over from one row to
// the next, and the fixture's hook does not see their posts.
class ChangeCycleTest : public ::testing::Test {
 protected:
  ChangeCycleTest() {
    windows.SetPostHook([this](const FakeWindowManager::Post& p) {
      Seen s{p.messageName, p.wParam, p.lParam, {}, {}};
      // A nonzero parameter is read as the address of a zero-terminated string and copied here,
      // since the address need not be valid once the pass has ended. Zero is skipped because a
      // string must not be built from a null pointer.
      if (p.wParam != 0) s.wText = reinterpret_cast<const char16_t*>(p.wParam);
      if (p.lParam != 0) s.lText = reinterpret_cast<const char16_t*>(p.lParam);
      seen.push_back(s);
    });
  }

  void AddPrinter(std::u16string name, std::u16string driver = kUnsupported) {
    PrinterInfo info;
    info.printerName = std::move(name);
    info.portName = u"LPT1:";
    info.driverName = std::move(driver);
    // A failed ASSERT leaves only this helper; the calling test goes on, with the failure already
    // recorded.
    ASSERT_TRUE(spooler.AddPrinter(info));
  }

  void Run() {
    // Each Run uses a new cycle, so two runs in one test share the world but nothing inside the
    // cycle. A test about state kept between passes has to hold its own ChangeCycle.
    ChangeCycle cycle = CycleOver(world);
    cycle.RunChangeCycle();
  }

  // Nothing of the pass may stay open, and nothing may be waited on that
  // can never signal.
  void ExpectAllReleased() {
    EXPECT_TRUE(NothingLeftOpen(world));
    // The first check finds what was never released; this one finds releases the double counts as
    // bad, which need not leave anything open.
    EXPECT_EQ(notifications.BadReleaseCount(), 0u) << notifications.Dump();
    EXPECT_EQ(notifications.InvalidHandleWaitCount(), 0u) << notifications.Dump();
  }

  // Message names in the order of posting. Comparing the whole vector checks order, number and
  // absence of extra messages at once.
  std::vector<std::u16string> MessageNames() const {
    std::vector<std::u16string> names;
    for (const Seen& s : seen) names.push_back(s.message);
    return names;
  }

  // Must stay ahead of the references below: members are initialised in declaration order and each
  // reference binds to a part of this object.
  World world;
  FakeRegistry& registry = world.fake.registry;
  FakeSpooler& spooler = world.fake.spooler;
  FakePrinterNotifications& notifications = world.fake.notifications;
  FakeWindowManager& windows = world.fake.windows;
  // Grows over all runs of a test; one that runs twice and checks positions has to clear it in
  // between.
  std::vector<Seen> seen;
  RegKey hklm = HkeyLocalMachine();
  RegKey hkcu = HkeyCurrentUser();
};

TEST_F(ChangeCycleTest, NoLocalPrinterSetsUpPostsAndTouchesNothing) {
  Run();
  // With no local printer even the print server is left alone: no set-up, no wait, and an
  // OpenPrinter count of zero, which would also include the server's open.
  EXPECT_TRUE(notifications.Setups().empty());
  EXPECT_EQ(notifications.WaitCount(), 0u);
  EXPECT_EQ(spooler.CallCount("OpenPrinter"), 0u);
  EXPECT_TRUE(seen.empty());
  EXPECT_TRUE(registry.Calls().empty());
  ExpectAllReleased();
}

TEST_F(ChangeCycleTest, MessagesAreRegisteredOnceInTheirOrder) {
  AddPrinter(u"P");
  // One cycle for both passes, because the subject is what it keeps between them: two passes must
  // give three registrations, not six.
  ChangeCycle cycle = CycleOver(world);
  notifications.SignalServer({kPrinterChangeAddPrinterDriver, NameBlock(u"x")});
  cycle.RunChangeCycle();
  // Signalled again because the first pass has used up the first signal; the second pass needs its
  // own to come back from the wait.
  notifications.SignalServer({kPrinterChangeAddPrinterDriver, NameBlock(u"x")});
  cycle.RunChangeCycle();
  EXPECT_EQ(windows.Registrations(),
            (std::vector<std::u16string>{u"qvkPrinterNameChange", u"qvkDeletePrinter",
                                         u"qvkAddPrinter"}));
  ASSERT_EQ(seen.size(), 2u);
  // The second pass must still post under the id that belongs to the registered name, though it
  // registers nothing itself.
  EXPECT_EQ(windows.Posts()[1].message, windows.MessageId(u"qvkAddPrinter"));
}

TEST_F(ChangeCycleTest, WatchesEveryPrinterThenTheServerWithTheirFilters) {
  AddPrinter(u"First");
  AddPrinter(u"Second");
  // Gives the wait something to return for. A driver-added signal suits this, as it leads to one
  // bare message and no key.
  notifications.SignalServer({kPrinterChangeAddPrinterDriver, NameBlock(u"x")});
  Run();

  const auto setups = notifications.Setups();
  // Two printers and the server make three slots: First is 0, Second is 1, the server is 2. An
  // ASSERT, because the loop below indexes up to 2.
  ASSERT_EQ(setups.size(), 3u) << notifications.Dump();
  const std::u16string subjects[] = {u"First", u"Second", FakePrinterNotifications::kServerSubject};
  // Both printers share one filter; the server has its own.
  const uint32_t filters[] = {0x707000FF, 0x707000FF, 0x10000001};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(setups[i].subject, subjects[i]);
    EXPECT_EQ(setups[i].filter, filters[i]);
    EXPECT_EQ(setups[i].options, 0u);
    ASSERT_TRUE(setups[i].notifyOptions.has_value());
    EXPECT_EQ(setups[i].notifyOptions->version, 2u);
    EXPECT_EQ(setups[i].notifyOptions->flags, kPrinterNotifyOptionsRefresh);
    EXPECT_EQ(setups[i].notifyOptions->type, kPrinterNotifyType);
    // Compared as a vector, so the order of the fields is checked as well as their values.
    EXPECT_EQ(setups[i].notifyOptions->fields,
              (std::vector<uint16_t>{0x12, 0x14, 0x01, 0x00, 0x02}));
  }
  // The wait covers the slots in their order: printers, then the server.
  const auto waited = notifications.LastWaitHandles();
  ASSERT_EQ(waited.size(), 3u);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(waited[i], setups[i].handle);
  // Printers are opened by name, the server by a null name, all without
  // defaults.
  ASSERT_EQ(spooler.CallCount("OpenPrinter"), 3u);
  for (const auto& call : spooler.Calls()) {
    if (call.operation == "OpenPrinter") {
      EXPECT_EQ(call.access, kPrinterNoDefaults);
    }
  }
  // The double records the server's null name as an empty one, so exactly one of the three opens
  // matches here.
  EXPECT_EQ(spooler.CallCount("OpenPrinter", u""), 1u);
  ExpectAllReleased();
}

// Only local printers are watched: a connection to a printer shared by
// another machine is neither opened nor watched.
TEST_F(ChangeCycleTest, WatchesLocalPrintersOnly) {
  AddPrinter(u"Local");
  PrinterInfo shared;
  shared.printerName = u"\\\\server\\Shared";
  shared.portName = u"\\\\server\\Shared";
  // A supported driver, so the driver cannot be the reason why this printer is left out.
  shared.driverName = kSupported;
  ASSERT_TRUE(spooler.AddConnection(shared));
  notifications.SignalServer({kPrinterChangeAddPrinterDriver, NameBlock(u"x")});
  Run();

  EXPECT_EQ(spooler.LastEnumPrintersFlags(), kPrinterEnumLocal);
  EXPECT_EQ(spooler.CallCount("OpenPrinter", shared.printerName), 0u) << spooler.Dump();
  const auto setups = notifications.Setups();
  // One slot for the local printer and one for the server; the connection adds none.
  ASSERT_EQ(setups.size(), 2u) << notifications.Dump();
  EXPECT_EQ(setups[0].subject, u"Local");
  EXPECT_EQ(setups[1].subject, FakePrinterNotifications::kServerSubject);
  ExpectAllReleased();
}

// The pass goes on past the enumeration's sizing call only when that call
// asks for a bigger buffer and names a size; any other answer ends the pass
// before anything is opened.
TEST_F(ChangeCycleTest, EnumerationGoesOnOnlyWhenTheSizingCallAsksForABuffer) {
  struct Case {
    const char* what;
    Status error;
    uint32_t needed;
    bool watched;
  };
  // Only the first row has both the right error and a size. The others drop one or both, and the
  // last succeeds outright, which also ends the pass.
  const Case cases[] = {
      {"insufficient buffer with a size", kErrorInsufficientBuffer, 400, true},
      {"insufficient buffer without a size", kErrorInsufficientBuffer, 0, false},
      {"another error with a size", kErrorAccessDenied, 400, false},
      {"another error without a size", kErrorAccessDenied, 0, false},
      {"sizing call succeeds", kSuccess, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    World w;
    PrinterInfo info;
    info.printerName = u"P";
    info.portName = u"LPT1:";
    info.driverName = kUnsupported;
    ASSERT_TRUE(w.fake.spooler.AddPrinter(info));
    w.fake.spooler.SetEnumSizingAnswer(c.error, c.needed);
    // Needed by the one row that reaches the wait; in the other rows the signal stays unread.
    w.fake.notifications.SignalServer({kPrinterChangeAddPrinterDriver, NameBlock(u"x")});
    ChangeCycle cycle = CycleOver(w);
    cycle.RunChangeCycle();

    // The strict rule has to be asked for in every row, including those that end early.
    EXPECT_EQ(w.fake.spooler.LastEnumPrintersRule(), EnumSizing::kStrict);
    // Comparing two truth values covers both directions: some open in the watched row, none at all
    // in the others.
    EXPECT_EQ(w.fake.spooler.CallCount("OpenPrinter") != 0, c.watched) << w.fake.spooler.Dump();
    EXPECT_EQ(w.fake.notifications.WaitCount() != 0, c.watched);
    EXPECT_EQ(w.fake.spooler.OpenHandleCount(), 0u);
  }
}

// A pass that cannot watch everything watches nothing: whatever was opened
// is closed again, and nothing is waited on, posted or written.
TEST_F(ChangeCycleTest, IncompleteSetUpAbandonsThePass) {
  struct Case {
    const char* what;
    const char* op;  // in the spooler or the notifications
    bool inSpooler;
    std::u16string subject;
  };
  // The failures fall at different depths: with the second printer, the server's open, the last
  // printer's notification and the server's notification. What has to be closed again therefore
  // differs from row to row.
  const Case cases[] = {
      {"middle printer fails to open", "OpenPrinter", true, u"Two"},
      {"print server fails to open", "OpenPrinter", true, u""},
      {"a printer's notification gives the failure value", "FindFirstChange", false, u"Three"},
      {"the server's notification gives the failure value", "FindFirstChange", false,
       FakePrinterNotifications::kServerSubject},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    World w;
    FakeRegistry& reg = w.fake.registry;
    FakeSpooler& spool = w.fake.spooler;
    FakePrinterNotifications& notes = w.fake.notifications;
    FakeWindowManager& wins = w.fake.windows;
    for (const char16_t* name : {u"One", u"Two", u"Three"}) {
      PrinterInfo info;
      info.printerName = name;
      info.driverName = kSupported;
      ASSERT_TRUE(spool.AddPrinter(info));
    }
    // Signals are pending for a printer whose own set-up succeeds and for the server. A cycle that
    // went on with the slots it had would find work, post and create keys, so the silence checked
    // below means the pass was given up.
    notes.SignalPrinter(u"One",
                        {kPrinterChangeAddPrinter | kPrinterChangeSetPrinter, NameBlock(u"One")});
    notes.SignalServer({kPrinterChangeAddPrinter, NameBlock(u"Four")});
    if (c.inSpooler) {
      // The failure is permanent, so trying again within the pass could not hide it.
      spool.Failures().Fail(c.op, c.subject, kErrorAccessDenied, FailureInjector::kAlways);
    } else {
      notes.Failures().Fail(c.op, c.subject, kErrorCallNotImplemented, FailureInjector::kAlways);
    }

    ChangeCycle cycle = CycleOver(w);
    cycle.RunChangeCycle();

    // No wait and no read: the pass ends during set-up, before either pending signal is looked at.
    EXPECT_EQ(notes.WaitCount(), 0u) << notes.Dump();
    EXPECT_EQ(notes.FindNextCount(), 0u);
    EXPECT_TRUE(wins.Posts().empty()) << wins.Dump();
    EXPECT_TRUE(reg.CallsOf("CreateKey").empty());
    EXPECT_EQ(spool.OpenHandleCount(), 0u) << spool.Dump();
    EXPECT_EQ(notes.OpenChangeCount(), 0u) << notes.Dump();
    EXPECT_EQ(notes.BadReleaseCount(), 0u) << notes.Dump();
  }
}

// Where notifications are not implemented every set-up gives the failure
// value: the pass returns at once instead of waiting for ever.
TEST_F(ChangeCycleTest, UnsupportedNotificationsNeverWait) {
  AddPrinter(u"P");
  notifications.SetUnsupported(true);
  Run();
  EXPECT_EQ(notifications.WaitCount(), 0u);
  EXPECT_EQ(notifications.ForeverWaitCount(), 0u);
  EXPECT_TRUE(seen.empty());
  ExpectAllReleased();
}

TEST_F(ChangeCycleTest, ServerAddPostsTwiceThenCreatesTheKey) {
  AddPrinter(u"P");
  notifications.SignalServer({kPrinterChangeAddPrinter, NameBlock(u"Brand New")});
  std::vector<bool> keyAtPost;
  // Takes the place of the fixture's hook; were both to run, seen would hold four records instead
  // of two. It copies only wParam's text, since lParam is expected to be zero in both messages.
  windows.SetPostHook([&](const FakeWindowManager::Post& p) {
    Seen s{p.messageName, p.wParam, p.lParam, {}, {}};
    if (p.wParam != 0) s.wText = reinterpret_cast<const char16_t*>(p.wParam);
    seen.push_back(s);
    // Samples the registry at the moment of the post. Absent at both posts and present after the
    // run can only mean that the key was created after the second message.
    keyAtPost.push_back(registry.KeyExists(hklm, MachineKey(u"Brand New")));
  });
  Run();

  // The key comes after the second message.
  EXPECT_EQ(keyAtPost, (std::vector<bool>{false, false}));
  ASSERT_EQ(seen.size(), 2u) << windows.Dump();
  EXPECT_EQ(seen[0].message, u"qvkAddPrinter");
  // The first message carries no name and only announces that something changed; the second
  // carries the new printer's name.
  EXPECT_EQ(seen[0].wParam, 0u);
  EXPECT_EQ(seen[0].lParam, 0);
  EXPECT_EQ(seen[1].message, u"qvkAddPrinter");
  EXPECT_EQ(seen[1].wText, u"Brand New");
  EXPECT_EQ(seen[1].lParam, 0);
  ASSERT_EQ(windows.Posts().size(), 2u);
  for (const auto& p : windows.Posts()) EXPECT_EQ(p.window, HwndBroadcast());
  EXPECT_TRUE(registry.KeyExists(hklm, MachineKey(u"Brand New")));
  const auto creates = registry.CallsOf("CreateKey");
  // One create for two messages: only the named one leads to a key, and it is opened for reading
  // only.
  ASSERT_EQ(creates.size(), 1u);
  EXPECT_EQ(creates[0].access, kKeyRead);
  ExpectAllReleased();
}

TEST_F(ChangeCycleTest, ServerSignalsWithoutAUsableNameOnlyAnnounceTheChange) {
  struct Case {
    const char* what;
    Script script;
  };
  std::vector<Entry> thirdIsJob = NameBlock(u"New");
  // The name in entry 1 stays intact; only the type of the third entry differs, and that is enough
  // to make the block unusable.
  thirdIsJob[2].type = kJobNotifyType;
  // The first row has a complete block but lacks the add-printer bit; the other four have the bit
  // but no usable block. The second row gives no block at all, while the fourth gives a block that
  // holds no entries.
  const Case cases[] = {
      {"driver added only", {kPrinterChangeAddPrinterDriver, NameBlock(u"New")}},
      {"no information block", {kPrinterChangeAddPrinter, {}, true}},
      {"two entries", {kPrinterChangeAddPrinter, {NameBlock(u"New")[0], NameBlock(u"New")[1]}}},
      {"empty block", {kPrinterChangeAddPrinter, {}}},
      {"third entry is a job entry", {kPrinterChangeAddPrinter, thirdIsJob}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    World w;
    FakeRegistry& reg = w.fake.registry;
    FakeSpooler& spool = w.fake.spooler;
    FakePrinterNotifications& notes = w.fake.notifications;
    FakeWindowManager& wins = w.fake.windows;
    PrinterInfo info;
    info.printerName = u"P";
    ASSERT_TRUE(spool.AddPrinter(info));
    notes.SignalServer(c.script);

    ChangeCycle cycle = CycleOver(w);
    cycle.RunChangeCycle();

    const auto posts = wins.Posts();
    // One post, where a usable name would give two: the bare announcement goes out first and does
    // not depend on the block.
    ASSERT_EQ(posts.size(), 1u) << wins.Dump();
    EXPECT_EQ(posts[0].messageName, u"qvkAddPrinter");
    EXPECT_EQ(posts[0].wParam, 0u);
    EXPECT_EQ(posts[0].lParam, 0);
    EXPECT_TRUE(reg.CallsOf("CreateKey").empty());
    EXPECT_EQ(spool.OpenHandleCount(), 0u);
    EXPECT_EQ(notes.OpenChangeCount(), 0u);
    // A block that was delivered but could not be used must still be freed.
    EXPECT_EQ(notes.OpenInfoCount(), 0u);
  }
}

// The server slot has no printer: settings and delete bits in its change
// word touch no key.
TEST_F(ChangeCycleTest, ServerChangeWordSkipsTheSettingsAndDeleteBranches) {
  // P has a supported driver, a machine key and user settings, so a settings or delete branch
  // taken by mistake would have something to move or remove.
  AddPrinter(u"P", kSupported);
  registry.CreateKeyPath(hklm, MachineKey(u"P"));
  registry.SetDwordAt(hkcu, UserKey(u"P"), u"Copies", 2);
  // None of these bits is the add-printer bit, so although the block is complete only the bare
  // message follows and no key for Q appears.
  notifications.SignalServer(
      {kPrinterChangeSetPrinter | kPrinterChangeDeletePrinter | kPrinterChangeSetPrinterDriver,
       NameBlock(u"Q")});
  Run();

  EXPECT_EQ(MessageNames(), (std::vector<std::u16string>{u"qvkAddPrinter"}));
  EXPECT_TRUE(registry.KeyExists(hklm, MachineKey(u"P")));
  EXPECT_FALSE(registry.KeyExists(hklm, MachineKey(u"Q")));
  EXPECT_FALSE(registry.KeyExists(hkcu, UserKey(u"Q")));
  // The settings branch is the one that asks for printer information; a count of zero shows it was
  // not entered.
  EXPECT_EQ(spooler.CallCount("GetPrinter"), 0u);
  ExpectAllReleased();
}

TEST_F(ChangeCycleTest, SupportedRenameMovesTheUserKeyAndPostsBothNames) {
  // Takes slot 0, so the renamed printer is in slot 1. The handle check at the end then shows that
  // the change was read from the signalled slot and not simply from the first.
  AddPrinter(u"Other");
  AddPrinter(u"Old Name", kSupported);
  registry.CreateKeyPath(hklm, MachineKey(u"Old Name"));
  registry.SetDwordAt(hkcu, UserKey(u"Old Name"), u"Copies", 3);
  notifications.SignalPrinter(u"Old Name", {kPrinterChangeSetPrinter, NameBlock(u"New Name")});
  Run();

  EXPECT_EQ(registry.GetDwordAt(hkcu, UserKey(u"New Name"), u"Copies"), 3u) << registry.Dump();
  EXPECT_FALSE(registry.KeyExists(hkcu, UserKey(u"Old Name")));
  EXPECT_TRUE(registry.KeyExists(hklm, MachineKey(u"New Name")));
  // The two roots are treated differently: the user key is moved, so its old path disappears,
  // while the machine key for the new name is created beside the old one, which stays.
  EXPECT_TRUE(registry.KeyExists(hklm, MachineKey(u"Old Name")));
  ASSERT_EQ(seen.size(), 1u) << windows.Dump();
  EXPECT_EQ(seen[0].message, u"qvkPrinterNameChange");
  EXPECT_EQ(seen[0].wText, u"Old Name");
  EXPECT_EQ(seen[0].lText, u"New Name");
  EXPECT_EQ(notifications.LastFindNextHandle(), notifications.Setups()[1].handle);
  ExpectAllReleased();
}

// Settings changes of one printer, by driver and by what the name does.
TEST_F(ChangeCycleTest, SettingsChangeOutcomes) {
  struct Case {
    const char* what;
    std::u16string driver;
    uint32_t changeWord;
    std::u16string newName;
    bool userKeyMoved;
  };
  // Together the rows show that a move needs a supported driver and a changed name, and that
  // either settings bit, printer or driver, can start it.
  const Case cases[] = {
      {"unsupported rename", kUnsupported, kPrinterChangeSetPrinter, u"Renamed", false},
      {"supported driver change, rename", kSupported, kPrinterChangeSetPrinterDriver, u"Renamed",
       true},
      {"supported, name unchanged", kSupported, kPrinterChangeSetPrinter, u"Desk", false},
      {"driver name in another case", u"QUENVAR lindwell 7260n", kPrinterChangeSetPrinter,
       u"Renamed", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    World w;
    FakeRegistry& reg = w.fake.registry;
    FakeSpooler& spool = w.fake.spooler;
    FakePrinterNotifications& notes = w.fake.notifications;
    FakeWindowManager& wins = w.fake.windows;
    PrinterInfo info;
    info.printerName = u"Desk";
    info.driverName = c.driver;
    ASSERT_TRUE(spool.AddPrinter(info));
    reg.SetDwordAt(hkcu, UserKey(u"Desk"), u"Copies", 3);
    reg.CreateKeyPath(hklm, MachineKey(u"Desk"));
    notes.SignalPrinter(u"Desk", {c.changeWord, NameBlock(c.newName)});

    ChangeCycle cycle = CycleOver(w);
    cycle.RunChangeCycle();

    // The old key keeps its value exactly when nothing was moved. In the unsupported row Desk
    // still has Copies and Renamed has none; in a moved row it is the other way round.
    EXPECT_EQ(reg.GetDwordAt(hkcu, UserKey(u"Desk"), u"Copies").has_value(), !c.userKeyMoved)
        << reg.Dump();
    // The second condition serves the row with the unchanged name: nothing moves, but the new key
    // is the old key, so the value is found there too.
    EXPECT_EQ(reg.GetDwordAt(hkcu, UserKey(c.newName), u"Copies").has_value(),
              c.userKeyMoved || c.newName == u"Desk");
    // The machine key for the notified name exists after every row, the unsupported driver
    // included; only the user key depends on the driver.
    EXPECT_TRUE(reg.KeyExists(hklm, MachineKey(c.newName)));
    EXPECT_TRUE(reg.KeyExists(hklm, MachineKey(u"Desk")));
    const auto posts = wins.Posts();
    ASSERT_EQ(posts.size(), 1u) << wins.Dump();
    EXPECT_EQ(posts[0].messageName, u"qvkPrinterNameChange");
    // Only checked against zero and not read: the pass is over, so the strings behind these
    // addresses may be gone.
    EXPECT_NE(posts[0].wParam, 0u);
    EXPECT_NE(posts[0].lParam, 0);
    EXPECT_EQ(reg.OpenHandleCount(), 0u);
    EXPECT_EQ(spool.OpenHandleCount(), 0u);
  }
}

// A rename that only changes letter case reaches the user key move with two
// names of one key; the settings survive.
TEST_F(ChangeCycleTest, CaseOnlyRenameKeepsTheUserSettings) {
  AddPrinter(u"Desk Printer", kSupported);
  registry.SetDwordAt(hkcu, UserKey(u"Desk Printer"), u"Copies", 3);
  // A value in a subkey, so that keeping only the top level of the key would not be enough to
  // pass.
  registry.SetDwordAt(hkcu, UserKey(u"Desk Printer") + u"\\Trays", u"Count", 2);
  notifications.SignalPrinter(u"Desk Printer",
                              {kPrinterChangeSetPrinter, NameBlock(u"DESK printer")});
  Run();

  // Read through a third spelling, which works because key names ignore case. For the same reason
  // old and new name lead to one key here, and copying it onto itself and then deleting the old
  // path would lose everything.
  EXPECT_EQ(registry.GetDwordAt(hkcu, UserKey(u"desk printer"), u"Copies"), 3u) << registry.Dump();
  EXPECT_EQ(registry.GetDwordAt(hkcu, UserKey(u"desk printer") + u"\\Trays", u"Count"), 2u);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].lText, u"DESK printer");
  ExpectAllReleased();
}

TEST_F(ChangeCycleTest, SettingsChangeWithoutANameEntryOnlyAnnounces) {
  AddPrinter(u"Desk", kSupported);
  std::vector<Entry> block = NameBlock(u"Other");
  // The text stays in entry 1 but is now labelled as the share name. The cycle must go by the
  // field and not take any text in that position for a printer name.
  block[1].field = kNotifyFieldShareName;
  notifications.SignalPrinter(u"Desk", {kPrinterChangeSetPrinter, block});
  Run();

  EXPECT_EQ(MessageNames(), (std::vector<std::u16string>{u"qvkPrinterNameChange"}));
  EXPECT_EQ(seen[0].wText, u"Desk");
  EXPECT_TRUE(registry.CallsOf("CreateKey").empty());
  // Without a new name there is nothing to move, so the printer's information is not even
  // requested.
  EXPECT_EQ(spooler.CallCount("GetPrinter"), 0u);
  ExpectAllReleased();
}

// Without the printer's information the pass cannot tell whether settings
// follow the name: it ends, cleanly, without a key or a message.
TEST_F(ChangeCycleTest, UnreadablePrinterInformationEndsThePass) {
  AddPrinter(u"Desk", kSupported);
  registry.SetDwordAt(hkcu, UserKey(u"Desk"), u"Copies", 3);
  // Hits the step after the new name is known and before any key or message, which is why both
  // must be missing afterwards.
  spooler.Failures().Fail("GetPrinter", u"", kErrorAccessDenied, FailureInjector::kAlways);
  // The delete bit is set too: the failure ends the whole pass, not just the settings branch, so
  // no deletion message follows either.
  notifications.SignalPrinter(
      u"Desk", {kPrinterChangeSetPrinter | kPrinterChangeDeletePrinter, NameBlock(u"New")});
  Run();

  EXPECT_TRUE(seen.empty()) << windows.Dump();
  EXPECT_EQ(registry.GetDwordAt(hkcu, UserKey(u"Desk"), u"Copies"), 3u);
  EXPECT_FALSE(registry.KeyExists(hklm, MachineKey(u"New")));
  ExpectAllReleased();
}

TEST_F(ChangeCycleTest, DeleteRemovesOnlyAKeyWithoutSubkeysAndAlwaysPosts) {
  struct Case {
    const char* what;
    bool keyHasSubkey;
    bool printersKeyExists;
    bool keyRemains;
  };
  // In the last row the key never existed, so it is expected to be absent afterwards; the point
  // there is that the message is still posted.
  const Case cases[] = {
      {"plain key", false, true, false},
      {"key with a subkey", true, true, true},
      {"no Printers key", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    World w;
    FakeRegistry& reg = w.fake.registry;
    FakeSpooler& spool = w.fake.spooler;
    FakePrinterNotifications& notes = w.fake.notifications;
    FakeWindowManager& wins = w.fake.windows;
    PrinterInfo info;
    info.printerName = u"Gone";
    ASSERT_TRUE(spool.AddPrinter(info));
    if (c.printersKeyExists) reg.CreateKeyPath(hklm, MachineKey(u"Gone"));
    if (c.keyHasSubkey) reg.CreateKeyPath(hklm, MachineKey(u"Gone") + u"\\Extra");
    notes.SignalPrinter(u"Gone", {kPrinterChangeDeletePrinter, NameBlock(u"Gone")});
    std::u16string postedName;
    // The fixture's hook belongs to another world, so this row copies the name itself while the
    // address is still valid.
    wins.SetPostHook([&](const FakeWindowManager::Post& post) {
      if (post.wParam != 0) postedName = reinterpret_cast<const char16_t*>(post.wParam);
    });

    ChangeCycle cycle = CycleOver(w);
    cycle.RunChangeCycle();

    EXPECT_EQ(reg.KeyExists(hklm, MachineKey(u"Gone")), c.keyRemains) << reg.Dump();
    const auto posts = wins.Posts();
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].messageName, u"qvkDeletePrinter");
    EXPECT_EQ(posts[0].lParam, 0);
    EXPECT_EQ(postedName, u"Gone");
    // Makes sure the loop below has something to check. It holds in the row without a Printers key
    // as well, where the open is tried and fails.
    ASSERT_FALSE(reg.CallsOf("OpenKey").empty());
    for (const auto& open : reg.CallsOf("OpenKey")) EXPECT_EQ(open.access, kKeyReadWrite);
    EXPECT_EQ(reg.OpenHandleCount(), 0u);
  }
}

// A deleted printer whose name is backslashes alone would name the Printers
// key itself: the key and every printer's key below it stay, and the
// deletion is still announced.
TEST_F(ChangeCycleTest, DeletedPrinterNamedByABackslashKeepsThePrintersKey) {
  AddPrinter(u"\\");
  registry.CreateKeyPath(hklm, MachineKey(u"Desk"));
  notifications.SignalPrinter(u"\\", {kPrinterChangeDeletePrinter, NameBlock(u"\\")});
  Run();

  EXPECT_TRUE(registry.KeyExists(hklm, kPrintersKeyPath)) << registry.Dump();
  EXPECT_TRUE(registry.KeyExists(hklm, MachineKey(u"Desk"))) << registry.Dump();
  // The surviving keys alone would not prove this, because a key with subkeys stays in any case;
  // no deletion may even be tried.
  EXPECT_TRUE(registry.CallsOf("DeleteKey").empty());
  EXPECT_EQ(MessageNames(), (std::vector<std::u16string>{u"qvkDeletePrinter"}));
  ExpectAllReleased();
}

// One notification may take every branch, in the order settings, delete,
// add.
TEST_F(ChangeCycleTest, BranchesRunInOrder) {
  AddPrinter(u"Desk");
  notifications.SignalPrinter(
      u"Desk", {kPrinterChangeSetPrinter | kPrinterChangeDeletePrinter | kPrinterChangeAddPrinter,
                NameBlock(u"Hall")});
  Run();
  // Three messages, not four: the bare announcement that comes before a named add belongs to the
  // server slot and is not posted for a printer's own slot.
  EXPECT_EQ(MessageNames(), (std::vector<std::u16string>{u"qvkPrinterNameChange",
                                                         u"qvkDeletePrinter", u"qvkAddPrinter"}));
  // Each branch picks its own name. Settings posts the slot's name and the notified one, delete
  // uses the slot's name Desk, and add uses the notified name Hall.
  EXPECT_EQ(seen[0].wText, u"Desk");
  EXPECT_EQ(seen[0].lText, u"Hall");
  EXPECT_EQ(seen[1].wText, u"Desk");
  EXPECT_EQ(seen[2].wText, u"Hall");
  EXPECT_TRUE(registry.KeyExists(hklm, MachineKey(u"Hall")));
  ExpectAllReleased();
}

TEST_F(ChangeCycleTest, OnlyTheLowestSignalledSlotIsHandled) {
  AddPrinter(u"A");
  AddPrinter(u"B");
  AddPrinter(u"C");
  // The slots are A 0, B 1, C 2 and the server 3. C is signalled before B, so taking the earliest
  // signal instead of the lowest slot would give a deletion message here.
  notifications.SignalPrinter(u"C", {kPrinterChangeDeletePrinter, NameBlock(u"C")});
  notifications.SignalPrinter(u"B", {kPrinterChangeAddPrinter, NameBlock(u"From B")});
  notifications.SignalServer({kPrinterChangeAddPrinter, NameBlock(u"From server")});
  Run();

  // One read per pass: the signals of C and the server are left unread.
  EXPECT_EQ(notifications.FindNextCount(), 1u);
  EXPECT_EQ(notifications.LastFindNextHandle(), notifications.Setups()[1].handle);
  ASSERT_EQ(seen.size(), 1u) << windows.Dump();
  EXPECT_EQ(seen[0].wText, u"From B");
  EXPECT_FALSE(registry.KeyExists(hklm, MachineKey(u"From server")));
  ExpectAllReleased();
}

TEST_F(ChangeCycleTest, FailedWaitOrReadEndsThePassQuietly) {
  struct Case {
    const char* what;
    const char* op;
  };
  for (const Case& c :
       {Case{"wait fails", "WaitForChanges"}, Case{"reading the change fails", "FindNextChange"}}) {
    SCOPED_TRACE(c.what);
    World w;
    FakeRegistry& reg = w.fake.registry;
    FakeSpooler& spool = w.fake.spooler;
    FakePrinterNotifications& notes = w.fake.notifications;
    FakeWindowManager& wins = w.fake.windows;
    PrinterInfo info;
    info.printerName = u"P";
    ASSERT_TRUE(spool.AddPrinter(info));
    // A complete add is pending, so a cycle that ignored the failed call would have a message to
    // post and a key to create.
    notes.SignalServer({kPrinterChangeAddPrinter, NameBlock(u"New")});
    notes.Failures().Fail(c.op, u"", kErrorInvalidHandle, FailureInjector::kAlways);

    ChangeCycle cycle = CycleOver(w);
    cycle.RunChangeCycle();

    EXPECT_TRUE(wins.Posts().empty()) << wins.Dump();
    // No registry call of any kind, not just no created key.
    EXPECT_TRUE(reg.Calls().empty());
    EXPECT_EQ(spool.OpenHandleCount(), 0u);
    EXPECT_EQ(notes.OpenChangeCount(), 0u);
    EXPECT_EQ(notes.OpenInfoCount(), 0u);
  }
}

// More printers than one platform wait takes: every one is watched.
TEST_F(ChangeCycleTest, HundredPrintersAreAllWatched) {
  // Two letters make the names distinct: 0 gives Aa, 25 gives Az, 26 gives Ba, and 99 gives Dv, as
  // 99 / 26 is 3 and 99 % 26 is 21.
  for (int i = 0; i < 100; ++i)
    AddPrinter(u"Printer " + std::u16string(1, u'A' + i / 26) + std::u16string(1, u'a' + i % 26));
  const std::u16string last =
      u"Printer " + std::u16string(1, u'A' + 99 / 26) + std::u16string(1, u'a' + 99 % 26);
  // Signals slot 99, the last printer before the server in slot 100. It lies well past the 64
  // handles of a single platform wait, so the index must be right across the whole set.
  notifications.SignalPrinter(last, {kPrinterChangeDeletePrinter, NameBlock(last)});
  registry.CreateKeyPath(hklm, MachineKey(last));
  Run();

  EXPECT_EQ(notifications.Setups().size(), 101u);
  EXPECT_EQ(notifications.LastWaitHandles().size(), 101u);
  EXPECT_EQ(notifications.Setups().back().subject, FakePrinterNotifications::kServerSubject);
  ASSERT_EQ(seen.size(), 1u) << windows.Dump();
  EXPECT_EQ(seen[0].message, u"qvkDeletePrinter");
  EXPECT_EQ(seen[0].wText, last);
  EXPECT_FALSE(registry.KeyExists(hklm, MachineKey(last)));
  ExpectAllReleased();
}

// Names longer than a printer name can be in a fixed buffer are kept whole
// and never overrun anything; data without a terminator ends at its size.
TEST_F(ChangeCycleTest, LongAndUnterminatedNamesAreKeptWhole) {
  // Both lengths are beyond 260 characters, the usual size of a fixed path buffer, and they
  // differ, so old and new name cannot be confused.
  const std::u16string longOld(300, u'o');
  const std::u16string longNew(700, u'n');
  AddPrinter(longOld, kSupported);
  registry.SetDwordAt(hkcu, UserKey(longOld), u"Copies", 1);
  notifications.SignalPrinter(longOld, {kPrinterChangeSetPrinter, NameBlock(longNew)});
  Run();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].wText, longOld);
  EXPECT_EQ(seen[0].lText, longNew);
  EXPECT_EQ(registry.GetDwordAt(hkcu, UserKey(longNew), u"Copies"), 1u);
  ExpectAllReleased();

  // The name's bytes without a terminator, and an odd last byte.
  seen.clear();
  std::vector<Entry> block = NameBlock(u"Unterminated");
  // Drops the two bytes of the UTF-16 terminator and then adds one stray byte: twelve characters
  // give 26 bytes with the terminator, 24 without and 25 at the end. The name is the twelve whole
  // characters; the odd byte is ignored.
  block[1].bytes.resize(block[1].bytes.size() - 2);
  block[1].bytes.push_back('!');
  notifications.SignalServer({kPrinterChangeAddPrinter, block});
  Run();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].wText, u"Unterminated");
  EXPECT_TRUE(registry.KeyExists(hklm, MachineKey(u"Unterminated")));
  ExpectAllReleased();
}

// An empty name would name the Printers key or the product key itself.
TEST_F(ChangeCycleTest, EmptyNotifiedNameTouchesNoKey) {
  AddPrinter(u"Desk", kSupported);
  registry.SetDwordAt(hkcu, UserKey(u"Desk"), u"Copies", 3);
  std::vector<Entry> block = NameBlock(u"");
  // Both branches that create keys from the notified name are asked for, and both must still post
  // their message.
  notifications.SignalPrinter(u"Desk",
                              {kPrinterChangeSetPrinter | kPrinterChangeAddPrinter, block});
  Run();
  EXPECT_EQ(MessageNames(),
            (std::vector<std::u16string>{u"qvkPrinterNameChange", u"qvkAddPrinter"}));
  EXPECT_EQ(registry.GetDwordAt(hkcu, UserKey(u"Desk"), u"Copies"), 3u) << registry.Dump();
  EXPECT_TRUE(registry.CallsOf("CreateKey").empty());
  ExpectAllReleased();
}

// A printer the spooler lists without a name: its rename must not take the
// product key under the current user, with every printer's settings, for
// the old key.
TEST_F(ChangeCycleTest, NamelessPrinterRenameLeavesTheUserKeysAlone) {
  AddPrinter(u"", kSupported);
  registry.SetDwordAt(hkcu, UserKey(u"Desk"), u"Copies", 3);
  notifications.SignalPrinter(u"", {kPrinterChangeSetPrinter, NameBlock(u"New Name")});
  Run();
  EXPECT_EQ(MessageNames(), (std::vector<std::u16string>{u"qvkPrinterNameChange"}));
  EXPECT_EQ(registry.GetDwordAt(hkcu, UserKey(u"Desk"), u"Copies"), 3u) << registry.Dump();
  EXPECT_FALSE(registry.KeyExists(hkcu, UserKey(u"New Name"))) << registry.Dump();
  // Not even a copy may be tried: with an empty old name the source would be the key above every
  // printer's settings.
  EXPECT_TRUE(registry.CallsOf("CopyTree").empty());
  // The machine key depends only on the new name, which is usable, so it is created although the
  // old name is empty.
  EXPECT_TRUE(registry.KeyExists(hklm, MachineKey(u"New Name")));
  ExpectAllReleased();
}

TEST_F(ChangeCycleTest, RegistryFailuresDoNotHoldBackTheMessages) {
  AddPrinter(u"Desk", kSupported);
  // Settings and add create keys, and delete opens one, so these two failures reach all three
  // branches. Each must post its message all the same and leave nothing open behind the failed
  // call.
  registry.Failures().Fail("CreateKey", u"", kErrorAccessDenied, FailureInjector::kAlways);
  registry.Failures().Fail("OpenKey", u"", kErrorAccessDenied, FailureInjector::kAlways);
  notifications.SignalPrinter(
      u"Desk", {kPrinterChangeSetPrinter | kPrinterChangeDeletePrinter | kPrinterChangeAddPrinter,
                NameBlock(u"Hall")});
  Run();
  EXPECT_EQ(MessageNames(), (std::vector<std::u16string>{u"qvkPrinterNameChange",
                                                         u"qvkDeletePrinter", u"qvkAddPrinter"}));
  ExpectAllReleased();
}

}  // namespace
}  // namespace qv
