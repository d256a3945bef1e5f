// qvctl.exe: the Windows entry point over the real platform.
#include <string>
#include <vector>

#include "platform/win32/win32_platform.h"
#include "tools/qvctl/qvctl.h"

int wmain(int argc, wchar_t** argv) {
  auto platform = qv::CreateWin32Platform();
  std::vector<std::u16string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(reinterpret_cast<const char16_t*>(argv[i]));
  return qv::QvctlMain(platform->Get(), args);
}
