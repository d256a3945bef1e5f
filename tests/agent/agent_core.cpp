/*
 * Decides what becomes of each datagram handed in and holds the answers until their time.
 * LoadServed turns configuration entries into served addresses, which Agent indexes by address.
 * OnRequest decodes the request, checks address and community, builds the answer, applies silence
 * and loss, and queues the encoded response for the caller to take with PopDue. Each way out of
 * OnRequest raises one outcome counter and writes one log line.
 */
#include "tests/agent/agent_core.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "tests/agent/responder.h"

namespace qv::agent {
namespace {

// Earliest due first; among equal times, arrival order.
bool Later(const PendingAnswer& a, const PendingAnswer& b) {
  // The standard heap functions keep the greatest element in front, so calling the later answer
  // "greater" puts the earliest there.
  return a.dueUs != b.dueUs ? a.dueUs > b.dueUs : a.sequence > b.sequence;
}

std::string Stamp(int64_t nowUs) {
  char text[32];
  std::snprintf(text, sizeof text, "%lld.%06lld", static_cast<long long>(nowUs / 1000000),
                static_cast<long long>(nowUs % 1000000));
  return text;
}

}  // namespace

bool AnswerQueue::Push(PendingAnswer answer) {
  if (m_heap.size() >= kMaxQueued) return false;
  answer.sequence = m_sequence++;
  m_heap.push_back(std::move(answer));
  std::push_heap(m_heap.begin(), m_heap.end(), Later);
  return true;
}

bool AnswerQueue::PopDue(int64_t nowUs, PendingAnswer* answer) {
  if (m_heap.empty() || m_heap.front().dueUs > nowUs) return false;
  // pop_heap moves the earliest answer to the back and restores the heap over the rest, so it can
  // be moved out and dropped cheaply.
  std::pop_heap(m_heap.begin(), m_heap.end(), Later);
  *answer = std::move(m_heap.back());
  m_heap.pop_back();
  return true;
}

std::optional<int64_t> AnswerQueue::NextDue() const {
  if (m_heap.empty()) return std::nullopt;
  return m_heap.front().dueUs;
}

bool LoadServed(const std::vector<AddressEntry>& entries, const std::string& baseDir,
                std::vector<ServedAddress>* served, std::string* error) {
  std::map<std::string, std::shared_ptr<const Mib>> loaded;
  // Results gather here and reach *served only at the end, so a recording that fails to load
  // leaves the caller's vector untouched.
  std::vector<ServedAddress> out;
  out.reserve(entries.size());
  for (const AddressEntry& entry : entries) {
    std::string path = entry.file;
    if (!path.empty() && path.front() != '/' && !baseDir.empty()) path = baseDir + "/" + path;
    // A new path gets a null pointer here; the reference lets the load below fill the map's own
    // slot. The key is the joined path as spelled, so "a" and "./a" load separately.
    auto& mib = loaded[path];
    if (!mib) {
      auto fresh = std::make_shared<Mib>();
      if (!fresh->LoadFile(path, error)) return false;
      mib = std::move(fresh);
    }
    out.push_back(ServedAddress{entry.address, mib, entry.community, entry.behaviour});
  }
  *served = std::move(out);
  return true;
}

Agent::Agent(std::vector<ServedAddress> served, uint64_t seed, LogSink log)
    : m_random(seed), m_log(std::move(log)) {
  // emplace keeps the entry already present, so the first of two with one address wins.
  for (ServedAddress& s : served) {
    uint32_t address = s.address;
    m_served.emplace(address, std::move(s));
  }
}

void Agent::OnRequest(int64_t nowUs, uint32_t local, uint32_t peer, uint16_t peerPort, const uint8_t* data,
                      size_t size) {
  ++m_counts.received;
  std::string line = Stamp(nowUs) + " " + Ipv4ToString(peer) + ":" + std::to_string(peerPort) + " " +
                     Ipv4ToString(local) + " ";
  Request request;
  if (!DecodeRequest(data, size, &request)) {
    ++m_counts.malformed;
    m_log(line + "malformed bytes=" + std::to_string(size));
    return;
  }
  line += std::string(request.version == kVersion1 ? "v1 " : "v2c ") + PduName(request.pduTag) +
          " id=" + std::to_string(request.requestId) + " community=" + LogWord(request.community) + " ";
  auto it = m_served.find(local);
  if (it == m_served.end()) {
    ++m_counts.noAgent;
    m_log(line + "no-agent");
    return;
  }
  const ServedAddress& served = it->second;
  if (request.community != served.community) {
    ++m_counts.wrongCommunity;
    m_log(line + "wrong-community");
    return;
  }
  Answer answer;
  // Built before silence and loss are looked at, so an unsupported request to a silent address
  // counts as unsupported.
  if (!AnswerRequest(request, *served.mib, &answer)) {
    ++m_counts.unsupported;
    m_log(line + "unsupported");
    return;
  }
  if (served.behaviour.silent) {
    ++m_counts.silent;
    m_log(line + "silent");
    return;
  }
  // The draw lies in [0, 100), so 100 drops every request. An address without loss draws nothing
  // and leaves the random sequence as it was.
  if (served.behaviour.lossPercent > 0) {
    double draw = std::uniform_real_distribution<double>(0.0, 100.0)(m_random);
    if (draw < served.behaviour.lossPercent) {
      ++m_counts.lost;
      m_log(line + "lost");
      return;
    }
  }
  PendingAnswer pending;
  // Milliseconds to microseconds, widened before multiplying: 250 ms on a request at 1000 gives
  // 251000.
  pending.dueUs = nowUs + int64_t{served.behaviour.latencyMs} * 1000;
  pending.local = local;
  pending.peer = peer;
  pending.peerPort = peerPort;
  pending.datagram = EncodeResponse(request, answer);
  if (!m_queue.Push(std::move(pending))) {
    ++m_counts.queueFull;
    m_log(line + "queue-full");
    return;
  }
  ++m_counts.queued;
  m_log(line + "answered");
}

std::string LogWord(std::string_view text) {
  std::string out;
  for (char c : text) {
    // Unsigned, so that byte 0xE9 prints as %E9 rather than as a sign-extended value that would
    // not fit in hex.
    unsigned char u = static_cast<unsigned char>(c);
    if (u > 0x20 && u < 0x7F && u != '%') {
      out.push_back(c);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", u);
      out += hex;
    }
  }
  return out;
}

}  // namespace qv::agent
