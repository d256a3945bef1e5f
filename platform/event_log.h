#pragma once
// The application event log.
#include <cstdint>

#include "platform/scoped_handle.h"
#include "platform/status.h"

namespace qv {

struct EventSourceTag;
using EventSourceHandle = EventSourceTag*;  // null is "not registered"

inline constexpr uint16_t kEventlogErrorType = 1;
inline constexpr uint16_t kEventlogWarningType = 2;
inline constexpr uint16_t kEventlogInformationType = 4;

class EventLog {
 public:
  virtual ~EventLog() = default;
  // RegisterEventSourceW on the local machine.
  [[nodiscard]] virtual Status RegisterSource(const char16_t* sourceName,
                                              EventSourceHandle* result) = 0;
  // ReportEventW: category 0, no user, no binary data.
  virtual Status Report(EventSourceHandle source, uint16_t type, uint32_t eventId,
                        uint16_t stringCount, const char16_t* const* strings) = 0;
  virtual Status DeregisterSource(EventSourceHandle source) = 0;
};

struct EventSourceTraits {
  using Handle = EventSourceHandle;
  using Owner = EventLog;
  static Handle Null() { return nullptr; }
  static void Close(Owner& log, Handle h) { (void)log.DeregisterSource(h); }
};
using ScopedEventSource = ScopedHandle<EventSourceTraits>;

}  // namespace qv
