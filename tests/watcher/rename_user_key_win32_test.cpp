// Moving a renamed printer's user settings key in the current user's hive
// of the real registry.
#include "watcher/rename_user_key.h"

#include <windows.h>
#include <gtest/gtest.h>

#include <string>

#include "common/registry_paths.h"
#include "platform/win32/win32_registry.h"

namespace qv {
namespace {

const wchar_t* W(const std::u16string& s) { return reinterpret_cast<const wchar_t*>(s.c_str()); }

// Printer names unique to this run, so that the product key's other
// contents are never touched; leftovers of an earlier run are cleared first.
class RealUserKeyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::u16string run =
        u"qv-watcher-test-" + ToU16(std::to_wstring(::GetCurrentProcessId()));
    oldName = run + u" Old";
    newName = run + u" New";
    Clear();
  }
  void TearDown() override { Clear(); }

  static std::u16string ToU16(const std::wstring& w) { return std::u16string(w.begin(), w.end()); }
  std::u16string Path(const std::u16string& printer) const {
    return std::u16string(kProductKeyPath) + u"\\" + printer;
  }
  void Clear() {
    for (const std::u16string* name : {&oldName, &newName}) {
      (void)::RegDeleteTreeW(HKEY_CURRENT_USER, W(Path(*name)));
    }
  }
  void SetDword(const std::u16string& path, const wchar_t* name, DWORD value) {
    HKEY key = nullptr;
    ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, W(path), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                &key, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(::RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                               sizeof value),
              ERROR_SUCCESS);
    ::RegCloseKey(key);
  }
  // The value, or -1 when it or its key is missing.
  long long GetDword(const std::u16string& path, const wchar_t* name) {
    DWORD value = 0, size = sizeof value;
    if (::RegGetValueW(HKEY_CURRENT_USER, W(path), name, RRF_RT_REG_DWORD, nullptr, &value,
                       &size) != ERROR_SUCCESS) {
      return -1;
    }
    return value;
  }
  bool Exists(const std::u16string& path) {
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, W(path), 0, KEY_READ, &key) != ERROR_SUCCESS)
      return false;
    ::RegCloseKey(key);
    return true;
  }

  Win32Registry registry;
  std::u16string oldName;
  std::u16string newName;
};

TEST_F(RealUserKeyTest, MovesTheWholeTree) {
  SetDword(Path(oldName), L"Copies", 3);
  SetDword(Path(oldName) + u"\\Layout\\Deep", L"Level", 4);
  SetDword(Path(newName), L"OnlyNew", 5);

  EXPECT_EQ(RenamePrinterUserKey(registry, oldName.c_str(), newName.c_str()), 1);

  EXPECT_FALSE(Exists(Path(oldName)));
  EXPECT_EQ(GetDword(Path(newName), L"Copies"), 3);
  EXPECT_EQ(GetDword(Path(newName) + u"\\Layout\\Deep", L"Level"), 4);
  EXPECT_EQ(GetDword(Path(newName), L"OnlyNew"), 5);
}

TEST_F(RealUserKeyTest, MissingOldKeyEndsAsAnEmptyNewKey) {
  EXPECT_EQ(RenamePrinterUserKey(registry, oldName.c_str(), newName.c_str()), 1);
  EXPECT_FALSE(Exists(Path(oldName)));
  EXPECT_TRUE(Exists(Path(newName)));
}

// The registry ignores case in key names: a rename that only changes case
// must not wipe the one key both names denote.
TEST_F(RealUserKeyTest, CaseOnlyRenameKeepsTheSettings) {
  SetDword(Path(oldName), L"Copies", 3);
  SetDword(Path(oldName) + u"\\Layout", L"Level", 4);
  std::u16string upper = oldName;
  for (char16_t& c : upper) {
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
  }

  EXPECT_EQ(RenamePrinterUserKey(registry, oldName.c_str(), upper.c_str()), 1);

  EXPECT_EQ(GetDword(Path(upper), L"Copies"), 3);
  EXPECT_EQ(GetDword(Path(upper) + u"\\Layout", L"Level"), 4);
}

// Sameness as the registry itself decides it, beyond ASCII: names that
// differ only in case are one key and keep their settings; names the
// registry keeps apart are moved.
TEST_F(RealUserKeyTest, SamenessOfNamesFollowsTheRegistryInEveryScript) {
  struct Case {
    const char* what;
    std::u16string oldSuffix;
    std::u16string newSuffix;
    bool sameKey;
  };
  const Case cases[] = {
      {"Latin", u" office", u" OFFICE", true},
      {"Latin-1", u" caf\u00e9", u" CAF\u00c9", true},
      {"Greek", u" \u03b5\u03ba\u03c4\u03c5\u03c0\u03c9\u03c4\u03ae\u03c2",
       u" \u0395\u039a\u03a4\u03a5\u03a0\u03a9\u03a4\u0389\u03c2", true},
      {"Cyrillic", u" \u043f\u0440\u0438\u043d\u0442\u0435\u0440 \u0451",
       u" \u041f\u0420\u0418\u041d\u0422\u0415\u0420 \u0401", true},
      {"sharp s against ss", u" stra\u00dfe", u" strasse", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::u16string from = oldName + c.oldSuffix;
    const std::u16string to = oldName + c.newSuffix;
    SetDword(Path(from), L"Copies", 3);
    SetDword(Path(from) + u"\\Layout", L"Level", 4);

    EXPECT_EQ(RenamePrinterUserKey(registry, from.c_str(), to.c_str()), 1);

    EXPECT_EQ(GetDword(Path(to), L"Copies"), 3);
    EXPECT_EQ(GetDword(Path(to) + u"\\Layout", L"Level"), 4);
    EXPECT_EQ(Exists(Path(from)), c.sameKey);
    (void)::RegDeleteTreeW(HKEY_CURRENT_USER, W(Path(from)));
    (void)::RegDeleteTreeW(HKEY_CURRENT_USER, W(Path(to)));
  }
}

}  // namespace
}  // namespace qv
