#pragma once
// The platform a program runs on: one pointer per facility, passed in
// through constructors. The real one comes from CreateWin32Platform
// (platform/win32/win32_platform.h); tests use FakePlatform
// (platform/fake/fake_platform.h).
namespace qv {

class Registry;
class ServiceManager;
class EventLog;
class Spooler;
class PrinterNotifications;
class WindowManager;
class Security;
class Clock;
class Sync;
class Modules;
class Shell;
class Console;
class Process;

struct Platform {
  Registry* registry = nullptr;
  ServiceManager* services = nullptr;
  EventLog* eventLog = nullptr;
  Spooler* spooler = nullptr;
  PrinterNotifications* notifications = nullptr;
  WindowManager* windows = nullptr;
  Security* security = nullptr;
  Clock* clock = nullptr;
  Sync* sync = nullptr;
  Modules* modules = nullptr;
  Shell* shell = nullptr;
  Console* console = nullptr;
  Process* process = nullptr;
};

}  // namespace qv
