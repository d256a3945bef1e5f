// The reader's details of each printer it read: kept by address, handed out
// by the export's size protocol, bounded by the devices the reader
// remembers, and the descriptive columns asked only every ten minutes and
// after the printer restarted (counted over the fake agent and clock).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "common/printer_details.h"
#include "common/reader_record_layout.h"
#include "readers/net/network_reader.h"
#include "tests/readers/net/fake_agent.h"

namespace qv::net {
namespace {

using namespace qv::net::testing;

struct DetailsWorld {
  FakeParking parking;
  FakeClock clock{parking};
  FakeTransport transport{clock};
  FakeResolver resolver;
  FakeAgent agent;
  FakeRandom random;
  NetworkReader reader;
  uint8_t record[kStatusRecordSize] = {};
  // Requests that asked sysName, the first descriptive column.
  size_t describing = 0;

  explicit DetailsWorld(size_t maxDevices = 1024)
      : reader(transport, resolver, clock, random, readers::BackOffPolicy{2000, 64000, maxDevices}) {
    clock.SetTickCount(1000000);
    LoadTypicalPrinter(agent);
    resolver.names["127.0.1.5"] = Ipv4(127, 0, 1, 5, 0);
    transport.AddAgent(Ipv4(127, 0, 1, 5), &agent);
    transport.onRequest = [this](const NetAddress&, const std::vector<uint8_t>& request) {
      // sysName's column, 1.3.6.1.2.1.1.5, as a name in the request.
      static const uint8_t kSysName[] = {0x06, 0x07, 0x2B, 0x06, 0x01, 0x02, 0x01, 0x01, 0x05};
      if (std::search(request.begin(), request.end(), std::begin(kSysName), std::end(kSysName)) !=
          request.end())
        ++describing;
    };
  }
  bool Read(const char* address = "127.0.1.5") { return reader.Read(address, "public", record); }
  PrinterDetails Details(const char* address = "127.0.1.5") {
    PrinterDetails details;
    const std::vector<uint8_t>* blob = reader.Details(address);
    EXPECT_NE(blob, nullptr);
    if (blob) {
      EXPECT_EQ(DecodeDetails(*blob, details), DetailsError::kNone);
    }
    return details;
  }
};

TEST(NetworkDetailsTest, ATypicalPrinterDescribedAndKeptByAddress) {
  DetailsWorld world;
  EXPECT_EQ(world.reader.Details("127.0.1.5"), nullptr) << "nothing before the first read";
  ASSERT_TRUE(world.Read());
  const uint64_t readTime = world.clock.GetUtcMilliseconds();
  const PrinterDetails d = world.Details(" 127.0.1.5 ");
  EXPECT_EQ(d.model, "Example Laser 9000");
  EXPECT_EQ(d.systemDescription, "Example printer");
  EXPECT_EQ(d.systemName, "PRN-EXAMPLE-01");
  EXPECT_EQ(d.location, "Second floor, room 204");
  EXPECT_EQ(d.contact, "Help desk, extension 123");
  EXPECT_EQ(d.serialNumber, "SN0001234");
  EXPECT_EQ(d.firmware, "FW 2.4.1");
  EXPECT_EQ(d.lastStart, (readTime - 3600000) / 1000 * 1000);
  EXPECT_EQ(d.readTime, readTime);
  EXPECT_EQ(d.snmpVersion, DetailsSnmpVersion::kV2c);
  EXPECT_FALSE(d.partial);
  ASSERT_EQ(d.supplies.size(), 6u);
  EXPECT_EQ(d.supplies[0].description, "Black Toner");
  EXPECT_EQ(d.supplies[0].colour, "black");
  EXPECT_EQ(d.supplies[0].percent, 80);
  ASSERT_EQ(d.inputs.size(), 2u);
  EXPECT_EQ(d.inputs[0].mediaName, "Plain A4");
  EXPECT_EQ(d.panelLines, (std::vector<std::string>{"Ready", "Tray 2 A4"}));
  EXPECT_EQ(d.pageCount, 12345u);
  EXPECT_EQ(world.reader.Details("127.0.1.6"), nullptr);
}

TEST(NetworkDetailsTest, DescriptiveColumnsEveryTenMinutesAndAfterARestart) {
  DetailsWorld world;
  constexpr uint64_t kTen = kDescriptiveEveryMs;
  const struct {
    const char* what;
    uint64_t atMs;    // from the first read's start
    uint32_t upTime;  // sysUpTime for this pass; 0: moves on with the clock
    bool describes;
    uint32_t roundTrips;
  } kPasses[] = {
      {"the first read", 0, 0, true, 3},
      {"six seconds on", 6000, 0, false, 2},
      {"just short of ten minutes", kTen - 100, 0, false, 2},
      {"ten minutes on", kTen, 0, true, 3},
      {"six seconds on", kTen + 6000, 0, false, 2},
      {"the up time went down: this pass sees the restart", kTen + 12000, 100, false, 2},
      {"and the next describes it", kTen + 18000, 0, true, 3},
      {"then the state again", kTen + 24000, 0, false, 2},
      {"ten minutes after it described it last", 2 * kTen + 18000, 0, true, 3},
  };
  const uint64_t start = world.clock.GetTickCount64();
  uint32_t upTime = 360000;
  for (const auto& pass : kPasses) {
    SCOPED_TRACE(pass.what);
    const uint64_t now = world.clock.GetTickCount64();
    ASSERT_LE(now, start + pass.atMs);
    const auto advance = static_cast<uint32_t>(start + pass.atMs - now);
    // Asked about every minute in between, so that it is not forgotten.
    while (world.clock.GetTickCount64() + 60000 < start + pass.atMs) {
      world.clock.AdvanceTime(60000);
      ASSERT_TRUE(world.Read());
    }
    world.clock.SetTickCount(start + pass.atMs);
    upTime = pass.upTime ? pass.upTime : upTime + advance / 10;
    SetUpTime(world.agent, upTime);
    const size_t before = world.describing;
    ASSERT_TRUE(world.Read());
    EXPECT_EQ(world.describing - before, pass.describes ? 1u : 0u);
    EXPECT_EQ(world.reader.lastStats().roundTrips, pass.roundTrips);
    // What was described stays in the details between the passes that
    // ask it.
    const PrinterDetails d = world.Details();
    EXPECT_EQ(d.systemName, "PRN-EXAMPLE-01");
    EXPECT_EQ(d.firmware, "FW 2.4.1");
    EXPECT_EQ(d.panelLines.size(), 2u);
    EXPECT_EQ(d.readTime, world.clock.GetUtcMilliseconds());
  }
}

TEST(NetworkDetailsTest, TheLastStartHoldsUntilARestart) {
  DetailsWorld world;
  ASSERT_TRUE(world.Read());
  const std::optional<uint64_t> first = world.Details().lastStart;
  ASSERT_TRUE(first.has_value());
  // The up time moves on a little out of step with the clock: the last
  // start stays, so that the details do not change with every pass.
  world.clock.AdvanceTime(6000);
  SetUpTime(world.agent, 360000 + 555);
  ASSERT_TRUE(world.Read());
  EXPECT_EQ(world.Details().lastStart, first);
  // Restarted 20 s ago.
  world.clock.AdvanceTime(6000);
  SetUpTime(world.agent, 2000);
  ASSERT_TRUE(world.Read());
  const uint64_t now = world.clock.GetUtcMilliseconds();
  EXPECT_EQ(world.Details().lastStart, (now - 20000) / 1000 * 1000);
}

// An agent that cannot answer the descriptive columns beside the state
// ones (tooBig even at a row a column): the state is read, the read says
// it is partial, and the details keep what described the printer before.
TEST(NetworkDetailsTest, ADescriptivePassTooBigForTheAgentKeepsWhatWasDescribed) {
  DetailsWorld world;
  ASSERT_TRUE(world.Read());
  // Asked about every minute, so that it is not forgotten.
  for (uint64_t at = 60000; at < kDescriptiveEveryMs; at += 60000) {
    world.clock.AdvanceTime(60000);
    ASSERT_TRUE(world.Read());
  }
  world.clock.AdvanceTime(60000);
  world.agent.maxAnswerBytes = 900;
  ASSERT_TRUE(world.Read());
  EXPECT_TRUE(world.reader.lastStats().partial);
  EXPECT_EQ(world.record[kStatusCodeOffset], kCodeReady);
  const PrinterDetails d = world.Details();
  EXPECT_TRUE(d.partial);
  EXPECT_EQ(d.systemName, "PRN-EXAMPLE-01");
  EXPECT_EQ(d.firmware, "FW 2.4.1");
  EXPECT_EQ(d.supplies.size(), 6u);
}

TEST(NetworkDetailsTest, TheExportsSizeProtocol) {
  DetailsWorld world;
  uint8_t unread[8];
  EXPECT_EQ(world.reader.CopyDetails("127.0.1.5", unread, sizeof unread), 0u) << "none yet";
  ASSERT_TRUE(world.Read());
  const std::vector<uint8_t> blob = *world.reader.Details("127.0.1.5");
  ASSERT_GT(blob.size(), 100u);
  ASSERT_LE(blob.size(), kMaxDetailsSize);
  const auto size = static_cast<uint32_t>(blob.size());
  EXPECT_EQ(world.reader.CopyDetails("127.0.1.5", nullptr, 0), size) << "asks the size";
  std::vector<uint8_t> small(size - 1, 0xA5);
  EXPECT_EQ(world.reader.CopyDetails("127.0.1.5", small.data(), size - 1), size);
  EXPECT_EQ(small, std::vector<uint8_t>(size - 1, 0xA5)) << "nothing written when it does not fit";
  std::vector<uint8_t> room(size + 10, 0xA5);
  EXPECT_EQ(world.reader.CopyDetails("127.0.1.5", room.data(), size + 10), size);
  EXPECT_TRUE(std::equal(blob.begin(), blob.end(), room.begin()));
  EXPECT_EQ(room[size], 0xA5) << "nothing past the blob";
  EXPECT_EQ(world.reader.CopyDetails("127.0.1.9", room.data(), size), 0u) << "another address";
}

TEST(NetworkDetailsTest, KeptForAsManyPrintersAsTheReaderRemembers) {
  DetailsWorld world(2);
  FakeAgent others[2];
  const char* addresses[] = {"127.0.1.5", "127.0.1.6", "127.0.1.7"};
  for (int i = 0; i < 2; ++i) {
    LoadTypicalPrinter(others[i]);
    world.resolver.names[addresses[i + 1]] = Ipv4(127, 0, 1, static_cast<uint8_t>(6 + i), 0);
    world.transport.AddAgent(Ipv4(127, 0, 1, static_cast<uint8_t>(6 + i)), &others[i]);
  }
  for (const char* address : addresses) ASSERT_TRUE(world.Read(address)) << address;
  EXPECT_EQ(world.reader.Details("127.0.1.5"), nullptr) << "the first gave way";
  EXPECT_NE(world.reader.Details("127.0.1.6"), nullptr);
  EXPECT_NE(world.reader.Details("127.0.1.7"), nullptr);
}

}  // namespace
}  // namespace qv::net
