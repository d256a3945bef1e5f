#pragma once
// Points in time as the health record writes them: UTC text
// "YYYY-MM-DDTHH:MM:SS.mmmZ" from milliseconds since 1970, and back.
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace qv {

namespace utc_time_detail {
// Days since 1970-01-01 of a civil date, and back (proleptic Gregorian).
constexpr int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}
}  // namespace utc_time_detail

// Milliseconds since 1970 as "YYYY-MM-DDTHH:MM:SS.mmmZ".
inline std::u16string FormatUtcTime(uint64_t utcMilliseconds) {
  const int64_t days = static_cast<int64_t>(utcMilliseconds / 86400000);
  const uint64_t msOfDay = utcMilliseconds % 86400000;
  const int64_t z = days + 719468;
  const int64_t era = z / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  const int64_t y = static_cast<int64_t>(yoe) + era * 400 + (m <= 2);
  char text[40];
  std::snprintf(text, sizeof text, "%04lld-%02u-%02uT%02u:%02u:%02u.%03uZ",
                static_cast<long long>(y), m, d, static_cast<unsigned>(msOfDay / 3600000),
                static_cast<unsigned>(msOfDay / 60000 % 60),
                static_cast<unsigned>(msOfDay / 1000 % 60), static_cast<unsigned>(msOfDay % 1000));
  return std::u16string(text, text + std::char_traits<char>::length(text));
}

// The inverse of FormatUtcTime; false (and *utcMilliseconds untouched) for
// any other text.
inline bool ParseUtcTime(std::u16string_view text, uint64_t* utcMilliseconds) {
  constexpr std::u16string_view kShape = u"0000-00-00T00:00:00.000Z";
  if (text.size() != kShape.size()) return false;
  for (size_t i = 0; i < kShape.size(); ++i) {
    if (kShape[i] == u'0' ? (text[i] < u'0' || text[i] > u'9') : text[i] != kShape[i]) return false;
  }
  auto number = [&text](size_t at, size_t digits) {
    unsigned value = 0;
    for (size_t i = 0; i < digits; ++i) value = value * 10 + (text[at + i] - u'0');
    return value;
  };
  const unsigned year = number(0, 4), month = number(5, 2), day = number(8, 2);
  const unsigned hour = number(11, 2), minute = number(14, 2), second = number(17, 2);
  // Exactly the dates the writer can produce: from 1970 on, and no day
  // past its month's end (February has 29 days in leap years only).
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  constexpr unsigned kMonthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (year < 1970 || month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59 || second > 59)
    return false;
  if (day > kMonthDays[month - 1] + (month == 2 && leap ? 1 : 0)) return false;
  const int64_t days = utc_time_detail::DaysFromCivil(year, month, day);
  *utcMilliseconds = static_cast<uint64_t>(days) * 86400000 + hour * 3600000ull +
                     minute * 60000ull + second * 1000ull + number(20, 3);
  return true;
}

}  // namespace qv
