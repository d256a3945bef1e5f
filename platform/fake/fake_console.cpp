/*
 * Answers the Console calls from a command line, a console flag and two output stores, which share
 * one mutex. GetCommandLine and WideToOem ask the failure injector before anything else, and an
 * injected failure returns its status with *result untouched.
 */
#include "platform/fake/fake_console.h"

#include <sstream>

#include "platform/fake/fake_text.h"

namespace qv {

void FakeConsole::SetCommandLine(const std::u16string& commandLine) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_commandLine = commandLine;
}

std::string FakeConsole::Stdout() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_stdout;
}

std::vector<std::string> FakeConsole::DebugOutput() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_debugOutput;
}

std::string FakeConsole::Dump() const {
  std::lock_guard<std::mutex> lock(m_lock);
  std::ostringstream out;
  out << "FakeConsole: command line \"" << NarrowForDump(m_commandLine)
      << "\"\n  stdout: " << m_stdout.size() << " bytes\n  debug output: " << m_debugOutput.size()
      << " lines";
  for (const auto& line : m_debugOutput) out << "\n    \"" << line << '"';
  out << '\n';
  return out.str();
}

Status FakeConsole::GetCommandLine(std::u16string* result) {
  if (Status s = m_failures.Check("GetCommandLine", u""); s != kSuccess) return s;
  std::lock_guard<std::mutex> lock(m_lock);
  *result = m_commandLine;
  return kSuccess;
}

void FakeConsole::WriteStdout(const char* bytes, size_t count) {
  std::lock_guard<std::mutex> lock(m_lock);
  // Appending by count keeps embedded zero bytes, and successive writes run together without a
  // separator.
  m_stdout.append(bytes, count);
}

void FakeConsole::SetStdoutUtf8Console(bool console) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_utf8Console = console;
}

bool FakeConsole::StdoutIsUtf8Console() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_utf8Console;
}

Status FakeConsole::WideToOem(const char16_t* text, std::string* result) {
  // Null is treated as empty text, so the failure check and the loop below have a real string to
  // work on.
  std::u16string wide = text != nullptr ? std::u16string(text) : std::u16string();
  if (Status s = m_failures.Check("WideToOem", wide); s != kSuccess) return s;
  std::string out;
  out.reserve(wide.size());
  for (char16_t c : wide) out.push_back(c <= 0xFF ? static_cast<char>(c) : '?');
  *result = std::move(out);
  return kSuccess;
}

void FakeConsole::OutputDebugString(const char* text) {
  std::lock_guard<std::mutex> lock(m_lock);
  // A null text is kept as an empty line, so the number of lines still equals the number of calls.
  m_debugOutput.emplace_back(text != nullptr ? text : "");
}

}  // namespace qv
