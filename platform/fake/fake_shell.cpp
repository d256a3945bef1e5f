/*
 * Holds a table from folded path to attributes and answers attribute queries and launches from it.
 * The set-up calls fill the table, and both shell operations ask the failure injector before they
 * look into it, so an injected failure wins even for a path that exists. m_lock guards the table,
 * the configured result and the recorded launches; the injector is asked while m_lock is not held.
 */
#include "platform/fake/fake_shell.h"

#include <sstream>

#include "platform/fake/fake_text.h"

namespace qv {
namespace {

constexpr uint32_t kFileAttributeDirectory = 0x10;
constexpr uint32_t kFileAttributeArchive = 0x20;

// Null and empty become the same string here, so a caller that must tell them apart tests the
// pointer itself, as ShellExecute does for parameters and directory.
std::u16string FromNullable(const char16_t* text) {
  return text != nullptr ? std::u16string(text) : std::u16string();
}

}  // namespace

void FakeShell::AddFile(const std::u16string& path) {
  std::lock_guard<std::mutex> lock(m_lock);
  // One folded path has one entry: adding a directory's path as a file turns that entry into a
  // file, and the reverse in AddDirectory.
  m_files[FoldFilePath(path)] = kFileAttributeArchive;
}

void FakeShell::AddDirectory(const std::u16string& path) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_files[FoldFilePath(path)] = kFileAttributeDirectory;
}

void FakeShell::RemoveFile(const std::u16string& path) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_files.erase(FoldFilePath(path));
}

void FakeShell::SetShellExecuteResult(intptr_t result) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_shellExecuteResult = result;
}

std::vector<FakeShell::ShellExecuteCall> FakeShell::ShellExecuteCalls() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_shellExecuteCalls;
}

std::string FakeShell::Dump() const {
  std::lock_guard<std::mutex> lock(m_lock);
  std::ostringstream out;
  out << "FakeShell:\n  files:";
  // These are the table's keys, so paths show in folded form, not as they were passed to AddFile.
  for (const auto& [path, attributes] : m_files) out << " \"" << NarrowForDump(path) << '"';
  out << "\n  shell execute:";
  for (const auto& c : m_shellExecuteCalls) {
    out << "\n    " << NarrowForDump(c.verb) << " \"" << NarrowForDump(c.file) << "\" params="
        << (c.parameters ? '"' + NarrowForDump(*c.parameters) + '"' : std::string("null"))
        << " dir=" << (c.directory ? '"' + NarrowForDump(*c.directory) + '"' : std::string("null"))
        << " show=" << c.showCommand;
  }
  out << '\n';
  return out.str();
}

uint32_t FakeShell::GetFileAttributes(const char16_t* path) {
  std::u16string filePath = FromNullable(path);
  // The injected status is not passed on: the caller sees the same invalid value as for a missing
  // path.
  if (m_failures.Check("GetFileAttributes", filePath) != kSuccess) return kInvalidFileAttributes;
  std::lock_guard<std::mutex> lock(m_lock);
  auto it = m_files.find(FoldFilePath(filePath));
  return it != m_files.end() ? it->second : kInvalidFileAttributes;
}

intptr_t FakeShell::ShellExecute(const char16_t* verb, const char16_t* file,
                                 const char16_t* parameters, const char16_t* directory,
                                 int showCommand) {
  ShellExecuteCall call;
  call.verb = FromNullable(verb);
  call.file = FromNullable(file);
  if (parameters != nullptr) call.parameters = parameters;
  if (directory != nullptr) call.directory = directory;
  call.showCommand = showCommand;
  {
    // The call is recorded before anything can fail, so refused launches are listed too. The inner
    // block must end before the second lock below, because a std::mutex cannot be locked twice by
    // one thread.
    std::lock_guard<std::mutex> lock(m_lock);
    m_shellExecuteCalls.push_back(call);
  }
  // The shell's old-style results are small numbers: a failure status is
  // one of them (2: file not found).
  if (Status s = m_failures.Check("ShellExecute", call.file); s != kSuccess) {
    return static_cast<intptr_t>(s);
  }
  std::lock_guard<std::mutex> lock(m_lock);
  // Presence alone counts, so a directory can be opened as well. With the default result a known
  // path gives 42, an unknown one gives 2.
  if (m_files.count(FoldFilePath(call.file)) == 0) return static_cast<intptr_t>(kErrorFileNotFound);
  return m_shellExecuteResult;
}

}  // namespace qv
