#pragma once
// The SNMP side of the test agent: a strict, bounded decoder for the requests
// managers send (GET, GETNEXT, GETBULK; SET is read only to be logged) and
// the answer one recording gives, in v1 and v2c, as a datagram.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/agent/snmprec.h"

namespace qv::agent {

constexpr uint8_t kTagSetRequest = 0xA3;

// Bindings read from one request at most; a request with more is malformed.
constexpr size_t kMaxRequestVarBinds = 128;
// Largest community name read.
constexpr size_t kMaxCommunityBytes = 255;
// Largest answer sent: an Ethernet frame's payload less the IP and UDP
// headers, so that no answer is fragmented. A GETBULK answer is cut at the
// last binding that fits, as agents do; a GET or GETNEXT answer that does not
// fit is a tooBig error.
constexpr size_t kMaxResponseBytes = 1472;

enum SnmpVersionNumber : int64_t { kVersion1 = 0, kVersion2c = 1 };
enum ErrorStatus : int64_t { kNoError = 0, kTooBig = 1, kNoSuchName = 2, kGenErr = 5 };

struct Request {
  int64_t version = kVersion2c;
  std::string community;
  uint8_t pduTag = 0;
  int32_t requestId = 0;
  int64_t nonRepeaters = 0;    // error-status outside GETBULK
  int64_t maxRepetitions = 0;  // error-index outside GETBULK
  std::vector<Oid> names;
};

// False when the datagram is not one whole, well-formed v1 or v2c
// GetRequest, GetNextRequest, GetBulkRequest or SetRequest.
bool DecodeRequest(const uint8_t* data, size_t size, Request* request);

// "GET", "GETNEXT", "GETBULK", "SET".
const char* PduName(uint8_t tag);

struct Binding {
  Oid name;
  uint8_t tag = 0;
  std::string contents;
};

struct Answer {
  int64_t errorStatus = kNoError;
  int64_t errorIndex = 0;
  std::vector<Binding> bindings;
};

// What the recording answers to a GET, GETNEXT or GETBULK, before any size
// bound. False for a request that gets no answer (SET, or GETBULK in v1).
bool AnswerRequest(const Request& request, const Mib& mib, Answer* answer);

// The Response datagram for the request, held to kMaxResponseBytes.
std::string EncodeResponse(const Request& request, const Answer& answer);

}  // namespace qv::agent
