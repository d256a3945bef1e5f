// A request from the network, decoded, answered from a small recording and
// encoded: no input may read out of bounds, and every answer is a well-formed
// Response within the size bound.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "readers/net/snmp_message.h"
#include "tests/agent/responder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const qv::agent::Mib* mib = [] {
    auto* m = new qv::agent::Mib;
    std::string error;
    if (!m->Load("1.3.6.1.2.1.1.1.0|4|Lindwell\n1.3.6.1.2.1.1.5.0|4|ready\n"
                 "1.3.6.1.2.1.2.2.1.10.1|65|100\n1.3.6.1.2.1.2.2.1.16.1|65|6git3159\n"
                 "1.3.6.1.2.1.31.1.1.1.6.1|70|5000000000\n",
                 &error))
      std::abort();
    return m;
  }();
  qv::agent::Request request;
  if (!qv::agent::DecodeRequest(data, size, &request)) return 0;
  qv::agent::Answer answer;
  if (!qv::agent::AnswerRequest(request, *mib, &answer)) return 0;
  std::string datagram = qv::agent::EncodeResponse(request, answer);
  if (datagram.size() > qv::agent::kMaxResponseBytes) std::abort();
  qv::net::SnmpResponse response;
  // The reader's decoder keeps names of at most 48 sub-identifiers and at
  // most 160 bindings; within those the answer must read back whole.
  bool small = request.names.size() <= 160;
  for (const auto& name : request.names) small = small && name.size() <= qv::net::Oid::kMaxSubIds;
  if (small && !qv::net::DecodeResponse(reinterpret_cast<const uint8_t*>(datagram.data()), datagram.size(), &response))
    std::abort();
  if (small && response.requestId != request.requestId) std::abort();
  return 0;
}
