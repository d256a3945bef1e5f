// The start-up entry clean-up: the entry text, the command's text, and the
// scan of the two Run keys.
#include "channels/start_up_entries.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/registry_paths.h"
#include "common/service_health_layout.h"
#include "platform/fake/fake_registry.h"

namespace qv {
namespace {

// Checks the clean-up of start-up entries, from its text rules up to whole scans of the registry.
// The text, folder and access rules are tried as tables of cases on plain values. The scans run on
// a registry double: RunKeyScanTest plants entries, calls RemoveStartUpEntries and compares the
// value names that are left. An entry goes only when its derived text equals the command's text,
// letter case aside, and that program lies in a trusted folder. ReadTrustedFolders, which gathers
// such folders, is tested on registries of its own.
std::string Narrow(std::u16string_view s) {
  std::string out;
  for (char16_t c : s) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

struct EntryCase {
  const char* what;
  std::u16string entry;
  std::optional<std::u16string> program;  // nullopt: never compared
};

TEST(DeriveEntryText, FollowsTheQuotingAndWhiteSpaceRules) {
  const EntryCase cases[] = {
      {"quoted path with arguments", u"\"C:\\App\\ui.exe\" -min /tray", u"C:\\App\\ui.exe"},
      {"blanks inside the quotes are dropped, case kept", u"\"  c:\\APP\\Ui.exe  \" -x",
       u"c:\\APP\\Ui.exe"},
      {"bare path with trailing blanks", u"C:\\App\\ui.exe   ", u"C:\\App\\ui.exe"},
      {"bare path with arguments keeps them", u"C:\\App\\ui.exe -min", u"C:\\App\\ui.exe -min"},
      {"only blanks and quotes", u"  \" \"\"  \"", std::nullopt},
      {"unclosed quote keeps the trailing blanks", u"\"C:\\App\\ui.exe  ", u"C:\\App\\ui.exe  "},
      {"tabs and line breaks count as white space", u"\t\r\n\"C:\\App\\ui.exe\t\"\t-a",
       u"C:\\App\\ui.exe"},
      {"vertical tab and form feed trailing a bare path", u"\tC:\\App\\ui.exe\v\f",
       u"C:\\App\\ui.exe"},
      {"empty entry", u"", std::nullopt},
      {"blanks before the opening quote", u"   \"C:\\A B\\ui.exe\"", u"C:\\A B\\ui.exe"},
      {"a quote inside a bare path is kept", u"C:\\My\"App\\ui.exe ", u"C:\\My\"App\\ui.exe"},
      {"blank after a quote is skipped too", u"\" \"C:\\App\\ui.exe\"", u"C:\\App\\ui.exe"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::optional<std::u16string_view> got = DeriveEntryText(c.entry);
    // Stops the test on a mismatch, so that inside the if below both optionals are known to hold a
    // value.
    ASSERT_EQ(got.has_value(), c.program.has_value());
    if (got) {
      EXPECT_EQ(std::u16string(*got), *c.program)
          << "got \"" << Narrow(*got) << "\" for \"" << Narrow(c.entry) << "\"";
    }
  }
}

// Lays the text out as UTF-16 with the low byte first. Extra bytes keep the filler 0xAB, which is
// not zero, so a stray byte cannot pass for part of a NUL: Bytes(u"A", 1) gives 41 00 AB.
std::vector<uint8_t> Bytes(std::u16string_view text, size_t extraBytes = 0) {
  std::vector<uint8_t> out(text.size() * 2 + extraBytes, 0xAB);
  for (size_t i = 0; i < text.size(); ++i) {
    out[2 * i] = static_cast<uint8_t>(text[i] & 0xFF);
    out[2 * i + 1] = static_cast<uint8_t>(text[i] >> 8);
  }
  return out;
}

TEST(NoAutoRunText, TakesTheDataUpToItsNulLessTheLastCharacterWithoutOne) {
  // The size is in bytes and only whole characters count. Nine characters without a NUL give
  // eight, and three bytes hold one whole character, which is then dropped as the last. The
  // literals with a NUL inside are built with an explicit length, since construction from a bare
  // pointer would stop at the first NUL.
  struct Case {
    const char* what;
    std::vector<uint8_t> data;
    std::u16string text;
  } cases[] = {
      {"with its NUL", Bytes(std::u16string(u"C:\\ui.exe") + u'\0'), u"C:\\ui.exe"},
      {"without a NUL the last character is lost", Bytes(u"C:\\ui.exe"), u"C:\\ui.ex"},
      {"odd size with NUL: the stray byte is ignored",
       Bytes(std::u16string(u"C:\\ui.exe") + u'\0', 1), u"C:\\ui.exe"},
      {"odd size without NUL", Bytes(u"C:\\ui.exe", 1), u"C:\\ui.ex"},
      {"NUL in the middle", Bytes(std::u16string(u"ab\0cd\0", 6)), u"ab"},
      {"four bytes: one character and NUL", Bytes(std::u16string(u"A\0", 2)), u"A"},
      {"four bytes without NUL", Bytes(u"AB"), u"A"},
      {"three bytes give the empty text", Bytes(u"A", 1), u""},
      {"two bytes", Bytes(u"A"), u""},
      {"no data", {}, u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // For the case without data the vector's pointer may be null, so a size of zero must be
    // handled without reading through it.
    EXPECT_EQ(NoAutoRunText(c.data.data(), static_cast<uint32_t>(c.data.size())), c.text);
  }
}

// Both Run keys in a registry double, with the worker's buffers.
class RunKeyScanTest : public ::testing::Test {
 protected:
  // Both keys exist but are empty when a test starts. A test that needs one of them missing has to
  // use a registry of its own.
  void SetUp() override {
    registry.CreateKeyPath(HkeyLocalMachine(), kRunKeyWow64Path);
    registry.CreateKeyPath(HkeyLocalMachine(), kRunKeyPath);
  }
  // Runs after each test of the fixture, so a scan that leaves a key open on an early exit fails
  // there, even if the entries came out right.
  void TearDown() override { EXPECT_EQ(registry.OpenHandleCount(), 0u) << registry.Dump(); }

  void Entry(const char16_t* key, std::u16string_view name, std::u16string_view data,
             uint32_t type = kRegSz) {
    registry.SetStringAt(HkeyLocalMachine(), key, name, data, type);
  }
  // The scan gets the two buffers as bare pointers without sizes, so they must be as large as the
  // shared layout constants say.
  void Remove(std::u16string_view text) {
    RemoveStartUpEntries(registry, std::u16string(text), trusted, name.get(), data.get());
  }
  std::vector<std::u16string> EntriesOf(const char16_t* key) {
    return registry.ValueNamesAt(HkeyLocalMachine(), key);
  }
  // Builds the subject by which the double names keys and values. A logged DeleteValue call
  // carries the key's path alone, while a failure injected for DeleteValue is matched with the
  // value's name appended.
  static std::u16string Full(const char16_t* key, std::u16string_view name = {}) {
    std::u16string path = u"HKLM\\";
    path += key;
    if (!name.empty()) {
      path += u'\\';
      path += name;
    }
    return path;
  }

  FakeRegistry registry;
  std::vector<std::u16string> trusted{u"C:\\App"};
  // Allocated without initialisation, so the scan must not rely on what either buffer holds before
  // it has read a value into it.
  std::unique_ptr<char16_t[]> name{new char16_t[kValueNameChars]};
  std::unique_ptr<char16_t[]> data{new char16_t[kValueDataChars]};
};

using Names = std::vector<std::u16string>;

// Quoted, OtherCase and Blanks are neighbours that all match. Deleting a value moves the later
// ones down by one index, so a scan that stepped on after a deletion would miss OtherCase.
TEST_F(RunKeyScanTest, DeletesEveryMatchingEntryIncludingNeighboursAndKeepsTheRest) {
  Entry(kRunKeyPath, u"Before", u"C:\\Other\\tool.exe");
  Entry(kRunKeyPath, u"Quoted", u"\"C:\\App\\ui.exe\" -min");
  Entry(kRunKeyPath, u"OtherCase", u"\"  c:\\app\\UI.EXE \"");
  Entry(kRunKeyPath, u"Blanks", u"C:\\App\\ui.exe   ");
  Entry(kRunKeyPath, u"WithArgs", u"C:\\App\\ui.exe -min");
  Entry(kRunKeyPath, u"Expand", u"\"C:\\App\\ui.exe\"", kRegExpandSz);
  // Yields no program text at all, so it is passed over whatever the command names.
  Entry(kRunKeyPath, u"OnlyQuotes", u" \"\" ");
  Remove(u"C:\\App\\ui.exe");
  EXPECT_EQ(EntriesOf(kRunKeyPath), (Names{u"Before", u"WithArgs", u"OnlyQuotes"}))
      << registry.Dump();
}

TEST_F(RunKeyScanTest, ScansTheWow6432NodeKeyFirstThenTheNativeOne) {
  // Planted before the Wow entry, so the order of deletions checked below comes from the scan and
  // not from the order of planting.
  Entry(kRunKeyPath, u"Native", u"C:\\App\\ui.exe");
  Entry(kRunKeyWow64Path, u"Wow", u"\"C:\\App\\ui.exe\"");
  Remove(u"c:\\app\\ui.exe");
  EXPECT_TRUE(EntriesOf(kRunKeyPath).empty());
  EXPECT_TRUE(EntriesOf(kRunKeyWow64Path).empty());
  std::vector<std::u16string> deleted;
  for (const auto& call : registry.CallsOf("DeleteValue")) deleted.push_back(call.subject);
  EXPECT_EQ(deleted, (Names{Full(kRunKeyWow64Path), Full(kRunKeyPath)}));
  // The count is asserted first, since the loop below would pass without checking anything if no
  // call had been logged. Read and write access are both needed, as the same handle serves to
  // enumerate and to delete.
  ASSERT_EQ(registry.CallsOf("OpenKey").size(), 2u);
  for (const auto& call : registry.CallsOf("OpenKey")) EXPECT_EQ(call.access, kKeyReadWrite);
}

TEST_F(RunKeyScanTest, AKeyThatCannotBeOpenedIsSkipped) {
  Entry(kRunKeyWow64Path, u"Wow", u"C:\\App\\ui.exe");
  Entry(kRunKeyPath, u"Native", u"C:\\App\\ui.exe");
  // Only the first key scanned is made to fail. Its matching entry stays, and the entry in the
  // second key must still go, which shows that the error does not end the whole clean-up.
  registry.Failures().Fail("OpenKey", Full(kRunKeyWow64Path), kErrorAccessDenied);
  Remove(u"C:\\App\\ui.exe");
  EXPECT_EQ(EntriesOf(kRunKeyWow64Path), (Names{u"Wow"}));
  EXPECT_TRUE(EntriesOf(kRunKeyPath).empty());
}

TEST_F(RunKeyScanTest, AMissingKeyIsSkipped) {
  // SetUp has already made both keys in the fixture's registry, so this test needs a fresh one
  // that holds the native key alone.
  FakeRegistry only;
  only.SetStringAt(HkeyLocalMachine(), kRunKeyPath, u"Native", u"C:\\App\\ui.exe");
  RemoveStartUpEntries(only, u"C:\\App\\ui.exe", trusted, name.get(), data.get());
  EXPECT_TRUE(only.ValueNamesAt(HkeyLocalMachine(), kRunKeyPath).empty());
  // The scan must open keys without creating them, or a clean-up would leave an empty key behind.
  EXPECT_FALSE(only.KeyExists(HkeyLocalMachine(), kRunKeyWow64Path));
  // TearDown looks at the fixture's registry only, so the handles of this one are counted here.
  EXPECT_EQ(only.OpenHandleCount(), 0u);
}

TEST_F(RunKeyScanTest, AnEntryOverOneMebibyteEndsTheScanOfItsKeyOnly) {
  Entry(kRunKeyWow64Path, u"First", u"C:\\App\\ui.exe");
  // One character more than the data buffer's limit, and an even size, so that only the length can
  // be what stops the scan.
  std::vector<uint8_t> big(kValueDataBytes + 2, 0x41);
  registry.SetValueAt(HkeyLocalMachine(), kRunKeyWow64Path, u"Big", kRegSz, big.data(), big.size());
  Entry(kRunKeyWow64Path, u"AfterBig", u"C:\\App\\ui.exe");
  Entry(kRunKeyPath, u"Native", u"C:\\App\\ui.exe");
  Remove(u"C:\\App\\ui.exe");
  // First had been deleted before Big was reached. AfterBig would match as well but stays, because
  // the scan of this key ended at Big, while the other key is still scanned in full.
  EXPECT_EQ(EntriesOf(kRunKeyWow64Path), (Names{u"Big", u"AfterBig"}));
  EXPECT_TRUE(EntriesOf(kRunKeyPath).empty());
}

TEST_F(RunKeyScanTest, AnEntryWhoseDeletionFailsIsSteppedOverNotRetriedForever) {
  Entry(kRunKeyPath, u"Stuck", u"C:\\App\\ui.exe");
  Entry(kRunKeyPath, u"Next", u"C:\\App\\ui.exe");
  // The failure is permanent, so a scan that tried the same index again after an error would never
  // finish.
  registry.Failures().Fail("DeleteValue", Full(kRunKeyPath, u"Stuck"), kErrorAccessDenied,
                           FailureInjector::kAlways);
  Remove(u"C:\\App\\ui.exe");
  EXPECT_EQ(EntriesOf(kRunKeyPath), (Names{u"Stuck"}));
  // One failed attempt on Stuck and one successful attempt on Next. A third call would mean that
  // an entry had been tried twice.
  EXPECT_EQ(registry.CallsOf("DeleteValue").size(), 2u);
}

TEST_F(RunKeyScanTest, EntryDataIsReadUpToItsFirstNulWhateverItsType) {
  // The length is spelled out to carry the inner NUL: 13 characters of path, the NUL and 6 of tail
  // make 20. Only the 13 before the NUL are compared, so the entry matches in spite of its tail
  // and its binary type.
  const std::u16string withTail(u"C:\\App\\ui.exe\0 -junk", 20);
  registry.SetValueAt(HkeyLocalMachine(), kRunKeyPath, u"Binary", kRegBinary, withTail.data(),
                      withTail.size() * 2);
  // No NUL at all: the whole data counts.
  const std::u16string bare(u"C:\\App\\ui.exe");
  // Stored as 26 bytes with no terminator. Unlike the command's text in NoAutoRunText, an entry
  // does not lose its last character here. If it did, the text would end in "ui.ex" and the entry
  // would stay.
  registry.SetValueAt(HkeyLocalMachine(), kRunKeyPath, u"NoNul", kRegSz, bare.data(),
                      bare.size() * 2);
  Remove(u"C:\\App\\ui.exe");
  EXPECT_TRUE(EntriesOf(kRunKeyPath).empty()) << registry.Dump();
}

TEST_F(RunKeyScanTest, TheEmptyTextMatchesNothing) {
  Entry(kRunKeyPath, u"Empty", u"");
  Entry(kRunKeyPath, u"Quotes", u"\"\"");
  Entry(kRunKeyPath, u"App", u"C:\\App\\ui.exe");
  // The first two entries derive no text, which must not count as equal to an empty command.
  // Otherwise an empty command would delete every blank entry.
  Remove(u"");
  EXPECT_EQ(EntriesOf(kRunKeyPath).size(), 3u);
}

// --- Trusted folders ------------------------------------------------------------

TEST(IsInTrustedFolder, ComparesFoldersAsTheFileSystemDoes) {
  struct Case {
    const char* what;
    std::u16string program;
    std::vector<std::u16string> folders;
    bool trusted;
  };
  const Case cases[] = {
      {"in the folder itself", u"C:\\App\\ui.exe", {u"C:\\App"}, true},
      {"trusted folder given with its backslash", u"C:\\App\\ui.exe", {u"C:\\App\\"}, true},
      {"letter case ignored", u"c:\\app\\UI.exe", {u"C:\\APP"}, true},
      {"letter case ignored beyond ASCII",
       u"C:\\\u041f\u0440\u043e\u0433\u0430\\ui.exe",
       {u"c:\\\u041f\u0420\u041e\u0413\u0410\\"},
       true},
      {"below the folder", u"C:\\App\\bin\\x64\\ui.exe", {u"C:\\App"}, true},
      {"a folder of a longer name is not below it", u"C:\\Apple\\ui.exe", {u"C:\\App"}, false},
      {"nor one whose name only starts alike", u"C:\\App2\\bin\\ui.exe", {u"C:\\App\\"}, false},
      {"above the folder", u"C:\\ui.exe", {u"C:\\App"}, false},
      {"elsewhere", u"C:\\Program Files\\Guard\\agent.exe", {u"C:\\App"}, false},
      {"the second folder of the list", u"D:\\Other\\ui.exe", {u"C:\\App", u"D:\\Other"}, true},
      {"a dot-dot step that leads out", u"C:\\App\\..\\Windows\\evil.exe", {u"C:\\App"}, false},
      {"a dot step", u"C:\\App\\.\\ui.exe", {u"C:\\App"}, false},
      {"forward slashes", u"C:\\App/../Windows/evil.exe", {u"C:\\App"}, false},
      {"no folder at all", u"ui.exe", {u"C:\\App"}, false},
      {"an empty trusted folder trusts nothing", u"\\\\server\\share\\ui.exe", {u"", u"\\"}, false},
      {"no trusted folders", u"C:\\App\\ui.exe", {}, false},
      {"a drive's root trusts nothing", u"C:\\Tools\\ui.exe", {u"C:\\"}, false},
      {"nor a share's root", u"\\\\srv\\pub\\ui.exe", {u"\\\\srv\\pub\\"}, false},
      {"a folder on a share does", u"\\\\srv\\pub\\ui\\ui.exe", {u"\\\\srv\\pub\\ui"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(IsInTrustedFolder(c.program, c.folders), c.trusted) << Narrow(c.program);
  }
}

// Builds the REG_MULTI_SZ layout, with a NUL after each item and one more at the end. An empty
// item in the middle therefore produces two NULs in a row, which look like the end of the list
// although more items follow.
std::vector<uint8_t> MultiSz(const std::vector<std::u16string>& items) {
  std::u16string joined;
  for (const auto& item : items) {
    joined += item;
    joined.push_back(u'\0');
  }
  joined.push_back(u'\0');
  std::vector<uint8_t> bytes(joined.size() * 2);
  std::memcpy(bytes.data(), joined.data(), bytes.size());
  return bytes;
}

TEST(IsRootFolder, DrivesSharesAndVolumesWithNothingBelowThem) {
  struct Case {
    std::u16string folder;
    bool root;
  };
  const Case cases[] = {
      {u"C:", true},
      {u"C:\\", true},
      {u"c:\\\\", true},
      {u"\\", true},
      {u"\\\\server\\share", true},
      {u"\\\\server\\share\\", true},
      {u"\\\\server", true},
      {u"\\\\\\server\\\\share", true},
      {u"//server/share", true},
      {u"\\\\?\\C:\\", true},
      {u"\\\\.\\C:", true},
      {u"\\\\?\\Volume{6a1f3b52-0000-0000-0000-100000000000}\\", true},
      {u"\\\\?\\UNC\\server\\share\\", true},
      {u"\\\\?\\unc\\server\\share", true},
      {u"C:\\App", false},
      {u"C:\\App\\", false},
      {u"\\\\server\\share\\App", false},
      {u"\\\\?\\C:\\App", false},
      {u"\\\\?\\UNC\\server\\share\\App", false},
      {u"\\Windows", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsRootFolder(c.folder), c.root) << Narrow(c.folder);
  }
}

// The object manager's names for the same volumes and shares: a volume
// device, a disk's partition and a redirector's share, reached directly or
// through the global root, are roots; a folder on one is not.
TEST(IsRootFolder, NtDeviceRootsAreRoots) {
  struct Case {
    std::u16string folder;
    bool root;
  };
  const Case cases[] = {
      {u"\\Device\\HarddiskVolume3", true},
      {u"\\Device\\HarddiskVolume3\\", true},
      {u"\\device\\harddiskvolume3", true},
      {u"\\Device", true},
      {u"\\Device\\", true},
      {u"\\Device\\Harddisk0\\Partition2", true},
      {u"\\Device\\Harddisk0\\Partition2\\", true},
      {u"\\Device\\HarddiskVolumeShadowCopy7\\", true},
      {u"\\Device\\Mup\\server\\share", true},
      {u"\\Device\\Mup\\server\\share\\", true},
      {u"\\Device\\Mup\\server", true},
      {u"\\Device\\Mup\\;LanmanRedirector\\;Z:000000000002c5a1\\server\\share", true},
      {u"\\Device\\LanmanRedirector\\server\\share", true},
      {u"\\\\?\\GLOBALROOT\\Device\\HarddiskVolume3", true},
      {u"\\\\?\\GLOBALROOT\\Device\\HarddiskVolume3\\", true},
      {u"\\\\?\\globalroot\\device\\harddiskvolume3\\", true},
      {u"\\\\.\\GLOBALROOT\\Device\\HarddiskVolume3", true},
      {u"\\??\\GLOBALROOT\\Device\\HarddiskVolume3\\", true},
      {u"\\\\?\\GLOBALROOT\\Device\\Mup\\server\\share", true},
      {u"\\\\?\\GLOBALROOT\\Device\\Harddisk0\\Partition2\\", true},
      {u"\\\\?\\GLOBALROOT", true},
      {u"\\\\?\\GLOBALROOT\\??\\C:\\", true},
      {u"\\\\?\\GLOBALROOT\\DosDevices\\C:", true},
      {u"\\\\?\\GLOBALROOT\\GLOBAL??\\C:\\", true},
      {u"\\\\?\\GLOBALROOT\\??\\UNC\\server\\share", true},
      {u"\\Device\\HarddiskVolume3\\App", false},
      {u"\\Device\\HarddiskVolume3\\Program Files\\TallyLantern", false},
      {u"\\Device\\Harddisk0\\Partition2\\App", false},
      {u"\\Device\\Mup\\server\\share\\App", false},
      {u"\\Device\\Mup\\;LanmanRedirector\\server\\share\\App", false},
      {u"\\\\?\\GLOBALROOT\\Device\\HarddiskVolume3\\App", false},
      {u"\\\\?\\GLOBALROOT\\??\\C:\\App", false},
      {u"\\\\?\\GLOBALROOT\\??\\UNC\\server\\share\\App", false},
      {u"C:\\Device\\HarddiskVolume3", false},
      {u"\\Devices\\HarddiskVolume3", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsRootFolder(c.folder), c.root) << Narrow(c.folder);
  }
}

constexpr char16_t kSystem[] = u"S-1-5-18";
constexpr char16_t kAdministrators[] = u"S-1-5-32-544";
constexpr char16_t kUsers[] = u"S-1-5-32-545";
constexpr char16_t kEveryone[] = u"S-1-1-0";
constexpr char16_t kAuthenticatedUsers[] = u"S-1-5-11";
// A placeholder that Windows replaces with the creator's own identity when an entry is inherited.
// It is therefore harmless to the key itself if the entry applies to subkeys only.
constexpr char16_t kCreatorOwner[] = u"S-1-3-0";
constexpr char16_t kTrustedInstaller[] =
    u"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";
// The S-1-5-21 form belongs to accounts of a machine or domain, so this stands for a single
// account and not for a built-in group.
constexpr char16_t kSomeUser[] = u"S-1-5-21-1004336348-1177238915-682003330-1001";

// The access an administrator's key has, with one entry more.
KeyAccess With(KeyAccessEntry entry, std::u16string owner = kAdministrators) {
  // Going by the cases below, an entry consists of whether it allows, whether it applies to
  // subkeys only, the access mask and the trustee's SID.
  KeyAccess access = FakeRegistry::DefaultKeyAccess();
  access.owner = std::move(owner);
  access.entries.push_back(std::move(entry));
  return access;
}

TEST(IsAdministratorsOnly, NoOneButTheSystemAndTheAdministratorsMayChangeTheKey) {
  struct Case {
    const char* what;
    KeyAccess access;
    bool safe;
  };
  // Only the flag is changed and the default entries stay in place, so the refusal must come from
  // the missing list. Windows grants everyone full access to an object without a DACL.
  KeyAccess noList = FakeRegistry::DefaultKeyAccess();
  noList.daclPresent = false;
  // What counts is who could change the key, now or by a further step. The right to change
  // permissions or take ownership is refused like the right to set values, since its holder can
  // grant himself the rest. A user as owner is refused even with read access only, because an
  // owner may rewrite the permissions. Entries that deny, or that reach subkeys only, give nobody
  // access to this key.
  const Case cases[] = {
      {"as an administrator makes it", FakeRegistry::DefaultKeyAccess(), true},
      {"owned by the system", With({true, false, kKeyRead, kUsers}, kSystem), true},
      {"the trusted installer may change it", With({true, false, kKeyAllAccess, kTrustedInstaller}),
       true},
      {"creator owner for subkeys only", With({true, true, kKeyAllAccess, kCreatorOwner}), true},
      {"an entry that denies", With({false, false, kKeyAllAccess, kEveryone}), true},
      {"owned by a user", With({true, false, kKeyRead, kUsers}, kSomeUser), false},
      {"users may set values", With({true, false, kKeySetValue, kUsers}), false},
      {"users may create subkeys", With({true, false, kKeyCreateSubKey, kUsers}), false},
      {"everyone may change the permissions", With({true, false, 0x00040000, kEveryone}), false},
      {"authenticated users may take it", With({true, false, 0x00080000, kAuthenticatedUsers}),
       false},
      {"a user may write through a generic right", With({true, false, 0x40000000, kSomeUser}),
       false},
      {"an entry whose trustee cannot be read", With({true, false, 0x10000000, u""}), false},
      {"no access list at all", noList, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsAdministratorsOnly(c.access), c.safe) << c.what;
  }
}

TEST(ReadTrustedFolders, TheProgramDirectoryAndTheListOfTheServicesOwnKey) {
  // Applies to the key that holds the list. The program directory does not come from that key, so
  // it stays trusted in all three situations unless it is a root itself.
  enum class Key { kSafe, kWritableByUsers, kUnreadableSecurity };
  struct Case {
    const char* what;
    std::u16string programDirectory;
    std::optional<uint32_t> type;  // of "NoAutoRunFolders"; nullopt: absent
    std::vector<std::u16string> listed;
    Key key;
    // Compared in order: the program directory first, exactly as given with its backslash, then
    // the listed folders as they stand in the value.
    std::vector<std::u16string> folders;
    uint32_t state;
  };
  const std::vector<std::u16string> listed = {u"C:\\UI", u"", u"D:\\Other\\"};
  // The state tells why folders are missing, and does not mean that none were taken: with C:\,
  // D:\Tools and \\srv\pub listed, D:\Tools is trusted and the state still reports the refused
  // roots. A key that users may write is reported only if it holds a list. Without one the state
  // is the same as for an absent list.
  const Case cases[] = {
      {"directory and the list (empty items skipped)",
       u"C:\\Svc\\",
       kRegMultiSz,
       listed,
       Key::kSafe,
       {u"C:\\Svc\\", u"C:\\UI", u"D:\\Other\\"},
       kTrustedFoldersTaken},
      {"no list",
       u"C:\\Svc\\",
       std::nullopt,
       listed,
       Key::kSafe,
       {u"C:\\Svc\\"},
       kTrustedFoldersNone},
      {"a list of another type counts for nothing",
       u"C:\\Svc\\",
       kRegSz,
       listed,
       Key::kSafe,
       {u"C:\\Svc\\"},
       kTrustedFoldersMalformed},
      {"no directory",
       u"",
       kRegMultiSz,
       listed,
       Key::kSafe,
       {u"C:\\UI", u"D:\\Other\\"},
       kTrustedFoldersTaken},
      {"a key users may write is ignored",
       u"C:\\Svc\\",
       kRegMultiSz,
       listed,
       Key::kWritableByUsers,
       {u"C:\\Svc\\"},
       kTrustedFoldersUnsafeKey},
      {"so is one whose security cannot be read",
       u"C:\\Svc\\",
       kRegMultiSz,
       listed,
       Key::kUnreadableSecurity,
       {u"C:\\Svc\\"},
       kTrustedFoldersUnsafeKey},
      {"a key users may write without a list has nothing to ignore",
       u"C:\\Svc\\",
       std::nullopt,
       listed,
       Key::kWritableByUsers,
       {u"C:\\Svc\\"},
       kTrustedFoldersNone},
      {"drive and share roots are dropped from the list",
       u"C:\\Svc\\",
       kRegMultiSz,
       {u"C:\\", u"D:\\Tools", u"\\\\srv\\pub"},
       Key::kSafe,
       {u"C:\\Svc\\", u"D:\\Tools"},
       kTrustedFoldersRootRefused},
      {"a service folder that is a root is no trusted folder",
       u"C:\\",
       std::nullopt,
       listed,
       Key::kSafe,
       {},
       kTrustedFoldersRootRefused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeRegistry registry;
    registry.CreateKeyPath(HkeyLocalMachine(), kServiceParametersPath);
    if (c.type) {
      // The same list bytes are stored whatever the type, so in the kRegSz case the type alone
      // makes the value malformed.
      const auto bytes = MultiSz(c.listed);
      registry.SetValueAt(HkeyLocalMachine(), kServiceParametersPath, kNoAutoRunFoldersValue,
                          *c.type, bytes.data(), bytes.size());
    }
    if (c.key == Key::kWritableByUsers)
      registry.SetKeyAccessAt(HkeyLocalMachine(), kServiceParametersPath,
                              With({true, false, kKeyRead | kKeySetValue, kUsers}));
    // If the access cannot be queried, nobody can tell who may write the key, so the list is
    // dropped just as for a key that users may write.
    if (c.key == Key::kUnreadableSecurity)
      registry.Failures().Fail("GetKeyAccess", u"", kErrorAccessDenied, FailureInjector::kAlways);
    const TrustedFolders trusted = ReadTrustedFolders(registry, c.programDirectory);
    EXPECT_EQ(trusted.folders, c.folders);
    EXPECT_EQ(trusted.state, c.state);
    EXPECT_EQ(registry.OpenHandleCount(), 0u);
  }
}

TEST(ReadTrustedFolders, OnlyTheServicesParametersKeyCounts) {
  FakeRegistry registry;
  const auto bytes = MultiSz({u"C:\\Users\\me"});
  // Plants the list wherever it must not count: under the product key of both roots, under the
  // message queue key, and under the service's own path but in the current user's root, which that
  // user can write.
  for (RegKey root : {HkeyLocalMachine(), HkeyCurrentUser()})
    registry.SetValueAt(root, kProductKeyPath, kNoAutoRunFoldersValue, kRegMultiSz, bytes.data(),
                        bytes.size());
  registry.SetValueAt(HkeyLocalMachine(), kMessageQueuePath, kNoAutoRunFoldersValue, kRegMultiSz,
                      bytes.data(), bytes.size());
  registry.SetValueAt(HkeyCurrentUser(), kServiceParametersPath, kNoAutoRunFoldersValue,
                      kRegMultiSz, bytes.data(), bytes.size());
  const TrustedFolders trusted = ReadTrustedFolders(registry, u"C:\\Svc\\");
  EXPECT_EQ(trusted.folders, (Names{u"C:\\Svc\\"}));
  // "None" and not one of the refusals: the planted lists are never considered, rather than found
  // and turned down.
  EXPECT_EQ(trusted.state, kTrustedFoldersNone);
}

TEST(ReadTrustedFolders, AListLargerThanItReadsIsIgnoredBeforeAnythingIsAllocatedForIt) {
  FakeRegistry registry;
  // Each item takes 11 characters with its NUL, or 22 bytes, and there is one item for every 16
  // bytes of the limit, so the value is about 1.4 times as large as allowed.
  std::vector<std::u16string> many(kTrustedFoldersMaxBytes / 16, u"C:\\Tools\\x");
  const auto bytes = MultiSz(many);
  // Guards the premise of the test, which would prove nothing if the list fitted within the limit.
  ASSERT_GT(bytes.size(), kTrustedFoldersMaxBytes);
  registry.SetValueAt(HkeyLocalMachine(), kServiceParametersPath, kNoAutoRunFoldersValue,
                      kRegMultiSz, bytes.data(), bytes.size());
  const TrustedFolders trusted = ReadTrustedFolders(registry, u"C:\\Svc\\");
  EXPECT_EQ(trusted.folders, (Names{u"C:\\Svc\\"}));
  EXPECT_EQ(trusted.state, kTrustedFoldersMalformed);
  // Only the question for its size: its data is never read.
  EXPECT_EQ(registry.CallsOf("QueryValue").size(), 1u);
}

TEST_F(RunKeyScanTest, RemovesAMatchOnlyWhenItsProgramLiesInATrustedFolder) {
  trusted = {u"C:\\App\\", u"D:\\Other"};
  Entry(kRunKeyPath, u"Guard", u"\"C:\\Program Files\\Guard\\agent.exe\" -boot");
  Entry(kRunKeyPath, u"Apple", u"C:\\Apple\\ui.exe");
  Entry(kRunKeyPath, u"Below", u"\"D:\\Other\\bin\\ui.exe\"");
  Remove(u"C:\\Program Files\\Guard\\agent.exe");
  Remove(u"c:\\apple\\ui.exe");
  Remove(u"d:\\other\\BIN\\ui.exe");
  EXPECT_EQ(EntriesOf(kRunKeyPath), (Names{u"Guard", u"Apple"})) << registry.Dump();
}

}  // namespace
}  // namespace qv
