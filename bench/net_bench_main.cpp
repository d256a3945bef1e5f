// The network status reader's costs under the real platform, for
// bench/network_reader.sh. Loads a qvksmnet.dll by path, as the service
// loads its own, and measures one of two things:
//
//   qv_net_bench read MODULE ADDRESS COMMUNITY COUNT
//     COUNT reads of one printer, and beside them, in the same process
//     against the same agent, COUNT bare UDP round trips of one SNMP v2c GET
//     (sysUpTime.0). Prints
//       read MEDIAN MIN MAX OK        ms of a read; OK the reads that succeeded
//       roundtrip MEDIAN MIN MAX OK   ms of a round trip; OK those answered
//
//   qv_net_bench pass MODULE PASSES INTERVAL_MS SILENT_ADDRESS...
//     PASSES runs of the service's own StatusPass over the printers the
//     spooler lists, with the module's NetworkReadStatus, one pass starting
//     every INTERVAL_MS as in the service. Prints per pass
//       pass I MS SILENT_MS SILENT_CALLS OTHER_MS OTHER_CALLS OTHER_OK
//     where SILENT_MS is the time of the reads of the printers whose address
//     is one of SILENT_ADDRESS, OTHER_MS that of the rest.
//
// Exit code 0 on success, 1 when the module, the agent or the spooler fails
// the bench, 2 on bad arguments.
#include <windows.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "channels/community_channel.h"
#include "common/reader_module_contract.h"
#include "platform/win32/win32_platform.h"
#include "status/status_pass.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Spread {
  double median = 0, min = 0, max = 0;
};
Spread SpreadOf(std::vector<double> v) {
  Spread s;
  if (v.empty()) return s;
  std::sort(v.begin(), v.end());
  s.median = v[v.size() / 2];
  s.min = v.front();
  s.max = v.back();
  return s;
}

qv::NetworkReadStatusFn LoadRead(const char* path) {
  HMODULE module = LoadLibraryA(path);
  if (module == nullptr) {
    std::printf("error the module %s did not load (%lu)\n", path, GetLastError());
    return nullptr;
  }
  auto read = reinterpret_cast<qv::NetworkReadStatusFn>(
      reinterpret_cast<void*>(GetProcAddress(module, "NetworkReadStatus")));
  if (read == nullptr) std::printf("error the module has no NetworkReadStatus\n");
  return read;
}

// One SNMP v2c GET of sysUpTime.0 with the request id given.
std::vector<uint8_t> GetRequest(const std::string& community, uint32_t id) {
  const uint8_t binding[] = {0x30, 0x0E, 0x30, 0x0C, 0x06, 0x08, 0x2B, 0x06,
                             0x01, 0x02, 0x01, 0x01, 0x03, 0x00, 0x05, 0x00};
  std::vector<uint8_t> pdu = {0x02,
                              0x04,
                              static_cast<uint8_t>(id >> 24),
                              static_cast<uint8_t>(id >> 16),
                              static_cast<uint8_t>(id >> 8),
                              static_cast<uint8_t>(id),
                              0x02,
                              0x01,
                              0x00,
                              0x02,
                              0x01,
                              0x00};
  pdu.insert(pdu.end(), binding, binding + sizeof binding);
  std::vector<uint8_t> body = {0x02, 0x01, 0x01, 0x04, static_cast<uint8_t>(community.size())};
  body.insert(body.end(), community.begin(), community.end());
  body.push_back(0xA0);
  body.push_back(static_cast<uint8_t>(pdu.size()));
  body.insert(body.end(), pdu.begin(), pdu.end());
  std::vector<uint8_t> message = {0x30, static_cast<uint8_t>(body.size())};
  message.insert(message.end(), body.begin(), body.end());
  return message;
}

