#pragma once
// What the USB reader needs of the system: the present interfaces of the
// USB printer class with the port each one makes, a status session on one
// of them (time is the platform's clock). The real backend is win32/win32_usb_devices.h; the double
// is tests/readers/usb/fake_usb_devices.h.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qv::readers::usb {

// One present USB printer interface. The spooler's port name is made from
// the two values under the interface's device parameters (usb_port_name.h);
// an interface without them makes no port.
struct UsbPrinterInterface {
  std::u16string path;  // the interface path, the device's link name
  std::u16string baseName;
  uint32_t portNumber = 0;
  bool hasPort = false;  // both "Base Name" and "Port Number" were read
};

enum class UsbAnswer {
  Answered,
  TimedOut,  // no answer within the wait; the question was cancelled
  Failed,    // the device or its driver refused the question
};

// A question that times out costs at most its wait plus this, the time
// allowed for the cancelled request to finish.
inline constexpr uint32_t kUsbCancelGraceMs = 50;

// An open status session on one interface, closed when destroyed.
class UsbDeviceSession {
 public:
  virtual ~UsbDeviceSession() = default;
  // The IEEE 1284 port status byte.
  virtual UsbAnswer AskPortStatus(uint32_t waitMs, uint8_t& status) = 0;
  // The device ID as the device sent it, with its two-byte length, cut to
  // capacity; received is the number of bytes that arrived.
  virtual UsbAnswer AskDeviceId(uint32_t waitMs, uint8_t* buffer, size_t capacity,
                                size_t& received) = 0;
};

enum class UsbOpen {
  Opened,
  Busy,  // refused because another handle (the spooler's, printing) holds the device
  Failed,
};

class UsbPrinterDevices {
 public:
  virtual ~UsbPrinterDevices() = default;
  // The interfaces of the USB printer class that are present now. False
  // when the system could not list them.
  virtual bool Enumerate(std::vector<UsbPrinterInterface>& interfaces) = 0;
  // Opens the interface for status questions only, sharing it with the
  // spooler, so that a print job is not disturbed. session is set when
  // the result is Opened.
  virtual UsbOpen Open(std::u16string_view path, std::unique_ptr<UsbDeviceSession>& session) = 0;
};

}  // namespace qv::readers::usb
