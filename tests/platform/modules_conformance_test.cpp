// The modules interface's conformance suite, run against the double natively
// and, under Windows (or Wine), the real backend as well. Which module exists
// and where the program lies is smoothed in each backend's factory.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/fake/fake_modules.h"
#include "platform/modules.h"
#include "tests/conformance/conformance.h"
#include "tests/platform/runtime_conformance.h"
#ifdef _WIN32
#include "platform/win32/win32_modules.h"
#endif

namespace qv {
namespace {

constexpr char16_t kSystemModule[] = u"C:\\windows\\system32\\kernel32.dll";
constexpr char kSystemExport[] = "GetTickCount";

int32_t Exported() { return 7; }

struct ModulesUnderTest {
  std::unique_ptr<Modules> modules;
};

class ModulesConformance : public conformance::Suite<ModulesUnderTest> {
 protected:
  Modules& M() { return *Under().modules; }
};

TEST_P(ModulesConformance, LoadAndResolveFailWithThePlatformsCodes) {
  // As the service program does at start: later loads without a folder of
  // their own come from the system folder only (a full path still loads).
  EXPECT_EQ(M().SetDefaultDllDirectories(kLoadLibrarySearchSystem32), kSuccess);
  ModuleHandle missing = nullptr;
  EXPECT_EQ(M().LoadModule(u"C:\\windows\\system32\\qvNoSuchModule.dll", 0, &missing),
            kErrorModNotFound);
  EXPECT_EQ(missing, nullptr);

  ModuleHandle module = nullptr;
  ASSERT_EQ(M().LoadModule(kSystemModule, kLoadLibrarySearchDllLoadDir | kLoadLibrarySearchSystem32,
                           &module),
            kSuccess);
  ScopedModule own(M(), module);
  void* address = nullptr;
  EXPECT_EQ(M().GetProcAddress(module, "qvNoSuchExport", &address), kErrorProcNotFound);
  EXPECT_EQ(address, nullptr);
  EXPECT_EQ(M().GetProcAddress(module, kSystemExport, &address), kSuccess);
  EXPECT_NE(address, nullptr);
}

TEST_P(ModulesConformance, ProgramPathWholeOrCutWithInsufficientBuffer) {
  std::u16string program;
  ASSERT_EQ(M().GetProgramPath(1024, &program), kSuccess);
  ASSERT_GT(program.size(), 3u);
  EXPECT_NE(program.rfind(u'\\'), std::u16string::npos) << conformance::Narrow(program);

  // A buffer too small is filled, with room for the terminator, and says so.
  std::u16string cut;
  EXPECT_EQ(M().GetProgramPath(4, &cut), kErrorInsufficientBuffer);
  EXPECT_EQ(cut, program.substr(0, 3));
}

QV_CONFORMANCE_SUITE(
    ModulesConformance,
    BackendsOf<ModulesUnderTest>(
        [] {
          auto modules = std::make_unique<FakeModules>();
          modules->AddModule(kSystemModule, {{kSystemExport, reinterpret_cast<void*>(&Exported)}});
          modules->SetProgramPath(kFakeProgram);
          return ModulesUnderTest{std::move(modules)};
        },
        [] {
#ifdef _WIN32
          return ModulesUnderTest{std::make_unique<Win32Modules>()};
#else
          return ModulesUnderTest{};
#endif
        }));

}  // namespace
}  // namespace qv
