// qvctl's reading of what others wrote: "status", "status PRINTER" and
// "status --json" over a status database of values of any name, type and
// size, the printers' details (a module's blob of any texts and rows, or
// any bytes of any type) and a health record of any texts, and the health
// record's time parser against its writer. Invariants: every value is one
// line of the table and an entry of the JSON (which a strict reader
// parses), with its type and size, and the two agree on whether it is a
// record; details that read are in the JSON with every row, details that
// do not are said to be unreadable; nothing but the line ends reaches the
// console as a control character or a direction control, the registry is
// left as it was, and a time is accepted exactly when the writer would
// have written it. A history of any readings or any bytes: a forecast a
// supply of one that reads, in the JSON and a row of the order list each,
// its CSV rows never starting a formula; one that does not read said so.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "common/printer_details.h"
#include "common/registry_paths.h"
#include "common/service_health_layout.h"
#include "common/supply_forecast.h"
#include "common/supply_history.h"
#include "common/text.h"
#include "common/utc_time.h"
#include "platform/registry.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/world.h"
#include "tools/qvctl/qvctl.h"
#include "tools/qvctl/record_view.h"

namespace qv {
namespace {

// Details as a module may give them: texts of any bytes, rows past the
// blob's bound.
PrinterDetails ConsumeDetails(FuzzedDataProvider& in) {
  PrinterDetails d;
  d.serialNumber = in.ConsumeRandomLengthString(300);
  d.model = in.ConsumeRandomLengthString(40);
  for (size_t i = in.ConsumeIntegralInRange<size_t>(0, 70); i > 0 && in.remaining_bytes() > 0; --i) {
    SupplyDetails s;
    s.description = in.ConsumeRandomLengthString(20);
    s.colour = in.ConsumeRandomLengthString(8);
    s.type = in.ConsumeIntegralInRange<int32_t>(-3, 40);
    if (in.ConsumeBool()) s.percent = in.ConsumeIntegralInRange<uint8_t>(0, 100);
    d.supplies.push_back(std::move(s));
  }
  if (in.ConsumeBool()) {
    AlertDetails a;
    a.severity = in.ConsumeIntegralInRange<int32_t>(0, 6);
    a.code = in.ConsumeIntegralInRange<int32_t>(0, 1900);
    a.description = in.ConsumeRandomLengthString(40);
    d.alerts.push_back(std::move(a));
  }
  if (in.ConsumeBool()) {
    TrayDetails t;
    t.name = in.ConsumeRandomLengthString(20);
    d.inputs.push_back(std::move(t));
  }
  if (in.ConsumeBool()) d.panelLines.push_back(in.ConsumeRandomLengthString(40));
  return d;
}

// A history as the service's own updates make it: readings of any levels
// at rising (now and then falling or far) times.
PrinterHistory ConsumeHistory(FuzzedDataProvider& in) {
  PrinterHistory h;
  uint64_t time = 1796083200000;
  const size_t supplies = in.ConsumeIntegralInRange<size_t>(1, 6);
  for (size_t i = in.ConsumeIntegralInRange<size_t>(1, 60); i > 0 && in.remaining_bytes() > 0;
       --i) {
    PrinterReading r;
    time += in.ConsumeIntegralInRange<uint64_t>(0, 3 * kMillisecondsPerDay);
    if (in.ConsumeIntegralInRange<int>(0, 15) == 0)
      time -= in.ConsumeIntegralInRange<uint64_t>(0, kMillisecondsPerDay);
    r.time = time;
    if (in.ConsumeBool()) r.pageCount = in.ConsumeIntegralInRange<uint64_t>(0, 1000000);
    for (size_t k = 0; k < supplies; ++k) {
      SupplyReading s;
      s.index = static_cast<int32_t>(k + 1);
      s.type = k == 0 ? 4 : 3;
      s.receptacle = k == 0;
      s.colour = k == 1 ? "black" : "";
      s.description = k == 1 ? "=Black,\"1\"" : "Part " + std::to_string(k);
      s.level = in.ConsumeIntegralInRange<int32_t>(-3, 120);
      s.capacity = in.ConsumeBool() ? 100 : in.ConsumeIntegralInRange<int32_t>(-2, 20000);
      r.supplies.push_back(std::move(s));
    }
    (void)UpdateHistory(h, r);
  }
  return h;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);

