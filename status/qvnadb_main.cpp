// qvNADB.exe: the status service program over the real platform.
#include "platform/win32/win32_platform.h"
#include "status/my_service.h"

int main(int argc, char** argv) {
  // Never destroyed: the process ends with it. A queue worker that did not
  // end within the stop sequence's wait may still be blocked in its change
  // wait on a pool thread while main returns.
  const qv::Win32Platform* platform = qv::CreateWin32Platform().release();
  return qv::ServiceProgramMain(platform->Get(), argc, argv);
}
