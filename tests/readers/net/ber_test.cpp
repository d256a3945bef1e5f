// The BER reader and writer: every tag the answers use, lengths in every
// BER form, and malformed and truncated input.
#include "readers/net/ber.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace qv::net {
namespace {

using Bytes = std::vector<uint8_t>;

// A first length octet below 0x80 is the length itself; above it, the low seven bits count the
// length octets that follow, so 0x82 0x00 0x02 means two. Four such octets are the limit: five are
// refused even where they spell 1.
TEST(BerReaderTest, ElementLengthsInEveryFormAndMalformedHeaders) {
  const struct {
    const char* name;
    Bytes input;
    bool ok;
    uint8_t tag;
    size_t contentSize;
  } cases[] = {
      {"short form", {0x02, 0x01, 0x05}, true, 0x02, 1},
      {"short form, empty contents", {0x05, 0x00}, true, 0x05, 0},
      {"long form, one octet", {0x04, 0x81, 0x02, 'a', 'b'}, true, 0x04, 2},
      {"long form, two octets, not minimal", {0x04, 0x82, 0x00, 0x02, 'a', 'b'}, true, 0x04, 2},
      {"long form, four octets", {0x04, 0x84, 0, 0, 0, 1, 'x'}, true, 0x04, 1},
      {"long form, five octets", {0x04, 0x85, 0, 0, 0, 0, 1, 'x'}, false, 0, 0},
      {"indefinite form", {0x30, 0x80, 0x05, 0x00, 0x00, 0x00}, false, 0, 0},
      {"contents longer than what is left", {0x04, 0x05, 'a', 'b'}, false, 0, 0},
      {"long-form length cut off", {0x04, 0x82, 0x00}, false, 0, 0},
      {"long form of a length beyond the data",
       {0x04, 0x84, 0xFF, 0xFF, 0xFF, 0xFF, 'x'},
       false,
       0,
       0},
      {"multi-octet tag", {0x1F, 0x81, 0x01, 0x00}, false, 0, 0},
      {"a tag alone", {0x02}, false, 0, 0},
      {"nothing", {}, false, 0, 0},
  };
  for (const auto& c : cases) {
    BerReader reader(c.input.data(), c.input.size());
    uint8_t tag = 0;
    BerReader contents;
    ASSERT_EQ(reader.ReadElement(&tag, &contents), c.ok) << c.name;
    // A refused element has no tag or contents to compare.
    if (!c.ok) continue;
    EXPECT_EQ(tag, c.tag) << c.name;
    EXPECT_EQ(contents.Remaining(), c.contentSize) << c.name;
    // Reading an element moves the outer reader past its contents as well, so nothing may be left.
    EXPECT_TRUE(reader.AtEnd()) << c.name;
  }
}

// The length octets 0x01 0x2C make 256 + 44 = 300, a size that needs both of them.
TEST(BerReaderTest, LongContentsWithLongFormLength) {
  Bytes input = {0x04, 0x82, 0x01, 0x2C};
  input.resize(4 + 300, 'z');
  BerReader reader(input.data(), input.size());
  std::string_view text;
  ASSERT_TRUE(reader.ReadOctetString(&text));
  EXPECT_EQ(text.size(), 300u);
}

// Contents are big-endian two's complement, with the sign in the top bit of the first octet: 0xFF
// 0x7F is 65407 - 65536 = -129. Eight octets fill an int64_t, a ninth is refused, and so are empty
// contents.
TEST(BerReaderTest, IntegerContents) {
  const struct {
    Bytes contents;
    bool ok;
    int64_t value;
  } cases[] = {
      {{0x00}, true, 0},
      {{0x7F}, true, 127},
      {{0x00, 0x80}, true, 128},
      {{0x80}, true, -128},
      {{0xFF}, true, -1},
      {{0xFF, 0x7F}, true, -129},
      {{0xFD}, true, -3},
      {{0x00, 0x00, 0x05}, true, 5},  // not minimal, still accepted
      {{0x7F, 0xFF, 0xFF, 0xFF}, true, INT32_MAX},
      {{0x80, 0, 0, 0, 0, 0, 0, 0}, true, INT64_MIN},
      {{0x01, 0, 0, 0, 0, 0, 0, 0, 0}, false, 0},
      {{}, false, 0},
  };
  for (const auto& c : cases) {
    BerReader contents(c.contents.data(), c.contents.size());
    int64_t value = 0;
    ASSERT_EQ(contents.ToInteger(&value), c.ok) << ::testing::PrintToString(c.contents);
    if (c.ok) {
      EXPECT_EQ(value, c.value);
    }
  }
}

// The caller names the largest value it accepts. A leading 0x00 only keeps the sign positive, so
// 00 FF FF FF FF is five octets long yet fits 32 bits, while 01 00 00 00 00 is one too large.
TEST(BerReaderTest, UnsignedContents) {
  const struct {
    Bytes contents;
    uint64_t max;
    bool ok;
    uint64_t value;
  } cases[] = {
      {{0x00, 0xFF, 0xFF, 0xFF, 0xFF}, 0xFFFFFFFF, true, 0xFFFFFFFF},
      {{0x01, 0x00, 0x00, 0x00, 0x00}, 0xFFFFFFFF, false, 0},
      {{0x80}, 0xFFFFFFFF, false, 0},  // negative
      {{0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, UINT64_MAX, true, UINT64_MAX},
      {{0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, UINT64_MAX, false, 0},
      {{}, 0xFFFFFFFF, false, 0},
  };
  for (const auto& c : cases) {
    BerReader contents(c.contents.data(), c.contents.size());
    uint64_t value = 0;
    ASSERT_EQ(contents.ToUnsigned(c.max, &value), c.ok) << ::testing::PrintToString(c.contents);
    if (c.ok) {
      EXPECT_EQ(value, c.value);
    }
  }
}

// The first sub-identifier packs two arcs as 40 * first + second: 0x2B is 43, thus 1.3. Each octet
// carries seven bits, with the top bit set on all but the last: 0x8F 0x78 is 15 * 128 + 120 =
// 2040. For 0x88 0x37 that gives 1079 = 80 + 999, thus 2.999. A sub-identifier that begins with
// 0x80 is padding and refused.
TEST(BerReaderTest, ObjectIdentifierContents) {
  const struct {
    const char* name;
    Bytes contents;
    const char* expected;  // nullptr: refused
  } cases[] = {
      {"mib-2", {0x2B, 0x06, 0x01, 0x02, 0x01}, "1.3.6.1.2.1"},
      {"multi-octet sub-identifier",
       {0x2B, 0x06, 0x01, 0x04, 0x01, 0x8F, 0x78},
       "1.3.6.1.4.1.2040"},
      {"zeroDotZero", {0x00}, "0.0"},
      {"first arc 2, large second", {0x88, 0x37, 0x03}, "2.999.3"},
      {"largest sub-identifier", {0x2B, 0x8F, 0xFF, 0xFF, 0xFF, 0x7F}, "1.3.4294967295"},
      {"sub-identifier over 32 bits", {0x2B, 0x90, 0x80, 0x80, 0x80, 0x00}, nullptr},
      {"padded sub-identifier", {0x2B, 0x80, 0x01}, nullptr},
      {"last sub-identifier cut off", {0x2B, 0x86}, nullptr},
      {"empty", {}, nullptr},
  };
  for (const auto& c : cases) {
    BerReader contents(c.contents.data(), c.contents.size());
    Oid oid;
    ASSERT_EQ(contents.ToOid(&oid), c.expected != nullptr) << c.name;
    if (c.expected) {
      EXPECT_EQ(oid.ToString(), c.expected) << c.name;
    }
  }
}

// 61 octets stand for 62 sub-identifiers, more than an Oid holds. Parsing still succeeds, with the
// size capped and the name marked, so one long name need not spoil a whole answer. It then counts
// as below no prefix, not even the 1.3 it starts with.
TEST(BerReaderTest, OverlongObjectIdentifierIsMarkedAndBelowNothing) {
  Bytes contents = {0x2B};
  for (int i = 0; i < 60; ++i) contents.push_back(0x01);
  BerReader reader(contents.data(), contents.size());
  Oid oid;
  ASSERT_TRUE(reader.ToOid(&oid));
  EXPECT_TRUE(oid.tooLong());
  EXPECT_EQ(oid.size(), Oid::kMaxSubIds);
  EXPECT_FALSE(oid.IsBelow(Oid{1, 3}));
}

// IsBelow is strict, so a name is not below itself; a walk over a column relies on this to tell
// its rows from the next column. Compare goes by the first difference, not by length: 1.3.7 comes
// after 1.3.6.9.9, and a prefix comes before its extensions.
TEST(OidTest, OrderAndPrefix) {
  const Oid column{1, 3, 6, 1, 2, 1, 43, 11, 1, 1, 9};
  EXPECT_TRUE((Oid{1, 3, 6, 1, 2, 1, 43, 11, 1, 1, 9, 1, 1}.IsBelow(column)));
  EXPECT_FALSE(column.IsBelow(column));
  EXPECT_FALSE((Oid{1, 3, 6, 1, 2, 1, 43, 11, 1, 1, 10, 1, 1}.IsBelow(column)));
  EXPECT_LT((Oid{1, 3, 6, 1, 2}.Compare(Oid{1, 3, 6, 1, 2, 0})), 0);
  EXPECT_GT((Oid{1, 3, 7}.Compare(Oid{1, 3, 6, 9, 9})), 0);
  EXPECT_EQ((Oid{1, 3}.Compare(Oid{1, 3})), 0);
}

// Runs one write on a fresh buffer and returns just the octets written; a write that did not fit
// fails the test here.
Bytes Written(const std::function<void(BerWriter&)>& write) {
  uint8_t buffer[1024];
  BerWriter writer(buffer, sizeof buffer);
  write(writer);
  EXPECT_TRUE(writer.ok());
  return Bytes(buffer, buffer + writer.size());
}

// The fewest octets that keep the sign: 128 needs a leading 0x00, because 0x80 alone would read as
// -128.
TEST(BerWriterTest, MinimalEncodings) {
  const struct {
    int64_t value;
    Bytes expected;
  } integers[] = {
      {0, {0x02, 0x01, 0x00}},
      {127, {0x02, 0x01, 0x7F}},
      {128, {0x02, 0x02, 0x00, 0x80}},
      {-1, {0x02, 0x01, 0xFF}},
      {-129, {0x02, 0x02, 0xFF, 0x7F}},
      {INT32_MAX, {0x02, 0x04, 0x7F, 0xFF, 0xFF, 0xFF}},
      {INT32_MIN, {0x02, 0x04, 0x80, 0x00, 0x00, 0x00}},
  };
  for (const auto& c : integers) {
    EXPECT_EQ(Written([&](BerWriter& w) { w.PutInteger(c.value); }), c.expected) << c.value;
  }
  // 13 sub-identifiers take 12 octets, as the first two share one.
  EXPECT_EQ(
      Written([](BerWriter& w) {
        w.PutOid(Oid{1, 3, 6, 1, 2, 1, 43, 11, 1, 1, 9, 1, 1});
      }),
      (Bytes{0x06, 0x0C, 0x2B, 0x06, 0x01, 0x02, 0x01, 0x2B, 0x0B, 0x01, 0x01, 0x09, 0x01, 0x01}));
  EXPECT_EQ(Written([](BerWriter& w) {
              w.PutOid(Oid{1, 3, 6, 1, 4, 1, 2040});
            }),
            (Bytes{0x06, 0x07, 0x2B, 0x06, 0x01, 0x04, 0x01, 0x8F, 0x78}));
  // Lengths: short form below 128, long form above, in the fewest octets.
  const Bytes text200 = Written([](BerWriter& w) { w.PutOctetString(std::string(200, 'a')); });
  EXPECT_EQ((Bytes(text200.begin(), text200.begin() + 3)), (Bytes{0x04, 0x81, 0xC8}));
  const Bytes nested = Written([](BerWriter& w) {
    // Begin returns a mark that End needs to fill in the length, which is known only once the
    // contents are written. Here it is 0x0130 = 304: four octets of inner header and 300 of text.
    const size_t mark = w.Begin(kTagSequence);
    w.PutOctetString(std::string(300, 'b'));
    w.End(mark);
  });
  ASSERT_EQ(nested.size(), 4u + 4u + 300u);
  EXPECT_EQ((Bytes(nested.begin(), nested.begin() + 8)),
            (Bytes{0x30, 0x82, 0x01, 0x30, 0x04, 0x82, 0x01, 0x2C}));
}

TEST(BerWriterTest, FullBufferFailsTheWrite) {
  uint8_t buffer[8];
  BerWriter writer(buffer, sizeof buffer);
  writer.PutOctetString("a longer text");
  EXPECT_FALSE(writer.ok());
  // A sequence of 9 octets fits 9, not 8.
  for (size_t capacity : {size_t{8}, size_t{9}}) {
    uint8_t room[9];
    BerWriter nested(room, capacity);
    const size_t mark = nested.Begin(kTagSequence);
    // Two headers of two octets each and five of text make nine. The exact fit has to succeed, so
    // the writer may not ask for spare room while a sequence is open.
    nested.PutOctetString(std::string(5, 'x'));
    nested.End(mark);
    EXPECT_EQ(nested.ok(), capacity == 9) << capacity;
  }
}

}  // namespace
}  // namespace qv::net
