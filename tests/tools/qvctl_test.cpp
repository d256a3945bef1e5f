// qvctl over the doubles: the wire form of a community name, refusals that
// change nothing, and the commands against a service that really runs.
#include "tools/qvctl/qvctl.h"

#include <gtest/gtest.h>

#include <thread>

#include "common/registry_paths.h"
#include "status/my_service.h"
#include "tests/support/world.h"

namespace qv {
namespace {

struct EncodeCase {
  const char* what;
  std::u16string name;
  bool ok;
  std::vector<uint32_t> codes;
};

// Each name starts with 0xF0 and each byte then takes two codes, 0xB0 plus its low four bits and
// 0xB0 plus its high four bits. The letter a is 0x61, so it gives 0xB1 and then 0xB6. A zero byte,
// 0xB0 0xB0, ends the name.
TEST(EncodeCommunityName, Table) {
  const std::u16string thirtyOne(31, u'x');
  // The letter x is 0x78, so each of the 31 characters adds 0xB8 and 0xB7. With the reset in front
  // and the zero byte behind, that makes 1 + 62 + 2 = 65 codes.
  std::vector<uint32_t> thirtyOneCodes{0xF0};
  for (int i = 0; i < 31; ++i) {
    thirtyOneCodes.push_back(0xB8);
    thirtyOneCodes.push_back(0xB7);
  }
  thirtyOneCodes.push_back(0xB0);
  thirtyOneCodes.push_back(0xB0);
  const EncodeCase cases[] = {
      {"abc: reset, low then high four bits, zero byte",
       u"abc",
       true,
       {0xF0, 0xB1, 0xB6, 0xB2, 0xB6, 0xB3, 0xB6, 0xB0, 0xB0}},
      {"the empty name is the zero byte alone", u"", true, {0xF0, 0xB0, 0xB0}},
      {"the digit 0 is byte 0x30", u"0", true, {0xF0, 0xB0, 0xB3, 0xB0, 0xB0}},
      {"Latin-1 letter", u"\u00e9", true, {0xF0, 0xB9, 0xBE, 0xB0, 0xB0}},
      {"31 characters fit", thirtyOne, true, thirtyOneCodes},
      {"32 characters do not", std::u16string(32, u'x'), false, {}},
      {"a character above 255 has no 8-bit form", u"a\u0100", false, {}},
  };
  for (const auto& c : cases) {
    // The marker shows two things: a refused name leaves the caller's vector alone, and an
    // accepted one replaces the old contents instead of appending to them.
    std::vector<uint32_t> codes{0xDEAD};
    EXPECT_EQ(EncodeCommunityName(c.name, &codes), c.ok) << c.what;
    if (c.ok) {
      EXPECT_EQ(codes, c.codes) << c.what;
    } else {
      EXPECT_EQ(codes, std::vector<uint32_t>{0xDEAD}) << c.what << ": output untouched";
    }
  }
}

// Every call of Run in one test works on the same world, so what one command changes is there for
// the next. m_world must stay declared before m_fake, which is bound to a part of it during
// construction.
class QvctlTest : public ::testing::Test {
 protected:
  int Run(std::vector<std::u16string> args) { return QvctlMain(m_world.platform, args); }
  // Registers the service without starting it, so a test that needs it running has to start it as
  // well.
  void Install() {
    ServiceConfig config;
    config.serviceName = kServiceName;
    config.displayName = kServiceName;
    m_fake.services.AddService(config);
  }

