#pragma once
// Printer conditions in the application event log, for the administrators'
// collectors: after each pass, a printer whose condition changed gets one
// event under the service's own source (a fault an error, a warning a
// warning, silence a warning, back to normal or answering again an
// information), written only on a change, at most once per interval per
// printer and at most a bounded number per pass, the rest deferred.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/printer_details.h"
#include "common/status_record_layout.h"
#include "common/supply_forecast.h"
#include "common/supply_history.h"
#include "platform/registry.h"

namespace qv {

// Event IDs of the program's message table. Each condition event carries
// kPrinterEventStrings insertion strings, in this order: the printer's
// name, its port, its address, its serial number (empty when unknown), the
// condition in words, and what explains it.
inline constexpr uint32_t kEventPrinterFault = 120;
inline constexpr uint32_t kEventPrinterWarning = 121;
inline constexpr uint32_t kEventPrinterNormal = 122;
inline constexpr uint32_t kEventPrinterSilent = 123;
inline constexpr uint32_t kEventPrinterAnswers = 124;
// One insertion string: how many condition events wait for later passes.
inline constexpr uint32_t kEventPrinterEventsWaiting = 125;
inline constexpr size_t kPrinterEventStrings = 6;
// A supply forecast to run out (a waste box: to be full) within the
// horizon, with kPrinterEventStrings strings: the printer's name, its
// location (empty when unknown), the supply's description, what is
// forecast ("run out", "be full"), the days left in words and the basis.
inline constexpr uint32_t kEventSupplyForecast = 126;

// The bound of each insertion string, in UTF-16 code units, after
// escaping; a longer text is cut and ends with an ellipsis.
inline constexpr size_t kEventNameUnits = 256;
inline constexpr size_t kEventPortUnits = 128;
inline constexpr size_t kEventAddressUnits = 128;
inline constexpr size_t kEventSerialUnits = 64;
inline constexpr size_t kEventConditionUnits = 128;
inline constexpr size_t kEventExplanationUnits = 512;
inline constexpr size_t kEventLocationUnits = 256;
inline constexpr size_t kEventSupplyUnits = 256;

// How many printers the service keeps an event state for; a printer beyond
// them raises no event until others are forgotten.
inline constexpr size_t kMaxTrackedPrinters = 4096;
// A printer name longer than this (far beyond what the spooler allows) is
// not tracked, so that each printer's state stays bounded.
inline constexpr size_t kMaxTrackedNameUnits = 1024;
// A printer no pass has stored a record for in this long is gone: its
// state is forgotten.
inline constexpr uint64_t kForgetPrinterAfterMs = 60 * 60 * 1000;

enum class ConditionClass : uint8_t { kNormal, kWarning, kFault, kSilent };

// A stored code by the code table: a fault from 0x80 up except the
// read-failed codes, a warning from 0x10 to 0x1F, normal otherwise (paused
// included). A read-failed code is normal here: silence comes from its
// duration (PrinterEvents).
ConditionClass ClassifyStatusCode(uint8_t code);
// StatusNetworkReadFailed or StatusUsbReadFailed.
bool IsReadFailedCode(uint8_t code);

// Value names under the service's Parameters key, each a REG_DWORD.
inline constexpr char16_t kFaultEventsValue[] = u"PrinterFaultEvents";
inline constexpr char16_t kWarningEventsValue[] = u"PrinterWarningEvents";
inline constexpr char16_t kSilenceEventsValue[] = u"PrinterSilenceEvents";
inline constexpr char16_t kSilenceSecondsValue[] = u"PrinterSilenceSeconds";
inline constexpr char16_t kEventIntervalSecondsValue[] = u"PrinterEventIntervalSeconds";
inline constexpr char16_t kEventsPerPassValue[] = u"PrinterEventsPerPass";
inline constexpr char16_t kForecastEventsValue[] = u"SupplyForecastEvents";

// Ranges of the numeric settings; a value outside is the default.
inline constexpr uint32_t kMinSilenceSeconds = 60;
inline constexpr uint32_t kMaxSilenceSeconds = 86400;
inline constexpr uint32_t kMinEventIntervalSeconds = 0;
inline constexpr uint32_t kMaxEventIntervalSeconds = 86400;
inline constexpr uint32_t kMinEventsPerPass = 1;
inline constexpr uint32_t kMaxEventsPerPass = 100;

struct PrinterEventSettings {
  // Each kind on its own. A kind that is off is never written and ends
  // nothing: the printer's last written condition stands.
  bool faultEvents = true;
  bool warningEvents = true;
  bool silenceEvents = true;  // the silence and the answer after it
  uint32_t silenceSeconds = 300;
  // At most one condition event per printer in this long.
  uint32_t eventIntervalSeconds = 600;
  // Condition and forecast events per pass; the rest wait for the next
  // passes.
  uint32_t eventsPerPass = 10;
  // A supply forecast to run out within forecastDays is written once, and
  // again only after a refill.
  bool forecastEvents = true;
  uint32_t forecastDays = kDefaultForecastHorizonDays;
};

// The settings from the service's Parameters key, read afresh. The key
// counts only when no one but the administrators and the system can change
// it; a value of another type or size, or out of its range, is its default.
PrinterEventSettings ReadPrinterEventSettings(Registry& registry);

// What else is known of a printer when one of its events is written; each
// empty when unknown. The pass's caller fills it when an event is due.
struct PrinterEventDetails {
  std::u16string port;
  std::u16string address;
  std::u16string serial;
  // The worst supply in words; when empty, the record's own words are used.
  std::u16string worstSupply;
};

// What the service's stored details (common/printer_details.h) add to a
// printer's events: its serial number (the USB device ID's when the printer
// gave none) and its worst supply with its level, the one with the least
// left (for a waste box the least space left) among those whose level is a
// number: "worst supply Black Cartridge CF410A 8 %". Port and address are
// the spooler's and are left as they are.
void AddStoredDetails(const qv::PrinterDetails& stored, PrinterEventDetails& details);

// One supply's forecast as a pass gave it, for its event.
struct SupplyOutlook {
  // Who the supply is (its index, type, colour and kind), compared only.
  std::string supply;
  std::u16string description;  // the printer's, its part number in it
  SupplyForecast forecast;
  // The time of the first sample the forecast rests on: it moves on at a
  // refill (or when the history starts again), which allows the next event.
  uint64_t basisStart = 0;
};

// The outlooks of a printer's history, each supply's with the description
// its details give (by the supply's place in their list).
std::vector<SupplyOutlook> SupplyOutlooks(const PrinterHistory& history,
                                          const qv::PrinterDetails& details);

// The days left and the basis of a known forecast in words: "about 5 days",
// "less than a day"; "from 9 days of history, 14 samples, use per page".
std::u16string ForecastDaysWords(const SupplyForecast& forecast);
std::u16string ForecastBasisWords(const SupplyForecast& forecast);

// A printer whose record a pass stored, with that record.
struct PrinterSeen {
  std::u16string printerName;
  uint8_t record[kStatusRecordSize] = {};
  // The record is the printer's simulated one: it raises no event.
  bool simulated = false;
  // From this pass's read of the printer's details; empty outlooks when the
  // pass took no levels (the last ones given then stand).
  std::u16string location;
  std::vector<SupplyOutlook> outlooks;
};

// Text from a printer or its record made fit for an insertion string:
// control characters, line and paragraph separators, direction marks and
// controls, the byte-order mark and lone surrogates written as \uNNNN; a
// "%" before a digit or another "%" written as the full-width percent sign,
// so that the event viewer expands nothing in it ("%1", "%%1"); cut to maxUnits code units (never
// inside an escape or a surrogate pair), ending with an ellipsis when cut.
std::u16string EventInsertionText(std::u16string_view text, size_t maxUnits);

// The condition in words and what explains it, from a stored record: for a
// record in our readers' layout the worst supply with its level (or
// details.worstSupply), the alert's text and the code; for any other
// record its code.
std::u16string ConditionWords(ConditionClass condition, const uint8_t* record);
std::u16string ConditionExplanation(const uint8_t* record, std::u16string_view worstSupply);

class PrinterEvents {
 public:
  using Strings = std::array<std::u16string, kPrinterEventStrings>;
  // Writes one event with its strings in order (the summary event uses
  // only the first).
  using WriteEvent =
      std::function<void(uint16_t type, uint32_t eventId, const Strings& strings, size_t count)>;
  // Asked only when an event of the printer is about to be written.
  using LookUpDetails = std::function<PrinterEventDetails(const std::u16string& printerName)>;

