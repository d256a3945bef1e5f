#pragma once
// FakeProcess: the end of the process, for tests. ExitProcess records the
// first exit code and parks the calling thread in the FakeParking it was
// given, since on the platform it never returns. Nothing here can fail, so
// there is no failure injection.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "platform/fake/fake_parking.h"
#include "platform/process.h"

namespace qv {

class FakeProcess : public Process {
 public:
  explicit FakeProcess(FakeParking& parking) : m_parking(parking) {}
  FakeProcess(const FakeProcess&) = delete;
  FakeProcess& operator=(const FakeProcess&) = delete;

  // The code of the first ExitProcess call, if there was one.
  std::optional<uint32_t> ExitCode() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_exitCode;
  }
  std::string Dump() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return "FakeProcess: exit code " +
           (m_exitCode ? std::to_string(*m_exitCode) : std::string("none")) +
           ", parked threads: " + std::to_string(m_parking.ParkedThreadCount()) + '\n';
  }

  void ExitProcess(uint32_t exitCode) override {
    {
      std::lock_guard<std::mutex> lock(m_lock);
      if (!m_exitCode) m_exitCode = exitCode;
    }
    m_parking.Park();
  }

 private:
  FakeParking& m_parking;
  mutable std::mutex m_lock;
  std::optional<uint32_t> m_exitCode;
};

}  // namespace qv
