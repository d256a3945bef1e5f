#pragma once
// What the network reader needs from the system besides the platform's
// clock: UDP sockets per address family, a name resolver with a bounded
// wait and the system's cryptographic generator. The Windows module gives
// Winsock and BCrypt behind them; the native tests give doubles.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qv::net {

struct NetAddress {
  uint8_t family = 0;  // 4 or 6; 0 is no address
  uint8_t bytes[16] = {};
  uint32_t scopeId = 0;  // IPv6 only
  uint16_t port = 0;

  bool operator==(const NetAddress& other) const;
};

enum class Received {
  Datagram,   // one datagram, *size bytes, from *from
  Oversized,  // a datagram larger than the buffer came from *from; it is dropped
  TimedOut,   // nothing arrived before the wait ended
  Discarded,  // something was taken off the socket that is no datagram to look at
              // (an earlier send refused, a sender of no family we speak);
              // more may be queued behind it
  Failed,     // the socket failed
};

// Per address family, one socket in use, which Send sends from (opened at
// first use), and the sockets it replaced, kept open for late answers. Only
// Wake may be called from another thread than the one that uses the rest.
class DatagramTransport {
 public:
  virtual ~DatagramTransport() = default;
  // Sends one datagram to the address; false when it could not be sent.
  virtual bool Send(const NetAddress& to, const uint8_t* data, size_t size) = 0;
  // Waits at most timeoutMs for one datagram on any open socket of that
  // family (0: of either family).
  virtual Received Receive(uint8_t family, uint32_t timeoutMs, uint8_t* buffer, size_t capacity,
                           size_t* size, NetAddress* from) = 0;
  // Opens a fresh socket for the family, so that what is sent from now on
  // leaves from a new source port. The socket it replaces stays open; of
  // the replaced ones at most keepReplaced stay, the oldest closed first.
  // False, with the sockets as they were, when no socket could be opened.
  virtual bool Renew(uint8_t family, size_t keepReplaced) = 0;
  // Closes the replaced sockets of the family but the keep newest; what
  // was queued on them is lost.
  virtual void CloseReplaced(uint8_t family, size_t keep = 0) = 0;
  // Waits at most timeoutMs until a datagram is queued on an open socket
  // of either family or Wake is called; takes nothing.
  virtual void Wait(uint32_t timeoutMs) = 0;
  // From any thread: ends the Wait in progress, or else the next one, at
  // once.
  virtual void Wake() = 0;
};

// The system's cryptographic generator: request ids that no device can
// foretell from the ones it was sent.
class RandomSource {
 public:
  virtual ~RandomSource() = default;
  // Fills size bytes; false when the generator failed.
  virtual bool Fill(uint8_t* data, size_t size) = 0;
};

enum class Resolution {
  Resolved,  // *address holds it
  Pending,   // a lookup is under way: ask again later
  Failed,    // it does not resolve
};

class NameResolver {
 public:
  virtual ~NameResolver() = default;
  // An IPv4 or IPv6 literal at once; a host name is looked up in the
  // background, and the calls that follow tell when it is done. Never
  // waits.
  virtual Resolution Resolve(std::string_view host, NetAddress* address) = 0;
};

}  // namespace qv::net
