// The UTC text of the health record's times, both ways.
#include "common/utc_time.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(HealthTimeText, FormatsAndParsesUtc) {
  struct Case {
    uint64_t ms;
    const char16_t* text;
  };
  // The edges: the epoch itself, the leap day of a century year, the last millisecond of a year,
  // and a date beyond 32-bit seconds.
  const Case cases[] = {
      {0, u"1970-01-01T00:00:00.000Z"},
      {951782400000ull, u"2000-02-29T00:00:00.000Z"},
      {1767225599999ull, u"2025-12-31T23:59:59.999Z"},
      {4102444800000ull, u"2100-01-01T00:00:00.000Z"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatUtcTime(c.ms), c.text);
    // Starts at 1 so that the epoch case proves a zero was really written.
    uint64_t back = 1;
    EXPECT_TRUE(ParseUtcTime(c.text, &back)) << c.ms;
    EXPECT_EQ(back, c.ms);
  }
  // Apart from the empty text, each has one fault: month 13, a blank for the T, no milliseconds,
  // hour 24.
  for (const char16_t* bad : {u"", u"2026-13-01T00:00:00.000Z", u"2026-01-01 00:00:00.000Z",
                              u"2026-01-01T00:00:00Z", u"2026-01-01T24:00:00.000Z"}) {
    uint64_t untouched = 7;
    EXPECT_FALSE(ParseUtcTime(bad, &untouched));
    EXPECT_EQ(untouched, 7u);
  }
}

}  // namespace
}  // namespace qv
