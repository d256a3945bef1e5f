#pragma once
// Win32Clock: the tick counts, sleeping and the system time over the real Win32 calls.
#include "platform/clock.h"

namespace qv {

class Win32Clock : public Clock {
 public:
  uint32_t GetTickCount() override;
  uint64_t GetTickCount64() override;
  void Sleep(uint32_t milliseconds) override;
  uint64_t GetUtcMilliseconds() override;
};

}  // namespace qv
