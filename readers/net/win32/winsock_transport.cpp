#include "readers/net/win32/winsock_transport.h"

#include <windows.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

namespace qv::net {
namespace {

// Lookups still running at once, at most; past that a name fails at once.
constexpr size_t kMaxPendingLookups = 8;

int SocketFamily(uint8_t family) { return family == 6 ? AF_INET6 : AF_INET; }

// Returns the length that sendto needs for the family. The storage is zeroed first so that fields
// not set here, such as the IPv6 flow information, go out as zero. Any family other than 4 is
// written as IPv6.
size_t ToSockaddr(const NetAddress& address, sockaddr_storage* out) {
  std::memset(out, 0, sizeof *out);
  if (address.family == 4) {
    auto* in = reinterpret_cast<sockaddr_in*>(out);
    in->sin_family = AF_INET;
    in->sin_port = htons(address.port);
    std::memcpy(&in->sin_addr, address.bytes, 4);
    return sizeof *in;
  }
  auto* in6 = reinterpret_cast<sockaddr_in6*>(out);
  in6->sin6_family = AF_INET6;
  in6->sin6_port = htons(address.port);
  std::memcpy(&in6->sin6_addr, address.bytes, 16);
  in6->sin6_scope_id = address.scopeId;
  return sizeof *in6;
}

// The reverse of ToSockaddr. The size is checked before the cast so that a short address is not
// read past its end, and *out is written only on success.
bool FromSockaddr(const sockaddr* in, size_t size, NetAddress* out) {
  NetAddress address;
  if (in->sa_family == AF_INET && size >= sizeof(sockaddr_in)) {
    const auto* in4 = reinterpret_cast<const sockaddr_in*>(in);
    address.family = 4;
    address.port = ntohs(in4->sin_port);
    std::memcpy(address.bytes, &in4->sin_addr, 4);
  } else if (in->sa_family == AF_INET6 && size >= sizeof(sockaddr_in6)) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(in);
    address.family = 6;
    address.port = ntohs(in6->sin6_port);
    address.scopeId = in6->sin6_scope_id;
    std::memcpy(address.bytes, &in6->sin6_addr, 16);
  } else {
    return false;
  }
  *out = address;
  return true;
}

// The address of a host in the OEM code page (as the port monitor gives
// it), literal or name, looked up for real.
bool LookUp(const std::string& host, bool numericOnly, NetAddress* out) {
  wchar_t wide[512];
  // The length is passed explicitly, so no terminator is converted; the limit of 511 leaves room
  // for the one added below. An empty host, or one that needs more room, yields 0 and fails.
  const int length =
      MultiByteToWideChar(CP_OEMCP, 0, host.data(), static_cast<int>(host.size()), wide, 511);
  if (length <= 0) return false;
  wide[length] = L'\0';
  ADDRINFOW hints = {};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_DGRAM;
  hints.ai_protocol = IPPROTO_UDP;
  // With AI_NUMERICHOST a name is refused without a network query, which lets Resolve try this on
  // the caller's thread.
  hints.ai_flags = numericOnly ? AI_NUMERICHOST : 0;
  ADDRINFOW* found = nullptr;
  if (GetAddrInfoW(wide, nullptr, &hints, &found) != 0 || !found) return false;
  bool ok = false;
  // The first entry that converts wins, in the order the system returned them.
  for (ADDRINFOW* at = found; at && !ok; at = at->ai_next) {
    ok = at->ai_addr && FromSockaddr(at->ai_addr, at->ai_addrlen, out);
  }
  FreeAddrInfoW(found);
  return ok;
}

}  // namespace

// Shared by the worker thread and the resolver through a shared_ptr, so whichever lets go last
// frees it. The mutex guards the other fields; ok and address mean something only once finished is
// true.
struct WinsockResolver::Lookup {
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  bool ok = false;
  NetAddress address;
};

static_assert(SocketTraits::Null() == INVALID_SOCKET);

void SocketTraits::Close(Handle socket) { (void)closesocket(socket); }

