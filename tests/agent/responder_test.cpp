/*
 * Checks the responder by feeding it requests and reading its answers with the reader's own codec.
 * The fixture loads one small recording, and its Ask method takes a request through encoding,
 * decoding, answering and back, so those tests compare what a manager would receive. The size test
 * calls the responder directly on a much larger recording to reach the datagram bound. The decoder
 * test starts from the bytes of one good request and cuts or changes them.
 */
#include "tests/agent/responder.h"

#include <gtest/gtest.h>

#include "readers/net/snmp_message.h"

namespace qv::agent {
namespace {

// A printer's few objects, out of order on purpose, with a broken value and
// a Counter64 as the recordings have them.
constexpr const char* kRecording =
    "1.3.6.1.2.1.1.5.0|4|ready\n"
    "1.3.6.1.2.1.1.1.0|4|Lindwell\n"
    "1.3.6.1.2.1.2.2.1.10.1|65|100\n"
    "1.3.6.1.2.1.2.2.1.10.2|65|200\n"
    "1.3.6.1.2.1.2.2.1.2.1|4|eth0\n"
    "1.3.6.1.2.1.2.2.1.2.2|4|lo\n"
    "1.3.6.1.2.1.2.2.1.16.1|65|6git3159\n"
    "1.3.6.1.2.1.2.2.1.17.1|65|17\n"
    "1.3.6.1.2.1.31.1.1.1.6.1|70|5000000000\n";

// GoogleTest makes a new fixture for each test, so the recording is loaded afresh each time. A
// failed assertion in SetUp keeps the test body from running.
class ResponderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(m_mib.Load(kRecording, &error)) << error;
  }

  // Sends the request through the codec both ways, as a manager would.
  net::SnmpResponse Ask(net::SnmpVersion version, uint8_t pdu, std::vector<net::Oid> names, int32_t nonRepeaters = 0,
                        int32_t maxRepetitions = 0) {
    net::SnmpRequest sent;
    sent.version = version;
    sent.community = "public";
    sent.pduTag = pdu;
    sent.requestId = 4711;
    sent.nonRepeaters = nonRepeaters;
    sent.maxRepetitions = maxRepetitions;
    // Points into the by-value parameter, which lives until Ask returns.
    sent.names = names.data();
    sent.nameCount = names.size();
    uint8_t buffer[2048];
    size_t size = net::EncodeRequest(sent, buffer, sizeof buffer);
    // These checks are EXPECT and not ASSERT because ASSERT returns without a value and so does
    // not compile in a function that returns one.
    EXPECT_GT(size, 0u);
    Request request;
    EXPECT_TRUE(DecodeRequest(buffer, size, &request));
    Answer answer;
    EXPECT_TRUE(AnswerRequest(request, m_mib, &answer));
    // Stored in the fixture, so the bytes outlive this call and stay until the next Ask replaces
    // them.
    m_datagram = EncodeResponse(request, answer);
    EXPECT_LE(m_datagram.size(), kMaxResponseBytes);
    net::SnmpResponse response;
    EXPECT_TRUE(net::DecodeResponse(reinterpret_cast<const uint8_t*>(m_datagram.data()), m_datagram.size(),
                                    &response));
    EXPECT_EQ(response.requestId, 4711);
    EXPECT_EQ(response.version, version);
    EXPECT_EQ(response.community, "public");
    return response;
  }

  // "name=tag" per binding, for one readable comparison.
  static std::vector<std::string> Bindings(const net::SnmpResponse& response) {
    std::vector<std::string> out;
    for (const net::VarBind& b : response.varBinds) {
      char tag[8];
      // The recording writes tags in decimal but this prints hex, so 4 shows as 04, 65 as 41 and
      // 70 as 46. The exceptions show as 81 for noSuchInstance and 82 for endOfMibView.
      std::snprintf(tag, sizeof tag, "%02x", b.tag);
      out.push_back(b.name.ToString() + "=" + tag);
    }
    return out;
  }

