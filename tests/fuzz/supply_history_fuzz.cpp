// The stored supply history under any bytes, as the service reads it back
// at start: a failed read leaves its target as it was; a read stays inside
// every bound and every order; what was read is written back within the
// bound, read again alike and written again byte for byte; the forecast
// from any history read says a number of days or why not, never anything
// that is not a number; and a reading taken into it keeps the bounds.
#include <cmath>
#include <cstdint>
#include <vector>

#include "common/supply_forecast.h"
#include "common/supply_history.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using qv::PrinterHistory;

PrinterHistory Sentinel() {
  PrinterHistory h;
  h.serialNumber = "sentinel";
  h.lastSeen = 7;
  return h;
}

bool WithinBounds(const PrinterHistory& h) {
  if (h.serialNumber.size() > qv::kMaxHistoryText || h.supplies.size() > qv::kMaxHistorySupplies)
    return false;
  for (const qv::SupplyHistory& s : h.supplies) {
    if (s.colour.size() > qv::kMaxHistoryText || s.kind.size() > qv::kMaxHistoryText) return false;
    if (s.samples.empty() || s.samples.size() > qv::kMaxHistorySamples) return false;
    for (size_t i = 1; i < s.samples.size(); ++i)
      if (s.samples[i - 1].time >= s.samples[i].time) return false;
    if (s.lastSeen < s.samples.back().time || s.lastSeen > h.lastSeen) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qv;
  PrinterHistory read = Sentinel();
  if (DecodeSupplyHistory({data, size}, read) != HistoryError::kNone) {
    FUZZ_CHECK(read == Sentinel(), "a failed read leaves its target as it was");
    return 0;
  }
  FUZZ_CHECK(size <= kMaxSupplyHistorySize, "only blobs within the bound are read");
  FUZZ_CHECK(WithinBounds(read), "a history read keeps its bounds and its order");

  std::vector<uint8_t> written;
  EncodeSupplyHistory(read, written);
  FUZZ_CHECK(written.size() <= kMaxSupplyHistorySize, "the written blob within the bound");
  PrinterHistory again;
  FUZZ_CHECK(DecodeSupplyHistory(written, again) == HistoryError::kNone, "what is written is read");
  FUZZ_CHECK(again == read, "what is written is what was read");
  std::vector<uint8_t> rewritten;
  EncodeSupplyHistory(again, rewritten);
  FUZZ_CHECK(rewritten == written, "the written form is a fixed point");

  for (const SupplyHistory& s : read.supplies) {
    const SupplyForecast f = ForecastSupply(s);
    if (f.Known()) {
      FUZZ_CHECK(std::isfinite(f.daysLeft) && f.daysLeft >= 0 && f.daysLeft <= kMaxForecastDays,
                 "days left a number within the bound");
      FUZZ_CHECK(std::isfinite(f.ratePerDay) && f.ratePerDay > 0, "a rate of use");
      FUZZ_CHECK(f.method != ForecastMethod::kNone, "a known forecast says its method");
    } else {
      FUZZ_CHECK(f.method == ForecastMethod::kNone, "an unknown one has no method");
    }
  }

  // The history's own reading of the same supplies a minute on, levels
  // down a point: still within the bounds.
  PrinterReading next;
  next.time = read.lastSeen + 60000;
  next.serialNumber = read.serialNumber;
  for (const SupplyHistory& s : read.supplies) {
    SupplyReading r;
    r.index = s.index;
    r.type = s.type;
    r.colour = s.colour;
    r.description = s.kind;
    const int32_t level = s.samples.back().level;
    r.level = level == INT32_MIN ? level : level - 1;
    r.capacity = s.samples.back().capacity;
    next.supplies.push_back(r);
  }
  PrinterHistory updated = read;
  (void)UpdateHistory(updated, next);
  FUZZ_CHECK(WithinBounds(updated), "an update keeps the bounds and the order");
  return 0;
}
