// The decoder of our readers' records for qvctl: every field in words, the
// limits of the layout held against damaged records, and text that never
// reaches the console or JSON raw.
#include "tools/qvctl/record_view.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "common/printer_mib.h"
#include "common/printer_mib_words.h"
#include "common/status_record_layout.h"

namespace qv {
namespace {

// A record as our network reader writes it: marker, version, source, a read
// time, and the fields a case sets.
struct RecordBuilder {
  // The zeros matter: they stand for no supplies, no trays, no flags, no alert and an empty model
  // until a method below fills them in.
  uint8_t bytes[kStatusRecordSize] = {};
  RecordBuilder(uint8_t code = kCodeReady, ReaderSource source = ReaderSource::Network) {
    bytes[0] = 'q';
    bytes[1] = 'v';
    bytes[2] = kReaderLayoutVersion;
    bytes[3] = static_cast<uint8_t>(source);
    Put32(kReaderTimeOffset, 1797483600);  // 2026-12-17T05:00:00Z
    // The count starts as unknown with its flag clear; Pages() replaces both, so a case that never
    // calls it describes a printer that reported no count.
    Put32(kReaderPageCountOffset, kReaderUnknownCount);
    bytes[kStatusCodeOffset] = code;
  }
  // Lowest byte first, whatever the byte order of the machine: 0x01020304 is stored as 04 03 02
  // 01.
  void Put32(size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
  }
  RecordBuilder& Supply(uint8_t type, uint8_t colour, uint8_t level, uint8_t flags = 0) {
    // The count byte gives the slot and is raised in the same expression, so the first call writes
    // at the offset itself and the third 8 bytes further on. A case must stay within
    // kReaderMaxSupplies, because other fields lie beyond the table.
    uint8_t* at = bytes + kReaderSuppliesOffset + bytes[kReaderSupplyCountOffset]++ * 4;
    at[0] = type, at[1] = colour, at[2] = level, at[3] = flags;
    return *this;
  }
  RecordBuilder& Tray(uint8_t level, uint8_t flags = 0) {
    // Entries are four bytes apart, as for supplies, but only two are written here; the other two
    // stay zero. The order of the calls is the order of the tray numbers in the text.
    uint8_t* at = bytes + kReaderTraysOffset + bytes[kReaderTrayCountOffset]++ * 4;
    at[0] = level, at[1] = flags;
    return *this;
  }
  RecordBuilder& Alert(uint8_t severity, uint8_t group, uint16_t code, uint8_t shortCode) {
    bytes[kReaderAlertSeverityOffset] = severity;
    // The code is split lowest byte first: 1101 is 0x044D, stored as 4D 04.
    bytes[kReaderAlertCodeOffset] = static_cast<uint8_t>(code);
    bytes[kReaderAlertCodeOffset + 1] = static_cast<uint8_t>(code >> 8);
    bytes[kReaderAlertGroupOffset] = group;
    bytes[kReaderAlertShortCodeOffset] = shortCode;
    return *this;
  }
  RecordBuilder& Pages(uint32_t pages) {
    Put32(kReaderPageCountOffset, pages);
    // The flag is what tells a reported 0 from no report at all, so it is set whatever the count
    // is.
    bytes[kReaderFlagsOffset] |= kReaderPageCountReported;
    return *this;
  }
  RecordBuilder& Model(const std::string& model) {
    // Cleared first, so that a shorter model set after a longer one leaves no tail of the old one.
    // A model that fills the room leaves no terminator, as the copy adds none of its own.
    std::memset(bytes + kReaderModelOffset, 0, kReaderModelSize);
    std::memcpy(bytes + kReaderModelOffset, model.data(),
                std::min(model.size(), size_t{kReaderModelSize}));
    bytes[kReaderFlagsOffset] |= kReaderModelReported;
    return *this;
  }
  RecordBuilder& Device(uint8_t device, uint8_t printer, std::vector<uint8_t> errorState) {
    bytes[kReaderDeviceStatusOffset] = device;
    bytes[kReaderPrinterStatusOffset] = printer;
    for (size_t i = 0; i < errorState.size() && i < 2; ++i)
      bytes[kReaderErrorStateOffset + i] = errorState[i];
    // The length is that of the whole vector although at most two octets are stored above; an
    // empty vector gives length 0, a device that reported no error state.
    bytes[kReaderErrorStateLengthOffset] = static_cast<uint8_t>(errorState.size());
    bytes[kReaderFlagsOffset] |= kReaderPrinterRowFound;
    return *this;
  }
  // A refused record fails the test through EXPECT_TRUE, but the caller still gets a default view
  // and goes on, so callers assert on sizes before they index.
  RecordView View() const {
    RecordView v;
    EXPECT_TRUE(ViewRecord(bytes, sizeof bytes, &v));
    return v;
  }
};

// A small strict JSON reader: true when text is exactly one JSON value.
class JsonCheck {
 public:
  static bool Valid(const std::string& text) {
    // The comma runs Space() for its effect alone, so blanks after the value are allowed but a
    // second value is not: "1 2" stops at the 2, short of the end.
    JsonCheck c(text);
    return c.Value() && (c.Space(), c.m_at == text.size());
  }

