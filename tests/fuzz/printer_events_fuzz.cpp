// The printer events under any records, printer texts, times and settings:
// a pass writes at most its bound of condition events and one summary;
// every condition event has its six strings, each within its bound, with no
// raw control character and nothing the event viewer would expand; a
// printer never gets the same event twice in a row, nor two condition
// events within the interval.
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

  std::vector<std::u16string> names;
  const size_t printers = in.ConsumeIntegralInRange<size_t>(1, 8);
  for (size_t i = 0; i < printers; ++i) names.push_back(fuzz::ConsumeText(in, 300));
  const std::u16string detail = fuzz::ConsumeText(in, 600);

  std::map<std::u16string, std::vector<Written>> byPrinter;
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
        return PrinterEventDetails{detail, name, detail.substr(0, 40), detail.substr(detail.size() / 2)};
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
      seen.push_back(p);
    }
    // A printer no pass has seen for the forget time is gone: whatever it
    // raises afterwards starts afresh.
    for (const PrinterSeen& p : seen) lastSeen[p.printerName] = now;
    for (auto it = lastSeen.begin(); it != lastSeen.end();) {
      if (now - it->second > kForgetPrinterAfterMs) {
        byPrinter[EventInsertionText(it->first, kEventNameUnits)].push_back({0, u"", now});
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
