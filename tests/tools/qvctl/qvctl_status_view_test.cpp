// "qvctl status" over the doubles with records of our own readers: the
// table row's meaning, the lines below it, and "--json" for scripts.
#include <gtest/gtest.h>

#include <cstring>

#include "common/reader_record_layout.h"
#include "common/registry_paths.h"
#include "common/service_health_layout.h"
#include "common/utc_time.h"
#include "tests/support/world.h"
#include "tools/qvctl/qvctl.h"
#include "tools/qvctl/record_view.h"

namespace qv {
namespace {

// Fills the registry and spooler doubles with status records, runs "qvctl status" through
// QvctlMain and looks for exact pieces of text in the captured console output. TonerLowRecord
// builds a record in the readers' own layout, and Store puts a record into the status database
// under a printer's name; the tests set foreign, failed, short and simulated ones beside it.
// Console output adds up within one World, so a test that runs several commands notes the length
// before a later run and cuts there, or starts a second World.
std::vector<uint8_t> TonerLowRecord() {
  std::vector<uint8_t> r(kStatusRecordSize, 0);
  r[0] = 'q', r[1] = 'v', r[2] = kReaderLayoutVersion, r[3] = 1;
  r[kStatusCodeOffset] = kCodeMarkerLow;
  r[kReaderFlagsOffset] = kReaderModelReported | kReaderPageCountReported;
  r[kReaderPageCountOffset] = 100;
  r[kReaderSupplyCountOffset] = 2;
  // Four bytes for each of the two supplies, the third being the level and the fourth the flags.
  // Black toner at level 8 is shown as "Black toner 8 %", while level 0 on a receptacle means no
  // room left, so it is shown as "Waste toner full".
  const uint8_t supplies[] = {3, kColourBlack, 8, 0, 4, kColourNone, 0, kSupplyReceptacle};
  std::memcpy(&r[kReaderSuppliesOffset], supplies, sizeof supplies);
  r[kReaderTrayCountOffset] = 1;
  r[kReaderTraysOffset + 1] = kTrayEmpty;
  std::memcpy(&r[kReaderModelOffset], "Quenvar Lindwell 7260N", 22);
  return r;
}

// A record needs no printer in the spooler: one stored for a name the spooler does not have is
// still listed, and its port is then null in the JSON output.
void Store(World& world, const std::u16string& printer, const std::vector<uint8_t>& record) {
  world.fake.registry.SetValueAt(HkeyLocalMachine(), kStatusDatabasePath, printer, kRegBinary,
                                 record.data(), static_cast<uint32_t>(record.size()));
}

// The table has one line per printer, with the worst condition; the lines
// that describe a record of our own readers are those of "status PRINTER".
TEST(QvctlStatusView, OurRecordsAreShownInFullOthersAsBefore) {
  World world;
  world.fake.spooler.AddPrinter({u"Office", u"IP_127.0.42.1", u"Quenvar Lindwell 7260N"});
  Store(world, u"Office", TonerLowRecord());
  // A fill of 0x11 has no reader marks at the front. The code is then set to 0x10, the same as in
  // the Office record, so a different text for the two rows comes from the layout and not from the
  // code.
  std::vector<uint8_t> foreign(kStatusRecordSize, 0x11);
  foreign[kStatusCodeOffset] = 0x10;
  Store(world, u"Vendor", foreign);
  ASSERT_EQ(QvctlMain(world.platform, {u"status"}), kQvctlOk);
  const std::string out = world.fake.console.Stdout();
  EXPECT_NE(out.find("Watching Condition\n"), std::string::npos) << out;
  EXPECT_NE(out.find("0x10   toner or ink low           -        Waste toner full\n"),
            std::string::npos)
      << "the full waste box is what has least left\n"
      << out;
  EXPECT_NE(out.find("0x10   from the reader            -\n"), std::string::npos)
      << "other layouts: the code only\n"
      << out;
  // Decoded record lines are indented by four spaces, so such a line here would mean that the
  // single-printer view had leaked into the table.
  EXPECT_EQ(out.find("\n    "), std::string::npos) << "one line per printer\n" << out;

  // Stdout returns all text since the World was made. Without the cut, text from the table could
  // satisfy the checks on the single printer.
  const size_t before = out.size();
  ASSERT_EQ(QvctlMain(world.platform, {u"status", u"office"}), kQvctlOk) << "any letter case";
  const std::string one = world.fake.console.Stdout().substr(before);
  for (const char* part :
       {"Printer: Office\nPort: IP_127.0.42.1\nCode: 0x10 toner or ink low\n",
        "Condition: Waste toner full\n", "Details: none stored",
        "Record:\n    Quenvar Lindwell 7260N, 100 pages printed, read ",
        "    Supplies: Black toner 8 %, Waste toner full\n", "    Trays: Tray 1 empty\n"})
    EXPECT_NE(one.find(part), std::string::npos) << part << "\n" << one;

  const size_t vendor = world.fake.console.Stdout().size();
  ASSERT_EQ(QvctlMain(world.platform, {u"status", u"Vendor"}), kQvctlOk);
  const std::string other = world.fake.console.Stdout().substr(vendor);
  EXPECT_NE(other.find("Code: 0x10 from the reader\n"), std::string::npos) << other;
  EXPECT_EQ(other.find("Record:"), std::string::npos) << other;

  const size_t missing = world.fake.console.Stdout().size();
  // An unknown name is a usage error, and the escape character typed in it is echoed as \x1B
  // instead of being sent to the console.
  EXPECT_EQ(QvctlMain(world.platform, {u"status", u"Nobody\u001B"}), kQvctlUsage);
  EXPECT_EQ(world.fake.console.Stdout().substr(missing),
            "qvctl: no printer named \"Nobody\\x1B\" in the status database\n");
  EXPECT_EQ(world.fake.registry.OpenHandleCount(), 0u);
}

TEST(QvctlStatusView, JsonHasTheHealthAndEveryRecordDecoded) {
  World world;
  // The age is expected to be exactly 2000 ms below, so the clock double must give the same time
  // here and when qvctl reads it.
  const uint64_t now = world.fake.clock.GetUtcMilliseconds();
  auto& r = world.fake.registry;
  r.SetStringAt(HkeyLocalMachine(), kHealthKeyPath, kHealthLastPassValue,
                FormatUtcTime(now - 2000));
  // 6000 ms is over the budget of 5800 ms and three printers were not reached, which gives the two
  // entries of "warnings"; a last pass 2 s old is recent enough to add no third.
  r.SetDwordAt(HkeyLocalMachine(), kHealthKeyPath, kHealthLastPassMsValue, 6000);
  r.SetDwordAt(HkeyLocalMachine(), kHealthKeyPath, kHealthNotReachedValue, 3);
  r.SetDwordAt(HkeyLocalMachine(), kHealthKeyPath, kHealthNetModuleErrorValue, 0);
  // Error 126 for the USB module decides the meaning of the Desk record below: its USB read
  // failure is reported as "reader module not loaded".
  r.SetDwordAt(HkeyLocalMachine(), kHealthKeyPath, kHealthUsbModuleErrorValue, 126);
  r.SetStringAt(HkeyLocalMachine(), kHealthKeyPath, kHealthVersionValue, u"1.\"123\"");
  r.SetStringAt(HkeyLocalMachine(), kHealthKeyPath, kHealthCommunitySourceValue, u"stored");
  // A printer name with characters that must not reach JSON raw.
  const std::u16string hostile = std::u16string(u"Evil \"\\\n\u0007 \xd800", 11);
  // The name ends in half a surrogate pair. JSON gets the quote, backslash, line feed and bell as
  // ordinary escapes, but the lone half as an escaped backslash followed by uD800, so a parser
  // reads plain text and not a broken character.
  world.fake.spooler.AddPrinter({hostile, u"IP_127.0.42.1", u"Quenvar Lindwell 7260N"});
  Store(world, hostile, TonerLowRecord());
  std::vector<uint8_t> failed(kStatusRecordSize, 0);
  failed[kStatusCodeOffset] = StatusUsbReadFailed;
  Store(world, u"Desk", failed);
  world.fake.registry.SetDwordAt(HkeyLocalMachine(), PrinterKeyPath(u"Desk"), kWatchingValue, 1);
  // Three bytes are no record: the row stays in the list with its type, size and a problem text,
  // and the fields that would be decoded are null.
  const uint8_t shortRecord[3] = {1, 2, 3};
  world.fake.registry.SetValueAt(HkeyLocalMachine(), kStatusDatabasePath, u"Short", kRegBinary,
                                 shortRecord, sizeof shortRecord);

  ASSERT_EQ(QvctlMain(world.platform, {u"status", u"--json"}), kQvctlOk);
  const std::string out = world.fake.console.Stdout();
  for (const char* part : {
           "\"service\": {\"state\": \"not installed\"}",
           "\"version\": \"1.\\\"123\\\"\"",
           "\"lastPassAgeMs\": 2000",
           "\"lastPassMs\": 6000",
           "\"netModule\": {\"error\": 0, \"missing\": null}",
           "\"usbModule\": {\"error\": 126, \"missing\": null}",
           "\"communityName\": \"stored\"",
           "\"printersNotReached\": 3",
           "\"warnings\": [\"passOverBudget\", \"printersNotReached\"]",
           "{\"name\": \"Evil \\\"\\\\\\n\\u0007 \\\\uD800\", \"port\": \"IP_127.0.42.1\", "
           "\"watching\": null, \"simulated\": null, \"type\": \"REG_BINARY\", \"size\": 108, "
           "\"problem\": null, \"record\": {\"size\": 108, \"code\": 16, ",
           "\"text\": \"Black toner 8 %\"",
           "\"problems\": []}, \"condition\": \"Waste toner full\", \"details\": null, "
           "\"detailsProblem\": null, \"history\": null, \"historyProblem\": null, "
           "\"forecasts\": []}",
           "{\"name\": \"Desk\", \"port\": null, \"watching\": 1, \"simulated\": null, "
           "\"type\": \"REG_BINARY\", \"size\": 108, \"problem\": null, \"record\": {\"size\": "
           "108, "
           "\"code\": 206, \"codeHex\": \"0xCE\", \"meaning\": \"reader module not loaded\", "
           "\"layout\": \"other\"",
           "{\"name\": \"Short\", \"port\": null, \"watching\": null, \"simulated\": null, "
           "\"type\": \"REG_BINARY\", "
           "\"size\": 3, \"problem\": \"unexpected size (3 bytes)\", \"record\": null, "
           "\"condition\": null, \"details\": null, \"detailsProblem\": null, "
           "\"history\": null, \"historyProblem\": null, \"forecasts\": []}",
       })
    EXPECT_NE(out.find(part), std::string::npos) << part << "\n" << out;
  // The cast keeps bytes of 0x80 and above, which are negative where char is signed, from failing
  // the comparison.
  for (char c : out) EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << out;
  EXPECT_EQ(world.fake.registry.OpenHandleCount(), 0u);
}

// A record the service took from "SimPrinterStatus" is said to be one, with
// where it came from, in both views; only the service's own mark says so:
// a "SimPrinterStatus" value alone (users may set one at any time) does not,
// and neither does a mark of another printer.
TEST(QvctlStatusView, SimulatedRecordsAreSaidToBeSoInBothViews) {
  World world;
  auto& r = world.fake.registry;
  // The marks sit in a subkey of the status database, as DWORD values named like the printers'
  // records.
  const std::u16string marks =
      std::u16string(kStatusDatabasePath) + u"\\" + kStatusDatabaseSimulatedKeyName;
  // A name with a quote and a control character: escaped in the key's name too.
  const std::u16string planted = u"Front \"A\"\u0007";
  world.fake.spooler.AddPrinter({planted, u"IP_127.0.42.1", u"Quenvar Lindwell 7260N"});
  world.fake.spooler.AddPrinter({u"Read", u"USB001", u"Quenvar Lindwell 7260N"});
  Store(world, planted, TonerLowRecord());
  Store(world, u"Read", TonerLowRecord());
  r.SetDwordAt(HkeyLocalMachine(), marks, planted, 1);
  r.SetDwordAt(HkeyLocalMachine(), marks, u"Gone", 1);
  // Set after the pass stored a read record: not what the record is.
  r.SetValueAt(HkeyLocalMachine(), PrinterKeyPath(u"Read"), kSimPrinterStatusValue, kRegBinary,
               "\x01", 1);

  ASSERT_EQ(QvctlMain(world.platform, {u"status"}), kQvctlOk);
  const std::string text = world.fake.console.Stdout();
  const size_t row = text.find("Front \"A\"\\x07");
  const size_t read = text.find("\nRead ");
  ASSERT_NE(row, std::string::npos) << text;
  ASSERT_NE(read, std::string::npos) << text;
  EXPECT_NE(text.find("(simulated) Waste toner full\n", row), std::string::npos) << text;
  // A "(simulated)" that stood only on a later row would lie beyond the next line break and fail
  // this comparison.
  EXPECT_LT(text.find("(simulated)", row), text.find('\n', row)) << "on its own row\n" << text;
  // The search runs from the Read row to the end of the output, so it relies on the marked printer
  // being listed before Read.
  EXPECT_EQ(text.find("simulated", read), std::string::npos) << "no other printer is\n" << text;

  const size_t before = text.size();
  ASSERT_EQ(QvctlMain(world.platform, {u"status", planted}), kQvctlOk);
  const std::string one = world.fake.console.Stdout().substr(before);
  EXPECT_NE(one.find("\nSimulated: the record is \"SimPrinterStatus\" of Printers\\Front "
                     "\"A\"\\x07, not read from the printer\n"),
            std::string::npos)
      << one;
  const size_t other = world.fake.console.Stdout().size();
  ASSERT_EQ(QvctlMain(world.platform, {u"status", u"Read"}), kQvctlOk);
  EXPECT_EQ(world.fake.console.Stdout().find("Simulated", other), std::string::npos)
      << world.fake.console.Stdout().substr(other);

  // A fresh World starts with an empty console and registry, so the JSON is checked apart from the
  // text above. Read has no spooler printer here, hence its null port.
  World json;
  json.fake.spooler.AddPrinter({planted, u"IP_127.0.42.1", u"Quenvar Lindwell 7260N"});
  Store(json, planted, TonerLowRecord());
  Store(json, u"Read", TonerLowRecord());
  json.fake.registry.SetDwordAt(HkeyLocalMachine(), marks, planted, 1);
  json.fake.registry.SetValueAt(HkeyLocalMachine(), PrinterKeyPath(u"Read"), kSimPrinterStatusValue,
                                kRegBinary, "\x01", 1);
  ASSERT_EQ(QvctlMain(json.platform, {u"status", u"--json"}), kQvctlOk);
  const std::string out = json.fake.console.Stdout();
  for (const char* part : {
           "\"simulated\": {\"key\": \"Printers\\\\Front \\\"A\\\"\\u0007\", \"value\": "
           "\"SimPrinterStatus\"}, \"type\": \"REG_BINARY\", \"size\": 108, \"problem\": null, "
           "\"record\": {\"size\": 108, \"code\": 16, ",
           "{\"name\": \"Read\", \"port\": null, \"watching\": null, \"simulated\": null, ",
       })
    EXPECT_NE(out.find(part), std::string::npos) << part << "\n" << out;
  EXPECT_EQ(json.fake.registry.OpenHandleCount(), 0u);
}

TEST(QvctlStatusView, JsonWithoutHealthOrDatabase) {
  // With nothing stored the command still succeeds and prints a complete object that a script can
  // parse: health is null and the printer list is empty.
  World world;
  ASSERT_EQ(QvctlMain(world.platform, {u"status", u"--json"}), kQvctlOk);
  EXPECT_EQ(world.fake.console.Stdout(),
            "{\n\"service\": {\"state\": \"not installed\"},\n\"health\": null,\n\"printers\": "
            "[]\n}\n");
  World bad;
  EXPECT_EQ(QvctlMain(bad.platform, {u"status", u"--xml"}), kQvctlUsage);
}

}  // namespace
}  // namespace qv
