/*
 * Turns one SNMP request datagram into one response datagram. DecodeRequest parses the BER into a
 * Request, AnswerRequest looks up its names in a Mib and fills an Answer, and EncodeResponse
 * writes that answer within kMaxResponseBytes. They share no state beyond these arguments, so a
 * caller runs them in this order and stops when either of the first two returns false. GETBULK
 * also watches the size while it gathers bindings, because its repetition count comes from the
 * request.
 */
#include "tests/agent/responder.h"

#include <algorithm>
#include <limits>
#include <string_view>

#include "readers/net/ber.h"

namespace qv::agent {
namespace {

using net::BerReader;

bool DecodeOid(std::string_view bytes, Oid* oid) {
  if (bytes.empty()) return false;
  Oid out;
  uint64_t value = 0;
  size_t octets = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    uint8_t b = static_cast<uint8_t>(bytes[i]);
    if (octets == 0 && b == 0x80) return false;  // not minimal
    // Five octets carry 35 bits, enough for any 32-bit sub-identifier, so value cannot overflow
    // its 64 bits. The range checks below reject what lies between 32 and 35 bits.
    if (++octets > 5) return false;
    value = (value << 7) | (b & 0x7F);
    if (b & 0x80) continue;
    if (out.empty()) {
      if (value > std::numeric_limits<uint32_t>::max()) return false;
      // The first encoded number packs two sub-identifiers as first * 40 + second. 0x2B is 43,
      // which gives 1 and 3; 120 gives 2 and 40, since only under 2 may the second exceed 39.
      uint32_t first = value < 40 ? 0 : value < 80 ? 1 : 2;
      out.push_back(first);
      out.push_back(static_cast<uint32_t>(value - first * 40));
    } else {
      if (value > std::numeric_limits<uint32_t>::max() || out.size() == kMaxOidSubIds) return false;
      out.push_back(static_cast<uint32_t>(value));
    }
    value = 0;
    octets = 0;
  }
  if (octets != 0) return false;  // the last sub-identifier is cut
  *oid = std::move(out);
  return true;
}

// Holding the value to 32 bits here lets DecodeRequest narrow the request id without loss.
bool ReadInt32(BerReader* reader, int64_t* value) {
  return reader->ReadInteger(value) && *value >= std::numeric_limits<int32_t>::min() &&
         *value <= std::numeric_limits<int32_t>::max();
}

// Counts the octets of a BER length field: 127 takes one, 128 takes two (0x81 0x80) and 1472 takes
// three.
size_t LengthOctets(size_t length) {
  size_t n = 1;
  if (length >= 0x80)
    for (size_t l = length; l; l >>= 8) ++n;
  return n;
}

// Must agree with what PutTlv writes, because EncodeResponse decides from this sum whether a
// binding still fits.
size_t TlvSize(size_t contentLength) { return 1 + LengthOctets(contentLength) + contentLength; }

void PutTlv(std::string* out, uint8_t tag, std::string_view contents) {
  out->push_back(static_cast<char>(tag));
  size_t length = contents.size();
  if (length < 0x80) {
    out->push_back(static_cast<char>(length));
  } else {
    // The long form puts the number of length octets first, then the length with its high octet
    // first. A length of 300 is 0x012C, so n is 2 and the field is 82 01 2C.
    size_t n = LengthOctets(length) - 1;
    out->push_back(static_cast<char>(0x80 | n));
    for (size_t i = n; i-- > 0;) out->push_back(static_cast<char>(length >> (8 * i)));
  }
  out->append(contents);
}

std::string EncodeBinding(const Binding& binding) {
  std::string oid;
  if (!EncodeOidContents(binding.name, &oid)) oid.clear();
  std::string inner;
  PutTlv(&inner, net::kTagObjectId, oid);
  PutTlv(&inner, binding.tag, binding.contents);
  std::string out;
  PutTlv(&out, net::kTagSequence, inner);
  return out;
}

Binding Exception(const Oid& name, uint8_t tag) { return Binding{name, tag, {}}; }

Binding Value(const MibObject& object) { return Binding{object.name, object.tag, object.contents}; }

// v1 answers an error with the request's own names.
void V1Error(const Request& request, int64_t status, size_t index, Answer* answer) {
  // The index passed in counts from 0, while the protocol counts bindings from 1 and keeps 0 for
  // no particular binding.
  answer->errorStatus = status;
  answer->errorIndex = static_cast<int64_t>(index + 1);
  // Drops the values already gathered for the names before the failing one.
  answer->bindings.clear();
  for (const Oid& name : request.names) answer->bindings.push_back(Exception(name, net::kTagNull));
}

// A broken value reads as the end of what the printer knows; v1 cannot carry
// a Counter64 at all.
int64_t V1Status(const MibObject* object) {
  if (object == nullptr || object->broken) return kNoSuchName;
  if (object->tag == net::kTagCounter64) return kGenErr;
  return kNoError;
}

}  // namespace

