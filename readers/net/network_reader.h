#pragma once
// The network reader behind NetworkReadStatus: resolves the printer's
// address, asks it over SNMP v2c (falling back to v1 for agents that do not
// answer v2c), and fills the record from the answer. A printer that does
// not answer costs kExchangeWaitMs once, is then
// answered as failed at once and asked again at growing intervals (BackOff),
// and is read normally again as soon as it answers. Only answers from the
// address and port asked, with the request's id, are looked at.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "readers/common/back_off.h"
#include "readers/net/net_transport.h"
#include "readers/net/printer_walk.h"
#include "readers/net/snmp_message.h"

namespace qv::net {

inline constexpr uint16_t kSnmpPort = 161;
// Waits of one exchange, from its first send: the attempt's answer until
// kAttemptWaitMs, then the retry's (with the v1 probe beside it while the
// device's version is not known) until kExchangeWaitMs. A silent printer
// costs kExchangeWaitMs, leaving room within 400 ms for the clock's grain.
inline constexpr uint32_t kAttemptWaitMs = 150;
inline constexpr uint32_t kExchangeWaitMs = 370;
// A host name's lookup; a name that does not resolve in time counts as a
// silent printer.
inline constexpr uint32_t kResolveWaitMs = 250;
// How long a resolved name is kept.
inline constexpr uint64_t kResolvedKeepMs = 10 * 60 * 1000;
inline constexpr size_t kResolvedMaxNames = 256;
inline constexpr uint64_t kV1KeepMs = 10 * 60 * 1000;
// Caps of one read. Past its time budget a read ends its walk with what
// the device has answered so far.
inline constexpr uint32_t kReadBudgetMs = 1000;
inline constexpr uint32_t kMaxRoundTripsV2c = 8;
inline constexpr uint32_t kMaxRoundTripsV1 = 48;
inline constexpr size_t kMaxAnswerBytesPerRead = 256 * 1024;
inline constexpr size_t kMaxDatagram = 32 * 1024;
// The longest community name that is sent.
inline constexpr size_t kMaxCommunity = 255;

// How a read went, for the tests and the harness.
struct ReadStats {
  uint32_t roundTrips = 0;  // requests that got their answer
  uint32_t sent = 0;        // datagrams sent, retries and probes included
  uint32_t dropped = 0;     // datagrams dropped (wrong sender, id, version or community)
  size_t answerBytes = 0;
  bool answeredV1 = false;
};

class NetworkReader {
 public:
  NetworkReader(DatagramTransport& transport, NameResolver& resolver, ReaderClock& clock,
                readers::BackOffPolicy backOff = {});

  // Fills the 108-byte record and returns true when the printer answered.
  bool Read(std::string_view address, std::string_view community, uint8_t* record);

  const ReadStats& lastStats() const { return m_stats; }

 private:
  enum class Exchange { Answered, Silent, Failed };
  bool ResolveHost(const std::string& host, NetAddress* address);
  // Sends the walk's next request (and, when probe is set, the v1 walk's
  // beside it on the retry) and waits for an answer. *answered tells which
  // walk the answer belongs to.
  Exchange Ask(PrinterWalk& walk, PrinterWalk* probe, PrinterWalk** answered);
  bool Send(const SnmpRequest& request);
  // Waits until deadlineMs for the answer to one of the ids.
  Exchange Await(uint64_t deadlineMs, const int32_t* ids, const SnmpVersion* versions,
                 size_t idCount, size_t* which);

  DatagramTransport& m_transport;
  NameResolver& m_resolver;
  ReaderClock& m_clock;
  readers::BackOff m_backOff;
  struct Resolved {
    NetAddress address;
    uint64_t atMs = 0;
  };
  std::map<std::string, Resolved, std::less<>> m_resolved;
  // Devices that answered v1 and not v2c, and when: they are asked v2c
  // again after kV1KeepMs, since a late v2c answer may have lost the race.
  std::map<std::string, uint64_t, std::less<>> m_v1Only;

  // The read in progress.
  NetAddress m_peer;
  std::string_view m_community;
  int32_t m_nextRequestId;
  ReadStats m_stats;
  std::unique_ptr<uint8_t[]> m_datagram;
  SnmpResponse m_response;
};

}  // namespace qv::net
