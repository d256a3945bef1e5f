// The service frame over the doubles: the service main, the reports it
// sends, control dispatch to the hooks, and the event log.
#include "service/nt_service.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/world.h"

namespace qv {
namespace {

// A service whose hooks record what reached them. DoWork lets the test
// know the service is running, then waits as the frame's own DoWork does.
class TestService : public CNTService {
 public:
  explicit TestService(const Platform& platform) : CNTService(platform, u"qvNADB") {}

  // Start-up work: optional progress reports, then its result.
  std::vector<uint32_t> prepareHints;
  Status prepareResult = kSuccess;
  bool prepareCalled = false;

  // The hook named here throws: std::bad_alloc, or another exception.
  std::string throwingHook;
  bool throwsBadAlloc = true;
  void MaybeThrow(const char* hook) const {
    if (throwingHook != hook) return;
    if (throwsBadAlloc) throw std::bad_alloc();
    throw std::runtime_error(hook);
  }

  Status PrepareWork() override {
    MaybeThrow("PrepareWork");
    prepareCalled = true;
    for (uint32_t hint : prepareHints) (void)ReportState(kServiceStartPending, hint);
    return prepareResult;
  }

  void DoWork() override {
    {
      std::lock_guard<std::mutex> lock(m_lock);
      m_working = true;
    }
    m_changed.notify_all();
    MaybeThrow("DoWork");
    CNTService::DoWork();
  }

  // What the world looks like when the stop sequence may report: taken
  // under the status record's lock, as the stop sequence's reports are.
  void RunStopSequence() override {
    {
      std::lock_guard<std::recursive_mutex> lock(s_statusLock);
      auto* events = static_cast<FakeEventLog*>(m_platform.eventLog);
      auto* services = static_cast<FakeServiceManager*>(m_platform.services);
      eventsAtStopSequence = events->EventIds();
      reportsAtStopSequence = services->ReportedStatuses();
    }
    MaybeThrow("RunStopSequence");
    CNTService::RunStopSequence();
  }

  // Blocks until DoWork has begun; false after ten seconds.
  bool WaitUntilWorking() {
    std::unique_lock<std::mutex> lock(m_lock);
    return m_changed.wait_for(lock, std::chrono::seconds(10), [this] { return m_working; });
  }

  std::vector<uint32_t> hookCalls;        // 1..5 for stop..shutdown, else the user code
  std::optional<bool> userControlResult;  // empty: the frame's own hook

  void HandleStop() override {
    hookCalls.push_back(kServiceControlStop);
    runningAtStopHook = IsRunning();
    eventsAtStopHook = static_cast<FakeEventLog*>(m_platform.eventLog)->EventIds();
    MaybeThrow("HandleStop");
  }
  void HandlePause() override { hookCalls.push_back(kServiceControlPause); }
  void HandleContinue() override { hookCalls.push_back(kServiceControlContinue); }
  void HandleInterrogate() override {
    hookCalls.push_back(kServiceControlInterrogate);
    MaybeThrow("HandleInterrogate");
  }
  void HandleShutdown() override { hookCalls.push_back(kServiceControlShutdown); }
  bool HandleUserControl(uint32_t code) override {
    hookCalls.push_back(code);
    MaybeThrow("HandleUserControl");
    return userControlResult.has_value() ? *userControlResult : CNTService::HandleUserControl(code);
  }

  std::optional<std::vector<uint32_t>> eventsAtStopSequence;
  // What the stop hook saw when it ran.
  std::optional<bool> runningAtStopHook;
  std::vector<uint32_t> eventsAtStopHook;
  std::vector<ServiceStatus> reportsAtStopSequence;

 private:
  std::mutex m_lock;
  std::condition_variable m_changed;
  bool m_working = false;
};

class ServiceFrameTest : public ::testing::Test {
 protected:
  World world;
  TestService service{world.platform};

  // Runs the dispatcher on this thread, as the entry point does. Once the
  // service is working, the given controls are sent, then a stop request.
  Status RunLife(std::vector<uint32_t> controls = {}) {
    std::thread controller([&] {
      if (!service.WaitUntilWorking()) return;
      for (uint32_t c : controls) world.fake.services.QueueControl(c);
      world.fake.services.QueueControl(kServiceControlStop);
    });
    Status status = world.fake.services.RunDispatcher(u"qvNADB", &CNTService::ServiceEntry);
    controller.join();
    return status;
  }

