// The window manager's conformance suite, run against every implementation.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/fake/fake_window_manager.h"
#include "tests/conformance/conformance.h"
#include "tests/conformance/window_scene.h"
#ifdef _WIN32
#include "tests/conformance/win32_backends.h"
#endif

namespace qv {
namespace {

using conformance::WindowManagerUnderTest;
using conformance::WindowScene;

WindowScene NewWindowScene() {
  return {conformance::UniqueName(u"QvConfShown"), conformance::UniqueName(u"QvConfHidden")};
}

// The scene's class names are first used to fill the fake and only then moved into the result, so
// the tests look up the same two windows the fake holds, one visible and one not.
WindowManagerUnderTest MakeFakeWindowManager() {
  auto fake = std::make_unique<FakeWindowManager>();
  WindowScene scene = NewWindowScene();
  fake->AddWindow(scene.visibleClass, true);
  fake->AddWindow(scene.hiddenClass, false);
  WindowManagerUnderTest under;
  under.windows = std::move(fake);
  under.scene = std::move(scene);
  return under;
}

std::vector<conformance::Backend<WindowManagerUnderTest>> WindowManagerBackends() {
  std::vector<conformance::Backend<WindowManagerUnderTest>> backends = {
      conformance::Fake<WindowManagerUnderTest>(MakeFakeWindowManager)};
#ifdef _WIN32
  // The lambda builds a scene at each call, so the real windows get class names of their own and
  // not one pair shared by the instances.
  backends.push_back(conformance::Win32<WindowManagerUnderTest>(
      [] { return conformance::MakeWin32WindowManager(NewWindowScene()); }));
#endif
  return backends;
}

// Works on its own copy and folds ASCII letters only: 'v' (118) becomes 'V' (86), and other
// characters pass unchanged.
std::u16string Upper(std::u16string text) {
  for (auto& c : text)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
  return text;
}

class WindowManagerConformance : public conformance::Suite<WindowManagerUnderTest> {
 protected:
  WindowManager& Windows() { return *Under().windows; }
  const WindowScene& Scene() { return Under().scene; }
};

TEST_P(WindowManagerConformance, RegisteredNamesKeepOneIdentifier) {
  const uint32_t add = Windows().RegisterWindowMessage(u"qvkAddPrinter");
  const uint32_t del = Windows().RegisterWindowMessage(u"qvkDeletePrinter");
  // Registered messages have identifiers from 0xC000 to 0xFFFF on the platform, so a fake that
  // counts from zero would fail here.
  EXPECT_GE(add, 0xC000u);
  EXPECT_LE(add, 0xFFFFu);
  EXPECT_NE(add, del);
  EXPECT_EQ(Windows().RegisterWindowMessage(u"qvkAddPrinter"), add);
  EXPECT_EQ(Windows().RegisterWindowMessage(u"QVKADDPRINTER"), add);
  // Beyond ASCII too, as the platform's upper-case table folds.
  const uint32_t accented = Windows().RegisterWindowMessage(u"qv-caf\u00e9-\u0444");
  // The accented and the Cyrillic letter both change case below, so a fold of ASCII letters alone
  // would hand out a second identifier.
  EXPECT_NE(accented, 0u);
  EXPECT_EQ(Windows().RegisterWindowMessage(u"QV-CAF\u00c9-\u0424"), accented);
}

TEST_P(WindowManagerConformance, TopLevelWindowsAreFoundByClassIgnoringCaseWithTheirVisibility) {
  // The class was created in mixed case and is looked up in upper case, so an exact comparison
  // would find nothing.
  const WindowHandle shown = Windows().FindWindow(Upper(Scene().visibleClass).c_str());
  ASSERT_NE(shown, nullptr);
  EXPECT_TRUE(Windows().IsWindowVisible(shown));
  // Being hidden must not keep a window from being found; visibility is asked separately, with the
  // handle.
  const WindowHandle hidden = Windows().FindWindow(Scene().hiddenClass.c_str());
  ASSERT_NE(hidden, nullptr);
  EXPECT_NE(hidden, shown);
  EXPECT_FALSE(Windows().IsWindowVisible(hidden));
}

TEST_P(WindowManagerConformance, MissingWindowsAreNotFoundAndNotVisible) {
  EXPECT_EQ(Windows().FindWindow(u"qv-no-window-has-this-class"), nullptr);
  EXPECT_FALSE(Windows().IsWindowVisible(nullptr));
}

TEST_P(WindowManagerConformance, BroadcastPostSucceeds) {
  // A registered message is used because the real broadcast reaches other programs' top-level
  // windows, which have no meaning for this identifier.
  const uint32_t id = Windows().RegisterWindowMessage(u"qv-contract-broadcast");
  EXPECT_EQ(Windows().PostMessage(HwndBroadcast(), id, 0, 0), kSuccess);
}

TEST_P(WindowManagerConformance, FrameworkStarts) {
  EXPECT_EQ(Windows().InitializeFramework(u"prog.exe"), kSuccess);
}

QV_CONFORMANCE_SUITE(WindowManagerConformance, WindowManagerBackends());

}  // namespace
}  // namespace qv
