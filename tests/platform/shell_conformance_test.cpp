// The shell's conformance suite, run against the double natively and, under
// Windows (or Wine), the real backend as well.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/fake/fake_shell.h"
#include "platform/shell.h"
#include "tests/conformance/conformance.h"
#include "tests/platform/runtime_conformance.h"
#ifdef _WIN32
#include "platform/win32/win32_modules.h"
#include "platform/win32/win32_shell.h"
#endif

namespace qv {
namespace {

struct ShellUnderTest {
  std::unique_ptr<Shell> shell;
  std::u16string existingFile;  // a file that exists, by full path
};

class ShellConformance : public conformance::Suite<ShellUnderTest> {};

TEST_P(ShellConformance, FileAttributesTellAFileFromNothing) {
  Shell& shell = *Under().shell;
  const std::u16string& file = Under().existingFile;
  const uint32_t attributes = shell.GetFileAttributes(file.c_str());
  EXPECT_NE(attributes, kInvalidFileAttributes) << conformance::Narrow(file);
  EXPECT_EQ(attributes & 0x10u, 0u);  // not a directory

  const std::u16string absent =
      file.substr(0, file.rfind(u'\\') + 1) + conformance::UniqueName(u"qvAbsent") + u".bat";
  EXPECT_EQ(shell.GetFileAttributes(absent.c_str()), kInvalidFileAttributes);
}

QV_CONFORMANCE_SUITE(ShellConformance,
                     BackendsOf<ShellUnderTest>(
                         [] {
                           auto shell = std::make_unique<FakeShell>();
                           shell->AddFile(kFakeProgram);
                           return ShellUnderTest{std::move(shell), kFakeProgram};
                         },
                         [] {
#ifdef _WIN32
                           // The test program itself exists.
                           std::u16string program;
                           EXPECT_EQ(Win32Modules().GetProgramPath(1024, &program), kSuccess);
                           return ShellUnderTest{std::make_unique<Win32Shell>(), program};
#else
                           return ShellUnderTest{};
#endif
                         }));

}  // namespace
}  // namespace qv