WinsockTransport::WinsockTransport() {
  WSADATA data;
  m_started = WSAStartup(MAKEWORD(2, 2), &data) == 0;
  if (!m_started) return;
  m_wake.reset(socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP));
  sockaddr_in self = {};
  self.sin_family = AF_INET;
  self.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int size = sizeof self;
  if (!m_wake || bind(m_wake.get(), reinterpret_cast<sockaddr*>(&self), sizeof self) != 0 ||
      getsockname(m_wake.get(), reinterpret_cast<sockaddr*>(&self), &size) != 0) {
    m_wake.reset();
    return;
  }
  m_wakePort = ntohs(self.sin_port);
}

WinsockTransport::~WinsockTransport() {
  m_sockets4 = {};
  m_sockets6 = {};
  m_wake.reset();
  if (m_started) WSACleanup();
}

ScopedSocket WinsockTransport::Open(uint8_t family) {
  ScopedSocket opened;
  if (!m_started) return opened;
  opened.reset(socket(SocketFamily(family), SOCK_DGRAM, IPPROTO_UDP));
  if (!opened) return opened;
  // An ICMP "port unreachable" must not turn into an error of the next
  // receive: a closed port is a silent printer.
  DWORD off = 0;
  DWORD returned = 0;
  (void)WSAIoctl(opened.get(), _WSAIOW(IOC_VENDOR, 12), &off, sizeof off, nullptr, 0, &returned,
                 nullptr, nullptr);
  // Room for a round's answers arriving together; the system may give less.
  int buffer = 1 << 20;
  (void)setsockopt(opened.get(), SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&buffer),
                   sizeof buffer);
  // Bound at once to a port of its own: it may be waited on before it has
  // sent anything, which Winsock refuses on an unbound socket.
  sockaddr_storage any;
  NetAddress wildcard;
  wildcard.family = family;
  const size_t length = ToSockaddr(wildcard, &any);
  if (bind(opened.get(), reinterpret_cast<const sockaddr*>(&any), static_cast<int>(length)) != 0)
    opened.reset();
  return opened;
}

uintptr_t WinsockTransport::Socket(uint8_t family) {
  Sockets& sockets = SocketsOf(family);
  if (!sockets.inUse) sockets.inUse = Open(family);
  return sockets.inUse.get();
}

bool WinsockTransport::Renew(uint8_t family, size_t keepReplaced) {
  ScopedSocket fresh = Open(family);
  if (!fresh) return false;
  Sockets& sockets = SocketsOf(family);
  if (sockets.inUse) sockets.replaced.push_back(std::move(sockets.inUse));
  while (sockets.replaced.size() > keepReplaced) sockets.replaced.pop_front();
  sockets.inUse = std::move(fresh);
  return true;
}

void WinsockTransport::CloseReplaced(uint8_t family, size_t keep) {
  std::deque<ScopedSocket>& replaced = SocketsOf(family).replaced;
  while (replaced.size() > keep) replaced.pop_front();
}

void WinsockTransport::FillSet(uint8_t family, void* set, bool withWake) const {
  auto* readable = static_cast<fd_set*>(set);
  FD_ZERO(readable);
  for (const Sockets* sockets : {&m_sockets4, &m_sockets6}) {
    if (family != 0 && sockets != (family == 6 ? &m_sockets6 : &m_sockets4)) continue;
    if (sockets->inUse) FD_SET(sockets->inUse.get(), readable);
    for (const ScopedSocket& replaced : sockets->replaced) FD_SET(replaced.get(), readable);
  }
  if (withWake && m_wake) FD_SET(m_wake.get(), readable);
}

void WinsockTransport::Wait(uint32_t timeoutMs) {
  fd_set readable;
  FillSet(0, &readable, true);
  if (readable.fd_count == 0) {
    Sleep(timeoutMs);
    return;
  }
  timeval wait;
  wait.tv_sec = static_cast<long>(timeoutMs / 1000);
  wait.tv_usec = static_cast<long>((timeoutMs % 1000) * 1000);
  if (select(0, &readable, nullptr, nullptr, &wait) <= 0) return;
  if (m_wake && FD_ISSET(m_wake.get(), &readable)) {
    // Every wake byte queued is taken: one Wait ends for them all.
    char byte[16];
    u_long queued = 0;
    while (ioctlsocket(m_wake.get(), FIONREAD, &queued) == 0 && queued > 0 &&
           recv(m_wake.get(), byte, sizeof byte, 0) > 0) {
    }
  }
}

