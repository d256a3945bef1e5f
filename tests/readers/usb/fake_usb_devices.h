#pragma once
// The double of the system's USB printer interfaces, for native tests:
// devices that can be unplugged, held by the spooler, slow, silent or
// refusing, over the platform's fake clock, which it moves only when a
// device takes time. A
// question costs the device's delay; one that outlasts its wait costs the
// wait plus the cancel grace, as on the system. Every open and question is
// counted, and open sessions are tracked so a test can see them closed.
#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "platform/fake/fake_clock.h"
#include "readers/usb/usb_devices.h"

namespace qv::readers::usb {

inline constexpr uint32_t kNeverAnswers = UINT32_MAX;

struct FakeUsbDevice {
  std::u16string path;
  std::u16string baseName = u"USB";
  uint32_t portNumber = 1;
  bool hasPort = true;  // "Base Name" and "Port Number" present
  bool plugged = true;  // only plugged devices are enumerated
  bool busy = false;    // a second open is refused as the spooler prints
  bool openFails = false;
  uint32_t openDelayMs = 0;

  uint8_t portStatus = 0x18;  // selected, no error
  uint32_t statusDelayMs = 1;
  bool statusFails = false;

  std::vector<uint8_t> deviceId;  // as sent, with its length bytes
  uint32_t idDelayMs = 1;
  bool idFails = false;

  // Counted by the double.
  int opens = 0;
  int statusQuestions = 0;
  int idQuestions = 0;
};

class FakeUsbPrinterDevices : public UsbPrinterDevices {
 public:
  explicit FakeUsbPrinterDevices(FakeClock& clock) : m_clock(clock) {}

  // Adds a plugged device; the reference stays valid.
  FakeUsbDevice& Add(std::u16string path, std::u16string baseName, uint32_t portNumber);
  FakeUsbDevice* Find(std::u16string_view path);

  bool Enumerate(std::vector<UsbPrinterInterface>& interfaces) override;
  UsbOpen Open(std::u16string_view path, std::unique_ptr<UsbDeviceSession>& session) override;

  bool enumerateFails = false;
  int Enumerations() const { return m_enumerations; }
  int OpenSessions() const { return m_openSessions; }

 private:
  class Session;
  FakeClock& m_clock;
  std::list<FakeUsbDevice> m_devices;
  int m_enumerations = 0;
  int m_openSessions = 0;
};

// A device ID as a device sends it: the text after its big-endian length,
// which counts the two length bytes.
std::vector<uint8_t> DeviceIdBytes(std::string_view text);

}  // namespace qv::readers::usb
