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

// A kind the system closes directly, with two "no handle" values as the
// setup API's registry keys have (0 and all ones).
std::vector<uintptr_t> s_directlyClosed;
struct DirectTraits {
  using Handle = uintptr_t;
  static Handle Null() { return 0; }
  static bool IsValid(Handle h) { return h != 0 && h != ~uintptr_t{0}; }
  static void Close(Handle h) { s_directlyClosed.push_back(h); }
};
using ScopedDirect = ScopedHandle<DirectTraits>;

TEST(ScopedDirect, AKindWithoutAnOwnerClosesEachHeldHandleOnce) {
  s_directlyClosed.clear();
  {
    ScopedDirect none;
    ScopedDirect failed(~uintptr_t{0});
    EXPECT_FALSE(none);
    EXPECT_FALSE(failed) << "the failure value is held as nothing";
    ScopedDirect held(0x10);
    ScopedDirect moved(std::move(held));
    EXPECT_FALSE(held);
    ScopedDirect put;
    *put.put() = 0x20;
    put.reset(0x30);  // closes 0x20
    ScopedDirect released(0x40);
    EXPECT_EQ(released.release(), 0x40u);
    EXPECT_EQ(s_directlyClosed, std::vector<uintptr_t>{0x20});
  }
  EXPECT_EQ(s_directlyClosed, (std::vector<uintptr_t>{0x20, 0x30, 0x10}));
}

}  // namespace
}  // namespace qv