  const std::u16string time =
      in.ConsumeBool() ? fuzz::ConsumeText(in, 30)
                       : FormatUtcTime(in.ConsumeIntegral<uint64_t>() % (8030ull * 365 * 86400000));
  uint64_t utc = 0;
  if (ParseUtcTime(time, &utc)) FUZZ_CHECK(FormatUtcTime(utc) == time, "a time the writer writes");

  World world;
  FakeRegistry& registry = world.fake.registry;
  const RegKey hklm = HkeyLocalMachine();
  const size_t values = in.ConsumeIntegralInRange<size_t>(0, 6);
  struct Stored {
    std::u16string name;
    uint32_t type;
    size_t size;
    bool detailsStored = false;
    std::optional<PrinterDetails> details;  // what a reader of the stored blob gets
    bool historyStored = false;
    std::optional<PrinterHistory> history;
  };
  std::vector<Stored> stored;
  for (size_t i = 0; i < values; ++i) {
    // A distinct first character keeps the names apart.
    std::u16string name = std::u16string(1, u'A' + i) + fuzz::ConsumeText(in, 12);
    const uint32_t type = in.ConsumeIntegralInRange<uint32_t>(0, 11);
    const std::vector<uint8_t> bytes =
        in.ConsumeBool() ? std::vector<uint8_t>(108, in.ConsumeIntegral<uint8_t>())
                         : fuzz::ConsumeValueData(in, 300, 4096);
    registry.SetValueAt(hklm, kStatusDatabasePath, name, type, bytes.data(), bytes.size());
    Stored s{name, type, bytes.size()};
    if (in.ConsumeBool()) {
      std::vector<uint8_t> blob;
      uint32_t detailsType = kRegBinary;
      if (in.ConsumeBool()) {
        EncodeDetails(ConsumeDetails(in), blob);
      } else {
        // Now and then past the bound, which qvctl must refuse unread.
        blob = fuzz::ConsumeValueData(in, 200, in.ConsumeIntegralInRange<int>(0, 7) == 0
                                                   ? kMaxDetailsSize + 1000
                                                   : 600);
        if (in.ConsumeBool()) detailsType = in.ConsumeIntegralInRange<uint32_t>(0, 11);
      }
      registry.SetValueAt(hklm, kDetailsPath, name, detailsType, blob.data(), blob.size());
      // A name holding a NUL cannot be asked for: qvctl shows no details.
      s.detailsStored = name.find(u'\0') == std::u16string::npos;
      PrinterDetails read;
      if (s.detailsStored && detailsType == kRegBinary &&
          DecodeDetails(blob, read) == DetailsError::kNone)
        s.details = std::move(read);
    }
    if (in.ConsumeBool()) {
      std::vector<uint8_t> blob;
      uint32_t historyType = kRegBinary;
      if (in.ConsumeBool()) {
        EncodeSupplyHistory(ConsumeHistory(in), blob);
      } else {
        blob = fuzz::ConsumeValueData(
            in, 200,
            in.ConsumeIntegralInRange<int>(0, 7) == 0 ? kMaxSupplyHistorySize + 1000 : 600);
        if (in.ConsumeBool()) historyType = in.ConsumeIntegralInRange<uint32_t>(0, 11);
      }
      registry.SetValueAt(hklm, kHistoryPath, name, historyType, blob.data(), blob.size());
      s.historyStored = name.find(u'\0') == std::u16string::npos;
      PrinterHistory read;
      if (s.historyStored && historyType == kRegBinary &&
          DecodeSupplyHistory(blob, read) == HistoryError::kNone)
        s.history = std::move(read);
    }
    stored.push_back(std::move(s));
  }
  world.fake.console.SetStdoutUtf8Console(in.ConsumeBool());
  for (const char16_t* name : {kHealthVersionValue, kHealthNetModuleMissingValue,
                               kHealthLastPassValue, kHealthCommunitySourceValue}) {
    if (!in.ConsumeBool()) continue;
    const std::vector<uint8_t> bytes = fuzz::ConsumeValueData(in, 80, 1024);
    registry.SetValueAt(hklm, kHealthKeyPath, name, in.ConsumeBool() ? kRegSz : kRegBinary,
                        bytes.data(), bytes.size());
  }
  const std::string before = registry.Dump();

