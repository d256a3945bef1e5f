#pragma once
// TRANSITIONAL: the old all-in-one kernel interface, now the union of the
// small interfaces. Callers move to the small ones; this header goes away.
#include <cstdint>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/modules.h"
#include "platform/process.h"
#include "platform/shell.h"
#include "platform/sync.h"

namespace qv {

class Kernel : public Clock,
               public Sync,
               public Modules,
               public Shell,
               public Console,
               public Process {
 public:
  ~Kernel() override = default;

  // GetLastError / SetLastError of the calling thread.
  virtual uint32_t GetLastError() = 0;
  virtual void SetLastError(uint32_t error) = 0;
};

}  // namespace qv
