// "qvctl status" and "qvctl status --json" side by side over the same odd
// values of the status database: each value is in both, with its type and
// size, both say the same of it, and both escape the same characters (the
// JSON parsed by a strict reader, which must get back what was meant).
#include <gtest/gtest.h>

#include <cstring>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "common/reader_record_layout.h"
#include "common/registry_paths.h"
#include "common/text.h"
#include "tests/support/world.h"
#include "tools/qvctl/qvctl.h"

namespace qv {
namespace {

// A record of our readers with the given model bytes (cut or padded to
// the model's room, so a case may leave out the terminator).
std::vector<uint8_t> ReaderRecordWithModel(const std::string& model) {
  std::vector<uint8_t> r(kStatusRecordSize, 0);
  r[0] = kReaderMarker[0];
  r[1] = kReaderMarker[1];
  r[kReaderVersionOffset] = kReaderLayoutVersion;
  r[kReaderSourceOffset] = static_cast<uint8_t>(ReaderSource::Network);
  r[kReaderFlagsOffset] = kReaderModelReported;
  r[kStatusCodeOffset] = kCodeReady;
  std::memcpy(r.data() + kReaderModelOffset, model.data(),
              std::min(model.size(), size_t{kReaderModelSize}));
  return r;
}

std::string Times(const std::string& text, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += text;
  return out;
}

// The characters both views must never write raw, as UTF-8.
std::vector<std::string> RawEscapedCharacters() {
  std::vector<std::string> out;
  for (char32_t c : {0x1Bu, 0x07u, 0x00u, 0x85u, 0x9Bu, 0x2028u, 0x2029u, 0x202Au, 0x202Bu,
                     0x202Cu, 0x202Du, 0x202Eu, 0x2066u, 0x2067u, 0x2068u, 0x2069u, 0x200Eu,
                     0x200Fu}) {
    EXPECT_TRUE(IsShownEscaped(c)) << std::hex << static_cast<uint32_t>(c);
    std::u16string one(1, static_cast<char16_t>(c));
    out.push_back(c == 0 ? std::string(1, '\0') : WideToUtf8(one));
  }
  return out;
}

// The text view's row for the value shown as shownName: from the name to
// the line's end, with the detail lines below it.
std::string RowOf(const std::string& out, const std::string& shownName) {
  const size_t at = out.find("\n" + shownName + " ");
  if (at == std::string::npos) return "";
  size_t end = out.find('\n', at + 1);
  while (end != std::string::npos && out.compare(end + 1, 4, "    ") == 0)
    end = out.find('\n', end + 1);
  return out.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
}

// A member of a JSON object as text; "<none>" when absent or not text.
std::string TextOf(const nlohmann::json& object, const char* key) {
  return object.is_object() && object.contains(key) && object[key].is_string()
             ? object[key].get<std::string>()
             : "<none>";
}

TEST(QvctlViews, TextAndJsonSaySameOfEveryOddValue) {
  struct Case {
    const char* what;
    std::u16string name;
    uint32_t type;
    std::vector<uint8_t> data;
    std::string shownName;  // as the text view writes it
    std::string jsonName;   // what a JSON reader gets
    std::optional<std::string> problem;  // nullopt: a record
    std::optional<std::string> model = std::nullopt;  // a reader record's model as both show it
    std::string textModel = {};  // ... and as the text view writes it
  };
  const std::vector<uint8_t> plain(kStatusRecordSize, 0);
  const std::string eAcute = "\xC3\xA9";
  const Case cases[] = {
      {"a record", u"Office", kRegBinary, plain, "Office", "Office", std::nullopt},
      {"text of a record's size", u"Text", kRegSz, plain, "Text", "Text",
       "unexpected type (REG_SZ, 108 bytes)"},
      {"one byte over", u"Over", kRegBinary, std::vector<uint8_t>(109, 1), "Over", "Over",
       "unexpected size (109 bytes)"},
      {"far over", u"Far", kRegBinary, std::vector<uint8_t>(4000, 1), "Far", "Far",
       "unexpected size (4000 bytes)"},
      {"text far over", u"Long text", kRegSz, std::vector<uint8_t>(300, 'a'), "Long text",
       "Long text", "unexpected type (REG_SZ, 300 bytes)"},
      {"short", u"Short", kRegBinary, {1, 2, 3}, "Short", "Short", "unexpected size (3 bytes)"},
      {"a number", u"Number", kRegDword, {1, 0, 0, 0}, "Number", "Number",
       "unexpected type (REG_DWORD, 4 bytes)"},
      {"nothing", u"None", kRegNone, {}, "None", "None", "unexpected type (REG_NONE, 0 bytes)"},
      {"direction controls in the name", u"Desk \u202E21\u202C \u2066x\u2069 \u200E\u200F", kRegBinary,
       plain, "Desk \\u202E21\\u202C \\u2066x\\u2069 \\u200E\\u200F",
       "Desk \xE2\x80\xAE" "21\xE2\x80\xAC \xE2\x81\xA6x\xE2\x81\xA9 \xE2\x80\x8E\xE2\x80\x8F",
       std::nullopt},
      {"controls in the name", u"Bell\u0007\u001B[2J\u0085", kRegBinary, plain,
       "Bell\\x07\\x1B[2J\\x85", "Bell\x07\x1B[2J\xC2\x85", std::nullopt},
      {"NUL inside the name", std::u16string(u"Two\0Names", 9), kRegBinary, plain,
       "Two\\x00Names", std::string("Two\0Names", 9), std::nullopt},
      {"a lone surrogate in the name", std::u16string(u"Lone \xD800", 6), kRegBinary, plain,
       "Lone \\uD800", "Lone \\uD800", std::nullopt},
      {"a wrong type and a name to escape", u"Odd\u202E", kRegSz, {'x', 0}, "Odd\\u202E",
       "Odd\xE2\x80\xAE", "unexpected type (REG_SZ, 2 bytes)"},
      {"a UTF-8 model", u"Utf8", kRegBinary, ReaderRecordWithModel("Imprimante " + eAcute),
       "Utf8", "Utf8", std::nullopt, "Imprimante " + eAcute, "Imprimante " + eAcute},
      {"a UTF-8 model filling its room", u"Full", kRegBinary,
       ReaderRecordWithModel(Times(eAcute, 15) + "x"), "Full", "Full", std::nullopt,
       Times(eAcute, 15) + "x", Times(eAcute, 15) + "x"},
      {"a model cut inside a character: ISO 8859-1", u"Cut", kRegBinary,
       ReaderRecordWithModel(Times(eAcute, 15) + "\xC3"), "Cut", "Cut", std::nullopt,
       Times("\xC3\x83\xC2\xA9", 15) + "\xC3\x83", Times("\xC3\x83\xC2\xA9", 15) + "\xC3\x83"},
      {"a model that is not UTF-8: ISO 8859-1", u"Latin", kRegBinary,
       ReaderRecordWithModel("Drucker \xFC"), "Latin", "Latin", std::nullopt,
       "Drucker \xC3\xBC", "Drucker \xC3\xBC"},
      {"a model with a direction override", u"Bidi", kRegBinary,
       ReaderRecordWithModel("abc\xE2\x80\xAE" "dcba"), "Bidi", "Bidi", std::nullopt,
       "abc\xE2\x80\xAE" "dcba", "abc\\u202Edcba"},
      {"a model with a NUL inside", u"Nul", kRegBinary,
       ReaderRecordWithModel(std::string("Quenvar\0hidden", 14)), "Nul", "Nul", std::nullopt,
       "Quenvar", "Quenvar"},
      {"a model with an escape sequence", u"Esc", kRegBinary,
       ReaderRecordWithModel("Evil\x1B[2J"), "Esc", "Esc", std::nullopt, "Evil\x1B[2J",
       "Evil\\x1B[2J"},
  };
  const std::vector<std::string> raw = RawEscapedCharacters();

  // One case; a failed assertion ends that case alone.
  const auto check = [&](const Case& c) {
    World world;
    world.fake.registry.SetValueAt(HkeyLocalMachine(), kStatusDatabasePath, c.name, c.type,
                                   c.data.data(), c.data.size());
    ASSERT_EQ(QvctlMain(world.platform, {u"status"}), kQvctlOk);
    const std::string text = world.fake.console.Stdout();
    ASSERT_EQ(QvctlMain(world.platform, {u"status", u"--json"}), kQvctlOk);
    const std::string json = world.fake.console.Stdout().substr(text.size());

    // Neither view writes a character of the escaping rule raw.
    for (const std::string& r : raw) {
      EXPECT_EQ(text.find(r), std::string::npos) << text;
      EXPECT_EQ(json.find(r), std::string::npos) << json;
    }

    const std::string row = RowOf(text, c.shownName);
    ASSERT_FALSE(row.empty()) << text;
    nlohmann::json parsed;
    ASSERT_NO_THROW(parsed = nlohmann::json::parse(json)) << json;
    ASSERT_TRUE(parsed["printers"].is_array()) << json;
    ASSERT_EQ(parsed["printers"].size(), 1u) << "every value, once: " << json;
    const nlohmann::json& entry = parsed["printers"][0];
    EXPECT_EQ(TextOf(entry, "name"), c.jsonName);
    EXPECT_EQ(TextOf(entry, "type"), RegistryTypeName(c.type)) << json;
    ASSERT_TRUE(entry.contains("size") && entry["size"].is_number()) << json;
    EXPECT_EQ(entry["size"].get<size_t>(), c.data.size());

    if (c.problem) {
      EXPECT_NE(row.find(*c.problem), std::string::npos) << row;
      EXPECT_EQ(TextOf(entry, "problem"), *c.problem) << json;
      EXPECT_TRUE(entry.contains("record") && entry["record"].is_null()) << json;
    } else {
      EXPECT_TRUE(entry.contains("problem") && entry["problem"].is_null()) << json;
      ASSERT_TRUE(entry["record"].is_object()) << json;
      ASSERT_TRUE(entry["record"]["code"].is_number()) << json;
      EXPECT_EQ(entry["record"]["code"].get<int>(), c.data[kStatusCodeOffset]);
      char hex[8];
      std::snprintf(hex, sizeof hex, "0x%02X", c.data[kStatusCodeOffset]);
      EXPECT_NE(row.find(hex), std::string::npos) << row;
    }
    EXPECT_EQ(row.find('\n'), std::string::npos) << "one line per printer: " << row;
    if (c.model) {
      EXPECT_EQ(TextOf(entry["record"], "model"), *c.model);
      const size_t before = world.fake.console.Stdout().size();
      ASSERT_EQ(QvctlMain(world.platform, {u"status", c.name}), kQvctlOk);
      const std::string one = world.fake.console.Stdout().substr(before);
      EXPECT_NE(one.find("\n    " + c.textModel + ", "), std::string::npos) << one;
    }
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    check(c);
  }
}

}  // namespace
}  // namespace qv
