/*
 * Writes and reads record fields octet by octet, so the result does not depend on the host's byte
 * order or alignment. StartReaderRecord has to come first because it zeroes the whole record;
 * PutModel then adds its text and flag on top.
 */
#include "readers/common/reader_record.h"

#include <cstring>

namespace qv::readers {

void StartReaderRecord(uint8_t* record, ReaderSource source, uint32_t readTime) {
  // The caller's buffer must hold at least kStatusRecordSize bytes.
  std::memset(record, 0, kStatusRecordSize);
  record[kReaderMarkerOffset] = kReaderMarker[0];
  record[kReaderMarkerOffset + 1] = kReaderMarker[1];
  record[kReaderVersionOffset] = kReaderLayoutVersion;
  record[kReaderSourceOffset] = static_cast<uint8_t>(source);
  PutLittleEndian32(record + kReaderTimeOffset, readTime);
  PutLittleEndian32(record + kReaderPageCountOffset, kReaderUnknownCount);
}

void PutLittleEndian16(uint8_t* at, uint16_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
}

void PutLittleEndian32(uint8_t* at, uint32_t value) {
  // 0x12345678 is stored as 78 56 34 12.
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint16_t GetLittleEndian16(const uint8_t* at) {
  return static_cast<uint16_t>(at[0] | (at[1] << 8));
}

uint32_t GetLittleEndian32(const uint8_t* at) {
  // Each octet is widened before the shift, so a high octet never reaches the sign bit of an int.
  return static_cast<uint32_t>(at[0]) | (static_cast<uint32_t>(at[1]) << 8) |
         (static_cast<uint32_t>(at[2]) << 16) | (static_cast<uint32_t>(at[3]) << 24);
}

void PutModel(uint8_t* record, std::string_view model) {
  uint8_t* out = record + kReaderModelOffset;
  std::memset(out, 0, kReaderModelSize);
  size_t length = 0;
  // Stopping one short of kReaderModelSize keeps the last octet zero as the terminator.
  while (length < model.size() && length + 1 < kReaderModelSize && model[length] != '\0') {
    out[length] = static_cast<uint8_t>(model[length]);
    ++length;
  }
  if (length > 0) record[kReaderFlagsOffset] |= kReaderModelReported;
}

}  // namespace qv::readers
