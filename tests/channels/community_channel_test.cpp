// The community-name channel: assembly from control codes, the store, and
// the read with its validation and default.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "channels/community_channel.h"
#include "common/registry_paths.h"
#include "platform/fake/fake_registry.h"

namespace qv {
namespace {

const std::string kDefaultName = QV_EXPECTED_DEFAULT_COMMUNITY_NAME;
const std::u16string kProductFull = std::u16string(u"HKLM\\") + kProductKeyPath;

// The codes that send one name: reset, then each byte and the final zero
// byte as low four bits, then high four bits.
std::vector<uint32_t> Wire(std::string_view name) {
  std::vector<uint32_t> codes{0xF0};
  for (unsigned char c : std::string(name) + '\0') {
    codes.push_back(0xB0 | (c & 0x0F));
    codes.push_back(0xB0 | (c >> 4));
  }
  return codes;
}

// The channel's state as the service holds it, with guard bytes on both
// sides of the assembly buffer so that a write past it shows.
struct Channel {
  uint8_t before[16];
  uint8_t buffer[kCommunityBufferBytes];
  uint8_t after[16];
  int32_t nibbles = 0;
  Channel() {
    std::memset(before, 0xEE, sizeof before);
    std::memset(buffer, 0, sizeof buffer);
    std::memset(after, 0xEE, sizeof after);
  }
  bool GuardsIntact() const {
    for (uint8_t b : before)
      if (b != 0xEE) return false;
    for (uint8_t b : after)
      if (b != 0xEE) return false;
    return true;
  }
};

class CommunityChannelTest : public ::testing::Test {
 protected:
  void SetUp() override { registry.CreateKeyPath(HkeyLocalMachine(), kProductKeyPath); }
  void TearDown() override {
    EXPECT_TRUE(channel.GuardsIntact());
    EXPECT_EQ(registry.OpenHandleCount(), 0u) << registry.Dump();
  }

  // Feeds codes as the control handler does; counts completed names.
  int Send(const std::vector<uint32_t>& codes) {
    int completed = 0;
    for (uint32_t code : codes) {
      if (AssembleCommunityCode(channel.buffer, channel.nibbles, code)) {
        ++completed;
        (void)WriteCommunityName(registry, channel.buffer);
      }
    }
    return completed;
  }
  std::optional<FakeRegistry::RegValue> Stored() {
    return registry.GetValueAt(HkeyLocalMachine(), kProductKeyPath, kCommunityNameValue);
  }
  std::string Read() {
    char name[kCommunityNameBytes];
    std::memset(name, 0x7F, sizeof name);
    LoadCommunityName(registry, name);
    EXPECT_NE(std::memchr(name, 0, sizeof name), nullptr) << "no terminator in 32 bytes";
    return std::string(name);
  }

