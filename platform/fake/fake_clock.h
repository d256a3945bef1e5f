#pragma once
// FakeClock: virtual time for tests.
//
// GetTickCount and GetTickCount64 read one clock that only Sleep, timed-out
// waits of FakeSync and AdvanceTime move (GetTickCount is its low 32 bits), so a test of many
// six-second passes takes milliseconds. The UTC wall clock starts at a fixed moment and moves with
// the tick count (SetUtcMilliseconds sets it apart). Every sleep is recorded, and a hook may run on
// each one. Sleep(kInfinite) never returns on the platform: here it parks the calling thread in the
// FakeParking it was given (and does not move the clock). Nothing here can fail, so there is no
// failure injection.
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/fake/fake_parking.h"

namespace qv {

// 2026-01-01 00:00:00 UTC, where every fake wall clock starts.
inline constexpr uint64_t kFakeUtcStart = 1767225600000ull;

class FakeClock : public Clock {
 public:
  explicit FakeClock(FakeParking& parking) : m_parking(parking) {}
  FakeClock(const FakeClock&) = delete;
  FakeClock& operator=(const FakeClock&) = delete;

  // --- Set-up helpers -----------------------------------------------------
  // Sets the count that both tick counts read.
  void SetTickCount(uint64_t ticks);
  // Moves the clock on, wrapping at 2^32 like the platform's counter.
  void AdvanceTime(uint32_t milliseconds);
  // Sets the wall clock; Sleep and AdvanceTime move it on from there.
  void SetUtcMilliseconds(uint64_t milliseconds);
  // Runs after each finite Sleep has moved the clock, on the sleeping
  // thread, outside the double's lock (it may call the double).
  void SetSleepHook(std::function<void(uint32_t milliseconds)> hook);

  // --- What happened ------------------------------------------------------
  std::vector<uint32_t> Sleeps() const;
  std::string Dump() const;

  // --- Clock --------------------------------------------------------------
  uint32_t GetTickCount() override;
  uint64_t GetTickCount64() override;
  void Sleep(uint32_t milliseconds) override;
  uint64_t GetUtcMilliseconds() override;

 private:
  FakeParking& m_parking;
  mutable std::mutex m_lock;
  uint64_t m_ticks = 0;
  uint64_t m_utc = kFakeUtcStart;
  std::function<void(uint32_t)> m_sleepHook;
  std::vector<uint32_t> m_sleeps;
};

}  // namespace qv
