#include "common/community_name_wire.h"

#include <utility>

namespace qv {

namespace {

constexpr int32_t kBufferNibbles = static_cast<int32_t>(kCommunityBufferBytes) * 2;

}  // namespace

bool EncodeCommunityName(std::u16string_view name, std::vector<uint32_t>* codes) {
  if (name.size() > kCommunityNameMaxChars) return false;
  for (char16_t c : name)
    if (c > 0xFF || c == 0) return false;
  std::vector<uint32_t> out{kCommunityResetCodes};
  auto send = [&out](uint8_t byte) {
    out.push_back(kCommunityNibbleCodes | (byte & kCommunityNibbleMask));
    out.push_back(kCommunityNibbleCodes | (byte >> 4));
  };
  for (char16_t c : name) send(static_cast<uint8_t>(c));
  send(0);
  *codes = std::move(out);
  return true;
}

bool AssembleCommunityCode(uint8_t (&buffer)[kCommunityBufferBytes], int32_t& nibbles,
                           uint32_t code) {
  const uint32_t group = code & kCommunityCodeGroupMask;
  if (group == kCommunityResetCodes) {
    nibbles = 0;
    return false;
  }
  if (group != kCommunityNibbleCodes) return false;
  if (nibbles < 0) nibbles = 0;
  // Past the buffer's end the last byte takes every further byte: the name
  // is too long to be kept anyway, but its zero byte must still end it.
  const int32_t n = nibbles < kBufferNibbles ? nibbles : kBufferNibbles - 2 + (nibbles & 1);
  uint8_t& byte = buffer[n / 2];
  const uint8_t bits = static_cast<uint8_t>(code & kCommunityNibbleMask);
  byte = (n % 2 == 0) ? static_cast<uint8_t>((byte & 0xF0) | bits)
                      : static_cast<uint8_t>((byte & 0x0F) | (bits << 4));
  nibbles = n + 1;
  if (nibbles % 2 == 0 && byte == 0) {
    nibbles = 0;
    return true;
  }
  return false;
}

}  // namespace qv
