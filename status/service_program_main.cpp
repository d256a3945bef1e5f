// The status program's entry point, over whichever platform it is given.
#include "status/my_service.h"

namespace qv {

int ServiceProgramMain(const Platform& platform, int argc, char** argv) {
  CMyService service(platform);
  if (!service.HandleCommandLine(argc, argv)) service.RunDispatcher();
  return static_cast<int>(service.ExitCode());
}

}  // namespace qv
