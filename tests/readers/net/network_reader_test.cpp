// The walk against a fake agent, and the reader's logic over a fake
// transport: time-out, retry, back-off and recovery, answers from the wrong
// address or port or with a wrong request id, v1 fallback, oversized and
// truncated answers, names that do not resolve.
#include "readers/net/network_reader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>

#include "common/reader_record_layout.h"
#include "readers/common/reader_record.h"
#include "readers/net/printer_status.h"
#include "tests/readers/net/fake_agent.h"

namespace qv::net {
namespace {

using namespace qv::net::testing;

// A reader wired to the doubles, with an agent at 127.0.1.5.
struct ReaderWorld {
  FakeParking parking;
  FakeClock clock{parking};
  FakeTransport transport{clock};
  FakeResolver resolver;
  FakeRandom random;
  FakeAgent agent;
  NetworkReader reader{transport, resolver, clock, random,
                       readers::BackOffPolicy{2000, 64000, 1024}};
  uint8_t record[kStatusRecordSize] = {};

  ReaderWorld() {
    clock.SetTickCount(1000000);
    LoadTypicalPrinter(agent);
    resolver.clock = &clock;
    resolver.names["127.0.1.5"] = Ipv4(127, 0, 1, 5, 0);
    resolver.names["printer.example"] = Ipv4(127, 0, 1, 5, 0);
    resolver.names["::1"] = Ipv6Loopback(0);
    transport.AddAgent(Ipv4(127, 0, 1, 5), &agent);
  }
  bool Read(const char* address = "127.0.1.5", const char* community = "public") {
    std::memset(record, 0xAA, sizeof record);
    return reader.Read(address, community, record);
  }
  // Time passing with the reader running, as the module's thread runs it.
  void Advance(uint64_t ms) { reader.RunUntil(clock.GetTickCount64() + ms); }
  // Elapsed time of one read on the fake clock.
  uint64_t Timed(bool* ok, const char* address = "127.0.1.5") {
    const uint64_t start = clock.GetTickCount64();
    *ok = Read(address);
    return clock.GetTickCount64() - start;
  }
};

TEST(NetworkReaderTest, ReadsATypicalPrinterInTwoRoundTrips) {
  ReaderWorld world;
  ASSERT_TRUE(world.Read());
  EXPECT_TRUE(IsReaderRecord(world.record, sizeof world.record));
  EXPECT_EQ(world.record[kReaderSourceOffset], static_cast<uint8_t>(ReaderSource::Network));
  EXPECT_EQ(readers::GetLittleEndian32(world.record + kReaderTimeOffset),
            GetUnixSeconds(world.clock));
  EXPECT_EQ(world.record[kStatusCodeOffset], kCodeReady);
  EXPECT_EQ(world.record[kReaderSupplyCountOffset], 6);
  EXPECT_EQ(world.record[kReaderFlagsOffset] & kReaderAnsweredV1, 0);
  // The first read asks what describes the printer too, at one more round
  // trip; the passes after it ask the state alone.
  EXPECT_EQ(world.reader.lastStats().roundTrips, 3u);
  world.agent.requests.clear();
  world.clock.AdvanceTime(6000);
  ASSERT_TRUE(world.Read());
  EXPECT_EQ(world.record[kStatusCodeOffset], kCodeReady);
  EXPECT_EQ(world.reader.lastStats().roundTrips, 2u);
  EXPECT_EQ(world.reader.lastStats().sent, 2u);
  EXPECT_EQ(world.agent.requests, (std::vector<uint8_t>{kTagGetBulkRequest, kTagGetBulkRequest}));
}

TEST(NetworkReaderTest, SilentPrinterCostsItsWaitOnceThenBacksOffAndRecovers) {
  ReaderWorld world;
  world.agent.community = "other";  // the agent ignores every request
  const uint64_t start = world.clock.GetTickCount64();
  bool ok = true;
  const uint64_t first = world.Timed(&ok);
  EXPECT_FALSE(ok);
  EXPECT_LE(first, 400u);
  EXPECT_EQ(first, kSingleCallWaitMs);
  EXPECT_EQ(world.transport.sent, 1u);

  // The walk awaits its answer for the whole wait; calls meanwhile answer
  // at once.
  EXPECT_EQ(world.Timed(&ok), 0u);
  EXPECT_FALSE(ok);
  world.Advance(kDefaultAnswerWaitMs - kSingleCallWaitMs);
  EXPECT_EQ(world.transport.sent, 3u) << "attempt, retry and the v1 probe, no more";
  const uint32_t sent = world.transport.sent;
  EXPECT_EQ(world.reader.WalksInFlight(), 0u) << "silent at the end of the wait";

  // Answered as failed at once until the first interval has passed.
  world.Advance(1500);
  EXPECT_EQ(world.Timed(&ok), 0u);
  EXPECT_EQ(world.transport.sent, sent) << "nothing sent while backing off";

  // At its next try it is only probed: one datagram, no wait. Still silent:
  // the next interval is twice the first.
  world.clock.SetTickCount(start + kDefaultAnswerWaitMs + 2000);
  EXPECT_EQ(world.Timed(&ok), 0u);
  EXPECT_FALSE(ok);
  EXPECT_TRUE(world.reader.lastStats().probed);
  EXPECT_EQ(world.transport.sent, sent + 1);
  world.Advance(3000);
  EXPECT_EQ(world.Timed(&ok), 0u);
  EXPECT_FALSE(world.reader.lastStats().probed) << "the second interval is twice the first";

  // It answers again: its next probe is answered, and the call after that
  // reads it normally, as does every call from then on.
  world.agent.community = "public";
  world.Advance(1000);
  EXPECT_EQ(world.Timed(&ok), 0u);
  EXPECT_TRUE(world.reader.lastStats().probed);
  world.clock.AdvanceTime(10);
  EXPECT_TRUE(world.Read());
  EXPECT_EQ(world.reader.lastStats().roundTrips, 3u) << "its first read describes it too";
  EXPECT_TRUE(world.Read());
  EXPECT_EQ(world.reader.lastStats().roundTrips, 2u);
  EXPECT_EQ(world.reader.OutstandingProbes(), 0u);
}

TEST(NetworkReaderTest, ALostRequestIsRetriedWithinTheBound) {
  ReaderWorld world;
  world.transport.dropNextRequests = 1;
  const uint64_t start = world.clock.GetTickCount64();
  EXPECT_TRUE(world.reader.Read("127.0.1.5", "public", world.record, 60000));
  const uint64_t elapsed = world.clock.GetTickCount64() - start;
  EXPECT_GE(elapsed, kDefaultAnswerWaitMs / 3) << "the retry at a third of the wait";
  EXPECT_LT(elapsed, kDefaultAnswerWaitMs / 3 + 50);
  EXPECT_EQ(world.record[kReaderFlagsOffset] & kReaderAnsweredV1, 0)
      << "the v2c retry answers before the v1 probe";
}

TEST(NetworkReaderTest, AgentsThatAnswerOnlyV1AreReadOverV1AndRemembered) {
  ReaderWorld world;
  world.agent.answersV2c = false;
  const uint64_t start = world.clock.GetTickCount64();
  ASSERT_TRUE(world.reader.Read("127.0.1.5", "public", world.record, 60000));
  const uint64_t first = world.clock.GetTickCount64() - start;
  bool ok = false;
  EXPECT_NE(world.record[kReaderFlagsOffset] & kReaderAnsweredV1, 0);
  EXPECT_EQ(world.record[kReaderSupplyCountOffset], 6);
  EXPECT_EQ(world.record[kStatusCodeOffset], kCodeReady);
  EXPECT_LT(first, kDefaultAnswerWaitMs / 3 + 20u * 6);  // the fallback's wait, then the v1 walk

  // The next read goes to v1 at once: no wait for a v2c answer.
  world.agent.requests.clear();
  const uint32_t sent = world.transport.sent;
  const uint64_t second = world.Timed(&ok);
  ASSERT_TRUE(ok);
  EXPECT_LT(second, 50u);
  EXPECT_EQ(world.transport.sent - sent, world.agent.requests.size())
      << "every request was a v1 one the agent answered";
  for (uint8_t tag : world.agent.requests) EXPECT_EQ(tag, kTagGetNextRequest);
}

int64_t VersionOf(const std::vector<uint8_t>& request) {
  BerReader datagram(request.data(), request.size()), message;
  int64_t version = -1;
  if (!datagram.Expect(kTagSequence, &message) || !message.ReadInteger(&version)) return -1;
  return version;
}

TEST(NetworkReaderTest, AV1DeviceIsAskedV2cAgainAfterAWhile) {
  ReaderWorld world;
  world.agent.answersV2c = false;
  ASSERT_TRUE(world.reader.Read("127.0.1.5", "public", world.record, 60000));
  std::vector<int64_t> versions;
  world.transport.onRequest = [&](const NetAddress&, const std::vector<uint8_t>& request) {
    versions.push_back(VersionOf(request));
  };
  // Read every minute, so that it is not forgotten.
  for (uint64_t at = 60000; at < kV1KeepMs - 1000; at += 60000) {
    world.clock.AdvanceTime(60000);
    ASSERT_TRUE(world.Read());
  }
  world.clock.SetTickCount(1000000 + kV1KeepMs - 1000);
  versions.clear();
  ASSERT_TRUE(world.Read());
  ASSERT_FALSE(versions.empty());
  EXPECT_EQ(versions.front(), 0) << "still remembered as v1";
  versions.clear();
  world.clock.AdvanceTime(1000);
  world.agent.answersV2c = true;
  ASSERT_TRUE(world.Read());
  // Ten minutes on, the descriptive columns are due too: every request v2c.
  EXPECT_EQ(versions, std::vector<int64_t>(world.reader.lastStats().sent, 1))
      << "v2c again, and answered";
  EXPECT_EQ(world.record[kReaderFlagsOffset] & kReaderAnsweredV1, 0);
}

TEST(NetworkReaderTest, ASlowDeviceEndsItsWalkWithinTheWalksBudget) {
  ReaderWorld world;
  FakeAgent slow;
  LoadTypicalPrinter(slow);
  slow.maxBindings = 4;
  world.transport.AddAgent(Ipv4(127, 0, 1, 8), &slow, 1000);
  world.resolver.names["127.0.1.8"] = Ipv4(127, 0, 1, 8, 0);
  const uint64_t start = world.clock.GetTickCount64();
  EXPECT_TRUE(world.reader.Read("127.0.1.8", "public", world.record, 60000))
      << "what it answered in time is read";
  const uint64_t budget = uint64_t{kWalkBudgetAnswerWaits} * kDefaultAnswerWaitMs;
  EXPECT_GE(world.clock.GetTickCount64() - start, budget);
  EXPECT_LT(world.clock.GetTickCount64() - start, budget + 1000 + 10);
  EXPECT_LT(world.reader.lastStats().roundTrips, kMaxRoundTripsV2c);
  EXPECT_TRUE(world.reader.lastStats().partial);
  EXPECT_NE(world.record[kReaderFlagsOffset] & kReaderPrinterRowFound, 0);
}

TEST(NetworkReaderTest, AnswersFromElsewhereOrToAnotherRequestAreDropped) {
  // A second agent, in a worse state, whose answers arrive first: from
  // another address, from the right address but another port, and from the
  // right address and port to an earlier request.
  ReaderWorld world;
  FakeAgent liar;
  LoadTypicalPrinter(liar);
  liar.Set(HrPrinter(2, 1), Text(std::string("\x02\x00", 2)));  // offline
  std::vector<uint8_t> previous;
  world.transport.onRequest = [&](const NetAddress&, const std::vector<uint8_t>& request) {
    const std::vector<uint8_t> now = liar.Answer(request.data(), request.size());
    world.transport.Inject(world.clock.GetTickCount64(), Ipv4(127, 0, 1, 6), now);
    world.transport.Inject(world.clock.GetTickCount64(), Ipv4(127, 0, 1, 5, 1161), now);
    if (!previous.empty()) {
      world.transport.Inject(world.clock.GetTickCount64(), Ipv4(127, 0, 1, 5),
                             liar.Answer(previous.data(), previous.size()));
    }
    previous = request;
  };
  ASSERT_TRUE(world.Read());
  EXPECT_EQ(world.record[kStatusCodeOffset], kCodeReady);
  EXPECT_EQ(world.record[kReaderErrorStateOffset], 0);
  // Three for each request but the first, which has no earlier one.
  EXPECT_EQ(world.reader.lastStats().dropped, 3 * world.reader.lastStats().roundTrips - 1);
}

TEST(NetworkReaderTest, AnswersWithAnotherCommunityOrVersionAreDropped) {
  ReaderWorld world;
  world.transport.onRequest = [&](const NetAddress&, const std::vector<uint8_t>& request) {
    // The same answer, but naming another community: same length, so the
    // request id stays valid.
    std::vector<uint8_t> answer = world.agent.Answer(request.data(), request.size());
    world.agent.requests.pop_back();
    const auto at =
        std::search(answer.begin(), answer.end(), std::begin("public"), std::end("public") - 1);
    ASSERT_NE(at, answer.end());
    std::copy_n("PUBLIC", 6, at);
    world.transport.Inject(world.clock.GetTickCount64(), Ipv4(127, 0, 1, 5), answer);
  };
  ASSERT_TRUE(world.Read());
  EXPECT_EQ(world.reader.lastStats().dropped, world.reader.lastStats().roundTrips)
      << "one for each request";
  EXPECT_EQ(world.record[kStatusCodeOffset], kCodeReady);
}

TEST(NetworkReaderTest, UndecodableAnswersFailTheReadAndInARowBackThePrinterOff) {
  const struct {
    const char* name;
    std::function<void(FakeTransport&)> spoil;
  } cases[] = {
      {"truncated",
       [](FakeTransport& t) {
         t.spoilAnswer = [](std::vector<uint8_t>& a) { a.resize(a.size() - 7); };
       }},
      {"trailing bytes",
       [](FakeTransport& t) { t.spoilAnswer = [](std::vector<uint8_t>& a) { a.push_back(0); }; }},
      {"garbage",
       [](FakeTransport& t) {
         t.spoilAnswer = [](std::vector<uint8_t>& a) { a.assign(40, 0xFF); };
       }},
      {"oversized", [](FakeTransport& t) { t.oversizeAnswers = true; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ReaderWorld world;
    auto fix = [&] {
      world.transport.spoilAnswer = nullptr;
      world.transport.oversizeAnswers = false;
    };
    // Once, then a good read: the count starts again.
    c.spoil(world.transport);
    const uint64_t start = world.clock.GetTickCount64();
    bool ok = world.reader.Read("127.0.1.5", "public", world.record, 60000);
    EXPECT_EQ(world.clock.GetTickCount64() - start, kDefaultAnswerWaitMs)
        << "dropped, the answer awaited the whole wait";
    EXPECT_FALSE(ok);
    EXPECT_GT(world.reader.lastStats().dropped, 0u);
    fix();
    EXPECT_TRUE(world.Read()) << "one such read does not hold the printer back";

    // In a row: every read asks until the last of them, then the printer
    // is backed off as a silent one and probed at its next try.
    c.spoil(world.transport);
    for (uint32_t i = 1; i <= kMaxUndecodableReads; ++i) {
      const uint32_t sent = world.transport.sent;
      EXPECT_FALSE(world.reader.Read("127.0.1.5", "public", world.record, 60000)) << "read " << i;
      EXPECT_GT(world.transport.sent, sent) << "read " << i << " asked";
    }
    const uint32_t sent = world.transport.sent;
    EXPECT_EQ(world.Timed(&ok), 0u);
    EXPECT_FALSE(ok);
    EXPECT_EQ(world.transport.sent, sent) << "backed off";
    fix();
    world.clock.AdvanceTime(2000);
    EXPECT_FALSE(world.Read());
    EXPECT_TRUE(world.reader.lastStats().probed);
    world.clock.AdvanceTime(10);
    EXPECT_TRUE(world.Read()) << "its answers decode again";
  }
}

TEST(NetworkReaderTest, NamesResolveOnceAndAFailedNameBacksOffLikeASilentPrinter) {
  ReaderWorld world;
  ASSERT_TRUE(world.Read("printer.example"));
  ASSERT_TRUE(world.Read("printer.example"));
  EXPECT_EQ(world.resolver.calls, 1u) << "the name was kept";

  bool ok = true;
  world.resolver.costMs = 5000;  // a resolver that hangs
  EXPECT_EQ(world.Timed(&ok, "slow.example"), kResolveWaitMs);
  EXPECT_FALSE(ok);
  const uint32_t calls = world.resolver.calls;
  EXPECT_EQ(world.Timed(&ok, "slow.example"), 0u);
  EXPECT_EQ(world.resolver.calls, calls) << "the failure is remembered";

  world.resolver.costMs = 0;
  EXPECT_FALSE(world.Read("unknown.example"));
  EXPECT_FALSE(world.Read("unknown.example"));
  EXPECT_EQ(world.resolver.calls, calls + 1);
}

TEST(NetworkReaderTest, Ipv6AndTheAddressAsTheServiceGivesIt) {
  ReaderWorld world;
  FakeAgent six;
  LoadTypicalPrinter(six);
  world.transport.AddAgent(Ipv6Loopback(), &six);
  EXPECT_TRUE(world.Read("::1"));
  EXPECT_TRUE(world.Read(" 127.0.1.5 ")) << "blanks around the address";
  const uint32_t sent = world.transport.sent;
  EXPECT_FALSE(world.Read(""));
  EXPECT_FALSE(world.Read("127.0.1.5", std::string(256, 'c').c_str()));
  EXPECT_EQ(world.transport.sent, sent) << "nothing sent for an empty address or a long name";
}

TEST(NetworkReaderTest, TheWalkStopsAtItsRoundTripCap) {
  ReaderWorld world;
  world.agent.maxBindings = 1;  // an agent that answers one binding at a time
  ASSERT_TRUE(world.Read());
  EXPECT_EQ(world.reader.lastStats().roundTrips, kMaxRoundTripsV2c);
  EXPECT_NE(world.record[kReaderFlagsOffset] & kReaderPrinterRowFound, 0);
}

TEST(NetworkReaderTest, ADeviceWithoutAPrinterStillGivesARecord) {
  ReaderWorld world;
  FakeAgent bare;
  bare.Set(HrDevice(3, 1), Text("Print server"));
  bare.Set(HrDevice(5, 1), Integer(3));
  world.transport.AddAgent(Ipv4(127, 0, 1, 7), &bare);
  world.resolver.names["127.0.1.7"] = Ipv4(127, 0, 1, 7, 0);
  ASSERT_TRUE(world.Read("127.0.1.7"));
  EXPECT_EQ(world.record[kReaderDeviceStatusOffset], 3);
  EXPECT_EQ(world.record[kReaderFlagsOffset] & kReaderPrinterRowFound, 0);
  EXPECT_EQ(world.record[kStatusCodeOffset], kCodeWarning);
}

// What an agent answers to a probe with that id, version and community.
std::vector<uint8_t> ProbeAnswer(int32_t id, SnmpVersion version, std::string_view community) {
  FakeAgent agent;
  agent.community = std::string(community);
  agent.Set(Oid{1, 3, 6, 1, 2, 1, 1, 3, 0}, {kTagTimeTicks, std::string("\x01\x00", 2)});
  const Oid name{1, 3, 6, 1, 2, 1, 1, 3, 0};
  SnmpRequest request;
  request.version = version;
  request.community = community;
  request.names = &name;
  request.nameCount = 1;
  request.requestId = id;
  uint8_t buffer[512];
  const size_t size = EncodeRequest(request, buffer, sizeof buffer);
  return agent.Answer(buffer, size);
}

// A reader whose printer at 127.0.1.5 has gone silent: its first silence
// has been paid and its first probe sent. Every request the reader sends
// from then on is kept, by address.
struct ProbedWorld : ReaderWorld {
  std::map<std::string, std::vector<uint8_t>> lastRequest;  // by the address's last byte
  int32_t probeId = -1;

  ProbedWorld() {
    agent.community = "other";
    bool ok = true;
    EXPECT_EQ(Timed(&ok), kSingleCallWaitMs);
    Advance(kDefaultAnswerWaitMs - kSingleCallWaitMs);  // silent at the end of its wait
    transport.onRequest = [this](const NetAddress& to, const std::vector<uint8_t>& request) {
      lastRequest[std::to_string(to.bytes[3]) + ":" + std::to_string(to.port)] = request;
    };
    Advance(2000);
    EXPECT_EQ(Timed(&ok), 0u);
    EXPECT_TRUE(reader.lastStats().probed);
    probeId = RequestIdOf(lastRequest["5:161"]);
    EXPECT_GT(probeId, 0);
  }
  // The next call for the printer, 10 ms on: true when it was a full read
  // (the agent at the address answers "public" again).
  bool NextCallReads() {
    agent.community = "public";
    clock.AdvanceTime(10);
    return Read();
  }
};

TEST(NetworkReaderProbeTest, ASilentPrinterCostsNothingFromItsSecondTryOn) {
  // Ten silent printers read every 6 s, as the service's passes do: after
  // the first pass they cost no wait at all, whatever comes due.
  ReaderWorld world;
  for (uint8_t n = 20; n < 30; ++n) {
    world.resolver.names["127.0.2." + std::to_string(n)] = Ipv4(127, 0, 2, n, 0);
  }
  for (int pass = 1; pass <= 25; ++pass) {
    uint64_t spent = 0;
    uint32_t probes = 0;
    for (uint8_t n = 20; n < 30; ++n) {
      bool ok = true;
      spent += world.Timed(&ok, ("127.0.2." + std::to_string(n)).c_str());
      EXPECT_FALSE(ok);
      probes += world.reader.lastStats().probed ? 1 : 0;
    }
    EXPECT_TRUE(world.Read()) << "a printer that answers is still read, pass " << pass;
    if (pass == 1) {
      EXPECT_EQ(spent, 10 * kSingleCallWaitMs);
    } else {
      EXPECT_EQ(spent, 0u) << "pass " << pass;
    }
    if (pass == 2) {
      EXPECT_EQ(probes, 10u) << "every printer came due and was probed";
    }
    world.Advance(6000);
  }
}

TEST(NetworkReaderProbeTest, AnAnsweredProbeMakesTheNextCallAFullRead) {
  ProbedWorld world;
  world.transport.Inject(world.clock.GetTickCount64() + 2, Ipv4(127, 0, 1, 5),
                         ProbeAnswer(world.probeId, SnmpVersion::V2c, "public"));
  EXPECT_TRUE(world.NextCallReads()) << "well before its next try";
  EXPECT_EQ(world.reader.lastStats().roundTrips, 3u) << "the first read describes it too";
  EXPECT_FALSE(world.reader.lastStats().probed);
}

TEST(NetworkReaderProbeTest, RefusalsQueuedAheadDoNotHideAProbeAnswer) {
  // Other silent printers' "port unreachable" replies, queued before the
  // answer.
  ProbedWorld world;
  for (int i = 0; i < 3; ++i) world.transport.InjectRefusal(world.clock.GetTickCount64() + 1, 4);
  world.transport.Inject(world.clock.GetTickCount64() + 2, Ipv4(127, 0, 1, 5),
                         ProbeAnswer(world.probeId, SnmpVersion::V2c, "public"));
  EXPECT_TRUE(world.NextCallReads());
}

TEST(NetworkReaderProbeTest, AProbeAnswerAmongAnotherReadsDatagramsCounts) {
  // The answer arrives while another printer is being read: that read
  // drops it as not its own, but the probe is answered all the same.
  ProbedWorld world;
  FakeAgent other;
  LoadTypicalPrinter(other);
  world.transport.AddAgent(Ipv4(127, 0, 1, 9), &other, 5);
  world.resolver.names["127.0.1.9"] = Ipv4(127, 0, 1, 9, 0);
  world.transport.Inject(world.clock.GetTickCount64() + 1, Ipv4(127, 0, 1, 5),
                         ProbeAnswer(world.probeId, SnmpVersion::V2c, "public"));
  ASSERT_TRUE(world.reader.Read("127.0.1.9", "public", world.record));
  EXPECT_EQ(world.reader.OutstandingProbes(), 0u);
  EXPECT_EQ(world.reader.lastStats().dropped, 0u) << "taken, not dropped";
  EXPECT_TRUE(world.NextCallReads());
}

TEST(NetworkReaderProbeTest, OnlyAValidAnswerToTheProbeCounts) {
  const struct {
    const char* name;
    NetAddress from;
    int32_t idOffset;
    SnmpVersion version;
    const char* community;
  } cases[] = {
      {"another address", Ipv4(127, 0, 1, 6), 0, SnmpVersion::V2c, "public"},
      {"another port", Ipv4(127, 0, 1, 5, 1161), 0, SnmpVersion::V2c, "public"},
      {"another request id", Ipv4(127, 0, 1, 5), 1, SnmpVersion::V2c, "public"},
      {"an earlier request id", Ipv4(127, 0, 1, 5), -3, SnmpVersion::V2c, "public"},
      {"another version", Ipv4(127, 0, 1, 5), 0, SnmpVersion::V1, "public"},
      {"another community", Ipv4(127, 0, 1, 5), 0, SnmpVersion::V2c, "PUBLIC"},
  };
  for (const auto& c : cases) {
    ProbedWorld world;
    world.transport.Inject(world.clock.GetTickCount64() + 1, c.from,
                           ProbeAnswer(world.probeId + c.idOffset, c.version, c.community));
    world.transport.Inject(world.clock.GetTickCount64() + 1, Ipv4(127, 0, 1, 5),
                           std::vector<uint8_t>(30, 0x30));  // garbage from the printer
    const uint32_t sent = world.transport.sent;
    const uint64_t dropped = world.reader.DroppedTotal();
    EXPECT_FALSE(world.NextCallReads()) << c.name;
    EXPECT_EQ(world.reader.DroppedTotal() - dropped, 2u)
        << c.name << ": taken off, dropped, counted";
    EXPECT_EQ(world.transport.sent, sent) << c.name << ": still backing off";
    EXPECT_EQ(world.reader.OutstandingProbes(), 1u) << c.name;

    // The right answer, still in time, counts.
    world.transport.Inject(world.clock.GetTickCount64() + 1, Ipv4(127, 0, 1, 5),
                           ProbeAnswer(world.probeId, SnmpVersion::V2c, "public"));
    EXPECT_TRUE(world.NextCallReads()) << c.name;
  }
}

TEST(NetworkReaderProbeTest, AnUnansweredProbeExpiresAndCountsAsASilence) {
  ProbedWorld world;  // probed at t, after a first interval of 2 s
  const uint64_t probedAt = world.clock.GetTickCount64();
  world.transport.Inject(probedAt + kDefaultAnswerWaitMs + 5, Ipv4(127, 0, 1, 5),
                         ProbeAnswer(world.probeId, SnmpVersion::V2c, "public"));
  world.clock.SetTickCount(probedAt + kDefaultAnswerWaitMs);
  EXPECT_FALSE(world.Read());
  EXPECT_EQ(world.reader.OutstandingProbes(), 0u) << "expired";
  world.clock.AdvanceTime(10);
  EXPECT_FALSE(world.Read()) << "a late answer to an expired probe does not count";

  // The interval grew to 4 s: no try before, a probe (not a read) at it.
  world.agent.community = "public";
  world.clock.SetTickCount(probedAt + 4000 - 1);
  bool ok = true;
  EXPECT_EQ(world.Timed(&ok), 0u);
  EXPECT_FALSE(world.reader.lastStats().probed);
  world.clock.SetTickCount(probedAt + 4000);
  EXPECT_EQ(world.Timed(&ok), 0u);
  EXPECT_FALSE(ok);
  EXPECT_TRUE(world.reader.lastStats().probed);
  world.clock.AdvanceTime(10);
  EXPECT_TRUE(world.Read()) << "the agent answered this probe";
}

// Probes are requests in flight like any other: past the window they wait
// their turn, and an answer counts while its probe is awaited.
TEST(NetworkReaderProbeTest, OutstandingProbesAreBoundedByTheWindow) {
  constexpr size_t kWindow = 16;
  ReaderWorld world;
  NetworkReader reader(world.transport, world.resolver, world.clock, world.random,
                       readers::BackOffPolicy{2000, 64000, 1024}, ReaderLimits{kWindow, 8, 64});
  std::map<uint8_t, int32_t> probeIds;
  const size_t printers = kWindow + 6;
  auto name = [](size_t i) { return "127.0.3." + std::to_string(10 + i); };
  for (size_t i = 0; i < printers; ++i) {
    world.resolver.names[name(i)] = Ipv4(127, 0, 3, static_cast<uint8_t>(10 + i), 0);
    EXPECT_FALSE(reader.Read(name(i), "public", world.record));
    EXPECT_LE(reader.InFlight(), kWindow);
  }
  reader.RunUntil(world.clock.GetTickCount64() + kDefaultAnswerWaitMs + 2000);
  ASSERT_EQ(reader.WalksInFlight(), 0u) << "every walk ended silent";
  world.transport.onRequest = [&](const NetAddress& to, const std::vector<uint8_t>& request) {
    probeIds[to.bytes[3]] = RequestIdOf(request);
    EXPECT_LE(reader.InFlight(), kWindow);
  };
  for (size_t i = 0; i < printers; ++i) {
    EXPECT_FALSE(reader.Read(name(i), "public", world.record));
    EXPECT_TRUE(reader.lastStats().probed);
    EXPECT_LE(reader.InFlight(), kWindow);
  }
  EXPECT_EQ(reader.OutstandingProbes(), kWindow) << "the rest wait for room";
  EXPECT_EQ(probeIds.size(), kWindow);

  // The first probe is answered: it counts, and room is made for the next.
  const uint8_t first = 10;
  world.transport.Inject(world.clock.GetTickCount64() + 1, Ipv4(127, 0, 3, first),
                         ProbeAnswer(probeIds[first], SnmpVersion::V2c, "public"));
  reader.RunUntil(world.clock.GetTickCount64() + 10);
  EXPECT_EQ(probeIds.size(), kWindow + 1) << "a waiting probe took the place";
  EXPECT_EQ(reader.OutstandingProbes(), kWindow);
  // Full reads now: nothing answers there, so each waits its whole call.
  bool ok = true;
  const uint64_t start = world.clock.GetTickCount64();
  ok = reader.Read(name(0), "public", world.record);
  EXPECT_FALSE(ok);
  EXPECT_EQ(world.clock.GetTickCount64() - start, kSingleCallWaitMs) << "read, not probed";
}

TEST(NetworkReaderProbeTest, AV1PrinterIsProbedOverV1) {
  ReaderWorld world;
  world.agent.answersV2c = false;
  ASSERT_TRUE(world.reader.Read("127.0.1.5", "public", world.record, 60000));
  world.agent.answersV1 = false;
  world.clock.AdvanceTime(150);
  ASSERT_TRUE(world.Read()) << "the last complete read, kept";
  EXPECT_NE(world.record[kReaderFlagsOffset] & kReaderBusyKeptLast, 0);
  world.Advance(kDefaultAnswerWaitMs);  // silent at the end of its wait
  std::vector<int64_t> versions;
  world.transport.onRequest = [&](const NetAddress&, const std::vector<uint8_t>& request) {
    versions.push_back(VersionOf(request));
  };
  world.Advance(2000);
  EXPECT_FALSE(world.Read());
  EXPECT_EQ(versions, (std::vector<int64_t>{0}));
  world.agent.answersV1 = true;  // answers the next probe
  world.clock.AdvanceTime(4000);
  EXPECT_FALSE(world.Read());
  world.clock.AdvanceTime(10);
  EXPECT_TRUE(world.Read());
  EXPECT_NE(world.record[kReaderFlagsOffset] & kReaderAnsweredV1, 0);
}

// The same request under another id: what a device that saw one request
// sends in another's name for the ids it expects next.
std::vector<uint8_t> WithRequestId(const std::vector<uint8_t>& request, int32_t id) {
  BerReader datagram(request.data(), request.size()), message, pdu, list;
  int64_t version = 0, oldId = 0, nonRepeaters = 0, repetitions = 0;
  std::string_view community;
  SnmpRequest out;
  if (!datagram.Expect(kTagSequence, &message) || !message.ReadInteger(&version) ||
      !message.ReadOctetString(&community) || !message.ReadElement(&out.pduTag, &pdu) ||
      !pdu.ReadInteger(&oldId) || !pdu.ReadInteger(&nonRepeaters) ||
      !pdu.ReadInteger(&repetitions) || !pdu.Expect(kTagSequence, &list))
    return {};
  std::vector<Oid> names;
  while (!list.AtEnd()) {
    BerReader binding, name;
    Oid oid;
    if (!list.Expect(kTagSequence, &binding) || !binding.Expect(kTagObjectId, &name) ||
        !name.ToOid(&oid))
      return {};
    names.push_back(oid);
  }
  out.version = version == 0 ? SnmpVersion::V1 : SnmpVersion::V2c;
  out.community = community;
  out.requestId = id;
  out.nonRepeaters = static_cast<int32_t>(nonRepeaters);
  out.maxRepetitions = static_cast<int32_t>(repetitions);
  out.names = names.data();
  out.nameCount = names.size();
  std::vector<uint8_t> buffer(2048);
  buffer.resize(EncodeRequest(out, buffer.data(), buffer.size()));
  return buffer;
}

bool HoldsControlCharacters(const uint8_t* record) {
  for (size_t i = 0; i < kReaderModelSize; ++i) {
    const uint8_t c = record[kReaderModelOffset + i];
    if (c == 0x1B || c == 0x07) return true;
  }
  return false;
}

// A printer at 127.0.1.66 that knows the community (every printer is sent
// it) and forges the victim at 127.0.1.5: an offline record whose model
// holds raw ESC and BEL, for the ids it expects the victim's read to use.
TEST(NetworkReaderForgeryTest, ForgedAnswersForTheNextIdsChangeNoRecord) {
  const struct {
    const char* name;
    bool silentBetween;
  } cases[] = {{"the victim read next", false}, {"a silent printer read between", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ReaderWorld world;
    FakeAgent hostile;
    LoadTypicalPrinter(hostile);
    hostile.Set(HrPrinter(2, 1), Text(std::string("\x02\x00", 2)));  // offline
    hostile.Set(HrDevice(3, 1), Text("Laser \x1b]0;owned\x07"));
    world.transport.AddAgent(Ipv4(127, 0, 1, 66), &hostile);
    world.resolver.names["127.0.1.66"] = Ipv4(127, 0, 1, 66, 0);
    world.resolver.names["127.0.1.77"] = Ipv4(127, 0, 1, 77, 0);

    // What the hostile printer sees of its own read.
    std::vector<uint8_t> firstRequest;
    int32_t lastId = 0;
    uint16_t port = 0;
    world.transport.onRequest = [&](const NetAddress& to, const std::vector<uint8_t>& request) {
      if (!(to == Ipv4(127, 0, 1, 66))) return;
      if (firstRequest.empty()) firstRequest = request;
      lastId = RequestIdOf(request);
      port = world.transport.PortInUse(4);
    };
    ASSERT_TRUE(world.Read("127.0.1.66"));
    ASSERT_EQ(world.record[kStatusCodeOffset], kCodeOffline) << "the forgery, were it taken";
    ASSERT_TRUE(HoldsControlCharacters(world.record));
    world.transport.onRequest = nullptr;
    if (c.silentBetween) {
      EXPECT_FALSE(world.Read("127.0.1.77"));
    }

    // In the victim's name, for the next ids, to the port it saw and the
    // next ones, ahead of the victim's own answers; and garbage.
    // Arriving ahead of the victim's own answers.
    const uint64_t now = world.clock.GetTickCount64() + 1;
    uint32_t forged = 0;
    for (uint16_t toPort = port; toPort < port + 4; ++toPort) {
      for (int32_t id = lastId - 4; id <= lastId + 64; ++id) {
        world.transport.Inject(now, Ipv4(127, 0, 1, 5),
                               hostile.Answer(WithRequestId(firstRequest, id).data(),
                                              WithRequestId(firstRequest, id).size()),
                               toPort);
        ++forged;
      }
      world.transport.Inject(now, Ipv4(127, 0, 1, 5), std::vector<uint8_t>(30, 0x30), toPort);
      ++forged;
    }
    const uint64_t droppedBefore = world.reader.DroppedTotal();
    ASSERT_TRUE(world.Read()) << "garbage in its name does not end the victim's read";
    EXPECT_EQ(world.record[kStatusCodeOffset], kCodeReady);
    EXPECT_EQ(world.record[kReaderErrorStateOffset], 0);
    EXPECT_FALSE(HoldsControlCharacters(world.record));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(world.record + kReaderModelOffset)),
              "Example Laser 9000");
    // Every forgery that reached an open socket was dropped and counted.
    EXPECT_EQ(world.reader.DroppedTotal() - droppedBefore + world.transport.lostAtClosedPorts,
              forged);
    EXPECT_GT(world.reader.lastStats().dropped, 0u);
  }
}

// In a round every printer is asked from the same port: a hostile printer
// of the round knows it, and forges the victim for the ids it expects next,
// ahead of each of the victim's answers. Only the ids stand in its way.
TEST(NetworkReaderForgeryTest, ForgedAnswersInTheVictimsOwnRoundChangeNoRecord) {
  ReaderWorld world;
  world.transport.AddAgent(Ipv4(127, 0, 1, 5), &world.agent, 5);  // the victim, 5 ms away
  FakeAgent hostile;
  LoadTypicalPrinter(hostile);
  hostile.Set(HrPrinter(2, 1), Text(std::string("\x02\x00", 2)));  // offline
  hostile.Set(HrDevice(3, 1), Text("Laser \x1b]0;owned\x07"));
  world.transport.AddAgent(Ipv4(127, 0, 1, 66), &hostile);
  world.resolver.names["127.0.1.66"] = Ipv4(127, 0, 1, 66, 0);
  uint32_t forged = 0;
  world.transport.onRequest = [&](const NetAddress& to, const std::vector<uint8_t>& request) {
    if (!(to == Ipv4(127, 0, 1, 66))) return;
    const int32_t id = RequestIdOf(request);
    for (int32_t next = id - 4; next <= id + 64; ++next) {
      const std::vector<uint8_t> forgery = WithRequestId(request, next);
      world.transport.Inject(world.clock.GetTickCount64() + 1, Ipv4(127, 0, 1, 5),
                             hostile.Answer(forgery.data(), forgery.size()),
                             world.transport.PortInUse(4));
      ++forged;
    }
  };
  const std::string_view round[] = {"127.0.1.66", "127.0.1.5"};
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    const uint64_t dropped = world.reader.DroppedTotal();
    ASSERT_TRUE(world.reader.BeginRound(round, 2, "public", {}));
    ASSERT_TRUE(world.Read("127.0.1.66"));
    ASSERT_TRUE(HoldsControlCharacters(world.record)) << "the forgery, were it taken";
    ASSERT_TRUE(world.Read());
    EXPECT_EQ(world.record[kStatusCodeOffset], kCodeReady);
    EXPECT_FALSE(HoldsControlCharacters(world.record));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(world.record + kReaderModelOffset)),
              "Example Laser 9000");
    world.Advance(6000);
    EXPECT_GT(forged, 0u);
    EXPECT_EQ(world.reader.DroppedTotal() - dropped + world.transport.lostAtClosedPorts, forged)
        << "every forgery dropped and counted";
    forged = 0;
    world.transport.lostAtClosedPorts = 0;
  }
}

