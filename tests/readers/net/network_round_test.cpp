// Rounds: a pass's printers asked at once, their walks advancing as the
// answers come, in any order; calls that end at their printer's walk or the
// round's deadline; slow printers read by the second pass; late answers;
// the pacing and the window; printers that join and leave; a fleet.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/reader_record_layout.h"
#include "readers/common/reader_record.h"
#include "readers/net/network_reader.h"
#include "readers/net/printer_status.h"
#include "tests/readers/net/fake_agent.h"

namespace qv::net {
namespace {

using namespace qv::net::testing;

// A printer whose every walk, the first included, takes two round trips.
void LoadSmallPrinter(FakeAgent& agent) {
  agent.Set(HrDevice(2, 1), ObjectId({1, 3, 6, 1, 2, 1, 25, 3, 1, 5}));
  agent.Set(HrDevice(3, 1), Text("Small Laser"));
  agent.Set(HrDevice(5, 1), Integer(2));
  agent.Set(HrPrinter(1, 1), Integer(3));
  agent.Set(HrPrinter(2, 1), Text(std::string(1, '\0')));
  agent.Set(Supply(9, 1, 1), Integer(50));
}

// Printers at 127.0.N.M, each with an agent of its own and a latency.
struct RoundWorld {
  FakeParking parking;
  FakeClock clock{parking};
  FakeTransport transport{clock};
  FakeResolver resolver;
  FakeRandom random;
  std::vector<std::unique_ptr<FakeAgent>> agents;
  std::vector<std::string> names;
  std::unique_ptr<NetworkReader> reader;
  uint8_t record[kStatusRecordSize] = {};

