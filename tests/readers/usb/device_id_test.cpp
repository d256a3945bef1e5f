/*
 * Checks ParseDeviceId against device IDs built byte by byte: which of several competing keys
 * gives the model, the maker and the serial number, how escapes, blanks and letter case are
 * treated, and which failure a bad ID gets. DeviceIdBytes puts a correct length before the text,
 * while Raw takes the leading bytes as the case gives them. The tables are walked row by row, with
 * the row's name or ID in the message to trace a failure.
 */
#include "readers/usb/device_id.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/readers/usb/fake_usb_devices.h"

namespace qv::readers::usb {
namespace {

// hasModel and model are compared after a successful parse alone; rows that expect a failure hold
// false and an empty string there to complete the row.
struct ParseCase {
  const char* name;
  std::vector<uint8_t> bytes;
  DeviceIdResult result;
  bool hasModel;
  std::string model;
};

// Takes the head as given, so the length can disagree with the text. {0x00, 0x08} before
// "MFG:Q;MDL:beyond;" claims eight bytes, two for the length and six for "MFG:Q;", which leaves
// the MDL pair outside.
std::vector<uint8_t> Raw(std::initializer_list<uint8_t> head, std::string_view text) {
  std::vector<uint8_t> bytes(head);
  bytes.insert(bytes.end(), text.begin(), text.end());
  return bytes;
}

// The NUL is appended as a character, since a string_view made from a literal would end at it. The
// length covers what follows too: 6 + 1 + 10 characters and two length bytes make 19, so it is the
// NUL that hides the MDL pair, not the length.
std::vector<uint8_t> WithNul(std::string_view before, std::string_view after) {
  std::string text(before);
  text += '\0';
  text += after;
  return DeviceIdBytes(text);
}

TEST(DeviceIdTest, ParsesTheModelOrSaysWhyNot) {
  // In the escape row the bytes sent are A\;B\:C\\D, as the C++ literal doubles the backslashes.
  // Blanks around a key are dropped but those in a value stay, hence "x y ".
  const ParseCase cases[] = {
      {"plain ID", DeviceIdBytes("MFG:Quenvar;CMD:PCL,PJL;MDL:Brightmoor 5120;CLS:PRINTER;"),
       DeviceIdResult::Parsed, true, "Brightmoor 5120"},
      {"MODEL when there is no MDL", DeviceIdBytes("MANUFACTURER:Quenvar;MODEL:Lindwell 7260N;"),
       DeviceIdResult::Parsed, true, "Lindwell 7260N"},
      {"MDL wins over an earlier MODEL", DeviceIdBytes("MODEL:long name;MDL:short;"),
       DeviceIdResult::Parsed, true, "short"},
      {"the first MDL counts", DeviceIdBytes("MDL:first;MDL:second;"), DeviceIdResult::Parsed, true,
       "first"},
      {"escapes in a value", DeviceIdBytes("MDL:A\\;B\\:C\\\\D;CLS:PRINTER;"),
       DeviceIdResult::Parsed, true, "A;B:C\\D"},
      {"an escaped key", DeviceIdBytes("M\\DL:escaped key;"), DeviceIdResult::Parsed, true,
       "escaped key"},
      {"an escaped semicolon in another key does not end it",
       DeviceIdBytes("DES:x\\;MDL:not a key;MDL:real;"), DeviceIdResult::Parsed, true, "real"},
      {"a colon inside a value", DeviceIdBytes("DES:Quenvar: the printer;MDL:Q1;"),
       DeviceIdResult::Parsed, true, "Q1"},
      {"keys in lower case, blanks around them", DeviceIdBytes("mfg:Q; mdl :x y ;"),
       DeviceIdResult::Parsed, true, "x y "},
      {"no terminator after the last pair", DeviceIdBytes("CLS:PRINTER;MDL:Last"),
       DeviceIdResult::Parsed, true, "Last"},
      {"an empty model", DeviceIdBytes("MDL:;"), DeviceIdResult::Parsed, true, ""},
      {"no model key", DeviceIdBytes("MFG:Quenvar;CLS:PRINTER;"), DeviceIdResult::Parsed, false,
       ""},
      {"MDL only as part of a key", DeviceIdBytes("XMDL:no;MDLX:no;"), DeviceIdResult::Parsed,
       false, ""},
      {"empty text", DeviceIdBytes(""), DeviceIdResult::Parsed, false, ""},
      {"empty pairs and line end", DeviceIdBytes(";;MDL:x;\r\n"), DeviceIdResult::Parsed, true,
       "x"},
      {"a NUL ends the text", WithNul("MFG:Q;", "MDL:after;"), DeviceIdResult::Parsed, false, ""},
      {"bytes past the length are not read", Raw({0x00, 0x08}, "MFG:Q;MDL:beyond;"),
       DeviceIdResult::Parsed, false, ""},
      {"length counts more than arrived", Raw({0x00, 0x40}, "MDL:cut;"),
       DeviceIdResult::LengthMismatch, false, ""},
      {"length little-endian by mistake", Raw({0x0A, 0x00}, "MDL:x;"),
       DeviceIdResult::LengthMismatch, false, ""},
      {"length below its own two bytes", Raw({0x00, 0x01}, "MDL:x;"), DeviceIdResult::TooShort,
       false, ""},
      {"one byte", {0x00}, DeviceIdResult::TooShort, false, ""},
      {"nothing", {}, DeviceIdResult::TooShort, false, ""},
      {"a pair without its colon", DeviceIdBytes("MDL:x;garbage;"), DeviceIdResult::Malformed,
       false, ""},
      {"an empty key", DeviceIdBytes(":x;MDL:y;"), DeviceIdResult::Malformed, false, ""},
      {"a blank key", DeviceIdBytes("  :x;"), DeviceIdResult::Malformed, false, ""},
      {"a dangling backslash in a value", DeviceIdBytes("MDL:x\\"), DeviceIdResult::Malformed,
       false, ""},
      {"a dangling backslash in a key", DeviceIdBytes("MDL:x;CL\\"), DeviceIdResult::Malformed,
       false, ""},
  };
  for (const ParseCase& c : cases) {
    DeviceIdFields fields;
    // The marker serves both outcomes: a failed parse must leave it, and a parse that finds no
    // model must replace it with an empty string.
    fields.model = "untouched";
    const DeviceIdResult result = ParseDeviceId(c.bytes.data(), c.bytes.size(), fields);
    EXPECT_EQ(DeviceIdResultName(result), std::string(DeviceIdResultName(c.result))) << c.name;
    if (result != DeviceIdResult::Parsed) {
      EXPECT_EQ(fields.model, "untouched") << c.name << ": a failed parse leaves fields alone";
      continue;
    }
    EXPECT_EQ(fields.hasModel, c.hasModel) << c.name;
    EXPECT_EQ(fields.model, c.model) << c.name;
  }
}

// MFG is preferred although MANUFACTURER comes first in the ID, as MDL is over MODEL.
TEST(DeviceIdTest, ManufacturerFromMfgOrManufacturer) {
  DeviceIdFields fields;
  std::vector<uint8_t> id = DeviceIdBytes("MANUFACTURER:Long;MFG:Short;MDL:x;");
  ASSERT_EQ(ParseDeviceId(id.data(), id.size(), fields), DeviceIdResult::Parsed);
  EXPECT_TRUE(fields.hasManufacturer);
  EXPECT_EQ(fields.manufacturer, "Short");
}

// The first two rows list the keys in the reverse of their preference, so position cannot explain
// the result. An empty SN still counts as present, and SNX does not match SN.
TEST(DeviceIdTest, SerialNumberFromSnElseSerialNumberElseSern) {
  const struct {
    const char* id;
    bool has;
    const char* serial;
  } kCases[] = {
      {"MDL:x;SERN:C;SERIALNUMBER:B;SN:A;", true, "A"},
      {"MDL:x;SERN:C;SERIALNUMBER:B;", true, "B"},
      {"MDL:x; sern :C;", true, "C"},
      {"MDL:x;SN:;", true, ""},
      {"MDL:x;SN:first;SN:second;", true, "first"},
      {"MDL:x;SNX:no;", false, ""},
      {"MDL:x;", false, ""},
  };
  for (const auto& c : kCases) {
    DeviceIdFields fields;
    std::vector<uint8_t> id = DeviceIdBytes(c.id);
    ASSERT_EQ(ParseDeviceId(id.data(), id.size(), fields), DeviceIdResult::Parsed) << c.id;
    EXPECT_EQ(fields.hasSerialNumber, c.has) << c.id;
    EXPECT_EQ(fields.serialNumber, c.serial) << c.id;
  }
}

TEST(DeviceIdTest, LengthIsReadBigEndianOverTheWholeRange) {
  // A 300-byte ID: the length's high byte matters.
  std::string text = "MDL:big;DES:" + std::string(300 - 2 - 12, 'x');
  // 298 characters and two length bytes make 300, which is 0x012C. The low byte alone would say
  // 44, and the model lies within those 44 bytes too; the cut ID at the end tells the two readings
  // apart.
  std::vector<uint8_t> id = DeviceIdBytes(text);
  ASSERT_EQ(id.size(), 300u);
  EXPECT_EQ(id[0], 0x01);
  EXPECT_EQ(id[1], 0x2C);
  DeviceIdFields fields;
  ASSERT_EQ(ParseDeviceId(id.data(), id.size(), fields), DeviceIdResult::Parsed);
  EXPECT_EQ(fields.model, "big");
  // The same ID cut by one byte no longer matches its length.
  EXPECT_EQ(ParseDeviceId(id.data(), id.size() - 1, fields), DeviceIdResult::LengthMismatch);
}

}  // namespace
}  // namespace qv::readers::usb
