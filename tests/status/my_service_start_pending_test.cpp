// A service whose passes keep failing, or whose first pass is long, must
// still become stoppable: the service manager refuses a stop while a service
// is start-pending. The status service's life over the doubles, with every
// pass's enumeration failing for a while or for good, or printers that each
// take long; time is the clock double's virtual time.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include "common/registry_paths.h"
#include "status/my_service.h"
#include "tests/support/world.h"

namespace qv {
namespace {

using namespace std::chrono_literals;

constexpr char16_t kProgramPath[] = u"C:\\Program Files\\TallyLantern\\qvNADB.exe";

size_t CountReports(const FakeServiceManager& services, uint32_t state) {
  size_t count = 0;
  for (const auto& s : services.ReportedStatuses()) count += s.currentState == state ? 1 : 0;
  return count;
}

// A stop request as the service manager's client sends it.
Status AskToStop(ServiceManager& services) {
  ScHandle manager = nullptr;
  if (Status s = services.OpenManager(kScManagerConnect, &manager); s != kSuccess) return s;
  ScHandle service = nullptr;
  Status s = services.OpenService(manager, kServiceName, kServiceStop, &service);
  if (s == kSuccess) {
    ServiceStatus status;
    s = services.ControlService(service, kServiceControlStop, &status);
    (void)services.CloseServiceHandle(service);
  }
  (void)services.CloseServiceHandle(manager);
  return s;
}

// A spooler whose printer opens each take virtual time, with a hook that
// runs inside each (printers only, not the port monitor's transceivers).
class SlowOpenSpooler : public FakeSpooler {
 public:
  explicit SlowOpenSpooler(FakeClock& clock) : m_clock(clock) {}
  uint32_t openMs = 0;
  std::function<void(const std::u16string& printer)> onOpen;

  Status OpenPrinter(const char16_t* name, uint32_t access, PrinterHandle* result) override {
    if (name != nullptr && name[0] != u',') {
      m_clock.AdvanceTime(openMs);
      if (onOpen) onOpen(name);
    }
    return FakeSpooler::OpenPrinter(name, access, result);
  }

 private:
  FakeClock& m_clock;
};

class StartPendingLimit : public ::testing::Test {
 protected:
  StartPendingLimit() {
    world.platform.spooler = &spooler;
    fake.modules.SetProgramPath(kProgramPath);
    fake.sync.SetRealWaitLimit(10s);
    fake.registry.CreateKeyPath(HkeyLocalMachine(), kProductKeyPath);
    ServiceConfig config;
    config.serviceName = kServiceName;
    fake.services.AddService(config);
    PrinterInfo printer;
    printer.printerName = u"P";
    printer.portName = u"LPT1:";
    printer.driverName = u"Generic Text Only";
    EXPECT_TRUE(spooler.AddPrinter(printer));
  }

  // A service left start-pending by a failed expectation is stopped past
  // the service manager's refusal, so that the program returns.
  ~StartPendingLimit() override {
    if (m_program.valid() && m_program.wait_for(0s) != std::future_status::ready) {
      fake.services.QueueControl(kServiceControlStop);
      (void)m_program.wait_for(10s);
      fake.sync.WaitForWorkItems();
    }
  }

  void Start() {
    m_program = std::async(std::launch::async, [this] {
      char arg0[] = "qvNADB.exe";
      char* argv[] = {arg0, nullptr};
      return ServiceProgramMain(world.platform, 1, argv);
    });
  }
  // Stops through the service manager's client and waits for the program.
  void StopAndFinish() {
    ASSERT_TRUE(fake.registry.AwaitBlockedWaiters(1, 10s)) << world.Dump();
    EXPECT_EQ(AskToStop(fake.services), kSuccess) << world.Dump();
    Finish();
  }
  // Waits for the program after a stop that was asked for.
  void Finish() {
    ASSERT_EQ(m_program.wait_for(10s), std::future_status::ready) << world.Dump();
    fake.sync.WaitForWorkItems();
    EXPECT_EQ(m_program.get(), 0);
    EXPECT_EQ(fake.services.ReportedStatuses().back().currentState, kServiceStopped);
  }

  World world;
  FakePlatform& fake = world.fake;
  SlowOpenSpooler spooler{fake.clock};

