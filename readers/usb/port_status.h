#pragma once
// The IEEE 1284 port status byte that a USB printer answers to the class
// request GET_PORT_STATUS, and the status code it stands for. The byte
// keeps the sense of the parallel port's status lines as the USB printer
// class defines them:
//   bit 5  Paper Empty, active high: 1 = out of paper
//   bit 4  Select, active high:      1 = selected (on line), 0 = not selected
//   bit 3  Not Error, active low:    0 = error (fault), 1 = no error
// The other bits are reserved and ignored.
#include <cstdint>

namespace qv::readers::usb {

inline constexpr uint8_t kPortPaperEmpty = 0x20;
inline constexpr uint8_t kPortSelected = 0x10;
inline constexpr uint8_t kPortNotError = 0x08;

// Paper empty first (a printer out of paper commonly also drops Select and
// raises its error line), then not selected, then the error line: 0x86,
// 0x80, 0x8F; 0x00 when the printer is selected without error.
uint8_t StatusCodeFromPortStatus(uint8_t portStatus);

}  // namespace qv::readers::usb
