// The cost of keeping each supply's level history and forecasting from it,
// per status pass, at 1,000 printers with 8 supplies each. Pure code, run
// natively: no platform, no registry. The histories are first filled
// (30 days read hourly, so that every supply holds its full bound of
// samples and thinning runs), then passes 6 s apart are timed:
//   - quiet passes: nothing changed, the update only (no write is due);
//   - busy passes: every printer printed a page, and one supply in 50 moved
//     a point: the update, and the blob of each printer that must be
//     written again;
//   - the forecast of all 8,000 supplies.
//
//   qv_supply_history_bench [PASSES]
//
// Prints lines of "key value...":
//   fill MS SAMPLES BLOB_BYTES   filling; samples held; all blobs' size
//   quiet MEDIAN_US MIN MAX WRITES
//   busy MEDIAN_US MIN MAX WRITES ENCODE_MEDIAN_US
//   forecast MEDIAN_US MIN MAX KNOWN
//
//   qv_supply_history_bench pass [PRINTERS [PASSES]]
//
// The service's own pass over the doubles instead (bench/history_pass_bench.h):
// PRINTERS network printers (default 1000) with 8 supplies each, PASSES
// passes (default 10) with details but no history, then as many with the
// histories filled; prints its "histories" and "hpass" lines.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/history_pass_bench.h"
#include "common/registry_paths.h"
#include "common/supply_forecast.h"
#include "common/supply_history.h"
#include "platform/fake/fake_platform.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kPrinters = 1000;
constexpr int kSupplies = 8;
constexpr uint64_t kStart = 1799049600000ull;  // 2027-01-04 08:00 UTC
constexpr uint64_t kHour = 3600000;
constexpr uint64_t kPass = 6000;

struct Printer {
  qv::PrinterHistory history;
  qv::PrinterReading reading;
  std::vector<double> level;  // the true level in units of 20,000
  std::vector<double> perPage;
  uint64_t pages = 0;
};

double Microseconds(Clock::duration d) {
  return std::chrono::duration<double, std::micro>(d).count();
}

struct Figures {
  double median, min, max;
};
Figures Of(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return {v[v.size() / 2], v.front(), v.back()};
}

void Print(const char* what, const Figures& f) {
  std::printf("%s %.0f %.0f %.0f", what, f.median, f.min, f.max);
}

