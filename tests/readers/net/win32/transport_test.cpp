// The module's system side for real: the generator's bytes, and sockets
// renewed for every read (a new source port each time, the replaced ones
// still taking answers until they are closed), against a UDP socket of the
// test's own on the loopback.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "readers/net/win32/system_random.h"
#include "readers/net/win32/winsock_transport.h"

namespace qv::net {
namespace {

TEST(SystemRandomWin32, FillsFreshBytes) {
  SystemRandom random;
  uint8_t first[32] = {}, second[32] = {};
  ASSERT_TRUE(random.Fill(first, sizeof first));
  ASSERT_TRUE(random.Fill(second, sizeof second));
  EXPECT_NE(std::memcmp(first, second, sizeof first), 0);
  const uint8_t zeros[32] = {};
  EXPECT_NE(std::memcmp(first, zeros, sizeof first), 0);
}

// A UDP socket on 127.0.0.1 that stands for a printer.
class Peer {
 public:
  Peer() {
    m_socket = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    sockaddr_in any = {};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    (void)bind(m_socket, reinterpret_cast<sockaddr*>(&any), sizeof any);
    int size = sizeof any;
    (void)getsockname(m_socket, reinterpret_cast<sockaddr*>(&any), &size);
    m_port = ntohs(any.sin_port);
    DWORD waitMs = 2000;
    (void)setsockopt(m_socket, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&waitMs),
                     sizeof waitMs);
  }
  ~Peer() { closesocket(m_socket); }
  NetAddress address() const {
    NetAddress a;
    a.family = 4;
    a.bytes[0] = 127;
    a.bytes[3] = 1;
    a.port = m_port;
    return a;
  }
  // The source port of the next datagram that arrives; 0 when none does.
  uint16_t ReceiveFrom() {
    char buffer[64];
    sockaddr_in from = {};
    int size = sizeof from;
    const int got =
        recvfrom(m_socket, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &size);
    if (got < 0) return 0;
    return ntohs(from.sin_port);
  }
  void SendTo(uint16_t port, const char* text) {
    sockaddr_in to = {};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(port);
    (void)sendto(m_socket, text, static_cast<int>(std::strlen(text)), 0,
                 reinterpret_cast<sockaddr*>(&to), sizeof to);
  }

 private:
  SOCKET m_socket;
  uint16_t m_port = 0;
};

// What the transport takes within waitMs: the text, or "" when nothing.
std::string Taken(WinsockTransport& transport, uint32_t waitMs) {
  uint8_t buffer[64];
  size_t size = 0;
  NetAddress from;
  if (transport.Receive(4, waitMs, buffer, sizeof buffer, &size, &from) != Received::Datagram)
    return "";
  return std::string(reinterpret_cast<char*>(buffer), size);
}

TEST(WinsockTransportWin32, EachRenewalSendsFromANewPortAndKeepsTheReplacedForAWhile) {
  WinsockTransport transport;
  Peer peer;
  const uint8_t ask[] = {1};
  std::vector<uint16_t> ports;
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(transport.Renew(4, 2));
    ASSERT_TRUE(transport.Send(peer.address(), ask, sizeof ask));
    ports.push_back(peer.ReceiveFrom());
    ASSERT_NE(ports.back(), 0);
    for (int j = 0; j < i; ++j) EXPECT_NE(ports[j], ports.back()) << i << " " << j;
  }
  // In use and the two it replaced take answers; the oldest is closed.
  peer.SendTo(ports[0], "oldest");
  peer.SendTo(ports[1], "replaced");
  peer.SendTo(ports[3], "in use");
  std::vector<std::string> taken;
  for (std::string text; !(text = Taken(transport, 300)).empty();) taken.push_back(text);
  std::sort(taken.begin(), taken.end());
  EXPECT_EQ(taken, (std::vector<std::string>{"in use", "replaced"}));

  transport.CloseReplaced(4, 0);
  peer.SendTo(ports[2], "closed");
  peer.SendTo(ports[3], "still in use");
  EXPECT_EQ(Taken(transport, 300), "still in use");
  EXPECT_EQ(Taken(transport, 100), "");
}

// Waiting on both families at once, as the module's thread does: a Wait
// ends when an answer is queued or when another thread wakes it, and a
// Receive for either family takes what came.
TEST(WinsockTransportWin32, WaitEndsOnAnAnswerOrAWakeAndEitherFamilyIsTaken) {
  WinsockTransport transport;
  Peer peer;
  const uint8_t ask[] = {1};
  ASSERT_TRUE(transport.Send(peer.address(), ask, sizeof ask));
  const uint16_t port = peer.ReceiveFrom();
  ASSERT_NE(port, 0);

  ULONGLONG start = GetTickCount64();
  transport.Wait(200);
  EXPECT_GE(GetTickCount64() - start + 20, 200u) << "nothing came: the whole wait";

  peer.SendTo(port, "answer");
  start = GetTickCount64();
  transport.Wait(2000);
  EXPECT_LT(GetTickCount64() - start, 1000u) << "ended by the answer";
  uint8_t buffer[64];
  size_t size = 0;
  NetAddress from;
  ASSERT_EQ(transport.Receive(0, 0, buffer, sizeof buffer, &size, &from), Received::Datagram);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), size), "answer");
  EXPECT_EQ(from.port, peer.address().port);
  EXPECT_EQ(transport.Receive(0, 0, buffer, sizeof buffer, &size, &from), Received::TimedOut);

  std::thread waker([&transport] {
    Sleep(100);
    transport.Wake();
  });
  start = GetTickCount64();
  transport.Wait(3000);
  EXPECT_LT(GetTickCount64() - start, 1500u) << "ended by the wake";
  waker.join();
  transport.Wake();
  start = GetTickCount64();
  transport.Wait(3000);
  EXPECT_LT(GetTickCount64() - start, 500u) << "a wake before the wait ends it at once";
  start = GetTickCount64();
  transport.Wait(200);
  EXPECT_GE(GetTickCount64() - start + 20, 200u) << "and only that one";
}

}  // namespace
}  // namespace qv::net
