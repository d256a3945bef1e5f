/*
 * Turns supply histories and their forecasts into what qvctl shows: a status line with a one-line
 * level chart, a JSON object, and an order list as a text table or CSV. The forecast itself comes
 * from ForecastSupply; the code here only words it. Nearly every output branches on Known(), and
 * an unknown forecast gives its reason where the figures would stand. The status, table and CSV
 * views share the same small helpers for days, basis and padding, so a change of wording in one
 * reaches the others. No state is kept between calls.
 */
#include "tools/qvctl/forecast_view.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

#include "common/printer_mib.h"
#include "common/text.h"
#include "common/utc_time.h"
#include "tools/qvctl/details_view.h"
#include "tools/qvctl/qvctl.h"
#include "tools/qvctl/record_view.h"

namespace qv {
namespace {

// No value means the level cannot be given as a percentage; callers then show '?', use words, or
// begin a new run of samples.
std::optional<double> PercentOf(const SupplySample& s) { return LevelPercent(s.level, s.capacity); }

// A value that is not finite prints as 0, so "nan" or "inf" never reaches the output. snprintf
// cuts an overlong number to the buffer.
std::string Fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, std::isfinite(value) ? value : 0.0);
  return text;
}

// Whole days, "less than a day" below one.
std::string DaysWords(double days) {
  // Negated so that NaN lands here too. From 0.5 up rounding gives at least 1: 0.7 reads "1 day",
  // 1.5 reads "2 days".
  if (!(days >= 0.5)) return "less than a day";
  const double whole = std::round(days);
  return Fixed(whole, 0) + (whole == 1 ? " day" : " days");
}

// The level the printer gave last, as the details line says it.
std::string LevelNowWords(const SupplyHistory& h) {
  if (h.samples.empty()) return "no level yet";
  const SupplySample& s = h.samples.back();
  if (const std::optional<double> p = PercentOf(s)) {
    // Rounded down so that the level is not overstated: 7.9 reads "7 %".
    const std::string percent = Fixed(std::floor(*p), 0) + " %";
    return h.receptacle ? percent + " space left" : percent;
  }
  switch (s.level) {
    case mib::kValueSomeRemaining: return h.receptacle ? "some space left" : "some remaining";
    case mib::kValueUnknown: return "level unknown";
    case mib::kValueOther: return "level other";
    default: return "level " + std::to_string(s.level);
  }
}

// The eight heights of the chart, lowest first.
constexpr const char* kBlocks[8] = {"\u2581", "\u2582", "\u2583", "\u2584",
                                    "\u2585", "\u2586", "\u2587", "\u2588"};
constexpr char kRamp[] = "_.-~=+*#";
// The minus one leaves out the terminating NUL. AppendCell indexes both tables with the same
// height, so they must stay equally long.
static_assert(sizeof kRamp - 1 == std::size(kBlocks), "one ASCII height a block");

void AppendCell(std::string& out, const SupplySample& s, bool unicode) {
  const std::optional<double> p = PercentOf(s);
  if (!p) {
    out += '?';
    return;
  }
  // Maps 0 to 100 percent onto indexes 0 to 7, halves rounded up: 50 gives 3.5, hence 4, drawn '='
  // in ASCII. The clamp keeps a percentage outside that range from indexing past the table.
  const int height = std::clamp(static_cast<int>(std::lround(*p * 7.0 / 100.0)), 0, 7);
  if (unicode) {
    out += kBlocks[height];
  } else {
    out += kRamp[height];
  }
}

}  // namespace

