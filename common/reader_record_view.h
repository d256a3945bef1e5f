#pragma once
// A status record in our readers' own layout (common/reader_record_layout.h)
// decoded into words: the code's meaning, the worst alert, every supply and
// tray with its level, the page count, the model; other records by their
// code alone. qvctl shows it and the service explains its printer events
// with it.
//
// Everything here reads bytes that any administrator can write into the
// status database: nothing is trusted and every count is bounded by the
// layout. The texts may hold what the printer sent (the model): a caller
// escapes them for where they go.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/reader_record_layout.h"

namespace qv {

struct SupplyView {
  uint8_t type = 0;
  uint8_t colour = 0;
  uint8_t level = 0;
  uint8_t flags = 0;
  std::string text;  // "Black toner 8 %", "Waste toner full"
};

struct TrayView {
  uint8_t level = 0;
  uint8_t flags = 0;
  std::string text;  // "Tray 1 50 %", "Tray 2 empty"
};

struct AlertView {
  uint8_t severity = 0;
  uint8_t group = 0;
  uint16_t code = 0;
  std::string text;  // "critical: toner empty (marker supplies)"
};

struct RecordView {
  uint8_t code = 0;
  bool ours = false;  // in our readers' layout; the fields below only then
  ReaderSource source = ReaderSource::Network;
  uint32_t readTime = 0;  // seconds since 1970 UTC
  uint8_t flags = 0;
  uint8_t deviceStatus = 0;
  uint8_t printerStatus = 0;
  uint8_t errorState[2] = {0, 0};
  uint8_t errorStateLength = 0;
  std::optional<AlertView> alert;
  std::vector<SupplyView> supplies;
  std::vector<TrayView> trays;
  std::optional<uint32_t> pages;
  // The model as text (UTF-8 when its bytes are, else ISO 8859-1), control
  // characters still in it: use PrintableText or JsonString to show it.
  std::optional<std::string> model;
  // What in the record breaks the layout (a count past its room, a level or
  // colour byte no reader writes); empty for a sound record.
  std::vector<std::string> problems;
};

// Decodes a stored record. False (and *view untouched) when it is not a
// whole record of kStatusRecordSize bytes.
bool ViewRecord(const uint8_t* record, size_t size, RecordView* view);

// The meaning of a code our readers write ("out of toner or ink"); empty for
// any other code.
std::string ReaderCodeMeaning(uint8_t code);

// prtMarkerSuppliesType in words ("toner"); "other supply" and "supply of
// unknown type" for the MIB's own other and unknown, empty for a type it
// does not define.
std::string SupplyTypeName(int64_t type);

// "0x1F".
std::string HexByteText(uint8_t byte);

}  // namespace qv