 private:
  // Only a reference to the text is kept; Valid() is the one place that builds a checker, and the
  // text outlives that call.
  explicit JsonCheck(const std::string& t) : m_t(t) {}
  void Space() {
    while (m_at < m_t.size() && std::strchr(" \t\r\n", m_t[m_at]) != nullptr) ++m_at;
  }
  // Skips blanks even when the character is not there. That does no harm, as the callers either
  // try another token, which may follow blanks, or give up.
  bool Eat(char c) {
    Space();
    if (m_at < m_t.size() && m_t[m_at] == c) return ++m_at, true;
    return false;
  }
  // The position moves only on a match, which lets Value() try true, false and null in turn from
  // the same place.
  bool Literal(const char* word) {
    const size_t n = std::strlen(word);
    if (m_t.compare(m_at, n, word) != 0) return false;
    m_at += n;
    return true;
  }
  bool String() {
    if (!Eat('"')) return false;
    while (m_at < m_t.size()) {
      // Unsigned, so that the bytes of a UTF-8 character, 0x80 and up, are not negative where char
      // is signed and do not fall under the control character test below.
      const unsigned char c = m_t[m_at++];
      if (c == '"') return true;
      // JSON forbids raw control characters inside a string; this is the line that catches a
      // writer that forgot to escape one.
      if (c < 0x20) return false;
      if (c == '\\') {
        if (m_at >= m_t.size()) return false;
        const char e = m_t[m_at++];
        // Exactly four hex digits must follow. The position advances with each digit, so the loop
        // ends just behind the escape.
        if (e == 'u') {
          for (int i = 0; i < 4; ++i)
            if (m_at >= m_t.size() || !std::isxdigit(static_cast<unsigned char>(m_t[m_at++])))
              return false;
        } else if (std::strchr("\"\\/bfnrt", e) == nullptr) {
          return false;
        }
      }
    }
    // The text ended before the closing quote.
    return false;
  }
  // Recursive descent: the first character decides the kind of value, and objects and arrays call
  // back here for their members. Each branch leaves the position just behind what it read.
  bool Value() {
    Space();
    if (m_at >= m_t.size()) return false;
    const char c = m_t[m_at];
    if (c == '"') return String();
    if (c == '{') {
      ++m_at;
      // The empty object is taken here, ahead of the loop, so the loop may insist on a member
      // after each comma: {"a": 1,} fails because String() meets the closing brace.
      if (Eat('}')) return true;
      do {
        Space();
        if (!String() || !Eat(':') || !Value()) return false;
      } while (Eat(','));
      return Eat('}');
    }
    if (c == '[') {
      ++m_at;
      // As with objects, only an empty array may close without a value; [1,] fails when Value()
      // meets the bracket.
      if (Eat(']')) return true;
      do {
        if (!Value()) return false;
      } while (Eat(','));
      return Eat(']');
    }
    // Whole numbers only. In 1.5 the reading stops at the point, and the caller then fails because
    // it finds neither a comma, a closing bracket nor the end of the text.
    if (c == '-' || std::isdigit(static_cast<unsigned char>(c))) {
      ++m_at;
      while (m_at < m_t.size() && std::isdigit(static_cast<unsigned char>(m_t[m_at]))) ++m_at;
      return true;
    }
    return Literal("true") || Literal("false") || Literal("null");
  }
  const std::string& m_t;
  size_t m_at = 0;
};

bool HasControlCharacters(const std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = text[i];
    if (c < 0x20 || c == 0x7F) return true;
    // In UTF-8 these characters are C2 80 to C2 9F, so C2 9B is caught while C2 A9, a printable
    // sign, passes. A byte 9B on its own is not looked at, as it may be the tail of another
    // character.
    if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0)
      return true;  // U+0080 to U+009F
  }
  return false;
}

