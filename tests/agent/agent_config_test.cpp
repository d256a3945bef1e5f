/*
 * Feeds literal configuration text to ParseConfig and checks the entries or the error that come
 * back. One test expands a range and its options into entries; the other runs a table of faulty
 * texts, each of which must be refused with an error that starts with its line and must leave the
 * caller's vector at its old size. The recordings named are only strings here; no test creates
 * them.
 */
#include "tests/agent/agent_config.h"

#include <gtest/gtest.h>

namespace qv::agent {
namespace {

TEST(AgentConfigTest, RangesAndOptionsGiveOneEntryPerAddress) {
  std::vector<AddressEntry> entries;
  std::string error;
  ASSERT_TRUE(ParseConfig("# fleet\n"
                          "127.1.0.254-127.1.1.1 ready.snmprec latency=250 loss=12.5\n"
                          "\t127.1.2.1  /data/jam.snmprec silent community=site-7 \r\n",
                          &entries, &error))
      << error;
  ASSERT_EQ(entries.size(), 5u);
  EXPECT_EQ(Ipv4ToString(entries[0].address), "127.1.0.254");
  EXPECT_EQ(Ipv4ToString(entries[3].address), "127.1.1.1");
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(entries[i].file, "ready.snmprec");
    EXPECT_EQ(entries[i].community, "public");
    EXPECT_EQ(entries[i].behaviour.latencyMs, 250u);
    EXPECT_DOUBLE_EQ(entries[i].behaviour.lossPercent, 12.5);
    EXPECT_FALSE(entries[i].behaviour.silent);
  }
  EXPECT_EQ(Ipv4ToString(entries[4].address), "127.1.2.1");
  EXPECT_EQ(entries[4].file, "/data/jam.snmprec");
  EXPECT_EQ(entries[4].community, "site-7");
  EXPECT_TRUE(entries[4].behaviour.silent);
  // Options belong to their own line: the latency of 250 given to the range must not carry over.
  EXPECT_EQ(entries[4].behaviour.latencyMs, 0u);
}

TEST(AgentConfigTest, RefusesWhatIsNotLoopbackMalformedOrOutOfBounds) {
  const struct {
    const char* what;
    const char* text;
  } cases[] = {
      {"outside loopback", "10.0.0.1 a.snmprec\n"},
      {"just past loopback", "128.0.0.1 a.snmprec\n"},
      {"range leaving loopback", "127.255.255.255-128.0.0.0 a.snmprec\n"},
      {"reversed range", "127.1.0.9-127.1.0.1 a.snmprec\n"},
      {"address twice", "127.1.0.1-127.1.0.5 a.snmprec\n127.1.0.5 b.snmprec\n"},
      {"no file", "127.1.0.1\n"},
      {"octet too large", "127.1.0.256 a.snmprec\n"},
      {"three octets", "127.1.0 a.snmprec\n"},
      {"latency too long", "127.1.0.1 a.snmprec latency=60001\n"},
      {"latency not a number", "127.1.0.1 a.snmprec latency=fast\n"},
      {"loss over 100", "127.1.0.1 a.snmprec loss=100.5\n"},
      {"negative loss", "127.1.0.1 a.snmprec loss=-1\n"},
      {"unknown option", "127.1.0.1 a.snmprec slow\n"},
      {"more addresses than the bound", "127.0.0.0-127.1.0.0 a.snmprec\n"},
  };
  for (const auto& c : cases) {
    // Starting with one entry lets the size check catch both a cleared vector and an appended one.
    std::vector<AddressEntry> entries{AddressEntry{}};
    std::string error;
    EXPECT_FALSE(ParseConfig(c.text, &entries, &error)) << c.what;
    EXPECT_EQ(error.rfind("line ", 0), 0u) << c.what << ": " << error;
    EXPECT_EQ(entries.size(), 1u) << c.what << ": entries changed on failure";
  }
}

}  // namespace
}  // namespace qv::agent
