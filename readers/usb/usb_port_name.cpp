#include "readers/usb/usb_port_name.h"

#include "platform/ordinal_case.h"

namespace qv::readers::usb {

std::u16string UsbPortName(std::u16string_view baseName, uint32_t portNumber) {
  std::u16string digits;
  do {
    digits.insert(digits.begin(), static_cast<char16_t>(u'0' + portNumber % 10));
    portNumber /= 10;
  } while (portNumber != 0);
  if (digits.size() < 3) digits.insert(0, 3 - digits.size(), u'0');
  std::u16string name(baseName);
  name += digits;
  return name;
}

const UsbPrinterInterface* FindInterfaceByPort(const std::vector<UsbPrinterInterface>& interfaces,
                                               std::u16string_view portName) {
  for (const UsbPrinterInterface& candidate : interfaces) {
    if (!candidate.hasPort || candidate.baseName.empty()) continue;
    if (EqualOrdinalIgnoreCase(UsbPortName(candidate.baseName, candidate.portNumber), portName))
      return &candidate;
  }
  return nullptr;
}

}  // namespace qv::readers::usb
