#pragma once
// Win32Modules: module loading and the program's own path over the real
// Win32 calls. Module handles are the platform's own.
#include "platform/modules.h"

namespace qv {

class Win32Modules : public Modules {
 public:
  [[nodiscard]] Status LoadModule(const char16_t* path, uint32_t searchFlags,
                                  ModuleHandle* result) override;
  [[nodiscard]] Status GetProcAddress(ModuleHandle module, const char* name,
                                      void** result) override;
  Status FreeModule(ModuleHandle module) override;
  [[nodiscard]] Status GetProgramPath(uint32_t capacity, std::u16string* result) override;
  [[nodiscard]] Status SetDefaultDllDirectories(uint32_t directoryFlags) override;
};

}  // namespace qv
