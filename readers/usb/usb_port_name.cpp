#include "readers/usb/usb_port_name.h"

#include "platform/ordinal_case.h"

namespace qv::readers::usb {

std::u16string UsbPortName(std::u16string_view baseName, uint32_t portNumber) {
  std::u16string digits;
  do {
    // Digits come out lowest first, so each goes in front; 0 still yields one digit and is padded
    // to 000.
    digits.insert(digits.begin(), static_cast<char16_t>(u'0' + portNumber % 10));
    portNumber /= 10;
  } while (portNumber != 0);
  if (digits.size() < 3) digits.insert(0, 3 - digits.size(), u'0');
  std::u16string name(baseName);
  name += digits;
  return name;
}

namespace {

// True when portName reads as the interface's base name (without regard to
// letter case) followed by its number as UsbPortName writes it.
bool MakesPort(const UsbPrinterInterface& candidate, std::u16string_view portName) {
  const std::u16string_view base = candidate.baseName;
  if (portName.size() <= base.size() ||
      !EqualOrdinalIgnoreCase(portName.substr(0, base.size()), base))
    return false;
  return portName.substr(base.size()) ==
         std::u16string_view(UsbPortName(u"", candidate.portNumber));
}

bool SamePort(const UsbPrinterInterface& a, const UsbPrinterInterface& b) {
  return a.portNumber == b.portNumber && EqualOrdinalIgnoreCase(a.baseName, b.baseName);
}

}  // namespace

const UsbPrinterInterface* FindInterfaceByPort(const std::vector<UsbPrinterInterface>& interfaces,
                                               std::u16string_view portName) {
  const UsbPrinterInterface* found = nullptr;
  for (const UsbPrinterInterface& candidate : interfaces) {
    if (!candidate.hasPort || candidate.baseName.empty() || !MakesPort(candidate, portName))
      continue;
    if (found == nullptr) {
      found = &candidate;
    } else if (!SamePort(*found, candidate)) {
      // Another base name and number write the same name ("USB1" and 1,
      // "USB" and 1001): the name does not tell which device it is.
      return nullptr;
    }
  }
  return found;
}

}  // namespace qv::readers::usb
