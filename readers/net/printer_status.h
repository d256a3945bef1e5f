#pragma once
// From what a printer answered to the record: which device is the printer,
// its supplies, trays, page count, most severe alert, the raw states, the
// model, and the status code, the worst condition winning.
#include <cstdint>

#include "common/reader_record_layout.h"
#include "readers/net/printer_walk.h"

namespace qv::net {

// The conditions the status code is chosen from, one bit each.
enum Condition : uint32_t {
  kCondOffline = 1u << 0,
  kCondCoverOpen = 1u << 1,
  kCondPaperJam = 1u << 2,
  kCondOutOfPaper = 1u << 3,
  kCondOutOfMarker = 1u << 4,
  kCondSupplyMissing = 1u << 5,
  kCondOutputFull = 1u << 6,
  kCondDown = 1u << 7,
  kCondServiceRequested = 1u << 8,
  kCondOutputNearlyFull = 1u << 9,
  kCondPaperLow = 1u << 10,
  kCondMarkerLow = 1u << 11,
  kCondWarning = 1u << 12,
  kCondWarmingUp = 1u << 13,
  kCondPrinting = 1u << 14,
};

// The code of the worst condition present; kCodeReady when none is.
ReaderCode ChooseStatusCode(uint32_t conditions);

// The percentage of capacity that level gives (ReaderLevel: a level of -3
// is "some remaining"; anything else without a positive capacity, or
// negative, is unknown).
uint8_t LevelPercent(int64_t level, int64_t maxCapacity);

// Fills every reader byte of the record after the header (which
// StartReaderRecord wrote) from the device's answer; returns the
// conditions found, whose code is in byte 9.
uint32_t MapAnswer(const WalkResult& answer, uint8_t* record);

}  // namespace qv::net
