#include "channels/community_channel.h"

#include <cstring>

#include "common/registry_paths.h"

#ifndef QV_DEFAULT_COMMUNITY_NAME
#error "QV_DEFAULT_COMMUNITY_NAME comes from the build (CMake cache variable of that name)"
#endif

namespace qv {

namespace {

constexpr int32_t kBufferNibbles = static_cast<int32_t>(kCommunityBufferBytes) * 2;

// The name used whenever no valid stored one can be read. A credential:
// read here only, never logged or shown.
constexpr char kDefaultCommunityName[] = QV_DEFAULT_COMMUNITY_NAME;
static_assert(sizeof(kDefaultCommunityName) <= kCommunityNameBytes,
              "the default community name must fit the name buffer");

// Always false: the stored name was not taken.
bool CopyDefault(char (&name)[kCommunityNameBytes]) {
  std::memcpy(name, kDefaultCommunityName, sizeof kDefaultCommunityName);
  return false;
}

}  // namespace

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

bool WriteCommunityName(Registry& registry, const uint8_t (&buffer)[kCommunityBufferBytes]) {
  char16_t text[kCommunityNameMaxChars + 1];
  uint32_t length = 0;
  while (length < kCommunityBufferBytes && buffer[length] != 0) {
    if (length == kCommunityNameMaxChars) return false;  // too long: dropped whole
    text[length] = buffer[length];
    ++length;
  }
  if (length == kCommunityBufferBytes) return false;  // no end in the buffer
  text[length] = 0;
  ScopedKey key(registry);
  if (registry.OpenKey(HkeyLocalMachine(), kProductKeyPath, kKeyWrite, key.put()) != kSuccess)
    return false;
  return registry.WriteString(key.get(), kCommunityNameValue, text) == kSuccess;
}

bool LoadCommunityName(Registry& registry, char (&name)[kCommunityNameBytes]) {
  ScopedKey key(registry);
  if (registry.OpenKey(HkeyLocalMachine(), kProductKeyPath, kKeyRead, key.put()) != kSuccess)
    return CopyDefault(name);
  uint8_t data[kCommunityNameValueBytes];
  uint32_t type = kRegNone;
  uint32_t size = sizeof data;
  if (registry.QueryValue(key.get(), kCommunityNameValue, &type, data, &size) != kSuccess)
    return CopyDefault(name);
  key.reset();
  if ((type != kRegSz && type != kRegExpandSz) || size % 2 != 0 || size > sizeof data)
    return CopyDefault(name);
  const uint32_t chars = size / 2;
  auto charAt = [&data](uint32_t i) {
    char16_t c;
    std::memcpy(&c, data + 2 * i, sizeof c);
    return c;
  };
  if (chars != 0 && charAt(chars - 1) != 0) return CopyDefault(name);
  char result[kCommunityNameBytes] = {};
  for (uint32_t i = 0; i + 1 < chars; ++i) {
    const char16_t c = charAt(i);
    if (c == 0) break;
    if (c > 0xFF) return CopyDefault(name);  // no 8-bit form
    result[i] = static_cast<char>(c);
  }
  std::memcpy(name, result, sizeof result);
  return true;
}

void CommunityChannel::Accept(uint32_t code) {
  if (AssembleCommunityCode(m_buffer, m_nibbles, code)) (void)Store();  // failures are silent
}

bool CommunityChannel::Store() { return WriteCommunityName(m_registry, m_buffer); }

void CommunityChannel::Read(char (&name)[kCommunityNameBytes]) const {
  m_lastReadStored.store(LoadCommunityName(m_registry, name));
}

}  // namespace qv
