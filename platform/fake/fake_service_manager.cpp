#include "platform/fake/fake_service_manager.h"

#include <algorithm>
#include <sstream>

#include "platform/fake/fake_text.h"
#include "platform/ordinal_case.h"

namespace qv {

namespace {

// ERROR_INVALID_SERVICE_CONTROL: a control the service does not accept.
constexpr Status kErrorInvalidServiceControl = 1052;
// What an administrator without elevation may still ask of the manager:
// connect, enumerate, query the lock status.
constexpr uint32_t kScManagerUnprivilegedAccess = 0x1 | 0x4 | 0x10;
// OpenManager refuses this right to a caller that is not an administrator, and CreateService
// demands it of the manager handle, so such a caller cannot install a service.
constexpr uint32_t kScManagerCreateService = 0x2;
// The status handle RegisterHandler gives out. It must not be null, because a null m_statusHandle
// means that no handler is registered.
constexpr uintptr_t kStatusHandleValue = 0x5a5a0;

// Takes the contiguous codes from stop to shutdown and the user-defined range: 128 and 255 pass,
// 127 and 256 do not.
bool AcceptedControl(uint32_t control) {
  return (control >= kServiceControlStop && control <= kServiceControlShutdown) ||
         (control >= 128 && control <= 255);
}

}  // namespace

FakeServiceManager::~FakeServiceManager() = default;

// Service names compare as the service manager compares them: ordinally,
// through the platform's upper-case table.
std::u16string FakeServiceManager::Key(std::u16string_view name) { return UpcaseOrdinal(name); }

// Call with m_lock held, and use the result only while holding it: another thread may close the
// handle as soon as the lock is free.
FakeServiceManager::HandleEntry* FakeServiceManager::FindHandle(ScHandle handle) {
  auto it = m_handles.find(reinterpret_cast<uintptr_t>(handle));
  return it == m_handles.end() ? nullptr : &it->second;
}

ScHandle FakeServiceManager::NewHandle(Kind kind, std::u16string service, uint32_t access) {
  const uintptr_t value = m_nextHandle;
  // Values only go up, so a closed handle is not handed out again and its later use fails as
  // invalid.
  m_nextHandle += 4;
  m_handles.emplace(value, HandleEntry{kind, std::move(service), access});
  return reinterpret_cast<ScHandle>(value);
}

// Expects a name already folded by Key(), the form handles store. Manager handles are not counted.
// Call with m_lock held.
size_t FakeServiceManager::HandlesOfService(const std::u16string& key) const {
  return static_cast<size_t>(std::count_if(m_handles.begin(), m_handles.end(), [&](auto& h) {
    return h.second.kind == Kind::kService && h.second.service == key;
  }));
}

// --- Dispatcher side ------------------------------------------------------

Status FakeServiceManager::RunDispatcher(const char16_t* serviceName,
                                         ServiceMainFunction serviceMain) {
  const std::u16string name = serviceName != nullptr ? serviceName : u"";
  if (Status s = m_failures.Check("RunDispatcher", name); s != kSuccess) return s;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_startedByManager) return kErrorFailedServiceControllerConnect;
    if (m_dispatcherRunning) return kErrorServiceAlreadyRunning;
    m_dispatcherRunning = true;
    m_dispatcherName = name;
    // Left over from an earlier run, this flag would end the loop below at once. m_controls is not
    // cleared here, so controls queued before the run wait for the handler.
    m_serviceMainReturned = false;
    m_handler = nullptr;
    m_statusHandle = nullptr;
    m_dispatcherThread = std::this_thread::get_id();
  }

  // A writable copy, because the main function takes non-const strings. The thread uses it by
  // reference, and the join at the end keeps it alive long enough.
  std::u16string argument = name;
  std::thread serviceThread([this, &argument, serviceMain] {
    {
      std::lock_guard<std::mutex> lock(m_lock);
      m_serviceThread = std::this_thread::get_id();
    }
    char16_t* argv[] = {argument.data(), nullptr};
    serviceMain(1, argv);
    {
      // Set under the lock, so the dispatcher cannot test the flag and then miss the notification
      // before it starts to wait.
      std::lock_guard<std::mutex> lock(m_lock);
      m_serviceMainReturned = true;
    }
    m_changed.notify_all();
  });

  // Controls go to the handler on this thread, as the real dispatcher
  // calls the handler on the thread that called it.
  std::unique_lock<std::mutex> lock(m_lock);
  for (;;) {
    // A control that arrives before the handler is registered stays queued; RegisterHandler's
    // notification makes the loop look again.
    m_changed.wait(lock, [this] {
      return m_serviceMainReturned || (m_handler != nullptr && !m_controls.empty());
    });
    // The end of the main function takes precedence over waiting controls, which are then dropped
    // by the clear() below and do not show up as delivered.
    if (m_serviceMainReturned) break;
    const uint32_t control = m_controls.front();
    m_controls.pop_front();
    // Recorded before the handler is called, so DeliveredControls() may list a control that is
    // still being handled.
    m_delivered.push_back(control);
    ServiceHandlerFunction handler = m_handler;
    // The handler normally calls SetServiceStatus, which takes m_lock; calling it with the lock
    // held would deadlock. The pointer was copied first because RegisterHandler may replace it
    // meanwhile.
    lock.unlock();
    handler(control);
    lock.lock();
  }
  // The status handle is cleared as well, so a report made after the run gets kErrorInvalidHandle.
  m_dispatcherRunning = false;
  m_handler = nullptr;
  m_statusHandle = nullptr;
  m_controls.clear();
  lock.unlock();
  serviceThread.join();
  return kSuccess;
}

