// Where the platform calls our code, an exception becomes a status: the
// allocation failure its own, anything else one status for all.
#include "platform/boundary.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>

namespace qv {
namespace {

TEST(CallAtBoundaryTest, GivesTheWorksResultOrTheStatusOfWhatItThrew) {
  struct Case {
    const char* what;
    Status (*work)();
    Status expected;
  };
  // A lambda without captures converts to a plain function pointer. Those that only throw spell
  // out Status, because their deduced return type would be void and would not fit the pointer.
  const Case cases[] = {
      {"a result passes through", [] { return Status{1450}; }, 1450},
      {"success passes through", [] { return kSuccess; }, kSuccess},
      {"bad_alloc", []() -> Status { throw std::bad_alloc(); }, kErrorNotEnoughMemory},
      {"what derives from bad_alloc", []() -> Status { throw std::bad_array_new_length(); },
       kErrorNotEnoughMemory},
      {"a library exception", []() -> Status { throw std::length_error("too long"); },
       kErrorUnhandledException},
      {"something that is no exception class", []() -> Status { throw 7; },
       kErrorUnhandledException},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(CallAtBoundary(c.work), c.expected);
  }
}

// These lambdas return void, so CallAtBoundary has to supply kSuccess itself; the count shows that
// the work ran exactly once.
TEST(CallAtBoundaryTest, WorkWithoutResultIsSuccessUnlessItThrows) {
  int calls = 0;
  EXPECT_EQ(CallAtBoundary([&] { ++calls; }), kSuccess);
  EXPECT_EQ(calls, 1);
  std::string grown;
  // One past max_size() makes resize throw before it asks for memory, so the outcome does not
  // depend on how much the machine has.
  EXPECT_EQ(CallAtBoundary([&] { grown.resize(grown.max_size() + 1); }), kErrorUnhandledException)
      << "std::length_error is not an allocation failure";
  EXPECT_EQ(CallAtBoundary([] { throw std::bad_alloc(); }), kErrorNotEnoughMemory);
}

}  // namespace
}  // namespace qv
