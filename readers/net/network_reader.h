#pragma once
// The network reader behind NetworkReadStatus: resolves the printer's
// address, asks it over SNMP v2c (falling back to v1 for agents that do not
// answer v2c), and fills the record from the answer. Only answers from the
// address and port asked, with the request's id, version and community, are
// looked at; anything else is dropped and counted.
//
// Answers no one can forge. Every device is sent the community name, so a
// device could answer in another's name with a forged source address; it
// would have to guess the request id (31 bits from the system's
// cryptographic generator, drawn afresh for every request) and reach the
// source port (a fresh socket for every full read; the sockets replaced
// keep taking late answers, at most kMaxReplacedSockets of them, until
// kLateAnswerKeepMs after the last renewal). A datagram from the device
// that does not decode is dropped too, so a forged one cannot end a read;
// a device whose reads get nothing but such answers kMaxUndecodableReads
// times in a row is backed off as a silent one.
//
// Retries. A printer that does not answer costs kExchangeWaitMs once (it may
// only be slow) and is then known silent: it is answered as failed at once,
// and when its next try comes (BackOff: growing intervals) the reader sends
// it a probe, a GET of sysUpTime, and answers that call as failed at once
// too, without waiting. The probe goes in the version in use for the
// printer (v1 when it is remembered as answering only v1), and once a probe
// has gone unanswered, in the other version too. The probe is remembered
// (at most kMaxProbes, for kProbeKeepMs); every later call, for any
// printer, first takes the datagrams already queued without waiting, and a
// valid answer to a probe, there or among the datagrams a read drops, marks
// its printer as answering, so that its next call is a normal, full read. A
// probe with no answer counts as one more silence, so the interval grows.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "readers/common/back_off.h"
#include "readers/net/net_transport.h"
#include "readers/net/printer_walk.h"
#include "readers/net/snmp_message.h"

namespace qv::net {

struct PrinterReading;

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
// Probes of silent printers awaiting their answer, at most, and how long
// one is awaited; queued datagrams taken at the start of a call, at most.
inline constexpr size_t kMaxProbes = 64;
inline constexpr uint64_t kProbeKeepMs = 3000;
inline constexpr size_t kMaxDrainedPerCall = 256;
// Sockets replaced by a fresh one, kept for late answers (a probe's above
// all): at most this many per family, and closed at the first call
// kLateAnswerKeepMs after the last renewal, when every probe sent from
// them has expired.
inline constexpr size_t kMaxReplacedSockets = 2;
inline constexpr uint64_t kLateAnswerKeepMs = kProbeKeepMs;
// Reads in a row that got only answers that do not decode (or that the
// walk cannot take) before the printer is backed off as silent.
inline constexpr uint32_t kMaxUndecodableReads = 3;
// How long a resolved name is kept.
inline constexpr uint64_t kResolvedKeepMs = 10 * 60 * 1000;
inline constexpr size_t kResolvedMaxNames = 256;
inline constexpr uint64_t kV1KeepMs = 10 * 60 * 1000;
// Caps of one read. Past its time budget or a cap, or when the device stops
// answering or answers an error in the middle of the walk, a read ends its
// walk with what the device has answered so far, and the record says the
// read was partial. The round trips let a printer's tables of up to
// kMaxTableRows rows be read on v2c (nine rows a round trip even with every
// supply column open), and on v1 a few dozen rows of each.
inline constexpr uint32_t kReadBudgetMs = 1000;
inline constexpr uint32_t kMaxRoundTripsV2c = 16;
inline constexpr uint32_t kMaxRoundTripsV1 = 96;
inline constexpr size_t kMaxAnswerBytesPerRead = 256 * 1024;
inline constexpr size_t kMaxDatagram = 32 * 1024;
// The longest community name that is sent.
inline constexpr size_t kMaxCommunity = 255;
// The columns that describe a printer (identity, names, media, the front
// panel, firmware) are asked at most this often, and on the pass after the
// printer restarted (its up time went down); in between its details keep
// what they last said.
inline constexpr uint64_t kDescriptiveEveryMs = 10 * 60 * 1000;

// How a read went, for the tests and the harness.
struct ReadStats {
  uint32_t roundTrips = 0;  // requests that got their answer
  uint32_t sent = 0;        // datagrams sent, retries and probes included
  // Datagrams dropped: they belong to no request in flight (wrong sender,
  // port, id, version or community) or do not decode.
  uint32_t dropped = 0;
  size_t answerBytes = 0;
  bool answeredV1 = false;
  bool probed = false;   // the printer is known silent and was sent a probe
  bool partial = false;  // the walk ended early; what was read is in the record
};

class NetworkReader {
 public:
  NetworkReader(DatagramTransport& transport, NameResolver& resolver, Clock& clock,
                RandomSource& random, readers::BackOffPolicy backOff = {});

  // Fills the 108-byte record and returns true when the printer answered.
  bool Read(std::string_view address, std::string_view community, uint8_t* record);

