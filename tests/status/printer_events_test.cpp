// Printer events over the event-log double: which condition changes are
// written, with which ID, type and text (rendered from the program's own
// message table), the flap interval, the per-pass bound and what it
// defers, the first pass, simulated records, the settings from the
// service's Parameters key, and the service writing them after its passes.
#include "status/printer_events.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/little_endian.h"
#include "common/printer_details.h"
#include "common/reader_module_contract.h"
#include "common/reader_record_layout.h"
#include "common/registry_paths.h"
#include "common/text.h"
#include "platform/fake/fake_event_log.h"
#include "platform/fake/fake_registry.h"
#include "service/nt_service.h"
#include "tests/status/program_harness.h"

namespace qv {
namespace {

using namespace std::chrono_literals;

// The message table's texts, read from its source: ID -> text.
std::map<uint32_t, std::string> MessageTable() {
  // Binary mode keeps the carriage returns, which the loop strips itself, so the parse is the same
  // on each platform. If the file can't be opened the stream is empty, the table comes back empty,
  // and Rendered answers with its "<no message N>" marker, so a text comparison fails visibly.
  std::ifstream in(QV_SOURCE_DIR "/service/messages.mc", std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  std::map<uint32_t, std::string> table;
  std::string line;
  uint32_t id = 0;
  bool inText = false;
  std::string text;
  while (std::getline(all, line)) {
    // Without this a line that ends in CR LF would keep its CR, and the lone "." that closes a
    // text would not match below.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (inText) {
      // A message's text runs from the line after "Language=" to a line holding just a dot. The
      // entry is stored at that dot, so a text without one never reaches the table, and a second
      // language block under one ID would overwrite the first.
      if (line == ".") {
        table[id] = text;
        inText = false;
      } else {
        // Lines are joined with CR LF and the last one gets no trailing break, so a message of one
        // line compares equal to a plain string literal.
        text += (text.empty() ? "" : "\r\n") + line;
      }
    } else if (line.rfind("MessageId=", 0) == 0) {
      // 10 is the length of "MessageId=". The number is read as decimal, so "MessageId=121" gives
      // 121, while a hexadecimal ID would parse as 0. An ID that isn't a number throws and fails
      // the test that asked for the text.
      id = static_cast<uint32_t>(std::stoul(line.substr(10)));
    } else if (line.rfind("Language=", 0) == 0) {
      inText = true;
      text.clear();
    }
  }
  return table;
}

// The text the event viewer shows: %n replaced by the n-th string.
std::string Rendered(const FakeEventLog::Event& e) {
  // Read once per test process and shared by later calls; the texts don't change while the tests
  // run.
  static const std::map<uint32_t, std::string> table = MessageTable();
  const auto it = table.find(e.id);
  // An ID with no text comes back as a visible marker, so an event missing from the message table
  // shows in the failed comparison.
  if (it == table.end()) return "<no message " + std::to_string(e.id) + ">";
  std::string out;
  const std::string& text = it->second;
  for (size_t i = 0; i < text.size(); ++i) {
    // One digit is enough, as a printer event has six strings. A percent sign followed by anything
    // but 1 to 9 is copied through unchanged, and the bound on i + 1 keeps a trailing percent from
    // reading past the end.
    if (text[i] == '%' && i + 1 < text.size() && text[i + 1] >= '1' && text[i + 1] <= '9') {
      // Insertions count from 1 and the strings from 0, so "%1" picks strings[0] and "%6"
      // strings[5].
      const size_t n = static_cast<size_t>(text[i + 1] - '1');
      // An insertion with no string behind it renders as "<missing %6>" and not as nothing, so an
      // event written with too few strings fails a text comparison.
      out += n < e.strings.size() ? WideToUtf8(e.strings[n])
                                  : "<missing %" + std::string(1, text[i + 1]) + ">";
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

// A record in another maker's layout: only the code means anything.
PrinterSeen Other(const std::u16string& name, uint8_t code) {
  // The reader marker is not written, so the unit has no ground to read supplies or alerts from
  // this record. That is why the expected texts for such printers name just the code "in another
  // maker's record layout".
  PrinterSeen p;
  p.printerName = name;
  p.record[kStatusCodeOffset] = code;
  return p;
}

// The member order carries meaning: the tables below use positional initialisers, and Ours writes
// the four bytes to the record in this same order.
struct Supply {
  uint8_t type, colour, level, flags;
};
// A record in our readers' layout.
PrinterSeen Ours(const std::u16string& name, uint8_t code, std::vector<Supply> supplies = {},
                 uint8_t severity = 0, uint16_t alertCode = 0, uint8_t alertGroup = 0) {
  PrinterSeen p;
  p.printerName = name;
  // The two marker bytes and the layout version are what set this record apart from one made by
  // Other; the supplies and the alert are read on the strength of them.
  p.record[0] = kReaderMarker[0];
  p.record[1] = kReaderMarker[1];
  p.record[kReaderVersionOffset] = kReaderLayoutVersion;
  p.record[kReaderSourceOffset] = static_cast<uint8_t>(ReaderSource::Network);
  p.record[kStatusCodeOffset] = code;
  // The count must match the entries written by the loop below, since a reader of the record has
  // no other sign of where the supplies end.
  p.record[kReaderSupplyCountOffset] = static_cast<uint8_t>(supplies.size());
  for (size_t i = 0; i < supplies.size(); ++i) {
    // Entries lie back to back, so entry i starts i times the entry size after the first one.
    uint8_t* at = p.record + kReaderSuppliesOffset + i * kReaderSupplySize;
    at[0] = supplies[i].type, at[1] = supplies[i].colour, at[2] = supplies[i].level,
    at[3] = supplies[i].flags;
  }
  p.record[kReaderAlertSeverityOffset] = severity;
  // Low byte first, as the layout has it: alert code 1104 is 0x0450 and is stored as 0x50, 0x04.
  PutLittleEndian16(p.record + kReaderAlertCodeOffset, alertCode);
  p.record[kReaderAlertGroupOffset] = alertGroup;
  return p;
}

// Black at 6 is the lowest level here, so the texts expect "worst supply Black toner 6 %". The
// third entry carries the receptacle flag and, at 70, doesn't compete for the worst.
const std::vector<Supply> kTonerLow = {
    {3, kColourBlack, 6, 0}, {3, kColourCyan, 80, 0}, {4, kColourNone, 70, kSupplyReceptacle}};
// Cyan at 80 is below black at 90, which is why texts for a healthy printer still name a worst
// supply, "Cyan toner 80 %".
const std::vector<Supply> kTonerFine = {{3, kColourBlack, 90, 0}, {3, kColourCyan, 80, 0}};

// The unit over the event-log double, as the service wires it: every
// event through one registered source, details looked up by name.
class PrinterEventsTest : public ::testing::Test {
 protected:
  PrinterEventsTest() {
    // EXPECT and not ASSERT: a fatal assertion returns from its function, which a constructor
    // doesn't allow.
    EXPECT_EQ(log.RegisterSource(u"qvNADB", &source), kSuccess);
    // Port, address, serial number, worst supply. The last two are empty on purpose: rendered
    // texts then end at "Serial number: ", and the worst supply has to come from the record
    // itself.
    details[u"Office"] = {u"IP_10.0.0.5", u"10.0.0.5", u"", u""};
  }

  // The settings are handed over anew with each pass, so a test may change them between two calls.
  // Times are plain milliseconds chosen by the test, and each test lets them rise.
  void Pass(std::vector<PrinterSeen> seen, uint64_t atMs) {
    now = atMs;
    events.AfterPass(seen, now, settings);
  }
  // The events written since the last call.
  std::vector<FakeEventLog::Event> Taken() {
    // Copy first, then clear: each call yields just the events of the passes since the call
    // before, which lets a test check one step at a time.
    std::vector<FakeEventLog::Event> out = log.Events();
    log.ClearEvents();
    return out;
  }

  FakeEventLog log;
  EventSourceHandle source = nullptr;
  PrinterEventSettings settings;
  uint64_t now = 0;
  std::map<std::u16string, PrinterEventDetails> details;
  // Names in the order the unit asked for their details, so a test can show that a printer without
  // an event was not looked up.
  std::vector<std::u16string> lookedUp;
  // Declared after the log, the source and the maps that its two callbacks reach through "this",
  // so it is destroyed before them. Keep new members that the callbacks use above this line.
  PrinterEvents events{
      [this](uint16_t type, uint32_t id, const PrinterEvents::Strings& strings, size_t count) {
        // The pointers borrow the buffers of the strings and are good for this one call. The array
        // holds kPrinterEventStrings entries, so count must not exceed that; a backlog summary
        // passes through here as well as a condition event.
        const char16_t* texts[kPrinterEventStrings];
        for (size_t i = 0; i < count; ++i) texts[i] = strings[i].c_str();
        (void)log.Report(source, type, id, static_cast<uint16_t>(count), texts);
      },
      [this](const std::u16string& name) {
        lookedUp.push_back(name);
        // The map's operator[] makes an empty entry for an unknown name, so a printer without
        // prepared details gets empty strings and its event is still written.
        return details[name];
      }};
};

// The rows sit on the edges of each range: 0x00 to 0x0F normal, 0x10 to 0x1F warning, 0x20 to 0x7F
// normal, 0x80 and up fault. The two read-failed codes are holes in the fault range and count as
// normal, since a failed read says nothing of the printer's condition.
TEST(ClassifyStatusCode, ByTheCodeTable) {
  struct Case {
    uint8_t code;
    ConditionClass cls;
  };
  const Case cases[] = {
      {0x00, ConditionClass::kNormal},
      {0x01, ConditionClass::kNormal},
      {StatusPaused, ConditionClass::kNormal},
      {0x0F, ConditionClass::kNormal},
      {0x10, ConditionClass::kWarning},
      {0x13, ConditionClass::kWarning},
      {0x1F, ConditionClass::kWarning},
      {0x20, ConditionClass::kNormal},
      {0x7F, ConditionClass::kNormal},
      {StatusOffline, ConditionClass::kFault},
      {0x81, ConditionClass::kFault},
      {0x82, ConditionClass::kFault},
      {StatusNetworkReadFailed, ConditionClass::kNormal},
      {0x84, ConditionClass::kFault},
      {0xCD, ConditionClass::kFault},
      {StatusUsbReadFailed, ConditionClass::kNormal},
      {0xCF, ConditionClass::kFault},
      {0xFF, ConditionClass::kFault},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(ClassifyStatusCode(c.code), c.cls);
    // The literals pin the two constants as well: a row built from StatusNetworkReadFailed passes
    // just when that constant is 0x83, and the USB one when it is 0xCE.
    EXPECT_EQ(IsReadFailedCode(c.code), c.code == 0x83 || c.code == 0xCE);
  }
}

// What one written event must look like. The text is compared after rendering, so a wrong string,
// a wrong order of strings and a wrong message text each show up.
struct Expected {
  uint32_t id;
  uint16_t type;
  std::string text;
};

// One printer's condition change: the passes before (each 300 s apart,
// their events dropped), then the pass at `elapsed` after the last of them, with
// the events it must write exactly.
TEST_F(PrinterEventsTest, ChangeTable) {
  // The default settings carry the numbers the rows lean on: an event interval of 600 s, seen in
  // the pair 600000 and 599999, and a silence time of 300 s, seen in the pair 300000 and 299999.
  PrinterEventSettings defaults;
  PrinterEventSettings warningsOff;
  warningsOff.warningEvents = false;
  PrinterEventSettings faultsOff;
  faultsOff.faultEvents = false;
  PrinterEventSettings silenceOff;
  silenceOff.silenceEvents = false;
  const PrinterSeen fine = Ours(u"Office", 0x00, kTonerFine);
  // Severity 4, alert 1104 and group 11 come out in the text as "alert warning: toner almost empty
  // (marker supplies)". The jam and paper records below work the same way with their own three
  // numbers.
  const PrinterSeen low = Ours(u"Office", 0x10, kTonerLow, 4, 1104, 11);
  const PrinterSeen jam = Ours(u"Office", 0x85, kTonerFine, 3, 8, 13);
  const PrinterSeen noPaper = Ours(u"Office", 0x86, kTonerFine, 3, 808, 8);
  const PrinterSeen failed = Other(u"Office", StatusNetworkReadFailed);
  // The common tail of the texts. It stops after "Serial number: " because the fixture's details
  // for Office hold no serial number.
  const std::string port = ". Port: IP_10.0.0.5. Address: 10.0.0.5. Serial number: ";
  const std::string lowText =
      "The printer Office needs attention soon: toner or ink low (worst supply Black toner 6 %; "
      "alert warning: toner almost empty (marker supplies); code 0x10)" +
      port;
  const std::string fineAgain =
      "The printer Office is back to normal: ready (worst supply Cyan toner 80 %; code 0x00)" +
      port;
  const std::string jamText =
      "The printer Office has a fault: paper jam (worst supply Cyan toner 80 %; alert critical: "
      "jam (media path); code 0x85)" +
      port;
  // "before" builds up the state, "current" is the pass under test, and "expected" is the full
  // list: an empty one claims that nothing is written.
  struct Case {
    const char* what;
    std::vector<PrinterSeen> before;
    PrinterSeen current;
    uint64_t elapsedMs;
    PrinterEventSettings settings;
    std::vector<Expected> expected;
  };
  // Timing of "silent, then answering fine": the passes before fall at 1, 301, 601 and 901 s.
  // Reads fail from 301 s, so the silence is written at 601 s. The answer comes at 1201 s, 600 s
  // after that event, and the interval lets event 124 through. When the printer answers with a
  // fault, the fault event is written alone, without a 124 beside it.
  const Case cases[] = {
      {"fine to toner low", {fine}, low, 6000, defaults, {{121, kEventlogWarningType, lowText}}},
      {"toner low to fine after the interval",
       {fine, low},
       fine,
       600000,
       defaults,
       {{122, kEventlogInformationType, fineAgain}}},
      {"toner low to fine within the interval", {fine, low}, fine, 599999, defaults, {}},
      {"fine to paper jam", {fine}, jam, 6000, defaults, {{120, kEventlogErrorType, jamText}}},
      {"toner low to paper jam",
       {fine, low},
       jam,
       600000,
       defaults,
       {{120, kEventlogErrorType, jamText}}},
      {"paper jam to out of paper: another fault",
       {fine, jam},
       noPaper,
       600000,
       defaults,
       {{120, kEventlogErrorType,
         "The printer Office has a fault: out of paper (worst supply Cyan toner 80 %; alert "
         "critical: media supply empty (input); code 0x86)" +
             port}}},
      {"the same fault again", {fine, jam}, jam, 600000, defaults, {}},
      {"ready to printing: both normal",
       {fine},
       Ours(u"Office", 0x01, kTonerFine),
       6000,
       defaults,
       {}},
      {"fine to paused", {fine}, Ours(u"Office", StatusPaused, kTonerFine), 6000, defaults, {}},
      {"fine to offline in another maker's layout",
       {Other(u"Office", 0x00)},
       Other(u"Office", StatusOffline),
       6000,
       defaults,
       {{120, kEventlogErrorType,
         "The printer Office has a fault: offline (code 0x80 in another maker's record "
         "layout)" +
             port}}},
      {"another maker's fault",
       {Other(u"Office", 0x00)},
       Other(u"Office", 0x9A),
       6000,
       defaults,
       {{120, kEventlogErrorType,
         "The printer Office has a fault: fault, code 0x9A (code 0x9A in another maker's "
         "record layout)" +
             port}}},
      {"another maker's warning",
       {Other(u"Office", 0x00)},
       Other(u"Office", 0x1C),
       6000,
       defaults,
       {{121, kEventlogWarningType,
         "The printer Office needs attention soon: warning, code 0x1C (code 0x1C in another "
         "maker's record layout)" +
             port}}},
      {"reads failing, not yet for the silence time", {fine, failed}, failed, 299999, defaults, {}},
      {"reads failing for the silence time",
       {fine, failed},
       failed,
       300000,
       defaults,
       {{123, kEventlogWarningType,
         "The printer Office is not answering (no answer for 300 s; code 0x83, the network read "
         "failed)" +
             port}}},
      {"USB reads failing for the silence time",
       {fine, Other(u"Office", StatusUsbReadFailed)},
       Other(u"Office", StatusUsbReadFailed),
       300000,
       defaults,
       {{123, kEventlogWarningType,
         "The printer Office is not answering (no answer for 300 s; code 0xCE, the USB read "
         "failed)" +
             port}}},
      {"a failed read keeps a fault written", {fine, jam, failed}, failed, 1000, defaults, {}},
      {"silent, then answering fine",
       {fine, failed, failed, failed},
       fine,
       300000,
       defaults,
       {{124, kEventlogInformationType,
         "The printer Office answers again: ready (worst supply Cyan toner 80 %; code 0x00)" +
             port}}},
      {"silent, then answering with a fault",
       {fine, failed, failed, failed},
       jam,
       300000,
       defaults,
       {{120, kEventlogErrorType, jamText}}},
      {"warnings off: toner low is not written", {fine}, low, 6000, warningsOff, {}},
      {"faults off: a warning written stands over a fault",
       {fine, low},
       jam,
       600000,
       faultsOff,
       {}},
      {"faults off: back to normal after a warning",
       {fine, low},
       fine,
       600000,
       faultsOff,
       {{122, kEventlogInformationType, fineAgain}}},
      {"silence off: long failing reads write nothing",
       {fine, failed},
       failed,
       3600000,
       silenceOff,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    log.ClearEvents();
    // A new unit for each row, so no condition, interval or backlog carries over from the row
    // before. The log and its source are shared, which is why the log is cleared at the top of the
    // loop.
    PrinterEvents unit(
        [this](uint16_t type, uint32_t id, const PrinterEvents::Strings& strings, size_t count) {
          const char16_t* texts[kPrinterEventStrings];
          for (size_t i = 0; i < count; ++i) texts[i] = strings[i].c_str();
          (void)log.Report(source, type, id, static_cast<uint16_t>(count), texts);
        },
        [this](const std::u16string& name) { return details[name]; });
    // The silence time counts from the first failed read of the passes
    // before; the last of them and the current pass are elapsed apart.
    uint64_t at = 1000;
    for (size_t i = 0; i < c.before.size(); ++i) {
      unit.AfterPass({c.before[i]}, at, c.settings);
      // The clock moves between the passes before, but not after the last one, so elapsedMs counts
      // from that last pass. With two of them they fall at 1000 and 301000, and a current pass
      // with 600000 comes at 901000.
      if (i + 1 < c.before.size()) at += 300000;
    }
    // Drops what the passes before wrote, such as the first toner-low event, so that just the
    // current pass is compared.
    log.ClearEvents();
    unit.AfterPass({c.current}, at + c.elapsedMs, c.settings);
    const auto written = log.Events();
    // Fatal, because the loop below indexes both lists by the same i. A row with the wrong number
    // of events therefore ends the test, and later rows don't run.
    ASSERT_EQ(written.size(), c.expected.size()) << log.Dump();
    for (size_t i = 0; i < written.size(); ++i) {
      EXPECT_EQ(written[i].id, c.expected[i].id);
      EXPECT_EQ(written[i].type, c.expected[i].type);
      EXPECT_EQ(written[i].strings.size(), kPrinterEventStrings) << "none dropped";
      EXPECT_EQ(Rendered(written[i]), c.expected[i].text);
    }
  }
}

// A printer that flaps between toner low and fine every pass is written
// once per interval; at the interval's end the condition of that moment
// is written when it differs from the last one written.
TEST_F(PrinterEventsTest, AFlappingPrinterIsWrittenOncePerInterval) {
  settings.eventIntervalSeconds = 60;
  std::vector<std::pair<uint64_t, uint32_t>> written;
  for (uint64_t t = 0; t <= 300000; t += 6000) {
    // Even passes are low and odd ones fine. At 60 s the printer is low, as last written, so
    // nothing is due; the next pass, at 66 s, is fine and is written. The interval then runs from
    // 66 s, its end at 126 s again sees the written condition, and 132 s is the next to differ.
    // Hence steps of 66 s and not 60.
    const bool isLow = (t / 6000) % 2 == 0;
    Pass({Ours(u"Office", isLow ? 0x10 : 0x00, isLow ? kTonerLow : kTonerFine)}, t);
    for (const auto& e : Taken()) written.push_back({t, e.id});
  }
  // Low at 0 (written), fine at 60 s (written: it differs), low at 120 s,
  // and so on: the pass at each interval's end sees the other condition.
  const std::vector<std::pair<uint64_t, uint32_t>> expected = {
      {0, 121}, {66000, 122}, {132000, 121}, {198000, 122}, {264000, 121}};
  EXPECT_EQ(written, expected);
}

TEST_F(PrinterEventsTest, AFlapThatEndsOnTheWrittenConditionWritesNothingMore) {
  settings.eventIntervalSeconds = 60;
  Pass({Ours(u"Office", 0x10, kTonerLow)}, 0);
  EXPECT_EQ(Taken().size(), 1u);
  // Fine at 6 s is held back by the interval. As the printer is low again before the interval
  // ends, that change must be dropped and not kept for later, which the passes at 60 s and 600 s
  // check.
  Pass({Ours(u"Office", 0x00, kTonerFine)}, 6000);
  Pass({Ours(u"Office", 0x10, kTonerLow)}, 12000);
  Pass({Ours(u"Office", 0x10, kTonerLow)}, 60000);
  Pass({Ours(u"Office", 0x10, kTonerLow)}, 600000);
  EXPECT_TRUE(Taken().empty()) << log.Dump();
}

std::vector<PrinterSeen> Fleet(size_t count, uint8_t code) {
  std::vector<PrinterSeen> fleet;
  // Numbers from 100 keep the names distinct, P100, P101 and so on, and make their order in the
  // list easy to follow in the expected values.
  for (size_t i = 0; i < count; ++i)
    fleet.push_back(Other(u"P" + Latin1ToWide(std::to_string(100 + i)), code));
  return fleet;
}

// More changes than the bound: the rest wait for the next passes, oldest
// first, none dropped, and one summary says how many wait.
TEST_F(PrinterEventsTest, ThePerPassBoundDefersTheRestWithOneSummary) {
  settings.eventsPerPass = 10;
  // A first pass with each printer fine sets the known condition, so the next pass brings 25 real
  // changes at once.
  Pass(Fleet(25, 0x00), 0);
  EXPECT_TRUE(Taken().empty()) << "a fleet that is fine writes nothing";
  std::vector<std::u16string> names;
  std::vector<size_t> waiting, perPass;
  for (int pass = 1; pass <= 4; ++pass) {
    Pass(Fleet(25, 0x86), pass * 6000);
    size_t conditions = 0;
    for (const auto& e : Taken()) {
      // The summary comes on top of the bound: the first pass writes ten condition events and this
      // one. Later passes shrink the same backlog and must not announce it again.
      if (e.id == kEventPrinterEventsWaiting) {
        EXPECT_EQ(pass, 1) << "one summary for one backlog";
        EXPECT_EQ(e.type, kEventlogInformationType);
        EXPECT_EQ(Rendered(e), "15 printer condition events wait for the next passes.");
        continue;
      }
      EXPECT_EQ(e.id, kEventPrinterFault);
      names.push_back(e.strings[0]);
      ++conditions;
    }
    perPass.push_back(conditions);
    // Read after each pass: 25 changes less 10 leave 15, then 5, then none.
    waiting.push_back(events.Waiting());
  }
  EXPECT_EQ(perPass, (std::vector<size_t>{10, 10, 5, 0}));
  EXPECT_EQ(waiting, (std::vector<size_t>{15, 5, 0, 0}));
  std::vector<std::u16string> expected;
  for (const auto& p : Fleet(25, 0)) expected.push_back(p.printerName);
  EXPECT_EQ(names, expected) << "each printer once, in the pass's order";
}

TEST_F(PrinterEventsTest, DeferredEventsGoBeforeNewOnesAndANewBacklogIsSummarisedAgain) {
  settings.eventsPerPass = 2;
  Pass(Fleet(3, 0x86), 0);  // P100, P101 written; P102 waits
  // Three events for a bound of two: P100, P101 and the summary for the one that waits.
  ASSERT_EQ(Taken().size(), 3u);
  std::vector<PrinterSeen> next = Fleet(3, 0x86);
  // Put at the front of the list to show that waiting comes before list order: P102, left over
  // from the pass before, still goes first. The two together just fill the bound, so nothing is
  // left waiting and no second summary appears.
  next.insert(next.begin(), Other(u"A-first-in-list", 0x86));
  Pass(next, 6000);
  std::vector<std::u16string> names;
  for (const auto& e : Taken()) names.push_back(e.strings[0]);
  EXPECT_EQ(names, (std::vector<std::u16string>{u"P102", u"A-first-in-list"}));
  EXPECT_EQ(events.Waiting(), 0u);
  // A later backlog gets its own summary.
  Pass(Fleet(3, 0x00), 700000);
  // 700 s is past the 600 s interval for the three printers, so their return to normal is due. Two
  // fit the bound as 122, the third waits, and 125 announces the new backlog.
  std::vector<uint32_t> ids;
  for (const auto& e : Taken()) ids.push_back(e.id);
  EXPECT_EQ(ids, (std::vector<uint32_t>{122, 122, 125}));
}

// The first pass after a start writes what is not normal, once; printers
// that are fine write nothing, then or later.
TEST_F(PrinterEventsTest, TheFirstPassWritesWhatIsNotNormalOnce) {
  const std::vector<PrinterSeen> fleet = {
      Other(u"Fine", 0x00),           Other(u"Printing", 0x01),
      Other(u"Jammed", 0x85),         Other(u"Low", 0x11),
      Other(u"Paused", StatusPaused), Other(u"Unread", StatusNetworkReadFailed)};
  // The last pass is at 198 s, short of the 300 s silence time, so the unread printer stays out of
  // the log. The events are collected once at the end, which shows that 34 passes wrote the jam
  // and the low toner one time each.
  for (uint64_t t = 0; t < 200000; t += 6000) Pass(fleet, t);
  std::vector<std::pair<std::u16string, uint32_t>> written;
  for (const auto& e : Taken()) written.push_back({e.strings[0], e.id});
  EXPECT_EQ(written,
            (std::vector<std::pair<std::u16string, uint32_t>>{{u"Jammed", 120}, {u"Low", 121}}));
}

// A simulated record is no answer of the printer: no event, and the
// printer's condition stands as the last real record left it.
TEST_F(PrinterEventsTest, ASimulatedRecordRaisesNothingAndChangesNothing) {
  Pass({Other(u"Office", 0x10)}, 0);
  ASSERT_EQ(Taken().size(), 1u);
  // A simulated fault, and below it a simulated normal state, each 700 s after the pass before.
  // The interval would let both through, so the flag alone must keep them out.
  PrinterSeen simulated = Other(u"Office", 0x85);
  simulated.simulated = true;
  Pass({simulated}, 700000);
  simulated.record[kStatusCodeOffset] = 0x00;
  Pass({simulated}, 1400000);
  EXPECT_TRUE(Taken().empty());
  // The real answer is the warning of the start. Had the simulated records moved the stored
  // condition, this pass would count as a change and write again.
  Pass({Other(u"Office", 0x10)}, 2100000);
  EXPECT_TRUE(Taken().empty()) << "still the warning written before";
  // A printer first met through a simulated record must not trigger the rule that a first pass
  // writes what is not normal.
  PrinterSeen newcomer = Other(u"Sim", 0x85);
  newcomer.simulated = true;
  Pass({newcomer}, 2200000);
  EXPECT_TRUE(Taken().empty());
}

// Six strings in their places, the empty ones kept; the details are
// looked up only for a printer whose event is written; the details' worst
// supply replaces the record's own.
TEST_F(PrinterEventsTest, TheStringsComeInOrderWithDetailsLookedUpOnlyWhenWriting) {
  // The address is empty to show that its place is kept. The serial number ends in "%1", which
  // must not reach the log as an insertion.
  details[u"Hall"] = {u"WSD-1234", u"", u"CN-42%1", u"Black toner cartridge TK-5 at 4 %"};
  Pass({Other(u"Office", 0x00), Ours(u"Hall", 0x10, kTonerLow)}, 0);
  // Office is fine and gets no event, so asking for its details would be wasted work. Just Hall
  // may appear here.
  EXPECT_EQ(lookedUp, std::vector<std::u16string>{u"Hall"});
  const auto written = Taken();
  ASSERT_EQ(written.size(), 1u);
  const std::vector<std::u16string> expected = {
      u"Hall",         u"WSD-1234",         u"",
      u"CN-42\uFF051", u"toner or ink low", u"Black toner cartridge TK-5 at 4 %; code 0x10"};
  // The last string takes the worst supply from the details, "at 4 %", and not the record's black
  // toner at 6 %, and still ends with the record's code.
  EXPECT_EQ(written[0].strings, expected);
}

// Printer text made fit for an insertion string.
TEST(EventInsertionText, EscapesNeutralisesAndBounds) {
  struct Case {
    const char* what;
    std::u16string text;
    size_t max;
    std::u16string expected;
  };
  // A percent sign is swapped for its full-width form when a digit or another percent follows: in
  // "%%1" both are, while "%x" and the last "100%" stay. An escape takes six units and is kept
  // whole or left out: "abc" and an escaped line feed need nine, the bound is eight, so the result
  // is "abc" and the ellipsis.
  const Case cases[] = {
      {"plain", u"Office 2", 64, u"Office 2"},
      {"percent that could start an insertion", u"50% %%1 %1 %x 100%", 64,
       u"50% \uFF05\uFF051 \uFF051 %x 100%"},
      {"control characters", u"a\r\nb\x1b[2Jc\x7f", 64, u"a\\u000D\\u000Ab\\u001B[2Jc\\u007F"},
      {"C1 and direction controls", u"x\u0085y\u202Ez\u2066", 64, u"x\\u0085y\\u202Ez\\u2066"},
      {"a lone surrogate", std::u16string(u"a") + char16_t(0xD800) + u"b", 64, u"a\\uD800b"},
      {"a surrogate pair kept", u"\U0001F5A8 printer", 64, u"\U0001F5A8 printer"},
      {"exactly the bound", u"abcde", 5, u"abcde"},
      {"over the bound: cut with an ellipsis", u"abcdef", 5, u"abcd\u2026"},
      {"never inside an escape", u"abc\ndef", 8, u"abc\u2026"},
      {"never inside a pair", u"abc\U0001F5A8def", 5, u"abc\u2026"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::u16string out = EventInsertionText(c.text, c.max);
    EXPECT_EQ(out, c.expected);
    // The bound counts UTF-16 units and includes the ellipsis, so a cut text may come out shorter
    // than the bound but not longer.
    EXPECT_LE(out.size(), c.max);
  }
}

TEST_F(PrinterEventsTest, EveryStringIsBounded) {
  const std::u16string longName(1000, u'n');
  // Each detail is longer than its place allows, so the cut has to happen when the strings are
  // built and not in the lookup.
  details[longName] = {std::u16string(1000, u'p'), std::u16string(1000, u'a'),
                       std::u16string(1000, u's'), std::u16string(1000, u'w')};
  Pass({Ours(longName, 0x85, kTonerLow)}, 0);
  const auto written = Taken();
  ASSERT_EQ(written.size(), 1u);
  // In the order of the strings themselves: name, port, address, serial number, condition,
  // explanation. The loop pairs them by index.
  const size_t bounds[] = {kEventNameUnits,   kEventPortUnits,      kEventAddressUnits,
                           kEventSerialUnits, kEventConditionUnits, kEventExplanationUnits};
  for (size_t i = 0; i < kPrinterEventStrings; ++i) {
    SCOPED_TRACE(i);
    EXPECT_LE(written[0].strings[i].size(), bounds[i]);
  }
  // The name reaches its bound exactly, so the check isn't met by an empty or needlessly short
  // string.
  EXPECT_EQ(written[0].strings[0].size(), kEventNameUnits);
}

// Printers that are gone are forgotten; no more than the bound are kept.
TEST_F(PrinterEventsTest, StateIsBoundedAndForgetsPrintersThatAreGone) {
  Pass(Fleet(3, 0x00), 0);
  EXPECT_EQ(events.TrackedPrinters(), 3u);
  // The limit itself still counts as present: P101 and P102, last seen at 0, are kept at
  // kForgetPrinterAfterMs and dropped one millisecond later. P100 stays because this pass saw it.
  Pass({Other(u"P100", 0x00)}, kForgetPrinterAfterMs);
  EXPECT_EQ(events.TrackedPrinters(), 3u);
  Pass({Other(u"P100", 0x00)}, kForgetPrinterAfterMs + 1);
  EXPECT_EQ(events.TrackedPrinters(), 1u);

  Pass({Other(std::u16string(kMaxTrackedNameUnits + 1, u'x'), 0x85)}, kForgetPrinterAfterMs + 2);
  EXPECT_EQ(events.TrackedPrinters(), 1u) << "a name past its bound is not kept";

  // The fleet holds five names more than may be tracked, and P100 is among those known already.
  // The excess is not taken in.
  Pass(Fleet(kMaxTrackedPrinters + 5, 0x00), kForgetPrinterAfterMs + 3);
  EXPECT_EQ(events.TrackedPrinters(), kMaxTrackedPrinters);
}

// The settings from the service's Parameters key: each value strictly, a
// key others may write not at all.
TEST(ReadPrinterEventSettings, StrictlyFromTheAdministratorsKey) {
  struct Value {
    const char16_t* name;
    uint32_t type;
    std::vector<uint8_t> bytes;
  };
  // Builds the four bytes low first, as the registry stores a DWORD: 900 is 0x0384 and becomes 84
  // 03 00 00.
  const auto dword = [](const char16_t* name, uint32_t v) {
    return Value{
        name, kRegDword, {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}};
  };
  // Each field is set away from its default, so a value that isn't read shows up. An interval of
  // 0, a hundred events per pass and 365 days are values that must be accepted as they stand.
  PrinterEventSettings allSet;
  allSet.faultEvents = false;
  allSet.warningEvents = false;
  allSet.silenceEvents = false;
  allSet.silenceSeconds = 900;
  allSet.eventIntervalSeconds = 0;
  allSet.eventsPerPass = 100;
  allSet.forecastEvents = false;
  allSet.forecastDays = 365;
  const std::vector<Value> every = {
      dword(kFaultEventsValue, 0),          dword(kWarningEventsValue, 0),
      dword(kSilenceEventsValue, 0),        dword(kSilenceSecondsValue, 900),
      dword(kEventIntervalSecondsValue, 0), dword(kEventsPerPassValue, 100),
      dword(kForecastEventsValue, 0),       dword(kSupplyForecastDaysValue, 365)};
  PrinterEventSettings oneDay;
  oneDay.forecastDays = 1;
  struct Case {
    const char* what;
    std::vector<Value> values;
    bool usersMayWrite;
    PrinterEventSettings expected;
  };
  const PrinterEventSettings defaults;
  // The rejected numbers lie one step outside their ranges: 59 and 86401, 0 and 101, 0 and 366.
  // The entries of two and eight bytes hold the 900 that would be valid as a DWORD, so accepting
  // them by mistake would change the result. A rejected value leaves its default in place.
  const Case cases[] = {
      {"nothing set", {}, false, defaults},
      {"every value", every, false, allSet},
      {"a key users may write counts for nothing", every, true, defaults},
      {"a switch of 2", {dword(kFaultEventsValue, 2)}, false, defaults},
      {"a switch as text", {{kWarningEventsValue, kRegSz, {'0', 0, 0, 0}}}, false, defaults},
      {"a number of two bytes", {{kSilenceSecondsValue, kRegDword, {0x84, 0x03}}}, false, defaults},
      {"a number of eight bytes",
       {{kSilenceSecondsValue, kRegBinary, {0x84, 3, 0, 0, 0, 0, 0, 0}}},
       false,
       defaults},
      {"silence under its range", {dword(kSilenceSecondsValue, 59)}, false, defaults},
      {"silence over its range", {dword(kSilenceSecondsValue, 86401)}, false, defaults},
      {"interval over its range", {dword(kEventIntervalSecondsValue, 86401)}, false, defaults},
      {"no events per pass", {dword(kEventsPerPassValue, 0)}, false, defaults},
      {"too many events per pass", {dword(kEventsPerPassValue, 101)}, false, defaults},
      {"a forecast horizon of one day", {dword(kSupplyForecastDaysValue, 1)}, false, oneDay},
      {"no forecast horizon", {dword(kSupplyForecastDaysValue, 0)}, false, defaults},
      {"a forecast horizon past a year", {dword(kSupplyForecastDaysValue, 366)}, false, defaults},
      {"forecast events of 2", {dword(kForecastEventsValue, 2)}, false, defaults},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeRegistry registry;
    registry.CreateKeyPath(HkeyLocalMachine(), kServiceParametersPath);
    for (const Value& v : c.values)
      registry.SetValueAt(HkeyLocalMachine(), kServiceParametersPath, v.name, v.type,
                          v.bytes.data(), v.bytes.size());
    if (c.usersMayWrite) {
      KeyAccess access = FakeRegistry::DefaultKeyAccess();
      // S-1-5-32-545 is the built-in Users group. With the right to set values, a plain user could
      // switch events off, so the key's values must be ignored as a whole, even the valid ones.
      access.entries.push_back({true, false, kKeyRead | kKeySetValue, u"S-1-5-32-545"});
      registry.SetKeyAccessAt(HkeyLocalMachine(), kServiceParametersPath, access);
    }
    const PrinterEventSettings s = ReadPrinterEventSettings(registry);
    EXPECT_EQ(s.faultEvents, c.expected.faultEvents);
    EXPECT_EQ(s.warningEvents, c.expected.warningEvents);
    EXPECT_EQ(s.silenceEvents, c.expected.silenceEvents);
    EXPECT_EQ(s.silenceSeconds, c.expected.silenceSeconds);
    EXPECT_EQ(s.eventIntervalSeconds, c.expected.eventIntervalSeconds);
    EXPECT_EQ(s.eventsPerPass, c.expected.eventsPerPass);
    EXPECT_EQ(s.forecastEvents, c.expected.forecastEvents);
    EXPECT_EQ(s.forecastDays, c.expected.forecastDays);
    // Checked for each row, so the way out for a key that is refused must close its handle too.
    EXPECT_EQ(registry.OpenHandleCount(), 0u);
  }
}

// The service frame's write with six strings: each in its place, the empty
// ones kept, none shifted.
TEST(WriteEventStrings, SixStringsInOrderWithTheEmptyOnesKept) {
  // This runs the real service object on the platform double, not the unit's callback, and so
  // covers the path that the service's own events take.
  World world;
  CNTService service(world.platform, u"qvNADB");
  const char16_t* strings[] = {u"Office", u"IP_1", u"", u"", u"offline", u"why"};
  service.WriteEventStrings(kEventlogErrorType, kEventPrinterFault, strings, 6);
  // One string more than the message table uses. The call must refuse it whole and not cut it to
  // six, which the single event below shows.
  const char16_t* tooMany[7] = {u"1", u"2", u"3", u"4", u"5", u"6", u"7"};
  service.WriteEventStrings(kEventlogErrorType, kEventPrinterFault, tooMany, 7);
  const auto events = world.fake.eventLog.Events();
  ASSERT_EQ(events.size(), 1u) << "more strings than the table takes: nothing written";
  EXPECT_EQ(events[0].strings,
            (std::vector<std::u16string>{u"Office", u"IP_1", u"", u"", u"offline", u"why"}));
}

// --- Forecast events ---------------------------------------------------------

// A supply's outlook as a pass gives it: known with so many days left, or
// unknown, resting on samples from basisStart.
SupplyOutlook Outlook(const std::string& supply, std::optional<double> daysLeft,
                      uint64_t basisStart = 1000, bool receptacle = false) {
  // Without daysLeft the forecast keeps its default state, which the tests use as "unknown". With
  // it, nine days, fourteen samples and the per-page method give the wording "from 9 days of
  // history, 14 samples, use per page".
  SupplyOutlook o;
  o.supply = supply;
  o.description = Latin1ToWide(supply + " Cartridge CF410A");
  o.basisStart = basisStart;
  o.forecast.receptacle = receptacle;
  if (daysLeft) {
    o.forecast.unknown = ForecastUnknown::kNone;
    o.forecast.daysLeft = *daysLeft;
    o.forecast.method = ForecastMethod::kPerPage;
    o.forecast.spanDays = 9;
    o.forecast.samples = 14;
  }
  return o;
}
PrinterSeen WithOutlooks(const std::u16string& name, std::vector<SupplyOutlook> outlooks) {
  // Code 0x00 and healthy toner keep condition events out of the way, so what is written comes
  // from the outlooks alone.
  PrinterSeen p = Ours(name, 0x00, kTonerFine);
  p.location = u"Room 2";
  p.outlooks = std::move(outlooks);
  return p;
}

TEST_F(PrinterEventsTest, AForecastWithinTheHorizonIsSaidOnceUntilARefill) {
  constexpr uint64_t kDay = 86400000;
  Pass({WithOutlooks(u"Office", {Outlook("Black", 12), Outlook("Cyan", std::nullopt)})}, 1000);
  EXPECT_TRUE(Taken().empty()) << "twelve days is past the week";
  // 6.6 days lies within the default horizon of seven and is shown rounded, "about 7 days". Cyan
  // has no known forecast and stays unmentioned.
  Pass({WithOutlooks(u"Office", {Outlook("Black", 6.6), Outlook("Cyan", std::nullopt)})}, 2000);
  std::vector<FakeEventLog::Event> written = Taken();
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(written[0].id, kEventSupplyForecast);
  EXPECT_EQ(written[0].type, kEventlogWarningType);
  EXPECT_EQ(Rendered(written[0]),
            "The printer Office (location: Room 2): Black Cartridge CF410A is forecast to run out "
            "in about 7 days, from 9 days of history, 14 samples, use per page.");
  // Sooner still, the basis rounded a little differently, a pass without
  // levels: said already.
  Pass({WithOutlooks(u"Office", {Outlook("Black", 3, 1400)})}, 3000);
  // A pass without outlooks must not wipe the memory that this supply was announced, or the next
  // one, at half a day, would write it again.
  Pass({Ours(u"Office", 0x00, kTonerFine)}, 4000);
  Pass({WithOutlooks(u"Office", {Outlook("Black", 0.5)})}, 5000);
  EXPECT_TRUE(Taken().empty());
  // Refilled: the basis starts anew; when it is low again it is said again.
  Pass({WithOutlooks(u"Office", {Outlook("Black", std::nullopt, 20 * kDay)})}, 6000);
  // The later basisStart marks a new filling, but thirty days is past the horizon, so the new
  // filling doesn't bring an event by itself.
  Pass({WithOutlooks(u"Office", {Outlook("Black", 30, 20 * kDay)})}, 7000);
  EXPECT_TRUE(Taken().empty());
  // The receptacle flag changes the wording from "run out" to "be full", and 0.4 days reads "less
  // than a day". Black follows one second later with the new basis and is written again, so the
  // event interval for conditions doesn't hold forecasts back.
  Pass({WithOutlooks(u"Office", {Outlook("Waste", 0.4, 20 * kDay, true)})}, 8000);
  Pass({WithOutlooks(u"Office", {Outlook("Black", 2, 20 * kDay)})}, 9000);
  written = Taken();
  ASSERT_EQ(written.size(), 2u);
  EXPECT_EQ(Rendered(written[0]),
            "The printer Office (location: Room 2): Waste Cartridge CF410A is forecast to be full "
            "in less than a day, from 9 days of history, 14 samples, use per page.");
  // In a forecast event the places mean something else than in a condition event: the third string
  // is the supply and the fifth the time left.
  EXPECT_EQ(written[1].strings[2], u"Black Cartridge CF410A");
  EXPECT_EQ(written[1].strings[4], u"about 2 days");
}

TEST_F(PrinterEventsTest, TheForecastHorizonAndSwitchAreTheAdministrators) {
  struct Case {
    const char* what;
    bool on;
    uint32_t days;
    double daysLeft;
    bool written;
  };
  // The horizon is inclusive, 7.0 days against 7 is written, and it is compared before rounding:
  // 1.5 days is past a horizon of one.
  const Case cases[] = {
      {"within the default week", true, 7, 7.0, true},
      {"a day past it", true, 7, 8.0, false},
      {"a horizon of thirty days", true, 30, 29.5, true},
      {"a horizon of one day", true, 1, 1.5, false},
      {"switched off", false, 7, 1.0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PrinterEventSettings s;
    s.forecastEvents = c.on;
    s.forecastDays = c.days;
    FakeEventLog sink;
    size_t count = 0;
    // The callback just counts forecast events. The details lookup is null, as a printer without a
    // condition event gives no cause to ask for details.
    PrinterEvents unit([&](uint16_t, uint32_t id, const PrinterEvents::Strings&,
                           size_t) { count += id == kEventSupplyForecast; },
                       nullptr);
    unit.AfterPass({WithOutlooks(u"Office", {Outlook("Black", c.daysLeft)})}, 1000, s);
    EXPECT_EQ(count, c.written ? 1u : 0u);
    // While switched off, the forecast must not be noted as said. If it were, this second pass
    // would stay silent and the administrator would not hear of a supply that is already low.
    if (!c.on) {
      // Switched on again: what is due then is said.
      s.forecastEvents = true;
      unit.AfterPass({WithOutlooks(u"Office", {Outlook("Black", c.daysLeft)})}, 2000, s);
      EXPECT_EQ(count, 1u);
    }
  }
}

TEST_F(PrinterEventsTest, ForecastsShareThePassesBoundAndWaitTheirTurn) {
  settings.eventsPerPass = 2;
  std::vector<SupplyOutlook> many;
  for (const char* supply : {"Black", "Cyan", "Magenta"}) many.push_back(Outlook(supply, 2));
  // A fault and three forecasts: the fault first, then one forecast.
  PrinterSeen seen = WithOutlooks(u"Office", many);
  // Overwrites the normal code from WithOutlooks, so that one printer has a fault and three
  // forecasts due in the same pass.
  seen.record[kStatusCodeOffset] = 0x81;
  Pass({seen}, 1000);
  std::vector<FakeEventLog::Event> written = Taken();
  // At least two, as a summary of the backlog may follow. The order matters: the condition comes
  // first and the forecasts take what is left of the bound.
  ASSERT_GE(written.size(), 2u);
  EXPECT_EQ(written[0].id, kEventPrinterFault);
  EXPECT_EQ(written[1].id, kEventSupplyForecast);
  EXPECT_EQ(events.Waiting(), 2u);
  seen.outlooks.clear();  // no levels this pass: the waiting ones still go
  // The fault is unchanged and writes nothing, so the whole bound of two is free for the waiting
  // forecasts.
  Pass({seen}, 2000);
  written = Taken();
  size_t forecasts = 0;
  for (const auto& e : written) forecasts += e.id == kEventSupplyForecast;
  EXPECT_EQ(forecasts, 2u);
  EXPECT_EQ(events.Waiting(), 0u);
  // The outlooks are back with the same basis. The forecasts that had to wait count as said just
  // like the one written at once.
  Pass({WithOutlooks(u"Office", many)}, 3000);
  for (const auto& e : Taken()) EXPECT_NE(e.id, kEventSupplyForecast);
}

TEST_F(PrinterEventsTest, ForecastStateIsBoundedPerPrinter) {
  std::vector<SupplyOutlook> many;
  for (size_t i = 0; i < kMaxHistorySupplies + 10; ++i)
    many.push_back(Outlook("S" + std::to_string(i), 2));
  // The largest bound per pass keeps the pass limit from being what stops the count, so the number
  // below is the limit on supplies for each printer.
  settings.eventsPerPass = kMaxEventsPerPass;
  Pass({WithOutlooks(u"Office", many)}, 1000);
  size_t forecasts = 0;
  for (const auto& e : Taken()) forecasts += e.id == kEventSupplyForecast;
  EXPECT_EQ(forecasts, kMaxHistorySupplies);
}

TEST(SupplyOutlooks, EachSupplyWithItsDescriptionAndItsBasisStart) {
  constexpr uint64_t kDay = 86400000, t0 = 1'800'000'000'000;
  PrinterDetails details;
  details.serialNumber = "SN-1";
  details.supplies.push_back({"Black Cartridge CF410A S/N:123", 3, 3, 19, "black", 80, 100, 80});
  PrinterHistory history;
  // Ten days from 80 % to 60 %, a refill to 100 % and five days to 90 %.
  const int levels[] = {80, 78, 76, 74, 72, 70, 68, 66, 64, 62, 60, 100, 98, 96, 94, 92, 90};
  // The readings go in one by one in rising time, as passes of the service would add them, and the
  // history finds the refill from the jump in level.
  for (size_t day = 0; day < std::size(levels); ++day) {
    details.readTime = t0 + day * kDay;
    details.supplies[0].level = levels[day];
    (void)UpdateHistory(history, ReadingFromDetails(details));
  }
  const std::vector<SupplyOutlook> outlooks = SupplyOutlooks(history, details);
  ASSERT_EQ(outlooks.size(), 1u);
  EXPECT_EQ(outlooks[0].description, u"Black Cartridge CF410A S/N:123");
  EXPECT_EQ(outlooks[0].basisStart, t0 + 11 * kDay) << "the refill";
  ASSERT_TRUE(outlooks[0].forecast.Known());
  // 90 % left at two points a day gives 45 days; the tolerance is a tenth of that. Counting from
  // before the refill would spoil the rate, which is why the basis is checked first.
  EXPECT_NEAR(outlooks[0].forecast.daysLeft, 45.0, 4.5);
  EXPECT_NE(outlooks[0].supply.find("black"), std::string::npos);
}

TEST(AddStoredDetails, TheSerialAndTheSupplyWithLeastLeft) {
  // Takes the raw level and capacity as a printer reports them, since turning these into a
  // percentage is part of what is tested.
  auto supply = [](std::string description, int32_t type, int32_t supplyClass,
                   std::optional<int32_t> level, std::optional<int32_t> capacity) {
    SupplyDetails s;
    s.description = std::move(description);
    s.type = type;
    s.supplyClass = supplyClass;
    s.level = level;
    s.capacity = capacity;
    return s;
  };
  const SupplyDetails black = supply("Black Cartridge CF410A", 3, 3, 40, 100);
  // 1600 of 2300 is 69.6 %, and the expected text says 69: the percentage is cut, not rounded.
  const SupplyDetails cyan = supply("Cyan Cartridge CF411A", 3, 3, 1600, 2300);  // 69 %
  const SupplyDetails low = supply("Yellow Cartridge CF412A", 3, 3, 7, 100);
  const SupplyDetails unknown = supply("Magenta Cartridge CF413A", 3, 3, -3, 100);
  // Without a capacity, a level of 2 can't be made a percentage. Read as 2 % it would win over
  // cyan's 69, so the row that uses it shows that it is passed over.
  const SupplyDetails noCapacity = supply("Drum", 9, 3, 2, std::nullopt);
  const SupplyDetails waste = supply("Waste Toner Box", 4, 4, 5, 100);
  struct Case {
    const char* what;
    std::string serial, usbSerial;
    std::vector<SupplyDetails> supplies;
    std::u16string wantSerial, wantWorst;
  };
  // The USB serial number stands in when the other one is empty. With no usable level the worst
  // supply stays empty, and the event then keeps the record's own words. The octet 0xE9 becomes
  // U+00E9, one character for one byte, and is not read as UTF-8.
  const Case cases[] = {
      {"the lowest level",
       "SN-1",
       "",
       {black, low, cyan},
       u"SN-1",
       u"worst supply Yellow Cartridge CF412A 7 %"},
      {"a level of another capacity",
       "SN-1",
       "",
       {black, cyan},
       u"SN-1",
       u"worst supply Black Cartridge CF410A 40 %"},
      {"levels that are no number are passed over",
       "",
       "USB-9",
       {unknown, noCapacity, cyan},
       u"USB-9",
       u"worst supply Cyan Cartridge CF411A 69 %"},
      {"a waste box says space left",
       "SN-1",
       "",
       {black, waste},
       u"SN-1",
       u"worst supply Waste Toner Box 5 % space left"},
      {"no level known: the record's words stay", "", "", {unknown}, u"", u""},
      {"the printer's texts are octets", "S\xE9N", "", {}, u"S\u00E9N", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PrinterDetails stored;
    stored.serialNumber = c.serial;
    stored.usbSerialNumber = c.usbSerial;
    stored.supplies = c.supplies;
    // Port and address are filled beforehand to show that AddStoredDetails leaves them as they
    // were.
    PrinterEventDetails details{u"IP_1", u"10.0.0.1", u"", u""};
    AddStoredDetails(stored, details);
    EXPECT_EQ(details.serial, c.wantSerial);
    EXPECT_EQ(details.worstSupply, c.wantWorst);
    EXPECT_EQ(details.port, u"IP_1");
    EXPECT_EQ(details.address, u"10.0.0.1");
  }
}

// The module's exports are plain functions with no context argument, so the code to report lives
// in a global. Each test sets it before the service starts, as a value left by another test would
// change the first pass.
uint8_t s_usbCode = 0x10;
int32_t UsbRead(const char16_t*, const char16_t*, uint8_t* record) {
  // Clearing the whole record leaves the reader marker out, so the service treats it as another
  // maker's layout and the event says "warning, code 0x10" and not "toner or ink low".
  std::memset(record, 0, kStatusRecordSize);
  record[kStatusCodeOffset] = s_usbCode;
  return 1;
}
uint8_t UsbLink(const char16_t*, uintptr_t, uintptr_t, char16_t*, uint64_t) { return 0; }

// The running service: a USB printer whose reader says toner low, then
// fine, gets a warning and, once the interval set to 0 allows, the
// information, with its port; a simulated record raises nothing.
TEST(PrinterEventsInTheService, WrittenAfterThePassesThroughTheServicesSource) {
  ServiceWorld sw(10s);
  FakeRegistry& registry = sw.world.fake.registry;
  const std::u16string dir = u"C:\\Program Files\\TallyLantern\\";
  // The service finds the reader by this path and these export names, so both have to match what
  // it loads for a USB port.
  sw.world.fake.modules.AddModule(
      dir + u"qvksmusb.dll", {{"USBReadStatusDir", reinterpret_cast<void*>(&UsbRead)},
                              {"USBGetSymbolicNameByPortEx", reinterpret_cast<void*>(&UsbLink)}});
  sw.spooler.AddPrinter({u"Desk", u"USB001", u"Quenvar Lindwell 7260N"});
  sw.spooler.AddPort({u"USB001", u"Dynamic Print Monitor"});
  registry.CreateKeyPath(HkeyLocalMachine(), kServiceParametersPath);
  const uint32_t zero = 0;
  registry.SetValueAt(HkeyLocalMachine(), kServiceParametersPath, kEventIntervalSecondsValue,
                      kRegDword, &zero, sizeof zero);
  s_usbCode = 0x10;
  // Runs at each pass with its number and steers the scene from inside the service loop, before
  // that pass reads the printer: fine from pass 3, a simulated status from pass 5, the stop at
  // pass 7.
  sw.spooler.onPass = [&](int pass) {
    if (pass == 3) s_usbCode = 0x00;
    // If the simulated status raised an event, there would be a third one and the count of two
    // below would fail. Two passes are left for that to happen before the stop.
    if (pass == 5)
      registry.SetValueAt(HkeyLocalMachine(), PrinterKeyPath(u"Desk"), kSimPrinterStatusValue,
                          kRegBinary, "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x86", 10);
    if (pass == 7) RequestStop(sw.world.fake.services, &registry);
  };
  // A writable array and a null after the last entry, the shape in which a program's main receives
  // its arguments.
  char arg0[] = "qvNADB.exe";
  char* argv[] = {arg0, nullptr};
  EXPECT_EQ(ServiceProgramMain(sw.world.platform, 1, argv), 0);
  // Work items may still be running when the main function returns; the log is read once they are
  // done.
  sw.world.fake.sync.WaitForWorkItems();
  std::vector<FakeEventLog::Event> printerEvents;
  for (const auto& e : sw.world.fake.eventLog.Events()) {
    EXPECT_EQ(e.source, u"qvNADB");
    // The service writes events of its own to the same log. Their IDs lie below the printer
    // events, so this comparison separates the two.
    if (e.id >= kEventPrinterFault) printerEvents.push_back(e);
  }
  ASSERT_EQ(printerEvents.size(), 2u) << sw.world.fake.eventLog.Dump();
  EXPECT_EQ(printerEvents[0].id, kEventPrinterWarning);
  EXPECT_EQ(printerEvents[0].type, kEventlogWarningType);
  EXPECT_EQ(printerEvents[0].strings,
            (std::vector<std::u16string>{u"Desk", u"USB001", u"", u"", u"warning, code 0x10",
                                         u"code 0x10 in another maker's record layout"}));
  EXPECT_EQ(printerEvents[1].id, kEventPrinterNormal);
  EXPECT_EQ(printerEvents[1].type, kEventlogInformationType);
  EXPECT_EQ(sw.spooler.OpenHandleCount(), 0u);
}

TEST(PrinterEventsInTheService, CarryTheSerialNumberOfTheStoredDetails) {
  ServiceWorld sw(10s);
  FakeRegistry& registry = sw.world.fake.registry;
  const std::u16string dir = u"C:\\Program Files\\TallyLantern\\";
  sw.world.fake.modules.AddModule(
      dir + u"qvksmusb.dll", {{"USBReadStatusDir", reinterpret_cast<void*>(&UsbRead)},
                              {"USBGetSymbolicNameByPortEx", reinterpret_cast<void*>(&UsbLink)}});
  sw.spooler.AddPrinter({u"Desk", u"USB001", u"Quenvar Lindwell 7260N"});
  sw.spooler.AddPort({u"USB001", u"Dynamic Print Monitor"});
  PrinterDetails stored;
  // The plain serial number stays empty, so the event has to fall back to the USB one.
  stored.usbSerialNumber = "DESK-42";
  std::vector<uint8_t> blob;
  EncodeDetails(stored, blob);
  registry.CreateKeyPath(HkeyLocalMachine(), kDetailsPath);
  // The value is named "desk" while the printer is "Desk": the details must be found although the
  // case differs.
  registry.SetValueAt(HkeyLocalMachine(), kDetailsPath, u"desk", kRegBinary, blob.data(),
                      blob.size());
  s_usbCode = 0x10;
  sw.spooler.onPass = [&](int pass) {
    // One pass writes the event. The second is there to stop the service, and the unchanged
    // warning adds nothing to the log.
    if (pass == 2) RequestStop(sw.world.fake.services, &registry);
  };
  char arg0[] = "qvNADB.exe";
  char* argv[] = {arg0, nullptr};
  EXPECT_EQ(ServiceProgramMain(sw.world.platform, 1, argv), 0);
  sw.world.fake.sync.WaitForWorkItems();
  std::vector<FakeEventLog::Event> printerEvents;
  for (const auto& e : sw.world.fake.eventLog.Events())
    if (e.id >= kEventPrinterFault) printerEvents.push_back(e);
  ASSERT_EQ(printerEvents.size(), 1u) << sw.world.fake.eventLog.Dump();
  EXPECT_EQ(printerEvents[0].id, kEventPrinterWarning);
  ASSERT_EQ(printerEvents[0].strings.size(), kPrinterEventStrings);
  EXPECT_EQ(printerEvents[0].strings[3], u"DESK-42");
  EXPECT_EQ(sw.spooler.OpenHandleCount(), 0u);
  EXPECT_EQ(registry.OpenHandleCount(), 0u);
}

// A network printer whose black toner falls six points a day, in virtual
// time: each pass's enumeration takes a day of it, and the stand-in module
// reads the clock for its details' read time.
struct RunningDown {
  FakeClock* clock = nullptr;
  int32_t level = 100;
  uint64_t pages = 1000;
};
RunningDown s_runDown;
constexpr uint64_t kRunDownEpoch = 1'800'000'000'000;  // 2027-01-15, UTC

int32_t NetReadFine(const char*, const char*, uint8_t* record) {
  // An all-zero record has code 0x00, so the printer is normal throughout and no condition event
  // mixes with the forecasts.
  std::memset(record, 0, kStatusRecordSize);
  return 1;
}
uint32_t NetDetailsRunningDown(const char*, uint8_t* blob, uint32_t capacity) {
  PrinterDetails details;
  details.serialNumber = "SN-RUN";
  details.location = "Room 2";
  details.supplies.push_back(
      {"Black Cartridge CF410A", 3, 3, 19, "black", s_runDown.level, 100, s_runDown.level});
  details.pageCount = s_runDown.pages;
  // The fake clock starts the count and the epoch turns it into a calendar time, so a pass that
  // takes a virtual day moves the reading on by a day in the history.
  details.readTime = kRunDownEpoch + s_runDown.clock->GetTickCount64();
  std::vector<uint8_t> bytes;
  EncodeDetails(details, bytes);
  const auto size = static_cast<uint32_t>(bytes.size());
  // Copies just when the buffer is large enough, but returns the needed size either way, so the
  // caller can tell a blob that didn't fit.
  if (size <= capacity) std::memcpy(blob, bytes.data(), size);
  return size;
}

TEST(PrinterEventsInTheService, AForecastRunningDownIsSaidOnceAndAgainAfterARefill) {
  constexpr uint32_t kDayMs = 86400000;
  ServiceWorld sw(10s);
  FakeRegistry& registry = sw.world.fake.registry;
  // Sets each field anew, so nothing remains from an earlier run in the same process.
  s_runDown = {&sw.world.fake.clock, 100, 1000};
  sw.world.fake.modules.AddModule(
      u"C:\\Program Files\\TallyLantern\\qvksmnet.dll",
      {{kNetworkReadStatusExport, reinterpret_cast<void*>(&NetReadFine)},
       {kNetworkReadDetailsExport, reinterpret_cast<void*>(&NetDetailsRunningDown)}});
  sw.spooler.AddPrinter({u"Office", u"IP_10.0.0.7", u"Quenvar Lindwell 7260N"});
  sw.spooler.AddPort({u"IP_10.0.0.7", u"TCPMON.DLL", true});
  sw.spooler.SetXcvAnswer(u"IP_10.0.0.7", u"10.0.0.7");
  registry.CreateKeyPath(HkeyLocalMachine(), kServiceParametersPath);
  sw.spooler.passDurations = {kDayMs};

  // Six points and 200 pages a day from 100 %: 40 % after ten days, 6.7
  // days left, the first within the week's horizon (46 % gives 7.7). A
  // refill at pass 16 runs down the same way to pass 26; the one at pass
  // 30 runs down with the forecast events switched off.
  const auto levelAt = [](int pass) {
    // Pass 1 gives 100, pass 11 gives 40 and pass 15 gives 16; pass 16 starts again at 100 and
    // pass 26 is back at 40. The longest run is fourteen steps, so the level stays above zero.
    const int sinceRefill = pass >= 30 ? pass - 30 : pass >= 16 ? pass - 16 : pass - 1;
    return 100 - 6 * sinceRefill;
  };
  constexpr int kLastPass = 43;
  // One entry more than the number of passes, because passes count from 1 and index the vector
  // directly.
  std::vector<size_t> forecastsBefore(kLastPass + 1, 0);  // events 126 before pass p
  sw.spooler.onPass = [&](int pass) {
    size_t count = 0;
    // Counted at the start of a pass, so the number covers events up to the end of the pass
    // before. The level for the current pass is set after that.
    for (const auto& e : sw.world.fake.eventLog.Events()) count += e.id == kEventSupplyForecast;
    forecastsBefore[pass] = count;
    s_runDown.level = levelAt(pass);
    s_runDown.pages = 1000 + 200 * static_cast<uint64_t>(pass - 1);
    // The change is made while the service runs, so it also shows that the settings are read again
    // for later passes. Pass 40 would otherwise bring a third event.
    if (pass == 30) {
      const uint32_t off = 0;
      registry.SetValueAt(HkeyLocalMachine(), kServiceParametersPath, kForecastEventsValue,
                          kRegDword, &off, sizeof off);
    }
    if (pass == kLastPass) RequestStop(sw.world.fake.services, &registry);
  };
  char arg0[] = "qvNADB.exe";
  char* argv[] = {arg0, nullptr};
  EXPECT_EQ(ServiceProgramMain(sw.world.platform, 1, argv), 0);
  sw.world.fake.sync.WaitForWorkItems();
  // Fatal, since the comparison below relies on an entry having been filled in for each pass up to
  // the last.
  ASSERT_GE(sw.spooler.Passes(), kLastPass);

  // The passes after which a forecast event appeared.
  std::vector<int> saidAfter;
  // A rise between the counts at passes 11 and 12 means the event was written after pass 11, hence
  // pass - 1.
  for (int pass = 2; pass <= kLastPass; ++pass)
    if (forecastsBefore[pass] > forecastsBefore[pass - 1]) saidAfter.push_back(pass - 1);
  EXPECT_EQ(saidAfter, (std::vector<int>{11, 26})) << sw.world.fake.eventLog.Dump();

  std::vector<FakeEventLog::Event> forecasts;
  for (const auto& e : sw.world.fake.eventLog.Events()) {
    if (e.id == kEventSupplyForecast) forecasts.push_back(e);
    // IDs below the first printer event belong to the service. Among the rest just the forecast is
    // allowed, as the status code stays 0x00.
    EXPECT_TRUE(e.id < kEventPrinterFault || e.id == kEventSupplyForecast)
        << "a printer fine throughout has no condition event: " << e.id;
  }
  ASSERT_EQ(forecasts.size(), 2u) << sw.world.fake.eventLog.Dump();
  for (const auto& e : forecasts) {
    EXPECT_EQ(e.type, kEventlogWarningType);
    ASSERT_EQ(e.strings.size(), kPrinterEventStrings);
    EXPECT_EQ(e.strings[0], u"Office");
    EXPECT_EQ(e.strings[1], u"Room 2");
    EXPECT_EQ(e.strings[2], u"Black Cartridge CF410A");
    EXPECT_EQ(e.strings[3], u"run out");
    // 40 % at six points a day: 6.7 days, by the use per page over the
    // page count's whole weeks.
    EXPECT_EQ(e.strings[4], u"about 7 days");
    EXPECT_NE(e.strings[5].find(u"use per page"), std::u16string::npos);
  }
  // Passes 1 to 11 are eleven readings that span ten days. Just the first event is held to these
  // figures.
  EXPECT_NE(forecasts[0].strings[5].find(u"from 10 days of history, 11 samples"),
            std::u16string::npos);
  EXPECT_EQ(sw.spooler.OpenHandleCount(), 0u);
  EXPECT_EQ(registry.OpenHandleCount(), 0u);
}

}  // namespace
}  // namespace qv
