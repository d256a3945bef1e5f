#include "readers/usb/usb_reader.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "common/printer_details.h"
#include "common/reader_record_layout.h"
#include "readers/common/reader_record.h"
#include "readers/usb/device_id.h"
#include "readers/usb/port_status.h"
#include "readers/usb/usb_port_name.h"

namespace qv::readers::usb {
namespace {

// The back-off remembers devices by their interface path, 8-bit: the path
// is ASCII on the system; anything else is kept as its low byte, which
// only makes two odd paths share a memory.
std::string DeviceKey(std::u16string_view path) {
  std::string key;
  key.reserve(path.size());
  for (char16_t c : path) key += static_cast<char>(c);
  return key;
}

}  // namespace

UsbReader::UsbReader(UsbPrinterDevices& devices, Clock& clock, BackOffPolicy policy)
    : m_devices(devices), m_clock(clock), m_backOff(policy), m_maxDetails(policy.maxDevices) {}

bool UsbReader::GetSymbolicName(std::u16string_view portName, char16_t* buffer, uint64_t capacity) {
  if (buffer == nullptr || capacity == 0) return false;
  std::vector<UsbPrinterInterface> interfaces;
  if (!m_devices.Enumerate(interfaces)) return false;
  const UsbPrinterInterface* found = FindInterfaceByPort(interfaces, portName);
  if (found == nullptr || found->path.size() >= capacity) return false;
  found->path.copy(buffer, found->path.size());
  buffer[found->path.size()] = u'\0';
  return true;
}

bool UsbReader::ReadStatus(std::u16string_view portName, uint8_t* record) {
  if (record == nullptr) return false;
  std::vector<UsbPrinterInterface> interfaces;
  if (!m_devices.Enumerate(interfaces)) return false;
  const UsbPrinterInterface* found = FindInterfaceByPort(interfaces, portName);
  if (found == nullptr) return false;
  const std::string key = DeviceKey(found->path);
  const uint64_t start = m_clock.GetTickCount64();
  if (!m_backOff.MayAsk(key, start)) return false;

  std::unique_ptr<UsbDeviceSession> session;
  switch (m_devices.Open(found->path, session)) {
    case UsbOpen::Opened: break;
    case UsbOpen::Busy: FillBusyRecord(record, GetUnixSeconds(m_clock)); return true;
    case UsbOpen::Failed: return false;
  }
  if (!session) return false;

  // Both questions wait at most until the same deadline, so that a silent
  // device costs the budget once, whichever question it leaves unanswered.
  const uint64_t deadline = start + (kReadBudgetMs - kUsbCancelGraceMs);
  auto waitLeft = [&]() -> uint32_t {
    const uint64_t now = m_clock.GetTickCount64();
    return now >= deadline ? 0 : static_cast<uint32_t>(deadline - now);
  };

  // A device whose open used up the time is not asked at all.
  if (waitLeft() == 0) {
    m_backOff.Silent(key, m_clock.GetTickCount64());
    return false;
  }
  uint8_t portStatus = 0;
  switch (session->AskPortStatus(waitLeft(), portStatus)) {
    case UsbAnswer::Answered: break;
    case UsbAnswer::TimedOut: m_backOff.Silent(key, m_clock.GetTickCount64()); return false;
    case UsbAnswer::Failed: return false;
  }

  // The ID buffer lives on the heap: the module runs on the service's
  // thread, whose stack is not ours to spend.
  std::vector<uint8_t> id(kDeviceIdCapacity);
  size_t received = 0;
  std::string_view model;
  bool hasModel = false;
  DeviceIdFields fields;
  const uint32_t idWait = waitLeft();
  if (idWait == 0) {
    m_backOff.Silent(key, m_clock.GetTickCount64());
    return false;
  }
  switch (session->AskDeviceId(idWait, id.data(), id.size(), received)) {
    case UsbAnswer::Answered:
      if (ParseDeviceId(id.data(), std::min(received, id.size()), fields) ==
              DeviceIdResult::Parsed &&
          fields.hasModel) {
        model = fields.model;
        hasModel = true;
      }
      break;
    case UsbAnswer::TimedOut: m_backOff.Silent(key, m_clock.GetTickCount64()); return false;
    case UsbAnswer::Failed: break;
  }
  session.reset();

  if (!fields.model.empty() || !fields.manufacturer.empty() || !fields.serialNumber.empty()) {
    PrinterDetails details;
    details.usbManufacturer = fields.manufacturer;
    details.usbModel = fields.model;
    details.usbSerialNumber = fields.serialNumber;
    details.readTime = m_clock.GetUtcMilliseconds();
    auto kept = m_details.find(portName);
    if (kept == m_details.end()) {
      if (!m_details.empty() && m_details.size() >= m_maxDetails)
        m_details.erase(m_details.begin());
      kept = m_details.emplace(std::u16string(portName), std::vector<uint8_t>()).first;
    }
    EncodeDetails(details, kept->second);
  }

  m_backOff.Answered(key);
  FillUsbRecord(record, GetUnixSeconds(m_clock), portStatus, hasModel ? &model : nullptr);
  return true;
}

uint32_t UsbReader::CopyDetails(std::u16string_view portName, uint8_t* blob,
                                uint32_t capacity) const {
  const auto kept = m_details.find(portName);
  if (kept == m_details.end() || kept->second.size() > kMaxDetailsSize) return 0;
  const auto size = static_cast<uint32_t>(kept->second.size());
  if (blob == nullptr || capacity < size) return size;
  std::copy(kept->second.begin(), kept->second.end(), blob);
  return size;
}

void FillUsbRecord(uint8_t* record, uint32_t readTime, uint8_t portStatus,
                   const std::string_view* model) {
  StartReaderRecord(record, ReaderSource::Usb, readTime);
  record[kStatusCodeOffset] = StatusCodeFromPortStatus(portStatus);
  record[kReaderPrinterStatusOffset] = portStatus;
  if (model != nullptr) PutModel(record, *model);
}

void FillBusyRecord(uint8_t* record, uint32_t readTime) {
  const bool lastIsOurs = IsReaderRecord(record, kStatusRecordSize) &&
                          record[kReaderSourceOffset] == static_cast<uint8_t>(ReaderSource::Usb);
  if (lastIsOurs) {
    PutLittleEndian32(record + kReaderTimeOffset, readTime);
  } else {
    StartReaderRecord(record, ReaderSource::Usb, readTime);
  }
  record[kReaderFlagsOffset] |= kReaderBusyKeptLast;
  record[kStatusCodeOffset] = kCodePrinting;
}

}  // namespace qv::readers::usb