TEST(RecordView, OnlyWholeRecordsAreRead) {
  const uint8_t short_[10] = {};
  RecordView v;
  // A value no refused call should leave changed; a decoder that cleared the view before checking
  // its input would fail the last line.
  v.code = 0x42;
  EXPECT_FALSE(ViewRecord(short_, sizeof short_, &v));
  // The size is right here, so it is the null pointer alone that must be refused.
  EXPECT_FALSE(ViewRecord(nullptr, kStatusRecordSize, &v));
  EXPECT_EQ(v.code, 0x42) << "untouched";
}

TEST(RecordView, OtherRecordsAreKnownByTheirMarkerAndVersion) {
  struct Case {
    const char* what;
    size_t at;
    uint8_t value;
    bool ours;
  };
  // Each case overwrites one byte of a good record. The first writes back the value already there,
  // which proves that the record is ours before the others break it.
  const Case cases[] = {
      {"as written", 0, 'q', true},
      {"marker's first byte", 0, 'Q', false},
      {"marker's second byte", 1, 0, false},
      {"a later layout version", 2, kReaderLayoutVersion + 1, false},
  };
  for (const Case& c : cases) {
    RecordBuilder r(kCodeOutOfMarker);
    r.bytes[c.at] = c.value;
    const RecordView v = r.View();
    EXPECT_EQ(v.ours, c.ours) << c.what;
    // The code is read from a foreign record too, since it is part of the status record itself and
    // not of our layout.
    EXPECT_EQ(v.code, kCodeOutOfMarker) << c.what;
    // Preset so that a refusal can be seen to leave the caller's words alone.
    std::string meaning = "before";
    std::vector<std::string> lines;
    EXPECT_EQ(DescribeReaderRecord(r.bytes, sizeof r.bytes, &meaning, &lines), c.ours) << c.what;
    if (!c.ours) {
      EXPECT_EQ(meaning, "before") << c.what;
    }
  }
}

TEST(RecordView, EveryCodeOfOurReadersHasItsMeaning) {
  const std::pair<uint8_t, const char*> cases[] = {
      {0x80, "offline"},
      {0x84, "cover open"},
      {0x85, "paper jam"},
      {0x86, "out of paper"},
      {0x87, "out of toner or ink"},
      {0x88, "supply or tray missing"},
      {0x89, "output tray full"},
      {0x8F, "down"},
      {0x13, "service requested"},
      {0x12, "output tray nearly full"},
      {0x11, "paper low"},
      {0x10, "toner or ink low"},
      {0x1F, "warning"},
      {0x02, "warming up"},
      {0x01, "printing"},
      {0x00, "ready"},
  };
  for (const auto& [code, words] : cases) {
    RecordBuilder r(code);
    std::string meaning;
    std::vector<std::string> lines;
    ASSERT_TRUE(DescribeReaderRecord(r.bytes, sizeof r.bytes, &meaning, &lines));
    // int{code} makes a failure print a number; a uint8_t would be streamed as a character.
    EXPECT_EQ(meaning, words) << int{code};
  }
  // Codes the service sets itself, or never ours: no words of ours.
  for (uint8_t code : {0x05, 0x81, 0x83, 0xCE}) EXPECT_EQ(ReaderCodeMeaning(code), "") << int{code};
  // The service paused the printer over our record: its words stay, the
  // details are still shown.
  RecordBuilder paused(StatusPaused);
  // Gives the record a detail line of its own. With no alert set, the supplies come directly after
  // the line with the read time, hence index 1 below.
  paused.Supply(3, kColourBlack, 50);
  std::string meaning = "StatusPaused";
  std::vector<std::string> lines;
  // The meaning is both input and output: the call succeeds, yet leaves the caller's words because
  // the code has none of ours.
  ASSERT_TRUE(DescribeReaderRecord(paused.bytes, sizeof paused.bytes, &meaning, &lines));
  EXPECT_EQ(meaning, "StatusPaused");
  EXPECT_EQ(lines.at(1), "Supplies: Black toner 50 %");
}

