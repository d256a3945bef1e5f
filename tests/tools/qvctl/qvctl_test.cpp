// qvctl over the doubles: refusals that change nothing, and the commands
// against a service that really runs.
#include "tools/qvctl/qvctl.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <thread>

#include "common/registry_paths.h"
#include "common/service_health_layout.h"
#include "common/utc_time.h"
#include "shared/queue_command.h"
#include "shared/service_health_record.h"
#include "status/my_service.h"
#include "tests/support/world.h"

namespace qv {
namespace {

// Runs qvctl's commands in process against the platform doubles and checks the exit code, the
// console text and what is left in the registry. Some tests only seed the registry with records;
// others register a stopped service, use RunningService to have it reported as running, or start
// the service program on a thread and talk to it. WriteHealth supplies the health record, which
// status prints and whose worker field decides whether queue accepts a command. QvctlTest gives
// each test a fresh World, and several tests that loop over cases make one World per case so that
// earlier output cannot satisfy a later check.
class QvctlTest : public ::testing::Test {
 protected:
  int Run(std::vector<std::u16string> args) { return QvctlMain(m_world.platform, args); }
  // Registers the service without starting it, so the manager reports it as stopped; a test that
  // needs it running starts ServiceProgramMain itself.
  void Install() {
    ServiceConfig config;
    config.serviceName = kServiceName;
    config.displayName = kServiceName;
    m_fake.services.AddService(config);
  }