TEST(NetworkReaderForgeryTest, EachReadLeavesFromAPortOfItsOwnWithIdsNoOneCanForetell) {
  ReaderWorld world;
  FakeAgent second;
  LoadTypicalPrinter(second);
  world.transport.AddAgent(Ipv4(127, 0, 1, 9), &second);
  world.resolver.names["127.0.1.9"] = Ipv4(127, 0, 1, 9, 0);
  std::vector<size_t> firstOfRead;
  for (int i = 0; i < 6; ++i) {
    firstOfRead.push_back(world.transport.log.size());
    ASSERT_TRUE(world.Read(i % 2 ? "127.0.1.9" : "127.0.1.5"));
    EXPECT_LE(world.transport.OpenSockets(4), 1 + kMaxReplacedSockets);
  }
  firstOfRead.push_back(world.transport.log.size());
  std::vector<uint16_t> ports;
  for (size_t read = 0; read + 1 < firstOfRead.size(); ++read) {
    for (size_t i = firstOfRead[read]; i < firstOfRead[read + 1]; ++i) {
      EXPECT_EQ(world.transport.log[i].fromPort, world.transport.log[firstOfRead[read]].fromPort)
          << "one port for the whole read " << read;
    }
    ports.push_back(world.transport.log[firstOfRead[read]].fromPort);
  }
  EXPECT_EQ(std::set<uint16_t>(ports.begin(), ports.end()).size(), ports.size())
      << "every read from a port of its own";

  std::vector<int32_t> ids;
  for (const auto& sent : world.transport.log) ids.push_back(RequestIdOf(sent.bytes));
  EXPECT_EQ(std::set<int32_t>(ids.begin(), ids.end()).size(), ids.size()) << "no id used twice";
  for (size_t i = 1; i < ids.size(); ++i) {
    EXPECT_GT(std::abs(int64_t{ids[i]} - ids[i - 1]), 1) << "ids " << i - 1 << " and " << i;
  }

  // The ids are the generator's, 31 bits; 0, and an id equal to the one
  // beside it in the same exchange, are drawn again.
  world.agent.answersV2c = false;  // the v1 probe goes with the retry
  world.random.queued = {0x80000000u, 0xFFFFFFFFu, 0x7FFFFFFFu, 0x00001234u};
  world.clock.AdvanceTime(10);
  const size_t at = world.transport.log.size();
  ASSERT_TRUE(world.reader.Read("127.0.1.5", "public", world.record, 60000));
  ASSERT_GE(world.transport.log.size(), at + 3);
  EXPECT_EQ(RequestIdOf(world.transport.log[at].bytes), 0x7FFFFFFF);
  EXPECT_EQ(RequestIdOf(world.transport.log[at + 1].bytes), 0x7FFFFFFF) << "the retry";
  EXPECT_EQ(RequestIdOf(world.transport.log[at + 2].bytes), 0x1234) << "the v1 probe";

  // Without the generator nothing is sent.
  world.random.fails = true;
  world.clock.AdvanceTime(10);
  const uint32_t sent = world.transport.sent;
  EXPECT_FALSE(world.Read("127.0.1.9"));
  EXPECT_EQ(world.transport.sent, sent);
  world.random.fails = false;
  EXPECT_TRUE(world.Read("127.0.1.9"));

  // The sockets replaced are closed once nothing sent from them is awaited.
  world.Advance(kDefaultAnswerWaitMs);
  EXPECT_FALSE(world.Read("unknown.example"));
  EXPECT_EQ(world.transport.OpenSockets(4), 1u);
}

