/*
 * Keeps one entry per silent device, keyed by name. Silent creates or lengthens it, MayAsk
 * compares its due time with the caller's clock, and Answered erases it, so the next silence
 * starts again from the first interval.
 */
#include "readers/common/back_off.h"

#include <algorithm>

namespace qv::readers {

bool BackOff::MayAsk(std::string_view device, uint64_t nowMs) const {
  const auto it = m_devices.find(device);
  return it == m_devices.end() || nowMs >= it->second.nextTryMs;
}

void BackOff::Answered(std::string_view device) {
  if (const auto it = m_devices.find(device); it != m_devices.end()) m_devices.erase(it);
}

void BackOff::Silent(std::string_view device, uint64_t nowMs) {
  auto it = m_devices.find(device);
  if (it == m_devices.end()) {
    // Only a device not yet remembered can push another out.
    if (m_devices.size() >= m_policy.maxDevices && !m_devices.empty()) {
      m_devices.erase(std::min_element(
          m_devices.begin(), m_devices.end(),
          [](const auto& a, const auto& b) { return a.second.nextTryMs < b.second.nextTryMs; }));
    }
    it = m_devices.emplace(std::string(device), Entry{}).first;
  }
  Entry& entry = it->second;
  // With the default policy, successive silences wait 2000, 4000, 8000 ms and so on up to 64000.
  entry.intervalMs = entry.intervalMs == 0
                         ? m_policy.firstIntervalMs
                         : std::min(m_policy.longestIntervalMs, entry.intervalMs * 2);
  entry.nextTryMs = nowMs + entry.intervalMs;
}

}  // namespace qv::readers
