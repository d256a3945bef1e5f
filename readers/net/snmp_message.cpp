/*
 * Turns a request into BER bytes and a received datagram back into a response, leaving single
 * values to be converted later. Message, PDU, binding list and binding are nested: encoding closes
 * them from the inside out, and decoding refuses leftovers at each level. DecodeResponse stores
 * each value undecoded in its VarBind, and the ValueAs functions then check its tag and range. The
 * datagram's bytes must therefore outlive the bindings and the views taken from them.
 */
#include "readers/net/snmp_message.h"

namespace qv::net {

size_t EncodeRequest(const SnmpRequest& request, uint8_t* buffer, size_t capacity) {
  BerWriter out(buffer, capacity);
  const size_t message = out.Begin(kTagSequence);
  out.PutInteger(static_cast<int64_t>(request.version));
  out.PutOctetString(request.community);
  const size_t pdu = out.Begin(request.pduTag);
  out.PutInteger(request.requestId);
  // GETBULK uses the two integer places that hold error status and error index in the other PDUs,
  // which send zeros there.
  const bool bulk = request.pduTag == kTagGetBulkRequest;
  out.PutInteger(bulk ? request.nonRepeaters : 0);    // error status
  out.PutInteger(bulk ? request.maxRepetitions : 0);  // error index
  const size_t list = out.Begin(kTagSequence);
  for (size_t i = 0; i < request.nameCount; ++i) {
    const size_t binding = out.Begin(kTagSequence);
    out.PutOid(request.names[i]);
    out.PutNull();
    out.End(binding);
  }
  out.End(list);
  out.End(pdu);
  out.End(message);
  // The writer's state is checked once, here, so a buffer that runs out at any earlier step ends
  // in 0.
  return out.ok() ? out.size() : 0;
}

bool DecodeResponse(const uint8_t* data, size_t size, SnmpResponse* response) {
  BerReader datagram(data, size);
  BerReader message;
  if (!datagram.Expect(kTagSequence, &message) || !datagram.AtEnd()) return false;
  int64_t version = 0;
  if (!message.ReadInteger(&version) || (version != 0 && version != 1)) return false;
  response->version = version == 0 ? SnmpVersion::V1 : SnmpVersion::V2c;
  if (!message.ReadOctetString(&response->community)) return false;
  BerReader pdu;
  if (!message.Expect(kTagResponse, &pdu) || !message.AtEnd()) return false;
  int64_t requestId = 0;
  // The range is checked before the cast: otherwise 4294967297 would be cut to 1 and could pass
  // for the answer to request 1.
  if (!pdu.ReadInteger(&requestId) || requestId < INT32_MIN || requestId > INT32_MAX) return false;
  response->requestId = static_cast<int32_t>(requestId);
  if (!pdu.ReadInteger(&response->errorStatus) || !pdu.ReadInteger(&response->errorIndex))
    return false;
  BerReader list;
  if (!pdu.Expect(kTagSequence, &list) || !pdu.AtEnd()) return false;
  response->varBinds.clear();
  while (!list.AtEnd()) {
    // Binding 160 is still accepted; a 161st refuses the whole answer before it is parsed.
    if (response->varBinds.size() == SnmpResponse::kMaxVarBinds) return false;
    BerReader binding;
    BerReader name;
    VarBind parsed;
    if (!list.Expect(kTagSequence, &binding) || !binding.Expect(kTagObjectId, &name) ||
        !name.ToOid(&parsed.name) || !binding.ReadElement(&parsed.tag, &parsed.value) ||
        !binding.AtEnd())
      return false;
    response->varBinds.push_back(parsed);
  }
  return true;
}

bool ValueAsInteger32(const VarBind& binding, int32_t* value) {
  int64_t wide = 0;
  if (binding.tag != kTagInteger || !binding.value.ToInteger(&wide) || wide < INT32_MIN ||
      wide > INT32_MAX)
    return false;
  *value = static_cast<int32_t>(wide);
  return true;
}

bool ValueAsCounter32(const VarBind& binding, uint32_t* value) {
  uint64_t wide = 0;
  if (binding.tag != kTagCounter32 || !binding.value.ToUnsigned(0xFFFFFFFFu, &wide)) return false;
  *value = static_cast<uint32_t>(wide);
  return true;
}

bool ValueAsOctetString(const VarBind& binding, std::string_view* value) {
  if (binding.tag != kTagOctetString) return false;
  *value = binding.value.ToBytes();
  return true;
}

bool ValueAsObjectId(const VarBind& binding, Oid* value) {
  return binding.tag == kTagObjectId && binding.value.ToOid(value);
}

// These tags stand in the place of a value, so a binding can carry one even when the error status
// is zero.
bool IsException(const VarBind& binding) {
  return binding.tag == kTagNoSuchObject || binding.tag == kTagNoSuchInstance ||
         binding.tag == kTagEndOfMibView;
}

}  // namespace qv::net
