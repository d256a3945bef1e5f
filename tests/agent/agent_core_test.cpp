/*
 * Drives the agent on virtual time without a socket: a test hands in requests at a chosen
 * microsecond and takes out what is due at another. Fleet ties an Agent to a captured log; its Ask
 * encodes a GETNEXT with the network reader's own encoder and passes it to OnRequest, and its Due
 * drains the queue up to a given time. The tests cover latency and order, the outcomes without an
 * answer, repeatable loss, the bound of the queue, and loading recordings from a temporary folder.
 */
#include "tests/agent/agent_core.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "readers/net/snmp_message.h"

namespace qv::agent {
namespace {

constexpr uint32_t kManager = 0x7F000001;  // 127.0.0.1
constexpr uint32_t kFleet = 0x7F010000;    // 127.1.0.0

std::shared_ptr<const Mib> ReadyPrinter() {
  auto mib = std::make_shared<Mib>();
  std::string error;
  EXPECT_TRUE(mib->Load("1.3.6.1.2.1.1.5.0|4|ready\n", &error)) << error;
  return mib;
}

std::vector<uint8_t> GetNext(int32_t id, std::string_view community = "public") {
  net::Oid name{1, 3, 6};
  net::SnmpRequest request;
  request.community = community;
  request.pduTag = net::kTagGetNextRequest;
  request.requestId = id;
  // The request only points at the local name, so it has to be encoded before this function
  // returns; the bytes returned stand on their own.
  request.names = &name;
  request.nameCount = 1;
  std::vector<uint8_t> bytes(256);
  // The buffer starts larger than needed and is cut to the length the encoder reports.
  bytes.resize(net::EncodeRequest(request, bytes.data(), bytes.size()));
  return bytes;
}

// The agent's log sink holds this object's address, so a Fleet has to stay where it was
// constructed: a copy's agent would still write to the first one's log.
struct Fleet {
  explicit Fleet(std::vector<ServedAddress> served, uint64_t seed = 1)
      : agent(std::move(served), seed, [this](std::string_view line) { log.emplace_back(line); }) {}
  void Ask(int64_t nowUs, uint32_t to, int32_t id, uint16_t port = 40000, std::string_view community = "public") {
    std::vector<uint8_t> bytes = GetNext(id, community);
    agent.OnRequest(nowUs, to, kManager, port, bytes.data(), bytes.size());
  }
  std::vector<PendingAnswer> Due(int64_t nowUs) {
    std::vector<PendingAnswer> out;
    PendingAnswer answer;
    while (agent.PopDue(nowUs, &answer)) out.push_back(std::move(answer));
    return out;
  }
  // Declared before agent, so it is constructed first and destroyed last and the sink has a live
  // vector for as long as the agent exists.
  std::vector<std::string> log;
  Agent agent;
};

std::vector<ServedAddress> Addresses(size_t count, Behaviour behaviour) {
  std::vector<ServedAddress> served;
  // One recording is shared by all the addresses, as LoadServed does for entries that name the
  // same file.
  auto mib = ReadyPrinter();
  for (size_t i = 0; i < count; ++i)
    served.push_back(ServedAddress{kFleet + 1 + static_cast<uint32_t>(i), mib, "public", behaviour});
  return served;
}

TEST(AgentCoreTest, AThousandAddressesAtTheirLatencyAreAnsweredTogetherFromTheAddressAsked) {
  Fleet fleet(Addresses(1000, Behaviour{250, 0, false}));
  // Request i arrives at 1000 + i and is due 250000 later, so the due times run from 251000 to
  // 251999. The check at 250999 is one microsecond before the first, and the drain at 251999 just
  // reaches the last.
  for (uint32_t i = 0; i < 1000; ++i) fleet.Ask(1000 + i, kFleet + 1 + i, static_cast<int32_t>(i), 5000);
  EXPECT_TRUE(fleet.Due(250999).empty()) << "an answer left before its latency";
  std::vector<PendingAnswer> due = fleet.Due(251999);
  ASSERT_EQ(due.size(), 1000u);
  for (uint32_t i = 0; i < 1000; ++i) {
    EXPECT_EQ(due[i].dueUs, 251000 + i) << "answers leave in the order their time comes";
    EXPECT_EQ(due[i].local, kFleet + 1 + i);
    EXPECT_EQ(due[i].peer, kManager);
    EXPECT_EQ(due[i].peerPort, 5000);
    net::SnmpResponse response;
    ASSERT_TRUE(net::DecodeResponse(reinterpret_cast<const uint8_t*>(due[i].datagram.data()), due[i].datagram.size(),
                                    &response));
    EXPECT_EQ(response.requestId, static_cast<int32_t>(i));
  }
  EXPECT_FALSE(fleet.agent.NextDue().has_value());
}

TEST(AgentCoreTest, EachAddressKeepsItsOwnLatencyInOneQueue) {
  std::vector<ServedAddress> served = Addresses(3, Behaviour{});
  served[0].behaviour.latencyMs = 300;
  served[1].behaviour.latencyMs = 10;
  served[2].behaviour.latencyMs = 0;
  Fleet fleet(std::move(served));
  for (uint32_t i = 0; i < 3; ++i) fleet.Ask(0, kFleet + 1 + i, static_cast<int32_t>(i));
  // The due times are 300000, 10000 and 0 in the order asked, so the answer to the last request
  // has to come to the front of the queue.
  EXPECT_EQ(fleet.agent.NextDue(), 0);
  std::vector<PendingAnswer> now = fleet.Due(0);
  ASSERT_EQ(now.size(), 1u);
  EXPECT_EQ(now[0].local, kFleet + 3);
  EXPECT_EQ(fleet.agent.NextDue(), 10000);
  // Takes the 10 ms answer while the 300 ms one, a single microsecond away, stays behind.
  ASSERT_EQ(fleet.Due(299999).size(), 1u);
  ASSERT_EQ(fleet.Due(300000).size(), 1u);
}

TEST(AgentCoreTest, SilenceWrongCommunityUnknownAddressAndGarbageGetNoAnswerButALogLine) {
  std::vector<ServedAddress> served = Addresses(2, Behaviour{});
  served[1].behaviour.silent = true;
  Fleet fleet(std::move(served));
  fleet.Ask(0, kFleet + 1, 7, 1234, "private");
  fleet.Ask(0, kFleet + 2, 8, 1235);
  // Only kFleet + 1 and kFleet + 2 are served, so this one reaches no agent.
  fleet.Ask(0, kFleet + 3, 9, 1236);
  const uint8_t garbage[] = {0x30, 0x03, 0x02, 0x01};
  fleet.agent.OnRequest(0, kFleet + 1, kManager, 1237, garbage, sizeof garbage);
  fleet.Ask(0, kFleet + 1, 10, 1238, "a b%");
  // A thousand seconds on, an empty result means that nothing was queued, not that an answer is
  // still waiting.
  EXPECT_TRUE(fleet.Due(1000000000).empty());
  ASSERT_EQ(fleet.log.size(), 5u);
  const char* expected[] = {
      "0.000000 127.0.0.1:1234 127.1.0.1 v2c GETNEXT id=7 community=private wrong-community",
      "0.000000 127.0.0.1:1235 127.1.0.2 v2c GETNEXT id=8 community=public silent",
      "0.000000 127.0.0.1:1236 127.1.0.3 v2c GETNEXT id=9 community=public no-agent",
      "0.000000 127.0.0.1:1237 127.1.0.1 malformed bytes=4",
      "0.000000 127.0.0.1:1238 127.1.0.1 v2c GETNEXT id=10 community=a%20b%25 wrong-community",
  };
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(fleet.log[i], expected[i]);
  const AgentCounts& c = fleet.agent.counts();
  EXPECT_EQ(c.received, 5u);
  EXPECT_EQ(c.wrongCommunity, 2u);
  EXPECT_EQ(c.silent, 1u);
  EXPECT_EQ(c.noAgent, 1u);
  EXPECT_EQ(c.malformed, 1u);
  EXPECT_EQ(c.queued, 0u);
}

TEST(AgentCoreTest, LossDropsAboutItsShareAndTheSameSeedDropsTheSameRequests) {
  // Each run builds its own Fleet and so its own generator, seeded afresh. With zero latency an
  // answer is due at the very time of its request, so an empty Due means that this request was
  // lost.
  auto run = [](uint64_t seed) {
    Fleet fleet(Addresses(1, Behaviour{0, 30, false}), seed);
    std::vector<bool> answered;
    for (int i = 0; i < 2000; ++i) {
      fleet.Ask(i, kFleet + 1, i);
      answered.push_back(!fleet.Due(i).empty());
    }
    EXPECT_EQ(fleet.agent.counts().lost + fleet.agent.counts().queued, 2000u);
    return answered;
  };
  std::vector<bool> first = run(42);
  size_t lost = static_cast<size_t>(std::count(first.begin(), first.end(), false));
  // 30 percent of 2000 is 600 with a standard deviation of about 20, so the limits leave nearly
  // five deviations on either side.
  EXPECT_GT(lost, 500u);
  EXPECT_LT(lost, 700u);
  EXPECT_EQ(run(42), first);
  EXPECT_NE(run(43), first);

  // At 100 percent no draw can reach the threshold, so not one request gets through.
  Fleet all(Addresses(1, Behaviour{0, 100, false}));
  for (int i = 0; i < 100; ++i) all.Ask(0, kFleet + 1, i);
  EXPECT_TRUE(all.Due(0).empty());
  EXPECT_EQ(all.agent.counts().lost, 100u);
}

TEST(AgentCoreTest, TheQueueOfAnswersIsBounded) {
  Fleet fleet(Addresses(1, Behaviour{1000, 0, false}));
  // All requests arrive at time 0 and wait a full second, so nothing leaves meanwhile: 65536 fill
  // the queue and the last ten are refused.
  for (size_t i = 0; i < AnswerQueue::kMaxQueued + 10; ++i) fleet.Ask(0, kFleet + 1, static_cast<int32_t>(i));
  EXPECT_EQ(fleet.agent.counts().queued, AnswerQueue::kMaxQueued);
  EXPECT_EQ(fleet.agent.counts().queueFull, 10u);
  EXPECT_EQ(fleet.log.back().substr(fleet.log.back().size() - 10), "queue-full");
  // An answer due exactly at the time asked for counts as due, so 1000000 empties the queue.
  EXPECT_EQ(fleet.Due(1000000).size(), AnswerQueue::kMaxQueued);
  fleet.Ask(1000000, kFleet + 1, 1);
  EXPECT_EQ(fleet.agent.counts().queued, AnswerQueue::kMaxQueued + 1) << "room again once answers left";
}

TEST(AgentCoreTest, LoadServedReadsEachRecordingOnceAndNamesTheOneMissing) {
  // A writable array, because mkdtemp replaces the X's in place with the name it chose.
  char dir[] = "/tmp/qv-agent-test.XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string base = dir;
  FILE* f = std::fopen((base + "/ready.snmprec").c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs("1.3.6.1.2.1.1.5.0|4|ready\n", f);
  std::fclose(f);
  std::vector<AddressEntry> entries(3);
  for (uint32_t i = 0; i < 3; ++i) entries[i] = AddressEntry{kFleet + i, "ready.snmprec", "public", {}};
  std::vector<ServedAddress> served;
  std::string error;
  ASSERT_TRUE(LoadServed(entries, base, &served, &error)) << error;
  ASSERT_EQ(served.size(), 3u);
  // Compares pointers: equal means one shared Mib, not two loads with the same content.
  EXPECT_EQ(served[0].mib, served[2].mib);
  EXPECT_EQ(served[1].mib->size(), 1u);
  entries[1].file = "missing.snmprec";
  EXPECT_FALSE(LoadServed(entries, base, &served, &error));
  EXPECT_NE(error.find("missing.snmprec"), std::string::npos) << error;
  // The file goes first, since rmdir removes only an empty folder.
  std::remove((base + "/ready.snmprec").c_str());
  rmdir(dir);
}

}  // namespace
}  // namespace qv::agent
