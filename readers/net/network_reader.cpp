/*
 * Reads many printers over SNMP at once, driven by repeated calls of Run. BeginRound and StartCall
 * queue walks (full reads) or probes (one small request to a silent printer); Run takes in
 * datagrams, fires due timers and sends from the queues within a token budget. An answer finds its
 * printer through the request id in m_outstanding, and EndWalk turns the finished walk into a
 * record kept with the printer, which Finish copies to the caller. Queue entries, timers and calls
 * name a printer by slot and generation, so those left over from a forgotten printer miss.
 */
#include "readers/net/network_reader.h"

#include <algorithm>
#include <cstring>

#include "readers/common/reader_record.h"
#include "readers/net/printer_details_map.h"
#include "readers/net/printer_status.h"

namespace qv::net {

// For family 4 the last 12 bytes are ignored, so leftovers there do not make two equal IPv4
// addresses differ.
bool NetAddress::operator==(const NetAddress& other) const {
  return family == other.family && port == other.port && scopeId == other.scopeId &&
         std::memcmp(bytes, other.bytes, family == 4 ? 4 : 16) == 0;
}

namespace {

// Draws of the generator for one request id, at most (a draw gives way
// only when it is 0, the id it must differ from, or one in flight).
constexpr int kMaxIdDraws = 4;
// Idle printers are looked for at most this often.
constexpr uint64_t kForgetSweepMs = 10000;
// The largest request a walk sends.
constexpr size_t kMaxRequestBytes = 2048;

// Index into the per-family arrays m_familyUsed and m_replacedCloseMs: 0 for IPv4, 1 for IPv6.
// SlotFamily is the way back.
size_t FamilySlot(uint8_t family) { return family == 6 ? 1 : 0; }
uint8_t SlotFamily(size_t slot) { return slot == 1 ? 6 : 4; }

SnmpVersion Other(SnmpVersion version) {
  return version == SnmpVersion::V1 ? SnmpVersion::V2c : SnmpVersion::V1;
}

// Strips spaces and tabs at both ends, so that a padded address finds the same printer; a blank
// one comes out empty.
std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

bool InRange(const RoundSettings& settings) {
  return settings.roundWaitMs >= kMinRoundWaitMs && settings.roundWaitMs <= kMaxRoundWaitMs &&
         settings.answerWaitMs >= kMinAnswerWaitMs && settings.answerWaitMs <= kMaxAnswerWaitMs;
}

}  // namespace

// A walk in flight: resolving its printer's name, waiting for its first
// request to go, or asking, one round trip at a time.
struct NetworkReader::Walk {
  uint64_t serial = 0;
  std::string community;
  uint64_t startMs = 0;
  uint32_t answerWaitMs = kDefaultAnswerWaitMs;
  bool resolving = false;
  bool knownV1 = false;
  SnmpVersion inUse = SnmpVersion::V2c;  // the one remembered, then the one that answers
  bool settled = false;                  // its first round trip was answered
  std::unique_ptr<PrinterWalk> main;
  std::unique_ptr<PrinterWalk> v1;  // beside a v2c first round trip
  // The round trip in flight.
  bool asking = false;
  // Number of the round trip. A queued retry carries it, and SendQueued drops the retry when the
  // walk has moved on since.
  uint32_t roundTrip = 0;
  int32_t id = 0;
  // 0 while no v1 request is out beside the v2c one.
  int32_t v1Id = 0;
  // Kept as encoded, so that a retry repeats the same bytes under the same id.
  std::vector<uint8_t> request;
  uint64_t sentMs = 0;
  uint32_t retries = 0;
  // Decides at the end of the wait whether the round trip counts as undecodable or as silent.
  bool undecodableSeen = false;
  ReadStats stats;
  // The reader's total of dropped datagrams when the walk began; EndWalk subtracts it.
  uint64_t droppedAtStart = 0;

