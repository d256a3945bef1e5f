// One suite for every spooler: the double natively, and under Windows (or
// Wine, with the test port monitor presenting the ports) the platform's
// spooler as well. Each test gets a scene of its own: two printers, a TCP/IP
// port with an address, one without, and a dynamic USB port.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/fake/fake_spooler.h"
#include "platform/spooler.h"
#include "tests/conformance/conformance.h"
#include "tests/conformance/spooler_scene.h"
#ifdef _WIN32
#include "tests/conformance/win32_backends.h"
#endif

namespace qv {
namespace {

using conformance::Narrow;
using conformance::ScenePort;
using conformance::SpoolerScene;
using conformance::SpoolerUnderTest;

// Builds a scene of ports and printers in each backend and checks that the spooler calls report it
// back. The free Scene() makes the data, a factory registers it and keeps it in the result, and
// the tests take their expected names and fields from there. Handles have to be released by
// ScopedPrinter or an explicit close, since TearDown expects a count of zero where the backend can
// tell. The plain tests near the end use no scene and exercise SizingGoesOn and FakeSpooler
// directly. This address takes 18 bytes with its terminator, a size the transceiver test expects.
constexpr char16_t kAddress[] = u"10.0.0.5";

SpoolerScene Scene() {
  // One unique stem goes into all the names, so two scenes do not clash in the same spooler.
  const std::u16string run = conformance::UniqueName(u"QvConf");
  SpoolerScene scene;
  // The order matters: the printers below and the tests pick ports by index. ports[0] has the
  // address, ports[1] has none, and ports[2] is the USB port.
  scene.ports = {
      {u"IP_" + run, u"TCPMON.DLL", kAddress},
      {u"IP_" + run + u"-none", u"TCPMON.DLL", std::nullopt},
      {u"USB_" + run, u"Dynamic Print Monitor", std::nullopt},
  };
  // Filled after the ports because the port names are read from them. NetPrinter() and
  // UsbPrinter() rely on the network printer being first and the USB printer second.
  scene.printers = {
      {run + u"-Net", scene.ports[0].name, u"Quenvar Lindwell 7260N", 0, 0},
      {run + u"-Usb", scene.ports[2].name, u"Quenvar Brightmoor 5120", 0, 0},
  };
  return scene;
}

SpoolerUnderTest MakeFake() {
  auto fake = std::make_unique<FakeSpooler>();
  // Kept for the set-up calls and the handle count, which still need the double after the
  // unique_ptr is moved into the result. It is valid for as long as that spooler lives.
  FakeSpooler* raw = fake.get();
  SpoolerScene scene = Scene();
  for (const auto& port : scene.ports) {
    raw->AddPort({port.name, port.monitorName, true});
    // A port without an address gets no answer at all, which the transceiver test later sees as
    // file-not-found.
    if (port.address) raw->SetXcvAnswer(port.name, *port.address);
  }
  // EXPECT and not ASSERT, because ASSERT returns without a value and this function has one to
  // return.
  for (const auto& printer : scene.printers) EXPECT_TRUE(raw->AddPrinter(printer));
  SpoolerUnderTest under;
  under.spooler = std::move(fake);
  // Moved last, after the loops above have read the ports and printers.
  under.scene = std::move(scene);
  under.openHandles = [raw] { return raw->OpenHandleCount(); };
  return under;
}

std::vector<conformance::Backend<SpoolerUnderTest>> Backends() {
  std::vector<conformance::Backend<SpoolerUnderTest>> backends = {
      conformance::Fake<SpoolerUnderTest>(MakeFake)};
#ifdef _WIN32
  // The scene is registered the way Wine's spooler, which runs inside this
  // process, reads it; the spooler service of Windows would need its own
  // calls to add monitors, ports and printers.
  if (conformance::RunningUnderWine()) {
    // Scene() is called inside the factory, so each backend it makes gets fresh names and registry
    // keys.
    backends.push_back(conformance::Win32<SpoolerUnderTest>(
        [] { return conformance::MakeWin32Spooler(Scene()); }));
  }
#endif
  return backends;
}

std::u16string Upper(std::u16string text) {
  // Changes a to z and nothing else, so u'b' (98) becomes u'B' (66).
  for (auto& c : text)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
  return text;
}

class SpoolerConformance : public conformance::Suite<SpoolerUnderTest> {
 protected:
  void TearDown() override {
    // ScopedPrinter locals are destroyed when the test body ends, before this runs, so a count
    // above zero points to a handle opened by hand and not closed.
    if (Under().openHandles) {
      EXPECT_EQ(0u, Under().openHandles()) << "a test left a printer handle open";
    }
  }

