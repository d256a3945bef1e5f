#pragma once
// The spooler's name of a USB port: the interface's "Base Name" followed by
// its "Port Number" in at least three digits ("USB" and 1 make "USB001",
// 1234 makes "USB1234").
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "readers/usb/usb_devices.h"

namespace qv::readers::usb {

std::u16string UsbPortName(std::u16string_view baseName, uint32_t portNumber);

// The interface whose base name and number portName reads as (the base
// name without regard to letter case); the first when several share both.
// Null when none does, and when interfaces of different base names and
// numbers both make the name. Interfaces without port values and with an
// empty base name make no port.
const UsbPrinterInterface* FindInterfaceByPort(const std::vector<UsbPrinterInterface>& interfaces,
                                               std::u16string_view portName);

}  // namespace qv::readers::usb
