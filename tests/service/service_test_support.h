/*
 * Wires a fake kernel, registry, service manager and event log into one Platform, so a
 * service-host test can drive the code under test and inspect the same doubles afterwards.
 */
#pragma once
// The doubles a service-host test needs, wired into one Platform.
#include "platform/fake/fake_event_log.h"
#include "platform/fake/fake_kernel.h"
#include "platform/fake/fake_registry.h"
#include "platform/fake/fake_service_manager.h"
#include "platform/platform.h"

namespace qv::testing {

struct ServiceDoubles {
  FakeKernel kernel;
  FakeRegistry registry;
  FakeServiceManager services;
  FakeEventLog eventLog;

  // The Platform holds pointers into this object, which must outlive it.
  Platform platform() {
    Platform p;
    p.kernel = &kernel;
    p.registry = &registry;
    p.services = &services;
    p.eventLog = &eventLog;
    return p;
  }

  std::string Dump() const {
    return services.Dump() + eventLog.Dump() + registry.Dump();
  }
};

}  // namespace qv::testing
