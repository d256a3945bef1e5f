#pragma once
// The network reader's system side on Windows: UDP over Winsock (one socket
// per address family, opened on first use and kept), host names looked up
// with a bounded wait, and the clocks.
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "readers/net/net_transport.h"

namespace qv::net {

class WinsockTransport : public DatagramTransport {
 public:
  WinsockTransport();
  ~WinsockTransport() override;
  WinsockTransport(const WinsockTransport&) = delete;
  WinsockTransport& operator=(const WinsockTransport&) = delete;

  bool Send(const NetAddress& to, const uint8_t* data, size_t size) override;
  Received Receive(uint8_t family, uint32_t timeoutMs, uint8_t* buffer, size_t capacity,
                   size_t* size, NetAddress* from) override;

 private:
  uintptr_t Socket(uint8_t family);
  bool m_started = false;
  uintptr_t m_socket4;
  uintptr_t m_socket6;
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

class WindowsClock : public ReaderClock {
 public:
  uint64_t NowMs() override;
  uint32_t UnixTime() override;
};

}  // namespace qv::net
