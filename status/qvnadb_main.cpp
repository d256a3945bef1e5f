// qvNADB.exe: the status service program over the real platform.
#include "platform/win32/win32_platform.h"
#include "status/my_service.h"

int main(int argc, char** argv) {
  auto platform = qv::CreateWin32Platform();
  return qv::ServiceProgramMain(platform->Get(), argc, argv);
}
