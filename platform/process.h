#pragma once
// The end of the process.
#include <cstdint>

namespace qv {

class Process {
 public:
  virtual ~Process() = default;

  // ExitProcess: ends the process at once and does not return on the real
  // platform.
  virtual void ExitProcess(uint32_t exitCode) = 0;
};

}  // namespace qv
