/*
 * Writes to the event log through a source handle: RegisterSource yields it, Report uses it, and
 * DeregisterSource ends it. Failures return the platform's last error.
 */
#include "platform/win32/win32_event_log.h"

#include <windows.h>

namespace qv {

Status Win32EventLog::RegisterSource(const char16_t* sourceName, EventSourceHandle* result) {
  // The null server name means the local machine.
  HANDLE h = RegisterEventSourceW(nullptr, reinterpret_cast<const wchar_t*>(sourceName));
  if (h == nullptr) return ::GetLastError();
  *result = reinterpret_cast<EventSourceHandle>(h);
  return kSuccess;
}

Status Win32EventLog::Report(EventSourceHandle source, uint16_t type, uint32_t eventId,
                             uint16_t stringCount, const char16_t* const* strings) {
  // Passes category 0, no user SID and no raw data; strings must hold at least stringCount
  // pointers.
  if (!ReportEventW(reinterpret_cast<HANDLE>(source), type, 0, eventId, nullptr, stringCount, 0,
                    reinterpret_cast<LPCWSTR*>(const_cast<const char16_t**>(strings)), nullptr)) {
    return ::GetLastError();
  }
  return kSuccess;
}

Status Win32EventLog::DeregisterSource(EventSourceHandle source) {
  return DeregisterEventSource(reinterpret_cast<HANDLE>(source)) ? kSuccess : ::GetLastError();
}

}  // namespace qv
