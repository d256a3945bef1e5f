#pragma once
// The network reader behind NetworkReadStatus: reads many printers at once
// over SNMP v2c (falling back to v1 for agents that do not answer v2c) and
// fills each printer's record from its answers. Only answers from the
// address and port asked, with a request's id, version and community, are
// looked at; anything else is dropped and counted.
//
// Rounds. BeginRound takes a pass's printers: each that is due (not backed
// off, not already being read) gets its first request, paced, and every
// walk advances as its answers come, in any order, for as long as Run is
// called (the module's thread calls it; the tests call it in virtual time).
// A walk in flight when a round begins keeps going. A call for a printer of
// the round (StartCall/Finish, or Read, which drives the reader itself)
// ends when that printer's walk is done, with a fresh record, or at the
// round's deadline (its start + roundWaitMs): then a printer still being
// read answers its last complete record, flagged kReaderBusyKeptLast with
// the time it was read, and a printer never read answers failed. A call
// for a printer outside the round, or with no round, starts a walk for it
// and waits at most kSingleCallWaitMs from the call; such a call that
// finds the printer's walk still in flight from an earlier call answers at
// once with what is known.
//
// Round trips. A request's answer is awaited answerWaitMs; at most three
// datagrams go per round trip: the request, then the same request again at
// a third and at two thirds of the wait; on a walk's first round trip,
// while the version is not known, the v1 walk's first request goes beside
// the retry at a third, in place of the second retry. A printer that
// answers within a third of the wait is never sent a retry. Nothing within
// the wait is a silence.
//
// Answers no one can forge. Every device is sent the community name, so a
// device could answer in another's name with a forged source address; it
// would have to guess the request id (31 bits from the system's
// cryptographic generator, drawn afresh for every request) and reach the
// source port (a fresh socket for every round, and outside rounds for a
// call that finds nothing in flight; a replaced socket keeps taking late
// answers until answerWaitMs after it was replaced). A datagram from the
// device that does not decode is dropped too, so a forged one cannot end a
// walk; a device whose walks get nothing but such answers
// kMaxUndecodableReads times in a row is backed off as a silent one.
//
// Silence. A walk none of whose requests is answered in time leaves its
// printer known silent and backed off (BackOff: growing intervals), with
// the version it was asked in remembered. While backed off it costs a call
// nothing: answered as failed at once. When its next try comes it is sent
// a probe, a GET of sysUpTime, in the version in use (and, once a probe has
// gone unanswered, in the other version too), and the call answers failed
// at once; a valid answer to the probe within answerWaitMs marks it as
// answering, so that its next call reads it. A probe with no answer counts
// as one more silence.
//
// Bounds:
//   printers known       BackOffPolicy::maxDevices (1024): past it the one
//                        asked about longest ago with nothing in flight
//                        gives way; a printer not asked about for
//                        kForgetAfterMs is forgotten.
//   requests in flight   ReaderLimits::maxInFlight (kMaxRequestsInFlight):
//                        printers with a round trip or a probe awaiting its
//                        answer; the others wait their turn.
//   datagrams sent       ReaderLimits::sendsPerMs a millisecond, at most
//                        sendBurst at once (kMaxSendsPerMs, kMaxSendBurst).
//   memory per printer   a kept record, its details (kMaxDetailsSize) and
//                        descriptive columns (the walk's row and text caps);
//                        while read, one walk (two on its first round trip)
//                        holding at most kMaxAnswerBytesPerRead of answers.
//   sockets              kMaxReplacedSockets replaced per family.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <queue>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/reader_module_contract.h"
#include "platform/clock.h"
#include "readers/common/back_off.h"
#include "readers/net/net_transport.h"
#include "readers/net/printer_walk.h"
#include "readers/net/snmp_message.h"

