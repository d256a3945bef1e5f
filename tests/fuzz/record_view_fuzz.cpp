// qvctl's view of a stored record, and its JSON strings, under any bytes: a
// record in our readers' layout (marker and version set) or any other value
// of any size, and any 8-bit or UTF-16 text. The decoder stays inside the
// layout's room, says "ours" exactly for records with our marker, and
// nothing it prints carries a raw control character.
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "common/reader_record_layout.h"
#include "tests/fuzz/fuzz_support.h"
#include "tools/qvctl/record_view.h"

namespace {

// A strict JSON reader takes the text.
bool ValidJson(const std::string& text) {
  return !nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false).is_discarded();
}

bool HasRawControl(const std::string& text, bool allowNewline) {
  for (unsigned char c : text)
    if ((c < 0x20 && !(allowNewline && c == '\n')) || c == 0x7F) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qv;
  FuzzedDataProvider in(data, size);
  const bool ours = in.ConsumeBool();
  const size_t recordSize = in.ConsumeBool()
                                ? kStatusRecordSize
                                : in.ConsumeIntegralInRange<size_t>(0, kStatusRecordSize + 4);
  std::vector<uint8_t> record = in.ConsumeBytes<uint8_t>(recordSize);
  record.resize(recordSize, 0);
  if (ours && recordSize >= 3) {
    record[0] = kReaderMarker[0];
    record[1] = kReaderMarker[1];
    record[2] = kReaderLayoutVersion;
  }

  RecordView view;
  const bool whole = ViewRecord(record.data(), record.size(), &view);
  FUZZ_CHECK(whole == (recordSize == kStatusRecordSize), "only whole records are viewed");
  if (whole) {
    FUZZ_CHECK(view.ours == IsReaderRecord(record.data(), record.size()), "ours by the marker");
    FUZZ_CHECK(view.supplies.size() <= kReaderMaxSupplies, "supplies within their room");
    FUZZ_CHECK(view.trays.size() <= kReaderMaxTrays, "trays within their room");
    FUZZ_CHECK(view.errorStateLength <= 2, "error state within its room");
    FUZZ_CHECK(!view.model || view.model->size() < 2 * kReaderModelSize, "model within its room");
  }
  std::string meaning = "caller's";
  std::vector<std::string> lines;
  const bool described = DescribeReaderRecord(record.data(), record.size(), &meaning, &lines);
  FUZZ_CHECK(described == (whole && view.ours), "described exactly when ours");
  for (const std::string& line : lines) FUZZ_CHECK(!HasRawControl(line, false), "printable lines");
  const std::string json = RecordJson(record.data(), record.size(), meaning);
  FUZZ_CHECK(!HasRawControl(json, false), "no raw control character in JSON");
  FUZZ_CHECK(ValidJson(json), "the record's JSON is valid");

  const std::string narrow = in.ConsumeRandomLengthString(64);
  const std::string quoted = JsonString(std::string_view(narrow));
  FUZZ_CHECK(quoted.size() >= 2 && quoted.front() == '"' && quoted.back() == '"', "a JSON string");
  FUZZ_CHECK(!HasRawControl(quoted, false), "escaped 8-bit text");
  FUZZ_CHECK(ValidJson(quoted), "a valid JSON string of 8-bit text");
  FUZZ_CHECK(!HasRawControl(PrintableText(narrow), false), "printable 8-bit text");
  const std::u16string wide = fuzz::ConsumeText(in, 64);
  const std::string quotedWide = JsonString(std::u16string_view(wide));
  FUZZ_CHECK(!HasRawControl(quotedWide, false), "escaped UTF-16 text");
  FUZZ_CHECK(ValidJson(quotedWide), "a valid JSON string of UTF-16 text, lone surrogates too");
  return 0;
}
