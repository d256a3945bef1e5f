// The service's health record as the running program writes it, over the
// doubles: each fact as the service's components give it, the record read
// back with the tools' reader, what a pass costs in registry writes, the
// key's security, and that a failed write changes nothing else. The program
// is wired as it wires itself (ServiceProgramMain); tests act and look
// inside a pass's enumeration, where the record of the pass before it is
// complete.
#include "status/service_health.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <map>
#include <string>
#include <vector>

#include "channels/message_queue.h"
#include "common/registry_paths.h"
#include "common/service_health_layout.h"
#include "platform/modules.h"
#include "shared/service_health_record.h"
#include "tests/status/program_harness.h"

namespace qv {
namespace {

using namespace std::chrono_literals;

constexpr char16_t kProgramDir[] = u"C:\\Program Files\\TallyLantern\\";
const std::u16string kHealthFullPath = std::u16string(u"HKLM\\") + kHealthKeyPath;

int32_t NetRead(const char*, const char*, uint8_t*) { return 0; }
int32_t UsbRead(const char16_t*, const char16_t*, uint8_t*) { return 0; }
uint8_t UsbLink(const char16_t*, uintptr_t, uintptr_t, char16_t*, uint64_t) { return 0; }

class ServiceHealthTest : public ::testing::Test {
 protected:
  ServiceHealthTest() : m_world(10s) {
    registry.SetDescriptorCapture([this](const void* d) {
      std::u16string text;
      (void)fake.security.DescriptorToString(
          static_cast<SecurityDescriptorHandle>(const_cast<void*>(d)),
          kOwnerSecurityInformation | kDaclSecurityInformation, &text);
      return text;
    });
  }

  void Start() {
    m_program = std::async(std::launch::async, [this] {
      char arg0[] = "qvNADB.exe";
      char* argv[] = {arg0, nullptr};
      return ServiceProgramMain(m_world.world.platform, 1, argv);
    });
  }
  // Stops the service inside pass n and waits for the program; the stop
  // waits for an idle queue worker unless workerEnded.
  void RunUntilPass(int n, std::function<void(int pass)> during = nullptr,
                    bool workerEnded = false) {
    spooler.onPass = [this, n, during, workerEnded](int pass) {
      if (during) during(pass);
      if (pass == n) RequestStop(fake.services, workerEnded ? nullptr : &registry);
    };
    Start();
    ASSERT_EQ(m_program.wait_for(10s), std::future_status::ready) << m_world.world.Dump();
    fake.sync.WaitForWorkItems();
    EXPECT_EQ(m_program.get(), 0);
  }
  HealthRecord Health() { return ReadHealthRecord(registry, fake.clock); }

  ServiceWorld m_world;
  FakePlatform& fake = m_world.world.fake;
  FakeRegistry& registry = fake.registry;
  TimedSpooler& spooler = m_world.spooler;

