#pragma once
// The platform a program runs on: one pointer per facility, passed in
// through constructors. The real one comes from CreateWin32Platform
// (platform/win32/win32_platform.h); tests use FakePlatform
// (platform/fake/fake_platform.h) or fill in only the facilities that the
// code under test reaches.
namespace qv {

class Registry;
class Kernel;
class ServiceManager;
class EventLog;
class Spooler;
class PrinterNotifications;
class WindowManager;
class Security;

struct Platform {
  Registry* registry = nullptr;
  Kernel* kernel = nullptr;
  ServiceManager* services = nullptr;
  EventLog* eventLog = nullptr;
  Spooler* spooler = nullptr;
  PrinterNotifications* notifications = nullptr;
  WindowManager* windows = nullptr;
  Security* security = nullptr;
};

}  // namespace qv
