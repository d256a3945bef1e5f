// The details blob: what goes in comes out, every bound holds on both
// sides, the wire form is the one documented, and any damaged blob fails
// as a value without touching what it was read into.
#include "common/printer_details.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace qv {
namespace {

using Bytes = std::vector<uint8_t>;

// A printer that gave everything, with texts as printers give them: 8-bit
// bytes, a NUL, invalid UTF-8, the MIB's negative levels.
PrinterDetails FullDetails() {
  // A field set to nullopt must stay distinct from one set to zero, so the rows mix full, partly
  // given and nearly empty ones. The values are positional: reordering the members of a row type
  // silently changes what each number here means. Each text must fit in kMaxDetailsText and each
  // list in its bound, because the round trip compares this content uncut.
  PrinterDetails d;
  d.model = "Quenvar Brightmoor 5170 Colour MFP with a model name past thirty-one bytes";
  d.serialNumber = "QB5170-48213";
  d.systemName = "office-brightmoor";
  // The explicit length keeps the NUL inside the text: 7 characters, the NUL and 6 more make 14.
  // Without it the string would end after "Floor 2".
  d.location = std::string("Floor 2\0Room 7", 14);
  // C3 A9 is a valid UTF-8 pair, while FF and FE can occur in no UTF-8 text, so a codec that
  // checked or repaired encodings would change this field.
  d.contact = "helpdesk \xC3\xA9 \xFF\xFE";
  d.firmware = "2.11.4";
  d.lastStart = 1798761600000ull;
  d.usbManufacturer = "Quenvar";
  d.usbModel = "Brightmoor 5170";
  d.usbSerialNumber = "USB-0001";
  d.supplies = {
      {"Black Cartridge CF410A", 3, 3, 19, "black", 6, 100, 6},
      {"Waste toner box", 4, 4, 19, "", -3, -2, std::nullopt},
      {"Drum", std::nullopt, std::nullopt, std::nullopt, "", -2, 50000, std::nullopt},
  };
  d.inputs = {{"Tray 1", 180, 250, 0, "Plain A4", 297000, 210000, 3},
              {"Bypass", -3, 100, 4, "", std::nullopt, std::nullopt, std::nullopt}};
  d.outputs = {{"Face down bin", -3, 250, 0, "", std::nullopt, std::nullopt, std::nullopt}};
  d.alerts = {{3, 4, 11, 1, 1101, "Toner almost empty \x1B[31m", 123456u},
              {1, std::nullopt, 8, 2, 808, "Tray 2 open", std::nullopt}};
  // The empty line in the middle must come back as a line of its own. If it were dropped as
  // "nothing given", three lines would become two.
  d.panelLines = {"Ready", "", "Toner low"};
  // These counts are set although the lists are short: a left-out count is carried as content and
  // is not worked out from the number of rows.
  d.suppliesLeftOut = 2;
  d.alertsLeftOut = 1;
  d.pageCount = 48213;
  d.readTime = 1798765200123ull;
  d.snmpVersion = DetailsSnmpVersion::kV2c;
  d.partial = true;
  return d;
}

Bytes Encoded(const PrinterDetails& d) {
  Bytes blob;
  EncodeDetails(d, blob);
  return blob;
}

// Hand-built blobs, in the documented wire form.
Bytes Le(uint64_t value, size_t bytes) {
  // Lowest byte first, so Le(99, 4) is 63 00 00 00. The width is the caller's choice, which lets
  // the rejection cases build numbers of 3 or 5 bytes. It must not exceed 8, since shifting a
  // 64-bit value by 64 or more is undefined.
  Bytes out;
  for (size_t i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
  return out;
}
Bytes Rec(uint8_t tag, const Bytes& body) {
  // Three octets of header, then the body: the tag and a 16-bit length, low byte first. A body of
  // 3000 bytes gives the length bytes B8 0B. The body must stay within 65535 bytes, as the casts
  // drop any higher bits of the size. A row is a record whose body is itself made of records, so
  // calls nest.
  Bytes out{tag, static_cast<uint8_t>(body.size()), static_cast<uint8_t>(body.size() >> 8)};
  out.insert(out.end(), body.begin(), body.end());
  return out;
}
Bytes Text(size_t size, char fill = 'x') { return Bytes(size, static_cast<uint8_t>(fill)); }
Bytes Blob(const std::vector<Bytes>& records, uint16_t version = kDetailsVersion) {
  // The header is six octets, the magic and a 16-bit version, and holds neither a total length nor
  // a record count. Records simply run to the end of the blob. Version 256 comes out as 00 01,
  // which shows up a reader that looks at the low byte alone.
  Bytes out{'Q', 'V', 'D', 'T', static_cast<uint8_t>(version), static_cast<uint8_t>(version >> 8)};
  for (const Bytes& r : records) out.insert(out.end(), r.begin(), r.end());
  return out;
}
Bytes Cat(const std::vector<Bytes>& records) {
  // Joins pieces without adding a header. It serves both for the fields inside one row and for
  // putting raw, possibly broken, bytes behind the header that Blob({}) makes.
  Bytes out;
  for (const Bytes& r : records) out.insert(out.end(), r.begin(), r.end());
  return out;
}

// Rows with one text given and nothing else.
SupplyDetails Supply(std::string description) {
  SupplyDetails row;
  row.description = std::move(description);
  return row;
}
TrayDetails Tray(std::string name) {
  TrayDetails row;
  row.name = std::move(name);
  return row;
}
AlertDetails Alert(std::string description) {
  AlertDetails row;
  row.description = std::move(description);
  return row;
}

// A sentinel that a failed decode must leave as it was.
PrinterDetails Sentinel() {
  // One plain text and one list are filled, so a decode that overwrites, clears or appends to
  // either before it fails is noticed.
  PrinterDetails d;
  d.model = "untouched";
  d.panelLines = {"kept"};
  return d;
}

TEST(PrinterDetailsTest, RoundTripsWhatWasGiven) {
  struct Case {
    const char* what;
    PrinterDetails details;
  } cases[] = {
      {"everything given", FullDetails()},
      {"nothing given", PrinterDetails{}},
      {"a USB printer",
       [] {
         PrinterDetails d;
         d.usbManufacturer = "Quenvar";
         d.usbModel = "Desk";
         d.usbSerialNumber = "S1";
         d.readTime = 5;
         return d;
       }()},
      {"left-out counts at their largest",
       [] {
         PrinterDetails d;
         // Each count is at the top of its 32-bit range, so one written or read in fewer bytes
         // would not compare equal.
         d.suppliesLeftOut = d.inputsLeftOut = d.outputsLeftOut = d.alertsLeftOut =
             d.panelLinesLeftOut = UINT32_MAX;
         d.snmpVersion = DetailsSnmpVersion::kV1;
         return d;
       }()},
      {"numbers at their extremes",
       [] {
         PrinterDetails d;
         // The zeros are given values and must come back as zeros, not as std::nullopt. The
         // extremes and the -1 show that the sign survives the trip through unsigned bytes.
         d.supplies = {{"", INT32_MIN, INT32_MAX, -1, "", 0, 0, 0}, {"", 0, 0, 0, "", 1, 1, 100}};
         d.alerts = {{INT32_MIN, INT32_MAX, 0, 0, -1, "", UINT32_MAX}};
         d.pageCount = UINT64_MAX;
         d.lastStart = 0;
         return d;
       }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes blob = Encoded(c.details);
    EXPECT_LE(blob.size(), kMaxDetailsSize);
    // Decoding into a filled object shows that success replaces the whole content. For "nothing
    // given", the sentinel's model and panel line must both be gone afterwards.
    PrinterDetails back = Sentinel();
    ASSERT_EQ(DecodeDetails(blob, back), DetailsError::kNone);
    EXPECT_EQ(back, c.details);
    EXPECT_EQ(Encoded(back), blob) << "one form for one content";
  }
}

// Each list at its bound keeps every row; one more is left out and
// counted on top of what the module already left out.
TEST(PrinterDetailsTest, ListBoundsLeaveOutAndCount) {
  struct List {
    const char* what;
    size_t bound;
    std::function<void(PrinterDetails&, size_t rows)> fill;
    std::function<size_t(const PrinterDetails&)> rows;
    // The reference lets the loop first set the count and later read it through the same function.
    // The lambdas have to spell out uint32_t& as their return type, since a deduced one would be a
    // copy.
    std::function<uint32_t&(PrinterDetails&)> leftOut;
  } lists[] = {
      {"supplies", kMaxDetailsSupplies,
       [](PrinterDetails& d, size_t n) { d.supplies.assign(n, Supply("Toner")); },
       [](const PrinterDetails& d) { return d.supplies.size(); },
       [](PrinterDetails& d) -> uint32_t& { return d.suppliesLeftOut; }},
      {"trays", kMaxDetailsInputs,
       [](PrinterDetails& d, size_t n) { d.inputs.assign(n, Tray("Tray")); },
       [](const PrinterDetails& d) { return d.inputs.size(); },
       [](PrinterDetails& d) -> uint32_t& { return d.inputsLeftOut; }},
      {"bins", kMaxDetailsOutputs,
       [](PrinterDetails& d, size_t n) { d.outputs.assign(n, Tray("Bin")); },
       [](const PrinterDetails& d) { return d.outputs.size(); },
       [](PrinterDetails& d) -> uint32_t& { return d.outputsLeftOut; }},
      {"alerts", kMaxDetailsAlerts,
       [](PrinterDetails& d, size_t n) { d.alerts.assign(n, Alert("Jam")); },
       [](const PrinterDetails& d) { return d.alerts.size(); },
       [](PrinterDetails& d) -> uint32_t& { return d.alertsLeftOut; }},
      {"panel lines", kMaxDetailsPanelLines,
       [](PrinterDetails& d, size_t n) { d.panelLines.assign(n, "Ready"); },
       [](const PrinterDetails& d) { return d.panelLines.size(); },
       [](PrinterDetails& d) -> uint32_t& { return d.panelLinesLeftOut; }},
  };
  // Rows beyond the bound, and the count the module had already set. {1, 5} must give 6. The last
  // two pairs sit at the top of the range: with UINT32_MAX - 1 given and 3 more rows, the count
  // must stop at UINT32_MAX instead of wrapping round to a small number.
  struct Size {
    size_t extra;
    uint32_t givenLeftOut;
  } sizes[] = {{0, 0}, {1, 0}, {1, 5}, {200 - 64, 0}, {0, UINT32_MAX}, {3, UINT32_MAX - 1}};
  for (const List& list : lists) {
    for (const Size& size : sizes) {
      SCOPED_TRACE(std::string(list.what) + ", " + std::to_string(list.bound + size.extra) +
                   " rows, " + std::to_string(size.givenLeftOut) + " left out already");
      PrinterDetails d;
      list.fill(d, list.bound + size.extra);
      list.leftOut(d) = size.givenLeftOut;
      PrinterDetails back;
      ASSERT_EQ(DecodeDetails(Encoded(d), back), DetailsError::kNone);
      EXPECT_EQ(list.rows(back), list.bound);
      // Summed in 64 bits so that the expectation itself cannot wrap: UINT32_MAX - 1 plus 3 would
      // be 1 in 32 bits.
      const uint64_t expected = static_cast<uint64_t>(size.givenLeftOut) + size.extra;
      EXPECT_EQ(list.leftOut(back), expected > UINT32_MAX ? UINT32_MAX : expected);
    }
  }
}

TEST(PrinterDetailsTest, TextsAreCutAtTheirBound) {
  // One below the bound and the bound itself must come back whole, one above loses its last byte,
  // and 4000 is far beyond.
  for (size_t length : {kMaxDetailsText - 1, kMaxDetailsText, kMaxDetailsText + 1, size_t{4000}}) {
    SCOPED_TRACE(length);
    // A run of E9 bytes is not valid UTF-8, so the cut has to count bytes and leave the rest as it
    // is.
    const std::string text(length, '\xE9');
    PrinterDetails d;
    d.model = text;
    // The same text goes into a top-level field, into two fields of a supply and of a tray, into
    // an alert and into a panel line, because a cut missed in any one of them would make the
    // reader refuse the blob with kOverBound.
    d.supplies = {Supply(text)};
    d.supplies[0].colour = text;
    d.inputs = {Tray(text)};
    d.inputs[0].mediaName = text;
    d.alerts = {Alert(text)};
    d.panelLines = {text};
    PrinterDetails back;
    ASSERT_EQ(DecodeDetails(Encoded(d), back), DetailsError::kNone);
    // substr returns the whole text when it is shorter than the bound, so one expectation serves
    // all four lengths.
    const std::string kept = text.substr(0, kMaxDetailsText);
    EXPECT_EQ(back.model, kept);
    EXPECT_EQ(back.supplies.at(0).description, kept);
    EXPECT_EQ(back.supplies.at(0).colour, kept);
    EXPECT_EQ(back.inputs.at(0).name, kept);
    EXPECT_EQ(back.inputs.at(0).mediaName, kept);
    EXPECT_EQ(back.alerts.at(0).description, kept);
    EXPECT_EQ(back.panelLines.at(0), kept);
  }
}

// Every list full of the longest rows is more than the blob holds: the
// rows that fit stay, supplies first, each list keeping its first rows,
// and the rest are counted.
// Every list full of the longest rows: more than a blob holds.
PrinterDetails Crowded() {
  const std::string longest(kMaxDetailsText, 'w');
  PrinterDetails d;
  for (std::string* text : {&d.model, &d.serialNumber, &d.systemName, &d.location, &d.contact,
                            &d.firmware, &d.usbManufacturer, &d.usbModel, &d.usbSerialNumber})
    *text = longest;
  for (size_t i = 0; i < 200; ++i) {
    // The number stands in front so that it survives the cut, which takes bytes from the end. With
    // it behind, all the kept rows would read alike and a wrong order or a skipped row would go
    // unseen.
    const std::string row = std::to_string(i) + longest;
    d.supplies.push_back({row, 1, 1, 1, row, 1, 1, 1});
    d.alerts.push_back({1, 1, 1, 1, 1, row, 1});
    d.inputs.push_back({row, 1, 1, 1, row, 1, 1, 1});
    d.outputs.push_back({row, 1, 1, 1, row, 1, 1, 1});
    d.panelLines.push_back(row);
  }
  d.pageCount = 1;
  d.readTime = 1;
  d.lastStart = 1;
  d.partial = true;
  d.snmpVersion = DetailsSnmpVersion::kV2c;
  return d;
}

TEST(PrinterDetailsTest, TheWholeBlobStaysWithinItsBound) {
  const std::string longest(kMaxDetailsText, 'w');
  const PrinterDetails d = Crowded();
  const Bytes blob = Encoded(d);
  EXPECT_LE(blob.size(), kMaxDetailsSize);
  // A little slack is allowed because rows go in whole or not at all: the room left at the end may
  // be too small for the next one.
  EXPECT_GT(blob.size(), kMaxDetailsSize - 1024) << "the room is used";
  PrinterDetails back;
  ASSERT_EQ(DecodeDetails(blob, back), DetailsError::kNone);
  // Supplies reach their own bound even though the blob overflows, so the shortage of room falls
  // on the lists after them.
  EXPECT_EQ(back.supplies.size(), kMaxDetailsSupplies) << "supplies come first";
  // Each list keeps its first rows, in order.
  auto cut = [](const std::string& text) { return text.substr(0, kMaxDetailsText); };
  for (size_t i = 0; i < back.supplies.size(); ++i)
    EXPECT_EQ(back.supplies[i].description, cut(d.supplies[i].description));
  for (size_t i = 0; i < back.alerts.size(); ++i)
    EXPECT_EQ(back.alerts[i].description, cut(d.alerts[i].description));
  for (size_t i = 0; i < back.inputs.size(); ++i)
    EXPECT_EQ(back.inputs[i].name, cut(d.inputs[i].name));
  for (size_t i = 0; i < back.outputs.size(); ++i)
    EXPECT_EQ(back.outputs[i].name, cut(d.outputs[i].name));
  for (size_t i = 0; i < back.panelLines.size(); ++i)
    EXPECT_EQ(back.panelLines[i], cut(d.panelLines[i]));
  // Each row is either kept or counted, whichever limit dropped it, the list's bound or the room
  // in the blob. The two numbers must therefore add up to the 200 given.
  EXPECT_EQ(back.supplies.size() + back.suppliesLeftOut, 200u);
  EXPECT_EQ(back.alerts.size() + back.alertsLeftOut, 200u);
  EXPECT_EQ(back.inputs.size() + back.inputsLeftOut, 200u);
  EXPECT_EQ(back.outputs.size() + back.outputsLeftOut, 200u);
  EXPECT_EQ(back.panelLines.size() + back.panelLinesLeftOut, 200u);
  // The single fields must survive the crowding as well. The model is exactly at its bound, so it
  // comes back uncut.
  EXPECT_EQ(back.model, longest);
  EXPECT_TRUE(back.partial);
  EXPECT_EQ(back.readTime, 1u);
}

// A blob another writer filled to the last octet with rows, leaving no
// room for the left-out counts: it reads, and written again it loses its
// last row, which is counted.
Bytes FilledToTheOctet() {
  // The rows are laid down in the order supplies, alerts, trays, and then one panel line takes
  // whatever is left.
  std::vector<Bytes> records;
  for (size_t i = 0; i < kMaxDetailsSupplies; ++i)
    records.push_back(Rec(0x20, Rec(0x01, Text(kMaxDetailsText, 's'))));
  for (size_t i = 0; i < kMaxDetailsAlerts; ++i)
    records.push_back(Rec(0x23, Rec(0x06, Text(kMaxDetailsText, 'a'))));
  for (size_t i = 0; i < 30; ++i)
    records.push_back(Rec(
        0x21, Cat({Rec(0x01, Text(kMaxDetailsText, 't')), Rec(0x05, Text(kMaxDetailsText, 'm'))})));
  Bytes blob = Blob(records);
  // The 3 is the last record's own header, so size so far + 3 + body is exactly kMaxDetailsSize.
  // The rows before must leave at least 3 octets, or the unsigned subtraction wraps, and at most
  // kMaxDetailsText + 3, or the line breaks its own bound. Changing a bound means choosing the
  // number of trays anew.
  const Bytes last = Rec(0x24, Text(kMaxDetailsSize - blob.size() - 3, 'p'));
  blob.insert(blob.end(), last.begin(), last.end());
  return blob;
}

TEST(PrinterDetailsTest, ABlobWithoutRoomForItsCountsLosesItsLastRowWhenWrittenAgain) {
  const Bytes blob = FilledToTheOctet();
  ASSERT_EQ(blob.size(), kMaxDetailsSize);
  PrinterDetails d;
  ASSERT_EQ(DecodeDetails(blob, d), DetailsError::kNone);
  // The rest of the test depends on this: the panel line is the one row that may be lost, so it
  // has to be there first.
  ASSERT_EQ(d.panelLines.size(), 1u);
  PrinterDetails again;
  // The full blob held no counts, so all of them start at zero here. Dropping the line must free
  // enough room to record that it was dropped, and the other lists must come through untouched.
  ASSERT_EQ(DecodeDetails(Encoded(d), again), DetailsError::kNone);
  EXPECT_TRUE(again.panelLines.empty());
  EXPECT_EQ(again.panelLinesLeftOut, 1u);
  EXPECT_EQ(again.supplies, d.supplies);
  EXPECT_EQ(again.alerts, d.alerts);
  EXPECT_EQ(again.inputs, d.inputs);
}

// The documented tags, read from a blob built by hand, with fields in any
// order and tags this reader does not know skipped at both levels.
TEST(PrinterDetailsTest, ReadsTheWireFormAndSkipsUnknownTags) {
  // The order is mixed on purpose: a panel line comes before the model, and within the supply tag
  // 0x06 comes before 0x01. Unknown are 0x7F and 0xFF at the top, 0x55 in the supply and 0x09 in
  // the alert, two of them with empty bodies. The level -3 is written as FD FF FF FF.
  const Bytes blob = Blob({
      Rec(0x7F, Text(3000)),  // a later field, long
      Rec(0x24, {'R', 'e', 'a', 'd', 'y'}),
      Rec(0x20, Cat({Rec(0x06, Le(static_cast<uint32_t>(-3), 4)), Rec(0x55, Text(9)),
                     Rec(0x01, {'K'}), Rec(0x08, Le(42, 1))})),
      Rec(0x01, {'M', '1'}),
      Rec(0xFF, {}),
      Rec(0x11, Le(2, 1)),
      Rec(0x12, Le(1, 1)),
      Rec(0x30, Le(7, 4)),
      Rec(0x10, Le(1798765200123ull, 8)),
      Rec(0x23, Cat({Rec(0x06, {'j', 'a', 'm'}), Rec(0x07, Le(99, 4)), Rec(0x09, {})})),
      Rec(0x22, Cat({Rec(0x01, {'B'}), Rec(0x04, Le(8, 4))})),
  });
  PrinterDetails d;
  ASSERT_EQ(DecodeDetails(blob, d), DetailsError::kNone);
  EXPECT_EQ(d.model, "M1");
  ASSERT_EQ(d.supplies.size(), 1u);
  EXPECT_EQ(d.supplies[0].description, "K");
  EXPECT_EQ(d.supplies[0].level, -3);
  EXPECT_EQ(d.supplies[0].percent, 42);
  // A field that the row does not carry reads as absent, not as zero.
  EXPECT_EQ(d.supplies[0].type, std::nullopt);
  EXPECT_EQ(d.suppliesLeftOut, 7u);
  EXPECT_EQ(d.snmpVersion, DetailsSnmpVersion::kV2c);
  EXPECT_TRUE(d.partial);
  EXPECT_EQ(d.readTime, 1798765200123ull);
  ASSERT_EQ(d.alerts.size(), 1u);
  EXPECT_EQ(d.alerts[0].description, "jam");
  EXPECT_EQ(d.alerts[0].time, 99u);
  ASSERT_EQ(d.outputs.size(), 1u);
  EXPECT_EQ(d.outputs[0].name, "B");
  EXPECT_EQ(d.outputs[0].status, 8);
  EXPECT_EQ(d.panelLines, std::vector<std::string>{"Ready"});
  // What this reader keeps it writes back in its own form; the unknown
  // fields are not kept.
  PrinterDetails again;
  ASSERT_EQ(DecodeDetails(Encoded(d), again), DetailsError::kNone);
  EXPECT_EQ(again, d);
}

TEST(PrinterDetailsTest, RejectsWhatBreaksTheForm) {
  // A row with an empty body is valid and takes three octets, so the number of rows can reach its
  // bound while the blob stays far below its size limit.
  const Bytes sixtyFourSupplies = [] {
    std::vector<Bytes> rows(kMaxDetailsSupplies, Rec(0x20, {}));
    return Cat(rows);
  }();
  const Bytes sixtyFourLines = Cat(std::vector<Bytes>(kMaxDetailsPanelLines, Rec(0x24, {})));
  // Unknown records filling the blob to exactly its bound, and one past.
  auto filled = [](size_t total) {
    // Bodies stop at 60000 to stay within the 16-bit length. For a total of 70000, the first
    // record brings the blob from 6 to 60009, the second gets a body of 9988 and ends it at 70000
    // exactly. Whatever remains after a full record must be at least 3 octets, or the unsigned
    // room wraps.
    Bytes blob = Blob({});
    while (blob.size() < total) {
      const size_t room = total - blob.size() - 3;
      const size_t body = room < 60000 ? room : 60000;
      const Bytes r = Rec(0x7E, Text(body));
      blob.insert(blob.end(), r.begin(), r.end());
    }
    return blob;
  };
  // Each blob is meant to break one rule and be sound otherwise, so that the error names that
  // rule. In "a row's field past the row", the field claims 4 bytes where its row has 1 left, but
  // the next record holds more: a reader that checked against the end of the blob instead of the
  // row would run on into it. Single fields may come once, while the row tags 0x20 to 0x24 repeat,
  // one record per row.
  struct Case {
    const char* what;
    Bytes blob;
    DetailsError expected;
  } cases[] = {
      {"empty", {}, DetailsError::kNotDetails},
      {"magic alone", {'Q', 'V', 'D', 'T'}, DetailsError::kNotDetails},
      {"half a version", {'Q', 'V', 'D', 'T', 1}, DetailsError::kNotDetails},
      {"other magic", {'Q', 'V', 'D', 't', 1, 0}, DetailsError::kNotDetails},
      {"a status record", Bytes(108, 0), DetailsError::kNotDetails},
      {"version 0", Blob({}, 0), DetailsError::kVersion},
      {"version 2", Blob({}, 2), DetailsError::kVersion},
      {"version 256", Blob({}, 256), DetailsError::kVersion},
      {"exactly the bound", filled(kMaxDetailsSize), DetailsError::kNone},
      {"one past the bound", filled(kMaxDetailsSize + 1), DetailsError::kTooLarge},
      {"a tag alone", Cat({Blob({}), {0x01}}), DetailsError::kTruncated},
      {"half a length", Cat({Blob({}), {0x01, 0x05}}), DetailsError::kTruncated},
      {"a length past the end", Cat({Blob({}), {0x01, 0x05, 0x00, 'a', 'b'}}),
       DetailsError::kTruncated},
      {"a largest length past the end", Cat({Blob({}), {0x7E, 0xFF, 0xFF, 'a'}}),
       DetailsError::kTruncated},
      {"a row's field past the row",
       Blob({Rec(0x20, {0x01, 0x04, 0x00, 'a'}), Rec(0x01, {'b', 'c', 'd'})}),
       DetailsError::kTruncated},
      {"a row's field header cut", Blob({Rec(0x21, {0x01, 0x00})}), DetailsError::kTruncated},
      {"a number of 3 bytes", Blob({Rec(0x20, {Rec(0x06, Le(1, 3))})}), DetailsError::kBadField},
      {"a number of 5 bytes", Blob({Rec(0x23, {Rec(0x07, Le(1, 5))})}), DetailsError::kBadField},
      {"a time of 4 bytes", Blob({Rec(0x10, Le(1, 4))}), DetailsError::kBadField},
      {"a count of 8 bytes", Blob({Rec(0x31, Le(1, 8))}), DetailsError::kBadField},
      {"a percentage past 100", Blob({Rec(0x20, Rec(0x08, Le(101, 1)))}), DetailsError::kBadField},
      {"an unknown version of SNMP", Blob({Rec(0x11, Le(4, 1))}), DetailsError::kBadField},
      {"partial neither yes nor no", Blob({Rec(0x12, Le(2, 1))}), DetailsError::kBadField},
      {"a model twice", Blob({Rec(0x01, {'a'}), Rec(0x01, {'a'})}), DetailsError::kBadField},
      {"a count twice", Blob({Rec(0x33, Le(1, 4)), Rec(0x33, Le(1, 4))}), DetailsError::kBadField},
      {"partial twice", Blob({Rec(0x12, Le(1, 1)), Rec(0x12, Le(1, 1))}), DetailsError::kBadField},
      {"a row's field twice", Blob({Rec(0x22, Cat({Rec(0x01, {'a'}), Rec(0x01, {'b'})}))}),
       DetailsError::kBadField},
      {"a text past its bound", Blob({Rec(0x06, Text(kMaxDetailsText + 1))}),
       DetailsError::kOverBound},
      {"a text at its bound", Blob({Rec(0x06, Text(kMaxDetailsText))}), DetailsError::kNone},
      {"a row's text past its bound", Blob({Rec(0x23, Rec(0x06, Text(kMaxDetailsText + 1)))}),
       DetailsError::kOverBound},
      {"a panel line past its bound", Blob({Rec(0x24, Text(kMaxDetailsText + 1))}),
       DetailsError::kOverBound},
      {"supplies at their bound", Cat({Blob({}), sixtyFourSupplies}), DetailsError::kNone},
      {"a supply past the bound", Cat({Blob({}), sixtyFourSupplies, Rec(0x20, {})}),
       DetailsError::kOverBound},
      {"panel lines at their bound", Cat({Blob({}), sixtyFourLines}), DetailsError::kNone},
      {"a panel line past the bound", Cat({Blob({}), sixtyFourLines, Rec(0x24, {})}),
       DetailsError::kOverBound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PrinterDetails d = Sentinel();
    EXPECT_EQ(DecodeDetails(c.blob, d), c.expected);
    if (c.expected != DetailsError::kNone) {
      // Several cases fail late. In "a model twice" the first model is read before the second one
      // is refused, and the caller's object must still say "untouched", so nothing may reach it
      // until the whole blob has passed.
      EXPECT_EQ(d, Sentinel()) << "left as it was";
    }
  }
}

// A blob cut anywhere: it reads only where the cut falls between two
// top-level records, and what it then reads is what came before the cut.
TEST(PrinterDetailsTest, EveryCutOfABlobFailsOrEndsAtARecord) {
  const Bytes blob = Encoded(FullDetails());
  // The first boundary is the end of the six-octet header: a cut there leaves a valid blob without
  // records.
  std::vector<size_t> boundaries{6};
  for (size_t at = 6; at < blob.size();) {
    // Steps over a whole record: 3 octets of header and the length, low byte first. The shift
    // binds tighter than the or. A 12-byte text moves the position by 15. Rows are stepped over in
    // one go, so cuts between the fields inside a row are not boundaries and must fail.
    at += 3 + (blob[at + 1] | blob[at + 2] << 8);
    boundaries.push_back(at);
  }
  // Holds only if the walk lands exactly on the end. Otherwise the boundaries are wrong and the
  // checks below would mean nothing.
  ASSERT_EQ(boundaries.back(), blob.size());
  size_t read = 0;
  for (size_t cut = 0; cut < blob.size(); ++cut) {
    SCOPED_TRACE(cut);
    PrinterDetails d = Sentinel();
    const DetailsError e = DecodeDetails(std::span<const uint8_t>(blob.data(), cut), d);
    const bool boundary = std::find(boundaries.begin(), boundaries.end(), cut) != boundaries.end();
    if (boundary) {
      EXPECT_EQ(e, DetailsError::kNone);
      ++read;
    } else {
      // Below six octets there is no complete header, so the bytes are not recognised as details
      // at all. Beyond that, a cut off a boundary leaves a record shorter than its length says.
      EXPECT_EQ(e, cut < 6 ? DetailsError::kNotDetails : DetailsError::kTruncated);
      EXPECT_EQ(d, Sentinel());
    }
  }
  // The loop stops before the full length, so the last boundary, the end of the blob, is not among
  // the cuts. This also proves that the reading branch was taken at all the others.
  EXPECT_EQ(read, boundaries.size() - 1);
}

// Every byte of a blob changed to every value: the reader fails or reads,
// and what it reads it writes back in a form it reads again alike.
TEST(PrinterDetailsTest, GarbledBytesFailOrReadConsistently) {
  const Bytes blob = Encoded(FullDetails());
  for (size_t at = 0; at < blob.size(); ++at) {
    for (int value : {0x00, 0x01, 0x7F, 0x80, 0xFF}) {
      Bytes garbled = blob;
      // The value is XORed in: 0x00 leaves the blob intact, 0x01 flips the lowest bit, 0x80 the
      // highest, 0xFF all eight. Working on a fresh copy keeps the damage to one byte at a time.
      garbled[at] = static_cast<uint8_t>(garbled[at] ^ value);
      PrinterDetails d;
      if (DecodeDetails(garbled, d) != DetailsError::kNone) continue;
      PrinterDetails again;
      // The contents are compared, not the bytes: a garbled tag may turn a field into an unknown
      // one, which is skipped on reading and so missing when written again. Whatever was accepted
      // must be something the encoder can write and the decoder takes back.
      ASSERT_EQ(DecodeDetails(Encoded(d), again), DetailsError::kNone) << at << " " << value;
      EXPECT_EQ(again, d) << at << " " << value;
    }
  }
}

// The fuzz target's committed seeds: a few blobs of this form. Run with
// QV_WRITE_DETAILS_SEEDS=1 to write them again after the form grows.
#ifdef QV_DETAILS_CORPUS_DIR
std::vector<std::pair<std::string, Bytes>> Seeds() {
  // Each name becomes part of a file name in the corpus directory, so renaming an entry or adding
  // one requires the files to be written again.
  std::vector<std::pair<std::string, Bytes>> seeds;
  seeds.emplace_back("full", Encoded(FullDetails()));
  seeds.emplace_back("empty", Encoded(PrinterDetails{}));
  PrinterDetails usb;
  usb.usbManufacturer = "Quenvar";
  usb.usbModel = "Desk-Brightmoor";
  usb.usbSerialNumber = "D-77";
  usb.readTime = 1798765200000ull;
  seeds.emplace_back("usb", Encoded(usb));
  PrinterDetails many = FullDetails();
  // Added to the rows FullDetails already has, this makes 15 supplies and 14 trays.
  for (int i = 0; i < 12; ++i) {
    many.supplies.push_back(
        {"Supply " + std::to_string(i), 3, 3, 19, "cyan", i, 100, static_cast<uint8_t>(i)});
    many.inputs.push_back({"Tray " + std::to_string(i), i, 500, 0, "A4", 297000, 210000, 3});
  }
  seeds.emplace_back("many-rows", Encoded(many));
  PrinterDetails partial;
  partial.model = "Brightmoor";
  partial.partial = true;
  partial.snmpVersion = DetailsSnmpVersion::kV1;
  partial.suppliesLeftOut = 9;
  seeds.emplace_back("partial", Encoded(partial));
  seeds.emplace_back("crowded", Encoded(Crowded()));
  // Built by hand from records, not by the encoder, so the corpus also holds a form that encoding
  // would not give back unchanged.
  seeds.emplace_back("filled-to-the-octet", FilledToTheOctet());
  return seeds;
}

TEST(PrinterDetailsTest, CommittedSeedsAreBlobsOfThisForm) {
  const std::filesystem::path dir = QV_DETAILS_CORPUS_DIR;
  // Being set is enough, whatever the value. After writing, the test goes on to the comparison
  // below and so checks the files it has just made.
  if (std::getenv("QV_WRITE_DETAILS_SEEDS") != nullptr) {
    std::filesystem::create_directories(dir);
    for (const auto& [name, blob] : Seeds()) {
      // The stream is a temporary that closes at the end of this statement, so each file is
      // complete before it is read back. Binary mode, here and when reading, keeps newline bytes
      // from being translated on platforms that do so.
      std::ofstream(dir / ("seed-" + name), std::ios::binary)
          .write(reinterpret_cast<const char*>(blob.data()),
                 static_cast<std::streamsize>(blob.size()));
    }
  }
  for (const auto& [name, blob] : Seeds()) {
    SCOPED_TRACE(name);
    std::ifstream in(dir / ("seed-" + name), std::ios::binary);
    // Ends the test at the first seed that cannot be opened, since comparing an empty read would
    // say nothing useful.
    ASSERT_TRUE(in) << "missing seed";
    // Stream buffer iterators take each byte as it is, whereas formatted reading would skip
    // whitespace bytes. The braces keep the line from being parsed as a function declaration.
    const Bytes committed{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // Compared byte for byte, so a change in what the encoder writes fails here even if old blobs
    // can still be read.
    EXPECT_EQ(committed, blob) << "written again after the form changed?";
    PrinterDetails d;
    EXPECT_EQ(DecodeDetails(committed, d), DetailsError::kNone);
  }
}
#endif

}  // namespace
}  // namespace qv
