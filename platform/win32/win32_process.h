#pragma once
// Win32Process: the end of the process over the real Win32 call.
#include "platform/process.h"

namespace qv {

class Win32Process : public Process {
 public:
  void ExitProcess(uint32_t exitCode) override;
};

}  // namespace qv
