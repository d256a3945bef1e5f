#pragma once
// The check a test ends with once it has run something over the doubles:
//
//   EXPECT_TRUE(NothingLeftOpen(world));
//
// fails, naming each double that still holds a handle and with the world's
// dump, when a key, printer, notification, event, mutex, module, service
// handle, event source or security object was left open.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/world.h"

namespace qv {

inline ::testing::AssertionResult NothingLeftOpen(const World& world) {
  const std::string open = world.LeftOpen();
  if (open.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "left open: " << open << "\n" << world.Dump();
}

}  // namespace qv
