#pragma once
// A stored status record in words, for qvctl: the lines of the status table
// over the decoded record (common/reader_record_view.h), and the JSON text
// that "qvctl status --json" is made of.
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

#include "common/reader_record_view.h"

namespace qv {

// For the status table: the meaning of a record in our layout in *meaning
// (left as it is for a code that the service set over the reader's, such as
// paused) and the lines that describe it (model, alert, supplies, trays, ...),
// each printable. False, and nothing changed, for any other record.
bool DescribeReaderRecord(const uint8_t* record, size_t size, std::string* meaning,
                          std::vector<std::string>* lines);

// The record as a JSON object (shape in the README); meaning is the caller's
// words for the code, used when the record is not in our layout.
std::string RecordJson(const uint8_t* record, size_t size, std::string_view meaning);

// Text made safe for a console line: control characters (C0, DEL, C1) and
// bytes that are not UTF-8 written as \xNN, the other characters that
// IsShownEscaped names as \uNNNN; the rest kept.
std::string PrintableText(std::string_view utf8);

// A JSON string literal, quotes included. Every character that
// IsShownEscaped names (the console view's rule) is written as a JSON
// escape, so a reader gets it exactly. What is no character, and which no
// JSON escape carries to every reader, is written as the text the console
// view shows for it: a byte that is not UTF-8 as \xNN, a lone surrogate
// of UTF-16 input as \uNNNN.
std::string JsonString(std::string_view utf8);
std::string JsonString(std::u16string_view text);

}  // namespace qv
