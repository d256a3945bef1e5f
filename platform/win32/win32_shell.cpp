/*
 * Passes file attribute queries and shell launches straight to Windows, reinterpreting the 16-bit
 * strings without copying them.
 */
#include "platform/win32/win32_shell.h"

#include <windows.h>
#include <shellapi.h>

// The interface's names that the platform headers define as macros.
#undef GetFileAttributes
#undef ShellExecute

namespace qv {
namespace {

const wchar_t* W(const char16_t* text) { return reinterpret_cast<const wchar_t*>(text); }

}  // namespace

uint32_t Win32Shell::GetFileAttributes(const char16_t* path) {
  // On failure this is INVALID_FILE_ATTRIBUTES, all bits set, so test for that before testing
  // single flags.
  return ::GetFileAttributesW(W(path));
}

intptr_t Win32Shell::ShellExecute(const char16_t* verb, const char16_t* file,
                                  const char16_t* parameters, const char16_t* directory,
                                  int showCommand) {
  HINSTANCE result =
      ::ShellExecuteW(nullptr, W(verb), W(file), W(parameters), W(directory), showCommand);
  // Not a real handle: a value above 32 means success, and lower ones are error codes.
  return reinterpret_cast<intptr_t>(result);
}

}  // namespace qv
