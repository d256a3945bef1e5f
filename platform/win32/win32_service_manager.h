#pragma once
// Win32ServiceManager: the service control manager over the real calls.
// One service per process: the dispatcher and the handler reach the
// system's functions through static trampolines.
#include "platform/service_manager.h"

namespace qv {

class Win32ServiceManager : public ServiceManager {
 public:
  Status RunDispatcher(const char16_t* serviceName, ServiceMainFunction serviceMain) override;
  Status RegisterHandler(const char16_t* serviceName, ServiceHandlerFunction handler,
                         ServiceStatusHandle* result) override;
  Status SetServiceStatus(ServiceStatusHandle handle, const ServiceStatus& status) override;

  Status OpenManager(uint32_t access, ScHandle* result) override;
  Status CreateService(ScHandle manager, const ServiceConfig& config, ScHandle* result) override;
  Status OpenService(ScHandle manager, const char16_t* serviceName, uint32_t access,
                     ScHandle* result) override;
  Status DeleteService(ScHandle service) override;
  Status StartService(ScHandle service) override;
  Status ControlService(ScHandle service, uint32_t control, ServiceStatus* status) override;
  Status QueryServiceStatus(ScHandle service, ServiceStatus* status) override;
  // Keeps the thread's last error as it was: callers report an earlier
  // failure after their handles are closed.
  Status CloseServiceHandle(ScHandle handle) override;
};

}  // namespace qv
