#pragma once
// Win32Console: the command line, standard output, the OEM code page and
// the debugger output over the real Win32 calls.
#include "platform/console.h"

namespace qv {

class Win32Console : public Console {
 public:
  [[nodiscard]] Status GetCommandLine(std::u16string* result) override;
  void WriteStdout(const char* bytes, size_t count) override;
  bool StdoutIsUtf8Console() override;
  [[nodiscard]] Status WideToOem(const char16_t* text, std::string* result) override;
  void OutputDebugString(const char* text) override;
};

}  // namespace qv
