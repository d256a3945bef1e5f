// The harness in the native world: only the doubles run here.
#include <unistd.h>

#include "tests/conformance/conformance.h"
#include "tests/conformance/process_identity.h"

namespace qv::conformance {

bool RunningUnderWine() { return false; }

unsigned long CurrentProcessId() { return static_cast<unsigned long>(getpid()); }

}  // namespace qv::conformance
