#pragma once
// The two status reader modules, loaded for the service's lifetime, and
// their bound functions.
#include "platform/modules.h"
#include "status/reader_functions.h"

namespace qv {

// The modules loaded and their functions bound, for the owner's lifetime.
// They are loaded from the program's directory by full path only: a
// LocalSystem service must never pick up a module of the same name planted
// elsewhere on the search path. Without the program's directory nothing is
// loaded, and every function stays null.
class ReaderModules {
 public:
  explicit ReaderModules(Modules& modules);
  ReaderModules(const ReaderModules&) = delete;
  ReaderModules& operator=(const ReaderModules&) = delete;

  const ReaderFunctions& Functions() const { return m_functions; }

 private:
  // Freed in the reverse order: the network module first.
  ScopedModule m_usbModule;
  ScopedModule m_netModule;
  ReaderFunctions m_functions;
};

}  // namespace qv
