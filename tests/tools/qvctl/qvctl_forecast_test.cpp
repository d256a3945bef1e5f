// qvctl's forecasts over seeded supply histories: "status PRINTER" with
// each supply's forecast and its chart (block characters on a UTF-8
// console only), the soonest forecast within the administrator's horizon
// in the line of "status", the forecasts with their basis in "--json", and
// the order list of "forecast" in text and CSV (quoting, formula
// injection). Histories are written as the service stores them, with
// made-up times and levels; the days expected are worked out by hand.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "common/printer_details.h"
#include "common/printer_mib.h"
#include "common/reader_record_layout.h"
#include "common/registry_paths.h"
#include "common/supply_history.h"
#include "tests/support/world.h"
#include "tools/qvctl/forecast_view.h"
#include "tools/qvctl/json_writer.h"
#include "tools/qvctl/qvctl.h"

namespace qv {
namespace {

constexpr uint64_t kDay = kMillisecondsPerDay;
constexpr uint64_t kStart = 1796083200000;  // 2026-12-01T00:00:00Z

// The least a status record needs here: the reader's marker, layout version and source, on a
// record otherwise all zeros. StorePrinter stores it, and the tests that add nothing to the
// spooler still find their printer by it.
std::vector<uint8_t> NetworkRecord() {
  std::vector<uint8_t> r(kStatusRecordSize, 0);
  r[0] = kReaderMarker[0];
  r[1] = kReaderMarker[1];
  r[kReaderVersionOffset] = kReaderLayoutVersion;
  r[kReaderSourceOffset] = static_cast<uint8_t>(ReaderSource::Network);
  r[kStatusCodeOffset] = 0x02;
  return r;
}

// A supply read once a day from `fromDay` to `toDay` (of kStart), its level
// (of 100) falling `perDay` from `level`, the page count rising 200 a day.
SupplyHistory Daily(int32_t index, int32_t type, std::string colour, std::string kind, int fromDay,
                    int toDay, double level, double perDay) {
  SupplyHistory h;
  h.index = index;
  h.type = type;
  h.colour = std::move(colour);
  h.kind = std::move(kind);
  for (int day = fromDay; day <= toDay; ++day) {
    SupplySample s;
    // The day is converted to the unsigned type of kDay for the product, so fromDay must not be
    // negative.
    s.time = kStart + day * kDay;
    // Adding 0.5 before the cast rounds to the nearest whole level, which holds for levels of zero
    // and above only. Cyan after its refill ends on 100 - 3 * 10 = 70.
    s.level = static_cast<int32_t>(level - perDay * (day - fromDay) + 0.5);
    s.capacity = 100;
    s.pageCount = 10000 + 200 * static_cast<uint64_t>(day);
    h.samples.push_back(s);
  }
  // back() needs at least one sample, so toDay must not be before fromDay. The same day for both
  // gives a single sample, as magenta uses.
  h.lastSeen = h.samples.back().time;
  h.lastSeenPages = h.samples.back().pageCount;
  return h;
}

// Cyan: 2 a day for ten days, a refill to 100 on day 10, then 3 a day:
// 70 left on day 20 is 70 / 3 = 23.3 days. Black: 2 a day from 70 over 20
// days, 30 left: 15 days. Magenta reports "some remaining" only. Yellow has
// two days since a new start. The waste box's space falls 1 a day from
// 100: 80 left is 80 days until full.
PrinterHistory OfficeHistory() {
  // The order of the supplies matters: the JSON test takes cyan, magenta and waste by position (0,
  // 2 and 4), and the order list expects magenta before yellow because both are unknown and stay
  // as found.
  PrinterHistory p;
  p.serialNumber = "CNB1K2M3";
  SupplyHistory cyan =
      Daily(1, mib::kSupplyTypeToner, "cyan", "Cyan Cartridge CF411A", 0, 9, 80, 2);
  const SupplyHistory refilled =
      Daily(1, mib::kSupplyTypeToner, "cyan", "Cyan Cartridge CF411A", 10, 20, 100, 3);
  // The two runs become one supply of 10 + 11 = 21 samples. The level goes from 62 on day 9 to 100
  // on day 10, and this rise is what marks the refill.
  cyan.samples.insert(cyan.samples.end(), refilled.samples.begin(), refilled.samples.end());
  // Daily set these from day 9, the end of the first run, so they have to move on to day 20 with
  // the appended samples.
  cyan.lastSeen = refilled.lastSeen;
  cyan.lastSeenPages = refilled.lastSeenPages;
  p.supplies.push_back(cyan);
  p.supplies.push_back(
      Daily(2, mib::kSupplyTypeToner, "black", "Black Cartridge CF410A", 0, 20, 70, 2));
  SupplyHistory magenta = Daily(3, mib::kSupplyTypeToner, "magenta", "", 0, 0, 0, 0);
  // The level becomes the MIB's special value in place of a quantity. The one sample stays in the
  // history and counts in its total, but gives a forecast nothing to work with.
  magenta.samples[0].level = mib::kValueSomeRemaining;
  p.supplies.push_back(magenta);
  // Three samples, 52, 51 and 50, span two days: the level is a number, so the line shows 50 %,
  // but the history is too short for a forecast.
  p.supplies.push_back(Daily(4, mib::kSupplyTypeToner, "yellow", "", 18, 20, 52, 1));
  SupplyHistory waste =
      Daily(5, mib::kSupplyTypeWasteToner, "", "Toner Collection Unit", 0, 20, 100, 1);
  // For a receptacle the level counts the space left, so it falls like toner does, and the
  // forecast speaks of days until full instead of days left.
  waste.receptacle = true;
  p.supplies.push_back(waste);
  // Day 20 is 2026-12-21T00:00:00Z, the time the JSON test expects as the history's lastSeen.
  p.lastSeen = kStart + 20 * kDay;
  return p;
}

PrinterDetails OfficeDetails() {
  PrinterDetails d;
  d.model = "Quenvar Lindwell 7260N";
  d.location = "Second floor";
  d.readTime = kStart + 20 * kDay;
  return d;
}

void StorePrinter(World& world, const std::u16string& name) {
  const std::vector<uint8_t> r = NetworkRecord();
  world.fake.registry.SetValueAt(HkeyLocalMachine(), kStatusDatabasePath, name, kRegBinary,
                                 r.data(), r.size());
}
// Encodes the history and stores it under the printer's name. StorePrinter and StoreDetails must
// be given the same name for the three values to belong to one printer.
void StoreHistory(World& world, const std::u16string& name, const PrinterHistory& history) {
  std::vector<uint8_t> blob;
  EncodeSupplyHistory(history, blob);
  PrinterHistory check;
  // Decoding the blob again makes a broken fixture fail here, not later as a puzzling "history
  // unreadable" in qvctl's output. ASSERT leaves this helper only; the calling test goes on,
  // without the history stored.
  ASSERT_EQ(DecodeSupplyHistory(blob, check), HistoryError::kNone) << "the fixture is no history";
  world.fake.registry.SetValueAt(HkeyLocalMachine(), kHistoryPath, name, kRegBinary, blob.data(),
                                 blob.size());
}
void StoreDetails(World& world, const std::u16string& name, const PrinterDetails& details) {
  std::vector<uint8_t> blob;
  EncodeDetails(details, blob);
  world.fake.registry.SetValueAt(HkeyLocalMachine(), kDetailsPath, name, kRegBinary, blob.data(),
                                 blob.size());
}

// What one command wrote.
std::string RunQvctl(World& world, const std::vector<std::u16string>& args,
                     int expected = kQvctlOk) {
  // The fake console keeps the output of earlier commands, so only what follows this length
  // belongs to the present one. Tests that run several commands in one World depend on it.
  const size_t before = world.fake.console.Stdout().size();
  // EXPECT and not ASSERT, since a function that returns a value cannot use ASSERT. The output is
  // returned even after a wrong exit code, and the caller can print it.
  EXPECT_EQ(QvctlMain(world.platform, args), expected);
  // Checked after each command, so a registry key left open on any path a test takes, refused
  // arguments and unreadable histories included, fails that test.
  EXPECT_EQ(world.fake.registry.OpenHandleCount(), 0u);
  return world.fake.console.Stdout().substr(before);
}

// The line that starts with prefix after four spaces, and the chart below it.
std::string LineOf(const std::string& out, const std::string& prefix) {
  // The line end and four spaces in the search tie the prefix to the start of an indented line;
  // the same words further along a line do not match.
  const size_t at = out.find("\n    " + prefix);
  if (at == std::string::npos) return "";
  // The 5 skips the line end and the four spaces, so the result starts with the prefix itself. A
  // prefix that is not found gives an empty string, which then fails the caller's comparison.
  return out.substr(at + 5, out.find('\n', at + 1) - at - 5);
}
std::string ChartBelow(const std::string& out, const std::string& prefix) {
  const size_t at = out.find("\n    " + prefix);
  if (at == std::string::npos) return "";
  // Steps past the end of the matched line to the start of the next. The chart's own indent is
  // kept, so expected charts begin with eight spaces.
  const size_t line = out.find('\n', at + 1) + 1;
  return out.substr(line, out.find('\n', line) - line);
}

void SeedOffice(World& world) {
  world.fake.spooler.AddPrinter({u"Office", u"IP_127.0.42.7", u"Quenvar Lindwell 7260N"});
  StorePrinter(world, u"Office");
  StoreDetails(world, u"Office", OfficeDetails());
  StoreHistory(world, u"Office", OfficeHistory());
}

// GoogleTest builds a new fixture object for each test, so each one starts with its own World and
// the office seeded anew.
class QvctlForecast : public ::testing::Test {
 protected:
  void SetUp() override { SeedOffice(world); }
  World world;
};

TEST_F(QvctlForecast, StatusPrinterGivesEachForecastWithItsBasis) {
  const std::string out = RunQvctl(world, {u"status", u"Office"});
  struct Case {
    const char* supply;
    const char* starts;  // the line, as far as it is exact
  } cases[] = {
      {"Cyan toner", "Cyan toner 70 %, about 23 days left, from 10 days of history (use per page"},
      {"Black toner",
       "Black toner 30 %, about 15 days left, from 20 days of history (use per page"},
      {"Magenta toner",
       "Magenta toner some remaining, days left unknown: the printer gives no level as a number"},
      {"Yellow toner",
       "Yellow toner 50 %, days left unknown: too short a history since the last refill or new "
       "start"},
      {"Waste toner",
       "Waste toner 80 % space left, about 80 days until full, from 20 days of history"},
  };
  // ASSERT, because without the section every line below would fail as well and hide the one
  // cause.
  ASSERT_NE(out.find("\nForecasts:\n"), std::string::npos) << out;
  // rfind with position 0 can match at the start only, so it tests for a prefix. The numbers after
  // the prefix are estimates and are left out of the comparison.
  for (const Case& c : cases)
    EXPECT_EQ(LineOf(out, c.supply).rfind(c.starts, 0), 0u) << c.starts << "\n" << out;
  EXPECT_NE(
      LineOf(out, "Black toner").find("200 pages a day; 21 samples) [Black Cartridge CF410A]"),
      std::string::npos)
      << out;
  // Only the eleven samples since the refill are drawn.
  EXPECT_EQ(ChartBelow(out, "Cyan toner"), "        [###*****+++]") << out;
  // The 21 samples give 21 cells. The expected characters agree with level * 7 / 100 rounded to
  // one of eight steps: 70, 68 and 66 round to 5 ('+'), 64 to 50 round to 4 ('='), 48 to 36 to 3
  // ('~'), and 34 to 30 to 2 ('-').
  EXPECT_EQ(ChartBelow(out, "Black toner"), "        [+++========~~~~~~~---]") << out;
  // A supply whose latest level is no number still gets a chart line, with a single question mark.
  EXPECT_EQ(ChartBelow(out, "Magenta toner"), "        [?]") << out;
}

// The same history is drawn under each console setting, so the cells must agree in height and
// differ only in their characters: '+' is U+2586, '=' U+2585, '~' U+2584 and '-' U+2583.
TEST_F(QvctlForecast, BlockCharactersOnlyOnAUtf8ConsoleAndNeverWithAscii) {
  struct Case {
    const char* name;
    bool console;
    bool ascii;
    const char* chart;
  } cases[] = {
      {"a pipe or a file", false, false, "        [+++========~~~~~~~---]"},
      {"a UTF-8 console", true, false,
       "        [\u2586\u2586\u2586\u2585\u2585\u2585\u2585\u2585\u2585\u2585\u2585\u2584\u2584"
       "\u2584\u2584\u2584\u2584\u2584\u2583\u2583\u2583]"},
      {"a UTF-8 console, --ascii", true, true, "        [+++========~~~~~~~---]"},
  };
  for (const Case& c : cases) {
    world.fake.console.SetStdoutUtf8Console(c.console);
    const std::string out = c.ascii ? RunQvctl(world, {u"status", u"Office", u"--ascii"})
                                    : RunQvctl(world, {u"status", u"Office"});
    EXPECT_EQ(ChartBelow(out, "Black toner"), c.chart) << c.name << "\n" << out;
  }
  // The console is still set to UTF-8 by the last case, so only the option can account for the
  // ASCII chart. It must work on either side of the printer's name.
  EXPECT_EQ(ChartBelow(RunQvctl(world, {u"status", u"--ascii", u"Office"}), "Black toner"),
            "        [+++========~~~~~~~---]")
      << "--ascii before the name";
}

// Calls LevelChart directly with bare samples, without registry or console. The first case gives
// one level for each of the eight characters, from 100 as '#' to 0 as '_'. A clear rise (20 to
// 100) or a level that is no number drops the cells before it, while a rise of one point (99 to
// 100) does not.
TEST(QvctlForecastChart, ResampledToItsWidthSinceTheLastRefill) {
  struct Case {
    const char* name;
    std::vector<int32_t> levels;  // one sample a day
    const char* chart;
  } cases[] = {
      {"one cell a sample", {100, 86, 72, 57, 43, 29, 14, 0}, "#*+=~-._"},
      {"since the last refill only", {40, 30, 20, 100, 86}, "#*"},
      {"a rise to the top of a point is no refill", {99, 100, 86}, "##*"},
      {"a level that is no number starts afresh", {60, -2, 50}, "="},
      {"no number now", {60, -3}, "?"},
  };
  for (const Case& c : cases) {
    SupplyHistory h;
    for (size_t i = 0; i < c.levels.size(); ++i)
      h.samples.push_back({kStart + i * kDay, c.levels[i], 100, std::nullopt});
    // The last sample also counts as the last reading, as it does in histories built by Daily.
    h.lastSeen = h.samples.back().time;
    EXPECT_EQ(LevelChart(h, false), c.chart) << c.name;
  }

  // 48 samples, falling from 96 to 2, fill 32 cells, highest on the left.
  SupplyHistory h;
  // More samples than cells: 48 into 32 is one and a half samples a cell, so they have to be
  // combined. At one cell a sample the chart would be 48 wide.
  for (int i = 0; i < 48; ++i)
    h.samples.push_back({kStart + static_cast<uint64_t>(i) * kDay, 96 - 2 * i, 100, std::nullopt});
  h.lastSeen = h.samples.back().time;
  const std::string ascii = LevelChart(h, false);
  EXPECT_EQ(ascii.size(), kChartCells);
  EXPECT_EQ(ascii.front(), '#');
  EXPECT_EQ(ascii.back(), '_');
  // The characters from lowest to highest, so that a character's position is its height and two
  // cells can be compared as numbers.
  const std::string ramp = "_.-~=+*#";
  for (size_t i = 1; i < ascii.size(); ++i)
    EXPECT_LE(ramp.find(ascii[i]), ramp.find(ascii[i - 1]))
        << "a falling level never rises: " << ascii;
  const std::string blocks = LevelChart(h, true);
  // Block characters U+2581 to U+2588 take three octets each in UTF-8, so size() is three times
  // the number of cells, and the first and last cells are cut out as three octets.
  EXPECT_EQ(blocks.size(), kChartCells * 3) << "three octets a block";
  EXPECT_EQ(blocks.substr(0, 3), "\u2588");
  EXPECT_EQ(blocks.substr(blocks.size() - 3), "\u2581");
}

// In each case black has 15 days left, cyan about 23 and waste about 80, so the horizon alone
// decides what the line shows. A setting past the bound or of the wrong type counts as not set:
// 100000 or 30 taken as given would show black, and the default of 7 shows nothing.
TEST(QvctlForecastHorizon, TheStatusLineShowsTheSoonestWithinTheHorizon) {
  struct Case {
    const char* name;
    std::optional<uint32_t> days;  // "SupplyForecastDays"; none: not set
    bool asText = false;           // stored as REG_SZ
    const char* shown;             // nullptr: no forecast in the line
  } cases[] = {
      {"not set: 7 days", std::nullopt, false, nullptr},
      {"20 days: black's 15", 20, false, "Black toner empty in about 15 days"},
      {"30 days: black still, the soonest, not cyan listed first", 30, false,
       "Black toner empty in about 15 days"},
      {"14 days: none", 14, false, nullptr},
      {"0: none shown", 0, false, nullptr},
      {"past the bound: the default", 100000, false, nullptr},
      {"not a DWORD: the default", 30, true, nullptr},
  };
  for (const Case& c : cases) {
    // A World for each case, so that a setting stored by one case cannot reach the next, least of
    // all the case in which it is not set.
    World world;
    SeedOffice(world);
    if (c.days && c.asText) {
      // The text is "30", a horizon that would show black if it were read as a number. An empty
      // result therefore proves that the type is checked.
      world.fake.registry.SetStringAt(HkeyLocalMachine(), kServiceParametersPath,
                                      u"SupplyForecastDays", u"30");
    } else if (c.days) {
      world.fake.registry.SetDwordAt(HkeyLocalMachine(), kServiceParametersPath,
                                     u"SupplyForecastDays", *c.days);
    }
    const std::string out = RunQvctl(world, {u"status"});
    // The line end before the name and the space after it pick the printer's own row, not another
    // mention of the name.
    const size_t row = out.find("\nOffice ");
    ASSERT_NE(row, std::string::npos) << out;
    const std::string line = out.substr(row + 1, out.find('\n', row + 1) - row - 1);
    if (c.shown != nullptr) {
      EXPECT_TRUE(line.ends_with(c.shown)) << c.name << "\n" << line;
    } else {
      EXPECT_EQ(line.find(" empty in "), std::string::npos) << c.name << "\n" << line;
      // A receptacle is worded as filling, not emptying, so both wordings must be absent when no
      // forecast is due.
      EXPECT_EQ(line.find(" full "), std::string::npos) << c.name << "\n" << line;
    }
  }
}

TEST_F(QvctlForecast, JsonGivesEveryForecastWithItsBasis) {
  const std::string out = RunQvctl(world, {u"status", u"--json"});
  nlohmann::json parsed;
  ASSERT_NO_THROW(parsed = nlohmann::json::parse(out)) << out;
  const nlohmann::json& entry = parsed["printers"][0];
  EXPECT_EQ(entry["history"]["supplies"], 5);
  // All stored samples count here, those before cyan's refill and magenta's one without a number
  // included: 67 in all.
  EXPECT_EQ(entry["history"]["samples"], 21 + 21 + 1 + 3 + 21);
  EXPECT_EQ(entry["history"]["lastSeen"], "2026-12-21T00:00:00.000Z");
  EXPECT_TRUE(entry["historyProblem"].is_null());
  const nlohmann::json& f = entry["forecasts"];
  // This has to stop the test on a mismatch: the elements below are read through const references,
  // where nlohmann's operator[] does not check that an element exists.
  ASSERT_TRUE(f.is_array() && f.size() == 5) << out;

  const nlohmann::json& cyan = f[0];
  EXPECT_EQ(cyan["index"], 1);
  EXPECT_EQ(cyan["colour"], "cyan");
  EXPECT_EQ(cyan["kind"], "Cyan Cartridge CF411A");
  EXPECT_EQ(cyan["historySamples"], 21);
  EXPECT_EQ(cyan["known"], true);
  // The tolerance of a tenth leaves the estimate room for how it weighs whole-number levels, yet
  // excludes a forecast that takes in the slower use before the refill.
  EXPECT_NEAR(cyan["daysLeft"].get<double>(), 70.0 / 3, 70.0 / 3 * 0.1);
  EXPECT_TRUE(cyan["unknownReason"].is_null());
  EXPECT_EQ(cyan["basis"]["method"], "use per page");
  // Differs from historySamples on purpose: 21 samples are stored, but the forecast rests on the
  // 11 from day 10 to day 20, which span 10 days.
  EXPECT_EQ(cyan["basis"]["samples"], 11) << "since the refill";
  EXPECT_NEAR(cyan["basis"]["spanDays"].get<double>(), 10, 0.01);
  EXPECT_NEAR(cyan["basis"]["ratePerDay"].get<double>(), 3, 0.3);
  EXPECT_NEAR(cyan["basis"]["pagesPerDay"].get<double>(), 200, 1);
  // Three points a day over 200 pages a day is 3 / 200 = 0.015 points a page.
  EXPECT_NEAR(cyan["basis"]["pointsPerPage"].get<double>(), 0.015, 0.0015);
  // 23.3 days after 2026-12-21 is 2027-01-13. The prefix accepts the 10th to the 19th, which
  // covers the tolerance allowed for daysLeft.
  EXPECT_TRUE(cyan["emptyTime"].get<std::string>().starts_with("2027-01-1")) << out;

  const nlohmann::json& magenta = f[2];
  EXPECT_EQ(magenta["known"], false);
  EXPECT_EQ(magenta["unknownReason"], "the printer gives no level as a number");
  EXPECT_TRUE(magenta["daysLeft"].is_null());
  EXPECT_TRUE(magenta["basis"]["method"].is_null());
  EXPECT_TRUE(magenta["kind"].is_null()) << "no description given";

  const nlohmann::json& waste = f[4];
  EXPECT_EQ(waste["receptacle"], true);
  EXPECT_NEAR(waste["daysLeft"].get<double>(), 80, 8);
}

TEST_F(QvctlForecast, TheOrderListAcrossPrintersSoonestFirst) {
  // A second printer with a supply 5 days from empty: first in the list.
  world.fake.spooler.AddPrinter({u"Hall", u"IP_127.0.42.8", u"Quenvar Lindwell 7260N"});
  StorePrinter(world, u"Hall");
  PrinterDetails hall = OfficeDetails();
  hall.location = "Lobby";
  StoreDetails(world, u"Hall", hall);
  PrinterHistory h;
  // From 30 at 2 a day, 10 are left on day 10, and 10 / 2 = 5 days. Hall's last reading is
  // 2026-12-11, so the supply runs out on 2026-12-16, the date expected in the CSV.
  h.supplies.push_back(Daily(1, mib::kSupplyTypeToner, "black", "Black 106R03480", 0, 10, 30, 2));
  h.lastSeen = h.supplies[0].lastSeen;
  StoreHistory(world, u"Hall", h);

  const std::string out = RunQvctl(world, {u"forecast"});
  const std::vector<std::string> order = {
      "Hall ",  "Lobby",        "Black toner", "Black 106R03480",        "5.0",
      "Office", "Second floor", "Black toner", "Black Cartridge CF410A", "15.0",
  };
  // Starts after the heading line. Each search then begins where the last match ended, so the
  // parts must appear in this order, and Hall must come before Office although it was added later.
  size_t at = out.find("\n");
  for (const std::string& part : order) {
    const size_t next = out.find(part, at);
    ASSERT_NE(next, std::string::npos) << part << "\n" << out;
    at = next + part.size();
  }
  const size_t cyan = out.find("Cyan toner"), waste = out.find("Waste toner"),
               magenta = out.find("Magenta toner"), yellow = out.find("Yellow toner");
  EXPECT_TRUE(at < cyan && cyan < waste && waste < magenta && magenta < yellow)
      << "the known soonest first, then the unknown as found\n"
      << out;
  EXPECT_NE(out.find("unknown: the printer gives no level as a number"), std::string::npos) << out;

  const std::string csv = RunQvctl(world, {u"forecast", u"--csv"});
  // The comparison stops after the method, since the columns that follow hold estimates. It also
  // fixes the heading row and the CR LF row ends.
  EXPECT_EQ(csv.rfind("Printer,Location,Supply,Description,Days left,Runs out,Method,Points a "
                      "day,Span days,Samples,Reason\r\nHall,Lobby,Black toner,Black 106R03480,5.0,"
                      "2026-12-16,use per page,",
                      0),
            0u)
      << csv;
  // An unknown forecast leaves description, days, date, method and rate empty and gives the reason
  // last. Samples is 0 although one is stored, because its level is no number and nothing was
  // used.
  EXPECT_NE(csv.find("\r\nOffice,Second floor,Magenta toner,,,,,,0.0,0,the printer gives no level "
                     "as a number\r\n"),
            std::string::npos)
      << csv;
}

// Two separate steps: text that starts with =, +, -, @ or a tab gets an apostrophe, so that a
// spreadsheet takes it as text, and a field with a comma, quote or line end is put in quotes with
// its own quotes doubled. The HYPERLINK case needs both, and its apostrophe goes inside the
// quotes.
TEST(QvctlCsv, QuotingAndFormulaInjection) {
  struct Case {
    const char* name;
    std::string field;
    std::string written;
  } cases[] = {
      {"plain", "Office", "Office"},
      {"empty", "", ""},
      {"a comma", "Floor 2, east", "\"Floor 2, east\""},
      {"a quote", "the \"big\" one", "\"the \"\"big\"\" one\""},
      {"a line end", "a\nb", "\"a\nb\""},
      {"a carriage return", "a\rb", "\"a\rb\""},
      {"a formula", "=HYPERLINK(\"x\")", "\"'=HYPERLINK(\"\"x\"\")\""},
      {"a plus", "+1", "'+1"},
      {"a minus", "-2+3", "'-2+3"},
      {"an at", "@SUM(A1)", "'@SUM(A1)"},
      {"a tab first", "\tx", "'\tx"},
      {"an equals later is text", "a=b", "a=b"},
      {"an apostrophe first stays", "'x", "'x"},
  };
  for (const Case& c : cases) EXPECT_EQ(CsvField(c.field), c.written) << c.name;
}

// Name, location and description each need different treatment. Control characters become visible
// text such as \x0A before the field is quoted, so a line end in the location cannot start a new
// row.
TEST(QvctlCsv, TextFromThePrinterIsShownAsTheTextViewShowsIt) {
  World world;
  const std::u16string name = u"=cmd|' /C calc'!A0";
  StorePrinter(world, name);
  PrinterDetails d = OfficeDetails();
  d.location = "Hall, \"B\"\nrow\x1B[2J";
  StoreDetails(world, name, d);
  PrinterHistory h;
  h.supplies.push_back(Daily(1, mib::kSupplyTypeToner, "black", "-Black,\"1\"", 0, 10, 30, 2));
  h.lastSeen = h.supplies[0].lastSeen;
  StoreHistory(world, name, h);

  const std::string csv = RunQvctl(world, {u"forecast", u"--csv"});
  EXPECT_NE(csv.find("\r\n'=cmd|' /C calc'!A0,\"Hall, \"\"B\"\"\\x0Arow\\x1B[2J\",Black toner,"
                     "\"'-Black,\"\"1\"\"\",5.0,"),
            std::string::npos)
      << csv;
  for (size_t i = 0; i < csv.size(); ++i) {
    // As a plain char, an octet of 0x80 or above may be negative and would fail the test for 0x20.
    const unsigned char c = static_cast<unsigned char>(csv[i]);
    if (c == '\n') EXPECT_EQ(csv[i - 1], '\r') << "only the row ends";
    EXPECT_TRUE(c == '\r' || c == '\n' || (c >= 0x20 && c != 0x7F)) << csv;
  }
}

TEST(QvctlForecastStore, NoHistoryAndHistoriesThatDoNotRead) {
  World world;
  StorePrinter(world, u"Desk");
  EXPECT_NE(RunQvctl(world, {u"status", u"Desk"})
                .find("Forecasts: no supply history stored (its reader gives no levels, or none "
                      "yet)\n"),
            std::string::npos);
  EXPECT_EQ(RunQvctl(world, {u"forecast"}), "No supply history yet.\n");
  // The first row end is also the end of the output, so nothing follows the heading.
  EXPECT_EQ(RunQvctl(world, {u"forecast", u"--csv"}).find("\r\n") + 2,
            RunQvctl(world, {u"forecast", u"--csv"}).size())
      << "the header alone";

  std::vector<uint8_t> valid;
  // A real blob, so that its first 40 bytes still carry a good magic and version, and only the
  // missing rest can be the problem reported.
  EncodeSupplyHistory(OfficeHistory(), valid);
  struct Case {
    const char* name;
    uint32_t type;
    std::vector<uint8_t> bytes;
    const char* problem;
  } cases[] = {
      {"no magic",
       kRegBinary,
       {'Q', 'V', 'D', 'B', 1, 0},
       "history unreadable: not a history blob"},
      {"cut short", kRegBinary, std::vector<uint8_t>(valid.begin(), valid.begin() + 40),
       "history unreadable: cut short"},
      {"another version",
       kRegBinary,
       {'Q', 'V', 'S', 'H', 9, 0},
       "history unreadable: a version this qvctl does not know"},
      {"not binary",
       kRegSz,
       {'a', 0, 0, 0},
       "history unreadable: unexpected type (REG_SZ, 4 bytes)"},
      {"past the bound", kRegBinary, std::vector<uint8_t>(kMaxSupplyHistorySize + 1, 0),
       "history unreadable: larger than 131072 bytes"},
  };
  // Each case overwrites the same registry value. RunQvctl expects success every time: a history
  // that does not read is reported in all four views, with the same words, and does not make the
  // command fail.
  for (const Case& c : cases) {
    world.fake.registry.SetValueAt(HkeyLocalMachine(), kHistoryPath, u"Desk", c.type,
                                   c.bytes.data(), c.bytes.size());
    const std::string one = RunQvctl(world, {u"status", u"Desk"});
    EXPECT_NE(one.find(std::string("Forecasts: ") + c.problem + "\n"), std::string::npos)
        << c.name << "\n"
        << one;
    const std::string list = RunQvctl(world, {u"status"});
    EXPECT_NE(list.find(std::string("(") + c.problem + ")"), std::string::npos) << c.name << list;
    nlohmann::json parsed;
    ASSERT_NO_THROW(parsed = nlohmann::json::parse(RunQvctl(world, {u"status", u"--json"})))
        << c.name;
    EXPECT_EQ(parsed["printers"][0]["historyProblem"], c.problem) << c.name;
    // Null and an empty list, not missing members, so a program reading the JSON finds the same
    // shape for a printer without a usable history.
    EXPECT_TRUE(parsed["printers"][0]["history"].is_null()) << c.name;
    EXPECT_TRUE(parsed["printers"][0]["forecasts"].empty()) << c.name;
    const std::string order = RunQvctl(world, {u"forecast"});
    EXPECT_NE(order.find(std::string("Desk: ") + c.problem), std::string::npos) << c.name << order;
  }
}

TEST(QvctlForecastStore, SixtyFourSupplies) {
  World world;
  StorePrinter(world, u"Big");
  PrinterHistory h;
  // Fills the history to its limit, with uses of 1 to 5 a day in turn. The lowest last level is 90
  // - 5 * 10 = 40, so every supply has a number and a forecast.
  for (int32_t i = 1; i <= static_cast<int32_t>(kMaxHistorySupplies); ++i)
    h.supplies.push_back(Daily(i, mib::kSupplyTypeToner, "black", "Part " + std::to_string(i), 0,
                               10, 90, 1 + i % 5));
  h.lastSeen = h.supplies[0].lastSeen;
  StoreHistory(world, u"Big", h);

  const std::string one = RunQvctl(world, {u"status", u"Big"});
  size_t lines = 0;
  // Searching on from at + 1 steps past the match just counted; from at itself the loop would
  // never end.
  for (size_t at = one.find("\n    Black toner "); at != std::string::npos;
       at = one.find("\n    Black toner ", at + 1))
    ++lines;
  EXPECT_EQ(lines, kMaxHistorySupplies) << one;
  EXPECT_NE(one.find("[Part 64]"), std::string::npos);

  nlohmann::json parsed;
  ASSERT_NO_THROW(parsed = nlohmann::json::parse(RunQvctl(world, {u"status", u"--json"})));
  EXPECT_EQ(parsed["printers"][0]["forecasts"].size(), kMaxHistorySupplies);

  const std::string csv = RunQvctl(world, {u"forecast", u"--csv"});
  size_t rows = 0;
  // Counts row ends, so the heading row is one of them, and the last row must end with CR LF too.
  for (size_t at = csv.find("\r\n"); at != std::string::npos; at = csv.find("\r\n", at + 1)) ++rows;
  EXPECT_EQ(rows, kMaxHistorySupplies + 1) << "a header and a row a supply";
  // Those using 5 a day come first (40 left / 5 = 8 days), in the order found.
  EXPECT_NE(csv.find("\r\nBig,,Black toner,Part 4,8.0,"), std::string::npos) << csv;
}

// Trailing zeros are dropped (15.0 is written as 15), and a small negative value that rounds to
// zero loses its sign. JSON has no infinity or NaN, so these become null and the document still
// parses.
TEST(QvctlForecastJson, DecimalsAreJsonNumbers) {
  struct Case {
    double value;
    int decimals;
    const char* written;
  } cases[] = {
      {15.0, 1, "15"},
      {23.333333, 1, "23.3"},
      {0.015, 6, "0.015"},
      {-0.00001, 2, "0"},
      {std::numeric_limits<double>::infinity(), 2, "null"},
      {std::numeric_limits<double>::quiet_NaN(), 2, "null"},
  };
  for (const Case& c : cases) {
    JsonWriter j;
    j.BeginArray().Decimal(c.value, c.decimals).EndArray();
    EXPECT_EQ(j.Text(), std::string("[") + c.written + "]") << c.value;
    EXPECT_NO_THROW((void)nlohmann::json::parse(j.Text())) << j.Text();
  }
}

TEST(QvctlForecastArguments, WrongArgumentsAreRefused) {
  World world;
  // The printer exists and has a history, so the arguments alone can be the reason for the
  // refusal.
  SeedOffice(world);
  // Each option is known to one of the commands but is wrong here: forecast takes no --json and no
  // name after --csv, status does not join --ascii with --json, and --csv belongs to forecast.
  for (const std::vector<std::u16string>& args :
       std::vector<std::vector<std::u16string>>{{u"forecast", u"--json"},
                                                {u"forecast", u"--csv", u"x"},
                                                {u"status", u"--ascii", u"--json"},
                                                {u"status", u"Office", u"--csv"}}) {
    const std::string out = RunQvctl(world, args, kQvctlUsage);
    EXPECT_EQ(out.rfind("qvctl: wrong arguments for ", 0), 0u) << out;
  }
}

}  // namespace
}  // namespace qv
