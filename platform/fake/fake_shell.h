#pragma once
// FakeShell: files and directories by path, and the shell's open verb, for
// tests.
//
// Paths are compared as the file system does (FoldFilePath). ShellExecute
// records every call and succeeds (SetShellExecuteResult) only for a file
// that exists; otherwise it gives the shell's small "file not found" result.
//
// Every operation can be failed through Failures() with the operation's
// name ("GetFileAttributes", "ShellExecute"); the subject is the path.
// A failed ShellExecute returns the failure's status as its result.
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/fake/failure_injector.h"
#include "platform/shell.h"

namespace qv {

class FakeShell : public Shell {
 public:
  FakeShell() = default;
  FakeShell(const FakeShell&) = delete;
  FakeShell& operator=(const FakeShell&) = delete;

  FailureInjector& Failures() { return m_failures; }

  // --- Set-up helpers -----------------------------------------------------
  // Something at a path: a file, or a directory.
  void AddFile(const std::u16string& path);
  void AddDirectory(const std::u16string& path);
  void RemoveFile(const std::u16string& path);
  // The value ShellExecute returns for an existing file (> 32 is success).
  void SetShellExecuteResult(intptr_t result);

  // --- What happened ------------------------------------------------------
  struct ShellExecuteCall {
    std::u16string verb;
    std::u16string file;
    std::optional<std::u16string> parameters;  // nullopt: passed as null
    std::optional<std::u16string> directory;   // nullopt: passed as null
    int showCommand = 0;
  };
  std::vector<ShellExecuteCall> ShellExecuteCalls() const;
  std::string Dump() const;

  // --- Shell --------------------------------------------------------------
  uint32_t GetFileAttributes(const char16_t* path) override;
  intptr_t ShellExecute(const char16_t* verb, const char16_t* file, const char16_t* parameters,
                        const char16_t* directory, int showCommand) override;

 private:
  FailureInjector m_failures;
  mutable std::mutex m_lock;
  std::map<std::u16string, uint32_t> m_files;  // folded path -> attributes
  intptr_t m_shellExecuteResult = 42;
  std::vector<ShellExecuteCall> m_shellExecuteCalls;
};

}  // namespace qv
