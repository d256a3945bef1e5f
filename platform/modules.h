#pragma once
// Modules: loading by full path, binding exports, and the program's own path.
#include <cstdint>
#include <string>

#include "platform/scoped_handle.h"
#include "platform/status.h"

namespace qv {

struct ModuleTag;
using ModuleHandle = ModuleTag*;  // null is "no module"

class Modules {
 public:
  virtual ~Modules() = default;

  // LoadLibraryW by full path; GetProcAddress; FreeLibrary.
  [[nodiscard]] virtual Status LoadModule(const char16_t* path, ModuleHandle* result) = 0;
  [[nodiscard]] virtual Status GetProcAddress(ModuleHandle module, const char* name,
                                              void** result) = 0;
  virtual Status FreeModule(ModuleHandle module) = 0;

  // GetModuleFileNameW for the program itself, into at most `capacity`
  // characters with the terminator. kErrorInsufficientBuffer when the path
  // does not fit: *result then holds its first capacity - 1 characters, as
  // the platform leaves the buffer. Any other failure leaves *result
  // untouched.
  [[nodiscard]] virtual Status GetProgramPath(uint32_t capacity, std::u16string* result) = 0;
};

struct ModuleTraits {
  using Handle = ModuleHandle;
  using Owner = Modules;
  static Handle Null() { return nullptr; }
  static void Close(Owner& m, Handle h) { (void)m.FreeModule(h); }
};
using ScopedModule = ScopedHandle<ModuleTraits>;

}  // namespace qv