  Mib m_mib;
  std::string m_datagram;
};

constexpr auto V1 = net::SnmpVersion::V1;
constexpr auto V2c = net::SnmpVersion::V2c;
const net::Oid kSysName{1, 3, 6, 1, 2, 1, 1, 5, 0};
const net::Oid kSysDescr{1, 3, 6, 1, 2, 1, 1, 1, 0};
// This and the next name are columns without an instance, so a GETNEXT or GETBULK from them lands
// on the column's first row.
const net::Oid kIfDescr{1, 3, 6, 1, 2, 1, 2, 2, 1, 2};
const net::Oid kIfInOctets{1, 3, 6, 1, 2, 1, 2, 2, 1, 10};

TEST_F(ResponderTest, GetInV2cAnswersEachNameWithItsValueOrNoSuchInstance) {
  // One good name, one without its final instance number, one whose value is broken, and one
  // Counter64, which v2c can carry. The two bad names must not disturb their neighbours.
  net::SnmpResponse r = Ask(V2c, net::kTagGetRequest,
                            {kSysName, {1, 3, 6, 1, 2, 1, 1, 5}, {1, 3, 6, 1, 2, 1, 2, 2, 1, 16, 1},
                             {1, 3, 6, 1, 2, 1, 31, 1, 1, 1, 6, 1}});
  EXPECT_EQ(r.errorStatus, 0);
  EXPECT_EQ(Bindings(r), (std::vector<std::string>{"1.3.6.1.2.1.1.5.0=04", "1.3.6.1.2.1.1.5=81",
                                                   "1.3.6.1.2.1.2.2.1.16.1=81", "1.3.6.1.2.1.31.1.1.1.6.1=46"}));
  std::string_view text;
  ASSERT_TRUE(net::ValueAsOctetString(r.varBinds[0], &text));
  EXPECT_EQ(text, "ready");
}

TEST_F(ResponderTest, GetNextWalksInOidOrderAndEndsWithEndOfMibView) {
  std::vector<std::string> walk;
  net::Oid name{1, 3};
  // The cap only keeps a faulty walk from running forever. The recording has nine objects, and the
  // expected walk ends at its seventh step.
  for (int step = 0; step < 20; ++step) {
    net::SnmpResponse r = Ask(V2c, net::kTagGetNextRequest, {name});
    ASSERT_EQ(r.varBinds.size(), 1u);
    walk.push_back(Bindings(r)[0]);
    // Leaving before name is updated is enough, since endOfMibView brings back the name that was
    // asked.
    if (r.varBinds[0].tag == net::kTagEndOfMibView) break;
    name = r.varBinds[0].name;
  }
  // The broken value stops the walk where it stands, with the name asked.
  EXPECT_EQ(walk, (std::vector<std::string>{"1.3.6.1.2.1.1.1.0=04", "1.3.6.1.2.1.1.5.0=04",
                                            "1.3.6.1.2.1.2.2.1.2.1=04", "1.3.6.1.2.1.2.2.1.2.2=04",
                                            "1.3.6.1.2.1.2.2.1.10.1=41", "1.3.6.1.2.1.2.2.1.10.2=41",
                                            "1.3.6.1.2.1.2.2.1.10.2=82"}));
  // Past the broken value the recording goes on; past the last, it ends.
  EXPECT_EQ(Bindings(Ask(V2c, net::kTagGetNextRequest, {{1, 3, 6, 1, 2, 1, 2, 2, 1, 16, 1}})),
            (std::vector<std::string>{"1.3.6.1.2.1.2.2.1.17.1=41"}));
  // The last name in the recording has no successor, so it comes back itself with the end mark.
  EXPECT_EQ(Bindings(Ask(V2c, net::kTagGetNextRequest, {{1, 3, 6, 1, 2, 1, 31, 1, 1, 1, 6, 1}})),
            (std::vector<std::string>{"1.3.6.1.2.1.31.1.1.1.6.1=82"}));
}