TEST(RecordView, SuppliesInWords) {
  struct Case {
    uint8_t type, colour, level, flags;
    const char* text;
  };
  // The text is built from colour, type and level. No colour leaves just the type, another colour
  // goes in brackets, and the two special levels are put in words instead of a percentage. A type
  // without a name keeps its number, as with 200.
  const Case cases[] = {
      {3, kColourBlack, 8, 0, "Black toner 8 %"},
      {5, kColourCyan, 100, 0, "Cyan ink 100 %"},
      {21, kColourMagenta, 0, 0, "Magenta toner cartridge 0 %"},
      {3, kColourYellow, kLevelSomeRemaining, 0, "Yellow toner some remaining"},
      {3, kColourBlack, kLevelUnknown, 0, "Black toner level unknown"},
      {9, kColourNone, 96, 0, "OPC 96 %"},
      {15, kColourNone, 40, kSupplyClassReported, "Fuser 40 %"},
      {5, kColourOther, 30, 0, "Ink (other colour) 30 %"},
      // A receptacle's level is the space left: 0 is full.
      {4, kColourNone, 0, kSupplyReceptacle, "Waste toner full"},
      {4, kColourNone, 40, kSupplyReceptacle, "Waste toner 40 % space left"},
      {8, kColourNone, kLevelSomeRemaining, kSupplyReceptacle, "Waste ink some space left"},
      {4, kColourNone, kLevelUnknown, kSupplyReceptacle, "Waste toner level unknown"},
      {200, kColourNone, 10, 0, "Supply of type 200 10 %"},
  };
  for (const Case& c : cases) {
    RecordBuilder r;
    r.Supply(c.type, c.colour, c.level, c.flags);
    const RecordView v = r.View();
    ASSERT_EQ(v.supplies.size(), 1u);
    EXPECT_EQ(v.supplies[0].text, c.text);
    // An unknown type, an unknown level and an unnamed colour are all legal content and must not
    // be reported as damage.
    EXPECT_TRUE(v.problems.empty()) << c.text;
  }
}

TEST(RecordView, TraysInWords) {
  RecordBuilder r;
  // Trays are numbered from 1 by position. The flags win over the level: tray 2 reads "empty"
  // rather than "0 %", and tray 3 "missing" rather than unknown.
  r.Tray(50).Tray(0, kTrayEmpty).Tray(kLevelUnknown, kTrayMissing).Tray(kLevelSomeRemaining);
  const RecordView v = r.View();
  ASSERT_EQ(v.trays.size(), 4u);
  EXPECT_EQ(v.trays[0].text, "Tray 1 50 %");
  EXPECT_EQ(v.trays[1].text, "Tray 2 empty");
  EXPECT_EQ(v.trays[2].text, "Tray 3 missing");
  EXPECT_EQ(v.trays[3].text, "Tray 4 some paper");
}

TEST(RecordView, TheWorstAlertWithItsGroupAndCode) {
  struct Case {
    uint8_t severity, group;
    uint16_t code;
    uint8_t shortCode;
    const char* text;
  };
  // The words come from the alert code and not from the short code: the last case has the short
  // code 0xAA, which appears nowhere in its text. Severity, code and group each fall back to their
  // number when they have no name.
  const Case cases[] = {
      {3, 11, 1101, 0x81, "critical: toner empty (marker supplies)"},
      {4, 8, 807, 0x87, "warning: media supply low (input)"},
      {3, 6, 3, 3, "critical: cover open (cover)"},
      {5, 13, 8, 8, "warning binary change event: jam (media path)"},
      {9, 77, 4242, 0xAA, "severity 9: code 4242 (group 77)"},
  };
  for (const Case& c : cases) {
    RecordBuilder r(kCodeOutOfMarker);
    r.Alert(c.severity, c.group, c.code, c.shortCode);
    const RecordView v = r.View();
    ASSERT_TRUE(v.alert.has_value()) << c.text;
    EXPECT_EQ(v.alert->text, c.text);
    EXPECT_EQ(v.alert->code, c.code);
  }
  EXPECT_FALSE(RecordBuilder().View().alert.has_value()) << "no alert: all zero";
}

