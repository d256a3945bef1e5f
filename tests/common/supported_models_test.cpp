/*
 * Pins down which model names count as supported and how wide strings compare when case is
 * ignored. One set of rows drives the lookup test, and a second test fixes the size and both ends
 * of the supported table. The last two tests read only the sign of CompareIgnoreCase, first as
 * equal or unequal, then as an order.
 */
#include "common/supported_models.h"

#include <gtest/gtest.h>

#include <string>

namespace qv {
namespace {

struct ModelCase {
  const char* what;
  const char16_t* name;
  bool supported;
};

// A match must cover the whole name: 7260 starts three entries and 7260NIX extends one, so a
// prefix test in either direction would fail here. Blanks are not trimmed, and null gives false.
const ModelCase kModelCases[] = {
    {"Brightmoor 5120", u"Quenvar Brightmoor 5120", true},
    {"Brightmoor 5170", u"Quenvar Brightmoor 5170", true},
    {"Lindwell 5180B", u"Quenvar Lindwell 5180B", true},
    {"Lindwell 5180NI", u"Quenvar Lindwell 5180NI", true},
    {"Lindwell 7260B", u"Quenvar Lindwell 7260B", true},
    {"Lindwell 7260N", u"Quenvar Lindwell 7260N", true},
    {"Lindwell 7260NI", u"Quenvar Lindwell 7260NI", true},
    {"all lower case", u"quenvar lindwell 7260ni", true},
    {"all upper case", u"QUENVAR BRIGHTMOOR 5120", true},
    {"mixed case", u"qUeNvAr LiNdWeLl 5180b", true},
    {"trailing blank", u"Quenvar Lindwell 7260N ", false},
    {"leading blank", u" Quenvar Lindwell 7260N", false},
    {"one letter off", u"Quenvar Lindwel1 7260N", false},
    {"one digit off", u"Quenvar Brightmoor 5121", false},
    {"prefix of an entry", u"Quenvar Lindwell 7260", false},
    {"entry with suffix", u"Quenvar Lindwell 7260NIX", false},
    {"other maker", u"Other Lindwell 7260N", false},
    {"empty", u"", false},
    {"null", nullptr, false},
};

TEST(IsSupportedModel, MatchesTheTableWithoutRegardToCase) {
  for (const auto& c : kModelCases) {
    EXPECT_EQ(c.supported, IsSupportedModel(c.name)) << c.what;
  }
}

TEST(IsSupportedModel, TableHoldsTheSevenModelsInOrder) {
  // Stops the test on a wrong size, since index 6 below would read past a shorter table.
  ASSERT_EQ(7u, std::size(kSupportedModelTable));
  EXPECT_EQ(std::u16string(u"Quenvar Brightmoor 5120"), kSupportedModelTable[0]);
  EXPECT_EQ(std::u16string(u"Quenvar Lindwell 7260NI"), kSupportedModelTable[6]);
}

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
    // Swapping catches a loop that ends with its left string, which would call abc and abcd equal
    // one way round.
    EXPECT_EQ(c.equal, CompareIgnoreCase(c.b, c.a) == 0) << c.what << " (swapped)";
  }
}

TEST(CompareIgnoreCase, OrdersLettersWithoutRegardToCase) {
  // Raw code units would give the opposite sign: 'a' is 0x61 and 'B' is 0x42.
  EXPECT_LT(CompareIgnoreCase(u"apple", u"BANANA"), 0);
  EXPECT_GT(CompareIgnoreCase(u"Banana", u"apple"), 0);
  EXPECT_LT(CompareIgnoreCase(u"abc", u"ABCD"), 0);
}

}  // namespace
}  // namespace qv
