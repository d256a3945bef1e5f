#include "tests/agent/snmprec.h"

#include <gtest/gtest.h>

namespace qv::agent {
namespace {

struct ValueCase {
  const char* what;
  const char* line;
  uint8_t tag;
  std::string contents;
  bool broken;
};

TEST(SnmprecTest, EachTagEncodesItsValueOrMarksItBroken) {
  const ValueCase cases[] = {
      {"negative integer", "1.3.6.1|2|-3", 0x02, "\xFD", false},
      {"integer needing a sign octet", "1.3.6.1|2|128", 0x02, std::string("\x00\x80", 2), false},
      {"integer beyond 32 bits", "1.3.6.1|2|2147483648", 0x02, "", true},
      {"text", "1.3.6.1|4|Tray 1", 0x04, "Tray 1", false},
      {"text keeps bars after the second", "1.3.6.1|4|a|b", 0x04, "a|b", false},
      {"text loses the line's trailing blanks", " 1.3.6.1|4|S/N \t\r", 0x04, "S/N", false},
      {"text keeps inner and leading blanks", "1.3.6.1|4| a  b", 0x04, " a  b", false},
      {"hex octets", "1.3.6.1|4x|00ff", 0x04, std::string("\x00\xFF", 2), false},
      {"odd hex", "1.3.6.1|4x|0ff", 0x04, "", true},
      {"null", "1.3.6.1|5|", 0x05, "", false},
      {"object identifier", "1.3.6.1|6|1.3.6.1.4.1.99999.1", 0x06,
       std::string("\x2B\x06\x01\x04\x01\x86\x8D\x1F\x01", 9), false},
      {"ip address", "1.3.6.1|64|255.255.255.0", 0x40, std::string("\xFF\xFF\xFF\x00", 4), false},
      {"ip address in hex", "1.3.6.1|64x|c0a80101", 0x40, "\xC0\xA8\x01\x01", false},
      {"ip address of five octets", "1.3.6.1|64x|c0a8010101", 0x40, "", true},
      {"counter at its top", "1.3.6.1|65|4294967295", 0x41, std::string("\x00\xFF\xFF\xFF\xFF", 5), false},
      {"counter with letters", "1.3.6.1|65|6git3159", 0x41, "", true},
      {"gauge past 32 bits", "1.3.6.1|66|4294967296", 0x42, "", true},
      {"timeticks zero", "1.3.6.1|67|0", 0x43, std::string("\x00", 1), false},
      {"counter64 at its top", "1.3.6.1|70|18446744073709551615", 0x46,
       std::string("\x00\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 9), false},
  };
  for (const ValueCase& c : cases) {
    Mib mib;
    std::string error;
    ASSERT_TRUE(mib.Load(c.line, &error)) << c.what << ": " << error;
    ASSERT_EQ(mib.size(), 1u) << c.what;
    EXPECT_EQ(mib[0].tag, c.tag) << c.what;
    EXPECT_EQ(mib[0].broken, c.broken) << c.what;
    if (!c.broken) {
      EXPECT_EQ(mib[0].contents, c.contents) << c.what;
    }
  }
}

TEST(SnmprecTest, MalformedLinesFailTheLoadNamingTheLineAndKeepWhatWasLoaded) {
  const struct {
    const char* what;
    const char* text;
    const char* error;
  } cases[] = {
      {"two fields", "1.3.6.1|2|1\n1.3.6.2|2\n", "line 2:"},
      {"not an oid", "abc|2|1\n", "line 1:"},
      {"one sub-identifier", "1|2|1\n", "line 1:"},
      {"a first arc BER cannot carry", "3.1|2|1\n", "line 1:"},
      {"a second arc too large under 1", "1.40|2|1\n", "line 1:"},
      {"sub-identifier past 32 bits", "1.3.4294967296|2|1\n", "line 1:"},
      {"unknown tag", "\n# note\n1.3.6|99|1\n", "line 3:"},
      {"tag not a number", "1.3.6|int|1\n", "line 1:"},
  };
  for (const auto& c : cases) {
    Mib mib;
    std::string error;
    ASSERT_TRUE(mib.Load("1.3.9|2|7\n", &error));
    EXPECT_FALSE(mib.Load(c.text, &error)) << c.what;
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.what << ": " << error;
    ASSERT_EQ(mib.size(), 1u) << c.what;
    EXPECT_EQ(OidToString(mib[0].name), "1.3.9") << c.what;
  }
}

TEST(SnmprecTest, NamesAreKeptInOidOrderNotFileOrderAndTheFirstOfTwinsWins) {
  Mib mib;
  std::string error;
  ASSERT_TRUE(mib.Load("1.3.6.1.2.1.10|2|10\r\n"
                       "1.3.6.1.2.1.9|2|9\r\n"
                       "1.3.6.1.2.1.9.1|2|91\r\n"
                       "1.3.6.1.2.1.2|2|2\r\n"
                       "1.3.6.1.2.1.9|2|99\r\n",
                       &error))
      << error;
  std::vector<std::string> walk;
  Oid name{1, 3};
  while (const MibObject* next = mib.Next(name)) {
    walk.push_back(OidToString(next->name));
    name = next->name;
  }
  EXPECT_EQ(walk, (std::vector<std::string>{"1.3.6.1.2.1.2", "1.3.6.1.2.1.9", "1.3.6.1.2.1.9.1",
                                            "1.3.6.1.2.1.10"}));
  const MibObject* nine = mib.Find({1, 3, 6, 1, 2, 1, 9});
  ASSERT_NE(nine, nullptr);
  EXPECT_EQ(nine->contents, "\x09");
  EXPECT_EQ(mib.Find({1, 3, 6, 1, 2, 1}), nullptr);
  EXPECT_EQ(mib.Next({1, 3, 6, 1, 2, 1, 10}), nullptr);
}

TEST(SnmprecTest, LongNamesUpToSnmpsLimit) {
  std::string name = "1.3";
  for (int i = 2; i < 51; ++i) name += ".7";
  Oid oid;
  ASSERT_TRUE(ParseOid(name, &oid));
  EXPECT_EQ(oid.size(), 51u);
  EXPECT_EQ(OidToString(oid), name);
  while (oid.size() < kMaxOidSubIds) name += ".7", oid.push_back(7);
  EXPECT_TRUE(ParseOid(name, &oid));
  EXPECT_FALSE(ParseOid(name + ".7", &oid));
  EXPECT_TRUE(ParseOid(".1.3.6", &oid));
  for (const char* bad : {"", ".", "1..3", "1.3.", "1.-3", "1.3 "}) EXPECT_FALSE(ParseOid(bad, &oid)) << bad;
}

}  // namespace
}  // namespace qv::agent