TEST(RecordView, PagesAndModelOnlyWhenReported) {
  RecordBuilder none;
  EXPECT_FALSE(none.View().pages.has_value());
  EXPECT_FALSE(none.View().model.has_value());
  RecordBuilder zero;
  zero.Pages(0);
  // An empty optional does not equal 0u, so this checks that the count is present as well as its
  // value.
  EXPECT_EQ(zero.View().pages, 0u) << "a new printer has printed no page";

  struct Case {
    const char* what;
    std::string bytes;
    std::string model;
    std::string shown;
  };
  // Two forms are compared: the decoded model, which keeps its control characters, and the escaped
  // form for the console. Byte FC alone is not valid UTF-8, so it is read as U+00FC and becomes C3
  // BC. Some literals are split because B and d are hex digits and would otherwise be taken into
  // the escape before them.
  const Case cases[] = {
      {"ASCII", "Quenvar Lindwell 7260N", "Quenvar Lindwell 7260N", "Quenvar Lindwell 7260N"},
      {"UTF-8 is kept", "Imprimante \xc3\xa9t\xc3\xa9", "Imprimante \xc3\xa9t\xc3\xa9",
       "Imprimante \xc3\xa9t\xc3\xa9"},
      {"other bytes are ISO 8859-1", "Drucker \xfc", "Drucker \xc3\xbc", "Drucker \xc3\xbc"},
      {"control characters are escaped when shown", "Evil\x1b[2J\r\n", "Evil\x1b[2J\r\n",
       "Evil\\x1B[2J\\x0D\\x0A"},
      {"a C1 control character too",
       "A\xc2\x9b"
       "B",
       "A\xc2\x9b"
       "B",
       "A\\u009BB"},
      {"a direction override as on qvctl's other lines",
       "abc\xe2\x80\xae"
       "dcba",
       "abc\xe2\x80\xae"
       "dcba",
       "abc\\u202Edcba"},
  };
  for (const Case& c : cases) {
    RecordBuilder r;
    r.Model(c.bytes);
    const RecordView v = r.View();
    ASSERT_TRUE(v.model.has_value()) << c.what;
    EXPECT_EQ(*v.model, c.model) << c.what;
    std::string meaning;
    std::vector<std::string> lines;
    ASSERT_TRUE(DescribeReaderRecord(r.bytes, sizeof r.bytes, &meaning, &lines));
    // Only the start is compared, as the read time follows the model on the same line.
    EXPECT_EQ(lines.at(0).substr(0, c.shown.size()), c.shown) << c.what;
    EXPECT_FALSE(HasControlCharacters(lines.at(0))) << c.what;
  }
}

// Whatever the bytes claim, the decoder stays inside the layout and says
// what does not fit it.
TEST(RecordView, DamagedRecordsAreBoundedAndNamed) {
  // The damage goes straight into the bytes, since the builder's methods keep counts and entries
  // in step.
  RecordBuilder r;
  r.bytes[kReaderSupplyCountOffset] = 200;
  r.bytes[kReaderTrayCountOffset] = 9;
  r.bytes[kReaderErrorStateLengthOffset] = 7;
  r.bytes[kReaderSuppliesOffset + 2] = 150;  // a level no reader writes
  r.bytes[kReaderSuppliesOffset + 1] = 9;    // nor this colour
  // Fills the room to its last byte, so there is no terminator. The decoder must stop by itself
  // and is expected to give one character less than the room.
  std::memset(r.bytes + kReaderModelOffset, 'M', kReaderModelSize);
  const RecordView v = r.View();
  EXPECT_EQ(v.supplies.size(), kReaderMaxSupplies);
  EXPECT_EQ(v.trays.size(), kReaderMaxTrays);
  EXPECT_EQ(v.errorStateLength, 2);
  EXPECT_EQ(v.model, std::string(kReaderModelSize - 1, 'M'));
  // 150 is 0x96, neither a percentage nor a special level, so the byte itself is shown. The bad
  // colour is left out of the text and appears only among the problems.
  EXPECT_EQ(v.supplies[0].text, "Supply of type 0 level byte 0x96");
  // The whole list is compared, so the order counts: error state, number of supplies, each
  // supply's fields, trays, model. The other supplies, all zero, must add nothing.
  const std::vector<std::string> problems = {
      "error state of 7 octets",   "200 supplies claimed", "supply 1 level byte 0x96",
      "supply 1 colour byte 0x09", "9 trays claimed",      "model not terminated"};
  EXPECT_EQ(v.problems, problems);
  std::string meaning;
  std::vector<std::string> lines;
  ASSERT_TRUE(DescribeReaderRecord(r.bytes, sizeof r.bytes, &meaning, &lines));
  // rfind with position 0 matches only at the very start, which makes it a test for a prefix. The
  // damage is named on the last line, below the details that could still be read.
  EXPECT_EQ(lines.back().rfind("Record damaged: error state of 7 octets", 0), 0u) << lines.back();
}

