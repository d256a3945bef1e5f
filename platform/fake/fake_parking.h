#pragma once
// FakeParking: where a thread waits that would never come back on the real
// platform. ExitProcess (FakeProcess) and Sleep(kInfinite) (FakeClock) park
// the calling thread here until ReleaseParkedThreads() or the destructor,
// and then return; code that calls them must treat a return as the end of
// that thread's work. Tests wait for the parked state with WaitForParked(),
// look at what happened, release, then join.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace qv {

class FakeParking {
 public:
  FakeParking() = default;
  // Lets every parked thread go; they must have left before the doubles
  // that parked them are destroyed.
  ~FakeParking() { ReleaseParkedThreads(); }
  FakeParking(const FakeParking&) = delete;
  FakeParking& operator=(const FakeParking&) = delete;

  // Blocks the calling thread until released (at once when already released).
  void Park() {
    std::unique_lock<std::mutex> lock(m_lock);
    ++m_parked;
    m_changed.notify_all();
    m_changed.wait(lock, [&] { return m_released; });
    --m_parked;
    m_changed.notify_all();
  }

  // Blocks (real time) until `count` threads are parked; false on time-out.
  bool WaitForParked(size_t count, std::chrono::milliseconds realTimeout) {
    std::unique_lock<std::mutex> lock(m_lock);
    return m_changed.wait_for(lock, realTimeout, [&] { return m_parked >= count; });
  }

  // Lets every parked thread return, now and from then on.
  void ReleaseParkedThreads() {
    {
      std::lock_guard<std::mutex> lock(m_lock);
      m_released = true;
    }
    m_changed.notify_all();
  }

  size_t ParkedThreadCount() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_parked;
  }

 private:
  mutable std::mutex m_lock;
  std::condition_variable m_changed;
  size_t m_parked = 0;
  bool m_released = false;
};

}  // namespace qv
