// The cost of the service's own status pass over the real platform, for
// bench/pass_cost.sh. Runs StatusPass (the code the service runs) over the
// Win32 backends with reader functions that answer at once, and measures
// beside it, in the same process and prefix:
//   - the bare floor: the two record writes per stored printer (its name in
//     "Status Database", its port in "Status Database\Port") with both keys
//     opened once;
//   - one port enumeration, which is what a pattern that enumerates the
//     ports for every supported printer pays once per printer.
//
// Last, with HISTORY_PASSES above 0, the pass as the service runs it with
// its security, details and supply histories (bench/history_pass_bench.h):
// the network printers answered by a module of the bench's own with 8
// supplies each, HISTORY_PASSES passes without history, then as many with
// a month of it.
//
//   qv_pass_cost PASSES [MAX_SECONDS [HISTORY_PASSES]]
//
// Prints lines of "key value..." for the script:
//   printers TOTAL SUPPORTED STORED
//   enumports MS          median of five port enumerations
//   floor MS              median of five floor runs
//   enumprinters MS       median of three printer enumerations
//   before_split_kb KB    private bytes before the following three
//   opens MS KB           opening and closing every stored printer, and
//                         the private bytes afterwards
//   xcv MS KB             the "IPAddress" question for every network one,
//                         asked as the pass asks it
//   registry MS KB        the record and watch-flag steps for every one
//   pass I MS PRIVATE_KB WORKING_SET_KB    after each pass
//   skipped EST_MS        when one port enumeration per supported printer
//                         would alone take longer than MAX_SECONDS (0, the
//                         default, never skips): no pass is run
//   peak_ws_kb KB
//   histories PRINTERS BYTES   the histories stored before the second run
//   hpass MODE I quiet|moved WALL_MS CPU_MS HISTORY_WRITES DETAILS_WRITES
//         OTHER_WRITES HISTORY_BYTES     each pass of the two runs
// Exit code 0 on success, 1 when the printers cannot be enumerated.
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/history_pass_bench.h"
#include "channels/community_channel.h"
#include "common/reader_module_contract.h"
#include "common/registry_paths.h"
#include "common/status_record_layout.h"
#include "platform/win32/win32_platform.h"
#include "shared/model_match.h"
#include "status/classify_port.h"
#include "status/printer_key.h"
#include "status/status_pass.h"
#include "status/status_record.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Readers that answer at once: a full record with a low status code, and a
// fixed device link.
int32_t NetRead(const char*, const char*, uint8_t* record) {
  std::memset(record, 0x11, qv::kStatusRecordSize);
  record[qv::kStatusCodeOffset] = 0x02;
  return 1;
}
int32_t UsbRead(const char16_t*, const char16_t*, uint8_t* record) {
  std::memset(record, 0x22, qv::kStatusRecordSize);
  record[qv::kStatusCodeOffset] = 0x02;
  return 1;
}
uint8_t UsbLink(const char16_t*, uintptr_t, uintptr_t, char16_t* buffer, uint64_t capacity) {
  static const char16_t kLink[] = u"\\\\?\\usb#bench";
  if (capacity < sizeof kLink / sizeof kLink[0]) return 0;
  std::memcpy(buffer, kLink, sizeof kLink);
  return 1;
}

struct Memory {
  unsigned long long privateKb = 0, workingSetKb = 0, peakWorkingSetKb = 0;
};
Memory ReadMemory() {
  PROCESS_MEMORY_COUNTERS_EX counters = {};
  counters.cb = sizeof counters;
  Memory m;
  if (GetProcessMemoryInfo(GetCurrentProcess(),
                           reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                           sizeof counters)) {
    // Wine may leave PrivateUsage at 0 and report private bytes as PagefileUsage.
    m.privateKb = (counters.PrivateUsage ? counters.PrivateUsage : counters.PagefileUsage) / 1024;
    m.workingSetKb = counters.WorkingSetSize / 1024;
    m.peakWorkingSetKb = counters.PeakWorkingSetSize / 1024;
  }
  return m;
}

// The printers a pass stores: supported ones on a port of the monitor table.
struct Stored {
  std::u16string printer, port;
  bool network;
  std::string address;  // a network printer's, as its port monitor gives it
};

}  // namespace

