#pragma once
// The run loop's pacing, which tools judge the service's health by: passes
// start kPassIntervalMs apart, and a pass that takes kPassBudgetMs or longer
// overruns its interval (the loop then pauses only briefly).
#include <cstdint>

namespace qv {

inline constexpr uint32_t kPassIntervalMs = 6000;
inline constexpr uint32_t kPassBudgetMs = 5800;

}  // namespace qv
