// The built module (bin/readers/qvksmusb.dll) against the system. Under
// Wine there is no USB printer: both calls answer false and failed at once,
// well within the read's budget.
#include <windows.h>
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "common/reader_module_contract.h"
#include "readers/usb/usb_port_name.h"
#include "readers/usb/usb_reader.h"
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

}  // namespace
}  // namespace qv::readers::usb

namespace qv::readers::usb {
namespace {

// The details export is bound by its contract name and has none for a port
// no device makes, nor for calls without a port.
TEST_F(UsbModuleWin32, DetailsExportHasNoneForAPortWithoutADevice) {
  const auto details = reinterpret_cast<UsbReadDetailsFn>(
      reinterpret_cast<void*>(GetProcAddress(m_module, kUsbReadDetailsExport)));
  ASSERT_NE(details, nullptr);
  std::array<uint8_t, kStatusRecordSize> record{};
  EXPECT_EQ(m_read(u"QvUsb", m_port.c_str(), record.data()), 0);
  std::array<uint8_t, 64> blob;
  blob.fill(0xA5);
  EXPECT_EQ(details(u"QvUsb", m_port.c_str(), blob.data(), blob.size()), 0u);
  EXPECT_EQ(details(u"QvUsb", nullptr, blob.data(), blob.size()), 0u);
  EXPECT_EQ(details(nullptr, m_port.c_str(), nullptr, 0), 0u);
  for (uint8_t octet : blob) EXPECT_EQ(octet, 0xA5);
}

}  // namespace
}  // namespace qv::readers::usb