// One pass over neighbouring samples in which a later start replaces an earlier one, so the last
// refill wins. For a receptacle the percentage is space left, so emptying it shows as a rise as
// well.
size_t RefillStart(const SupplyHistory& h) {
  size_t start = 0;
  for (size_t i = 1; i < h.samples.size(); ++i) {
    const std::optional<double> was = PercentOf(h.samples[i - 1]), now = PercentOf(h.samples[i]);
    if (!now) {
      // The run can start with the next sample at the earliest. If this is the last sample, start
      // is one past the end until the return pulls it back.
      start = i + 1;
      continue;
    }
    if (!was) continue;
    // Both rises must exceed their limit: one of exactly kRefillRise that ends below 100 stays in
    // the same run.
    if (*now > *was + kRefillRise || (*now >= 100.0 && *now > *was + kTopWobble)) start = i;
  }
  // A level that is no number now: the chart still shows it.
  return h.samples.empty() ? 0 : std::min(start, h.samples.size() - 1);
}

std::string LevelChart(const SupplyHistory& h, bool unicode) {
  std::string out;
  if (h.samples.empty()) return out;
  const size_t start = RefillStart(h);
  const size_t count = h.samples.size() - start;
  if (count <= kChartCells) {
    for (size_t i = start; i < h.samples.size(); ++i) AppendCell(out, h.samples[i], unicode);
    return out;
  }
  // More samples than cells: each cell the level in effect at its end.
  const uint64_t from = h.samples[start].time;
  // The last reading may be later than the last stored sample, and the chart then stretches the
  // final level up to it. Samples must be in time order, since to - from is unsigned and would
  // wrap.
  const uint64_t to = std::max(h.lastSeen, h.samples.back().time);
  size_t at = start;
  for (size_t cell = 0; cell < kChartCells; ++cell) {
    // The last cell ends at exactly the end time, so floating-point rounding cannot drop the
    // newest sample. With 32 cells over 3200 time units, the first ends at 100 and the second at
    // 200 after the start.
    const uint64_t end = cell + 1 == kChartCells
                             ? to
                             : from + static_cast<uint64_t>(static_cast<double>(to - from) *
                                                            (cell + 1) / kChartCells);
    while (at + 1 < h.samples.size() && h.samples[at + 1].time <= end) ++at;
    // The index only moves forward: of several samples in one cell the last is drawn, and a cell
    // without a new sample repeats the level before it.
    AppendCell(out, h.samples[at], unicode);
  }
  return out;
}

// Fills in just the fields set here and lets the details view choose the words, so that both views
// name a supply alike.
std::string ForecastSupplyLabel(const SupplyHistory& h) {
  SupplyDetails s;
  s.type = h.type;
  s.colour = h.colour;
  s.supplyClass = h.receptacle ? mib::kClassReceptacle : mib::kClassConsumed;
  return DetailsSupplyLabel(s);
}

std::string DaysLeftText(const SupplyForecast& f) {
  if (!f.Known()) return f.receptacle ? "days until full unknown" : "days left unknown";
  // Tested before DaysWords, which would round 0.7 up to "1 day".
  if (f.daysLeft < 1.0) return f.receptacle ? "full within a day" : "less than a day left";
  return "about " + DaysWords(f.daysLeft) + (f.receptacle ? " until full" : " left");
}

std::string ForecastBasisText(const SupplyForecast& f) {
  // Returns early, so rates are not printed for a forecast that has none.
  if (!f.Known()) return "unknown: " + std::string(ForecastUnknownText(f.unknown));
  std::string text;
  if (f.method == ForecastMethod::kPerPage) {
    text = "use per page: " + Fixed(f.pointsPerPage, 4) + " points a page, " +
           Fixed(f.pagesPerDay, 0) + " pages a day";
  } else {
    text = "level over time: " + Fixed(f.ratePerDay, 2) + " points a day";
  }
  return text + "; " + std::to_string(f.samples) + (f.samples == 1 ? " sample" : " samples");
}

std::string ForecastLine(const SupplyHistory& h, const SupplyForecast& f) {
  std::string line = ForecastSupplyLabel(h) + " " + LevelNowWords(h) + ", " + DaysLeftText(f);
  if (f.Known()) {
    line += ", from " + DaysWords(f.spanDays) + " of history (" + ForecastBasisText(f) + ")";
  } else {
    // Takes the bare reason, as ForecastBasisText would repeat "unknown" right after "days left
    // unknown".
    line += ": " + std::string(ForecastUnknownText(f.unknown));
  }
  if (!h.kind.empty()) line += " [" + PrintableText(h.kind) + "]";
  return line;
}

