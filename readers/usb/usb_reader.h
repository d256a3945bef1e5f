#pragma once
// The USB reader: the two calls of qvksmusb.dll over the system's USB
// printer interfaces (usb_devices.h).
//
// A read finds the interface behind the port, opens it sharing it with the
// spooler, asks the port status byte and then the device ID, and fills the
// record (common/reader_record_layout.h, source Usb):
//   code     from the port status byte (port_status.h)
//   byte 11  the port status byte itself
//   model    the device ID's "MDL" (or "MODEL"), when the ID is well formed
// Bytes 10, 12-19 and 72-75 stay 0: a USB printer reports no MIB states and
// no alerts; the page count is not reported.
//
// Deadlines: the open and both questions share kReadBudgetMs; a question
// that gets no answer is cancelled, the read fails, and the device is
// remembered as silent (BackOff): later reads fail at once until its next
// try is due. A question the device refuses fails the read without that
// memory, except the device ID, whose refusal only leaves the model out.
//
// A device the spooler holds while printing refuses the second open: that
// read succeeds with code 0x01 (printing) and flag kReaderBusyKeptLast;
// when the record passed in is the last USB record of ours, everything
// else it said of the device (the status byte, the model) is kept.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "readers/common/back_off.h"
#include "readers/usb/usb_devices.h"

namespace qv::readers::usb {

// The longest a read may take for a device that does not answer: the open
// and the questions get kReadBudgetMs less the grace a cancelled question
// may take to end (kUsbCancelGraceMs).
inline constexpr uint32_t kReadBudgetMs = 400;
// The device ID buffer: fixed, whatever length the device claims.
inline constexpr size_t kDeviceIdCapacity = 2048;

class UsbReader {
 public:
  UsbReader(UsbPrinterDevices& devices, Clock& clock, BackOffPolicy policy = {});

  // USBGetSymbolicNameByPortEx: the interface path of the device behind
  // portName into buffer, with its terminator. False when no present
  // interface makes the port, or the path and terminator do not fit in
  // capacity characters; the buffer is then not written.
  bool GetSymbolicName(std::u16string_view portName, char16_t* buffer, uint64_t capacity);

  // USBReadStatusDir: fills the kStatusRecordSize bytes of record. False
  // when no device could be read; the record is then not written.
  bool ReadStatus(std::u16string_view portName, uint8_t* record);

  // USBReadDetails: the details blob (common/printer_details.h: what the
  // device ID gave, maker, model and serial number) of the device last read
  // on portName whose ID was well formed. The blob's size, with the blob
  // written when it fits in capacity bytes; the size it needs and nothing
  // written when it does not; 0 when there are none.
  uint32_t CopyDetails(std::u16string_view portName, uint8_t* blob, uint32_t capacity) const;

  const BackOff& SilentDevices() const { return m_backOff; }

 private:
  UsbPrinterDevices& m_devices;
  Clock& m_clock;
  BackOff m_backOff;
  // By port, for at most as many ports as the back-off remembers devices.
  size_t m_maxDetails;
  std::map<std::u16string, std::vector<uint8_t>, std::less<>> m_details;
};

// The record of a device that answered: the status byte, and the model
// when one is given (null: not reported).
void FillUsbRecord(uint8_t* record, uint32_t readTime, uint8_t portStatus,
                   const std::string_view* model);

// The record of a device the spooler holds: code 0x01 and
// kReaderBusyKeptLast over the last USB record of ours when record holds
// one, else over a record that reports nothing else.
void FillBusyRecord(uint8_t* record, uint32_t readTime);

}  // namespace qv::readers::usb
