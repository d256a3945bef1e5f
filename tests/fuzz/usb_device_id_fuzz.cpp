// The USB printer's device ID, as outside data. The first byte picks how
// the rest is used:
//   even: the rest is the ID as the device sent it (length bytes first),
//         parsed, and read through the USB reader with the double: the
//         record is ours, and its model is the parsed one, cut to fit
//         (before a UTF-8 character that would not fit whole);
//   odd:  pairs built from the rest, written with their escapes and the
//         right length: the parse finds the first "MDL", else the first
//         "MODEL", exactly.
#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "common/reader_record_layout.h"
#include "readers/usb/device_id.h"
#include "tests/readers/usb/fake_usb_devices.h"
#include "readers/usb/usb_reader.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using namespace qv;
using namespace qv::readers::usb;

void CheckReceived(const uint8_t* data, size_t size) {
  DeviceIdFields fields;
  const DeviceIdResult result = ParseDeviceId(data, size, fields);
  if (result == DeviceIdResult::Parsed) {
    FUZZ_CHECK(fields.model.size() <= size && fields.manufacturer.size() <= size,
               "nothing parsed is larger than what arrived");
    FUZZ_CHECK(fields.model.find('\0') == std::string::npos, "a model holds no NUL");
    FUZZ_CHECK(fields.hasModel || fields.model.empty(), "no model key, no model");
  }

  FakeParking parking;
  FakeClock clock{parking};
  FakeUsbPrinterDevices devices{clock};
  UsbReader reader{devices, clock};
  FakeUsbDevice& device = devices.Add(u"\\\\?\\usb#fuzz", u"USB", 1);
  device.deviceId.assign(data, data + size);
  std::array<uint8_t, kStatusRecordSize> record;
  record.fill(0xA5);
  FUZZ_CHECK(reader.ReadStatus(u"USB001", record.data()), "a device that answers is read");
  FUZZ_CHECK(IsReaderRecord(record.data(), record.size()), "the record is ours");
  FUZZ_CHECK(record[kStatusCodeOffset] == kCodeReady, "the code comes from the status byte");

  // The reader takes at most its buffer's worth of the ID.
  DeviceIdFields taken;
  std::string parsed;
  if (ParseDeviceId(data, std::min(size, kDeviceIdCapacity), taken) == DeviceIdResult::Parsed &&
      taken.hasModel)
    parsed = taken.model;
  const char* model = reinterpret_cast<const char*>(record.data() + kReaderModelOffset);
  const std::string kept(model, strnlen(model, kReaderModelSize));
  const size_t room = kReaderModelSize - 1;
  const size_t whole = std::min(parsed.size(), room);
  FUZZ_CHECK(parsed.compare(0, kept.size(), kept) == 0 && kept.size() <= whole,
             "the record's model is the start of the parsed one, within its room");
  if (kept.size() < whole) {
    // Shorter than the room only to keep a character whole: what was left
    // out begins with a UTF-8 lead byte whose sequence would not have fit.
    const auto lead = static_cast<uint8_t>(parsed[kept.size()]);
    const size_t length = (lead & 0xE0) == 0xC0   ? 2
                          : (lead & 0xF0) == 0xE0 ? 3
                          : (lead & 0xF8) == 0xF0 ? 4
                                                  : 0;
    FUZZ_CHECK(length > 0 && kept.size() + length > room && room - kept.size() < 4,
               "a model is cut short only before a character that does not fit");
    for (size_t i = kept.size() + 1; i <= room && i < parsed.size(); ++i)
      FUZZ_CHECK((static_cast<uint8_t>(parsed[i]) & 0xC0) == 0x80,
                 "what a short cut leaves out of the room is that character's own bytes");
  }
  const bool reported = (record[kReaderFlagsOffset] & kReaderModelReported) != 0;
  FUZZ_CHECK(reported == !kept.empty(), "the model is reported exactly when one is kept");
  FUZZ_CHECK(!parsed.empty() || kept.empty(), "no model, none kept");
  for (size_t i = kept.size(); i < kReaderModelSize; ++i)
    FUZZ_CHECK(model[i] == '\0', "the model is NUL-padded");
}

std::string Escape(const std::string& text, std::string_view special) {
  std::string out;
  for (char c : text) {
    if (c == '\\' || special.find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

void CheckBuilt(FuzzedDataProvider& in) {
  static const char* const kKeys[] = {"MDL", "MODEL", "mdl", "Model", "MFG", "CMD", "CLS", "DES"};
  std::string text;
  bool hasMdl = false, hasModel = false;
  std::string mdl, model;
  const size_t pairs = in.ConsumeIntegralInRange<size_t>(0, 12);
  for (size_t i = 0; i < pairs && in.remaining_bytes() > 0; ++i) {
    const std::string key = kKeys[in.ConsumeIntegralInRange<size_t>(0, 7)];
    std::string value = in.ConsumeRandomLengthString(64);
    value.erase(std::remove(value.begin(), value.end(), '\0'), value.end());
    text += Escape(key, ":;");
    text += ':';
    text += Escape(value, ";");
    if (i + 1 < pairs || in.ConsumeBool()) text += ';';
    std::string upper = key;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (upper == "MDL" && !hasMdl) hasMdl = true, mdl = value;
    if (upper == "MODEL" && !hasModel) hasModel = true, model = value;
  }
  if (text.size() + 2 > 0xFFFF) return;
  const std::vector<uint8_t> bytes = DeviceIdBytes(text);
  DeviceIdFields fields;
  FUZZ_CHECK(ParseDeviceId(bytes.data(), bytes.size(), fields) == DeviceIdResult::Parsed,
             "a well-formed ID parses");
  FUZZ_CHECK(fields.hasModel == (hasMdl || hasModel), "a model key gives a model");
  FUZZ_CHECK(fields.model == (hasMdl ? mdl : model), "the first MDL, else the first MODEL");
  // The same ID cut short no longer matches its length.
  if (!bytes.empty())
    FUZZ_CHECK(ParseDeviceId(bytes.data(), bytes.size() - 1, fields) != DeviceIdResult::Parsed,
               "a cut ID is refused");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  if ((data[0] & 1) == 0) {
    CheckReceived(data + 1, size - 1);
  } else {
    FuzzedDataProvider in(data + 1, size - 1);
    CheckBuilt(in);
  }
  return 0;
}
