// CNTService's command line: report, install and remove the service.
#include <string>

#include "common/registry_paths.h"
#include "platform/console.h"
#include "platform/modules.h"
#include "platform/registry.h"
#include "service/nt_service.h"

namespace qv {

namespace {

// The platform's limit for the program path, with its terminator.
constexpr uint32_t kMaxPath = 260;
constexpr char16_t kLoadOrderGroup[] = u"SpoolerGroup";
constexpr char16_t kSpoolerService[] = u"Spooler";
// Error, warning and information.
constexpr uint32_t kTypesSupported = 7;

bool EqualsIgnoreAsciiCase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    char x = *a, y = *b;
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
    if (x == '\0') return true;
  }
}

// The console's 8-bit form of a UTF-16 text: the OEM code page, as the
// console shows it. Should the conversion fail, ASCII passes through and
// anything else becomes '?', so that a message is never lost.
std::string ForConsole(Console& console, const char16_t* text) {
  std::string converted;
  if (console.WideToOem(text, &converted) == kSuccess) return converted;
  converted.clear();
  for (const char16_t* p = text; *p != u'\0'; ++p) {
    converted.push_back(*p < 0x80 ? static_cast<char>(*p) : '?');
  }
  return converted;
}

// The printed form of "%d" for a 32-bit error code.
std::string ErrorNumber(uint32_t error) { return std::to_string(static_cast<int32_t>(error)); }

void Print(Console& console, const std::string& line) {
  console.WriteStdout(line.data(), line.size());
}

}  // namespace

bool CNTService::HandleCommandLine(int argc, char** argv) {
  if (argc < 2 || argv == nullptr || argv[1] == nullptr) return false;
  Console& console = *m_platform.console;
  const char* option = argv[1];
  const std::string name = ForConsole(console, m_serviceName);

  if (EqualsIgnoreAsciiCase(option, "-v")) {
    Print(console, name + " Version " + std::to_string(m_majorVersion) + "." +
                       std::to_string(m_minorVersion) + "\n");
    Print(console, std::string("The service is ") + (IsServiceInstalled() ? "currently" : "not") +
                       " installed\n");
    return true;
  }
  if (EqualsIgnoreAsciiCase(option, "-i")) {
    if (IsServiceInstalled()) {
      Print(console, name + " is already installed\n");
    } else if (const Status status = InstallService(); status == kSuccess) {
      Print(console, name + " installed\n");
    } else {
      Print(console, name + " failed to install. Error " + ErrorNumber(status) + "\n");
    }
    return true;
  }
  if (EqualsIgnoreAsciiCase(option, "-u")) {
    if (!IsServiceInstalled()) {
      Print(console, name + " is not installed\n");
    } else if (const Status status = RemoveService(); status == kSuccess) {
      // The path as far as it could be had: cut when too long, empty when
      // it could not be read at all.
      std::u16string path;
      (void)m_platform.modules->GetProgramPath(kMaxPath, &path);
      Print(console, name + " removed. (You must delete the file (" +
                         ForConsole(console, path.c_str()) + ") yourself.)\n");
    } else {
      Print(console, "Could not remove " + name + ". Error " + ErrorNumber(status) + "\n");
    }
    return true;
  }
  return false;
}

bool CNTService::IsServiceInstalled() {
  ServiceManager& services = *m_platform.services;
  ScopedScHandle manager(services);
  if (services.OpenManager(kScManagerAllAccess, manager.put()) != kSuccess) return false;
  ScopedScHandle service(services);
  return services.OpenService(manager.get(), m_serviceName, kServiceQueryConfig, service.put()) ==
         kSuccess;
}

Status CNTService::InstallService() {
  ServiceManager& services = *m_platform.services;

  ScopedScHandle manager(services);
  if (Status status = services.OpenManager(kScManagerAllAccess, manager.put());
      status != kSuccess) {
    return status;
  }

  // A path cut short is not registered: it would name another file.
  std::u16string path;
  if (Status status = m_platform.modules->GetProgramPath(kMaxPath, &path); status != kSuccess) {
    return status;
  }

  ServiceConfig config;
  config.serviceName = m_serviceName;
  config.displayName = m_serviceName;
  config.desiredAccess = kServiceAllAccess;
  config.serviceType = kServiceWin32OwnProcess;
  config.startType = kServiceDemandStart;
  config.errorControl = kServiceErrorNormal;
  // Quoted, so that a path with blanks still names the program.
  config.binaryPath = u"\"" + path + u"\"";
  config.loadOrderGroup = kLoadOrderGroup;
  config.dependencies = {kSpoolerService};

  ScopedScHandle service(services);
  if (Status status = services.CreateService(manager.get(), config, service.put());
      status != kSuccess) {
    return status;
  }

  Registry& registry = *m_platform.registry;
  const std::u16string keyPath = std::u16string(kEventLogApplicationPath) + m_serviceName;
  {
    ScopedKey key(registry);
    if (Status status = registry.CreateKey(HkeyLocalMachine(), keyPath.c_str(), kMaximumAllowed,
                                           nullptr, key.put(), nullptr);
        status != kSuccess) {
      // The service stays registered; the installation counts as failed.
      return status;
    }
    // The values' results are not looked at: the service is registered
    // either way, and only its event texts would be missing.
    (void)registry.WriteString(key.get(), kEventMessageFileValue, path, kRegExpandSz);
    const uint32_t types = kTypesSupported;
    (void)registry.SetValue(key.get(), kTypesSupportedValue, kRegDword, &types, sizeof(types));
  }

  WriteEventLog(kEventlogInformationType, kEventInstalled, m_serviceName);
  return kSuccess;
}

Status CNTService::RemoveService() {
  ServiceManager& services = *m_platform.services;

  ScopedScHandle manager(services);
  if (Status status = services.OpenManager(kScManagerAllAccess, manager.put());
      status != kSuccess) {
    return status;
  }
  ScopedScHandle service(services);
  if (Status status = services.OpenService(manager.get(), m_serviceName, kDelete, service.put());
      status != kSuccess) {
    return status;
  }

  const Status deleted = services.DeleteService(service.get());
  WriteEventLog(deleted == kSuccess ? kEventlogInformationType : kEventlogErrorType,
                deleted == kSuccess ? kEventRemoved : kEventNotRemoved, m_serviceName);
  return deleted;
}

}  // namespace qv
