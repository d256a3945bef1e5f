#pragma once
// The layout of the status record that our own reader modules (qvksmnet.dll,
// qvksmusb.dll) write, and that qvctl and the user-interface program decode.
// The service interprets only the code (byte 9) and bytes 74 and 75
// (status_record_layout.h); everything else here is the readers' own.
//
// Multi-byte numbers are little-endian. Offsets:
//   0-1   kReaderMarker "qv"; a record without it is not ours
//   2     kReaderLayoutVersion
//   3     ReaderSource: network or USB
//   4-7   time of the read, seconds since 1970-01-01 UTC
//   8     ReaderFlags
//   9     the status code (ReaderCode)
//   10    hrDeviceStatus (1 unknown, 2 running, 3 warning, 4 testing,
//         5 down); 0 when not reported
//   11    hrPrinterStatus (1 other, 2 unknown, 3 idle, 4 printing,
//         5 warmup); 0 when not reported. USB: the IEEE 1284 status byte
//   12-13 hrPrinterDetectedErrorState, the octets as received (first octet
//         at 12; bit 7 of the first octet is lowPaper)
//   14    how many error-state octets the device sent (0, 1 or 2)
//   15    supplies that follow (0 to kReaderMaxSupplies)
//   16    input trays that follow (0 to kReaderMaxTrays)
//   17    severity of the most severe alert (prtAlertSeverityLevel:
//         3 critical, 4 warning, 5 warningBinaryChangeEvent); 0 when none
//   18-19 reserved, 0
//   20-23 pages printed (prtMarkerLifeCount); kReaderUnknownCount when not
//         reported
//   24-55 kReaderMaxSupplies supplies of kReaderSupplySize bytes each:
//         +0 type (prtMarkerSuppliesType: 3 toner, 4 wasteToner, 5 ink,
//            8 wasteInk, 9 opc, 15 fuser, 21 tonerCartridge, ...; 0 unused)
//         +1 ReaderColour
//         +2 level in percent (ReaderLevel)
//         +3 ReaderSupplyFlags
//   56-71 kReaderMaxTrays input trays of kReaderTraySize bytes each:
//         +0 level in percent (ReaderLevel)
//         +1 ReaderTrayFlags
//         +2-3 reserved, 0
//   72-73 the most severe alert's prtAlertCode, whole; 0 when none
//   74    its prtAlertGroup; 0 when none
//   75    its code in one byte: codes up to 127 as they are, the
//         group-specific codes (group x 100 + n, such as 1101
//         markerTonerEmpty) as 0x80 | n; 0 when none
//   76-107 the model (hrDeviceDescr, or MDL of a USB device ID), 8-bit text
//         as received, cut to kReaderModelSize - 1 bytes, NUL-padded
//
// A level is the percentage of the maximum capacity that the MIB's current
// level gives. For a consumed supply (toner, ink, drum, paper) it is what is
// left. For a receptacle (waste toner, waste ink; flag kSupplyReceptacle) the
// MIB's level is the space that remains, so the stored level is the space
// left: 0 means full.
#include <cstddef>
#include <cstdint>

#include "common/status_record_layout.h"