TEST(NetworkReaderForgeryTest, AProbeIsAnsweredOnItsSocketUntilThatIsClosed) {
  // Each round leaves from a socket of its own; the replaced ones take
  // answers until kMaxReplacedSockets newer ones have replaced them.
  const struct {
    int roundsBetween;
    bool counts;
  } cases[] = {{1, true}, {kMaxReplacedSockets, true}, {kMaxReplacedSockets + 1, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.roundsBetween);
    ProbedWorld world;
    const uint16_t probePort = world.transport.log.back().fromPort;
    FakeAgent other;
    LoadTypicalPrinter(other);
    world.transport.AddAgent(Ipv4(127, 0, 1, 9), &other);
    world.resolver.names["127.0.1.9"] = Ipv4(127, 0, 1, 9, 0);
    const std::string_view round[] = {"127.0.1.9"};
    for (int i = 0; i < c.roundsBetween; ++i) {
      ASSERT_TRUE(world.reader.BeginRound(round, 1, "public", {}));
      ASSERT_TRUE(world.Read("127.0.1.9"));
      EXPECT_NE(world.transport.log.back().fromPort, probePort);
    }
    world.transport.Inject(world.clock.GetTickCount64() + 1, Ipv4(127, 0, 1, 5),
                           ProbeAnswer(world.probeId, SnmpVersion::V2c, "public"), probePort);
    EXPECT_EQ(world.NextCallReads(), c.counts);
  }
}

