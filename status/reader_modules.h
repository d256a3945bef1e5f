#pragma once
// The two status reader modules, loaded for the service's lifetime, and
// their bound functions.
#include <string>

#include "common/reader_module_contract.h"
#include "platform/modules.h"
#include "platform/security.h"

namespace qv {

// The modules loaded and their functions bound, for the owner's lifetime.
// They are loaded from the program's directory by full path only: a
// LocalSystem service must never pick up a module of the same name planted
// elsewhere on the search path. Without the program's directory nothing is
// loaded, and every function stays null. A module whose file or folder
// others than the administrators, the system and the installer may write
// is refused (status/trusted_files.h) and counts as not loaded.
// How one module's binding went, for the service's health record.
struct ReaderModuleLoad {
  Status loadError = kSuccess;  // the platform's error of the load; kSuccess: loaded
  std::u16string missing;       // required functions not found, separated by ", "
  std::u16string refused;       // why the module was not loaded at all; empty: not refused
};

class ReaderModules {
 public:
  ReaderModules(Modules& modules, Security& security);
  // Stops the network module's own thread, when it has the shutdown
  // function, before the modules are freed: a thread left running in a
  // freed module would run freed code.
  ~ReaderModules();
  ReaderModules(const ReaderModules&) = delete;
  ReaderModules& operator=(const ReaderModules&) = delete;

  const ReaderFunctions& Functions() const { return m_functions; }
  const ReaderModuleLoad& NetLoad() const { return m_netLoad; }
  const ReaderModuleLoad& UsbLoad() const { return m_usbLoad; }

 private:
  // Freed in the reverse order: the network module first.
  ScopedModule m_usbModule;
  ScopedModule m_netModule;
  ReaderFunctions m_functions;
  ReaderModuleLoad m_netLoad;
  ReaderModuleLoad m_usbLoad;
};

}  // namespace qv
