#pragma once
// The memory of devices that did not answer. A silent device costs its
// deadline once; after that it is answered as failed at once and asked again
// at growing intervals (the first interval, then twice that, up to the
// longest), and read normally as soon as it answers.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace qv::readers {

struct BackOffPolicy {
  uint32_t firstIntervalMs = 2000;
  uint32_t longestIntervalMs = 64000;
  // Devices remembered at most; past that the one due soonest is forgotten.
  size_t maxDevices = 1024;
};

class BackOff {
 public:
  explicit BackOff(BackOffPolicy policy = {}) : m_policy(policy) {}

  // True when the device may be asked at nowMs: it is not known to be
  // silent, or its next try has come.
  bool MayAsk(std::string_view device, uint64_t nowMs) const;
  // The device answered: it is asked normally from now on.
  void Answered(std::string_view device);
  // The device did not answer at nowMs: it is next asked after the current
  // interval, which then doubles up to the longest.
  void Silent(std::string_view device, uint64_t nowMs);

  size_t RememberedCount() const { return m_devices.size(); }

 private:
  struct Entry {
    uint64_t nextTryMs = 0;
    uint32_t intervalMs = 0;
  };
  BackOffPolicy m_policy;
  std::map<std::string, Entry, std::less<>> m_devices;
};

}  // namespace qv::readers
