/*
 * Simulates top-level windows and registered window messages in memory, so that code which finds
 * windows and posts to them can run without a desktop. Tests add windows, and the code under test
 * then registers message names, looks windows up by class and posts. Posting turns the message
 * number back into its registered name, so that posts can be inspected by name. The simulated
 * calls write to the call log and, except for the visibility query, consult the failure injector
 * before they touch the tables, which m_lock guards.
 */
#include "platform/fake/fake_window_manager.h"

#include <algorithm>

#include "platform/fake/fake_text.h"
#include "platform/ordinal_case.h"

namespace qv {
// Windows keep the order in which they were added, and FindWindow depends on it. The counter only
// moves forward, so a removed window's handle is not handed out again.
WindowHandle FakeWindowManager::AddWindow(std::u16string className, bool visible) {
  std::lock_guard<std::mutex> lock(m_lock);
  const auto handle = reinterpret_cast<WindowHandle>(m_nextWindow);
  m_nextWindow += 0x10;
  m_windows.push_back({handle, std::move(className), visible});
  return handle;
}

void FakeWindowManager::SetVisible(WindowHandle window, bool visible) {
  std::lock_guard<std::mutex> lock(m_lock);
  for (Window& w : m_windows) {
    if (w.handle == window) w.visible = visible;
  }
}

// Later posts to the removed handle fail with 1400, while posts already recorded for it stay.
void FakeWindowManager::RemoveWindow(WindowHandle window) {
  std::lock_guard<std::mutex> lock(m_lock);
  std::erase_if(m_windows, [window](const Window& w) { return w.handle == window; });
}

void FakeWindowManager::SetPostHook(std::function<void(const Post&)> hook) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_postHook = std::move(hook);
}

std::vector<std::u16string> FakeWindowManager::Registrations() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_registrations;
}

std::vector<FakeWindowManager::Post> FakeWindowManager::Posts() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_posts;
}

// Matches the name stored when the message was posted, ignoring case. Posts of unregistered
// numbers carry an empty name, so an empty messageName selects those.
std::vector<FakeWindowManager::Post> FakeWindowManager::PostsOf(
    std::u16string_view messageName) const {
  std::lock_guard<std::mutex> lock(m_lock);
  std::vector<Post> result;
  for (const Post& p : m_posts) {
    if (EqualUpcaseOrdinal(p.messageName, messageName)) result.push_back(p);
  }
  return result;
}

void FakeWindowManager::ClearPosts() {
  std::lock_guard<std::mutex> lock(m_lock);
  m_posts.clear();
}

std::u16string FakeWindowManager::FrameworkCommandLine() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_commandLine;
}

// Gives 0 for a name not registered yet. Unlike RegisterWindowMessage, it neither adds the name
// nor logs a call.
uint32_t FakeWindowManager::MessageId(std::u16string_view name) const {
  std::lock_guard<std::mutex> lock(m_lock);
  for (const Registered& r : m_registered) {
    if (EqualUpcaseOrdinal(r.name, name)) return r.id;
  }
  return 0;
}

// The caller must hold m_lock. The mutex is not recursive, so locking here would deadlock
// PostMessage.
std::u16string FakeWindowManager::NameOfLocked(uint32_t message) const {
  for (const Registered& r : m_registered) {
    if (r.id == message) return r.name;
  }
  return {};
}

std::string FakeWindowManager::Dump() const {
  std::lock_guard<std::mutex> lock(m_lock);
  std::string out = "windows (in order):\n";
  for (const Window& w : m_windows) {
    out += "  " + NarrowForDump(w.className) + (w.visible ? " visible\n" : " hidden\n");
  }
  out += "registered:\n";
  for (const Registered& r : m_registered) {
    out += "  " + NarrowForDump(r.name) + " = " + std::to_string(r.id) + "\n";
  }
  out += "posts:\n";
  for (const Post& p : m_posts) {
    out += "  " + NarrowForDump(p.messageName) + " (" + std::to_string(p.message) +
           ") wParam=" + std::to_string(p.wParam) + " lParam=" + std::to_string(p.lParam) + "\n";
  }
  return out;
}

