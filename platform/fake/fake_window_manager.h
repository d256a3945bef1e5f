#pragma once
// An in-memory window manager: top-level windows with a class and a
// visibility in creation order, registered messages, and a record of every
// post. Thread-safe.
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/fake/call_log.h"
#include "platform/fake/failure_injector.h"
#include "platform/window_manager.h"

namespace qv {

class FakeWindowManager : public WindowManager, public LoggedCalls {
 public:
  // One post as it was made, with the registered name of its message (empty
  // for a message that was never registered).
  struct Post {
    WindowHandle window;
    uint32_t message;
    std::u16string messageName;
    uintptr_t wParam;
    intptr_t lParam;
  };

  FakeWindowManager() = default;

  // Set-up. A new window goes after every existing one.
  WindowHandle AddWindow(std::u16string className, bool visible);
  void SetVisible(WindowHandle window, bool visible);
  void RemoveWindow(WindowHandle window);
  // Runs on every successful post, on the posting thread, outside the
  // double's lock: a receiver that looks at the parameters while the sender
  // still holds what they point to.
  void SetPostHook(std::function<void(const Post&)> hook);

  // Failures, by operation name: "InitializeFramework", "RegisterWindowMessage"
  // (subject: the name), "PostMessage" (subject: the message name),
  // "FindWindow" (subject: the class).
  FailureInjector& Failures() { return m_failures; }

  // What happened.
  std::vector<std::u16string> Registrations() const;  // names, in call order
  std::vector<Post> Posts() const;
  std::vector<Post> PostsOf(std::u16string_view messageName) const;
  void ClearPosts();
  std::u16string FrameworkCommandLine() const;
  // Every call is logged (call_log.h), with the subjects the failures take
  // ("IsWindowVisible" with none): Calls(), CallsOf(), CallCount().
  // The registered identifier of a name, or 0 when it was never registered.
  uint32_t MessageId(std::u16string_view name) const;
  std::string Dump() const;

  // WindowManager.
  Status InitializeFramework(const char16_t* commandLine) override;
  uint32_t RegisterWindowMessage(const char16_t* name) override;
  Status PostMessage(WindowHandle window, uint32_t message, uintptr_t wParam,
                     intptr_t lParam) override;
  WindowHandle FindWindow(const char16_t* className) override;
  bool IsWindowVisible(WindowHandle window) override;

 private:
  struct Window {
    WindowHandle handle;
    std::u16string className;
    bool visible;
  };
  struct Registered {
    std::u16string name;
    uint32_t id;
  };

  std::u16string NameOfLocked(uint32_t message) const;

  mutable std::mutex m_lock;
  FailureInjector m_failures;
  std::vector<Window> m_windows;
  uintptr_t m_nextWindow = 0x10010;
  std::vector<Registered> m_registered;
  std::vector<std::u16string> m_registrations;
  std::vector<Post> m_posts;
  std::function<void(const Post&)> m_postHook;
  std::u16string m_commandLine;
};

}  // namespace qv
