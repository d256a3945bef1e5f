/*
 * Maps the port status byte to one code, the first match winning: 0x18 gives ready, 0x10 down,
 * 0x30 out of paper.
 */
#include "readers/usb/port_status.h"

#include "common/reader_record_layout.h"

namespace qv::readers::usb {

uint8_t StatusCodeFromPortStatus(uint8_t portStatus) {
  if (portStatus & kPortPaperEmpty) return kCodeOutOfPaper;
  if (!(portStatus & kPortSelected)) return kCodeOffline;
  if (!(portStatus & kPortNotError)) return kCodeDown;
  return kCodeReady;
}

}  // namespace qv::readers::usb
