#include "status/reader_modules.h"

#include <optional>
#include <string>

#include "status/program_directory.h"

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

}  // namespace

ReaderModules::ReaderModules(Modules& modules) : m_usbModule(modules), m_netModule(modules) {
  const std::optional<std::u16string> directory = ReadProgramDirectory(modules);
  if (!directory) {
    // Nothing is looked for without the directory: the module is not found.
    m_netLoad.loadError = m_usbLoad.loadError = kErrorModNotFound;
    return;
  }

  m_netLoad.loadError =
      modules.LoadModule((*directory + kNetModuleName).c_str(), m_netModule.put());
  if (m_netLoad.loadError == kSuccess) {
    m_functions.networkReadStatus = Resolve<NetworkReadStatusFn>(
        modules, m_netModule.get(), kNetworkReadStatusExport, &m_netLoad);
  }
  m_usbLoad.loadError =
      modules.LoadModule((*directory + kUsbModuleName).c_str(), m_usbModule.put());
  if (m_usbLoad.loadError == kSuccess) {
    m_functions.usbReadStatusDir = Resolve<UsbReadStatusDirFn>(modules, m_usbModule.get(),
                                                               kUsbReadStatusDirExport, &m_usbLoad);
    m_functions.usbGetSymbolicName = Resolve<UsbGetSymbolicNameFn>(
        modules, m_usbModule.get(), kUsbGetSymbolicNameExport, &m_usbLoad);
  }
}

}  // namespace qv