int main(int argc, char** argv) {
  const int passes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const double maxMs = (argc > 2 ? std::atof(argv[2]) : 0.0) * 1000.0;
  const int historyPasses = argc > 3 ? std::max(0, std::atoi(argv[3])) : 0;

  auto platform = qv::CreateWin32Platform();
  qv::Registry& registry = *platform->Get().registry;
  qv::Spooler& spooler = *platform->Get().spooler;
  qv::Console& console = *platform->Get().console;

  std::vector<qv::PrinterInfo> printers;
  if (spooler.EnumPrinters(qv::kPrinterEnumLocal | qv::kPrinterEnumConnections, &printers) !=
      qv::kSuccess) {
    std::printf("error enumeration failed\n");
    return 1;
  }
  std::vector<qv::PortInfo> ports;
  std::vector<double> enumMs;
  for (int i = 0; i < 5; ++i) {
    Clock::time_point t0 = Clock::now();
    if (spooler.EnumPorts(&ports) != qv::kSuccess) {
      std::printf("error port enumeration failed\n");
      return 1;
    }
    enumMs.push_back(Ms(Clock::now() - t0));
  }
  // What the pass will store: supported printers on a port of the monitor
  // table, classified as the pass classifies them.
  size_t supported = 0;
  std::vector<Stored> stored;
  {
    qv::PortLists lists;
    if (!lists.Load(spooler)) {
      std::printf("error port enumeration failed\n");
      return 1;
    }
    for (const auto& p : printers) {
      if (!qv::IsSupportedModel(p.driverName.c_str())) continue;
      ++supported;
      qv::PortKind kind = lists.Find(p.portName);
      if (kind != qv::PortKind::kNone)
        stored.push_back({p.printerName, p.portName, kind == qv::PortKind::kNetwork, {}});
    }
  }
  std::printf("printers %zu %zu %zu\n", printers.size(), supported, stored.size());
  std::printf("enumports %.3f\n", Median(enumMs));
  printers.clear();
  printers.shrink_to_fit();
  ports.clear();
  ports.shrink_to_fit();

  qv::ReaderFunctions readers{&NetRead, &UsbRead, &UsbLink};
  qv::CommunityChannel community(registry);
  qv::StatusPass pass(registry, spooler, console, readers, community);

  const double estimate = Median(enumMs) * static_cast<double>(supported);
  bool skipped = maxMs > 0 && estimate > maxMs;
  if (skipped) std::printf("skipped %.1f\n", estimate);
  for (int i = 1; !skipped && i <= passes; ++i) {
    Clock::time_point t0 = Clock::now();
    bool ok = pass.Run();
    double ms = Ms(Clock::now() - t0);
    Memory m = ReadMemory();
    std::printf("pass %d %.3f %llu %llu%s\n", i, ms, m.privateKb, m.workingSetKb,
                ok ? "" : " failed");
    std::fflush(stdout);
  }

  // The floor, after the passes so that its values already exist as the
  // pass's later writes find them.
  std::vector<double> floorMs;
  qv::StatusRecord record;
  NetRead(nullptr, nullptr, record.bytes);
  for (int i = 0; i < 5; ++i) {
    Clock::time_point t0 = Clock::now();
    qv::ScopedKey printerKey(registry);
    qv::ScopedKey portKey(registry);
    if (registry.OpenOrCreateKey(qv::HkeyLocalMachine(), qv::kStatusDatabasePath, qv::kKeyWrite,
                                 &printerKey) != qv::kSuccess ||
        registry.OpenOrCreateKey(qv::HkeyLocalMachine(), qv::kStatusDatabasePortPath, qv::kKeyWrite,
                                 &portKey) != qv::kSuccess) {
      std::printf("error status database\n");
      return 1;
    }
    for (const auto& s : stored) {
      (void)registry.SetValue(printerKey.get(), s.printer.c_str(), qv::kRegBinary, record.bytes,
                              qv::kStatusRecordSize);
      (void)registry.SetValue(portKey.get(), s.port.c_str(), qv::kRegBinary, record.bytes,
                              qv::kStatusRecordSize);
    }
    printerKey.reset();
    portKey.reset();
    floorMs.push_back(Ms(Clock::now() - t0));
  }
  std::printf("floor %.3f\n", Median(floorMs));

  // Where a pass's time goes: the same platform calls, each kind on its own
  // over every printer the pass stores.
  std::printf("before_split_kb %llu\n", ReadMemory().privateKb);
  std::vector<double> enumPrintersMs;
  for (int i = 0; i < 3; ++i) {
    Clock::time_point t0 = Clock::now();
    (void)spooler.EnumPrinters(qv::kPrinterEnumLocal | qv::kPrinterEnumConnections, &printers);
    enumPrintersMs.push_back(Ms(Clock::now() - t0));
  }
  std::printf("enumprinters %.3f\n", Median(enumPrintersMs));
  Clock::time_point t0 = Clock::now();
  for (const auto& s : stored) {
    qv::ScopedPrinter handle(spooler);
    (void)spooler.OpenPrinter(s.printer.c_str(), qv::kPrinterAccessUse, handle.put());
  }
  std::printf("opens %.3f %llu\n", Ms(Clock::now() - t0), ReadMemory().privateKb);
  {
    // The questions as the pass asks them: against one set of port lists,
    // which keeps each monitor's first transceiver open until they go.
    qv::PortLists lists;
    if (!lists.Load(spooler)) {
      std::printf("error port enumeration failed\n");
      return 1;
    }
    t0 = Clock::now();
    for (auto& s : stored) {
      if (!s.network) continue;
      char16_t address[qv::kAddressBufferChars] = {};
      (void)qv::ClassifyPort(spooler, lists, s.port, address);
      for (const char16_t* c = address; *c; ++c) s.address += static_cast<char>(*c);
    }
  }
  std::printf("xcv %.3f %llu\n", Ms(Clock::now() - t0), ReadMemory().privateKb);
  t0 = Clock::now();
  {
    // As the pass has them: the database's keys for all, each printer's
    // key for its own steps.
    qv::StatusDatabase database(registry);
    for (const auto& s : stored) {
      qv::StatusRecord r;
      r.Clear();
      (void)database.LoadStoredRecord(s.printer.c_str(), r);
      qv::PrinterKey printerKey(registry, s.printer.c_str());
      (void)printerKey.LoadSimulatedRecord(r);
      printerKey.UpdateWatchFlags();
      database.StoreStatusRecord(s.printer.c_str(), s.port.c_str(), r);
    }
  }
  std::printf("registry %.3f %llu\n", Ms(Clock::now() - t0), ReadMemory().privateKb);
  std::printf("peak_ws_kb %llu\n", ReadMemory().peakWorkingSetKb);
  std::fflush(stdout);

  if (historyPasses > 0 && !skipped) {
    std::vector<std::u16string> names;
    std::vector<std::string> addresses;
    for (const auto& s : stored) {
      if (!s.network || s.address.empty()) continue;
      names.push_back(s.printer);
      addresses.push_back(s.address);
    }
    if (!qvbench::RunHistoryComparison(registry, spooler, console, *platform->Get().security,
                                       names, addresses, historyPasses))
      return 1;
  }
  return 0;
}
