// The real spooler's port enumeration where an allocation fails.
#include <windows.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/win32/win32_spooler.h"
#include "tests/platform/win32/failing_allocations.h"

namespace qv {
namespace {

// Each call's status is matched against whether an allocation was made to fail during it, so
// running out of memory has to come back as ERROR_NOT_ENOUGH_MEMORY and not as success.
TEST(AllocationFailureTest, PortEnumerationFailsWithAStatus) {
  Win32Spooler spooler;
  std::vector<PortInfo> ports;
  SweepAllocationFailures([&] { return spooler.EnumPorts(&ports); },
                          [](uint32_t status, bool failed) {
                            if (failed)
                              EXPECT_EQ(status, static_cast<uint32_t>(ERROR_NOT_ENOUGH_MEMORY));
                            else
                              EXPECT_EQ(status, kSuccess);
                          });
  // The calls shared one list, and this needs a machine with at least one port.
  EXPECT_FALSE(ports.empty());
}

}  // namespace
}  // namespace qv