Status FakeServiceManager::RegisterHandler(const char16_t* serviceName,
                                           ServiceHandlerFunction handler,
                                           ServiceStatusHandle* result) {
  const std::u16string name = serviceName != nullptr ? serviceName : u"";
  if (Status s = m_failures.Check("RegisterHandler", name); s != kSuccess) return s;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    // Works only during a run and for the name given to RunDispatcher, compared in folded form.
    if (!m_dispatcherRunning || Key(name) != Key(m_dispatcherName)) return kErrorServiceNotInExe;
    if (handler == nullptr) return kErrorInvalidParameter;
    m_handler = handler;
    m_statusHandle = reinterpret_cast<ServiceStatusHandle>(kStatusHandleValue);
    *result = m_statusHandle;
  }
  m_changed.notify_all();
  return kSuccess;
}

Status FakeServiceManager::SetServiceStatus(ServiceStatusHandle handle,
                                            const ServiceStatus& status) {
  std::u16string name;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    // The status handle carries no name, so the failure's subject is the name the dispatcher was
    // started with.
    name = m_dispatcherName;
  }
  if (Status s = m_failures.Check("SetServiceStatus", name); s != kSuccess) return s;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    if (handle == nullptr || handle != m_statusHandle) return kErrorInvalidHandle;
    // Recorded even when no such service is installed, so a test can run the dispatcher without
    // AddService or CreateService.
    m_reports.push_back({status, std::this_thread::get_id()});
    const std::u16string key = Key(m_dispatcherName);
    if (auto it = m_services.find(key); it != m_services.end()) {
      it->second.status = status;
      // One of two places where a deleted service goes away: here when its handles were closed
      // before it stopped, in CloseServiceHandle when it stopped first.
      if (status.currentState == kServiceStopped && it->second.markedForDelete &&
          HandlesOfService(key) == 0) {
        m_services.erase(it);
      }
    }
    // Each rule fires once and is then removed. With a stop control tied to the running state, the
    // first report of running queues the stop; a second such report queues nothing. Rules for the
    // same state fire in the order they were added.
    for (auto it = m_controlsOnState.begin(); it != m_controlsOnState.end();) {
      if (it->state == status.currentState) {
        m_controls.push_back(it->control);
        it = m_controlsOnState.erase(it);
      } else {
        ++it;
      }
    }
  }
  m_changed.notify_all();
  return kSuccess;
}

// --- Management side ------------------------------------------------------

Status FakeServiceManager::OpenManager(uint32_t access, ScHandle* result) {
  std::lock_guard<std::mutex> lock(m_lock);
  // The management calls log before they check for an injected failure, so failed calls appear in
  // the log too.
  LogCall("OpenManager", u"", access);
  if (Status s = m_failures.Check("OpenManager", u""); s != kSuccess) return s;
  // The unprivileged rights add up to 0x15: a request for 0x5 passes, while 0x2 or 0x7 leaves the
  // create bit over and is denied.
  if (!m_administrator && (access & ~kScManagerUnprivilegedAccess) != 0) {
    return kErrorAccessDenied;
  }
  *result = NewHandle(Kind::kManager, u"", access);
  return kSuccess;
}