  std::vector<ServiceStatus> Reports() { return world.fake.services.ReportedStatuses(); }
};

struct ExpectedReport {
  uint32_t state;
  uint32_t checkPoint;
  uint32_t waitHint;
  uint32_t exitCode;
};

void ExpectReports(const std::vector<ServiceStatus>& actual,
                   const std::vector<ExpectedReport>& expected, const std::string& dump) {
  ASSERT_EQ(actual.size(), expected.size()) << dump;
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE("report " + std::to_string(i));
    EXPECT_EQ(actual[i].serviceType, kServiceWin32OwnProcess);
    EXPECT_EQ(actual[i].controlsAccepted, kServiceAcceptStop);
    EXPECT_EQ(actual[i].currentState, expected[i].state) << dump;
    EXPECT_EQ(actual[i].checkPoint, expected[i].checkPoint) << dump;
    EXPECT_EQ(actual[i].waitHint, expected[i].waitHint) << dump;
    EXPECT_EQ(actual[i].win32ExitCode, expected[i].exitCode) << dump;
    EXPECT_EQ(actual[i].serviceSpecificExitCode, 0u);
  }
}

TEST_F(ServiceFrameTest, NewServiceHasTheInitialRecord) {
  const ServiceStatus s = service.CurrentStatus();
  EXPECT_EQ(s.serviceType, kServiceWin32OwnProcess);
  EXPECT_EQ(s.currentState, kServiceStopped);
  EXPECT_EQ(s.controlsAccepted, kServiceAcceptStop);
  EXPECT_EQ(s.win32ExitCode, 0u);
  EXPECT_EQ(s.serviceSpecificExitCode, 0u);
  EXPECT_EQ(s.checkPoint, 0u);
  EXPECT_EQ(s.waitHint, 0u);
  EXPECT_FALSE(service.IsRunning());
  EXPECT_EQ(std::u16string(service.ServiceName()), u"qvNADB");
}

TEST_F(ServiceFrameTest, LongServiceNameIsCutToSixtyThreeCharacters) {
  const std::u16string longName(80, u'n');
  CNTService other(world.platform, longName.c_str());
  EXPECT_EQ(std::u16string(other.ServiceName()), longName.substr(0, 63));
}

TEST_F(ServiceFrameTest, NormalLifeReportsEachStateWithItsCheckpointAndHint) {
  service.prepareHints = {1000, 4000, 2000};

  EXPECT_EQ(RunLife(), kSuccess);

  ExpectReports(Reports(),
                {
                    {kServiceStartPending, 1, 0, 0},     // before PrepareWork
                    {kServiceStartPending, 2, 1000, 0},  // PrepareWork's progress
                    {kServiceStartPending, 3, 4000, 0},
                    {kServiceStartPending, 4, 2000, 0},
                    {kServiceStartPending, 1, 0, 0},  // after event 105, counted afresh
                    {kServiceStopPending, 1, 0, 0},   // the stop request...
                    {kServiceStopPending, 1, 0, 0},   // ...answered again, unchanged
                    {kServiceStopped, 2, 0, 0},       // the stop sequence's last step
                },
                world.Dump());
  EXPECT_EQ(world.fake.eventLog.EventIds(), (std::vector<uint32_t>{kEventStarted, kEventStopped}));
  EXPECT_EQ(service.ExitCode(), 0u);
  EXPECT_EQ(service.hookCalls, (std::vector<uint32_t>{kServiceControlStop}));
  EXPECT_FALSE(service.IsRunning());
}

TEST_F(ServiceFrameTest, ServiceMainRunsOnItsOwnThreadAndControlsOnTheDispatchers) {
  EXPECT_EQ(RunLife(), kSuccess);
  const auto reports = world.fake.services.Reports();
  ASSERT_EQ(reports.size(), 5u) << world.Dump();
  const std::thread::id serviceThread = world.fake.services.ServiceThread();
  EXPECT_NE(serviceThread, std::this_thread::get_id());
  EXPECT_EQ(reports[0].thread, serviceThread);  // PrepareService
  EXPECT_EQ(reports[1].thread, serviceThread);
  EXPECT_EQ(reports[2].thread, std::this_thread::get_id());  // the control handler
  EXPECT_EQ(reports[3].thread, std::this_thread::get_id());
  EXPECT_EQ(reports[4].thread, serviceThread);  // the stop sequence
}

TEST_F(ServiceFrameTest, StopRequestIsAnsweredInFullBeforeTheServiceStops) {
  EXPECT_EQ(RunLife(), kSuccess);
  // By the time the stop sequence could report, event 108 had been written
  // and both stop-pending answers sent; nothing had said stopped.
  ASSERT_TRUE(service.eventsAtStopSequence.has_value());
  EXPECT_EQ(*service.eventsAtStopSequence, (std::vector<uint32_t>{kEventStarted, kEventStopped}));
  const auto& seen = service.reportsAtStopSequence;
  ASSERT_EQ(seen.size(), 4u) << world.Dump();
  for (const ServiceStatus& s : seen) EXPECT_NE(s.currentState, kServiceStopped);
  EXPECT_EQ(seen[2].currentState, kServiceStopPending);
  EXPECT_EQ(seen[3].currentState, kServiceStopPending);
  EXPECT_EQ(seen[3].waitHint, 0u);
  EXPECT_EQ(Reports().back().currentState, kServiceStopped);
}

// The stop hook runs while the service still counts as running and before
// the stopped event is written.
TEST_F(ServiceFrameTest, StopHookRunsBeforeTheFlagClearsAndBeforeTheStoppedEvent) {
  EXPECT_EQ(RunLife(), kSuccess);
  ASSERT_TRUE(service.runningAtStopHook.has_value());
  EXPECT_TRUE(*service.runningAtStopHook);
  EXPECT_EQ(service.eventsAtStopHook, (std::vector<uint32_t>{kEventStarted}));
  EXPECT_FALSE(service.IsRunning());
}

// An event log that notes how many reports the service manager had seen
// when each event was written.
class OrderedEventLog : public FakeEventLog {
 public:
  explicit OrderedEventLog(const FakeServiceManager& services) : m_services(services) {}
  Status Report(EventSourceHandle source, uint16_t type, uint32_t eventId, uint16_t stringCount,
                const char16_t* const* strings) override {
    reportsBefore.push_back({eventId, m_services.ReportedStatuses().size()});
    return FakeEventLog::Report(source, type, eventId, stringCount, strings);
  }
  std::vector<std::pair<uint32_t, size_t>> reportsBefore;

