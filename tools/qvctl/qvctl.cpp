#include "tools/qvctl/qvctl.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "common/community_name_wire.h"
#include "common/registry_paths.h"
#include "common/status_record_layout.h"
#include "common/text.h"
#include "platform/console.h"
#include "platform/registry.h"
#include "platform/service_manager.h"
#include "platform/spooler.h"

namespace qv {
namespace {

constexpr char kUsage[] =
    "Usage: qvctl COMMAND [ARGS]\n"
    "\n"
    "  status                 the status database and the service's state\n"
    "  community NAME         send the SNMP community name to the running service\n"
    "  control CODE           send one user-defined control code (128 to 255)\n"
    "  queue NAME [TEXT]      post a command into the service's message queue\n"
    "  watch PRINTER          ask the service to watch a printer for one pass\n"
    "  --help                 this text\n";

const char* StateName(uint32_t state) {
  switch (state) {
    case kServiceStopped: return "stopped";
    case kServiceStartPending: return "start pending";
    case kServiceStopPending: return "stop pending";
    case kServiceRunning: return "running";
    default: return "unknown";
  }
}

const char* CodeName(uint8_t code) {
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
  Tool(Registry& registry, ServiceManager& services, Spooler& spooler, Console& console)
      : m_registry(registry), m_services(services), m_spooler(spooler), m_console(console) {}

  void Print(const std::string& text) { m_console.WriteStdout(text.data(), text.size()); }
  int Fail(int code, const std::string& message) {
    Print("qvctl: " + message + "\n");
    return code;
  }

  // The service's current state. Fails with kErrorServiceDoesNotExist when
  // it is not installed, or with what the manager said; *state is set only
  // on success.
  [[nodiscard]] Status QueryState(uint32_t* state) {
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
    ScopedScHandle manager(m_services);
    Status s = m_services.OpenManager(kScManagerConnect, manager.put());
    if (s != kSuccess) return Fail(kQvctlNotReady, "cannot open the service manager (error " + std::to_string(s) + ")");
    ScopedScHandle service(m_services);
    s = m_services.OpenService(manager.get(), kServiceName,
                               kServiceQueryStatus | kServiceUserDefinedControl, service.put());
    if (s == kErrorServiceDoesNotExist) return Fail(kQvctlNotReady, "the service qvNADB is not installed");
    if (s != kSuccess) return Fail(kQvctlNotReady, "cannot open the service qvNADB (error " + std::to_string(s) + ")");
    ServiceStatus status;
    s = m_services.QueryServiceStatus(service.get(), &status);
    if (s != kSuccess || status.currentState != kServiceRunning)
      return Fail(kQvctlNotReady, "the service qvNADB is not running");
    for (uint32_t code : codes) {
      s = m_services.ControlService(service.get(), code, &status);
      if (s != kSuccess)
        return Fail(kQvctlFailed, "control code " + std::to_string(code) + " was refused (error " +
                                      std::to_string(s) + ")");
    }
    return kQvctlOk;
  }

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

    std::vector<PrinterInfo> printers;
    // Without the list every port shows as unknown.
    (void)m_spooler.EnumPrinters(kPrinterEnumLocal | kPrinterEnumConnections, &printers);

    ScopedKey db(m_registry);
    if (m_registry.OpenKey(HkeyLocalMachine(), kStatusDatabasePath, kKeyRead, db.put()) !=
        kSuccess) {
      Print("No status database yet.\n");
      return kQvctlOk;
    }
    char line[512];
    std::snprintf(line, sizeof line, "%-32s %-24s %-6s %-26s %s\n", "Printer", "Port", "Code",
                  "Meaning", "Watching");
    Print(line);
    for (uint32_t index = 0;; ++index) {
      char16_t name[16384];
      uint32_t nameChars = 16384;
      uint8_t record[kStatusRecordSize + 1];
      uint32_t size = sizeof record;
      Status s = m_registry.EnumValue(db.get(), index, name, &nameChars, nullptr, record, &size);
      if (s == kErrorNoMoreItems) break;
      if (s != kSuccess) continue;
      std::u16string printer(name, nameChars);
      std::u16string port = u"?";
      for (const auto& p : printers)
        if (p.printerName == printer) port = p.portName;
      std::string code = "-";
      std::string meaning = "malformed record";
      if (size == kStatusRecordSize) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "0x%02X", record[kStatusCodeOffset]);
        code = hex;
        meaning = CodeName(record[kStatusCodeOffset]);
      }
      std::snprintf(line, sizeof line, "%-32s %-24s %-6s %-26s %s\n", WideToUtf8(printer).c_str(),
                    WideToUtf8(port).c_str(), code.c_str(), meaning.c_str(),
                    Watching(printer).c_str());
      Print(line);
    }
    return kQvctlOk;
  }

  std::string Watching(const std::u16string& printer) {
    ScopedKey key(m_registry);
    if (m_registry.OpenKey(HkeyLocalMachine(), PrinterKeyPath(printer).c_str(), kKeyRead,
                           key.put()) != kSuccess)
      return "-";
    uint32_t value = 0, size = 0;
    if (m_registry.ReadDword(key.get(), kWatchingValue, &value, &size) != kSuccess ||
        size != sizeof value)
      return "-";
    return std::to_string(value);
  }

  int Community(const std::u16string& name) {
    std::vector<uint32_t> codes;
    if (!EncodeCommunityName(name, &codes))
      return Fail(kQvctlUsage,
                  "a community name has at most " + std::to_string(kCommunityNameMaxChars) +
                      " characters, each in ISO 8859-1");
    return SendControls(codes);
  }

  int Control(const std::u16string& text) {
    uint32_t code = 0;
    if (text.empty() || text.size() > 3) return Fail(kQvctlUsage, "CODE must be a number from 128 to 255");
    for (char16_t c : text) {
      if (c < u'0' || c > u'9') return Fail(kQvctlUsage, "CODE must be a number from 128 to 255");
      code = code * 10 + (c - u'0');
    }
    if (code < 128 || code > 255) return Fail(kQvctlUsage, "CODE must be a number from 128 to 255");
    return SendControls({code});
  }

  int Queue(const std::u16string& name, const std::u16string* text) {
    if (name.empty()) return Fail(kQvctlUsage, "NAME must not be empty");
    uint32_t state = 0;
    if (QueryState(&state) != kSuccess) return Fail(kQvctlNotReady, "the service qvNADB is not installed");
    ScopedKey queue(m_registry);
    Status s = m_registry.OpenKey(HkeyLocalMachine(), kMessageQueuePath, kKeySetValue, queue.put());
    if (s != kSuccess)
      return Fail(kQvctlNotReady, "the message queue does not exist; start the service once (error " +
                                      std::to_string(s) + ")");
    if (text) {
      s = m_registry.SetValue(queue.get(), name.c_str(), kRegSz, text->c_str(),
                              static_cast<uint32_t>((text->size() + 1) * sizeof(char16_t)));
    } else {
      s = m_registry.SetValue(queue.get(), name.c_str(), kRegBinary, nullptr, 0);
    }
    if (s != kSuccess) return Fail(kQvctlFailed, "cannot write the queue (error " + std::to_string(s) + ")");
    if (state != kServiceRunning) Print("Queued; the service acts on it when it runs.\n");
    return kQvctlOk;
  }

  int Watch(const std::u16string& printer) {
    std::vector<PrinterInfo> printers;
    Status s = m_spooler.EnumPrinters(kPrinterEnumLocal | kPrinterEnumConnections, &printers);
    if (s != kSuccess) return Fail(kQvctlFailed, "cannot list the printers (error " + std::to_string(s) + ")");
    bool known = false;
    for (const auto& p : printers) known = known || p.printerName == printer;
    if (!known) return Fail(kQvctlUsage, "no printer named \"" + WideToUtf8(printer) + "\"");
    ScopedKey key(m_registry);
    s = m_registry.OpenOrCreateKey(HkeyLocalMachine(), PrinterKeyPath(printer).c_str(), kKeyWrite,
                                   &key);
    if (s != kSuccess) return Fail(kQvctlFailed, "cannot open the printer's key (error " + std::to_string(s) + ")");
    s = m_registry.WriteDword(key.get(), kQueueStatusValue, 1);
    if (s != kSuccess) return Fail(kQvctlFailed, "cannot set QueueStatus (error " + std::to_string(s) + ")");
    return kQvctlOk;
  }

 private:
  Registry& m_registry;
  ServiceManager& m_services;
  Spooler& m_spooler;
  Console& m_console;
};

}  // namespace