TEST(RecordView, TheLinesOfANetworkPrinter) {
  RecordBuilder r(kCodeMarkerLow);
  // The code says low toner, and so do the alert and the error state: octet 0x20 is bit 2 counted
  // from the highest, lowToner.
  r.Model("Quenvar Lindwell 7260N")
      .Pages(12345)
      .Alert(4, 11, 1104, 0x84)
      .Supply(3, kColourBlack, 8)
      .Supply(4, kColourNone, 40, kSupplyReceptacle)
      .Tray(50)
      .Tray(0, kTrayEmpty)
      .Device(3, 3, {0x20, 0x00});
  // Added with |=, because Model, Pages and Device have already set their bits in this same byte.
  r.bytes[kReaderFlagsOffset] |= kReaderAnsweredV1;
  std::string meaning;
  std::vector<std::string> lines;
  ASSERT_TRUE(DescribeReaderRecord(r.bytes, sizeof r.bytes, &meaning, &lines));
  EXPECT_EQ(meaning, "toner or ink low");
  const std::vector<std::string> expected = {
      "Quenvar Lindwell 7260N, 12345 pages printed, read 2026-12-17T05:00:00.000Z over the "
      "network (SNMP v1)",
      "Alert: warning: toner almost empty (marker supplies)",
      "Supplies: Black toner 8 %, Waste toner 40 % space left",
      "Trays: Tray 1 50 %, Tray 2 empty",
      "Device: warning, printer idle, errors lowToner",
  };
  // Comparing the whole vector fixes the order of the lines and also shows that there is no extra
  // one, such as a line about damage.
  EXPECT_EQ(lines, expected);
}

TEST(RecordView, AKeptNetworkRecordSaysSoBesideItsTime) {
  RecordBuilder r(kCodeReady);
  // No supplies, trays or alert are set, so exactly two lines remain: the one with the read time
  // and the one for the device.
  r.Model("Quenvar Lindwell 7260N").Device(2, 3, {});
  r.bytes[kReaderFlagsOffset] |= kReaderBusyKeptLast;
  std::string meaning;
  std::vector<std::string> lines;
  ASSERT_TRUE(DescribeReaderRecord(r.bytes, sizeof r.bytes, &meaning, &lines));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "Quenvar Lindwell 7260N, read 2026-12-17T05:00:00.000Z over the network");
  EXPECT_EQ(
      lines[1].rfind("Device: still being read, the rest is from the last complete read, ", 0), 0u)
      << lines[1];
}

TEST(RecordView, TheLinesOfAUsbPrinter) {
  struct Case {
    uint8_t portStatus;
    uint8_t flags;
    const char* device;
  };
  // The port status is a set of bits: 0x10 selected, 0x20 paper empty, and 0x08 set when there is
  // no error. So 0x18 shows just "selected", 0x38 adds the paper, and 0x00 reads as an error
  // because the 0x08 bit is missing.
  const Case cases[] = {
      {0x18, 0, "Device: port status 0x18 (selected)"},
      {0x38, 0, "Device: port status 0x38 (paper empty, selected)"},
      {0x00, 0, "Device: port status 0x00 (not selected, error)"},
      {0x18, kReaderBusyKeptLast,
       "Device: busy printing, the rest is from the last read, port status 0x18 (selected)"},
  };
  for (const Case& c : cases) {
    RecordBuilder r(kCodeReady, ReaderSource::Usb);
    r.Model("Quenvar Brightmoor 5120");
    // A USB record keeps the port status in the byte that holds the printer status of a network
    // record; the source decides how it is read. Device() is not used here, as it would also mark
    // a printer row as found.
    r.bytes[kReaderPrinterStatusOffset] = c.portStatus;
    r.bytes[kReaderFlagsOffset] |= c.flags;
    std::string meaning;
    std::vector<std::string> lines;
    ASSERT_TRUE(DescribeReaderRecord(r.bytes, sizeof r.bytes, &meaning, &lines));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Quenvar Brightmoor 5120, read 2026-12-17T05:00:00.000Z over USB");
    EXPECT_EQ(lines[1], c.device);
    EXPECT_NE(RecordJson(r.bytes, sizeof r.bytes, "").find("\"source\": \"usb\""),
              std::string::npos);
  }
}

