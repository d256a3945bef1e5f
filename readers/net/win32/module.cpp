// qvksmnet.dll: the network status reader module. The service calls
// NetworkBeginRound once a pass and NetworkReadStatus for each network
// printer on its run-loop thread, and NetworkShutdown before it frees the
// module. A thread of the module's own, started at the first call (never
// under the loader lock), drives the reader: it sends the paced requests,
// waits on the sockets until the next timer, and advances every walk as
// its answers come, between calls too. A call waits on a condition
// variable for its printer's walk or the round's deadline. One mutex
// guards the reader. The exports are the ones
// common/reader_module_contract.h names; nothing is thrown out of them.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string_view>
#include <type_traits>
#include <vector>

#include "common/reader_module_contract.h"
#include "platform/win32/win32_clock.h"
#include "readers/net/network_reader.h"
#include "readers/net/win32/system_random.h"
#include "readers/net/win32/winsock_transport.h"

namespace {

// The reader and what it runs over: made at the first call, destroyed by
// NetworkShutdown (its thread stopped first).
struct Parts {
  qv::net::WinsockTransport transport;
  qv::net::WinsockResolver resolver;
  qv::Win32Clock clock;
  qv::net::SystemRandom random;
  qv::net::NetworkReader reader{transport, resolver, clock, random};
};

enum class State { Idle, Running, ShutDown };

// Lives in the module's own storage and is never destroyed: at unload the
// loader lock is held, and neither a thread nor what the reader holds
// (Winsock and its sockets) is ended under it. A host that frees the module
// without NetworkShutdown leaves the thread holding a reference to the
// module, so its code stays loaded until the process ends.
struct Module {
  std::condition_variable walksEnded;
  State state = State::Idle;
  bool stopping = false;
  HANDLE thread = nullptr;
  std::unique_ptr<Parts> parts;
};

std::mutex s_lock;  // guards the module and the reader

Module& TheModule() {
  alignas(Module) static unsigned char storage[sizeof(Module)];
  static Module* const module = new (storage) Module;
  return *module;
}

// Longest address the module reads; a longer one fails.
constexpr size_t kMaxAddress = 1024;
// The thread's wait when nothing is due, at most.
constexpr uint32_t kIdleWaitMs = 1000;

DWORD WINAPI RunReader(void* self) {
  Module& module = TheModule();
  {
    std::unique_lock<std::mutex> hold(s_lock);
    uint64_t seen = 0;
    while (!module.stopping) {
      Parts& parts = *module.parts;
      try {
        parts.reader.Run();
      } catch (...) {
        // Memory ran out for one step: the next tries again.
      }
      if (parts.reader.WalksEnded() != seen) {
        seen = parts.reader.WalksEnded();
        module.walksEnded.notify_all();
      }
      const uint64_t now = parts.clock.GetTickCount64();
      const uint64_t next = parts.reader.NextWorkMs();
      const uint32_t waitMs =
          next <= now ? 1 : static_cast<uint32_t>(std::min<uint64_t>(next - now, kIdleWaitMs));
      hold.unlock();
      parts.transport.Wait(waitMs);
      hold.lock();
    }
  }
  FreeLibraryAndExitThread(static_cast<HMODULE>(self), 0);
}

// The reader, its thread started; null once shut down or when it cannot
// be made. Called with s_lock held.
Parts* Running() {
  Module& module = TheModule();
  if (module.state == State::Running) return module.parts.get();
  if (module.state == State::ShutDown) return nullptr;
  module.parts = std::make_unique<Parts>();
  // The thread holds a reference to the module for as long as it runs.
  HMODULE self = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                          reinterpret_cast<LPCWSTR>(&RunReader), &self)) {
    module.parts.reset();
    return nullptr;
  }
  module.thread = CreateThread(nullptr, 0, RunReader, self, 0, nullptr);
  if (module.thread == nullptr) {
    FreeLibrary(self);
    module.parts.reset();
    return nullptr;
  }
  module.state = State::Running;
  return module.parts.get();
}

}  // namespace

