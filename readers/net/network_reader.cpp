#include "readers/net/network_reader.h"

#include <algorithm>
#include <cstring>

#include "readers/common/reader_record.h"
#include "readers/net/printer_details_map.h"
#include "readers/net/printer_status.h"

namespace qv::net {

bool NetAddress::operator==(const NetAddress& other) const {
  return family == other.family && port == other.port && scopeId == other.scopeId &&
         std::memcmp(bytes, other.bytes, family == 4 ? 4 : 16) == 0;
}

namespace {

// Devices remembered as answering v1 only, at most.
constexpr size_t kMaxV1Devices = 1024;
// Printers remembered as silent, or as answering what does not decode, at
// most.
constexpr size_t kMaxSilentDevices = 1024;
// Draws of the generator for one request id, at most (a draw gives way
// only when it is 0 or the id it must differ from).
constexpr int kMaxIdDraws = 4;

size_t FamilySlot(uint8_t family) { return family == 6 ? 1 : 0; }

SnmpVersion Other(SnmpVersion version) {
  return version == SnmpVersion::V1 ? SnmpVersion::V2c : SnmpVersion::V1;
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

NetworkReader::NetworkReader(DatagramTransport& transport, NameResolver& resolver, Clock& clock,
                             RandomSource& random, readers::BackOffPolicy backOff)
    : m_transport(transport),
      m_resolver(resolver),
      m_clock(clock),
      m_random(random),
      m_backOff(backOff),
      m_maxKnown(backOff.maxDevices),
      m_datagram(new uint8_t[kMaxDatagram]) {
  m_response.varBinds.reserve(SnmpResponse::kMaxVarBinds);
}

bool NetworkReader::Read(std::string_view address, std::string_view community, uint8_t* record) {
  m_stats = {};
  DrainProbeAnswers();
  CloseReplacedSockets();
  const std::string host(Trimmed(address));
  if (host.empty() || community.size() > kMaxCommunity) return false;
  if (!m_backOff.MayAsk(host, m_clock.GetTickCount64())) return false;
  NetAddress peer;
  if (!ResolveHost(host, &peer)) {
    m_backOff.Silent(host, m_clock.GetTickCount64());
    return false;
  }
  peer.port = kSnmpPort;
  m_peer = peer;
  m_community = community;

  // A printer known silent is only probed: the call does not wait for it.
  if (const auto silent = m_silent.find(host); silent != m_silent.end()) {
    SendProbe(host, silent->second);
    m_backOff.Silent(host, m_clock.GetTickCount64());
    return false;
  }

  // A full read leaves from a source port of its own.
  const uint64_t start = m_clock.GetTickCount64();
  if (!m_transport.Renew(peer.family, kMaxReplacedSockets)) return false;
  m_renewedAtMs[FamilySlot(peer.family)] = start;
  m_replacedOpen[FamilySlot(peer.family)] = true;
  const auto v1At = m_v1Only.find(host);
  const bool knownV1 = v1At != m_v1Only.end() && start - v1At->second < kV1KeepMs;
  const auto columns =
      DescriptiveDue(host, start) ? PrinterWalk::Columns::kAll : PrinterWalk::Columns::kStateOnly;
  PrinterWalk v2c(SnmpVersion::V2c, {}, columns);
  PrinterWalk v1(SnmpVersion::V1, {}, columns);
  PrinterWalk* walk = knownV1 ? &v1 : &v2c;
  PrinterWalk* answered = nullptr;
  // The version in use: the one that answers, else the one remembered (a
  // device remembered as v1 still is, past kV1KeepMs, until v2c answers).
  SnmpVersion inUse = v1At != m_v1Only.end() ? SnmpVersion::V1 : SnmpVersion::V2c;
  Exchange exchange = Ask(*walk, knownV1 ? nullptr : &v1, &answered);
  if (exchange == Exchange::Answered) {
    walk = answered;
    inUse = walk->version();
    if (walk == &v2c) m_v1Only.erase(host);
    if (walk == &v1 && !knownV1) {
      if (m_v1Only.size() >= kMaxV1Devices) m_v1Only.clear();
      m_v1Only[host] = start;
    }
    const uint32_t maxRoundTrips = walk == &v1 ? kMaxRoundTripsV1 : kMaxRoundTripsV2c;
    while (!walk->Done() && m_stats.roundTrips < maxRoundTrips &&
           m_stats.answerBytes < kMaxAnswerBytesPerRead &&
           m_clock.GetTickCount64() - start < kReadBudgetMs) {
      exchange = Ask(*walk, nullptr, &answered);
      if (exchange != Exchange::Answered) break;
    }
    // A walk that ends early, by a cap, a silence or an answer it cannot
    // take, keeps what the device answered before; with nothing read, the
    // read went as the last exchange did.
    if (!walk->Empty()) exchange = Exchange::Answered;
    walk->Cut();
  }
  bool silent = exchange == Exchange::Silent;
  if (exchange == Exchange::Undecodable) {
    const auto it = m_undecodable.find(host);
    if (it == m_undecodable.end() && m_undecodable.size() >= kMaxSilentDevices)
      m_undecodable.erase(m_undecodable.begin());
    silent = ++m_undecodable[host] >= kMaxUndecodableReads;
  }
  if (silent) {
    // Remembered with the version in use; what is known of v1 is kept.
    m_backOff.Silent(host, m_clock.GetTickCount64());
    if (m_silent.size() >= kMaxSilentDevices) m_silent.erase(m_silent.begin());
    m_silent[host] = {inUse, 0};
    return false;
  }
  if (exchange != Exchange::Answered) return false;

  m_backOff.Answered(host);
  m_silent.erase(host);
  m_undecodable.erase(host);
  m_stats.answeredV1 = walk == &v1;
  m_stats.partial = walk->Partial();
  readers::StartReaderRecord(record, ReaderSource::Network, GetUnixSeconds(m_clock));
  if (m_stats.answeredV1) record[kReaderFlagsOffset] |= kReaderAnsweredV1;
  if (m_stats.partial) record[kReaderFlagsOffset] |= kReaderWalkPartial;
  PrinterReading reading;
  MapAnswer(walk->result(), record, &reading);
  KeepDetails(host, *walk, reading, start);
  return true;
}

const std::vector<uint8_t>* NetworkReader::Details(std::string_view address) const {
  const auto known = m_known.find(Trimmed(address));
  return known == m_known.end() || known->second.details.empty() ? nullptr : &known->second.details;
}

uint32_t NetworkReader::CopyDetails(std::string_view address, uint8_t* blob,
                                    uint32_t capacity) const {
  const std::vector<uint8_t>* details = Details(address);
  if (details == nullptr || details->size() > kMaxDetailsSize) return 0;
  const auto size = static_cast<uint32_t>(details->size());
  if (blob == nullptr || capacity < size) return size;
  std::memcpy(blob, details->data(), size);
  return size;
}

bool NetworkReader::DescriptiveDue(const std::string& host, uint64_t nowMs) const {
  const auto known = m_known.find(host);
  return known == m_known.end() || known->second.refresh ||
         nowMs - known->second.descriptiveAtMs >= kDescriptiveEveryMs;
}

void NetworkReader::KeepDetails(const std::string& host, const PrinterWalk& walk,
                                const PrinterReading& reading, uint64_t nowMs) {
  auto at = m_known.find(host);
  if (at == m_known.end()) {
    if (!m_known.empty() && m_known.size() >= m_maxKnown) m_known.erase(m_known.begin());
    at = m_known.emplace(host, KnownPrinter{}).first;
  }
  KnownPrinter& known = at->second;
  WalkResult answer = walk.result();
  // A walk cut short may have lost a column it asked: such a column keeps
  // what the printer said of it before.
  for (size_t i = 0; i < kColumnCount; ++i) {
    if (Column(static_cast<ColumnId>(i)).kind != ColumnKind::Descriptive) continue;
    if (walk.AskedDescriptive() && !(walk.Partial() && answer.columns[i].empty()))
      known.descriptive.columns[i] = answer.columns[i];
    else
      answer.columns[i] = known.descriptive.columns[i];
  }
  if (walk.AskedDescriptive()) {
    known.descriptiveAtMs = nowMs;
    known.refresh = false;
  }
  // Up time that went down: the printer restarted, and what describes it
  // (its firmware, say) may have changed.
  std::optional<int64_t> upTime;
  if (!answer[kColUpTime].empty()) upTime = answer[kColUpTime].front().number;
  const bool restarted = upTime && known.upTime && *upTime < *known.upTime;
  if (restarted && !walk.AskedDescriptive()) known.refresh = true;
  known.upTime = upTime;

  DetailsRead read;
  read.readTimeMs = m_clock.GetUtcMilliseconds();
  read.version = m_stats.answeredV1 ? DetailsSnmpVersion::kV1 : DetailsSnmpVersion::kV2c;
  read.partial = m_stats.partial;
  PrinterDetails details = MapDetails(answer, reading, read);
  // The last start is kept as first computed, so that the clock's grain
  // does not change it from pass to pass; a restart computes it anew.
  if (details.lastStart && known.lastStart && !restarted) details.lastStart = known.lastStart;
  known.lastStart = details.lastStart;
  EncodeDetails(details, known.details);
}

bool NetworkReader::ResolveHost(const std::string& host, NetAddress* address) {
  const uint64_t now = m_clock.GetTickCount64();
  if (const auto it = m_resolved.find(host);
      it != m_resolved.end() && now - it->second.atMs < kResolvedKeepMs) {
    *address = it->second.address;
    return true;
  }
  NetAddress resolved;
  if (!m_resolver.Resolve(host, kResolveWaitMs, &resolved) ||
      (resolved.family != 4 && resolved.family != 6))
    return false;
  if (m_resolved.size() >= kResolvedMaxNames) m_resolved.erase(m_resolved.begin());
  m_resolved[host] = {resolved, now};
  *address = resolved;
  return true;
}

bool NetworkReader::Send(const SnmpRequest& request) {
  uint8_t buffer[2048];
  const size_t size = EncodeRequest(request, buffer, sizeof buffer);
  if (size == 0) return false;
  ++m_stats.sent;
  return m_transport.Send(m_peer, buffer, size);
}

NetworkReader::Exchange NetworkReader::Ask(PrinterWalk& walk, PrinterWalk* probe,
                                           PrinterWalk** answered) {
  Oid names[PrinterWalk::kMaxRequestNames];
  SnmpRequest request;
  request.version = walk.version();
  request.community = m_community;
  request.names = names;
  request.nameCount =
      walk.NextRequest(names, &request.pduTag, &request.nonRepeaters, &request.maxRepetitions);
  if (!NextRequestId(&request.requestId)) return Exchange::Failed;

  Oid probeNames[PrinterWalk::kMaxRequestNames];
  SnmpRequest probeRequest;
  if (probe) {
    probeRequest.version = probe->version();
    probeRequest.community = m_community;
    probeRequest.names = probeNames;
    probeRequest.nameCount = probe->NextRequest(
        probeNames, &probeRequest.pduTag, &probeRequest.nonRepeaters, &probeRequest.maxRepetitions);
    if (!NextRequestId(&probeRequest.requestId, request.requestId)) return Exchange::Failed;
  }
  const int32_t ids[2] = {request.requestId, probeRequest.requestId};
  const SnmpVersion versions[2] = {request.version, probeRequest.version};

  // The attempt, then the same request again (same id: a late answer to
  // the first is as good), with the v1 probe beside it.
  const uint64_t start = m_clock.GetTickCount64();
  m_undecodableSeen = false;
  if (!Send(request)) return Exchange::Failed;
  size_t which = 0;
  Exchange result = Await(start + kAttemptWaitMs, ids, versions, 1, &which);
  if (result == Exchange::Silent || result == Exchange::Undecodable) {
    if (!Send(request) || (probe && !Send(probeRequest))) return Exchange::Failed;
    result = Await(start + kExchangeWaitMs, ids, versions, probe ? 2 : 1, &which);
  }
  if (result != Exchange::Answered) return result;
  ++m_stats.roundTrips;
  PrinterWalk* target = which == 0 ? &walk : probe;
  if (target->Absorb(m_response) == AbsorbResult::Failed) return Exchange::Undecodable;
  *answered = target;
  return Exchange::Answered;
}

NetworkReader::Exchange NetworkReader::Await(uint64_t deadlineMs, const int32_t* ids,
                                             const SnmpVersion* versions, size_t idCount,
                                             size_t* which) {
  for (;;) {
    const uint64_t now = m_clock.GetTickCount64();
    if (now >= deadlineMs) return m_undecodableSeen ? Exchange::Undecodable : Exchange::Silent;
    size_t size = 0;
    NetAddress from;
    const Received received =
        m_transport.Receive(m_peer.family, static_cast<uint32_t>(deadlineMs - now),
                            m_datagram.get(), kMaxDatagram, &size, &from);
    if (received == Received::TimedOut || received == Received::Discarded) continue;
    if (received == Received::Failed) return Exchange::Failed;
    if (!(from == m_peer)) {
      if (received != Received::Datagram || !TakeProbeAnswer(from, size, false)) Drop();
      continue;
    }
    // From the device's address: an answer too big to hold, or one that
    // does not parse, may be forged; it is dropped and the wait goes on.
    if (received == Received::Oversized || size > kMaxDatagram ||
        !DecodeResponse(m_datagram.get(), size, &m_response)) {
      m_undecodableSeen = true;
      Drop();
      continue;
    }
    m_stats.answerBytes += size;
    size_t match = idCount;
    for (size_t i = 0; i < idCount; ++i) {
      if (m_response.requestId == ids[i]) match = i;
    }
    if (match == idCount || m_response.version != versions[match] ||
        m_response.community != m_community) {
      if (!TakeProbeAnswer(from, size, true)) Drop();
      continue;
    }
    *which = match;
    return Exchange::Answered;
  }
}

bool NetworkReader::NextRequestId(int32_t* id, int32_t avoid) {
  for (int draw = 0; draw < kMaxIdDraws; ++draw) {
    uint8_t bytes[4];
    if (!m_random.Fill(bytes, sizeof bytes)) return false;
    const uint32_t value = (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) |
                           (uint32_t{bytes[2]} << 8) | bytes[3];
    const int32_t drawn = static_cast<int32_t>(value & 0x7FFFFFFF);
    if (drawn != 0 && drawn != avoid) {
      *id = drawn;
      return true;
    }
  }
  return false;
}

void NetworkReader::SendProbe(const std::string& host, SilentPrinter& silent) {
  static const Oid kSysUpTime{1, 3, 6, 1, 2, 1, 1, 3, 0};
  m_stats.probed = true;
  // One probe per printer, the latest; the oldest gives way past the cap.
  m_probes.erase(std::remove_if(m_probes.begin(), m_probes.end(),
                                [&](const Probe& probe) { return probe.host == host; }),
                 m_probes.end());
  // In the version in use; once a probe has gone unanswered, in the other
  // too, so that a lost answer never leaves a printer asked in a version
  // it does not speak.
  const SnmpVersion versions[2] = {silent.version, Other(silent.version)};
  const size_t count = silent.probes > 0 ? 2 : 1;
  ++silent.probes;
  int32_t previousId = 0;
  for (size_t i = 0; i < count; ++i) {
    SnmpRequest request;
    request.version = versions[i];
    request.community = m_community;
    request.pduTag = kTagGetRequest;
    request.names = &kSysUpTime;
    request.nameCount = 1;
    if (!NextRequestId(&request.requestId, previousId) || !Send(request)) return;
    previousId = request.requestId;
    if (m_probes.size() >= kMaxProbes) m_probes.erase(m_probes.begin());
    m_probes.push_back({host, m_peer, request.requestId, versions[i], std::string(m_community),
                        m_clock.GetTickCount64()});
  }
}

void NetworkReader::CloseReplacedSockets() {
  const uint64_t now = m_clock.GetTickCount64();
  for (const uint8_t family : {uint8_t{4}, uint8_t{6}}) {
    const size_t slot = FamilySlot(family);
    if (m_replacedOpen[slot] && now - m_renewedAtMs[slot] >= kLateAnswerKeepMs) {
      m_transport.CloseReplaced(family);
      m_replacedOpen[slot] = false;
    }
  }
}

void NetworkReader::DrainProbeAnswers() {
  size_t taken = 0;
  for (const uint8_t family : {uint8_t{4}, uint8_t{6}}) {
    while (taken < kMaxDrainedPerCall &&
           std::any_of(m_probes.begin(), m_probes.end(),
                       [family](const Probe& probe) { return probe.peer.family == family; })) {
      size_t size = 0;
      NetAddress from;
      const Received received =
          m_transport.Receive(family, 0, m_datagram.get(), kMaxDatagram, &size, &from);
      if (received == Received::TimedOut || received == Received::Failed) break;
      // Whatever is not a probe's answer is dropped, as a read drops it.
      ++taken;
      if (received == Received::Datagram ? !TakeProbeAnswer(from, size, false)
                                         : received == Received::Oversized)
        Drop();
    }
  }
  // A probe not answered by now is one more silence, already counted when
  // it was sent.
  const uint64_t now = m_clock.GetTickCount64();
  m_probes.erase(
      std::remove_if(m_probes.begin(), m_probes.end(),
                     [now](const Probe& probe) { return now - probe.sentMs >= kProbeKeepMs; }),
      m_probes.end());
}

bool NetworkReader::TakeProbeAnswer(const NetAddress& from, size_t size, bool decoded) {
  if (std::none_of(m_probes.begin(), m_probes.end(),
                   [&from](const Probe& probe) { return probe.peer == from; }))
    return false;
  if (!decoded && (size > kMaxDatagram || !DecodeResponse(m_datagram.get(), size, &m_response)))
    return false;
  const auto answered = std::find_if(m_probes.begin(), m_probes.end(), [&](const Probe& probe) {
    return probe.peer == from && probe.requestId == m_response.requestId &&
           probe.version == m_response.version && probe.community == m_response.community;
  });
  if (answered == m_probes.end()) return false;
  const std::string host = answered->host;
  m_backOff.Answered(host);
  m_silent.erase(host);
  // The probe in the other version, if any, is no longer awaited.
  m_probes.erase(std::remove_if(m_probes.begin(), m_probes.end(),
                                [&](const Probe& probe) { return probe.host == host; }),
                 m_probes.end());
  return true;
}

}  // namespace qv::net
