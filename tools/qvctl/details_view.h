#pragma once
// A printer's details (common/printer_details.h) in words, for qvctl: the
// worst condition of its one line in "qvctl status", everything for
// "qvctl status PRINTER", and the "details" object of "--json". Every text
// came from the printer: shown through PrintableText or the JSON writer,
// never raw and never trusted as UTF-8 unless it is.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/printer_details.h"
#include "tools/qvctl/json_writer.h"

namespace qv {

// A supply in words, printable: "Black toner 8 % (Black Cartridge CF410A)".
std::string DetailsSupplyText(const SupplyDetails& supply);
// A supply's name in words, printable: "Black toner", "Waste toner box".
std::string DetailsSupplyLabel(const SupplyDetails& supply);
// An input tray or output bin, printable: "Tray 2: 250 of 500, media Plain".
std::string DetailsTrayText(const TrayDetails& tray);
// An alert in the printer's words, printable: "critical: Paper jam in tray 2
// (jam, media path 1)".
std::string DetailsAlertText(const AlertDetails& alert);

// The printer's worst condition in words, printable; empty when there is
// nothing to say. From the details when given, else from the record (a
// record not in our readers' layout says nothing). In this order: the
// most severe critical alert; the supply with least left when at most
// kLowSupplyPercent is; the most severe other alert; the supply with
// least left.
inline constexpr unsigned kLowSupplyPercent = 20;
std::string WorstCondition(const PrinterDetails* details, const uint8_t* record, size_t size);

// The lines "qvctl status PRINTER" shows of the details after the serial
// number, each printable.
std::vector<std::string> DescribeDetails(const PrinterDetails& details);

// The details as a JSON object (shape in docs/qvctl.md).
void WriteDetailsJson(JsonWriter& j, const PrinterDetails& details);

}  // namespace qv
