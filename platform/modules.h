#pragma once
// Modules: loading by full path, binding exports, and the program's own path.
#include <cstdint>
#include <string>

#include "platform/scoped_handle.h"
#include "platform/status.h"

namespace qv {

struct ModuleTag;
using ModuleHandle = ModuleTag*;  // null is "no module"

// LoadLibraryExW search flags: where a module's own dependencies are looked
// for. 0 is the ordinary search (which includes the folders of PATH).
inline constexpr uint32_t kLoadLibrarySearchDllLoadDir = 0x00000100;
inline constexpr uint32_t kLoadLibrarySearchSystem32 = 0x00000800;

class Modules {
 public:
  virtual ~Modules() = default;

  // LoadLibraryExW by full path with the search flags above; GetProcAddress;
  // FreeLibrary.
  [[nodiscard]] virtual Status LoadModule(const char16_t* path, uint32_t searchFlags,
                                          ModuleHandle* result) = 0;
  [[nodiscard]] virtual Status GetProcAddress(ModuleHandle module, const char* name,
                                              void** result) = 0;
  virtual Status FreeModule(ModuleHandle module) = 0;

  // GetModuleFileNameW for the program itself, into at most `capacity`
  // characters with the terminator. kErrorInsufficientBuffer when the path
  // does not fit: *result then holds its first capacity - 1 characters, as
  // the platform leaves the buffer. Any other failure leaves *result
  // untouched.
  [[nodiscard]] virtual Status GetProgramPath(uint32_t capacity, std::u16string* result) = 0;

  // SetDefaultDllDirectories: where every later load of the process that
  // gives no search flags of its own looks (kLoadLibrarySearch... bits).
  // kErrorProcNotFound on a system that does not have the call.
  [[nodiscard]] virtual Status SetDefaultDllDirectories(uint32_t directoryFlags) = 0;
};

struct ModuleTraits {
  using Handle = ModuleHandle;
  using Owner = Modules;
  static Handle Null() { return nullptr; }
  static void Close(Owner& m, Handle h) { (void)m.FreeModule(h); }
};
using ScopedModule = ScopedHandle<ModuleTraits>;

}  // namespace qv