  World m_world;
  FakePlatform& m_fake = m_world.fake;
};

struct RefusalCase {
  const char* what;
  std::vector<std::u16string> args;
  int exitCode;
};

TEST_F(QvctlTest, BadInputIsRefusedAndChangesNothing) {
  PrinterInfo printer;
  printer.printerName = u"Office";
  printer.portName = u"USB001";
  printer.driverName = u"Quenvar Lindwell 7260N";
  m_fake.spooler.AddPrinter(printer);
  Install();  // installed but not running
  // The two kinds of refusal are kept apart. Codes 127 and 256, just outside the range 128 to 255,
  // are usage errors even though the service is stopped, while the valid code 200 gets as far as
  // the service and finds it not ready.
  const RefusalCase cases[] = {
      {"no command", {}, kQvctlUsage},
      {"unknown command", {u"frobnicate"}, kQvctlUsage},
      {"missing argument", {u"community"}, kQvctlUsage},
      {"name over 31 characters", {u"community", std::u16string(32, u'a')}, kQvctlUsage},
      {"character above 255", {u"community", u"\u20ac"}, kQvctlUsage},
      {"code below 128", {u"control", u"127"}, kQvctlUsage},
      {"code above 255", {u"control", u"256"}, kQvctlUsage},
      {"code not a number", {u"control", u"1x0"}, kQvctlUsage},
      {"service not running", {u"control", u"200"}, kQvctlNotReady},
      {"service not running, community", {u"community", u"abc"}, kQvctlNotReady},
      {"unknown printer", {u"watch", u"Nobody"}, kQvctlUsage},
      {"printer name differs in case", {u"watch", u"office"}, kQvctlUsage},
  };
  // Taken after the set-up and compared once after all the cases, so a write by any one of them
  // shows up, whichever key it went to.
  const std::string before = m_fake.registry.Dump();
  for (const auto& c : cases) {
    EXPECT_EQ(Run(c.args), c.exitCode) << c.what;
  }
  EXPECT_EQ(m_fake.registry.Dump(), before);
  EXPECT_TRUE(m_fake.services.DeliveredControls().empty());
  // The refusals leave by different paths, some after the service or the spooler was asked, so the
  // handle counts cover the early returns too.
  EXPECT_EQ(m_fake.services.OpenHandleCount(), 0u);
  EXPECT_EQ(m_fake.registry.OpenHandleCount(), 0u);
  EXPECT_EQ(m_fake.spooler.OpenHandleCount(), 0u);
}

// Install is not called here, so the manager knows no such service. Both commands have valid
// arguments, which leaves the missing service as the reason for the exit code.
TEST_F(QvctlTest, NotInstalledIsSaid) {
  EXPECT_EQ(Run({u"control", u"200"}), kQvctlNotReady);
  EXPECT_NE(m_fake.console.Stdout().find("not installed"), std::string::npos)
      << m_fake.console.Stdout();
  EXPECT_EQ(Run({u"queue", u"AutoRun"}), kQvctlNotReady);
}

TEST_F(QvctlTest, WatchSetsQueueStatusOfAKnownPrinter) {
  PrinterInfo printer;
  printer.printerName = u"Office";
  printer.portName = u"USB001";
  m_fake.spooler.AddPrinter(printer);
  ASSERT_EQ(Run({u"watch", u"Office"}), kQvctlOk);
  // The printer's key is not created by the test, so the command itself has to bring both the key
  // and the value into being.
  EXPECT_EQ(m_fake.registry.GetDwordAt(HkeyLocalMachine(),
                                       PrinterKeyPath(u"Office"),
                                       kQueueStatusValue),
            1u);
}

TEST_F(QvctlTest, StatusShowsEveryRecordWithItsPortAndCodeName) {
  PrinterInfo printer;
  printer.printerName = u"Office";
  printer.portName = u"USB001";
  m_fake.spooler.AddPrinter(printer);
  // Only byte 9 is set. It must come out both as the number 0xCE and as the name of that code,
  // while the port can come only from the spooler's printer, since the record does not hold it.
  uint8_t record[108] = {};
  record[9] = 0xCE;
  m_fake.registry.SetValueAt(HkeyLocalMachine(), kStatusDatabasePath, u"Office", kRegBinary,
                             record, sizeof record);
  m_fake.registry.SetDwordAt(HkeyLocalMachine(), PrinterKeyPath(u"Office"),
                             kWatchingValue, 1);
  ASSERT_EQ(Run({u"status"}), kQvctlOk);
  const std::string out = m_fake.console.Stdout();
  // A missing service does not fail the command: the records are still listed and the exit code is
  // still kQvctlOk.
  EXPECT_NE(out.find("Service qvNADB: not installed"), std::string::npos) << out;
  EXPECT_NE(out.find("Office"), std::string::npos) << out;
  EXPECT_NE(out.find("USB001"), std::string::npos) << out;
  EXPECT_NE(out.find("0xCE"), std::string::npos) << out;
  EXPECT_NE(out.find("StatusUsbReadFailed"), std::string::npos) << out;
  EXPECT_EQ(m_fake.registry.OpenHandleCount(), 0u);
}

// The service line of "status": what the manager says, in words.
TEST_F(QvctlTest, StatusNamesTheServiceStateOrWhyItIsUnknown) {
  struct Case {
    const char* what;
    bool installed;
    Status managerFailure;  // kSuccess: the manager opens
    const char* line;
  };
  const Case cases[] = {
      {"not installed", false, kSuccess, "Service qvNADB: not installed\n"},
      {"installed, never started", true, kSuccess, "Service qvNADB: stopped\n"},
      {"manager refuses", true, kErrorAccessDenied, "Service qvNADB: unknown (error 5)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A world of its own for each case, because an installed service or an injected failure would
    // otherwise carry over into the next one.
    World world;
    if (c.installed) {
      ServiceConfig config;
      config.serviceName = kServiceName;
      config.displayName = kServiceName;
      world.fake.services.AddService(config);
    }
    if (c.managerFailure != kSuccess) {
      world.fake.services.Failures().Fail("OpenManager", u"", c.managerFailure,
                                          FailureInjector::kAlways);
    }
    EXPECT_EQ(QvctlMain(world.platform, {u"status"}), kQvctlOk);
    const std::string out = world.fake.console.Stdout();
    // Searching backwards from position 0 can match only at the very start, so this asks that the
    // output begins with the line. The line break in the expected text also rules out extra words
    // after the state.
    EXPECT_EQ(out.rfind(c.line, 0), 0u) << out;
    EXPECT_EQ(world.fake.services.OpenHandleCount(), 0u);
  }
}

// The "Watching" column shows a flag of exactly four bytes, "-" otherwise.
TEST_F(QvctlTest, StatusShowsTheWatchingFlagOnlyWhenItIsADword) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;  // empty: no value
    const char* shown;
  };
  // The bytes are little-endian, so 2, 0, 0, 0 reads as 2. The two-byte value is also stored with
  // the type kRegDword, so its length alone has to turn it into a dash.
  const Case cases[] = {
      {"a DWORD", {2, 0, 0, 0}, " 2\n"},
      {"no value", {}, " -\n"},
      {"two bytes", {1, 0}, " -\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    World world;
    uint8_t record[108] = {};
    world.fake.registry.SetValueAt(HkeyLocalMachine(), kStatusDatabasePath, u"Desk", kRegBinary,
                                   record, sizeof record);
    // The key exists in every case, so "no value" tests a missing value and not a missing key.
    world.fake.registry.CreateKeyPath(HkeyLocalMachine(), PrinterKeyPath(u"Desk"));
    if (!c.bytes.empty()) {
      world.fake.registry.SetValueAt(HkeyLocalMachine(), PrinterKeyPath(u"Desk"), kWatchingValue,
                                     kRegDword, c.bytes.data(), c.bytes.size());
    }
    ASSERT_EQ(QvctlMain(world.platform, {u"status"}), kQvctlOk);
    const std::string out = world.fake.console.Stdout();
    const size_t row = out.find("Desk");
    ASSERT_NE(row, std::string::npos) << out;
    // Cuts the row from the printer's name up to and including its line break. The flag is the
    // last column, so comparing the end of the row is enough, and the leading space keeps 12 from
    // passing as 2.
    const std::string line = out.substr(row, out.find('\n', row) + 1 - row);
    EXPECT_EQ(line.substr(line.size() - std::string(c.shown).size()), c.shown) << line;
    EXPECT_EQ(world.fake.registry.OpenHandleCount(), 0u);
  }
}

// The whole road: the status service runs in the service manager double,
// qvctl sends a name as control codes, the service stores it.
TEST_F(QvctlTest, CommunityReachesTheRunningService) {
  Install();
  m_fake.registry.CreateKeyPath(HkeyLocalMachine(), kProductKeyPath);
  m_fake.modules.SetProgramPath(u"C:\\qv\\qvNADB.exe");
  // ServiceProgramMain returns only once the service has stopped, so it needs a thread of its own
  // while the test plays the part of the user.
  std::thread service([this] {
    char program[] = "qvNADB.exe";
    char* argv[] = {program, nullptr};
    EXPECT_EQ(ServiceProgramMain(m_world.platform, 1, argv), 0);
  });
  ASSERT_TRUE(m_fake.services.WaitForState(kServiceRunning));

  EXPECT_EQ(Run({u"community", u"public"}), kQvctlOk);
  EXPECT_EQ(Run({u"control", u"200"}), kQvctlOk);
  // The stop is queued behind the codes already sent. Joining before the registry is read makes
  // sure the service has finished with it.
  m_fake.services.QueueControl(kServiceControlStop);
  service.join();

  EXPECT_EQ(m_fake.registry.GetStringAt(HkeyLocalMachine(), kProductKeyPath, kCommunityNameValue),
            u"public");
  const auto delivered = m_fake.services.DeliveredControls();
  // "public" takes 1 + 12 + 2 = 15 codes, at indexes 0 to 14, so the separate control 200 must be
  // at index 15. The size check guards these indexes.
  ASSERT_GE(delivered.size(), 16u);
  EXPECT_EQ(delivered[0], 0xF0u);
  EXPECT_EQ(delivered[15], 200u);
}

}  // namespace
}  // namespace qv
