#pragma once
// Each supply's forecast (common/supply_forecast.h) in words for qvctl:
// the lines of "qvctl status PRINTER" with the history since the last
// refill drawn as a one-line chart, the soonest one for the line of
// "qvctl status", the "forecasts" of "--json", and the order list of
// "qvctl forecast" in text and CSV. Every text from the printer is shown
// through PrintableText or the JSON writer.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "common/printer_details.h"
#include "common/supply_forecast.h"
#include "common/supply_history.h"
#include "tools/qvctl/json_writer.h"

namespace qv {

// The chart's widest, in cells: a history of more samples is resampled.
inline constexpr size_t kChartCells = 32;

// The first sample since the last refill or new start, by the forecast's
// own rule (a rise of more than kRefillRise points, or to the top by more
// than kTopWobble, or a level that follows one that was no number).
size_t RefillStart(const SupplyHistory& history);

// The levels since the last refill as one line of at most kChartCells
// cells, the oldest on the left: one cell a sample when they fit, else
// each cell the level in effect at its end in time from the refill to the
// last reading. Block characters (U+2581 to U+2588) when unicode, else
// the ASCII ramp "_.-~=+*#"; a level that is no number is '?'.
std::string LevelChart(const SupplyHistory& history, bool unicode);

// The supply's name in words ("Black toner", "Waste toner box").
std::string ForecastSupplyLabel(const SupplyHistory& history);

// "about 12 days left", "less than a day left", "about 3 days until full".
std::string DaysLeftText(const SupplyForecast& forecast);

// What the forecast rests on, in words: "use per page (0.010 points a
// page, 200 pages a day), 14 samples" or "unknown: <reason>".
std::string ForecastBasisText(const SupplyForecast& forecast);

// One supply's line: "Black toner 23 %, about 12 days left, from 9 days of
// history (use per page ...)" or "Black toner 23 %, days left unknown:
// <reason>"; printable.
std::string ForecastLine(const SupplyHistory& history, const SupplyForecast& forecast);

// The forecast as a JSON object (shape in docs/qvctl.md).
void WriteForecastJson(JsonWriter& j, const SupplyHistory& history, const SupplyForecast& forecast);

// The soonest known forecast of a printer within horizonDays, in words for
// its line of "qvctl status" ("Black toner empty in about 5 days"); empty
// when none is within it.
std::string SoonestForecastText(const PrinterHistory& history, uint32_t horizonDays);

// One row of the order list.
struct OrderRow {
  std::string printer;  // each printable, as the text view shows it
  std::string location;
  std::string supply;
  std::string description;
  SupplyForecast forecast;
};
// Soonest first; the unknown after the known, each group by printer and
// supply as found.
void SortOrderRows(std::vector<OrderRow>& rows);
// The list as an aligned text table, or as CSV (RFC 4180, CRLF line ends).
std::string OrderListText(const std::vector<OrderRow>& rows);
std::string OrderListCsv(const std::vector<OrderRow>& rows);

// One CSV field: a field starting with '=', '+', '-' or '@' gets a
// leading apostrophe (a spreadsheet would take it for a formula); one
// holding a comma, a quote or a line end is quoted, its quotes doubled.
std::string CsvField(std::string_view text);

}  // namespace qv
