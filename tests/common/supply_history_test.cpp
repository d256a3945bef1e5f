// Each supply's level history: what makes a sample, what cuts a history,
// its bounds, and its stored form.
#include "common/supply_history.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/printer_details.h"

namespace qv {
namespace {

using Bytes = std::vector<uint8_t>;

// Times in these tests are milliseconds, so an hour is 3,600,000 and a step such as 3 * kHour adds
// straight to a reading's time.
constexpr uint64_t kHour = 3600000;
constexpr uint64_t kDay = kMillisecondsPerDay;
constexpr uint64_t kStart = 1799049600000ull;  // 2027-01-04 08:00 UTC, a Monday

// The default description carries a serial number, so tests that leave it alone also go through
// the stripping of serial numbers into a kind. The first index, type and colour stay the same from
// call to call, which keeps successive readings the same supply.
SupplyReading Toner(int32_t index, int32_t level, int32_t capacity = 100,
                    std::string description = "Black Toner, PN 006R01509;SN1234567") {
  SupplyReading r;
  r.index = index;
  r.type = 3;
  r.colour = "black";
  r.description = std::move(description);
  r.level = level;
  r.capacity = capacity;
  return r;
}

// The defaults matter: two readings that leave out pages and serial agree on 1000 pages and
// "QX-1", so they count as one printer. A test that has moved the page count past 1000 must pass
// it on, or the next reading looks like a count gone back and cuts the history.
PrinterReading Reading(uint64_t time, std::vector<SupplyReading> supplies,
                       std::optional<uint64_t> pages = 1000, std::string serial = "QX-1") {
  PrinterReading r;
  r.time = time;
  r.serialNumber = std::move(serial);
  r.pageCount = pages;
  r.supplies = std::move(supplies);
  return r;
}

// The kind decides whether a changed description means a refill or a different supply, so the
// serial number has to go and the part number has to stay. The marker is matched in either case
// and only as a word of its own with a number after it: "UNSN1" and a closing "SN" are left alone.
// The NUL case gives its length, 12, because a string built from a plain literal would end at the
// first NUL.
TEST(SupplyKind, LeavesOutTheSerialNumbersPrintersPutInTheDescription) {
  struct Case {
    const char* what;
    std::string description;
    std::string kind;
  } cases[] = {
      {"SN after the part number", "Black Toner, PN 006R01509;SN1234567",
       "Black Toner, PN 006R01509"},
      {"S/N: with a space", "Toner Cartridge S/N: ABC-123", "Toner Cartridge"},
      {"CRUM- and its number", "Black Cartridge CRUM-17081412345", "Black Cartridge"},
      {"SN between words", "Toner SN:X99 Cyan", "Toner Cyan"},
      {"lower case marker", "toner sn 55512 magenta", "toner magenta"},
      {"trailing NULs", std::string("Cyan Toner\0\0", 12), "Cyan Toner"},
      {"SN inside a word is a word", "SNAP Toner UNSN1", "SNAP Toner UNSN1"},
      {"SN closing the text", "Toner SN", "Toner SN"},
      {"no serial", "Waste Toner Box", "Waste Toner Box"},
      {"part number kept", "Imaging Drum PN 101R00555", "Imaging Drum PN 101R00555"},
  };
  for (const Case& c : cases) EXPECT_EQ(SupplyKind(c.description), c.kind) << c.what;
  // Two cartridges of one kind are one supply; another part number is not.
  EXPECT_EQ(SupplyKind("Black Toner, PN 006R01509;SN1111"),
            SupplyKind("Black Toner, PN 006R01509;SN2222"));
  // The serial numbers are equal here on purpose: the part number alone, 01509 against 01510, must
  // make two kinds.
  EXPECT_NE(SupplyKind("Black Toner, PN 006R01509;SN1111"),
            SupplyKind("Black Toner, PN 006R01510;SN1111"));
}

// The result is an optional. 5000 of 20000 gives 25.0, and an empty supply gives a real 0.0, which
// must stay distinct from no value. Negative levels, a capacity of zero or below, and a level
// above its capacity (150 of 100) give no value, so that they don't enter arithmetic as
// percentages.
TEST(LevelPercent, OnlyRealLevelsAreNumbers) {
  EXPECT_EQ(LevelPercent(50, 100), 50.0);
  EXPECT_EQ(LevelPercent(5000, 20000), 25.0);
  EXPECT_EQ(LevelPercent(0, 100), 0.0);
  for (auto [level, capacity] :
       {std::pair{-2, 100}, {-3, 100}, {-1, 100}, {50, -2}, {50, 0}, {150, 100}})
    EXPECT_FALSE(LevelPercent(level, capacity)) << level << " of " << capacity;
}

// What adds a sample, and so a write of the stored history.
TEST(SupplyHistory, ASampleOnlyWhenTheLevelOrThePageCountMoves) {
  PrinterHistory h;
  HistoryUpdate u = UpdateHistory(h, Reading(kStart, {Toner(1, 19990, 20000)}));
  EXPECT_TRUE(u.Changed());
  EXPECT_EQ(u.samplesAdded, 1u);

  // Steps run in sequence on one history, and `after` is added to the step before. The level is
  // measured against the last sample, not the last reading. The first sample is 99.95 %; 19790 of
  // 20000 is 98.95 %, a whole point away, so it is kept although the reading before it was 99.5 %.
  // Then 19600 is 98.0 %, only 0.95 from that sample, so it is not kept although it lies 1.05 from
  // the reading before.
  struct Step {
    const char* what;
    uint64_t after;
    int32_t level;
    int32_t capacity;
    // The page count works the other way round from the level: a day on, 1050 pages adds nothing
    // because the last reading already said 1050, even though the last sample holds 1000. A count
    // that moved since the last reading is kept once a day has passed since the last sample.
    uint64_t pages;
    bool sample;
  } steps[] = {
      {"nothing changed", kHour, 19990, 20000, 1000, false},
      {"the level within the same percent", kHour, 19900, 20000, 1000, false},
      {"the page count alone, within a day", kHour, 19900, 20000, 1050, false},
      {"a day on, nothing new since the last reading", kDay, 19900, 20000, 1050, false},
      {"the level a point away", kHour, 19790, 20000, 1100, true},
      {"back across a percent boundary", kHour, 19810, 20000, 1100, false},
      {"on within a point", kHour, 19600, 20000, 1100, false},
      {"the page count alone, a day on", kDay, 19790, 20000, 1200, true},
      {"the capacity", kHour, 19790, 30000, 1200, true},
      {"a level becoming a word", kHour, -3, 30000, 1200, true},
      {"the same word", kHour, -3, 30000, 1200, false},
      {"another word", kHour, -2, 30000, 1200, true},
  };
  uint64_t t = kStart;
  size_t samples = 1;
  for (const Step& s : steps) {
    t += s.after;
    u = UpdateHistory(h, Reading(t, {Toner(1, s.level, s.capacity)}, s.pages));
    EXPECT_EQ(u.Changed(), s.sample) << s.what;
    EXPECT_EQ(u.cut, HistoryCut::kNone) << s.what;
    // The flag adds as 0 or 1, so `samples` is the expected total after this step; a sample
    // wrongly added or dropped shows up at the step that did it.
    samples += s.sample;
    // An assertion that stops the test, since the lines below index the first supply.
    ASSERT_EQ(h.supplies.size(), 1u);
    EXPECT_EQ(h.supplies[0].samples.size(), samples) << s.what;
    // The time and pages last seen move on every reading.
    EXPECT_EQ(h.supplies[0].lastSeen, t) << s.what;
    EXPECT_EQ(h.supplies[0].lastSeenPages, s.pages) << s.what;
    EXPECT_EQ(h.lastSeen, t);
  }
  // A repeat of the last reading's time, and a read without levels, change nothing.
  const PrinterHistory before = h;
  // This reading would do plenty if it were taken in: the level is far off and its default 1000
  // pages lie below the 1200 last seen, which would cut the history. The repeated time alone has
  // to keep it out.
  EXPECT_FALSE(UpdateHistory(h, Reading(t, {Toner(1, 10, 100)})).Changed());
  EXPECT_FALSE(UpdateHistory(h, Reading(t + kHour, {})).Changed());
  EXPECT_EQ(h, before);
}

// A long history keeps its bound, its first sample, its turns (the low
// before a refill and the refill) and a spread over time.
TEST(SupplyHistory, ThinnedFromTheOldestKeepingTheTurns) {
  PrinterHistory h;
  uint64_t t = kStart;
  int32_t level = 100;
  uint64_t refillTime = 0;
  // 400 readings three hours apart span 50 days. The level falls a point a reading and reaches 0
  // at i = 100, stays there until the refill at i = 150, and reaches 0 again at i = 250. The page
  // count rises all the while, so the flat stretches still add samples.
  for (int i = 0; i < 400; ++i, t += 3 * kHour) {
    if (i == 150) {
      refillTime = t;
      level = 100;
    }
    (void)UpdateHistory(h, Reading(t, {Toner(1, level)}, 1000 + 10 * i));
    // Lowered after the reading is stored, so the reading at i = 150 reports the full 100, and
    // held at 0 because negative levels are words rather than amounts.
    if (level > 0) --level;
  }
  const std::vector<SupplySample>& s = h.supplies[0].samples;
  // This also proves that the run overfilled the history; without that the checks below would say
  // nothing about thinning. If kMaxHistorySamples is raised a lot, the loop above needs more
  // readings.
  ASSERT_EQ(s.size(), kMaxHistorySamples);
  EXPECT_EQ(s.front().time, kStart);
  // Looks for the exact time, so a neighbouring sample that outlived the refill reading would not
  // pass for it.
  auto at = [&](uint64_t when) {
    for (const SupplySample& x : s)
      if (x.time == when) return true;
    return false;
  };
  bool low = false;
  // The time limit leaves out the second run of zeros, after i = 250, which would otherwise
  // satisfy the check even if the low before the refill had been thinned away.
  for (const SupplySample& x : s) low |= x.time < refillTime && x.level == 0;
  EXPECT_TRUE(low) << "the low before the refill";
  EXPECT_TRUE(at(refillTime)) << "the refill";
  // The level stuck at 0 for the last 150 readings adds a sample a day only.
  // The older half keeps its spread: no gap in it of more than four days.
  for (size_t i = 1; i < s.size() / 2; ++i) EXPECT_LE(s[i].time - s[i - 1].time, 4 * kDay) << i;
  // Strictly rising times are also a condition of the stored form: the decoder answers kOutOfOrder
  // to two samples of one time.
  for (size_t i = 1; i < s.size(); ++i) EXPECT_LT(s[i - 1].time, s[i].time);
}

// A level that wobbles every reading makes every sample a turn: the
// history still keeps its old samples, spread out.
TEST(SupplyHistory, AWobblingLevelDoesNotPushOutTheWeekBefore) {
  // Fourteen days of hourly readings, 336 in all, go 60, 63, 60, 63 and a point lower each day.
  // Every step is at least 3 points, so every reading is a sample and a turn. Thinning that spared
  // turns at any cost would find nothing old to drop.
  PrinterHistory h;
  uint64_t t = kStart;
  for (int i = 0; i < 24 * 14; ++i, t += kHour)
    (void)UpdateHistory(h, Reading(t, {Toner(1, 60 + (i % 2) * 3 - i / 24)}));
  const std::vector<SupplySample>& s = h.supplies[0].samples;
  ASSERT_EQ(s.size(), kMaxHistorySamples);
  EXPECT_EQ(s.front().time, kStart);
  // A quarter of the way through the kept samples the time must still lie in the first week, so
  // the old half of the run is not reduced to its first sample alone.
  EXPECT_LE(s[s.size() / 4].time, kStart + 7 * kDay);
}

// 71 readings go in: indexes 1 to 70, then index 3 again. What goes past the bound is counted in
// `suppliesLeftOut` rather than dropped silently.
TEST(SupplyHistory, PerPrinterBound) {
  std::vector<SupplyReading> many;
  for (int i = 1; i <= 70; ++i) many.push_back(Toner(i, 50));
  many.push_back(Toner(3, 10));  // an index given twice: the first counts
  PrinterHistory h;
  const HistoryUpdate u = UpdateHistory(h, Reading(kStart, many));
  EXPECT_EQ(h.supplies.size(), kMaxHistorySupplies);
  EXPECT_EQ(u.suppliesLeftOut, 7u);
  // The third supply is index 3. It holds 50 from its first reading, not the 10 of the repeat.
  EXPECT_EQ(h.supplies[2].samples[0].level, 50);
  // The same reading again a day on is the same printer: nothing cut.
  EXPECT_EQ(UpdateHistory(h, Reading(kStart + kDay, many)).cut, HistoryCut::kNone);
}

// Time that jumps, and a printer replaced under the same name: the whole
// history starts again from the reading.
TEST(SupplyHistory, CutsWhenTimeJumpsOrThePrinterIsAnother) {
  // `next` arrives after two readings, at two days before kStart and at kStart, with 1000 pages
  // and serial "QX-1". Each row changes one thing against those. The limits are exact: a gap of
  // kHistoryGapCut is kept and one millisecond more is cut, and 999 pages after 1000 is already
  // another printer.
  struct Case {
    const char* what;
    PrinterReading next;
    HistoryCut cut;
  } cases[] = {
      {"a day on", Reading(kStart + kDay, {Toner(1, 80), Toner(2, 70)}), HistoryCut::kNone},
      {"the clock set back", Reading(kStart - kHour, {Toner(1, 80), Toner(2, 70)}),
       HistoryCut::kClockBack},
      {"fourteen days on", Reading(kStart + kHistoryGapCut, {Toner(1, 80), Toner(2, 70)}),
       HistoryCut::kNone},
      {"past fourteen days", Reading(kStart + kHistoryGapCut + 1, {Toner(1, 80), Toner(2, 70)}),
       HistoryCut::kGap},
      {"another serial number", Reading(kStart + kDay, {Toner(1, 80), Toner(2, 70)}, 1000, "QX-2"),
       HistoryCut::kReplaced},
      {"no serial number given", Reading(kStart + kDay, {Toner(1, 80), Toner(2, 70)}, 1000, ""),
       HistoryCut::kNone},
      {"a supply more", Reading(kStart + kDay, {Toner(1, 80), Toner(2, 70), Toner(3, 70)}),
       HistoryCut::kReplaced},
      {"a supply less", Reading(kStart + kDay, {Toner(1, 80)}), HistoryCut::kReplaced},
      {"a page count gone back", Reading(kStart + kDay, {Toner(1, 80), Toner(2, 70)}, 999),
       HistoryCut::kReplaced},
  };
  for (Case& c : cases) {
    // A fresh history for each row, because a cut would leave nothing for the next row to be
    // compared with.
    PrinterHistory h;
    (void)UpdateHistory(h, Reading(kStart - 2 * kDay, {Toner(1, 95), Toner(2, 90)}));
    (void)UpdateHistory(h, Reading(kStart, {Toner(1, 90), Toner(2, 85)}));
    // The clock-back row is an hour before the last reading but well after the first sample, so
    // the time has to be compared with the last one seen.
    const HistoryUpdate u = UpdateHistory(h, c.next);
    EXPECT_EQ(u.cut, c.cut) << c.what;
    EXPECT_TRUE(u.Changed()) << c.what;
    EXPECT_EQ(h.lastSeen, c.next.time) << c.what;
    ASSERT_EQ(h.supplies.size(), c.next.supplies.size()) << c.what;
    // The levels drop by at least 10 points from kStart to `next`, so a history that goes on holds
    // three samples. After a cut the reading that caused it is the one sample left; it is not
    // thrown away.
    EXPECT_EQ(h.supplies[0].samples.size(), c.cut == HistoryCut::kNone ? 3u : 1u) << c.what;
    EXPECT_EQ(h.supplies[0].samples.back().time, c.next.time) << c.what;
    // The serial number of the printer now, or the one known before.
    EXPECT_EQ(h.serialNumber, c.next.serialNumber.empty() ? "QX-1" : c.next.serialNumber) << c.what;
  }
}

// Black and cyan are read side by side, so the test can tell a restart of one supply from a cut of
// the whole printer.
TEST(SupplyHistory, ACartridgeOfAnotherKindRestartsItsSupplyOnly) {
  PrinterHistory h;
  (void)UpdateHistory(h, Reading(kStart, {Toner(1, 20), Toner(2, 50, 100, "Cyan Toner")}));
  // A new cartridge of the same kind (another serial number) is a refill.
  HistoryUpdate u = UpdateHistory(
      h, Reading(kStart + kHour, {Toner(1, 100, 100, "Black Toner, PN 006R01509;SN7654321"),
                                  Toner(2, 49, 100, "Cyan Toner")}));
  EXPECT_EQ(u.suppliesRestarted, 0u);
  // The jump from 20 to 100 is simply a second sample on the same line, as the kind without its
  // serial number is unchanged.
  EXPECT_EQ(h.supplies[0].samples.size(), 2u);
  // One of another kind is a supply of its own.
  u = UpdateHistory(h, Reading(kStart + 2 * kHour,
                               {Toner(1, 100, 100, "Black Toner High Yield, PN 006R01510;SN1"),
                                Toner(2, 48, 100, "Cyan Toner")}));
  EXPECT_EQ(u.cut, HistoryCut::kNone);
  EXPECT_EQ(u.suppliesRestarted, 1u);
  // One is the first sample of the restarted black supply, the other the cyan going from 49 to 48.
  EXPECT_EQ(u.samplesAdded, 2u);
  ASSERT_EQ(h.supplies[0].samples.size(), 1u);
  EXPECT_EQ(h.supplies[0].samples[0].time, kStart + 2 * kHour);
  EXPECT_EQ(h.supplies[0].kind, "Black Toner High Yield, PN 006R01510");
  // Cyan keeps all of 50, 49 and 48: its neighbour's restart did not touch it.
  EXPECT_EQ(h.supplies[1].samples.size(), 3u);
}

// Follows the step from a printer's details to the reading that UpdateHistory takes. A supply
// counts as a receptacle through either of two fields: "Waste Box" has both set, "Other waste"
// just one.
TEST(SupplyHistory, ReadingFromDetails) {
  PrinterDetails d;
  d.serialNumber = "QX-1";
  d.readTime = kStart;
  d.pageCount = 4242;
  d.supplies.push_back({"Black Toner;SN1", 3, 3, 19, "black", 40, 100, 40});
  d.supplies.push_back({"No level", 3, 3, 19, "cyan", std::nullopt, 100, std::nullopt});
  d.supplies.push_back({"Waste Box", 4, 4, 19, "", 80, 100, 80});
  d.supplies.push_back({"Other waste", 1, 4, 19, "", -3, -2, std::nullopt});
  PrinterReading r = ReadingFromDetails(d);
  EXPECT_EQ(r.time, kStart);
  EXPECT_EQ(r.pageCount, 4242u);
  EXPECT_EQ(r.serialNumber, "QX-1");
  // The cyan entry has no level and gives no supply, but its place still counts: the indexes are
  // 1, 3 and 4, so the supplies after it keep their numbers.
  ASSERT_EQ(r.supplies.size(), 3u);
  EXPECT_EQ(r.supplies[0].index, 1);
  EXPECT_FALSE(r.supplies[0].receptacle);
  EXPECT_EQ(r.supplies[1].index, 3);
  EXPECT_TRUE(r.supplies[1].receptacle) << "a waste toner type";
  EXPECT_EQ(r.supplies[2].index, 4);
  EXPECT_TRUE(r.supplies[2].receptacle) << "a receptacle class";
  // -3 is something the printer said, unlike a level that is absent, so it goes through unchanged.
  EXPECT_EQ(r.supplies[2].level, -3);
  // A partial read, or one without a time, feeds nothing.
  d.partial = true;
  // The result is a reading without supplies, which UpdateHistory passes over. Handing on the part
  // that was read could look like a printer with fewer supplies and cut the whole history.
  EXPECT_TRUE(ReadingFromDetails(d).supplies.empty());
  d.partial = false;
  d.readTime.reset();
  EXPECT_TRUE(ReadingFromDetails(d).supplies.empty());
}

// --- The stored form ---------------------------------------------------------

Bytes Encoded(const PrinterHistory& h) {
  Bytes blob;
  EncodeSupplyHistory(h, blob);
  return blob;
}

// A history that uses the form's optional parts: a supply at the sample and text bounds, one with
// word levels and no page count last seen, and one receptacle. Every second sample has no page
// count. The samples are hourly and the last-seen time is 240 hours on, so more than 241 samples
// would run past it and the decoder would refuse the result.
PrinterHistory Full() {
  PrinterHistory h;
  h.serialNumber = std::string(kMaxHistoryText, 'S');
  h.lastSeen = kStart + 10 * kDay;
  for (int i = 0; i < 3; ++i) {
    SupplyHistory s;
    s.index = i + 1;
    s.type = i == 2 ? 4 : 3;
    s.colour = i == 0 ? std::string(kMaxHistoryText, 'c') : "cyan";
    s.kind = "Toner " + std::to_string(i);
    s.receptacle = i == 2;
    for (int k = 0; k < (i == 0 ? int(kMaxHistorySamples) : 2); ++k)
      s.samples.push_back({kStart + k * kHour, 100 - k, 100,
                           k % 2 ? std::nullopt : std::optional<uint64_t>(5000 + k)});
    s.lastSeen = kStart + 10 * kDay;
    if (i != 1) s.lastSeenPages = 9000;
    h.supplies.push_back(std::move(s));
  }
  h.supplies[1].samples[0].level = -3;
  h.supplies[1].samples[0].capacity = -2;
  return h;
}

// The last check, encoding again what was read, asks for the same bytes and not just an equal
// history. The committed seeds further down are compared byte by byte and depend on that.
TEST(SupplyHistoryBlob, RoundTrip) {
  for (const PrinterHistory& h : {PrinterHistory{}, Full()}) {
    const Bytes blob = Encoded(h);
    EXPECT_LE(blob.size(), kMaxSupplyHistorySize);
    PrinterHistory read;
    ASSERT_EQ(DecodeSupplyHistory(blob, read), HistoryError::kNone);
    EXPECT_EQ(read, h);
    EXPECT_EQ(Encoded(read), blob);
  }
}

TEST(SupplyHistoryBlob, TheLargestHistoryFitsItsBound) {
  PrinterHistory h = Full();
  // The supplies added here are copies of the first, which is at the sample bound.
  h.supplies.resize(kMaxHistorySupplies, h.supplies[0]);
  for (size_t i = 0; i < h.supplies.size(); ++i) {
    // The copies all came with index 1, and the decoder refuses two supplies of one index, so they
    // are numbered afresh before encoding.
    h.supplies[i].index = static_cast<int32_t>(i + 1);
    h.supplies[i].kind = std::string(kMaxHistoryText, 'k');
    h.supplies[i].receptacle = true;
    // Fills in the page counts that Full leaves out of every second sample, so that each one is
    // stored with its count.
    for (SupplySample& s : h.supplies[i].samples) s.pageCount = 1;
  }
  const Bytes blob = Encoded(h);
  EXPECT_LE(blob.size(), kMaxSupplyHistorySize);
  PrinterHistory read;
  ASSERT_EQ(DecodeSupplyHistory(blob, read), HistoryError::kNone);
  EXPECT_EQ(read, h);
}

// The decoder answers kOverBound to a text or a number of supplies past its bound. The encoder
// therefore has to trim what it is given, or it could write a history that cannot be read back.
TEST(SupplyHistoryBlob, TheEncoderKeepsToTheBounds) {
  PrinterHistory h = Full();
  h.serialNumber.append("tail");
  h.supplies.resize(kMaxHistorySupplies + 3, h.supplies[1]);
  for (size_t i = 0; i < h.supplies.size(); ++i) h.supplies[i].index = static_cast<int32_t>(i + 1);
  PrinterHistory read;
  ASSERT_EQ(DecodeSupplyHistory(Encoded(h), read), HistoryError::kNone);
  EXPECT_EQ(read.serialNumber.size(), kMaxHistoryText);
  EXPECT_EQ(read.supplies.size(), kMaxHistorySupplies);
}

// Builders of malformed blobs: a header, then raw records.
void Put(Bytes& b, uint8_t tag, const Bytes& body) {
  // A record is a tag byte, a two-byte length with the low byte first, then the body: 300 bytes
  // give 0x2C, 0x01. The length holds at most 65,535, and a longer body would have its size cut
  // off without notice.
  b.push_back(tag);
  b.push_back(static_cast<uint8_t>(body.size()));
  b.push_back(static_cast<uint8_t>(body.size() >> 8));
  b.insert(b.end(), body.begin(), body.end());
}
// The low `n` bytes of `v`, lowest first: Le(0x0102, 4) is 02 01 00 00. Giving a different `n` is
// how the cases below make fields of the wrong size.
Bytes Le(uint64_t v, size_t n) {
  Bytes b;
  for (size_t i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  return b;
}
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes b;
  for (const Bytes& p : parts) b.insert(b.end(), p.begin(), p.end());
  return b;
}
// One record as bytes of its own, so that records can be nested as the body of another or joined
// with Cat.
Bytes Rec(uint8_t tag, const Bytes& body) {
  Bytes b;
  Put(b, tag, body);
  return b;
}
// A sample without a page count: 8 bytes of time, then level 50 and capacity 100 at 4 bytes each,
// 16 in the body and 19 with the record's header.
Bytes Sample(uint64_t time) { return Rec(0x10, Cat({Le(time, 8), Le(50, 4), Le(100, 4)})); }
// The body alone, without its 0x20 record, so that a case can append broken bytes before wrapping
// it. Tags have their own meaning in here: 0x01 is the index and 0x06 the last-seen time, while at
// the top level 0x01 is the serial number and 0x02 the last-seen time. `extra` takes an added or
// repeated field.
Bytes SupplyBody(int32_t index, uint64_t lastSeen, const Bytes& samples, const Bytes& extra = {}) {
  return Cat({Rec(0x01, Le(static_cast<uint32_t>(index), 4)), Rec(0x02, Le(3, 4)),
              Rec(0x06, Le(lastSeen, 8)), extra, samples});
}
// Magic, version and the last-seen time, then the records. The default of 100 is the limit for the
// supplies' own times: 50 in most cases is within it, and 101 is refused.
Bytes Blob(const Bytes& records, uint64_t lastSeen = 100) {
  return Cat({Bytes{'Q', 'V', 'S', 'H', 1, 0}, Rec(0x02, Le(lastSeen, 8)), records});
}

TEST(SupplyHistoryBlob, RejectsWhatIsNotStrictlyAHistory) {
  // The times nest as the decoder wants them: samples at 10 and 20, the supply seen at 50, the
  // printer at 100. The cases that fail depart from this shape.
  const Bytes good = Blob(Rec(0x20, SupplyBody(1, 50, Cat({Sample(10), Sample(20)}))));
  Bytes manySamples;
  // `<=` makes one sample more than allowed. Their times start at 1 and rise, so the samples are
  // in order and their number is what the decoder has to object to.
  for (size_t i = 0; i <= kMaxHistorySamples; ++i) manySamples = Cat({manySamples, Sample(i + 1)});
  Bytes manySupplies;
  for (size_t i = 0; i <= kMaxHistorySupplies; ++i)
    manySupplies =
        Cat({manySupplies, Rec(0x20, SupplyBody(static_cast<int32_t>(i), 50, Sample(10)))});
  // Dropping the last byte leaves the outer record promising one byte more than there is.
  Bytes truncated = good;
  truncated.pop_back();
  // Where a blob breaks two rules, the expected error also fixes which check comes first. The
  // oversized blob is all zeros, yet must give kTooLarge and not kNotHistory; the supply with too
  // many samples is seen at 1000, after the printer's 100, yet must give kOverBound and not
  // kOutOfOrder.
  struct Case {
    const char* what;
    Bytes blob;
    HistoryError error;
  } cases[] = {
      {"well formed", good, HistoryError::kNone},
      {"unknown tags at both levels",
       Blob(Cat({Rec(0x7F, {1, 2}), Rec(0x20, SupplyBody(1, 50, Sample(10), Rec(0x7E, {9})))})),
       HistoryError::kNone},
      {"too large", Bytes(kMaxSupplyHistorySize + 1, 0), HistoryError::kTooLarge},
      {"empty", {}, HistoryError::kNotHistory},
      {"another magic", Cat({Bytes{'Q', 'V', 'D', 'T', 1, 0}, Rec(0x02, Le(1, 8))}),
       HistoryError::kNotHistory},
      {"another version", Cat({Bytes{'Q', 'V', 'S', 'H', 2, 0}, Rec(0x02, Le(1, 8))}),
       HistoryError::kVersion},
      {"a record cut short", truncated, HistoryError::kTruncated},
      {"a record header cut short", Cat({Blob({}), Bytes{0x20, 5}}), HistoryError::kTruncated},
      {"a field inside a supply cut short",
       Blob(Rec(0x20, Cat({SupplyBody(1, 50, Sample(10)), Bytes{0x10, 9, 0}}))),
       HistoryError::kTruncated},
      {"no last-seen time", Cat({Bytes{'Q', 'V', 'S', 'H', 1, 0}}), HistoryError::kBadField},
      {"the last-seen time twice", Cat({Blob({}), Rec(0x02, Le(1, 8))}), HistoryError::kBadField},
      {"a last-seen time of 4 bytes", Cat({Bytes{'Q', 'V', 'S', 'H', 1, 0}, Rec(0x02, Le(1, 4))}),
       HistoryError::kBadField},
      {"a sample of the wrong size", Blob(Rec(0x20, SupplyBody(1, 50, Rec(0x10, Le(10, 8))))),
       HistoryError::kBadField},
      {"a supply without samples", Blob(Rec(0x20, SupplyBody(1, 50, {}))), HistoryError::kBadField},
      {"a supply without an index",
       Blob(Rec(0x20, Cat({Rec(0x02, Le(3, 4)), Rec(0x06, Le(50, 8)), Sample(10)}))),
       HistoryError::kBadField},
      {"a receptacle flag of 2", Blob(Rec(0x20, SupplyBody(1, 50, Sample(10), Rec(0x05, {2})))),
       HistoryError::kBadField},
      {"an index twice", Blob(Rec(0x20, SupplyBody(1, 50, Sample(10), Rec(0x01, Le(2, 4))))),
       HistoryError::kBadField},
      {"a text past its bound",
       Blob(Rec(0x20, SupplyBody(1, 50, Sample(10), Rec(0x04, Bytes(kMaxHistoryText + 1, 'k'))))),
       HistoryError::kOverBound},
      {"a serial number past its bound", Blob(Rec(0x01, Bytes(kMaxHistoryText + 1, 's'))),
       HistoryError::kOverBound},
      {"too many samples", Blob(Rec(0x20, SupplyBody(1, 1000, manySamples))),
       HistoryError::kOverBound},
      {"too many supplies", Blob(manySupplies), HistoryError::kOverBound},
      {"sample times not rising", Blob(Rec(0x20, SupplyBody(1, 50, Cat({Sample(20), Sample(20)})))),
       HistoryError::kOutOfOrder},
      {"a supply seen before its newest sample",
       Blob(Rec(0x20, SupplyBody(1, 15, Cat({Sample(10), Sample(20)})))),
       HistoryError::kOutOfOrder},
      {"a supply seen after the printer", Blob(Rec(0x20, SupplyBody(1, 101, Sample(10)))),
       HistoryError::kOutOfOrder},
      {"two supplies of one index",
       Blob(Cat(
           {Rec(0x20, SupplyBody(1, 50, Sample(10))), Rec(0x20, SupplyBody(1, 50, Sample(10)))})),
       HistoryError::kOutOfOrder},
  };
  for (const Case& c : cases) {
    // Decoding into a filled history rather than an empty one shows whether a failed read cleared
    // or half overwrote its target.
    PrinterHistory h = Full();
    EXPECT_EQ(DecodeSupplyHistory(c.blob, h), c.error) << c.what;
    if (c.error != HistoryError::kNone) {
      EXPECT_EQ(h, Full()) << c.what << ": left as it was";
    }
  }
}

#ifdef QV_HISTORY_CORPUS_DIR
// The fuzz target's committed seeds are blobs this writer writes.
std::vector<std::pair<std::string, Bytes>> Seeds() {
  std::vector<std::pair<std::string, Bytes>> seeds;
  seeds.emplace_back("empty", Encoded(PrinterHistory{}));
  seeds.emplace_back("full", Encoded(Full()));
  // The third seed comes from UpdateHistory itself: 200 readings two hours apart with one supply
  // falling a point every three readings, one that says only -3, and one that falls from 100 to 94
  // and jumps back every seven. A change to the sampling or thinning rules can therefore change
  // this seed even when the stored form stays the same.
  PrinterHistory used;
  uint64_t t = kStart;
  for (int i = 0; i < 200; ++i, t += 2 * kHour)
    (void)UpdateHistory(
        used,
        Reading(t, {Toner(1, 100 - i / 3), Toner(2, -3), Toner(3, 100 - (i % 7))}, 1000 + 20 * i));
  seeds.emplace_back("used", Encoded(used));
  return seeds;
}

// With QV_WRITE_HISTORY_SEEDS set, the files are written first and then go through the same
// checks. An ordinary run only reads them, so a change in the encoder's bytes fails until the
// seeds are written again.
TEST(SupplyHistoryBlob, CommittedSeeds) {
  const std::filesystem::path dir = QV_HISTORY_CORPUS_DIR;
  if (std::getenv("QV_WRITE_HISTORY_SEEDS") != nullptr) {
    std::filesystem::create_directories(dir);
    // Each stream is a temporary that closes at the end of its statement, so the files are
    // complete before the loop below opens them.
    for (const auto& [name, blob] : Seeds())
      std::ofstream(dir / ("seed-" + name), std::ios::binary)
          .write(reinterpret_cast<const char*>(blob.data()),
                 static_cast<std::streamsize>(blob.size()));
  }
  for (const auto& [name, blob] : Seeds()) {
    SCOPED_TRACE(name);
    std::ifstream in(dir / ("seed-" + name), std::ios::binary);
    ASSERT_TRUE(in) << "missing seed";
    // The stream buffer iterators take the bytes as they are; formatted reading would skip those
    // that look like white space.
    const Bytes committed{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(committed, blob) << "written again after the form changed?";
    PrinterHistory h;
    // Checked apart from the bytes, so a seed that no longer matches the writer still shows
    // whether the decoder accepts it.
    EXPECT_EQ(DecodeSupplyHistory(committed, h), HistoryError::kNone);
  }
}
#endif

}  // namespace
}  // namespace qv
