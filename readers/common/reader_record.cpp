/*
 * Fills the parts of a status record that both readers write alike: the header, little-endian
 * integers and the model text. StartReaderRecord has to come first, because it clears the whole
 * record, flags included; PutModel afterwards adds its own bit to the flags byte and leaves the
 * other bits alone.
 */
#include "readers/common/reader_record.h"

#include <algorithm>
#include <cstring>

namespace qv::readers {

void StartReaderRecord(uint8_t* record, ReaderSource source, uint32_t readTime) {
  std::memset(record, 0, kStatusRecordSize);
  record[kReaderMarkerOffset] = kReaderMarker[0];
  record[kReaderMarkerOffset + 1] = kReaderMarker[1];
  record[kReaderVersionOffset] = kReaderLayoutVersion;
  record[kReaderSourceOffset] = static_cast<uint8_t>(source);
  PutLittleEndian32(record + kReaderTimeOffset, readTime);
  // The page count starts as unknown, since the 0 left by the clearing would read as a real count.
  PutLittleEndian32(record + kReaderPageCountOffset, kReaderUnknownCount);
}

void PutLittleEndian16(uint8_t* at, uint16_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
}

void PutLittleEndian32(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint16_t GetLittleEndian16(const uint8_t* at) {
  return static_cast<uint16_t>(at[0] | (at[1] << 8));
}

uint32_t GetLittleEndian32(const uint8_t* at) {
  return static_cast<uint32_t>(at[0]) | (static_cast<uint32_t>(at[1]) << 8) |
         (static_cast<uint32_t>(at[2]) << 16) | (static_cast<uint32_t>(at[3]) << 24);
}

namespace {

// Where text cut after `length` bytes ends: before a UTF-8 character that
// the cut would split, else at `length` (text that is not UTF-8 is cut
// byte by byte).
size_t CharacterBoundary(std::string_view text, size_t length) {
  auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  // A cut is harmless unless the first byte left out is a continuation byte (10xxxxxx). For C3 A9
  // cut after 1 byte, A9 is one; the lead C3 announces 2 bytes, more than the 1 kept, so the cut
  // moves back to 0.
  if (length >= text.size() || (byte(length) & 0xC0) != 0x80) return length;
  // The lead byte is at most three bytes back.
  for (size_t back = 1; back <= 3 && back <= length; ++back) {
    const uint8_t lead = byte(length - back);
    if ((lead & 0xC0) == 0x80) continue;
    const size_t size = (lead & 0xE0) == 0xC0   ? 2
                        : (lead & 0xF0) == 0xE0 ? 3
                        : (lead & 0xF8) == 0xF0 ? 4
                                                : 0;
    return size > back ? length - back : length;
  }
  return length;
}

}  // namespace

void PutModel(uint8_t* record, std::string_view model) {
  uint8_t* out = record + kReaderModelOffset;
  std::memset(out, 0, kReaderModelSize);
  model = model.substr(0, model.find('\0'));
  // One byte less than the field, so the last byte stays 0 from the clearing and terminates the
  // text.
  const size_t length = CharacterBoundary(model, std::min(model.size(), kReaderModelSize - 1));
  std::memcpy(out, model.data(), length);
  if (length > 0) record[kReaderFlagsOffset] |= kReaderModelReported;
}

}  // namespace qv::readers
