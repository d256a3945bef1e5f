// CNTService's command line: report, install and remove the service.
#include <string>

#include "common/registry_paths.h"
#include "platform/kernel.h"
#include "platform/registry.h"
#include "service/nt_service.h"

namespace qv {

namespace {

// GetModuleFileNameW's limit for the program path.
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
std::string ForConsole(Kernel& kernel, const char16_t* text) {
  std::string converted;
  if (kernel.WideToOem(text, &converted) == kSuccess) return converted;
  converted.clear();
  for (const char16_t* p = text; *p != u'\0'; ++p) {
    converted.push_back(*p < 0x80 ? static_cast<char>(*p) : '?');
  }
  return converted;
}

// The printed form of "%d" for a 32-bit error code.
std::string ErrorNumber(uint32_t error) { return std::to_string(static_cast<int32_t>(error)); }

void Print(Kernel& kernel, const std::string& line) { kernel.WriteStdout(line.data(), line.size()); }

// The program's full path; false when it cannot be had whole.
bool ProgramPath(Kernel& kernel, std::u16string* path) {
  char16_t buffer[kMaxPath + 1] = {};
  const uint32_t length = kernel.GetModuleFileName(buffer, kMaxPath);
  if (length == 0) return false;
  if (length >= kMaxPath) {
    // Cut short: registering a truncated path would name another file.
    kernel.SetLastError(kErrorInsufficientBuffer);
    return false;
  }
  path->assign(buffer, length);
  return true;
}

}  // namespace

bool CNTService::HandleCommandLine(int argc, char** argv) {
  if (argc < 2 || argv == nullptr || argv[1] == nullptr) return false;
  Kernel& kernel = *m_platform.kernel;
  const char* option = argv[1];
  const std::string name = ForConsole(kernel, m_serviceName);

  if (EqualsIgnoreAsciiCase(option, "-v")) {
    Print(kernel, name + " Version " + std::to_string(m_majorVersion) + "." +
                      std::to_string(m_minorVersion) + "\n");
    Print(kernel, std::string("The service is ") +
                      (IsServiceInstalled() ? "currently" : "not") + " installed\n");
    return true;
  }
  if (EqualsIgnoreAsciiCase(option, "-i")) {
    if (IsServiceInstalled()) {
      Print(kernel, name + " is already installed\n");
    } else if (InstallService()) {
      Print(kernel, name + " installed\n");
    } else {
      Print(kernel, name + " failed to install. Error " + ErrorNumber(kernel.GetLastError()) +
                        "\n");
    }
    return true;
  }
  if (EqualsIgnoreAsciiCase(option, "-u")) {
    if (!IsServiceInstalled()) {
      Print(kernel, name + " is not installed\n");
    } else if (RemoveService()) {
      char16_t buffer[kMaxPath + 1] = {};
      const uint32_t length = kernel.GetModuleFileName(buffer, kMaxPath);
      buffer[length <= kMaxPath ? length : kMaxPath] = u'\0';
      Print(kernel, name + " removed. (You must delete the file (" + ForConsole(kernel, buffer) +
                        ") yourself.)\n");
    } else {
      Print(kernel,
            "Could not remove " + name + ". Error " + ErrorNumber(kernel.GetLastError()) + "\n");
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
  return services.OpenService(manager.get(), m_serviceName, kServiceQueryConfig,
                              service.put()) == kSuccess;
}

bool CNTService::InstallService() {
  ServiceManager& services = *m_platform.services;
  Kernel& kernel = *m_platform.kernel;

  // A failed platform call leaves its code as the thread's last error, for
  // the console message; the handles' clean-up does not disturb it.
  ScopedScHandle manager(services);
  if (Status status = services.OpenManager(kScManagerAllAccess, manager.put());
      status != kSuccess) {
    kernel.SetLastError(status);
    return false;
  }

  std::u16string path;
  if (!ProgramPath(kernel, &path)) return false;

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
    kernel.SetLastError(status);
    return false;
  }

  Registry& registry = *m_platform.registry;
  const std::u16string keyPath = std::u16string(kEventLogApplicationPath) + m_serviceName;
  {
    ScopedKey key(registry);
    if (Status status = registry.CreateKey(HkeyLocalMachine(), keyPath.c_str(), kMaximumAllowed,
                                           nullptr, key.put(), nullptr);
        status != kSuccess) {
      // The service stays registered; the installation counts as failed.
      kernel.SetLastError(status);
      return false;
    }
    // The values' results are not looked at: the service is registered
    // either way, and only its event texts would be missing.
    (void)registry.SetValue(key.get(), kEventMessageFileValue, kRegExpandSz, path.c_str(),
                            static_cast<uint32_t>((path.size() + 1) * sizeof(char16_t)));
    const uint32_t types = kTypesSupported;
    (void)registry.SetValue(key.get(), kTypesSupportedValue, kRegDword, &types, sizeof(types));
  }

  WriteEventLog(kEventlogInformationType, kEventInstalled, m_serviceName);
  return true;
}

bool CNTService::RemoveService() {
  ServiceManager& services = *m_platform.services;
  Kernel& kernel = *m_platform.kernel;

  ScopedScHandle manager(services);
  if (Status status = services.OpenManager(kScManagerAllAccess, manager.put());
      status != kSuccess) {
    kernel.SetLastError(status);
    return false;
  }
  ScopedScHandle service(services);
  if (Status status = services.OpenService(manager.get(), m_serviceName, kDelete, service.put());
      status != kSuccess) {
    kernel.SetLastError(status);
    return false;
  }

  const Status deleted = services.DeleteService(service.get());
  if (deleted == kSuccess) {
    WriteEventLog(kEventlogInformationType, kEventRemoved, m_serviceName);
    return true;
  }
  WriteEventLog(kEventlogErrorType, kEventNotRemoved, m_serviceName);
  // Writing the event may have changed the last error; the console
  // message tells why the deletion failed.
  kernel.SetLastError(deleted);
  return false;
}

}  // namespace qv