  explicit RoundWorld(ReaderLimits limits = {}) {
    clock.SetTickCount(1000000);
    resolver.clock = &clock;
    reader = std::make_unique<NetworkReader>(transport, resolver, clock, random,
                                             readers::BackOffPolicy{2000, 64000, 1024}, limits);
  }
  // Adds a printer; its name.
  std::string Add(uint32_t latencyMs, bool small = false) {
    const size_t n = agents.size();
    const auto address = Ipv4(127, static_cast<uint8_t>(10 + n / 250), static_cast<uint8_t>(n % 250), 1);
    std::string name = std::to_string(address.bytes[0]) + "." + std::to_string(address.bytes[1]) +
                       "." + std::to_string(address.bytes[2]) + "." + std::to_string(address.bytes[3]);
    agents.push_back(std::make_unique<FakeAgent>());
    if (small)
      LoadSmallPrinter(*agents.back());
    else
      LoadTypicalPrinter(*agents.back());
    transport.AddAgent(address, agents.back().get(), latencyMs);
    NetAddress resolved = address;
    resolved.port = 0;
    resolver.names[name] = resolved;
    names.push_back(name);
    return name;
  }
  bool Begin(const std::vector<std::string>& hosts, RoundSettings settings = {}) {
    std::vector<std::string_view> views(hosts.begin(), hosts.end());
    return reader->BeginRound(views.data(), views.size(), "public", settings);
  }
  bool Read(const std::string& host) {
    std::memset(record, 0xAA, sizeof record);
    return reader->Read(host, "public", record);
  }
  bool Kept() const { return (record[kReaderFlagsOffset] & kReaderBusyKeptLast) != 0; }
  uint64_t Now() { return clock.GetTickCount64(); }
  void RunTo(uint64_t atMs) { reader->RunUntil(atMs); }
};

TEST(NetworkRoundTest, ARoundsAnswersComeInAnyOrder) {
  RoundWorld world;
  const uint32_t latencies[] = {40, 10, 30, 20, 50};
  for (uint32_t latency : latencies) world.Add(latency);
  const uint64_t start = world.Now();
  ASSERT_TRUE(world.Begin(world.names));
  for (const std::string& name : world.names) {
    ASSERT_TRUE(world.Read(name)) << name;
    EXPECT_FALSE(world.Kept()) << name;
    EXPECT_EQ(world.record[kStatusCodeOffset], kCodeReady) << name;
    EXPECT_EQ(world.reader->lastStats().roundTrips, 3u) << name;
  }
  // Together: the slowest walk, not the sum of them.
  EXPECT_EQ(world.Now() - start, 3u * 50u);
}

TEST(NetworkRoundTest, LostRequestsAndAnswersAreRetriedWithinTheRound) {
  RoundWorld world;
  const std::string lostRequest = world.Add(5);
  const std::string lostAnswer = world.Add(5);
  world.transport.dropNextRequests = 1;  // the first request of the round
  int requests = 0;
  world.transport.onRequest = [&](const NetAddress&, const std::vector<uint8_t>&) {
    if (++requests == 2) world.transport.dropNextAnswers = 1;  // the second one's answer
  };
  const uint64_t start = world.Now();
  const RoundSettings settings{kDefaultRoundWaitMs, 1000};  // retries at 333 ms
  ASSERT_TRUE(world.Begin(world.names, settings));
  for (const std::string& name : world.names) {
    ASSERT_TRUE(world.Read(name)) << name;
    EXPECT_FALSE(world.Kept()) << name;
  }
  EXPECT_GE(world.Now() - start, 1000u / 3) << "each waited for its retry";
  EXPECT_LT(world.Now() - start, kDefaultRoundWaitMs);
}

// A printer whose walk is still going when its call ends: its answers are
// taken after the call returned, and after the next round began (on the
// socket that round replaced); the walk is not restarted, and a later
// round's call answers the record it read, kept, with the time it was read.
TEST(NetworkRoundTest, LateAnswersCountAfterTheCallAndAfterTheNextRoundBegan) {
  {
    SCOPED_TRACE("after the call returned");
    RoundWorld world;
    const std::string slow = world.Add(500, true);  // two round trips
    const uint64_t start = world.Now();
    ASSERT_TRUE(world.Begin({slow}));
    EXPECT_FALSE(world.Read(slow)) << "never read yet";
    EXPECT_EQ(world.Now() - start, kDefaultRoundWaitMs) << "at the round's deadline";
    world.RunTo(start + 1000);
    EXPECT_EQ(world.reader->WalksInFlight(), 0u);
    EXPECT_NE(world.reader->Details(slow), nullptr) << "read by the answers that came after";
  }
  {
    SCOPED_TRACE("after the next round began");
    RoundWorld world;
    const std::string slow = world.Add(4000, true);
    const RoundSettings settings{kDefaultRoundWaitMs, 5000};
    const uint64_t start = world.Now();
    const uint64_t utcStart = world.clock.GetUtcMilliseconds();
    ASSERT_TRUE(world.Begin({slow}, settings));
    EXPECT_FALSE(world.Read(slow));
    const uint16_t firstPort = world.transport.log.front().fromPort;
    world.RunTo(start + 2000);
    const size_t sent = world.transport.log.size();
    ASSERT_TRUE(world.Begin({slow}, settings));
    EXPECT_FALSE(world.Read(slow)) << "still its first walk";
    world.RunTo(start + 4000 - 1);
    EXPECT_EQ(world.transport.log.size(), sent) << "the walk in flight is not restarted";
    world.RunTo(start + 4000 + 1);
    ASSERT_EQ(world.transport.log.size(), sent + 1) << "the late answer moved the walk on";
    EXPECT_NE(world.transport.log.back().fromPort, firstPort) << "from the new round's socket";
    world.RunTo(start + 8000);
    EXPECT_EQ(world.reader->WalksInFlight(), 0u);
    ASSERT_NE(world.reader->Details(slow), nullptr);

    world.RunTo(start + 9000);
    ASSERT_TRUE(world.Begin({slow}, settings));
    ASSERT_TRUE(world.Read(slow));
    EXPECT_TRUE(world.Kept()) << "its next walk is in flight: the last complete record";
    EXPECT_EQ(world.record[kStatusCodeOffset], kCodeReady);
    EXPECT_EQ(readers::GetLittleEndian32(world.record + kReaderTimeOffset),
              (utcStart + 8000) / 1000)
        << "the time it was read";
  }
}

// Printers that take their time: each round trip within the answer wait is
// read, the record filled by the second pass six seconds on; past the wait
// it is silence, backed off, and costs the passes after it nothing.
TEST(NetworkRoundTest, SlowPrintersAreReadBySecondPassAndSilentOnesBackedOff) {
  const struct {
    uint32_t latencyMs;
    bool read;
  } cases[] = {{500, true}, {1500, true}, {2900, true}, {3500, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.latencyMs);
    RoundWorld world;
    const std::string fast = world.Add(2, true);
    const std::string slow = world.Add(c.latencyMs, true);
    uint64_t pass = world.Now();
    ASSERT_TRUE(world.Begin(world.names));
    ASSERT_TRUE(world.Read(fast));
    EXPECT_EQ(world.reader->lastStats().roundTrips, 2u) << "a walk of two round trips";
    EXPECT_FALSE(world.Read(slow)) << "not read within the first pass";

    for (int second = 0; second < 2; ++second) {
      world.RunTo(pass + 6000);
      pass = world.Now();
      ASSERT_TRUE(world.Begin(world.names));
      ASSERT_TRUE(world.Read(fast));
      const uint64_t before = world.Now();
      const bool read = world.Read(slow);
          EXPECT_EQ(read, c.read) << "pass " << second + 2;
      if (read) {
        // Kept from the walk that ended since, or read afresh by a walk of
        // the state alone (one round trip) that ended within the round.
        EXPECT_EQ(world.Kept(), c.latencyMs > kDefaultRoundWaitMs);
        EXPECT_EQ(world.record[kStatusCodeOffset], kCodeReady);
      } else {
        EXPECT_EQ(world.Now(), before) << "backed off or probed: no wait at all";
      }
    }
    // Three datagrams a round trip at most, retries and the v1 request
    // included.
    std::map<int32_t, int> perRequest;
    uint32_t toSlow = 0;
    for (const auto& sent : world.transport.log) {
      if (sent.to.bytes[2] != 1) continue;  // the slow one is the second printer
      ++toSlow;
      ++perRequest[RequestIdOf(sent.bytes)];
    }
    for (const auto& [id, count] : perRequest) EXPECT_LE(count, 3) << "id " << id;
    if (c.read) {
      EXPECT_LE(toSlow, 3u * 4u) << "four round trips over three passes";
    }
  }
}

TEST(NetworkRoundTest, APrinterThatJoinsIsReadAndOneThatLeavesIsForgotten) {
  RoundWorld world;
  const std::string stays = world.Add(3);
  const std::string leaves = world.Add(3);
  const std::string joins = world.Add(3);
  ASSERT_TRUE(world.Begin({stays, leaves}));
  ASSERT_TRUE(world.Read(stays));
  ASSERT_TRUE(world.Read(leaves));
  world.RunTo(world.Now() + 6000);
  ASSERT_TRUE(world.Begin({stays, joins}));
  ASSERT_TRUE(world.Read(joins));
  EXPECT_FALSE(world.Kept()) << "read in the round it joined";
  EXPECT_EQ(world.reader->KnownPrinters(), 3u);
  // Rounds without it, a minute apart, for longer than it is kept.
  const uint64_t left = world.Now();
  while (world.Now() < left + kForgetAfterMs + 60000) {
    world.RunTo(world.Now() + 60000);
    ASSERT_TRUE(world.Begin({stays, joins}));
    ASSERT_TRUE(world.Read(stays));
  }
  EXPECT_EQ(world.reader->KnownPrinters(), 2u);
  EXPECT_EQ(world.reader->Details(leaves), nullptr) << "forgotten";
  EXPECT_NE(world.reader->Details(stays), nullptr);
  EXPECT_NE(world.reader->Details(joins), nullptr);
}

TEST(NetworkRoundTest, ASilentPrinterCostsTheRoundsAfterItsFirstNothing) {
  RoundWorld world;
  const std::string good = world.Add(2);
  const std::string silent = "127.0.99.1";
  world.resolver.names[silent] = Ipv4(127, 0, 99, 1, 0);
  for (int pass = 1; pass <= 12; ++pass) {
    const uint64_t start = world.Now();
    ASSERT_TRUE(world.Begin({silent, good}));
    EXPECT_FALSE(world.Read(silent));
    const uint64_t spent = world.Now() - start;
    EXPECT_EQ(spent, pass == 1 ? kDefaultRoundWaitMs : 0u) << "pass " << pass;
    ASSERT_TRUE(world.Read(good)) << "pass " << pass;
    world.RunTo(start + 6000);
  }
}

TEST(NetworkRoundTest, TwoRoundsLeaveFromTwoPortsWithIdsNoOneCanForetell) {
  RoundWorld world;
  for (int i = 0; i < 3; ++i) world.Add(3);
  std::vector<uint16_t> ports;
  for (int round = 0; round < 2; ++round) {
    const size_t at = world.transport.log.size();
    ASSERT_TRUE(world.Begin(world.names));
    for (const std::string& name : world.names) ASSERT_TRUE(world.Read(name));
    std::set<uint16_t> used;
    for (size_t i = at; i < world.transport.log.size(); ++i)
      used.insert(world.transport.log[i].fromPort);
    ASSERT_EQ(used.size(), 1u) << "one port for the whole round " << round;
    ports.push_back(*used.begin());
    world.RunTo(world.Now() + 6000);
  }
  EXPECT_NE(ports[0], ports[1]);
  std::vector<int32_t> ids;
  for (const auto& sent : world.transport.log) ids.push_back(RequestIdOf(sent.bytes));
  EXPECT_EQ(std::set<int32_t>(ids.begin(), ids.end()).size(), ids.size()) << "no id used twice";
  for (size_t i = 1; i < ids.size(); ++i)
    EXPECT_GT(std::abs(int64_t{ids[i]} - ids[i - 1]), 1) << "ids " << i - 1 << " and " << i;
}

TEST(NetworkRoundTest, WhatARoundTakes) {
  RoundWorld world;
  const std::string printer = world.Add(2);
  const std::string_view none[] = {printer};
  const struct {
    const char* what;
    RoundSettings settings;
    size_t communityLength;
  } refused[] = {
      {"a round wait too short", {kMinRoundWaitMs - 1, kDefaultAnswerWaitMs}, 6},
      {"a round wait too long", {kMaxRoundWaitMs + 1, kDefaultAnswerWaitMs}, 6},
      {"an answer wait too short", {kDefaultRoundWaitMs, kMinAnswerWaitMs - 1}, 6},
      {"an answer wait too long", {kDefaultRoundWaitMs, kMaxAnswerWaitMs + 1}, 6},
      {"a community too long", {}, kMaxCommunity + 1},
  };
  for (const auto& c : refused) {
    EXPECT_FALSE(world.reader->BeginRound(none, 1, std::string(c.communityLength, 'p'), c.settings))
        << c.what;
    EXPECT_EQ(world.transport.sent, 0u) << c.what;
  }
  // Refused, the calls read one printer at a time.
  ASSERT_TRUE(world.Read(printer));
  EXPECT_FALSE(world.Kept());

  // Past kMaxRoundPrinters, the rest are read as if outside the round.
  world.resolver.names["127.0.98.1"] = Ipv4(127, 0, 98, 1, 0);
  std::vector<std::string> many(kMaxRoundPrinters, "127.0.98.1");
  many.push_back(printer);
  world.RunTo(world.Now() + 6000);
  const uint32_t sent = world.transport.sent;
  ASSERT_TRUE(world.Begin(many));
  world.reader->Run();
  EXPECT_EQ(world.transport.sent, sent + 1) << "one walk for the repeated address, none for the last";
}

// The datagrams of a round go out at most kMaxSendsPerMs a millisecond,
// kMaxSendBurst at once; past the window, printers wait their turn.
TEST(NetworkRoundTest, PacingAndTheWindowBoundWhatGoesOut) {
  {
    RoundWorld world;
    for (int i = 0; i < 300; ++i) world.Add(20);
    const uint64_t start = world.Now();
    ASSERT_TRUE(world.Begin(world.names));
    world.RunTo(start + 200);
    const auto& log = world.transport.log;
    ASSERT_GE(log.size(), 300u);
    for (size_t a = 0; a < log.size(); ++a) {
      for (size_t b = a; b < log.size() && log[b].atMs - log[a].atMs < 20; ++b) {
        EXPECT_LE(b - a + 1, kMaxSendBurst + kMaxSendsPerMs * (log[b].atMs - log[a].atMs))
            << "between " << log[a].atMs - start << " and " << log[b].atMs - start << " ms";
      }
    }
    // And the rate is used: a burst, then kMaxSendsPerMs a millisecond.
    const auto sentBy = [&](uint64_t ms) {
      return std::count_if(log.begin(), log.end(),
                           [&](const auto& sent) { return sent.atMs <= start + ms; });
    };
    EXPECT_EQ(sentBy(0), kMaxSendBurst);
    EXPECT_EQ(sentBy(10), kMaxSendBurst + 10 * kMaxSendsPerMs);
    std::set<uint32_t> asked;
    for (const auto& sent : log) asked.insert(sent.to.bytes[1] * 256u + sent.to.bytes[2]);
    EXPECT_EQ(asked.size(), 300u);
  }
  {
    constexpr size_t kWindow = 8;
    RoundWorld world(ReaderLimits{kWindow, kMaxSendsPerMs, kMaxSendBurst});
    for (int i = 0; i < 40; ++i) world.Add(100);
    size_t most = 0;
    world.transport.onRequest = [&](const NetAddress&, const std::vector<uint8_t>&) {
      most = std::max(most, world.reader->InFlight());
    };
    const uint64_t start = world.Now();
    ASSERT_TRUE(world.Begin(world.names));
    world.RunTo(start + 60000);
    EXPECT_EQ(most, kWindow);
    EXPECT_EQ(world.reader->WalksInFlight(), 0u);
    for (const std::string& name : world.names)
      EXPECT_NE(world.reader->Details(name), nullptr) << name << " read in its turn";
  }
}

// 1,000 printers 250 ms away, each walk four round trips: the whole round
// is read within four round trips and the pacing of the first requests.
TEST(NetworkRoundTest, AThousandPrintersAreReadInFourRoundTripsAndThePacing) {
  RoundWorld world;
  world.transport.keepLog = false;
  for (int i = 0; i < 1000; ++i) {
    world.Add(250);
    world.agents.back()->maxBindings = 40;  // four round trips a walk
  }
  const uint64_t start = world.Now();
  RoundSettings settings;
  settings.roundWaitMs = kMaxRoundWaitMs;
  ASSERT_TRUE(world.Begin(world.names, settings));
  const uint64_t pacing = 1000 / kMaxSendsPerMs;
  world.RunTo(start + 4 * 250 - 1);
  EXPECT_GT(world.reader->WalksInFlight(), 0u) << "four round trips each";
  world.RunTo(start + 4 * 250 + pacing);
  EXPECT_EQ(world.reader->WalksInFlight(), 0u);
  size_t read = 0;
  for (const std::string& name : world.names) read += world.reader->Details(name) != nullptr;
  EXPECT_EQ(read, 1000u);
  ASSERT_TRUE(world.Read(world.names.front()));
  EXPECT_EQ(world.reader->lastStats().roundTrips, 4u);
}

// The fleet of the benchmark's goal: 1,000 printers 250 ms away, 50 of
// them at 1.5 s, 100 silent. Every pass's calls end within the round's
// wait, and every printer that answers has a record by the second pass.
TEST(NetworkRoundTest, AFleetWithSlowAndSilentPrintersIsFilledByTheSecondPass) {
  RoundWorld world;
  world.transport.keepLog = false;
  std::vector<std::string> answering;
  for (int i = 0; i < 1000; ++i) {
    if (i % 10 == 9) {
      const std::string name = "127.0.97." + std::to_string(i / 10);
      world.resolver.names[name] = Ipv4(127, 0, 97, static_cast<uint8_t>(i / 10), 0);
      world.names.push_back(name);
      continue;
    }
    answering.push_back(world.Add(i % 20 == 0 ? 1500 : 250));
  }
  ASSERT_EQ(answering.size(), 900u);
  for (int pass = 1; pass <= 3; ++pass) {
    SCOPED_TRACE(pass);
    const uint64_t start = world.Now();
    ASSERT_TRUE(world.Begin(world.names));
    size_t filled = 0;
    for (const std::string& name : answering) filled += world.Read(name);
    for (const std::string& name : world.names) {
      if (name.rfind("127.0.97.", 0) == 0) {
        EXPECT_FALSE(world.Read(name)) << name;
      }
    }
    EXPECT_LE(world.Now() - start, kDefaultRoundWaitMs) << "the round's one deadline";
    if (pass >= 2) {
      EXPECT_EQ(filled, answering.size()) << "every answering printer has its record";
    }
    world.RunTo(start + 6000);
  }
}

}  // namespace
}  // namespace qv::net
