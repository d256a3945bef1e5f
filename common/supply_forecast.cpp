/*
 * Estimates when a supply's level will reach zero from its stored history. ForecastSupply turns
 * the samples into percentages, refuses histories that cannot carry a forecast, and keeps the
 * stretch since the last refill. It then fits a straight line of level against pages printed, or
 * against time when pages give no usable rate, and divides the fitted level by the daily use. A
 * refusal sets a reason in unknown and leaves the fields filled so far, so callers check unknown
 * first.
 */
#include "common/supply_forecast.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace qv {
namespace {

struct Point {
  double x;
  double y;
};

// The least-squares line through the points: its slope and its value at x.
struct Line {
  double slope = 0;
  double intercept = 0;
  double At(double x) const { return intercept + slope * x; }
};
// The points (0, 80), (10, 70) and (20, 60) have means 10 and 70, sxx 200 and sxy -200, which
// gives slope -1 and intercept 80.
std::optional<Line> Fit(const std::vector<Point>& points) {
  if (points.size() < 2) return std::nullopt;
  double mx = 0, my = 0;
  for (const Point& p : points) {
    mx += p.x;
    my += p.y;
  }
  mx /= static_cast<double>(points.size());
  my /= static_cast<double>(points.size());
  double sxx = 0, sxy = 0;
  for (const Point& p : points) {
    sxx += (p.x - mx) * (p.x - mx);
    sxy += (p.x - mx) * (p.y - my);
  }
  // Points that all share one x have no slope, and the division below would be by zero.
  if (sxx <= 0) return std::nullopt;
  Line line;
  line.slope = sxy / sxx;
  line.intercept = my - line.slope * mx;
  return line;
}

// Whether every level the printer gave is one of a few coarse steps.
bool CoarseSteps(const std::vector<std::optional<double>>& percent) {
  // Only neighbouring numeric levels are compared; a sample without a number breaks the pair. One
  // change smaller than kCoarseStep proves a finer scale, and a level that never changed does not
  // count as coarse.
  std::vector<double> levels;
  bool changed = false;
  bool hasPrevious = false;
  double previous = 0;
  for (const std::optional<double>& p : percent) {
    hasPrevious = hasPrevious && p.has_value();
    if (!p) continue;
    if (std::find(levels.begin(), levels.end(), *p) == levels.end()) levels.push_back(*p);
    if (hasPrevious && previous != *p) {
      if (std::fabs(previous - *p) < kCoarseStep) return false;
      changed = true;
    }
    previous = *p;
    hasPrevious = true;
  }
  return changed && levels.size() <= static_cast<size_t>(kMaxCoarseLevels);
}

// The page count at time t, along the line between the points about it.
std::optional<double> PagesAt(const std::vector<std::pair<uint64_t, uint64_t>>& pages, uint64_t t) {
  for (size_t i = 1; i < pages.size(); ++i) {
    if (pages[i].first < t) continue;
    const auto& [t0, p0] = pages[i - 1];
    const auto& [t1, p1] = pages[i];
    if (t0 > t) return std::nullopt;
    // Needs rising times, or t1 - t0 could be zero. Between (0, 100) and (10, 200), time 4 gives
    // 0.4 and so 140 pages.
    const double f = static_cast<double>(t - t0) / static_cast<double>(t1 - t0);
    return static_cast<double>(p0) + f * (static_cast<double>(p1) - static_cast<double>(p0));
  }
  return std::nullopt;
}

// Pages a day over the last whole weeks the history's page counts cover,
// or nothing when they cover less than a week.
std::optional<double> PagesPerDay(const SupplyHistory& h) {
  if (!h.lastSeenPages) return std::nullopt;
  std::vector<std::pair<uint64_t, uint64_t>> pages;  // time, page count; times rising
  for (const SupplySample& s : h.samples) {
    if (!s.pageCount) continue;
    if (!pages.empty() && *s.pageCount < pages.back().second) pages.clear();  // a counter reset
    pages.emplace_back(s.time, *s.pageCount);
  }
  if (!pages.empty() && *h.lastSeenPages < pages.back().second) pages.clear();
  // A last sample taken at lastSeen already ends the list; a second point at that time would break
  // the rising times PagesAt needs.
  if (pages.empty() || pages.back().first != h.lastSeen)
    pages.emplace_back(h.lastSeen, *h.lastSeenPages);
  const uint64_t covered = h.lastSeen - pages.front().first;
  // Whole weeks make each weekday weigh the same. If 17 days are covered and the cap allows two
  // weeks, 700 pages over the last 14 days give 50 a day.
  const uint64_t weeks = std::min<uint64_t>(covered / kPageWeek, kMaxPageWeeks);
  if (weeks == 0) return std::nullopt;
  const std::optional<double> start = PagesAt(pages, h.lastSeen - weeks * kPageWeek);
  if (!start) return std::nullopt;
  return (static_cast<double>(*h.lastSeenPages) - *start) / (7.0 * static_cast<double>(weeks));
}

double Days(uint64_t from, uint64_t to) {
  return static_cast<double>(to - from) / static_cast<double>(kMillisecondsPerDay);
}

}  // namespace

