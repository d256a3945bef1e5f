#pragma once
// The run loop's pacing, which tools judge the service's health by: passes
// start kPassIntervalMs apart, and a pass that takes kPassBudgetMs or longer
// overruns its interval (the loop then pauses only briefly).
#include <cstdint>

#include "common/reader_module_contract.h"

namespace qv {

inline constexpr uint32_t kPassIntervalMs = 6000;
inline constexpr uint32_t kPassBudgetMs = 5800;
// A pass that has run this long begins no further printer: those not
// reached keep their records and come first in the next pass. A reader
// call under way is not cut short, and the printers of a network round
// that began are still read, since each of their calls returns by the
// round's wait (at most kMaxRoundWaitMs from the round's start) and at
// once after it; the readers' own time limits (a round's wait, 0.4 s for a
// USB read, 370 ms for a network call outside a round) keep the pass
// inside its budget.
inline constexpr uint32_t kPassDeadlineMs = 4000;
static_assert(kPassDeadlineMs + kMaxRoundWaitMs < kPassBudgetMs);

}  // namespace qv
