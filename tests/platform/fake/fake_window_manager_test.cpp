// The window manager double where the watcher relies on it beyond the
// conformance suite: which window is found first, and the posts it records.
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/fake/fake_window_manager.h"

namespace qv {
namespace {

// Checks the double directly: a class lookup returns the earliest window still present, even a
// hidden one, and a queued failure is used up by one matching call. Each test builds its own
// FakeWindowManager, so neither windows nor queued failures carry over.
TEST(FakeWindowManagerTest, FirstWindowOfAClassInCreationOrder) {
  FakeWindowManager windows;
  const WindowHandle hidden = windows.AddWindow(u"#32768", false);
  const WindowHandle shown = windows.AddWindow(u"#32768", true);
  EXPECT_EQ(windows.FindWindow(u"#32768"), hidden);
  EXPECT_FALSE(windows.IsWindowVisible(hidden));
  windows.RemoveWindow(hidden);
  EXPECT_EQ(windows.FindWindow(u"#32768"), shown);
  EXPECT_TRUE(windows.IsWindowVisible(shown));
  windows.RemoveWindow(shown);
  EXPECT_FALSE(windows.IsWindowVisible(shown));
}

TEST(FakeWindowManagerTest, RecordsPostsWithTheirNamesAndFailsOnDemand) {
  FakeWindowManager windows;
  const uint32_t id = windows.RegisterWindowMessage(u"qvkAddPrinter");
  windows.Failures().Fail("PostMessage", u"qvkAddPrinter", kErrorAccessDenied);
  // This post uses up the queued failure, so the same call succeeds on the next line. The refused
  // post leaves no record, which is why the single entry holds 3 and 4.
  EXPECT_EQ(windows.PostMessage(HwndBroadcast(), id, 1, 2), kErrorAccessDenied);
  EXPECT_EQ(windows.PostMessage(HwndBroadcast(), id, 3, 4), kSuccess);
  const auto posts = windows.PostsOf(u"qvkAddPrinter");
  ASSERT_EQ(posts.size(), 1u) << windows.Dump();
  EXPECT_EQ(posts[0].wParam, 3u);
  EXPECT_EQ(posts[0].lParam, 4);
  windows.Failures().Fail("InitializeFramework", u"", kErrorNotEnoughMemory);
  EXPECT_EQ(windows.InitializeFramework(u"x"), kErrorNotEnoughMemory);
}

}  // namespace
}  // namespace qv
