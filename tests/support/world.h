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

  // Everything the doubles recorded, for failure messages.
  std::string Dump() const {
    return fake.clock.Dump() + fake.sync.Dump() + fake.modules.Dump() + fake.shell.Dump() +
           fake.console.Dump() + fake.process.Dump() + fake.registry.Dump() + fake.services.Dump() +
           fake.eventLog.Dump() + fake.spooler.Dump() + fake.notifications.Dump() +
           fake.windows.Dump() + fake.security.Dump();
  }
};

}  // namespace qv