bool DecodeRequest(const uint8_t* data, size_t size, Request* request) {
  BerReader all(data, size);
  BerReader message;
  if (!all.Expect(net::kTagSequence, &message) || !all.AtEnd()) return false;
  // Everything is read into a local, so the caller's request keeps its old contents when decoding
  // fails.
  Request out;
  std::string_view community;
  if (!message.ReadInteger(&out.version) || (out.version != kVersion1 && out.version != kVersion2c)) return false;
  if (!message.ReadOctetString(&community) || community.size() > kMaxCommunityBytes) return false;
  out.community = std::string(community);
  BerReader pdu;
  if (!message.ReadElement(&out.pduTag, &pdu) || !message.AtEnd()) return false;
  switch (out.pduTag) {
    case net::kTagGetRequest:
    case net::kTagGetNextRequest:
    case kTagSetRequest:
    case net::kTagGetBulkRequest:  // in v1 too: read to be logged, never answered
      break;
    default:
      return false;
  }
  int64_t id = 0;
  if (!ReadInt32(&pdu, &id) || !ReadInt32(&pdu, &out.nonRepeaters) || !ReadInt32(&pdu, &out.maxRepetitions))
    return false;
  out.requestId = static_cast<int32_t>(id);
  BerReader list;
  if (!pdu.Expect(net::kTagSequence, &list) || !pdu.AtEnd()) return false;
  while (!list.AtEnd()) {
    BerReader binding, name, value;
    uint8_t valueTag = 0;
    // Checked before the next binding is read, so the 129th fails the whole request instead of
    // being dropped.
    if (out.names.size() == kMaxRequestVarBinds) return false;
    // The value may have any tag and is not kept, but it must be one whole element and the last in
    // its binding.
    if (!list.Expect(net::kTagSequence, &binding) || !binding.Expect(net::kTagObjectId, &name) ||
        !binding.ReadElement(&valueTag, &value) || !binding.AtEnd())
      return false;
    Oid oid;
    if (!DecodeOid(name.ToBytes(), &oid)) return false;
    out.names.push_back(std::move(oid));
  }
  *request = std::move(out);
  return true;
}

const char* PduName(uint8_t tag) {
  switch (tag) {
    case net::kTagGetRequest: return "GET";
    case net::kTagGetNextRequest: return "GETNEXT";
    case net::kTagGetBulkRequest: return "GETBULK";
    case kTagSetRequest: return "SET";
    default: return "?";
  }
}

