// The service-manager double follows the platform's rules and error codes,
// which the service host's tests rely on.
#include "platform/fake/fake_service_manager.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace qv {
namespace {

class FakeServiceManagerTest : public ::testing::Test {
 protected:
  FakeServiceManager sm;
  ScHandle manager = nullptr;

  void SetUp() override { ASSERT_EQ(sm.OpenManager(kScManagerAllAccess, &manager), kSuccess); }

  ServiceConfig Config(const char16_t* name) {
    ServiceConfig c;
    c.serviceName = name;
    c.displayName = name;
    c.binaryPath = u"\"C:\\x.exe\"";
    return c;
  }
};

// The management side's codes (names, access, deletion marks, controls of
// a stopped service) are checked against both service managers by the
// conformance suite (tests/conformance/service_manager_conformance_test.cpp).
// What follows needs the double: its inspection, handles used after closing,
// and a start without a program behind it.

TEST_F(FakeServiceManagerTest, InstalledUntilTheLastHandleOfADeletedServiceCloses) {
  ScHandle svc = nullptr, queryOnly = nullptr;
  ASSERT_EQ(sm.CreateService(manager, Config(u"Svc"), &svc), kSuccess);
  ASSERT_EQ(sm.OpenService(manager, u"svc", kServiceQueryConfig, &queryOnly), kSuccess);
  EXPECT_EQ(sm.DeleteService(svc), kSuccess);
  EXPECT_TRUE(sm.IsMarkedForDelete(u"Svc"));
  EXPECT_TRUE(sm.IsInstalled(u"Svc"));
  EXPECT_EQ(sm.CloseServiceHandle(svc), kSuccess);
  EXPECT_TRUE(sm.IsInstalled(u"Svc"));
  EXPECT_EQ(sm.CloseServiceHandle(queryOnly), kSuccess);
  EXPECT_FALSE(sm.IsInstalled(u"Svc"));

  EXPECT_EQ(sm.CloseServiceHandle(svc), kErrorInvalidHandle);
  EXPECT_EQ(sm.CloseServiceHandle(manager), kSuccess);
  EXPECT_EQ(sm.OpenHandleCount(), 0u);
}

TEST_F(FakeServiceManagerTest, NamesFoldBeyondAscii) {
  ScHandle svc = nullptr, again = nullptr;
  ASSERT_EQ(sm.CreateService(manager, Config(u"Caf\u00e9-\u0444"), &svc), kSuccess);
  EXPECT_EQ(sm.CreateService(manager, Config(u"CAF\u00c9-\u0424"), &again), kErrorServiceExists);
  EXPECT_TRUE(sm.IsInstalled(u"caf\u00c9-\u0424"));
  (void)sm.CloseServiceHandle(svc);
  (void)sm.CloseServiceHandle(manager);
}

TEST_F(FakeServiceManagerTest, StartMakesTheServiceStartPending) {
  ScHandle svc = nullptr;
  ASSERT_EQ(sm.CreateService(manager, Config(u"Svc"), &svc), kSuccess);
  ServiceStatus status;
  ASSERT_EQ(sm.StartService(svc), kSuccess);
  EXPECT_EQ(sm.StartService(svc), kErrorServiceAlreadyRunning);
  EXPECT_EQ(sm.ControlService(svc, kServiceControlStop, &status), kErrorServiceCannotAcceptCtrl);
  (void)sm.CloseServiceHandle(svc);
  (void)sm.CloseServiceHandle(manager);
}

// Registering a handler and reporting outside a dispatcher are checked
// against both service managers by the conformance suite; a dispatcher
// started from a console fails on the platform only after a long wait.
TEST_F(FakeServiceManagerTest, DispatcherSideRefusesWhatThePlatformRefuses) {
  ServiceStatusHandle handle = nullptr;
  EXPECT_EQ(sm.RegisterHandler(
                u"Svc", [](uint32_t) {}, &handle),
            kErrorServiceNotInExe);
  EXPECT_EQ(sm.SetServiceStatus(nullptr, ServiceStatus{}), kErrorInvalidHandle);
  EXPECT_TRUE(sm.Reports().empty()) << "a refused report is not recorded";

  sm.SetStartedByServiceManager(false);
  EXPECT_EQ(sm.RunDispatcher(u"Svc", [](uint32_t, char16_t**) { ADD_FAILURE(); }),
            kErrorFailedServiceControllerConnect);
  (void)sm.CloseServiceHandle(manager);
}

TEST_F(FakeServiceManagerTest, WithoutAdministratorRightsOnlyConnectIsGranted) {
  sm.SetAdministrator(false);
  ScHandle limited = nullptr;
  EXPECT_EQ(sm.OpenManager(kScManagerAllAccess, &limited), kErrorAccessDenied);
  EXPECT_EQ(limited, nullptr);
  ASSERT_EQ(sm.OpenManager(kScManagerConnect, &limited), kSuccess);
  ScHandle svc = nullptr;
  EXPECT_EQ(sm.CreateService(limited, Config(u"Svc"), &svc), kErrorAccessDenied);
  (void)sm.CloseServiceHandle(limited);
  (void)sm.CloseServiceHandle(manager);
}

// A minimal service of the kind the dispatcher runs: reports running at
// once, and stopped after a stop request.
struct MiniService {
  static inline FakeServiceManager* sm = nullptr;
  static inline ServiceStatusHandle handle = nullptr;
  static inline std::mutex lock;
  static inline std::condition_variable stopped;
  static inline bool stopRequested = false;
  static inline std::vector<uint32_t> controls;
  static inline std::vector<std::thread::id> handlerThreads;