  const int code = QvctlMain(world.platform, {u"status"});
  FUZZ_CHECK(code == kQvctlOk, "status succeeds over any values");
  const std::string out = world.fake.console.Stdout();
  for (size_t i = 0; i < out.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(out[i]);
    FUZZ_CHECK(c == '\n' || (c >= 0x20 && c != 0x7F), "no control character reaches the console");
    FUZZ_CHECK(
        !(c == 0xC2 && i + 1 < out.size() && static_cast<unsigned char>(out[i + 1]) >= 0x80 &&
          static_cast<unsigned char>(out[i + 1]) <= 0x9F),
        "no C1 control reaches the console");
  }
  // The table's header and one row per value; a record in our readers'
  // layout may add indented lines of detail below its row.
  const size_t header = out.find("\nPrinter ");
  if (values == 0) {
    FUZZ_CHECK(header == std::string::npos, "no table without a status database");
  } else {
    FUZZ_CHECK(header != std::string::npos, "the table");
    size_t rows = 0;
    for (size_t at = header + 1; at < out.size(); at = out.find('\n', at) + 1) {
      if (out.compare(at, 4, "    ") != 0) ++rows;
      if (out.find('\n', at) == std::string::npos) break;
    }
    FUZZ_CHECK(rows == values + 1, "every value of the status database is a row");
    FUZZ_CHECK(out.find("\n    ") == std::string::npos, "one line per printer");
  }
  // The characters both views escape never appear raw (U+2028 to U+202E,
  // U+2066 to U+2069, U+200E, U+200F, U+061C).
  auto bidiRaw = [](const std::string& text) {
    for (size_t i = 0; i + 2 < text.size(); ++i) {
      const auto b = [&](size_t k) { return static_cast<unsigned char>(text[i + k]); };
      if (b(0) == 0xE2 && b(1) == 0x80 && (b(2) == 0x8E || b(2) == 0x8F || (b(2) >= 0xA8 && b(2) <= 0xAE)))
        return true;
      if (b(0) == 0xE2 && b(1) == 0x81 && b(2) >= 0xA6 && b(2) <= 0xA9) return true;
      if (b(0) == 0xD8 && b(1) == 0x9C) return true;
    }
    return false;
  };
  FUZZ_CHECK(!bidiRaw(out), "no direction control reaches the console");

  FUZZ_CHECK(QvctlMain(world.platform, {u"status", u"--json"}) == kQvctlOk,
             "status --json succeeds over any values");
  const std::string json = world.fake.console.Stdout().substr(out.size());
  for (unsigned char c : json)
    FUZZ_CHECK(c == '\n' || (c >= 0x20 && c != 0x7F), "no control character in the JSON");
  FUZZ_CHECK(!bidiRaw(json), "no direction control in the JSON");
  const nlohmann::json parsed = nlohmann::json::parse(json, nullptr, /*allow_exceptions=*/false);
  FUZZ_CHECK(!parsed.is_discarded() && parsed.is_object() && parsed.contains("printers"),
             "the JSON is valid for a strict reader");
  const nlohmann::json& printers = parsed.at("printers");
  FUZZ_CHECK(printers.is_array() && printers.size() == values, "every value is an entry");
  // A member, or null when absent.
  const auto member = [](const nlohmann::json& e, const char* key) {
    return e.is_object() && e.contains(key) ? e.at(key) : nlohmann::json();
  };
  // The fake lists values in the order they were made.
  for (size_t i = 0; i < values; ++i) {
    const nlohmann::json& e = printers.at(i);
    const nlohmann::json type = member(e, "type"), bytes = member(e, "size");
    FUZZ_CHECK(type.is_string() && type.get<std::string>() == RegistryTypeName(stored[i].type),
               "each entry with its type");
    FUZZ_CHECK(bytes.is_number_unsigned() && bytes.get<size_t>() == stored[i].size,
               "each entry with its size");
    const bool record = stored[i].type == kRegBinary && stored[i].size == 108;
    const nlohmann::json problem = member(e, "problem");
    FUZZ_CHECK(problem.is_null() == record && member(e, "record").is_object() == record,
               "a record exactly when a 108-byte REG_BINARY");
    if (!record)
      FUZZ_CHECK(problem.is_string() && out.find(problem.get<std::string>()) != std::string::npos,
                 "the table says the same of it");
    const nlohmann::json details = member(e, "details"), unreadable = member(e, "detailsProblem");
    if (stored[i].details) {
      FUZZ_CHECK(details.is_object() && unreadable.is_null(), "details that read are shown");
      FUZZ_CHECK(details.at("supplies").size() == stored[i].details->supplies.size() &&
                     details.at("suppliesLeftOut") == stored[i].details->suppliesLeftOut,
                 "every supply kept, the others counted");
    } else {
      FUZZ_CHECK(details.is_null(), "no details where none read");
      FUZZ_CHECK(unreadable.is_string() == stored[i].detailsStored,
                 "unreadable details are said to be so");
    }
    const nlohmann::json forecasts = member(e, "forecasts"), history = member(e, "history");
    const nlohmann::json historyProblem = member(e, "historyProblem");
    FUZZ_CHECK(forecasts.is_array(), "the forecasts, an array");
    if (stored[i].history) {
      FUZZ_CHECK(history.is_object() && historyProblem.is_null() &&
                     forecasts.size() == stored[i].history->supplies.size(),
                 "a history that reads gives a forecast a supply");
      for (const nlohmann::json& f : forecasts) {
        const bool known = member(f, "known") == true;
        FUZZ_CHECK(member(f, "daysLeft").is_number() == known &&
                       member(f, "unknownReason").is_string() == !known,
                   "days left or the reason");
        if (known)
          FUZZ_CHECK(member(f, "daysLeft").get<double>() >= 0 &&
                         member(f, "daysLeft").get<double>() <= kMaxForecastDays,
                     "days left within the forecast's bounds");
      }
    } else {
      FUZZ_CHECK(history.is_null() && forecasts.empty(), "no forecasts where no history read");
      FUZZ_CHECK(historyProblem.is_string() == stored[i].historyStored,
                 "an unreadable history is said to be so");
    }
  }

