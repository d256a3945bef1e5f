#pragma once
// How a supported printer is attached, found from the spooler's port list
// and the port monitor behind the printer's port, and the upkeep of a USB
// printer's "SymbolicLink" printer data.
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "platform/spooler.h"

namespace qv {

enum class PortKind : uint32_t { kNone = 0, kNetwork = 1, kUsb = 2 };

// The caller's address buffer, all zeros on entry. The port monitor may
// fill its first kAddressReplyBytes bytes, so the address that comes back is
// always NUL-terminated.
inline constexpr uint32_t kAddressBufferChars = 260;
inline constexpr uint32_t kAddressReplyBytes = 256;
// The link-name buffer handed to the USB module.
inline constexpr uint32_t kLinkNameChars = 260;
// "SymbolicLink" is read into a buffer of this many bytes.
inline constexpr uint32_t kSymbolicLinkReadBytes = 520;

// The network list and the USB list: the names of the ports whose monitor
// is in the monitor table, from one port enumeration. Every list is kept
// whole: any number of ports of a kind, names of any length.
class PortLists {
 public:
  // Enumerates the ports afresh; false, with both lists empty, when the
  // spooler cannot list them.
  [[nodiscard]] bool Load(Spooler& spooler);
  // The list that holds portName exactly, code unit by code unit; the
  // network list is searched first. A pooled printer's port entry ("A,B")
  // equals no single port: none.
  PortKind Find(const std::u16string& portName) const;
  // Keeps xcv, a transceiver opened on the network port portName, open for
  // as long as these lists live, unless one on a port of the same monitor is
  // kept already (then xcv closes here). A spooler that loads a port monitor
  // for its first open transceiver and unloads it at the last close, as one
  // that runs in the caller's process may, then loads each monitor once for
  // all the questions asked against these lists, not once a question.
  void KeepMonitorLoaded(const std::u16string& portName, ScopedPrinter xcv);

 private:
  enum NetworkMonitor : size_t { kTcpIpMonitor, kWsdMonitor, kNetworkMonitors };
  std::unordered_map<std::u16string, NetworkMonitor> m_network;  // port name -> its monitor
  std::unordered_set<std::u16string> m_usb;
  std::optional<ScopedPrinter> m_kept[kNetworkMonitors];
};

// Classifies a printer on the port named portName against lists taken
// earlier. For a network printer the monitor's "IPAddress" answer is put
// into `address`; when the question fails the address stays empty and the
// printer is still network. A network port whose transceiver cannot be
// opened is none. The first transceiver of each monitor stays open in lists
// (KeepMonitorLoaded); every other one is closed before this returns.
PortKind ClassifyPort(Spooler& spooler, PortLists& lists, const std::u16string& portName,
                      char16_t (&address)[kAddressBufferChars]);

// The same for one printer on its own: enumerates the ports and reads the
// printer's port from its own information on `printer` (not closed here).
PortKind ClassifyPort(Spooler& spooler, PrinterHandle printer,
                      char16_t (&address)[kAddressBufferChars]);

// Makes the printer's "SymbolicLink" data equal to linkName, writing only
// when it differs. False when the printer cannot be opened for
// administration or the write fails.
bool UpdateSymbolicLink(Spooler& spooler, const char16_t* printerName, const char16_t* linkName);

}  // namespace qv