  PrinterEvents(WriteEvent write, LookUpDetails lookUp)
      : m_write(std::move(write)), m_lookUp(std::move(lookUp)) {}

  // After a pass: seen holds the printers it stored, nowMs is a count of
  // milliseconds that never goes back (GetTickCount64).
  void AfterPass(const std::vector<PrinterSeen>& seen, uint64_t nowMs,
                 const PrinterEventSettings& settings);

  size_t TrackedPrinters() const { return m_printers.size(); }
  // Condition events that wait for later passes because of the per-pass
  // bound.
  size_t Waiting() const { return m_waiting; }

 private:
  struct Condition {
    ConditionClass cls = ConditionClass::kNormal;
    uint8_t code = 0;  // told apart for faults and warnings only
    bool operator==(const Condition& other) const;
    bool operator!=(const Condition& other) const { return !(*this == other); }
  };
  struct PrinterState {
    Condition observed;
    Condition written;  // normal until a first event: a start writes what is not normal
    bool anyWritten = false;
    uint64_t lastWriteMs = 0;
    bool failing = false;  // reads fail since failingSinceMs
    uint64_t failingSinceMs = 0;
    uint8_t record[kStatusRecordSize] = {};
    uint64_t lastSeenMs = 0;
    // Since when an event is due and held by the per-pass bound; 0 when none.
    uint64_t deferredSinceMs = 0;
    uint64_t order = 0;  // the pass's order, for ties
    // Each supply's forecast event, at most kMaxHistorySupplies.
    std::u16string location;
    struct Forecast {
      SupplyOutlook outlook;
      bool written = false;  // since the basis started
      uint64_t deferredSinceMs = 0;
    };
    std::vector<Forecast> forecasts;
  };

  Condition Target(const PrinterState& state, const PrinterEventSettings& settings) const;
  void Write(const std::u16string& name, PrinterState& state, const Condition& target,
             uint64_t nowMs);
  void WriteForecast(const std::u16string& name, PrinterState& state,
                     PrinterState::Forecast& forecast);
  static void TakeOutlooks(PrinterState& state, const std::vector<SupplyOutlook>& outlooks);

  WriteEvent m_write;
  LookUpDetails m_lookUp;
  std::unordered_map<std::u16string, PrinterState> m_printers;
  size_t m_waiting = 0;
  // The summary is written once for each backlog, when it forms.
  bool m_summaryWritten = false;
};

}  // namespace qv
