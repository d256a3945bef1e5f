// The console double: what was written, and text in the OEM code page.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fake/fake_console.h"

namespace qv {
namespace {

TEST(FakeConsoleText, OutputAndOemText) {
  FakeConsole k;
  k.OutputDebugString("jjjjjj");
  k.WriteStdout("ab\0c", 4);
  EXPECT_EQ(k.DebugOutput(), std::vector<std::string>{"jjjjjj"});
  EXPECT_EQ(k.Stdout(), std::string("ab\0c", 4));

  std::string oem;
  ASSERT_EQ(k.WideToOem(u"10.0.0.\u00e91\u0416", &oem), kSuccess);
  EXPECT_EQ(oem,
            "10.0.0.\xe9"
            "1?");
}

}  // namespace
}  // namespace qv