Status FakeServiceManager::CreateService(ScHandle manager, const ServiceConfig& config,
                                         ScHandle* result) {
  std::lock_guard<std::mutex> lock(m_lock);
  LogCall("CreateService", config.serviceName, config.desiredAccess);
  if (Status s = m_failures.Check("CreateService", config.serviceName); s != kSuccess) return s;
  HandleEntry* entry = FindHandle(manager);
  if (entry == nullptr || entry->kind != Kind::kManager) return kErrorInvalidHandle;
  if ((entry->access & kScManagerCreateService) == 0) return kErrorAccessDenied;
  if (config.serviceName.empty() || config.binaryPath.empty()) return kErrorInvalidParameter;
  const std::u16string key = Key(config.serviceName);
  // A service marked for deletion still holds its name; it can be created again only after it has
  // stopped and its last handle is closed.
  if (auto it = m_services.find(key); it != m_services.end()) {
    return it->second.markedForDelete ? kErrorServiceMarkedForDelete : kErrorServiceExists;
  }
  ServiceEntry service;
  service.config = config;
  service.status.serviceType = config.serviceType;
  service.status.currentState = kServiceStopped;
  // Stored under the folded name, which the new handle keeps too. The handle gets the desired
  // access unexamined; later calls check it.
  m_services.emplace(key, std::move(service));
  *result = NewHandle(Kind::kService, key, config.desiredAccess);
  return kSuccess;
}

Status FakeServiceManager::OpenService(ScHandle manager, const char16_t* serviceName,
                                       uint32_t access, ScHandle* result) {
  std::lock_guard<std::mutex> lock(m_lock);
  const std::u16string name = serviceName != nullptr ? serviceName : u"";
  LogCall("OpenService", name, access);
  if (Status s = m_failures.Check("OpenService", name); s != kSuccess) return s;
  HandleEntry* entry = FindHandle(manager);
  if (entry == nullptr || entry->kind != Kind::kManager) return kErrorInvalidHandle;
  const std::u16string key = Key(name);
  // A service marked for deletion can still be opened, and the new handle then delays its removal.
  // The requested access is stored here and judged by the calls that need it.
  if (m_services.find(key) == m_services.end()) return kErrorServiceDoesNotExist;
  *result = NewHandle(Kind::kService, key, access);
  return kSuccess;
}

Status FakeServiceManager::DeleteService(ScHandle service) {
  std::lock_guard<std::mutex> lock(m_lock);
  HandleEntry* entry = FindHandle(service);
  LogCall("DeleteService", entry != nullptr ? entry->service : u"");
  if (Status s = m_failures.Check("DeleteService", entry != nullptr ? entry->service : u"");
      s != kSuccess) {
    return s;
  }
  if (entry == nullptr || entry->kind != Kind::kService) return kErrorInvalidHandle;
  if ((entry->access & kDelete) == 0) return kErrorAccessDenied;
  auto it = m_services.find(entry->service);
  if (it == m_services.end()) return kErrorInvalidHandle;
  if (it->second.markedForDelete) return kErrorServiceMarkedForDelete;
  // Only marks the service. The handle used for this call is itself still open, so the entry
  // cannot go before that handle is closed.
  it->second.markedForDelete = true;
  return kSuccess;
}

Status FakeServiceManager::StartService(ScHandle service) {
  std::lock_guard<std::mutex> lock(m_lock);
  HandleEntry* entry = FindHandle(service);
  LogCall("StartService", entry != nullptr ? entry->service : u"");
  if (Status s = m_failures.Check("StartService", entry != nullptr ? entry->service : u"");
      s != kSuccess) {
    return s;
  }
  if (entry == nullptr || entry->kind != Kind::kService) return kErrorInvalidHandle;
  if ((entry->access & kServiceStart) == 0) return kErrorAccessDenied;
  auto it = m_services.find(entry->service);
  if (it == m_services.end()) return kErrorInvalidHandle;
  if (it->second.markedForDelete) return kErrorServiceMarkedForDelete;
  // Any state but stopped counts as running, start pending included, so a second start fails until
  // the service has reported that it stopped.
  if (it->second.status.currentState != kServiceStopped) return kErrorServiceAlreadyRunning;
  // No process is started: the test runs the dispatcher itself.
  it->second.status.currentState = kServiceStartPending;
  return kSuccess;
}

