// SNMP messages over the BER codec: requests as any manager encodes them,
// responses with every value tag the answers use, and malformed ones.
#include "readers/net/snmp_message.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "readers/net/ber.h"

namespace qv::net {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(SnmpMessageTest, GetRequestEncodesAsAnyManagerWould) {
  const Oid sysDescr{1, 3, 6, 1, 2, 1, 1, 1, 0};
  SnmpRequest request;
  request.version = SnmpVersion::V2c;
  request.community = "public";
  request.pduTag = kTagGetRequest;
  request.requestId = 1;
  request.names = &sysDescr;
  request.nameCount = 1;
  uint8_t buffer[256];
  const size_t size = EncodeRequest(request, buffer, sizeof buffer);
  const Bytes expected = {0x30, 0x26, 0x02, 0x01, 0x01, 0x04, 0x06, 'p',  'u',  'b',
                          'l',  'i',  'c',  0xA0, 0x19, 0x02, 0x01, 0x01, 0x02, 0x01,
                          0x00, 0x02, 0x01, 0x00, 0x30, 0x0E, 0x30, 0x0C, 0x06, 0x08,
                          0x2B, 0x06, 0x01, 0x02, 0x01, 0x01, 0x01, 0x00, 0x05, 0x00};
  EXPECT_EQ(Bytes(buffer, buffer + size), expected);
  EXPECT_EQ(EncodeRequest(request, buffer, 20), 0u) << "a buffer too small gives no request";
}

TEST(SnmpMessageTest, GetBulkCarriesNonRepeatersAndRepetitionsAndV1ItsVersion) {
  const Oid names[2] = {{1, 3, 6, 1, 2, 1, 25, 3, 5, 1, 1}, {1, 3, 6, 1, 2, 1, 43, 11, 1, 1, 9}};
  SnmpRequest request;
  request.community = "c";
  request.pduTag = kTagGetBulkRequest;
  request.requestId = 0x01020304;
  request.nonRepeaters = 1;
  request.maxRepetitions = 12;
  request.names = names;
  request.nameCount = 2;
  uint8_t buffer[256];
  const size_t size = EncodeRequest(request, buffer, sizeof buffer);
  const Bytes head = {0x02, 0x01, 0x01, 0x04, 0x01, 'c', 0xA5};
  ASSERT_GT(size, 20u);
  EXPECT_EQ(Bytes(buffer + 2, buffer + 2 + head.size()), head);
  const Bytes fields = {0x02, 0x04, 0x01, 0x02, 0x03, 0x04, 0x02, 0x01, 0x01, 0x02, 0x01, 0x0C};
  EXPECT_EQ(Bytes(buffer + 10, buffer + 10 + fields.size()), fields);

  request.version = SnmpVersion::V1;
  request.pduTag = kTagGetNextRequest;
  EncodeRequest(request, buffer, sizeof buffer);
  EXPECT_EQ(buffer[4], 0x00) << "version 0 is v1";
  EXPECT_EQ(buffer[8], kTagGetNextRequest);
  EXPECT_EQ(buffer[18], 0x00) << "GETNEXT: error status 0, not non-repeaters";
}

// A response of the given bindings, each a name and an encoded value.
Bytes Response(int64_t version, std::string_view community, int64_t id,
               const std::vector<std::pair<Oid, Bytes>>& bindings, int64_t errorStatus = 0,
               int64_t errorIndex = 0) {
  std::vector<uint8_t> buffer(8192);
  BerWriter w(buffer.data(), buffer.size());
  const size_t m = w.Begin(kTagSequence);
  w.PutInteger(version);
  w.PutOctetString(community);
  const size_t p = w.Begin(kTagResponse);
  w.PutInteger(id);
  w.PutInteger(errorStatus);
  w.PutInteger(errorIndex);
  const size_t l = w.Begin(kTagSequence);
  for (const auto& [name, value] : bindings) {
    const size_t b = w.Begin(kTagSequence);
    w.PutOid(name);
    if (value.empty())
      w.PutNull();
    else
      w.PutOctetString(std::string(value.begin() + 2, value.end()), value[0]);
    w.End(b);
  }
  w.End(l);
  w.End(p);
  w.End(m);
  buffer.resize(w.size());
  return buffer;
}

// An encoded value: tag, a length placeholder, contents (Response() uses
// the tag and the contents).
Bytes Value(uint8_t tag, Bytes contents) {
  contents.insert(contents.begin(), {tag, 0});
  return contents;
}

TEST(SnmpMessageTest, ResponseWithEveryValueTagTheAnswersUse) {
  const Oid n{1, 3, 6, 1, 2, 1, 1, 1, 0};
  const Bytes datagram =
      Response(1, "public", 77,
               {{n, Value(kTagInteger, {0xFD})},
                {n, Value(kTagOctetString, {'H', 'i'})},
                {n, Value(kTagNull, {})},
                {n, Value(kTagObjectId, {0x2B, 0x06, 0x01, 0x02, 0x01, 0x19, 0x03, 0x01, 0x05})},
                {n, Value(kTagIpAddress, {127, 0, 1, 1})},
                {n, Value(kTagCounter32, {0x00, 0xFF, 0xFF, 0xFF, 0xFF})},
                {n, Value(kTagGauge32, {0x05})},
                {n, Value(kTagTimeTicks, {0x01, 0x00})},
                {n, Value(kTagOpaque, {0x9F, 0x78, 0x04, 0x00, 0x00, 0x00, 0x00})},
                {n, Value(kTagCounter64, {0x01, 0x00, 0x00, 0x00, 0x00, 0x00})},
                {n, Value(kTagNoSuchObject, {})},
                {n, Value(kTagNoSuchInstance, {})},
                {n, Value(kTagEndOfMibView, {})}});
  SnmpResponse response;
  ASSERT_TRUE(DecodeResponse(datagram.data(), datagram.size(), &response));
  EXPECT_EQ(response.version, SnmpVersion::V2c);
  EXPECT_EQ(response.community, "public");
  EXPECT_EQ(response.requestId, 77);
  ASSERT_EQ(response.varBinds.size(), 13u);
  const auto& b = response.varBinds;
  EXPECT_EQ(b[0].name, n);
  int32_t integer = 0;
  EXPECT_TRUE(ValueAsInteger32(b[0], &integer));
  EXPECT_EQ(integer, -3);
  std::string_view text;
  EXPECT_TRUE(ValueAsOctetString(b[1], &text));
  EXPECT_EQ(text, "Hi");
  EXPECT_EQ(b[2].tag, kTagNull);
  Oid oid;
  EXPECT_TRUE(ValueAsObjectId(b[3], &oid));
  EXPECT_EQ(oid.ToString(), "1.3.6.1.2.1.25.3.1.5");
  EXPECT_EQ(b[4].tag, kTagIpAddress);
  uint32_t counter = 0;
  EXPECT_TRUE(ValueAsCounter32(b[5], &counter));
  EXPECT_EQ(counter, 0xFFFFFFFFu);
  EXPECT_FALSE(ValueAsCounter32(b[6], &counter)) << "a Gauge32 is not a Counter32";
  EXPECT_FALSE(ValueAsInteger32(b[7], &integer)) << "TimeTicks are not an INTEGER";
  EXPECT_EQ(b[8].tag, kTagOpaque);
  EXPECT_EQ(b[9].tag, kTagCounter64);
  for (size_t i = 10; i < 13; ++i) EXPECT_TRUE(IsException(b[i])) << i;
  EXPECT_FALSE(IsException(b[2]));
  EXPECT_FALSE(ValueAsOctetString(b[0], &text)) << "an INTEGER is not text";
}

TEST(SnmpMessageTest, BrokenValuesDecodeAsNotOfTheirType) {
  const Oid n{1, 3, 6, 1, 2, 1, 1, 1, 0};
  const Bytes datagram =
      Response(0, "public", 1,
               {{n, Value(kTagInteger, {})},
                {n, Value(kTagInteger, {0x01, 0x00, 0x00, 0x00, 0x00})},  // beyond Integer32
                {n, Value(kTagCounter32, {0x80})},
                {n, Value(kTagObjectId, {0x2B, 0x86})}});
  SnmpResponse response;
  ASSERT_TRUE(DecodeResponse(datagram.data(), datagram.size(), &response))
      << "a broken value is the walk's business, not the message's";
  int32_t integer = 0;
  uint32_t counter = 0;
  Oid oid;
  EXPECT_FALSE(ValueAsInteger32(response.varBinds[0], &integer));
  EXPECT_FALSE(ValueAsInteger32(response.varBinds[1], &integer));
  EXPECT_FALSE(ValueAsCounter32(response.varBinds[2], &counter));
  EXPECT_FALSE(ValueAsObjectId(response.varBinds[3], &oid));
}

TEST(SnmpMessageTest, MalformedResponsesAreRefused) {
  const Oid n{1, 3, 6, 1, 2, 1, 1, 1, 0};
  const Bytes good = Response(1, "public", 5, {{n, Value(kTagInteger, {0x01})}});
  SnmpResponse response;
  ASSERT_TRUE(DecodeResponse(good.data(), good.size(), &response));

  // Every cut of a good answer fails, and so does anything after it.
  for (size_t size = 0; size < good.size(); ++size) {
    EXPECT_FALSE(DecodeResponse(good.data(), size, &response)) << "cut to " << size;
  }
  Bytes trailing = good;
  trailing.push_back(0x00);
  EXPECT_FALSE(DecodeResponse(trailing.data(), trailing.size(), &response));

  const struct {
    const char* name;
    Bytes datagram;
  } cases[] = {
      {"version 3", Response(3, "public", 5, {{n, Value(kTagInteger, {0x01})}})},
      {"request id beyond 32 bits",
       Response(1, "public", int64_t{1} << 33, {{n, Value(kTagInteger, {0x01})}})},
      {"a request, not a response",
       [&] {
         Bytes b = good;
         b[13] = kTagGetRequest;
         return b;
       }()},
      {"a binding without its value",
       [&] {
         Bytes b = Response(1, "public", 5, {{n, Value(kTagInteger, {0x01})}});
         // Drop the value's three octets and fix the four lengths above it.
         b.resize(b.size() - 3);
         b[1] -= 3;
         b[14] -= 3;
         b[24] -= 3;
         b[26] -= 3;
         return b;
       }()},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(DecodeResponse(c.datagram.data(), c.datagram.size(), &response)) << c.name;
  }
}

TEST(SnmpMessageTest, AtMostTheCapOfBindings) {
  const Oid n{1, 3, 6, 1, 2, 1, 1, 1, 0};
  std::vector<std::pair<Oid, Bytes>> bindings(SnmpResponse::kMaxVarBinds,
                                              {n, Value(kTagInteger, {0x01})});
  Bytes datagram = Response(1, "public", 5, bindings);
  SnmpResponse response;
  EXPECT_TRUE(DecodeResponse(datagram.data(), datagram.size(), &response));
  bindings.push_back({n, Value(kTagInteger, {0x01})});
  datagram = Response(1, "public", 5, bindings);
  EXPECT_FALSE(DecodeResponse(datagram.data(), datagram.size(), &response));
}

}  // namespace
}  // namespace qv::net
