#pragma once
// The system's USB printer interfaces: the device interface class
// GUID_DEVINTERFACE_USBPRINT through the setup API, the port values under
// each interface's device parameters, and the class's two I/O controls.
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "readers/usb/usb_devices.h"
#include "readers/usb/win32/win32_overlapped_wait.h"

namespace qv::readers::usb {

// The I/O controls of the USB printer class driver: CTL_CODE(
// FILE_DEVICE_UNKNOWN, 12 and 13, METHOD_BUFFERED, FILE_ANY_ACCESS).
inline constexpr uint32_t kIoctlGetLptStatus = 0x00220030;
inline constexpr uint32_t kIoctlGet1284Id = 0x00220034;

// Interfaces listed at most, and the longest interface path accepted.
inline constexpr size_t kMaxInterfaces = 256;
inline constexpr size_t kMaxPathBytes = 32 * 1024;

class Win32UsbPrinterDevices : public UsbPrinterDevices {
 public:
  bool Enumerate(std::vector<UsbPrinterInterface>& interfaces) override;
  UsbOpen Open(std::u16string_view path, std::unique_ptr<UsbDeviceSession>& session) override;

 private:
  // The questions its sessions gave up on while the system still held them.
  AbandonedRequests m_abandoned;
};

}  // namespace qv::readers::usb
