#pragma once
// Time: the tick count and sleeping.
#include <cstdint>

namespace qv {

class Clock {
 public:
  virtual ~Clock() = default;

  // GetTickCount: milliseconds, wrapping at 2^32.
  virtual uint32_t GetTickCount() = 0;
  // Sleep; kInfinite never returns on the real platform.
  virtual void Sleep(uint32_t milliseconds) = 0;
};

}  // namespace qv
