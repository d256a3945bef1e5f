/*
 * Declares an abstract interface to the platform's service control manager, with the constants and
 * plain structs its calls take. A service process hands its main function to RunDispatcher,
 * registers a control handler to obtain a status handle, and reports its state through
 * SetServiceStatus with that handle. Management code opens the manager first, passes that handle
 * to CreateService or OpenService, and uses the resulting service handle to start, control, query
 * or delete. Manager and service handles are both released by CloseServiceHandle, which
 * ScopedScHandle calls through its traits.
 */
#pragma once
// The service control manager: the dispatcher side (in every service
// process) and the management side (install, remove, control).
#include <cstdint>
#include <string>
#include <vector>

#include "platform/scoped_handle.h"
#include "platform/status.h"

namespace qv {

// Left incomplete, so the two handle types are distinct pointers and the compiler rejects a status
// handle where a manager or service handle is wanted.
struct ServiceStatusTag;
using ServiceStatusHandle = ServiceStatusTag*;  // null is "not registered"
struct ScHandleTag;
using ScHandle = ScHandleTag*;  // manager or service; null is "none"

inline constexpr uint32_t kServiceWin32OwnProcess = 0x10;
// States, accept bits and control codes overlap in value: 1 is kServiceStopped, kServiceAcceptStop
// and kServiceControlStop alike, so the compiler cannot catch a mix-up.
inline constexpr uint32_t kServiceStopped = 1;
inline constexpr uint32_t kServiceStartPending = 2;
inline constexpr uint32_t kServiceStopPending = 3;
inline constexpr uint32_t kServiceRunning = 4;
inline constexpr uint32_t kServiceAcceptStop = 1;
inline constexpr uint32_t kServiceControlStop = 1;
inline constexpr uint32_t kServiceControlPause = 2;
inline constexpr uint32_t kServiceControlContinue = 3;
inline constexpr uint32_t kServiceControlInterrogate = 4;
inline constexpr uint32_t kServiceControlShutdown = 5;
inline constexpr uint32_t kScManagerAllAccess = 0xF003F;
inline constexpr uint32_t kScManagerConnect = 0x1;
inline constexpr uint32_t kServiceAllAccess = 0xF01FF;
// Rights combine with |: kServiceStop | kServiceQueryStatus is 0x24, enough to send a stop and
// then poll the state.
inline constexpr uint32_t kServiceQueryConfig = 0x1;
inline constexpr uint32_t kServiceQueryStatus = 0x4;
inline constexpr uint32_t kServiceStart = 0x10;
inline constexpr uint32_t kServiceStop = 0x20;
inline constexpr uint32_t kServiceUserDefinedControl = 0x100;
inline constexpr uint32_t kServiceDemandStart = 3;
inline constexpr uint32_t kServiceErrorNormal = 1;

// SERVICE_STATUS: seven 32-bit fields in the platform's order.
struct ServiceStatus {
  uint32_t serviceType = 0;
  uint32_t currentState = 0;
  uint32_t controlsAccepted = 0;
  uint32_t win32ExitCode = 0;
  // The platform reads this only when win32ExitCode is ERROR_SERVICE_SPECIFIC_ERROR.
  uint32_t serviceSpecificExitCode = 0;
  // Raised step by step during a long pending state to show progress; waitHint is the estimated
  // time in milliseconds until the next step.
  uint32_t checkPoint = 0;
  uint32_t waitHint = 0;
};

using ServiceMainFunction = void (*)(uint32_t argc, char16_t** argv);
using ServiceHandlerFunction = void (*)(uint32_t control);

// The arguments of CreateServiceW that the system sets.
struct ServiceConfig {
  std::u16string serviceName;
  std::u16string displayName;
  uint32_t desiredAccess = kServiceAllAccess;
  uint32_t serviceType = kServiceWin32OwnProcess;
  uint32_t startType = kServiceDemandStart;
  uint32_t errorControl = kServiceErrorNormal;
  std::u16string binaryPath;
  std::u16string loadOrderGroup;
  std::vector<std::u16string> dependencies;
  // No account and no password: LocalSystem.
};

class ServiceManager {
 public:
  virtual ~ServiceManager() = default;

  // Dispatcher side.
  // StartServiceCtrlDispatcherW with one entry: returns when the service
  // has stopped, or at once with an error outside the service manager.
  [[nodiscard]] virtual Status RunDispatcher(const char16_t* serviceName,
                                             ServiceMainFunction serviceMain) = 0;
  [[nodiscard]] virtual Status RegisterHandler(const char16_t* serviceName,
                                               ServiceHandlerFunction handler,
                                               ServiceStatusHandle* result) = 0;
  virtual Status SetServiceStatus(ServiceStatusHandle handle, const ServiceStatus& status) = 0;

  // Management side.
  [[nodiscard]] virtual Status OpenManager(uint32_t access, ScHandle* result) = 0;
  [[nodiscard]] virtual Status CreateService(ScHandle manager, const ServiceConfig& config,
                                             ScHandle* result) = 0;
  [[nodiscard]] virtual Status OpenService(ScHandle manager, const char16_t* serviceName,
                                           uint32_t access, ScHandle* result) = 0;
  // The platform only marks the service for deletion; it disappears once it has stopped and its
  // open handles are closed.
  [[nodiscard]] virtual Status DeleteService(ScHandle service) = 0;
  [[nodiscard]] virtual Status StartService(ScHandle service) = 0;
  [[nodiscard]] virtual Status ControlService(ScHandle service, uint32_t control,
                                              ServiceStatus* status) = 0;
  [[nodiscard]] virtual Status QueryServiceStatus(ScHandle service, ServiceStatus* status) = 0;
  virtual Status CloseServiceHandle(ScHandle handle) = 0;
};

struct ScHandleTraits {
  using Handle = ScHandle;
  using Owner = ServiceManager;
  static Handle Null() { return nullptr; }
  // A destructor has nobody to report to, so the status is dropped.
  static void Close(Owner& m, Handle h) { (void)m.CloseServiceHandle(h); }
};
using ScopedScHandle = ScopedHandle<ScHandleTraits>;

}  // namespace qv
