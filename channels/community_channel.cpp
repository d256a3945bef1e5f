/*
 * Carries the community name from control codes to the registry and back. Accept gathers codes in
 * the channel's buffer and, once the assembler reports a complete name, Store writes it as a
 * string value. Read goes the other way on each call, so a newly stored name is picked up without
 * a restart. A failed read yields the built-in default, and an atomic flag records which of the
 * two was given.
 */
#include "channels/community_channel.h"

#include <cstring>

#include "common/registry_paths.h"

#ifndef QV_DEFAULT_COMMUNITY_NAME
#error "QV_DEFAULT_COMMUNITY_NAME comes from the build (CMake cache variable of that name)"
#endif

namespace qv {

namespace {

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

bool WriteCommunityName(Registry& registry, const uint8_t (&buffer)[kCommunityBufferBytes]) {
  char16_t text[kCommunityNameMaxChars + 1];
  uint32_t length = 0;
  while (length < kCommunityBufferBytes && buffer[length] != 0) {
    // Tested before the write, so text always keeps one element for the terminator.
    if (length == kCommunityNameMaxChars) return false;  // too long: dropped whole
    // Each byte widens to the UTF-16 unit of equal value (0xE9 becomes 0x00E9), which loading
    // narrows back.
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
  return LoadCommunityName(registry, key.get(), name);
}

bool LoadCommunityName(Registry& registry, RegKey product, char (&name)[kCommunityNameBytes]) {
  if (!product) return CopyDefault(name);
  uint8_t data[kCommunityNameValueBytes];
  uint32_t type = kRegNone;
  uint32_t size = sizeof data;
  if (registry.QueryValue(product, kCommunityNameValue, &type, data, &size) != kSuccess)
    return CopyDefault(name);
  if ((type != kRegSz && type != kRegExpandSz) || size % 2 != 0 || size > sizeof data)
    return CopyDefault(name);
  const uint32_t chars = size / 2;
  // Copies the unit out because a byte array need not be aligned for char16_t.
  auto charAt = [&data](uint32_t i) {
    char16_t c;
    std::memcpy(&c, data + 2 * i, sizeof c);
    return c;
  };
  // "public" takes 14 bytes, so chars is 7 and unit 6 must be zero. With no data, chars - 1 would
  // wrap, hence the first test; the result is then an empty name that counts as stored.
  if (chars != 0 && charAt(chars - 1) != 0) return CopyDefault(name);
  // Filled apart from name, so a character refused midway leaves no partial name there; the zero
  // fill supplies the terminator.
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

void CommunityChannel::Read(RegKey product, char (&name)[kCommunityNameBytes]) const {
  m_lastReadStored.store(LoadCommunityName(m_registry, product, name));
}

}  // namespace qv
