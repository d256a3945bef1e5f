#pragma once
// Time: the tick count, sleeping, and the wall clock in UTC.
#include <cstdint>

namespace qv {

class Clock {
 public:
  virtual ~Clock() = default;

  // GetTickCount: milliseconds, wrapping at 2^32.
  virtual uint32_t GetTickCount() = 0;
  // Sleep; kInfinite never returns on the real platform.
  virtual void Sleep(uint32_t milliseconds) = 0;
  // GetSystemTimeAsFileTime, as milliseconds since 1970-01-01 00:00 UTC.
  // Unlike the tick count it can jump when the system time is set.
  virtual uint64_t GetUtcMilliseconds() = 0;
};

}  // namespace qv