void WinsockTransport::Wake() {
  if (!m_wake) return;
  sockaddr_in self = {};
  self.sin_family = AF_INET;
  self.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  self.sin_port = htons(m_wakePort);
  const char byte = 1;
  (void)sendto(m_wake.get(), &byte, 1, 0, reinterpret_cast<const sockaddr*>(&self), sizeof self);
}

bool WinsockTransport::Send(const NetAddress& to, const uint8_t* data, size_t size) {
  const uintptr_t s = Socket(to.family);
  if (s == INVALID_SOCKET) return false;
  sockaddr_storage address;
  const size_t length = ToSockaddr(to, &address);
  return sendto(s, reinterpret_cast<const char*>(data), static_cast<int>(size), 0,
                reinterpret_cast<const sockaddr*>(&address),
                static_cast<int>(length)) == static_cast<int>(size);
}

Received WinsockTransport::Receive(uint8_t family, uint32_t timeoutMs, uint8_t* buffer,
                                   size_t capacity, size_t* size, NetAddress* from) {
  if (family != 0 && Socket(family) == INVALID_SOCKET) return Received::Failed;
  fd_set readable;
  FillSet(family, &readable, false);
  if (readable.fd_count == 0) return Received::TimedOut;  // nothing sent yet
  timeval wait;
  wait.tv_sec = static_cast<long>(timeoutMs / 1000);
  wait.tv_usec = static_cast<long>((timeoutMs % 1000) * 1000);
  const int ready = select(0, &readable, nullptr, nullptr, &wait);
  if (ready == 0) return Received::TimedOut;
  if (ready < 0) return Received::Failed;
  const uintptr_t s = readable.fd_array[0];
  sockaddr_storage sender;
  int senderSize = sizeof sender;
  const int got = recvfrom(s, reinterpret_cast<char*>(buffer), static_cast<int>(capacity), 0,
                           reinterpret_cast<sockaddr*>(&sender), &senderSize);
  if (got < 0) {
    const int error = WSAGetLastError();
    if (error == WSAEMSGSIZE) {
      return FromSockaddr(reinterpret_cast<sockaddr*>(&sender), senderSize, from)
                 ? Received::Oversized
                 : Received::Discarded;
    }
    // Left over from an earlier send to a closed port: nothing arrived.
    if (error == WSAECONNRESET) return Received::Discarded;
    return Received::Failed;
  }
  if (!FromSockaddr(reinterpret_cast<sockaddr*>(&sender), senderSize, from)) {
    *from = NetAddress{};  // a sender of no family we speak: dropped by the reader
  }
  *size = static_cast<size_t>(got);
  return Received::Datagram;
}

Resolution WinsockResolver::Resolve(std::string_view host, NetAddress* address) {
  const std::string name(host);
  if (LookUp(name, true, address)) return Resolution::Resolved;
  std::shared_ptr<Lookup> lookup;
  if (const auto it = m_pending.find(name); it != m_pending.end()) {
    lookup = it->second;
  } else {
    if (m_pending.size() >= kMaxPendingLookups) return Resolution::Failed;
    // The lookup's thread runs this module's code and may outlast the
    // call: the module stays loaded until the process ends.
    HMODULE self = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                            reinterpret_cast<LPCWSTR>(&LookUp), &self))
      return Resolution::Failed;
    lookup = std::make_shared<Lookup>();
    std::thread worker([lookup, name] {
      NetAddress found;
      const bool ok = LookUp(name, false, &found);
      std::lock_guard<std::mutex> lock(lookup->mutex);
      lookup->ok = ok;
      lookup->address = found;
      lookup->finished = true;
      lookup->done.notify_all();
    });
    worker.detach();
    m_pending.emplace(name, lookup);
    return Resolution::Pending;
  }
  std::unique_lock<std::mutex> lock(lookup->mutex);
  if (!lookup->finished) return Resolution::Pending;
  const bool ok = lookup->ok;
  const NetAddress found = lookup->address;
  lock.unlock();
  m_pending.erase(name);
  if (!ok) return Resolution::Failed;
  *address = found;
  return Resolution::Resolved;
}

}  // namespace qv::net