TEST_F(ResponderTest, V1ReportsTheFirstFailingNameAsAnErrorWithTheNamesAsked) {
  // Where a good name comes first, the expected index is 2. That shows the index points at the
  // failing name and not simply at the first one.
  const struct {
    const char* what;
    uint8_t pdu;
    std::vector<net::Oid> names;
    int64_t status;
    int64_t index;
  } cases[] = {
      {"get of a missing name", net::kTagGetRequest, {kSysName, {1, 3, 6, 1, 2, 1, 1, 5}}, kNoSuchName, 2},
      {"get of a broken value", net::kTagGetRequest, {{1, 3, 6, 1, 2, 1, 2, 2, 1, 16, 1}}, kNoSuchName, 1},
      {"get of a Counter64", net::kTagGetRequest, {kSysName, {1, 3, 6, 1, 2, 1, 31, 1, 1, 1, 6, 1}}, kGenErr, 2},
      {"getnext past the end", net::kTagGetNextRequest, {kSysName, {1, 3, 6, 1, 2, 1, 32}}, kNoSuchName, 2},
      {"getnext onto a broken value", net::kTagGetNextRequest, {{1, 3, 6, 1, 2, 1, 2, 2, 1, 10, 2}}, kNoSuchName, 1},
      {"getnext onto a Counter64", net::kTagGetNextRequest, {{1, 3, 6, 1, 2, 1, 31}}, kGenErr, 1},
  };
  for (const auto& c : cases) {
    net::SnmpResponse r = Ask(V1, c.pdu, c.names);
    EXPECT_EQ(r.errorStatus, c.status) << c.what;
    EXPECT_EQ(r.errorIndex, c.index) << c.what;
    // Has to be an ASSERT, as the loop below indexes varBinds by the size of names.
    ASSERT_EQ(r.varBinds.size(), c.names.size()) << c.what;
    for (size_t i = 0; i < c.names.size(); ++i) {
      EXPECT_EQ(r.varBinds[i].name, c.names[i]) << c.what;
      EXPECT_EQ(r.varBinds[i].tag, net::kTagNull) << c.what;
    }
  }
  // With no failing name, v1 sends values like v2c: sysDescr.0 is followed by sysName.0, although
  // the recording lists them the other way round.
  net::SnmpResponse ok = Ask(V1, net::kTagGetNextRequest, {kSysDescr, kIfDescr});
  EXPECT_EQ(ok.errorStatus, 0);
  EXPECT_EQ(Bindings(ok), (std::vector<std::string>{"1.3.6.1.2.1.1.5.0=04", "1.3.6.1.2.1.2.2.1.2.1=04"}));
}

TEST_F(ResponderTest, GetBulkHonoursNonRepeatersAndRepetitionsRowByRow) {
  // One non-repeater and three rows of two columns make 1 + 3 * 2 = 7 bindings. In row 3 the first
  // column has run out and moves on into the next one, while the second meets the broken value and
  // gets the end mark.
  net::SnmpResponse r = Ask(V2c, net::kTagGetBulkRequest, {kSysDescr, kIfDescr, kIfInOctets}, 1, 3);
  EXPECT_EQ(Bindings(r), (std::vector<std::string>{
                             "1.3.6.1.2.1.1.5.0=04",                                  // the non-repeater
                             "1.3.6.1.2.1.2.2.1.2.1=04", "1.3.6.1.2.1.2.2.1.10.1=41",   // row 1
                             "1.3.6.1.2.1.2.2.1.2.2=04", "1.3.6.1.2.1.2.2.1.10.2=41",   // row 2
                             "1.3.6.1.2.1.2.2.1.10.1=41", "1.3.6.1.2.1.2.2.1.10.2=82",  // row 3
                         }));
  // A column at its end fills the rows left with endOfMibView.
  net::SnmpResponse end = Ask(V2c, net::kTagGetBulkRequest, {{1, 3, 6, 1, 2, 1, 31, 1, 1, 1, 6}}, 0, 3);
  // Row 1 finds the last object. Rows 2 and 3 ask from that name and get it back with the end
  // mark.
  EXPECT_EQ(Bindings(end), (std::vector<std::string>{"1.3.6.1.2.1.31.1.1.1.6.1=46", "1.3.6.1.2.1.31.1.1.1.6.1=82",
                                                     "1.3.6.1.2.1.31.1.1.1.6.1=82"}));
  // More non-repeaters than names, and negative counts, read as the bounds.
  EXPECT_EQ(Bindings(Ask(V2c, net::kTagGetBulkRequest, {kSysDescr}, 5, 5)),
            (std::vector<std::string>{"1.3.6.1.2.1.1.5.0=04"}));
  // Both counts become 0, so the name counts as a repeater that is repeated no times.
  EXPECT_TRUE(Ask(V2c, net::kTagGetBulkRequest, {kSysDescr}, -1, -1).varBinds.empty());
}

