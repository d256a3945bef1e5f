// CMyService: binding the status reader modules, start-up, the six-second
// run loop and the stop sequence.
#include "status/my_service.h"

#include <atomic>
#include <new>

#include "channels/message_queue.h"
#include "common/registry_paths.h"
#include "platform/registry.h"
#include "platform/service_manager.h"

namespace qv {
namespace {

// GetModuleFileNameW's buffer, and the longest path the stop sequence starts
// (terminator included).
constexpr uint32_t kPathBufferChars = 33000;

// Pacing of the run loop: passes start this far apart...
constexpr uint32_t kPassInterval = 6000;
// ...unless a pass takes this long or longer; then this pause follows it.
constexpr uint32_t kLongPassThreshold = 5800;
constexpr uint32_t kPauseAfterLongPass = 200;

// Wait hints of the start-up and the stop sequence.
constexpr uint32_t kHintEventCreation = 1000;
constexpr uint32_t kHintQueueSetUp = 4000;
constexpr uint32_t kHintStartUpDone = 2000;
constexpr uint32_t kHintCleanUpBatch = 32768;
constexpr uint32_t kHintQuitPosted = 2000;
constexpr uint32_t kHintWorkerWait = 4000;
constexpr uint32_t kHintFinalPause = 12288;
constexpr uint32_t kWorkerWait = 1000;
constexpr uint32_t kFinalPause = 1600;

// The process is ended with this code when the product key cannot be
// flushed after the first successful pass.
constexpr uint32_t kExitFlushFailed = 3;

// Named with the backslash that joins it to the program directory.
constexpr char16_t kCleanUpBatch[] = u"\\qvksmDel1.bat";
constexpr char16_t kOpenVerb[] = u"open";

// Set when the service thread has reached a point it never leaves on the
// platform (the process ended, or the service reported itself stopped and
// waits for the process to end). With the doubles such a call returns
// when the test lets it; the thread then does nothing more, and the stop
// sequence is not run.
std::atomic<bool> s_serviceThreadFinished{false};

// The program's directory with its final backslash, from the program's full
// path. False when the path cannot be read whole or has no backslash.
bool ReadProgramDirectory(Kernel& kernel, std::u16string* directory) {
  std::u16string path(kPathBufferChars, u'\0');
  uint32_t length = kernel.GetModuleFileName(path.data(), kPathBufferChars);
  if (length == 0 || length >= kPathBufferChars) return false;
  path.resize(length);
  size_t slash = path.rfind(u'\\');
  if (slash == std::u16string::npos) return false;
  path.resize(slash + 1);
  *directory = std::move(path);
  return true;
}

template <typename Fn>
Fn Resolve(Kernel& kernel, ModuleHandle module, const char* name) {
  void* address = nullptr;
  if (kernel.GetProcAddress(module, name, &address) != kSuccess) return nullptr;
  return reinterpret_cast<Fn>(address);
}

}  // namespace

EventHandle CMyService::s_workerStoppedEvent = nullptr;
bool CMyService::s_startedReported = false;
std::u16string* CMyService::s_programDirectory = nullptr;
uint32_t CMyService::s_passCounter = 0;

CMyService::CMyService(const Platform& platform)
    : CNTService(platform, kServiceName),
      m_usbModule(nullptr),
      m_netModule(nullptr),
      m_readers(),
      m_queueSecurity(),
      m_communityBuffer(),
      m_communityNibbles(0) {
  ResetProcessState();
  if (m_platform.kernel == nullptr) return;
  Kernel& kernel = *m_platform.kernel;

  // The modules lie beside the program and are loaded from there by full
  // path only: a LocalSystem service must never pick up a module of the
  // same name planted elsewhere on the search path. Without the program's
  // directory nothing is loaded, and the entry points stay empty.
  std::u16string directory;
  if (!ReadProgramDirectory(kernel, &directory)) return;

  if (kernel.LoadModule((directory + kNetModuleName).c_str(), &m_netModule) == kSuccess) {
    m_readers.networkReadStatus =
        Resolve<NetworkReadStatusFn>(kernel, m_netModule, kNetworkReadStatusExport);
  }
  if (kernel.LoadModule((directory + kUsbModuleName).c_str(), &m_usbModule) == kSuccess) {
    m_readers.usbReadStatusDir =
        Resolve<UsbReadStatusDirFn>(kernel, m_usbModule, kUsbReadStatusDirExport);
    m_readers.usbGetSymbolicName =
        Resolve<UsbGetSymbolicNameFn>(kernel, m_usbModule, kUsbGetSymbolicNameExport);
  }
}

CMyService::~CMyService() {
  m_readers = ReaderFunctions();
  if (m_platform.kernel != nullptr) {
    Kernel& kernel = *m_platform.kernel;
    if (m_netModule != nullptr) (void)kernel.FreeModule(m_netModule);
    m_netModule = nullptr;
    if (m_usbModule != nullptr) (void)kernel.FreeModule(m_usbModule);
    m_usbModule = nullptr;
    if (s_workerStoppedEvent != nullptr) (void)kernel.CloseEvent(s_workerStoppedEvent);
  }
  s_workerStoppedEvent = nullptr;
}

void CMyService::ResetProcessState() {
  // The event belongs to the object that created it and is closed by its
  // destructor; here it is only forgotten.
  s_workerStoppedEvent = nullptr;
  s_startedReported = false;
  delete s_programDirectory;
  s_programDirectory = nullptr;
  s_passCounter = 0;
  s_serviceThreadFinished = false;
}

bool CMyService::PrepareWork() {
  Kernel& kernel = *m_platform.kernel;
  (void)ReportState(kServiceStartPending, kHintEventCreation);

  // Created before the worker is queued, so the worker always finds it. A
  // failure leaves it empty; the stop sequence then does not wait.
  EventHandle event = nullptr;
  if (kernel.CreateEvent(true, false, &event) == kSuccess) s_workerStoppedEvent = event;

  (void)ReportState(kServiceStartPending, kHintQueueSetUp);
  (void)SetUpMessageQueue(*this);  // without a worker the stop wait times out
  (void)ReportState(kServiceStartPending, kHintStartUpDone);
  return true;
}

void CMyService::DoWork() {
  Kernel& kernel = *m_platform.kernel;
  Registry& registry = *m_platform.registry;
  m_communityNibbles = 0;

  while (m_running.load() != 0) {
    const uint32_t passStart = kernel.GetTickCount();
    const bool enumerated = PollPrinters();

    if (!s_startedReported && enumerated) {
      // The first pass's records reach the disk before the service says it
      // runs.
      ScopedKey key(registry);
      if (registry.OpenKey(HkeyLocalMachine(), kProductKeyPath, kKeyQueryValue, key.put()) !=
          kSuccess) {
        // Without the product key the service cannot work: it reports
        // itself stopped, and the process ends when the dispatcher returns.
        // The thread stays here without further work until then.
        (void)ReportState(kServiceStopped, 0);
        s_serviceThreadFinished = true;
        kernel.Sleep(kInfinite);
        return;
      }
      if (registry.FlushKey(key.get()) != kSuccess) {
        key.reset();
        s_serviceThreadFinished = true;
        kernel.ExitProcess(kExitFlushFailed);
        return;
      }
      key.reset();
      s_startedReported = true;
      (void)ReportState(kServiceRunning, 0);
    }

    // Unsigned difference: right across a wrap of the tick counter.
    const uint32_t elapsed = kernel.GetTickCount() - passStart;
    kernel.Sleep(elapsed < kLongPassThreshold ? kPassInterval - elapsed : kPauseAfterLongPass);
  }
}

void CMyService::RunStopSequence() {
  if (s_serviceThreadFinished) return;
  Kernel& kernel = *m_platform.kernel;

  (void)ReportState(kServiceStopPending, kHintCleanUpBatch);
  LaunchFromProgramDirectory(kCleanUpBatch, nullptr, nullptr, kSwHide);
  (void)ReportState(kServiceStopPending, kHintQuitPosted);
  (void)PostQueueValue(m_platform, kQuitCommand, nullptr, 0, false);  // worker may be gone
  (void)ReportState(kServiceStopPending, kHintWorkerWait);
  if (s_workerStoppedEvent != nullptr) {
    (void)kernel.WaitForEvent(s_workerStoppedEvent, kWorkerWait);  // a time-out is fine
  }
  (void)ReportState(kServiceStopPending, kHintFinalPause);
  kernel.Sleep(kFinalPause);
  (void)ReportState(kServiceStopped, 0);
}

void CMyService::LaunchFromProgramDirectory(const char16_t* name, const char16_t* parameters,
                                            const char16_t* directory, int showCommand) {
  if (name == nullptr) return;
  Kernel& kernel = *m_platform.kernel;

  if (s_programDirectory == nullptr) {
    // Not kept on failure, so that the next call tries again.
    std::u16string programDirectory;
    if (!ReadProgramDirectory(kernel, &programDirectory)) return;
    s_programDirectory = new (std::nothrow) std::u16string(std::move(programDirectory));
    if (s_programDirectory == nullptr) return;
  }

  // Joined as given: a name that starts with a backslash gives two in a
  // row, which the file system reads as one.
  std::u16string path = *s_programDirectory + name;
  if (path.size() + 1 > kPathBufferChars) return;
  if (kernel.GetFileAttributes(path.c_str()) == kInvalidFileAttributes) return;
  (void)kernel.ShellExecute(kOpenVerb, path.c_str(), parameters, directory, showCommand);
}

}  // namespace qv