  Spooler& Sp() { return *Under().spooler; }
  // Hides the free Scene() inside the fixture. This one returns the scene the backend was built
  // with; the free one would make up new names that no spooler knows.
  const SpoolerScene& Scene() { return Under().scene; }
  const PrinterInfo& NetPrinter() { return Scene().printers[0]; }
  const PrinterInfo& UsbPrinter() { return Scene().printers[1]; }

  // Takes printer names as well as ",XcvPort ..." names. A failed open is recorded but does not
  // stop the caller, since a function with a result cannot use ASSERT.
  ScopedPrinter Open(const std::u16string& name, uint32_t access) {
    ScopedPrinter printer(Sp());
    EXPECT_EQ(kSuccess, Sp().OpenPrinter(name.c_str(), access, printer.put()))
        << "opening " << Narrow(name);
    return printer;
  }
};

TEST_P(SpoolerConformance, EnumerationsListTheScenesPrintersAndPorts) {
  std::vector<PrinterInfo> printers;
  ASSERT_EQ(kSuccess, Sp().EnumPrinters(kPrinterEnumLocal | kPrinterEnumConnections, &printers));
  // Looks for each scene printer and ignores others, because a real spooler may list printers that
  // the test did not set up.
  for (const auto& expected : Scene().printers) {
    auto found = std::find_if(printers.begin(), printers.end(), [&](const PrinterInfo& p) {
      return p.printerName == expected.printerName;
    });
    // Has to be fatal: found is dereferenced right after, and the end iterator must not be.
    ASSERT_NE(found, printers.end()) << Narrow(expected.printerName) << " is not listed";
    EXPECT_EQ(expected.portName, found->portName);
    EXPECT_EQ(expected.driverName, found->driverName);
    EXPECT_EQ(expected.attributes, found->attributes);
  }

  std::vector<PortInfo> ports;
  ASSERT_EQ(kSuccess, Sp().EnumPorts(&ports));
  for (const auto& expected : Scene().ports) {
    auto found = std::find_if(ports.begin(), ports.end(),
                              [&](const PortInfo& p) { return p.portName == expected.name; });
    ASSERT_NE(found, ports.end()) << Narrow(expected.name) << " is not listed";
    EXPECT_TRUE(found->hasMonitor);
    EXPECT_EQ(expected.monitorName, found->monitorName);
  }
}

TEST_P(SpoolerConformance, PrinterNamesIgnoreCaseAndLevelTwoGivesTheStoredFields) {
  auto printer = Open(Upper(UsbPrinter().printerName), kPrinterAccessUse);
  PrinterInfo info;
  ASSERT_EQ(kSuccess, Sp().GetPrinter(printer.get(), &info));
  EXPECT_EQ(UsbPrinter().portName, info.portName);
  EXPECT_EQ(UsbPrinter().driverName, info.driverName);
  // Both sides are folded because a backend may return the name as stored or as it was passed to
  // the open, which was in upper case.
  EXPECT_EQ(Upper(UsbPrinter().printerName), Upper(info.printerName));
}

TEST_P(SpoolerConformance, MissingPrinterFailsWithInvalidPrinterNameAndLeavesTheResult) {
  PrinterHandle missing = nullptr;
  EXPECT_EQ(kErrorInvalidPrinterName,
            Sp().OpenPrinter((NetPrinter().printerName + u"-nobody").c_str(), kPrinterAccessUse,
                             &missing));
  EXPECT_EQ(nullptr, missing);
}

TEST_P(SpoolerConformance, ServerAndPrinterHandlesCloseOnce) {
  PrinterHandle server = nullptr;
  // A null name opens the print server itself and not a printer.
  ASSERT_EQ(kSuccess, Sp().OpenPrinter(nullptr, kPrinterNoDefaults, &server));
  PrinterHandle printer = nullptr;
  ASSERT_EQ(kSuccess,
            Sp().OpenPrinter(NetPrinter().printerName.c_str(), kPrinterAccessUse, &printer));
  EXPECT_NE(server, printer);
  EXPECT_EQ(kSuccess, Sp().ClosePrinter(printer));
  EXPECT_EQ(kSuccess, Sp().ClosePrinter(server));
  // The second close has to be refused with an error, so a handle's value means nothing to the
  // spooler once it is closed.
  EXPECT_EQ(kErrorInvalidHandle, Sp().ClosePrinter(server));
}

TEST_P(SpoolerConformance, TransceiverAnswersIpAddressPerPort) {
  PrinterHandle unknown = nullptr;
  // A port that does not exist already fails at the open, so there is no handle to send a
  // transceiver request through.
  EXPECT_EQ(kErrorUnknownPort,
            Sp().OpenPrinter((u",XcvPort " + Scene().ports[0].name + u"-nope").c_str(), kServerRead,
                             &unknown));
  EXPECT_EQ(nullptr, unknown);

  // The address has 8 characters, and with the terminator 9 * 2 = 18 bytes are needed. A capacity
  // of 10 is too small but still reports 18, while the port without an address reports 0.
  struct Case {
    const char* what;
    const ScenePort& port;
    uint32_t capacity;
    Status monitor;
    uint32_t needed;
  } cases[] = {
      {"address fits", Scene().ports[0], 256, kSuccess, 18},
      {"buffer too small", Scene().ports[0], 10, kErrorInsufficientBuffer, 18},
      {"port without address", Scene().ports[1], 256, kErrorFileNotFound, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto xcv = Open(u",XcvPort " + c.port.name, kServerRead);
    // 130 characters are 260 bytes, enough for the largest capacity of 256. It starts zeroed, so
    // the failing cases can check that nothing was written.
    char16_t buffer[130] = {};
    // status starts at 99, which no case expects, so a call that leaves it unset is noticed.
    uint32_t needed = 0, status = 99;
    // Two results are kept apart: the call succeeds once the request reaches the port monitor, and
    // the monitor's own verdict arrives in status.
    ASSERT_EQ(kSuccess,
              Sp().XcvData(xcv.get(), u"IPAddress", buffer, c.capacity, &needed, &status));
    EXPECT_EQ(c.monitor, status);
    EXPECT_EQ(c.needed, needed);
    EXPECT_EQ(std::u16string(c.monitor == kSuccess ? kAddress : u""), std::u16string(buffer));
  }
}

TEST_P(SpoolerConformance, PrinterDataNeedsAdministerToWriteAndReportsSizes) {
  auto use = Open(UsbPrinter().printerName, kPrinterAccessUse);
  auto admin = Open(UsbPrinter().printerName, kPrinterAccessAdminister);
  // The escapes stand for 9 characters, so with the terminator sizeof text is 20 bytes.
  const char16_t text[] = u"\\\\?\\usb#1";
  EXPECT_EQ(Differences().PrinterDataWriteWithoutAdministerStatus(),
            Sp().SetPrinterData(use.get(), u"SymbolicLink", kRegSz, text, sizeof text));
  uint32_t type = 0, needed = 0;
  char16_t big[64] = {};
  // Has to come before the write through admin, which stores a value under the same name and would
  // hide whether the refused one left anything behind.
  EXPECT_EQ(Differences().PrinterDataReadAfterWriteWithoutAdminister(),
            Sp().GetPrinterData(use.get(), u"SymbolicLink", &type, big, sizeof big, &needed))
      << "a refused write stores nothing";
  ASSERT_EQ(kSuccess, Sp().SetPrinterData(admin.get(), u"SymbolicLink", kRegSz, text, sizeof text));

  // 4 bytes against the 20 stored, so the read fails with more-data and reports the full size in
  // needed.
  char16_t small[2];
  EXPECT_EQ(kErrorMoreData,
            Sp().GetPrinterData(use.get(), u"symboliclink", &type, small, sizeof small, &needed));
  EXPECT_EQ(sizeof text, needed);
  // The three spellings of the value name, as written, in lower case and in upper case, have to
  // reach the same value.
  ASSERT_EQ(kSuccess,
            Sp().GetPrinterData(use.get(), u"SYMBOLICLINK", &type, big, sizeof big, &needed));
  EXPECT_EQ(kRegSz, type);
  EXPECT_EQ(sizeof text, needed);
  EXPECT_EQ(std::u16string(text), std::u16string(big));
  EXPECT_EQ(kErrorFileNotFound,
            Sp().GetPrinterData(use.get(), u"Other", &type, big, sizeof big, &needed));

  // Names fold beyond ASCII, as registry value names do.
  const uint32_t value = 7;
  // The read below uses the upper-case forms: U+00E9 has to match U+00C9, and U+0444 has to match
  // U+0424.
  ASSERT_EQ(kSuccess,
            Sp().SetPrinterData(admin.get(), u"Caf\u00e9-\u0444", kRegDword, &value, sizeof value));
  uint32_t read = 0;
  ASSERT_EQ(kSuccess, Sp().GetPrinterData(use.get(), u"CAF\u00c9-\u0424", &type, &read, sizeof read,
                                          &needed));
  EXPECT_EQ(kRegDword, type);
  EXPECT_EQ(value, read);
}

// The printer enumeration's sizing call asks for a buffer when there is
// something to list: both rules then list the scene. Local printers are
// listed for kPrinterEnumLocal.
TEST_P(SpoolerConformance, EnumerationSizingGoesOnUnderEitherRule) {
  for (EnumSizing rule : {EnumSizing::kLenient, EnumSizing::kStrict}) {
    SCOPED_TRACE(rule == EnumSizing::kLenient ? "lenient" : "strict");
    // A new vector for each rule, so the strict round cannot pass on what the lenient one listed.
    std::vector<PrinterInfo> printers;
    ASSERT_EQ(kSuccess, Sp().EnumPrinters(kPrinterEnumLocal, rule, &printers));
    for (const auto& expected : Scene().printers) {
      EXPECT_TRUE(
          std::any_of(printers.begin(), printers.end(),
                      [&](const PrinterInfo& p) { return p.printerName == expected.printerName; }))
          << Narrow(expected.printerName) << " is not listed";
    }
  }
}

// A level-2 read through a handle that no longer exists fails in its
// sizing call without a size: the error comes back and the result is left.
TEST_P(SpoolerConformance, ReadThroughAClosedHandleFailsAndLeavesTheResult) {
  // A bare handle and not a ScopedPrinter, because the test closes it by hand and then needs its
  // old value for the read.
  PrinterHandle raw = nullptr;
  ASSERT_EQ(kSuccess, Sp().OpenPrinter(UsbPrinter().printerName.c_str(), kPrinterAccessUse, &raw));
  ASSERT_EQ(kSuccess, Sp().ClosePrinter(raw));
  PrinterInfo info;
  // A marker that any write to the result would replace, so the last check shows the failed read
  // left it alone.
  info.printerName = u"untouched";
  EXPECT_EQ(kErrorInvalidHandle, Sp().GetPrinter(raw, &info));
  EXPECT_EQ(u"untouched", info.printerName);
}

QV_CONFORMANCE_SUITE(SpoolerConformance, Backends());

// Which answers of the sizing call go on to the listing call: the service's
// pass does not look at the error, the watcher wants a request for a bigger
// buffer.
TEST(EnumSizingTest, WhichSizingAnswersGoOn) {
  struct Case {
    Status error;
    uint32_t needed;
    bool lenient;
    bool strict;
  };
  // The lenient rule goes by the size alone, so even 1 byte with an invalid-handle error goes on.
  // The strict rule needs the insufficient-buffer error and a size above zero together: 400 with
  // access-denied is not enough, nor is insufficient-buffer with 0.
  const Case cases[] = {
      {kErrorInsufficientBuffer, 400, true, true}, {kErrorInsufficientBuffer, 0, false, false},
      {kErrorAccessDenied, 400, true, false},      {kErrorInvalidHandle, 1, true, false},
      {kErrorAccessDenied, 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "error " << c.error << ", needed " << c.needed);
    EXPECT_EQ(c.lenient, SizingGoesOn(EnumSizing::kLenient, c.error, c.needed));
    EXPECT_EQ(c.strict, SizingGoesOn(EnumSizing::kStrict, c.error, c.needed));
  }
}

// The enumeration without a rule is the lenient one, which the status
// service's pass uses; the double answers each rule as the platform would.
TEST(EnumSizingTest, TheShortFormIsLenient) {
  FakeSpooler spooler;
  ASSERT_TRUE(spooler.AddPrinter({u"P", u"LPT1:", u"Generic", 0, 0}));
  // An error other than insufficient-buffer together with a size is where the two rules part:
  // lenient goes on and lists the printer, strict hands the error back.
  spooler.SetEnumSizingAnswer(kErrorAccessDenied, 400);
  std::vector<PrinterInfo> printers;
  ASSERT_EQ(kSuccess, spooler.EnumPrinters(kPrinterEnumLocal | kPrinterEnumConnections, &printers));
  EXPECT_EQ(EnumSizing::kLenient, spooler.LastEnumPrintersRule());
  EXPECT_EQ(1u, printers.size());
  // Emptied so that the last check proves the strict call added nothing, and is not misled by the
  // printer listed before.
  printers.clear();
  EXPECT_EQ(kErrorAccessDenied,
            spooler.EnumPrinters(kPrinterEnumLocal, EnumSizing::kStrict, &printers));
  EXPECT_TRUE(printers.empty());
}

// Local printers and connections are listed by their own flags.
TEST(FakeSpoolerFlagsTest, LocalPrintersAndConnectionsAreListedByTheirFlags) {
  FakeSpooler spooler;
  ASSERT_TRUE(spooler.AddPrinter({u"Local", u"LPT1:", u"Generic", 0, 0}));
  ASSERT_TRUE(spooler.AddConnection({u"\\\\host\\Shared", u"", u"Generic", 0, 0}));
  struct Case {
    uint32_t flags;
    std::vector<std::u16string> listed;
  };
  // With no flag set the call still succeeds and lists nothing. With both flags the local printer
  // comes before the connection.
  const Case cases[] = {
      {kPrinterEnumLocal, {u"Local"}},
      {kPrinterEnumConnections, {u"\\\\host\\Shared"}},
      {kPrinterEnumLocal | kPrinterEnumConnections, {u"Local", u"\\\\host\\Shared"}},
      {0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    std::vector<PrinterInfo> printers;
    ASSERT_EQ(kSuccess, spooler.EnumPrinters(c.flags, &printers));
    std::vector<std::u16string> names;
    for (const auto& p : printers) names.push_back(p.printerName);
    // Compares whole lists, so an extra printer or another order fails too. That works here
    // because the double holds nothing but the two entries added above.
    EXPECT_EQ(c.listed, names);
  }
}

}  // namespace
}  // namespace qv