// The same keys are written whether or not the forecast is known, with null for a missing value,
// so a script need not test for a key. The span and sample count of the basis are given either
// way.
void WriteForecastJson(JsonWriter& j, const SupplyHistory& h, const SupplyForecast& f) {
  j.BeginObject().Key("index").Number(h.index).Key("type").Number(h.type);
  j.Key("colour");
  if (h.colour.empty()) {
    j.Null();
  } else {
    j.String(h.colour);
  }
  j.Key("kind");
  if (h.kind.empty()) {
    j.Null();
  } else {
    // Passed on unaltered, because the JSON writer does its own escaping.
    j.String(h.kind);
  }
  j.Key("receptacle").Bool(h.receptacle);
  // Counts the whole history, while "samples" under "basis" is the forecast's own count.
  j.Key("historySamples").Number(h.samples.size());
  j.Key("known").Bool(f.Known());
  if (f.Known()) {
    j.Key("percentNow").Decimal(f.percent, 1);
    j.Key("daysLeft").Decimal(f.daysLeft, 1);
    j.Key("emptyTime").String(FormatUtcTime(f.emptyTime));
    j.Key("unknownReason").Null();
  } else {
    j.Key("percentNow").Null().Key("daysLeft").Null().Key("emptyTime").Null();
    j.Key("unknownReason").String(ForecastUnknownText(f.unknown));
  }
  j.Key("basis").BeginObject();
  j.Key("method");
  if (f.Known()) {
    j.String(ForecastMethodText(f.method));
  } else {
    j.Null();
  }
  j.Key("ratePerDay");
  if (f.Known()) {
    j.Decimal(f.ratePerDay, 4);
  } else {
    j.Null();
  }
  j.Key("spanDays").Decimal(f.spanDays, 2);
  j.Key("samples").Number(f.samples);
  j.Key("pagesPerDay");
  if (f.Known() && f.method == ForecastMethod::kPerPage) {
    j.Decimal(f.pagesPerDay, 1).Key("pointsPerPage").Decimal(f.pointsPerPage, 6);
  } else {
    j.Null().Key("pointsPerPage").Null();
  }
  j.EndObject().EndObject();
}

std::string SoonestForecastText(const PrinterHistory& history, uint32_t horizonDays) {
  if (horizonDays == 0) return "";  // the administrator wants no warning
  const SupplyHistory* soonest = nullptr;
  SupplyForecast best;
  for (const SupplyHistory& h : history.supplies) {
    const SupplyForecast f = ForecastSupply(h);
    // The horizon is inclusive: with 14, a forecast of exactly 14.0 days is still reported.
    if (!f.Known() || f.daysLeft > horizonDays) continue;
    // Strictly less, so the supply listed first wins a tie.
    if (soonest == nullptr || f.daysLeft < best.daysLeft) {
      soonest = &h;
      best = f;
    }
  }
  if (soonest == nullptr) return "";
  const std::string when =
      best.daysLeft < 1.0 ? "within a day" : "in about " + DaysWords(best.daysLeft);
  return ForecastSupplyLabel(*soonest) + (best.receptacle ? " full " : " empty ") + when;
}

void SortOrderRows(std::vector<OrderRow>& rows) {
  // Two unknown forecasts compare as equal and stable_sort leaves them in the order given, as it
  // does equal days. Days are compared just when both are known.
  std::stable_sort(rows.begin(), rows.end(), [](const OrderRow& a, const OrderRow& b) {
    if (a.forecast.Known() != b.forecast.Known()) return a.forecast.Known();
    return a.forecast.Known() && a.forecast.daysLeft < b.forecast.daysLeft;
  });
}

