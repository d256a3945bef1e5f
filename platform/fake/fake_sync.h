#pragma once
// FakeSync: events, the named mutex and the thread pool, for tests.
//
// Events are real (mutex and condition variable), so other real threads can
// set them. A wait that is not satisfied at once waits in real time for at
// most RealWaitLimit() and, if still unsignalled, moves the FakeClock on by
// its time-out and reports kWaitTimeout. An infinite wait blocks for real
// until the event is set or the double is destroyed (then kWaitFailed).
//
// Work items run on real threads, joined by WaitForWorkItems() or the
// destructor, which first wakes every infinite wait and lets every thread
// parked in the FakeParking go, so that the work items can end.
//
// Every operation that returns a status can be failed through Failures()
// with the operation's name ("CreateEvent", "SetEvent", "WaitForEvent",
// "CloseEvent", "CreateNamedMutex", "CloseMutex", "QueueWorkItem"); the
// subject is the mutex name for "CreateNamedMutex", empty otherwise.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/fake/failure_injector.h"
#include "platform/fake/fake_clock.h"
#include "platform/fake/fake_parking.h"
#include "platform/sync.h"

namespace qv {

class FakeSync : public Sync {
 public:
  FakeSync(FakeClock& clock, FakeParking& parking);
  ~FakeSync() override;
  FakeSync(const FakeSync&) = delete;
  FakeSync& operator=(const FakeSync&) = delete;

  FailureInjector& Failures() { return m_failures; }

  // --- Set-up helpers -----------------------------------------------------
  // How long a timed wait blocks in real time before it times out.
  void SetRealWaitLimit(std::chrono::milliseconds limit);
  std::chrono::milliseconds RealWaitLimit() const;
  // Makes the named mutex look held by another process: the next creator
  // gets kErrorAlreadyExists.
  void HoldMutexElsewhere(const std::u16string& name, bool held = true);

  // --- What happened ------------------------------------------------------
  struct WaitRecord {
    uint32_t timeout = 0;
    uint32_t result = 0;
  };
  std::vector<WaitRecord> Waits() const;
  // Events and mutexes not yet closed, by kind and in all.
  size_t OpenEventCount() const;
  size_t OpenMutexCount() const;
  size_t OpenHandleCount() const { return OpenEventCount() + OpenMutexCount(); }
  size_t WorkItemsQueued() const;
  bool IsEventSignalled(EventHandle event) const;
  // Joins every work item queued so far (and those they queue).
  void WaitForWorkItems();
  std::string Dump() const;

  // --- Sync ---------------------------------------------------------------
  [[nodiscard]] Status CreateEvent(bool manualReset, bool initialState,
                                   EventHandle* result) override;
  Status SetEvent(EventHandle event) override;
  uint32_t WaitForEvent(EventHandle event, uint32_t milliseconds) override;
  Status CloseEvent(EventHandle event) override;
  [[nodiscard]] Status CreateNamedMutex(const char16_t* name, bool initialOwner,
                                        MutexHandle* result) override;
  Status CloseMutex(MutexHandle mutex) override;
  [[nodiscard]] Status QueueWorkItem(WorkItemFunction function, void* context,
                                     uint32_t flags) override;

 private:
  struct Event {
    bool manualReset = false;
    bool signalled = false;
    bool open = true;
  };
  struct Mutex {
    std::u16string name;  // empty: unnamed
    bool open = true;
  };

  Event* FindEvent(EventHandle handle) const;  // m_lock held

  FakeClock& m_clock;
  FakeParking& m_parking;
  FailureInjector m_failures;
  mutable std::mutex m_lock;
  std::condition_variable m_changed;  // events and shutdown

  std::chrono::milliseconds m_realWaitLimit{50};
  std::vector<WaitRecord> m_waits;
  std::vector<std::unique_ptr<Event>> m_events;  // kept until destruction
  std::vector<std::unique_ptr<Mutex>> m_mutexes;
  std::map<std::u16string, size_t> m_mutexOpenByName;
  std::set<std::u16string> m_mutexHeldElsewhere;
  bool m_shutdown = false;

  std::vector<std::thread> m_workThreads;
  size_t m_workItemsQueued = 0;
};

}  // namespace qv
