#pragma once
// CMyService: the status service. It binds the two status reader modules,
// prepares the message queue, runs the six-second poll loop and the stop
// sequence, and takes the community name over user-defined control codes.
#include <cstdint>
#include <string>

#include "platform/kernel.h"
#include "platform/registry.h"
#include "service/nt_service.h"
#include "status/reader_modules.h"

namespace qv {

class CMyService : public CNTService {
 public:
  explicit CMyService(const Platform& platform);
  ~CMyService() override;

  bool PrepareWork() override;
  void DoWork() override;
  bool HandleUserControl(uint32_t code) override;
  void RunStopSequence() override;

  void LaunchFromProgramDirectory(const char16_t* name, const char16_t* parameters,
                                  const char16_t* directory, int showCommand);

  // One pass over all printers; true when the printer enumeration worked.
  bool PollPrinters();
  // Keeps a USB printer's "SymbolicLink" equal to the USB module's link name.
  void RefreshUsbLink(const char16_t* printerName, const char16_t* portName);

  // The community-name channel.
  void AcceptCommunityCode(uint32_t code);
  void StoreCommunityName();
  // Fills a 32-byte buffer with the 8-bit name, terminator included.
  void ReadCommunityName(char (&name)[32]);

  EventHandle WorkerStoppedEvent() const { return s_workerStoppedEvent; }
  const ReaderFunctions& Readers() const { return m_readers; }

  // Process-wide state starts afresh for each service object that a test
  // makes; a real process makes exactly one.
  static void ResetProcessState();

 protected:
  // The queue set-up fills m_queueSecurity for the queue key's creation.
  friend bool SetUpMessageQueue(CMyService& service);

  ModuleHandle m_usbModule;
  ModuleHandle m_netModule;
  ReaderFunctions m_readers;
  SecurityAttributes m_queueSecurity;
  uint8_t m_communityBuffer[44];
  int32_t m_communityNibbles;

  static EventHandle s_workerStoppedEvent;
  static bool s_startedReported;
  static std::u16string* s_programDirectory;
  static uint32_t s_passCounter;
};

// The program's entry point: 8-bit arguments, returns the exit code.
int ServiceProgramMain(const Platform& platform, int argc, char** argv);

}  // namespace qv
