#include "status/classify_port.h"

#include <cstring>
#include <string>
#include <vector>

#include "common/registry_paths.h"
#include "platform/status.h"

namespace qv {
namespace {

constexpr char16_t kTcpMonitor[] = u"TCPMON.DLL";
constexpr char16_t kUsbMonitor[] = u"Dynamic Print Monitor";
constexpr char16_t kWsdMonitor[] = u"WSD Port Monitor";
constexpr char16_t kXcvPortPrefix[] = u",XcvPort ";
constexpr char16_t kIpAddressQuery[] = u"IPAddress";

bool Contains(const std::vector<std::u16string>& list, const std::u16string& name) {
  for (const auto& entry : list)
    if (entry == name) return true;
  return false;
}

}  // namespace

PortKind ClassifyPort(Spooler& spooler, PrinterHandle printer,
                      char16_t (&address)[kAddressBufferChars]) {
  std::vector<PortInfo> ports;
  if (spooler.EnumPorts(&ports) != kSuccess) return PortKind::kNone;

  // Monitor names match whole and with case.
  std::vector<std::u16string> networkPorts;
  std::vector<std::u16string> usbPorts;
  for (auto& port : ports) {
    if (!port.hasMonitor) continue;
    if (port.monitorName == kTcpMonitor || port.monitorName == kWsdMonitor)
      networkPorts.push_back(std::move(port.portName));
    else if (port.monitorName == kUsbMonitor)
      usbPorts.push_back(std::move(port.portName));
  }
  ports.clear();

  PrinterInfo info;
  if (spooler.GetPrinter(printer, &info) != kSuccess) return PortKind::kNone;

  // A pooled printer's port entry ("A,B") equals no single port: none.
  if (Contains(networkPorts, info.portName)) {
    ScopedPrinter xcv(spooler);
    std::u16string xcvName = std::u16string(kXcvPortPrefix) + info.portName;
    if (spooler.OpenPrinter(xcvName.c_str(), kServerRead, xcv.put()) != kSuccess || !xcv)
      return PortKind::kNone;
    uint32_t needed = 0;
    uint32_t monitorStatus = 0;
    Status s = spooler.XcvData(xcv.get(), kIpAddressQuery, address, kAddressReplyBytes, &needed,
                               &monitorStatus);
    // A failed question is no failure of the classification; it only
    // leaves the address empty, whatever the monitor may have put there.
    if (s != kSuccess || monitorStatus != kSuccess) std::memset(address, 0, kAddressReplyBytes);
    return PortKind::kNetwork;
  }
  if (Contains(usbPorts, info.portName)) return PortKind::kUsb;
  return PortKind::kNone;
}

bool UpdateSymbolicLink(Spooler& spooler, const char16_t* printerName, const char16_t* linkName) {
  ScopedPrinter printer(spooler);
  if (spooler.OpenPrinter(printerName, kPrinterAccessAdminister, printer.put()) != kSuccess ||
      !printer)
    return false;

  std::u16string_view wanted(linkName);
  char16_t stored[kSymbolicLinkReadBytes / sizeof(char16_t) + 1] = {};
  uint32_t type = 0;
  uint32_t needed = 0;
  if (spooler.GetPrinterData(printer.get(), kSymbolicLinkData, &type, stored,
                             kSymbolicLinkReadBytes, &needed) == kSuccess) {
    // The extra element keeps a value without terminator bounded.
    if (std::u16string_view(stored) == wanted) return true;
  }
  uint32_t bytes = static_cast<uint32_t>((wanted.size() + 1) * sizeof(char16_t));
  return spooler.SetPrinterData(printer.get(), kSymbolicLinkData, kRegSz, linkName, bytes) ==
         kSuccess;
}

}  // namespace qv