 private:
  std::future<int> m_program;
};

// Every pass fails: the service reports itself running once the start-up
// limit has gone by, without a flush, and a stop is then accepted.
TEST_F(StartPendingLimit, PassesThatNeverSucceedStillLetTheServiceBeStopped) {
  spooler.Failures().Fail("EnumPrinters", u"", kErrorAccessDenied, FailureInjector::kAlways);
  const uint32_t start = fake.clock.GetTickCount();
  // Passes take no time, so the pause that follows the running report
  // starts at the virtual time of that report.
  bool seen = false;
  uint32_t atRunning = 0;
  fake.clock.SetSleepHook([&](uint32_t milliseconds) {
    if (!seen && CountReports(fake.services, kServiceRunning) != 0) {
      seen = true;
      atRunning = fake.clock.GetTickCount() - milliseconds - start;
    }
  });
  Start();
  ASSERT_TRUE(fake.services.WaitForState(kServiceRunning, 10s)) << world.Dump();
  EXPECT_TRUE(fake.registry.CallsOf("FlushKey").empty());

  StopAndFinish();
  EXPECT_EQ(CountReports(fake.services, kServiceRunning), 1u);
  EXPECT_TRUE(fake.registry.CallsOf("FlushKey").empty());
  // Passes six seconds apart: the one at thirty seconds reports.
  ASSERT_TRUE(seen);
  EXPECT_EQ(atRunning, 30000u);
}

// Before the limit a failing service is still start-pending, and the
// service manager refuses to pass it a stop.
TEST_F(StartPendingLimit, BeforeTheLimitAStopIsRefused) {
  spooler.Failures().Fail("EnumPrinters", u"", kErrorAccessDenied, FailureInjector::kAlways);
  int passes = 0;
  Status refused = kSuccess;
  fake.clock.SetSleepHook([&](uint32_t) {
    // After the third failed pass's pause: 18 s, before the limit.
    if (++passes == 3) refused = AskToStop(fake.services);
  });
  Start();
  ASSERT_TRUE(fake.services.WaitForState(kServiceRunning, 10s)) << world.Dump();
  EXPECT_EQ(refused, kErrorServiceCannotAcceptCtrl);
  StopAndFinish();
}

// Passes that fail past the limit and then succeed: running is reported
// once, at the limit, and the first successful pass still flushes once.
TEST_F(StartPendingLimit, LateFirstSuccessFlushesWithoutASecondRunningReport) {
  spooler.Failures().Fail("EnumPrinters", u"", kErrorAccessDenied, 8);
  Start();
  ASSERT_TRUE(fake.services.WaitForState(kServiceRunning, 10s)) << world.Dump();
  // The ninth pass is the first to succeed.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (fake.registry.CallsOf("FlushKey").empty()) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << world.Dump();
    std::this_thread::sleep_for(1ms);
  }
  StopAndFinish();
  EXPECT_EQ(CountReports(fake.services, kServiceRunning), 1u);
  EXPECT_EQ(fake.registry.CallsOf("FlushKey").size(), 1u);
}

// A first pass over printers that each take ten seconds: the running report
// comes between printers once the limit has gone by, not when the pass
// ends; and a stop that then arrives ends the pass after the printer in
// hand, not after the last one.
TEST_F(StartPendingLimit, ALongFirstPassReportsRunningAndStopsBetweenPrinters) {
  spooler.AddPort({u"USB001", u"Dynamic Print Monitor", true});
  constexpr int kPrinters = 6;
  for (int i = 1; i <= kPrinters; ++i) {
    PrinterInfo printer{u"Slow " + std::u16string(1, static_cast<char16_t>(u'0' + i)), u"USB001",
                        u"Quenvar Lindwell 7260N"};
    ASSERT_TRUE(spooler.AddPrinter(printer));
  }
  spooler.openMs = 10000;
  const uint32_t start = fake.clock.GetTickCount();
  std::vector<size_t> runningAtOpen;
  Status stop = kErrorInvalidParameter;
  spooler.onOpen = [&](const std::u16string&) {
    runningAtOpen.push_back(CountReports(fake.services, kServiceRunning));
    // The fifth printer: the service says it runs, so a stop is passed.
    if (runningAtOpen.size() != 5) return;
    stop = AskToStop(fake.services);
    // The control handler's closing report answers the request.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (CountReports(fake.services, kServiceStopPending) < 2 &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(1ms);
  };
  Start();
  Finish();

  // Opens at 10, 20, 30, 40 and 50 s after the loop began. Each pass ends
  // at its deadline after one such printer, so the first pass, which
  // succeeds, reports running as it ends, long before the limit.
  EXPECT_EQ(runningAtOpen, (std::vector<size_t>{0, 1, 1, 1, 1})) << world.Dump();
  EXPECT_EQ(stop, kSuccess);
  EXPECT_EQ(CountReports(fake.services, kServiceRunning), 1u);
  // The fifth pass ended with its printer; each pass began with the first
  // printer the one before did not reach, so five passes stored five
  // printers, and the flush of the first successful pass is there; the
  // sixth printer never came.
  EXPECT_EQ(fake.registry.ValueNamesAt(HkeyLocalMachine(), kStatusDatabasePath).size(), 5u);
  EXPECT_EQ(fake.registry.CallsOf("FlushKey").size(), 1u);
  EXPECT_GE(fake.clock.GetTickCount() - start, 50000u);
}

}  // namespace
}  // namespace qv
