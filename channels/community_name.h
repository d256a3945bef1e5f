#pragma once
// The community-name channel: the user-interface program sends the SNMP
// community name as user-defined control codes, four bits per code; the
// service assembles it, stores it in "CommunityName" of the product key, and
// each poll pass reads it back, with a built-in default.
#include <cstdint>

#include "platform/registry.h"

namespace qv {

inline constexpr uint32_t kCommunityBufferBytes = 44;
// The longest name the store keeps and the read accepts: 31 characters and
// the terminator in 64 bytes of UTF-16.
inline constexpr uint32_t kCommunityNameMaxChars = 31;
inline constexpr uint32_t kCommunityNameValueBytes = (kCommunityNameMaxChars + 1) * 2;

// One step of the assembly: 0xF0-0xFF reset, 0xB0-0xBF carry four bits
// (low half of a byte first), anything else is ignored. True when a zero
// byte has just been completed: the name is whole and nibbles is back at 0.
// Codes that arrive once the buffer is full go on being counted in its last
// byte, so the end of an over-long name is still found and nothing is
// written outside the buffer.
bool AssembleCommunityCode(uint8_t (&buffer)[kCommunityBufferBytes], int32_t& nibbles,
                           uint32_t code);

// Writes the name in buffer (up to its first zero byte) to "CommunityName"
// as REG_SZ. A name longer than kCommunityNameMaxChars is dropped whole, and
// the stored name stays as it was. False when nothing was written.
bool WriteCommunityName(Registry& registry, const uint8_t (&buffer)[kCommunityBufferBytes]);

// The 8-bit name from "CommunityName", or the built-in default when the
// value is missing, malformed, or holds a character above 255.
void LoadCommunityName(Registry& registry, char (&name)[32]);

}  // namespace qv