  // The order list, in text and CSV: a row per supply of every history
  // that reads, nothing raw, no field a spreadsheet takes for a formula.
  size_t supplies = 0;
  for (const Stored& s : stored)
    if (s.history) supplies += s.history->supplies.size();
  for (const bool csv : {false, true}) {
    const size_t start = world.fake.console.Stdout().size();
    FUZZ_CHECK(
        QvctlMain(world.platform, csv ? std::vector<std::u16string>{u"forecast", u"--csv"}
                                      : std::vector<std::u16string>{u"forecast"}) == kQvctlOk,
        "forecast succeeds over any values");
    const std::string list = world.fake.console.Stdout().substr(start);
    for (size_t i = 0; i < list.size(); ++i) {
      const unsigned char c = static_cast<unsigned char>(list[i]);
      FUZZ_CHECK(c == '\n' || (csv && c == '\r') || (c >= 0x20 && c != 0x7F),
                 "no control character in the order list");
      if (csv && c == '\n') FUZZ_CHECK(i > 0 && list[i - 1] == '\r', "CSV rows end in CRLF");
    }
    FUZZ_CHECK(!bidiRaw(list), "no direction control in the order list");
    if (!csv) continue;
    size_t rows = 0;
    for (size_t at = 0; at < list.size(); at = list.find("\r\n", at) + 2) {
      const char first = list[at];
      FUZZ_CHECK(first != '=' && first != '+' && first != '-' && first != '@',
                 "no row starts a formula");
      ++rows;
      if (list.find("\r\n", at) == std::string::npos) break;
    }
    FUZZ_CHECK(rows == supplies + 1, "a header and a row a supply");
  }

  // Everything of each printer, by its name.
  for (const Stored& s : stored) {
    const size_t before = world.fake.console.Stdout().size();
    FUZZ_CHECK(QvctlMain(world.platform, {u"status", s.name}) == kQvctlOk,
               "status PRINTER finds every value");
    const std::string one = world.fake.console.Stdout().substr(before);
    for (unsigned char c : one)
      FUZZ_CHECK(c == '\n' || (c >= 0x20 && c != 0x7F), "no control character of one printer");
    FUZZ_CHECK(!bidiRaw(one), "no direction control of one printer");
    if (s.details && !s.details->serialNumber.empty())
      FUZZ_CHECK(one.find("\nSerial number: " + PrintableText(s.details->serialNumber) + "\n") !=
                     std::string::npos,
                 "the serial number, escaped");
  }
  FUZZ_CHECK(registry.Dump() == before, "status changes nothing");
  FUZZ_CHECK(registry.OpenHandleCount() == 0, "every key is closed");
  return 0;
}

}  // namespace qv
