// The console's conformance suite, run against the double natively and, under
// Windows (or Wine), the real backend as well.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/console.h"
#include "platform/fake/fake_console.h"
#include "tests/conformance/conformance.h"
#include "tests/platform/runtime_conformance.h"
#ifdef _WIN32
#include "platform/win32/win32_console.h"
#endif

namespace qv {
namespace {

struct ConsoleUnderTest {
  std::unique_ptr<Console> console;
};

class ConsoleConformance : public conformance::Suite<ConsoleUnderTest> {};

TEST_P(ConsoleConformance, CommandLineAndOemTextOfAnAddress) {
  Console& console = *Under().console;
  std::u16string commandLine;
  EXPECT_EQ(console.GetCommandLine(&commandLine), kSuccess);
  EXPECT_FALSE(commandLine.empty());
  std::string oem;
  ASSERT_EQ(console.WideToOem(u"192.168.0.10", &oem), kSuccess);
  EXPECT_EQ(oem, "192.168.0.10");
}

// The tests run with standard output into a pipe or a file, as a script
// that reads qvctl's output does: no console, so no block characters.
TEST_P(ConsoleConformance, StandardOutputIntoAPipeIsNoUtf8Console) {
  EXPECT_FALSE(Under().console->StdoutIsUtf8Console());
}

QV_CONFORMANCE_SUITE(
    ConsoleConformance,
    BackendsOf<ConsoleUnderTest>([] { return ConsoleUnderTest{std::make_unique<FakeConsole>()}; },
                                 [] {
#ifdef _WIN32
                                   return ConsoleUnderTest{std::make_unique<Win32Console>()};
#else
                                   return ConsoleUnderTest{};
#endif
                                 }));

}  // namespace
}  // namespace qv
