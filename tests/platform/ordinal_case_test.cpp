// Names compared the way the registry and the service manager compare them:
// ordinal, through the platform's upper-case table. In the Windows build
// the comparison is the platform's own, so the cases hold for both.
#include "platform/ordinal_case.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace qv {
namespace {

struct NameCase {
  const char* what;
  std::u16string a;
  std::u16string b;
  bool same;
};

const NameCase kNameCases[] = {
    {"ASCII", u"SpoolerGroup", u"SPOOLERGROUP", true},
    {"ASCII, another letter", u"Printer A", u"printer b", false},
    {"Latin-1 letters", u"Caf\u00e9 \u00c5rhus \u00fe", u"CAF\u00c9 \u00e5RHUS \u00de", true},
    {"y with diaeresis pairs with U+0178", u"\u00ff", u"\u0178", true},
    {"sharp s has no single upper case", u"Stra\u00dfe", u"STRASSE", false},
    {"sharp s is not capital sharp s", u"\u00df", u"\u1e9e", false},
    {"micro sign is not Greek capital mu", u"\u00b5", u"\u039c", false},
    {"multiplication and division signs are not a pair", u"\u00d7", u"\u00f7", false},
    {"Latin Extended-A", u"\u0141\u00f3d\u017a \u0151\u0149", u"\u0142\u00d3D\u0179 \u0150\u0149",
     true},
    {"dotless i is not I", u"\u0131", u"I", false},
    {"capital I with dot is not i", u"\u0130", u"i", false},
    {"long s is not S", u"\u017f", u"S", false},
    {"Greek", u"\u0395\u03ba\u03c4\u03c5\u03c0\u03c9\u03c4\u03ae\u03c2",
     u"\u0395\u039a\u03a4\u03a5\u03a0\u03a9\u03a4\u0389\u03c2", true},
    {"Greek accented vowels", u"\u03ac\u03ad\u03af\u03cc\u03cd\u03ce",
     u"\u0386\u0388\u038a\u038c\u038e\u038f", true},
    {"Greek final sigma is not capital sigma", u"\u03c2", u"\u03a3", false},
    {"Greek final sigma is not sigma", u"\u03c2", u"\u03c3", false},
    {"Cyrillic", u"\u041f\u0440\u0438\u043d\u0442\u0435\u0440 \u0451\u0436",
     u"\u043f\u0420\u0418\u041d\u0422\u0415\u0420 \u0401\u0416", true},
    {"Cyrillic from U+0450", u"\u0457\u045e\u0452", u"\u0407\u040e\u0402", true},
    {"Cyrillic Extended pairs", u"\u0461\u04d1\u04cf\u052f", u"\u0460\u04d0\u04c0\u052e", true},
    {"Cyrillic is not Latin", u"\u0430", u"A", false},
    {"different lengths", u"abc", u"ABCD", false},
    {"both empty", u"", u"", true},
};

TEST(OrdinalCase, NamesOfOneKeyCompareEqual) {
  for (const NameCase& c : kNameCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(CompareOrdinalIgnoreCase(c.a, c.b) == 0, c.same);
    EXPECT_EQ(CompareOrdinalIgnoreCase(c.b, c.a) == 0, c.same);
    EXPECT_EQ(EqualOrdinalIgnoreCase(c.a, c.b), c.same);
    EXPECT_EQ(UpcaseOrdinal(c.a) == UpcaseOrdinal(c.b), c.same);
  }
}

// Letters compare as upper case: '_' (U+005F) lies between the capitals and
// the small letters, so it sorts after every letter.
TEST(OrdinalCase, OrdersByUpperCaseCodeUnits) {
  EXPECT_LT(CompareOrdinalIgnoreCase(u"apple", u"BANANA"), 0);
  EXPECT_GT(CompareOrdinalIgnoreCase(u"Banana", u"apple"), 0);
  EXPECT_LT(CompareOrdinalIgnoreCase(u"abc", u"ABCD"), 0);
  EXPECT_GT(CompareOrdinalIgnoreCase(u"ABCD", u"abc"), 0);
  EXPECT_LT(CompareOrdinalIgnoreCase(u"a", u"_"), 0);
  EXPECT_GT(CompareOrdinalIgnoreCase(u"_", u"Z"), 0);
  EXPECT_LT(CompareOrdinalIgnoreCase(u"", u"a"), 0);
  // Compared as numbers, not in a locale's order of letters: \u00c9 comes
  // after every ASCII letter.
  EXPECT_GT(CompareOrdinalIgnoreCase(u"\u00e9", u"f"), 0);
  EXPECT_GT(CompareOrdinalIgnoreCase(u"\u00e9", u"Z"), 0);
}

// The table holds case pairs only: every upper case it gives is its own
// upper case, and exactly one other code unit maps to it.
TEST(OrdinalCase, TableHoldsPairsThatMapBothWays) {
  std::map<char16_t, int> sources;
  size_t mapped = 0;
  for (char32_t c = 0; c <= 0xFFFF; ++c) {
    const char16_t unit = static_cast<char16_t>(c);
    const char16_t upper = UpcaseOrdinal(unit);
    if (upper == unit) continue;
    ++mapped;
    EXPECT_EQ(UpcaseOrdinal(upper), upper) << std::hex << static_cast<unsigned>(c);
    ++sources[upper];
  }
  // ASCII 26, Latin-1 31, Latin Extended-A 63, Greek and Cyrillic more.
  EXPECT_GT(mapped, 26u + 31u + 63u);
  for (const auto& [upper, count] : sources) {
    EXPECT_EQ(count, 1) << std::hex << static_cast<unsigned>(upper);
  }
  // Nothing beyond the covered blocks changes.
  for (char32_t c = 0x0530; c <= 0xFFFF; ++c) {
    ASSERT_EQ(UpcaseOrdinal(static_cast<char16_t>(c)), static_cast<char16_t>(c));
  }
}

}  // namespace
}  // namespace qv
