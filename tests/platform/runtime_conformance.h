#pragma once
// What the conformance suites of the service runtime's interfaces (clock,
// sync, modules, shell, console) share: the backends a suite runs against,
// and what the fake backends are set up with.
#include <functional>
#include <vector>

#include "platform/fake/fake_clock.h"
#include "platform/fake/fake_parking.h"
#include "tests/conformance/conformance.h"

namespace qv {

// The program the fake backends present as the running one.
inline constexpr char16_t kFakeProgram[] =
    u"C:\\Program Files\\TallyLantern\\service_runtime_conformance.exe";

// The parking place and clock a fake clock or event double works with;
// kept alive by the factory's result for as long as the double.
struct FakeTime {
  FakeParking parking;
  FakeClock clock{parking};
};

template <typename Backend>
std::vector<conformance::Backend<Backend>> BackendsOf(std::function<Backend()> fake,
                                                      std::function<Backend()> win32) {
  std::vector<conformance::Backend<Backend>> backends = {conformance::Fake<Backend>(fake)};
#ifdef _WIN32
  backends.push_back(conformance::Win32<Backend>(win32));
#else
  (void)win32;
#endif
  return backends;
}

}  // namespace qv
