#pragma once
// Win32Shell: file attributes and the shell's open verb over the real Win32
// calls.
#include "platform/shell.h"

namespace qv {

class Win32Shell : public Shell {
 public:
  uint32_t GetFileAttributes(const char16_t* path) override;
  intptr_t ShellExecute(const char16_t* verb, const char16_t* file, const char16_t* parameters,
                        const char16_t* directory, int showCommand) override;
};

}  // namespace qv