TEST(RecordView, JsonStringsAreEscaped) {
  // Two kinds of escape are told apart. A real character is written as a JSON escape, which a
  // reader turns back into it. A byte that is not UTF-8 has no character, so it becomes the
  // visible text \xFF with its backslash doubled. The length 8 keeps the NUL inside the string.
  const std::pair<std::string, std::string> utf8[] = {
      {"plain", "\"plain\""},
      {"quote \" and \\", "\"quote \\\" and \\\\\""},
      {"line\nend\ttab\r", "\"line\\nend\\ttab\\r\""},
      {std::string("nul\0esc\x1b", 8), "\"nul\\u0000esc\\u001b\""},
      {"del\x7f", "\"del\\u007f\""},
      {"\xc3\xa9t\xc3\xa9", "\"\xc3\xa9t\xc3\xa9\""},
      {"bad \xff byte", "\"bad \\\\xFF byte\""},
      {"overlong \xc0\xaf", "\"overlong \\\\xC0\\\\xAF\""},
      {"line separator \xe2\x80\xa8", "\"line separator \\u2028\""},
  };
  for (const auto& [in, out] : utf8) EXPECT_EQ(JsonString(std::string_view(in)), out);
  const std::pair<std::u16string, std::string> wide[] = {
      {u"Office \"A\"", "\"Office \\\"A\\\"\""},
      {u"\u4e8c\u968e", "\"\xe4\xba\x8c\xe9\x9a\x8e\""},
      {u"\U0001F5A8", "\"\xf0\x9f\x96\xa8\""},
      {std::u16string(u"lone \xd800 surrogate"), "\"lone \\\\uD800 surrogate\""},
      {std::u16string(u"bell\u0007"), "\"bell\\u0007\""},
  };
  for (const auto& [in, out] : wide) EXPECT_EQ(JsonString(std::u16string_view(in)), out);
}

TEST(RecordView, JsonOfEachKindOfRecord) {
  RecordBuilder ours(kCodeOutOfMarker);
  ours.Model("Quenvar \"Q\"").Pages(7).Supply(3, kColourBlack, 0).Tray(kLevelSomeRemaining);
  ours.Alert(3, 11, 1101, 0x81).Device(2, 3, {0x10});
  // The last argument is the meaning to use for records that are not ours; here the code 0x87, 135
  // in decimal, supplies its own words and the argument must not appear.
  const std::string j = RecordJson(ours.bytes, sizeof ours.bytes, "ignored");
  // The syntax is checked apart from the content: the search below finds its parts even in text
  // that no JSON reader would accept.
  EXPECT_TRUE(JsonCheck::Valid(j)) << j;
  for (const char* part :
       {"\"code\": 135", "\"codeHex\": \"0x87\"", "\"meaning\": \"out of toner or ink\"",
        "\"layout\": \"reader\"", "\"source\": \"network\"", "\"errorBits\": [\"noToner\"]",
        "\"alert\": {\"severity\": 3, \"group\": 11, \"code\": 1101",
        "{\"type\": 3, \"typeText\": \"toner\", \"colour\": \"black\", \"level\": 0, "
        "\"someRemaining\": false, \"receptacle\": false, \"text\": \"Black toner 0 %\"}",
        "{\"level\": null, \"someRemaining\": true", "\"pages\": 7",
        "\"model\": \"Quenvar \\\"Q\\\"\"", "\"problems\": []"})
    EXPECT_NE(j.find(part), std::string::npos) << part << "\n" << j;

  // All zero and thus without our marker: the JSON gives the caller's meaning and the raw bytes,
  // two hex digits each, so the code shows up as 83 among the zeros.
  uint8_t other[kStatusRecordSize] = {};
  other[kStatusCodeOffset] = StatusNetworkReadFailed;
  const std::string o = RecordJson(other, sizeof other, "StatusNetworkReadFailed");
  EXPECT_TRUE(JsonCheck::Valid(o)) << o;
  EXPECT_NE(
      o.find("\"meaning\": \"StatusNetworkReadFailed\", \"layout\": \"other\", \"bytes\": \"0000"
             "00000000000000830000"),
      std::string::npos)
      << o;
  // The buffer is whole but the size given is 50. The decision rests on the size alone, and the
  // exact comparison shows that neither bytes nor a meaning are added.
  const std::string m = RecordJson(other, 50, "");
  EXPECT_EQ(m, "{\"size\": 50, \"layout\": \"malformed\"}");
}