  // m_fake refers into m_world and must stay declared after it, because members are initialised in
  // the order of declaration.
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
  m_fake.spooler.AddPrinter({u"Plotter", u"LPT1:", u"Some Other Driver"});
  Install();  // installed but not running
  // The limits are tried just outside: 32 letters against 31, codes 127 and 256 around the range
  // 128 to 255, and U+20AC, which is 8364, against 255. "1x0" shows that digits mixed with other
  // characters are refused whole, and "--force" alone is an option, so no command name remains.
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
      {"unsupported driver", {u"watch", u"Plotter"}, kQvctlUsage},
      {"Quit without --force", {u"queue", u"Quit"}, kQvctlUsage},
      {"Quit in other letters without --force", {u"queue", u"qUIT"}, kQvctlUsage},
      {"queue without a name", {u"queue", u"--force"}, kQvctlUsage},
  };
  // Comparing a dump of the registry from before and after the loop shows that no refused command
  // wrote to it; the handle counts below show that the early returns also closed what they had
  // opened.
  const std::string before = m_fake.registry.Dump();
  for (const auto& c : cases) {
    EXPECT_EQ(Run(c.args), c.exitCode) << c.what;
  }
  EXPECT_EQ(m_fake.registry.Dump(), before);
  EXPECT_TRUE(m_fake.services.DeliveredControls().empty());
  EXPECT_EQ(m_fake.services.OpenHandleCount(), 0u);
  EXPECT_EQ(m_fake.registry.OpenHandleCount(), 0u);
  EXPECT_EQ(m_fake.spooler.OpenHandleCount(), 0u);
}

TEST_F(QvctlTest, NotInstalledIsSaid) {
  EXPECT_EQ(Run({u"control", u"200"}), kQvctlNotReady);
  EXPECT_NE(m_fake.console.Stdout().find("not installed"), std::string::npos)
      << m_fake.console.Stdout();
  // queue needs the service as well: with none installed the command is refused, unlike watch,
  // whose request may wait in the registry.
  EXPECT_EQ(Run({u"queue", u"AutoRun"}), kQvctlNotReady);
}

// The printer is found as the spooler finds it, letter case ignored, and
// its key takes the spooler's spelling; a stopped service is named.
TEST_F(QvctlTest, WatchSetsQueueStatusOfAKnownPrinterInAnyLetterCase) {
  // The two spellings differ in U+00C9 and U+00E9, so folding only the letters A to Z would not
  // find the printer.
  m_fake.spooler.AddPrinter({u"Office \u00c9tage", u"USB001", u"Quenvar Lindwell 7260N"});
  ASSERT_EQ(Run({u"watch", u"OFFICE \u00e9TAGE"}), kQvctlOk);
  EXPECT_EQ(m_fake.registry.GetDwordAt(HkeyLocalMachine(), PrinterKeyPath(u"Office \u00c9tage"),
                                       kQueueStatusValue),
            1u);
  EXPECT_EQ(m_fake.registry.SubkeyNamesAt(HkeyLocalMachine(), kPrintersKeyPath),
            std::vector<std::u16string>{u"Office \u00c9tage"});
  EXPECT_NE(m_fake.console.Stdout().find("not running: the request waits"), std::string::npos)
      << m_fake.console.Stdout();
}

TEST_F(QvctlTest, RefusalsNameTheirCause) {
  m_fake.spooler.AddPrinter({u"Plotter", u"LPT1:", u"Some Other Driver"});
  struct Case {
    const char* what;
    std::vector<std::u16string> args;
    const char* says;
  };
  const Case cases[] = {
      {"unknown command", {u"frobnicate"}, "unknown command \"frobnicate\""},
      {"unsupported driver", {u"watch", u"plotter"}, "is not a supported model"},
      {"Quit", {u"queue", u"Quit"}, "add --force"},
  };
  // Each case has its own World so that the text looked for cannot come from an earlier case. None
  // has a service installed, yet "Quit" without --force is a usage error, so that guard takes
  // precedence over the service check.
  for (const Case& c : cases) {
    World world;
    world.fake.spooler.AddPrinter({u"Plotter", u"LPT1:", u"Some Other Driver"});
    EXPECT_EQ(QvctlMain(world.platform, c.args), kQvctlUsage) << c.what;
    EXPECT_NE(world.fake.console.Stdout().find(c.says), std::string::npos)
        << c.what << "\n"
        << world.fake.console.Stdout();
  }
}

TEST_F(QvctlTest, HelpListsTheQueueCommandsAlsoForSlashQuestionMark) {
  for (const std::u16string& flag : {std::u16string(u"--help"), std::u16string(u"/?")}) {
    World world;
    EXPECT_EQ(QvctlMain(world.platform, {flag}), kQvctlOk);
    const std::string out = world.fake.console.Stdout();
    for (const char* command :
         {"NoAutoRun", "AutoRun", "Quit", "TLWProcId", "--force", "--default"})
      EXPECT_NE(out.find(command), std::string::npos) << command << "\n" << out;
  }
}

TEST_F(QvctlTest, CommunityDefaultRemovesTheStoredName) {
  m_fake.registry.SetStringAt(HkeyLocalMachine(), kProductKeyPath, kCommunityNameValue, u"secret");
  m_fake.registry.SetStringAt(HkeyLocalMachine(), kProductKeyPath, u"Other", u"kept");
  // No service is installed here: removing the stored name works on the registry alone. It takes
  // out that one value and leaves the rest of the key.
  ASSERT_EQ(Run({u"community", u"--default"}), kQvctlOk);
  EXPECT_EQ(m_fake.registry.ValueNamesAt(HkeyLocalMachine(), kProductKeyPath),
            std::vector<std::u16string>{u"Other"});
  // Nothing stored is no failure, and no key is made.
  World bare;
  EXPECT_EQ(QvctlMain(bare.platform, {u"community", u"--default"}), kQvctlOk);
  EXPECT_FALSE(bare.fake.registry.KeyExists(HkeyLocalMachine(), kProductKeyPath));
}

// The service as the manager reports it while it runs: installed, and
// running to every query.
class RunningService : public FakeServiceManager {
 public:
  // Puts itself in place of the platform's service manager, so it has to be alive whenever qvctl
  // runs in that World. From then on world.fake.services is no longer the manager that qvctl sees.
  explicit RunningService(World& world) {
    ServiceConfig config;
    config.serviceName = kServiceName;
    config.displayName = kServiceName;
    AddService(config);
    world.platform.services = this;
  }
  // Lets the base class answer first, then replaces the state alone, and only on success, so that
  // a failed query still returns its error.
  Status QueryServiceStatus(ScHandle service, ServiceStatus* status) override {
    const Status s = FakeServiceManager::QueryServiceStatus(service, status);
    if (s == kSuccess) status->currentState = kServiceRunning;
    return s;
  }
};

// A health record as the service writes it, through the service's own
// writer, with what a case changes.
void WriteHealth(World& world, uint64_t now, const std::function<void(HealthRecord&)>& change) {
  // The starting values describe a service in good order: a last pass 2 s ago that took 120 ms,
  // both modules without error and a worker running. A case then needs to name only what differs.
  HealthRecord r;
  r.lastPass = now - 2000;
  r.lastPassMs = 120;
  r.enumerated = r.supported = r.stored = 1;
  r.notReached = 0;
  r.netError = r.usbError = 0;
  r.worker = 1;
  r.community = kHealthCommunityStored;
  r.started = now - 60000;
  r.version = u"1.123";
  // Comes after the defaults so that a case can replace any of them; an empty function means no
  // change.
  if (change) change(r);
  world.fake.registry.CreateKeyPath(HkeyLocalMachine(), kProductKeyPath);
  HealthRecordWriter writer(world.fake.registry, world.fake.security, 0);
  // When this fails, ASSERT_TRUE leaves only this function; the calling test is marked as failed
  // but runs on.
  ASSERT_TRUE(writer.Write(r)) << world.Dump();
}

// What "status" says above the table, and the Meaning of a record whose
// reader could not be asked.
TEST(QvctlHealth, StatusShowsTheHealthAndItsWarnings) {
  struct Case {
    const char* what;
    std::function<void(HealthRecord&)> change;
    // Kept as an age because the table is built before the World of a case, and with it the clock,
    // exists.
    uint64_t lastPassAgo;  // 0: as written
    std::vector<const char*> says;
    std::vector<const char*> neverSays;
  };
  // Each case is shown with a record of code 0x83, a network read failure. With the network module
  // in order the code's name is printed; error 126, the system's code for a module not found,
  // turns it into "reader module not loaded", and a missing USB module leaves it alone. The limits
  // are tried too: a last pass 19 s ago is beyond 18 s, and one that took exactly 5800 ms already
  // gets the budget warning.
  const Case cases[] = {
      {"all well",
       nullptr,
       0,
       {"Version 1.123", "Last pass: 2 s ago, took 120 ms (1 printers, 1 supported, 1 stored)",
        "qvksmnet.dll: loaded; qvksmusb.dll: loaded", "Queue worker: running, no command yet",
        "Community name: the stored one", "StatusNetworkReadFailed"},
       {"WARNING", "reader module", "refused", "not reached", "NOT SAFE"}},
      {"network module missing",
       [](HealthRecord& r) { r.netError = 126; },
       0,
       {"qvksmnet.dll: not loaded (error 126)", "reader module not loaded"},
       {"StatusNetworkReadFailed"}},
      {"network function missing",
       [](HealthRecord& r) { r.netMissing = u"NetworkReadStatus"; },
       0,
       {"qvksmnet.dll: loaded, missing NetworkReadStatus", "reader function missing"},
       {}},
      {"only the USB module missing",
       [](HealthRecord& r) { r.usbError = 126; },
       0,
       {"qvksmusb.dll: not loaded (error 126)", "StatusNetworkReadFailed"},
       {"reader module not loaded"}},
      {"network module and clean-up batch refused",
       [](HealthRecord& r) {
         // A reason in netRefused makes the line say "refused" with that reason, in place of "not
         // loaded" and the error number. For the record's meaning the module still counts as not
         // loaded.
         r.netError = kErrorAccessDenied;
         r.netRefused = u"C:\\qv\\ may be written by S-1-5-11";
         r.batchRefused = u"C:\\qv\\ may be written by S-1-5-11";
       },
       0,
       {"qvksmnet.dll: refused, C:\\qv\\ may be written by S-1-5-11",
        "qvksmDel1.bat: refused, C:\\qv\\ may be written by S-1-5-11", "reader module not loaded"},
       {}},
      {"service program not safe",
       [](HealthRecord& r) {
         r.programUnsafe =
             u"C:\\Apps lets S-1-5-32-545 take the program's folder away (delete child)";
       },
       0,
       {"Service program: NOT SAFE, C:\\Apps lets S-1-5-32-545 take the program's folder away "
        "(delete child)"},
       {}},
      {"passes stopped", nullptr, 19000, {"WARNING: the last pass is older than 18 s"}, {}},
      {"pass over budget",
       [](HealthRecord& r) { r.lastPassMs = 5800; },
       0,
       {"WARNING: the last pass took 5800 ms, over the budget of 5800 ms"},
       {}},
      {"printers the last pass did not reach",
       [](HealthRecord& r) {
         // Three stored and two not reached make up the five supported. The enumerated count stays
         // 1 from WriteHealth, and the line prints it as recorded, without checking the counts
         // against each other.
         r.supported = 5;
         r.stored = 3;
         r.notReached = 2;
       },
       0,
       {"(1 printers, 5 supported, 3 stored, 2 not reached)",
        "WARNING: the last pass ran out of time or was stopped before 2 printers; they kept "
        "their records and come first in the next pass"},
       {}},
      {"worker ended, default community",
       [](HealthRecord& r) {
         r.worker = 0;
         r.community = kHealthCommunityDefault;
       },
       0,
       {"Queue worker: not running", "Community name: the built-in default"},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    World world;
    RunningService running(world);
    const uint64_t now = world.fake.clock.GetUtcMilliseconds();
    // The age is applied last and from this World's own clock: 19000 moves the last pass from now
    // - 2000 to now - 19000. The inner test is needed because calling an empty std::function
    // throws.
    WriteHealth(world, now, [&](HealthRecord& r) {
      if (c.change) c.change(r);
      if (c.lastPassAgo != 0) r.lastPass = now - c.lastPassAgo;
    });
    uint8_t record[108] = {};
    // Byte 9 holds the status code. The rest stays zero, so the record has no reader marks and its
    // meaning comes from the code and the health record.
    record[9] = 0x83;
    world.fake.registry.SetValueAt(HkeyLocalMachine(), kStatusDatabasePath, u"Net", kRegBinary,
                                   record, sizeof record);
    ASSERT_EQ(QvctlMain(world.platform, {u"status"}), kQvctlOk);
    const std::string out = world.fake.console.Stdout();
    for (const char* text : c.says)
      EXPECT_NE(out.find(text), std::string::npos) << text << "\n" << out;
    for (const char* text : c.neverSays)
      EXPECT_EQ(out.find(text), std::string::npos) << text << "\n" << out;
    // find gives npos when the worker line is absent, so this fails then too. The health lines
    // write "printers" in small letters, which leaves the capital "Printer" to the table's head.
    EXPECT_LT(out.find("Queue worker"), out.find("Printer")) << "health above the table";
  }
}

// With the worker ended, a command is refused and the queue left alone;
// with --force "Quit" is posted.
TEST(QvctlHealth, QueueSaysWhenNoWorkerRuns) {
  World world;
  RunningService running(world);
  world.fake.registry.CreateKeyPath(HkeyLocalMachine(), kMessageQueuePath);
  WriteHealth(world, world.fake.clock.GetUtcMilliseconds(), nullptr);
  // --force stands before the name here and after it in the test with the running service; both
  // orders are taken.
  ASSERT_EQ(QvctlMain(world.platform, {u"queue", u"--force", u"Quit"}), kQvctlOk);
  EXPECT_TRUE(world.fake.registry.GetValueAt(HkeyLocalMachine(), kMessageQueuePath, u"Quit"));

  // Only the health record changes. The manager still reports the service as running, so the
  // refusal below comes from the worker field.
  WriteHealth(world, world.fake.clock.GetUtcMilliseconds(), [](HealthRecord& r) { r.worker = 0; });
  const std::string before = world.fake.registry.Dump();
  EXPECT_EQ(QvctlMain(world.platform, {u"queue", u"NoAutoRun", u"C:\\x.exe"}), kQvctlNotReady);
  EXPECT_NE(world.fake.console.Stdout().find("no queue worker is running"), std::string::npos)
      << world.fake.console.Stdout();
  EXPECT_EQ(world.fake.registry.Dump(), before);
}

// Neither bytes nor UTF-16 units give the width: "E" with U+0301 and four letters is six units but
// five cells, and U+1D400 is two units but one cell.
TEST(DisplayWidth, CountsCellsNotBytes) {
  EXPECT_EQ(DisplayWidth(u"Office"), 6u);
  EXPECT_EQ(DisplayWidth(u"\u00c9tage"), 5u);
  EXPECT_EQ(DisplayWidth(u"E\u0301tage"), 5u) << "a combining accent takes no cell";
  EXPECT_EQ(DisplayWidth(u"\u4e8c\u968e"), 4u) << "wide characters take two";
  EXPECT_EQ(DisplayWidth(u"\U0001D400"), 1u) << "one character from a surrogate pair";
}

// Rows line up whatever the printer's name is written in.
TEST_F(QvctlTest, StatusColumnsStayAlignedBeyondAscii) {
  uint8_t record[108] = {};
  // The last name has seven wide characters: 14 cells, but 21 bytes in UTF-8 and 7 units in
  // UTF-16. Padding by either length would shift its code column.
  for (const char16_t* name :
       {u"Desk", u"\u00c9tage \u00e9t\u00e9", u"\u4e8c\u968e\u306e\u30d7\u30ea\u30f3\u30bf"})
    m_fake.registry.SetValueAt(HkeyLocalMachine(), kStatusDatabasePath, name, kRegBinary, record,
                               sizeof record);
  ASSERT_EQ(Run({u"status"}), kQvctlOk);
  const std::string out = m_fake.console.Stdout();
  std::vector<size_t> codeCells;
  for (size_t at = out.find("Printer"); at != std::string::npos && at < out.size();) {
    const size_t end = out.find('\n', at);
    const std::string line = out.substr(at, end - at);
    // Rows are measured up to their code and the head up to "Code", since the head contains no
    // 0x00.
    const size_t code = line.find(line.rfind("0x00") != std::string::npos ? "0x00" : "Code");
    // Cells before the code column: UTF-8 bytes less continuation bytes,
    // plus one more for each wide character (three bytes beginning 0xE4 to 0xE9).
    size_t cells = 0;
    for (size_t i = 0; i < code; ++i) {
      const unsigned char b = static_cast<unsigned char>(line[i]);
      // U+00C9 is the bytes C3 89 and counts one cell; U+306E is E3 81 AE and counts two. Kana
      // like this one are why the range has to start at 0xE3.
      if ((b & 0xC0) != 0x80) cells += (b >= 0xE3 && b <= 0xE9) ? 2 : 1;
    }
    codeCells.push_back(cells);
    if (end == std::string::npos) break;
    at = end + 1;
  }
  ASSERT_EQ(codeCells.size(), 4u) << out;
  for (size_t cells : codeCells) EXPECT_EQ(cells, codeCells[0]) << out;
}

TEST_F(QvctlTest, StatusShowsEveryRecordWithItsPortAndCodeName) {
  PrinterInfo printer;
  printer.printerName = u"Office";
  printer.portName = u"USB001";
  m_fake.spooler.AddPrinter(printer);
  uint8_t record[108] = {};
  // No health record exists in this test, so the code is shown by its name. With a USB module
  // error in the health record the same code reads "reader module not loaded".
  record[9] = 0xCE;
  m_fake.registry.SetValueAt(HkeyLocalMachine(), kStatusDatabasePath, u"Office", kRegBinary, record,
                             sizeof record);
  m_fake.registry.SetDwordAt(HkeyLocalMachine(), PrinterKeyPath(u"Office"), kWatchingValue, 1);
  ASSERT_EQ(Run({u"status"}), kQvctlOk);
  const std::string out = m_fake.console.Stdout();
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
  // A manager that refuses is told apart from a service that is not there: access denied, error 5,
  // must read as unknown, because it says nothing about whether the service is installed.
  const Case cases[] = {
      {"not installed", false, kSuccess, "Service qvNADB: not installed\n"},
      {"installed, never started", true, kSuccess, "Service qvNADB: stopped\n"},
      {"manager refuses", true, kErrorAccessDenied, "Service qvNADB: unknown (error 5)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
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
    // A refusing manager does not fail the command; the printer table comes from the registry and
    // can still be shown.
    EXPECT_EQ(QvctlMain(world.platform, {u"status"}), kQvctlOk);
    const std::string out = world.fake.console.Stdout();
    // rfind with position 0 can match only at the very start, so the service line has to be the
    // first thing printed.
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
  // The bytes of a DWORD are stored lowest first, so 2, 0, 0, 0 reads as 2. The two-byte value
  // also has the type REG_DWORD and is told apart by its length alone.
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
    // The printer's key exists in each case, so "no value" tests a missing value and not a missing
    // key.
    world.fake.registry.CreateKeyPath(HkeyLocalMachine(), PrinterKeyPath(u"Desk"));
    if (!c.bytes.empty()) {
      world.fake.registry.SetValueAt(HkeyLocalMachine(), PrinterKeyPath(u"Desk"), kWatchingValue,
                                     kRegDword, c.bytes.data(), c.bytes.size());
    }
    ASSERT_EQ(QvctlMain(world.platform, {u"status"}), kQvctlOk);
    const std::string out = world.fake.console.Stdout();
    const size_t row = out.find("Desk");
    ASSERT_NE(row, std::string::npos) << out;
    // The cut keeps the line break, and the row ends with the flag because this record has no
    // condition to show. The blank at the front of the expected text makes it the whole flag: a
    // row ending in "12" would not match " 2".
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
  // ServiceProgramMain does not return while the service runs, so it needs a thread of its own
  // while the test sends commands.
  std::thread service([this] {
    char program[] = "qvNADB.exe";
    char* argv[] = {program, nullptr};
    EXPECT_EQ(ServiceProgramMain(m_world.platform, 1, argv), 0);
  });
  // qvctl refuses community and control until the manager reports the service as running, so the
  // commands have to wait for this state.
  ASSERT_TRUE(m_fake.services.WaitForState(kServiceRunning));

  EXPECT_EQ(Run({u"community", u"public"}), kQvctlOk);
  EXPECT_EQ(Run({u"control", u"200"}), kQvctlOk);
  m_fake.services.QueueControl(kServiceControlStop);
  // After the join the service has finished its work, so the registry and the list of controls can
  // be read without a race.
  service.join();

  EXPECT_EQ(m_fake.registry.GetStringAt(HkeyLocalMachine(), kProductKeyPath, kCommunityNameValue),
            u"public");
  const auto delivered = m_fake.services.DeliveredControls();
  // The name "public" takes the first fifteen codes, beginning with 0xF0, and the single 200
  // follows as the sixteenth at index 15. The size is only a lower bound because a stop is queued
  // after them.
  ASSERT_GE(delivered.size(), 16u);
  EXPECT_EQ(delivered[0], 0xF0u);
  EXPECT_EQ(delivered[15], 200u);
}

// The whole road of the health: the service runs without its reader
// modules; status names them; after "Quit" the worker is gone and a
// command is refused.
TEST_F(QvctlTest, HealthOfTheRunningServiceWithoutModulesAndAfterQuit) {
  Install();
  m_fake.registry.CreateKeyPath(HkeyLocalMachine(), kProductKeyPath);
  m_fake.modules.SetProgramPath(u"C:\\qv\\qvNADB.exe");
  std::thread service([this] {
    char program[] = "qvNADB.exe";
    char* argv[] = {program, nullptr};
    EXPECT_EQ(ServiceProgramMain(m_world.platform, 1, argv), 0);
  });
  ASSERT_TRUE(m_fake.services.WaitForState(kServiceRunning));
  // The running state alone is not enough: this holds the test until a thread is blocked waiting
  // on the registry, so that status is not asked too early in the start.
  ASSERT_TRUE(m_fake.registry.AwaitBlockedWaiters(1, std::chrono::seconds(10))) << m_world.Dump();

  EXPECT_EQ(Run({u"status"}), kQvctlOk);
  EXPECT_NE(m_fake.console.Stdout().find("qvksmnet.dll: not loaded (error 126)"), std::string::npos)
      << m_fake.console.Stdout();

  EXPECT_EQ(Run({u"queue", u"Quit", u"--force"}), kQvctlOk);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The worker ends on another thread, possibly after qvctl has returned, so the test polls the
  // health record. An absent value also differs from 0 and keeps the loop going; the deadline
  // turns an endless wait into a failure.
  while (m_fake.registry.GetDwordAt(HkeyLocalMachine(), kHealthKeyPath, kHealthQueueWorkerValue) !=
         0u) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << m_world.Dump();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // The service itself is still running here and only its worker is gone. The refused command must
  // leave no value in the queue, which the check below confirms.
  EXPECT_EQ(Run({u"queue", u"AutoRun"}), kQvctlNotReady);
  EXPECT_NE(m_fake.console.Stdout().find("no queue worker is running"), std::string::npos);
  EXPECT_EQ(m_fake.registry.GetValueAt(HkeyLocalMachine(), kMessageQueuePath, u"AutoRun"),
            std::nullopt);
  m_fake.services.QueueControl(kServiceControlStop);
  service.join();
}

// Every value of the status database is a row: one of another size or
// type says so instead of vanishing or passing for a record.
TEST_F(QvctlTest, StatusShowsEveryValueOfAnUnexpectedSizeOrTypeAsSuch) {
  struct Case {
    std::u16string printer;
    uint32_t type;
    size_t size;
    const char* says;
  };
  // Text has the right size, 108 bytes, but the wrong type, so both properties must be checked.
  // Record is a proper one and shows its code as usual among the others.
  const Case cases[] = {
      {u"Large", kRegBinary, 200, "unexpected size (200 bytes)"},
      {u"Short", kRegBinary, 50, "unexpected size (50 bytes)"},
      {u"Empty", kRegBinary, 0, "unexpected size (0 bytes)"},
      {u"Text", kRegSz, 108, "unexpected type (REG_SZ, 108 bytes)"},
      {u"Record", kRegBinary, 108, "0x00"},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> data(c.size, 0);
    m_fake.registry.SetValueAt(HkeyLocalMachine(), kStatusDatabasePath, c.printer, c.type,
                               data.data(), data.size());
  }
  ASSERT_EQ(Run({u"status"}), kQvctlOk);
  const std::string out = m_fake.console.Stdout();
  for (const Case& c : cases) {
    const std::string name(c.printer.begin(), c.printer.end());
    // The line break before the name and the blank after it tie the match to the start of a row,
    // so the same word inside another line is not taken for it.
    const size_t row = out.find("\n" + name + " ");
    ASSERT_NE(row, std::string::npos) << name << "\n" << out;
    const std::string line = out.substr(row + 1, out.find('\n', row + 1) - row - 1);
    EXPECT_NE(line.find(c.says), std::string::npos) << line;
  }
}

// A status database that goes away while it is listed answers every index
// with "key deleted": the listing stops at the first such answer and says
// why.
TEST_F(QvctlTest, StatusStopsListingAtAFailureAndSaysSo) {
  const uint8_t record[108] = {};
  m_fake.registry.SetValueAt(HkeyLocalMachine(), kStatusDatabasePath, u"Office", kRegBinary, record,
                             sizeof record);
  const std::u16string database = std::u16string(u"HKLM\\") + kStatusDatabasePath;
  // Enough failures that a listing that goes on past them shows.
  m_fake.registry.Failures().Fail("EnumValue", database, kErrorKeyDeleted, 1000);
  // A listing cut short fails the command, unlike the odd values in the test above, which leave
  // the exit code at success.
  EXPECT_EQ(Run({u"status"}), kQvctlFailed);
  EXPECT_NE(m_fake.console.Stdout().find("could not be listed further (error 1018)"),
            std::string::npos)
      << m_fake.console.Stdout();
  size_t listings = 0;
  // Only calls on the database key are counted, so that listing the values of another key would
  // not disturb the result.
  for (const auto& call : m_fake.registry.CallsOf("EnumValue"))
    listings += call.subject == database;
  EXPECT_EQ(listings, 1u);
  EXPECT_EQ(m_fake.registry.OpenHandleCount(), 0u);
}

TEST(VisibleText, ControlsAndReorderingCharactersAreWrittenOut) {
  struct Case {
    std::u16string text;
    std::u16string shown;
  };
  const Case cases[] = {
      {u"Office", u"Office"},
      {u"\u00c9tage \u4e8c\u968e \U0001D400", u"\u00c9tage \u4e8c\u968e \U0001D400"},
      {u"Evil\x1b[2J", u"Evil\\x1B[2J"},
      {u"a\rb\nc\td", u"a\\x0Db\\x0Ac\\x09d"},
      {std::u16string(u"a\0b", 3), u"a\\x00b"},
      {u"bell\x07 del\x7f csi\x9b", u"bell\\x07 del\\x7F csi\\x9B"},
      {u"abc\u202edcba", u"abc\\u202Edcba"},
      {u"line\u2028sep", u"line\\u2028sep"},
      {u"lone \xd800 surrogate", u"lone \\uD800 surrogate"},
  };
  for (const Case& c : cases) EXPECT_EQ(VisibleText(c.text), c.shown);
}

// Nothing read from the registry or the spooler reaches the console raw.
TEST(QvctlHealth, StatusWritesOutControlCharactersFromTheRegistry) {
  World world;
  RunningService running(world);
  const uint64_t now = world.fake.clock.GetUtcMilliseconds();
  WriteHealth(world, now, [](HealthRecord& r) {
    r.version = u"1.123\x1b]0;owned\x07";
    r.netMissing = u"Net\x1b[31mRead";
  });
  PrinterInfo printer;
  printer.printerName = u"Evil\x1b[2J\r";
  // Split in two because a hex escape takes in every hex digit that follows: in one piece, \x9b
  // would swallow the 001.
  printer.portName =
      u"USB\x9b"
      u"001";
  world.fake.spooler.AddPrinter(printer);
  uint8_t record[108] = {};
  world.fake.registry.SetValueAt(HkeyLocalMachine(), kStatusDatabasePath, printer.printerName,
                                 kRegBinary, record, sizeof record);
  ASSERT_EQ(QvctlMain(world.platform, {u"status"}), kQvctlOk);
  const std::string out = world.fake.console.Stdout();
  // The line feed is not among these because the output uses it to end its own lines.
  for (char raw : {'\x1b', '\x07', '\r'}) EXPECT_EQ(out.find(raw), std::string::npos) << out;
  // U+009B introduces a terminal sequence just as escape followed by "[" does. In UTF-8 it is the
  // two bytes C2 9B, so a search for the escape character alone would miss it.
  EXPECT_EQ(out.find("\xc2\x9b"), std::string::npos) << "C1 control in UTF-8";
  for (const char* shown :
       {"Evil\\x1B[2J\\x0D", "USB\\x9B001", "1.123\\x1B]0;owned\\x07", "Net\\x1B[31mRead"})
    EXPECT_NE(out.find(shown), std::string::npos) << shown << "\n" << out;
}

// The health record's times are read back exactly as the writer writes
// them, and nothing else is taken for a time.
TEST(ParseUtcTime, AcceptsExactlyWhatFormatUtcTimeWrites) {
  // Round trip across leap days, month ends and the century rules.
  for (const char16_t* text :
       {u"1970-01-01T00:00:00.000Z", u"2024-02-29T23:59:59.999Z", u"2000-02-29T12:00:00.000Z",
        u"2026-12-31T21:10:09.123Z", u"2026-04-30T00:00:00.000Z", u"9999-12-31T23:59:59.999Z"}) {
    uint64_t utc = 0;
    ASSERT_TRUE(ParseUtcTime(text, &utc)) << std::string(text, text + 24);
    EXPECT_EQ(FormatUtcTime(utc), text);
  }
  // About two thousand times from 1970 to late 2009. The step of seven days plus 1 h 2 min 3.004 s
  // moves the hour, minute, second and millisecond along with the date, so the fields are tried in
  // many combinations.
  for (uint64_t utc = 0; utc < 40ull * 365 * 86400000; utc += 86400000ull * 7 + 3723004)
    ASSERT_EQ(
        [&] {
          // A failed parse yields ~0, which no time in this loop equals, so it shows up as a
          // mismatch.
          uint64_t back = 0;
          return ParseUtcTime(FormatUtcTime(utc), &back) ? back : ~0ull;
        }(),
        utc);
  // 2100 is no leap year, being divisible by 100 but not by 400, whereas 2000 is one and is
  // accepted above. The last four texts name valid moments but in a form the writer does not use:
  // a blank for the T, no Z, no milliseconds, a blank in front.
  for (const char16_t* text :
       {u"2026-02-31T00:00:00.000Z", u"2026-02-29T00:00:00.000Z", u"2100-02-29T00:00:00.000Z",
        u"2026-04-31T00:00:00.000Z", u"2026-00-10T00:00:00.000Z", u"2026-13-10T00:00:00.000Z",
        u"2026-01-00T00:00:00.000Z", u"2026-01-01T24:00:00.000Z", u"2026-01-01T00:60:00.000Z",
        u"2026-01-01T00:00:60.000Z", u"1969-12-31T23:59:59.999Z", u"2026-01-01 00:00:00.000Z",
        u"2026-01-01T00:00:00.000", u"2026-01-01T00:00:00Z", u" 2026-01-01T00:00:00.000Z"}) {
    // 42 serves as a mark: a refused text must leave the caller's value untouched.
    uint64_t utc = 42;
    EXPECT_FALSE(ParseUtcTime(text, &utc)) << std::string(text, text + 24);
    EXPECT_EQ(utc, 42u);
  }
}

// qvctl's "Quit" guard and the worker take the same names for "Quit": the
// registry's rule, not the user's locale.
TEST(QvctlHealth, TheQuitGuardTakesTheNamesTheWorkerTakesForQuit) {
  // A comparison by language rules could skip the soft hyphen U+00AD or the joiner U+200D, or take
  // U+0130 and U+0131 for the letter i. Here such names are not "Quit", so they are posted without
  // --force under the name as typed, while "qUIT" is held back.
  const struct {
    std::u16string name;
    bool guarded;
  } cases[] = {{u"qUIT", true},
               {u"Qu\u00ADit", false},
               {u"QU\u0130T", false},
               {u"qu\u0131t", false},
               {u"Quit\u200D", false}};
  for (const auto& c : cases) {
    World world;
    RunningService running(world);
    world.fake.registry.CreateKeyPath(HkeyLocalMachine(), kMessageQueuePath);
    WriteHealth(world, world.fake.clock.GetUtcMilliseconds(), nullptr);
    EXPECT_EQ(IsQueueCommand(c.name, kQuitCommand), c.guarded);
    EXPECT_EQ(QvctlMain(world.platform, {u"queue", c.name}), c.guarded ? kQvctlUsage : kQvctlOk);
    EXPECT_EQ(
        world.fake.registry.GetValueAt(HkeyLocalMachine(), kMessageQueuePath, c.name).has_value(),
        !c.guarded);
  }
}

}  // namespace
}  // namespace qv