 private:
  const FakeServiceManager& m_services;
};

// Event 105 is written between the start-up work and the last
// start-pending report.
TEST(ServiceFrameOrderTest, StartedEventComesBeforeTheLastStartPendingReport) {
  World world;
  OrderedEventLog events(world.fake.services);
  world.platform.eventLog = &events;
  TestService service(world.platform);
  service.prepareHints = {1000, 4000, 2000};
  std::thread controller([&] {
    if (!service.WaitUntilWorking()) return;
    world.fake.services.QueueControl(kServiceControlStop);
  });
  EXPECT_EQ(world.fake.services.RunDispatcher(u"qvNADB", &CNTService::ServiceEntry), kSuccess);
  controller.join();

  ASSERT_FALSE(events.reportsBefore.empty());
  EXPECT_EQ(events.reportsBefore[0].first, kEventStarted);
  // The first report and the three of the start-up work came before it...
  EXPECT_EQ(events.reportsBefore[0].second, 4u) << world.Dump();
  // ...and the next is the last start-pending one.
  const auto reports = world.fake.services.ReportedStatuses();
  ASSERT_GT(reports.size(), 5u);
  EXPECT_EQ(reports[4].currentState, kServiceStartPending);
  EXPECT_EQ(reports[5].currentState, kServiceStopPending);
}

// Standard controls other than stop reach their hook, write nothing, and
// are answered with the record as it stands.
TEST_F(ServiceFrameTest, StandardControlsReachTheirHookAndResendTheRecord) {
  const std::vector<uint32_t> codes = {kServiceControlInterrogate, kServiceControlPause,
                                       kServiceControlContinue, kServiceControlShutdown,
                                       kServiceControlInterrogate};
  EXPECT_EQ(RunLife(codes), kSuccess);

  std::vector<uint32_t> expectedHooks = codes;
  expectedHooks.push_back(kServiceControlStop);
  EXPECT_EQ(service.hookCalls, expectedHooks);
  EXPECT_EQ(world.fake.eventLog.EventIds(), (std::vector<uint32_t>{kEventStarted, kEventStopped}));

  const auto reports = Reports();
  ASSERT_EQ(reports.size(), 2 + codes.size() + 3) << world.Dump();
  // Before the run loop the checkpoint, hint and exit code were cleared;
  // every answer re-sends that record without counting on.
  for (size_t i = 2; i < 2 + codes.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(reports[i].currentState, kServiceStartPending);
    EXPECT_EQ(reports[i].checkPoint, 0u);
    EXPECT_EQ(reports[i].waitHint, 0u);
    EXPECT_EQ(reports[i].win32ExitCode, 0u);
  }
  EXPECT_EQ(reports[2 + codes.size()].currentState, kServiceStopPending);
  EXPECT_EQ(reports[2 + codes.size()].checkPoint, 1u);
}

struct ControlCase {
  const char* name;
  uint32_t code;
  std::optional<bool> userHookResult;  // empty: the frame's own hook
  bool reachesUserHook;
  bool writesBadRequest;
};

class ControlCodeTest : public ServiceFrameTest,
                        public ::testing::WithParamInterface<ControlCase> {};

TEST_P(ControlCodeTest, DispatchesToTheUserHookOrWritesBadRequest) {
  const ControlCase& c = GetParam();
  service.userControlResult = c.userHookResult;
  EXPECT_EQ(RunLife({c.code}), kSuccess);

  std::vector<uint32_t> expectedHooks;
  if (c.reachesUserHook) expectedHooks.push_back(c.code);
  expectedHooks.push_back(kServiceControlStop);
  EXPECT_EQ(service.hookCalls, expectedHooks);

  std::vector<uint32_t> expectedEvents = {kEventStarted};
  if (c.writesBadRequest) expectedEvents.push_back(kEventBadRequest);
  expectedEvents.push_back(kEventStopped);
  EXPECT_EQ(world.fake.eventLog.EventIds(), expectedEvents) << world.Dump();
  if (c.writesBadRequest) {
    EXPECT_EQ(world.fake.eventLog.Events()[1].type, kEventlogErrorType);
    EXPECT_TRUE(world.fake.eventLog.Events()[1].strings.empty());
  }

  // The unchanged record is sent either way.
  const auto reports = Reports();
  ASSERT_EQ(reports.size(), 6u) << world.Dump();
  EXPECT_EQ(reports[2].currentState, kServiceStartPending);
  EXPECT_EQ(reports[2].checkPoint, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, ControlCodeTest,
    ::testing::Values(ControlCase{"FirstUnknownCode", 6, std::nullopt, false, true},
                      ControlCase{"LastCodeBelowUserRange", 127, true, false, true},
                      ControlCase{"FirstUserCodeWithBaseHook", 128, std::nullopt, true, true},
                      ControlCase{"LastByteCodeWithBaseHook", 255, std::nullopt, true, true},
                      ControlCase{"UserCodeHandled", 128, true, true, false},
                      ControlCase{"CommunityCodeHandled", 0xB3, true, true, false},
                      ControlCase{"UserCodeRefusedByHook", 0xF0, false, true, true}),
    [](const ::testing::TestParamInfo<ControlCase>& info) { return info.param.name; });

TEST_F(ServiceFrameTest, HandlerRegistrationFailureLeavesOnlyEvent103) {
  world.fake.services.Failures().Fail("RegisterHandler", u"qvNADB", kErrorInvalidParameter);

  EXPECT_EQ(world.fake.services.RunDispatcher(u"qvNADB", &CNTService::ServiceEntry), kSuccess);

  EXPECT_TRUE(Reports().empty()) << world.Dump();
  EXPECT_EQ(world.fake.eventLog.EventIds(), (std::vector<uint32_t>{kEventCtrlHandlerNotInstalled}));
  EXPECT_EQ(world.fake.eventLog.Events()[0].type, kEventlogErrorType);
  EXPECT_FALSE(service.prepareCalled);
  EXPECT_EQ(service.ExitCode(), 0u);
}

TEST_F(ServiceFrameTest, FailedPrepareWorkReportsStoppedWithTheRecordedError) {
  service.prepareResult = 1450;  // not enough quota

  EXPECT_EQ(world.fake.services.RunDispatcher(u"qvNADB", &CNTService::ServiceEntry), kSuccess);

  ExpectReports(Reports(),
                {
                    {kServiceStartPending, 1, 0, 0},
                    {kServiceStopped, 1, 0, 1450},
                },
                world.Dump());
  EXPECT_EQ(world.fake.eventLog.EventIds(), (std::vector<uint32_t>{kEventFailedInit}));
  EXPECT_EQ(world.fake.eventLog.Events()[0].type, kEventlogErrorType);
  EXPECT_FALSE(service.IsRunning());
  EXPECT_FALSE(service.eventsAtStopSequence.has_value());  // no run, no stop sequence
  EXPECT_EQ(service.ExitCode(), 1450u);
}

// The service main and the control handler are called by the service
// manager: an exception from a hook must not go back into it (the process
// would end with no stopped report). Each becomes the failure of its step.
TEST_F(ServiceFrameTest, StartUpWorkThatThrowsFailsTheStartWithItsStatus) {
  struct Case {
    bool badAlloc;
    Status exitCode;
  };
  for (const Case& c : {Case{true, kErrorNotEnoughMemory}, Case{false, kErrorUnhandledException}}) {
    SCOPED_TRACE(c.badAlloc ? "bad_alloc" : "another exception");
    World w;
    TestService s(w.platform);
    s.throwingHook = "PrepareWork";
    s.throwsBadAlloc = c.badAlloc;

    EXPECT_EQ(w.fake.services.RunDispatcher(u"qvNADB", &CNTService::ServiceEntry), kSuccess);

    ExpectReports(w.fake.services.ReportedStatuses(),
                  {
                      {kServiceStartPending, 1, 0, 0},
                      {kServiceStopped, 1, 0, c.exitCode},
                  },
                  w.Dump());
    EXPECT_EQ(w.fake.eventLog.EventIds(), (std::vector<uint32_t>{kEventFailedInit}));
    EXPECT_FALSE(s.eventsAtStopSequence.has_value());  // no run, no stop sequence
    EXPECT_EQ(s.ExitCode(), c.exitCode);
  }
}

TEST_F(ServiceFrameTest, RunThatThrowsStillRunsTheStopSequenceAndStopsWithItsStatus) {
  service.throwingHook = "DoWork";

  EXPECT_EQ(world.fake.services.RunDispatcher(u"qvNADB", &CNTService::ServiceEntry), kSuccess);

  EXPECT_TRUE(service.eventsAtStopSequence.has_value()) << "the stop sequence ran";
  const auto reports = Reports();
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.back().currentState, kServiceStopped) << world.Dump();
  EXPECT_EQ(reports.back().win32ExitCode, kErrorNotEnoughMemory);
  EXPECT_EQ(service.ExitCode(), kErrorNotEnoughMemory);
  EXPECT_FALSE(service.IsRunning());
}

TEST_F(ServiceFrameTest, StopSequenceThatThrowsStillReportsStopped) {
  service.throwingHook = "RunStopSequence";
  service.throwsBadAlloc = false;

  EXPECT_EQ(RunLife(), kSuccess);

  const auto reports = Reports();
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.back().currentState, kServiceStopped) << world.Dump();
  EXPECT_EQ(reports.back().win32ExitCode, kErrorUnhandledException);
  EXPECT_EQ(service.ExitCode(), kErrorUnhandledException);
}

