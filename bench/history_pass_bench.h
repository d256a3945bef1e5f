#pragma once
// The service's own status pass with details and supply histories, for the
// pass benchmarks: natively over the doubles (qv_supply_history_bench
// pass) and under Wine over the real registry (qv_pass_cost, from
// bench/pass_cost.sh). A fleet of network printers with 8 supplies each
// answers through a network module of the bench's own, whose details move
// on every other pass (every printer prints a page, one supply in 50 falls
// a point) and hold on the others. Two runs over the same fleet from the
// same start:
//   - details: the details as the printers give them, but each read
//     marked partial, so that the pass keeps no history (a partial read
//     feeds none) while asking for, comparing and storing the same blobs;
//   - history: the same details whole, over histories filled beforehand
//     with 30 days read hourly (every supply at its bound of samples, as
//     a fleet that has run for a month has them).
// The difference is what the history costs a pass. Every registry write of
// the pass is counted by what it writes: a history blob ("QVSH"), a
// details blob ("QVDT"), anything else (records, watch flags).
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <ctime>
#endif

#include "channels/community_channel.h"
#include "common/printer_details.h"
#include "common/reader_module_contract.h"
#include "common/status_record_layout.h"
#include "common/supply_history.h"
#include "platform/registry.h"
#include "status/details_store.h"
#include "status/history_store.h"
#include "status/printer_events.h"
#include "status/status_pass.h"

namespace qvbench {

// The process's CPU time (user and kernel), in milliseconds. Under Wine the
// registry's own work is done in the wine server, a process of its own, and
// is not in it: the wall time is the figure there.
inline double ProcessCpuMs() {
#if defined(_WIN32)
  FILETIME created, exited, kernel, user;
  if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return 0;
  auto ticks = [](const FILETIME& t) {
    return (uint64_t{t.dwHighDateTime} << 32) | t.dwLowDateTime;
  };
  return static_cast<double>(ticks(kernel) + ticks(user)) / 10000.0;
#else
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1e6;
#endif
}

// Every operation passed on; the value writes counted by what they write.
class CountingRegistry : public qv::Registry {
 public:
  explicit CountingRegistry(qv::Registry& inner) : m(inner) {}
  size_t historyWrites = 0, detailsWrites = 0, otherWrites = 0;
  size_t historyBytes = 0;
  void Clear() { historyWrites = detailsWrites = otherWrites = historyBytes = 0; }

