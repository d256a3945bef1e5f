#pragma once
// Win32Clock: the tick count and sleeping over the real Win32 calls.
#include "platform/clock.h"

namespace qv {

class Win32Clock : public Clock {
 public:
  uint32_t GetTickCount() override;
  void Sleep(uint32_t milliseconds) override;
};

}  // namespace qv
