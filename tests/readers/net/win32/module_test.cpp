// The built module (bin/readers/qvksmnet.dll), loaded as the service loads
// it: calls it cannot make answer false without touching the record, and a
// printer that does not answer costs at most the read's budget once, then
// nothing while it is remembered as silent. The silent address is a
// loopback address no agent listens on.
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
    if (m_module != nullptr) FreeLibrary(m_module);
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

TEST_F(NetModuleWin32, ASilentPrinterCostsTheBudgetOnceThenNothing) {
  Record record = Filler();
  ULONGLONG start = GetTickCount64();
  EXPECT_EQ(m_read("127.0.60.250", "public", record.data()), 0);
  const ULONGLONG firstMs = GetTickCount64() - start;
  EXPECT_EQ(record, Filler()) << "the record is not written";
  // The margin is for a loaded machine.
  EXPECT_LE(firstMs, kReadBudgetMs + 1000u);

  start = GetTickCount64();
  EXPECT_EQ(m_read("127.0.60.250", "public", record.data()), 0);
  const ULONGLONG secondMs = GetTickCount64() - start;
  EXPECT_EQ(record, Filler());
  EXPECT_LT(secondMs, 200u) << "remembered as silent: only probed";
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
       {"127.0.60.251", "", tooLong.c_str(), static_cast<const char*>(nullptr)})
    EXPECT_EQ(details(address, blob.data(), blob.size()), 0u);
  EXPECT_EQ(details("127.0.60.251", nullptr, 0), 0u);
  for (uint8_t octet : blob) EXPECT_EQ(octet, 0xA5);
}

}  // namespace
}  // namespace qv::net
