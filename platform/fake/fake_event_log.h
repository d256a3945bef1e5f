#pragma once
// FakeEventLog: the application event log in memory. Records every event
// with its source, type, ID and insertion strings; registration and every
// other call can be made to fail through Failures().
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/event_log.h"
#include "platform/fake/failure_injector.h"

namespace qv {

class FakeEventLog : public EventLog {
 public:
  struct Event {
    std::u16string source;
    uint16_t type = 0;
    uint32_t id = 0;
    std::vector<std::u16string> strings;
  };

  FakeEventLog() = default;

  Status RegisterSource(const char16_t* sourceName, EventSourceHandle* result) override;
  Status Report(EventSourceHandle source, uint16_t type, uint32_t eventId, uint16_t stringCount,
                const char16_t* const* strings) override;
  Status DeregisterSource(EventSourceHandle source) override;

  FailureInjector& Failures() { return m_failures; }

  std::vector<Event> Events() const;
  // The IDs of the events written, in order.
  std::vector<uint32_t> EventIds() const;
  // RegisterSource calls, the failed ones included.
  size_t RegisterAttempts() const;
  // Event sources registered and not yet deregistered.
  size_t OpenHandleCount() const;
  void ClearEvents();
  std::string Dump() const;

 private:
  FailureInjector m_failures;
  mutable std::mutex m_lock;
  std::map<uintptr_t, std::u16string> m_sources;
  uintptr_t m_nextHandle = 0x700;
  size_t m_registerAttempts = 0;
  std::vector<Event> m_events;
};

}  // namespace qv