// A printer read every 6 s, as the service's passes do, until it is read
// again; the calls after that read it every time. The same through
// single calls and through rounds.
struct RecoveryCase {
  const char* name;
  bool v1Only;
  int lossCall;      // the call whose requests are lost
  uint64_t pauseMs;  // before that call
  size_t firstLost;  // requests of that call lost, counted from 1
  size_t lostCount;
};

TEST(NetworkReaderVersionTest, AnAgentIsReadAgainWhicheverRoundTripIsLost) {
  const RecoveryCase cases[] = {
      // The first round trip of the read that finds the version: the v2c
      // attempt, its retry and the v1 probe.
      {"v1 only, the round trip that finds v1", true, 1, 0, 1, 3},
      {"v1 only, the round trip after it", true, 1, 0, 4, 2},
      {"v1 only, a later read's first round trip", true, 2, 6000, 1, 3},
      {"v1 only, the first round trip once v1 is due to be checked", true, 2, kV1KeepMs, 1, 3},
      {"v2c, the first round trip", false, 1, 0, 1, 3},
      {"v2c, the second round trip", false, 1, 0, 2, 2},
      {"v2c, a later read's first round trip", false, 2, 6000, 1, 3},
  };
  for (const bool rounds : {false, true}) {
  for (const RecoveryCase& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (rounds ? ", through rounds" : ", one call at a time"));
    ReaderWorld world;
    world.agent.answersV2c = !c.v1Only;
    int call = 0;
    size_t requestOfCall = 0;
    world.transport.onRequest = [&](const NetAddress&, const std::vector<uint8_t>&) {
      ++requestOfCall;
      if (call == c.lossCall && requestOfCall >= c.firstLost &&
          requestOfCall < c.firstLost + c.lostCount)
        world.transport.dropNextRequests = 1;
    };
    const std::string_view round[] = {"127.0.1.5"};
    auto readAt = [&](uint64_t pauseMs) {
      // A long pause still asks about it every minute, so that it is not
      // forgotten; those calls lose nothing.
      const uint64_t until = world.clock.GetTickCount64() + pauseMs;
      while (world.clock.GetTickCount64() + 60000 < until) {
        world.Advance(60000);
        (void)world.Read();
      }
      world.Advance(until - world.clock.GetTickCount64());
      ++call;
      requestOfCall = 0;
      if (rounds) {
        EXPECT_TRUE(world.reader.BeginRound(round, 1, "public", {}));
      }
      // Read afresh: a record kept from an earlier read does not count.
      return world.Read() && (world.record[kReaderFlagsOffset] & kReaderBusyKeptLast) == 0;
    };
    if (c.lossCall == 2) {
      // Read whole first, so that its version is known before the loss.
      ++call;
      ASSERT_TRUE(world.reader.Read("127.0.1.5", "public", world.record, 60000));
    }
    const size_t lossAt = world.transport.log.size();
    const bool lossRead = readAt(c.pauseMs);
    EXPECT_TRUE(!lossRead || world.reader.lastStats().partial) << "the loss cut the walk";
    int readsAfter = 0;
    size_t recoveredAt = 0;
    for (int i = 0; i < 12 && readsAfter < 3; ++i) {
      const size_t at = world.transport.log.size();
      if (readAt(6000)) {
        if (readsAfter++ == 0) recoveredAt = at;
        EXPECT_EQ((world.record[kReaderFlagsOffset] & kReaderAnsweredV1) != 0, c.v1Only);
        EXPECT_EQ(world.record[kReaderSupplyCountOffset], 6);
      } else {
        EXPECT_EQ(readsAfter, 0) << "once read again, every call reads it";
      }
    }
    EXPECT_EQ(readsAfter, 3) << "read again within a minute";
    EXPECT_GT(world.transport.log.size(), lossAt);
    if (lossRead) continue;  // a partial read: nothing to recover from
    // Known as v1 before the loss: its version was kept through it.
    if (c.v1Only && c.lossCall == 2 && c.pauseMs < kV1KeepMs && recoveredAt > 0) {
      EXPECT_EQ(VersionOf(world.transport.log[recoveredAt].bytes), 0)
          << "the read after the probe asks v1 at once";
    }
  }
  }
}

}  // namespace
}  // namespace qv::net
