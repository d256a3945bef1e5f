// The forecast over histories built in virtual time through the history's
// own update: each row's days left worked out by hand in its comment.
#include "common/supply_forecast.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

namespace qv {
namespace {

constexpr uint64_t kHour = 3600000;
constexpr uint64_t kDay = kMillisecondsPerDay;
constexpr uint64_t kStart = 1799049600000ull;  // 2027-01-04 08:00 UTC, a Monday

// One printer with one supply, read every hour. Use happens in the hours
// it is set to (every hour, or 08:00 to 18:00 on weekdays), at so many
// points an hour and so many pages a point.
struct Printer {
  PrinterHistory history;
  uint64_t now = kStart;
  double level = 100;  // the true level, in points
  double pages = 10000;
  bool countsPages = true;
  bool officeHours = false;
  int32_t type = 3;
  bool receptacle = false;
  std::string description = "Black Toner, PN 006R01509;SN1234567";
  std::string serial = "QX-1";
  // What the printer says of its level.
  std::function<int32_t(double)> report = [](double l) {
    return static_cast<int32_t>(std::lround(l));
  };
  HistoryCut lastCut = HistoryCut::kNone;

  void Read() {
    PrinterReading r;
    r.time = now;
    r.serialNumber = serial;
    if (countsPages) r.pageCount = static_cast<uint64_t>(pages);
    SupplyReading s;
    s.index = 1;
    s.type = type;
    s.colour = "black";
    s.description = description;
    s.receptacle = receptacle;
    s.level = report(level);
    s.capacity = 100;
    r.supplies.push_back(s);
    const HistoryUpdate u = UpdateHistory(history, r);
    if (u.cut != HistoryCut::kNone) lastCut = u.cut;
  }
  bool Working(uint64_t t) const {
    if (!officeHours) return true;
    const uint64_t weekday = (t / kDay + 3) % 7;  // 0 is Monday (1970-01-01 was a Thursday)
    const uint64_t hour = t % kDay / kHour;
    return weekday < 5 && hour >= 8 && hour < 18;
  }
  // `pointsPerDay` is spread over the day's working hours.
  void Run(double days, double pointsPerDay, double pagesPerPoint = 100) {
    const double hoursPerDay = officeHours ? 10 : 24;
    const uint64_t end = now + static_cast<uint64_t>(days * kDay);
    while (now < end) {
      if (Working(now)) {
        const double used = std::min(level, pointsPerDay / hoursPerDay);
        level -= used;
        pages += used * pagesPerPoint;
      }
      now += kHour;
      Read();
    }
  }
  SupplyForecast Forecast() const { return ForecastSupply(history.supplies.at(0)); }
};

struct Row {
  const char* what;
  std::function<void(Printer&)> build;
  double days;  // expected, within 10 %; 0 when unknown
  ForecastUnknown unknown;
  ForecastMethod method;
};

const Row kRows[] = {
    // 2 points a day, 200 pages a day, for 20 days: 60 left; 0.01 points a
    // page × 200 pages a day = 2 a day: 60 / 2 = 30 days.
    {"steady use",
     [](Printer& p) {
       p.Read();
       p.Run(20, 2);
     },
     30, ForecastUnknown::kNone, ForecastMethod::kPerPage},
    // The same without a page count: the line through the levels, 2 a day: 30 days.
    {"steady use, no page count",
     [](Printer& p) {
       p.countsPages = false;
       p.Read();
       p.Run(20, 2);
     },
     30, ForecastUnknown::kNone, ForecastMethod::kLevelLine},
    // 3 a day for 25 days (100 to 25), refilled, 10 days more: 70 left at
    // 0.01 a page × 300 pages a day = 3 a day: 23.3 days.
    {"a refill",
     [](Printer& p) {
       p.Read();
       p.Run(25, 3);
       p.level = 100;
       p.Run(10, 3);
     },
     23.3, ForecastUnknown::kNone, ForecastMethod::kPerPage},
    // Weekdays 2.5 points (250 pages) a day from Monday 08:00 to Friday
    // 18:00 of the fifth week: 25 days used, 37.5 left. The last four weeks
    // hold 20 working days: 5,000 pages / 28 = 178.6 pages a day × 0.01 =
    // 1.786 a day: 37.5 / 1.786 = 21.0 days.
    {"a weekend with no use: Friday evening",
     [](Printer& p) {
       p.officeHours = true;
       p.Read();
       p.Run(32 + 10.0 / 24, 2.5);
     },
     21.0, ForecastUnknown::kNone, ForecastMethod::kPerPage},
    // The same printer on Monday 08:00: still 37.5 left, the last four weeks
    // still 20 working days: 21.0 days again.
    {"a weekend with no use: Monday morning",
     [](Printer& p) {
       p.officeHours = true;
       p.Read();
       p.Run(32 + 10.0 / 24, 2.5);
       p.Run(2 + 14.0 / 24, 2.5);
     },
     21.0, ForecastUnknown::kNone, ForecastMethod::kPerPage},
    // A printer that says 100, 10 and 1 for good, low and empty.
    {"coarse three-step levels",
     [](Printer& p) {
       p.report = [](double l) { return l > 50 ? 100 : l > 5 ? 10 : 1; };
       p.Read();
       p.Run(32, 3);
     },
     0, ForecastUnknown::kCoarseSteps, ForecastMethod::kNone},
    // 2 a day as in the first row, read with up to 2 points of noise either
    // way: still 60 left at 2 a day, 30 days; no refill seen in the noise.
    {"noisy levels",
     [](Printer& p) {
       p.report = [n = 0u](double l) mutable {
         n = n * 1103515245u + 12345u;
         const int noise = static_cast<int>(n >> 16) % 5 - 2;
         return static_cast<int32_t>(std::clamp(std::lround(l) + noise, 0L, 100L));
       };
       p.Read();
       p.Run(20, 2);
     },
     30, ForecastUnknown::kNone, ForecastMethod::kPerPage},
    {"only -3 (some remaining)",
     [](Printer& p) {
       p.report = [](double) { return -3; };
       p.Read();
       p.Run(20, 2);
     },
     0, ForecastUnknown::kNotLevels, ForecastMethod::kNone},
    {"-2 (unknown) now, real before",
     [](Printer& p) {
       p.Read();
       p.Run(20, 2);
       p.report = [](double) { return -2; };
       p.Run(1, 2);
     },
     0, ForecastUnknown::kNotLevels, ForecastMethod::kNone},
    // A waste box whose space left falls 1 point a day over 20 days: 80
    // left at 1 a day: full in 80 days.
    {"a receptacle filling",
     [](Printer& p) {
       p.type = 4;
       p.receptacle = true;
       p.description = "Waste Toner Box";
       p.Read();
       p.Run(20, 1);
     },
     80, ForecastUnknown::kNone, ForecastMethod::kPerPage},
    // Ten days of use, then the clock two days back: the history starts
    // again from one reading.
    {"a clock set back",
     [](Printer& p) {
       p.Read();
       p.Run(10, 2);
       p.now -= 2 * kDay;
       p.Read();
     },
     0, ForecastUnknown::kTooShort, ForecastMethod::kNone},
    // Ten days of use, then a month with no reading (20 points used meanwhile).
    {"a month's gap",
     [](Printer& p) {
       p.Read();
       p.Run(10, 2);
       p.now += 30 * kDay;
       p.level -= 20;
       p.Read();
     },
     0, ForecastUnknown::kTooShort, ForecastMethod::kNone},
    // Another printer under the same name, half an hour later.
    {"a printer replaced",
     [](Printer& p) {
       p.Read();
       p.Run(10, 2);
       p.serial = "QX-9";
       p.now += kHour / 2;
       p.Read();
     },
     0, ForecastUnknown::kTooShort, ForecastMethod::kNone},
    // 3 a day for 25 days, a new cartridge of the same kind (another serial
    // number), 5 days on: 85 left at 0.01 a page × 300 pages a day, from the
    // four weeks of pages before and after it: 85 / 3 = 28.3 days.
    {"a new cartridge of the same kind",
     [](Printer& p) {
       p.Read();
       p.Run(25, 3);
       p.level = 100;
       p.description = "Black Toner, PN 006R01509;SN7654321";
       p.Run(5, 3);
     },
     28.3, ForecastUnknown::kNone, ForecastMethod::kPerPage},
    // The same with one of another kind: its history holds 5 days only, too
    // few pages for a week, so the line through its levels: 85 / 3 = 28.3.
    {"a new cartridge of another kind",
     [](Printer& p) {
       p.Read();
       p.Run(25, 3);
       p.level = 100;
       p.description = "Black Toner High Yield, PN 006R01510;SN7654321";
       p.Run(5, 3);
     },
     28.3, ForecastUnknown::kNone, ForecastMethod::kLevelLine},
    {"another kind, a day after",
     [](Printer& p) {
       p.Read();
       p.Run(25, 3);
       p.level = 100;
       p.description = "Black Toner High Yield, PN 006R01510;SN7654321";
       p.Run(1, 3);
     },
     0, ForecastUnknown::kTooShort, ForecastMethod::kNone},
    {"two days of history",
     [](Printer& p) {
       p.Read();
       p.Run(2, 5);
     },
     0, ForecastUnknown::kTooShort, ForecastMethod::kNone},
    // 0.1 a day for 10 days: one point used.
    {"too little change",
     [](Printer& p) {
       p.Read();
       p.Run(10, 0.1);
     },
     0, ForecastUnknown::kTooLittleChange, ForecastMethod::kNone},
};

TEST(SupplyForecast, Table) {
  for (const Row& row : kRows) {
    Printer p;
    row.build(p);
    const SupplyForecast f = p.Forecast();
    SCOPED_TRACE(row.what);
    EXPECT_EQ(f.unknown, row.unknown)
        << ForecastUnknownText(f.unknown) << ", " << f.daysLeft << " days";
    EXPECT_EQ(f.method, row.method) << ForecastMethodText(f.method);
    if (row.unknown == ForecastUnknown::kNone) {
      EXPECT_NEAR(f.daysLeft, row.days, row.days * 0.1);
      EXPECT_GT(f.samples, 1u);
      EXPECT_GE(f.spanDays, kMinForecastDays);
      EXPECT_NEAR(f.daysLeft * f.ratePerDay, f.percent, 3.0) << "days left from the level now";
      EXPECT_EQ(f.emptyTime, p.history.lastSeen + static_cast<uint64_t>(f.daysLeft * kDay));
    }
    EXPECT_EQ(f.receptacle, p.receptacle);
    EXPECT_FALSE(ForecastUnknownText(f.unknown).empty());
  }
}

// Monday's forecast after a weekend with no use is within a day of
// Friday's, where a line through the levels would have swung.
TEST(SupplyForecast, AWeekendDoesNotSwingIt) {
  Printer p;
  p.officeHours = true;
  p.Read();
  p.Run(32 + 10.0 / 24, 2.5);
  const SupplyForecast friday = p.Forecast();
  p.Run(2 + 14.0 / 24, 2.5);
  const SupplyForecast monday = p.Forecast();
  ASSERT_TRUE(friday.Known());
  ASSERT_TRUE(monday.Known());
  EXPECT_NEAR(monday.daysLeft, friday.daysLeft, 1.0);
  // The page count where the four weeks start lies between two samples,
  // days apart over a weekend: taken along the line between them.
  EXPECT_NEAR(monday.pagesPerDay, friday.pagesPerDay, friday.pagesPerDay * 0.03);
}

TEST(SupplyForecast, NoHistoryIsTooShort) {
  const SupplyForecast f = ForecastSupply(SupplyHistory{});
  EXPECT_EQ(f.unknown, ForecastUnknown::kTooShort);
  EXPECT_FALSE(f.Known());
}

}  // namespace
}  // namespace qv
