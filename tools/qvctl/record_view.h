#pragma once
// A stored status record as qvctl shows it: the lines of the status view and
// the JSON of "qvctl status --json", over the record's decoding in words
// (common/reader_record_view.h).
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
#include "common/reader_record_view.h"
#include "tools/qvctl/json_writer.h"

namespace qv {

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
