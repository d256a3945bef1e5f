#pragma once
// Doubles for the network reader's tests: an SNMP agent over a table of
// objects (GET, GETNEXT and GETBULK, v1 and v2c, with a binding cap like
// real agents), a datagram transport on a fake clock that carries requests
// to agents and lets a test add, drop, delay or spoil datagrams, with
// sockets as local port numbers (an answer goes to the port its request
// left from, and is lost once that socket is closed), a resolver, a random
// source the test sets, and a clock.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/fake/fake_clock.h"
#include "readers/net/ber.h"
#include "readers/net/net_transport.h"

namespace qv::net::testing {

struct AgentValue {
  uint8_t tag = kTagInteger;
  std::string contents;  // the BER contents octets
};

AgentValue Integer(int64_t value);
AgentValue Text(std::string_view text);
AgentValue Counter(uint32_t value);
AgentValue ObjectId(const Oid& oid);

class FakeAgent {
 public:
  std::string community = "public";
  bool answersV2c = true;
  bool answersV1 = true;
  size_t maxBindings = 64;    // a GETBULK answer holds at most this many
  size_t maxAnswerBytes = 0;  // when set, a longer answer is refused with tooBig

  void Set(const Oid& name, AgentValue value);
  void Remove(const Oid& name);
  // The answer to a request datagram; empty when the agent stays silent.
  std::vector<uint8_t> Answer(const uint8_t* data, size_t size);

  // What the agent was asked, one entry per request: the PDU tag.
  std::vector<uint8_t> requests;

 private:
  struct Binding {
    Oid name;
    AgentValue value;
  };
  std::vector<uint8_t> Encode(int64_t version, int64_t requestId, int64_t errorStatus,
                              int64_t errorIndex, const std::vector<Binding>& bindings);
  std::map<std::vector<uint32_t>, AgentValue> m_objects;
};

NetAddress Ipv4(uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint16_t port = 161);
NetAddress Ipv6Loopback(uint16_t port = 161);

class FakeTransport : public DatagramTransport {
 public:
  explicit FakeTransport(FakeClock& clock) : m_clock(clock) {}

  // An agent at an address; answers arrive latencyMs after the request.
  void AddAgent(const NetAddress& address, FakeAgent* agent, uint32_t latencyMs = 2);
  // Requests to be dropped before they reach any agent, and answers on
  // their way back (packet loss).
  uint32_t dropNextRequests = 0;
  uint32_t dropNextAnswers = 0;
  // Rewrites each answer before it is delivered (spoil, cut, grow it).
  std::function<void(std::vector<uint8_t>&)> spoilAnswer;
  // Answers are delivered as oversized datagrams.
  bool oversizeAnswers = false;
  // A datagram that arrives at a given time, whatever was asked, at a
  // local port (0: the port of the family's socket in use now).
  void Inject(uint64_t atMs, const NetAddress& from, std::vector<uint8_t> bytes,
              uint16_t toPort = 0);
  // A refusal of an earlier datagram (port unreachable) that arrives at a
  // given time: Receive gives Discarded for it.
  void InjectRefusal(uint64_t atMs, uint8_t family);
  // Called with each request datagram before an agent sees it; may inject.
  std::function<void(const NetAddress& to, const std::vector<uint8_t>& request)> onRequest;

  bool Send(const NetAddress& to, const uint8_t* data, size_t size) override;
  Received Receive(uint8_t family, uint32_t timeoutMs, uint8_t* buffer, size_t capacity,
                   size_t* size, NetAddress* from) override;
  bool Renew(uint8_t family, size_t keepReplaced) override;
  void CloseReplaced(uint8_t family, size_t keep) override;
  // Moves the clock on to the first datagram due at an open socket, or by
  // the whole wait.
  void Wait(uint32_t timeoutMs) override;
  void Wake() override { m_woken = true; }
  // Datagrams on their way, not yet taken.
  size_t InTransit() const { return m_pending.size(); }

  // The family's socket in use, by its port (opened by Send when none is).
  uint16_t PortInUse(uint8_t family);
  size_t OpenSockets(uint8_t family) const;
  bool failRenew = false;

  uint32_t sent = 0;
  // Every datagram sent, with the local port it left from.
  struct Sent {
    NetAddress to;
    uint16_t fromPort;
    std::vector<uint8_t> bytes;
    uint64_t atMs = 0;
  };
  // Keeps the log (off for long runs).
  bool keepLog = true;
  std::vector<Sent> log;
  // Datagrams that arrived at a closed port, lost.
  uint32_t lostAtClosedPorts = 0;

 private:
  struct Pending {
    uint64_t atMs;
    NetAddress from;
    std::vector<uint8_t> bytes;
    bool oversized;
    bool refusal = false;
    uint16_t toPort = 0;
  };
  struct Sockets {
    uint16_t inUse = 0;  // 0: none open
    std::deque<uint16_t> replaced;
  };
  Sockets& SocketsOf(uint8_t family) { return family == 6 ? m_sockets6 : m_sockets4; }
  bool IsOpen(uint8_t family, uint16_t port);
  struct Agent {
    NetAddress address;
    FakeAgent* agent;
    uint32_t latencyMs;
  };
  FakeClock& m_clock;
  bool m_woken = false;
  std::vector<Agent> m_agents;
  std::map<std::vector<uint8_t>, size_t> m_agentAt;  // by address and port
  std::vector<Pending> m_pending;
  Sockets m_sockets4, m_sockets6;
  uint16_t m_nextPort = 49152;
};

// Random bytes as the test sets them: the values queued first (four bytes
// each, most significant first), then a fixed pseudo-random sequence.
class FakeRandom : public RandomSource {
 public:
  std::deque<uint32_t> queued;
  bool fails = false;
  uint64_t state = 0x9E3779B97F4A7C15u;
  bool Fill(uint8_t* data, size_t size) override;
};

class FakeResolver : public NameResolver {
 public:
  std::map<std::string, NetAddress> names;
  uint32_t costMs = 0;  // how long a lookup takes on the clock
  FakeClock* clock = nullptr;
  uint32_t calls = 0;
  Resolution Resolve(std::string_view host, NetAddress* address) override;

 private:
  std::map<std::string, uint64_t> m_started;  // lookups under way, since
};

// The Host Resources and Printer MIB objects of a typical printer at
// device index 1: one marker, four toners, a waste toner receptacle, a drum,
// two trays, an idle printer with no errors; its name, location, contact,
// serial number, firmware, front panel and an hour's up time.
void LoadTypicalPrinter(FakeAgent& agent);
// sysUpTime, in hundredths of a second.
void SetUpTime(FakeAgent& agent, uint32_t ticks);

// Object names of the tables the reader reads.
Oid HrDevice(uint32_t column, uint32_t device);
Oid HrPrinter(uint32_t column, uint32_t device);
Oid Supply(uint32_t column, uint32_t device, uint32_t row);    // prtMarkerSuppliesEntry
Oid Colorant(uint32_t column, uint32_t device, uint32_t row);  // prtMarkerColorantEntry
Oid Input(uint32_t column, uint32_t device, uint32_t row);     // prtInputEntry
Oid Alert(uint32_t column, uint32_t device, uint32_t row);     // prtAlertEntry
Oid Cover(uint32_t column, uint32_t device, uint32_t row);     // prtCoverEntry
Oid Marker(uint32_t column, uint32_t device, uint32_t row);    // prtMarkerEntry

// The request id of a request datagram; -1 when it has none.
int32_t RequestIdOf(const std::vector<uint8_t>& request);

}  // namespace qv::net::testing
