#include "status/reader_modules.h"

#include <optional>
#include <string>

#include "status/program_directory.h"

namespace qv {
namespace {

template <typename Fn>
Fn Resolve(Modules& modules, ModuleHandle module, const char* name) {
  void* address = nullptr;
  if (modules.GetProcAddress(module, name, &address) != kSuccess) return nullptr;
  return reinterpret_cast<Fn>(address);
}

}  // namespace

ReaderModules::ReaderModules(Modules& modules) : m_usbModule(modules), m_netModule(modules) {
  const std::optional<std::u16string> directory = ReadProgramDirectory(modules);
  if (!directory) return;

  if (modules.LoadModule((*directory + kNetModuleName).c_str(), m_netModule.put()) == kSuccess) {
    m_functions.networkReadStatus =
        Resolve<NetworkReadStatusFn>(modules, m_netModule.get(), kNetworkReadStatusExport);
  }
  if (modules.LoadModule((*directory + kUsbModuleName).c_str(), m_usbModule.put()) == kSuccess) {
    m_functions.usbReadStatusDir =
        Resolve<UsbReadStatusDirFn>(modules, m_usbModule.get(), kUsbReadStatusDirExport);
    m_functions.usbGetSymbolicName =
        Resolve<UsbGetSymbolicNameFn>(modules, m_usbModule.get(), kUsbGetSymbolicNameExport);
  }
}

}  // namespace qv
