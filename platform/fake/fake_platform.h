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

  Platform Get() {
    return Platform{&registry, &kernel,        &services, &eventLog,
                    &spooler,  &notifications, &windows,  &security};
  }
};

}  // namespace qv
