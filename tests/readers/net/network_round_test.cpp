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

// The request id of a request datagram.
int32_t IdOf(const std::vector<uint8_t>& request) {
  BerReader datagram(request.data(), request.size()), message, pdu;
  int64_t version = -1, id = -1;
  std::string_view community;
  uint8_t tag = 0;
  if (!datagram.Expect(kTagSequence, &message) || !message.ReadInteger(&version) ||
      !message.ReadOctetString(&community) || !message.ReadElement(&tag, &pdu) ||
      !pdu.ReadInteger(&id))
    return -1;
  return static_cast<int32_t>(id);
}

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

}  // namespace
}  // namespace qv::net