namespace {

// Days left as the list gives them: one decimal, empty when unknown.
std::string DaysField(const SupplyForecast& f) { return f.Known() ? Fixed(f.daysLeft, 1) : ""; }

// Padded to cells display cells; the text is printable UTF-8 already.
std::string Padded(const std::string& utf8, size_t cells) {
  // The UTF-16 copy serves only to measure the width; the UTF-8 text is what is returned. Text
  // wider than its column is not cut and pushes the rest of the row to the right.
  std::u16string wide;
  for (size_t i = 0; i < utf8.size();) {
    char32_t cp = 0;
    size_t n = Utf8SequenceAt(utf8, i, &cp);
    if (n == 0) {  // not so after PrintableText; counted as one cell
      cp = u'?';
      // A step of at least one byte is needed for the loop to end.
      n = 1;
    }
    if (cp >= 0x10000) {
      // Splits the code point into a surrogate pair: U+1F600 less 0x10000 is 0xF600, giving 0xD83D
      // and 0xDE00.
      wide.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      wide.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    } else {
      wide.push_back(static_cast<char16_t>(cp));
    }
    i += n;
  }
  const size_t width = DisplayWidth(wide);
  return width < cells ? utf8 + std::string(cells - width, ' ') : utf8;
}

}  // namespace

std::string OrderListText(const std::vector<OrderRow>& rows) {
  if (rows.empty()) return "No supply history yet.\n";
  // The column widths are repeated in the row loop below; change both together or the headings no
  // longer line up. Row texts are written as they stand, so they must already be printable.
  std::string out = Padded("Printer", 24) + " " + Padded("Location", 20) + " " +
                    Padded("Supply", 18) + " " + Padded("Description", 32) + " " +
                    Padded("Days left", 9) + " Basis\n";
  for (const OrderRow& r : rows) {
    out += Padded(r.printer, 24) + " " + Padded(r.location, 20) + " " + Padded(r.supply, 18) + " " +
           Padded(r.description, 32) + " " + Padded(DaysField(r.forecast), 9) + " " +
           (r.forecast.Known() ? DaysWords(r.forecast.spanDays) + " of history, " : std::string()) +
           ForecastBasisText(r.forecast) + "\n";
  }
  return out;
}

// The apostrophe goes in before the quoting, so it ends up inside the quotes: =A,"B" becomes
// "'=A,""B""". A leading tab or carriage return gets one too.
std::string CsvField(std::string_view text) {
  std::string field;
  if (!text.empty() && (text[0] == '=' || text[0] == '+' || text[0] == '-' || text[0] == '@' ||
                        text[0] == '\t' || text[0] == '\r'))
    field += '\'';
  field += text;
  if (field.find_first_of(",\"\r\n") == std::string::npos) return field;
  std::string quoted = "\"";
  for (char c : field) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

std::string OrderListCsv(const std::vector<OrderRow>& rows) {
  std::string out =
      "Printer,Location,Supply,Description,Days left,Runs out,Method,Points a day,Span days,"
      "Samples,Reason\r\n";
  for (const OrderRow& r : rows) {
    const SupplyForecast& f = r.forecast;
    // The order must match the heading above. An unknown forecast leaves its figures empty and
    // fills the reason, a known one the reverse; span and samples are always given.
    const std::vector<std::string> fields = {
        r.printer,
        r.location,
        r.supply,
        r.description,
        DaysField(f),
        f.Known() ? WideToUtf8(FormatUtcTime(f.emptyTime)).substr(0, 10) : "",
        f.Known() ? std::string(ForecastMethodText(f.method)) : "",
        f.Known() ? Fixed(f.ratePerDay, 3) : "",
        Fixed(f.spanDays, 1),
        std::to_string(f.samples),
        f.Known() ? "" : std::string(ForecastUnknownText(f.unknown)),
    };
    // Empty fields still get their comma, which keeps the number of columns the same in each row.
    for (size_t i = 0; i < fields.size(); ++i) out += (i ? "," : "") + CsvField(fields[i]);
    out += "\r\n";
  }
  return out;
}

}  // namespace qv
