// The service's health record over the doubles: each fact as the components
// give it, what a pass costs in registry writes, and that a failed write
// changes nothing else.
#include "status/service_health.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>

#include "common/registry_paths.h"
#include "common/service_health_layout.h"
#include "tests/support/world.h"

namespace qv {
namespace {

using namespace std::chrono_literals;

constexpr char16_t kProgramPath[] = u"C:\\Program Files\\TallyLantern\\qvNADB.exe";
constexpr char16_t kProgramDir[] = u"C:\\Program Files\\TallyLantern\\";

int32_t NetRead(const char*, const char*, uint8_t*) { return 0; }
int32_t UsbRead(const char16_t*, const char16_t*, uint8_t*) { return 0; }
uint8_t UsbLink(const char16_t*, uintptr_t, uintptr_t, char16_t*, uint64_t) { return 0; }

// The service's components over one World, as CMyService wires them.
struct Components {
  explicit Components(World& w)
      : world(w),
        readers(w.fake.modules),
        community(w.fake.registry),
        pass(w.fake.registry, w.fake.spooler, w.fake.console, readers.Functions(), community),
        queue(w.fake.registry, w.fake.security, w.fake.sync, w.fake.clock),
        health(w.fake.registry, w.fake.clock, readers, pass, queue, community) {}
  ~Components() {
    // A worker still running is told to end while the queue lives.
    if (queue.Activity().running.load())
      (void)PostQueueValue(world.fake.registry, kQuitCommand, nullptr, 0, false);
    world.fake.sync.WaitForWorkItems();
  }
  World& world;
  ReaderModules readers;
  CommunityChannel community;
  StatusPass pass;
  MessageQueue queue;
  ServiceHealth health;
};

class ServiceHealthTest : public ::testing::Test {
 protected:
  ServiceHealthTest() {
    m_world.fake.modules.SetProgramPath(kProgramPath);
    registry.CreateKeyPath(HkeyLocalMachine(), kProductKeyPath);
  }
  std::optional<uint32_t> Dword(const char16_t* name) const {
    return registry.GetDwordAt(HkeyLocalMachine(), kHealthKeyPath, name);
  }
  std::optional<std::u16string> Text(const char16_t* name) const {
    return registry.GetStringAt(HkeyLocalMachine(), kHealthKeyPath, name);
  }
  void AddModules(std::map<std::string, void*> netExports,
                  std::map<std::string, void*> usbExports) {
    m_world.fake.modules.AddModule(std::u16string(kProgramDir) + u"qvksmnet.dll", netExports);
    m_world.fake.modules.AddModule(std::u16string(kProgramDir) + u"qvksmusb.dll", usbExports);
  }