namespace qv::net {

struct PrinterReading;

inline constexpr uint16_t kSnmpPort = 161;
// How long a call outside a round waits for its printer: within 400 ms for
// a silent one, as a host that reads one printer at a time expects.
inline constexpr uint32_t kSingleCallWaitMs = 370;
// A host name's lookup, at most; a name that does not resolve in time
// counts as a silent printer. Lookups still running are polled this often.
inline constexpr uint32_t kResolveWaitMs = 250;
inline constexpr uint32_t kResolvePollMs = 10;
// Sockets replaced by a fresh one, kept for late answers: at most this many
// per family, each closed answerWaitMs after it was replaced.
inline constexpr size_t kMaxReplacedSockets = 2;
// Walks in a row that got only answers that do not decode (or that the
// walk cannot take) before the printer is backed off as silent.
inline constexpr uint32_t kMaxUndecodableReads = 3;
// How long a resolved name is kept.
inline constexpr uint64_t kResolvedKeepMs = 10 * 60 * 1000;
inline constexpr uint64_t kV1KeepMs = 10 * 60 * 1000;
// A printer no round names and no call asks about for this long is
// forgotten, with everything known of it.
inline constexpr uint64_t kForgetAfterMs = 5 * 60 * 1000;
// Requests awaiting their answer at once, at most (a round's printers fit);
// datagrams sent a millisecond, and at most at once, so that a round's
// burst overflows no receive buffer on the way (2,000 requests take
// 250 ms).
inline constexpr size_t kMaxRequestsInFlight = kMaxRoundPrinters;
inline constexpr uint32_t kMaxSendsPerMs = 8;
inline constexpr uint32_t kMaxSendBurst = 64;
// Datagrams taken in one Run, at most, before sending again.
inline constexpr size_t kMaxReceivedPerRun = 256;
// Caps of one walk. Past its time budget (kWalkBudgetAnswerWaits answer
// waits) or a cap, or when the device stops answering or answers an error in
// the middle of the walk, a walk ends with what the device has answered so
// far, and the record says the read was partial. The round trips let a
// printer's tables of up to kMaxTableRows rows be read on v2c (nine rows a
// round trip even with every supply column open), and on v1 a few dozen
// rows of each.
inline constexpr uint32_t kWalkBudgetAnswerWaits = 4;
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

struct RoundSettings {
  uint32_t roundWaitMs = kDefaultRoundWaitMs;
  uint32_t answerWaitMs = kDefaultAnswerWaitMs;
};

struct ReaderLimits {
  size_t maxInFlight = kMaxRequestsInFlight;
  uint32_t sendsPerMs = kMaxSendsPerMs;
  uint32_t sendBurst = kMaxSendBurst;
};

// How a read went, for the tests and the harness.
struct ReadStats {
  uint32_t roundTrips = 0;  // requests that got their answer
  uint32_t sent = 0;        // datagrams sent, retries and probes included
  // Datagrams dropped while the walk was in flight (from any sender): they
  // belong to no request in flight (wrong sender, port, id, version or
  // community) or do not decode.
  uint32_t dropped = 0;
  size_t answerBytes = 0;
  bool answeredV1 = false;
  bool probed = false;   // the printer is known silent and was sent a probe
  bool partial = false;  // the walk ended early; what was read is in the record
  bool kept = false;     // the call answered the last complete record
};

class NetworkReader {
 public:
  NetworkReader(DatagramTransport& transport, NameResolver& resolver, Clock& clock,
                RandomSource& random, readers::BackOffPolicy backOff = {},
                ReaderLimits limits = {});
  ~NetworkReader();
  NetworkReader(const NetworkReader&) = delete;
  NetworkReader& operator=(const NetworkReader&) = delete;

  // Starts a round over the first kMaxRoundPrinters addresses. False, with
  // no round (the calls that follow read one printer at a time), when the
  // settings or the community are out of range.
  bool BeginRound(const std::string_view* addresses, size_t count, std::string_view community,
                  const RoundSettings& settings);

  // A call, as the module makes it: StartCall, then Finish until it is no
  // longer Pending (Run, on another thread, advancing the walks between).
  struct Call {
    uint32_t slot = 0;
    uint64_t generation = 0;  // of the slot's printer; 0: no printer
    uint64_t waitFor = 0;     // the walk awaited; 0: answered at once
    uint64_t deadlineMs = 0;
    bool keepAtOnce = false;  // answered at once with the last complete record
    ReadStats stats;          // what is known at once (probed)
  };
  enum class CallState { Pending, Filled, Failed };
  // Outside a round the call waits at most waitMs (kSingleCallWaitMs as
  // the module calls it).
  void StartCall(std::string_view address, std::string_view community, Call* call,
                 uint32_t waitMs = kSingleCallWaitMs);
  CallState Finish(const Call& call, uint8_t* record);

  // Fills the 108-byte record and returns true when the printer answered
  // (or its last complete record was kept), driving the reader on this
  // thread until the call ends.
  bool Read(std::string_view address, std::string_view community, uint8_t* record,
            uint32_t waitMs = kSingleCallWaitMs);

  // Sends what is due, takes what has arrived, advances the walks; never
  // waits.
  void Run();
  // When Run next has something to do besides taking datagrams (UINT64_MAX:
  // nothing).
  uint64_t NextWorkMs();
  // Runs the reader until the clock reads untilMs, waiting on the transport
  // in between.
  void RunUntil(uint64_t untilMs);
  // Counts walks ended: a caller waiting for one looks again when it moves.
  uint64_t WalksEnded() const { return m_walksEnded; }

  // The details blob (common/printer_details.h) of the printer's last
  // complete read at address; null when it was never read.
  const std::vector<uint8_t>* Details(std::string_view address) const;
  // NetworkReadDetails: the blob's size, with the blob written when it fits
  // in capacity bytes; the size it needs and nothing written when it does
  // not; 0 when there are none.
  uint32_t CopyDetails(std::string_view address, uint8_t* blob, uint32_t capacity) const;

  const ReadStats& lastStats() const { return m_stats; }
  size_t OutstandingProbes() const;
  // Printers with a request awaiting its answer (the window's use), walks
  // in flight, printers known.
  size_t InFlight() const { return m_inFlight; }
  size_t WalksInFlight() const { return m_walks; }
  size_t KnownPrinters() const { return m_index.size(); }
  // Datagrams dropped over the reader's life.
  uint64_t DroppedTotal() const { return m_droppedTotal; }

