#pragma once
// The network reader's system side on Windows: UDP over Winsock (per
// address family a socket in use, opened on first use, and the few it
// replaced, still taking answers), host names looked up with a bounded
// wait.
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>

#include "platform/scoped_handle.h"
#include "readers/net/net_transport.h"

namespace qv::net {

// A Winsock socket (SOCKET, with INVALID_SOCKET as "no socket").
struct SocketTraits {
  using Handle = uintptr_t;
  static constexpr Handle Null() { return ~uintptr_t{0}; }
  static void Close(Handle socket);
};
using ScopedSocket = ScopedHandle<SocketTraits>;

class WinsockTransport : public DatagramTransport {
 public:
  WinsockTransport();
  ~WinsockTransport() override;
  WinsockTransport(const WinsockTransport&) = delete;
  WinsockTransport& operator=(const WinsockTransport&) = delete;

  bool Send(const NetAddress& to, const uint8_t* data, size_t size) override;
  Received Receive(uint8_t family, uint32_t timeoutMs, uint8_t* buffer, size_t capacity,
                   size_t* size, NetAddress* from) override;
  bool Renew(uint8_t family, size_t keepReplaced) override;
  void CloseReplaced(uint8_t family, size_t keep) override;
  void Wait(uint32_t timeoutMs) override;
  void Wake() override;

 private:
  struct Sockets {
    ScopedSocket inUse;
    std::deque<ScopedSocket> replaced;  // oldest first
  };
  Sockets& SocketsOf(uint8_t family) { return family == 6 ? m_sockets6 : m_sockets4; }
  ScopedSocket Open(uint8_t family);
  uintptr_t Socket(uint8_t family);
  // Every open socket of the family (0: of both), and the wake socket, in
  // a select set.
  void FillSet(uint8_t family, void* set, bool withWake) const;
  bool m_started = false;
  // A loopback socket that Wake sends one byte to, so that a Wait on
  // another thread ends.
  ScopedSocket m_wake;
  uint16_t m_wakePort = 0;
  // Closed before Winsock is cleaned up.
  Sockets m_sockets4;
  Sockets m_sockets6;
};

// Literals at once; a name is looked up on a thread of its own, and the
// calls that follow for the same name take its result once it is done.
class WinsockResolver : public NameResolver {
 public:
  Resolution Resolve(std::string_view host, NetAddress* address) override;
  struct Lookup;

 private:
  std::map<std::string, std::shared_ptr<Lookup>, std::less<>> m_pending;
};

}  // namespace qv::net
