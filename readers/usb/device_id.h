#pragma once
// The IEEE 1284 device ID that a USB printer answers to the class request
// GET_DEVICE_ID: a two-byte big-endian length that counts itself, then
// "KEY:value;" pairs of 8-bit text. A backslash takes the next character
// literally (so "\;", "\:" and "\\" stand in keys and values). Keys are
// compared without regard to ASCII case and without the blanks around them;
// the model is the value of "MDL", or of "MODEL" when there is no "MDL".
//
// The ID comes from the device: the length is checked against what
// arrived, every byte is read through a bounds check, and the parser keeps
// nothing larger than the input.
#include <cstddef>
#include <cstdint>
#include <string>

namespace qv::readers::usb {

enum class DeviceIdResult {
  Parsed,
  TooShort,        // fewer than the two length bytes arrived, or a length below 2
  LengthMismatch,  // the length counts more bytes than arrived (a cut ID)
  Malformed,       // a pair without its colon, an empty key, a dangling backslash
};

struct DeviceIdFields {
  bool hasModel = false;
  std::string model;  // unescaped, as sent
  bool hasManufacturer = false;
  std::string manufacturer;  // "MFG" or "MANUFACTURER"
  bool hasSerialNumber = false;
  std::string serialNumber;  // "SN", else "SERIALNUMBER", else "SERN"
};

// Bytes past the length are ignored; a NUL before it ends the text. fields
// is only written when the result is Parsed.
DeviceIdResult ParseDeviceId(const uint8_t* bytes, size_t size, DeviceIdFields& fields);

const char* DeviceIdResultName(DeviceIdResult result);

}  // namespace qv::readers::usb
