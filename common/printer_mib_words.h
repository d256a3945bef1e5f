#pragma once
// The printer MIB's names (common/printer_mib.h) as words for people, for
// both of qvctl's views: "markerSupplies" is "marker supplies", an alert
// code loses the name of its group ("markerTonerEmpty" in the marker
// groups is "toner empty"). Empty for a value the MIB does not define.
#include <cstdint>
#include <string>
#include <string_view>

namespace qv {

// A MIB name split at its capitals, in small letters; a run of capitals
// (an abbreviation: "NMS") and the abbreviations the MIB writes small
// ("opc") in capitals.
std::string MibWords(std::string_view name);

std::string SupplyTypeWords(int64_t type);
std::string SeverityWords(int64_t severity);
std::string AlertGroupWords(int64_t group);
std::string AlertCodeWords(int64_t code);
std::string DeviceStatusWords(int64_t status);
std::string PrinterStatusWords(int64_t status);
std::string SupplyClassWords(int64_t supplyClass);

}  // namespace qv
