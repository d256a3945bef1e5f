// The portable upper-case table against the platform's own comparison:
// for every pair of code units of the blocks the table covers, "same name"
// must mean the same on both sides.
#include <windows.h>
#include <gtest/gtest.h>

#include <vector>

#include "platform/ordinal_case.h"

namespace qv {
namespace {

bool PlatformSame(wchar_t a, wchar_t b) {
  return ::CompareStringOrdinal(&a, 1, &b, 1, TRUE) == CSTR_EQUAL;
}

TEST(OrdinalCaseOnThePlatform, TableAgreesWithThePlatformOnEveryPair) {
  std::vector<char16_t> units;
  for (char16_t c = 0x0001; c <= 0x017F; ++c) units.push_back(c);  // to Latin Extended-A
  for (char16_t c = 0x0370; c <= 0x052F; ++c) units.push_back(c);  // Greek, Cyrillic
  size_t samePairs = 0;
  for (char16_t a : units) {
    for (char16_t b : units) {
      const bool table = UpcaseOrdinal(a) == UpcaseOrdinal(b);
      ASSERT_EQ(table, PlatformSame(static_cast<wchar_t>(a), static_cast<wchar_t>(b)))
          << std::hex << static_cast<unsigned>(a) << " " << static_cast<unsigned>(b);
      if (table && a != b) ++samePairs;
    }
  }
  // ÿ pairs with a capital outside Latin-1.
  EXPECT_EQ(UpcaseOrdinal(char16_t{0x00FF}), char16_t{0x0178});
  EXPECT_TRUE(PlatformSame(0x00FF, 0x0178));
  EXPECT_GT(samePairs, 0u);
}

}  // namespace
}  // namespace qv