Status FakeServiceManager::ControlService(ScHandle service, uint32_t control,
                                          ServiceStatus* status) {
  {
    std::lock_guard<std::mutex> lock(m_lock);
    HandleEntry* entry = FindHandle(service);
    LogCall("ControlService", entry != nullptr ? entry->service : u"");
    if (Status s = m_failures.Check("ControlService", entry != nullptr ? entry->service : u"");
        s != kSuccess) {
      return s;
    }
    if (entry == nullptr || entry->kind != Kind::kService) return kErrorInvalidHandle;
    if (!AcceptedControl(control)) return kErrorInvalidParameter;
    auto it = m_services.find(entry->service);
    if (it == m_services.end()) return kErrorInvalidHandle;
    const ServiceStatus& current = it->second.status;
    if (current.currentState == kServiceStopped) return kErrorServiceNotActive;
    if (current.currentState == kServiceStartPending ||
        current.currentState == kServiceStopPending) {
      return kErrorServiceCannotAcceptCtrl;
    }
    // The service's last reported status decides what it accepts. Interrogation and the codes from
    // 128 to 255 pass this and the next test without needing an accept bit.
    if (control == kServiceControlStop && (current.controlsAccepted & kServiceAcceptStop) == 0) {
      return kErrorInvalidServiceControl;
    }
    if (control == kServiceControlPause || control == kServiceControlContinue ||
        control == kServiceControlShutdown) {
      // The system's services accept stop requests only.
      if ((current.controlsAccepted & ~kServiceAcceptStop) == 0) {
        return kErrorInvalidServiceControl;
      }
    }
    // A state of running is not enough: unless the dispatcher is running this very service, nobody
    // would take the control from the queue.
    if (!m_dispatcherRunning || Key(m_dispatcherName) != entry->service) {
      return kErrorServiceCannotAcceptCtrl;
    }
    // The caller gets the status from before the control is handled; QueryServiceStatus shows the
    // effect later.
    m_controls.push_back(control);
    *status = current;
  }
  m_changed.notify_all();
  return kSuccess;
}

Status FakeServiceManager::QueryServiceStatus(ScHandle service, ServiceStatus* status) {
  std::lock_guard<std::mutex> lock(m_lock);
  HandleEntry* entry = FindHandle(service);
  LogCall("QueryServiceStatus", entry != nullptr ? entry->service : u"");
  if (Status s = m_failures.Check("QueryServiceStatus", entry != nullptr ? entry->service : u"");
      s != kSuccess) {
    return s;
  }
  if (entry == nullptr || entry->kind != Kind::kService) return kErrorInvalidHandle;
  auto it = m_services.find(entry->service);
  if (it == m_services.end()) return kErrorInvalidHandle;
  *status = it->second.status;
  return kSuccess;
}

Status FakeServiceManager::CloseServiceHandle(ScHandle handle) {
  std::lock_guard<std::mutex> lock(m_lock);
  auto it = m_handles.find(reinterpret_cast<uintptr_t>(handle));
  LogCall("CloseServiceHandle", it != m_handles.end() ? it->second.service : u"");
  if (Status s =
          m_failures.Check("CloseServiceHandle", it != m_handles.end() ? it->second.service : u"");
      s != kSuccess) {
    // An injected failure leaves the handle open, so it still counts in OpenHandleCount() and can
    // be closed again.
    return s;
  }
  if (it == m_handles.end()) return kErrorInvalidHandle;
  // Copied because the entry is erased next. The erase must come before HandlesOfService, which
  // would otherwise count the closing handle and keep a deleted service for good.
  const HandleEntry entry = it->second;
  m_handles.erase(it);
  if (entry.kind == Kind::kService) {
    // A service marked for deletion goes once it is stopped and no handle
    // to it is left.
    auto service = m_services.find(entry.service);
    if (service != m_services.end() && service->second.markedForDelete &&
        service->second.status.currentState == kServiceStopped &&
        HandlesOfService(entry.service) == 0) {
      m_services.erase(service);
    }
  }
  return kSuccess;
}

// --- Set-up ---------------------------------------------------------------

void FakeServiceManager::SetStartedByServiceManager(bool started) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_startedByManager = started;
}

void FakeServiceManager::SetAdministrator(bool administrator) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_administrator = administrator;
}

// Installs without a handle, a log entry or a failure check. A service of the same folded name is
// replaced, and its status and deletion mark go with it.
void FakeServiceManager::AddService(const ServiceConfig& config) {
  std::lock_guard<std::mutex> lock(m_lock);
  ServiceEntry service;
  service.config = config;
  service.status.serviceType = config.serviceType;
  service.status.currentState = kServiceStopped;
  m_services[Key(config.serviceName)] = std::move(service);
}

