// qvksmnet.dll: the network status reader module. The service calls
// NetworkReadStatus on its run-loop thread, one call at a time; the reader
// and its memory of devices live for as long as the module is loaded.
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <new>

#include "common/status_record_layout.h"
#include "readers/net/network_reader.h"
#include "readers/net/win32/winsock_transport.h"

namespace {

struct NetModule {
  qv::net::WinsockTransport transport;
  qv::net::WinsockResolver resolver;
  qv::net::WindowsClock clock;
  qv::net::NetworkReader reader{transport, resolver, clock};
};

NetModule* s_module = nullptr;

// Longest address the module reads; a longer one fails.
constexpr size_t kMaxAddress = 1024;

}  // namespace

extern "C" __declspec(dllexport) int32_t
    NetworkReadStatus(const char* address, const char* community, uint8_t* record) {
  if (!address || !community || !record) return 0;
  try {
    if (!s_module) s_module = new (std::nothrow) NetModule;
    if (!s_module) return 0;
    const size_t addressLength = strnlen(address, kMaxAddress + 1);
    const size_t communityLength = strnlen(community, qv::net::kMaxCommunity + 1);
    if (addressLength > kMaxAddress) return 0;
    uint8_t filled[qv::kStatusRecordSize];
    if (!s_module->reader.Read({address, addressLength}, {community, communityLength}, filled))
      return 0;
    std::memcpy(record, filled, sizeof filled);
    return 1;
  } catch (...) {
    return 0;
  }
}
