#pragma once
// When a supply will run out (a waste box: be full), from its history
// since the last refill, or why that cannot be said. Every figure comes
// with its basis, so that whoever shows it can say what it rests on.
//
// The estimate prefers the use per page (a line through the levels against
// the page count) times the pages per day (over the last whole weeks the
// page count covers, at most four, at least one), so that weekends and
// holidays, when nothing prints, do not make it swing; without page counts
// over a week it falls back to a line through the levels over time.
// docs/forecast.md gives each choice.
#include <cstdint>
#include <string_view>

#include "common/supply_history.h"

namespace qv {

// The bounds of what is forecast.
inline constexpr double kRefillRise = 10.0;      // points: a rise of more is a refill
inline constexpr double kTopWobble = 2.0;        // points: a rise to the top of no more is a wobble
inline constexpr double kMinForecastDays = 3.0;  // history since the refill, in days
inline constexpr double kMinForecastDrop = 2.0;  // points used since the refill
inline constexpr double kMaxForecastDays = 3650;  // a supply that lasts longer: too little use
inline constexpr uint64_t kPageWeek = 7 * kMillisecondsPerDay;
inline constexpr int kMaxPageWeeks = 4;  // the pages per day: over the last four weeks at most
// A printer that only ever gives this many levels, each change at least
// kCoarseStep points, reports in coarse steps (100/10/1, 0/100).
inline constexpr int kMaxCoarseLevels = 3;
inline constexpr double kCoarseStep = 9.0;

enum class ForecastUnknown : uint8_t {
  kNone = 0,
  kTooShort,         // too little time since the last refill or the last cut
  kTooLittleChange,  // the level has not fallen enough to tell a rate
  kNotLevels,        // the level is no number (-2, -3, past the capacity)
  kCoarseSteps,      // the printer reports a few coarse steps only
};
std::string_view ForecastUnknownText(ForecastUnknown reason);

enum class ForecastMethod : uint8_t {
  kNone = 0,
  kPerPage,    // use per page times pages per day
  kLevelLine,  // a line through the levels over time
};
std::string_view ForecastMethodText(ForecastMethod method);

struct SupplyForecast {
  ForecastUnknown unknown = ForecastUnknown::kTooShort;
  bool receptacle = false;  // days until full rather than empty
  double percent = 0;       // the level now (space left, for a receptacle)
  // Known only when unknown is kNone.
  double daysLeft = 0;     // from the last reading
  uint64_t emptyTime = 0;  // milliseconds since 1970, UTC: the day it runs out (is full)
  double ratePerDay = 0;   // points a day
  // The basis.
  ForecastMethod method = ForecastMethod::kNone;
  double spanDays = 0;     // of the history since the last refill
  uint32_t samples = 0;    // samples since the last refill
  double pagesPerDay = 0;  // kPerPage only
  double pointsPerPage = 0;

  bool Known() const { return unknown == ForecastUnknown::kNone; }
};

SupplyForecast ForecastSupply(const SupplyHistory& history);

// The horizon the administrator sets for forecasts, in the service's
// Parameters key: a REG_DWORD from kMinForecastHorizonDays to
// kMaxForecastHorizonDays; anything else is the default. The service's
// forecast events and qvctl's views read it alike.
inline constexpr char16_t kSupplyForecastDaysValue[] = u"SupplyForecastDays";
inline constexpr uint32_t kDefaultForecastHorizonDays = 7;
inline constexpr uint32_t kMinForecastHorizonDays = 1;
inline constexpr uint32_t kMaxForecastHorizonDays = 365;

}  // namespace qv