// The pass over the doubles: PRINTERS network printers, each on a TCP/IP
// port of its own with an address, as bench/pass_cost.sh sets them up
// under Wine.
int PassOverDoubles(int printers, int passes) {
  qv::FakePlatform fake;
  fake.registry.CreateKeyPath(qv::HkeyLocalMachine(), qv::kProductKeyPath);
  std::vector<std::u16string> names;
  std::vector<std::string> addresses;
  for (int i = 1; i <= printers; ++i) {
    const std::string address = "10." + std::to_string(i / 65536) + "." +
                                std::to_string(i / 256 % 256) + "." + std::to_string(i % 256);
    const std::u16string wide(address.begin(), address.end());
    char name[32];
    std::snprintf(name, sizeof name, "Bench %05d", i);
    const std::string narrow(name);
    names.emplace_back(narrow.begin(), narrow.end());
    addresses.push_back(address);
    fake.spooler.AddPort({u"IP_" + wide, u"TCPMON.DLL", true});
    fake.spooler.SetXcvAnswer(u"IP_" + wide, wide);
    (void)fake.spooler.AddPrinter({names.back(), u"IP_" + wide, u"Quenvar Lindwell 7260N"});
  }
  return qvbench::RunHistoryComparison(fake.registry, fake.spooler, fake.console, fake.security,
                                       names, addresses, passes)
             ? 0
             : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "pass")
    return PassOverDoubles(argc > 2 ? std::max(1, std::atoi(argv[2])) : 1000,
                           argc > 3 ? std::max(2, std::atoi(argv[3])) : 10);
  const int passes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
  std::vector<Printer> printers(kPrinters);
  for (int p = 0; p < kPrinters; ++p) {
    Printer& printer = printers[p];
    printer.reading.serialNumber = "QX-" + std::to_string(p);
    for (int s = 0; s < kSupplies; ++s) {
      qv::SupplyReading r;
      r.index = s + 1;
      r.type = s < 6 ? 3 : 4;
      r.receptacle = s >= 6;
      r.colour = s % 4 == 0 ? "black" : s % 4 == 1 ? "cyan" : s % 4 == 2 ? "magenta" : "yellow";
      r.description = "Toner " + r.colour + ", PN 006R0150" + std::to_string(s) + ";SN" +
                      std::to_string(p * 10 + s);
      r.capacity = 20000;
      printer.reading.supplies.push_back(r);
      printer.level.push_back(20000);
      printer.perPage.push_back(0.2 * (1 + (p + s) % 5));  // 20,000 to 100,000 pages a cartridge
    }
    printer.pages = 10000 + p;
  }
  auto read = [&](Printer& printer, uint64_t time, uint64_t newPages, bool moveOne, int which) {
    printer.pages += newPages;
    for (int s = 0; s < kSupplies; ++s) {
      double& level = printer.level[s];
      level -= static_cast<double>(newPages) * printer.perPage[s];
      if (moveOne && s == which) level -= 200;  // a point
      if (level < 1000) level = 20000;          // refilled
      printer.reading.supplies[s].level = static_cast<int32_t>(level);
    }
    printer.reading.time = time;
    printer.reading.pageCount = printer.pages;
    return qv::UpdateHistory(printer.history, printer.reading);
  };

  // Filling: 30 days read hourly, 40 pages an hour each.
  const Clock::time_point fillStart = Clock::now();
  uint64_t now = kStart;
  for (int hour = 0; hour < 30 * 24; ++hour, now += kHour)
    for (Printer& printer : printers) (void)read(printer, now, 40, false, 0);
  const double fillMs = Microseconds(Clock::now() - fillStart) / 1000;
  size_t samples = 0, blobBytes = 0;
  std::vector<uint8_t> blob;
  for (const Printer& printer : printers) {
    for (const qv::SupplyHistory& s : printer.history.supplies) samples += s.samples.size();
    qv::EncodeSupplyHistory(printer.history, blob);
    blobBytes += blob.size();
  }
  std::printf("fill %.0f %zu %zu\n", fillMs, samples, blobBytes);

  std::vector<double> quiet, busy, encode, forecast;
  size_t quietWrites = 0, busyWrites = 0, known = 0;
  for (int pass = 0; pass < passes; ++pass) {
    now += kPass;
    Clock::time_point t0 = Clock::now();
    for (Printer& printer : printers) quietWrites += read(printer, now, 0, false, 0).Changed();
    quiet.push_back(Microseconds(Clock::now() - t0));

    now += kPass;
    std::vector<Printer*> changed;
    t0 = Clock::now();
    for (int p = 0; p < kPrinters; ++p) {
      const bool moveOne = (p + pass) % 50 < kSupplies;  // 8 supplies in 400: one in 50
      if (read(printers[p], now, 1, moveOne, (p + pass) % 50).Changed())
        changed.push_back(&printers[p]);
    }
    busy.push_back(Microseconds(Clock::now() - t0));
    busyWrites += changed.size();
    t0 = Clock::now();
    for (Printer* printer : changed) qv::EncodeSupplyHistory(printer->history, blob);
    encode.push_back(Microseconds(Clock::now() - t0));

    t0 = Clock::now();
    size_t knownNow = 0;
    for (const Printer& printer : printers)
      for (const qv::SupplyHistory& s : printer.history.supplies)
        knownNow += qv::ForecastSupply(s).Known();
    forecast.push_back(Microseconds(Clock::now() - t0));
    known = knownNow;
  }
  Print("quiet", Of(quiet));
  std::printf(" %zu\n", quietWrites);
  Print("busy", Of(busy));
  std::printf(" %zu %.0f\n", busyWrites, Of(encode).median);
  Print("forecast", Of(forecast));
  std::printf(" %zu\n", known);
  return 0;
}