  static ServiceStatus Status(uint32_t state) {
    ServiceStatus s;
    s.serviceType = kServiceWin32OwnProcess;
    s.currentState = state;
    s.controlsAccepted = kServiceAcceptStop;
    return s;
  }
  static void Handler(uint32_t control) {
    std::lock_guard<std::mutex> guard(lock);
    controls.push_back(control);
    handlerThreads.push_back(std::this_thread::get_id());
    if (control == kServiceControlStop) {
      stopRequested = true;
      (void)sm->SetServiceStatus(handle, Status(kServiceStopPending));
      stopped.notify_all();
    }
  }
  static void Main(uint32_t, char16_t** argv) {
    if (sm->RegisterHandler(argv[0], &Handler, &handle) != kSuccess) return;
    (void)sm->SetServiceStatus(handle, Status(kServiceRunning));
    std::unique_lock<std::mutex> guard(lock);
    stopped.wait(guard, [] { return stopRequested; });
    (void)sm->SetServiceStatus(handle, Status(kServiceStopped));
  }
  static void Reset(FakeServiceManager* manager) {
    sm = manager;
    handle = nullptr;
    stopRequested = false;
    controls.clear();
    handlerThreads.clear();
  }
};

TEST_F(FakeServiceManagerTest, DispatcherDeliversScriptedControlsOnItsOwnThread) {
  MiniService::Reset(&sm);
  sm.QueueControlOnState(kServiceRunning, kServiceControlInterrogate);
  sm.QueueControlOnState(kServiceRunning, kServiceControlStop);

  EXPECT_EQ(sm.RunDispatcher(u"Mini", &MiniService::Main), kSuccess);

  EXPECT_EQ(MiniService::controls,
            (std::vector<uint32_t>{kServiceControlInterrogate, kServiceControlStop}));
  EXPECT_EQ(sm.DeliveredControls(), MiniService::controls);
  ASSERT_FALSE(MiniService::handlerThreads.empty());
  for (auto id : MiniService::handlerThreads) EXPECT_EQ(id, std::this_thread::get_id());
  EXPECT_NE(sm.ServiceThread(), std::this_thread::get_id());
  const auto reports = sm.ReportedStatuses();
  ASSERT_EQ(reports.size(), 3u) << sm.Dump();
  EXPECT_EQ(reports.back().currentState, kServiceStopped);
  (void)sm.CloseServiceHandle(manager);
}

TEST_F(FakeServiceManagerTest, ManagementControlsReachTheRunningService) {
  MiniService::Reset(&sm);
  sm.AddService(Config(u"Mini"));
  ScHandle svc = nullptr;
  ASSERT_EQ(sm.OpenService(manager, u"Mini", kServiceStop | kServiceUserDefinedControl, &svc),
            kSuccess);

  std::thread controller([&] {
    ASSERT_TRUE(sm.WaitForState(kServiceRunning));
    ServiceStatus status;
    EXPECT_EQ(sm.ControlService(svc, 200, &status), kSuccess);
    EXPECT_EQ(status.currentState, kServiceRunning);
    EXPECT_EQ(sm.ControlService(svc, kServiceControlPause, &status), 1052u);
    EXPECT_EQ(sm.ControlService(svc, kServiceControlStop, &status), kSuccess);
  });
  EXPECT_EQ(sm.RunDispatcher(u"Mini", &MiniService::Main), kSuccess);
  controller.join();

  EXPECT_EQ(MiniService::controls, (std::vector<uint32_t>{200, kServiceControlStop}));
  ServiceStatus status;
  ASSERT_EQ(sm.QueryServiceStatus(svc, &status), kSuccess);
  EXPECT_EQ(status.currentState, kServiceStopped);
  EXPECT_EQ(sm.ControlService(svc, kServiceControlInterrogate, &status), kErrorServiceNotActive);
  (void)sm.CloseServiceHandle(svc);
  (void)sm.CloseServiceHandle(manager);
  EXPECT_EQ(sm.OpenHandleCount(), 0u);
}

}  // namespace
}  // namespace qv