  qv::Status SetValue(qv::RegKey key, const char16_t* name, uint32_t type, const void* data,
                      uint32_t size) override {
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (size >= 4 && std::memcmp(bytes, "QVSH", 4) == 0) {
      ++historyWrites;
      historyBytes += size;
    } else if (size >= 4 && std::memcmp(bytes, "QVDT", 4) == 0) {
      ++detailsWrites;
    } else {
      ++otherWrites;
    }
    return m.SetValue(key, name, type, data, size);
  }
  qv::Status OpenKey(qv::RegKey parent, const char16_t* subKey, uint32_t access,
                     qv::RegKey* result) override {
    return m.OpenKey(parent, subKey, access, result);
  }
  qv::Status CreateKey(qv::RegKey parent, const char16_t* subKey, uint32_t access,
                       const qv::SecurityAttributes* security, qv::RegKey* result,
                       uint32_t* disposition) override {
    return m.CreateKey(parent, subKey, access, security, result, disposition);
  }
  qv::Status OpenKeyNoFollow(qv::RegKey parent, const char16_t* subKey, uint32_t access,
                             qv::RegKey* result) override {
    return m.OpenKeyNoFollow(parent, subKey, access, result);
  }
  qv::Status CreateKeyNoFollow(qv::RegKey parent, const char16_t* subKey, uint32_t access,
                               const qv::SecurityAttributes* security, qv::RegKey* result,
                               uint32_t* disposition) override {
    return m.CreateKeyNoFollow(parent, subKey, access, security, result, disposition);
  }
  qv::Status CreateLink(qv::RegKey parent, const char16_t* subKey,
                        const char16_t* targetPath) override {
    return m.CreateLink(parent, subKey, targetPath);
  }
  qv::Status EnumKey(qv::RegKey key, uint32_t index, char16_t* name,
                     uint32_t* nameChars) override {
    return m.EnumKey(key, index, name, nameChars);
  }
  qv::Status DeleteOpenedKey(qv::RegKey key) override { return m.DeleteOpenedKey(key); }
  qv::Status CloseKey(qv::RegKey key) override { return m.CloseKey(key); }
  qv::Status QueryValue(qv::RegKey key, const char16_t* name, uint32_t* type, void* data,
                        uint32_t* size) override {
    return m.QueryValue(key, name, type, data, size);
  }
  qv::Status EnumValue(qv::RegKey key, uint32_t index, char16_t* name, uint32_t* nameChars,
                       uint32_t* type, void* data, uint32_t* dataSize) override {
    return m.EnumValue(key, index, name, nameChars, type, data, dataSize);
  }
  qv::Status DeleteValue(qv::RegKey key, const char16_t* name) override {
    return m.DeleteValue(key, name);
  }
  qv::Status DeleteValueCounted(qv::RegKey key, std::u16string_view name) override {
    return m.DeleteValueCounted(key, name);
  }
  qv::Status GetKeyAccess(qv::RegKey key, qv::KeyAccess* result) override {
    return m.GetKeyAccess(key, result);
  }
  qv::Status DeleteKey(qv::RegKey parent, const char16_t* subKey) override {
    return m.DeleteKey(parent, subKey);
  }
  qv::Status CopyTree(qv::RegKey parent, const char16_t* subKey, qv::RegKey dest) override {
    return m.CopyTree(parent, subKey, dest);
  }
  qv::Status DeleteTree(qv::RegKey key, const char16_t* subKey) override {
    return m.DeleteTree(key, subKey);
  }
  qv::Status DeleteEmptyKey(qv::RegKey parent, const char16_t* subKey) override {
    return m.DeleteEmptyKey(parent, subKey);
  }
  qv::Status FlushKey(qv::RegKey key) override { return m.FlushKey(key); }
  qv::Status SetKeySecurity(qv::RegKey key, uint32_t information,
                            const void* descriptor) override {
    return m.SetKeySecurity(key, information, descriptor);
  }
  qv::Status CreateChangeEvent(qv::RegChangeEvent* result) override {
    return m.CreateChangeEvent(result);
  }
  qv::Status NotifyChange(qv::RegKey key, bool watchSubtree, uint32_t filter,
                          qv::RegChangeEvent event) override {
    return m.NotifyChange(key, watchSubtree, filter, event);
  }
  uint32_t WaitForChangeEvent(qv::RegChangeEvent event, uint32_t milliseconds) override {
    return m.WaitForChangeEvent(event, milliseconds);
  }
  qv::Status CloseChangeEvent(qv::RegChangeEvent event) override {
    return m.CloseChangeEvent(event);
  }

 private:
  qv::Registry& m;
};

inline constexpr int kFleetSupplies = 8;
inline constexpr int32_t kFleetCapacity = 20000;
inline constexpr uint64_t kFleetStart = 1799049600000ull;  // 2027-01-04 08:00 UTC
inline constexpr uint64_t kFleetPassMs = 6000;

// The printers' true state, which the bench's module reports.
struct FleetPrinter {
  std::vector<double> level;  // units of kFleetCapacity
  std::vector<double> perPage;
  uint64_t pages = 0;
};

struct Fleet {
  std::unordered_map<std::string, size_t> byAddress;
  std::vector<FleetPrinter> printers;
  uint64_t now = kFleetStart;
  bool partial = false;  // reads marked partial: no history is fed