TEST_F(ServiceFrameTest, ControlHookThatThrowsIsAnsweredAndTheServiceGoesOn) {
  struct Case {
    const char* hook;
    uint32_t control;
    std::vector<uint32_t> events;  // written over the whole life
  };
  const Case cases[] = {
      // A user code whose hook fails counts as not handled.
      {"HandleUserControl", 0xB3, {kEventStarted, kEventBadRequest, kEventStopped}},
      {"HandleInterrogate", kServiceControlInterrogate, {kEventStarted, kEventStopped}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hook);
    World w;
    TestService s(w.platform);
    s.throwingHook = c.hook;
    std::thread controller([&] {
      if (!s.WaitUntilWorking()) return;
      w.fake.services.QueueControl(c.control);
      w.fake.services.QueueControl(kServiceControlStop);
    });
    EXPECT_EQ(w.fake.services.RunDispatcher(u"qvNADB", &CNTService::ServiceEntry), kSuccess);
    controller.join();

    EXPECT_EQ(s.hookCalls, (std::vector<uint32_t>{c.control, kServiceControlStop}));
    EXPECT_EQ(w.fake.eventLog.EventIds(), c.events);
    const auto reports = w.fake.services.ReportedStatuses();
    // Start, start, the answer to the control, two stop-pending, stopped.
    ASSERT_EQ(reports.size(), 6u) << w.Dump();
    EXPECT_EQ(reports[2].currentState, kServiceStartPending);
    EXPECT_EQ(reports.back().currentState, kServiceStopped);
    EXPECT_EQ(s.ExitCode(), 0u);
  }
}