  // True until it is settled which version the printer speaks; meanwhile a retry also brings out a
  // v1 request.
  bool VersionOpen() const { return !settled && !knownV1; }
  // When the round trip is asked again, or its end once the retries are used up. With a wait of
  // 900 ms an open version is retried at 300 and ends at 900; a settled one is retried at 300 and
  // 600 and ends at 900.
  uint64_t NextAskMs() const {
    const uint32_t wait = answerWaitMs;
    if (VersionOpen()) return retries == 0 ? sentMs + wait / 3 : sentMs + wait;
    if (retries < 2) return sentMs + uint64_t{wait} * (retries + 1) / 3;
    return sentMs + wait;
  }
};

// What the reader knows of a printer, by its address as given.
struct NetworkReader::Printer {
  std::string host;
  // 0 marks a free slot. A slot taken again gets a new number, which turns away what still refers
  // to the previous printer.
  uint64_t generation = 0;
  uint32_t slot = 0;
  // The eviction in FindOrAddPrinter and the sweep in ForgetIdle both go by this time.
  uint64_t askedAtMs = 0;
  uint64_t round = 0;        // the last round that named it
  uint64_t probedRound = 0;  // the last round that sent it a probe
  bool resolved = false;
  NetAddress peer;
  uint64_t resolvedAtMs = 0;
  // Answered v1 and not v2c, since: asked v2c again after kV1KeepMs, since
  // a late v2c answer may have lost the race.
  std::optional<uint64_t> v1Since;
  // While set, the printer is sent a small probe when its next try comes, instead of a whole walk.
  bool silent = false;
  SnmpVersion silentVersion = SnmpVersion::V2c;  // the version in use for it
  uint32_t probes = 0;                            // probes sent since it went silent
  std::string probeCommunity;
  // 0 means no probe in that place. There are two because a later probe goes out in both versions.
  int32_t probeIds[2] = {};
  uint64_t probeExpiresMs = 0;
  // Reads that ended undecodable since the last answered one.
  uint32_t undecodableReads = 0;
  // The last complete read.
  bool known = false;
  uint8_t record[kStatusRecordSize] = {};
  ReadStats stats;
  uint64_t descriptiveAtMs = 0;
  bool refresh = false;  // it restarted: its descriptive columns are asked next
  std::optional<int64_t> upTime;
  std::optional<uint64_t> lastStart;
  WalkResult descriptive;
  std::vector<uint8_t> details;
  // The walk in flight, and the last one ended.
  std::unique_ptr<Walk> walk;
  // Walk serials grow, so a call sees that its walk is over when this has reached the serial it
  // waits for.
  uint64_t endedWalk = 0;
  bool endedFilled = false;
  uint64_t endedRound = 0;
  // Serial of the timer set last. Earlier timers stay in the queue but no longer match and are
  // skipped.
  uint64_t timerSerial = 0;
  bool holdsPlace = false;  // in the window
  // Entries this printer has in m_outstanding; while there are some it is not forgotten.
  uint32_t outstanding = 0;
};

NetworkReader::NetworkReader(DatagramTransport& transport, NameResolver& resolver, Clock& clock,
                             RandomSource& random, readers::BackOffPolicy backOff,
                             ReaderLimits limits)
    : m_transport(transport),
      m_resolver(resolver),
      m_clock(clock),
      m_random(random),
      m_backOff(backOff),
      m_limits(limits),
      m_maxPrinters(std::max<size_t>(backOff.maxDevices, 1)),
      m_datagram(new uint8_t[kMaxDatagram]) {
  m_response.varBinds.reserve(SnmpResponse::kMaxVarBinds);
  // At least 1 for each limit: with 0 the budget would not grow, or nothing could leave the queue
  // of new work, and calls would just run into their deadlines.
  m_limits.sendsPerMs = std::max<uint32_t>(m_limits.sendsPerMs, 1);
  m_limits.sendBurst = std::max<uint32_t>(m_limits.sendBurst, 1);
  m_limits.maxInFlight = std::max<size_t>(m_limits.maxInFlight, 1);
  // Starts with a full burst, so the first requests need not wait for the budget to build up.
  m_tokens = m_limits.sendBurst;
  m_tokensAtMs = m_clock.GetTickCount64();
  m_lastSweepMs = m_tokensAtMs;
}

// Defined here because Printer and Walk are complete types only in this file, and the unique_ptr
// members need that to delete them.
NetworkReader::~NetworkReader() = default;

// --- Printers ---------------------------------------------------------------

NetworkReader::Printer* NetworkReader::FindPrinter(std::string_view host) {
  const auto it = m_index.find(host);
  return it == m_index.end() ? nullptr : m_slots[it->second].get();
}

// Null when the slot has been freed or given to another printer since the generation was noted.
NetworkReader::Printer* NetworkReader::SlotPrinter(uint32_t slot, uint64_t generation) {
  if (slot >= m_slots.size()) return nullptr;
  Printer* printer = m_slots[slot].get();
  return printer->generation == generation ? printer : nullptr;
}

// Returns null when the table is full and each printer in it has a walk or a request in flight;
// the callers then leave the new address out.
NetworkReader::Printer* NetworkReader::FindOrAddPrinter(const std::string& host, uint64_t nowMs) {
  if (Printer* found = FindPrinter(host)) return found;
  if (m_index.size() >= m_maxPrinters) {
    // The one asked about longest ago with nothing in flight gives way.
    Printer* oldest = nullptr;
    for (const auto& slot : m_slots) {
      Printer& printer = *slot;
      if (printer.generation == 0 || printer.walk || printer.outstanding > 0) continue;
      if (!oldest || printer.askedAtMs < oldest->askedAtMs) oldest = &printer;
    }
    if (!oldest) return nullptr;
    Forget(*oldest);
  }
  uint32_t slot;
  if (!m_freeSlots.empty()) {
    slot = m_freeSlots.back();
    m_freeSlots.pop_back();
  } else {
    slot = static_cast<uint32_t>(m_slots.size());
    // Held by pointer, so that growing the vector leaves references to other printers valid.
    m_slots.push_back(std::make_unique<Printer>());
  }
  Printer& printer = *m_slots[slot];
  printer.host = host;
  printer.slot = slot;
  // A number not used before, so that timers and queue entries of the slot's former printer do not
  // reach this one.
  printer.generation = m_nextGeneration++;
  printer.askedAtMs = nowMs;
  m_index.emplace(host, slot);
  return &printer;
}

void NetworkReader::Forget(Printer& printer) {
  // The back-off memory goes too; a printer that returns is asked at once, like a new one.
  m_backOff.Answered(printer.host);
  m_index.erase(printer.host);
  // Copied first, because the reset clears the object that printer refers to, its slot number
  // included.
  const uint32_t slot = printer.slot;
  *m_slots[slot] = Printer{};
  m_freeSlots.push_back(slot);
}

void NetworkReader::ForgetIdle(uint64_t nowMs) {
  m_lastSweepMs = nowMs;
  // Forget empties a slot in place and leaves the length of m_slots alone, so the loop may go on
  // across it.
  for (const auto& slot : m_slots) {
    Printer& printer = *slot;
    if (printer.generation != 0 && !printer.walk && printer.outstanding == 0 &&
        nowMs - printer.askedAtMs >= kForgetAfterMs)
      Forget(printer);
  }
}

// --- Rounds and calls ---------------------------------------------------------

bool NetworkReader::BeginRound(const std::string_view* addresses, size_t count,
                               std::string_view community, const RoundSettings& settings) {
  // A refused round leaves 0 here, and StartCall then treats the calls that follow as standing on
  // their own.
  m_round = 0;
  if (!InRange(settings) || community.size() > kMaxCommunity || (count > 0 && !addresses))
    return false;
  const uint64_t now = m_clock.GetTickCount64();
  m_round = ++m_rounds;
  m_roundCommunity.assign(community);
  m_settings = settings;
  m_roundDeadlineMs = now + settings.roundWaitMs;
  // The sockets are replaced by the next Run, before it sends the walks queued below.
  m_renewForRound = true;
  // Runs before the addresses are added, so that idle printers make room for them.
  ForgetIdle(now);
  for (size_t i = 0; i < std::min<size_t>(count, kMaxRoundPrinters); ++i) {
    const std::string_view host = Trimmed(addresses[i]);
    if (host.empty()) continue;
    Printer* printer = FindOrAddPrinter(std::string(host), now);
    // Skips an address that appears twice in the list, and one for which the full table had no
    // place.
    if (!printer || printer->round == m_round) continue;
    printer->round = m_round;
    printer->askedAtMs = now;
    // A walk left from before goes on and serves this round too. A printer still backing off is
    // not asked, and its calls fail at once.
    if (printer->walk || !m_backOff.MayAsk(printer->host, now)) continue;
    if (printer->silent) {
      QueueProbe(*printer, community, now);
      printer->probedRound = m_round;
      continue;
    }
    StartWalk(*printer, community, now);
  }
  return true;
}

// Ties the call to a walk by its serial in waitFor. Without one, Finish answers at once: with the
// kept record when keepAtOnce is set, else with a failure. A call for a printer and community of
// the current round joins that round and its common deadline; other calls may start a walk of
// their own.
void NetworkReader::StartCall(std::string_view address, std::string_view community, Call* call,
                              uint32_t waitMs) {
  *call = Call{};
  const std::string_view host = Trimmed(address);
  if (host.empty() || community.size() > kMaxCommunity) return;
  const uint64_t now = m_clock.GetTickCount64();
  // Another community could be answered differently, so such a call does not share the round's
  // result.
  if (m_round != 0 && community == m_roundCommunity) {
    Printer* printer = FindPrinter(host);
    if (printer && printer->round == m_round) {
      printer->askedAtMs = now;
      call->slot = printer->slot;
      call->generation = printer->generation;
      call->deadlineMs = m_roundDeadlineMs;
      call->stats.probed = printer->probedRound == m_round;
      // Its walk in flight, or the one this round ended; a printer the
      // round did not ask (backed off, probed) answers failed.
      if (printer->walk)
        call->waitFor = printer->walk->serial;
      else if (printer->endedRound == m_round)
        call->waitFor = printer->endedWalk;
      return;
    }
  }
  Printer* printer = FindOrAddPrinter(std::string(host), now);
  if (!printer) return;
  printer->askedAtMs = now;
  call->slot = printer->slot;
  call->generation = printer->generation;
  call->deadlineMs = now + waitMs;
  if (printer->walk) {
    // Still being read since an earlier call: what is known, at once.
    call->keepAtOnce = true;
    return;
  }
  // Leaves waitFor unset, so the call fails without costing the caller the wait.
  if (!m_backOff.MayAsk(printer->host, now)) return;
  if (printer->silent) {
    QueueProbe(*printer, community, now);
    call->stats.probed = true;
    return;
  }
  // Nothing awaited from the socket in use: the read leaves from a new one.
  if (m_walks == 0 && m_inFlight == 0 && m_fresh.empty()) m_renewDue = true;
  // The walk may have ended already, when the name did not resolve. The serial still serves, since
  // Finish compares it with endedWalk.
  call->waitFor = StartWalk(*printer, community, now);
}

NetworkReader::CallState NetworkReader::Finish(const Call& call, uint8_t* record) {
  Printer* printer = SlotPrinter(call.slot, call.generation);
  m_stats = call.stats;
  // Generation 0 would match a free slot, so it is refused separately.
  if (!printer || call.generation == 0) return CallState::Failed;
  if (call.waitFor == 0) {
    if (!call.keepAtOnce || !printer->known) return CallState::Failed;
    Answer(*printer, true, record);
    return CallState::Filled;
  }
  // A later walk will do as well: a call waiting for walk 7 is answered when endedWalk is 9, with
  // the outcome of walk 9.
  if (printer->endedWalk >= call.waitFor) {
    m_stats = printer->stats;
    // Whether a probe was sent belongs to the call, while the other figures come from the walk.
    m_stats.probed = call.stats.probed;
    if (!printer->endedFilled) return CallState::Failed;
    Answer(*printer, false, record);
    return CallState::Filled;
  }
  if (m_clock.GetTickCount64() < call.deadlineMs) return CallState::Pending;
  // The deadline has passed with the walk still going on: the last complete record serves, marked
  // as kept. The walk continues and can answer a later call.
  if (!printer->known) return CallState::Failed;
  Answer(*printer, true, record);
  return CallState::Filled;
}

void NetworkReader::Answer(const Printer& printer, bool kept, uint8_t* record) {
  std::memcpy(record, printer.record, kStatusRecordSize);
  // The mark goes on the caller's copy, so the stored record stays free of it for later answers.
  if (kept) {
    record[kReaderFlagsOffset] |= kReaderBusyKeptLast;
    m_stats.kept = true;
  }
}

bool NetworkReader::Read(std::string_view address, std::string_view community, uint8_t* record,
                         uint32_t waitMs) {
  // What has arrived by now counts first (a probe's answer above all).
  Run();
  Call call;
  StartCall(address, community, &call, waitMs);
  for (;;) {
    Run();
    const CallState state = Finish(call, record);
    if (state != CallState::Pending) return state == CallState::Filled;
    const uint64_t now = m_clock.GetTickCount64();
    // Sleeps until the next work or the deadline, whichever is first: with work 250 ms away it
    // waits 250. The cap of 60000 keeps the value within 32 bits when NextWorkMs reports nothing,
    // and work already due waits 1 ms instead of spinning.
    const uint64_t next = std::min(NextWorkMs(), call.deadlineMs);
    m_transport.Wait(next > now ? static_cast<uint32_t>(std::min<uint64_t>(next - now, 60000)) : 1);
  }
}

// Runs at least once, even when untilMs has passed already.
void NetworkReader::RunUntil(uint64_t untilMs) {
  for (;;) {
    Run();
    const uint64_t now = m_clock.GetTickCount64();
    if (now >= untilMs) return;
    const uint64_t next = std::min(NextWorkMs(), untilMs);
    m_transport.Wait(next > now ? static_cast<uint32_t>(std::min<uint64_t>(next - now, 60000)) : 1);
  }
}

// --- Walks ------------------------------------------------------------------------

uint64_t NetworkReader::StartWalk(Printer& printer, std::string_view community, uint64_t nowMs) {
  auto walk = std::make_unique<Walk>();
  walk->serial = m_nextWalk++;
  walk->community.assign(community);
  walk->startMs = nowMs;
  walk->answerWaitMs = m_settings.answerWaitMs;
  walk->droppedAtStart = m_droppedTotal;
  // For kV1KeepMs after v1 won, the printer is asked in v1 alone. After that the walk starts in
  // v2c again, and v1 joins at the first retry.
  walk->knownV1 = printer.v1Since && nowMs - *printer.v1Since < kV1KeepMs;
  // The version in use: the one that answers, else the one remembered (a
  // device remembered as v1 still is, past kV1KeepMs, until v2c answers).
  walk->inUse = printer.v1Since ? SnmpVersion::V1 : SnmpVersion::V2c;
  const auto columns = DescriptiveDue(printer, nowMs) ? PrinterWalk::Columns::kAll
                                                      : PrinterWalk::Columns::kStateOnly;
  walk->main = std::make_unique<PrinterWalk>(walk->knownV1 ? SnmpVersion::V1 : SnmpVersion::V2c,
                                             WalkLimits{}, columns);
  walk->request.reserve(kMaxRequestBytes);
  // Noted now because EndWalk below can destroy the walk before the return.
  const uint64_t serial = walk->serial;
  // Attached and counted before the name is resolved, since EndWalk works on printer.walk and
  // lowers m_walks.
  printer.walk = std::move(walk);
  ++m_walks;
  bool pending = false;
  if (ResolveFor(printer, nowMs, &pending)) {
    m_fresh.push({printer.slot, printer.generation, SendKind::First, 0});
  } else if (pending) {
    printer.walk->resolving = true;
    SetTimer(printer, nowMs + kResolvePollMs);
  } else {
    EndWalk(printer, Outcome::Unresolved, nowMs);
  }
  return serial;
}

// True when printer.peer is ready for use. False with *pending set means ask again later, false
// alone means failed; the caller has to clear *pending beforehand.
bool NetworkReader::ResolveFor(Printer& printer, uint64_t nowMs, bool* pending) {
  if (printer.resolved && nowMs - printer.resolvedAtMs < kResolvedKeepMs) return true;
  NetAddress resolved;
  switch (m_resolver.Resolve(printer.host, &resolved)) {
    case Resolution::Resolved:
      if (resolved.family != 4 && resolved.family != 6) return false;
      printer.peer = resolved;
      // The port is fixed here whatever the resolver gave. TakeDatagram compares the sender with
      // the whole peer, so answers have to come from this port.
      printer.peer.port = kSnmpPort;
      printer.resolved = true;
      printer.resolvedAtMs = nowMs;
      return true;
    case Resolution::Pending:
      *pending = true;
      return false;
    case Resolution::Failed:
      break;
  }
  return false;
}

// A printer has one live timer: raising timerSerial makes the one set before stale, without
// searching the queue for it.
void NetworkReader::SetTimer(Printer& printer, uint64_t atMs) {
  m_timers.push({atMs, printer.slot, printer.generation, ++printer.timerSerial});
}

// Handles the one timer a printer has, by its state: without a walk it ends an expired probe, with
// one it polls the name lookup, sends a retry or ends a round trip that got no answer.
void NetworkReader::OnTimer(Printer& printer, uint64_t nowMs) {
  if (!printer.walk) {
    if (printer.probeIds[0] != 0 && nowMs >= printer.probeExpiresMs) {
      // Not answered by now: one more silence, already counted when sent.
      EndProbes(printer);
    } else if (printer.probeIds[0] != 0) {
      SetTimer(printer, printer.probeExpiresMs);
    }
    return;
  }
  Walk& walk = *printer.walk;
  if (walk.resolving) {
    bool pending = false;
    if (ResolveFor(printer, nowMs, &pending)) {
      walk.resolving = false;
      m_fresh.push({printer.slot, printer.generation, SendKind::First, 0});
    } else if (pending && nowMs - walk.startMs < kResolveWaitMs) {
      // The last poll falls exactly on the end of the resolve wait, not past it.
      SetTimer(printer, std::min(nowMs + kResolvePollMs, walk.startMs + kResolveWaitMs));
    } else {
      EndWalk(printer, Outcome::Unresolved, nowMs);
    }
    return;
  }
  // Between round trips the next request is still in a queue, and SendQueued sets a new timer when
  // it goes out.
  if (!walk.asking) return;
  if (nowMs >= walk.sentMs + walk.answerWaitMs) {
    EndWalk(printer, walk.undecodableSeen ? Outcome::Undecodable : Outcome::Silent, nowMs);
    return;
  }
  const uint64_t at = walk.NextAskMs();
  // Once the retries are used up NextAskMs gives the end of the wait, and the second condition
  // keeps that from counting as another retry.
  if (nowMs >= at && at < walk.sentMs + walk.answerWaitMs) {
    ++walk.retries;
    m_urgent.push({printer.slot, printer.generation, SendKind::Retry, walk.roundTrip});
  }
  // At least 1 ms ahead, so that after a late Run the timer is not due again within the same pass.
  SetTimer(printer, std::max(walk.NextAskMs(), nowMs + 1));
}

void NetworkReader::QueueProbe(Printer& printer, std::string_view community, uint64_t nowMs) {
  // The interval grows with every probe; an answer ends it.
  m_backOff.Silent(printer.host, nowMs);
  // Copied, because the probe goes out later, when the caller's text may be gone.
  printer.probeCommunity.assign(community);
  m_fresh.push({printer.slot, printer.generation, SendKind::Probe, 0});
}

void NetworkReader::SendProbes(Printer& printer, uint64_t nowMs) {
  static const Oid kSysUpTime{1, 3, 6, 1, 2, 1, 1, 3, 0};
  // One probe per printer, the latest.
  EndProbes(printer);
  bool pending = false;
  // Without an address no probe goes out. The silence is counted already, so the next try comes
  // after the longer interval.
  if (!ResolveFor(printer, nowMs, &pending)) return;
  // In the version in use; once a probe has gone unanswered, in the other
  // too, so that a lost answer never leaves a printer asked in a version
  // it does not speak.
  const SnmpVersion versions[2] = {printer.silentVersion, Other(printer.silentVersion)};
  // With v2c in use the first probe goes in v2c alone, and those after it in v2c and v1.
  const size_t count = printer.probes > 0 ? 2 : 1;
  ++printer.probes;
  int32_t previousId = 0;
  for (size_t i = 0; i < count; ++i) {
    SnmpRequest request;
    request.version = versions[i];
    request.community = printer.probeCommunity;
    request.pduTag = kTagGetRequest;
    request.names = &kSysUpTime;
    request.nameCount = 1;
    uint8_t buffer[512];
    if (!NextRequestId(&request.requestId, previousId)) break;
    const size_t size = EncodeRequest(request, buffer, sizeof buffer);
    if (size == 0) break;
    previousId = request.requestId;
    SendBytes(printer, buffer, size);
    printer.probeIds[i] = request.requestId;
    AddOutstanding(printer, request.requestId,
                   {printer.slot, printer.generation, versions[i], true, false});
  }
  // Nothing went out, so no place is taken and no timer is needed.
  if (printer.probeIds[0] == 0) return;
  // The flag keeps the printer from being counted twice in m_inFlight.
  if (!printer.holdsPlace) {
    printer.holdsPlace = true;
    ++m_inFlight;
  }
  printer.probeExpiresMs = nowMs + m_settings.answerWaitMs;
  SetTimer(printer, printer.probeExpiresMs);
}

void NetworkReader::EndProbes(Printer& printer) {
  for (int32_t& id : printer.probeIds) {
    if (id != 0) RemoveOutstanding(printer, id);
    id = 0;
  }
  // With a walk present the place is the walk's, and EndWalk gives it back.
  if (!printer.walk && printer.holdsPlace) {
    printer.holdsPlace = false;
    --m_inFlight;
  }
}

// What was queued may be out of date by the time it is sent, so each kind is checked against the
// printer's present state and dropped when it no longer fits.
void NetworkReader::SendQueued(const Queued& queued, uint64_t nowMs) {
  Printer* printer = SlotPrinter(queued.slot, queued.generation);
  if (!printer) return;
  if (queued.kind == SendKind::Probe) {
    if (!printer->walk) SendProbes(*printer, nowMs);
    return;
  }
  if (!printer->walk) return;
  Walk& walk = *printer->walk;
  if (queued.kind == SendKind::Retry) {
    // The round trip was answered while the retry stood in the queue.
    if (!walk.asking || walk.roundTrip != queued.roundTrip) return;
    // The same request again (same id: a late answer to the first is as
    // good), with the v1 walk's first request beside it while the version
    // is open.
    SendBytes(*printer, walk.request.data(), walk.request.size());
    ++walk.stats.sent;
    // Started once per walk. If its request cannot be built, v1Id stays 0 and the v2c round trip
    // goes on alone.
    if (walk.VersionOpen() && !walk.v1) {
      walk.v1 = std::make_unique<PrinterWalk>(SnmpVersion::V1, WalkLimits{},
                                              walk.main->AskedDescriptive()
                                                  ? PrinterWalk::Columns::kAll
                                                  : PrinterWalk::Columns::kStateOnly);
      std::vector<uint8_t> bytes;
      int32_t id = 0;
      if (BuildRequest(*walk.v1, walk.community, walk.id, &id, &bytes)) {
        SendBytes(*printer, bytes.data(), bytes.size());
        ++walk.stats.sent;
        walk.v1Id = id;
        AddOutstanding(*printer, id,
                       {printer->slot, printer->generation, SnmpVersion::V1, false, true});
      }
    }
    return;
  }
  // A request is already out, or the address is not known yet; a second one would overwrite the id
  // awaited.
  if (walk.asking || walk.resolving) return;
  int32_t id = 0;
  if (!BuildRequest(*walk.main, walk.community, 0, &id, &walk.request)) {
    EndWalk(*printer, Outcome::Failed, nowMs);
    return;
  }
  // Taken with the first request and held over all round trips until EndWalk, so maxInFlight
  // limits printers being asked, not datagrams.
  if (!printer->holdsPlace) {
    printer->holdsPlace = true;
    ++m_inFlight;
  }
  walk.asking = true;
  ++walk.roundTrip;
  walk.id = id;
  walk.sentMs = nowMs;
  walk.retries = 0;
  walk.undecodableSeen = false;
  SendBytes(*printer, walk.request.data(), walk.request.size());
  ++walk.stats.sent;
  AddOutstanding(*printer, id,
                 {printer->slot, printer->generation, walk.main->version(), false, false});
  SetTimer(*printer, walk.NextAskMs());
}

// Encodes the walk's next request under a new id into *bytes. *id is written on success alone, so
// a failed build leaves the caller's id as it was.
bool NetworkReader::BuildRequest(PrinterWalk& walk, std::string_view community, int32_t avoid,
                                 int32_t* id, std::vector<uint8_t>* bytes) {
  Oid names[PrinterWalk::kMaxRequestNames];
  SnmpRequest request;
  request.version = walk.version();
  request.community = community;
  request.names = names;
  request.nameCount =
      walk.NextRequest(names, &request.pduTag, &request.nonRepeaters, &request.maxRepetitions);
  if (!NextRequestId(&request.requestId, avoid)) return false;
  // Opened to the limit for the encoder and then cut to what it wrote; a size of 0 means the
  // request could not be encoded.
  bytes->resize(kMaxRequestBytes);
  const size_t size = EncodeRequest(request, bytes->data(), bytes->size());
  if (size == 0) return false;
  bytes->resize(size);
  *id = request.requestId;
  return true;
}

void NetworkReader::SendBytes(Printer& printer, const uint8_t* data, size_t size) {
  // One token per datagram. The count can fall below 0, because Run checks it per queue entry and
  // one entry may send two: from 1 it goes to -1.
  --m_tokens;
  // Tells RenewSockets which families have been sent from.
  m_familyUsed[FamilySlot(printer.peer.family)] = true;
  // One that cannot be sent is as good as lost: the round trip's wait
  // tells.
  (void)m_transport.Send(printer.peer, data, size);
}

// The id must not be in the map yet, or the printer's count would exceed its entries;
// NextRequestId sees to that.
void NetworkReader::AddOutstanding(Printer& printer, int32_t id, const Outstanding& request) {
  m_outstanding[id] = request;
  ++printer.outstanding;
}

void NetworkReader::RemoveOutstanding(Printer& printer, int32_t id) {
  // Lowered only if the id was there, so removing it twice does not upset the count.
  if (m_outstanding.erase(id) > 0) --printer.outstanding;
}

// Fails when the generator fails or no draw is usable. 0 is refused because the id fields use it
// for "no request".
bool NetworkReader::NextRequestId(int32_t* id, int32_t avoid) {
  for (int draw = 0; draw < kMaxIdDraws; ++draw) {
    uint8_t bytes[4];
    if (!m_random.Fill(bytes, sizeof bytes)) return false;
    const uint32_t value = (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) |
                           (uint32_t{bytes[2]} << 8) | bytes[3];
    // Clearing the top bit keeps the id from being negative: FF FF FF FF becomes 0x7FFFFFFF.
    const int32_t drawn = static_cast<int32_t>(value & 0x7FFFFFFF);
    if (drawn != 0 && drawn != avoid && m_outstanding.count(drawn) == 0) {
      *id = drawn;
      return true;
    }
  }
  return false;
}

// --- What arrives -------------------------------------------------------------------

void NetworkReader::TakeDatagram(Received received, const NetAddress& from, size_t size) {
  // Not a datagram to look at, so it is not counted as dropped either.
  if (received == Received::Discarded) return;
  const bool decoded = received == Received::Datagram && size <= kMaxDatagram &&
                       DecodeResponse(m_datagram.get(), size, &m_response);
  if (!decoded) {
    // From a printer being read, an answer too big to hold or one that
    // does not parse may be forged: dropped, and its round trip goes on.
    for (const auto& slot : m_slots) {
      Printer& printer = *slot;
      // The peer comparison includes the port. The mark changes how the round trip is judged if
      // nothing better arrives; a good answer still ends it normally.
      if (printer.walk && printer.walk->asking && printer.peer == from)
        printer.walk->undecodableSeen = true;
    }
    Drop();
    return;
  }
  const auto it = m_outstanding.find(m_response.requestId);
  if (it == m_outstanding.end()) {
    Drop();
    return;
  }
  // A copy, because taking the answer erases the map entry while the request is still being read.
  const Outstanding request = it->second;
  Printer* printer = SlotPrinter(request.slot, request.generation);
  // The id alone is not enough: sender, version and community must also match what was asked.
  // Otherwise the datagram is dropped and the request stays open for the real answer.
  if (!printer || !(printer->peer == from) || m_response.version != request.version ||
      (request.probe ? m_response.community != printer->probeCommunity
                     : (!printer->walk || m_response.community != printer->walk->community))) {
    Drop();
    return;
  }
  TakeAnswer(*printer, request, size, m_clock.GetTickCount64());
}

void NetworkReader::TakeAnswer(Printer& printer, const Outstanding& request, size_t size,
                               uint64_t nowMs) {
  // A probe's answer shows that the printer is back and fills no record.
  if (request.probe) {
    // The printer answers again: its next call is a full read.
    m_backOff.Answered(printer.host);
    printer.silent = false;
    EndProbes(printer);
    return;
  }
  Walk& walk = *printer.walk;
  ++walk.stats.roundTrips;
  walk.stats.answerBytes += size;
  // Noted before settled is set below; the first answer decides the version.
  const bool first = !walk.settled;
  // Withdraws both ids, so the slower answer of the other version no longer finds an entry and is
  // dropped.
  EndRoundTrip(printer);
  PrinterWalk& target = request.v1Walk ? *walk.v1 : *walk.main;
  if (target.Absorb(m_response) == AbsorbResult::Failed) {
    EndWalk(printer, Outcome::Undecodable, nowMs);
    // EndWalk has destroyed the walk, so the reference must not be used past this point.
    return;
  }
  if (first) {
    walk.settled = true;
    // The v1 walk answered first and carries on as the main one, and the printer is remembered as
    // v1 from the start of this read. A v2c answer clears that memory; an answer to a walk begun
    // in v1 leaves its date alone, so v2c gets its turn again.
    if (request.v1Walk) {
      walk.main = std::move(walk.v1);
      if (!walk.knownV1) printer.v1Since = walk.startMs;
    } else if (walk.main->version() == SnmpVersion::V2c) {
      printer.v1Since.reset();
    }
    walk.v1.reset();
    walk.inUse = walk.main->version();
  }
  // Round trips, bytes and time are all capped, so a printer that keeps sending rows cannot hold
  // its place for good. A capped walk ends as answered with what it has.
  const uint32_t maxRoundTrips =
      walk.main->version() == SnmpVersion::V1 ? kMaxRoundTripsV1 : kMaxRoundTripsV2c;
  if (walk.main->Done() || walk.stats.roundTrips >= maxRoundTrips ||
      walk.stats.answerBytes >= kMaxAnswerBytesPerRead ||
      nowMs - walk.startMs >= uint64_t{kWalkBudgetAnswerWaits} * walk.answerWaitMs) {
    EndWalk(printer, Outcome::Answered, nowMs);
    return;
  }
  // The urgent queue goes before new work and ignores the window, since this printer already holds
  // its place.
  m_urgent.push({printer.slot, printer.generation, SendKind::First, 0});
}

void NetworkReader::EndRoundTrip(Printer& printer) {
  Walk& walk = *printer.walk;
  if (walk.id != 0) RemoveOutstanding(printer, walk.id);
  if (walk.v1Id != 0) RemoveOutstanding(printer, walk.v1Id);
  walk.id = 0;
  walk.v1Id = 0;
  walk.asking = false;
}

// Each walk ends here, whatever the reason. It frees the ids and the place, updates the back-off,
// stores the record when there was an answer and publishes the serial that Finish looks at. The
// walk is destroyed, so callers must drop their references to it.
void NetworkReader::EndWalk(Printer& printer, Outcome outcome, uint64_t nowMs) {
  Walk& w = *printer.walk;
  if (w.asking) EndRoundTrip(printer);
  if (printer.holdsPlace) {
    printer.holdsPlace = false;
    --m_inFlight;
  }
  // A walk that ends early, by a cap, a silence or an answer it cannot
  // take, keeps what the device answered before; with nothing read, it
  // went as its last round trip did.
  if (outcome != Outcome::Unresolved && w.settled && !w.main->Empty()) outcome = Outcome::Answered;
  if (w.settled) w.main->Cut();
  // Counts what the whole reader dropped during the walk, not just datagrams from this printer.
  w.stats.dropped = static_cast<uint32_t>(m_droppedTotal - w.droppedAtStart);
  bool filled = false;
  bool silent = outcome == Outcome::Silent || outcome == Outcome::Unresolved;
  // Undecodable answers count as silence from the kMaxUndecodableReads-th such read on; before
  // that the read fails without a back-off.
  if (outcome == Outcome::Undecodable) silent = ++printer.undecodableReads >= kMaxUndecodableReads;
  if (silent) {
    m_backOff.Silent(printer.host, nowMs);
    // A name that does not resolve backs off too, but is not marked silent: its next try is a walk
    // with a new lookup, not a probe.
    if (outcome != Outcome::Unresolved) {
      // Remembered with the version in use; what is known of v1 is kept.
      printer.silent = true;
      printer.silentVersion = w.inUse;
      printer.probes = 0;
    }
  } else if (outcome == Outcome::Answered) {
    m_backOff.Answered(printer.host);
    printer.silent = false;
    printer.undecodableReads = 0;
    w.stats.answeredV1 = w.main->version() == SnmpVersion::V1;
    w.stats.partial = w.main->Partial();
    // Stored before KeepDetails, which takes the version and the partial mark from here.
    printer.stats = w.stats;
    uint8_t* record = printer.record;
    // Clears the record, so the flags and the mapped values have to be written after it.
    readers::StartReaderRecord(record, ReaderSource::Network, GetUnixSeconds(m_clock));
    if (w.stats.answeredV1) record[kReaderFlagsOffset] |= kReaderAnsweredV1;
    if (w.stats.partial) record[kReaderFlagsOffset] |= kReaderWalkPartial;
    PrinterReading reading;
    MapAnswer(w.main->result(), record, &reading);
    KeepDetails(printer, *w.main, reading, w.startMs);
    printer.known = true;
    filled = true;
  }
  // A failed walk leaves the stored record and known as they were, so an earlier good read remains
  // available to calls that accept a kept one.
  if (!filled) printer.stats = w.stats;
  printer.endedWalk = w.serial;
  printer.endedFilled = filled;
  // The round in which the walk ended, which may be later than the one that started it; calls of
  // that round take its outcome.
  printer.endedRound = m_round;
  printer.walk.reset();
  --m_walks;
  ++m_walksEnded;
}

// --- The loop ---------------------------------------------------------------------

int64_t NetworkReader::TakeTokens(uint64_t nowMs) {
  // The budget grows by sendsPerMs for each millisecond, up to sendBurst, and a debt is let go
  // first. From -1, after 3 ms at 2 per ms with a burst of 4: 0 + 6, cut to 4.
  if (nowMs > m_tokensAtMs) {
    const uint64_t grown = (nowMs - m_tokensAtMs) * m_limits.sendsPerMs;
    m_tokens = static_cast<int64_t>(
        std::min<uint64_t>(m_limits.sendBurst, static_cast<uint64_t>(std::max<int64_t>(m_tokens, 0)) + grown));
    if (m_tokens < 0) m_tokens = 0;
    m_tokensAtMs = nowMs;
  }
  return m_tokens;
}

// One pass that does not wait: sockets, then arrivals, then timers, then sending. Arrivals come
// before timers so that an answer already queued counts even if its deadline has passed meanwhile.
void NetworkReader::Run() {
  uint64_t now = m_clock.GetTickCount64();
  CloseExpiredSockets(now);
  // Renewed when something new is to be sent: a call that sends nothing
  // leaves the sockets as they are.
  if (m_renewForRound || (m_renewDue && !m_fresh.empty())) RenewSockets(now);

  // Bounded, so that a steady stream of datagrams cannot keep the timers and the sending from
  // their turn. What is left waits for the next pass.
  for (size_t taken = 0; taken < kMaxReceivedPerRun; ++taken) {
    size_t size = 0;
    NetAddress from;
    const Received received =
        m_transport.Receive(0, 0, m_datagram.get(), kMaxDatagram, &size, &from);
    if (received == Received::TimedOut || received == Received::Failed) break;
    TakeDatagram(received, from, size);
  }

  // Read again, since taking in the datagrams may have used up time.
  now = m_clock.GetTickCount64();
  while (!m_timers.empty() && m_timers.top().atMs <= now) {
    // Copied and popped before it is handled, because OnTimer may push a new timer and reorder the
    // queue.
    const Timer timer = m_timers.top();
    m_timers.pop();
    Printer* printer = SlotPrinter(timer.slot, timer.generation);
    if (printer && printer->timerSerial == timer.serial) OnTimer(*printer, now);
  }

  TakeTokens(now);
  while (m_tokens > 0) {
    // Walks under way go first; they end sooner and free their places for the printers that wait.
    if (!m_urgent.empty()) {
      const Queued queued = m_urgent.front();
      m_urgent.pop();
      SendQueued(queued, now);
    } else if (!m_fresh.empty() && m_inFlight < m_limits.maxInFlight) {
      const Queued queued = m_fresh.front();
      m_fresh.pop();
      SendQueued(queued, now);
    } else {
      break;
    }
  }

  // Besides the sweep at each round, for when calls come without rounds.
  if (now - m_lastSweepMs >= kForgetSweepMs) ForgetIdle(now);
}

// The earliest time at which Run has something to do, or UINT64_MAX when only an arriving datagram
// could bring work.
uint64_t NetworkReader::NextWorkMs() {
  uint64_t next = UINT64_MAX;
  // Timers of printers since forgotten or reset give way first.
  while (!m_timers.empty()) {
    const Timer& timer = m_timers.top();
    const Printer* printer = SlotPrinter(timer.slot, timer.generation);
    if (printer && printer->timerSerial == timer.serial) break;
    m_timers.pop();
  }
  if (!m_timers.empty()) next = m_timers.top().atMs;
  // Something can be sent: due already when tokens are left, else 1 ms after the last refill, when
  // TakeTokens adds at least one. Fresh work held back by a full window sets no time of its own.
  if (!m_urgent.empty() || (!m_fresh.empty() && m_inFlight < m_limits.maxInFlight))
    next = std::min(next, m_tokens > 0 ? m_tokensAtMs : m_tokensAtMs + 1);
  for (const auto& closes : m_replacedCloseMs) {
    if (!closes.empty()) next = std::min(next, closes.front());
  }
  return next;
}

// Counts requests, so a printer probed in both versions counts twice.
size_t NetworkReader::OutstandingProbes() const {
  return static_cast<size_t>(
      std::count_if(m_outstanding.begin(), m_outstanding.end(),
                    [](const auto& entry) { return entry.second.probe; }));
}

// --- Sockets -----------------------------------------------------------------------

void NetworkReader::RenewSockets(uint64_t nowMs) {
  m_renewDue = false;
  m_renewForRound = false;
  // With no walk and no probe in flight, no answer can be due on the replaced sockets, and they
  // can go at once.
  const bool idle = m_walks == 0 && m_inFlight == 0;
  for (size_t slot = 0; slot < 2; ++slot) {
    // Nothing has been sent in this family, so there is no source port to change.
    if (!m_familyUsed[slot]) continue;
    const uint8_t family = SlotFamily(slot);
    std::vector<uint64_t>& closes = m_replacedCloseMs[slot];
    if (idle && !closes.empty()) {
      // Nothing sent from them is awaited.
      m_transport.CloseReplaced(family, 0);
      closes.clear();
    }
    // Without a fresh socket the one in use goes on.
    if (!m_transport.Renew(family, kMaxReplacedSockets)) continue;
    // The replaced socket stays open for one answer wait, for requests sent just before the
    // change.
    const uint64_t closeAt = nowMs + m_settings.answerWaitMs;
    // Times must not decrease, since CloseExpiredSockets stops at the first one not yet due. If
    // the answer wait shrinks and a new time would be 1500 after an earlier 3000, it becomes 3000.
    closes.push_back(closes.empty() ? closeAt : std::max(closeAt, closes.back()));
    while (closes.size() > kMaxReplacedSockets) closes.erase(closes.begin());
  }
}

void NetworkReader::CloseExpiredSockets(uint64_t nowMs) {
  for (size_t slot = 0; slot < 2; ++slot) {
    std::vector<uint64_t>& closes = m_replacedCloseMs[slot];
    size_t expired = 0;
    while (expired < closes.size() && closes[expired] <= nowMs) ++expired;
    if (expired == 0) continue;
    closes.erase(closes.begin(), closes.begin() + static_cast<std::ptrdiff_t>(expired));
    // The transport keeps the newest ones, as many as there are times left: of 100, 200 and 300 at
    // time 200, two have expired and one socket stays.
    m_transport.CloseReplaced(SlotFamily(slot), closes.size());
  }
}

// --- Details ------------------------------------------------------------------------

const std::vector<uint8_t>* NetworkReader::Details(std::string_view address) const {
  // The pointer returned refers to the printer's own bytes: the next answered read rewrites them,
  // and forgetting the printer ends them.
  const auto it = m_index.find(Trimmed(address));
  if (it == m_index.end()) return nullptr;
  const Printer& printer = *m_slots[it->second];
  return printer.details.empty() ? nullptr : &printer.details;
}

// Returns the size of the details, and copies them only if they fit. A null or too small blob is
// left untouched, so a caller can ask for the size first; a result above capacity means nothing
// was copied. 0 means there are none to give.
uint32_t NetworkReader::CopyDetails(std::string_view address, uint8_t* blob,
                                    uint32_t capacity) const {
  const std::vector<uint8_t>* details = Details(address);
  if (details == nullptr || details->size() > kMaxDetailsSize) return 0;
  const auto size = static_cast<uint32_t>(details->size());
  if (blob == nullptr || capacity < size) return size;
  std::memcpy(blob, details->data(), size);
  return size;
}

// The descriptive columns are asked on the first read, after a restart and every
// kDescriptiveEveryMs; reads in between ask the state columns alone, which keeps them short.
bool NetworkReader::DescriptiveDue(const Printer& printer, uint64_t nowMs) const {
  return !printer.known || printer.refresh ||
         nowMs - printer.descriptiveAtMs >= kDescriptiveEveryMs;
}

// Merges this walk's descriptive columns with those kept and encodes the details from the result.
// EndWalk calls it after storing the walk's stats and mapping the record.
void NetworkReader::KeepDetails(Printer& known, const PrinterWalk& walk,
                                const PrinterReading& reading, uint64_t startMs) {
  WalkResult answer = walk.result();
  // A walk cut short may have lost a column it asked: such a column keeps
  // what the printer said of it before.
  for (size_t i = 0; i < kColumnCount; ++i) {
    if (Column(static_cast<ColumnId>(i)).kind != ColumnKind::Descriptive) continue;
    // An empty column of a complete walk does replace the kept one: the printer no longer reports
    // it.
    if (walk.AskedDescriptive() && !(walk.Partial() && answer.columns[i].empty()))
      known.descriptive.columns[i] = answer.columns[i];
    else
      answer.columns[i] = known.descriptive.columns[i];
  }
  if (walk.AskedDescriptive()) {
    // Dated from the start of the walk, so a slow walk does not put off the next refresh.
    known.descriptiveAtMs = startMs;
    known.refresh = false;
  }
  // Up time that went down: the printer restarted, and what describes it
  // (its firmware, say) may have changed.
  std::optional<int64_t> upTime;
  if (!answer[kColUpTime].empty()) upTime = answer[kColUpTime].front().number;
  // Needs up time from both reads: 500000 followed by 1200 is a restart, a missing value is not.
  const bool restarted = upTime && known.upTime && *upTime < *known.upTime;
  // A walk that asked the descriptive columns has them fresh already; otherwise the next walk
  // fetches them.
  if (restarted && !walk.AskedDescriptive()) known.refresh = true;
  // A read without up time clears the kept value, so the read after it has nothing to compare
  // with.
  known.upTime = upTime;

  DetailsRead read;
  read.readTimeMs = m_clock.GetUtcMilliseconds();
  // These stats are already those of the walk just ended, not of the read before.
  read.version = known.stats.answeredV1 ? DetailsSnmpVersion::kV1 : DetailsSnmpVersion::kV2c;
  read.partial = known.stats.partial;
  PrinterDetails details = MapDetails(answer, reading, read);
  // The last start is kept as first computed, so that the clock's grain
  // does not change it from pass to pass; a restart computes it anew.
  if (details.lastStart && known.lastStart && !restarted) details.lastStart = known.lastStart;
  known.lastStart = details.lastStart;
  EncodeDetails(details, known.details);
}

}  // namespace qv::net
