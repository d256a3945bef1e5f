#pragma once
// A failing allocator for the test programs that link
// failing_allocations.cpp, which replaces operator new: on the thread that
// arms it, the allocations after the next `t_allocationsLeft` fail with
// std::bad_alloc.
#include <gtest/gtest.h>

#include <cstdint>

namespace qv {

extern thread_local long t_allocationsLeft;  // -1: none fails
extern thread_local bool t_allocationFailed;

// Runs call with the allocations after the first k failing, for k = 0, 1,
// 2, ... until a run sees no failure; each run's result goes to check.
// No exception may leave a backend call.
template <typename Call, typename Check>
void SweepAllocationFailures(Call call, Check check) {
  for (long k = 0; k < 10000; ++k) {
    SCOPED_TRACE(testing::Message() << "allocation " << k << " fails");
    t_allocationsLeft = k;
    t_allocationFailed = false;
    bool threw = false;
    uint32_t result = 0;
    try {
      result = call();
    } catch (...) {
      threw = true;
    }
    const bool reachedFailure = t_allocationFailed;
    t_allocationsLeft = -1;
    EXPECT_FALSE(threw);
    if (threw) return;
    check(result, reachedFailure);
    if (!reachedFailure) return;
  }
  ADD_FAILURE() << "the call never ran without a failing allocation";
}

}  // namespace qv