int Read(const char* module, const char* address, const char* community, int count) {
  if (std::strlen(community) > 64) return 2;
  qv::NetworkReadStatusFn read = LoadRead(module);
  if (read == nullptr) return 1;
  uint8_t record[qv::kStatusRecordSize];
  (void)read(address, community, record);  // the first read pays for the name and the socket
  std::vector<double> reads;
  int readsOk = 0;
  for (int i = 0; i < count; ++i) {
    std::memset(record, 0, sizeof record);
    const Clock::time_point t0 = Clock::now();
    const int32_t ok = read(address, community, record);
    reads.push_back(Ms(Clock::now() - t0));
    if (ok != 0) ++readsOk;
  }

  WSADATA wsa;
  if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) return 1;
  SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  sockaddr_in agent = {};
  agent.sin_family = AF_INET;
  agent.sin_port = htons(161);
  if (s == INVALID_SOCKET || inet_pton(AF_INET, address, &agent.sin_addr) != 1) {
    std::printf("error no socket, or %s is no IPv4 address\n", address);
    return 1;
  }
  DWORD timeoutMs = 1000;
  setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeoutMs),
             sizeof timeoutMs);
  std::vector<double> trips;
  int tripsOk = 0;
  for (int i = 0; i <= count; ++i) {
    const std::vector<uint8_t> request = GetRequest(community, 0x51A00000u + i);
    uint8_t answer[2048];
    const Clock::time_point t0 = Clock::now();
    sendto(s, reinterpret_cast<const char*>(request.data()), static_cast<int>(request.size()), 0,
           reinterpret_cast<const sockaddr*>(&agent), sizeof agent);
    sockaddr_in from = {};
    int fromSize = sizeof from;
    const int got = recvfrom(s, reinterpret_cast<char*>(answer), sizeof answer, 0,
                             reinterpret_cast<sockaddr*>(&from), &fromSize);
    const double ms = Ms(Clock::now() - t0);
    if (i == 0) continue;  // the first one warms the agent's path up, as the first read did
    trips.push_back(ms);
    if (got > 0 && from.sin_addr.s_addr == agent.sin_addr.s_addr) ++tripsOk;
  }
  closesocket(s);
  WSACleanup();
  const Spread r = SpreadOf(reads), t = SpreadOf(trips);
  std::printf("read %.3f %.3f %.3f %d\n", r.median, r.min, r.max, readsOk);
  std::printf("roundtrip %.3f %.3f %.3f %d\n", t.median, t.min, t.max, tripsOk);
  return 0;
}

// The module's read, timed per printer for the pass bench.
qv::NetworkReadStatusFn s_read = nullptr;
std::set<std::string> s_silent;
double s_silentMs = 0, s_otherMs = 0;
int s_silentCalls = 0, s_otherCalls = 0, s_otherOk = 0;

int32_t TimedRead(const char* address, const char* community, uint8_t* record) {
  const Clock::time_point t0 = Clock::now();
  const int32_t ok = s_read(address, community, record);
  const double ms = Ms(Clock::now() - t0);
  if (s_silent.count(address) != 0) {
    s_silentMs += ms;
    ++s_silentCalls;
  } else {
    s_otherMs += ms;
    ++s_otherCalls;
    if (ok != 0) ++s_otherOk;
  }
  return ok;
}

int32_t NoUsbRead(const char16_t*, const char16_t*, uint8_t*) { return 0; }
uint8_t NoUsbLink(const char16_t*, uintptr_t, uintptr_t, char16_t*, uint64_t) { return 0; }

int Pass(const char* module, int passes, int intervalMs, char** silent, int silentCount) {
  s_read = LoadRead(module);
  if (s_read == nullptr) return 1;
  for (int i = 0; i < silentCount; ++i) s_silent.insert(silent[i]);
  auto platform = qv::CreateWin32Platform();
  qv::Registry& registry = *platform->Get().registry;
  qv::ReaderFunctions readers{&TimedRead, &NoUsbRead, &NoUsbLink};
  qv::CommunityChannel community(registry);
  qv::StatusPass pass(registry, *platform->Get().spooler, *platform->Get().console, readers,
                      community);
  Clock::time_point next = Clock::now();
  for (int i = 1; i <= passes; ++i) {
    std::this_thread::sleep_until(next);
    next += std::chrono::milliseconds(intervalMs);
    s_silentMs = s_otherMs = 0;
    s_silentCalls = s_otherCalls = s_otherOk = 0;
    const Clock::time_point t0 = Clock::now();
    const bool ok = pass.Run();
    const double ms = Ms(Clock::now() - t0);
    std::printf("pass %d %.3f %.3f %d %.3f %d %d%s\n", i, ms, s_silentMs, s_silentCalls, s_otherMs,
                s_otherCalls, s_otherOk, ok ? "" : " failed");
    std::fflush(stdout);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 6 && std::strcmp(argv[1], "read") == 0)
    return Read(argv[2], argv[3], argv[4], std::max(1, std::atoi(argv[5])));
  if (argc >= 5 && std::strcmp(argv[1], "pass") == 0)
    return Pass(argv[2], std::max(1, std::atoi(argv[3])), std::max(0, std::atoi(argv[4])), argv + 5,
                argc - 5);
  std::fprintf(stderr,
               "usage: qv_net_bench read MODULE ADDRESS COMMUNITY COUNT\n"
               "       qv_net_bench pass MODULE PASSES INTERVAL_MS SILENT_ADDRESS...\n");
  return 2;
}
