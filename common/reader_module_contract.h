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

// Rounds. With these two, the network module reads a pass's printers at
// once instead of one after another.
//
// NetworkBeginRound(addresses, count, community, settings), in
// qvksmnet.dll: the service calls it once a pass, before the pass's first
// NetworkReadStatus, with the addresses of the pass's network printers (as
// NetworkReadStatus takes them) and the community name. The module sends
// each printer that is due its first request at once and advances every
// walk as its answers come, on a thread of its own, between calls too. A
// NetworkReadStatus of the round returns when its printer's walk is done,
// or at once when settings->roundWaitMs have passed since the round began:
// with the last complete record of the printer, flagged
// kReaderBusyKeptLast and carrying the time it was read, while a walk is
// still in flight; as failed (0) when the printer was never read. At most
// kMaxRoundPrinters addresses are taken; the rest are read as if outside
// the round. Non-zero when the round began; 0 when it did not (an argument
// out of range, the module shut down), and the calls that follow read one
// printer at a time.
inline constexpr char kNetworkBeginRoundExport[] = "NetworkBeginRound";
struct NetworkRoundSettings {
  uint32_t size = sizeof(NetworkRoundSettings);  // the fields the caller knows
  // How long past the round's start a call waits for its printer's walk.
  uint32_t roundWaitMs = 0;
  // How long each request's answer is awaited (per round trip, retries
  // within it) before the printer counts as silent.
  uint32_t answerWaitMs = 0;
};
using NetworkBeginRoundFn = int32_t (*)(const char* const* addresses, uint32_t count,
                                        const char* community,
                                        const NetworkRoundSettings* settings);
inline constexpr uint32_t kMaxRoundPrinters = 1024;

// NetworkShutdown(), in qvksmnet.dll: stops the module's thread and closes
// its sockets. Every host that began a round calls it before it frees the
// module (a thread left running in a freed module would run freed code);
// the calls after it fail.
inline constexpr char kNetworkShutdownExport[] = "NetworkShutdown";
using NetworkShutdownFn = void (*)();

// The two settings, REG_DWORDs in the service's Parameters key; a value
// outside its range, or of another type, is the default.
inline constexpr char16_t kNetworkRoundWaitValue[] = u"NetworkRoundWaitMs";
inline constexpr uint32_t kDefaultRoundWaitMs = 750;
inline constexpr uint32_t kMinRoundWaitMs = 100;
inline constexpr uint32_t kMaxRoundWaitMs = 950;
inline constexpr char16_t kNetworkAnswerWaitValue[] = u"NetworkAnswerWaitMs";
inline constexpr uint32_t kDefaultAnswerWaitMs = 3000;
inline constexpr uint32_t kMinAnswerWaitMs = 250;
inline constexpr uint32_t kMaxAnswerWaitMs = 10000;

// --- What the service binds ----------------------------------------------

// Each pointer is null when it could not be bound.
struct ReaderFunctions {
  NetworkReadStatusFn networkReadStatus = nullptr;
  UsbReadStatusDirFn usbReadStatusDir = nullptr;
  UsbGetSymbolicNameFn usbGetSymbolicName = nullptr;
  // Optional.
  NetworkReadDetailsFn networkReadDetails = nullptr;
  UsbReadDetailsFn usbReadDetails = nullptr;
  NetworkBeginRoundFn networkBeginRound = nullptr;
  NetworkShutdownFn networkShutdown = nullptr;
};

}  // namespace qv
