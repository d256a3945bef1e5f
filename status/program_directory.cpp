/*
 * Turns a bare file name into a full path beside the running program, checks folder and file, and
 * hands the path to the shell. WhyRefused and Launch both go through ExistingPath first, because
 * it fills the cached directory that WhyRefusedAt dereferences without a check. Launch repeats the
 * checks itself, so it doesn't depend on an earlier WhyRefused.
 */
#include "status/program_directory.h"

#include "status/trusted_files.h"

namespace qv {
namespace {

constexpr char16_t kOpenVerb[] = u"open";

}  // namespace

std::optional<std::u16string> ReadProgramDirectory(Modules& modules) {
  std::u16string path;
  if (modules.GetProgramPath(kPathBufferChars, &path) != kSuccess) return std::nullopt;
  const size_t slash = path.rfind(u'\\');
  if (slash == std::u16string::npos) return std::nullopt;
  // Keeps the backslash so that a name can be appended directly: "C:\Apps\x.exe" has its last one
  // at index 7 and is cut to the 8 characters "C:\Apps\".
  path.resize(slash + 1);
  return path;
}

std::optional<std::u16string> ProgramDirectoryLauncher::ExistingPath(const char16_t* name) {
  if (name == nullptr) return std::nullopt;
  if (!m_programDirectory) {
    m_programDirectory = ReadProgramDirectory(m_modules);
    if (!m_programDirectory) return std::nullopt;
  }

  // Joined as given: a name that starts with a backslash gives two in a
  // row, which the file system reads as one.
  const std::u16string path = *m_programDirectory + name;
  // The added 1 is the terminator: 32999 characters still fit, 33000 do not.
  if (path.size() + 1 > kPathBufferChars) return std::nullopt;
  if (m_shell.GetFileAttributes(path.c_str()) == kInvalidFileAttributes) return std::nullopt;
  return path;
}

std::u16string ProgramDirectoryLauncher::WhyRefused(const char16_t* name) {
  const std::optional<std::u16string> path = ExistingPath(name);
  return path ? WhyRefusedAt(*path) : std::u16string();
}

std::u16string ProgramDirectoryLauncher::WhyRefusedAt(const std::u16string& path) {
  // What is started runs with the service's rights.
  std::u16string why = WhyNotTrusted(m_security, *m_programDirectory);
  // The file is checked only when the folder passes, so a folder's reason hides the file's.
  if (why.empty()) why = WhyNotTrusted(m_security, path);
  return why;
}

std::u16string ProgramDirectoryLauncher::Launch(const char16_t* name, const char16_t* parameters,
                                                const char16_t* directory, int showCommand) {
  const std::optional<std::u16string> path = ExistingPath(name);
  if (!path) return std::u16string();
  std::u16string why = WhyRefusedAt(*path);
  if (!why.empty()) return why;
  (void)m_shell.ShellExecute(kOpenVerb, path->c_str(), parameters, directory, showCommand);
  return std::u16string();
}

}  // namespace qv
