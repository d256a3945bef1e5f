#pragma once
// What the spooler suite needs set up in a spooler before it runs: printers,
// and ports with the monitor name they report and the transceiver's
// "IPAddress" answer. Each backend's factory builds the same scene its own
// way and takes it down again when the backend goes.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/spooler.h"

namespace qv::conformance {

struct ScenePort {
  std::u16string name;
  std::u16string monitorName;
  std::optional<std::u16string> address;
};

struct SpoolerScene {
  std::vector<PrinterInfo> printers;
  std::vector<ScenePort> ports;
};

struct SpoolerUnderTest {
  std::unique_ptr<Spooler> spooler;
  SpoolerScene scene;
  // Takes the scene down again when the last copy goes (the real spooler).
  std::shared_ptr<void> teardown;
  // Handles the backend has open, where it can tell (the double).
  std::function<size_t()> openHandles;
};

}  // namespace qv::conformance
