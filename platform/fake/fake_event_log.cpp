/*
 * Keeps an event log in memory so that tests can read back what was reported. RegisterSource gives
 * out a number as handle and maps it to the source name; Report looks the handle up and stores an
 * event with a copy of that name, so events outlive DeregisterSource. The state sits behind
 * m_lock, and the three log calls consult m_failures before they judge their arguments.
 */
#include "platform/fake/fake_event_log.h"

#include <sstream>

#include "platform/fake/fake_text.h"

namespace qv {

Status FakeEventLog::RegisterSource(const char16_t* sourceName, EventSourceHandle* result) {
  const std::u16string name = sourceName != nullptr ? sourceName : u"";
  std::lock_guard<std::mutex> lock(m_lock);
  ++m_registerAttempts;
  if (Status s = m_failures.Check("RegisterSource", name); s != kSuccess) return s;
  if (name.empty()) return kErrorInvalidParameter;
  // Handles run 0x700, 0x704, 0x708 and so on; the counter only grows, so a deregistered handle
  // stays unknown.
  const uintptr_t value = m_nextHandle;
  m_nextHandle += 4;
  m_sources.emplace(value, name);
  *result = reinterpret_cast<EventSourceHandle>(value);
  return kSuccess;
}

Status FakeEventLog::Report(EventSourceHandle source, uint16_t type, uint32_t eventId,
                            uint16_t stringCount, const char16_t* const* strings) {
  std::lock_guard<std::mutex> lock(m_lock);
  auto it = m_sources.find(reinterpret_cast<uintptr_t>(source));
  // The subject is the source name, or empty for an unknown handle; a planned failure therefore
  // wins over kErrorInvalidHandle.
  if (Status s = m_failures.Check("Report", it != m_sources.end() ? it->second : u"");
      s != kSuccess) {
    return s;
  }
  if (it == m_sources.end()) return kErrorInvalidHandle;
  if (stringCount > 0 && strings == nullptr) return kErrorInvalidParameter;
  Event event;
  event.source = it->second;
  event.type = type;
  event.id = eventId;
  for (uint16_t i = 0; i < stringCount; ++i) {
    // A null string abandons the whole call; the event is still local here, so nothing half-filled
    // reaches m_events.
    if (strings[i] == nullptr) return kErrorInvalidParameter;
    event.strings.emplace_back(strings[i]);
  }
  m_events.push_back(std::move(event));
  return kSuccess;
}

Status FakeEventLog::DeregisterSource(EventSourceHandle source) {
  std::lock_guard<std::mutex> lock(m_lock);
  auto it = m_sources.find(reinterpret_cast<uintptr_t>(source));
  if (Status s = m_failures.Check("DeregisterSource", it != m_sources.end() ? it->second : u"");
      s != kSuccess) {
    return s;
  }
  if (it == m_sources.end()) return kErrorInvalidHandle;
  m_sources.erase(it);
  return kSuccess;
}

std::vector<FakeEventLog::Event> FakeEventLog::Events() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_events;
}

std::vector<uint32_t> FakeEventLog::EventIds() const {
  std::lock_guard<std::mutex> lock(m_lock);
  std::vector<uint32_t> ids;
  for (const Event& e : m_events) ids.push_back(e.id);
  return ids;
}

size_t FakeEventLog::RegisterAttempts() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_registerAttempts;
}

size_t FakeEventLog::OpenHandleCount() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_sources.size();
}

void FakeEventLog::ClearEvents() {
  std::lock_guard<std::mutex> lock(m_lock);
  // Open sources and the attempt count stay as they are.
  m_events.clear();
}

std::string FakeEventLog::Dump() const {
  std::lock_guard<std::mutex> lock(m_lock);
  std::ostringstream out;
  out << "FakeEventLog: " << m_events.size() << " event(s), " << m_sources.size()
      << " open source(s), " << m_registerAttempts << " registration attempt(s)\n";
  for (const Event& e : m_events) {
    out << "  " << NarrowForDump(e.source) << " type=" << e.type << " id=" << e.id;
    for (const auto& s : e.strings) out << " \"" << NarrowForDump(s) << "\"";
    out << "\n";
  }
  return out.str();
}

}  // namespace qv
