/*
 * Turns the records of each pass into event-log entries about printers' conditions and supply
 * forecasts. AfterPass updates a remembered state per printer, compares what was observed with
 * what was last written, and queues the differences. The queue is sorted and cut to a bound per
 * pass; Write and WriteForecast send what fits through the write callback, and the rest stays held
 * in the printers' states for later passes. Text passes through EventInsertionText before it
 * becomes an insertion string. The remaining functions read the settings, work out supply outlooks
 * and word the conditions and forecasts.
 */
#include "status/printer_events.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/printer_mib.h"
#include "common/reader_record_view.h"
#include "common/registry_paths.h"
#include "common/supply_history.h"
#include "common/text.h"
#include "platform/event_log.h"
#include "status/service_parameters.h"

namespace qv {
namespace {

// The code table's classes, by range; the read-failed codes are taken out
// before it is looked at.
struct CodeRange {
  uint8_t first;
  uint8_t last;
  ConditionClass cls;
};
// Both ends are inclusive and the ranges cover 0x00 to 0xFF without a gap: 0x1F is a warning, 0x20
// is normal again, 0x80 is a fault. A code left out of the table would be classed as normal.
constexpr CodeRange kCodeTable[] = {
    {0x00, 0x0F, ConditionClass::kNormal},
    {0x10, 0x1F, ConditionClass::kWarning},
    {0x20, 0x7F, ConditionClass::kNormal},
    {0x80, 0xFF, ConditionClass::kFault},
};

// Where the event viewer would take a character for something else, or a
// reader would see the text reordered or broken.
bool IsEscapedInEvents(char16_t c) {
  // Covers the control characters, the line and paragraph separators, the marks that change text
  // direction, and the byte order mark.
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
         (c >= 0x2028 && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF;
}

// Looks like a percent sign to a reader but does not start an insertion in the event text.
constexpr char16_t kFullWidthPercent = 0xFF05;
constexpr char16_t kEllipsis = 0x2026;

std::u16string Words(const std::string& ascii) { return Latin1ToWide(ascii); }

std::u16string CodeText(uint8_t code) { return Words("code " + HexByteText(code)); }

// The worst supply of a record in our layout: the lowest known level (for a
// receptacle the least space left); empty when none is known.
std::string WorstSupplyText(const RecordView& view) {
  const SupplyView* worst = nullptr;
  // The strict comparison keeps the first of several supplies at the same level.
  for (const SupplyView& s : view.supplies)
    if (s.level <= 100 && (worst == nullptr || s.level < worst->level)) worst = &s;
  return worst != nullptr ? worst->text : std::string();
}

void ReadSwitch(Registry& registry, RegKey key, const char16_t* name, bool* on) {
  uint32_t value = 0;
  // When the read gives no value, *on keeps what the caller put there, which is the default from
  // PrinterEventSettings.
  if (ReadDwordSetting(registry, key, name, 0, 1, &value)) *on = value != 0;
}

}  // namespace

ConditionClass ClassifyStatusCode(uint8_t code) {
  // A failed read says nothing about the printer's own condition. AfterPass sorts these codes out
  // before it calls this and times them towards silence instead.
  if (IsReadFailedCode(code)) return ConditionClass::kNormal;
  for (const CodeRange& range : kCodeTable)
    if (code >= range.first && code <= range.last) return range.cls;
  return ConditionClass::kNormal;
}

bool IsReadFailedCode(uint8_t code) {
  return code == StatusNetworkReadFailed || code == StatusUsbReadFailed;
}

PrinterEventSettings ReadPrinterEventSettings(Registry& registry) {
  PrinterEventSettings settings;
  // What the key holds counts only when no one but the administrators and
  // the system can change it.
  ScopedKey parameters(registry);
  if (!OpenTrustedParameters(registry, &parameters)) return settings;
  ReadSwitch(registry, parameters.get(), kFaultEventsValue, &settings.faultEvents);
  ReadSwitch(registry, parameters.get(), kWarningEventsValue, &settings.warningEvents);
  ReadSwitch(registry, parameters.get(), kSilenceEventsValue, &settings.silenceEvents);
  (void)ReadDwordSetting(registry, parameters.get(), kSilenceSecondsValue, kMinSilenceSeconds,
                         kMaxSilenceSeconds, &settings.silenceSeconds);
  (void)ReadDwordSetting(registry, parameters.get(), kEventIntervalSecondsValue,
                         kMinEventIntervalSeconds, kMaxEventIntervalSeconds,
                         &settings.eventIntervalSeconds);
  (void)ReadDwordSetting(registry, parameters.get(), kEventsPerPassValue, kMinEventsPerPass,
                         kMaxEventsPerPass, &settings.eventsPerPass);
  ReadSwitch(registry, parameters.get(), kForecastEventsValue, &settings.forecastEvents);
  (void)ReadDwordSetting(registry, parameters.get(), kSupplyForecastDaysValue,
                         kMinForecastHorizonDays, kMaxForecastHorizonDays, &settings.forecastDays);
  return settings;
}

// Builds the text piece by piece, a piece being one character, a surrogate pair or a six-unit
// escape, so that a cut never splits one. maxUnits counts UTF-16 units and includes the ellipsis.
// With maxUnits 5, "abcde" stays whole, while "abcdef" becomes "abcd" and the ellipsis.
std::u16string EventInsertionText(std::u16string_view text, size_t maxUnits) {
  std::u16string out;
  bool cut = false;
  for (size_t i = 0; i < text.size() && !cut; ++i) {
    const char16_t c = text[i];
    const bool high = c >= 0xD800 && c <= 0xDBFF;
    // Only a high surrogate directly followed by a low one is copied as it stands; a lone half is
    // escaped below, since it is not valid text.
    const bool pair = high && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF;
    std::u16string piece;
    if (pair) {
      piece = {c, text[i + 1]};
    } else if (IsEscapedInEvents(c) || (c >= 0xD800 && c <= 0xDFFF)) {
      static const char kDigits[] = "0123456789ABCDEF";
      piece = u"\\u";
      // Takes four bits at a time from the top, so 0x200E gives the digits 200E after the
      // backslash and u.
      for (int shift = 12; shift >= 0; shift -= 4) piece += char16_t(kDigits[(c >> shift) & 15]);
    } else {
      // What could start an insertion ("%1", "%%1") is neutralised; a
      // percent sign elsewhere ("6 %") stays.
      const char16_t next = i + 1 < text.size() ? text[i + 1] : u'\0';
      // In "%%1" both signs are replaced, the first because a percent sign follows it and the
      // second because a digit does.
      const bool starts = c == u'%' && (next == u'%' || (next >= u'0' && next <= u'9'));
      piece = starts ? kFullWidthPercent : c;
    }
    // Room is kept for the ellipsis while more text follows.
    const bool last = i + (pair ? 2 : 1) >= text.size();
    if (out.size() + piece.size() + (last ? 0 : 1) > maxUnits) {
      cut = true;
      break;
    }
    out += piece;
    // The low surrogate went out with its pair, so it is stepped over.
    if (pair) ++i;
  }
  // The ellipsis fits: one unit was kept free with every piece added while more text followed.
  // With maxUnits 0 the result is empty.
  if (cut && maxUnits > 0) out += kEllipsis;
  return out;
}

std::u16string ConditionWords(ConditionClass condition, const uint8_t* record) {
  // Silence is decided first, because the record then holds only the code of the failed read.
  if (condition == ConditionClass::kSilent) return u"not answering";
  const uint8_t code = record[kStatusCodeOffset];
  // A record in the reader's layout gets that layout's own meaning of the code; one without a
  // meaning falls through to the general wording.
  if (IsReaderRecord(record, kStatusRecordSize)) {
    const std::string meaning = ReaderCodeMeaning(code);
    if (!meaning.empty()) return Words(meaning);
  }
  // The codes the service sets itself mean the same in every layout.
  if (code == StatusOffline) return u"offline";
  if (code == StatusPaused) return u"paused";
  if (code == 0x00) return u"ready";
  switch (condition) {
    case ConditionClass::kFault: return u"fault, " + CodeText(code);
    case ConditionClass::kWarning: return u"warning, " + CodeText(code);
    default: return u"normal, " + CodeText(code);
  }
}

// Joins up to three parts with "; ": the worst supply, the alert and the code. A missing part
// takes its separator with it, and the code is always there. The caller's worstSupply is preferred
// to the one worked out from the record.
std::u16string ConditionExplanation(const uint8_t* record, std::u16string_view worstSupply) {
  const uint8_t code = record[kStatusCodeOffset];
  if (code == StatusNetworkReadFailed) return CodeText(code) + u", the network read failed";
  if (code == StatusUsbReadFailed) return CodeText(code) + u", the USB read failed";
  RecordView view;
  if (!ViewRecord(record, kStatusRecordSize, &view) || !view.ours)
    return CodeText(code) + u" in another maker's record layout";
  std::u16string out;
  if (!worstSupply.empty()) {
    out = worstSupply;
  } else if (std::string worst = WorstSupplyText(view); !worst.empty()) {
    out = Words("worst supply " + worst);
  }
  if (view.alert) out += (out.empty() ? u"" : u"; ") + Words("alert " + view.alert->text);
  return out + (out.empty() ? u"" : u"; ") + CodeText(code);
}

// Fills in the serial number, falling back to the one read over USB, and the words for the
// emptiest supply. When no supply has a usable percentage, worstSupply is left alone, so
// ConditionExplanation can use the record's supplies instead.
void AddStoredDetails(const PrinterDetails& stored, PrinterEventDetails& details) {
  const std::string& serial =
      stored.serialNumber.empty() ? stored.usbSerialNumber : stored.serialNumber;
  details.serial = Latin1ToWide(serial);
  const SupplyDetails* worst = nullptr;
  double worstPercent = 0;
  for (const SupplyDetails& supply : stored.supplies) {
    if (!supply.level || !supply.capacity) continue;
    // Supplies are compared by percentage, not by raw level, since their capacities differ.
    const std::optional<double> percent = LevelPercent(*supply.level, *supply.capacity);
    if (!percent) continue;
    if (worst == nullptr || *percent < worstPercent) {
      worst = &supply;
      worstPercent = *percent;
    }
  }
  if (worst == nullptr) return;
  std::string words =
      "worst supply " + (worst->description.empty() ? worst->colour : worst->description);
  // The cast drops the fraction, so 5.9 is shown as 5 and a level is not rounded up.
  words += " " + std::to_string(static_cast<int>(worstPercent)) + " %";
  // The type may be absent or not in the table; the supply's class then still tells a receptacle,
  // whose level means space left.
  const mib::SupplyTypeInfo* type = worst->type ? mib::FindSupplyType(*worst->type) : nullptr;
  if ((type && type->kind == mib::Subject::Receptacle) ||
      worst->supplyClass == mib::kClassReceptacle)
    words += " space left";
  details.worstSupply = Latin1ToWide(words);
}

std::vector<SupplyOutlook> SupplyOutlooks(const PrinterHistory& history,
                                          const PrinterDetails& details) {
  std::vector<SupplyOutlook> out;
  out.reserve(history.supplies.size());
  for (const SupplyHistory& h : history.supplies) {
    SupplyOutlook o;
    // This text identifies the supply from pass to pass, and TakeOutlooks matches on it. Index 2,
    // type 3, colour "black" and kind "toner" give "2/3/black/toner"; a change in any part makes
    // it a new supply.
    o.supply =
        std::to_string(h.index) + "/" + std::to_string(h.type) + "/" + h.colour + "/" + h.kind;
    // Indexes count from 1, so index 1 is place 0. For index 0 the subtraction wraps, which is why
    // the index is tested before the place is used.
    const size_t place = static_cast<size_t>(h.index) - 1;
    o.description = Latin1ToWide(h.index > 0 && place < details.supplies.size()
                                     ? details.supplies[place].description
                                     : h.kind);
    o.forecast = ForecastSupply(h);
    // The span in days becomes whole milliseconds: 1.5 days are 129600000. A negative span counts
    // as zero, as it could not be held in an unsigned value.
    const auto span = static_cast<uint64_t>(std::llround(std::max(0.0, o.forecast.spanDays) *
                                                         static_cast<double>(kMillisecondsPerDay)));
    // Stops at 0 when the span reaches back further than the clock's origin, where the subtraction
    // would wrap.
    o.basisStart = h.lastSeen > span ? h.lastSeen - span : 0;
    out.push_back(std::move(o));
  }
  return out;
}

std::u16string ForecastDaysWords(const SupplyForecast& forecast) {
  if (forecast.daysLeft < 1) return u"less than a day";
  // Rounds to the nearest day: 1.4 reads "about 1 day" and 1.5 "about 2 days".
  const long long days = std::llround(forecast.daysLeft);
  return Words("about " + std::to_string(days) + (days == 1 ? " day" : " days"));
}

std::u16string ForecastBasisWords(const SupplyForecast& forecast) {
  const long long span = std::llround(forecast.spanDays);
  return Words("from " + std::to_string(span) + (span == 1 ? " day" : " days") + " of history, " +
               std::to_string(forecast.samples) + " samples, " +
               std::string(ForecastMethodText(forecast.method)));
}

// Replaces the printer's forecasts with those of this pass, carrying over whether a warning was
// written or held where the supply and its basis start are the same. A refill moves the start, so
// the supply may be warned about again. An empty list changes nothing, so a pass without outlooks
// does not lose the marks.
void PrinterEvents::TakeOutlooks(PrinterState& state, const std::vector<SupplyOutlook>& outlooks) {
  if (outlooks.empty()) return;
  // The basis start of one story comes back the same from every pass, give
  // or take the rounding of its span; a refill moves it on by a pass at
  // least.
  constexpr uint64_t kSameStartMs = 1000;
  std::vector<PrinterState::Forecast> next;
  next.reserve(std::min(outlooks.size(), kMaxHistorySupplies));
  for (const SupplyOutlook& outlook : outlooks) {
    if (next.size() >= kMaxHistorySupplies) break;
    PrinterState::Forecast f;
    for (const PrinterState::Forecast& before : state.forecasts) {
      if (before.outlook.supply != outlook.supply) continue;
      const uint64_t a = before.outlook.basisStart, b = outlook.basisStart;
      // The larger is taken from the smaller's side, as the values are unsigned: starts 1000 ms
      // apart are the same story, 1001 ms apart are not.
      if ((a > b ? a - b : b - a) <= kSameStartMs) {
        f.written = before.written;
        f.deferredSinceMs = before.deferredSinceMs;
      }
      break;
    }
    f.outlook = outlook;
    next.push_back(std::move(f));
  }
  state.forecasts = std::move(next);
}

void PrinterEvents::WriteForecast(const std::u16string& name, PrinterState& state,
                                  PrinterState::Forecast& forecast) {
  const SupplyForecast& f = forecast.outlook.forecast;
  Strings strings = {
      EventInsertionText(name, kEventNameUnits),
      EventInsertionText(state.location, kEventLocationUnits),
      EventInsertionText(forecast.outlook.description, kEventSupplyUnits),
      f.receptacle ? std::u16string(u"be full") : std::u16string(u"run out"),
      ForecastDaysWords(f),
      ForecastBasisWords(f),
  };
  m_write(kEventlogWarningType, kEventSupplyForecast, strings, kPrinterEventStrings);
  // Keeps later passes from repeating the warning for the same story. The printer's lastWriteMs is
  // not touched, so a forecast does not delay an event about its condition.
  forecast.written = true;
  forecast.deferredSinceMs = 0;
}

bool PrinterEvents::Condition::operator==(const Condition& other) const {
  if (cls != other.cls) return false;
  // The code counts only for faults and warnings. A change from 0x00 to 0x20 stays normal and
  // writes nothing, while a change from one fault code to another is a new condition.
  return (cls != ConditionClass::kFault && cls != ConditionClass::kWarning) || code == other.code;
}

// Gives the condition the log should show. Returning what was last written makes AfterPass see no
// difference. With warnings off, a printer that goes from a written fault to a warning keeps the
// fault as its target until it returns to normal or faults with another code.
PrinterEvents::Condition PrinterEvents::Target(const PrinterState& state,
                                               const PrinterEventSettings& settings) const {
  const Condition& seen = state.observed;
  const bool on = seen.cls == ConditionClass::kFault     ? settings.faultEvents
                  : seen.cls == ConditionClass::kWarning ? settings.warningEvents
                  : seen.cls == ConditionClass::kSilent  ? settings.silenceEvents
                                                         : true;
  // A kind that is off ends nothing; a return to normal always ends what
  // was written.
  return on ? seen : state.written;
}

void PrinterEvents::Write(const std::u16string& name, PrinterState& state, const Condition& target,
                          uint64_t nowMs) {
  uint16_t type = kEventlogInformationType;
  uint32_t id = kEventPrinterNormal;
  switch (target.cls) {
    case ConditionClass::kFault: type = kEventlogErrorType, id = kEventPrinterFault; break;
    case ConditionClass::kWarning: type = kEventlogWarningType, id = kEventPrinterWarning; break;
    case ConditionClass::kSilent: type = kEventlogWarningType, id = kEventPrinterSilent; break;
    case ConditionClass::kNormal:
      // The first normal condition after a written silence is logged as the printer answering
      // again.
      if (state.written.cls == ConditionClass::kSilent) id = kEventPrinterAnswers;
      break;
  }
  // The lookup may open registry keys, so it is made only here, for an event that is being
  // written.
  const PrinterEventDetails details = m_lookUp ? m_lookUp(name) : PrinterEventDetails{};
  std::u16string explanation;
  if (target.cls == ConditionClass::kSilent) {
    // Counted from the first failed read, not from the moment silence was declared, so it is at
    // least the silence time in force then.
    const uint64_t seconds = (nowMs - state.failingSinceMs) / 1000;
    explanation = Words("no answer for " + std::to_string(seconds) + " s; ") +
                  ConditionExplanation(state.record, u"");
  } else {
    explanation = ConditionExplanation(state.record, details.worstSupply);
  }
  Strings strings = {
      EventInsertionText(name, kEventNameUnits),
      EventInsertionText(details.port, kEventPortUnits),
      EventInsertionText(details.address, kEventAddressUnits),
      EventInsertionText(details.serial, kEventSerialUnits),
      EventInsertionText(ConditionWords(target.cls, state.record), kEventConditionUnits),
      EventInsertionText(explanation, kEventExplanationUnits),
  };
  m_write(type, id, strings, kPrinterEventStrings);
  // Recording the target ends the difference AfterPass looks for, and lastWriteMs starts the
  // interval the printer's next condition event must wait out.
  state.written = target;
  state.anyWritten = true;
  state.lastWriteMs = nowMs;
  state.deferredSinceMs = 0;
}

// Works in three steps: take in what was seen, collect what is due, then write up to the bound and
// hold the rest. nowMs must come from one clock that does not run backwards, because unsigned
// differences are taken from it.
void PrinterEvents::AfterPass(const std::vector<PrinterSeen>& seen, uint64_t nowMs,
                              const PrinterEventSettings& settings) {
  uint64_t order = 0;
  for (const PrinterSeen& printer : seen) {
    auto it = m_printers.find(printer.printerName);
    if (it == m_printers.end()) {
      // When the table is full, printers already in it are still followed; a new one is skipped
      // until another has been forgotten.
      if (m_printers.size() >= kMaxTrackedPrinters ||
          printer.printerName.size() > kMaxTrackedNameUnits)
        continue;
      it = m_printers.emplace(printer.printerName, PrinterState{}).first;
    }
    PrinterState& state = it->second;
    // Set before the simulated check, so a printer with simulated records is not forgotten.
    state.lastSeenMs = nowMs;
    state.order = order++;
    // A simulated record is no answer of the printer: it changes nothing.
    if (printer.simulated) continue;
    std::memcpy(state.record, printer.record, kStatusRecordSize);
    if (!printer.outlooks.empty()) state.location = printer.location;
    TakeOutlooks(state, printer.outlooks);
    const uint8_t code = printer.record[kStatusCodeOffset];
    if (IsReadFailedCode(code)) {
      // Only the first failure of a run sets the start. With a silence time of 600 seconds and a
      // first failure at 1000000 ms, the printer becomes silent at the first failing pass from
      // 1600000 ms on.
      if (!state.failing) state.failing = true, state.failingSinceMs = nowMs;
      // Until the silence time has passed the printer keeps its condition.
      if (nowMs - state.failingSinceMs >= uint64_t{settings.silenceSeconds} * 1000)
        state.observed = {ConditionClass::kSilent, code};
    } else {
      // One successful read ends the run, so a later failure starts the silence time afresh.
      state.failing = false;
      state.observed = {ClassifyStatusCode(code), code};
    }
  }
  // Must come before the due list is built, as that list points into this table. A printer that
  // comes back after being forgotten starts with a fresh state.
  for (auto it = m_printers.begin(); it != m_printers.end();) {
    if (nowMs - it->second.lastSeenMs > kForgetPrinterAfterMs) {
      it = m_printers.erase(it);
    } else {
      ++it;
    }
  }

  struct Due {
    const std::u16string* name;
    PrinterState* state;
    Condition target;
    PrinterState::Forecast* forecast;  // null for the printer's condition
    // Returns a reference into the stored state, so the same call serves the sort and the marking
    // of held events further down.
    uint64_t& DeferredSince() const {
      return forecast ? forecast->deferredSinceMs : state->deferredSinceMs;
    }
  };
  std::vector<Due> due;
  const uint64_t intervalMs = uint64_t{settings.eventIntervalSeconds} * 1000;
  for (auto& [name, state] : m_printers) {
    const Condition target = Target(state, settings);
    // A condition that went back to the written one before its event was sent owes nothing, and
    // its hold is cleared.
    if (target == state.written) {
      // The first event of a printer does not wait for an interval. With an interval of 600
      // seconds, a change 100 seconds after the last write is left out of the list until 600 have
      // passed.
      state.deferredSinceMs = 0;
    } else if (!state.anyWritten || nowMs - state.lastWriteMs >= intervalMs) {
      // A flapping printer waits for its interval to end; its condition
      // then is written if it still differs.
      due.push_back({&name, &state, target, nullptr});
    }
    for (PrinterState::Forecast& f : state.forecasts) {
      const SupplyForecast& forecast = f.outlook.forecast;
      // Forecasts do not wait for the printer's interval; only the bound per pass can delay them.
      // One that no longer qualifies loses its place among the held events.
      if (settings.forecastEvents && !f.written && forecast.Known() &&
          forecast.daysLeft <= static_cast<double>(settings.forecastDays))
        due.push_back({&name, &state, target, &f});
      else
        f.deferredSinceMs = 0;
    }
  }
  // Events held back by the bound go first, the oldest first; then the
  // pass's order, a printer's condition before its supplies.
  std::stable_sort(due.begin(), due.end(), [](const Due& a, const Due& b) {
    // An event held since 5000 goes before one held since 9000, and both before one that is newly
    // due. The stable sort leaves forecasts of one printer that tie here in the order of their
    // supplies.
    const uint64_t aSince = a.DeferredSince(), bSince = b.DeferredSince();
    const bool aHeld = aSince != 0, bHeld = bSince != 0;
    if (aHeld != bHeld) return aHeld;
    if (aHeld && aSince != bSince) return aSince < bSince;
    if (a.state->order != b.state->order) return a.state->order < b.state->order;
    return a.forecast == nullptr && b.forecast != nullptr;
  });
  // With 12 events due and a bound of 5, five are written and seven are held. A hold time already
  // set is kept below, so waiting longer moves an event forward.
  const size_t written = std::min<size_t>(due.size(), settings.eventsPerPass);
  for (size_t i = 0; i < written; ++i) {
    if (due[i].forecast)
      WriteForecast(*due[i].name, *due[i].state, *due[i].forecast);
    else
      Write(*due[i].name, *due[i].state, due[i].target, nowMs);
  }
  // 0 marks "not held": a held event keeps a time of at least 1.
  for (size_t i = written; i < due.size(); ++i)
    if (due[i].DeferredSince() == 0) due[i].DeferredSince() = std::max<uint64_t>(nowMs, 1);
  m_waiting = due.size() - written;
  if (m_waiting == 0) {
    // The summary is written once per backlog; only a pass that leaves nothing waiting allows
    // another.
    m_summaryWritten = false;
  } else if (!m_summaryWritten) {
    Strings strings;
    strings[0] = Words(std::to_string(m_waiting));
    m_write(kEventlogInformationType, kEventPrinterEventsWaiting, strings, 1);
    m_summaryWritten = true;
  }
}

}  // namespace qv
