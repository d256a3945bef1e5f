#pragma once
// From what a printer answered to its details: identity, every supply,
// tray and bin, the active alerts, the front panel and the page count, as
// the printer gave them. A plain function of the answer, the reading the
// record was made from and the time, so that the reader keeps what it
// returns and the tests call it directly.
#include <cstdint>

#include "common/printer_details.h"
#include "readers/net/printer_status.h"
#include "readers/net/printer_walk.h"

namespace qv::net {

struct DetailsRead {
  uint64_t readTimeMs = 0;  // milliseconds since 1970, UTC
  DetailsSnmpVersion version = DetailsSnmpVersion::kNone;
  bool partial = false;
};

// The model is hrDeviceDescr, else sysDescr; the last start is the read
// time less sysUpTime, to the second. Rows are in index order, at most
// each list's bound (the rest counted as left out).
PrinterDetails MapDetails(const WalkResult& answer, const PrinterReading& reading,
                          const DetailsRead& read);

}  // namespace qv::net
