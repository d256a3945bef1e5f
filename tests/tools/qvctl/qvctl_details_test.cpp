// qvctl's three views of a printer's stored details ("status", "status
// PRINTER", "status --json") over odd details: texts at their bound,
// control characters and direction controls, bytes that are not UTF-8,
// more supplies than the blob keeps, no details, and a value that is no
// blob. The JSON is parsed with a strict reader and compared with what
// was stored; the writer of qvctl's JSON is proved the same way.
#include <gtest/gtest.h>

#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "common/printer_details.h"
#include "common/printer_mib.h"
#include "common/reader_record_layout.h"
#include "common/registry_paths.h"
#include "tests/support/world.h"
#include "tools/qvctl/json_writer.h"
#include "tools/qvctl/qvctl.h"

namespace qv {
namespace {

// Runs qvctl's status command over doubles and compares the table, the one-printer text and the
// JSON with what the fake registry was given. A test makes a World, stores this fixed record with
// StoreRecord and, where wanted, encoded details with StoreDetails, then usually lets ShowAll run
// the three commands and cut their output apart. The record gives black toner at 8 %, which shows
// through when details are missing or unreadable; readable details decide the condition instead.
// The last test drives JsonWriter directly, without a World.
std::vector<uint8_t> MarkerLowRecord() {
  std::vector<uint8_t> r(kStatusRecordSize, 0);
  r[0] = kReaderMarker[0];
  r[1] = kReaderMarker[1];
  r[kReaderVersionOffset] = kReaderLayoutVersion;
  r[kReaderSourceOffset] = static_cast<uint8_t>(ReaderSource::Network);
  r[kStatusCodeOffset] = kCodeMarkerLow;
  r[kReaderFlagsOffset] = kReaderModelReported;
  r[kReaderSupplyCountOffset] = 1;
  const uint8_t supply[] = {3, kColourBlack, 8, 0};
  std::memcpy(&r[kReaderSuppliesOffset], supply, sizeof supply);
  // The model has exactly 22 characters, so the literal's ending zero is not copied. Another name
  // needs its own count, as too large a one would read past the literal.
  std::memcpy(&r[kReaderModelOffset], "Quenvar Lindwell 7260N", 22);
  return r;
}

SupplyDetails Supply(std::string description, int32_t type, std::string colour, int32_t level,
                     int32_t capacity) {
  SupplyDetails s;
  s.description = std::move(description);
  s.type = type;
  // Type 4 is the waste toner box. As a receptacle its level counts the space left, so 70 of 100
  // reads as 70 % space left and 0 as full.
  s.supplyClass = type == 4 ? mib::kClassReceptacle : mib::kClassConsumed;
  s.colour = std::move(colour);
  s.level = level;
  s.capacity = capacity;
  // The percentage stays unset for a negative level, as special values such as kValueSomeRemaining
  // have, and for a capacity of 0, which would divide by zero. 8 of 100 gives 800 / 100 = 8.
  // Callers here keep the level within the capacity, so the result fits the byte.
  if (level >= 0 && capacity > 0) s.percent = static_cast<uint8_t>(level * 100 / capacity);
  return s;
}

// A colour printer low on black toner, as its reader module gives it.
PrinterDetails ColourPrinter() {
  PrinterDetails d;
  d.model = "Quenvar Lindwell 7260N";
  d.serialNumber = "CNB1K2M3";
  d.systemName = "office-7260";
  d.location = "Second floor";
  d.supplies = {Supply("Black Cartridge CF410A", 3, "black", 8, 100),
                Supply("Cyan Cartridge CF411A", 3, "cyan", 60, 100),
                Supply("Toner Collection Unit", 4, "", 70, 100)};
  TrayDetails tray;
  tray.name = "Tray 2";
  tray.level = 250;
  tray.capacity = 500;
  tray.mediaName = "Plain";
  d.inputs = {tray};
  TrayDetails bin;
  // Level and capacity stay unset: the text view writes ? for them, and the level is null in the
  // JSON.
  bin.name = "Face-down bin";
  d.outputs = {bin};
  AlertDetails alert;
  alert.severity = mib::kSeverityWarning;
  alert.group = mib::kGroupMarkerSupplies;
  alert.groupIndex = 1;
  alert.code = 1104;
  alert.description = "Black cartridge low";
  d.alerts = {alert};
  // The empty second line must survive as a line of its own in both text and JSON.
  d.panelLines = {"Ready", ""};
  d.pageCount = 48213;
  d.readTime = 1797483600000;
  d.snmpVersion = DetailsSnmpVersion::kV2c;
  return d;
}

struct Views {
  std::string list;      // "status"
  std::string one;       // "status PRINTER"
  std::string json;      // "status --json"
  nlohmann::json entry;  // the printer's entry of the JSON
};

// The value is named after the printer, and that is enough for status to list it: the tests after
// the first add no printer to the spooler.
void StoreRecord(World& world, const std::u16string& printer) {
  const std::vector<uint8_t> r = MarkerLowRecord();
  world.fake.registry.SetValueAt(HkeyLocalMachine(), kStatusDatabasePath, printer, kRegBinary,
                                 r.data(), r.size());
}

// Goes through EncodeDetails, so the bound on supplies is applied on the way in. The value name
// must equal the record's, since that is how the two are matched.
void StoreDetails(World& world, const std::u16string& printer, const PrinterDetails& d) {
  std::vector<uint8_t> blob;
  EncodeDetails(d, blob);
  world.fake.registry.SetValueAt(HkeyLocalMachine(), kDetailsPath, printer, kRegBinary, blob.data(),
                                 blob.size());
}

// The three views of the one printer in the world.
void ShowAll(World& world, const std::u16string& printer, Views& v) {
  auto& console = world.fake.console;
  // ASSERT macros return from the function, so it has to be void and hand its results out through
  // the Views argument. Such a failure ends ShowAll but not the calling test.
  ASSERT_EQ(QvctlMain(world.platform, {u"status"}), kQvctlOk);
  v.list = console.Stdout();
  ASSERT_EQ(QvctlMain(world.platform, {u"status", printer}), kQvctlOk);
  // The console keeps adding to one text, so a view is cut off at the length reached before its
  // command. This first cut takes the list to start at 0: the world must not have printed anything
  // earlier.
  v.one = console.Stdout().substr(v.list.size());
  const size_t before = console.Stdout().size();
  ASSERT_EQ(QvctlMain(world.platform, {u"status", u"--json"}), kQvctlOk);
  v.json = console.Stdout().substr(before);
  nlohmann::json parsed;
  ASSERT_NO_THROW(parsed = nlohmann::json::parse(v.json)) << v.json;
  // The world must list just one printer. On a non-const json a missing key yields null, so a
  // wrong shape fails here instead of being indexed further.
  ASSERT_TRUE(parsed["printers"].is_array() && parsed["printers"].size() == 1) << v.json;
  v.entry = parsed["printers"][0];
  EXPECT_EQ(world.fake.registry.OpenHandleCount(), 0u);
}

// The line of the table below its header.
std::string RowOf(const std::string& list) {
  const size_t header = list.find("Condition\n");
  if (header == std::string::npos) return "";
  // "Condition" and its newline are 10 characters. If the row has no newline, the count becomes
  // very large and substr cuts it to what is there.
  const size_t at = header + 10;
  return list.substr(at, list.find('\n', at) - at);
}

// No view writes a control character, a C1 control or a direction control raw.
void ExpectNothingRaw(const std::string& out) {
  for (size_t i = 0; i < out.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(out[i]);
    // Bytes from 0x80 pass as parts of UTF-8 characters; the search below looks for unwanted ones
    // among them. A newline out of a stored text would pass too, which is why the caller also
    // compares the escaped text.
    EXPECT_TRUE(c == '\n' || (c >= 0x20 && c != 0x7F)) << "byte " << i << " of\n" << out;
  }
  // U+009B, U+202E, U+2066 and U+2028 as UTF-8.
  for (const char* raw : {"\xC2\x9B", "\xE2\x80\xAE", "\xE2\x81\xA6", "\xE2\x80\xA8"})
    EXPECT_EQ(out.find(raw), std::string::npos) << out;
}

TEST(QvctlDetails, TheThreeViewsOfAPrinterWithDetails) {
  World world;
  world.fake.spooler.AddPrinter({u"Office", u"IP_127.0.42.7", u"Quenvar Lindwell 7260N"});
  StoreRecord(world, u"Office");
  StoreDetails(world, u"Office", ColourPrinter());
  Views v;
  ShowAll(world, u"Office", v);

  EXPECT_NE(RowOf(v.list).find("toner or ink low"), std::string::npos) << v.list;
  EXPECT_TRUE(RowOf(v.list).ends_with(" Black toner 8 % (Black Cartridge CF410A)")) << v.list;

  EXPECT_EQ(v.one.rfind("Printer: Office\nPort: IP_127.0.42.7\nSerial number: CNB1K2M3\n", 0), 0u)
      << "port and serial number first\n"
      << v.one;
  // The parts are searched one by one, so the order of lines is checked within a part but not
  // between parts.
  for (const char* part : {
           "Condition: Black toner 8 % (Black Cartridge CF410A)\n",
           "Model: Quenvar Lindwell 7260N\n",
           "Location: Second floor\n",
           "Supplies: 3\n  Black toner 8 % (Black Cartridge CF410A), level 8 of 100\n"
           "  Cyan toner 60 % (Cyan Cartridge CF411A), level 60 of 100\n"
           "  Waste toner 70 % space left (Toner Collection Unit), level 70 of 100\n",
           "Input trays: 1\n  Tray 2: 250 of 500, media Plain\n",
           "Output bins: 1\n  Face-down bin: ?\n",
           "Alerts: 1\n  warning: Black cartridge low (toner almost empty, marker supplies 1)\n",
           "Front panel:\n  | Ready\n  | \n",
           "Pages printed: 48213\n",
           "Read: 2026-12-17T05:00:00.000Z, SNMP v2c\n",
           "Record:\n    Quenvar Lindwell 7260N, read ",
       })
    EXPECT_NE(v.one.find(part), std::string::npos) << part << "\n" << v.one;

  // A const json needs a key to exist when it is indexed. The object check must therefore come
  // first, and facts not given, such as the contact, have to be written as null and not left out.
  const nlohmann::json& d = v.entry["details"];
  ASSERT_TRUE(d.is_object()) << v.json;
  EXPECT_EQ(v.entry["condition"], "Black toner 8 % (Black Cartridge CF410A)");
  EXPECT_TRUE(v.entry["detailsProblem"].is_null());
  EXPECT_EQ(d["serialNumber"], "CNB1K2M3");
  EXPECT_TRUE(d["contact"].is_null()) << "not given";
  EXPECT_TRUE(d["usb"].is_null());
  ASSERT_EQ(d["supplies"].size(), 3u);
  EXPECT_EQ(d["supplies"][0]["description"], "Black Cartridge CF410A");
  EXPECT_EQ(d["supplies"][0]["typeText"], "toner");
  EXPECT_EQ(d["supplies"][0]["percent"], 8);
  EXPECT_EQ(d["supplies"][2]["classText"], "receptacle that is filled");
  EXPECT_EQ(d["suppliesLeftOut"], 0);
  EXPECT_EQ(d["inputs"][0]["mediaName"], "Plain");
  EXPECT_EQ(d["inputs"][0]["capacity"], 500);
  EXPECT_TRUE(d["outputs"][0]["level"].is_null());
  EXPECT_EQ(d["alerts"][0]["codeText"], "toner almost empty");
  EXPECT_EQ(d["alerts"][0]["severityText"], "warning");
  EXPECT_EQ(d["alerts"][0]["description"], "Black cartridge low");
  EXPECT_EQ(d["panelLines"], nlohmann::json::array({"Ready", ""}));
  EXPECT_EQ(d["pageCount"], 48213);
  EXPECT_EQ(d["readTime"], "2026-12-17T05:00:00.000Z");
  EXPECT_EQ(d["snmpVersion"], "v2c");
  EXPECT_EQ(d["partial"], false);
}

// What the one line says: a critical alert before a low supply, a low
// supply before a warning, the supply with least left otherwise.
TEST(QvctlDetails, TheWorstConditionOfTheLine) {
  AlertDetails jam;
  jam.severity = mib::kSeverityCritical;
  jam.code = 8;
  jam.description = "Paper jam in tray 2";
  AlertDetails door;
  door.severity = mib::kSeverityWarning;
  door.code = 501;  // no description: the code's words
  struct Case {
    const char* what;
    std::vector<SupplyDetails> supplies;
    std::vector<AlertDetails> alerts;
    std::string condition;
  };
  // In the first case the critical alert stands second in its list, so severity decides and not
  // order. 20 % still counts as low and goes before the warning; at 21 % the warning wins. In the
  // last case the special level gives no percentage and so no condition.
  const Case cases[] = {
      {"a critical alert first",
       {Supply("K", 3, "black", 2, 100)},
       {door, jam},
       "critical: Paper jam in tray 2"},
      {"a low supply before a warning",
       {Supply("K", 3, "black", 20, 100)},
       {door},
       "Black toner 20 % (K)"},
      {"a warning before a supply that is not low",
       {Supply("K", 3, "black", 21, 100)},
       {door},
       "warning: door open"},
      {"the supply with least left",
       {Supply("K", 3, "black", 90, 100), Supply("C", 3, "cyan", 40, 100)},
       {},
       "Cyan toner 40 % (C)"},
      {"a full waste box has no space left",
       {Supply("K", 3, "black", 50, 100), Supply("", 4, "", 0, 100)},
       {},
       "Waste toner full"},
      {"a level without a percentage says nothing",
       {Supply("K", 3, "black", mib::kValueSomeRemaining, 100)},
       {},
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    World world;
    StoreRecord(world, u"P");
    PrinterDetails d;
    d.supplies = c.supplies;
    d.alerts = c.alerts;
    StoreDetails(world, u"P", d);
    Views v;
    ShowAll(world, u"P", v);
    const std::string row = RowOf(v.list);
    // The stored record still says black toner 8 %, yet a dash is expected: readable details
    // replace the record's supply text even when they have nothing to say.
    if (c.condition.empty()) {
      EXPECT_TRUE(row.ends_with(" -")) << row;
      EXPECT_TRUE(v.entry["condition"].is_null()) << v.json;
    } else {
      EXPECT_TRUE(row.ends_with(" " + c.condition)) << row;
      EXPECT_EQ(v.entry["condition"], c.condition);
    }
  }
}

TEST(QvctlDetails, OddDetailsInEveryView) {
  const std::string longText(kMaxDetailsText, 'L');
  // Split because a hex escape takes every hex digit behind it: \x9B directly followed by abc, or
  // \xAE by dcba, would be read as one long escape.
  const std::string hostile =
      "Evil\x1B[2J\r\n\x07\xC2\x9B"
      "abc\xE2\x80\xAE"
      "dcba";
  // Two bytes that cannot occur in UTF-8, an overlong form of the slash, and an encoded surrogate.
  // The last two look like proper sequences, and only a strict decoder refuses them.
  const std::string notUtf8 = "Drucker \xFC\xFF \xC0\xAF \xED\xA0\x80";
  struct Case {
    const char* what;
    std::string text;   // every text of the details
    std::string shown;  // as the text views write it
  };
  const Case cases[] = {
      {"texts at their bound", longText, longText},
      {"control characters and direction controls", hostile,
       "Evil\\x1B[2J\\x0D\\x0A\\x07\\u009Babc\\u202Edcba"},
      {"bytes that are not UTF-8", notUtf8, "Drucker \\xFC\\xFF \\xC0\\xAF \\xED\\xA0\\x80"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    World world;
    StoreRecord(world, u"Odd");
    PrinterDetails d;
    // The same text goes into every field, so one that skips the escaping is found below.
    d.model = d.serialNumber = d.systemName = d.location = d.contact = d.firmware = c.text;
    d.usbManufacturer = d.usbModel = d.usbSerialNumber = c.text;
    SupplyDetails s = Supply(c.text, 3, c.text, 5, 100);
    d.supplies = {s};
    TrayDetails t;
    t.name = t.mediaName = c.text;
    d.inputs = d.outputs = {t};
    AlertDetails a;
    // A critical alert goes before the supply at 5 %, which puts this text into the condition
    // column.
    a.severity = mib::kSeverityCritical;
    a.description = c.text;
    d.alerts = {a};
    d.panelLines = {c.text};
    StoreDetails(world, u"Odd", d);
    Views v;
    ShowAll(world, u"Odd", v);
    ExpectNothingRaw(v.list);
    ExpectNothingRaw(v.one);
    // The JSON has to escape these characters as well; once parsed, the valid ones come back
    // unchanged, as compared below.
    ExpectNothingRaw(v.json);
    EXPECT_TRUE(RowOf(v.list).ends_with(" critical: " + c.shown)) << v.list;
    for (const std::string& part :
         {"Serial number: " + c.shown + "\n", "Model: " + c.shown + "\n",
          "Firmware: " + c.shown + "\n", "  critical: " + c.shown + "\n", "  | " + c.shown + "\n",
          "  " + c.shown + ": ?, media " + c.shown + "\n"})
      EXPECT_NE(v.one.find(part), std::string::npos) << part << "\n" << v.one;

    // JSON gives a script the text exactly where it is UTF-8, and the
    // text view's escapes where it is not.
    const nlohmann::json& j = v.entry["details"];
    ASSERT_TRUE(j.is_object()) << v.json;
    const bool utf8 = c.text != notUtf8;
    const std::string expected = utf8 ? c.text : c.shown;
    for (const char* key :
         {"model", "serialNumber", "systemName", "location", "contact", "firmware"})
      EXPECT_EQ(j[key], expected) << key;
    // An object here because the USB texts are set; ColourPrinter() leaves them unset and gets
    // null.
    EXPECT_EQ(j["usb"]["serialNumber"], expected);
    EXPECT_EQ(j["supplies"][0]["description"], expected);
    EXPECT_EQ(j["supplies"][0]["colour"], expected);
    EXPECT_EQ(j["inputs"][0]["name"], expected);
    EXPECT_EQ(j["outputs"][0]["mediaName"], expected);
    EXPECT_EQ(j["alerts"][0]["description"], expected);
    EXPECT_EQ(j["panelLines"][0], expected);
  }
}

// The blob keeps 64 supplies: the other 136 of 200 are said to be left out.
TEST(QvctlDetails, MoreSuppliesThanTheBlobKeepsAreSaidToBeCut) {
  World world;
  StoreRecord(world, u"Big");
  PrinterDetails d;
  // Levels run from 50 to 99, so none is low. Supply 63, the last one kept, gets 50 + 63 % 50 = 50
  // + 13 = 63.
  for (int i = 0; i < 200; ++i)
    d.supplies.push_back(Supply("Supply " + std::to_string(i), 3, "black", 50 + i % 50, 100));
  StoreDetails(world, u"Big", d);
  Views v;
  ShowAll(world, u"Big", v);
  EXPECT_NE(v.one.find("Supplies: 64\n"), std::string::npos) << v.one;
  // One string over two lines, which ties the note about the rest to the place right behind the
  // last kept supply.
  EXPECT_NE(v.one.find("  Black toner 63 % (Supply 63), level 63 of 100\n"
                       "  and 136 more supplies the printer gave, not kept\n"),
            std::string::npos)
      << v.one;
  EXPECT_EQ(v.one.find("(Supply 64)"), std::string::npos) << v.one;
  const nlohmann::json& j = v.entry["details"];
  ASSERT_TRUE(j.is_object()) << v.json;
  EXPECT_EQ(j["supplies"].size(), kMaxDetailsSupplies);
  EXPECT_EQ(j["suppliesLeftOut"], 136);
  EXPECT_EQ(j["supplies"][63]["description"], "Supply 63");
}

// A printer without details shows its record; a value that is no blob
// this qvctl reads is said to be so in every view, and nothing else fails.
TEST(QvctlDetails, NoDetailsAndUnreadableDetails) {
  std::vector<uint8_t> good;
  EncodeDetails(ColourPrinter(), good);
  // Each damaged copy differs from the good blob in one place: the last byte dropped, the first
  // byte of the magic changed, or the version at byte 4 raised.
  std::vector<uint8_t> truncated(good.begin(), good.end() - 1);
  std::vector<uint8_t> foreign = good;
  foreign[0] = 'X';
  std::vector<uint8_t> later = good;
  later[4] = 99;
  // Zeros have no magic either, yet the expected answer is about the size, so the size is checked
  // first.
  const std::vector<uint8_t> huge(kMaxDetailsSize + 1, 0);
  struct Case {
    const char* what;
    // Separates a missing value from one stored with no bytes: the first is no problem, the second
    // is reported.
    bool stored;
    uint32_t type;
    std::vector<uint8_t> value;
    std::string problem;  // empty: none stored
  };
  const Case cases[] = {
      {"none stored", false, kRegBinary, {}, ""},
      {"cut short", true, kRegBinary, truncated, "details unreadable: cut short"},
      {"no magic", true, kRegBinary, foreign, "details unreadable: not a details blob"},
      {"a later version", true, kRegBinary, later,
       "details unreadable: a version this qvctl does not know"},
      {"past the bound", true, kRegBinary, huge, "details unreadable: larger than 49152 bytes"},
      {"a text value",
       true,
       kRegSz,
       {'x', 0},
       "details unreadable: unexpected type (REG_SZ, 2 bytes)"},
      {"empty", true, kRegBinary, {}, "details unreadable: not a details blob"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    World world;
    StoreRecord(world, u"Desk");
    if (c.stored)
      world.fake.registry.SetValueAt(HkeyLocalMachine(), kDetailsPath, u"Desk", c.type,
                                     c.value.data(), c.value.size());
    Views v;
    ShowAll(world, u"Desk", v);
    EXPECT_TRUE(v.entry["details"].is_null()) << v.json;
    // The record still speaks.
    EXPECT_NE(RowOf(v.list).find("toner or ink low           -        Black toner 8 %"),
              std::string::npos)
        << v.list;
    EXPECT_NE(v.one.find("Record:\n    Quenvar Lindwell 7260N"), std::string::npos) << v.one;
    // Damaged details are not shown in part: the truncated blob lacks just its last byte, and
    // still its serial number must not appear.
    EXPECT_EQ(v.one.find("Serial number"), std::string::npos) << v.one;
    if (c.problem.empty()) {
      EXPECT_TRUE(v.entry["detailsProblem"].is_null()) << v.json;
      EXPECT_NE(v.one.find("Details: none stored"), std::string::npos) << v.one;
      EXPECT_EQ(v.entry["condition"], "Black toner 8 %");
    } else {
      EXPECT_EQ(v.entry["detailsProblem"], c.problem) << v.json;
      EXPECT_NE(v.one.find("Details: " + c.problem + "\n"), std::string::npos) << v.one;
      // The problem stands in brackets behind the record's condition, where readable details would
      // put the supply's description.
      EXPECT_TRUE(RowOf(v.list).ends_with("Black toner 8 % (" + c.problem + ")")) << v.list;
      EXPECT_EQ(v.entry["condition"], "Black toner 8 % (" + c.problem + ")");
    }
  }
}

// Details are found by the record's name exactly: a connection's name with
// its backslashes, and never another printer's for a name holding a NUL.
TEST(QvctlDetails, FoundByTheRecordsName) {
  World world;
  const std::u16string connection = u"\\\\server\\queue";
  StoreRecord(world, connection);
  PrinterDetails d = ColourPrinter();
  StoreDetails(world, connection, d);
  // The length 9 is needed: without it the string would end at the NUL and be just Two.
  const std::u16string withNul(u"Two\0Names", 9);
  StoreRecord(world, withNul);
  // Changed after the first details were stored, so that a mix-up would show. These go under Two,
  // the name a lookup would reach if it stopped at the NUL.
  d.serialNumber = "NOT-MINE";
  StoreDetails(world, u"Two", d);
  ASSERT_EQ(QvctlMain(world.platform, {u"status", u"--json"}), kQvctlOk);
  const nlohmann::json parsed = nlohmann::json::parse(world.fake.console.Stdout());
  // Two and not three: details under a name that has no record do not make a printer.
  ASSERT_EQ(parsed["printers"].size(), 2u);
  for (const nlohmann::json& e : parsed["printers"]) {
    if (e["name"] == "\\\\server\\queue") {
      EXPECT_EQ(e["details"]["serialNumber"], "CNB1K2M3");
    } else {
      EXPECT_TRUE(e["details"].is_null()) << e.dump();
    }
  }
  const size_t before = world.fake.console.Stdout().size();
  ASSERT_EQ(QvctlMain(world.platform, {u"status", connection}), kQvctlOk);
  EXPECT_NE(world.fake.console.Stdout().find("Serial number: CNB1K2M3", before), std::string::npos);
}

// The writer's text is what a strict reader makes of it the same value.
TEST(QvctlJsonWriter, NestedValuesParseToWhatWasWritten) {
  JsonWriter j;
  // Break(n) puts the next item on a new line behind n spaces. The writer sets the comma itself,
  // ahead of the break, and adds a space after it where there is no break.
  j.BeginObject().Break(0).Key("empty").BeginObject().EndObject();
  // The largest uint64_t fits no signed type and is not exact as a double, so it shows that
  // unsigned numbers are written as such.
  j.Key("list").BeginArray().Break(2).Number(-1).Break(2).Number(uint64_t{18446744073709551615u});
  j.Break(2).BeginArray().EndArray().Break(2).BeginObject().Key("a").Null().EndObject().Break(0);
  j.EndArray();
  // \xFF is not UTF-8 and goes out as four visible characters, a backslash and xFF, while the
  // escape and the direction control come back as they were.
  j.Key("text").String("quote \" back \\ \x1B \xE2\x80\xAE \xFF");
  j.Key("wide").String(std::u16string(u"\u4e8c \xD800"));
  j.Key("Evil \"key\"\n").Bool(true).Key("no").Bool(false);
  j.Key("maybe").Number(std::optional<int32_t>()).Key("some").Number(std::optional<int32_t>(7));
  j.Break(0).EndObject();
  nlohmann::json parsed;
  ASSERT_NO_THROW(parsed = nlohmann::json::parse(j.Text())) << j.Text();
  // In nlohmann's braced lists, pairs that each begin with a string make an object, other values
  // an array, and {} would be null. The empty object and array are therefore spelled out.
  const nlohmann::json expected = {
      {"empty", nlohmann::json::object()},
      {"list", {-1, 18446744073709551615u, nlohmann::json::array(), {{"a", nullptr}}}},
      {"text", "quote \" back \\ \x1B \xE2\x80\xAE \\xFF"},
      {"wide", "\xE4\xBA\x8C \\uD800"},
      {"Evil \"key\"\n", true},
      {"no", false},
      {"maybe", nullptr},
      {"some", 7},
  };
  EXPECT_EQ(parsed, expected) << j.Text();
  // Comparing parsed values ignores layout and key order, so the text itself is checked at its
  // start and its end.
  EXPECT_EQ(j.Text().rfind("{\n\"empty\": {}, \"list\": [\n  -1,\n  18446744073709551615,\n  [],\n"
                           "  {\"a\": null}\n], \"text\": ",
                           0),
            0u)
      << j.Text();
  EXPECT_TRUE(j.Text().ends_with(", \"some\": 7\n}")) << j.Text();
}

}  // namespace
}  // namespace qv
