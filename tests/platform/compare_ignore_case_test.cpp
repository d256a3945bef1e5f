// Text compared without regard to case in the user's locale (driver names,
// queue commands, start-up entry programs).
#include "platform/compare_ignore_case.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

// Checks the sign of a three-way text comparison: zero for texts that differ only in case,
// otherwise an order. Equality is tried with the arguments both ways round.
TEST(CompareIgnoreCase, EqualityFoldsAsciiAndLatin1Letters) {
  struct Case {
    const char* what;
    const char16_t* a;
    const char16_t* b;
    bool equal;
  };
  const Case cases[] = {
      {"ASCII", u"SpoolerGroup", u"spoolergroup", true},
      {"Latin-1 letters", u"caf\u00e9 \u00fc\u00f1", u"CAF\u00c9 \u00dc\u00d1", true},
      {"Latin Extended-A", u"\u0101\u017e", u"\u0100\u017d", true},
      {"different letters", u"abc", u"abd", false},
      {"different lengths", u"abc", u"abcd", false},
      {"both empty", u"", u"", true},
      {"empty against text", u"", u"a", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.equal, CompareIgnoreCase(c.a, c.b) == 0) << c.what;
    EXPECT_EQ(c.equal, CompareIgnoreCase(c.b, c.a) == 0) << c.what << " (swapped)";
  }
}

TEST(CompareIgnoreCase, OrdersLettersWithoutRegardToCase) {
  // By raw code units B (0x42) would sort before a (0x61), so this order holds only if case is
  // folded first.
  EXPECT_LT(CompareIgnoreCase(u"apple", u"BANANA"), 0);
  EXPECT_GT(CompareIgnoreCase(u"Banana", u"apple"), 0);
  // A text that is a prefix of the other sorts first, here despite the other case.
  EXPECT_LT(CompareIgnoreCase(u"abc", u"ABCD"), 0);
}

}  // namespace
}  // namespace qv
