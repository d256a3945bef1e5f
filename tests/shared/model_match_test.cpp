/*
 * Checks which model names IsSupportedModel accepts, and pins the table it is meant to match. The
 * first test runs a list of names through the function: letter case may differ, but an added
 * blank, a changed character, a missing ending or an extra one must be refused, as must empty and
 * null. The second looks at kSupportedModelTable directly.
 */
#include <gtest/gtest.h>

#include <string>

#include "shared/model_match.h"

namespace qv {
namespace {

struct ModelCase {
  const char* what;
  const char16_t* name;
  bool supported;
};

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
    // The label is printed on failure because the name itself may be null.
    EXPECT_EQ(c.supported, IsSupportedModel(c.name)) << c.what;
  }
}

TEST(IsSupportedModel, TableHoldsTheSevenModelsInOrder) {
  // Checked fatally first, so that indexes 0 and 6 below are within the table.
  ASSERT_EQ(7u, std::size(kSupportedModelTable));
  EXPECT_EQ(std::u16string(u"Quenvar Brightmoor 5120"), kSupportedModelTable[0]);
  EXPECT_EQ(std::u16string(u"Quenvar Lindwell 7260NI"), kSupportedModelTable[6]);
}

}  // namespace
}  // namespace qv