  FakeRegistry registry;
  Channel channel;
};

std::vector<uint8_t> Utf16Z(std::u16string_view text) {
  std::vector<uint8_t> out;
  for (char16_t c : text) {
    out.push_back(static_cast<uint8_t>(c & 0xFF));
    out.push_back(static_cast<uint8_t>(c >> 8));
  }
  out.push_back(0);
  out.push_back(0);
  return out;
}

struct WireCase {
  const char* what;
  std::vector<uint32_t> codes;
  std::optional<std::u16string> stored;  // nullopt: nothing stored
};

void PrintTo(const WireCase& c, std::ostream* os) { *os << c.what; }

class CommunityWireTest : public CommunityChannelTest,
                          public ::testing::WithParamInterface<WireCase> {};

TEST_P(CommunityWireTest, StoresTheAssembledName) {
  const WireCase& c = GetParam();
  Send(c.codes);
  auto stored = Stored();
  ASSERT_EQ(stored.has_value(), c.stored.has_value()) << registry.Dump();
  if (stored) {
    EXPECT_EQ(stored->type, kRegSz);
    EXPECT_EQ(stored->data, Utf16Z(*c.stored));
    // Whatever was stored reads back as the same name.
    std::string expected;
    for (char16_t ch : *c.stored) expected += static_cast<char>(ch);
    EXPECT_EQ(Read(), expected);
  }
}

const WireCase kWireCases[] = {
    {"abc", {0xF0, 0xB1, 0xB6, 0xB2, 0xB6, 0xB3, 0xB6, 0xB0, 0xB0}, u"abc"},
    {"the empty name", {0xF0, 0xB0, 0xB0}, u""},
    {"the digit 0 does not end the name", {0xF0, 0xB0, 0xB3, 0xB0, 0xB0}, u"0"},
    {"a single zero code does not end the name", {0xF0, 0xB0}, std::nullopt},
    {"a reset mid-name drops what was assembled",
     {0xF0, 0xB1, 0xB6, 0xB2, 0xF0, 0xB8, 0xB7, 0xB0, 0xB0},
     u"x"},
    {"a reset between the two halves of the zero byte",
     {0xF0, 0xB1, 0xB6, 0xB0, 0xF0, 0xB9, 0xB7, 0xB0, 0xB0},
     u"y"},
    {"ignored codes change nothing",
     {0xF0, 0x80, 0xB1, 0xA7, 0xB6, 0xC5, 0xAF, 0xB0, 0xEF, 0xB0},
     u"a"},
    {"only the low eight bits of a code count", {0x1F0, 0x1B1, 0x2B6, 0xB0, 0xB0}, u"a"},
    {"bytes map to ISO 8859-1", {0xF0, 0xB9, 0xBE, 0xBF, 0xBF, 0xB0, 0xB0}, u"\u00E9\u00FF"},
    {"a name right after a completed one needs no reset",
     {0xF0, 0xB1, 0xB6, 0xB0, 0xB0, 0xB2, 0xB6, 0xB0, 0xB0},
     u"b"},
    {"without a reset a name continues an unfinished one",
     {0xF0, 0xB1, 0xB6, 0xB2, 0xB6, 0xB0, 0xB0},
     u"ab"},
};

INSTANTIATE_TEST_SUITE_P(Protocol, CommunityWireTest, ::testing::ValuesIn(kWireCases));

TEST_F(CommunityChannelTest, StoreOpensTheProductKeyForWritingOnly) {
  ASSERT_EQ(Send(Wire("public")), 1);
  auto opens = registry.CallsOf("OpenKey");
  ASSERT_EQ(opens.size(), 1u);
  EXPECT_EQ(opens[0].subject, kProductFull);
  EXPECT_EQ(opens[0].access, kKeyWrite);
  EXPECT_EQ(Stored()->data.size(), 14u);
}

TEST_F(CommunityChannelTest, ANameIsDroppedWhenTheProductKeyCannotBeOpened) {
  registry.Failures().Fail("OpenKey", kProductFull, kErrorAccessDenied);
  EXPECT_EQ(Send(Wire("lost")), 1);
  EXPECT_FALSE(Stored().has_value());
  EXPECT_EQ(channel.nibbles, 0);
  // The channel goes on with the next name.
  EXPECT_EQ(Send(Wire("kept")), 1);
  EXPECT_EQ(Read(), "kept");
}

TEST_F(CommunityChannelTest, NothingIsCreatedWhenTheProductKeyIsMissing) {
  FakeRegistry empty;
  Channel fresh;
  int completed = 0;
  for (uint32_t code : Wire("abc")) {
    if (AssembleCommunityCode(fresh.buffer, fresh.nibbles, code)) {
      ++completed;
      EXPECT_FALSE(WriteCommunityName(empty, fresh.buffer));
    }
  }
  EXPECT_EQ(completed, 1);
  EXPECT_FALSE(empty.KeyExists(HkeyLocalMachine(), kProductKeyPath));
}

struct LongNameCase {
  const char* what;
  size_t length;
  bool stored;
};

void PrintTo(const LongNameCase& c, std::ostream* os) { *os << c.what; }

class CommunityLongNameTest : public CommunityChannelTest,
                              public ::testing::WithParamInterface<LongNameCase> {};

// A name that the read could not give back whole is never stored: the
// stored name stays as it was, and the channel stays in step for the next.
TEST_P(CommunityLongNameTest, ANameThatDoesNotFitIsDroppedWhole) {
  ASSERT_EQ(Send(Wire("before")), 1);
  std::string name;
  for (size_t i = 0; i < GetParam().length; ++i) name += static_cast<char>('A' + i % 26);
  EXPECT_EQ(Send(Wire(name)), 1) << "the end of the name must still be found";
  EXPECT_EQ(Read(), GetParam().stored ? name : "before");
  ASSERT_EQ(Send(Wire("after")), 1);
  EXPECT_EQ(Read(), "after");
  ASSERT_EQ(Send({0xB1, 0xB6, 0xB0, 0xB0}), 1) << "no reset needed after a dropped name";
  EXPECT_EQ(Read(), "a");
}

const LongNameCase kLongNames[] = {
    {"31 characters fit exactly", 31, true},
    {"32 characters", 32, false},
    {"43 characters fill the assembly buffer", 43, false},
    {"44 characters", 44, false},
    {"45 characters", 45, false},
    {"200 characters", 200, false},
};

INSTANTIATE_TEST_SUITE_P(Lengths, CommunityLongNameTest, ::testing::ValuesIn(kLongNames));

TEST_F(CommunityChannelTest, A31CharacterNameIsStoredAs64Bytes) {
  ASSERT_EQ(Send(Wire(std::string(31, 'z'))), 1);
  EXPECT_EQ(Stored()->data.size(), 64u);
}

TEST_F(CommunityChannelTest, CodesFarPastTheBufferNeverWriteOutsideIt) {
  // Thousands of non-zero bytes without an end, then the end.
  std::vector<uint32_t> codes{0xF0};
  for (int i = 0; i < 5000; ++i) codes.push_back(0xB0 | (i % 15 + 1));
  EXPECT_EQ(Send(codes), 0);
  EXPECT_GE(channel.nibbles, 0);
  EXPECT_LE(channel.nibbles, static_cast<int32_t>(kCommunityBufferBytes) * 2);
  EXPECT_EQ(Send({0xB0, 0xB0}), 1);
  EXPECT_FALSE(Stored().has_value());
}

// --- Read ------------------------------------------------------------------

struct ReadCase {
  const char* what;
  uint32_t type;
  std::vector<uint8_t> data;
  std::optional<std::string> name;  // nullopt: the default
};

void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.what; }

std::vector<uint8_t> Raw(std::u16string_view text) {
  std::vector<uint8_t> out = Utf16Z(text);
  out.resize(out.size() - 2);
  return out;
}

class CommunityReadTest : public CommunityChannelTest,
                          public ::testing::WithParamInterface<ReadCase> {};

TEST_P(CommunityReadTest, ValidatesTheStoredValue) {
  const ReadCase& c = GetParam();
  registry.SetValueAt(HkeyLocalMachine(), kProductKeyPath, kCommunityNameValue, c.type,
                      c.data.data(), c.data.size());
  EXPECT_EQ(Read(), c.name.value_or(kDefaultName));
  auto opens = registry.CallsOf("OpenKey");
  ASSERT_EQ(opens.size(), 1u);
  EXPECT_EQ(opens[0].access, kKeyRead);
}

const std::u16string k31(31, u'q');
const ReadCase kReadCases[] = {
    {"0 bytes: the empty name", kRegSz, {}, ""},
    {"2 bytes, the NUL alone: the empty name", kRegSz, {0, 0}, ""},
    {"a plain name", kRegSz, Utf16Z(u"public"), "public"},
    {"7 bytes", kRegSz, {'a', 0, 'b', 0, 'c', 0, 0}, std::nullopt},
    {"odd size 9", kRegSz, {'a', 0, 'b', 0, 'c', 0, 0, 0, 0}, std::nullopt},
    {"64 bytes: 31 characters and the NUL", kRegSz, Utf16Z(k31), std::string(31, 'q')},
    {"66 bytes", kRegSz, Utf16Z(k31 + u'q'), std::nullopt},
    {"no final NUL", kRegSz, Raw(u"abc"), std::nullopt},
    {"REG_BINARY", kRegBinary, Utf16Z(u"abc"), std::nullopt},
    {"REG_MULTI_SZ", kRegMultiSz, Raw(std::u16string(u"abc\0\0", 5)), std::nullopt},
    {"REG_DWORD", kRegDword, {'a', 0, 0, 0}, std::nullopt},
    {"REG_EXPAND_SZ is used unexpanded", kRegExpandSz, Utf16Z(u"%PATH%"), "%PATH%"},
    {"NUL in the middle", kRegSz, Utf16Z(std::u16string(u"ab\0cd", 5)), "ab"},
    {"ISO 8859-1 characters", kRegSz, Utf16Z(u"\u00E9t\u00E9"), "\xE9t\xE9"},
    {"a character above 255", kRegSz, Utf16Z(u"ab\u0100c"), std::nullopt},
    {"a character above 255 after a NUL is never read", kRegSz,
     Utf16Z(std::u16string(u"ab\0\u0100", 4)), "ab"},
};

INSTANTIATE_TEST_SUITE_P(Values, CommunityReadTest, ::testing::ValuesIn(kReadCases));

TEST_F(CommunityChannelTest, AMissingValueOrKeyReadsAsTheDefault) {
  EXPECT_EQ(Read(), kDefaultName);
  FakeRegistry empty;
  char name[32];
  LoadCommunityName(empty, name);
  EXPECT_EQ(std::string(name), kDefaultName);
  EXPECT_EQ(empty.OpenHandleCount(), 0u);
}

// The default that the user-interface program and the readers rely on, as
// text, whatever the build setting says.
TEST_F(CommunityChannelTest, TheDefaultNameIsWendal) { EXPECT_EQ(Read(), "wendal"); }

TEST_F(CommunityChannelTest, AFailingQueryReadsAsTheDefault) {
  registry.SetStringAt(HkeyLocalMachine(), kProductKeyPath, kCommunityNameValue, u"public");
  registry.Failures().Fail("QueryValue", u"", kErrorAccessDenied);
  EXPECT_EQ(Read(), kDefaultName);
  EXPECT_EQ(Read(), "public");
}

// The pass's own product key: the name is read through it, and a pass
// that holds none uses the default.
TEST_F(CommunityChannelTest, ReadsThroughTheProductKeyItIsGiven) {
  registry.SetStringAt(HkeyLocalMachine(), kProductKeyPath, kCommunityNameValue, u"public");
  char name[kCommunityNameBytes];
  EXPECT_FALSE(LoadCommunityName(registry, nullptr, name));
  EXPECT_EQ(std::string(name), kDefaultName);
  ScopedKey product(registry);
  ASSERT_EQ(registry.OpenKey(HkeyLocalMachine(), kProductKeyPath, kKeyRead, product.put()),
            kSuccess);
  registry.ClearCalls();
  EXPECT_TRUE(LoadCommunityName(registry, product.get(), name));
  EXPECT_EQ(std::string(name), "public");
  EXPECT_TRUE(registry.CallsOf("OpenKey").empty()) << "the product key is the caller's";
}

// --- The channel as the service holds it ------------------------------------

TEST(CommunityChannelObject, StoresEachWholeNameAndResetDropsAHalfReceivedOne) {
  FakeRegistry registry;
  registry.CreateKeyPath(HkeyLocalMachine(), kProductKeyPath);
  CommunityChannel channel(registry);
  char name[kCommunityNameBytes];
  channel.Read(name);
  EXPECT_EQ(std::string(name), kDefaultName);

  // A stray half of a byte is dropped by Reset: "A" (0x41) then arrives
  // whole, low half first, with its zero byte.
  channel.Accept(0xB7);
  channel.Reset();
  for (uint32_t code : {0xB1u, 0xB4u, 0xB0u, 0xB0u}) channel.Accept(code);
  EXPECT_EQ(registry.GetStringAt(HkeyLocalMachine(), kProductKeyPath, kCommunityNameValue), u"A");
  channel.Read(name);
  EXPECT_STREQ(name, "A");

  // Without the reset the same codes are out of step and complete no name.
  channel.Accept(0xB7);
  for (uint32_t code : {0xB2u, 0xB4u, 0xB0u, 0xB0u}) channel.Accept(code);
  EXPECT_EQ(registry.GetStringAt(HkeyLocalMachine(), kProductKeyPath, kCommunityNameValue), u"A");
  // A reset code on the wire starts over as Reset does.
  for (uint32_t code : Wire("bc")) channel.Accept(code);
  channel.Read(name);
  EXPECT_STREQ(name, "bc");
  EXPECT_EQ(registry.OpenHandleCount(), 0u) << registry.Dump();
}

TEST(CommunityChannelObject, StoreSaysWhetherTheNameWasWritten) {
  FakeRegistry registry;
  CommunityChannel channel(registry);
  for (uint32_t code : Wire("x")) channel.Accept(code);  // no product key: dropped
  EXPECT_FALSE(channel.Store());
  registry.CreateKeyPath(HkeyLocalMachine(), kProductKeyPath);
  EXPECT_TRUE(channel.Store());
  EXPECT_EQ(registry.GetStringAt(HkeyLocalMachine(), kProductKeyPath, kCommunityNameValue), u"x");
}

}  // namespace
}  // namespace qv
