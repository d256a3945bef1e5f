#pragma once
// Every double of the platform, owned together, for tests that run a whole
// program or tool over the doubles. Get() gives the Platform that points at
// them.
#include "platform/fake/fake_clock.h"
#include "platform/fake/fake_console.h"
#include "platform/fake/fake_event_log.h"
#include "platform/fake/fake_modules.h"
#include "platform/fake/fake_parking.h"
#include "platform/fake/fake_printer_notifications.h"
#include "platform/fake/fake_process.h"
#include "platform/fake/fake_registry.h"
#include "platform/fake/fake_security.h"
#include "platform/fake/fake_service_manager.h"
#include "platform/fake/fake_shell.h"
#include "platform/fake/fake_spooler.h"
#include "platform/fake/fake_sync.h"
#include "platform/fake/fake_window_manager.h"
#include "platform/platform.h"

namespace qv {

struct FakePlatform {
  FakePlatform() = default;
  // A thread still parked (an exit or an infinite sleep under test) is let
  // go before any double is destroyed, so that whoever joins it can.
  ~FakePlatform() { parking.ReleaseParkedThreads(); }
  FakePlatform(const FakePlatform&) = delete;
  FakePlatform& operator=(const FakePlatform&) = delete;

  // Declared in the order that lets work items (real threads, joined when
  // `sync` is destroyed) end before the doubles they use are gone; the
  // doubles they never use follow `sync`.
  FakeRegistry registry;
  FakeParking parking;  // threads that would never return: ExitProcess, Sleep(kInfinite)
  FakeClock clock{parking};
  FakeModules modules;
  FakeShell shell;
  FakeConsole console;
  FakeProcess process{parking};
  FakeSecurity security;
  FakeSync sync{clock, parking};
  FakeServiceManager services;
  FakeEventLog eventLog;
  FakeSpooler spooler;
  FakePrinterNotifications notifications{spooler};
  FakeWindowManager windows;

  Platform Get() {
    Platform p;
    p.registry = &registry;
    p.services = &services;
    p.eventLog = &eventLog;
    p.spooler = &spooler;
    p.notifications = &notifications;
    p.windows = &windows;
    p.security = &security;
    p.clock = &clock;
    p.sync = &sync;
    p.modules = &modules;
    p.shell = &shell;
    p.console = &console;
    p.process = &process;
    return p;
  }
};

}  // namespace qv
