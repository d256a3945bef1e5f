#pragma once
// FakeConsole: the process's text channels, for tests: a settable command
// line, standard output and the debugger output kept as written, and an OEM
// code page that is ISO 8859-1 (a code unit outside it becomes '?', the
// platform's default character).
//
// GetCommandLine and WideToOem can be failed through Failures()
// ("GetCommandLine" with an empty subject; "WideToOem", subject the text).
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/fake/failure_injector.h"

namespace qv {

class FakeConsole : public Console {
 public:
  FakeConsole() = default;
  FakeConsole(const FakeConsole&) = delete;
  FakeConsole& operator=(const FakeConsole&) = delete;

  FailureInjector& Failures() { return m_failures; }

  // --- Set-up helpers -----------------------------------------------------
  void SetCommandLine(const std::u16string& commandLine);
  // Standard output as a UTF-8 console; by default it is a pipe.
  void SetStdoutUtf8Console(bool console);

  // --- What happened ------------------------------------------------------
  std::string Stdout() const;
  std::vector<std::string> DebugOutput() const;
  std::string Dump() const;

  // --- Console ------------------------------------------------------------
  [[nodiscard]] Status GetCommandLine(std::u16string* result) override;
  void WriteStdout(const char* bytes, size_t count) override;
  bool StdoutIsUtf8Console() override;
  [[nodiscard]] Status WideToOem(const char16_t* text, std::string* result) override;
  void OutputDebugString(const char* text) override;

 private:
  FailureInjector m_failures;
  mutable std::mutex m_lock;
  std::u16string m_commandLine = u"qvNADB.exe";
  std::string m_stdout;
  bool m_utf8Console = false;
  std::vector<std::string> m_debugOutput;
};

}  // namespace qv
