#pragma once
// The one way to write a conformance suite: a value-parameterised fixture
// over named backend factories, run unchanged against every implementation
// of an interface (the double natively; under Windows or Wine the double and
// the real backend).
//
//   struct SpoolerUnderTest { std::unique_ptr<Spooler> spooler; ... };
//   class SpoolerConformance : public conformance::Suite<SpoolerUnderTest> {};
//   TEST_P(SpoolerConformance, ...) { Under().spooler->...; Differences()...; }
//   std::vector<conformance::Backend<SpoolerUnderTest>> Backends() {
//     return {conformance::Fake<SpoolerUnderTest>(MakeFake),
//             conformance::Win32<SpoolerUnderTest>(MakeWin32)};  // Windows only
//   }
//   QV_CONFORMANCE_SUITE(SpoolerConformance, Backends());
//
// Conventions the test summary relies on: the fixture's name ends in
// "Conformance", and every test's name ends in "/<backend>" ("/Fake",
// "/Win32"). The only place a suite makes room for Wine is
// KnownWineDifferences, which the harness hands to the real backend's cases.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/conformance/known_wine_differences.h"

namespace qv::conformance {

// True in a Windows process that runs under Wine.
bool RunningUnderWine();

// A name no other run and no other call of this run uses: prefix, the
// process id, a tick count and a counter. For scratch keys, services,
// printers and ports of the real backends, removed again by each suite.
std::u16string UniqueName(std::u16string_view prefix);

// A name for failure messages: ASCII as it is, anything else '?'.
std::string Narrow(std::u16string_view text);

template <typename UnderTest>
struct Backend {
  const char* name;  // the last part of every test name: "Fake", "Win32"
  std::function<UnderTest()> make;
  // What the backend is allowed to do differently (nothing for the double
  // and for Windows itself).
  KnownWineDifferences differences;
};

// The double, which follows Windows.
template <typename UnderTest>
Backend<UnderTest> Fake(std::function<UnderTest()> make) {
  return {"Fake", std::move(make), KnownWineDifferences::None()};
}

// The real backend; under Wine it may differ in the known ways.
template <typename UnderTest>
Backend<UnderTest> Win32(std::function<UnderTest()> make) {
  return {"Win32", std::move(make),
          RunningUnderWine() ? KnownWineDifferences::Wine() : KnownWineDifferences::None()};
}

// Failure messages name the backend rather than dumping its bytes.
template <typename UnderTest>
void PrintTo(const Backend<UnderTest>& backend, std::ostream* os) {
  *os << backend.name;
}

// The fixture base. SetUp makes the backend; a suite that overrides SetUp
// calls this one first.
template <typename UnderTest>
class Suite : public ::testing::TestWithParam<Backend<UnderTest>> {
 protected:
  void SetUp() override { m_under = this->GetParam().make(); }

  UnderTest& Under() { return m_under; }
  const KnownWineDifferences& Differences() const { return this->GetParam().differences; }

 private:
  UnderTest m_under{};
};

// The backend's name as the last part of the test name.
struct BackendName {
  template <typename UnderTest>
  std::string operator()(const ::testing::TestParamInfo<Backend<UnderTest>>& info) const {
    return info.param.name;
  }
};

}  // namespace qv::conformance

// Runs the suite against the given backends (a std::vector<Backend<...>>).
#define QV_CONFORMANCE_SUITE(Fixture, backends)                              \
  INSTANTIATE_TEST_SUITE_P(Backends, Fixture, ::testing::ValuesIn(backends), \
                           ::qv::conformance::BackendName{})
