#pragma once
// The SNMP community name as it travels to the status service: user-defined
// service control codes, four bits each. A code of 0xF0-0xFF resets the
// assembly; a code of 0xB0-0xBF carries its low four bits, the low half of
// each byte first; the name's 8-bit characters (ISO 8859-1) end with a zero
// byte. Any other code is ignored by the assembly.
#include <cstdint>
#include <string_view>
#include <vector>

namespace qv {

// The high four bits of a code tell its group.
inline constexpr uint32_t kCommunityCodeGroupMask = 0xF0;
inline constexpr uint32_t kCommunityResetCodes = 0xF0;
inline constexpr uint32_t kCommunityNibbleCodes = 0xB0;
inline constexpr uint32_t kCommunityNibbleMask = 0x0F;

// The longest name that is stored and read: 31 characters.
inline constexpr uint32_t kCommunityNameMaxChars = 31;
// The 8-bit name with its terminator.
inline constexpr uint32_t kCommunityNameBytes = kCommunityNameMaxChars + 1;
// The service's assembly buffer: a longer name is received whole, and then
// dropped.
inline constexpr uint32_t kCommunityBufferBytes = 44;

// The sender's side: a reset, then each byte low four bits first, then the
// zero byte. False (and *codes untouched) when the name is longer than
// kCommunityNameMaxChars or holds a NUL or a character above 255.
bool EncodeCommunityName(std::u16string_view name, std::vector<uint32_t>* codes);

// The receiver's side, one code at a time: a reset code starts over, a
// nibble code carries four bits (low half of a byte first), anything else
// is ignored. True when a zero byte has just been completed: the name is
// whole (in buffer, up to its first zero byte) and nibbles is back at 0.
// Codes that arrive once the buffer is full go on being counted in its last
// byte, so the end of an over-long name is still found and nothing is
// written outside the buffer.
bool AssembleCommunityCode(uint8_t (&buffer)[kCommunityBufferBytes], int32_t& nibbles,
                           uint32_t code);

}  // namespace qv
