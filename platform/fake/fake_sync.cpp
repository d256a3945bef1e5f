/*
 * Backs events, named mutexes and work items with heap objects whose addresses serve as the
 * handles. One lock guards the state and one condition variable, shared by the events, wakes the
 * waits. A call that can be failed asks m_failures first, before it takes m_lock, so an injected
 * failure leaves events, mutexes and threads as they were. Closed objects stay in their lists with
 * open set to false, which is how a stale handle is told from a live one.
 */
#include "platform/fake/fake_sync.h"

#include <algorithm>
#include <sstream>

namespace qv {
namespace {

// Handles are made from addresses but never turned back into pointers. Lookups compare them with
// the objects in the list, so an unknown handle value is simply not found rather than
// dereferenced.
template <typename Tag, typename T>
Tag* ToHandle(T* object) {
  return reinterpret_cast<Tag*>(object);
}

}  // namespace

FakeSync::FakeSync(FakeClock& clock, FakeParking& parking) : m_clock(clock), m_parking(parking) {}

FakeSync::~FakeSync() {
  {
    // Set under the lock so that a waiter cannot test the flag, find it false and then miss the
    // notification. Waking the waits and releasing the parked threads must both come before the
    // join, which would otherwise block on them.
    std::lock_guard<std::mutex> lock(m_lock);
    m_shutdown = true;
  }
  m_changed.notify_all();
  m_parking.ReleaseParkedThreads();
  WaitForWorkItems();
}

void FakeSync::SetRealWaitLimit(std::chrono::milliseconds limit) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_realWaitLimit = limit;
}

std::chrono::milliseconds FakeSync::RealWaitLimit() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_realWaitLimit;
}

void FakeSync::HoldMutexElsewhere(const std::u16string& name, bool held) {
  std::lock_guard<std::mutex> lock(m_lock);
  if (held) {
    m_mutexHeldElsewhere.insert(name);
  } else {
    m_mutexHeldElsewhere.erase(name);
  }
}

std::vector<FakeSync::WaitRecord> FakeSync::Waits() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_waits;
}

size_t FakeSync::OpenEventCount() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return static_cast<size_t>(
      std::count_if(m_events.begin(), m_events.end(), [](const auto& e) { return e->open; }));
}

size_t FakeSync::OpenMutexCount() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return static_cast<size_t>(
      std::count_if(m_mutexes.begin(), m_mutexes.end(), [](const auto& m) { return m->open; }));
}

size_t FakeSync::WorkItemsQueued() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_workItemsQueued;
}

bool FakeSync::IsEventSignalled(EventHandle event) const {
  std::lock_guard<std::mutex> lock(m_lock);
  Event* e = FindEvent(event);
  return e != nullptr && e->signalled;
}

// Must not be called from a work item, whose thread would then join itself.
void FakeSync::WaitForWorkItems() {
  for (;;) {
    std::vector<std::thread> threads;
    {
      std::lock_guard<std::mutex> lock(m_lock);
      // The threads are taken out under the lock but joined without it, since a running work item
      // may need m_lock to finish. The loop looks again because a joined item may have queued
      // another; it ends once a pass finds the list empty.
      threads.swap(m_workThreads);
    }
    if (threads.empty()) return;
    for (auto& t : threads) t.join();
  }
}

std::string FakeSync::Dump() const {
  std::lock_guard<std::mutex> lock(m_lock);
  std::ostringstream out;
  out << "FakeSync:\n  waits:";
  for (const auto& w : m_waits) out << ' ' << w.timeout << "->" << w.result;
  // Counted here rather than through OpenEventCount() and OpenMutexCount(), which would lock the
  // non-recursive m_lock a second time.
  size_t openEvents = 0;
  for (const auto& e : m_events) openEvents += e->open ? 1 : 0;
  size_t openMutexes = 0;
  for (const auto& m : m_mutexes) openMutexes += m->open ? 1 : 0;
  out << "\n  open events=" << openEvents << " mutexes=" << openMutexes
      << ", work items: " << m_workItemsQueued << '\n';
  return out.str();
}

// --- Events ----------------------------------------------------------------------

FakeSync::Event* FakeSync::FindEvent(EventHandle handle) const {
  // Closed events keep their memory, so no later event can get the same address and a stale handle
  // never matches a newer one.
  for (const auto& e : m_events) {
    if (ToHandle<EventTag>(e.get()) == handle) return e->open ? e.get() : nullptr;
  }
  return nullptr;
}

Status FakeSync::CreateEvent(bool manualReset, bool initialState, EventHandle* result) {
  if (Status s = m_failures.Check("CreateEvent", u""); s != kSuccess) return s;
  std::lock_guard<std::mutex> lock(m_lock);
  auto event = std::make_unique<Event>();
  event->manualReset = manualReset;
  event->signalled = initialState;
  *result = ToHandle<EventTag>(event.get());
  m_events.push_back(std::move(event));
  return kSuccess;
}

