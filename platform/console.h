#pragma once
// The process's text channels: the command line, standard output with the
// OEM code page, and the debugger output.
#include <cstddef>
#include <string>

#include "platform/status.h"

namespace qv {

class Console {
 public:
  virtual ~Console() = default;

  // The command line of the process (GetCommandLineW), copied into
  // *result; fails only when the copy cannot be made.
  [[nodiscard]] virtual Status GetCommandLine(std::u16string* result) = 0;

  // Bytes to standard output, as they are.
  virtual void WriteStdout(const char* bytes, size_t count) = 0;

  // Whether standard output is a console (not a file or a pipe) that
  // shows UTF-8: its output code page is 65001. Anything else gets ASCII
  // where a tool can choose.
  virtual bool StdoutIsUtf8Console() = 0;

  // WideCharToMultiByte with the OEM code page.
  [[nodiscard]] virtual Status WideToOem(const char16_t* text, std::string* result) = 0;

  // OutputDebugStringA.
  virtual void OutputDebugString(const char* text) = 0;
};

}  // namespace qv
