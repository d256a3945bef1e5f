#pragma once
// A stored status record in words, for qvctl: records in our readers' own
// layout (common/reader_record_layout.h) decoded in full (the code's meaning,
// the worst alert, every supply and tray with its level, the page count, the
// model), other records by their code alone. And the JSON text that
// "qvctl status --json" is made of.
//
// Everything here reads bytes that any administrator can write into the
// status database: nothing is trusted, every count is bounded by the layout,
// and text from the record never reaches the console or JSON raw.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/reader_record_layout.h"
#include "tools/qvctl/json_writer.h"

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

// For the status table: the meaning of a record in our layout in *meaning
// (left as it is for a code that the service set over the reader's, such as
// paused) and the lines that describe it (model, alert, supplies, trays, ...),
// each printable. False, and nothing changed, for any other record.
bool DescribeReaderRecord(const uint8_t* record, size_t size, std::string* meaning,
                          std::vector<std::string>* lines);

// The record as a JSON object (shape in docs/qvctl.md); meaning is the
// caller's words for the code, used when the record is not in our layout.
void WriteRecordJson(JsonWriter& j, const uint8_t* record, size_t size, std::string_view meaning);
std::string RecordJson(const uint8_t* record, size_t size, std::string_view meaning);

// Text made safe for a console line: control characters (C0, DEL, C1) and
// bytes that are not UTF-8 written as \xNN, the other characters that
// IsShownEscaped names as \uNNNN; the rest kept.
std::string PrintableText(std::string_view utf8);

}  // namespace qv
