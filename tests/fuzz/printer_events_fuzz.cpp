// The printer events under any records, printer texts, times and settings:
// a pass writes at most its bound of condition events and one summary;
// every condition event has its six strings, each within its bound, with no
// raw control character and nothing the event viewer would expand; a
// printer never gets the same event twice in a row, nor two condition
// events within the interval; a forecast event has its six strings within
// their bounds, and a supply's is written only when it is due (known,
// within the horizon, switched on) and not again until its forecast starts
// from a new sample.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "common/reader_record_layout.h"
#include "platform/event_log.h"
#include "status/printer_events.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using namespace qv;

bool Expandable(const std::u16string& s) {
  for (size_t i = 0; i + 1 < s.size(); ++i)
    if (s[i] == u'%' && (s[i + 1] == u'%' || (s[i + 1] >= u'0' && s[i + 1] <= u'9'))) return true;
  return false;
}

bool HasRawControl(const std::u16string& s) {
  for (char16_t c : s)
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
  return false;
}

struct Written {
  uint32_t id;
  std::u16string words;
  uint64_t atMs;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  PrinterEventSettings settings;
  settings.faultEvents = in.ConsumeBool();
  settings.warningEvents = in.ConsumeBool();
  settings.silenceEvents = in.ConsumeBool();
  settings.silenceSeconds = in.ConsumeIntegralInRange<uint32_t>(kMinSilenceSeconds, 600);
  settings.eventIntervalSeconds = in.ConsumeIntegralInRange<uint32_t>(0, 1200);
  settings.eventsPerPass = in.ConsumeIntegralInRange<uint32_t>(kMinEventsPerPass, 5);
  settings.forecastEvents = in.ConsumeBool();
  settings.forecastDays = in.ConsumeIntegralInRange<uint32_t>(kMinForecastHorizonDays, 10);

  std::vector<std::u16string> names;
  const size_t printers = in.ConsumeIntegralInRange<size_t>(1, 8);
  for (size_t i = 0; i < printers; ++i) names.push_back(fuzz::ConsumeText(in, 300));
  const std::u16string detail = fuzz::ConsumeText(in, 600);

  std::map<std::u16string, std::vector<Written>> byPrinter;
  // Each supply's forecast as last given (its basis start, whether an
  // event may be written for it) by printer name and supply, and the
  // written name and supply tag that an event names them by.
  struct Armed {
    uint64_t basisStart = 0;
    bool mayWrite = true;
    bool due = false;
  };
  std::map<std::pair<std::u16string, char16_t>, Armed> armed;
  size_t passEvents = 0, passSummaries = 0;
  uint64_t now = 0;
  const size_t kStrings[] = {kEventNameUnits,   kEventPortUnits,      kEventAddressUnits,
                             kEventSerialUnits, kEventConditionUnits, kEventExplanationUnits};
  PrinterEvents events(
      [&](uint16_t type, uint32_t id, const PrinterEvents::Strings& strings, size_t count) {
        if (id == kEventPrinterEventsWaiting) {
          FUZZ_CHECK(count == 1 && type == kEventlogInformationType, "the summary");
          ++passSummaries;
          return;
        }
        if (id == kEventSupplyForecast) {
          const size_t kForecastStrings[] = {
              kEventNameUnits, kEventLocationUnits, kEventSupplyUnits, 16, 64, 128};
          FUZZ_CHECK(count == kPrinterEventStrings && type == kEventlogWarningType,
                     "a forecast event: a warning with six strings");
          for (size_t i = 0; i < kPrinterEventStrings; ++i) {
            FUZZ_CHECK(strings[i].size() <= kForecastStrings[i], "each string within its bound");
            FUZZ_CHECK(!HasRawControl(strings[i]), "no raw control character");
            FUZZ_CHECK(!Expandable(strings[i]), "nothing the viewer expands");
          }
          // The supply's tag leads its description.
          std::vector<Armed*> named;
          for (auto& [key, a] : armed)
            if (EventInsertionText(key.first, kEventNameUnits) == strings[0] &&
                !strings[2].empty() && strings[2][0] == key.second)
              named.push_back(&a);
          FUZZ_CHECK(!named.empty(), "a forecast event names a supply given");
          // Printers whose written names are the same are not told apart.
          if (named.size() == 1) {
            FUZZ_CHECK(named[0]->due && named[0]->mayWrite,
                       "a forecast is said when due, once until a refill");
            named[0]->mayWrite = false;
          }
          ++passEvents;
          return;
        }
        FUZZ_CHECK(id >= kEventPrinterFault && id <= kEventPrinterAnswers, "a condition event");
        FUZZ_CHECK(count == kPrinterEventStrings, "six strings");
        for (size_t i = 0; i < kPrinterEventStrings; ++i) {
          FUZZ_CHECK(strings[i].size() <= kStrings[i], "each string within its bound");
          FUZZ_CHECK(!HasRawControl(strings[i]), "no raw control character");
          FUZZ_CHECK(!Expandable(strings[i]), "nothing the viewer expands");
        }
        ++passEvents;
        byPrinter[strings[0]].push_back({id, strings[4], now});
      },
      [&](const std::u16string& name) {
        return PrinterEventDetails{detail, name, detail.substr(0, 40),
                                   detail.substr(detail.size() / 2)};
      });

