#pragma once
// The run loop's pacing, which tools judge the service's health by: passes
// start kPassIntervalMs apart, and a pass that takes kPassBudgetMs or longer
// overruns its interval (the loop then pauses only briefly).
#include <cstdint>

namespace qv {

inline constexpr uint32_t kPassIntervalMs = 6000;
inline constexpr uint32_t kPassBudgetMs = 5800;
// A pass that has run this long begins no further printer: those not
// reached keep their records and come first in the next pass. A reader
// call under way is not cut short; the readers' own time limits (about
// 1.4 s for a network read, 0.4 s for a USB read) keep the pass inside its
// budget.
inline constexpr uint32_t kPassDeadlineMs = 4000;
static_assert(kPassDeadlineMs + 1400 < kPassBudgetMs);

}  // namespace qv
