#pragma once
// The SNMP community name as it travels to the status service: user-defined
// service control codes, four bits each. A code of 0xF0-0xFF resets the
// assembly; a code of 0xB0-0xBF carries its low four bits, the low half of
// each byte first; the name's 8-bit characters (ISO 8859-1) end with a zero
// byte. Any other code is ignored by the assembly.
#include <cstdint>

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

}  // namespace qv
