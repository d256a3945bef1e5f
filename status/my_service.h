#pragma once
// CMyService: the status service. It holds its components (the reader modules,
// the community-name channel, the status pass, the message queue and the
// launcher for the program's directory) and runs the service's life: the
// start-up, the six-second run loop and the stop sequence.
#include <cstdint>

#include "channels/community_channel.h"
#include "channels/message_queue.h"
#include "platform/platform.h"
#include "service/nt_service.h"
#include "status/printer_events.h"
#include "status/program_directory.h"
#include "status/reader_modules.h"
#include "status/service_health.h"
#include "status/status_pass.h"

namespace qv {

// The pause between passes is slept in slices of at most this long, with
// the running flag looked at after each: a stop is answered within one.
inline constexpr uint32_t kPauseSliceMs = 250;

class CMyService : public CNTService {
 public:
  // Every facility of platform is used, by the service frame or a component.
  explicit CMyService(const Platform& platform);
  ~CMyService() override;

  Status PrepareWork() override;
  void DoWork() override;
  bool HandleUserControl(uint32_t code) override;
  void RunStopSequence() override;

  const ReaderFunctions& Readers() const { return m_readerModules.Functions(); }
  EventHandle WorkerStoppedEvent() const { return m_queue.WorkerStoppedEvent(); }

 private:
  // Sleeps for milliseconds, or less when a stop arrives meanwhile.
  void Pause(uint32_t milliseconds);
  // After a pass: the printers it stored, with their records, to the
  // printer events.
  void ReportPrinterEvents(RegKey product);
  // A printer's port and, on a network port, its address; asked only when
  // one of its events is written.
  PrinterEventDetails LookUpPrinterDetails(const std::u16string& printerName);

  // Declared in the order they are built: the pass reads the readers and
  // the channel.
  ReaderModules m_readerModules;
  CommunityChannel m_community;
  StatusPass m_pass;
  MessageQueue m_queue;
  ProgramDirectoryLauncher m_launcher;
  // Reads the components above after each pass.
  ServiceHealth m_health;
  // Writes through the service's event source; reads the pass's results.
  PrinterEvents m_printerEvents;

  // Set once the first successful pass has been flushed and reported.
  bool m_startedReported = false;
  // Set when the service thread has reached a point it never leaves on the
  // platform (the process ended, or the service reported itself stopped and
  // waits for the process to end). With the doubles such a call returns
  // when the caller lets it; the thread then does nothing more, and the
  // stop sequence is not run.
  bool m_serviceThreadFinished = false;
};

// The program's entry point: 8-bit arguments, returns the exit code.
int ServiceProgramMain(const Platform& platform, int argc, char** argv);

}  // namespace qv
