// Starting a file from the program's directory.
#include "status/program_directory.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/world.h"

namespace qv {
namespace {

// Runs ProgramDirectoryLauncher against the fake module list and the fake shell, and judges it by
// the ShellExecute calls the shell recorded. Each test first gives the program's path and the
// files that exist, then launches. The table walks the limit on the joined path's length and the
// need for the file to exist; the second test injects failures into the reading of the program's
// path, to show when the launcher reads it again and when it relies on what it has.
TEST(LaunchFromProgramDirectory, StartsOnlyWhatFitsAndExists) {
  const std::u16string shortDir = u"C:\\Svc\\";
  struct Case {
    const char* what;
    std::u16string programPath;
    std::u16string name;
    bool exists;
    bool started;
  };
  // A directory whose joined path with "\a.bat" takes exactly n characters.
  auto dirFor = [](size_t joinedChars) {
    // The joined length is 3 for the drive and its backslash, the d's, 1 for the closing backslash
    // and 6 for the name. For 32999 that gives 32989 d's, a directory of 32993 characters and
    // 32999 once joined.
    std::u16string dir = u"C:\\" + std::u16string(joinedChars - 3 - 1 - 6, u'd') + u"\\";
    return dir;
  };
  const std::u16string fitting = dirFor(32999);  // with terminator: 33000
  const std::u16string tooLong = dirFor(33000);  // with terminator: 33001
  const Case cases[] = {
      {"existing file", shortDir + u"p.exe", u"\\a.bat", true, true},
      {"missing file", shortDir + u"p.exe", u"\\a.bat", false, false},
      {"joined path just fits", fitting + u"p.exe", u"\\a.bat", true, true},
      {"joined path one too long", tooLong + u"p.exe", u"\\a.bat", true, false},
      {"program path fills the buffer", std::u16string(33000, u'x'), u"\\a.bat", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    World world;
    world.fake.modules.SetProgramPath(c.programPath);
    const size_t slash = c.programPath.rfind(u'\\');
    // The directory keeps its closing backslash and the name brings its own, so the expected path
    // has two in a row, as in C:\Svc\\a.bat: the join is plain concatenation. A program path
    // without a backslash leaves the name alone.
    const std::u16string joined =
        (slash == std::u16string::npos ? std::u16string() : c.programPath.substr(0, slash + 1)) +
        c.name;
    if (c.exists) world.fake.shell.AddFile(joined);
    ProgramDirectoryLauncher launcher(world.fake.modules, world.fake.shell, world.fake.security);
    launcher.Launch(c.name.c_str(), u"-q", u"C:\\Work", kSwShowNormal);
    auto calls = world.fake.shell.ShellExecuteCalls();
    // An assertion rather than an expectation, because calls[0] is read below.
    ASSERT_EQ(calls.size(), c.started ? 1u : 0u);
    if (c.started) {
      EXPECT_EQ(calls[0].file, joined);
      EXPECT_EQ(calls[0].verb, u"open");
      EXPECT_EQ(calls[0].parameters, u"-q");
      EXPECT_EQ(calls[0].directory, u"C:\\Work");
      EXPECT_EQ(calls[0].showCommand, kSwShowNormal);
    }
  }
}

TEST(LaunchFromProgramDirectory, RetriesReadingTheProgramPathAfterAFailure) {
  World world;
  auto& modules = world.fake.modules;
  auto& shell = world.fake.shell;
  modules.SetProgramPath(u"C:\\Svc\\p.exe");
  shell.AddFile(u"C:\\Svc\\a.bat");
  ProgramDirectoryLauncher launcher(modules, shell, world.fake.security);
  // The final 1 limits the failure to one read, so the second launch can succeed.
  modules.Failures().Fail("GetProgramPath", u"", kErrorAccessDenied, 1);
  launcher.Launch(u"a.bat", nullptr, nullptr, kSwHide);
  EXPECT_TRUE(shell.ShellExecuteCalls().empty());
  launcher.Launch(u"a.bat", nullptr, nullptr, kSwHide);
  ASSERT_EQ(shell.ShellExecuteCalls().size(), 1u);
  EXPECT_EQ(shell.ShellExecuteCalls()[0].file, u"C:\\Svc\\a.bat");
  // Once read, the directory is kept: a later failure changes nothing.
  modules.Failures().Fail("GetProgramPath", u"", kErrorAccessDenied, FailureInjector::kAlways);
  launcher.Launch(u"a.bat", nullptr, nullptr, kSwHide);
  // The count is cumulative: one call from the second launch and one from this third.
  EXPECT_EQ(shell.ShellExecuteCalls().size(), 2u);
}

}  // namespace
}  // namespace qv