Status FakeSync::SetEvent(EventHandle event) {
  if (Status s = m_failures.Check("SetEvent", u""); s != kSuccess) return s;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    Event* e = FindEvent(event);
    if (e == nullptr) return kErrorInvalidHandle;
    e->signalled = true;
  }
  // Wakes all waiters because they share m_changed whatever event they wait for. Each tests its
  // own event again; with an auto-reset event the first to regain the lock takes the signal and
  // the others go on waiting.
  m_changed.notify_all();
  return kSuccess;
}

uint32_t FakeSync::WaitForEvent(EventHandle event, uint32_t milliseconds) {
  if (m_failures.Check("WaitForEvent", u"") != kSuccess) {
    std::lock_guard<std::mutex> lock(m_lock);
    // An injected failure is still recorded, but neither blocks nor moves the clock.
    m_waits.push_back({milliseconds, kWaitFailed});
    return kWaitFailed;
  }
  // Stays kWaitFailed for an unknown or closed handle, and for a wait that shutdown ends while the
  // event is unsignalled.
  uint32_t result = kWaitFailed;
  {
    std::unique_lock<std::mutex> lock(m_lock);
    Event* e = FindEvent(event);
    if (e != nullptr) {
      // Events live until the double is destroyed, so e stays valid across
      // the unlocked stretches of the wait even if another thread closes it.
      auto ready = [&] { return e->signalled || m_shutdown; };
      if (milliseconds == kInfinite) {
        m_changed.wait(lock, ready);
      } else if (milliseconds != 0 && !e->signalled) {
        // The real wait is bounded by m_realWaitLimit, not by the caller's time-out: with a limit
        // of 50 ms, a 60000 ms wait blocks for at most about 50 ms and then moves the fake clock
        // by 60000. A zero time-out skips this and only polls.
        m_changed.wait_for(lock, m_realWaitLimit, ready);
      }
      if (e->signalled) {
        // A satisfied wait consumes the signal of an auto-reset event, in the same locked stretch
        // that saw it, so one SetEvent releases one waiter.
        if (!e->manualReset) e->signalled = false;
        result = kWaitObject0;
      } else if (!m_shutdown) {
        result = kWaitTimeout;
      }
    }
    if (result == kWaitTimeout) {
      // The time-out is taken from the clock before the wait is recorded,
      // so that whoever sees the record sees the clock moved.
      m_clock.AdvanceTime(milliseconds);
    }
    m_waits.push_back({milliseconds, result});
  }
  return result;
}

Status FakeSync::CloseEvent(EventHandle event) {
  if (Status s = m_failures.Check("CloseEvent", u""); s != kSuccess) return s;
  std::lock_guard<std::mutex> lock(m_lock);
  Event* e = FindEvent(event);
  if (e == nullptr) return kErrorInvalidHandle;
  // Only marked closed: a wait in progress may still hold a pointer to this event. A second close
  // finds nothing open and gives kErrorInvalidHandle.
  e->open = false;
  return kSuccess;
}

// --- Named mutex -------------------------------------------------------------------

Status FakeSync::CreateNamedMutex(const char16_t* name, bool /*initialOwner*/,
                                  MutexHandle* result) {
  std::u16string mutexName = name != nullptr ? std::u16string(name) : std::u16string();
  if (Status s = m_failures.Check("CreateNamedMutex", mutexName); s != kSuccess) return s;
  std::lock_guard<std::mutex> lock(m_lock);
  auto mutex = std::make_unique<Mutex>();
  mutex->name = mutexName;
  *result = ToHandle<MutexTag>(mutex.get());
  // The mutex is stored and its handle handed out even when the status below is
  // kErrorAlreadyExists, so the caller has a handle to close in that case too.
  m_mutexes.push_back(std::move(mutex));
  Status status = kSuccess;
  if (!mutexName.empty()) {
    // Kernel object names are compared with letter case.
    size_t& open = m_mutexOpenByName[mutexName];
    if (open > 0 || m_mutexHeldElsewhere.count(mutexName) != 0) status = kErrorAlreadyExists;
    ++open;
  }
  return status;
}

Status FakeSync::CloseMutex(MutexHandle mutex) {
  if (Status s = m_failures.Check("CloseMutex", u""); s != kSuccess) return s;
  std::lock_guard<std::mutex> lock(m_lock);
  for (auto& m : m_mutexes) {
    if (ToHandle<MutexTag>(m.get()) == mutex && m->open) {
      m->open = false;
      // When the last open handle of a name goes, the name is free and the next creation succeeds
      // again, unless HoldMutexElsewhere still lists it.
      if (!m->name.empty() && --m_mutexOpenByName[m->name] == 0) {
        m_mutexOpenByName.erase(m->name);
      }
      return kSuccess;
    }
  }
  return kErrorInvalidHandle;
}

// --- Thread pool ---------------------------------------------------------------------

Status FakeSync::QueueWorkItem(WorkItemFunction function, void* context, uint32_t /*flags*/) {
  if (Status s = m_failures.Check("QueueWorkItem", u""); s != kSuccess) return s;
  std::lock_guard<std::mutex> lock(m_lock);
  ++m_workItemsQueued;
  // The thread may start before this call returns, but blocks on m_lock if it calls back into the
  // double before the lock is released. The context must stay valid until the item has run.
  m_workThreads.emplace_back([function, context] { (void)function(context); });
  return kSuccess;
}

}  // namespace qv
