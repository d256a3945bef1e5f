// Every recorded real printer (../shared/printer-recordings beside the
// checkout, or $QV_RECORDINGS) served by the fake agent and read as the
// reader reads it: the code against recordings_expected.txt, which was
// worked out from the recordings and the MIBs, and every supply's and
// tray's level against the other parser's findings in its .expected.json.
// The recordings are not ours to commit: without them the test skips.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "common/printer_details.h"
#include "common/reader_record_layout.h"
#include "readers/net/network_reader.h"
#include "readers/net/printer_status.h"
#include "tests/readers/net/fake_agent.h"

namespace qv::net {
namespace {

using namespace qv::net::testing;
namespace fs = std::filesystem;

fs::path RecordingsDir() {
  // A variable that is set but empty counts as not set, so the default beside the checkout is
  // used.
  if (const char* dir = std::getenv("QV_RECORDINGS"); dir && *dir) return dir;
  return fs::path(QV_SOURCE_ROOT) / ".." / "shared" / "printer-recordings";
}

// Reads dotted decimal without a leading dot: ".1.3" starts with an empty part and is refused.
// Nothing is also returned when Append refuses an arc, as for a name too long to hold. At least
// two arcs are required because BER packs the first two into one.
std::optional<Oid> ParseOid(const std::string& text) {
  Oid oid;
  std::istringstream in(text);
  std::string part;
  while (std::getline(in, part, '.')) {
    if (part.empty() || part.find_first_not_of("0123456789") != std::string::npos) return {};
    if (!oid.Append(static_cast<uint32_t>(std::stoul(part)))) return {};
  }
  return oid.size() >= 2 ? std::optional<Oid>(oid) : std::nullopt;
}

// The whole text must be a number that fits in 64 signed bits. strtoll sets errno on overflow but
// does not clear it on success, so it is reset first; the check on end refuses trailing characters
// such as the "x" in "12x".
std::optional<int64_t> ParseNumber(const std::string& text) {
  if (text.empty()) return {};
  char* end = nullptr;
  errno = 0;
  const long long value = std::strtoll(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0') return {};
  return value;
}

// Two digits make one byte, so "4a" gives 0x4A and an odd length is refused. Empty input gives an
// empty string, which is a valid value and not a failure. The digits are checked before stoi,
// which would take "1g" as 1 and throw on "zz".
std::optional<std::string> FromHex(const std::string& hex) {
  if (hex.size() % 2) return {};
  std::string bytes;
  for (size_t i = 0; i < hex.size(); i += 2) {
    const std::string pair = hex.substr(i, 2);
    if (pair.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return {};
    bytes.push_back(static_cast<char>(std::stoi(pair, nullptr, 16)));
  }
  return bytes;
}

// One line "OID|tag|value" as the agent's object; nothing for a line that
// does not parse (one recording holds a broken value on purpose).
std::optional<std::pair<Oid, AgentValue>> ParseLine(const std::string& line) {
  // Only the first two bars separate fields, so a text value may hold bars itself:
  // "1.3.6.1.2.1.1.5.0|4|a|b" has the value "a|b".
  const size_t bar1 = line.find('|');
  const size_t bar2 = bar1 == std::string::npos ? bar1 : line.find('|', bar1 + 1);
  if (bar2 == std::string::npos) return {};
  // A name that ParseOid refuses does not make the line a broken one: the pair returned for it has
  // an empty OID, which Load skips without counting. Only a missing bar, or a bad tag or value
  // after a good name, returns nothing.
  const std::optional<Oid> name = ParseOid(line.substr(0, bar1));
  std::string tag = line.substr(bar1 + 1, bar2 - bar1 - 1);
  std::string value = line.substr(bar2 + 1);
  // Names longer than the reader holds lie in IP tables far from the
  // printer's: left out, they change nothing the walk reads.
  if (!name) return std::make_pair(Oid{}, AgentValue{});
  // An "x" after the tag says the value is written in hex. Only octet strings (4x) and four-byte
  // IP addresses (64x) are taken in this form; other tags count as broken lines.
  if (!tag.empty() && tag.back() == 'x') {
    tag.pop_back();
    const std::optional<std::string> bytes = FromHex(value);
    if (!bytes) return {};
    value = *bytes;
    if (tag == "64" && value.size() == 4)
      return std::make_pair(*name, AgentValue{kTagIpAddress, value});
    if (tag != "4") return {};
    return std::make_pair(*name, Text(value));
  }
  if (tag == "4") return std::make_pair(*name, Text(value));
  if (tag == "5") return std::make_pair(*name, AgentValue{kTagNull, ""});
  if (tag == "6") {
    const std::optional<Oid> oid = ParseOid(value);
    if (!oid) return {};
    return std::make_pair(*name, ObjectId(*oid));
  }
  if (tag == "64") {
    // The dotted form must give exactly four octets from 0 to 255, which become the four raw
    // content bytes of an IpAddress.
    std::string bytes;
    std::istringstream in(value);
    std::string part;
    while (std::getline(in, part, '.')) {
      const std::optional<int64_t> octet = ParseNumber(part);
      if (!octet || *octet < 0 || *octet > 255) return {};
      bytes.push_back(static_cast<char>(*octet));
    }
    if (bytes.size() != 4) return {};
    return std::make_pair(*name, AgentValue{kTagIpAddress, bytes});
  }
  const std::optional<int64_t> number = ParseNumber(value);
  if (!number) return {};
  static const std::map<std::string, uint8_t> kNumberTags = {
      {"2", kTagInteger},    {"65", kTagCounter32}, {"66", kTagGauge32},
      {"67", kTagTimeTicks}, {"70", kTagCounter64},
  };
  const auto at = kNumberTags.find(tag);
  if (at == kNumberTags.end()) return {};
  // The contents are built as for an INTEGER and only the tag is replaced, since BER encodes the
  // contents of these counter, gauge and tick types in the same way.
  AgentValue agentValue = Integer(*number);
  agentValue.tag = at->second;
  return std::make_pair(*name, agentValue);
}

// One recording in two forms: the agent that serves it, and the plain values taken from the same
// lines, which the test compares with what comes back through the reader and the mapping.
struct Recording {
  std::string name;
  FakeAgent agent;
  size_t brokenLines = 0;
  // Integer columns of the supplies' and inputs' tables: {column, row} → value.
  std::map<std::pair<uint32_t, uint32_t>, int64_t> supplies, inputs;
  // The texts the details must hold, by what they are.
  std::map<std::string, std::vector<std::string>> texts;
};

// The texts the details hold, by the column they come from.
const struct {
  // Also the key under which the test looks up the texts it found. A new entry here needs one in
  // that map too, or every text of it is reported missing; hrDeviceDescr is the exception, used
  // for the model alone.
  const char* what;
  Oid column;
} kDescribed[] = {
    {"supply description", {1, 3, 6, 1, 2, 1, 43, 11, 1, 1, 6}},
    {"tray name", {1, 3, 6, 1, 2, 1, 43, 8, 2, 1, 13}},
    {"media name", {1, 3, 6, 1, 2, 1, 43, 8, 2, 1, 12}},
    {"serial number", {1, 3, 6, 1, 2, 1, 43, 5, 1, 1, 17}},
    {"sysDescr", {1, 3, 6, 1, 2, 1, 1, 1}},
    {"sysContact", {1, 3, 6, 1, 2, 1, 1, 4}},
    {"sysName", {1, 3, 6, 1, 2, 1, 1, 5}},
    {"sysLocation", {1, 3, 6, 1, 2, 1, 1, 6}},
    {"hrDeviceDescr", {1, 3, 6, 1, 2, 1, 25, 3, 2, 1, 3}},
};

void Load(const fs::path& file, Recording* recording) {
  static const Oid kSupplies{1, 3, 6, 1, 2, 1, 43, 11, 1, 1};
  static const Oid kInputs{1, 3, 6, 1, 2, 1, 43, 8, 2, 1};
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    // getline removes only the line feed. A carriage return left in place would end up in text
    // values and make every number fail to parse.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto object = ParseLine(line);
    if (!object) {
      ++recording->brokenLines;
      continue;
    }
    if (object->first.size() == 0) continue;
    // The agent gets every object that parsed, while the maps below keep only what the test
    // compares, so the walk still meets the objects around the printer's tables.
    recording->agent.Set(object->first, object->second);
    const Oid& name = object->first;
    for (const auto& described : kDescribed) {
      if (name.IsBelow(described.column) && object->second.tag == kTagOctetString)
        recording->texts[described.what].push_back(object->second.contents);
    }
    for (auto [table, rows] : {std::make_pair(&kSupplies, &recording->supplies),
                               std::make_pair(&kInputs, &recording->inputs)}) {
      // Three arcs follow the table's ten: column, device index, row. For
      // 1.3.6.1.2.1.43.11.1.1.9.1.3 the key is name[10] = 9 and name[12] = 3, so the level of
      // supply 3 is found under {9, 3}. The number can be dereferenced because ParseLine has
      // already parsed the same digits.
      if (name.IsBelow(*table) && name.size() == table->size() + 3 &&
          object->second.tag == kTagInteger)
        (*rows)[{name[table->size()], name[table->size() + 2]}] =
            *ParseNumber(line.substr(line.rfind('|') + 1));
    }
  }
}

// The other parser's findings: {table column OID prefix and row} → level.
struct Oracle {
  std::map<std::string, int64_t> levels;  // by the level's OID without its leading dot
  std::optional<int64_t> deviceStatus;
};

std::optional<int64_t> NumberAfter(const std::string& text, size_t from, const std::string& key,
                                   size_t before) {
  // The key is searched with both quotes, so a longer key that merely contains it does not match.
  // A key that starts past `before` counts as absent.
  const size_t at = text.find("\"" + key + "\"", from);
  if (at == std::string::npos || at > before) return {};
  const size_t colon = text.find(':', at);
  size_t end = colon + 1;
  while (end < text.size() && text[end] == ' ') ++end;
  size_t stop = end;
  while (stop < text.size() && (text[stop] == '-' || (text[stop] >= '0' && text[stop] <= '9')))
    ++stop;
  // A value that does not start with a digit or a minus sign, such as null or a quoted string,
  // leaves an empty range, and ParseNumber returns nothing for it.
  return ParseNumber(text.substr(end, stop - end));
}

// Picks the few needed values out of the JSON by text search, without parsing it. A file that
// cannot be opened reads as empty text and gives an empty Oracle, and the comparisons that depend
// on it are then left out.
Oracle LoadOracle(const fs::path& file) {
  std::ifstream in(file);
  // The extra parentheses around the first iterator keep this from being read as a function
  // declaration.
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Oracle oracle;
  // Starts at 1 to step over the outermost brace. Each slice runs from an opening brace to the
  // next closing one, so an object holding others is cut at the end of its first inner one, and
  // that inner one is visited again on its own.
  for (size_t at = text.find('{', 1); at != std::string::npos; at = text.find('{', at + 1)) {
    const size_t end = text.find('}', at);
    if (end == std::string::npos) break;
    const std::string object = text.substr(at, end - at);
    // The leading dot is part of the search text, so the stored name starts after it and matches
    // the dotless OIDs that the test builds.
    if (const size_t oid = object.find("\"supply_oid\": \"."); oid != std::string::npos) {
      const size_t start = oid + std::strlen("\"supply_oid\": \".");
      const std::string name = object.substr(start, object.find('"', start) - start);
      if (auto current = NumberAfter(object, 0, "supply_current", object.size()))
        oracle.levels[name] = *current;
    }
    if (object.find("\"hrDeviceStatus\"") != std::string::npos)
      oracle.deviceStatus = NumberAfter(object, 0, "sensor_current", object.size());
  }
  return oracle;
}

struct Expected {
  uint8_t code = 0;
  std::string why;
};

// A row is a name, a hex code and the reason as the rest of the line; blank lines and those
// starting with # are skipped. A name given twice leaves one entry, which the test's count of rows
// then shows.
std::map<std::string, Expected> LoadExpected() {
  std::ifstream in(fs::path(QV_SOURCE_ROOT) / "tests/readers/net/recordings_expected.txt");
  std::map<std::string, Expected> expected;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string name, code;
    fields >> name >> code;
    Expected row;
    row.code = static_cast<uint8_t>(std::stoul(code, nullptr, 16));
    std::getline(fields, row.why);
    expected[name] = row;
  }
  return expected;
}

// Runs a walk straight against the agent, with no cap but a generous one.
WalkResult WalkAll(FakeAgent& agent, SnmpVersion version, bool* partial) {
  PrinterWalk walk(version);
  int32_t id = 1;
  for (int rounds = 0; !walk.Done() && rounds < 500; ++rounds) {
    Oid names[PrinterWalk::kMaxRequestNames];
    SnmpRequest request;
    request.version = version;
    request.community = agent.community;
    request.names = names;
    request.nameCount =
        walk.NextRequest(names, &request.pduTag, &request.nonRepeaters, &request.maxRepetitions);
    request.requestId = ++id;
    uint8_t buffer[2048];
    const size_t size = EncodeRequest(request, buffer, sizeof buffer);
    const std::vector<uint8_t> answer = agent.Answer(buffer, size);
    SnmpResponse response;
    // An answer that cannot be decoded ends the walk like a failed one. What was read so far is
    // still returned, with `partial` telling the caller how far to rely on it.
    if (!DecodeResponse(answer.data(), answer.size(), &response) ||
        walk.Absorb(response) == AbsorbResult::Failed)
      break;
  }
  // Called on every way out of the loop, after a finished walk too. The test expects `partial` to
  // be false for whole recordings, so Cut must not mark a walk that is already done.
  walk.Cut();
  *partial = walk.Partial();
  return walk.result();
}

// What the reading gives for a level: the percentage when the recording
// gives a level against a capacity, else the word for it.
void ExpectLevel(const char* what, uint32_t row, int64_t level, int64_t capacity, uint8_t percent,
                 const std::optional<int64_t>& oracle, bool zeroIsEmpty) {
  SCOPED_TRACE(std::string(what) + " " + std::to_string(row));
  // A level of 0 with a known capacity belongs here and is an ordinary 0 percent. With 250 of 1000
  // the share is 25, and the other parser may say 24 to 26, which leaves room for different
  // rounding.
  if (level >= 0 && capacity > 0) {
    EXPECT_LE(percent, 100);
    // Compared where the other parser gives one (it has no trays for some).
    if (oracle) {
      EXPECT_NEAR(percent, *oracle, 1) << level << " of " << capacity;
    }
  } else if (level == -3) {
    EXPECT_EQ(percent, kLevelSomeRemaining) << "said in words, never a figure";
  } else if (level == 0 && zeroIsEmpty) {
    // Reached only without a usable capacity. Supplies pass false for zeroIsEmpty, so the same 0
    // must come out as unknown for them.
    EXPECT_EQ(percent, 0) << "a tray at 0 of an unknown capacity is empty";
  } else {
    EXPECT_EQ(percent, kLevelUnknown) << level << " of " << capacity;
  }
}

// What a read of each recording cost before the details were asked.
const std::map<std::string, uint32_t> kRoundTripsBefore = {
    {"printer-01", 2}, {"printer-02", 2}, {"printer-03", 1}, {"printer-04", 2}, {"printer-05", 2},
    {"printer-06", 2}, {"printer-07", 2}, {"printer-08", 2}, {"printer-09", 2}, {"printer-10", 2},
    {"printer-11", 3}, {"printer-12", 3}, {"printer-13", 2}, {"printer-14", 2}, {"printer-15", 2},
    {"printer-16", 2}, {"printer-17", 2}, {"printer-18", 3}, {"printer-19", 3}, {"printer-20", 3},
    {"printer-21", 2}, {"printer-22", 2}, {"printer-23", 2},
};

// Each recording is read in three ways: through the reader with its details, through the reader
// again for the state alone, and by direct walks over v2c and v1 whose answers go to MapAnswer.
// The first two check codes, texts and cost; the last checks raw levels, percentages and the order
// of the record's slots.
TEST(RecordedPrintersTest, EachGetsItsCodeAndEverySupplyItsLevel) {
  const fs::path dir = RecordingsDir();
  if (!fs::is_directory(dir)) GTEST_SKIP() << "the recordings (" << dir << ") are not present";
  const std::map<std::string, Expected> expected = LoadExpected();
  // A fixed count, so that a table that is missing or has lost rows fails here and does not just
  // shrink the test.
  ASSERT_EQ(expected.size(), 23u) << "recordings_expected.txt";
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(dir))
    if (entry.path().extension() == ".snmprec") files.push_back(entry.path());
  // directory_iterator gives no fixed order; sorting keeps the printed summaries and failures in
  // the same order on each run.
  std::sort(files.begin(), files.end());
  ASSERT_EQ(files.size(), expected.size()) << "a recording for each row of the table";

