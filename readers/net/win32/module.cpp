// qvksmnet.dll: the network status reader module. The service calls
// NetworkReadStatus on its run-loop thread, one call at a time; the reader
// and its memory of devices live for as long as the module is loaded. The
// export is the one common/reader_module_contract.h names; nothing is
// thrown out of it.
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <type_traits>

#include "common/reader_module_contract.h"
#include "platform/win32/win32_clock.h"
#include "readers/net/network_reader.h"
#include "readers/net/win32/system_random.h"
#include "readers/net/win32/winsock_transport.h"

namespace {

// The module's one reader, made at the first call.
struct Module {
  qv::net::WinsockTransport transport;
  qv::net::WinsockResolver resolver;
  qv::Win32Clock clock;
  qv::net::SystemRandom random;
  qv::net::NetworkReader reader{transport, resolver, clock, random};
  // The service calls one at a time; anything else that loads the module
  // is kept from sharing the reader's memory unguarded.
  std::mutex lock;
};

// Made at the first call, in the module's own storage, and never
// destroyed: at unload the loader lock is held, and what the reader holds
// (Winsock and its sockets, the memory of devices) is not released under it.
Module& TheModule() {
  alignas(Module) static unsigned char storage[sizeof(Module)];
  static Module* const module = new (storage) Module;
  return *module;
}

// Longest address the module reads; a longer one fails.
constexpr size_t kMaxAddress = 1024;

}  // namespace

extern "C" __declspec(dllexport) int32_t
    NetworkReadStatus(const char* address, const char* community, uint8_t* record) noexcept {
  if (address == nullptr || community == nullptr || record == nullptr) return 0;
  try {
    const size_t addressLength = strnlen(address, kMaxAddress + 1);
    const size_t communityLength = strnlen(community, qv::net::kMaxCommunity + 1);
    if (addressLength > kMaxAddress) return 0;
    Module& module = TheModule();
    std::lock_guard<std::mutex> hold(module.lock);
    uint8_t filled[qv::kStatusRecordSize];
    if (!module.reader.Read({address, addressLength}, {community, communityLength}, filled))
      return 0;
    std::memcpy(record, filled, sizeof filled);
    return 1;
  } catch (...) {
    return 0;
  }
}

// The export has exactly the type the service calls it through (noexcept
// aside, which the call's type does not carry).
static_assert(std::is_convertible_v<decltype(&NetworkReadStatus), qv::NetworkReadStatusFn>);

// The details of the printer last read at address: the blob's size, with
// the blob written when it fits in capacity bytes; the size it needs and
// nothing written when it does not; 0 when there are none.
extern "C" __declspec(dllexport) uint32_t
    NetworkReadDetails(const char* address, uint8_t* blob, uint32_t capacity) noexcept {
  if (address == nullptr) return 0;
  try {
    const size_t addressLength = strnlen(address, kMaxAddress + 1);
    if (addressLength > kMaxAddress) return 0;
    Module& module = TheModule();
    std::lock_guard<std::mutex> hold(module.lock);
    return module.reader.CopyDetails({address, addressLength}, blob, capacity);
  } catch (...) {
    return 0;
  }
}

static_assert(std::is_convertible_v<decltype(&NetworkReadDetails), qv::NetworkReadDetailsFn>);
