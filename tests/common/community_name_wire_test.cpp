// The community name's wire form, both sides: what a sender puts on the
// wire and what the service assembles from it.
#include "common/community_name_wire.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace qv {
namespace {

struct EncodeCase {
  const char* what;
  std::u16string name;
  bool ok;
  std::vector<uint32_t> codes;
};

TEST(EncodeCommunityName, Table) {
  const std::u16string thirtyOne(31, u'x');
  std::vector<uint32_t> thirtyOneCodes{0xF0};
  for (int i = 0; i < 31; ++i) {
    thirtyOneCodes.push_back(0xB8);
    thirtyOneCodes.push_back(0xB7);
  }
  thirtyOneCodes.push_back(0xB0);
  thirtyOneCodes.push_back(0xB0);
  const EncodeCase cases[] = {
      {"abc: reset, low then high four bits, zero byte",
       u"abc",
       true,
       {0xF0, 0xB1, 0xB6, 0xB2, 0xB6, 0xB3, 0xB6, 0xB0, 0xB0}},
      {"the empty name is the zero byte alone", u"", true, {0xF0, 0xB0, 0xB0}},
      {"the digit 0 is byte 0x30", u"0", true, {0xF0, 0xB0, 0xB3, 0xB0, 0xB0}},
      {"Latin-1 letter", u"\u00e9", true, {0xF0, 0xB9, 0xBE, 0xB0, 0xB0}},
      {"31 characters fit", thirtyOne, true, thirtyOneCodes},
      {"32 characters do not", std::u16string(32, u'x'), false, {}},
      {"a character above 255 has no 8-bit form", u"a\u0100", false, {}},
  };
  for (const auto& c : cases) {
    std::vector<uint32_t> codes{0xDEAD};
    EXPECT_EQ(EncodeCommunityName(c.name, &codes), c.ok) << c.what;
    if (c.ok) {
      EXPECT_EQ(codes, c.codes) << c.what;
    } else {
      EXPECT_EQ(codes, std::vector<uint32_t>{0xDEAD}) << c.what << ": output untouched";
    }
  }
}

// What the service assembles from a stream of codes: every name completed,
// in order, as its bytes up to the zero byte.
std::vector<std::u16string> Assemble(const std::vector<uint32_t>& codes) {
  uint8_t buffer[kCommunityBufferBytes] = {};
  int32_t nibbles = 0;
  std::vector<std::u16string> names;
  for (uint32_t code : codes) {
    if (!AssembleCommunityCode(buffer, nibbles, code)) continue;
    EXPECT_EQ(nibbles, 0);
    std::u16string name;
    for (uint32_t i = 0; i < kCommunityBufferBytes && buffer[i] != 0; ++i) name += buffer[i];
    names.push_back(name);
  }
  return names;
}

TEST(CommunityNameWire, EveryNameTheSenderEncodesIsAssembledAsSentAndEndsOnItsLastCode) {
  std::vector<std::u16string> names = {u"", u"public", u"0", u"abc", std::u16string(31, u'~')};
  // Every 8-bit character, in names of the longest length.
  for (char16_t first = 1; first <= 0xFF; first += 31) {
    std::u16string name;
    for (char16_t c = first; c < first + 31 && c <= 0xFF; ++c) name += c;
    names.push_back(name);
  }
  for (const std::u16string& name : names) {
    std::vector<uint32_t> codes;
    ASSERT_TRUE(EncodeCommunityName(name, &codes));
    EXPECT_EQ(Assemble(codes), std::vector<std::u16string>{name});
    // Not a code early: without its last code nothing is complete.
    codes.pop_back();
    EXPECT_TRUE(Assemble(codes).empty());
  }
}

TEST(CommunityNameWire, ANameSentAfterAnUnfinishedOneOrRightBehindAnotherArrivesWhole) {
  std::vector<uint32_t> first, second;
  ASSERT_TRUE(EncodeCommunityName(u"interrupted", &first));
  ASSERT_TRUE(EncodeCommunityName(u"next", &second));
  // A sender that gave up half-way: the next name's reset drops the half-received name.
  std::vector<uint32_t> codes(first.begin(), first.begin() + 7);
  codes.insert(codes.end(), second.begin(), second.end());
  codes.insert(codes.end(), second.begin(), second.end());
  EXPECT_EQ(Assemble(codes), (std::vector<std::u16string>{u"next", u"next"}));
}

}  // namespace
}  // namespace qv
