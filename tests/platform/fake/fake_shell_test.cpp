// The shell double: which files exist, and what was started.
#include <gtest/gtest.h>

#include "platform/fake/fake_shell.h"

namespace qv {
namespace {

TEST(FakeShellFiles, FileExistenceAndShellExecute) {
  FakeShell k;
  k.AddFile(u"C:\\Apps\\run.bat");
  k.AddDirectory(u"C:\\Apps\\sub");
  EXPECT_NE(k.GetFileAttributes(u"C:\\Apps\\\\RUN.bat"), kInvalidFileAttributes);
  EXPECT_EQ(k.GetFileAttributes(u"C:\\Apps\\sub"), 0x10u);
  EXPECT_EQ(k.GetFileAttributes(u"C:\\Apps\\none.bat"), kInvalidFileAttributes);

  EXPECT_GT(k.ShellExecute(u"open", u"C:\\Apps\\\\run.bat", nullptr, nullptr, kSwHide), 32);
  EXPECT_LE(k.ShellExecute(u"open", u"C:\\Apps\\none.bat", u"-x", u"C:\\", kSwShowNormal), 32);
  auto calls = k.ShellExecuteCalls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].file, u"C:\\Apps\\\\run.bat");
  EXPECT_FALSE(calls[0].parameters.has_value());
  EXPECT_FALSE(calls[0].directory.has_value());
  EXPECT_EQ(calls[1].parameters, u"-x");
  EXPECT_EQ(calls[1].showCommand, kSwShowNormal);
}

}  // namespace
}  // namespace qv