TEST(ResponderSizeTest, GetBulkIsCutAtTheSizeBoundAndATooLargeGetIsTooBig) {
  std::string text;
  for (int i = 1; i <= 400; ++i) text += "1.3.6.1.4.1.5." + std::to_string(i) + "|4|" + std::string(40, 'x') + "\n";
  // This one value is larger than the whole datagram may be, so a GET for it cannot be answered in
  // part.
  text += "1.3.6.1.4.1.9.1|4|" + std::string(2000, 'y') + "\n";
  Mib mib;
  std::string error;
  ASSERT_TRUE(mib.Load(text, &error)) << error;

  Request bulk;
  bulk.community = "public";
  bulk.pduTag = net::kTagGetBulkRequest;
  // The largest count a request can carry. Gathering must end on size: at 53 octets a binding, 27
  // come to 1431 and the 28th passes 1472.
  bulk.maxRepetitions = 2147483647;
  bulk.names = {{1, 3, 6, 1, 4, 1, 5}};
  Answer answer;
  ASSERT_TRUE(AnswerRequest(bulk, mib, &answer));
  std::string datagram = EncodeResponse(bulk, answer);
  EXPECT_LE(datagram.size(), kMaxResponseBytes);
  // Each binding takes 9 octets of name, 42 of value and 2 of sequence header, 53 in all. A cut at
  // the last one that fits leaves less than that free, and 70 allows some slack.
  EXPECT_GT(datagram.size(), kMaxResponseBytes - 70);  // one more binding would not fit
  net::SnmpResponse r;
  ASSERT_TRUE(net::DecodeResponse(reinterpret_cast<const uint8_t*>(datagram.data()), datagram.size(), &r));
  EXPECT_EQ(r.errorStatus, 0);
  ASSERT_GT(r.varBinds.size(), 10u);
  // Names without a gap from 1 upwards show that the cut took bindings only from the end.
  for (size_t i = 0; i < r.varBinds.size(); ++i)
    EXPECT_EQ(r.varBinds[i].name, (net::Oid{1, 3, 6, 1, 4, 1, 5, static_cast<uint32_t>(i + 1)}));

  // The copy keeps the huge repetition count, which a GET does not look at.
  Request get = bulk;
  get.pduTag = net::kTagGetRequest;
  get.names = {{1, 3, 6, 1, 4, 1, 9, 1}};
  // The same Answer is used again. AnswerRequest resets it first, so none of the bulk bindings
  // carry over.
  ASSERT_TRUE(AnswerRequest(get, mib, &answer));
  datagram = EncodeResponse(get, answer);
  ASSERT_TRUE(net::DecodeResponse(reinterpret_cast<const uint8_t*>(datagram.data()), datagram.size(), &r));
  EXPECT_EQ(r.errorStatus, kTooBig);
  EXPECT_TRUE(r.varBinds.empty());
}

