// One suite for every service manager's management side: the double
// natively, and under Windows (or Wine) the platform's service manager as
// well. Each test's services have names of their own and are removed at
// the end.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/fake/fake_service_manager.h"
#include "platform/service_manager.h"
#include "tests/conformance/conformance.h"
#ifdef _WIN32
#include "platform/win32/win32_service_manager.h"
#endif

namespace qv {
namespace {

// Puts each service manager from Backends() through the same checks of its management side: names,
// handle kinds, deletion, control codes and dispatcher calls. The fixture opens one manager handle
// in SetUp, and the tests pass it to their own create and open calls. Names come from NewName,
// which remembers them so that TearDown can delete what is still installed. TearDown then closes
// the manager handle and, where the backend counts handles, expects zero, so a test has to close
// the service handles it gets.
struct ServiceManagerUnderTest {
  std::unique_ptr<ServiceManager> manager;
  // Open manager and service handles, where the backend can tell (the double).
  std::function<size_t()> openHandles;
};

ServiceManagerUnderTest MakeFake() {
  auto fake = std::make_unique<FakeServiceManager>();
  // Taken before the move below empties the unique_ptr. The object stays where it is on the heap,
  // so the pointer is good for as long as the manager lives.
  FakeServiceManager* raw = fake.get();
  return {std::move(fake), [raw] { return raw->OpenHandleCount(); }};
}

std::vector<conformance::Backend<ServiceManagerUnderTest>> Backends() {
  std::vector<conformance::Backend<ServiceManagerUnderTest>> backends = {
      conformance::Fake<ServiceManagerUnderTest>(MakeFake)};
#ifdef _WIN32
  backends.push_back(conformance::Win32<ServiceManagerUnderTest>([] {
    // The empty openHandles makes TearDown skip its handle count for this backend.
    return ServiceManagerUnderTest{std::make_unique<Win32ServiceManager>(), nullptr};
  }));
#endif
  return backends;
}

std::u16string Upper(std::u16string text) {
  // Folds a to z and leaves other characters alone: u'v' (118) becomes u'V' (86).
  for (auto& c : text)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
  return text;
}

class ServiceManagerConformance : public conformance::Suite<ServiceManagerUnderTest> {
 protected:
  void SetUp() override {
    Suite::SetUp();
    // A fatal failure here skips the test body but not TearDown, which is why TearDown checks
    // m_manager for null.
    ASSERT_EQ(kSuccess, Sm().OpenManager(kScManagerAllAccess, &m_manager));
  }
  void TearDown() override {
    // Whatever a test left installed goes, through handles of our own.
    for (const auto& name : m_created) {
      // The open fails for a name that was never created or is already gone, and the loop moves
      // on. Deletion waits for the last close, so the handle has to be closed after the delete for
      // the service to go.
      ScHandle service = nullptr;
      if (Sm().OpenService(m_manager, name.c_str(), kServiceAllAccess, &service) == kSuccess) {
        (void)Sm().DeleteService(service);  // already marked is fine too
        (void)Sm().CloseServiceHandle(service);
      }
    }
    if (m_manager) {
      EXPECT_EQ(kSuccess, Sm().CloseServiceHandle(m_manager));
    }
    // Counted after the fixture's own handles are closed, so anything left belongs to the test.
    if (Under().openHandles) {
      EXPECT_EQ(0u, Under().openHandles()) << "a test left a handle open";
    }
  }

  ServiceManager& Sm() { return *Under().manager; }
  ScHandle Manager() const { return m_manager; }

  // A new, unique service name, removed at the end of the test.
  std::u16string NewName() {
    // Remembered before anything is created, so a test that fails halfway is still cleaned up.
    m_created.push_back(conformance::UniqueName(u"QvConf"));
    return m_created.back();
  }
  ServiceConfig Config(const std::u16string& name) {
    ServiceConfig c;
    c.serviceName = name;
    c.displayName = name;
    // Nothing in the suite starts a service, so this program need not exist.
    c.binaryPath = u"\"C:\\qv-conformance\\missing.exe\"";
    return c;
  }
  bool Installed(const std::u16string& name) {
    ScHandle service = nullptr;
    Status s = Sm().OpenService(m_manager, name.c_str(), kServiceQueryStatus, &service);
    // Closed before returning, since an extra open handle would hold back the deletion that the
    // delete test watches.
    if (s == kSuccess) (void)Sm().CloseServiceHandle(service);
    EXPECT_TRUE(s == kSuccess || s == kErrorServiceDoesNotExist) << s;
    return s == kSuccess;
  }

