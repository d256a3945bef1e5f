// The status service's life over the doubles: start-up reports, the paced
// run loop, the first-pass flush, the stop sequence, and the ends that never
// reach it (flush failure, missing product key). Time is the clock double's
// virtual time; each pass takes the time its enumeration is told to take.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "channels/message_queue.h"
#include "common/pass_pacing.h"
#include "common/registry_paths.h"
#include "shared/service_health_record.h"
#include "status/my_service.h"
#include "tests/status/program_harness.h"
#include "tests/support/world.h"

namespace qv {
namespace {

using namespace std::chrono_literals;

constexpr char16_t kProgramDir[] = u"C:\\Program Files\\TallyLantern\\";
constexpr auto kWorkerEndBound = std::chrono::milliseconds(10000);
const std::u16string kProductKeyFullPath = std::u16string(u"HKLM\\") + kProductKeyPath;

class ServiceLife : public ::testing::Test {
 protected:
  // The stop sequence's wait for the worker is expected to succeed; a
  // generous real-time bound keeps a slow worker from looking timed out.
  ServiceLife() : m_world(kWorkerEndBound) {}

  // The program's entry point on a thread of its own: it blocks in the
  // dispatcher for the service's life.
  void Start() {
    m_program = std::async(std::launch::async, [this] {
      char arg0[] = "qvNADB.exe";
      char* argv[] = {arg0, nullptr};
      return ServiceProgramMain(platform, 1, argv);
    });
  }
  // The program's exit code, once it has returned.
  int Finish() {
    if (m_program.wait_for(10s) != std::future_status::ready) {
      ADD_FAILURE() << "the program did not return\n" << Trace();
      fake.parking.ReleaseParkedThreads();
      return -1;
    }
    fake.sync.WaitForWorkItems();
    return m_program.get();
  }
  // A life that ends without the stop sequence never tells the queue
  // worker to quit; the process's end would take it. Here it is told, and
  // joined while the service object it reads still exists.
  void EndWorkerWhileParked() {
    AwaitWorkerIdle(registry);
    (void)PostQueueValue(registry, kQuitCommand, nullptr, 0, false);
    fake.sync.WaitForWorkItems();
  }

  void StopAndAwaitHandler() { RequestStop(services, &registry); }
  // Stops the service in the middle of pass n.
  void StopDuringPass(int n) {
    spooler.onPass = [this, n](int pass) {
      if (pass == n) StopAndAwaitHandler();
    };
  }

  size_t CountReports(uint32_t state) const { return qv::CountReports(services, state); }
  std::string Trace() const { return m_world.world.Dump(); }

 private:
  ServiceWorld m_world;
  std::future<int> m_program;

