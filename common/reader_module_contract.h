#pragma once
// The contract between the service and the status reader modules beside
// it: the modules' file names, the functions the service binds in them, and
// the types it calls them through (x64: one calling convention). The
// service, both modules, the tools that name what was not found, and the
// test stand-ins include this header and nothing of each other's. The
// record the read functions fill is kStatusRecordSize bytes, laid out as
// common/status_record_layout.h says.
#include <cstdint>

#include "common/status_record_layout.h"

namespace qv {

inline constexpr char16_t kNetModuleName[] = u"qvksmnet.dll";
inline constexpr char16_t kUsbModuleName[] = u"qvksmusb.dll";

// --- The functions every module of its kind exports ----------------------

// NetworkReadStatus(address, community, record), in qvksmnet.dll: non-zero
// when the record was filled.
inline constexpr char kNetworkReadStatusExport[] = "NetworkReadStatus";
using NetworkReadStatusFn = int32_t (*)(const char* address, const char* community,
                                        uint8_t* record);

// USBReadStatusDir(printer, port, record), in qvksmusb.dll: non-zero when
// the record was filled.
inline constexpr char kUsbReadStatusDirExport[] = "USBReadStatusDir";
using UsbReadStatusDirFn = int32_t (*)(const char16_t* printerName, const char16_t* portName,
                                       uint8_t* record);

// USBGetSymbolicNameByPortEx(port, 0, 0, buffer, capacity in characters),
// in qvksmusb.dll: true when buffer holds the device link name.
inline constexpr char kUsbGetSymbolicNameExport[] = "USBGetSymbolicNameByPortEx";
using UsbGetSymbolicNameFn = uint8_t (*)(const char16_t* portName, uintptr_t reserved1,
                                         uintptr_t reserved2, char16_t* buffer, uint64_t capacity);

// --- Optional functions --------------------------------------------------
// A module may export more than the above; the service binds each of these
// when present and goes on without it when not. Each is declared here as a
// name and a function type, like those above.

// NetworkReadDetails(address, blob, capacity), in qvksmnet.dll: what the
// module knows of the printer it last read at address, beyond the record,
// as a details blob (common/printer_details.h, at most kMaxDetailsSize
// bytes). Returns the blob's size with the blob written when it fits in
// capacity bytes, the size it needs and nothing written when it does not,
// and 0 when the module has no details for that address.
inline constexpr char kNetworkReadDetailsExport[] = "NetworkReadDetails";
using NetworkReadDetailsFn = uint32_t (*)(const char* address, uint8_t* blob, uint32_t capacity);

// USBReadDetails(printer, port, blob, capacity), in qvksmusb.dll: the same
// for the printer last read on that port (what its device ID gives).
inline constexpr char kUsbReadDetailsExport[] = "USBReadDetails";
using UsbReadDetailsFn = uint32_t (*)(const char16_t* printerName, const char16_t* portName,
                                      uint8_t* blob, uint32_t capacity);

// --- What the service binds ----------------------------------------------

// Each pointer is null when it could not be bound.
struct ReaderFunctions {
  NetworkReadStatusFn networkReadStatus = nullptr;
  UsbReadStatusDirFn usbReadStatusDir = nullptr;
  UsbGetSymbolicNameFn usbGetSymbolicName = nullptr;
  // Optional.
  NetworkReadDetailsFn networkReadDetails = nullptr;
  UsbReadDetailsFn usbReadDetails = nullptr;
};

}  // namespace qv
