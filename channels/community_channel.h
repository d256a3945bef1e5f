#pragma once
// The community-name channel: the user-interface program sends the SNMP
// community name as user-defined control codes (common/community_name_wire.h);
// the service assembles it, stores it in "CommunityName" of the product key,
// and each poll pass reads it back, with a built-in default.
#include <atomic>
#include <cstdint>

#include "common/community_name_wire.h"
#include "platform/registry.h"

namespace qv {

// The stored value holds the 31 characters and the terminator in UTF-16.
inline constexpr uint32_t kCommunityNameValueBytes = kCommunityNameBytes * 2;

// Writes the name in buffer (up to its first zero byte) to "CommunityName"
// as REG_SZ. A name longer than kCommunityNameMaxChars is dropped whole, and
// the stored name stays as it was. False when nothing was written.
bool WriteCommunityName(Registry& registry, const uint8_t (&buffer)[kCommunityBufferBytes]);

// The 8-bit name from "CommunityName", or the built-in default when the
// value is missing, malformed, or holds a character above 255. True when
// the stored name was taken. product: the product key, opened with read
// access by the caller (a null key: the default); the other form opens it.
bool LoadCommunityName(Registry& registry, RegKey product, char (&name)[kCommunityNameBytes]);
bool LoadCommunityName(Registry& registry, char (&name)[kCommunityNameBytes]);

// The channel as the service holds it: the assembly buffer of the name that
// is arriving, its store, and the read for each pass.
class CommunityChannel {
 public:
  explicit CommunityChannel(Registry& registry) : m_registry(registry) {}
  CommunityChannel(const CommunityChannel&) = delete;
  CommunityChannel& operator=(const CommunityChannel&) = delete;

  // One user-defined control code; a name that it completes is stored.
  void Accept(uint32_t code);
  // Discards a name of which only a part has arrived.
  void Reset() { m_nibbles = 0; }
  // Stores the assembled name; false when nothing was written.
  bool Store();
  // The name for the network reader, terminator included, from the
  // product key the pass holds (a null key: the default); the other form
  // opens the key for this read alone.
  void Read(RegKey product, char (&name)[kCommunityNameBytes]) const;
  void Read(char (&name)[kCommunityNameBytes]) const;
  // Whether the last Read took the stored name (false: the default, or no
  // read yet). Safe from any thread.
  bool LastReadWasStored() const { return m_lastReadStored.load(); }

 private:
  Registry& m_registry;
  uint8_t m_buffer[kCommunityBufferBytes] = {};
  int32_t m_nibbles = 0;
  mutable std::atomic<bool> m_lastReadStored{false};
};

}  // namespace qv