  World m_world;
  FakeRegistry& registry = m_world.fake.registry;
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
    World world;
    world.fake.modules.SetProgramPath(kProgramPath);
    world.fake.registry.CreateKeyPath(HkeyLocalMachine(), kProductKeyPath);
    if (c.present) {
      world.fake.modules.AddModule(std::u16string(kProgramDir) + u"qvksmnet.dll", c.netExports);
      world.fake.modules.AddModule(std::u16string(kProgramDir) + u"qvksmusb.dll", c.usbExports);
    }
    Components components(world);
    ASSERT_TRUE(components.health.AfterPass(10));
    auto& r = world.fake.registry;
    EXPECT_EQ(r.GetDwordAt(HkeyLocalMachine(), kHealthKeyPath, kHealthNetModuleErrorValue),
              c.netError);
    EXPECT_EQ(r.GetDwordAt(HkeyLocalMachine(), kHealthKeyPath, kHealthUsbModuleErrorValue),
              c.usbError);
    EXPECT_EQ(r.GetStringAt(HkeyLocalMachine(), kHealthKeyPath, kHealthNetModuleMissingValue),
              c.netMissing);
    EXPECT_EQ(r.GetStringAt(HkeyLocalMachine(), kHealthKeyPath, kHealthUsbModuleMissingValue),
              c.usbMissing);
    EXPECT_EQ(r.OpenHandleCount(), 0u);
  }
}

// What the pass saw, when it ended and how long it took, the community
// name's source (never the name), the start time and the version.
TEST_F(ServiceHealthTest, PassCountsTimesCommunitySourceAndVersion) {
  PrinterInfo supported{u"Office", u"USB001", u"Quenvar Lindwell 7260N"};
  PrinterInfo other{u"Plotter", u"LPT1:", u"Some Other Driver"};
  m_world.fake.spooler.AddPrinter(supported);
  m_world.fake.spooler.AddPrinter(other);
  m_world.fake.spooler.AddPort({u"USB001", u"Dynamic Print Monitor"});
  m_world.fake.clock.SetUtcMilliseconds(1781614209123ull);  // 2026-06-16T12:50:09.123Z
  Components components(m_world);
  m_world.fake.clock.AdvanceTime(9000);  // a long pass
  ASSERT_TRUE(components.pass.Run());
  ASSERT_TRUE(components.health.AfterPass(9000));
  EXPECT_EQ(Text(kHealthStartTimeValue), u"2026-06-16T12:50:09.123Z");
  EXPECT_EQ(Text(kHealthLastPassValue), u"2026-06-16T12:50:18.123Z");
  EXPECT_EQ(Dword(kHealthLastPassMsValue), 9000u);
  EXPECT_EQ(Dword(kHealthEnumeratedValue), 2u);
  EXPECT_EQ(Dword(kHealthSupportedValue), 1u);
  EXPECT_EQ(Dword(kHealthStoredValue), components.pass.LastCounts().stored);
  EXPECT_EQ(Text(kHealthCommunitySourceValue), u"default");
  EXPECT_EQ(Text(kHealthVersionValue), ServiceVersion());
  EXPECT_NE(std::u16string(ServiceVersion()).find(u'.'), std::u16string::npos);

  registry.SetStringAt(HkeyLocalMachine(), kProductKeyPath, kCommunityNameValue, u"s3cret");
  ASSERT_TRUE(components.pass.Run());
  ASSERT_TRUE(components.health.AfterPass(5));
  EXPECT_EQ(Text(kHealthCommunitySourceValue), u"stored");
  EXPECT_EQ(registry.Dump().find("s3cret"), registry.Dump().rfind("s3cret"))
      << "the name appears once, in CommunityName alone";
  // A malformed stored name falls back to the default, and says so.
  registry.SetValueAt(HkeyLocalMachine(), kProductKeyPath, kCommunityNameValue, kRegBinary, "ab",
                      2);
  ASSERT_TRUE(components.pass.Run());
  ASSERT_TRUE(components.health.AfterPass(5));
  EXPECT_EQ(Text(kHealthCommunitySourceValue), u"default");
}

TEST_F(ServiceHealthTest, QueueWorkerRunningItsLastCommandAndItsEnd) {
  Components components(m_world);
  ASSERT_TRUE(components.queue.CreateWorkerStoppedEvent());
  ASSERT_TRUE(components.queue.SetUp(kProgramDir));
  ASSERT_TRUE(registry.AwaitBlockedWaiters(1, 10s)) << m_world.Dump();
  ASSERT_TRUE(components.health.AfterPass(1));
  EXPECT_EQ(Dword(kHealthQueueWorkerValue), 1u);
  EXPECT_EQ(Text(kHealthQueueLastCommandValue), u"") << "no command yet";

  m_world.fake.clock.SetUtcMilliseconds(1781614209000ull);
  ASSERT_TRUE(PostQueueValue(registry, kAutoRunCommand, nullptr, 0, false));
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (components.queue.Activity().lastCommandUtc.load() == 0)
    ASSERT_LT(std::chrono::steady_clock::now(), deadline);
  ASSERT_TRUE(PostQueueValue(registry, kQuitCommand, nullptr, 0, false));
  m_world.fake.sync.WaitForWorkItems();
  ASSERT_TRUE(components.health.AfterPass(1));
  EXPECT_EQ(Dword(kHealthQueueWorkerValue), 0u) << "the worker has ended";
  EXPECT_EQ(Text(kHealthQueueLastCommandValue), u"2026-06-16T12:50:09.000Z");
}

// One value per fact of HealthFacts.
constexpr size_t kValues = 14;

// A pass costs the key's opening and the values that changed: the pass's
// time and duration. A key deleted meanwhile is written whole again.
TEST_F(ServiceHealthTest, APassWritesOnlyWhatChanged) {
  Components components(m_world);
  ASSERT_TRUE(components.health.AfterPass(10));
  const size_t whole = registry.CallsOf("SetValue").size();
  EXPECT_EQ(whole, kValues) << "one value per fact";
  registry.ClearCalls();
  m_world.fake.clock.AdvanceTime(6000);
  ASSERT_TRUE(components.health.AfterPass(11));
  EXPECT_EQ(registry.CallsOf("SetValue").size(), 2u);
  EXPECT_EQ(registry.CallsOf("QueryValue").size(), 0u) << "nothing read back";
  EXPECT_EQ(registry.Calls().size(), 6u) << "open, create, close, two values, close";

  registry.ClearCalls();
  {
    ScopedKey product(registry);
    ASSERT_EQ(registry.OpenKey(HkeyLocalMachine(), kProductKeyPath, kKeyAllAccess, product.put()),
              kSuccess);
    ASSERT_EQ(registry.DeleteTree(product.get(), kHealthKeyName), kSuccess);
  }
  ASSERT_TRUE(components.health.AfterPass(12));
  EXPECT_EQ(Text(kHealthVersionValue), ServiceVersion());
  EXPECT_EQ(Dword(kHealthLastPassMsValue), 12u);
}

// The record never makes the product key (whose absence the start looks
// at) and a write that fails leaves the rest as it was; the next write is
// whole again.
TEST_F(ServiceHealthTest, FailedWritesChangeNothingElse) {
  {
    World bare;
    bare.fake.modules.SetProgramPath(kProgramPath);
    Components components(bare);
    const std::string before = bare.fake.registry.Dump();
    EXPECT_FALSE(components.health.AfterPass(10));
    EXPECT_EQ(bare.fake.registry.Dump(), before);
    EXPECT_FALSE(bare.fake.registry.KeyExists(HkeyLocalMachine(), kProductKeyPath));
    EXPECT_EQ(bare.fake.registry.OpenHandleCount(), 0u);
  }
  Components components(m_world);
  registry.Failures().Fail("SetValue", u"", kErrorAccessDenied, 1);
  EXPECT_FALSE(components.health.AfterPass(10));
  EXPECT_EQ(registry.OpenHandleCount(), 0u);
  registry.ClearCalls();
  ASSERT_TRUE(components.health.AfterPass(11));
  EXPECT_EQ(registry.CallsOf("SetValue").size(), kValues) << "after a failure, all again";
  EXPECT_EQ(registry.SubkeyNamesAt(HkeyLocalMachine(), kProductKeyPath),
            std::vector<std::u16string>{kHealthKeyName});
}

TEST(HealthTimeText, FormatsAndParsesUtc) {
  struct Case {
    uint64_t ms;
    const char16_t* text;
  };
  const Case cases[] = {
      {0, u"1970-01-01T00:00:00.000Z"},
      {951782400000ull, u"2000-02-29T00:00:00.000Z"},
      {1767225599999ull, u"2025-12-31T23:59:59.999Z"},
      {4102444800000ull, u"2100-01-01T00:00:00.000Z"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatUtcTime(c.ms), c.text);
    uint64_t back = 1;
    EXPECT_TRUE(ParseUtcTime(c.text, &back)) << c.ms;
    EXPECT_EQ(back, c.ms);
  }
  for (const char16_t* bad : {u"", u"2026-13-01T00:00:00.000Z", u"2026-01-01 00:00:00.000Z",
                              u"2026-01-01T00:00:00Z", u"2026-01-01T24:00:00.000Z"}) {
    uint64_t untouched = 7;
    EXPECT_FALSE(ParseUtcTime(bad, &untouched));
    EXPECT_EQ(untouched, 7u);
  }
}

}  // namespace
}  // namespace qv