  explicit Fleet(const std::vector<std::string>& addresses) {
    for (size_t i = 0; i < addresses.size(); ++i) byAddress.emplace(addresses[i], i);
    Reset();
  }
  void Reset() {
    printers.assign(byAddress.size(), {});
    for (size_t p = 0; p < printers.size(); ++p) {
      FleetPrinter& printer = printers[p];
      for (int s = 0; s < kFleetSupplies; ++s) {
        printer.level.push_back(kFleetCapacity);
        // 20,000 to 100,000 pages a cartridge.
        printer.perPage.push_back(0.2 * static_cast<double>(1 + (p + s) % 5));
      }
      printer.pages = 10000 + p;
    }
    now = kFleetStart;
  }
  // Every printer prints pages; with moveAt >= 0, supply s of printer p
  // also falls a point where (p + moveAt) % 50 == s (one supply in 50).
  void Print(uint64_t pages, int moveAt) {
    for (size_t p = 0; p < printers.size(); ++p) {
      FleetPrinter& printer = printers[p];
      printer.pages += pages;
      for (int s = 0; s < kFleetSupplies; ++s) {
        double& level = printer.level[s];
        level -= static_cast<double>(pages) * printer.perPage[s];
        if (moveAt >= 0 && static_cast<int>((p + static_cast<size_t>(moveAt)) % 50) == s)
          level -= kFleetCapacity / 100.0;
        if (level < kFleetCapacity / 20.0) level = kFleetCapacity;  // a new cartridge
      }
    }
  }
  // From the start: a month of hourly readings at 40 pages an hour.
  // each() after every hour's step.
  template <typename Each>
  void RunMonth(Each each) {
    Reset();
    for (int hour = 0; hour < 30 * 24; ++hour) {
      Print(40, -1);
      now += 3600000;
      each();
    }
  }
  qv::PrinterDetails Details(size_t p) const {
    static const char* const kColours[] = {"black", "cyan", "magenta", "yellow"};
    qv::PrinterDetails d;
    d.model = "Lindwell 7260N (bench)";
    d.serialNumber = "QX-" + std::to_string(p);
    d.location = "Bench";
    for (int s = 0; s < kFleetSupplies; ++s) {
      qv::SupplyDetails supply;
      supply.colour = kColours[s % 4];
      const bool waste = s >= 6;
      supply.type = waste ? 4 : 3;
      supply.supplyClass = waste ? 4 : 3;
      supply.unit = 19;
      supply.description = (waste ? "Waste toner " : "Toner ") + supply.colour + ", PN 006R0150" +
                           std::to_string(s) + ";SN" + std::to_string(p * 10 + s);
      supply.capacity = kFleetCapacity;
      supply.level = static_cast<int32_t>(printers[p].level[s]);
      supply.percent = static_cast<uint8_t>(*supply.level * 100 / kFleetCapacity);
      d.supplies.push_back(std::move(supply));
    }
    d.pageCount = printers[p].pages;
    d.readTime = now;
    d.snmpVersion = qv::DetailsSnmpVersion::kV2c;
    d.partial = partial;
    return d;
  }
};

inline Fleet* g_fleet = nullptr;

// The bench's network module: a record with a low status code at once, and
// the fleet's details for the address.
inline int32_t FleetReadStatus(const char*, const char*, uint8_t* record) {
  std::memset(record, 0, qv::kStatusRecordSize);
  record[qv::kStatusCodeOffset] = 0x02;
  return 1;
}
inline uint32_t FleetReadDetails(const char* address, uint8_t* blob, uint32_t capacity) {
  auto it = g_fleet->byAddress.find(address ? address : "");
  if (it == g_fleet->byAddress.end()) return 0;
  std::vector<uint8_t> bytes;
  qv::EncodeDetails(g_fleet->Details(it->second), bytes);
  const auto size = static_cast<uint32_t>(bytes.size());
  if (size <= capacity) std::memcpy(blob, bytes.data(), size);
  return size;
}

// Fills every printer's stored history as 30 days read hourly at 40 pages
// an hour would have, through the service's own store; the fleet ends at
// the last of those readings. Returns the bytes stored.
inline size_t FillHistories(qv::Registry& registry, qv::Security& security,
                            const std::vector<std::u16string>& names) {
  g_fleet->partial = false;
  std::vector<qv::PrinterHistory> histories(names.size());
  g_fleet->RunMonth([&] {
    for (size_t p = 0; p < names.size(); ++p)
      (void)qv::UpdateHistory(histories[p], qv::ReadingFromDetails(g_fleet->Details(p)));
  });
  qv::ScopedKey product(registry);
  qv::ScopedKey key(registry);
  if (qv::OpenProductKeyForPass(registry, product.put()) != qv::kSuccess ||
      qv::OpenHistoryKey(registry, security, product.get(), true, &key) != qv::kSuccess)
    return 0;
  qv::HistoryStore store(registry, key.get());
  size_t bytes = 0;
  std::vector<uint8_t> blob;
  for (size_t p = 0; p < names.size(); ++p) {
    if (store.Store(names[p].c_str(), histories[p]) != qv::HistoryWrite::kWritten) return 0;
    qv::EncodeSupplyHistory(histories[p], blob);
    bytes += blob.size();
  }
  return bytes;
}

struct PassFigure {
  bool moved = false;
  double wallMs = 0, cpuMs = 0;
  size_t historyWrites = 0, detailsWrites = 0, otherWrites = 0, historyBytes = 0;
};

// One warm-up pass, then passes passes, the even ones with movement, as
// the service runs them (StatusPass with the security that lets it keep
// details). The fleet goes on from where it stands.
inline std::vector<PassFigure> RunFleetPasses(qv::Registry& real, qv::Spooler& spooler,
                                              qv::Console& console, qv::Security& security,
                                              int passes) {
  CountingRegistry registry(real);
  qv::ReaderFunctions readers{&FleetReadStatus, nullptr, nullptr};
  readers.networkReadDetails = &FleetReadDetails;
  qv::CommunityChannel community(registry);
  qv::StatusPass pass(registry, spooler, console, readers, community, &security);
  std::vector<PassFigure> figures;
  for (int i = 0; i <= passes; ++i) {
    PassFigure f;
    f.moved = i > 0 && i % 2 == 0;
    if (f.moved) g_fleet->Print(1, i);
    g_fleet->now += kFleetPassMs;
    registry.Clear();
    const double cpu0 = ProcessCpuMs();
    const auto t0 = std::chrono::steady_clock::now();
    (void)pass.Run();
    f.wallMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    f.cpuMs = ProcessCpuMs() - cpu0;
    f.historyWrites = registry.historyWrites;
    f.detailsWrites = registry.detailsWrites;
    f.otherWrites = registry.otherWrites;
    f.historyBytes = registry.historyBytes;
    if (i > 0) figures.push_back(f);  // the first pass stores every printer's details anew
  }
  return figures;
}

// Prints "hpass MODE I quiet|moved WALL_MS CPU_MS HISTORY_WRITES
// DETAILS_WRITES OTHER_WRITES HISTORY_BYTES" for each pass.
inline void PrintFleetPasses(const char* mode, const std::vector<PassFigure>& figures) {
  for (size_t i = 0; i < figures.size(); ++i) {
    const PassFigure& f = figures[i];
    std::printf("hpass %s %zu %s %.3f %.3f %zu %zu %zu %zu\n", mode, i + 1,
                f.moved ? "moved" : "quiet", f.wallMs, f.cpuMs, f.historyWrites, f.detailsWrites,
                f.otherWrites, f.historyBytes);
  }
  std::fflush(stdout);
}

// The history's own steps of a pass, timed alone over every printer as the
// pass took them before it kept the histories in memory (the key opened and
// the stale walked once, then per printer: the stored history loaded, the reading
// taken, the value written when it changed or its last-seen time is a day
// old, the supplies forecast), passes times, the even ones with movement.
// Prints "hsteps I quiet|moved WALL_MS CPU_MS WRITES" for each.
inline bool TimeHistorySteps(qv::Registry& real, qv::Security& security,
                             const std::vector<std::u16string>& names, int passes) {
  CountingRegistry registry(real);
  std::vector<qv::PrinterInfo> listed;
  for (const std::u16string& name : names) listed.push_back({name, u"", u""});
  std::vector<uint8_t> scratch;
  for (int i = 1; i <= passes; ++i) {
    const bool moved = i % 2 == 0;
    if (moved) g_fleet->Print(1, i);
    g_fleet->now += kFleetPassMs;
    std::vector<qv::PrinterDetails> details;
    details.reserve(names.size());
    for (size_t p = 0; p < names.size(); ++p) details.push_back(g_fleet->Details(p));
    registry.Clear();
    size_t outlooks = 0;
    const double cpu0 = ProcessCpuMs();
    const auto t0 = std::chrono::steady_clock::now();
    {
      qv::ScopedKey product(registry);
      qv::ScopedKey key(registry);
      if (qv::OpenProductKeyForPass(registry, product.put()) != qv::kSuccess ||
          qv::OpenHistoryKey(registry, security, product.get(), true, &key) != qv::kSuccess)
        return false;
      qv::HistoryStore store(registry, key.get(), &scratch);
      store.RemoveStale(listed);
      for (size_t p = 0; p < names.size(); ++p) {
        const qv::PrinterReading reading = qv::ReadingFromDetails(details[p]);
        qv::PrinterHistory kept;
        if (store.Load(names[p].c_str(), kept) != qv::HistoryLoad::kFound) kept = {};
        const uint64_t storedSeen = kept.lastSeen;
        if (qv::UpdateHistory(kept, reading).Changed() ||
            kept.lastSeen - storedSeen >= qv::kHistorySeenRefreshMs)
          (void)store.Store(names[p].c_str(), kept);
        outlooks += qv::SupplyOutlooks(kept, details[p]).size();
      }
    }
    const double wall =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    std::printf("hsteps %d %s %.3f %.3f %zu %zu\n", i, moved ? "moved" : "quiet", wall,
                ProcessCpuMs() - cpu0, registry.historyWrites, outlooks);
  }
  std::fflush(stdout);
  return true;
}

// What the loads cost, and what the steps cost with each printer's
// history kept in memory between passes (loaded once a run, as the pass
// does now): the stored
// values read as the store reads them (their size, then their bytes: two
// calls each), then with one call each into a buffer already large
// enough; then passes passes of the steps over histories kept in memory.
// Prints "hread two|one MS", "hstale MS" (the walk for printers no longer
// listed), "hdecode MS" (every stored value decoded) and "hkept I
// quiet|moved WALL_MS CPU_MS WRITES".
inline bool TimeHistoryRemedies(qv::Registry& real, qv::Security& security,
                                const std::vector<std::u16string>& names, int passes) {
  CountingRegistry registry(real);
  qv::ScopedKey product(registry);
  qv::ScopedKey key(registry);
  if (qv::OpenProductKeyForPass(registry, product.put()) != qv::kSuccess ||
      qv::OpenHistoryKey(registry, security, product.get(), true, &key) != qv::kSuccess)
    return false;
  std::vector<uint8_t> buffer;
  auto t0 = std::chrono::steady_clock::now();
  for (const std::u16string& name : names) {
    uint32_t type = 0;
    (void)qv::QueryStoreValue(registry, key.get(), name.c_str(),
                              static_cast<uint32_t>(qv::kMaxSupplyHistorySize), &type, &buffer);
  }
  auto ms = [](std::chrono::steady_clock::time_point from) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - from)
        .count();
  };
  std::printf("hread two %.3f\n", ms(t0));
  buffer.resize(qv::kMaxSupplyHistorySize);
  t0 = std::chrono::steady_clock::now();
  for (const std::u16string& name : names) {
    uint32_t type = 0, size = static_cast<uint32_t>(buffer.size());
    (void)registry.QueryValue(key.get(), name.c_str(), &type, buffer.data(), &size);
  }
  std::printf("hread one %.3f\n", ms(t0));
  // The walk for the histories of printers no longer listed, and the
  // decoding of every stored value, each alone.
  {
    std::vector<qv::PrinterInfo> listed;
    for (const std::u16string& name : names) listed.push_back({name, u"", u""});
    t0 = std::chrono::steady_clock::now();
    qv::HistoryStore walk(registry, key.get());
    walk.RemoveStale(listed);
    std::printf("hstale %.3f\n", ms(t0));
    std::vector<std::vector<uint8_t>> blobs(names.size());
    for (size_t p = 0; p < names.size(); ++p) {
      uint32_t type = 0;
      (void)qv::QueryStoreValue(registry, key.get(), names[p].c_str(),
                                static_cast<uint32_t>(qv::kMaxSupplyHistorySize), &type, &blobs[p]);
    }
    t0 = std::chrono::steady_clock::now();
    for (const std::vector<uint8_t>& blob : blobs) {
      qv::PrinterHistory h;
      (void)qv::DecodeSupplyHistory(blob, h);
    }
    std::printf("hdecode %.3f\n", ms(t0));
  }

  key.reset();
  product.reset();
  std::vector<qv::PrinterInfo> listed;
  for (const std::u16string& name : names) listed.push_back({name, u"", u""});
  std::vector<qv::PrinterHistory> stored(names.size());
  {
    qv::ScopedKey p0(registry), k0(registry);
    if (qv::OpenProductKeyForPass(registry, p0.put()) != qv::kSuccess ||
        qv::OpenHistoryKey(registry, security, p0.get(), true, &k0) != qv::kSuccess)
      return false;
    qv::HistoryStore first(registry, k0.get());
    for (size_t p = 0; p < names.size(); ++p) (void)first.Load(names[p].c_str(), stored[p]);
  }
  // As the pass takes them now: the key opened and walked, and each
  // printer's history as last stored, kept in memory, copied, updated and
  // written back when it changed.
  for (int i = 1; i <= passes; ++i) {
    const bool moved = i % 2 == 0;
    if (moved) g_fleet->Print(1, i);
    g_fleet->now += kFleetPassMs;
    std::vector<qv::PrinterDetails> details;
    details.reserve(names.size());
    for (size_t p = 0; p < names.size(); ++p) details.push_back(g_fleet->Details(p));
    registry.Clear();
    const double cpu0 = ProcessCpuMs();
    t0 = std::chrono::steady_clock::now();
    qv::ScopedKey passProduct(registry), passKey(registry);
    if (qv::OpenProductKeyForPass(registry, passProduct.put()) != qv::kSuccess ||
        qv::OpenHistoryKey(registry, security, passProduct.get(), true, &passKey) != qv::kSuccess)
      return false;
    qv::HistoryStore store(registry, passKey.get());
    store.RemoveStale(listed);
    for (size_t p = 0; p < names.size(); ++p) {
      qv::PrinterHistory kept = stored[p];
      const uint64_t storedSeen = kept.lastSeen;
      if ((qv::UpdateHistory(kept, qv::ReadingFromDetails(details[p])).Changed() ||
           kept.lastSeen - storedSeen >= qv::kHistorySeenRefreshMs) &&
          store.Store(names[p].c_str(), kept) == qv::HistoryWrite::kWritten)
        stored[p] = kept;
      (void)qv::SupplyOutlooks(kept, details[p]);
    }
    passKey.reset();
    passProduct.reset();
    std::printf("hkept %d %s %.3f %.3f %zu\n", i, moved ? "moved" : "quiet", ms(t0),
                ProcessCpuMs() - cpu0, registry.historyWrites);
  }
  std::fflush(stdout);
  return true;
}