  std::map<std::u16string, bool> seenInPass;  // a pass stores each printer once
  std::map<std::u16string, uint64_t> lastSeen;
  while (in.remaining_bytes() > 0) {
    now += in.ConsumeIntegralInRange<uint64_t>(0, 400000);
    std::vector<PrinterSeen> seen;
    seenInPass.clear();
    const size_t count = in.ConsumeIntegralInRange<size_t>(0, printers);
    for (size_t i = 0; i < count && in.remaining_bytes() > 0; ++i) {
      PrinterSeen p;
      p.printerName = names[in.ConsumeIntegralInRange<size_t>(0, printers - 1)];
      if (seenInPass[p.printerName]) continue;
      seenInPass[p.printerName] = true;
      const std::vector<uint8_t> bytes = in.ConsumeBytes<uint8_t>(kStatusRecordSize);
      std::copy(bytes.begin(), bytes.end(), p.record);
      if (in.ConsumeBool()) {
        p.record[0] = kReaderMarker[0];
        p.record[1] = kReaderMarker[1];
        p.record[2] = kReaderLayoutVersion;
      }
      p.record[kStatusCodeOffset] = in.ConsumeIntegral<uint8_t>();
      p.simulated = in.ConsumeIntegralInRange<int>(0, 7) == 0;
      if (in.ConsumeBool()) p.location = fuzz::ConsumeText(in, 300);
      for (size_t s = in.ConsumeIntegralInRange<size_t>(0, 3); s > 0; --s) {
        SupplyOutlook o;
        const char16_t tag = static_cast<char16_t>(u'A' + in.ConsumeIntegralInRange<int>(0, 2));
        o.supply = std::string(1, static_cast<char>(tag));
        if (std::any_of(p.outlooks.begin(), p.outlooks.end(),
                        [&](const SupplyOutlook& other) { return other.supply == o.supply; }))
          continue;
        o.description = std::u16string(1, tag) + fuzz::ConsumeText(in, 300);
        o.basisStart = in.ConsumeIntegralInRange<uint64_t>(0, 4) * 1500;
        o.forecast.receptacle = in.ConsumeBool();
        if (in.ConsumeBool()) {
          o.forecast.unknown = ForecastUnknown::kNone;
          o.forecast.daysLeft = in.ConsumeFloatingPointInRange<double>(0, 20);
          o.forecast.spanDays = in.ConsumeFloatingPointInRange<double>(0, 1e6);
          o.forecast.samples = in.ConsumeIntegral<uint32_t>();
          o.forecast.method =
              in.ConsumeBool() ? ForecastMethod::kPerPage : ForecastMethod::kLevelLine;
        }
        p.outlooks.push_back(std::move(o));
      }
      if (!p.simulated && !p.outlooks.empty()) {
        // A supply left out of a pass's outlooks is forgotten.
        for (auto& [key, a] : armed) {
          const char16_t tag = key.second;  // a binding no lambda may capture
          if (key.first == p.printerName &&
              std::none_of(p.outlooks.begin(), p.outlooks.end(), [&](const SupplyOutlook& o) {
                return static_cast<char16_t>(o.supply[0]) == tag;
              }))
            a = Armed{};
        }
        for (const SupplyOutlook& o : p.outlooks) {
          Armed& a = armed[{p.printerName, static_cast<char16_t>(o.supply[0])}];
          if (o.basisStart != a.basisStart) a.mayWrite = true;
          a.basisStart = o.basisStart;
          a.due = settings.forecastEvents && o.forecast.Known() &&
                  o.forecast.daysLeft <= settings.forecastDays;
        }
      }
      seen.push_back(p);
    }
    // A printer no pass has seen for the forget time is gone: whatever it
    // raises afterwards starts afresh.
    for (const PrinterSeen& p : seen) lastSeen[p.printerName] = now;
    for (auto it = lastSeen.begin(); it != lastSeen.end();) {
      if (now - it->second > kForgetPrinterAfterMs) {
        byPrinter[EventInsertionText(it->first, kEventNameUnits)].push_back({0, u"", now});
        for (auto& [key, a] : armed)
          if (key.first == it->first) a = Armed{};
        it = lastSeen.erase(it);
      } else {
        ++it;
      }
    }
    passEvents = passSummaries = 0;
    events.AfterPass(seen, now, settings);
    FUZZ_CHECK(passEvents <= settings.eventsPerPass, "the per-pass bound");
    FUZZ_CHECK(passSummaries <= 1, "one summary at most");
    FUZZ_CHECK(events.TrackedPrinters() <= kMaxTrackedPrinters, "the printers tracked");
  }
  // Events are told apart by the name as written: the sequence checks
  // hold for printers whose written name no other printer shares.
  for (const auto& [name, list] : byPrinter) {
    size_t same = 0;
    for (const std::u16string& n : names)
      if (EventInsertionText(n, kEventNameUnits) == name) ++same;
    if (same != 1) continue;
    for (size_t i = 1; i < list.size(); ++i) {
      if (list[i].id == 0 || list[i - 1].id == 0) continue;  // forgotten between
      // The words tell the codes of faults and warnings apart.
      FUZZ_CHECK(list[i].id != list[i - 1].id || list[i].words != list[i - 1].words,
                 "never the same event twice in a row");
      FUZZ_CHECK(list[i].atMs - list[i - 1].atMs >= uint64_t{settings.eventIntervalSeconds} * 1000,
                 "one event per interval");
    }
  }
  return 0;
}
