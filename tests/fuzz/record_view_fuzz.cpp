// qvctl's view of a stored record and of a printer's details, and its JSON
// strings, under any bytes: a record in our readers' layout (marker and
// version set) or any other value of any size, a details blob as a module
// may write it (any texts, more rows than the blob keeps) or any bytes, and
// any 8-bit or UTF-16 text. The decoder stays inside the layout's room,
// says "ours" exactly for records with our marker, what the details say is
// in the JSON exactly, and nothing it prints carries a raw control
// character.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "common/printer_details.h"
#include "common/reader_record_layout.h"
#include "tests/fuzz/fuzz_support.h"
#include "tools/qvctl/details_view.h"
#include "tools/qvctl/json_writer.h"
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

std::optional<int32_t> MaybeNumber(FuzzedDataProvider& in) {
  if (!in.ConsumeBool()) return std::nullopt;
  return in.ConsumeIntegral<int32_t>();
}

// Details as a module may give them: texts of any bytes and length (the
// writer cuts them), special and odd numbers, and more rows than the blob
// keeps.
qv::PrinterDetails ConsumeDetails(FuzzedDataProvider& in) {
  qv::PrinterDetails d;
  for (std::string* t : {&d.model, &d.serialNumber, &d.location, &d.firmware, &d.usbModel})
    *t = in.ConsumeRandomLengthString(300);
  const size_t supplies = in.ConsumeIntegralInRange<size_t>(0, 70);
  for (size_t i = 0; i < supplies && in.remaining_bytes() > 0; ++i) {
    qv::SupplyDetails s;
    s.description = in.ConsumeRandomLengthString(40);
    s.colour = in.ConsumeRandomLengthString(10);
    s.type = MaybeNumber(in);
    s.supplyClass = MaybeNumber(in);
    s.level = MaybeNumber(in);
    s.capacity = MaybeNumber(in);
    if (in.ConsumeBool()) s.percent = in.ConsumeIntegralInRange<uint8_t>(0, 100);
    d.supplies.push_back(std::move(s));
  }
  for (int i = in.ConsumeIntegralInRange<int>(0, 3); i > 0; --i) {
    qv::TrayDetails t;
    t.name = in.ConsumeRandomLengthString(40);
    t.mediaName = in.ConsumeRandomLengthString(20);
    t.level = MaybeNumber(in);
    t.capacity = MaybeNumber(in);
    t.status = MaybeNumber(in);
    t.mediaFeedSize = MaybeNumber(in);
    (in.ConsumeBool() ? d.inputs : d.outputs).push_back(std::move(t));
  }
  for (int i = in.ConsumeIntegralInRange<int>(0, 3); i > 0; --i) {
    qv::AlertDetails a;
    a.severity = MaybeNumber(in);
    a.group = MaybeNumber(in);
    a.groupIndex = MaybeNumber(in);
    a.code = MaybeNumber(in);
    a.trainingLevel = MaybeNumber(in);
    a.description = in.ConsumeRandomLengthString(40);
    d.alerts.push_back(std::move(a));
  }
  for (int i = in.ConsumeIntegralInRange<int>(0, 3); i > 0; --i)
    d.panelLines.push_back(in.ConsumeRandomLengthString(40));
  if (in.ConsumeBool()) d.pageCount = in.ConsumeIntegral<uint64_t>();
  if (in.ConsumeBool()) d.readTime = in.ConsumeIntegral<uint64_t>() % (8030ull * 365 * 86400000);
  if (in.ConsumeBool()) d.lastStart = in.ConsumeIntegral<uint64_t>() % (8030ull * 365 * 86400000);
  d.suppliesLeftOut = in.ConsumeIntegral<uint8_t>();
  d.partial = in.ConsumeBool();
  return d;
}

// What qvctl shows of the details: printable lines, and JSON a strict
// reader takes that gives back every row and text (the text as the view
// shows it where it is not UTF-8).
void CheckDetailsViews(const qv::PrinterDetails& d, const std::vector<uint8_t>& record) {
  for (const std::string& line : qv::DescribeDetails(d))
    FUZZ_CHECK(!HasRawControl(line, false), "printable details lines");
  FUZZ_CHECK(!HasRawControl(qv::WorstCondition(&d, record.data(), record.size()), false),
             "a printable condition");
  qv::JsonWriter j;
  qv::WriteDetailsJson(j, d);
  FUZZ_CHECK(!HasRawControl(j.Text(), false), "no raw control character in the details' JSON");
  const nlohmann::json parsed = nlohmann::json::parse(j.Text(), nullptr, false);
  FUZZ_CHECK(!parsed.is_discarded() && parsed.is_object(), "the details' JSON is valid");
  FUZZ_CHECK(parsed.at("supplies").size() == d.supplies.size() &&
                 parsed.at("inputs").size() == d.inputs.size() &&
                 parsed.at("outputs").size() == d.outputs.size() &&
                 parsed.at("alerts").size() == d.alerts.size() &&
                 parsed.at("panelLines").size() == d.panelLines.size(),
             "every row in the JSON");
  FUZZ_CHECK(parsed.at("suppliesLeftOut") == d.suppliesLeftOut, "the supplies left out counted");
  // A text comes back exactly as the JSON string writer says it.
  const auto same = [](const nlohmann::json& got, const std::string& text) {
    return nlohmann::json::parse(qv::JsonString(std::string_view(text))) == got;
  };
  for (size_t i = 0; i < d.supplies.size(); ++i)
    FUZZ_CHECK(same(parsed.at("supplies").at(i).at("description"), d.supplies[i].description),
               "a supply's description as given");
  for (size_t i = 0; i < d.panelLines.size(); ++i)
    FUZZ_CHECK(same(parsed.at("panelLines").at(i), d.panelLines[i]), "a panel line as given");
  FUZZ_CHECK(d.serialNumber.empty() ? parsed.at("serialNumber").is_null()
                                    : same(parsed.at("serialNumber"), d.serialNumber),
             "the serial number as given");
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

  // The details: a module's, written and read back as the service stores
  // them, or any bytes, which the reader either refuses or reads.
  qv::PrinterDetails details;
  if (in.ConsumeBool()) {
    std::vector<uint8_t> blob;
    qv::EncodeDetails(ConsumeDetails(in), blob);
    FUZZ_CHECK(qv::DecodeDetails(blob, details) == qv::DetailsError::kNone,
               "what the writer writes is read");
    FUZZ_CHECK(details.supplies.size() <= qv::kMaxDetailsSupplies, "the supplies within bound");
  } else {
    const std::vector<uint8_t> blob = in.ConsumeRemainingBytes<uint8_t>();
    if (qv::DecodeDetails(blob, details) != qv::DetailsError::kNone) return 0;
  }
  CheckDetailsViews(details, record);
  return 0;
}
