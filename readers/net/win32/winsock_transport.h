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
  void CloseReplaced(uint8_t family) override;

 private:
  struct Sockets {
    ScopedSocket inUse;
    std::deque<ScopedSocket> replaced;  // oldest first
  };
  Sockets& SocketsOf(uint8_t family) { return family == 6 ? m_sockets6 : m_sockets4; }
  ScopedSocket Open(uint8_t family);
  uintptr_t Socket(uint8_t family);
  bool m_started = false;
  // Closed before Winsock is cleaned up.
  Sockets m_sockets4;
  Sockets m_sockets6;
};

// Literals at once; a name is looked up on a thread of its own, waited for
// at most the time given. A lookup that outlasts its wait goes on, and the
// next read of the same name takes its result.
class WinsockResolver : public NameResolver {
 public:
  bool Resolve(std::string_view host, uint32_t timeoutMs, NetAddress* address) override;
  struct Lookup;

 private:
  std::map<std::string, std::shared_ptr<Lookup>, std::less<>> m_pending;
};

}  // namespace qv::net