TEST(RequestDecoderTest, ReadsAWholeRequestAndRefusesEveryCutOrBrokenOne) {
  // A v2c GETBULK for 1.3.6, community "public", id 0x1234, max-repetitions 10.
  const uint8_t good[] = {0x30, 0x21, 0x02, 0x01, 0x01, 0x04, 0x06, 'p',  'u',  'b',  'l',  'i',
                          'c',  0xA5, 0x14, 0x02, 0x02, 0x12, 0x34, 0x02, 0x01, 0x00, 0x02, 0x01,
                          0x0A, 0x30, 0x08, 0x30, 0x06, 0x06, 0x02, 0x2B, 0x06, 0x05, 0x00};
  Request request;
  ASSERT_TRUE(DecodeRequest(good, sizeof good, &request));
  EXPECT_EQ(request.version, kVersion2c);
  EXPECT_EQ(request.community, "public");
  EXPECT_EQ(request.pduTag, net::kTagGetBulkRequest);
  EXPECT_EQ(request.requestId, 0x1234);
  EXPECT_EQ(request.maxRepetitions, 10);
  ASSERT_EQ(request.names.size(), 1u);
  // The octet 0x2B is 43, or 1 * 40 + 3, and gives the first two numbers; 0x06 gives the third.
  EXPECT_EQ(request.names[0], (Oid{1, 3, 6}));

  // The outer length promises 33 octets after its two-octet header, so each shorter cut, down to
  // no bytes at all, leaves some element incomplete.
  for (size_t cut = 0; cut < sizeof good; ++cut) EXPECT_FALSE(DecodeRequest(good, cut, &request)) << cut;
  // Each case changes one octet and leaves the lengths as they are, so the refusal comes from the
  // rule named. The offsets count from the start of good: 4 is the version, 13 the PDU tag, and 31
  // and 32 the name's contents.
  const struct {
    const char* what;
    size_t offset;
    uint8_t value;
  } mutations[] = {
      {"version 3", 4, 0x03},
      {"a Response, not a request", 13, 0xA2},
      {"a trap", 13, 0xA7},
      {"id not an integer", 15, 0x04},
      {"binding list not a sequence", 25, 0x31},
      {"name not an oid", 29, 0x04},
      {"oid sub-identifier with a padding octet", 31, 0x80},
      {"oid ending inside a sub-identifier", 32, 0x86},
  };
  for (const auto& m : mutations) {
    // A fresh copy for each case keeps the changes from adding up.
    std::vector<uint8_t> bytes(good, good + sizeof good);
    bytes[m.offset] = m.value;
    EXPECT_FALSE(DecodeRequest(bytes.data(), bytes.size(), &request)) << m.what;
  }
  std::vector<uint8_t> trailing(good, good + sizeof good);
  // The outer length is not raised, so the added byte lies outside the message.
  trailing.push_back(0);
  EXPECT_FALSE(DecodeRequest(trailing.data(), trailing.size(), &request)) << "a byte after the message";
  std::vector<uint8_t> v1Bulk(good, good + sizeof good);
  v1Bulk[4] = 0x00;
  ASSERT_TRUE(DecodeRequest(v1Bulk.data(), v1Bulk.size(), &request)) << "GETBULK in v1 is read, to be logged";
  Mib mib;
  std::string error;
  // The recording holds a name after 1.3.6, so there would be something to answer. The refusal
  // below therefore comes from the version and not from an empty recording.
  ASSERT_TRUE(mib.Load("1.3.6.1|2|1\n", &error));
  Answer answer;
  EXPECT_FALSE(AnswerRequest(request, mib, &answer)) << "and never answered";
  request.pduTag = kTagSetRequest;
  // Set back to v2c so that the SET tag alone is the reason for the refusal.
  request.version = kVersion2c;
  EXPECT_FALSE(AnswerRequest(request, mib, &answer)) << "nor is a SET";
}

}  // namespace
}  // namespace qv::agent
