// The event-log double follows the platform's rules and error codes, which
// the service host's tests rely on.
#include "platform/fake/fake_event_log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qv {
namespace {

TEST(FakeEventLogTest, RecordsEventsOnlyThroughARegisteredSource) {
  FakeEventLog log;
  const char16_t* strings[] = {u"one", u"two"};
  EXPECT_EQ(log.Report(nullptr, kEventlogErrorType, 1, 0, nullptr), kErrorInvalidHandle);
  EventSourceHandle source = nullptr;
  ASSERT_EQ(log.RegisterSource(u"src", &source), kSuccess);
  EXPECT_EQ(log.Report(source, kEventlogErrorType, 7, 2, strings), kSuccess);
  ASSERT_EQ(log.Events().size(), 1u);
  EXPECT_EQ(log.Events()[0].strings, (std::vector<std::u16string>{u"one", u"two"}));
  EXPECT_EQ(log.DeregisterSource(source), kSuccess);
  EXPECT_EQ(log.DeregisterSource(source), kErrorInvalidHandle);
  EXPECT_EQ(log.Report(source, kEventlogErrorType, 8, 0, nullptr), kErrorInvalidHandle);
  EXPECT_EQ(log.OpenHandleCount(), 0u);
}

}  // namespace
}  // namespace qv
