#include "status/reader_modules.h"

#include <optional>
#include <string>

#include "status/program_directory.h"
#include "status/trusted_files.h"

namespace qv {
namespace {

// A function that is not found is named in load->missing.
template <typename Fn>
Fn Resolve(Modules& modules, ModuleHandle module, const char* name, ReaderModuleLoad* load) {
  void* address = nullptr;
  if (modules.GetProcAddress(module, name, &address) == kSuccess)
    return reinterpret_cast<Fn>(address);
  if (!load->missing.empty()) load->missing += u", ";
  for (const char* c = name; *c != '\0'; ++c) load->missing += static_cast<char16_t>(*c);
  return nullptr;
}

// A function a module may go without: absent is no fault and is not named.
template <typename Fn>
Fn ResolveOptional(Modules& modules, ModuleHandle module, const char* name) {
  void* address = nullptr;
  if (modules.GetProcAddress(module, name, &address) == kSuccess)
    return reinterpret_cast<Fn>(address);
  return nullptr;
}

}  // namespace

ReaderModules::ReaderModules(Modules& modules, Security& security)
    : m_usbModule(modules), m_netModule(modules) {
  const std::optional<std::u16string> directory = ReadProgramDirectory(modules);
  if (!directory) {
    // Nothing is looked for without the directory: the module is not found.
    m_netLoad.loadError = m_usbLoad.loadError = kErrorModNotFound;
    return;
  }

  // A module in a folder, or a file, that others may write is never loaded:
  // it would run with the service's rights. Its own dependencies are looked
  // for beside it and in the system folder only, never along PATH.
  const std::u16string folderTrouble = WhyNotTrusted(security, *directory);
  auto load = [&](const char16_t* name, ScopedModule& module, ReaderModuleLoad& result) {
    const std::u16string path = *directory + name;
    result.refused = folderTrouble.empty() ? WhyNotTrusted(security, path) : folderTrouble;
    if (!result.refused.empty()) {
      result.loadError = kErrorAccessDenied;
      return false;
    }
    result.loadError = modules.LoadModule(
        path.c_str(), kLoadLibrarySearchDllLoadDir | kLoadLibrarySearchSystem32, module.put());
    return result.loadError == kSuccess;
  };
  if (load(kNetModuleName, m_netModule, m_netLoad)) {
    m_functions.networkReadStatus = Resolve<NetworkReadStatusFn>(
        modules, m_netModule.get(), kNetworkReadStatusExport, &m_netLoad);
    m_functions.networkReadDetails = ResolveOptional<NetworkReadDetailsFn>(
        modules, m_netModule.get(), kNetworkReadDetailsExport);
    m_functions.networkBeginRound = ResolveOptional<NetworkBeginRoundFn>(
        modules, m_netModule.get(), kNetworkBeginRoundExport);
    m_functions.networkShutdown = ResolveOptional<NetworkShutdownFn>(
        modules, m_netModule.get(), kNetworkShutdownExport);
  }
  if (load(kUsbModuleName, m_usbModule, m_usbLoad)) {
    m_functions.usbReadStatusDir = Resolve<UsbReadStatusDirFn>(modules, m_usbModule.get(),
                                                               kUsbReadStatusDirExport, &m_usbLoad);
    m_functions.usbGetSymbolicName = Resolve<UsbGetSymbolicNameFn>(
        modules, m_usbModule.get(), kUsbGetSymbolicNameExport, &m_usbLoad);
    m_functions.usbReadDetails =
        ResolveOptional<UsbReadDetailsFn>(modules, m_usbModule.get(), kUsbReadDetailsExport);
  }
}

ReaderModules::~ReaderModules() {
  // The members free the modules after this body.
  if (m_functions.networkShutdown) m_functions.networkShutdown();
}

}  // namespace qv
