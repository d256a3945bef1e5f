#pragma once
// Every double of the platform, owned together, for tests that run a whole
// program or tool over the doubles.
#include "platform/fake/fake_event_log.h"
#include "platform/fake/fake_kernel.h"
#include "platform/fake/fake_printer_notifications.h"
#include "platform/fake/fake_registry.h"
#include "platform/fake/fake_security.h"
#include "platform/fake/fake_service_manager.h"
#include "platform/fake/fake_spooler.h"
#include "platform/fake/fake_window_manager.h"
#include "platform/platform.h"

namespace qv {

struct FakePlatform {
  FakeRegistry registry;
  FakeKernel kernel;
  FakeServiceManager services;
  FakeEventLog eventLog;
  FakeSpooler spooler;
  FakePrinterNotifications notifications{spooler};
  FakeWindowManager windows;
  FakeSecurity security;
  // TRANSITIONAL: the kernel double is being split; these names are the
  // doubles' names after the split.
  FakeKernel& clock = kernel;
  FakeKernel& sync = kernel;
  FakeKernel& modules = kernel;
  FakeKernel& shell = kernel;
  FakeKernel& console = kernel;
  FakeKernel& process = kernel;

  Platform Get() {
    Platform p;
    p.registry = &registry;
    p.kernel = &kernel;
    p.services = &services;
    p.eventLog = &eventLog;
    p.spooler = &spooler;
    p.notifications = &notifications;
    p.windows = &windows;
    p.security = &security;
    p.clock = &kernel;
    p.sync = &kernel;
    p.modules = &kernel;
    p.shell = &kernel;
    p.console = &kernel;
    p.process = &kernel;
    return p;
  }
};

}  // namespace qv
