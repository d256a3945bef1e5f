#pragma once
// Win32EventLog: the application event log over the real calls.
#include "platform/event_log.h"

namespace qv {

class Win32EventLog : public EventLog {
 public:
  Status RegisterSource(const char16_t* sourceName, EventSourceHandle* result) override;
  Status Report(EventSourceHandle source, uint16_t type, uint32_t eventId, uint16_t stringCount,
                const char16_t* const* strings) override;
  Status DeregisterSource(EventSourceHandle source) override;
};

}  // namespace qv
