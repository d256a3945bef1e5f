#pragma once
// The test agent without its socket: what becomes of each request that
// arrives at one of the served addresses (answered after the address's
// latency, lost, or never answered), the answers waiting for their time in
// one timer queue, and a log line per request. Time is passed in, in
// microseconds of a monotonic clock, so tests run it on virtual time.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "tests/agent/agent_config.h"
#include "tests/agent/snmprec.h"

namespace qv::agent {

struct PendingAnswer {
  int64_t dueUs = 0;
  uint64_t sequence = 0;  // arrival order among answers due at one time
  uint32_t local = 0;     // the address the request was sent to: the answer leaves from it
  uint32_t peer = 0;
  uint16_t peerPort = 0;
  std::string datagram;
};

// Answers waiting for their time, earliest first, at most kMaxQueued.
class AnswerQueue {
 public:
  static constexpr size_t kMaxQueued = 65536;

  // False (and nothing queued) when full.
  bool Push(PendingAnswer answer);
  // The earliest answer due at or before nowUs.
  bool PopDue(int64_t nowUs, PendingAnswer* answer);
  std::optional<int64_t> NextDue() const;
  size_t size() const { return m_heap.size(); }

 private:
  std::vector<PendingAnswer> m_heap;
  uint64_t m_sequence = 0;
};

struct ServedAddress {
  uint32_t address = 0;
  std::shared_ptr<const Mib> mib;
  std::string community;
  Behaviour behaviour;
};

// Loads every entry's recording (each file once, however many addresses
// serve it). A relative file name is taken from baseDir.
bool LoadServed(const std::vector<AddressEntry>& entries, const std::string& baseDir,
                std::vector<ServedAddress>* served, std::string* error);

struct AgentCounts {
  uint64_t received = 0;
  uint64_t malformed = 0;
  uint64_t noAgent = 0;  // to an address not served
  uint64_t wrongCommunity = 0;
  uint64_t unsupported = 0;
  uint64_t silent = 0;
  uint64_t lost = 0;
  uint64_t queueFull = 0;
  uint64_t queued = 0;
};

class Agent {
 public:
  using LogSink = std::function<void(std::string_view line)>;

  Agent(std::vector<ServedAddress> served, uint64_t seed, LogSink log);

  void OnRequest(int64_t nowUs, uint32_t local, uint32_t peer, uint16_t peerPort, const uint8_t* data, size_t size);
  bool PopDue(int64_t nowUs, PendingAnswer* answer) { return m_queue.PopDue(nowUs, answer); }
  std::optional<int64_t> NextDue() const { return m_queue.NextDue(); }
  const AgentCounts& counts() const { return m_counts; }
  size_t served() const { return m_served.size(); }

 private:
  std::unordered_map<uint32_t, ServedAddress> m_served;
  std::mt19937_64 m_random;
  LogSink m_log;
  AnswerQueue m_queue;
  AgentCounts m_counts;
};

// A community name as one word of the log: printable ASCII kept, anything
// else (space and '%' included) as %XX.
std::string LogWord(std::string_view text);

}  // namespace qv::agent
