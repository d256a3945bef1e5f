// The real USB backend against the system. Under Wine there is no USB
// printer: the backend lists no interface, and opening fails.
#include "readers/usb/win32/win32_usb_devices.h"

#include <windows.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace qv::readers::usb {
namespace {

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

}  // namespace
}  // namespace qv::readers::usb