  for (const fs::path& file : files) {
    Recording recording;
    recording.name = file.stem().string();
    SCOPED_TRACE(recording.name);
    const auto row = expected.find(recording.name);
    // Together with the equal counts above, this makes files and table rows match one to one. A
    // fatal failure here leaves the whole test, so later recordings are not tried.
    ASSERT_NE(row, expected.end()) << "not in recordings_expected.txt";
    Load(file, &recording);
    EXPECT_EQ(recording.brokenLines, recording.name == "printer-15" ? 1u : 0u);

    // Through the reader, as a pass reads it: v2c within the read's caps.
    FakeParking parking;
    // The clock, the transport and the reader are made anew for each recording, so neither time
    // nor details kept by the reader carry over from the printer before.
    FakeClock clock{parking};
    FakeTransport transport(clock);
    FakeResolver resolver;
    resolver.names["127.0.1.5"] = Ipv4(127, 0, 1, 5, 0);
    transport.AddAgent(Ipv4(127, 0, 1, 5), &recording.agent);
    FakeRandom random;
    NetworkReader reader(transport, resolver, clock, random);
    uint8_t record[kStatusRecordSize] = {};
    ASSERT_TRUE(reader.Read("127.0.1.5", "public", record));
    EXPECT_EQ(record[kStatusCodeOffset], row->second.code) << row->second.why;
    EXPECT_FALSE(reader.lastStats().partial) << "read whole within the caps";
    EXPECT_EQ(record[kReaderFlagsOffset] & kReaderWalkPartial, 0);

    // Everything the recording says of the printer, in its details.
    {
      PrinterDetails details;
      ASSERT_NE(reader.Details("127.0.1.5"), nullptr);
      ASSERT_EQ(DecodeDetails(*reader.Details("127.0.1.5"), details), DetailsError::kNone);
      // Recorded texts can be longer than the details hold, so they are cut to the same limit
      // before they are compared.
      const auto cut = [](const std::string& text) { return text.substr(0, kMaxDetailsText); };
      const auto holds = [&](const std::vector<std::string>& texts, const std::string& text) {
        return std::find(texts.begin(), texts.end(), cut(text)) != texts.end();
      };
      std::vector<std::string> descriptions, trayNames, mediaNames;
      for (const SupplyDetails& supply : details.supplies)
        descriptions.push_back(supply.description);
      for (const TrayDetails& tray : details.inputs) {
        trayNames.push_back(tray.name);
        mediaNames.push_back(tray.mediaName);
      }
      // Single fields are wrapped in lists of one, so that the loop below treats them like the
      // columns with many rows.
      std::map<std::string, std::vector<std::string>> found = {
          {"supply description", descriptions},
          {"tray name", trayNames},
          {"media name", mediaNames},
          {"serial number", {details.serialNumber}},
          {"sysDescr", {details.systemDescription}},
          {"sysContact", {details.contact}},
          {"sysName", {details.systemName}},
          {"sysLocation", {details.location}},
      };
      std::string summary = recording.name + ":";
      for (const auto& [what, texts] : recording.texts) {
        if (what == "hrDeviceDescr") continue;
        size_t matched = 0;
        for (const std::string& text : texts) {
          EXPECT_TRUE(holds(found[what], text)) << what << " \"" << text << "\"";
          matched += holds(found[what], text);
        }
        summary += " " + what + " " + std::to_string(matched) + "/" + std::to_string(texts.size());
      }
      // The model: the device's description, else the system's.
      const auto model = recording.texts.find("hrDeviceDescr");
      // Descriptions that are present but all empty count as none, and the model must then come
      // from sysDescr.
      const bool hasModel = model != recording.texts.end() &&
                            std::any_of(model->second.begin(), model->second.end(),
                                        [](const std::string& text) { return !text.empty(); });
      if (!hasModel) {
        EXPECT_EQ(details.model, cut(recording.texts["sysDescr"].at(0)))
            << "the model from sysDescr";
      } else {
        // A recording may describe several devices, and any one of their descriptions is accepted
        // as the model.
        EXPECT_TRUE(holds(model->second, details.model)) << details.model;
      }
      summary += std::string(", model from ") + (hasModel ? "hrDeviceDescr" : "sysDescr") +
                 ", supplies " + std::to_string(details.supplies.size()) + ", trays " +
                 std::to_string(details.inputs.size()) + ", bins " +
                 std::to_string(details.outputs.size()) + ", alerts " +
                 std::to_string(details.alerts.size()) + ", panel lines " +
                 std::to_string(details.panelLines.size()) +
                 (details.firmware.empty() ? "" : ", firmware") +
                 (details.lastStart ? ", last start" : "") +
                 (details.pageCount ? ", page count" : "") + ", " +
                 std::to_string(reader.Details("127.0.1.5")->size()) + " bytes";
      std::printf("%s\n", summary.c_str());
    }

    // A pass that asks the state alone costs no more round trips than a
    // read did before the details were asked.
    clock.AdvanceTime(6000);
    ASSERT_TRUE(reader.Read("127.0.1.5", "public", record));
    EXPECT_EQ(record[kStatusCodeOffset], row->second.code);
    // The table is read with at(), which throws for an unknown name: a new recording needs an
    // entry there as well as in recordings_expected.txt.
    EXPECT_LE(reader.lastStats().roundTrips, kRoundTripsBefore.at(recording.name));

    // Every supply and tray, as the mapping reads them, over v2c and v1.
    const Oracle oracle = LoadOracle(dir / (recording.name + ".expected.json"));
    if (oracle.deviceStatus) {
      EXPECT_EQ(record[kReaderDeviceStatusOffset], *oracle.deviceStatus);
    }
    for (SnmpVersion version : {SnmpVersion::V2c, SnmpVersion::V1}) {
      SCOPED_TRACE(version == SnmpVersion::V1 ? "v1" : "v2c");
      bool partial = true;
      // Goes to the agent directly, past the reader and its caps, and asks for all columns, so
      // every recorded row can be checked, not only those that fit in the record.
      const WalkResult answer = WalkAll(recording.agent, version, &partial);
      EXPECT_FALSE(partial);
      uint8_t again[kStatusRecordSize] = {};
      PrinterReading reading;
      MapAnswer(answer, again, &reading);
      EXPECT_EQ(again[kStatusCodeOffset], row->second.code);

      std::map<uint32_t, const SupplyReading*> supplies;
      // Holds pointers into reading.supplies, so the reading must stay unchanged while the map is
      // in use.
      for (const SupplyReading& supply : reading.supplies) supplies[supply.row] = &supply;
      for (const auto& [key, level] : recording.supplies) {
        if (key.first != 9) continue;  // prtMarkerSuppliesLevel
        const auto ours = supplies.find(key.second);
        ASSERT_NE(ours, supplies.end()) << "supply " << key.second << " not read";
        const SupplyReading& supply = *ours->second;
        EXPECT_EQ(supply.level, level) << "the raw level kept";
        // Column 8 of the same row holds the capacity. A recording may lack it, and then only the
        // level is compared here.
        const auto capacity = recording.supplies.find({8, key.second});
        if (capacity != recording.supplies.end()) {
          EXPECT_EQ(supply.capacity, capacity->second) << "the raw capacity kept";
        }
        if (const auto type = recording.supplies.find({5, key.second});
            type != recording.supplies.end()) {
          EXPECT_EQ(supply.type, type->second);
        }
        // Rebuilds the level's OID as the other parser writes it, with device index 1: supply 3 is
        // 1.3.6.1.2.1.43.11.1.1.9.1.3. A row it does not list is passed on as nullopt, and its
        // percentage is checked for range only.
        const auto theirs =
            oracle.levels.find("1.3.6.1.2.1.43.11.1.1.9.1." + std::to_string(key.second));
        ExpectLevel(
            "supply", key.second, supply.level, supply.capacity, supply.percent,
            theirs == oracle.levels.end() ? std::nullopt : std::optional<int64_t>(theirs->second),
            false);
      }
      // The loop above shows that every recorded supply was read; equal counts show that no row
      // was made up or read twice.
      size_t supplyRows = 0;
      for (const auto& entry : recording.supplies) supplyRows += entry.first.first == 9;
      EXPECT_EQ(reading.supplies.size(), supplyRows);

      // The record's slots hold every marking agent first (as many as fit),
      // in index order: recording 07 has its two black toners past eight
      // other rows.
      std::vector<const SupplyReading*> agents;
      for (const SupplyReading& supply : reading.supplies)
        if (supply.kind == mib::Subject::MarkingAgent) agents.push_back(&supply);
      const size_t slots = std::min<size_t>(agents.size(), kReaderMaxSupplies);
      // At least, not exactly: slots left over after the marking agents may hold supplies of other
      // kinds.
      ASSERT_GE(again[kReaderSupplyCountOffset], slots);
      for (size_t slot = 0; slot < slots; ++slot) {
        // Slots lie one after another, kReaderSupplySize bytes each. Byte 1 is the colour and byte
        // 2 the percentage, so a change to that layout must be made here too.
        const uint8_t* at = again + kReaderSuppliesOffset + slot * kReaderSupplySize;
        EXPECT_EQ(at[1], agents[slot]->colour) << "slot " << slot;
        EXPECT_EQ(at[2], agents[slot]->percent) << "slot " << slot;
      }
      if (recording.name == "printer-07") {
        size_t blackToners = 0;
        for (size_t slot = 0; slot < again[kReaderSupplyCountOffset]; ++slot) {
          const uint8_t* at = again + kReaderSuppliesOffset + slot * kReaderSupplySize;
          blackToners += at[0] == 3 && at[1] == kColourBlack;
        }
        EXPECT_EQ(blackToners, 2u) << "both black toners kept";
      }

      std::map<uint32_t, const TrayReading*> trays;
      // Trays are checked like the supplies, from column 10 of their own table, except that a 0
      // without a known capacity means empty, hence the true passed to ExpectLevel.
      for (const TrayReading& tray : reading.trays) trays[tray.row] = &tray;
      for (const auto& [key, level] : recording.inputs) {
        if (key.first != 10) continue;  // prtInputCurrentLevel
        const auto ours = trays.find(key.second);
        ASSERT_NE(ours, trays.end()) << "tray " << key.second << " not read";
        const TrayReading& tray = *ours->second;
        EXPECT_EQ(tray.level, level);
        const auto theirs =
            oracle.levels.find("1.3.6.1.2.1.43.8.2.1.10.1." + std::to_string(key.second));
        ExpectLevel(
            "tray", key.second, tray.level, tray.capacity, tray.percent,
            theirs == oracle.levels.end() ? std::nullopt : std::optional<int64_t>(theirs->second),
            true);
      }
    }
  }
}

}  // namespace
}  // namespace qv::net
