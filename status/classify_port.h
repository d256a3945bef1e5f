#pragma once
// How a supported printer is attached, found from the spooler's port list
// and the port monitor behind the printer's port, and the upkeep of a USB
// printer's "SymbolicLink" printer data.
#include <cstdint>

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

// Classifies the printer open on `printer` (not closed here). For a network
// printer the monitor's "IPAddress" answer is put into `address`; when the
// question fails the address stays empty and the printer is still network.
// Every list of ports is kept whole: any number of ports of a kind, names of
// any length.
PortKind ClassifyPort(Spooler& spooler, PrinterHandle printer,
                      char16_t (&address)[kAddressBufferChars]);

// Makes the printer's "SymbolicLink" data equal to linkName, writing only
// when it differs. False when the printer cannot be opened for
// administration or the write fails.
bool UpdateSymbolicLink(Spooler& spooler, const char16_t* printerName, const char16_t* linkName);

}  // namespace qv