 private:
  std::future<int> m_program;
};

// Each module: loaded or not with the load's error, and the functions it lacks.
TEST_F(ServiceHealthTest, ReaderModulesWithTheLoadErrorOrTheMissingFunctions) {
  void* const net = reinterpret_cast<void*>(&NetRead);
  void* const usb = reinterpret_cast<void*>(&UsbRead);
  void* const link = reinterpret_cast<void*>(&UsbLink);
  struct Case {
    const char* what;
    bool present;
    std::map<std::string, void*> netExports, usbExports;
    uint32_t netError, usbError;
    const char16_t* netMissing;
    const char16_t* usbMissing;
  };
  const Case cases[] = {
      {"both whole",
       true,
       {{"NetworkReadStatus", net}},
       {{"USBReadStatusDir", usb}, {"USBGetSymbolicNameByPortEx", link}},
       0,
       0,
       u"",
       u""},
      {"neither present", false, {}, {}, kErrorModNotFound, kErrorModNotFound, u"", u""},
      {"functions missing",
       true,
       {{"networkreadstatus", net}},
       {},
       0,
       0,
       u"NetworkReadStatus",
       u"USBReadStatusDir, USBGetSymbolicNameByPortEx"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ServiceWorld sw(10s);
    if (c.present) {
      sw.world.fake.modules.AddModule(std::u16string(kProgramDir) + u"qvksmnet.dll", c.netExports);
      sw.world.fake.modules.AddModule(std::u16string(kProgramDir) + u"qvksmusb.dll", c.usbExports);
    }
    sw.spooler.onPass = [&](int pass) {
      if (pass == 2) RequestStop(sw.world.fake.services, &sw.world.fake.registry);
    };
    char arg0[] = "qvNADB.exe";
    char* argv[] = {arg0, nullptr};
    EXPECT_EQ(ServiceProgramMain(sw.world.platform, 1, argv), 0);
    sw.world.fake.sync.WaitForWorkItems();
    const HealthRecord h = ReadHealthRecord(sw.world.fake.registry, sw.world.fake.clock);
    EXPECT_TRUE(h.consistent);
    EXPECT_EQ(h.netError, c.netError);
    EXPECT_EQ(h.usbError, c.usbError);
    EXPECT_EQ(h.netMissing, c.netMissing);
    EXPECT_EQ(h.usbMissing, c.usbMissing);
    EXPECT_EQ(h.netRefused, u"");
    EXPECT_EQ(sw.world.fake.registry.OpenHandleCount(), 0u);
  }
}

// What the pass saw, when it ended and how long it took, the community
// name's source (never the name), the start time and the version.
TEST_F(ServiceHealthTest, PassCountsTimesCommunitySourceAndVersion) {
  spooler.AddPrinter({u"Office", u"USB001", u"Quenvar Lindwell 7260N"});
  spooler.AddPrinter({u"Plotter", u"LPT1:", u"Some Other Driver"});
  spooler.AddPort({u"USB001", u"Dynamic Print Monitor"});
  fake.clock.SetUtcMilliseconds(1781614209123ull);  // 2026-06-16T12:50:09.123Z
  spooler.passDurations = {9000, 5};                // a long first pass
  std::map<int, HealthRecord> seen;
  // The name is read as a pass begins: a change in pass n shows in the
  // record of pass n + 1, read in pass n + 2.
  RunUntilPass(6, [&](int pass) {
    seen[pass] = Health();
    if (pass == 2)
      registry.SetStringAt(HkeyLocalMachine(), kProductKeyPath, kCommunityNameValue, u"s3cret");
    // A malformed stored name falls back to the default, and says so.
    if (pass == 4)
      registry.SetValueAt(HkeyLocalMachine(), kProductKeyPath, kCommunityNameValue, kRegBinary,
                          "ab", 2);
  });
  const HealthRecord& first = seen[2];
  ASSERT_TRUE(first.present);
  EXPECT_EQ(first.started, 1781614209123ull);
  EXPECT_EQ(first.lastPass, 1781614209123ull + 9000);
  EXPECT_EQ(first.lastPassMs, 9000u);
  EXPECT_EQ(first.enumerated, 2u);
  EXPECT_EQ(first.supported, 1u);
  EXPECT_EQ(first.stored, 1u);
  EXPECT_EQ(first.community, kHealthCommunityDefault);
  EXPECT_EQ(first.version, ServiceVersion());
  EXPECT_NE(std::u16string(ServiceVersion()).find(u'.'), std::u16string::npos);
  EXPECT_EQ(seen[4].community, kHealthCommunityStored);
  EXPECT_EQ(seen[4].started, first.started) << "one start for the service's life";
  EXPECT_EQ(seen[6].community, kHealthCommunityDefault);
  EXPECT_EQ(registry.Dump().find("s3cret"), std::string::npos)
      << "the name never reaches the record";
}

TEST_F(ServiceHealthTest, QueueWorkerRunningItsLastCommandAndItsEnd) {
  std::map<int, HealthRecord> seen;
  uint64_t commandUtc = 0, quitUtc = 0;
  RunUntilPass(
      4,
      [&](int pass) {
        seen[pass] = Health();
        if (pass == 2) {
          AwaitWorkerIdle(registry);
          commandUtc = fake.clock.GetUtcMilliseconds();
          ASSERT_TRUE(PostQueueValue(registry, kAutoRunCommand, nullptr, 0, false));
          // The worker acts and waits again.
          const auto deadline = std::chrono::steady_clock::now() + 10s;
          while (registry.GetValueAt(HkeyLocalMachine(), kMessageQueuePath, kAutoRunCommand))
            ASSERT_LT(std::chrono::steady_clock::now(), deadline);
          AwaitWorkerIdle(registry);
        }
        if (pass == 3) {
          quitUtc = fake.clock.GetUtcMilliseconds();
          ASSERT_TRUE(PostQueueValue(registry, kQuitCommand, nullptr, 0, false));
          const auto deadline = std::chrono::steady_clock::now() + 10s;
          while (registry.GetValueAt(HkeyLocalMachine(), kMessageQueuePath, kQuitCommand))
            ASSERT_LT(std::chrono::steady_clock::now(), deadline);
          fake.sync.WaitForWorkItems();
        }
      },
      /*workerEnded=*/true);
  EXPECT_EQ(seen[2].worker, 1u);
  EXPECT_FALSE(seen[2].lastCommand) << "no command yet";
  EXPECT_EQ(seen[3].worker, 1u);
  EXPECT_EQ(seen[3].lastCommand, commandUtc);
  EXPECT_EQ(seen[4].worker, 0u) << "the worker has ended";
  EXPECT_EQ(seen[4].lastCommand, quitUtc) << "\"Quit\" was its last command";
}

// A pass costs the health key's opening and the values that changed (the
// pass's time and duration) with the sequence around them; the key gets
// its protected list with the first write; a key deleted meanwhile is
// written whole again.
TEST_F(ServiceHealthTest, APassWritesOnlyWhatChangedUnderTheKeysOwnList) {
  spooler.passDurations = {1000, 1100, 1200, 1300};
  std::map<int, size_t> healthWrites;
  RunUntilPass(4, [&](int pass) {
    size_t writes = 0;
    for (const auto& call : registry.CallsOf("SetValue"))
      writes += call.subject.rfind(kHealthFullPath, 0) == 0 ? 1 : 0;
    healthWrites[pass] = writes;
    registry.ClearCalls();
    if (pass == 3) {
      ScopedKey product(registry);
      ASSERT_EQ(registry.OpenKey(HkeyLocalMachine(), kProductKeyPath, kKeyAllAccess, product.put()),
                kSuccess);
      ASSERT_EQ(registry.DeleteTree(product.get(), kHealthKeyName), kSuccess);
    }
  });
  EXPECT_EQ(healthWrites[3], 4u) << "sequence, LastPass, LastPassMs, sequence";
  EXPECT_EQ(healthWrites[4], 22u)
      << "a key made anew: all 20 facts with the sequence before and after";
  auto security = registry.SecurityAt(HkeyLocalMachine(), kHealthKeyPath);
  ASSERT_TRUE(security) << registry.Dump();
  EXPECT_EQ(security->captured, kHealthKeySecurity);
  EXPECT_EQ(Health().version, ServiceVersion());
}

// One opening of the product key serves a pass: the community name is read
// and the health key reached through the same handle.
TEST_F(ServiceHealthTest, APassOpensTheProductKeyOnce) {
  registry.SetStringAt(HkeyLocalMachine(), kProductKeyPath, kCommunityNameValue, u"s3cret");
  const std::u16string product = std::u16string(u"HKLM\\") + kProductKeyPath;
  std::vector<FakeCall> opens;
  RunUntilPass(3, [&](int pass) {
    if (pass == 2) registry.ClearCalls();
    if (pass == 3)
      for (const FakeCall& call : registry.CallsOf("OpenKey"))
        if (call.subject == product) opens.push_back(call);
  });
  ASSERT_EQ(opens.size(), 1u) << "from one pass's community name to the next one's\n"
                              << registry.Dump();
  EXPECT_EQ(opens[0].access, kKeyRead | kKeyCreateSubKey);
  const HealthRecord h = Health();
  EXPECT_EQ(h.community, kHealthCommunityStored);
  EXPECT_TRUE(h.consistent);
  EXPECT_EQ(registry.OpenHandleCount(), 0u) << registry.Dump();
}

// A write that fails leaves the rest as it was and the record marked
// unsettled; the next pass's write is whole again.
TEST_F(ServiceHealthTest, AFailedWriteChangesNothingElse) {
  std::map<int, HealthRecord> seen;
  size_t wholeWrites = 0;
  RunUntilPass(4, [&](int pass) {
    seen[pass] = Health();
    if (pass == 2)
      registry.Failures().Fail("SetValue", kHealthFullPath + u"\\" + kHealthLastPassValue,
                               kErrorAccessDenied, 1);
    if (pass == 3) registry.ClearCalls();
    if (pass == 4) wholeWrites = registry.CallsOf("SetKeySecurity").size();
  });
  EXPECT_TRUE(seen[2].consistent);
  EXPECT_FALSE(seen[3].consistent) << "the failed write is not taken for a whole one";
  EXPECT_TRUE(seen[4].consistent);
  EXPECT_EQ(wholeWrites, 1u);
  EXPECT_EQ(registry.SubkeyNamesAt(HkeyLocalMachine(), kProductKeyPath).size(), 2u)
      << "Health and MQ: nothing else\n"
      << registry.Dump();
}

// A program folder that every user may write: neither reader module is
// loaded, the clean-up batch file is not started at the stop, the record
// names why, and the event log says it once, as the service starts. In a
// folder of the administrators only, a module that users may write is
// refused alone; the others load, their own dependencies looked for beside
// them and in the system folder only, after the program has limited every
// other load to the system folder.
TEST_F(ServiceHealthTest, FilesOthersMayWriteAreRefusedAndNamed) {
  constexpr char16_t kAdmins[] = u"S-1-5-32-544";
  ObjectSecurity adminsOnly;
  adminsOnly.owner = kAdmins;
  adminsOnly.dacl = {{true, 0, 0x1F01FF, u"S-1-5-18"},
                     {true, 0, 0x1F01FF, kAdmins},
                     {true, 0, 0x1200A9, u"S-1-5-32-545"}};
  ObjectSecurity usersModify = adminsOnly;
  usersModify.dacl.push_back({true, 0x10, 0x1301BF, u"S-1-5-11"});
  const std::u16string dir = kProgramDir;
  const std::u16string folder = dir.substr(0, dir.size() - 1);
  void* const net = reinterpret_cast<void*>(&NetRead);
  void* const usb = reinterpret_cast<void*>(&UsbRead);
  auto& modules = fake.modules;
  modules.AddModule(dir + u"qvksmnet.dll", {{"NetworkReadStatus", net}});
  modules.AddModule(dir + u"qvksmusb.dll", {{"USBReadStatusDir", usb}});
  fake.shell.AddFile(dir + u"qvksmDel1.bat");

  // The folder users may write.
  fake.security.SetFileSecurity(folder, usersModify);
  RunUntilPass(2);
  HealthRecord h = Health();
  const std::u16string why = dir + u" may be written by S-1-5-11";
  EXPECT_EQ(h.netRefused, why);
  EXPECT_EQ(h.usbRefused, why);
  EXPECT_EQ(h.batchRefused, why);
  EXPECT_EQ(h.netError, kErrorAccessDenied);
  EXPECT_TRUE(modules.LoadAttempts().empty()) << "nothing refused is ever loaded";
  EXPECT_TRUE(fake.shell.ShellExecuteCalls().empty()) << "nor started";
  size_t refusals = 0;
  for (const auto& e : fake.eventLog.Events()) {
    if (e.id != kEventFileRefused) continue;
    ++refusals;
    EXPECT_EQ(e.type, kEventlogErrorType);
    ASSERT_EQ(e.strings.size(), 1u);
    EXPECT_EQ(e.strings[0], why);
  }
  EXPECT_EQ(refusals, 3u) << "each file once";
  EXPECT_EQ(modules.DefaultDllDirectories(), std::vector<uint32_t>{kLoadLibrarySearchSystem32});
}

TEST_F(ServiceHealthTest, AModuleOthersMayWriteIsRefusedAloneInAFolderOfTheAdministrators) {
  constexpr char16_t kAdmins[] = u"S-1-5-32-544";
  ObjectSecurity adminsOnly;
  adminsOnly.owner = kAdmins;
  adminsOnly.dacl = {{true, 0, 0x1F01FF, u"S-1-5-18"}, {true, 0, 0x1F01FF, kAdmins}};
  ObjectSecurity usersWrite = adminsOnly;
  usersWrite.dacl.push_back({true, 0, 0x2, u"S-1-5-32-545"});
  const std::u16string dir = kProgramDir;
  auto& modules = fake.modules;
  modules.AddModule(dir + u"qvksmnet.dll",
                    {{"NetworkReadStatus", reinterpret_cast<void*>(&NetRead)}});
  modules.AddModule(dir + u"qvksmusb.dll",
                    {{"USBReadStatusDir", reinterpret_cast<void*>(&UsbRead)}});
  fake.security.SetFileSecurity(dir.substr(0, dir.size() - 1), adminsOnly);
  fake.security.SetFileSecurity(dir + u"qvksmnet.dll", adminsOnly);
  fake.security.SetFileSecurity(dir + u"qvksmusb.dll", usersWrite);
  fake.shell.AddFile(dir + u"qvksmDel1.bat");
  fake.security.SetFileSecurity(dir + u"qvksmDel1.bat", adminsOnly);
  RunUntilPass(2);
  const HealthRecord h = Health();
  EXPECT_EQ(h.netRefused, u"");
  EXPECT_EQ(h.netError, 0u);
  EXPECT_EQ(h.usbRefused, dir + u"qvksmusb.dll may be written by S-1-5-32-545");
  EXPECT_EQ(h.batchRefused, u"");
  EXPECT_EQ(modules.LoadAttempts(), std::vector<std::u16string>{dir + u"qvksmnet.dll"});
  EXPECT_EQ(modules.LoadSearchFlags(),
            std::vector<uint32_t>{kLoadLibrarySearchDllLoadDir | kLoadLibrarySearchSystem32});
  ASSERT_EQ(fake.shell.ShellExecuteCalls().size(), 1u) << "the batch file is the administrators'";
}

// The service's own program, its folder and the folder's parent, checked as
// the service starts: what others may change or take away is named in the
// record and said once as a warning, and the service runs on (its passes
// go on, its reader modules load). Safe ones say nothing.
TEST(ServiceProgramSafety, AnUnsafeProgramOrFolderIsAWarningInTheRecordAndTheLog) {
  constexpr char16_t kAdmins[] = u"S-1-5-32-544";
  constexpr char16_t kUser[] = u"S-1-5-21-1-2-3-1001";
  ObjectSecurity adminsOnly;
  adminsOnly.owner = kAdmins;
  adminsOnly.dacl = {{true, 0, 0x1F01FF, u"S-1-5-18"},
                     {true, 0, 0x1F01FF, kAdmins},
                     {true, 0, 0x1200A9, u"S-1-5-32-545"}};
  ObjectSecurity userOwned = adminsOnly;
  userOwned.owner = kUser;
  ObjectSecurity usersDeleteChildren = adminsOnly;
  usersDeleteChildren.dacl.push_back({true, 0, 0x40, u"S-1-5-32-545"});
  const std::u16string dir = kProgramDir;
  const std::u16string folder = dir.substr(0, dir.size() - 1);
  struct Case {
    const char* what;
    ObjectSecurity parent, folder, program;
    std::u16string why;
  };
  const Case cases[] = {
      {"the administrators' alone", adminsOnly, adminsOnly, adminsOnly, u""},
      {"a folder a user made beforehand", adminsOnly, userOwned, adminsOnly,
       dir + u" may be written by S-1-5-21-1-2-3-1001"},
      {"a program file a user owns", adminsOnly, adminsOnly, userOwned,
       std::u16string(kProgramPath) + u" may be written by S-1-5-21-1-2-3-1001"},
      {"a parent whose children users may delete", usersDeleteChildren, adminsOnly, adminsOnly,
       u"C:\\Program Files lets S-1-5-32-545 take the program's folder away (delete child)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ServiceWorld sw(10s);
    FakePlatform& f = sw.world.fake;
    f.modules.AddModule(dir + u"qvksmnet.dll",
                        {{"NetworkReadStatus", reinterpret_cast<void*>(&NetRead)}});
    f.security.SetFileSecurity(u"C:\\Program Files", c.parent);
    f.security.SetFileSecurity(folder, c.folder);
    f.security.SetFileSecurity(kProgramPath, c.program);
    f.security.SetFileSecurity(dir + u"qvksmnet.dll", adminsOnly);
    sw.spooler.onPass = [&](int pass) {
      if (pass == 3) RequestStop(f.services, &f.registry);
    };
    char arg0[] = "qvNADB.exe";
    char* argv[] = {arg0, nullptr};
    EXPECT_EQ(ServiceProgramMain(sw.world.platform, 1, argv), 0);
    f.sync.WaitForWorkItems();
    const HealthRecord h = ReadHealthRecord(f.registry, f.clock);
    EXPECT_EQ(h.programUnsafe, c.why);
    EXPECT_EQ(sw.spooler.Passes(), 3) << "the service ran on";
    size_t warnings = 0;
    for (const auto& e : f.eventLog.Events()) {
      if (e.id != kEventProgramUnsafe) continue;
      ++warnings;
      EXPECT_EQ(e.type, kEventlogWarningType);
      ASSERT_EQ(e.strings.size(), 1u);
      EXPECT_EQ(e.strings[0], c.why);
    }
    EXPECT_EQ(warnings, c.why.empty() ? 0u : 1u);
    // A folder a user owns also keeps the reader modules out; otherwise they load.
    EXPECT_EQ(h.netError, c.folder.owner == kUser ? kErrorAccessDenied : 0u);
  }
}

}  // namespace
}  // namespace qv
