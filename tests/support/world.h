#pragma once
// The one way tests wire the doubles: a World owns every double of the
// platform (FakePlatform) and the Platform that points at them.
//
//   World world;
//   world.fake.spooler.AddPrinter(...);
//   CMyService service(world.platform);
//   EXPECT_EQ(..., ...) << world.Dump();
//
// A test that needs a double of its own for one facility (a spooler that
// counts passes, a second kernel) points that one member of `platform` at
// it; everything else stays wired to `fake`.
#include <string>

#include "platform/fake/fake_platform.h"
#include "platform/platform.h"

namespace qv {

struct World {
  World() = default;
  // `platform` points into `fake`: a copy would point into the original.
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  FakePlatform fake;
  Platform platform = fake.Get();

  // What the doubles still hold open, as "registry 2, spooler 1" (each
  // double's OpenHandleCount, those above zero); empty when nothing is.
  std::string LeftOpen() const {
    std::string open;
    auto add = [&open](const char* name, size_t count) {
      if (count == 0) return;
      if (!open.empty()) open += ", ";
      open += std::string(name) + " " + std::to_string(count);
    };
    add("registry", fake.registry.OpenHandleCount());
    add("sync", fake.sync.OpenHandleCount());
    add("modules", fake.modules.OpenHandleCount());
    add("services", fake.services.OpenHandleCount());
    add("event log", fake.eventLog.OpenHandleCount());
    add("spooler", fake.spooler.OpenHandleCount());
    add("notifications", fake.notifications.OpenHandleCount());
    add("security", fake.security.OpenHandleCount());
    return open;
  }

  // Everything the doubles recorded, for failure messages.
  std::string Dump() const {
    return fake.clock.Dump() + fake.sync.Dump() + fake.modules.Dump() + fake.shell.Dump() +
           fake.console.Dump() + fake.process.Dump() + fake.registry.Dump() + fake.services.Dump() +
           fake.eventLog.Dump() + fake.spooler.Dump() + fake.notifications.Dump() +
           fake.windows.Dump() + fake.security.Dump();
  }
};

}  // namespace qv