TEST_F(ServiceFrameTest, StopHookThatThrowsStillStopsTheService) {
  service.throwingHook = "HandleStop";

  EXPECT_EQ(RunLife(), kSuccess);

  EXPECT_EQ(world.fake.eventLog.EventIds(), (std::vector<uint32_t>{kEventStarted, kEventStopped}));
  EXPECT_EQ(Reports().back().currentState, kServiceStopped) << world.Dump();
  EXPECT_FALSE(service.IsRunning());
}

TEST_F(ServiceFrameTest, EventsCarryTypeIdSourceAndOnlyThePresentStrings) {
  service.WriteEventLog(kEventlogInformationType, kEventInstalled, u"qvNADB");
  service.WriteEventLog(kEventlogErrorType, kEventBadRequest);

  const auto events = world.fake.eventLog.Events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].source, u"qvNADB");
  EXPECT_EQ(events[0].type, kEventlogInformationType);
  EXPECT_EQ(events[0].id, kEventInstalled);
  EXPECT_EQ(events[0].strings, (std::vector<std::u16string>{u"qvNADB"}));
  EXPECT_EQ(events[1].type, kEventlogErrorType);
  EXPECT_EQ(events[1].id, kEventBadRequest);
  EXPECT_TRUE(events[1].strings.empty());
  // The source is registered once and kept.
  EXPECT_EQ(world.fake.eventLog.RegisterAttempts(), 1u);
}

