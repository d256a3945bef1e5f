// The built module (bin/readers/qvksmnet.dll), loaded as the service loads
// it: calls it cannot make answer false without touching the record, a
// printer that does not answer costs at most a call's wait once, then
// nothing while its walk goes on; a round whose calls share one deadline,
// driven by the module's own thread; and the shutdown after which every
// call fails. The silent addresses are loopback addresses no agent listens
// on. Each test shuts the module down and frees it, so that the next loads
// it afresh.
#include <windows.h>
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "common/reader_module_contract.h"
#include "readers/net/network_reader.h"

namespace qv::net {
namespace {

std::wstring ModulePath() {
  wchar_t self[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring path(self, length);
  path.resize(path.find_last_of(L'\\') + 1);
  return path + L"readers\\qvksmnet.dll";
}

class NetModuleWin32 : public ::testing::Test {
 protected:
  void SetUp() override {
    m_module = LoadLibraryW(ModulePath().c_str());
    ASSERT_NE(m_module, nullptr) << "error " << GetLastError();
    m_read = reinterpret_cast<NetworkReadStatusFn>(
        reinterpret_cast<void*>(GetProcAddress(m_module, kNetworkReadStatusExport)));
    ASSERT_NE(m_read, nullptr);
  }
  void TearDown() override {
    if (m_module == nullptr) return;
    const auto shutdown = Bind<NetworkShutdownFn>(kNetworkShutdownExport);
    if (shutdown) shutdown();
    FreeLibrary(m_module);
  }
  template <typename Fn>
  Fn Bind(const char* name) {
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(m_module, name)));
  }

  using Record = std::array<uint8_t, kStatusRecordSize>;
  static Record Filler() {
    Record record;
    record.fill(0xA5);
    return record;
  }

  HMODULE m_module = nullptr;
  NetworkReadStatusFn m_read = nullptr;
};

TEST_F(NetModuleWin32, CallsItCannotMakeAnswerFalseAndWriteNothing) {
  const std::string tooLong(1025, '1');
  const struct {
    const char* what;
    const char* address;
    const char* community;
  } cases[] = {
      {"no address", nullptr, "public"},
      {"no community", "127.0.0.1", nullptr},
      {"an empty address", "", "public"},
      {"an address longer than any the module reads", tooLong.c_str(), "public"},
  };
  for (const auto& c : cases) {
    Record record = Filler();
    EXPECT_EQ(m_read(c.address, c.community, record.data()), 0) << c.what;
    EXPECT_EQ(record, Filler()) << c.what;
  }
  EXPECT_EQ(m_read("127.0.0.1", "public", nullptr), 0);
}

TEST_F(NetModuleWin32, ASilentPrinterCostsTheWaitOnceThenNothing) {
  Record record = Filler();
  ULONGLONG start = GetTickCount64();
  EXPECT_EQ(m_read("127.0.70.250", "public", record.data()), 0);
  const ULONGLONG firstMs = GetTickCount64() - start;
  EXPECT_EQ(record, Filler()) << "the record is not written";
  // The margin is for a loaded machine.
  EXPECT_LE(firstMs, kSingleCallWaitMs + 1000u);

  start = GetTickCount64();
  EXPECT_EQ(m_read("127.0.70.250", "public", record.data()), 0);
  const ULONGLONG secondMs = GetTickCount64() - start;
  EXPECT_EQ(record, Filler());
  EXPECT_LT(secondMs, 200u) << "its walk goes on: answered at once";
  RecordProperty("ms", std::to_string(firstMs) + "/" + std::to_string(secondMs));
}

}  // namespace
}  // namespace qv::net

namespace qv::net {
namespace {

// The details export is bound by its contract name; a printer that never
// answered has none, and calls it cannot make write nothing.
TEST_F(NetModuleWin32, DetailsExportHasNoneForAPrinterThatNeverAnswered) {
  const auto details = reinterpret_cast<NetworkReadDetailsFn>(
      reinterpret_cast<void*>(GetProcAddress(m_module, kNetworkReadDetailsExport)));
  ASSERT_NE(details, nullptr);
  std::array<uint8_t, 64> blob;
  blob.fill(0xA5);
  const std::string tooLong(1025, '1');
  for (const char* address :
       {"127.0.70.251", "", tooLong.c_str(), static_cast<const char*>(nullptr)})
    EXPECT_EQ(details(address, blob.data(), blob.size()), 0u);
  EXPECT_EQ(details("127.0.70.251", nullptr, 0), 0u);
  for (uint8_t octet : blob) EXPECT_EQ(octet, 0xA5);
}

}  // namespace
}  // namespace qv::net

namespace qv::net {
namespace {

// Printers that never answer (loopback addresses nobody serves; an agent
// of the test's own cannot stand in here: Wine sends its answers from
// 127.0.0.1, which the module rightly drops as not the printer's): a
// round's calls share one deadline, a round with settings out of range
// is refused, and after the shutdown every call fails.
TEST_F(NetModuleWin32, ARoundsCallsShareOneDeadlineUntilShutdown) {
  const auto begin = Bind<NetworkBeginRoundFn>(kNetworkBeginRoundExport);
  const auto shutdown = Bind<NetworkShutdownFn>(kNetworkShutdownExport);
  const auto details = Bind<NetworkReadDetailsFn>(kNetworkReadDetailsExport);
  ASSERT_NE(begin, nullptr);
  ASSERT_NE(shutdown, nullptr);
  ASSERT_NE(details, nullptr);
  const char* addresses[] = {"127.0.70.252", "127.0.70.253", "127.0.70.254"};
  NetworkRoundSettings settings;
  settings.roundWaitMs = 300;
  settings.answerWaitMs = 1000;
  NetworkRoundSettings outOfRange = settings;
  outOfRange.roundWaitMs = 5000;
  EXPECT_EQ(begin(addresses, 3, "public", &outOfRange), 0);

  const ULONGLONG start = GetTickCount64();
  ASSERT_EQ(begin(addresses, 3, "public", &settings), 1);
  for (const char* address : addresses) {
    Record record = Filler();
    EXPECT_EQ(m_read(address, "public", record.data()), 0) << address << ": never answered";
    EXPECT_EQ(record, Filler());
  }
  const ULONGLONG spent = GetTickCount64() - start;
  EXPECT_GE(spent + 20, settings.roundWaitMs) << "awaited to the round's deadline";
  EXPECT_LT(spent, 2 * settings.roundWaitMs) << "once for all three, not once each";
  RecordProperty("ms", std::to_string(spent));

  // The next round: still in flight (the answer wait is longer than the
  // pass here), so the calls answer at the deadline again.
  ASSERT_EQ(begin(addresses, 3, "public", &settings), 1);
  Record record = Filler();
  EXPECT_EQ(m_read(addresses[0], "public", record.data()), 0);

  shutdown();
  shutdown();  // again: nothing more to do
  record = Filler();
  const ULONGLONG after = GetTickCount64();
  EXPECT_EQ(m_read(addresses[0], "public", record.data()), 0) << "calls after it fail";
  EXPECT_LT(GetTickCount64() - after, 100u) << "at once";
  EXPECT_EQ(record, Filler());
  EXPECT_EQ(begin(addresses, 3, "public", &settings), 0);
  EXPECT_EQ(details(addresses[0], nullptr, 0), 0u);
}

}  // namespace
}  // namespace qv::net
