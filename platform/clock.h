#pragma once
// Time: the tick counts, sleeping, and the wall clock in UTC.
#include <cstdint>

namespace qv {

class Clock {
 public:
  virtual ~Clock() = default;

  // GetTickCount: milliseconds, wrapping at 2^32.
  virtual uint32_t GetTickCount() = 0;
  // GetTickCount64: the same count that never wraps, for deadlines.
  virtual uint64_t GetTickCount64() = 0;
  // Sleep; kInfinite never returns on the real platform.
  virtual void Sleep(uint32_t milliseconds) = 0;
  // GetSystemTimeAsFileTime, as milliseconds since 1970-01-01 00:00 UTC.
  // Unlike the tick count it can jump when the system time is set.
  virtual uint64_t GetUtcMilliseconds() = 0;
};

// Seconds since 1970-01-01 00:00 UTC as the status records carry them;
// past 2106 the count stops at its largest value rather than wrapping.
inline uint32_t GetUnixSeconds(Clock& clock) {
  const uint64_t seconds = clock.GetUtcMilliseconds() / 1000;
  return seconds > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(seconds);
}

// A FILETIME's 100-ns intervals since 1601-01-01 as milliseconds since
// 1970-01-01 00:00 UTC (11644473600 s later); a time before 1970 is 0.
inline constexpr uint64_t UtcMillisecondsFromFileTime(uint64_t intervals) {
  constexpr uint64_t kEpochDifference = 116444736000000000ull;
  return intervals < kEpochDifference ? 0 : (intervals - kEpochDifference) / 10000;
}

}  // namespace qv