 protected:
  FakePlatform& fake = m_world.world.fake;
  const Platform& platform = m_world.world.platform;
  FakeRegistry& registry = fake.registry;
  FakeServiceManager& services = fake.services;
  FakeEventLog& eventLog = fake.eventLog;
  TimedSpooler& spooler = m_world.spooler;
};

struct Report {
  uint32_t state;
  uint32_t checkPoint;
  uint32_t waitHint;
  bool operator==(const Report&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Report& r) {
  return out << "{state " << r.state << ", checkpoint " << r.checkPoint << ", hint " << r.waitHint
             << "}";
}
std::vector<Report> Reports(const FakeServiceManager& services) {
  std::vector<Report> out;
  for (const auto& s : services.ReportedStatuses()) {
    out.push_back({s.currentState, s.checkPoint, s.waitHint});
  }
  return out;
}

TEST_F(ServiceLife, NormalLifeReportsEveryStateWithCheckpointsAndHints) {
  fake.shell.AddFile(std::u16string(kProgramDir) + u"qvksmDel1.bat");
  StopDuringPass(3);
  Start();
  EXPECT_EQ(Finish(), 0);

  const std::vector<Report> expected = {
      {kServiceStartPending, 1, 0},    {kServiceStartPending, 2, 1000},
      {kServiceStartPending, 3, 4000}, {kServiceStartPending, 4, 2000},
      {kServiceStartPending, 1, 0},    {kServiceRunning, 1, 0},
      {kServiceStopPending, 2, 0},     {kServiceStopPending, 2, 0},
      {kServiceStopPending, 3, 32768}, {kServiceStopPending, 4, 2000},
      {kServiceStopPending, 5, 4000},  {kServiceStopPending, 6, 12288},
      {kServiceStopped, 7, 0},
  };
  EXPECT_EQ(Reports(services), expected) << Trace();
  ASSERT_FALSE(services.ReportedStatuses().empty());
  for (const auto& s : services.ReportedStatuses()) {
    EXPECT_EQ(s.serviceType, kServiceWin32OwnProcess);
    EXPECT_EQ(s.controlsAccepted, kServiceAcceptStop);
    EXPECT_EQ(s.win32ExitCode, 0u);
  }
  EXPECT_EQ(eventLog.EventIds(), (std::vector<uint32_t>{kEventStarted, kEventStopped}));

  // The worker was found running (its event not set), ended on "Quit" and
  // signalled its event: the wait did not run into its time-out.
  auto waits = fake.sync.Waits();
  ASSERT_EQ(waits.size(), 2u) << Trace();
  EXPECT_EQ(waits[0].timeout, 0u);
  EXPECT_EQ(waits[0].result, kWaitTimeout);
  EXPECT_EQ(waits[1].timeout, 1000u);
  EXPECT_EQ(waits[1].result, kWaitObject0);
  // Pauses of the first two 1000 ms passes; the stop during the third
  // leaves out its pause; then the stop sequence's 1600 ms.
  EXPECT_EQ(spooler.JoinedSleeps(), (std::vector<uint32_t>{5000, 5000, 1600}));

  // Everything acquired was given back.
  EXPECT_EQ(fake.sync.OpenEventCount(), 0u);
  EXPECT_EQ(fake.modules.OpenHandleCount(), 0u);
  EXPECT_EQ(registry.OpenHandleCount(), 0u) << registry.Dump();
  EXPECT_EQ(services.OpenHandleCount(), 0u);
}

TEST_F(ServiceLife, StopDuringPassLetsThePassFinishAndLeavesOutItsPause) {
  std::vector<uint32_t> eventsAtStop;
  size_t sleepsAtStop = 0;
  spooler.onPass = [&](int pass) {
    if (pass != 2) return;
    StopAndAwaitHandler();
    eventsAtStop = eventLog.EventIds();
    sleepsAtStop = fake.clock.Sleeps().size();
  };
  Start();
  EXPECT_EQ(Finish(), 0);

  // Event 108 is written when the request arrives, inside the pass.
  EXPECT_EQ(eventsAtStop, (std::vector<uint32_t>{kEventStarted, kEventStopped}));
  // The pass in progress was not cut short; no pause and no pass followed
  // it: the next sleep is the stop sequence's.
  EXPECT_EQ(spooler.Passes(), 2);
  auto sleeps = fake.clock.Sleeps();
  ASSERT_EQ(sleeps.size(), sleepsAtStop + 1) << Trace();
  EXPECT_EQ(sleeps.back(), 1600u);

  // Two stop-pending reports with hint 0, then the stop sequence.
  auto reports = Reports(services);
  ASSERT_GE(reports.size(), 7u) << Trace();
  std::vector<std::pair<uint32_t, uint32_t>> tail;
  for (size_t i = reports.size() - 7; i < reports.size(); ++i) {
    tail.emplace_back(reports[i].state, reports[i].waitHint);
  }
  EXPECT_EQ(tail, (std::vector<std::pair<uint32_t, uint32_t>>{{kServiceStopPending, 0},
                                                              {kServiceStopPending, 0},
                                                              {kServiceStopPending, 32768},
                                                              {kServiceStopPending, 2000},
                                                              {kServiceStopPending, 4000},
                                                              {kServiceStopPending, 12288},
                                                              {kServiceStopped, 0}}))
      << Trace();
}

TEST_F(ServiceLife, PauseAfterEachPassFollowsItsDurationAcrossATickWrap) {
  struct Case {
    uint32_t pass;
    uint32_t pause;
    const char* what;
  };
  const Case cases[] = {
      {1000, 5000, "short pass (crosses the tick counter's wrap)"},
      {5799, 201, "just below the threshold"},
      {5800, 200, "at the threshold"},
      {9000, 200, "long pass"},
      {0, 6000, "instant pass"},
  };
  // The first pass starts 500 ms before the tick counter wraps.
  fake.clock.SetTickCount(0xFFFFFFFFu - 500);
  spooler.passDurations.clear();
  for (const auto& c : cases) spooler.passDurations.push_back(c.pass);
  // One pass more, in which the stop comes.
  spooler.passDurations.push_back(1000);
  StopDuringPass(static_cast<int>(std::size(cases)) + 1);
  Start();
  EXPECT_EQ(Finish(), 0);

  auto sleeps = spooler.JoinedSleeps();
  ASSERT_EQ(sleeps.size(), std::size(cases) + 1) << Trace();
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(sleeps[i], cases[i].pause) << cases[i].what;
  }
}

TEST_F(ServiceLife, FlushesAndReportsRunningOnceAfterTheFirstSuccessfulPass) {
  // The first two enumerations fail.
  spooler.Failures().Fail("EnumPrinters", u"", kErrorAccessDenied, 2);
  struct Seen {
    size_t flushes;
    size_t running;
  };
  std::vector<Seen> atPassStart;
  spooler.onPass = [&](int pass) {
    atPassStart.push_back({registry.CallsOf("FlushKey").size(), CountReports(kServiceRunning)});
    if (pass == 5) StopAndAwaitHandler();
  };
  Start();
  EXPECT_EQ(Finish(), 0);

  // Before the third pass, the first to succeed, nothing was flushed or
  // reported; after it exactly one flush and one running report, for good.
  ASSERT_EQ(atPassStart.size(), 5u);
  for (int pass = 0; pass < 3; ++pass) {
    EXPECT_EQ(atPassStart[pass].flushes, 0u) << "before pass " << pass + 1;
    EXPECT_EQ(atPassStart[pass].running, 0u) << "before pass " << pass + 1;
  }
  for (int pass = 3; pass < 5; ++pass) {
    EXPECT_EQ(atPassStart[pass].flushes, 1u) << "before pass " << pass + 1;
    EXPECT_EQ(atPassStart[pass].running, 1u) << "before pass " << pass + 1;
  }
  auto flushes = registry.CallsOf("FlushKey");
  ASSERT_EQ(flushes.size(), 1u);
  EXPECT_EQ(flushes[0].subject, kProductKeyFullPath);
  EXPECT_EQ(flushes[0].access, kKeyQueryValue);
  // Failed passes are paced like good ones.
  EXPECT_EQ(spooler.JoinedSleeps(), (std::vector<uint32_t>{5000, 5000, 5000, 5000, 1600}));
}

TEST_F(ServiceLife, FlushFailureEndsTheProcessWithCodeThreeAndNothingElse) {
  registry.Failures().Fail("FlushKey", u"", kErrorAccessDenied, FailureInjector::kAlways);
  Start();
  ASSERT_TRUE(fake.parking.WaitForParked(1, 10s)) << Trace();
  EXPECT_EQ(fake.process.ExitCode(), 3u);
  // Nothing after the start-up: no running or stopped report, no event.
  EXPECT_EQ(services.ReportedStatuses().back().currentState, kServiceStartPending);
  EXPECT_EQ(CountReports(kServiceRunning), 0u);
  EXPECT_EQ(eventLog.EventIds(), std::vector<uint32_t>{kEventStarted});
  EXPECT_EQ(registry.CallsOf("FlushKey").size(), 1u);

  // On the platform the process is gone; here the thread goes on once let
  // go and must still do nothing: no stop sequence, no clean-up batch.
  const size_t reportsAtExit = services.ReportedStatuses().size();
  EndWorkerWhileParked();
  fake.parking.ReleaseParkedThreads();
  Finish();
  EXPECT_EQ(services.ReportedStatuses().size(), reportsAtExit) << Trace();
  EXPECT_TRUE(fake.shell.ShellExecuteCalls().empty());
  EXPECT_EQ(registry.OpenHandleCount(), 0u) << registry.Dump();
}

TEST_F(ServiceLife, MissingProductKeyReportsStoppedAndIdlesWithoutTheStopSequence) {
  fake.shell.AddFile(std::u16string(kProgramDir) + u"qvksmDel1.bat");
  registry.Failures().Fail("OpenKey", kProductKeyFullPath, kErrorFileNotFound,
                           FailureInjector::kAlways);
  Start();
  // The service thread parks (an infinite sleep): idle, not spinning.
  ASSERT_TRUE(fake.parking.WaitForParked(1, 10s)) << Trace();
  const size_t sleepsWhenIdle = fake.clock.Sleeps().size();
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(fake.clock.Sleeps().size(), sleepsWhenIdle);
  EXPECT_EQ(spooler.Passes(), 1);

  const ServiceStatus last = services.ReportedStatuses().back();
  EXPECT_EQ(last.currentState, kServiceStopped);
  EXPECT_EQ(last.waitHint, 0u);
  EXPECT_EQ(CountReports(kServiceRunning), 0u);
  EXPECT_EQ(CountReports(kServiceStopPending), 0u);
  EXPECT_TRUE(registry.CallsOf("FlushKey").empty());

  EndWorkerWhileParked();
  fake.parking.ReleaseParkedThreads();
  EXPECT_EQ(Finish(), 0);
  // Neither the clean-up batch nor anything else of the stop sequence ran.
  EXPECT_TRUE(fake.shell.ShellExecuteCalls().empty());
  EXPECT_EQ(CountReports(kServiceStopPending), 0u);
  EXPECT_EQ(fake.clock.Sleeps().back(), kInfinite);
  EXPECT_EQ(fake.sync.OpenEventCount(), 0u);
}

TEST_F(ServiceLife, CleanUpBatchIsStartedHiddenFromTheProgramDirectoryWhenPresent) {
  struct Case {
    bool present;
    const char* what;
  };
  for (const Case c : {Case{true, "batch present"}, Case{false, "batch absent"}}) {
    SCOPED_TRACE(c.what);
    ServiceWorld w(kWorkerEndBound);
    FakePlatform& f = w.world.fake;
    if (c.present) f.shell.AddFile(std::u16string(kProgramDir) + u"qvksmDel1.bat");
    {
      CMyService service(w.world.platform);
      w.spooler.onPass = [&](int) { RequestStop(f.services, &f.registry); };
      service.RunDispatcher();
      // The worker was started by the service: it must be gone first.
      f.sync.WaitForWorkItems();
    }

    auto calls = f.shell.ShellExecuteCalls();
    if (c.present) {
      ASSERT_EQ(calls.size(), 1u) << w.world.Dump();
      EXPECT_EQ(calls[0].verb, u"open");
      // Directory and name joined as given: two backslashes in a row.
      EXPECT_EQ(calls[0].file, u"C:\\Program Files\\TallyLantern\\\\qvksmDel1.bat");
      EXPECT_FALSE(calls[0].parameters.has_value());
      EXPECT_FALSE(calls[0].directory.has_value());
      EXPECT_EQ(calls[0].showCommand, kSwHide);
    } else {
      EXPECT_TRUE(calls.empty()) << w.world.Dump();
    }
    // Either way the stop sequence takes all its other steps.
    auto statuses = f.services.ReportedStatuses();
    ASSERT_GE(statuses.size(), 5u);
    std::vector<uint32_t> hints;
    for (size_t i = statuses.size() - 5; i < statuses.size(); ++i) {
      hints.push_back(statuses[i].waitHint);
    }
    EXPECT_EQ(hints, (std::vector<uint32_t>{32768, 2000, 4000, 12288, 0}));
    EXPECT_EQ(statuses.back().currentState, kServiceStopped);
  }
}

TEST_F(ServiceLife, StopSequenceCopesWithoutAWorkerOrItsEvent) {
  struct Case {
    const char* failingOp;
    bool workerRuns;
    std::vector<FakeSync::WaitRecord> waits;
    const char* what;
  };
  const Case cases[] = {
      {"QueueWorkItem",
       false,
       {{1000, kWaitTimeout}},
       "no worker: the wait runs into its time-out"},
      {"CreateEvent", true, {}, "no event: nothing to wait for"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ServiceWorld w(5ms);
    FakePlatform& f = w.world.fake;
    f.sync.Failures().Fail(c.failingOp, u"", kErrorNotEnoughMemory, FailureInjector::kAlways);
    {
      CMyService service(w.world.platform);
      w.spooler.onPass = [&](int) {
        RequestStop(f.services, c.workerRuns ? &f.registry : nullptr);
      };
      service.RunDispatcher();
      EXPECT_EQ(service.ExitCode(), 0u);
      // Without the event the stop neither posts "Quit" (it could not take
      // it back) nor waits; the process would end the worker, here it is
      // told.
      if (c.workerRuns) {
        EXPECT_FALSE(f.registry.GetValueAt(HkeyLocalMachine(), kMessageQueuePath, u"Quit"));
        ASSERT_TRUE(PostQueueValue(f.registry, u"Quit", nullptr, 0, false));
      }
      f.sync.WaitForWorkItems();
    }
    auto waits = f.sync.Waits();
    ASSERT_EQ(waits.size(), c.waits.size()) << w.world.Dump();
    for (size_t i = 0; i < waits.size(); ++i) {
      EXPECT_EQ(waits[i].timeout, c.waits[i].timeout);
      EXPECT_EQ(waits[i].result, c.waits[i].result);
    }
    EXPECT_EQ(f.services.ReportedStatuses().back().currentState, kServiceStopped);
    EXPECT_EQ(f.clock.Sleeps().back(), 1600u);
    EXPECT_EQ(f.sync.OpenEventCount(), 0u);
  }
}

// --- The queue worker across the service's start-up and stop ----------------

// Runs the service program over w until its passes-th pass asks it to
// stop, each pass's number told to *pass as it begins; *afterFirst gets the
// health record the first pass left.
void RunPasses(ServiceWorld& w, int passes, int* pass, HealthRecord* afterFirst) {
  w.spooler.onPass = [&w, passes, pass, afterFirst](int n) {
    *pass = n;
    if (n == 2) *afterFirst = ReadHealthRecord(w.world.fake.registry, w.world.fake.clock);
    if (n == passes) RequestStop(w.world.fake.services, &w.world.fake.registry);
  };
  auto program = std::async(std::launch::async, [&w] {
    char arg0[] = "qvNADB.exe";
    char* argv[] = {arg0, nullptr};
    return ServiceProgramMain(w.world.platform, 1, argv);
  });
  ASSERT_EQ(program.wait_for(10s), std::future_status::ready) << w.world.Dump();
  w.world.fake.sync.WaitForWorkItems();
  EXPECT_EQ(program.get(), 0);
}

// A network reader module whose reads each take the virtual time its
// script gives the printer's address, as slow agents that answer do.
struct SlowAgents {
  FakeClock* clock = nullptr;
  std::map<std::string, uint32_t> latencyMs;  // by address
  int pass = 0;                               // set by the test at each pass
  struct Read {
    int pass;
    std::string address;
  };
  std::vector<Read> reads;
};
SlowAgents* g_agents = nullptr;

int32_t SlowNetRead(const char* address, const char*, uint8_t* record) {
  g_agents->reads.push_back({g_agents->pass, address});
  g_agents->clock->AdvanceTime(g_agents->latencyMs[address]);
  std::fill(record, record + kStatusRecordSize, 0);
  record[kStatusCodeOffset] = 0x02;
  return 1;
}

// The pass's deadline against printers whose reads take several
// latencies: no printer is begun once the pass has run its deadline (the
// first always is), the pass ends inside its budget whenever every read
// keeps within the reader's own limit, the health record counts those not
// reached, and the next pass begins with them.
TEST_F(ServiceLife, SlowReadersEndThePassAtItsDeadlineAndTheRestComeFirstNext) {
  struct Case {
    const char* what;
    std::vector<uint32_t> latencies;  // per printer, in the list's order
    size_t reachedFirst;              // printers the first pass reaches
    uint32_t firstPassMs;
  };
  const Case cases[] = {
      {"five agents of 1.33 s", {1330, 1330, 1330, 1330, 1330}, 4, 5320},
      {"fast agents", {200, 200, 200, 200, 200}, 5, 1000},
      {"mixed", {100, 3000, 1400, 1400, 100}, 3, 4500},
      {"one read past the deadline", {4500, 100, 100}, 1, 4500},
      {"reads over any reader's limit still give each pass one", {6000, 6000, 6000}, 1, 6000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ServiceWorld w(kWorkerEndBound);
    SlowAgents agents;
    agents.clock = &w.world.fake.clock;
    g_agents = &agents;
    w.spooler.passDurations = {0};
    w.world.fake.modules.AddModule(std::u16string(kProgramDir) + u"qvksmnet.dll",
                                   {{"NetworkReadStatus", reinterpret_cast<void*>(&SlowNetRead)}});
    std::vector<std::string> addresses;
    for (size_t i = 0; i < c.latencies.size(); ++i) {
      const std::string address = "10.0.0." + std::to_string(i + 1);
      const std::u16string port = u"IP_" + std::u16string(address.begin(), address.end());
      w.spooler.AddPort({port, u"TCPMON.DLL", true});
      w.spooler.SetXcvAnswer(port, std::u16string(address.begin(), address.end()));
      ASSERT_TRUE(w.spooler.AddPrinter({u"Printer " + std::u16string(1, char16_t(u'1' + i)), port,
                                        u"Quenvar Lindwell 7260N"}));
      agents.latencyMs[address] = c.latencies[i];
      addresses.push_back(address);
    }
    HealthRecord afterFirst;
    constexpr int kPasses = 4;
    RunPasses(w, kPasses, &agents.pass, &afterFirst);
    if (HasFatalFailure()) return;
    g_agents = nullptr;

    std::vector<std::vector<std::string>> readsOf(kPasses + 1);
    for (const auto& r : agents.reads) readsOf[r.pass].push_back(r.address);
    ASSERT_EQ(readsOf[1].size(), c.reachedFirst);
    for (size_t i = 0; i < c.reachedFirst; ++i) EXPECT_EQ(readsOf[1][i], addresses[i]);
    EXPECT_EQ(afterFirst.lastPassMs, c.firstPassMs);
    EXPECT_EQ(afterFirst.supported, c.latencies.size());
    EXPECT_EQ(afterFirst.stored, c.reachedFirst);
    EXPECT_EQ(afterFirst.notReached, c.latencies.size() - c.reachedFirst);
    if (*std::max_element(c.latencies.begin(), c.latencies.end()) <= 1400) {
      EXPECT_LT(c.firstPassMs, kPassBudgetMs) << "inside the budget";
    }
    // The second pass begins with the first printer the first did not
    // reach; over the passes every printer is read.
    if (c.reachedFirst < addresses.size()) {
      ASSERT_FALSE(readsOf[2].empty());
      EXPECT_EQ(readsOf[2][0], addresses[c.reachedFirst]);
    }
    std::set<std::string> read;
    for (const auto& r : agents.reads) read.insert(r.address);
    EXPECT_EQ(read.size(), addresses.size()) << "none starved";
  }
}

// A network module that reads in rounds, over virtual time: a read returns
// when its printer's walk (two latencies from the round's start) is done,
// or when the round's wait is over, and at once after it, as failed while
// the printer was never read.
struct RoundAgents {
  FakeClock* clock = nullptr;
  std::map<std::string, uint32_t> latencyMs;  // by address
  int pass = 0;
  uint64_t roundStart = 0;
  uint32_t roundWaitMs = 0;
  std::vector<int> roundPasses;  // the pass of each round
  std::vector<size_t> roundSizes;
  std::vector<SlowAgents::Read> reads;
  int shutdowns = 0;
};
RoundAgents* g_rounds = nullptr;

int32_t RoundBegin(const char* const*, uint32_t count, const char*,
                   const NetworkRoundSettings* settings) {
  g_rounds->roundStart = g_rounds->clock->GetTickCount64();
  g_rounds->roundWaitMs = settings->roundWaitMs;
  g_rounds->roundPasses.push_back(g_rounds->pass);
  g_rounds->roundSizes.push_back(count);
  return 1;
}

int32_t RoundRead(const char* address, const char*, uint8_t* record) {
  RoundAgents& r = *g_rounds;
  r.reads.push_back({r.pass, address});
  const uint64_t now = r.clock->GetTickCount64();
  const uint64_t done = r.roundStart + 2ull * r.latencyMs[address];
  const uint64_t waitOver = r.roundStart + r.roundWaitMs;
  const uint64_t until = std::min(done, waitOver);
  if (until > now) r.clock->AdvanceTime(static_cast<uint32_t>(until - now));
  if (done > waitOver) return 0;
  std::fill(record, record + kStatusRecordSize, 0);
  record[kStatusCodeOffset] = 0x02;
  return 1;
}

void RoundShutdown() { ++g_rounds->shutdowns; }

// With a module that reads in rounds, a pass whose enumeration alone takes
// almost its deadline still reads every network printer: the round's reads
// return by the round's wait, and the deadline no longer holds them back.
// One round a pass, before its reads; the module shut down once, at the end.
TEST_F(ServiceLife, ARoundsReadsAreNotHeldBackByThePassesDeadline) {
  ServiceWorld w(kWorkerEndBound);
  RoundAgents agents;
  agents.clock = &w.world.fake.clock;
  g_rounds = &agents;
  w.spooler.passDurations = {kPassDeadlineMs - 100};
  w.world.fake.modules.AddModule(std::u16string(kProgramDir) + u"qvksmnet.dll",
                                 {{"NetworkReadStatus", reinterpret_cast<void*>(&RoundRead)},
                                  {"NetworkBeginRound", reinterpret_cast<void*>(&RoundBegin)},
                                  {"NetworkShutdown", reinterpret_cast<void*>(&RoundShutdown)}});
  const uint32_t latencies[] = {100, 1000, 200, 3000, 100, 150};
  for (size_t i = 0; i < std::size(latencies); ++i) {
    const std::string address = "10.0.0." + std::to_string(i + 1);
    const std::u16string port = u"IP_" + std::u16string(address.begin(), address.end());
    w.spooler.AddPort({port, u"TCPMON.DLL", true});
    w.spooler.SetXcvAnswer(port, std::u16string(address.begin(), address.end()));
    ASSERT_TRUE(w.spooler.AddPrinter(
        {u"Printer " + std::u16string(1, char16_t(u'1' + i)), port, u"Quenvar Lindwell 7260N"}));
    agents.latencyMs[address] = latencies[i];
  }
  HealthRecord afterFirst;
  constexpr int kPasses = 3;
  RunPasses(w, kPasses, &agents.pass, &afterFirst);
  if (HasFatalFailure()) return;
  g_rounds = nullptr;

  // The stop comes during the third pass's enumeration: that pass
  // classifies nothing and begins no round.
  EXPECT_EQ(agents.roundPasses, (std::vector<int>{1, 2}));
  EXPECT_EQ(agents.roundSizes, (std::vector<size_t>{6, 6}));
  std::vector<size_t> readsOf(kPasses + 1);
  for (const auto& r : agents.reads) ++readsOf[r.pass];
  EXPECT_EQ(readsOf, (std::vector<size_t>{0, 6, 6, 0}));
  EXPECT_EQ(afterFirst.stored, 6u);
  EXPECT_EQ(afterFirst.notReached, 0u);
  EXPECT_EQ(afterFirst.lastPassMs, kPassDeadlineMs - 100 + kDefaultRoundWaitMs)
      << "the enumeration and the round's wait";
  EXPECT_EQ(agents.shutdowns, 1);
}

// A stop that comes while the loop pauses between passes ends the loop
// within a second of virtual time, not at the pause's end; the stop
// sequence then runs as ever.
TEST_F(ServiceLife, AStopDuringThePauseEndsTheLoopWithinASecond) {
  uint32_t passEnd = 0;
  spooler.onPass = [&](int pass) {
    if (pass == 2) passEnd = fake.clock.GetTickCount();  // the enumeration's time has passed
  };
  uint32_t stopAsked = 0;
  size_t sleepsAtStop = 0;
  // The first slice of the pause after the second pass: the stop arrives
  // while the service is pausing.
  fake.clock.SetSleepHook([&](uint32_t) {
    if (spooler.Passes() != 2 || stopAsked != 0) return;
    stopAsked = fake.clock.GetTickCount();
    sleepsAtStop = fake.clock.Sleeps().size();
    StopAndAwaitHandler();
  });
  Start();
  EXPECT_EQ(Finish(), 0);
  fake.clock.SetSleepHook(nullptr);

  EXPECT_EQ(spooler.Passes(), 2) << "no pass after the stop";
  ASSERT_NE(stopAsked, 0u) << Trace();
  EXPECT_LT(stopAsked - passEnd, 1000u) << "the stop came early in the 5000 ms pause";
  // After the stop: the stop sequence's pause alone, so the loop ended
  // within a second of the stop (the sequence's own waits aside).
  const auto sleeps = fake.clock.Sleeps();
  ASSERT_EQ(sleeps.size(), sleepsAtStop + 1) << Trace();
  EXPECT_EQ(sleeps.back(), 1600u);
  EXPECT_LT(fake.clock.GetTickCount() - 1600 - stopAsked, 1000u);
  for (uint32_t slice : sleeps) EXPECT_TRUE(slice <= kPauseSliceMs || slice == 1600u) << slice;
  const auto statuses = services.ReportedStatuses();
  ASSERT_FALSE(statuses.empty());
  EXPECT_EQ(statuses.back().currentState, kServiceStopped);
  EXPECT_EQ(CountReports(kServiceStopPending), 6u) << "the handler's two, then the sequence's";
}

struct Steps {
  std::mutex lock;
  std::vector<std::string> list;
  void Add(std::string step) {
    std::lock_guard<std::mutex> guard(lock);
    list.push_back(std::move(step));
  }
  std::vector<std::string> Get() {
    std::lock_guard<std::mutex> guard(lock);
    return list;
  }
};

class StepShell : public FakeShell {
 public:
  explicit StepShell(Steps& steps) : m_steps(steps) {}
  intptr_t ShellExecute(const char16_t* verb, const char16_t* file, const char16_t* parameters,
                        const char16_t* directory, int showCommand) override {
    m_steps.Add("batch");
    return FakeShell::ShellExecute(verb, file, parameters, directory, showCommand);
  }

 private:
  Steps& m_steps;
};

class StepRegistry : public FakeRegistry {
 public:
  explicit StepRegistry(Steps& steps) : m_steps(steps) {}
  Status SetValue(RegKey key, const char16_t* name, uint32_t type, const void* data,
                  uint32_t size) override {
    if (name != nullptr && std::u16string_view(name) == kQuitCommand) m_steps.Add("post Quit");
    return FakeRegistry::SetValue(key, name, type, data, size);
  }

 private:
  Steps& m_steps;
};

class StepSync : public FakeSync {
 public:
  StepSync(FakeClock& clock, FakeParking& parking, Steps& steps)
      : FakeSync(clock, parking), m_steps(steps) {}
  Status CreateEvent(bool manualReset, bool initialState, EventHandle* result) override {
    m_steps.Add(manualReset && !initialState ? "create manual-reset event" : "create other event");
    return FakeSync::CreateEvent(manualReset, initialState, result);
  }
  Status QueueWorkItem(WorkItemFunction function, void* context, uint32_t flags) override {
    m_steps.Add("queue worker with " + std::to_string(OpenEventCount()) + " event(s) open");
    return FakeSync::QueueWorkItem(function, context, flags);
  }
  uint32_t WaitForEvent(EventHandle event, uint32_t milliseconds) override {
    const uint32_t result = FakeSync::WaitForEvent(event, milliseconds);
    m_steps.Add("wait " + std::to_string(milliseconds) +
                (result == kWaitObject0 ? " ended" : " not ended"));
    return result;
  }

 private:
  Steps& m_steps;
};

// The service over doubles that record its steps in one list.
struct StepWorld {
  StepWorld() {
    world.platform.spooler = &spooler;
    world.platform.shell = &shell;
    world.platform.registry = &registry;
    world.platform.sync = &sync;
    world.fake.modules.SetProgramPath(kProgramPath);
    shell.AddFile(std::u16string(kProgramDir) + u"qvksmDel1.bat");
    sync.SetRealWaitLimit(kWorkerEndBound);
    registry.CreateKeyPath(HkeyLocalMachine(), kProductKeyPath);
  }
  // A life from start to stop, the stop asked for in the first pass once
  // the queue worker (if any) has had its first pass.
  void Live(bool workerRuns) {
    spooler.onPass = [this, workerRuns](int) {
      RequestStop(world.fake.services, workerRuns ? &registry : nullptr);
    };
    CMyService service(world.platform);
    service.RunDispatcher();
    sync.WaitForWorkItems();
  }
  std::vector<std::string> From(const std::string& first) {
    auto all = steps.Get();
    auto it = std::find(all.begin(), all.end(), first);
    return std::vector<std::string>(it, all.end());
  }

  Steps steps;
  World world;
  TimedSpooler spooler{world.fake.clock};
  StepShell shell{steps};
  StepRegistry registry{steps};
  StepSync sync{world.fake.clock, world.fake.parking, steps};
};

TEST(ServiceQueue, TheWorkerStoppedEventExistsBeforeTheWorkerIsQueued) {
  StepWorld w;
  w.Live(true);
  const auto steps = w.steps.Get();
  ASSERT_GE(steps.size(), 2u);
  EXPECT_EQ(steps[0], "create manual-reset event");
  EXPECT_EQ(steps[1], "queue worker with 1 event(s) open");
}

TEST(ServiceQueue, TheStopStartsTheBatchThenPostsQuitThenWaits) {
  StepWorld w;
  w.Live(true);
  EXPECT_EQ(w.From("batch"),
            (std::vector<std::string>{"batch", "wait 0 not ended", "post Quit", "wait 1000 ended"}))
      << w.world.Dump();
}

// A worker that has ended (here it could not open the queue key) gets no
// "Quit", and the stop's wait returns at once; nothing is left for the
// next run, whose worker serves the queue and ends on its own stop's "Quit".
TEST(ServiceQueue, AStopWhoseWorkerHasEndedReturnsAtOnceAndTheNextRunServes) {
  StepWorld w;
  const std::u16string queueFull = std::u16string(u"HKLM\\") + kMessageQueuePath;
  w.registry.Failures().Fail("OpenKey", queueFull, kErrorAccessDenied);
  {
    CMyService service(w.world.platform);
    ASSERT_EQ(service.PrepareWork(), kSuccess);
    ASSERT_EQ(w.sync.WaitForEvent(service.WorkerStoppedEvent(), 10000), kWaitObject0);
    const uint32_t ticks = w.world.fake.clock.GetTickCount();
    service.RunStopSequence();
    EXPECT_EQ(w.From("batch"),
              (std::vector<std::string>{"batch", "wait 0 ended", "wait 1000 ended"}));
    // Only the final pause took time.
    EXPECT_EQ(w.world.fake.clock.GetTickCount() - ticks, 1600u);
    w.sync.WaitForWorkItems();
  }
  EXPECT_TRUE(w.registry.ValueNamesAt(HkeyLocalMachine(), kMessageQueuePath).empty())
      << w.registry.Dump();

  // The next run.
  CMyService next(w.world.platform);
  ASSERT_EQ(next.PrepareWork(), kSuccess);
  ASSERT_TRUE(w.registry.AwaitBlockedWaiters(1, 10s)) << w.registry.Dump();
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(PostQueueValue(w.registry, kAutoRunCommand, nullptr, 0, false));
    ASSERT_TRUE(w.registry.AwaitBlockedWaiters(1, 10s));
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!w.registry.ValueNamesAt(HkeyLocalMachine(), kMessageQueuePath).empty()) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << w.registry.Dump();
      std::this_thread::sleep_for(1ms);
    }
  }
  next.RunStopSequence();
  EXPECT_TRUE(w.sync.IsEventSignalled(next.WorkerStoppedEvent()));
  EXPECT_TRUE(w.registry.ValueNamesAt(HkeyLocalMachine(), kMessageQueuePath).empty());
  w.sync.WaitForWorkItems();
}

TEST(RunLoopStart, ResetsAHalfReceivedCommunityName) {
  World world;
  FakeRegistry& registry = world.fake.registry;
  registry.CreateKeyPath(HkeyLocalMachine(), kProductKeyPath);
  CMyService service(world.platform);
  // A stray half of a byte arrives before the loop starts...
  EXPECT_TRUE(service.HandleUserControl(0xB7));
  // ...and the loop's start discards it (not running: no pass follows).
  service.DoWork();
  // "A" (0x41), low half first, then the terminating zero byte.
  for (uint32_t code : {0xB1u, 0xB4u, 0xB0u, 0xB0u}) EXPECT_TRUE(service.HandleUserControl(code));
  EXPECT_EQ(registry.GetStringAt(HkeyLocalMachine(), kProductKeyPath, kCommunityNameValue), u"A")
      << registry.Dump();
  EXPECT_TRUE(world.fake.clock.Sleeps().empty());
}

}  // namespace
}  // namespace qv
