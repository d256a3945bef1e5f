// CMyService: start-up, the six-second run loop and the stop sequence over
// the service's components.
#include "status/my_service.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "common/pass_pacing.h"
#include "common/registry_paths.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/service_manager.h"
#include "status/details_store.h"
#include "status/status_record.h"
#include "status/trusted_files.h"

namespace qv {
namespace {

// Passes start kPassIntervalMs apart unless one takes kPassBudgetMs or
// longer; then this pause follows it.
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

// A service whose passes keep failing reports the running state once this
// long has gone by since its loop began: the service manager passes a stop
// request only to a running service, and one that stayed start-pending could
// never be stopped. A first successful pass reports it as soon as its
// records are flushed.
constexpr uint32_t kStartPendingLimit = 30000;

// The process is ended with this code when the product key cannot be
// flushed after the first successful pass.
constexpr uint32_t kExitFlushFailed = 3;

std::u16string StatusText(Status s) {
  const std::string text = std::to_string(s);
  return std::u16string(text.begin(), text.end());
}

// Named with the backslash that joins it to the program directory.
constexpr char16_t kCleanUpBatch[] = u"\\qvksmDel1.bat";

}  // namespace

CMyService::CMyService(const Platform& platform)
    : CNTService(platform, kServiceName),
      m_readerModules(*platform.modules, *platform.security),
      m_community(*platform.registry),
      m_pass(*platform.registry, *platform.spooler, *platform.console, m_readerModules.Functions(),
             m_community, platform.security),
      m_queue(*platform.registry, *platform.security, *platform.sync, *platform.clock),
      m_launcher(*platform.modules, *platform.shell, *platform.security),
      m_health(*platform.registry, *platform.security, *platform.clock, m_readerModules, m_pass,
               m_queue, m_community),
      m_printerEvents(
          [this](uint16_t type, uint32_t eventId, const PrinterEvents::Strings& strings,
                 size_t count) {
            static_assert(kPrinterEventStrings <= kMaxEventStrings);
            const char16_t* texts[kPrinterEventStrings];
            for (size_t i = 0; i < count; ++i) texts[i] = strings[i].c_str();
            WriteEventStrings(type, eventId, texts, static_cast<uint16_t>(count));
          },
          [this](const std::u16string& name) { return LookUpPrinterDetails(name); }) {}

// The components give back the modules and the worker-stopped event.
CMyService::~CMyService() = default;

bool CMyService::HandleUserControl(uint32_t code) {
  m_community.Accept(code);
  // Every user-defined code counts as handled: the sender is never told of
  // a failure, and no unsupported-request event is written.
  return true;
}

Status CMyService::PrepareWork() {
  (void)ReportState(kServiceStartPending, kHintEventCreation);
  // A failure leaves the event empty; the stop sequence then does not wait.
  (void)m_queue.CreateWorkerStoppedEvent();
  (void)ReportState(kServiceStartPending, kHintQueueSetUp);
  // "NoAutoRun" trusts programs beside the service's own; without the
  // directory only the administrator's folders are trusted.
  (void)m_queue.SetUp(ReadProgramDirectory(*m_platform.modules).value_or(std::u16string()));
  // Files beside the service that it refuses are said once, as it starts,
  // and stay named in the health record.
  for (const ReaderModuleLoad* load : {&m_readerModules.NetLoad(), &m_readerModules.UsbLoad()})
    if (!load->refused.empty())
      WriteEventLog(kEventlogErrorType, kEventFileRefused, load->refused.c_str());
  const std::u16string batchRefused = m_launcher.WhyRefused(kCleanUpBatch);
  if (!batchRefused.empty())
    WriteEventLog(kEventlogErrorType, kEventFileRefused, batchRefused.c_str());
  m_health.SetCleanUpBatchRefused(batchRefused);
  // The service manager starts this program as the service's account: a
  // program or folder that others may change, or a folder that they may
  // take away, is a warning, not a reason to stop polling.
  std::u16string program;
  std::u16string programUnsafe;
  const Status pathRead = m_platform.modules->GetProgramPath(kPathBufferChars, &program);
  if (pathRead != kSuccess)
    programUnsafe = u"the program's path cannot be read (error " + StatusText(pathRead) + u")";
  else
    programUnsafe = WhyProgramNotSafe(*m_platform.security, program);
  if (!programUnsafe.empty())
    WriteEventLog(kEventlogWarningType, kEventProgramUnsafe, programUnsafe.c_str());
  m_health.SetProgramUnsafe(programUnsafe);
  (void)ReportState(kServiceStartPending, kHintStartUpDone);
  return kSuccess;  // the service runs without its queue
}

void CMyService::ReportPrinterEvents(RegKey product) {
  Registry& registry = *m_platform.registry;
  std::vector<PrinterSeen> seen;
  ScopedKey database(registry);
  if (product != nullptr && registry.OpenKey(product, kStatusDatabaseKeyName, kKeyQueryValue,
                                             database.put()) == kSuccess) {
    for (const StoredPrinter& stored : m_pass.LastStored()) {
      PrinterSeen printer;
      printer.printerName = stored.printerName;
      printer.simulated = stored.simulated;
      printer.location = stored.location;
      printer.outlooks = stored.outlooks;
      StatusRecord record{};
      // A record that cannot be read back is taken as not seen this pass.
      if (!LoadRecordValue(registry, database.get(), stored.printerName.c_str(), record)) continue;
      std::memcpy(printer.record, record.bytes, kStatusRecordSize);
      seen.push_back(std::move(printer));
    }
  }
  database.reset();
  m_printerEvents.AfterPass(seen, m_platform.clock->GetTickCount64(),
                            ReadPrinterEventSettings(registry));
}

PrinterEventDetails CMyService::LookUpPrinterDetails(const std::u16string& printerName) {
  // Where the pass found the printer: no second look at the spooler's
  // ports, which costs a port enumeration (and every monitor loaded) each.
  PrinterEventDetails details;
  for (const StoredPrinter& stored : m_pass.LastStored()) {
    if (stored.printerName != printerName) continue;
    details.port = stored.portName;
    details.address = stored.address;
    break;
  }
  // What the printer last said of itself, as the pass stored it; a key
  // that is not the service's own is not read.
  Registry& registry = *m_platform.registry;
  ScopedKey product(registry);
  ScopedKey detailsKey(registry);
  if (OpenProductKeyForPass(registry, product.put()) != kSuccess ||
      OpenDetailsKey(registry, *m_platform.security, product.get(), /*create=*/false,
                     &detailsKey) != kSuccess)
    return details;
  DetailsStore store(registry, detailsKey.get());
  qv::PrinterDetails stored;
  if (store.Load(printerName.c_str(), stored) == DetailsLoad::kFound)
    AddStoredDetails(stored, details);
  return details;
}

void CMyService::DoWork() {
  Clock& clock = *m_platform.clock;
  Registry& registry = *m_platform.registry;
  m_community.Reset();
  const uint32_t loopStart = clock.GetTickCount();
  bool runningReported = false;

  // The start-up limit is looked at between printers as well as between
  // passes, so that a long first pass does not keep the service unstoppable.
  auto reportRunningAfterLimit = [&] {
    if (runningReported || clock.GetTickCount() - loopStart < kStartPendingLimit) return;
    // Nothing to flush yet; the first successful pass still flushes.
    runningReported = true;
    (void)ReportState(kServiceRunning, 0);
  };
  uint32_t passStart = 0;
  // Between printers: a stop ends the pass after the printer in hand, and
  // so does the pass's deadline once one printer has been reached (so that
  // a slow enumeration still lets every pass serve one). A network round's
  // reads, each bounded by the round's wait, are in hand as one.
  const StatusPass::BetweenPrinters betweenPrinters = [&](uint32_t reached) {
    reportRunningAfterLimit();
    if (m_running.load() == 0) return false;
    return reached == 0 || clock.GetTickCount() - passStart < kPassDeadlineMs;
  };

  while (m_running.load() != 0) {
    passStart = clock.GetTickCount();
    // One opening of the product key serves the pass's community name and
    // its health record.
    ScopedKey product(registry);
    (void)OpenProductKeyForPass(registry, product.put());  // without it: the default name
    const bool enumerated = m_pass.Run(product.get(), betweenPrinters);
    // For tools and administrators; its outcome changes nothing here.
    (void)m_health.AfterPass(product.get(), clock.GetTickCount() - passStart);
    ReportPrinterEvents(product.get());
    product.reset();

    if (!m_startedReported && enumerated) {
      // The first pass's records reach the disk before the service says it
      // runs.
      ScopedKey key(registry);
      if (registry.OpenKey(HkeyLocalMachine(), kProductKeyPath, kKeyQueryValue, key.put()) !=
          kSuccess) {
        // Without the product key the service cannot work: it reports
        // itself stopped, and the process ends when the dispatcher returns.
        // The thread stays here without further work until then.
        (void)ReportState(kServiceStopped, 0);
        m_serviceThreadFinished = true;
        clock.Sleep(kInfinite);
        return;
      }
      if (registry.FlushKey(key.get()) != kSuccess) {
        key.reset();
        m_serviceThreadFinished = true;
        m_platform.process->ExitProcess(kExitFlushFailed);
        return;
      }
      key.reset();
      m_startedReported = true;
      if (!runningReported) {
        runningReported = true;
        (void)ReportState(kServiceRunning, 0);
      }
    } else {
      reportRunningAfterLimit();
    }

    // Unsigned difference: right across a wrap of the tick counter.
    const uint32_t elapsed = clock.GetTickCount() - passStart;
    Pause(elapsed < kPassBudgetMs ? kPassIntervalMs - elapsed : kPauseAfterLongPass);
  }
}

void CMyService::Pause(uint32_t milliseconds) {
  Clock& clock = *m_platform.clock;
  const uint32_t start = clock.GetTickCount();
  while (m_running.load() != 0) {
    const uint32_t slept = clock.GetTickCount() - start;
    if (slept >= milliseconds) return;
    clock.Sleep(std::min(milliseconds - slept, kPauseSliceMs));
  }
}

void CMyService::RunStopSequence() {
  if (m_serviceThreadFinished) return;

  (void)ReportState(kServiceStopPending, kHintCleanUpBatch);
  // A batch file that others may write is not started (said at the start).
  (void)m_launcher.Launch(kCleanUpBatch, nullptr, nullptr, kSwHide);
  (void)ReportState(kServiceStopPending, kHintQuitPosted);
  // Only a worker that runs is told; one that has not ended when the wait
  // ends has its "Quit" taken back, so that the next run's worker serves.
  (void)m_queue.PostQuit();
  (void)ReportState(kServiceStopPending, kHintWorkerWait);
  m_queue.AwaitWorkerEnd(kWorkerWait);
  (void)ReportState(kServiceStopPending, kHintFinalPause);
  m_platform.clock->Sleep(kFinalPause);
  (void)ReportState(kServiceStopped, 0);
}

}  // namespace qv
