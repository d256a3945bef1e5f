#include "status/program_directory.h"

namespace qv {
namespace {

constexpr char16_t kOpenVerb[] = u"open";

}  // namespace

std::optional<std::u16string> ReadProgramDirectory(Modules& modules) {
  std::u16string path;
  if (modules.GetProgramPath(kPathBufferChars, &path) != kSuccess) return std::nullopt;
  const size_t slash = path.rfind(u'\\');
  if (slash == std::u16string::npos) return std::nullopt;
  path.resize(slash + 1);
  return path;
}

void ProgramDirectoryLauncher::Launch(const char16_t* name, const char16_t* parameters,
                                      const char16_t* directory, int showCommand) {
  if (name == nullptr) return;
  if (!m_programDirectory) {
    m_programDirectory = ReadProgramDirectory(m_modules);
    if (!m_programDirectory) return;
  }

  // Joined as given: a name that starts with a backslash gives two in a
  // row, which the file system reads as one.
  const std::u16string path = *m_programDirectory + name;
  if (path.size() + 1 > kPathBufferChars) return;
  if (m_shell.GetFileAttributes(path.c_str()) == kInvalidFileAttributes) return;
  (void)m_shell.ShellExecute(kOpenVerb, path.c_str(), parameters, directory, showCommand);
}

}  // namespace qv
