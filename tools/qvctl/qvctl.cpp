#include "tools/qvctl/qvctl.h"

#include <cstdio>
#include <cstring>
#include <optional>
#include <span>
#include <string>

#include "common/community_name_wire.h"
#include "common/pass_pacing.h"
#include "common/printer_details.h"
#include "common/reader_module_contract.h"
#include "common/registry_paths.h"
#include "common/service_health_layout.h"
#include "common/status_record_layout.h"
#include "common/supply_forecast.h"
#include "common/supply_history.h"
#include "common/text.h"
#include "common/utc_time.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/ordinal_case.h"
#include "platform/registry.h"
#include "platform/service_manager.h"
#include "platform/spooler.h"
#include "shared/model_match.h"
#include "shared/queue_command.h"
#include "shared/service_health_record.h"
#include "tools/qvctl/details_view.h"
#include "tools/qvctl/forecast_view.h"
#include "tools/qvctl/json_writer.h"
#include "tools/qvctl/record_view.h"

namespace qv {
namespace {

constexpr char kUsage[] =
    "Usage: qvctl COMMAND [ARGS]\n"
    "\n"
    "  status [--json]        the service's state and health, and one line per printer\n"
    "  status PRINTER         everything known of one printer, each supply's forecast\n"
    "                         and its history as a chart (add --ascii: in plain ASCII)\n"
    "  forecast [--csv]       the order list: every supply of every printer, soonest first\n"
    "  community NAME         send the SNMP community name to the running service\n"
    "  community --default    remove the stored name: the built-in default applies again\n"
    "  control CODE           send one user-defined control code (128 to 255)\n"
    "  queue NAME [TEXT]      post a command into the service's message queue\n"
    "  watch PRINTER          ask the service to watch a printer for one pass\n"
    "  --help, /?             this text\n"
    "\n"
    "Queue commands (NAME, any letter case):\n"
    "  NoAutoRun PROGRAM      remove the program's start-up entries from the machine's Run keys\n"
    "  AutoRun                no effect beyond its removal from the queue\n"
    "  Quit                   end the queue worker until the service starts again (needs --force)\n"
    "  TLWProcId              left in the queue for the user-interface program\n"
    "  any other name         removed from the queue unread\n";

// REG_DWORD under the service's Parameters key: the days ahead within which
// a supply's forecast is a warning (the soonest shows in "qvctl status").

// The registry's longest value name, with its terminator.
constexpr uint32_t kMaxValueNameChars = 16384;

// Columns of the status table, in display cells.
constexpr size_t kPrinterColumn = 32;
constexpr size_t kPortColumn = 24;
constexpr size_t kCodeColumn = 6;
constexpr size_t kMeaningColumn = 26;
constexpr size_t kWatchingColumn = 8;

// The cells a terminal gives one character: none for combining marks and
// other zero-width characters, two for East Asian wide and full-width
// forms, one otherwise.
size_t CellsOf(char32_t c) {
  if ((c >= 0x0300 && c <= 0x036F) || (c >= 0x0483 && c <= 0x0489) ||
      (c >= 0x0591 && c <= 0x05BD) || (c >= 0x1AB0 && c <= 0x1AFF) ||
      (c >= 0x1DC0 && c <= 0x1DFF) || (c >= 0x200B && c <= 0x200F) ||
      (c >= 0x20D0 && c <= 0x20FF) || (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xFE20 && c <= 0xFE2F))
    return 0;
  if ((c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) ||
      (c >= 0x3041 && c <= 0x33FF) || (c >= 0x3400 && c <= 0x4DBF) ||
      (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
      (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
      (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
      (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1F64F) ||
      (c >= 0x1F900 && c <= 0x1F9FF) || (c >= 0x20000 && c <= 0x3FFFD))
    return 2;
  // Control characters would count as one cell here too, which is why Column measures text only
  // after VisibleText has replaced them.
  return 1;
}

}  // namespace

// Adds up the cells of the code points, not of the UTF-16 units, so a character outside the basic
// plane is looked up once by its full value.
size_t DisplayWidth(std::u16string_view text) {
  size_t cells = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      // For example 0xD83D 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, which CellsOf
      // counts as two cells. Looking up the halves one by one would miss the ranges above 0xFFFF.
      // An unpaired half skips this branch and is looked up as it stands.
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    }
    cells += CellsOf(c);
  }
  return cells;
}

// True for characters that would act on the terminal or vanish instead of showing: control
// characters, the line and paragraph separators, and the marks that change text direction. A
// direction override in a printer name could otherwise reorder the rest of its table row.
bool IsShownEscaped(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 ||
         (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x200E ||
         c == 0x200F || c == 0x061C;
}

std::u16string VisibleText(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size());
  // The longest code is a backslash, a u and four digits, seven chars with the terminator, so the
  // buffer has room to spare. The formatted text is plain ASCII, which makes the unit-by-unit
  // widening exact.
  auto escape = [&out](const char* format, unsigned value) {
    char code[12];
    std::snprintf(code, sizeof code, format, value);
    for (const char* c = code; *c != 0; ++c) out.push_back(static_cast<char16_t>(*c));
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    const bool high = c >= 0xD800 && c <= 0xDBFF;
    const bool low = c >= 0xDC00 && c <= 0xDFFF;
    // Whole pairs are tested first, because the later branch escapes any surrogate it meets. The
    // pair skips the escape test, which loses nothing: the characters IsShownEscaped names all lie
    // below 0x10000.
    if (high && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      out.push_back(c);
      out.push_back(text[++i]);  // a whole pair
    } else if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
      // Two digits are enough here, as this branch only takes values up to 0x9F. It has to come
      // before the next branch, whose test is true for the same characters and would write them
      // with four digits.
      escape("\\x%02X", c);
    } else if (IsShownEscaped(c) || high || low) {
      escape("\\u%04X", c);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

namespace {

// Text from the registry or the spooler, in UTF-8 and made visible.
std::string Shown(std::u16string_view text) { return WideToUtf8(VisibleText(text)); }

// text made visible, in UTF-8, padded with spaces to cells display cells
// (never cut).
std::string Column(std::u16string_view text, size_t cells) {
  // The width is taken from the escaped text, not from the input: a single U+202E is printed as
  // six characters and must count as six cells. The padding is added to the UTF-8 form, where a
  // byte count would be wrong for non-ASCII names.
  const std::u16string shown = VisibleText(text);
  std::string out = WideToUtf8(shown);
  const size_t width = DisplayWidth(shown);
  if (width < cells) out.append(cells - width, ' ');
  return out;
}

// Turns each byte into one UTF-16 unit, which is right for ASCII only. Text that may hold other
// characters has to stay UTF-16 or go through a real conversion.
std::u16string Widen(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// What the service's health record says (shared/service_health_record.h).
using Health = HealthRecord;

// Whether a reader module's read function is unusable, and why, in words.
std::string ModuleTrouble(const std::optional<uint32_t>& error, const std::u16string& missing,
                          std::string_view readFunction) {
  // A load error wins over the list of missing functions. Meaning looks for the words "not loaded"
  // at the start of this text, so a change of wording here has to be made there too.
  if (error && *error != 0) return "not loaded (error " + std::to_string(*error) + ")";
  // Missing functions other than the read function do not count as trouble, since the reader can
  // still be asked for a status.
  if (missing.find(Widen(std::string(readFunction))) != std::u16string::npos)
    return "loaded, but " + Shown(missing) + " missing";
  // An empty result means no known trouble. That includes a health record without a load error
  // field, where nothing can be said.
  return "";
}

// Both times are in milliseconds. The unit grows with the age and fractions are dropped: 119999 ms
// gives "119 s ago", 120000 ms gives "2 min ago", and 7200 seconds give "2 h ago".
std::string Age(uint64_t now, uint64_t then) {
  // Tested before the subtraction, which is unsigned and would wrap to a huge age if the clock had
  // been set back.
  if (then > now) return "in the future (clock changed?)";
  const uint64_t seconds = (now - then) / 1000;
  if (seconds < 120) return std::to_string(seconds) + " s ago";
  if (seconds < 7200) return std::to_string(seconds / 60) + " min ago";
  return std::to_string(seconds / 3600) + " h ago";
}

const char* StateName(uint32_t state) {
  switch (state) {
    case kServiceStopped: return "stopped";
    case kServiceStartPending: return "start pending";
    case kServiceStopPending: return "stop pending";
    case kServiceRunning: return "running";
    default: return "unknown";
  }
}

// Names the four codes that have a constant here; any other value is taken as one the reader
// itself delivered.
const char* CodeName(uint8_t code) {
  // (The codes' own names; see Meaning for what the health adds.)
  switch (code) {
    case StatusPaused: return "StatusPaused";
    case StatusOffline: return "StatusOffline";
    case StatusNetworkReadFailed: return "StatusNetworkReadFailed";
    case StatusUsbReadFailed: return "StatusUsbReadFailed";
    default: return "from the reader";
  }
}

class Tool {
 public:
  Tool(Registry& registry, ServiceManager& services, Spooler& spooler, Console& console,
       Clock& clock)
      : m_registry(registry),
        m_services(services),
        m_spooler(spooler),
        m_console(console),
        m_clock(clock) {}

  void Print(const std::string& text) { m_console.WriteStdout(text.data(), text.size()); }
  // Returns the code it was given, so that a command can report and leave in one statement. The
  // message goes to standard output like the normal text, and the exit code is what tells a script
  // of the failure.
  int Fail(int code, const std::string& message) {
    Print("qvctl: " + message + "\n");
    return code;
  }

  // The service's current state. Fails with kErrorServiceDoesNotExist when
  // it is not installed, or with what the manager said; *state is set only
  // on success.
  [[nodiscard]] Status QueryState(uint32_t* state) {
    // Asks only for the rights to connect and to query, so the state can be read by a user who may
    // not control the service.
    ScopedScHandle manager(m_services);
    Status s = m_services.OpenManager(kScManagerConnect, manager.put());
    if (s != kSuccess) return s;
    ScopedScHandle service(m_services);
    s = m_services.OpenService(manager.get(), kServiceName, kServiceQueryStatus, service.put());
    if (s != kSuccess) return s;
    ServiceStatus status;
    s = m_services.QueryServiceStatus(service.get(), &status);
    if (s != kSuccess) return s;
    *state = status.currentState;
    return kSuccess;
  }

  // Refuses unless the service runs; otherwise sends every code in order.
  int SendControls(const std::vector<uint32_t>& codes) {
    // The running state is checked once, before the first code, so a stopped service gets a clear
    // message instead of a refused code.
    ScopedScHandle manager(m_services);
    Status s = m_services.OpenManager(kScManagerConnect, manager.put());
    if (s != kSuccess)
      return Fail(kQvctlNotReady,
                  "cannot open the service manager (error " + std::to_string(s) + ")");
    ScopedScHandle service(m_services);
    s = m_services.OpenService(manager.get(), kServiceName,
                               kServiceQueryStatus | kServiceUserDefinedControl, service.put());
    if (s == kErrorServiceDoesNotExist)
      return Fail(kQvctlNotReady, "the service qvNADB is not installed");
    if (s != kSuccess)
      return Fail(kQvctlNotReady,
                  "cannot open the service qvNADB (error " + std::to_string(s) + ")");
    ServiceStatus status;
    s = m_services.QueryServiceStatus(service.get(), &status);
    if (s != kSuccess || status.currentState != kServiceRunning)
      return Fail(kQvctlNotReady, "the service qvNADB is not running");
    // The first refusal ends the loop. Codes sent before it have already reached the service and
    // are not taken back, so a community name can end up sent in part.
    for (uint32_t code : codes) {
      s = m_services.ControlService(service.get(), code, &status);
      if (s != kSuccess)
        return Fail(kQvctlFailed, "control code " + std::to_string(code) + " was refused (error " +
                                      std::to_string(s) + ")");
    }
    return kQvctlOk;
  }

  Health ReadHealth() { return ReadHealthRecord(m_registry, m_clock); }

  void ShowHealth(const Health& h, bool running) {
    if (!h.present) {
      Print("Health: no record yet (the service writes it after each pass)\n");
      return;
    }
    if (!h.consistent)
      Print("  WARNING: the service kept writing the record while it was read; shown as read\n");
    const uint64_t now = m_clock.GetUtcMilliseconds();
    std::string line = "Version " + (h.version.empty() ? "?" : Shown(h.version));
    if (h.started) line += ", started " + WideToUtf8(FormatUtcTime(*h.started)) + " (UTC)";
    Print(line + "\n");
    if (!h.lastPass) {
      Print("Last pass: none recorded\n");
    } else {
      line = "Last pass: " + Age(now, *h.lastPass);
      if (h.lastPassMs) line += ", took " + std::to_string(*h.lastPassMs) + " ms";
      if (h.enumerated && h.supported && h.stored)
        line += " (" + std::to_string(*h.enumerated) + " printers, " +
                std::to_string(*h.supported) + " supported, " + std::to_string(*h.stored) +
                " stored" +
                (h.notReached && *h.notReached != 0
                     ? ", " + std::to_string(*h.notReached) + " not reached"
                     : std::string()) +
                ")";
      Print(line + "\n");
      if (h.notReached && *h.notReached != 0)
        Print("  WARNING: the last pass ran out of time or was stopped before " +
              std::to_string(*h.notReached) +
              " printers; they kept their records and come first in the next pass\n");
      const uint64_t stale = uint64_t{kHealthStaleIntervals} * kPassIntervalMs;
      if (running && now > *h.lastPass && now - *h.lastPass > stale)
        Print("  WARNING: the last pass is older than " + std::to_string(stale / 1000) +
              " s (three intervals): the service is not making passes\n");
      if (h.lastPassMs && *h.lastPassMs >= kPassBudgetMs)
        Print("  WARNING: the last pass took " + std::to_string(*h.lastPassMs) +
              " ms, over the budget of " + std::to_string(kPassBudgetMs) +
              " ms: passes overrun their interval\n");
    }
    auto module = [&](const std::string& name, const std::optional<uint32_t>& error,
                      const std::u16string& missing, const std::u16string& refused) {
      std::string out = name + ": ";
      if (!refused.empty()) return out + "refused, " + Shown(refused);
      if (!error) return out + "?";
      if (*error != 0) return out + "not loaded (error " + std::to_string(*error) + ")";
      if (!missing.empty()) return out + "loaded, missing " + Shown(missing);
      return out + "loaded";
    };
    Print("Reader modules: " +
          module(WideToUtf8(kNetModuleName), h.netError, h.netMissing, h.netRefused) + "; " +
          module(WideToUtf8(kUsbModuleName), h.usbError, h.usbMissing, h.usbRefused) + "\n");
    if (!h.batchRefused.empty())
      Print("Clean-up batch qvksmDel1.bat: refused, " + Shown(h.batchRefused) + "\n");
    if (!h.programUnsafe.empty())
      Print("Service program: NOT SAFE, " + Shown(h.programUnsafe) + "\n");
    if (!h.worker) {
      Print("Queue worker: ?\n");
    } else {
      line = std::string("Queue worker: ") + (*h.worker != 0 ? "running" : "not running");
      line += h.lastCommand ? ", last command " + Age(now, *h.lastCommand) : ", no command yet";
      Print(line + "\n");
    }
    const std::string community = WideToUtf8(h.community);
    Print("Community name: " +
          (community == "stored"    ? std::string("the stored one")
           : community == "default" ? std::string("the built-in default")
                                    : std::string("?")) +
          "\n");
  }

  // The code's meaning, or the cause when the health says the reader could
  // not be asked at all.
  std::string Meaning(uint8_t code, const Health& h) {
    // Only the two read-failed codes can be explained by a reader module, each by its own one. For
    // other codes the text stays empty and the code's name is used.
    std::string trouble;
    if (code == StatusNetworkReadFailed)
      trouble = ModuleTrouble(h.netError, h.netMissing, kNetworkReadStatusExport);
    if (code == StatusUsbReadFailed)
      trouble = ModuleTrouble(h.usbError, h.usbMissing, kUsbReadStatusDirExport);
    // The long explanation is cut down to a fixed phrase that fits the 26 cells of the Meaning
    // column; the longer phrase has 24 characters. The error number and the missing names appear
    // in the health lines above the table.
    if (!trouble.empty())
      return trouble.rfind("not loaded", 0) == 0 ? "reader module not loaded"
                                                 : "reader function missing";
    return CodeName(code);
  }

  // One value of the status database, as both views show it.
  struct StoredValue {
    std::u16string name;
    uint32_t type = kRegNone;
    uint32_t size = 0;  // the data's, also when it is larger than a record
    uint8_t record[kStatusRecordSize] = {};  // the record, when problem is empty
    std::string problem;  // empty: a REG_BINARY record of its size; else why not
  };

  int ShowStatus() {
    uint32_t state = 0;
    const Status error = QueryState(&state);
    if (error == kSuccess) {
      Print(std::string("Service qvNADB: ") + StateName(state) + "\n");
    } else if (error == kErrorServiceDoesNotExist) {
      Print("Service qvNADB: not installed\n");
    } else {
      Print("Service qvNADB: unknown (error " + std::to_string(error) + ")\n");
    }
    const Health health = ReadHealth();
    ShowHealth(health, error == kSuccess && state == kServiceRunning);

    std::vector<PrinterInfo> printers;
    // Without the list every port shows as unknown.
    (void)m_spooler.EnumPrinters(kPrinterEnumLocal | kPrinterEnumConnections, &printers);

    const uint32_t horizon = ForecastHorizonDays();
    bool header = false;
    const auto printHeader = [&] {
      if (header) return;
      Print(Column(u"Printer", kPrinterColumn) + " " + Column(u"Port", kPortColumn) + " " +
            Column(u"Code", kCodeColumn) + " " + Column(u"Meaning", kMeaningColumn) + " " +
            Column(u"Watching", kWatchingColumn) + " Condition\n");
      header = true;
    };
    const Status listed = ForEachStoredValue([&](const StoredValue& v) {
      printHeader();
      std::u16string port = u"?";
      for (const auto& p : printers)
        if (p.printerName == v.name) port = p.portName;
      const RowWords words = Row(v, health);
      std::string condition = words.condition;
      if (v.problem.empty()) {
        const StoredHistory history = ReadHistory(v.name);
        const std::string soonest =
            history.found ? SoonestForecastText(history.history, horizon) : std::string();
        if (!soonest.empty()) condition += (condition.empty() ? "" : "; ") + soonest;
        if (!history.problem.empty())
          condition += (condition.empty() ? "(" : " (") + history.problem + ")";
      }
      if (Simulated(v.name)) condition = "(simulated) " + condition;
      const std::string line = Column(v.name, kPrinterColumn) + " " + Column(port, kPortColumn) +
                               " " + Column(Widen(words.code), kCodeColumn) + " " +
                               Column(Widen(words.meaning), kMeaningColumn) + " " +
                               Column(Widen(Watching(v.name)), kWatchingColumn) + " " + condition;
      // No trailing blanks when there is no condition to say.
      Print(line.substr(0, line.find_last_not_of(' ') + 1) + "\n");
    });
    if (listed == kErrorFileNotFound) {
      Print("No status database yet.\n");
      return kQvctlOk;
    }
    if (listed != kSuccess)
      return Fail(kQvctlFailed, "the status database could not be listed further (error " +
                                    std::to_string(listed) + ")");
    printHeader();  // an empty database: the table without rows
    return kQvctlOk;
  }

  // "status --json": the service's state and health and every stored
  // record decoded with the printer's details, as one JSON object (its
  // shape is in docs/qvctl.md).
  int ShowStatusJson() {
    uint32_t state = 0;
    const Status error = QueryState(&state);
    JsonWriter j;
    j.BeginObject().Break(0).Key("service").BeginObject().Key("state");
    if (error == kSuccess) {
      j.String(StateName(state));
    } else if (error == kErrorServiceDoesNotExist) {
      j.String("not installed");
    } else {
      j.String("unknown").Key("error").Number(error);
    }
    j.EndObject().Break(0).Key("health");
    const Health h = ReadHealth();
    const auto time = [&j](const std::optional<uint64_t>& value) -> JsonWriter& {
      return value ? j.String(FormatUtcTime(*value)) : j.Null();
    };
    const auto text = [&j](const std::u16string& value) -> JsonWriter& {
      return value.empty() ? j.Null() : j.String(value);
    };
    if (!h.present) {
      j.Null();
    } else {
      const uint64_t now = m_clock.GetUtcMilliseconds();
      std::vector<std::string> warnings;
      const uint64_t stale = uint64_t{kHealthStaleIntervals} * kPassIntervalMs;
      if (h.lastPass && error == kSuccess && state == kServiceRunning && now > *h.lastPass &&
          now - *h.lastPass > stale)
        warnings.push_back("passStale");
      if (h.lastPassMs && *h.lastPassMs >= kPassBudgetMs) warnings.push_back("passOverBudget");
      if (h.notReached && *h.notReached != 0) warnings.push_back("printersNotReached");
      const auto module = [&](const std::optional<uint32_t>& e, const std::u16string& missing) {
        j.BeginObject().Key("error").Number(e).Key("missing");
        text(missing).EndObject();
      };
      j.BeginObject().Key("version");
      text(h.version).Key("startTime");
      time(h.started).Key("lastPass");
      time(h.lastPass).Key("lastPassAgeMs");
      if (h.lastPass && now >= *h.lastPass) {
        j.Number(now - *h.lastPass);
      } else {
        j.Null();
      }
      j.Key("lastPassMs").Number(h.lastPassMs);
      j.Key("printersEnumerated").Number(h.enumerated);
      j.Key("printersSupported").Number(h.supported);
      j.Key("printersStored").Number(h.stored);
      j.Key("printersNotReached").Number(h.notReached);
      j.Key("netModule");
      module(h.netError, h.netMissing);
      j.Key("usbModule");
      module(h.usbError, h.usbMissing);
      j.Key("queueWorker");
      if (h.worker) {
        j.Bool(*h.worker != 0);
      } else {
        j.Null();
      }
      j.Key("queueLastCommand");
      time(h.lastCommand).Key("communityName");
      text(h.community).Key("warnings").BeginArray();
      for (const std::string& w : warnings) j.String(w);
      j.EndArray().EndObject();
    }
    j.Break(0).Key("printers").BeginArray();
    std::vector<PrinterInfo> printers;
    // Without the list every port is null.
    (void)m_spooler.EnumPrinters(kPrinterEnumLocal | kPrinterEnumConnections, &printers);
    bool any = false;
    Status listingError = ForEachStoredValue([&](const StoredValue& v) {
      any = true;
      j.Break(2).BeginObject().Key("name").String(v.name).Key("port");
      const PrinterInfo* listed = nullptr;
      for (const auto& p : printers)
        if (p.printerName == v.name) listed = &p;
      if (listed != nullptr) {
        j.String(listed->portName);
      } else {
        j.Null();
      }
      j.Key("watching").Number(WatchingFlag(v.name));
      // Where the service took a simulated record from; null for one read
      // from the printer.
      j.Key("simulated");
      if (Simulated(v.name)) {
        j.BeginObject();
        j.Key("key").String(SimulatedKey(v.name));
        j.Key("value").String(std::u16string_view(kSimPrinterStatusValue));
        j.EndObject();
      } else {
        j.Null();
      }
      j.Key("type").String(RegistryTypeName(v.type)).Key("size").Number(v.size);
      j.Key("problem");
      if (v.problem.empty()) {
        j.Null();
      } else {
        j.String(v.problem);
      }
      j.Key("record");
      if (v.problem.empty()) {
        WriteRecordJson(j, v.record, sizeof v.record, Meaning(v.record[kStatusCodeOffset], h));
      } else {
        j.Null();
      }
      const StoredDetails d = ReadDetails(v.name);
      const RowWords words = Row(v, h, &d);
      j.Key("condition");
      if (words.condition.empty()) {
        j.Null();
      } else {
        j.String(words.condition);
      }
      j.Key("details");
      if (d.found) {
        WriteDetailsJson(j, d.details);
      } else {
        j.Null();
      }
      j.Key("detailsProblem");
      if (d.problem.empty()) {
        j.Null();
      } else {
        j.String(d.problem);
      }
      const StoredHistory history = ReadHistory(v.name);
      j.Key("history");
      if (history.found) {
        size_t samples = 0;
        for (const SupplyHistory& supply : history.history.supplies)
          samples += supply.samples.size();
        j.BeginObject().Key("supplies").Number(history.history.supplies.size());
        j.Key("samples").Number(samples);
        j.Key("lastSeen").String(FormatUtcTime(history.history.lastSeen)).EndObject();
      } else {
        j.Null();
      }
      j.Key("historyProblem");
      if (history.problem.empty()) {
        j.Null();
      } else {
        j.String(history.problem);
      }
      j.Key("forecasts").BeginArray();
      if (history.found)
        for (const SupplyHistory& supply : history.history.supplies) {
          j.Break(6);
          WriteForecastJson(j, supply, ForecastSupply(supply));
        }
      if (history.found && !history.history.supplies.empty()) j.Break(4);
      j.EndArray();
      j.EndObject();
    });
    if (any) j.Break(0);
    j.EndArray();
    if (listingError == kErrorFileNotFound) listingError = kSuccess;  // no database yet
    if (listingError != kSuccess) j.Break(0).Key("listingError").Number(listingError);
    j.Break(0).EndObject();
    Print(j.Text() + "\n");
    return listingError != kSuccess ? kQvctlFailed : kQvctlOk;
  }

  // A printer's stored details, as the service wrote them.
  struct StoredDetails {
    bool found = false;
    std::string problem;  // a value that cannot be read, and why; empty otherwise
    PrinterDetails details;
  };

  StoredDetails ReadDetails(const std::u16string& printer) {
    StoredDetails out;
    // A name holding a NUL cannot be asked for by name: it would ask for
    // another printer's.
    if (printer.find(u'\0') != std::u16string::npos) return out;
    ScopedKey key(m_registry);
    if (m_registry.OpenKey(HkeyLocalMachine(), kDetailsPath, kKeyRead, key.put()) != kSuccess)
      return out;
    m_blob.resize(kMaxDetailsSize);
    uint32_t type = kRegNone;
    uint32_t size = static_cast<uint32_t>(m_blob.size());
    const Status s = m_registry.QueryValue(key.get(), printer.c_str(), &type, m_blob.data(), &size);
    if (s == kErrorFileNotFound) return out;
    if (s == kErrorMoreData) {
      out.problem = "details unreadable: larger than " + std::to_string(kMaxDetailsSize) + " bytes";
    } else if (s != kSuccess) {
      out.problem = "details unreadable: error " + std::to_string(s);
    } else if (type != kRegBinary) {
      out.problem = "details unreadable: unexpected type (" + RegistryTypeName(type) + ", " +
                    std::to_string(size) + " bytes)";
    } else if (const DetailsError e =
                   DecodeDetails(std::span<const uint8_t>(m_blob.data(), size), out.details);
               e != DetailsError::kNone) {
      out.problem = std::string("details unreadable: ") + DetailsErrorWords(e);
    } else {
      out.found = true;
    }
    return out;
  }

  // A printer's stored supply history, as the service wrote it.
  struct StoredHistory {
    bool found = false;
    std::string problem;  // a value that cannot be read, and why; empty otherwise
    PrinterHistory history;
  };

  StoredHistory ReadHistory(const std::u16string& printer) {
    StoredHistory out;
    // As for the details: a name holding a NUL would ask for another's.
    if (printer.find(u'\0') != std::u16string::npos) return out;
    ScopedKey key(m_registry);
    if (m_registry.OpenKey(HkeyLocalMachine(), kHistoryPath, kKeyRead, key.put()) != kSuccess)
      return out;
    m_blob.resize(kMaxSupplyHistorySize);
    uint32_t type = kRegNone;
    uint32_t size = static_cast<uint32_t>(m_blob.size());
    const Status s = m_registry.QueryValue(key.get(), printer.c_str(), &type, m_blob.data(), &size);
    if (s == kErrorFileNotFound) return out;
    if (s == kErrorMoreData) {
      out.problem =
          "history unreadable: larger than " + std::to_string(kMaxSupplyHistorySize) + " bytes";
    } else if (s != kSuccess) {
      out.problem = "history unreadable: error " + std::to_string(s);
    } else if (type != kRegBinary) {
      out.problem = "history unreadable: unexpected type (" + RegistryTypeName(type) + ", " +
                    std::to_string(size) + " bytes)";
    } else if (const HistoryError e =
                   DecodeSupplyHistory(std::span<const uint8_t>(m_blob.data(), size), out.history);
               e != HistoryError::kNone) {
      out.problem = std::string("history unreadable: ") + HistoryErrorWords(e);
    } else {
      out.found = true;
    }
    return out;
  }

  static const char* HistoryErrorWords(HistoryError e) {
    switch (e) {
      case HistoryError::kTooLarge: return "larger than the bound";
      case HistoryError::kNotHistory: return "not a history blob";
      case HistoryError::kVersion: return "a version this qvctl does not know";
      case HistoryError::kTruncated: return "cut short";
      case HistoryError::kBadField: return "a field of the wrong size or value";
      case HistoryError::kOverBound: return "a text or list past its bound";
      case HistoryError::kOutOfOrder: return "times out of order";
      default: return "damaged";
    }
  }

  // The service's "SupplyForecastDays", as the service reads it: the
  // default when it is not set or not a DWORD in bounds.
  uint32_t ForecastHorizonDays() {
    ScopedKey key(m_registry);
    if (m_registry.OpenKey(HkeyLocalMachine(), kServiceParametersPath, kKeyRead, key.put()) !=
        kSuccess)
      return kDefaultForecastHorizonDays;
    uint32_t value = 0, size = 0;
    if (m_registry.ReadDword(key.get(), kSupplyForecastDaysValue, &value, &size) != kSuccess ||
        size != sizeof value || value < kMinForecastHorizonDays || value > kMaxForecastHorizonDays)
      return kDefaultForecastHorizonDays;
    return value;
  }

  // "forecast": every supply with a history, across the printers of the
  // status database, soonest first.
  int ShowForecasts(bool csv) {
    std::vector<OrderRow> rows;
    std::vector<std::string> problems;
    const Status listed = ForEachStoredValue([&](const StoredValue& v) {
      const StoredHistory history = ReadHistory(v.name);
      if (!history.problem.empty()) problems.push_back(Shown(v.name) + ": " + history.problem);
      if (!history.found) return;
      const StoredDetails d = ReadDetails(v.name);
      for (const SupplyHistory& supply : history.history.supplies) {
        OrderRow row;
        row.printer = Shown(v.name);
        row.location = d.found ? PrintableText(d.details.location) : std::string();
        row.supply = ForecastSupplyLabel(supply);
        row.description = PrintableText(supply.kind);
        row.forecast = ForecastSupply(supply);
        rows.push_back(std::move(row));
      }
    });
    if (listed != kSuccess && listed != kErrorFileNotFound)
      return Fail(kQvctlFailed,
                  "the status database could not be listed (error " + std::to_string(listed) + ")");
    SortOrderRows(rows);
    Print(csv ? OrderListCsv(rows) : OrderListText(rows));
    // In CSV the problems would be rows of no column: said apart, after it.
    if (!csv)
      for (const std::string& p : problems) Print("  " + p + "\n");
    return kQvctlOk;
  }

  static const char* DetailsErrorWords(DetailsError e) {
    switch (e) {
      case DetailsError::kTooLarge: return "larger than the bound";
      case DetailsError::kNotDetails: return "not a details blob";
      case DetailsError::kVersion: return "a version this qvctl does not know";
      case DetailsError::kTruncated: return "cut short";
      case DetailsError::kBadField: return "a field of the wrong size or value";
      case DetailsError::kOverBound: return "a text or list past its bound";
      default: return "damaged";
    }
  }

  // What the one line of a stored value says.
  struct RowWords {
    std::string code = "-";
    std::string meaning;
    std::string condition;  // printable; empty when there is nothing to say
  };

  RowWords Row(const StoredValue& v, const Health& health, const StoredDetails* known = nullptr) {
    RowWords w;
    w.meaning = v.problem;
    if (!v.problem.empty()) return w;
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%02X", v.record[kStatusCodeOffset]);
    w.code = hex;
    w.meaning = Meaning(v.record[kStatusCodeOffset], health);
    std::vector<std::string> unused;
    (void)DescribeReaderRecord(v.record, sizeof v.record, &w.meaning, &unused);  // false: not ours
    const StoredDetails read = known != nullptr ? StoredDetails{} : ReadDetails(v.name);
    const StoredDetails& d = known != nullptr ? *known : read;
    w.condition = WorstCondition(d.found ? &d.details : nullptr, v.record, sizeof v.record);
    if (!d.problem.empty()) w.condition += (w.condition.empty() ? "(" : " (") + d.problem + ")";
    return w;
  }

  // "status PRINTER": everything known of one printer, port and serial
  // number first, then its details, then its record as the table of old
  // described it.
  int ShowPrinter(const std::u16string& wanted, bool ascii) {
    std::optional<StoredValue> found;
    const Status listed = ForEachStoredValue([&](const StoredValue& v) {
      // The exact name first; else as the registry matches names.
      if (v.name == wanted || (!found && EqualOrdinalIgnoreCase(v.name, wanted))) found = v;
    });
    if (!found) {
      if (listed != kSuccess && listed != kErrorFileNotFound)
        return Fail(kQvctlFailed, "the status database could not be listed (error " +
                                      std::to_string(listed) + ")");
      return Fail(kQvctlUsage, "no printer named \"" + Shown(wanted) + "\" in the status database");
    }
    const StoredValue& v = *found;
    const Health health = ReadHealth();
    std::vector<PrinterInfo> printers;
    // Without the list the port shows as unknown.
    (void)m_spooler.EnumPrinters(kPrinterEnumLocal | kPrinterEnumConnections, &printers);
    std::u16string port = u"? (not listed by the spooler)";
    for (const auto& p : printers)
      if (p.printerName == v.name) port = p.portName;
    const StoredDetails d = ReadDetails(v.name);
    const RowWords words = Row(v, health, &d);

    Print("Printer: " + Shown(v.name) + "\n");
    Print("Port: " + Shown(port) + "\n");
    if (d.found)
      Print("Serial number: " +
            (d.details.serialNumber.empty() ? std::string("not given")
                                            : PrintableText(d.details.serialNumber)) +
            "\n");
    Print("Code: " + words.code + " " + words.meaning + "\n");
    if (!words.condition.empty()) Print("Condition: " + words.condition + "\n");
    Print("Watching: " + Watching(v.name) + "\n");
    if (Simulated(v.name))
      Print("Simulated: the record is " + Shown(SimulatedSource(v.name)) +
            ", not read from the printer\n");
    if (d.found) {
      for (const std::string& line : DescribeDetails(d.details)) Print(line + "\n");
    } else if (!d.problem.empty()) {
      Print("Details: " + d.problem + "\n");
    } else {
      Print("Details: none stored (its reader module gives none, or it was not read yet)\n");
    }
    const StoredHistory history = ReadHistory(v.name);
    if (!history.problem.empty()) {
      Print("Forecasts: " + history.problem + "\n");
    } else if (!history.found || history.history.supplies.empty()) {
      Print("Forecasts: no supply history stored (its reader gives no levels, or none yet)\n");
    } else {
      const bool unicode = !ascii && m_console.StdoutIsUtf8Console();
      Print("Forecasts:\n");
      for (const SupplyHistory& supply : history.history.supplies) {
        Print("    " + ForecastLine(supply, ForecastSupply(supply)) + "\n");
        Print("        [" + LevelChart(supply, unicode) + "]\n");
      }
    }
    std::string meaning = words.meaning;
    std::vector<std::string> lines;
    if (v.problem.empty() && DescribeReaderRecord(v.record, sizeof v.record, &meaning, &lines)) {
      Print("Record:\n");
      for (const std::string& line : lines) Print("    " + line + "\n");
    }
    return kQvctlOk;
  }

  // Calls show(value) for every value of the status database in turn, also
  // for one that is no record. kSuccess when all were listed,
  // kErrorFileNotFound when there is no database (or it cannot be opened),
  // else the error that ended the listing part-way.
  template <typename Show>
  Status ForEachStoredValue(Show show) {
    ScopedKey db(m_registry);
    if (m_registry.OpenKey(HkeyLocalMachine(), kStatusDatabasePath, kKeyRead, db.put()) !=
        kSuccess)
      return kErrorFileNotFound;
    for (uint32_t index = 0;; ++index) {
      char16_t name[kMaxValueNameChars];
      uint32_t nameChars = kMaxValueNameChars;
      StoredValue v;
      uint32_t size = sizeof v.record;
      const Status s =
          m_registry.EnumValue(db.get(), index, name, &nameChars, &v.type, v.record, &size);
      if (s == kErrorNoMoreItems) return kSuccess;
      // Data larger than a record still gives the name, the type and the
      // size.
      const bool tooLarge = s == kErrorMoreData && nameChars < kMaxValueNameChars;
      // Every later index would fail alike (the key deleted meanwhile).
      if (s != kSuccess && !tooLarge) return s;
      v.name.assign(name, nameChars);
      v.size = size;
      if (v.type != kRegBinary) {
        v.problem = "unexpected type (" + RegistryTypeName(v.type) + ", " + std::to_string(size) +
                    " bytes)";
      } else if (tooLarge || size != kStatusRecordSize) {
        v.problem = "unexpected size (" + std::to_string(size) + " bytes)";
      }
      if (!v.problem.empty()) std::memset(v.record, 0, sizeof v.record);
      show(static_cast<const StoredValue&>(v));
    }
  }

  // The printer's "Watching" flag; none when there is no flag of four bytes.
  std::optional<uint32_t> WatchingFlag(const std::u16string& printer) {
    ScopedKey key(m_registry);
    if (m_registry.OpenKey(HkeyLocalMachine(), PrinterKeyPath(printer).c_str(), kKeyRead,
                           key.put()) != kSuccess)
      return std::nullopt;
    uint32_t value = 0, size = 0;
    if (m_registry.ReadDword(key.get(), kWatchingValue, &value, &size) != kSuccess ||
        size != sizeof value)
      return std::nullopt;
    return value;
  }
  std::string Watching(const std::u16string& printer) {
    const std::optional<uint32_t> flag = WatchingFlag(printer);
    return flag ? std::to_string(*flag) : "-";
  }

  // Whether the service marked the printer's stored record as simulated:
  // its "SimPrinterStatus", which users may set, not the printer's answer.
  bool Simulated(const std::u16string& printer) {
    ScopedKey key(m_registry);
    if (m_registry.OpenKey(HkeyLocalMachine(), kStatusDatabasePath, kKeyRead, key.put()) !=
        kSuccess)
      return false;
    ScopedKey marks(m_registry);
    if (m_registry.OpenKey(key.get(), kStatusDatabaseSimulatedKeyName, kKeyRead, marks.put()) !=
        kSuccess)
      return false;
    // Named as the record's value is, which is the printer's name.
    return m_registry.QueryValue(marks.get(), printer.c_str(), nullptr, nullptr, nullptr) ==
           kSuccess;
  }
  // Where a simulated record comes from, below the product key.
  static std::u16string SimulatedKey(const std::u16string& printer) {
    return u"Printers\\" + printer;
  }
  static std::u16string SimulatedSource(const std::u16string& printer) {
    return std::u16string(u"\"") + kSimPrinterStatusValue + u"\" of " + SimulatedKey(printer);
  }

  // The name is encoded completely before the service is contacted. A name that cannot be encoded
  // is a usage error, and no part of it is sent.
  int Community(const std::u16string& name) {
    std::vector<uint32_t> codes;
    if (!EncodeCommunityName(name, &codes))
      return Fail(kQvctlUsage, "a community name has at most " +
                                   std::to_string(kCommunityNameMaxChars) +
                                   " characters, each in ISO 8859-1");
    return SendControls(codes);
  }

  // Removes "CommunityName"; the service's next pass takes the default.
  int CommunityDefault() {
    ScopedKey key(m_registry);
    Status s = m_registry.OpenKey(HkeyLocalMachine(), kProductKeyPath, kKeySetValue, key.put());
    if (s == kErrorFileNotFound) {
      Print("No community name is stored: the built-in default applies.\n");
      return kQvctlOk;
    }
    if (s != kSuccess)
      return Fail(kQvctlFailed, "cannot open the product key (error " + std::to_string(s) + ")");
    s = m_registry.DeleteValue(key.get(), kCommunityNameValue);
    if (s == kErrorFileNotFound) {
      Print("No community name is stored: the built-in default applies.\n");
      return kQvctlOk;
    }
    if (s != kSuccess)
      return Fail(kQvctlFailed,
                  "cannot remove the community name (error " + std::to_string(s) + ")");
    Print(
        "The stored community name is removed: the built-in default applies from the next pass.\n");
    return kQvctlOk;
  }

  int Control(const std::u16string& text) {
    uint32_t code = 0;
    // At most three digits keep the number at 999 or below, so the sum cannot overflow before the
    // range check.
    if (text.empty() || text.size() > 3)
      return Fail(kQvctlUsage, "CODE must be a number from 128 to 255");
    for (char16_t c : text) {
      if (c < u'0' || c > u'9') return Fail(kQvctlUsage, "CODE must be a number from 128 to 255");
      // For "200" the code goes through 2, 20 and 200. A text such as "099" passes the digit test,
      // becomes 99 and is refused by the range check.
      code = code * 10 + (c - u'0');
    }
    if (code < 128 || code > 255) return Fail(kQvctlUsage, "CODE must be a number from 128 to 255");
    return SendControls({code});
  }

  // The queue is a registry key in which the value's name is the command and its data the
  // argument. Posting a name that is still waiting therefore replaces its data and does not add a
  // second entry. All checks come before the write, so a refused command leaves the queue as it
  // was.
  int Queue(const std::u16string& name, const std::u16string* text, bool force) {
    if (name.empty()) return Fail(kQvctlUsage, "NAME must not be empty");
    if (IsQueueCommand(name, kQuitCommand) && !force)
      return Fail(kQvctlUsage,
                  "\"Quit\" ends the queue worker until the service starts again; "
                  "add --force to post it");
    uint32_t state = 0;
    if (QueryState(&state) != kSuccess)
      return Fail(kQvctlNotReady, "the service qvNADB is not installed");
    // The worker field is consulted only while the service runs, since a stopped service starts a
    // new worker later. A record without the field does not block the post; only a clear "not
    // running" does.
    if (state == kServiceRunning) {
      const Health health = ReadHealth();
      if (health.worker && *health.worker == 0)
        return Fail(kQvctlNotReady,
                    "no queue worker is running (it ends on \"Quit\" and starts again with the "
                    "service); nothing was posted");
    }
    ScopedKey queue(m_registry);
    // Opened, not created: a missing key is reported to the user, who is told to start the service
    // once.
    Status s = m_registry.OpenKey(HkeyLocalMachine(), kMessageQueuePath, kKeySetValue, queue.put());
    if (s != kSuccess)
      return Fail(kQvctlNotReady,
                  "the message queue does not exist; start the service once (error " +
                      std::to_string(s) + ")");
    if (text) {
      s = m_registry.WriteString(queue.get(), name.c_str(), *text);
    } else {
      // Without TEXT the command is stored as an empty binary value, because its name alone has to
      // be there.
      s = m_registry.SetValue(queue.get(), name.c_str(), kRegBinary, nullptr, 0);
    }
    if (s != kSuccess)
      return Fail(kQvctlFailed, "cannot write the queue (error " + std::to_string(s) + ")");
    if (state != kServiceRunning) Print("Queued; the service acts on it when it runs.\n");
    return kQvctlOk;
  }

  // Sets a request in the printer's key and returns; it does not wait for the pass that acts on
  // it. The name and the driver are checked first, so no key is created for a printer that is
  // unknown or not supported.
  int Watch(const std::u16string& printer) {
    std::vector<PrinterInfo> printers;
    Status s = m_spooler.EnumPrinters(kPrinterEnumLocal | kPrinterEnumConnections, &printers);
    if (s != kSuccess)
      return Fail(kQvctlFailed, "cannot list the printers (error " + std::to_string(s) + ")");
    // Printer names compare as the spooler compares them: letter case
    // ignored. The key takes the name as the spooler spells it.
    const PrinterInfo* found = nullptr;
    for (const auto& p : printers)
      if (EqualOrdinalIgnoreCase(p.printerName, printer)) found = &p;
    if (found == nullptr) return Fail(kQvctlUsage, "no printer named \"" + Shown(printer) + "\"");
    if (!IsSupportedModel(found->driverName.c_str()))
      return Fail(kQvctlUsage, "the driver of \"" + Shown(found->printerName) + "\" (" +
                                   Shown(found->driverName) +
                                   ") is not a supported model: the service never watches it");
    uint32_t state = 0;
    const bool running = QueryState(&state) == kSuccess && state == kServiceRunning;
    ScopedKey key(m_registry);
    // Creates the key if it does not exist yet, so a printer can be requested before anything else
    // has been stored for it.
    s = m_registry.OpenOrCreateKey(HkeyLocalMachine(), PrinterKeyPath(found->printerName).c_str(),
                                   kKeyWrite, &key);
    if (s != kSuccess)
      return Fail(kQvctlFailed, "cannot open the printer's key (error " + std::to_string(s) + ")");
    s = m_registry.WriteDword(key.get(), kQueueStatusValue, 1);
    if (s != kSuccess)
      return Fail(kQvctlFailed, "cannot set QueueStatus (error " + std::to_string(s) + ")");
    if (!running) Print("The service qvNADB is not running: the request waits until it runs.\n");
    return kQvctlOk;
  }

 private:
  Registry& m_registry;
  ServiceManager& m_services;
  Spooler& m_spooler;
  Console& m_console;
  Clock& m_clock;
  std::vector<uint8_t> m_blob;  // a details value as read, at most kMaxDetailsSize
};

}  // namespace

int QvctlMain(const Platform& platform, const std::vector<std::u16string>& args) {
  Tool tool(*platform.registry, *platform.services, *platform.spooler, *platform.console,
            *platform.clock);
  if (args.empty()) {
    tool.Print(kUsage);
    return kQvctlUsage;
  }
  const std::u16string& command = args[0];
  size_t extra = args.size() - 1;
  if (command == u"--help" || command == u"-h" || command == u"help" || command == u"/?") {
    tool.Print(kUsage);
    return kQvctlOk;
  }
  if (command == u"status" && extra == 0) return tool.ShowStatus();
  if (command == u"status" && extra == 1 && args[1] == u"--json") return tool.ShowStatusJson();
  if (command == u"status" && extra == 1 && !args[1].starts_with(u"--"))
    return tool.ShowPrinter(args[1], false);
  if (command == u"status" && extra == 2 && (args[1] == u"--ascii" || args[2] == u"--ascii")) {
    const std::u16string& printer = args[1] == u"--ascii" ? args[2] : args[1];
    if (!printer.starts_with(u"--")) return tool.ShowPrinter(printer, true);
  }
  if (command == u"forecast" && extra == 0) return tool.ShowForecasts(false);
  if (command == u"forecast" && extra == 1 && args[1] == u"--csv") return tool.ShowForecasts(true);
  if (command == u"community" && extra == 1 && args[1] == u"--default")
    return tool.CommunityDefault();
  if (command == u"community" && extra == 1) return tool.Community(args[1]);
  if (command == u"control" && extra == 1) return tool.Control(args[1]);
  if (command == u"queue") {
    std::vector<std::u16string> rest;
    bool force = false;
    for (size_t i = 1; i < args.size(); ++i) {
      if (args[i] == u"--force") {
        force = true;
      } else {
        rest.push_back(args[i]);
      }
    }
    if (rest.size() == 1 || rest.size() == 2)
      return tool.Queue(rest[0], rest.size() == 2 ? &rest[1] : nullptr, force);
  }
  if (command == u"watch" && extra == 1) return tool.Watch(args[1]);
  const bool known = command == u"status" || command == u"forecast" || command == u"community" ||
                     command == u"control" || command == u"queue" || command == u"watch";
  tool.Print(known ? "qvctl: wrong arguments for \"" + Shown(command) + "\"\n\n"
                   : "qvctl: unknown command \"" + Shown(command) + "\"\n\n");
  tool.Print(kUsage);
  return kQvctlUsage;
}

}  // namespace qv