// Both runs over the same fleet: details without history, then with it,
// then without it again ("again"); then the history's own steps alone.
inline bool RunHistoryComparison(qv::Registry& registry, qv::Spooler& spooler,
                                 qv::Console& console, qv::Security& security,
                                 const std::vector<std::u16string>& names,
                                 const std::vector<std::string>& addresses, int passes) {
  Fleet fleet(addresses);
  g_fleet = &fleet;
  // The details run starts where the history run will: after the month.
  fleet.RunMonth([] {});
  fleet.partial = true;
  PrintFleetPasses("details", RunFleetPasses(registry, spooler, console, security, passes));
  const size_t bytes = FillHistories(registry, security, names);
  if (bytes == 0) {
    std::printf("error histories not stored\n");
    g_fleet = nullptr;
    return false;
  }
  std::printf("histories %zu %zu\n", names.size(), bytes);
  PrintFleetPasses("history", RunFleetPasses(registry, spooler, console, security, passes));
  // The details run once more, with the histories still stored: what the
  // prefix and the machine drifted by from the first run to now.
  fleet.partial = true;
  PrintFleetPasses("again", RunFleetPasses(registry, spooler, console, security, passes));
  fleet.partial = false;
  const bool timed = TimeHistorySteps(registry, security, names, passes) &&
                     TimeHistoryRemedies(registry, security, names, passes);
  if (!timed) std::printf("error history steps\n");
  g_fleet = nullptr;
  return timed;
}

}  // namespace qvbench
