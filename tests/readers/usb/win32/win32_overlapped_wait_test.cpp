// The deadline's wait and cancel, shown on a named pipe, whose reads stay
// pending as a silent device's questions do; and what becomes of a request
// given up on.
#include "readers/usb/win32/win32_overlapped_wait.h"

#include <windows.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "readers/usb/win32/win32_usb_devices.h"

namespace qv::readers::usb {
namespace {

class PipePair : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::wstring name = L"\\\\.\\pipe\\qv-usb-wait-" + std::to_wstring(GetCurrentProcessId());
    m_server = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr);
    ASSERT_NE(m_server, INVALID_HANDLE_VALUE);
    m_client = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OVERLAPPED, nullptr);
    ASSERT_NE(m_client, INVALID_HANDLE_VALUE);
  }
  void TearDown() override {
    if (m_client != INVALID_HANDLE_VALUE) CloseHandle(m_client);
    if (m_server != INVALID_HANDLE_VALUE) CloseHandle(m_server);
  }

  UsbAnswer Read(std::unique_ptr<OverlappedRequest>& request, uint32_t waitMs, DWORD& got) {
    request = OverlappedRequest::Create(16);
    EXPECT_TRUE(request);
    const BOOL started =
        ReadFile(m_client, request->Buffer(), request->Capacity(), nullptr, request->Overlapped());
    return FinishRequest(m_client, request, started, waitMs, got, m_abandoned);
  }

  void Send(const char* text) {
    OVERLAPPED overlapped{};
    overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    DWORD written = 0;
    if (!WriteFile(m_server, text, static_cast<DWORD>(strlen(text)), nullptr, &overlapped)) {
      ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
    }
    ASSERT_TRUE(GetOverlappedResult(m_server, &overlapped, &written, TRUE));
    CloseHandle(overlapped.hEvent);
  }

  HANDLE m_server = INVALID_HANDLE_VALUE;
  HANDLE m_client = INVALID_HANDLE_VALUE;
  AbandonedRequests m_abandoned;
};

TEST_F(PipePair, UnansweredRequestIsCancelledAtItsDeadline) {
  std::unique_ptr<OverlappedRequest> request;
  DWORD got = 0;
  const ULONGLONG start = GetTickCount64();
  EXPECT_EQ(Read(request, 100, got), UsbAnswer::TimedOut);
  const ULONGLONG elapsed = GetTickCount64() - start;
  EXPECT_GE(elapsed, 80u) << "it waited for the answer";
  // Without the deadline the read would wait for ever; the margin is for a
  // loaded machine.
  EXPECT_LE(elapsed, 100u + kUsbCancelGraceMs + 2000u);
  ASSERT_TRUE(request) << "the cancelled request ended within the grace and could be freed";
  // Nothing is left pending on the handle: the next request gets the data.
  Send("late");
  EXPECT_EQ(Read(request, 1000, got), UsbAnswer::Answered);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(request->Buffer()), got), "late");
}

// A request that outlasts even the cancel's grace is kept until its event
// says it has ended, then freed with its event and buffer, not leaked. The
// request here is made to look pending (nothing was started, so the cancel
// finds nothing to cancel), and the test ends it by signalling its event.
TEST(AbandonedRequestsTest, ARequestGivenUpOnIsFreedOnceItEnds) {
  AbandonedRequests abandoned;
  std::vector<HANDLE> events;
  for (int i = 0; i < 2; ++i) {
    std::unique_ptr<OverlappedRequest> request = OverlappedRequest::Create(4);
    ASSERT_TRUE(request);
    events.push_back(request->Overlapped()->hEvent);
    DWORD got = 0;
    SetLastError(ERROR_IO_PENDING);
    EXPECT_EQ(FinishRequest(nullptr, request, FALSE, 10, got, abandoned), UsbAnswer::TimedOut);
    EXPECT_FALSE(request) << "handed over, not freed while it may still be written";
  }
  EXPECT_EQ(abandoned.Count(), 2u);
  abandoned.FreeEnded();
  EXPECT_EQ(abandoned.Count(), 2u) << "neither has ended";

  ASSERT_TRUE(SetEvent(events[0]));  // the first ends late
  abandoned.FreeEnded();
  EXPECT_EQ(abandoned.Count(), 1u);
  // Its event was closed with it; the other's is still held.
  EXPECT_EQ(WaitForSingleObject(events[0], 0), WAIT_FAILED);
  EXPECT_EQ(WaitForSingleObject(events[1], 0), static_cast<DWORD>(WAIT_TIMEOUT));
}

TEST(AbandonedRequestsTest, AtMostItsBoundAreKept) {
  AbandonedRequests abandoned;
  for (size_t i = 0; i < kMaxAbandonedRequests + 2; ++i) {
    std::unique_ptr<OverlappedRequest> request = OverlappedRequest::Create(4);
    ASSERT_TRUE(request);
    abandoned.Keep(std::move(request));
  }
  EXPECT_EQ(abandoned.Count(), kMaxAbandonedRequests);
  EXPECT_TRUE(abandoned.Full());
}

TEST_F(PipePair, AnsweredRequestGivesItsBytes) {
  Send("1284");
  std::unique_ptr<OverlappedRequest> request;
  DWORD got = 0;
  EXPECT_EQ(Read(request, 1000, got), UsbAnswer::Answered);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(request->Buffer()), got), "1284");
}

TEST_F(PipePair, RefusedRequestFails) {
  std::unique_ptr<OverlappedRequest> request = OverlappedRequest::Create(1);
  ASSERT_TRUE(request);
  DWORD got = 0;
  // A question this pipe does not know is refused at once.
  const BOOL started = DeviceIoControl(m_client, kIoctlGetLptStatus, nullptr, 0, request->Buffer(),
                                       1, nullptr, request->Overlapped());
  const ULONGLONG start = GetTickCount64();
  EXPECT_EQ(FinishRequest(m_client, request, started, 1000, got, m_abandoned), UsbAnswer::Failed);
  EXPECT_LT(GetTickCount64() - start, 500u);
}

}  // namespace
}  // namespace qv::readers::usb