TEST_F(ServiceFrameTest, FailedSourceRegistrationDropsTheEventAndIsRetried) {
  world.fake.eventLog.Failures().Fail("RegisterSource", u"qvNADB", kErrorAccessDenied);

  service.WriteEventLog(kEventlogInformationType, kEventStarted);
  EXPECT_TRUE(world.fake.eventLog.Events().empty());

  service.WriteEventLog(kEventlogInformationType, kEventStopped);
  service.WriteEventLog(kEventlogErrorType, kEventBadRequest);
  EXPECT_EQ(world.fake.eventLog.EventIds(),
            (std::vector<uint32_t>{kEventStopped, kEventBadRequest}));
  EXPECT_EQ(world.fake.eventLog.RegisterAttempts(), 2u);
}

TEST_F(ServiceFrameTest, DestructionDeregistersTheEventSource) {
  {
    CNTService other(world.platform, u"qvNADB");
    other.WriteEventLog(kEventlogInformationType, kEventStarted);
    EXPECT_EQ(world.fake.eventLog.OpenHandleCount(), 1u);
  }
  EXPECT_EQ(world.fake.eventLog.OpenHandleCount(), 0u);
}

TEST_F(ServiceFrameTest, StartedFromConsoleTheDispatcherFailsAndTheExitCodeStaysZero) {
  world.fake.services.SetStartedByServiceManager(false);
  service.RunDispatcher();
  EXPECT_TRUE(Reports().empty());
  EXPECT_FALSE(service.prepareCalled);
  EXPECT_EQ(service.ExitCode(), 0u);
}

}  // namespace
}  // namespace qv
