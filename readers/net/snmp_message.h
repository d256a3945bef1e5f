#pragma once
// SNMP v1 and v2c messages: building the requests the network reader sends
// (GET, GETNEXT, GETBULK) and parsing the answers (a Response PDU with its
// request id, error status and index, and variable bindings). A value is
// kept as its tag and raw contents and decoded only where it is used, so a
// broken value ends the walk that reads it, not the whole answer.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "readers/net/ber.h"

namespace qv::net {

enum class SnmpVersion : uint8_t { V1 = 0, V2c = 1 };

// Error statuses the reader acts on.
enum SnmpError : int64_t {
  kErrorNone = 0,
  kErrorTooBig = 1,
  kErrorNoSuchName = 2,  // v1: an object asked for is not there, or the MIB ends
};

struct SnmpRequest {
  SnmpVersion version = SnmpVersion::V2c;
  std::string_view community;
  uint8_t pduTag = kTagGetRequest;  // kTagGetRequest, kTagGetNextRequest, kTagGetBulkRequest
  int32_t requestId = 0;
  int32_t nonRepeaters = 0;    // GETBULK only
  int32_t maxRepetitions = 0;  // GETBULK only
  const Oid* names = nullptr;
  size_t nameCount = 0;
};

// The encoded request's size, or 0 when it does not fit the buffer.
size_t EncodeRequest(const SnmpRequest& request, uint8_t* buffer, size_t capacity);

struct VarBind {
  Oid name;
  uint8_t tag = 0;
  BerReader value;  // the contents, inside the datagram
};

struct SnmpResponse {
  // Bindings kept at most; an answer with more is refused. Far more than
  // the reader ever asks for in one request.
  static constexpr size_t kMaxVarBinds = 160;

  SnmpVersion version = SnmpVersion::V2c;
  std::string_view community;
  int32_t requestId = 0;
  int64_t errorStatus = 0;
  int64_t errorIndex = 0;
  std::vector<VarBind> varBinds;
};

// Parses a Response PDU. False, with *response in an unspecified state, when
// the datagram is not a well-formed v1 or v2c Response (nothing trails the
// message, every length fits, at most kMaxVarBinds bindings). The views in
// the result point into data.
bool DecodeResponse(const uint8_t* data, size_t size, SnmpResponse* response);

// Value decoders for one binding; false when the value is not of that type.
bool ValueAsInteger32(const VarBind& binding, int32_t* value);
bool ValueAsCounter32(const VarBind& binding, uint32_t* value);
bool ValueAsOctetString(const VarBind& binding, std::string_view* value);
bool ValueAsObjectId(const VarBind& binding, Oid* value);
// noSuchObject, noSuchInstance or endOfMibView.
bool IsException(const VarBind& binding);

}  // namespace qv::net