Status FakeWindowManager::InitializeFramework(const char16_t* commandLine) {
  LogCall("InitializeFramework", commandLine != nullptr ? commandLine : u"");
  const Status failure = m_failures.Check("InitializeFramework", u"");
  std::lock_guard<std::mutex> lock(m_lock);
  // Stored even when the call is made to fail, so a test can still see what was passed.
  m_commandLine = commandLine != nullptr ? commandLine : u"";
  return failure;
}

uint32_t FakeWindowManager::RegisterWindowMessage(const char16_t* name) {
  const std::u16string key = name != nullptr ? name : u"";
  LogCall("RegisterWindowMessage", key);
  const Status failure = m_failures.Check("RegisterWindowMessage", key);
  std::lock_guard<std::mutex> lock(m_lock);
  // Records the attempt before the early return, so failed, empty and repeated registrations are
  // listed too.
  m_registrations.push_back(key);
  if (failure != kSuccess || key.empty()) return 0;
  // A name already known in any letter case keeps its identifier: after "Abc" gets 0xC000, "ABC"
  // gets 0xC000 again and the next new name 0xC001. Entries must not be erased, because the table
  // size supplies the next identifier.
  for (const Registered& r : m_registered) {
    if (EqualUpcaseOrdinal(r.name, key)) return r.id;
  }
  // Registered messages take identifiers from 0xC000 up.
  const uint32_t id = 0xC000 + static_cast<uint32_t>(m_registered.size());
  m_registered.push_back({key, id});
  return id;
}

Status FakeWindowManager::PostMessage(WindowHandle window, uint32_t message, uintptr_t wParam,
                                      intptr_t lParam) {
  std::u16string name;
  {
    // The lock is held only for the lookup, because the failure check needs the name as its
    // subject. It is taken again below to record the post.
    std::lock_guard<std::mutex> lock(m_lock);
    name = NameOfLocked(message);
  }
  LogCall("PostMessage", name);
  const Status failure = m_failures.Check("PostMessage", name);
  if (failure != kSuccess) return failure;
  Post post{window, message, std::move(name), wParam, lParam};
  std::function<void(const Post&)> hook;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    // A broadcast is accepted even when there are no windows, and is recorded as one post rather
    // than one per window.
    if (window != HwndBroadcast() &&
        std::none_of(m_windows.begin(), m_windows.end(),
                     [window](const Window& w) { return w.handle == window; })) {
      return 1400;  // ERROR_INVALID_WINDOW_HANDLE
    }
    m_posts.push_back(post);
    hook = m_postHook;
  }
  // Runs on the caller's thread after m_lock is released, so the hook may call back into this
  // object. Working on copies keeps the hook and the post valid if SetPostHook or ClearPosts runs
  // meanwhile.
  if (hook) hook(post);
  return kSuccess;
}

WindowHandle FakeWindowManager::FindWindow(const char16_t* className) {
  const std::u16string key = className != nullptr ? className : u"";
  LogCall("FindWindow", key);
  const bool fails = m_failures.Check("FindWindow", key) != kSuccess;
  std::lock_guard<std::mutex> lock(m_lock);
  if (fails) return nullptr;
  // The earliest added window of the class wins, whether visible or hidden.
  for (const Window& w : m_windows) {
    if (EqualUpcaseOrdinal(w.className, key)) return w.handle;
  }
  return nullptr;
}

bool FakeWindowManager::IsWindowVisible(WindowHandle window) {
  LogCall("IsWindowVisible");
  std::lock_guard<std::mutex> lock(m_lock);
  for (const Window& w : m_windows) {
    if (w.handle == window) return w.visible;
  }
  // An unknown or removed window gives the same answer as a hidden one.
  return false;
}

}  // namespace qv