// Any bytes with our marker: valid JSON, printable lines, nothing read
// outside the record (the sanitizer builds watch that).
TEST(RecordView, HostileRecordsGiveValidJsonAndPrintableLines) {
  // The seed is fixed and the generator's sequence is laid down by the C++ standard, so a failing
  // round comes back on the next run.
  std::mt19937 random(22);
  for (int round = 0; round < 3000; ++round) {
    uint8_t record[kStatusRecordSize];
    for (uint8_t& b : record) b = static_cast<uint8_t>(random());
    // Written after the random fill, or nearly all records would be taken for foreign ones and the
    // decoding of counts, levels and text would hardly be reached.
    record[0] = 'q';
    record[1] = 'v';
    record[2] = kReaderLayoutVersion;
    const std::string j = RecordJson(record, sizeof record, "x");
    ASSERT_TRUE(JsonCheck::Valid(j)) << j;
    std::string meaning;
    std::vector<std::string> lines;
    ASSERT_TRUE(DescribeReaderRecord(record, sizeof record, &meaning, &lines));
    for (const std::string& line : lines) ASSERT_FALSE(HasControlCharacters(line)) << line;
  }
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

// Words for people from the printer MIB's names, as both views show them.
TEST(MibWords, NamesBecomeWords) {
  // A new word starts at a capital, but a run of capitals stays together and its last one opens
  // the next word: MIBStorage gives "MIB storage". The name opc is written in capitals although it
  // has none itself.
  const std::pair<const char*, const char*> names[] = {
      {"markerSupplies", "marker supplies"},
      {"warningBinaryChangeEvent", "warning binary change event"},
      {"printerNMSReset", "printer NMS reset"},
      {"hostResourcesMIBStorageTable", "host resources MIB storage table"},
      {"opc", "OPC"},
      {"toner", "toner"},
      {"", ""},
  };
  for (const auto& [name, words] : names) EXPECT_EQ(MibWords(name), words) << name;
  // Words that repeat the alert's group are dropped from the front, as the group is shown beside
  // them. An unknown code gives an empty text, which is why the alert line can fall back to "code
  // 4242".
  const std::pair<int64_t, const char*> codes[] = {
      {8, "jam"},                         // a general code
      {501, "door open"},                 // of the general printer group, no prefix
      {1101, "toner empty"},              // "marker" of "markerSupplies"
      {1001, "fuser under temperature"},  // "marker"
      {807, "media supply low"},          // "input"
      {1301, "media tray missing"},       // the whole of "mediaPath"
      {1801, "removal of binary change entry"},
      {4242, ""},
  };
  for (const auto& [code, words] : codes) EXPECT_EQ(AlertCodeWords(code), words) << code;
  // Every name of the vocabulary gives words: no empty ones, no doubled
  // or trailing blanks.
  const auto wellFormed = [](const std::string& w) {
    // The test for empty must come first, since front() and back() may not be called on an empty
    // string.
    return !w.empty() && w.front() != ' ' && w.back() != ' ' && w.find("  ") == std::string::npos;
  };
  // These loops walk the tables themselves, so a row added later is checked without a change here.
  for (const auto& row : mib::kAlertCodes)
    EXPECT_TRUE(wellFormed(AlertCodeWords(row.value))) << row.name;
  for (const auto& row : mib::kSupplyTypes)
    EXPECT_TRUE(wellFormed(SupplyTypeWords(row.value))) << row.name;
  for (const auto& row : mib::kGroups)
    EXPECT_TRUE(wellFormed(AlertGroupWords(row.value))) << row.name;
  for (const auto& row : mib::kSeverities)
    EXPECT_TRUE(wellFormed(SeverityWords(row.value))) << row.name;
  EXPECT_EQ(PrinterStatusWords(mib::kPrinterWarmup), "warmup");
  // A value without a name gives an empty text, not a number; the caller has to choose what to
  // show instead.
  EXPECT_EQ(DeviceStatusWords(9), "");
}

}  // namespace
}  // namespace qv
