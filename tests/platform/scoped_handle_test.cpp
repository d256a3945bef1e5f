// The handle owners: what they close, and when they count as holding
// nothing, for a kind with one "no handle" value and for the change
// notification, which has two.
#include "platform/scoped_handle.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/spooler.h"

namespace qv {
namespace {

// Only the closing of a notification matters here.
class ClosingNotifications : public PrinterNotifications {
 public:
  std::vector<ChangeHandle> closed;

  ChangeHandle FindFirstChange(PrinterHandle, uint32_t, uint32_t, const NotifyOptions*) override {
    return InvalidChangeHandle();
  }
  Status FindNextChange(ChangeHandle, uint32_t*, const NotifyOptions*, NotifyInfo**) override {
    return kErrorInvalidHandle;
  }
  Status FindCloseChange(ChangeHandle change) override {
    closed.push_back(change);
    return kSuccess;
  }
  void FreeNotifyInfo(NotifyInfo*) override {}
  uint32_t WaitForChanges(const ChangeHandle*, uint32_t, uint32_t) override { return kWaitFailed; }
};

ChangeHandle Waitable(uintptr_t n) { return reinterpret_cast<ChangeHandle>(n); }

struct ChangeCase {
  const char* name;
  ChangeHandle handle;
  bool holds;
};

class ScopedChangeTest : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(ScopedChangeTest, HoldsAndClosesOnlyAWaitableHandle) {
  const ChangeCase& c = GetParam();
  ClosingNotifications notifications;
  {
    // Each way of taking a handle in: construction, reset and put().
    ScopedChangeNotification constructed(notifications, c.handle);
    ScopedChangeNotification reset(notifications);
    reset.reset(c.handle);
    ScopedChangeNotification put(notifications);
    *put.put() = c.handle;
    EXPECT_EQ(static_cast<bool>(constructed), c.holds);
    EXPECT_EQ(static_cast<bool>(reset), c.holds);
    EXPECT_EQ(static_cast<bool>(put), c.holds);
    EXPECT_TRUE(notifications.closed.empty());
  }
  const std::vector<ChangeHandle> expected(c.holds ? 3 : 0, c.handle);
  EXPECT_EQ(notifications.closed, expected);
}

INSTANTIATE_TEST_SUITE_P(Values, ScopedChangeTest,
                         ::testing::Values(ChangeCase{"Null", nullptr, false},
                                           ChangeCase{"FailureValue", InvalidChangeHandle(), false},
                                           ChangeCase{"Waitable", Waitable(0x40), true}),
                         [](const ::testing::TestParamInfo<ChangeCase>& info) {
                           return info.param.name;
                         });

TEST(ScopedChange, MovedAndReleasedHandlesAreClosedOnceOrNotAtAll) {
  ClosingNotifications notifications;
  {
    ScopedChangeNotification first(notifications, Waitable(0x40));
    ScopedChangeNotification second(std::move(first));
    EXPECT_FALSE(first);
    EXPECT_TRUE(second);
    ScopedChangeNotification released(notifications, Waitable(0x80));
    EXPECT_EQ(released.release(), Waitable(0x80));
    EXPECT_FALSE(released);
    // Replacing a held handle with the failure value closes the old one.
    second.reset(InvalidChangeHandle());
    EXPECT_FALSE(second);
    ASSERT_EQ(notifications.closed.size(), 1u);
  }
  EXPECT_EQ(notifications.closed, std::vector<ChangeHandle>{Waitable(0x40)});
}

}  // namespace
}  // namespace qv
