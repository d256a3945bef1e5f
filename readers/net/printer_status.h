#pragma once
// From what a printer answered to the record: which device is the printer,
// its supplies, trays, page count, most severe alert, the raw states, the
// model, and the status code, the worst condition winning. The conditions
// come from a few rules over the Printer MIB's own values (common/
// printer_mib.h), each a table.
#include <cstdint>
#include <string>
#include <vector>

#include "common/printer_mib.h"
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
  kCondFault = 1u << 15,   // a critical alert of no cause we know: the printer is down
  kCondAsleep = 1u << 16,  // power saving: no code of its own, and no warning without a cause
};

// The code of the worst condition present; kCodeReady when none is.
ReaderCode ChooseStatusCode(uint32_t conditions);

// The percentage of capacity that level gives, never below 0 or above 100
// (ReaderLevel: a level of -3 is "some remaining"; anything else negative,
// or without a positive capacity, is unknown).
uint8_t LevelPercent(int64_t level, int64_t maxCapacity);

// A supply as read: the raw level and capacity beside what they mean.
struct SupplyReading {
  uint32_t row = 0;
  int64_t type = 0;  // as reported, 0 when not; else the type its description gives
  mib::Subject kind = mib::Subject::Other;  // MarkingAgent, Receptacle, Part or Other
  bool classReported = false;
  int64_t level = mib::kValueUnknown, capacity = mib::kValueUnknown;
  uint8_t percent = kLevelUnknown;  // of what is left; of the space left for a receptacle
  ReaderColour colour = kColourNone;
  std::string description;
};

struct TrayReading {
  uint32_t row = 0;
  int64_t level = mib::kValueUnknown, capacity = mib::kValueUnknown;
  uint8_t percent = kLevelUnknown;
  bool manual = false;       // fed by hand: its paper does not count
  bool placeholder = false;  // no known capacity, or "Auto Select": not a tray
  bool empty = false, low = false, missing = false;
  std::string name;
};

struct PrinterReading {
  uint32_t conditions = 0;
  bool printerFound = false;
  uint32_t device = 0;                  // the printer's hrDeviceIndex, when found
  std::vector<SupplyReading> supplies;  // every one, in index order
  std::vector<TrayReading> trays;
};

// Fills every reader byte of the record after the header (which
// StartReaderRecord wrote) from the device's answer; returns the
// conditions found, whose code is in byte 9. With reading, also gives
// every supply and tray as read.
uint32_t MapAnswer(const WalkResult& answer, uint8_t* record, PrinterReading* reading = nullptr);

}  // namespace qv::net
