/*
 * Sorts a printer's port into network, USB or neither by the name of its port monitor, and
 * rewrites a printer's stored link name when it is out of date. Load fills the two lists, Find
 * looks only at them, and ClassifyPort goes back to the spooler for a network port alone, to ask
 * its monitor for the address. Load has to come first, as empty lists answer kNone for any name.
 * The link upkeep shares no state with the lists.
 */
#include "status/classify_port.h"

#include <cstring>
#include <vector>

#include "common/registry_paths.h"
#include "platform/status.h"

namespace qv {
namespace {

constexpr char16_t kTcpMonitorName[] = u"TCPMON.DLL";
constexpr char16_t kUsbMonitorName[] = u"Dynamic Print Monitor";
constexpr char16_t kWsdMonitorName[] = u"WSD Port Monitor";

}  // namespace

bool PortLists::Load(Spooler& spooler) {
  m_network.clear();
  m_usb.clear();
  // Dropped before the enumeration, so a failed one leaves no transceiver open from the earlier
  // lists.
  for (auto& kept : m_kept) kept.reset();
  std::vector<PortInfo> ports;
  if (spooler.EnumPorts(&ports) != kSuccess) return false;
  // Monitor names match whole and with case.
  for (auto& port : ports) {
    if (!port.hasMonitor) continue;
    // A name met twice among the network monitors keeps the first one's entry, since emplace does
    // not overwrite.
    if (port.monitorName == kTcpMonitorName)
      m_network.emplace(std::move(port.portName), kTcpIpMonitor);
    else if (port.monitorName == kWsdMonitorName)
      m_network.emplace(std::move(port.portName), kWsdMonitor);
    else if (port.monitorName == kUsbMonitorName)
      m_usb.insert(std::move(port.portName));
  }
  return true;
}

PortKind PortLists::Find(const std::u16string& portName) const {
  if (m_network.count(portName)) return PortKind::kNetwork;
  if (m_usb.count(portName)) return PortKind::kUsb;
  return PortKind::kNone;
}

void PortLists::KeepMonitorLoaded(const std::u16string& portName, ScopedPrinter xcv) {
  auto port = m_network.find(portName);
  if (port == m_network.end() || !xcv) return;
  // The slot belongs to the monitor, not the port: two TCPMON.DLL ports share slot 0.
  std::optional<ScopedPrinter>& kept = m_kept[port->second];
  if (!kept) kept.emplace(std::move(xcv));
}

PortKind ClassifyPort(Spooler& spooler, PortLists& lists, const std::u16string& portName,
                      char16_t (&address)[kAddressBufferChars]) {
  PortKind kind = lists.Find(portName);
  if (kind != PortKind::kNetwork) return kind;

  ScopedPrinter xcv(spooler);
  std::u16string xcvName = kXcvPortPrefix + portName;
  if (spooler.OpenPrinter(xcvName.c_str(), kServerRead, xcv.put()) != kSuccess || !xcv)
    return PortKind::kNone;
  uint32_t needed = 0;
  uint32_t monitorStatus = 0;
  // The reply may take 256 bytes, 128 of the 260 characters, so the caller's zeros behind it end
  // even a full one.
  Status s = spooler.XcvData(xcv.get(), kXcvIpAddressData, address, kAddressReplyBytes, &needed,
                             &monitorStatus);
  // A failed question is no failure of the classification; it only
  // leaves the address empty, whatever the monitor may have put there.
  if (s != kSuccess || monitorStatus != kSuccess) std::memset(address, 0, kAddressReplyBytes);
  lists.KeepMonitorLoaded(portName, std::move(xcv));
  return PortKind::kNetwork;
}

PortKind ClassifyPort(Spooler& spooler, PrinterHandle printer,
                      char16_t (&address)[kAddressBufferChars]) {
  PortLists lists;
  if (!lists.Load(spooler)) return PortKind::kNone;
  PrinterInfo info;
  if (spooler.GetPrinter(printer, &info) != kSuccess) return PortKind::kNone;
  // The lists are local, so a transceiver kept in them closes on return.
  return ClassifyPort(spooler, lists, info.portName, address);
}

bool UpdateSymbolicLink(Spooler& spooler, const char16_t* printerName, const char16_t* linkName) {
  ScopedPrinter printer(spooler);
  if (spooler.OpenPrinter(printerName, kPrinterAccessAdminister, printer.put()) != kSuccess ||
      !printer)
    return false;

  std::u16string_view wanted(linkName);
  // 520 / 2 + 1 = 261 characters, all zero at first.
  char16_t stored[kSymbolicLinkReadBytes / sizeof(char16_t) + 1] = {};
  uint32_t type = 0;
  uint32_t needed = 0;
  if (spooler.GetPrinterData(printer.get(), kSymbolicLinkData, &type, stored,
                             kSymbolicLinkReadBytes, &needed) == kSuccess) {
    // The extra element keeps a value without terminator bounded.
    if (std::u16string_view(stored) == wanted) return true;
  }
  // The size counts the terminator: a link name of 4 characters gives (4 + 1) * 2 = 10 bytes. A
  // failed read also leads here and the value is written anew.
  uint32_t bytes = static_cast<uint32_t>((wanted.size() + 1) * sizeof(char16_t));
  return spooler.SetPrinterData(printer.get(), kSymbolicLinkData, kRegSz, linkName, bytes) ==
         kSuccess;
}

}  // namespace qv
