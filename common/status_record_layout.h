#pragma once
// The status record as the service stores it and the user-interface program
// and tools read it: 108 bytes from a status reader module, of which the
// service interprets the status code and two detail bytes, and the codes the
// service assigns itself.
#include <cstddef>
#include <cstdint>

namespace qv {

inline constexpr uint32_t kStatusRecordSize = 108;

// The record's interpreted bytes; everything else is the reader module's.
inline constexpr size_t kStatusCodeOffset = 9;
inline constexpr size_t kFirstDetailOffset = 74;
inline constexpr size_t kSecondDetailOffset = 75;

// Codes the service assigns itself. Codes from 0x80 upwards are never
// replaced by the spooler's view of the printer.
inline constexpr uint8_t StatusPaused = 0x05;
inline constexpr uint8_t StatusOffline = 0x80;
inline constexpr uint8_t StatusNetworkReadFailed = 0x83;
inline constexpr uint8_t StatusUsbReadFailed = 0xCE;
inline constexpr uint8_t kFirstFixedStatusCode = 0x80;

// A reader's "ready" report, stored as code 0x00 for the user-interface
// program.
inline constexpr uint8_t kReadyReportCode = 0x81;
inline constexpr uint8_t kReadyReportFirstDetail = 0x05;
inline constexpr uint8_t kReadyReportSecondDetail = 0x30;

}  // namespace qv