bool AnswerRequest(const Request& request, const Mib& mib, Answer* answer) {
  *answer = Answer{};
  const bool v1 = request.version == kVersion1;
  const auto& names = request.names;
  switch (request.pduTag) {
    case net::kTagGetRequest:
      for (size_t i = 0; i < names.size(); ++i) {
        const MibObject* object = mib.Find(names[i]);
        if (v1) {
          if (int64_t status = V1Status(object); status != kNoError) {
            V1Error(request, status, i, answer);
            return true;
          }
        }
        // In v1 the object is known to be good by now, so the exception arises only in v2c. There
        // a bad name costs only its own binding and the loop goes on.
        answer->bindings.push_back(object && !object->broken ? Value(*object)
                                                             : Exception(names[i], net::kTagNoSuchInstance));
      }
      return true;
    case net::kTagGetNextRequest:
      for (size_t i = 0; i < names.size(); ++i) {
        // A value found is sent under its own name, not the name asked, which is how a manager
        // walks on. At the end the binding repeats the name asked.
        const MibObject* object = mib.Next(names[i]);
        if (v1) {
          if (int64_t status = V1Status(object); status != kNoError) {
            V1Error(request, status, i, answer);
            return true;
          }
        }
        answer->bindings.push_back(object && !object->broken ? Value(*object)
                                                             : Exception(names[i], net::kTagEndOfMibView));
      }
      return true;
    case net::kTagGetBulkRequest: {
      if (v1) return false;
      // Clamping keeps the iterator arithmetic below within names: -1 becomes 0, and 5 with a
      // single name becomes 1.
      const size_t nonRepeaters = static_cast<size_t>(std::clamp<int64_t>(request.nonRepeaters, 0, names.size()));
      const int64_t repetitions = std::max<int64_t>(request.maxRepetitions, 0);
      // Bindings beyond what fits one answer are never kept: EncodeResponse
      // cuts at the exact bound.
      size_t bytes = 0;
      // The binding that crosses the bound is still kept, and its false result stops the
      // gathering. EncodeResponse then meets a binding that does not fit and cuts there. The sum
      // leaves out the message's fixed part, so it never stops too early.
      auto add = [&](Binding binding) {
        bytes += EncodeBinding(binding).size();
        answer->bindings.push_back(std::move(binding));
        return bytes <= kMaxResponseBytes;
      };
      auto next = [&](const Oid& name) {
        const MibObject* object = mib.Next(name);
        return object && !object->broken ? Value(*object) : Exception(name, net::kTagEndOfMibView);
      };
      for (size_t i = 0; i < nonRepeaters; ++i)
        if (!add(next(names[i]))) return true;
      std::vector<Oid> cursor(names.begin() + static_cast<ptrdiff_t>(nonRepeaters), names.end());
      // Without this return, empty rows would add no bytes, and a repetition count near two
      // thousand million would be counted through for nothing.
      if (cursor.empty()) return true;
      // A column at its end repeats endOfMibView in every row that follows,
      // up to max-repetitions, as the reference simulator answers.
      for (int64_t row = 0; row < repetitions; ++row) {
        for (Oid& name : cursor) {
          Binding binding = next(name);
          // Each column goes on from the name just answered. This copy has to come before the
          // binding is moved away.
          name = binding.name;
          if (!add(std::move(binding))) return true;
        }
      }
      return true;
    }
    default:
      return false;
  }
}

std::string EncodeResponse(const Request& request, const Answer& answer) {
  std::string head;
  PutTlv(&head, net::kTagInteger, IntegerContents(request.version));
  PutTlv(&head, net::kTagOctetString, request.community);
  // Built from the inside out, because every element's length is written before its contents.
  auto build = [&](int64_t status, int64_t index, std::string_view list) {
    std::string pdu;
    PutTlv(&pdu, net::kTagInteger, IntegerContents(request.requestId));
    PutTlv(&pdu, net::kTagInteger, IntegerContents(status));
    PutTlv(&pdu, net::kTagInteger, IntegerContents(index));
    PutTlv(&pdu, net::kTagSequence, list);
    std::string body = head;
    PutTlv(&body, net::kTagResponse, pdu);
    std::string message;
    PutTlv(&message, net::kTagSequence, body);
    return message;
  };
  // The fixed part's size for a binding list of the given length.
  auto sizeFor = [&](size_t listLength) {
    // Sums the same fields that build writes, without encoding them. The sum is redone for each
    // binding because the enclosing length fields grow too, at 128 and again at 256 octets of
    // contents.
    size_t pdu = TlvSize(IntegerContents(request.requestId).size()) +
                 TlvSize(IntegerContents(answer.errorStatus).size()) +
                 TlvSize(IntegerContents(answer.errorIndex).size()) + TlvSize(listLength);
    return TlvSize(head.size() + TlvSize(pdu));
  };
  std::string list;
  for (const Binding& binding : answer.bindings) {
    std::string encoded = EncodeBinding(binding);
    if (sizeFor(list.size() + encoded.size()) > kMaxResponseBytes) {
      // GETBULK sends the bindings that fit so far. If even its first one is too large there is
      // nothing to send, so it gets tooBig with an empty list, as a GET or GETNEXT does at any
      // binding.
      if (request.pduTag == net::kTagGetBulkRequest && !list.empty()) break;
      return build(kTooBig, 0, {});
    }
    list += encoded;
  }
  return build(answer.errorStatus, answer.errorIndex, list);
}

}  // namespace qv::agent
