// The status program's entry point, over whichever platform it is given.
#include "platform/modules.h"
#include "status/my_service.h"

namespace qv {

int ServiceProgramMain(const Platform& platform, int argc, char** argv) {
  // Before anything is loaded: modules loaded without a folder of their own
  // come from the system folder only, never from the current folder or
  // PATH. A system without the call keeps its ordinary search.
  (void)platform.modules->SetDefaultDllDirectories(kLoadLibrarySearchSystem32);
  CMyService service(platform);
  if (!service.HandleCommandLine(argc, argv)) service.RunDispatcher();
  return static_cast<int>(service.ExitCode());
}

}  // namespace qv
