// The modules double: loading, resolving and freeing with the platform's
// errors, and the program's own path.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/fake/fake_modules.h"

namespace qv {
namespace {

// Takes a registered module through load, lookup and free, then reads the program's path into
// buffers of different sizes. ReadOne only lends its address as an export; the tests compare that
// address and do not call it.
int32_t ReadOne(const char*, const char*, uint8_t* record) {
  record[9] = 1;
  return 1;
}

TEST(FakeModulesLoading, LoadResolveAndFreeWithPlatformErrors) {
  FakeModules k;
  k.AddModule(u"C:\\Dir\\mod.dll", {{"Read", reinterpret_cast<void*>(&ReadOne)}});
  ModuleHandle m = nullptr;
  EXPECT_EQ(k.LoadModule(u"C:\\Other\\mod.dll", 0, &m), kErrorModNotFound);
  EXPECT_EQ(m, nullptr);
  // Case does not matter in the path, but the directory does: the same file name under Other was
  // not found.
  ASSERT_EQ(k.LoadModule(u"c:\\dir\\MOD.dll", 0, &m), kSuccess);
  void* f = nullptr;
  EXPECT_EQ(k.GetProcAddress(m, "Missing", &f), kErrorProcNotFound);
  EXPECT_EQ(f, nullptr);
  ASSERT_EQ(k.GetProcAddress(m, "Read", &f), kSuccess);
  EXPECT_EQ(f, reinterpret_cast<void*>(&ReadOne));
  EXPECT_EQ(k.OpenHandleCount(), 1u);
  EXPECT_EQ(k.FreeModule(m), kSuccess);
  EXPECT_EQ(k.OpenHandleCount(), 0u);
  EXPECT_EQ(k.GetProcAddress(m, "Read", &f), kErrorInvalidHandle);
  // Failed loads are logged too, spelled as the caller wrote them.
  EXPECT_EQ(k.LoadAttempts(),
            (std::vector<std::u16string>{u"C:\\Other\\mod.dll", u"c:\\dir\\MOD.dll"}));
}

TEST(FakeModulesProgramPath, WholeCutOrFailed) {
  FakeModules modules;
  modules.SetProgramPath(u"C:\\Apps\\svc.exe");
  std::u16string path;
  EXPECT_EQ(modules.GetProgramPath(32, &path), kSuccess);
  EXPECT_EQ(path, u"C:\\Apps\\svc.exe");
  // A buffer too small is filled and terminated, and reported as too small.
  EXPECT_EQ(modules.GetProgramPath(8, &path), kErrorInsufficientBuffer);
  // Eight characters hold the seven of C:\Apps and the terminator.
  EXPECT_EQ(path, u"C:\\Apps");
  modules.Failures().Fail("GetProgramPath", u"", kErrorAccessDenied);
  // Unlike a short buffer, an injected failure leaves the output as it was.
  path = u"untouched";
  EXPECT_EQ(modules.GetProgramPath(32, &path), kErrorAccessDenied);
  EXPECT_EQ(path, u"untouched");
}

}  // namespace
}  // namespace qv