extern "C" __declspec(dllexport) int32_t NetworkBeginRound(
    const char* const* addresses, uint32_t count, const char* community,
    const qv::NetworkRoundSettings* settings) noexcept {
  if (community == nullptr || (count > 0 && addresses == nullptr)) return 0;
  try {
    qv::net::RoundSettings round;
    if (settings != nullptr) {
      // Fields past the size the caller knows keep their defaults.
      const uint32_t known = settings->size;
      if (known >= offsetof(qv::NetworkRoundSettings, roundWaitMs) + sizeof(uint32_t))
        round.roundWaitMs = settings->roundWaitMs;
      if (known >= offsetof(qv::NetworkRoundSettings, answerWaitMs) + sizeof(uint32_t))
        round.answerWaitMs = settings->answerWaitMs;
    }
    const size_t communityLength = strnlen(community, qv::net::kMaxCommunity + 1);
    const uint32_t taken = std::min(count, qv::kMaxRoundPrinters);
    std::vector<std::string_view> hosts;
    hosts.reserve(taken);
    for (uint32_t i = 0; i < taken; ++i) {
      const char* address = addresses[i];
      const size_t length = address ? strnlen(address, kMaxAddress + 1) : 0;
      hosts.emplace_back(address && length <= kMaxAddress ? std::string_view(address, length)
                                                          : std::string_view());
    }
    std::lock_guard<std::mutex> hold(s_lock);
    Parts* parts = Running();
    if (parts == nullptr) return 0;
    const bool begun =
        parts->reader.BeginRound(hosts.data(), hosts.size(), {community, communityLength}, round);
    parts->transport.Wake();
    return begun ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

static_assert(std::is_convertible_v<decltype(&NetworkBeginRound), qv::NetworkBeginRoundFn>);

extern "C" __declspec(dllexport) int32_t
    NetworkReadStatus(const char* address, const char* community, uint8_t* record) noexcept {
  if (address == nullptr || community == nullptr || record == nullptr) return 0;
  try {
    const size_t addressLength = strnlen(address, kMaxAddress + 1);
    const size_t communityLength = strnlen(community, qv::net::kMaxCommunity + 1);
    if (addressLength > kMaxAddress) return 0;
    std::unique_lock<std::mutex> hold(s_lock);
    Module& module = TheModule();
    Parts* parts = Running();
    if (parts == nullptr) return 0;
    qv::net::NetworkReader::Call call;
    parts->reader.StartCall({address, addressLength}, {community, communityLength}, &call);
    parts->transport.Wake();
    uint8_t filled[qv::kStatusRecordSize];
    for (;;) {
      const auto state = parts->reader.Finish(call, filled);
      if (state == qv::net::NetworkReader::CallState::Failed) return 0;
      if (state == qv::net::NetworkReader::CallState::Filled) break;
      const uint64_t now = parts->clock.GetTickCount64();
      module.walksEnded.wait_for(
          hold, std::chrono::milliseconds(call.deadlineMs > now ? call.deadlineMs - now : 1));
      if (module.state != State::Running) return 0;
    }
    std::memcpy(record, filled, sizeof filled);
    return 1;
  } catch (...) {
    return 0;
  }
}

// The export has exactly the type the service calls it through (noexcept
// aside, which the call's type does not carry).
static_assert(std::is_convertible_v<decltype(&NetworkReadStatus), qv::NetworkReadStatusFn>);

// The details of the printer's last complete read at address: the blob's
// size, with the blob written when it fits in capacity bytes; the size it
// needs and nothing written when it does not; 0 when there are none.
extern "C" __declspec(dllexport) uint32_t
    NetworkReadDetails(const char* address, uint8_t* blob, uint32_t capacity) noexcept {
  if (address == nullptr) return 0;
  try {
    const size_t addressLength = strnlen(address, kMaxAddress + 1);
    if (addressLength > kMaxAddress) return 0;
    std::lock_guard<std::mutex> hold(s_lock);
    Module& module = TheModule();
    if (module.state != State::Running) return 0;
    return module.parts->reader.CopyDetails({address, addressLength}, blob, capacity);
  } catch (...) {
    return 0;
  }
}

static_assert(std::is_convertible_v<decltype(&NetworkReadDetails), qv::NetworkReadDetailsFn>);

// Stops the thread, closes the sockets and frees what the reader knows;
// every call after it fails. Idempotent.
extern "C" __declspec(dllexport) void NetworkShutdown() noexcept {
  try {
    std::unique_lock<std::mutex> hold(s_lock);
    Module& module = TheModule();
    if (module.state == State::ShutDown) return;
    const State was = module.state;
    module.state = State::ShutDown;
    module.walksEnded.notify_all();
    if (was != State::Running) return;
    module.stopping = true;
    module.parts->transport.Wake();
    const HANDLE thread = module.thread;
    module.thread = nullptr;
    hold.unlock();
    (void)WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    hold.lock();
    module.parts.reset();
  } catch (...) {
  }
}

static_assert(std::is_convertible_v<decltype(&NetworkShutdown), qv::NetworkShutdownFn>);
