// qv_net_round_heap_bench: the network reader's heap over many passes,
// natively over the test doubles in virtual time. Every pass is a round of
// PRINTERS printers (each a typical printer 2 ms away, one in ten silent),
// the service's six seconds apart: NetworkReader::BeginRound, a
// NetworkReadStatus-like call for each printer, then the reader left
// running until the next pass. Every allocation of the process goes
// through the counting operator new below; the doubles' own (agents,
// transport) are steady, so what grows is the reader's.
//
// Usage: qv_net_round_heap_bench [PASSES [PRINTERS]] (default 10000 1000)
// Prints one line per reported pass: live bytes at its end (all, and the
// reader's: past what the doubles held before it was made), the reader's
// most during the pass (walks in flight), the blocks, the allocations made
// during it, and what the calls returned.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "common/reader_record_layout.h"
#include "readers/net/network_reader.h"
#include "tests/readers/net/fake_agent.h"

namespace {

std::atomic<uint64_t> s_liveBytes{0};
std::atomic<uint64_t> s_liveBlocks{0};
std::atomic<uint64_t> s_allocations{0};
std::atomic<uint64_t> s_peakBytes{0};

// Each block carries its size in front of it.
constexpr size_t kHeader = 16;

void* Allocate(size_t size) {
  void* block = std::malloc(size + kHeader);
  if (!block) throw std::bad_alloc();
  *static_cast<size_t*>(block) = size;
  const uint64_t live = s_liveBytes += size;
  if (live > s_peakBytes) s_peakBytes = live;
  ++s_liveBlocks;
  ++s_allocations;
  return static_cast<char*>(block) + kHeader;
}

void Free(void* pointer) noexcept {
  if (!pointer) return;
  void* block = static_cast<char*>(pointer) - kHeader;
  s_liveBytes -= *static_cast<size_t*>(block);
  --s_liveBlocks;
  std::free(block);
}

}  // namespace

void* operator new(size_t size) { return Allocate(size); }
void* operator new[](size_t size) { return Allocate(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  try {
    return Allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
  try {
    return Allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void operator delete(void* pointer) noexcept { Free(pointer); }
void operator delete[](void* pointer) noexcept { Free(pointer); }
void operator delete(void* pointer, size_t) noexcept { Free(pointer); }
void operator delete[](void* pointer, size_t) noexcept { Free(pointer); }

int main(int argc, char** argv) {
  using namespace qv;
  using namespace qv::net;
  using namespace qv::net::testing;
  const unsigned long passes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 10000;
  const unsigned long printers = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 1000;
  if (passes == 0 || printers == 0 || printers > kMaxRoundPrinters) {
    std::fputs("usage: qv_net_round_heap_bench [PASSES [PRINTERS (1-1024)]]\n", stderr);
    return 2;
  }

  FakeParking parking;
  FakeClock clock{parking};
  clock.SetTickCount(1000000);
  FakeTransport transport{clock};
  transport.keepLog = false;
  FakeResolver resolver;
  FakeRandom random;
  std::vector<std::unique_ptr<FakeAgent>> agents;
  std::vector<std::string> names;
  for (unsigned long i = 0; i < printers; ++i) {
    const auto a = static_cast<uint8_t>(10 + i / 250), b = static_cast<uint8_t>(i % 250);
    names.push_back("127." + std::to_string(a) + "." + std::to_string(b) + ".1");
    resolver.names[names.back()] = Ipv4(127, a, b, 1, 0);
    if (i % 10 == 9) continue;  // silent: no agent
    agents.push_back(std::make_unique<FakeAgent>());
    LoadTypicalPrinter(*agents.back());
    transport.AddAgent(Ipv4(127, a, b, 1), agents.back().get(), 2);
  }
  std::vector<std::string_view> round(names.begin(), names.end());
  // What the doubles hold before the reader exists; the rest is the
  // reader's, what it sent still on its way included.
  const uint64_t baseline = s_liveBytes;
  NetworkReader reader(transport, resolver, clock, random);

  std::printf("%8s %12s %14s %14s %10s %14s %8s %8s %8s\n", "pass", "live bytes",
              "reader bytes", "reader peak", "blocks", "allocations", "fresh", "kept", "failed");
  for (unsigned long pass = 1; pass <= passes; ++pass) {
    const uint64_t start = clock.GetTickCount64();
    const uint64_t allocationsBefore = s_allocations;
    s_peakBytes = s_liveBytes.load();
    unsigned fresh = 0, kept = 0, failed = 0;
    reader.BeginRound(round.data(), round.size(), "public", {});
    for (const std::string& name : names) {
      uint8_t record[kStatusRecordSize];
      if (!reader.Read(name, "public", record))
        ++failed;
      else if (record[kReaderFlagsOffset] & kReaderBusyKeptLast)
        ++kept;
      else
        ++fresh;
    }
    reader.RunUntil(start + 6000);
    for (auto& agent : agents) agent->requests.clear();  // the double's own log
    const bool report = pass <= 3 || pass == 10 || pass == 100 || pass == 1000 ||
                        pass % 2000 == 0 || pass == passes;
    if (report) {
      std::printf("%8lu %12llu %14llu %14llu %10llu %14llu %8u %8u %8u\n", pass,
                  static_cast<unsigned long long>(s_liveBytes.load()),
                  static_cast<unsigned long long>(s_liveBytes.load() - baseline),
                  static_cast<unsigned long long>(s_peakBytes.load() - baseline),
                  static_cast<unsigned long long>(s_liveBlocks.load()),
                  static_cast<unsigned long long>(s_allocations - allocationsBefore), fresh, kept,
                  failed);
      std::fflush(stdout);
    }
  }
  return 0;
}
