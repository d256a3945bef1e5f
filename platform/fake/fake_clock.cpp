/*
 * Keeps virtual time as two 64-bit millisecond counters, ticks and UTC, under one mutex.
 * AdvanceTime and finite sleeps move both by the same amount, while each setter moves one alone,
 * so a test can shift wall time against uptime. Sleep gives up the mutex before it parks or calls
 * the hook.
 */
#include "platform/fake/fake_clock.h"

#include <sstream>

#include "platform/status.h"

namespace qv {

void FakeClock::SetTickCount(uint64_t ticks) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_ticks = ticks;
}

void FakeClock::AdvanceTime(uint32_t milliseconds) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_ticks += milliseconds;  // GetTickCount wraps at 2^32 with it
  m_utc += milliseconds;
}

void FakeClock::SetUtcMilliseconds(uint64_t milliseconds) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_utc = milliseconds;
}

uint64_t FakeClock::GetUtcMilliseconds() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_utc;
}

void FakeClock::SetSleepHook(std::function<void(uint32_t)> hook) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_sleepHook = std::move(hook);
}

std::vector<uint32_t> FakeClock::Sleeps() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_sleeps;
}

std::string FakeClock::Dump() const {
  std::lock_guard<std::mutex> lock(m_lock);
  std::ostringstream out;
  out << "FakeClock: ticks=" << m_ticks << " utc=" << m_utc << "\n  sleeps:";
  for (uint32_t s : m_sleeps) out << ' ' << s;
  out << '\n';
  return out.str();
}

uint32_t FakeClock::GetTickCount() {
  std::lock_guard<std::mutex> lock(m_lock);
  // The cast keeps the low 32 bits: at 4294967301 ticks this returns 5.
  return static_cast<uint32_t>(m_ticks);
}

uint64_t FakeClock::GetTickCount64() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_ticks;
}

void FakeClock::Sleep(uint32_t milliseconds) {
  std::function<void(uint32_t)> hook;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    // Recorded before parking, so an infinite sleep shows in Sleeps() while its thread is still
    // held.
    m_sleeps.push_back(milliseconds);
    if (milliseconds != kInfinite) {
      m_ticks += milliseconds;
      m_utc += milliseconds;
    }
    // Copied under the lock and run after it, because a hook that calls AdvanceTime would
    // otherwise deadlock on m_lock.
    hook = m_sleepHook;
  }
  if (milliseconds == kInfinite) {
    m_parking.Park();  // Sleep(INFINITE) never returns on the platform
    return;
  }
  if (hook) hook(milliseconds);
}

}  // namespace qv