namespace qv {

inline constexpr uint8_t kReaderMarker[2] = {'q', 'v'};
inline constexpr uint8_t kReaderLayoutVersion = 1;

inline constexpr size_t kReaderMarkerOffset = 0;
inline constexpr size_t kReaderVersionOffset = 2;
inline constexpr size_t kReaderSourceOffset = 3;
inline constexpr size_t kReaderTimeOffset = 4;
inline constexpr size_t kReaderFlagsOffset = 8;
static_assert(kStatusCodeOffset == 9);
inline constexpr size_t kReaderDeviceStatusOffset = 10;
inline constexpr size_t kReaderPrinterStatusOffset = 11;
inline constexpr size_t kReaderErrorStateOffset = 12;
inline constexpr size_t kReaderErrorStateLengthOffset = 14;
inline constexpr size_t kReaderSupplyCountOffset = 15;
inline constexpr size_t kReaderTrayCountOffset = 16;
inline constexpr size_t kReaderAlertSeverityOffset = 17;
inline constexpr size_t kReaderPageCountOffset = 20;
inline constexpr size_t kReaderSuppliesOffset = 24;
inline constexpr size_t kReaderMaxSupplies = 8;
inline constexpr size_t kReaderSupplySize = 4;
inline constexpr size_t kReaderTraysOffset = 56;
inline constexpr size_t kReaderMaxTrays = 4;
inline constexpr size_t kReaderTraySize = 4;
inline constexpr size_t kReaderAlertCodeOffset = 72;
inline constexpr size_t kReaderAlertGroupOffset = kFirstDetailOffset;      // 74
inline constexpr size_t kReaderAlertShortCodeOffset = kSecondDetailOffset;  // 75
inline constexpr size_t kReaderModelOffset = 76;
inline constexpr size_t kReaderModelSize = 32;
static_assert(kReaderSuppliesOffset + kReaderMaxSupplies * kReaderSupplySize == kReaderTraysOffset);
static_assert(kReaderTraysOffset + kReaderMaxTrays * kReaderTraySize == kReaderAlertCodeOffset);
static_assert(kReaderModelOffset + kReaderModelSize == kStatusRecordSize);

enum class ReaderSource : uint8_t { Network = 1, Usb = 2 };

// Byte 8.
enum ReaderFlags : uint8_t {
  kReaderPageCountReported = 0x01,
  kReaderModelReported = 0x02,
  kReaderAnsweredV1 = 0x04,       // the device answered SNMP v1 only
  kReaderPrinterRowFound = 0x08,  // a printer row was found on the device
  // USB: the device was busy; network: its walk is still in flight. The
  // rest is the last complete read's, with its time.
  kReaderBusyKeptLast = 0x10,
  kReaderWalkPartial = 0x20,      // network: the walk ended early; the rest is what it read
};

// A level byte: a percentage 0-100, or one of these.
enum ReaderLevel : uint8_t {
  kLevelSomeRemaining = 0xFE,  // the device says "some remaining" (-3)
  kLevelUnknown = 0xFF,        // not reported, or no capacity to relate it to
};

enum ReaderColour : uint8_t {
  kColourNone = 0,  // not reported
  kColourBlack = 1,
  kColourCyan = 2,
  kColourMagenta = 3,
  kColourYellow = 4,
  kColourOther = 5,
};

enum ReaderSupplyFlags : uint8_t {
  kSupplyReceptacle = 0x01,     // the level is the space left; 0 is full
  kSupplyClassReported = 0x02,  // the device gave prtMarkerSuppliesClass
};

enum ReaderTrayFlags : uint8_t {
  kTrayEmpty = 0x01,
  kTrayMissing = 0x02,
};

inline constexpr uint32_t kReaderUnknownCount = 0xFFFFFFFF;

// The status codes our readers write, the worst condition winning in this
// order. From 0x80 up the spooler's view never replaces them; below 0x80 the
// spooler's paused or work-offline state may. Never 0x81, 0x83 or 0xCE,
// which mean something else to the service.
enum ReaderCode : uint8_t {
  kCodeOffline = StatusOffline,  // the service's own offline code
  kCodeCoverOpen = 0x84,
  kCodePaperJam = 0x85,
  kCodeOutOfPaper = 0x86,
  kCodeOutOfMarker = 0x87,    // out of toner or ink
  kCodeSupplyMissing = 0x88,  // a marker supply, input or output tray missing
  kCodeOutputFull = 0x89,
  kCodeDown = 0x8F,
  kCodeServiceRequested = 0x13,
  kCodeOutputNearlyFull = 0x12,
  kCodePaperLow = 0x11,
  kCodeMarkerLow = 0x10,
  kCodeWarning = 0x1F,
  kCodeWarmingUp = 0x02,
  kCodePrinting = 0x01,
  kCodeReady = 0x00,
};

// True when the record carries our marker and a layout version we know.
inline bool IsReaderRecord(const uint8_t* record, size_t size) {
  return size == kStatusRecordSize && record[kReaderMarkerOffset] == kReaderMarker[0] &&
         record[kReaderMarkerOffset + 1] == kReaderMarker[1] &&
         record[kReaderVersionOffset] == kReaderLayoutVersion;
}

}  // namespace qv
