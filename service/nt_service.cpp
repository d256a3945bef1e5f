// CNTService: identity and status record, the service main, control
// dispatch and the application event log.
#include "service/nt_service.h"

#include <chrono>

#include "platform/boundary.h"

namespace qv {

CNTService* CNTService::s_activeService = nullptr;
std::recursive_mutex CNTService::s_statusLock;

namespace {

constexpr size_t kServiceNameCapacity = 64;

}  // namespace

CNTService::CNTService(const Platform& platform, const char16_t* serviceName)
    : m_platform(platform),
      m_serviceName{},
      m_majorVersion(1),
      m_minorVersion(0),
      m_statusHandle(nullptr),
      m_running(0) {
  // At most 63 characters: the name always keeps its terminator.
  size_t i = 0;
  if (serviceName != nullptr) {
    for (; i + 1 < kServiceNameCapacity && serviceName[i] != u'\0'; ++i) {
      m_serviceName[i] = serviceName[i];
    }
  }
  m_serviceName[i] = u'\0';

  m_status.serviceType = kServiceWin32OwnProcess;
  m_status.currentState = kServiceStopped;
  m_status.controlsAccepted = kServiceAcceptStop;
  m_status.win32ExitCode = 0;
  m_status.serviceSpecificExitCode = 0;
  m_status.checkPoint = 0;
  m_status.waitHint = 0;

  s_activeService = this;
}

CNTService::~CNTService() {
  {
    std::lock_guard<std::recursive_mutex> lock(s_statusLock);
    m_eventSource.reset();
  }
  // The callbacks must never reach an object that is gone.
  if (s_activeService == this) s_activeService = nullptr;
}

void CNTService::DoWork() {
  // Nothing to do but wait for a stop request. The timed wait only guards
  // against a flag cleared without ClearRunning.
  std::unique_lock<std::mutex> lock(m_runLock);
  while (m_running.load() != 0) {
    m_runCleared.wait_for(lock, std::chrono::milliseconds(100));
  }
}

Status CNTService::PrepareWork() { return kSuccess; }

void CNTService::RunStopSequence() { (void)ReportState(kServiceStopped, 0); }

void CNTService::ClearRunning() {
  {
    std::lock_guard<std::mutex> lock(m_runLock);
    m_running.store(0);
  }
  m_runCleared.notify_all();
}

bool CNTService::ReportState(uint32_t state, uint32_t waitHint) {
  std::lock_guard<std::recursive_mutex> lock(s_statusLock);
  ++m_status.checkPoint;
  m_status.currentState = state;
  m_status.waitHint = waitHint;
  // Sent under the lock so that reports from both threads reach the
  // service manager in the order their checkpoints say.
  return m_platform.services->SetServiceStatus(m_statusHandle, m_status) == kSuccess;
}

void CNTService::WriteEventLog(uint16_t type, uint32_t eventId, const char16_t* string1,
                               const char16_t* string2, const char16_t* string3) {
  const char16_t* strings[3];
  uint16_t count = 0;
  for (const char16_t* s : {string1, string2, string3}) {
    if (s != nullptr) strings[count++] = s;
  }
  WriteEventStrings(type, eventId, strings, count);
}

void CNTService::WriteEventStrings(uint16_t type, uint32_t eventId, const char16_t* const* strings,
                                   uint16_t count) {
  if (m_platform.eventLog == nullptr || count > kMaxEventStrings) return;
  std::lock_guard<std::recursive_mutex> lock(s_statusLock);
  if (!m_eventSource) {
    ScopedEventSource source(*m_platform.eventLog);
    if (m_platform.eventLog->RegisterSource(m_serviceName, source.put()) != kSuccess || !source) {
      return;  // dropped; the next event tries the registration again
    }
    m_eventSource.emplace(std::move(source));
  }
  // Nothing is done about an event that could not be written.
  (void)m_platform.eventLog->Report(m_eventSource->get(), type, eventId, count, strings);
}

Status CNTService::PrepareService() {
  (void)ReportState(kServiceStartPending, 0);
  // Start-up work that throws has failed like any other.
  const Status prepared = CallAtBoundary([this] { return PrepareWork(); });
  {
    std::lock_guard<std::recursive_mutex> lock(s_statusLock);
    m_status.win32ExitCode = prepared;
    m_status.checkPoint = 0;
    m_status.waitHint = 0;
  }
  if (prepared == kSuccess) {
    WriteEventLog(kEventlogInformationType, kEventStarted);
    (void)ReportState(kServiceStartPending, 0);
    return kSuccess;
  }
  WriteEventLog(kEventlogErrorType, kEventFailedInit);
  (void)ReportState(kServiceStopped, 0);
  return prepared;
}

void CNTService::ServiceEntry(uint32_t /*argc*/, char16_t** /*argv*/) {
  CNTService* service = s_activeService;
  if (service == nullptr) return;

  {
    std::lock_guard<std::recursive_mutex> lock(s_statusLock);
    service->m_status.currentState = kServiceStartPending;
  }
  ServiceStatusHandle handle = nullptr;
  if (service->m_platform.services->RegisterHandler(service->m_serviceName, &ControlEntry,
                                                    &handle) != kSuccess ||
      handle == nullptr) {
    service->WriteEventLog(kEventlogErrorType, kEventCtrlHandlerNotInstalled);
    return;
  }
  {
    std::lock_guard<std::recursive_mutex> lock(s_statusLock);
    service->m_statusHandle = handle;
  }

  // Called by the service manager: whatever a step lets out ends the
  // service as stopped with the exception's status, never the process.
  const Status failed = CallAtBoundary([service] { service->RunService(); });
  if (failed != kSuccess) service->ReportStoppedWith(failed);
}

void CNTService::RunService() {
  if (PrepareService() != kSuccess) return;

  m_running.store(1);
  {
    std::lock_guard<std::recursive_mutex> lock(s_statusLock);
    m_status.win32ExitCode = 0;
    m_status.checkPoint = 0;
    m_status.waitHint = 0;
  }
  // A run that throws ends as a stop would, with the exception's status as
  // the exit code: the stop sequence's clean-up is needed all the same.
  if (const Status failed = CallAtBoundary([this] { DoWork(); }); failed != kSuccess) {
    ClearRunning();
    std::lock_guard<std::recursive_mutex> lock(s_statusLock);
    m_status.win32ExitCode = failed;
  }
  RunStopSequence();
}

void CNTService::ReportStoppedWith(Status failure) {
  // Reporting may fail in turn; the service manager then ends the attempt
  // by its own time-out.
  (void)CallAtBoundary([this, failure] {
    std::lock_guard<std::recursive_mutex> lock(s_statusLock);
    if (m_statusHandle == nullptr) return;
    if (m_status.win32ExitCode == kSuccess) m_status.win32ExitCode = failure;
    m_status.checkPoint = 0;
    (void)ReportState(kServiceStopped, 0);
  });
}

void CNTService::ControlEntry(uint32_t code) {
  CNTService* service = s_activeService;
  if (service == nullptr) return;

  switch (code) {
    case kServiceControlStop: {
      // The whole answer to a stop request holds the record: the service
      // thread, which may go on to its stop sequence at once, reports the
      // stopped state only after both stop-pending reports and event 108.
      std::lock_guard<std::recursive_mutex> lock(s_statusLock);
      (void)service->ReportState(kServiceStopPending, 0);
      // A stop hook that throws does not hold up the stop.
      (void)CallAtBoundary([service] { service->HandleStop(); });
      service->ClearRunning();
      service->WriteEventLog(kEventlogInformationType, kEventStopped);
      (void)service->m_platform.services->SetServiceStatus(service->m_statusHandle,
                                                           service->m_status);
      return;
    }
    // Called by the service manager: a hook that throws has done nothing,
    // and the control is answered all the same.
    case kServiceControlPause: (void)CallAtBoundary([service] { service->HandlePause(); }); break;
    case kServiceControlContinue:
      (void)CallAtBoundary([service] { service->HandleContinue(); });
      break;
    case kServiceControlInterrogate:
      (void)CallAtBoundary([service] { service->HandleInterrogate(); });
      break;
    case kServiceControlShutdown:
      (void)CallAtBoundary([service] { service->HandleShutdown(); });
      break;
    default: {
      // A user code whose hook throws counts as not handled.
      bool handled = false;
      if (code >= 128) {
        (void)CallAtBoundary([&] { handled = service->HandleUserControl(code); });
      }
      if (!handled) service->WriteEventLog(kEventlogErrorType, kEventBadRequest);
      break;
    }
  }

  // Every control is answered with the record as it now stands.
  std::lock_guard<std::recursive_mutex> lock(s_statusLock);
  (void)service->m_platform.services->SetServiceStatus(service->m_statusHandle, service->m_status);
}

void CNTService::RunDispatcher() {
  // Returns when the service has stopped, or at once outside the service
  // manager; either way the exit code field says what the program returns.
  (void)m_platform.services->RunDispatcher(m_serviceName, &ServiceEntry);
}

uint32_t CNTService::ExitCode() const {
  std::lock_guard<std::recursive_mutex> lock(s_statusLock);
  return m_status.win32ExitCode;
}

ServiceStatus CNTService::CurrentStatus() const {
  std::lock_guard<std::recursive_mutex> lock(s_statusLock);
  return m_status;
}

}  // namespace qv