bool EncodeCommunityName(std::u16string_view name, std::vector<uint32_t>* codes) {
  if (name.size() > kCommunityNameMaxChars) return false;
  for (char16_t c : name)
    if (c > 0xFF || c == 0) return false;
  std::vector<uint32_t> out{kCommunityResetCodes};
  auto send = [&out](uint8_t byte) {
    out.push_back(kCommunityNibbleCodes | (byte & kCommunityNibbleMask));
    out.push_back(kCommunityNibbleCodes | (byte >> 4));
  };
  for (char16_t c : name) send(static_cast<uint8_t>(c));
  send(0);
  *codes = std::move(out);
  return true;
}

int QvctlMain(const Platform& platform, const std::vector<std::u16string>& args) {
  Tool tool(*platform.registry, *platform.services, *platform.spooler, *platform.console);
  if (args.empty()) {
    tool.Print(kUsage);
    return kQvctlUsage;
  }
  const std::u16string& command = args[0];
  size_t extra = args.size() - 1;
  if (command == u"--help" || command == u"-h" || command == u"help") {
    tool.Print(kUsage);
    return kQvctlOk;
  }
  if (command == u"status" && extra == 0) return tool.ShowStatus();
  if (command == u"community" && extra == 1) return tool.Community(args[1]);
  if (command == u"control" && extra == 1) return tool.Control(args[1]);
  if (command == u"queue" && (extra == 1 || extra == 2))
    return tool.Queue(args[1], extra == 2 ? &args[2] : nullptr);
  if (command == u"watch" && extra == 1) return tool.Watch(args[1]);
  tool.Print(kUsage);
  return kQvctlUsage;
}

}  // namespace qv
