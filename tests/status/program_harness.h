#pragma once
// The status service program over the doubles, wired as the program wires
// itself: ServiceProgramMain on a thread of its own (it blocks in the
// dispatcher for the service's life), a spooler whose enumeration takes
// virtual time and lets a test act in the middle of a given pass, and the
// helpers that stop it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "common/registry_paths.h"
#include "status/my_service.h"
#include "tests/support/world.h"

namespace qv {

inline constexpr char16_t kProgramPath[] = u"C:\\Program Files\\TallyLantern\\qvNADB.exe";

// A spooler whose enumeration takes virtual time, and lets a test act in
// the middle of a given pass.
class TimedSpooler : public FakeSpooler {
 public:
  explicit TimedSpooler(FakeClock& clock) : m_clock(clock) {}

  // How long each pass's enumeration takes; passes beyond the list take
  // the last entry.
  std::vector<uint32_t> passDurations{1000};
  // Runs inside the enumeration of every pass, with the pass number from 1.
  std::function<void(int pass)> onPass;

  using FakeSpooler::EnumPrinters;
  Status EnumPrinters(uint32_t flags, EnumSizing rule, std::vector<PrinterInfo>* result) override {
    m_sleepsAtPass.push_back(m_clock.Sleeps().size());
    const int pass = ++m_passes;
    const size_t index = std::min(static_cast<size_t>(pass - 1), passDurations.size() - 1);
    m_clock.AdvanceTime(passDurations[index]);
    if (onPass) onPass(pass);
    return FakeSpooler::EnumPrinters(flags, rule, result);
  }
  int Passes() const { return m_passes; }

  // The clock's sleeps with each pause between passes as one: the run loop
  // sleeps a pause in slices of at most kPauseSliceMs, joined here up to
  // the next pass; every longer sleep (the stop sequence's) stands alone.
  // Read once the program has returned.
  std::vector<uint32_t> JoinedSleeps() const {
    const std::vector<uint32_t> sleeps = m_clock.Sleeps();
    std::vector<uint32_t> out;
    bool joining = false;
    size_t boundary = 0;
    for (size_t i = 0; i < sleeps.size(); ++i) {
      while (boundary < m_sleepsAtPass.size() && m_sleepsAtPass[boundary] <= i) {
        joining = false;  // a pass between: the next slice starts a pause
        ++boundary;
      }
      if (sleeps[i] > kPauseSliceMs) {
        out.push_back(sleeps[i]);
        joining = false;
      } else if (joining) {
        out.back() += sleeps[i];
      } else {
        out.push_back(sleeps[i]);
        joining = true;
      }
    }
    return out;
  }

 private:
  FakeClock& m_clock;
  std::atomic<int> m_passes{0};
  std::vector<size_t> m_sleepsAtPass;  // the clock's sleep count at each pass
};

// The queue worker blocked in its change wait: its first pass is over.
inline void AwaitWorkerIdle(const FakeRegistry& registry) {
  ASSERT_TRUE(registry.AwaitBlockedWaiters(1, std::chrono::seconds(10))) << registry.Dump();
}

inline size_t CountReports(const FakeServiceManager& services, uint32_t state) {
  size_t count = 0;
  for (const auto& s : services.ReportedStatuses()) count += s.currentState == state ? 1 : 0;
  return count;
}

// Asks for a stop and waits until the control handler has answered it (its
// closing report is the second stop-pending one), so that the stop
// sequence's reports cannot mix with the handler's. With a queue worker
// running (registry given), first waits for it to be idle.
inline void RequestStop(FakeServiceManager& services, const FakeRegistry* registry) {
  if (registry != nullptr) AwaitWorkerIdle(*registry);
  services.QueueControl(kServiceControlStop);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (CountReports(services, kServiceStopPending) < 2) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << services.Dump();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// A World whose spooler is a TimedSpooler, set up for the service: the
// program's path and the product key.
struct ServiceWorld {
  explicit ServiceWorld(std::chrono::milliseconds realWaitLimit) {
    world.platform.spooler = &spooler;
    world.fake.modules.SetProgramPath(kProgramPath);
    world.fake.sync.SetRealWaitLimit(realWaitLimit);
    world.fake.registry.CreateKeyPath(HkeyLocalMachine(), kProductKeyPath);
  }
  World world;
  TimedSpooler spooler{world.fake.clock};
};

}  // namespace qv
