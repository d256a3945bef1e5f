// The Windows Installer package's two custom actions for the status service,
// in a module that the package carries in its Binary table and does not
// install:
//   WaitForServiceStop  before the standard StopServices: asks the service to
//                       stop and waits for the stopped state, so that its
//                       program can be replaced or removed and its
//                       registration is really gone before it is made anew.
//                       (Wine's installer sends the stop of ServiceControl
//                       but does not wait for it.)
//   QuoteServicePath    after the standard InstallServices: puts the
//                       program path that the service manager starts in
//                       quotation marks, as "qvNADB.exe -i" registers it;
//                       the ServiceInstall table cannot say so. The path
//                       comes as CustomActionData.
// Both are deferred and run as LocalSystem. The installer calls them: no
// exception may go back into it, so each export ends one that its step lets
// out (an allocation that fails) as that step's failure.
#include <windows.h>
#include <msiquery.h>

#include <string>

#include "common/registry_paths.h"
#include "packaging/action_data.h"

namespace {

static_assert(sizeof(char16_t) == sizeof(wchar_t));
const wchar_t* const kServiceName = reinterpret_cast<const wchar_t*>(qv::kServiceName);
// The registration's dependency list, the spooler alone. Given again with the
// new path, since Wine's service manager drops the list when a change leaves
// it out.
constexpr wchar_t kDependencies[] = L"Spooler\0";
// The service ends its current pass (at most about six seconds) and its stop
// sequence (under three seconds) before it reports the stopped state.
constexpr ULONGLONG kStopDeadlineMs = 60000;
constexpr DWORD kPollMs = 200;

// Owns a service manager or service handle.
class ScopedServiceHandle {
 public:
  explicit ScopedServiceHandle(SC_HANDLE handle) : m_handle(handle) {}
  ~ScopedServiceHandle() {
    if (m_handle != nullptr) CloseServiceHandle(m_handle);
  }
  ScopedServiceHandle(const ScopedServiceHandle&) = delete;
  ScopedServiceHandle& operator=(const ScopedServiceHandle&) = delete;
  SC_HANDLE get() const { return m_handle; }
  explicit operator bool() const { return m_handle != nullptr; }

 private:
  SC_HANDLE m_handle;
};

UINT WaitForServiceStopStep() {
  ScopedServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  if (!manager) return ERROR_SUCCESS;
  ScopedServiceHandle service(
      OpenServiceW(manager.get(), kServiceName, SERVICE_STOP | SERVICE_QUERY_STATUS));
  // Not registered: nothing to wait for.
  if (!service) return ERROR_SUCCESS;

  SERVICE_STATUS status = {};
  if (!QueryServiceStatus(service.get(), &status)) return ERROR_SUCCESS;
  if (status.dwCurrentState != SERVICE_STOPPED && status.dwCurrentState != SERVICE_STOP_PENDING) {
    // A refusal (a service still starting) is answered by the wait below
    // running into its deadline; the standard action asks again.
    (void)ControlService(service.get(), SERVICE_CONTROL_STOP, &status);
  }
  const ULONGLONG deadline = GetTickCount64() + kStopDeadlineMs;
  while (QueryServiceStatus(service.get(), &status) && status.dwCurrentState != SERVICE_STOPPED &&
         GetTickCount64() < deadline) {
    Sleep(kPollMs);
  }
  return ERROR_SUCCESS;
}

UINT QuoteServicePathStep(MSIHANDLE install) {
  std::wstring path;
  if (!ReadActionData(install, &path) || path.empty()) return ERROR_INSTALL_FAILURE;
  const std::wstring quoted = L"\"" + path + L"\"";

  ScopedServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  if (!manager) return ERROR_INSTALL_FAILURE;
  ScopedServiceHandle service(OpenServiceW(manager.get(), kServiceName, SERVICE_CHANGE_CONFIG));
  if (!service) return ERROR_INSTALL_FAILURE;
  if (!ChangeServiceConfigW(service.get(), SERVICE_NO_CHANGE, SERVICE_NO_CHANGE, SERVICE_NO_CHANGE,
                            quoted.c_str(), nullptr, nullptr, kDependencies, nullptr, nullptr,
                            nullptr)) {
    return ERROR_INSTALL_FAILURE;
  }
  return ERROR_SUCCESS;
}

}  // namespace

extern "C" __declspec(dllexport) UINT __stdcall WaitForServiceStop(MSIHANDLE /*install*/) {
  try {
    return WaitForServiceStopStep();
  } catch (...) {
    // Like every other way this wait can fail: the standard StopServices
    // asks the service to stop again.
    return ERROR_SUCCESS;
  }
}

extern "C" __declspec(dllexport) UINT __stdcall QuoteServicePath(MSIHANDLE install) {
  try {
    return QuoteServicePathStep(install);
  } catch (...) {
    return ERROR_INSTALL_FAILURE;
  }
}
