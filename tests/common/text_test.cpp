/*
 * Checks the conversions from UTF-16 to Latin-1 and UTF-8 and back from Latin-1, along with the
 * white space and length helpers. Latin-1 takes one byte per code unit and can refuse its input,
 * whereas the UTF-8 rows expect bytes even for a lone surrogate.
 */
#include "common/text.h"

#include <gtest/gtest.h>

#include <string>

namespace qv {
namespace {

TEST(WideToLatin1, OneBytePerCodeUnit) {
  struct Case {
    const char* what;
    std::u16string wide;
    bool ok;
    std::string narrow;
  };
  // The embedded NUL row gives its length, 3, because a string built from the bare literal would
  // end at the first NUL.
  const Case cases[] = {
      {"ASCII", u"wendal", true, "wendal"},
      {"empty", u"", true, ""},
      {"top of Latin-1", u"\u00ff\u00e9\u0080", true, "\xff\xe9\x80"},
      {"embedded NUL kept", std::u16string(u"a\0b", 3), true, std::string("a\0b", 3)},
      {"first unit above 255", u"\u0100", false, ""},
      {"unit above 255 at the end", u"public\u20ac", false, ""},
      {"surrogate", u"x\xd83d\xde00", false, ""},
  };
  for (const auto& c : cases) {
    // The preset text shows that success replaces the output and failure leaves it alone, even
    // when the bad unit comes last.
    std::string out = "untouched";
    EXPECT_EQ(c.ok, WideToLatin1(c.wide, &out)) << c.what;
    EXPECT_EQ(c.ok ? c.narrow : std::string("untouched"), out) << c.what;
  }
}

TEST(Latin1ToWide, EveryByteBecomesItsCodeUnit) {
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  std::u16string wide = Latin1ToWide(all);
  ASSERT_EQ(256u, wide.size());
  // Where char is signed, byte 0x80 is negative, and widening it directly would give 0xFF80
  // instead of 0x0080.
  for (int i = 0; i < 256; ++i) EXPECT_EQ(static_cast<char16_t>(i), wide[i]) << i;
  std::string back;
  ASSERT_TRUE(WideToLatin1(wide, &back));
  EXPECT_EQ(all, back);
}

TEST(IsWhiteSpace, AcceptsThePlatformSet) {
  const char16_t spaces[] = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0xA0,   0x1680,
                             0x2000, 0x2005, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
  for (char16_t c : spaces) EXPECT_TRUE(IsWhiteSpace(c)) << std::hex << int(c);
  // Several of these flank accepted ranges: 0x08 and 0x0E lie either side of 0x09 to 0x0D, and
  // 0x200B follows 0x200A.
  const char16_t others[] = {0x00, 0x08, 0x0E,   0x1F,   0x21,   u'a',   0x7F,  0x85,
                             0x9F, 0xA1, 0x200B, 0x2027, 0x2030, 0xFEFF, 0xFFFF};
  for (char16_t c : others) EXPECT_FALSE(IsWhiteSpace(c)) << std::hex << int(c);
}

TEST(WideToUtf8, EncodesEveryLength) {
  struct Case {
    const char* what;
    std::u16string text;
    std::string utf8;
  } cases[] = {
      {"ASCII", u"Office 1", "Office 1"},
      {"two bytes", u"\u00e9", "\xc3\xa9"},
      {"three bytes", u"\u20ac", "\xe2\x82\xac"},
      {"a surrogate pair is one character", u"\U0001F5A8", "\xf0\x9f\x96\xa8"},
      {"a lone surrogate as it stands", u"\xd800", "\xed\xa0\x80"},
      {"empty", u"", ""},
  };
  // The pair D83D DDA8 has to be joined before encoding: 0x10000 + (0x3D << 10) + 0x1A8 = 0x1F5A8,
  // which takes four bytes.
  for (const auto& c : cases) EXPECT_EQ(WideToUtf8(c.text), c.utf8) << c.what;
}

// The encoder qvctl's views share: each length's first and last code point.
TEST(AppendUtf8, ChangesLengthAtEachBoundary) {
  struct Case {
    char32_t codePoint;
    std::string utf8;
  } cases[] = {
      {0x00, std::string(1, '\0')},
      {0x7F, "\x7f"},
      {0x80, "\xc2\x80"},
      {0x7FF, "\xdf\xbf"},
      {0x800, "\xe0\xa0\x80"},
      {0xFFFF, "\xef\xbf\xbf"},
      {0x10000, "\xf0\x90\x80\x80"},
      {0x10FFFF, "\xf4\x8f\xbf\xbf"},
  };
  for (const auto& c : cases) {
    // Starting from "x" proves that the bytes are appended and earlier text survives.
    std::string out = "x";
    AppendUtf8(&out, c.codePoint);
    EXPECT_EQ(out, "x" + c.utf8) << std::hex << uint32_t(c.codePoint);
  }
}

TEST(WideLength, CountsToTheFirstNul) {
  EXPECT_EQ(0u, WideLength(u""));
  EXPECT_EQ(6u, WideLength(u"wendal"));
  EXPECT_EQ(1u, WideLength(u"a\0bc"));
  // Null counts as an empty string.
  EXPECT_EQ(0u, WideLength(nullptr));
}

}  // namespace
}  // namespace qv
