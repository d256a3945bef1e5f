#pragma once
// FakeServiceManager: the service control manager in memory.
//
// Dispatcher side: RunDispatcher starts the service main on a thread of its
// own, as the service manager does, and delivers queued controls to the
// registered handler on the calling thread until the service main has
// returned. Every SetServiceStatus report is recorded, with a wait helper.
// Management side: a table of services with their configuration, open
// handles of the manager and of services, deletion marks as Windows keeps
// them (a service marked for deletion goes when its last handle closes).
// Every call can be made to fail through Failures().
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/fake/call_log.h"
#include "platform/fake/failure_injector.h"
#include "platform/service_manager.h"

namespace qv {

// ERROR_SERVICE_NOT_IN_EXE: a handler registered for a name outside the
// running dispatcher's table.
inline constexpr Status kErrorServiceNotInExe = 1083;

class FakeServiceManager : public ServiceManager, public LoggedCalls {
 public:
  struct Report {
    ServiceStatus status;
    std::thread::id thread;
  };

  FakeServiceManager() = default;
  ~FakeServiceManager() override;

  // ServiceManager, dispatcher side.
  Status RunDispatcher(const char16_t* serviceName, ServiceMainFunction serviceMain) override;
  Status RegisterHandler(const char16_t* serviceName, ServiceHandlerFunction handler,
                         ServiceStatusHandle* result) override;
  Status SetServiceStatus(ServiceStatusHandle handle, const ServiceStatus& status) override;

  // ServiceManager, management side.
  Status OpenManager(uint32_t access, ScHandle* result) override;
  Status CreateService(ScHandle manager, const ServiceConfig& config, ScHandle* result) override;
  Status OpenService(ScHandle manager, const char16_t* serviceName, uint32_t access,
                     ScHandle* result) override;
  Status DeleteService(ScHandle service) override;
  Status StartService(ScHandle service) override;
  Status ControlService(ScHandle service, uint32_t control, ServiceStatus* status) override;
  Status QueryServiceStatus(ScHandle service, ServiceStatus* status) override;
  Status CloseServiceHandle(ScHandle handle) override;

  // --- Set-up -------------------------------------------------------------
  FailureInjector& Failures() { return m_failures; }
  // As from a console: RunDispatcher fails at once with 1063.
  void SetStartedByServiceManager(bool started);
  // Without administrator rights the manager opens for connect, enumerate
  // and lock queries only; anything more is refused with 5.
  void SetAdministrator(bool administrator);
  // A service in the table, as if installed earlier.
  void AddService(const ServiceConfig& config);

  // --- Controls for the running dispatcher --------------------------------
  // Queued from any thread; delivered in order on the dispatcher's thread,
  // once the service has registered its handler.
  void QueueControl(uint32_t control);
  // Queued when the service first reports this state (checked at each
  // report, in the order given).
  void QueueControlOnState(uint32_t state, uint32_t control);
  std::vector<uint32_t> DeliveredControls() const;
  std::thread::id DispatcherThread() const;
  std::thread::id ServiceThread() const;

  // --- Observation --------------------------------------------------------
  std::vector<Report> Reports() const;
  std::vector<ServiceStatus> ReportedStatuses() const;
  // Waits (real time) until some report has this state; false on timeout.
  bool WaitForState(uint32_t state,
                    std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  bool HandlerRegistered() const;

  bool IsInstalled(const std::u16string& name) const;
  std::optional<ServiceConfig> Config(const std::u16string& name) const;
  bool IsMarkedForDelete(const std::u16string& name) const;
  // Open manager and service handles together.
  size_t OpenHandleCount() const;
  // The call log (call_log.h) holds the calls of the management side, each
  // about the service's name as the failure rules take it.
  std::string Dump() const;

 private:
  enum class Kind { kManager, kService };
  struct HandleEntry {
    Kind kind;
    std::u16string service;  // key of m_services for a service handle
    uint32_t access;
  };
  struct ServiceEntry {
    ServiceConfig config;
    bool markedForDelete = false;
    ServiceStatus status;
  };
  struct PendingControl {
    uint32_t state;
    uint32_t control;
  };

  static std::u16string Key(std::u16string_view name);
  HandleEntry* FindHandle(ScHandle handle);
  ScHandle NewHandle(Kind kind, std::u16string service, uint32_t access);
  size_t HandlesOfService(const std::u16string& key) const;

  FailureInjector m_failures;
  mutable std::mutex m_lock;
  mutable std::condition_variable m_changed;

  // Dispatcher side.
  bool m_startedByManager = true;
  bool m_dispatcherRunning = false;
  std::u16string m_dispatcherName;
  ServiceHandlerFunction m_handler = nullptr;
  ServiceStatusHandle m_statusHandle = nullptr;
  std::deque<uint32_t> m_controls;
  std::vector<PendingControl> m_controlsOnState;
  std::vector<uint32_t> m_delivered;
  std::vector<Report> m_reports;
  bool m_serviceMainReturned = false;
  std::thread::id m_dispatcherThread;
  std::thread::id m_serviceThread;

  // Management side.
  bool m_administrator = true;
  std::map<std::u16string, ServiceEntry> m_services;
  std::map<uintptr_t, HandleEntry> m_handles;
  uintptr_t m_nextHandle = 0x100;
};

}  // namespace qv
