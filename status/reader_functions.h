#pragma once
// The functions that the two status reader modules beside the program
// export (x64: one calling convention). The record they fill is
// kStatusRecordSize bytes, laid out as common/status_record_layout.h says;
// the modules' and functions' names are in common/reader_module_names.h.
#include <cstdint>

#include "common/reader_module_names.h"
#include "common/status_record_layout.h"

namespace qv {

// NetworkReadStatus(address, community, record): non-zero when filled.
using NetworkReadStatusFn = int32_t (*)(const char* address, const char* community,
                                        uint8_t* record);
// USBReadStatusDir(printer, port, record): non-zero when filled.
using UsbReadStatusDirFn = int32_t (*)(const char16_t* printerName, const char16_t* portName,
                                       uint8_t* record);
// USBGetSymbolicNameByPortEx(port, 0, 0, buffer, capacity in characters):
// true when buffer holds the device link name.
using UsbGetSymbolicNameFn = uint8_t (*)(const char16_t* portName, uintptr_t reserved1,
                                         uintptr_t reserved2, char16_t* buffer, uint64_t capacity);

// Each pointer is null when it could not be bound.
struct ReaderFunctions {
  NetworkReadStatusFn networkReadStatus = nullptr;
  UsbReadStatusDirFn usbReadStatusDir = nullptr;
  UsbGetSymbolicNameFn usbGetSymbolicName = nullptr;
};

}  // namespace qv
