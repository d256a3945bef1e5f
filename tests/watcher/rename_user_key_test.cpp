// Moving a renamed printer's user settings key.
#include "watcher/rename_user_key.h"

#include <gtest/gtest.h>

#include <string>

#include "common/registry_paths.h"
#include "platform/fake/fake_registry.h"

namespace qv {
namespace {

// The path has no root in it: tests append subkeys with a backslash, and put u"HKCU\\" in front
// where a failure has to match a CreateKey subject.
std::u16string UserKey(std::u16string_view printer) { return PrinterUserKeyPath(printer); }

class RenameUserKeyTest : public ::testing::Test {
 protected:
  // Runs after each test body, so a key handle left open on a success or failure path fails the
  // test. It sees only the member registry; a test that builds a FakeRegistry of its own has to
  // check that one itself.
  void TearDown() override { EXPECT_EQ(registry.OpenHandleCount(), 0u) << registry.Dump(); }

  // A root key that is not tied to the member registry: the table-driven tests pass it to their
  // local FakeRegistry objects as well.
  RegKey hkcu = HkeyCurrentUser();
  FakeRegistry registry;
};

TEST_F(RenameUserKeyTest, MovesValuesAndWholeSubkeyTree) {
  registry.SetStringAt(hkcu, UserKey(u"Old"), u"Tray", u"Upper");
  registry.SetDwordAt(hkcu, UserKey(u"Old"), u"Copies", 3);
  // Layout\Deep gets no value of its own, so the level 4 can only arrive if the copy also descends
  // through a key that holds nothing but a subkey.
  registry.SetDwordAt(hkcu, UserKey(u"Old") + u"\\Layout\\Deep\\Deeper", u"Level", 4);
  registry.SetStringAt(hkcu, UserKey(u"Old") + u"\\Layout", u"Name", u"Portrait");

  EXPECT_TRUE(RenamePrinterUserKey(registry, u"Old", u"New"));

  EXPECT_FALSE(registry.KeyExists(hkcu, UserKey(u"Old"))) << registry.Dump();
  EXPECT_EQ(registry.GetStringAt(hkcu, UserKey(u"New"), u"Tray"), u"Upper");
  EXPECT_EQ(registry.GetDwordAt(hkcu, UserKey(u"New"), u"Copies"), 3u);
  EXPECT_EQ(registry.GetStringAt(hkcu, UserKey(u"New") + u"\\Layout", u"Name"), u"Portrait");
  EXPECT_EQ(registry.GetDwordAt(hkcu, UserKey(u"New") + u"\\Layout\\Deep\\Deeper", u"Level"), 4u);
  // Every key of the move is opened with full access, in HKCU only: the
  // old, the new and the base key.
  ASSERT_EQ(registry.CallsOf("CreateKey").size(), 3u) << registry.Dump();
  for (const auto& call : registry.CallsOf("CreateKey")) {
    EXPECT_EQ(call.access, kKeyAllAccess) << std::string(call.subject.begin(), call.subject.end());
    // A search with start position 0 can match only at index 0, so this is a starts-with test.
    EXPECT_EQ(call.subject.rfind(u"HKCU\\", 0), 0u);
  }
}

// Opening the old key creates it when it is missing. The rename then goes through its usual steps
// with an empty tree, which is why it succeeds and why the old key has to be gone again
// afterwards.
TEST_F(RenameUserKeyTest, MissingOldKeyLeavesAnEmptyNewKeyAndNoOldKey) {
  EXPECT_TRUE(RenamePrinterUserKey(registry, u"Old", u"New"));
  EXPECT_FALSE(registry.KeyExists(hkcu, UserKey(u"Old")));
  EXPECT_TRUE(registry.KeyExists(hkcu, UserKey(u"New")));
  EXPECT_TRUE(registry.ValueNamesAt(hkcu, UserKey(u"New")).empty());
}

// The copy merges into a key that is already there. Copies is in both keys and the old 5 replaces
// the new 1, while OnlyNew stays at 7 because the target is not cleared first.
TEST_F(RenameUserKeyTest, ExistingNewKeyKeepsItsOwnAndTakesTheOldData) {
  registry.SetDwordAt(hkcu, UserKey(u"New"), u"Copies", 1);
  registry.SetDwordAt(hkcu, UserKey(u"New"), u"OnlyNew", 7);
  registry.SetDwordAt(hkcu, UserKey(u"Old"), u"Copies", 5);
  registry.SetDwordAt(hkcu, UserKey(u"Old"), u"OnlyOld", 9);

  EXPECT_TRUE(RenamePrinterUserKey(registry, u"Old", u"New"));

  EXPECT_EQ(registry.GetDwordAt(hkcu, UserKey(u"New"), u"Copies"), 5u);
  EXPECT_EQ(registry.GetDwordAt(hkcu, UserKey(u"New"), u"OnlyNew"), 7u);
  EXPECT_EQ(registry.GetDwordAt(hkcu, UserKey(u"New"), u"OnlyOld"), 9u);
  EXPECT_FALSE(registry.KeyExists(hkcu, UserKey(u"Old")));
}

// Key names ignore case: both names are the one key, whose settings must
// come through untouched.
TEST_F(RenameUserKeyTest, CaseOnlyRenameKeepsTheKeyIntact) {
  registry.SetDwordAt(hkcu, UserKey(u"Office Printer"), u"Copies", 2);
  registry.SetDwordAt(hkcu, UserKey(u"Office Printer") + u"\\Sub", u"Inner", 8);

  EXPECT_TRUE(RenamePrinterUserKey(registry, u"Office Printer", u"OFFICE printer"));

  // Read back in a third spelling, neither the old name nor the new, so the lookup itself relies
  // on the registry ignoring case.
  EXPECT_EQ(registry.GetDwordAt(hkcu, UserKey(u"office printer"), u"Copies"), 2u)
      << registry.Dump();
  EXPECT_EQ(registry.GetDwordAt(hkcu, UserKey(u"office printer") + u"\\Sub", u"Inner"), 8u);
  // Source and target are one key here, so emptying the old key after a copy would destroy the
  // only settings there are. The reads above show that they survived; these two lines also pin
  // that no delete was attempted.
  EXPECT_TRUE(registry.CallsOf("DeleteTree").empty());
  EXPECT_TRUE(registry.CallsOf("DeleteEmptyKey").empty());
}

// Which names the registry takes for one key decides between leaving the
// key alone and moving it, in every script the registry folds.
TEST_F(RenameUserKeyTest, SamenessOfNamesFollowsTheRegistry) {
  struct Case {
    const char* what;
    std::u16string oldName;
    std::u16string newName;
    // True when both names lead to one key. The expectations turn on it: if true, the old name
    // still resolves and no CopyTree is recorded; if false, the old key is gone and a copy was
    // made.
    bool sameKey;
  };
  // Folding maps one character to one character, so U+00DF never equals the two letters ss, and
  // U+03C2 stays apart from U+03C3. That is why the Greek word that counts as the same key ends in
  // U+03C2 in both spellings. The Latin Extended-A row changes case in both directions, so folding
  // just one of the two names would not match them.
  const Case cases[] = {
      {"Latin-1", u"Caf\u00e9 Drucker", u"CAF\u00c9 DRUCKER", true},
      {"Latin Extended-A", u"\u0141\u00f3d\u017a", u"\u0142\u00d3D\u0179", true},
      {"Greek", u"\u0395\u03ba\u03c4\u03c5\u03c0\u03c9\u03c4\u03b7\u03c2",
       u"\u0395\u039a\u03a4\u03a5\u03a0\u03a9\u03a4\u0397\u03c2", true},
      {"Cyrillic", u"\u041f\u0440\u0438\u043d\u0442\u0435\u0440 \u0451",
       u"\u041f\u0420\u0418\u041d\u0422\u0415\u0420 \u0401", true},
      {"sharp s against ss: two keys", u"Stra\u00dfe", u"Strasse", false},
      {"Greek final sigma against sigma: two keys", u"\u03a3\u03c2", u"\u03a3\u03c3", false},
      {"Greek accented letters", u"\u03ae\u03cc", u"\u0389\u038c", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new registry for each row, so that keys left by one row cannot satisfy the checks of the
    // next.
    FakeRegistry reg;
    reg.SetDwordAt(hkcu, UserKey(c.oldName), u"Copies", 2);
    reg.SetDwordAt(hkcu, UserKey(c.oldName) + u"\\Sub", u"Inner", 8);

    EXPECT_TRUE(RenamePrinterUserKey(reg, c.oldName.c_str(), c.newName.c_str()));

    // The settings are under the new name either way.
    EXPECT_EQ(reg.GetDwordAt(hkcu, UserKey(c.newName), u"Copies"), 2u) << reg.Dump();
    EXPECT_EQ(reg.GetDwordAt(hkcu, UserKey(c.newName) + u"\\Sub", u"Inner"), 8u) << reg.Dump();
    // A second key is moved out of the way; one key is left alone.
    EXPECT_EQ(reg.KeyExists(hkcu, UserKey(c.oldName)), c.sameKey) << reg.Dump();
    EXPECT_EQ(reg.CallsOf("CopyTree").empty(), c.sameKey);
    EXPECT_EQ(reg.OpenHandleCount(), 0u);
  }
}

// An empty name at either end names the product key itself, and a name with
// a backslash a path: the move is refused before any key is opened, and
// every printer's settings stay.
TEST_F(RenameUserKeyTest, NameOfNoSingleKeyIsRefusedAndTouchesNothing) {
  struct Case {
    const char* what;
    std::u16string oldName;
    std::u16string newName;
  };
  const Case cases[] = {
      {"empty old name", u"", u"New"},
      {"empty new name", u"Old", u""},
      {"both empty", u"", u""},
      {"old name a backslash", u"\\", u"New"},
      {"new name a path", u"Old", u"Other\\New"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeRegistry reg;
    // Old gives the rows with a bad new name something to lose. Other is a neighbour that a delete
    // at the product key would take along, and it is also the first part of the path in the last
    // row.
    reg.SetDwordAt(hkcu, UserKey(u"Old"), u"Copies", 4);
    reg.SetDwordAt(hkcu, UserKey(u"Other"), u"Copies", 6);
    // Drops whatever the seeding recorded, so that the empty log expected below speaks of the
    // rename alone.
    reg.ClearCalls();

    EXPECT_FALSE(RenamePrinterUserKey(reg, c.oldName.c_str(), c.newName.c_str()));

    EXPECT_TRUE(reg.Calls().empty()) << reg.Dump();
    EXPECT_EQ(reg.GetDwordAt(hkcu, UserKey(u"Old"), u"Copies"), 4u) << reg.Dump();
    EXPECT_EQ(reg.GetDwordAt(hkcu, UserKey(u"Other"), u"Copies"), 6u) << reg.Dump();
    EXPECT_FALSE(reg.KeyExists(hkcu, UserKey(u"New")));
  }
}

// What each failing step leaves behind, and that it reports failure.
TEST_F(RenameUserKeyTest, FailingStepsReportZeroAndLeaveTheirState) {
  struct Case {
    const char* what;
    const char* op;
    std::u16string subject;
    bool oldExists;    // afterwards
    bool oldHasValue;  // afterwards
    bool newExists;    // afterwards
    bool newHasValue;  // afterwards
  };
  const std::u16string oldPath = u"HKCU\\" + UserKey(u"Old");
  const std::u16string newPath = u"HKCU\\" + UserKey(u"New");
  const std::u16string basePath = u"HKCU\\" + std::u16string(kProductKeyPath);
  // The rows follow the order of the steps: open the old key, open the new one, copy, then open
  // the base key. A failed copy leaves the new key created but without the value. By the time the
  // base key is opened the old key has been emptied, so it still exists without its value and the
  // new key holds the data.
  const Case cases[] = {
      {"old key cannot be opened", "CreateKey", oldPath, true, true, false, false},
      {"new key cannot be opened", "CreateKey", newPath, true, true, false, false},
      {"copy fails", "CopyTree", u"", true, true, true, false},
      {"base key cannot be opened", "CreateKey", basePath, true, false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeRegistry reg;
    reg.SetDwordAt(hkcu, UserKey(u"Old"), u"Copies", 4);
    // Fails every matching call, not just the first, so a second attempt at the same step could
    // not hide the failure.
    reg.Failures().Fail(c.op, c.subject, kErrorAccessDenied, FailureInjector::kAlways);

    EXPECT_FALSE(RenamePrinterUserKey(reg, u"Old", u"New"));

    EXPECT_EQ(reg.KeyExists(hkcu, UserKey(u"Old")), c.oldExists) << reg.Dump();
    // A missing key and a missing value both read as no value, so KeyExists is checked separately
    // to tell an emptied key from a removed one.
    EXPECT_EQ(reg.GetDwordAt(hkcu, UserKey(u"Old"), u"Copies").has_value(), c.oldHasValue)
        << reg.Dump();
    EXPECT_EQ(reg.KeyExists(hkcu, UserKey(u"New")), c.newExists) << reg.Dump();
    EXPECT_EQ(reg.GetDwordAt(hkcu, UserKey(u"New"), u"Copies").has_value(), c.newHasValue)
        << reg.Dump();
    EXPECT_EQ(reg.OpenHandleCount(), 0u) << reg.Dump();
  }
}

// The old key is opened before the new one and is created by that, so a failure at the new key
// leaves behind an old key that did not exist before the call.
TEST_F(RenameUserKeyTest, MissingOldKeyIsCreatedWhenTheNewOneCannotBe) {
  registry.Failures().Fail("CreateKey", u"HKCU\\" + UserKey(u"New"), kErrorAccessDenied,
                           FailureInjector::kAlways);
  EXPECT_FALSE(RenamePrinterUserKey(registry, u"Old", u"New"));
  EXPECT_TRUE(registry.KeyExists(hkcu, UserKey(u"Old")));
  EXPECT_FALSE(registry.KeyExists(hkcu, UserKey(u"New")));
}

// Emptying the old key and removing it are not checked: the move stands.
TEST_F(RenameUserKeyTest, LeftoversInTheOldKeyDoNotUndoTheMove) {
  registry.SetDwordAt(hkcu, UserKey(u"Old"), u"Copies", 4);
  // DeleteTree is what empties the old key. Failing it also stops the later removal, which takes
  // only an empty key, so one injected failure covers both steps and Copies ends up as 4 under
  // both names.
  registry.Failures().Fail("DeleteTree", u"", kErrorAccessDenied, FailureInjector::kAlways);

  EXPECT_TRUE(RenamePrinterUserKey(registry, u"Old", u"New"));
  EXPECT_EQ(registry.GetDwordAt(hkcu, UserKey(u"New"), u"Copies"), 4u);
  // Not empty, so not removed.
  EXPECT_EQ(registry.GetDwordAt(hkcu, UserKey(u"Old"), u"Copies"), 4u);
}

}  // namespace
}  // namespace qv