  // The details blob (common/printer_details.h) of the printer last read
  // at address; null when it was never read.
  const std::vector<uint8_t>* Details(std::string_view address) const;
  // NetworkReadDetails: the blob's size, with the blob written when it fits
  // in capacity bytes; the size it needs and nothing written when it does
  // not; 0 when there are none.
  uint32_t CopyDetails(std::string_view address, uint8_t* blob, uint32_t capacity) const;

  const ReadStats& lastStats() const { return m_stats; }
  size_t OutstandingProbes() const { return m_probes.size(); }
  // Datagrams dropped over the reader's life.
  uint64_t DroppedTotal() const { return m_droppedTotal; }

 private:
  // Undecodable: nothing valid came, but the device's answers did not
  // decode, or its answer was one the walk could not take.
  enum class Exchange { Answered, Silent, Undecodable, Failed };
  bool ResolveHost(const std::string& host, NetAddress* address);
  // Sends the walk's next request (and, when probe is set, the v1 walk's
  // beside it on the retry) and waits for an answer. *answered tells which
  // walk the answer belongs to.
  Exchange Ask(PrinterWalk& walk, PrinterWalk* probe, PrinterWalk** answered);
  bool Send(const SnmpRequest& request);
  // Waits until deadlineMs for the answer to one of the ids.
  Exchange Await(uint64_t deadlineMs, const int32_t* ids, const SnmpVersion* versions,
                 size_t idCount, size_t* which);
  // A fresh request id other than avoid; false when the generator fails.
  bool NextRequestId(int32_t* id, int32_t avoid = 0);
  struct SilentPrinter {
    SnmpVersion version = SnmpVersion::V2c;  // the version in use for it
    uint32_t probes = 0;                     // probes sent since it went silent
  };
  // Sends a probe to a silent printer at m_peer and remembers it.
  void SendProbe(const std::string& host, SilentPrinter& silent);
  void Drop() {
    ++m_stats.dropped;
    ++m_droppedTotal;
  }
  // Closes the replaced sockets once nothing sent from them is awaited.
  void CloseReplacedSockets();
  // Takes the datagrams already queued, without waiting, for the probes'
  // answers; then forgets the probes past kProbeKeepMs.
  void DrainProbeAnswers();
  // A datagram of size bytes in m_datagram, from an address other than the
  // read's or not answering the read: marks a printer as answering when it
  // is a valid answer to one of its probes. False when it is not.
  bool TakeProbeAnswer(const NetAddress& from, size_t size, bool decoded);

  // What the reader knows of a printer that answered, by its address: the
  // descriptive columns last read, its up time and last start, its details.
  struct KnownPrinter {
    uint64_t descriptiveAtMs = 0;
    bool refresh = false;  // it restarted: its descriptive columns are asked next
    std::optional<int64_t> upTime;
    std::optional<uint64_t> lastStart;
    WalkResult descriptive;
    std::vector<uint8_t> details;
  };
  // True when the next read of host asks the descriptive columns.
  bool DescriptiveDue(const std::string& host, uint64_t nowMs) const;
  // Keeps what this read of host said, beside what it last described.
  void KeepDetails(const std::string& host, const PrinterWalk& walk, const PrinterReading& reading,
                   uint64_t nowMs);

  DatagramTransport& m_transport;
  NameResolver& m_resolver;
  Clock& m_clock;
  RandomSource& m_random;
  readers::BackOff m_backOff;
  struct Resolved {
    NetAddress address;
    uint64_t atMs = 0;
  };
  std::map<std::string, Resolved, std::less<>> m_resolved;
  // Devices that answered v1 and not v2c, and when: they are asked v2c
  // again after kV1KeepMs, since a late v2c answer may have lost the race.
  std::map<std::string, uint64_t, std::less<>> m_v1Only;
  // Printers known silent: their tries are probes.
  std::map<std::string, SilentPrinter, std::less<>> m_silent;
  // Printers whose last reads got only undecodable answers, and how many.
  std::map<std::string, uint32_t, std::less<>> m_undecodable;
  struct Probe {
    std::string host;
    NetAddress peer;
    int32_t requestId = 0;
    SnmpVersion version = SnmpVersion::V2c;
    std::string community;
    uint64_t sentMs = 0;
  };
  std::vector<Probe> m_probes;  // oldest first
  // When each family's socket was last renewed, and whether the sockets it
  // replaced may still be open.
  uint64_t m_renewedAtMs[2] = {};
  bool m_replacedOpen[2] = {};
  uint64_t m_droppedTotal = 0;
  // At most as many as the back-off remembers.
  size_t m_maxKnown;
  std::map<std::string, KnownPrinter, std::less<>> m_known;

  // The read in progress.
  NetAddress m_peer;
  std::string_view m_community;
  bool m_undecodableSeen = false;  // in the exchange in progress
  ReadStats m_stats;
  std::unique_ptr<uint8_t[]> m_datagram;
  SnmpResponse m_response;
};

}  // namespace qv::net
