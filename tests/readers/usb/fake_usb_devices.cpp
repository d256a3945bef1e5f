/*
 * Plays a system's USB printers for the reader's tests, with time that passes on a fake clock.
 * Enumerate lists the plugged devices, Open hands out a session on one of them, and the session
 * answers from the fields of its FakeUsbDevice, which a test may change between calls. Counters on
 * the devices and their owner record what was asked.
 */
#include "tests/readers/usb/fake_usb_devices.h"

#include <algorithm>
#include <cstring>

namespace qv::readers::usb {

// Holds references to the owner and the device, so both must outlive the session.
class FakeUsbPrinterDevices::Session : public UsbDeviceSession {
 public:
  Session(FakeUsbPrinterDevices& owner, FakeUsbDevice& device) : m_owner(owner), m_device(device) {
    ++m_owner.m_openSessions;
  }
  ~Session() override { --m_owner.m_openSessions; }

  // A timeout is decided before a refusal, so a device set to both reports TimedOut. status is
  // written with an answer alone.
  UsbAnswer AskPortStatus(uint32_t waitMs, uint8_t& status) override {
    ++m_device.statusQuestions;
    if (!Take(m_device.statusDelayMs, waitMs)) return UsbAnswer::TimedOut;
    if (m_device.statusFails || !m_device.plugged) return UsbAnswer::Failed;
    status = m_device.portStatus;
    return UsbAnswer::Answered;
  }

  UsbAnswer AskDeviceId(uint32_t waitMs, uint8_t* buffer, size_t capacity,
                        size_t& received) override {
    ++m_device.idQuestions;
    if (!Take(m_device.idDelayMs, waitMs)) return UsbAnswer::TimedOut;
    if (m_device.idFails || !m_device.plugged) return UsbAnswer::Failed;
    received = std::min(capacity, m_device.deviceId.size());
    // data() of an empty vector may be null, which memcpy must not be given even for zero bytes.
    if (received != 0) std::memcpy(buffer, m_device.deviceId.data(), received);
    return UsbAnswer::Answered;
  }

 private:
  // The device's delay passes on the clock, or the wait and the cancel.
  bool Take(uint32_t delayMs, uint32_t waitMs) {
    // A delay equal to the wait is still in time.
    if (delayMs > waitMs) {
      m_owner.m_clock.AdvanceTime(waitMs + kUsbCancelGraceMs);
      return false;
    }
    m_owner.m_clock.AdvanceTime(delayMs);
    return true;
  }

  FakeUsbPrinterDevices& m_owner;
  FakeUsbDevice& m_device;
};

FakeUsbDevice& FakeUsbPrinterDevices::Add(std::u16string path, std::u16string baseName,
                                          uint32_t portNumber) {
  FakeUsbDevice& device = m_devices.emplace_back();
  device.path = std::move(path);
  device.baseName = std::move(baseName);
  device.portNumber = portNumber;
  return device;
}

FakeUsbDevice* FakeUsbPrinterDevices::Find(std::u16string_view path) {
  for (FakeUsbDevice& device : m_devices)
    if (device.path == path) return &device;
  return nullptr;
}

bool FakeUsbPrinterDevices::Enumerate(std::vector<UsbPrinterInterface>& interfaces) {
  ++m_enumerations;
  // Failing before clear() leaves the caller's list as it was.
  if (enumerateFails) return false;
  interfaces.clear();
  for (const FakeUsbDevice& device : m_devices) {
    if (!device.plugged) continue;
    UsbPrinterInterface entry;
    entry.path = device.path;
    entry.hasPort = device.hasPort;
    if (device.hasPort) {
      entry.baseName = device.baseName;
      entry.portNumber = device.portNumber;
    }
    interfaces.push_back(std::move(entry));
  }
  return true;
}

UsbOpen FakeUsbPrinterDevices::Open(std::u16string_view path,
                                    std::unique_ptr<UsbDeviceSession>& session) {
  FakeUsbDevice* device = Find(path);
  if (device == nullptr || !device->plugged) return UsbOpen::Failed;
  // Counted before the outcome is known: refused and busy opens count and cost openDelayMs too,
  // while an unknown or unplugged path does neither.
  ++device->opens;
  m_clock.AdvanceTime(device->openDelayMs);
  if (device->openFails) return UsbOpen::Failed;
  if (device->busy) return UsbOpen::Busy;
  session = std::make_unique<Session>(*this, *device);
  return UsbOpen::Opened;
}

std::vector<uint8_t> DeviceIdBytes(std::string_view text) {
  // "MDL:x;" gives 6 + 2 = 8, sent as 00 08; the two bytes hold lengths up to 65535.
  const size_t length = text.size() + 2;
  std::vector<uint8_t> bytes;
  bytes.push_back(static_cast<uint8_t>(length >> 8));
  bytes.push_back(static_cast<uint8_t>(length));
  bytes.insert(bytes.end(), text.begin(), text.end());
  return bytes;
}

}  // namespace qv::readers::usb