 private:
  struct Walk;
  struct Printer;
  enum class Outcome { Answered, Silent, Undecodable, Unresolved, Failed };
  enum class SendKind : uint8_t { First, Retry, Probe };
  struct Outstanding {
    uint32_t slot;
    uint64_t generation;
    SnmpVersion version;
    bool probe;   // a silent printer's probe
    bool v1Walk;  // the v1 walk's first request beside a v2c one
  };
  struct Timer {
    uint64_t atMs;
    uint32_t slot;
    uint64_t generation;
    uint64_t serial;  // the printer's timer serial when it was set
    bool operator>(const Timer& other) const { return atMs > other.atMs; }
  };
  struct Queued {
    uint32_t slot;
    uint64_t generation;
    SendKind kind;
    uint32_t roundTrip;  // a retry's
  };

  Printer* FindPrinter(std::string_view host);
  Printer* FindOrAddPrinter(const std::string& host, uint64_t nowMs);
  Printer* SlotPrinter(uint32_t slot, uint64_t generation);
  void Forget(Printer& printer);
  void ForgetIdle(uint64_t nowMs);
  // Starts a walk (its serial), or queues a probe of a silent printer.
  uint64_t StartWalk(Printer& printer, std::string_view community, uint64_t nowMs);
  void QueueProbe(Printer& printer, std::string_view community, uint64_t nowMs);
  void SetTimer(Printer& printer, uint64_t atMs);
  void OnTimer(Printer& printer, uint64_t nowMs);
  bool ResolveFor(Printer& printer, uint64_t nowMs, bool* pending);
  // Sends what was queued: a round trip's request, a retry (with the v1
  // walk's request beside it while the version is open), probes.
  void SendQueued(const Queued& queued, uint64_t nowMs);
  // The walk's next request under a fresh id other than avoid; false when
  // the generator fails.
  bool BuildRequest(PrinterWalk& walk, std::string_view community, int32_t avoid, int32_t* id,
                    std::vector<uint8_t>* bytes);
  void SendBytes(Printer& printer, const uint8_t* data, size_t size);
  void SendProbes(Printer& printer, uint64_t nowMs);
  void TakeDatagram(Received received, const NetAddress& from, size_t size);
  void TakeAnswer(Printer& printer, const Outstanding& request, size_t size, uint64_t nowMs);
  void EndRoundTrip(Printer& printer);
  void EndWalk(Printer& printer, Outcome outcome, uint64_t nowMs);
  void EndProbes(Printer& printer);
  void AddOutstanding(Printer& printer, int32_t id, const Outstanding& request);
  void RemoveOutstanding(Printer& printer, int32_t id);
  bool NextRequestId(int32_t* id, int32_t avoid = 0);
  void Drop() { ++m_droppedTotal; }
  void RenewSockets(uint64_t nowMs);
  void CloseExpiredSockets(uint64_t nowMs);
  int64_t TakeTokens(uint64_t nowMs);
  // True when the next walk of the printer asks the descriptive columns.
  bool DescriptiveDue(const Printer& printer, uint64_t nowMs) const;
  // Keeps what this walk said, beside what the printer last described.
  void KeepDetails(Printer& printer, const PrinterWalk& walk, const PrinterReading& reading,
                   uint64_t startMs);
  void Answer(const Printer& printer, bool kept, uint8_t* record);

  DatagramTransport& m_transport;
  NameResolver& m_resolver;
  Clock& m_clock;
  RandomSource& m_random;
  readers::BackOff m_backOff;
  ReaderLimits m_limits;
  size_t m_maxPrinters;

  std::vector<std::unique_ptr<Printer>> m_slots;
  std::vector<uint32_t> m_freeSlots;
  std::map<std::string, uint32_t, std::less<>> m_index;
  uint64_t m_nextGeneration = 1;
  uint64_t m_nextWalk = 1;
  std::unordered_map<int32_t, Outstanding> m_outstanding;
  std::priority_queue<Timer, std::vector<Timer>, std::greater<Timer>> m_timers;
  std::queue<Queued> m_urgent;  // retries and next round trips: hold a window place already
  std::queue<Queued> m_fresh;   // first requests and probes: wait for a place
  size_t m_inFlight = 0;
  size_t m_walks = 0;
  int64_t m_tokens = 0;
  uint64_t m_tokensAtMs = 0;

  // The round.
  uint64_t m_round = 0;  // 0: none
  uint64_t m_rounds = 0;
  uint64_t m_roundDeadlineMs = 0;
  std::string m_roundCommunity;
  RoundSettings m_settings;

  // Sockets: the families sent on, a renewal due, and when each replaced
  // socket closes, oldest first.
  bool m_familyUsed[2] = {};
  bool m_renewDue = false;       // a call outside a round: when it sends
  bool m_renewForRound = false;  // a round: at once
  std::vector<uint64_t> m_replacedCloseMs[2];
  uint64_t m_lastSweepMs = 0;

  uint64_t m_droppedTotal = 0;
  uint64_t m_walksEnded = 0;
  ReadStats m_stats;
  std::unique_ptr<uint8_t[]> m_datagram;
  SnmpResponse m_response;
};

}  // namespace qv::net
