#pragma once
// The program's own directory, where the status reader modules and the
// stop's clean-up batch lie, and starting a file from there.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/modules.h"
#include "platform/security.h"
#include "platform/shell.h"

namespace qv {

// The full path buffer, and the longest path started from the directory
// (terminator included).
inline constexpr uint32_t kPathBufferChars = 33000;

// The directory with its final backslash, from the program's full path.
// Nothing when the path cannot be read whole or has no backslash.
std::optional<std::u16string> ReadProgramDirectory(Modules& modules);

// Starts files from the program's directory with the shell's open verb. The
// directory is read at the first start and kept; a failed read is not kept,
// so the next start tries again.
class ProgramDirectoryLauncher {
 public:
  ProgramDirectoryLauncher(Modules& modules, Shell& shell, Security& security)
      : m_modules(modules), m_shell(shell), m_security(security) {}
  ProgramDirectoryLauncher(const ProgramDirectoryLauncher&) = delete;
  ProgramDirectoryLauncher& operator=(const ProgramDirectoryLauncher&) = delete;

  // Joins the directory and name as given and starts the file when the
  // joined path fits, something exists there, and neither it nor the
  // directory may be written by others than the administrators, the system
  // and the installer; otherwise does nothing. Returns why a file that is
  // there was refused; empty when it was started or nothing is there.
  std::u16string Launch(const char16_t* name, const char16_t* parameters, const char16_t* directory,
                        int showCommand);
  // Why Launch would refuse the file now; empty when it would not.
  std::u16string WhyRefused(const char16_t* name);

 private:
  // The joined path of a file that exists; nothing otherwise.
  std::optional<std::u16string> ExistingPath(const char16_t* name);
  std::u16string WhyRefusedAt(const std::u16string& path);

  Modules& m_modules;
  Shell& m_shell;
  Security& m_security;
  std::optional<std::u16string> m_programDirectory;
};

}  // namespace qv