// Skips the checks ControlService makes on state, accepted controls and code, so a test can
// deliver any number to the handler.
void FakeServiceManager::QueueControl(uint32_t control) {
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_controls.push_back(control);
  }
  m_changed.notify_all();
}

void FakeServiceManager::QueueControlOnState(uint32_t state, uint32_t control) {
  std::lock_guard<std::mutex> lock(m_lock);
  // Only later reports are compared with the rule; a state that was already reported does not
  // trigger it.
  m_controlsOnState.push_back({state, control});
}

std::vector<uint32_t> FakeServiceManager::DeliveredControls() const {
  std::lock_guard<std::mutex> lock(m_lock);
  // Grows across runs, since RunDispatcher does not clear it.
  return m_delivered;
}

std::thread::id FakeServiceManager::DispatcherThread() const {
  std::lock_guard<std::mutex> lock(m_lock);
  // Kept after the run ends, so it can be compared with the thread recorded in each report to tell
  // a report made by the handler from one made by the main function.
  return m_dispatcherThread;
}

std::thread::id FakeServiceManager::ServiceThread() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_serviceThread;
}

// --- Observation ----------------------------------------------------------

std::vector<FakeServiceManager::Report> FakeServiceManager::Reports() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_reports;
}

std::vector<ServiceStatus> FakeServiceManager::ReportedStatuses() const {
  std::lock_guard<std::mutex> lock(m_lock);
  std::vector<ServiceStatus> statuses;
  for (const Report& r : m_reports) statuses.push_back(r.status);
  return statuses;
}

bool FakeServiceManager::WaitForState(uint32_t state, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(m_lock);
  // Searches all reports so far, not just the latest: a state the service has already left, or one
  // from an earlier run, satisfies the wait at once. Returns false on timeout.
  return m_changed.wait_for(lock, timeout, [&] {
    return std::any_of(m_reports.begin(), m_reports.end(),
                       [&](const Report& r) { return r.status.currentState == state; });
  });
}

bool FakeServiceManager::HandlerRegistered() const {
  std::lock_guard<std::mutex> lock(m_lock);
  // Becomes false again when the run ends, because RunDispatcher clears the handler.
  return m_handler != nullptr;
}

bool FakeServiceManager::IsInstalled(const std::u16string& name) const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_services.count(Key(name)) != 0;
}

std::optional<ServiceConfig> FakeServiceManager::Config(const std::u16string& name) const {
  std::lock_guard<std::mutex> lock(m_lock);
  auto it = m_services.find(Key(name));
  if (it == m_services.end()) return std::nullopt;
  // Returned as a copy, so the caller may use it after the lock is released and the service is
  // gone.
  return it->second.config;
}

bool FakeServiceManager::IsMarkedForDelete(const std::u16string& name) const {
  std::lock_guard<std::mutex> lock(m_lock);
  auto it = m_services.find(Key(name));
  return it != m_services.end() && it->second.markedForDelete;
}

size_t FakeServiceManager::OpenHandleCount() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_handles.size();
}

std::string FakeServiceManager::Dump() const {
  std::lock_guard<std::mutex> lock(m_lock);
  std::ostringstream out;
  out << "FakeServiceManager: " << m_services.size() << " service(s), " << m_handles.size()
      << " open handle(s), " << m_reports.size() << " status report(s)\n";
  for (const auto& [key, s] : m_services) {
    out << "  service " << NarrowForDump(s.config.serviceName)
        << " path=" << NarrowForDump(s.config.binaryPath) << " type=" << s.config.serviceType
        << " start=" << s.config.startType << " group=" << NarrowForDump(s.config.loadOrderGroup)
        << " deps=[";
    for (const auto& d : s.config.dependencies) out << NarrowForDump(d) << ";";
    out << "] state=" << s.status.currentState << (s.markedForDelete ? " marked-for-delete" : "")
        << "\n";
  }
  for (const auto& [value, h] : m_handles) {
    // std::hex stays in force on a stream, so std::dec follows each hexadecimal number; without it
    // the report lines below would print in hexadecimal too.
    out << "  handle 0x" << std::hex << value << std::dec
        << (h.kind == Kind::kManager ? " manager" : " service ") << NarrowForDump(h.service)
        << " access=0x" << std::hex << h.access << std::dec << "\n";
  }
  for (const Report& r : m_reports) {
    out << "  report state=" << r.status.currentState << " checkpoint=" << r.status.checkPoint
        << " hint=" << r.status.waitHint << " exit=" << r.status.win32ExitCode << "\n";
  }
  return out.str();
}

}  // namespace qv
