// The real USB backend and the built module (bin/readers/qvksmusb.dll)
// against the system. Under Wine there is no USB printer: the backend lists
// no interface, and both calls answer false and failed at once, well
// within the read's budget. The deadline's wait and cancel are shown on a
// named pipe, whose reads stay pending as a silent device's questions do.
#include <windows.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/reader_module_contract.h"
#include "readers/usb/usb_port_name.h"
#include "readers/usb/usb_reader.h"
#include "readers/usb/win32/win32_overlapped_wait.h"
#include "readers/usb/win32/win32_usb_devices.h"

namespace qv::readers::usb {
namespace {

std::wstring ModulePath() {
  wchar_t self[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring path(self, length);
  path.resize(path.find_last_of(L'\\') + 1);
  return path + L"readers\\qvksmusb.dll";
}

// A port name that no present interface makes: "USB001" unless a real
// printer has it.
std::u16string AbsentPort(const std::vector<UsbPrinterInterface>& interfaces) {
  for (uint32_t n = 1;; ++n) {
    std::u16string port = UsbPortName(u"USB", n);
    if (FindInterfaceByPort(interfaces, port) == nullptr) return port;
  }
}

TEST(UsbBackendWin32, ListsThePresentUsbPrinterInterfaces) {
  Win32UsbPrinterDevices devices;
  std::vector<UsbPrinterInterface> interfaces;
  ASSERT_TRUE(devices.Enumerate(interfaces));
  for (const UsbPrinterInterface& entry : interfaces) EXPECT_FALSE(entry.path.empty());
  // Under Wine: none.
  std::printf("USB printer interfaces present: %zu\n", interfaces.size());
}

TEST(UsbBackendWin32, OpeningAMissingDeviceFailsAndIsNotBusy) {
  Win32UsbPrinterDevices devices;
  std::unique_ptr<UsbDeviceSession> session;
  EXPECT_EQ(devices.Open(u"\\\\?\\usb#vid_0000&pid_0000#qvnosuch#{28d78fad-5a12-11d1-ae5b-"
                         u"0000f803a8c2}",
                         session),
            UsbOpen::Failed);
  EXPECT_FALSE(session);
  EXPECT_EQ(devices.Open(u"", session), UsbOpen::Failed);
}

class UsbModuleWin32 : public ::testing::Test {
 protected:
  void SetUp() override {
    m_module = LoadLibraryW(ModulePath().c_str());
    ASSERT_NE(m_module, nullptr) << "error " << GetLastError();
    m_read = reinterpret_cast<UsbReadStatusDirFn>(
        reinterpret_cast<void*>(GetProcAddress(m_module, kUsbReadStatusDirExport)));
    m_link = reinterpret_cast<UsbGetSymbolicNameFn>(
        reinterpret_cast<void*>(GetProcAddress(m_module, kUsbGetSymbolicNameExport)));
    ASSERT_NE(m_read, nullptr);
    ASSERT_NE(m_link, nullptr);
    Win32UsbPrinterDevices devices;
    std::vector<UsbPrinterInterface> interfaces;
    ASSERT_TRUE(devices.Enumerate(interfaces));
    m_port = AbsentPort(interfaces);
  }
  void TearDown() override {
    if (m_module != nullptr) FreeLibrary(m_module);
  }

  HMODULE m_module = nullptr;
  UsbReadStatusDirFn m_read = nullptr;
  UsbGetSymbolicNameFn m_link = nullptr;
  std::u16string m_port;
};

TEST_F(UsbModuleWin32, BothCallsAnswerFalseForAPortWithoutADeviceWithinTheBudget) {
  for (int round = 0; round < 3; ++round) {
    std::array<char16_t, 260> link;
    link.fill(u'#');
    ULONGLONG start = GetTickCount64();
    EXPECT_EQ(m_link(m_port.c_str(), 0, 0, link.data(), link.size()), 0);
    const ULONGLONG linkMs = GetTickCount64() - start;
    EXPECT_EQ(link[0], u'#') << "the buffer is not written";

    std::array<uint8_t, kStatusRecordSize> record;
    record.fill(0xA5);
    start = GetTickCount64();
    EXPECT_EQ(m_read(u"QvUsb", m_port.c_str(), record.data()), 0);
    const ULONGLONG readMs = GetTickCount64() - start;
    for (uint8_t byte : record) ASSERT_EQ(byte, 0xA5) << "the record is not written";

    EXPECT_LE(linkMs, kReadBudgetMs) << "round " << round;
    EXPECT_LE(readMs, kReadBudgetMs) << "round " << round;
    RecordProperty("round" + std::to_string(round) + "_ms",
                   std::to_string(linkMs) + "/" + std::to_string(readMs));
  }
}

TEST_F(UsbModuleWin32, CallsWithoutArgumentsAnswerFalse) {
  std::array<char16_t, 260> link{};
  std::array<uint8_t, kStatusRecordSize> record{};
  EXPECT_EQ(m_link(nullptr, 0, 0, link.data(), link.size()), 0);
  EXPECT_EQ(m_link(u"USB001", 0, 0, nullptr, 260), 0);
  EXPECT_EQ(m_link(u"USB001", 0, 0, link.data(), 0), 0);
  EXPECT_EQ(m_read(nullptr, nullptr, record.data()), 0);
  EXPECT_EQ(m_read(u"QvUsb", u"USB001", nullptr), 0);
}

// --- The deadline's wait and cancel, on a named pipe --------------------------------------------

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
    EXPECT_EQ(FinishRequest(nullptr, request, FALSE, 10, got, abandoned),
              UsbAnswer::TimedOut);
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
