// Which files and folders beside the service it may trust with its rights:
// the owner and every allowing entry are weighed, and only the system, the
// administrators and the installer may change what the service runs.
#include "status/trusted_files.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/fake/fake_security.h"

namespace qv {
namespace {

// Builds security descriptors in memory and checks whom the code names as able to change or take
// away what the service runs. UntrustedWriter, UntrustedRenamer and InheritedDeleter weigh one
// ObjectSecurity against the service's account and give the offender, empty when there is none.
// WhyNotTrusted and WhyProgramNotSafe look descriptors up by path in a FakeSecurity and answer
// with a sentence. ProgramFiles() passes as it stands, so a case that alters one copy of it can
// trace the expected name to that alteration.
constexpr char16_t kSystem[] = u"S-1-5-18";
constexpr char16_t kAdmins[] = u"S-1-5-32-544";
constexpr char16_t kInstaller[] = u"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";
constexpr char16_t kUsers[] = u"S-1-5-32-545";
constexpr char16_t kAuthenticatedUsers[] = u"S-1-5-11";
constexpr char16_t kCreatorOwner[] = u"S-1-3-0";
constexpr uint32_t kFullControl = 0x1F01FF;
constexpr uint32_t kReadExecute = 0x1200A9;
// Holds the delete bit 0x10000 but not the delete-child bit 0x40: the low byte 0xBF is 1011 1111,
// with bit 6 clear. The parent cases rely on this, expecting "delete" for this mask and "delete
// child" for 0x1301FF, which adds the bit.
constexpr uint32_t kModify = 0x1301BF;
constexpr uint32_t kGenericAll = 0x10000000;

// A program folder as Windows lays it out below Program Files.
ObjectSecurity ProgramFiles() {
  ObjectSecurity s;
  s.owner = kInstaller;
  // An entry reads allow or deny, flags, mask, SID. The creator-owner entry grants everything but
  // is inherit-only, so it has no force on the folder itself.
  s.dacl = {{true, 0, kFullControl, kInstaller},
            {true, 0, kFullControl, kSystem},
            {true, 0, kFullControl, kAdmins},
            {true, 0, kReadExecute, kUsers},
            {true, kInheritOnlyAce, kGenericAll, kCreatorOwner},
            {true, 0, kReadExecute, u"S-1-15-2-1"}};
  return s;
}

TEST(TrustedFiles, OnlyTheSystemTheAdministratorsAndTheInstallerMayChangeIt) {
  struct Case {
    const char* what;
    std::function<void(ObjectSecurity&)> change;
    std::u16string writer;
  };
  const Case cases[] = {
      {"below Program Files", nullptr, u""},
      {"owned by the administrators", [](ObjectSecurity& s) { s.owner = kAdmins; }, u""},
      {"owned by a user", [](ObjectSecurity& s) { s.owner = u"S-1-5-21-1-2-3-1001"; },
       u"S-1-5-21-1-2-3-1001"},
      {"inherits modify for authenticated users (a folder below C:\\)",
       [](ObjectSecurity& s) {
         // Flag 0x10 marks the entry as inherited. It applies to this folder all the same and has
         // to count, unlike an inherit-only one.
         s.dacl.push_back({true, 0x10, kModify, kAuthenticatedUsers});
       },
       kAuthenticatedUsers},
      {"users may add files only",
       [](ObjectSecurity& s) {
         // A single write bit is enough; a comparison with the whole modify mask would miss it.
         s.dacl.push_back({true, 0, 0x2, kUsers});
       },
       kUsers},
      {"users may delete it",
       [](ObjectSecurity& s) {
         s.dacl.push_back({true, 0, 0x10000, kUsers});
       },
       kUsers},
      {"users may change its list",
       [](ObjectSecurity& s) {
         s.dacl.push_back({true, 0, 0x40000, kUsers});
       },
       kUsers},
      {"generic write for everyone",
       [](ObjectSecurity& s) {
         s.dacl.push_back({true, 0, 0x40000000, u"S-1-1-0"});
       },
       u"S-1-1-0"},
      {"a grant only for what is made inside",
       [](ObjectSecurity& s) {
         s.dacl.push_back({true, kInheritOnlyAce, kModify, kUsers});
       },
       u""},
      {"a denial weighs nothing against a grant",
       [](ObjectSecurity& s) {
         // The denial goes first, where Windows would let it override the grant behind it. The
         // users are still named: denials are not subtracted, which errs towards refusing.
         s.dacl.insert(s.dacl.begin(), {false, 0, kModify, kUsers});
         s.dacl.push_back({true, 0, kModify, kUsers});
       },
       kUsers},
      {"no access list at all",
       [](ObjectSecurity& s) {
         // A descriptor without a DACL gives everyone full access, while an empty DACL gives
         // nobody any. Clearing the entries too makes sure that the answer S-1-1-0 comes from
         // daclPresent.
         s.daclPresent = false;
         s.dacl.clear();
       },
       u"S-1-1-0"},
      {"an entry of a kind that cannot be read",
       [](ObjectSecurity& s) {
         // The empty SID stands for a holder that could not be read. The entry still counts as a
         // grant, and a fixed text takes the place of the SID.
         s.dacl.push_back({true, 0, 0xFFFFFFFF, u""});
       },
       u"an entry of unknown kind"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ObjectSecurity s = ProgramFiles();
    // The first case has no change, and calling an empty std::function would throw.
    if (c.change) c.change(s);
    // The system is trusted anyway, so passing it as the service's account exempts nobody else.
    EXPECT_EQ(UntrustedWriter(s, kSystem), c.writer);
  }
}

// The account the service runs as has its rights already: what it owns is
// as safe as what the system owns (under Wine every file is the prefix
// user's, and so is the service).
TEST(TrustedFiles, TheServicesOwnAccountIsTrusted) {
  constexpr char16_t kPrefixUser[] = u"S-1-5-21-0-0-0-1000";
  ObjectSecurity s;
  s.owner = kPrefixUser;
  s.dacl = {{true, 0, kFullControl, kSystem},
            {true, 0, kFullControl, kPrefixUser},
            {true, 0, kReadExecute, u"S-1-1-0"}};
  // One descriptor, two answers: the prefix user's ownership and full control pass while that user
  // is the service's account, and count against the file when the service runs as the system.
  EXPECT_EQ(UntrustedWriter(s, kPrefixUser), u"");
  EXPECT_EQ(UntrustedWriter(s, kSystem), kPrefixUser) << "another account's file";
  // back() is the entry for S-1-1-0, so it must stay last in the list above.
  s.dacl.back().mask = 0x1301FF;  // a folder everyone may write (chmod o+w)
  EXPECT_EQ(UntrustedWriter(s, kPrefixUser), u"S-1-1-0");
}

TEST(TrustedFiles, WhyNotTrustedNamesThePathAndWhoOrTheError) {
  FakeSecurity security;
  ObjectSecurity open = ProgramFiles();
  open.dacl.push_back({true, 0x10, kModify, kAuthenticatedUsers});
  // Folders are registered without the closing backslash and asked for with it. Both spellings
  // have to reach the same descriptor, while the message repeats the path as asked.
  security.SetFileSecurity(u"C:\\qv", open);
  security.SetFileSecurity(u"C:\\Program Files\\TallyLantern", ProgramFiles());
  EXPECT_EQ(WhyNotTrusted(security, u"C:\\qv\\"), u"C:\\qv\\ may be written by S-1-5-11");
  EXPECT_EQ(WhyNotTrusted(security, u"C:\\Program Files\\TallyLantern\\"), u"");
  EXPECT_EQ(WhyNotTrusted(security, u"C:\\nothing\\here.dll"), u"") << "nothing there: no refusal";
  // Armed after the same folder has passed, so the refusal comes from the error alone. A failed
  // query gives a text, unlike a path with nothing there.
  security.Failures().Fail("QueryFileSecurity", u"C:\\Program Files\\TallyLantern",
                           kErrorAccessDenied);
  EXPECT_EQ(WhyNotTrusted(security, u"C:\\Program Files\\TallyLantern\\"),
            u"C:\\Program Files\\TallyLantern\\ cannot be checked (error 5)");
}

// Who may take the program's folder away through its parent: the parent's
// owner, or anyone but the trusted three (and the service's account) whom
// an entry on the parent itself lets delete a child, delete the parent,
// change its list or owner. Adding files beside the folder takes nothing.
constexpr char16_t kUser[] = u"S-1-5-21-1-2-3-1001";
constexpr char16_t kService[] = u"S-1-5-21-0-0-0-1000";

TEST(TrustedFiles, WhoMayTakeAFolderAwayThroughItsParent) {
  struct Case {
    const char* what;
    std::function<void(ObjectSecurity&)> change;
    std::u16string who;
    // Tells which rule was met, so a case cannot pass with the correct SID for the wrong reason.
    std::u16string right;
  };
  const Case cases[] = {
      {"Program Files", nullptr, u"", u""},
      {"owned by a user", [](ObjectSecurity& s) { s.owner = kUser; }, kUser, u"owner"},
      {"owned by the service's own account", [](ObjectSecurity& s) { s.owner = kService; }, u"",
       u""},
      {"users delete children",
       [](ObjectSecurity& s) {
         s.dacl.push_back({true, 0, 0x40, kUsers});
       },
       kUsers, u"delete child"},
      {"everyone may write the folder (its Unix mode under Wine)",
       [](ObjectSecurity& s) {
         // 0x3 hands the entry down to files and folders, but without the inherit-only flag it
         // applies here too. The mask holds both delete and delete child, and delete child is the
         // one named.
         s.dacl.push_back({true, 0x3, 0x1301FF, u"S-1-1-0"});
       },
       u"S-1-1-0", u"delete child"},
      {"authenticated users modify it, inherited (a folder below D:\\)",
       [](ObjectSecurity& s) {
         s.dacl.push_back({true, 0x10, kModify, kAuthenticatedUsers});
       },
       kAuthenticatedUsers, u"delete"},
      {"a user may change its list",
       [](ObjectSecurity& s) {
         s.dacl.push_back({true, 0, 0x40000, kUser});
       },
       kUser, u"change permissions"},
      {"a user may take it",
       [](ObjectSecurity& s) {
         s.dacl.push_back({true, 0, 0x80000, kUser});
       },
       kUser, u"take ownership"},
      {"generic all for users",
       [](ObjectSecurity& s) {
         // The generic bit is stored without 0x40 or 0x10000 beside it, so a test of those two
         // alone would miss it.
         s.dacl.push_back({true, 0, kGenericAll, kUsers});
       },
       kUsers, u"full control"},
      {"users may add files and folders beside it",
       [](ObjectSecurity& s) {
         // Read and execute plus add file 0x2 and add folder 0x4. UntrustedWriter refuses 0x2
         // alone; on a parent it is accepted.
         s.dacl.push_back({true, 0, 0x1200A9 | 0x2 | 0x4, kUsers});
       },
       u"", u""},
      {"users modify what is made inside only",
       [](ObjectSecurity& s) {
         s.dacl.push_back({true, kInheritOnlyAce | 0x3, kModify, kUsers});
       },
       u"", u""},
      {"creator owner placeholder",
       [](ObjectSecurity& s) {
         // The flags are 0, unlike those of the creator-owner entry in ProgramFiles(), so this
         // passes because of the SID and not because of inherit-only.
         s.dacl.push_back({true, 0, kGenericAll, kCreatorOwner});
       },
       u"", u""},
      {"no access list at all",
       [](ObjectSecurity& s) {
         s.daclPresent = false;
         s.dacl.clear();
       },
       u"S-1-1-0", u"no access list"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ObjectSecurity s = ProgramFiles();
    if (c.change) c.change(s);
    const UntrustedGrant grant = UntrustedRenamer(s, kService);
    EXPECT_EQ(grant.who, c.who);
    EXPECT_EQ(grant.right, c.right);
  }
}

// The service's own program: its folder and file as the reader modules are
// weighed, then the folder's parent; the first trouble is named.
TEST(TrustedFiles, WhyProgramNotSafeWeighsTheFolderTheFileAndTheParent) {
  constexpr char16_t kProgram[] = u"D:\\Apps\\TallyLantern\\qvNADB.exe";
  ObjectSecurity userOwned = ProgramFiles();
  userOwned.owner = kUser;
  ObjectSecurity usersDeleteChildren = ProgramFiles();
  usersDeleteChildren.dacl.push_back({true, 0, 0x40, kUsers});
  struct Case {
    const char* what;
    // Listed from the outside in, while the folder is weighed before the parent. The last case has
    // trouble in all three and expects the folder's sentence.
    ObjectSecurity parent, folder, program;
    std::u16string why;
  };
  const Case cases[] = {
      {"all the administrators'", ProgramFiles(), ProgramFiles(), ProgramFiles(), u""},
      {"a folder a user made beforehand", ProgramFiles(), userOwned, ProgramFiles(),
       u"D:\\Apps\\TallyLantern\\ may be written by S-1-5-21-1-2-3-1001"},
      {"a program file a user owns", ProgramFiles(), ProgramFiles(), userOwned,
       u"D:\\Apps\\TallyLantern\\qvNADB.exe may be written by S-1-5-21-1-2-3-1001"},
      {"a parent whose children users may delete", usersDeleteChildren, ProgramFiles(),
       ProgramFiles(), u"D:\\Apps lets S-1-5-32-545 take the program's folder away (delete child)"},
      {"a parent a user owns", userOwned, ProgramFiles(), ProgramFiles(),
       u"D:\\Apps lets S-1-5-21-1-2-3-1001 take the program's folder away (owner)"},
      {"the folder comes first", usersDeleteChildren, userOwned, userOwned,
       u"D:\\Apps\\TallyLantern\\ may be written by S-1-5-21-1-2-3-1001"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeSecurity security;
    security.SetFileSecurity(u"D:\\Apps", c.parent);
    security.SetFileSecurity(u"D:\\Apps\\TallyLantern", c.folder);
    security.SetFileSecurity(kProgram, c.program);
    EXPECT_EQ(WhyProgramNotSafe(security, kProgram), c.why);
  }

  FakeSecurity security;
  security.SetFileSecurity(u"D:\\", usersDeleteChildren);
  security.SetFileSecurity(u"D:\\Apps", ProgramFiles());
  EXPECT_EQ(WhyProgramNotSafe(security, u"D:\\Apps\\qvNADB.exe"),
            u"D:\\ lets S-1-5-32-545 take the program's folder away (delete child)")
      << "a drive's root is a parent too";
  // An error on the parent must give a sentence too, not the empty text that means a pass.
  security.Failures().Fail("QueryFileSecurity", u"D:\\", kErrorAccessDenied);
  EXPECT_EQ(WhyProgramNotSafe(security, u"D:\\Apps\\qvNADB.exe"),
            u"D:\\ cannot be checked (error 5)");
}

// What a parent grants on every folder made in it: only inherited entries
// count (the folder's own are replaced when it is made the
// administrators'), and only deleting.
TEST(TrustedFiles, WhoAParentLetsDeleteTheFolder) {
  constexpr uint8_t kInherited = 0x10;
  struct Case {
    const char* what;
    AccessEntry entry;
    std::u16string who;
    std::u16string right;
  };
  // 0x1201BF is kModify less the delete bit 0x10000, so it passes although it can write. An entry
  // that cannot be read has every mask bit set and is taken to allow deleting.
  const Case cases[] = {
      {"authenticated users modify, inherited (below D:\\)",
       {true, kInherited, kModify, kAuthenticatedUsers},
       kAuthenticatedUsers,
       u"delete"},
      {"users full control, inherited",
       {true, kInherited, kGenericAll, kUsers},
       kUsers,
       u"full control"},
      {"the same grant of the folder's own", {true, 0, kModify, kAuthenticatedUsers}, u"", u""},
      {"inherited, for what is made inside only",
       {true, kInherited | kInheritOnlyAce, kModify, kUsers},
       u"",
       u""},
      {"inherited write without delete", {true, kInherited, 0x1201BF, kUsers}, u"", u""},
      {"inherited delete for the administrators", {true, kInherited, kModify, kAdmins}, u"", u""},
      {"inherited delete for the creator placeholder",
       {true, kInherited, kModify, kCreatorOwner},
       u"",
       u""},
      {"inherited delete denied", {false, kInherited, kModify, kUsers}, u"", u""},
      {"an inherited entry of a kind that cannot be read",
       {true, kInherited, 0xFFFFFFFF, u""},
       u"an entry of unknown kind",
       u"delete"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ObjectSecurity s = ProgramFiles();
    s.owner = kUser;  // the owner is not what this weighs
    // No entry of ProgramFiles() has the inherited flag, so the appended one alone decides the
    // answer.
    s.dacl.push_back(c.entry);
    const UntrustedGrant grant = InheritedDeleter(s, kService);
    EXPECT_EQ(grant.who, c.who);
    EXPECT_EQ(grant.right, c.right);
  }
}

}  // namespace
}  // namespace qv
