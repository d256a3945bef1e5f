#pragma once
// FakeModules: modules by full path with their exports, and the program's
// own path, for tests.
//
// Paths are compared as the file system does (FoldFilePath); export names
// with letter case. Every load attempt is recorded, found or not, and loads
// not yet matched by a FreeModule are counted.
//
// Every operation can be failed through Failures() with the operation's
// name ("LoadModule", "GetProcAddress", "FreeModule", "GetProgramPath",
// "SetDefaultDllDirectories");
// the subject is the path or the export name where the call has one (the
// program path for "GetProgramPath").
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/fake/failure_injector.h"
#include "platform/modules.h"

namespace qv {

class FakeModules : public Modules {
 public:
  FakeModules() = default;
  FakeModules(const FakeModules&) = delete;
  FakeModules& operator=(const FakeModules&) = delete;

  FailureInjector& Failures() { return m_failures; }

  // --- Set-up helpers -----------------------------------------------------
  // A module at a full path with its exports (name -> function address).
  void AddModule(const std::u16string& path, std::map<std::string, void*> exports);
  // The program's full path, as GetProgramPath reports it.
  void SetProgramPath(const std::u16string& path);

  // --- What happened ------------------------------------------------------
  // Every path LoadModule was asked for, in order, found or not.
  std::vector<std::u16string> LoadAttempts() const;
  // The search flags of each load attempt, in the same order.
  std::vector<uint32_t> LoadSearchFlags() const;
  // Each SetDefaultDllDirectories call's flags, in order.
  std::vector<uint32_t> DefaultDllDirectories() const;
  // Loads not yet matched by a FreeModule, over all modules.
  size_t OpenHandleCount() const;
  std::string Dump() const;

  // --- Modules ------------------------------------------------------------
  [[nodiscard]] Status LoadModule(const char16_t* path, uint32_t searchFlags,
                                  ModuleHandle* result) override;
  [[nodiscard]] Status GetProcAddress(ModuleHandle module, const char* name,
                                      void** result) override;
  Status FreeModule(ModuleHandle module) override;
  [[nodiscard]] Status GetProgramPath(uint32_t capacity, std::u16string* result) override;
  [[nodiscard]] Status SetDefaultDllDirectories(uint32_t directoryFlags) override;

 private:
  struct Module {
    std::u16string path;
    std::map<std::string, void*> exports;
    size_t loads = 0;
  };

  FailureInjector m_failures;
  mutable std::mutex m_lock;
  std::map<std::u16string, std::unique_ptr<Module>> m_modules;  // by folded path
  std::vector<std::u16string> m_loadAttempts;
  std::vector<uint32_t> m_loadSearchFlags;
  std::vector<uint32_t> m_defaultDllDirectories;
  std::u16string m_programPath = u"C:\\Program Files\\TallyLantern\\qvNADB.exe";
};

}  // namespace qv
