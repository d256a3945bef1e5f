/*
 * Runs this process as a Windows service and manages services through the service control manager.
 * On the service side, RunDispatcher stores the service's main function and hands the thread to
 * the platform, which calls back through a trampoline; the main function then registers a control
 * handler and reports its states with SetServiceStatus. On the managing side, a caller opens the
 * manager, creates or opens a service through it, works with that handle and closes both. The
 * stored functions and the name are static, so a process can hold one service at a time.
 */
#include "platform/win32/win32_service_manager.h"

#include <windows.h>
// The interface's names, not the platform's character-width macros.
#undef CreateService
#undef OpenService
#undef StartService

#include <string>

#include "platform/boundary.h"

namespace qv {

namespace {

// The one service of this process, as the dispatcher and the handler need
// plain functions.
ServiceMainFunction s_serviceMain = nullptr;
ServiceHandlerFunction s_handler = nullptr;
// Room for 256 characters, the longest service name the platform allows, and the terminator. It is
// a writable static array because the dispatch table takes a non-const pointer.
wchar_t s_dispatchName[257];

// Both are called by the service manager: nothing may throw back into it.
// The service's own functions turn their failures into reports; what they
// still let out ends the call here.
void WINAPI ServiceMainTrampoline(DWORD argc, LPWSTR* argv) {
  if (s_serviceMain == nullptr) return;
  (void)CallAtBoundary([&] { s_serviceMain(argc, reinterpret_cast<char16_t**>(argv)); });
}

void WINAPI HandlerTrampoline(DWORD control) {
  if (s_handler == nullptr) return;
  (void)CallAtBoundary([&] { s_handler(control); });
}

const wchar_t* W(const char16_t* text) { return reinterpret_cast<const wchar_t*>(text); }
SC_HANDLE Sc(ScHandle h) { return reinterpret_cast<SC_HANDLE>(h); }

// SetServiceStatus replaces the whole status, so every field is carried over, including those that
// did not change.
void ToSystem(const ServiceStatus& in, SERVICE_STATUS* out) {
  out->dwServiceType = in.serviceType;
  out->dwCurrentState = in.currentState;
  out->dwControlsAccepted = in.controlsAccepted;
  out->dwWin32ExitCode = in.win32ExitCode;
  out->dwServiceSpecificExitCode = in.serviceSpecificExitCode;
  out->dwCheckPoint = in.checkPoint;
  out->dwWaitHint = in.waitHint;
}

void FromSystem(const SERVICE_STATUS& in, ServiceStatus* out) {
  out->serviceType = in.dwServiceType;
  out->currentState = in.dwCurrentState;
  out->controlsAccepted = in.dwControlsAccepted;
  out->win32ExitCode = in.dwWin32ExitCode;
  out->serviceSpecificExitCode = in.dwServiceSpecificExitCode;
  out->checkPoint = in.dwCheckPoint;
  out->waitHint = in.dwWaitHint;
}

}  // namespace

// Blocks until the service has stopped, since the platform keeps the calling thread to deliver
// control requests. The service's main function runs on another thread meanwhile.
Status Win32ServiceManager::RunDispatcher(const char16_t* serviceName,
                                          ServiceMainFunction serviceMain) {
  size_t i = 0;
  // The bound stops the copy after 256 characters, with i at 256, which leaves the last element
  // for the terminator. A null name ends the loop at once and gives an empty string.
  for (; serviceName != nullptr && serviceName[i] != u'\0' && i + 1 < 257; ++i) {
    s_dispatchName[i] = static_cast<wchar_t>(serviceName[i]);
  }
  s_dispatchName[i] = L'\0';
  // Set before the dispatcher starts, because the trampoline can be called before
  // StartServiceCtrlDispatcherW returns and does nothing while this is null.
  s_serviceMain = serviceMain;
  // The null pair marks the end of the table for the platform.
  SERVICE_TABLE_ENTRYW table[] = {{s_dispatchName, &ServiceMainTrampoline}, {nullptr, nullptr}};
  if (!StartServiceCtrlDispatcherW(table)) return ::GetLastError();
  return kSuccess;
}

Status Win32ServiceManager::RegisterHandler(const char16_t* serviceName,
                                            ServiceHandlerFunction handler,
                                            ServiceStatusHandle* result) {
  // Stored before registering, as a control request may arrive as soon as the platform knows the
  // trampoline, and one that finds no handler is dropped.
  s_handler = handler;
  SERVICE_STATUS_HANDLE h = RegisterServiceCtrlHandlerW(W(serviceName), &HandlerTrampoline);
  // The status handle needs no closing, unlike the handles of the manager and of services.
  if (h == nullptr) return ::GetLastError();
  *result = reinterpret_cast<ServiceStatusHandle>(h);
  return kSuccess;
}

Status Win32ServiceManager::SetServiceStatus(ServiceStatusHandle handle,
                                             const ServiceStatus& status) {
  SERVICE_STATUS s;
  ToSystem(status, &s);
  if (!::SetServiceStatus(reinterpret_cast<SERVICE_STATUS_HANDLE>(handle), &s)) {
    return ::GetLastError();
  }
  return kSuccess;
}

Status Win32ServiceManager::OpenManager(uint32_t access, ScHandle* result) {
  SC_HANDLE h = OpenSCManagerW(nullptr, nullptr, access);
  if (h == nullptr) return ::GetLastError();
  *result = reinterpret_cast<ScHandle>(h);
  return kSuccess;
}

// Registers the service without starting it. The caller owns the returned handle and ends it with
// CloseServiceHandle.
Status Win32ServiceManager::CreateService(ScHandle manager, const ServiceConfig& config,
                                          ScHandle* result) {
  // The dependencies as the platform wants them: names ended by an empty
  // name. Without memory for them nothing is created.
  std::u16string dependencies;
  // For the names A and B this builds A, null, B, null, null: each name has its own terminator and
  // the last null closes the list.
  const Status built = CallAtBoundary([&] {
    for (const std::u16string& d : config.dependencies) {
      dependencies += d;
      dependencies.push_back(u'\0');
    }
    dependencies.push_back(u'\0');
  });
  if (built != kSuccess) return built;
  // An empty group or dependency list is passed as null, meaning none. The last two nulls are
  // account and password, so the service runs as LocalSystem. The null before the dependencies
  // declines a tag number.
  SC_HANDLE h = CreateServiceW(
      Sc(manager), W(config.serviceName.c_str()), W(config.displayName.c_str()),
      config.desiredAccess, config.serviceType, config.startType, config.errorControl,
      W(config.binaryPath.c_str()),
      config.loadOrderGroup.empty() ? nullptr : W(config.loadOrderGroup.c_str()), nullptr,
      config.dependencies.empty() ? nullptr : W(dependencies.c_str()), nullptr, nullptr);
  if (h == nullptr) return ::GetLastError();
  *result = reinterpret_cast<ScHandle>(h);
  return kSuccess;
}

Status Win32ServiceManager::OpenService(ScHandle manager, const char16_t* serviceName,
                                        uint32_t access, ScHandle* result) {
  SC_HANDLE h = OpenServiceW(Sc(manager), W(serviceName), access);
  if (h == nullptr) return ::GetLastError();
  *result = reinterpret_cast<ScHandle>(h);
  return kSuccess;
}

// Marks the service for deletion. The platform removes it once it has stopped and all open handles
// to it are closed.
Status Win32ServiceManager::DeleteService(ScHandle service) {
  return ::DeleteService(Sc(service)) ? kSuccess : ::GetLastError();
}

// Success means that the start was accepted. The service may still be starting, which
// QueryServiceStatus can tell.
Status Win32ServiceManager::StartService(ScHandle service) {
  return StartServiceW(Sc(service), 0, nullptr) ? kSuccess : ::GetLastError();
}

Status Win32ServiceManager::ControlService(ScHandle service, uint32_t control,
                                           ServiceStatus* status) {
  SERVICE_STATUS s = {};
  if (!::ControlService(Sc(service), control, &s)) return ::GetLastError();
  // The caller's status is written on success alone; after a failure it keeps its old contents.
  FromSystem(s, status);
  return kSuccess;
}

Status Win32ServiceManager::QueryServiceStatus(ScHandle service, ServiceStatus* status) {
  SERVICE_STATUS s = {};
  if (!::QueryServiceStatus(Sc(service), &s)) return ::GetLastError();
  FromSystem(s, status);
  return kSuccess;
}

Status Win32ServiceManager::CloseServiceHandle(ScHandle handle) {
  const DWORD lastError = ::GetLastError();
  // The error of a failed close is read here, before the restore below overwrites it. If an open
  // failed with 1060 and the manager is then closed, GetLastError still gives 1060.
  const Status status = ::CloseServiceHandle(Sc(handle)) ? kSuccess : ::GetLastError();
  ::SetLastError(lastError);
  return status;
}

}  // namespace qv
