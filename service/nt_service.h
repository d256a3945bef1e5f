#pragma once
// CNTService: the frame that makes a program a Windows service of its own
// process: identity and status record, the service main, control dispatch
// to virtual hooks, the application event log, and the command line that
// installs, removes and reports the service.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>

#include "platform/event_log.h"
#include "platform/platform.h"
#include "platform/service_manager.h"

namespace qv {

// Event IDs of the program's message table.
inline constexpr uint32_t kEventInstalled = 100;
inline constexpr uint32_t kEventRemoved = 101;
inline constexpr uint32_t kEventNotRemoved = 102;
inline constexpr uint32_t kEventCtrlHandlerNotInstalled = 103;
inline constexpr uint32_t kEventFailedInit = 104;
inline constexpr uint32_t kEventStarted = 105;
inline constexpr uint32_t kEventBadRequest = 106;
inline constexpr uint32_t kEventDebug = 107;
inline constexpr uint32_t kEventStopped = 108;
// A reader module or the clean-up batch file refused: others than the
// administrators, the system and the installer may write it or its folder.
inline constexpr uint32_t kEventFileRefused = 109;
// The service's own program file or folder may be changed, or the folder
// taken away, by others than the administrators, the system and the
// installer; the service runs on.
inline constexpr uint32_t kEventProgramUnsafe = 110;
// The most insertion strings an event of the program's table takes.
inline constexpr uint16_t kMaxEventStrings = 6;

class CNTService {
 public:
  CNTService(const Platform& platform, const char16_t* serviceName);
  virtual ~CNTService();
  CNTService(const CNTService&) = delete;
  CNTService& operator=(const CNTService&) = delete;

  // Hooks, in the order of their slots.
  virtual void DoWork();
  // Start-up work before the run loop: kSuccess, or the platform's code for
  // why the service cannot run, which becomes the exit code.
  virtual Status PrepareWork();
  // Runs while the status record is held (see ControlEntry): it must not
  // wait for the service thread.
  virtual void HandleStop() {}
  virtual void HandleInterrogate() {}
  virtual void HandlePause() {}
  virtual void HandleContinue() {}
  virtual void HandleShutdown() {}
  virtual bool HandleUserControl(uint32_t /*code*/) { return false; }
  // What the service main runs after DoWork has returned. The frame itself
  // only reports the stopped state; the status service replaces it with its
  // stop sequence.
  virtual void RunStopSequence();

  bool ReportState(uint32_t state, uint32_t waitHint);
  void WriteEventLog(uint16_t type, uint32_t eventId, const char16_t* string1 = nullptr,
                     const char16_t* string2 = nullptr, const char16_t* string3 = nullptr);
  // The same with count strings (at most kMaxEventStrings), each passed as
  // it is and in its place: an empty string stays an empty string.
  void WriteEventStrings(uint16_t type, uint32_t eventId, const char16_t* const* strings,
                         uint16_t count);
  // Runs PrepareWork between the start-up reports and events; its result.
  Status PrepareService();
  static void ServiceEntry(uint32_t argc, char16_t** argv);
  static void ControlEntry(uint32_t code);
  void RunDispatcher();

  // The command line (8-bit arguments of the entry point).
  bool HandleCommandLine(int argc, char** argv);
  bool IsServiceInstalled();
  // kSuccess, or the code of the platform call that failed.
  Status InstallService();
  Status RemoveService();

  // The exit code field of the status record, which the entry point
  // returns as the program's exit code.
  uint32_t ExitCode() const;
  ServiceStatus CurrentStatus() const;
  bool IsRunning() const { return m_running.load() != 0; }
  const char16_t* ServiceName() const { return m_serviceName; }
  const Platform& GetPlatform() const { return m_platform; }

 protected:
  const Platform m_platform;
  char16_t m_serviceName[64];
  int32_t m_majorVersion;
  int32_t m_minorVersion;
  ServiceStatusHandle m_statusHandle;
  ServiceStatus m_status;
  std::atomic<uint32_t> m_running;
  // Registered with the first event written, kept until destruction.
  std::optional<ScopedEventSource> m_eventSource;

  // m_status is changed and sent from the control handler's thread and the
  // service thread; every change and send happens under this lock. The
  // event source's first registration is serialised by it too. Process-wide,
  // not a member: the service thread still releases it after its last
  // report, when the entry point may already be destroying the object.
  static std::recursive_mutex s_statusLock;

  // Clears m_running and wakes the default DoWork.
  void ClearRunning();
  // The service main after the handler's registration: start-up, the run
  // and the stop sequence.
  void RunService();
  // Ends the service as stopped with failure as its exit code, when the
  // service manager can be told.
  void ReportStoppedWith(Status failure);
  // Lets the default DoWork sleep until a stop request arrives.
  std::mutex m_runLock;
  std::condition_variable m_runCleared;

  static CNTService* s_activeService;
};

}  // namespace qv