std::string_view ForecastUnknownText(ForecastUnknown reason) {
  switch (reason) {
    case ForecastUnknown::kNone: return "known";
    case ForecastUnknown::kTooShort:
      return "too short a history since the last refill or new start";
    case ForecastUnknown::kTooLittleChange: return "too little change in the level";
    case ForecastUnknown::kNotLevels: return "the printer gives no level as a number";
    case ForecastUnknown::kCoarseSteps: return "the printer gives its level in a few coarse steps";
  }
  return "unknown";
}

std::string_view ForecastMethodText(ForecastMethod method) {
  switch (method) {
    case ForecastMethod::kNone: return "none";
    case ForecastMethod::kPerPage: return "use per page";
    case ForecastMethod::kLevelLine: return "level over time";
  }
  return "unknown";
}

SupplyForecast ForecastSupply(const SupplyHistory& h) {
  SupplyForecast f;
  f.receptacle = h.receptacle;
  if (h.samples.empty()) return f;
  std::vector<std::optional<double>> percent;
  percent.reserve(h.samples.size());
  for (const SupplySample& s : h.samples) percent.push_back(LevelPercent(s.level, s.capacity));
  if (!percent.back()) {
    f.unknown = ForecastUnknown::kNotLevels;
    return f;
  }
  f.percent = *percent.back();
  if (CoarseSteps(percent)) {
    f.unknown = ForecastUnknown::kCoarseSteps;
    return f;
  }

  // Since the last refill, and since the last level that was no number.
  size_t start = 0;
  for (size_t i = 1; i < percent.size(); ++i) {
    if (!percent[i]) {
      start = i + 1;
      continue;
    }
    if (!percent[i - 1]) continue;
    const double was = *percent[i - 1], now = *percent[i];
    // The refilled reading itself starts the new stretch. Smaller rises count as noise and stay
    // within the old one.
    if (now > was + kRefillRise || (now >= 100.0 && now > was + kTopWobble)) start = i;
  }
  const size_t used = h.samples.size() - start;
  f.samples = static_cast<uint32_t>(used);
  f.spanDays = Days(h.samples[start].time, h.lastSeen);
  if (used < 2 || f.spanDays < kMinForecastDays) {
    f.unknown = ForecastUnknown::kTooShort;
    return f;
  }
  double highest = 0;
  for (size_t i = start; i < percent.size(); ++i) highest = std::max(highest, *percent[i]);
  if (highest - f.percent < kMinForecastDrop) {
    f.unknown = ForecastUnknown::kTooLittleChange;
    return f;
  }

  // The level now, from the line through the levels rather than the last
  // reading alone, so that a noisy reading does not move the day.
  double now = f.percent;
  // The printing rate draws on the whole history, since a refill does not change it, while the use
  // per page below takes only samples from start on.
  const std::optional<double> pagesPerDay = PagesPerDay(h);
  std::vector<Point> byPage;
  for (size_t i = start; i < h.samples.size(); ++i)
    if (h.samples[i].pageCount)
      byPage.push_back({static_cast<double>(*h.samples[i].pageCount), *percent[i]});
  if (h.lastSeenPages) byPage.push_back({static_cast<double>(*h.lastSeenPages), f.percent});
  const std::optional<Line> perPage = Fit(byPage);
  if (pagesPerDay && *pagesPerDay > 0 && perPage && perPage->slope < 0) {
    f.method = ForecastMethod::kPerPage;
    f.pagesPerDay = *pagesPerDay;
    f.pointsPerPage = -perPage->slope;
    // At 0.02 points per page and 50 pages a day the level falls 1 point a day.
    f.ratePerDay = f.pointsPerPage * f.pagesPerDay;
    if (h.lastSeenPages) now = perPage->At(static_cast<double>(*h.lastSeenPages));
  } else {
    std::vector<Point> byDay;
    for (size_t i = start; i < h.samples.size(); ++i)
      byDay.push_back({Days(h.samples[start].time, h.samples[i].time), *percent[i]});
    // Carries the last level forward to lastSeen, so time without a new sample flattens the line.
    if (h.lastSeen > h.samples.back().time) byDay.push_back({f.spanDays, f.percent});
    const std::optional<Line> line = Fit(byDay);
    if (line && line->slope < 0) {
      f.method = ForecastMethod::kLevelLine;
      f.ratePerDay = -line->slope;
      now = line->At(f.spanDays);
    }
  }
  now = std::clamp(now, 0.0, 100.0);
  // Compares by multiplying, so a rate of zero is never divided by. A level of 50 falling 0.01 a
  // day would mean 5000 days.
  if (f.method == ForecastMethod::kNone || now > f.ratePerDay * kMaxForecastDays) {
    f.unknown = ForecastUnknown::kTooLittleChange;
    f.method = ForecastMethod::kNone;
    return f;
  }
  f.daysLeft = now / f.ratePerDay;
  // Counted from lastSeen, not from the time of the call: 40 points at 1.25 a day are 32 days, or
  // 2,764,800,000 ms later.
  f.emptyTime = h.lastSeen + static_cast<uint64_t>(f.daysLeft * kMillisecondsPerDay);
  f.unknown = ForecastUnknown::kNone;
  return f;
}

}  // namespace qv