 private:
  ScHandle m_manager = nullptr;
  std::vector<std::u16string> m_created;
};

TEST_P(ServiceManagerConformance, NamesIgnoreCaseAndMissingServicesAreNotFound) {
  const std::u16string name = NewName();
  ScHandle svc = nullptr, again = nullptr, missing = nullptr;
  ASSERT_EQ(kSuccess, Sm().CreateService(Manager(), Config(name), &svc));
  EXPECT_EQ(kErrorServiceExists, Sm().CreateService(Manager(), Config(Upper(name)), &again));
  EXPECT_EQ(nullptr, again);
  EXPECT_EQ(kErrorServiceDoesNotExist,
            Sm().OpenService(Manager(), (name + u"-other").c_str(), kServiceQueryConfig, &missing));
  EXPECT_EQ(nullptr, missing);
  EXPECT_EQ(kSuccess,
            Sm().OpenService(Manager(), Upper(name).c_str(), kServiceQueryStatus, &again));
  EXPECT_EQ(kSuccess, Sm().CloseServiceHandle(again));
  EXPECT_EQ(kSuccess, Sm().CloseServiceHandle(svc));
}

TEST_P(ServiceManagerConformance, AServiceHandleIsNoManagerHandle) {
  const std::u16string name = NewName();
  ScHandle svc = nullptr, other = nullptr;
  ASSERT_EQ(kSuccess, Sm().CreateService(Manager(), Config(name), &svc));
  // svc is a live handle of the wrong kind, so the refusal is about its kind and not about a null
  // or closed handle.
  EXPECT_EQ(kErrorInvalidHandle, Sm().OpenService(svc, name.c_str(), kServiceQueryConfig, &other));
  EXPECT_EQ(nullptr, other);
  EXPECT_EQ(kSuccess, Sm().CloseServiceHandle(svc));
}

TEST_P(ServiceManagerConformance, DeleteNeedsTheRightAndTakesEffectAtTheLastClose) {
  const std::u16string name = NewName();
  ScHandle svc = nullptr, queryOnly = nullptr, again = nullptr;
  ASSERT_EQ(kSuccess, Sm().CreateService(Manager(), Config(name), &svc));
  // The second handle serves twice: it lacks the right to delete, and it keeps the service in
  // place after svc is closed.
  ASSERT_EQ(kSuccess, Sm().OpenService(Manager(), name.c_str(), kServiceQueryConfig, &queryOnly));
  EXPECT_EQ(kErrorAccessDenied, Sm().DeleteService(queryOnly));

  EXPECT_EQ(kSuccess, Sm().DeleteService(svc));
  EXPECT_EQ(kErrorServiceMarkedForDelete, Sm().DeleteService(svc));
  // Until the last handle goes the name stays taken, and the answer is marked-for-delete, not the
  // exists error that an unmarked service gives.
  EXPECT_EQ(kErrorServiceMarkedForDelete, Sm().CreateService(Manager(), Config(name), &again));
  EXPECT_EQ(kSuccess, Sm().CloseServiceHandle(svc));
  // Installed opens and closes a handle of its own here. queryOnly is still open, so that close is
  // not the last one and the service stays; closing queryOnly next is what removes it.
  EXPECT_TRUE(Installed(name)) << "a handle is still open";
  EXPECT_EQ(kSuccess, Sm().CloseServiceHandle(queryOnly));
  EXPECT_FALSE(Installed(name));
}

TEST_P(ServiceManagerConformance, ControlsOfAStoppedServiceAndOutOfRangeCodes) {
  const std::u16string name = NewName();
  ScHandle svc = nullptr;
  ASSERT_EQ(kSuccess, Sm().CreateService(Manager(), Config(name), &svc));
  // User codes run from 128 to 255, so 127 and 256 lie just outside. The service is stopped in
  // each case, yet these two get the invalid-parameter error: the range of the code is judged
  // before the state of the service.
  struct Case {
    const char* what;
    uint32_t control;
    Status expected;
  } cases[] = {
      {"interrogate", kServiceControlInterrogate, kErrorServiceNotActive},
      {"stop", kServiceControlStop, kErrorServiceNotActive},
      {"user code 200", 200, kErrorServiceNotActive},
      {"below the user codes", 127, kErrorInvalidParameter},
      {"above the user codes", 256, kErrorInvalidParameter},
  };
  for (const auto& c : cases) {
    ServiceStatus status;
    EXPECT_EQ(c.expected, Sm().ControlService(svc, c.control, &status)) << c.what;
  }
  ServiceStatus status;
  ASSERT_EQ(kSuccess, Sm().QueryServiceStatus(svc, &status));
  EXPECT_EQ(kServiceStopped, status.currentState);
  // Config() sets no service type, so this is what a config left at its defaults yields.
  EXPECT_EQ(kServiceWin32OwnProcess, status.serviceType);
  EXPECT_EQ(kSuccess, Sm().CloseServiceHandle(svc));
}

TEST_P(ServiceManagerConformance, DispatcherCallsOutsideARunningDispatcherAreRefused) {
  const std::u16string name = NewName();
  ServiceStatusHandle handle = nullptr;
  // Which error refuses the call depends on the backend, so the expectation comes from
  // Differences(). The name is not installed, and TearDown's open simply misses it.
  EXPECT_EQ(Differences().RegisterHandlerOutsideDispatcherStatus(),
            Sm().RegisterHandler(
                name.c_str(), [](uint32_t) {}, &handle));
  EXPECT_EQ(nullptr, handle);
  EXPECT_EQ(kErrorInvalidHandle, Sm().SetServiceStatus(nullptr, ServiceStatus{}));
}

QV_CONFORMANCE_SUITE(ServiceManagerConformance, Backends());

}  // namespace
}  // namespace qv
