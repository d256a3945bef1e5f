/*
 * Keeps an in-memory table of modules and answers load, lookup and free calls from it. LoadModule
 * hands out the address of a Module record as the handle; GetProcAddress and FreeModule find the
 * record again by comparing addresses and accept it while its load count is above zero. Injected
 * failures are checked with m_lock released, so a call that needs state both before and after the
 * check takes the lock twice.
 */
#include "platform/fake/fake_modules.h"

#include <sstream>

#include "platform/fake/fake_text.h"

namespace qv {

void FakeModules::AddModule(const std::u16string& path, std::map<std::string, void*> exports) {
  std::lock_guard<std::mutex> lock(m_lock);
  auto module = std::make_unique<Module>();
  module->path = path;
  module->exports = std::move(exports);
  // Adding a path that folds to an existing key replaces the old record. Handles to the old one
  // then no longer match, and its outstanding loads drop out of OpenHandleCount.
  m_modules[FoldFilePath(path)] = std::move(module);
}

void FakeModules::SetProgramPath(const std::u16string& path) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_programPath = path;
}

std::vector<std::u16string> FakeModules::LoadAttempts() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_loadAttempts;
}

size_t FakeModules::OpenHandleCount() const {
  std::lock_guard<std::mutex> lock(m_lock);
  size_t count = 0;
  for (const auto& [path, module] : m_modules) count += module->loads;
  return count;
}

std::string FakeModules::Dump() const {
  std::lock_guard<std::mutex> lock(m_lock);
  std::ostringstream out;
  out << "FakeModules: program=\"" << NarrowForDump(m_programPath) << "\"\n  modules:";
  for (const auto& [path, module] : m_modules) {
    out << "\n    \"" << NarrowForDump(module->path) << "\" loads=" << module->loads << " exports:";
    for (const auto& [name, address] : module->exports) out << ' ' << name;
  }
  out << "\n  load attempts:";
  for (const auto& p : m_loadAttempts) out << " \"" << NarrowForDump(p) << '"';
  out << '\n';
  return out.str();
}

Status FakeModules::LoadModule(const char16_t* path, uint32_t searchFlags, ModuleHandle* result) {
  std::u16string modulePath = path != nullptr ? std::u16string(path) : std::u16string();
  {
    std::lock_guard<std::mutex> lock(m_lock);
    // Recorded before the failure check, so an injected failure still shows as an attempt. Both
    // lists grow under one lock, which keeps entry i of one matched to entry i of the other.
    m_loadAttempts.push_back(modulePath);
    m_loadSearchFlags.push_back(searchFlags);
  }
  if (Status s = m_failures.Check("LoadModule", modulePath); s != kSuccess) return s;
  std::lock_guard<std::mutex> lock(m_lock);
  auto it = m_modules.find(FoldFilePath(modulePath));
  if (it == m_modules.end()) return kErrorModNotFound;
  // Loading one module twice gives the same handle with loads at 2, so it takes two FreeModule
  // calls to close it.
  ++it->second->loads;
  *result = reinterpret_cast<ModuleHandle>(it->second.get());
  return kSuccess;
}

Status FakeModules::GetProcAddress(ModuleHandle module, const char* name, void** result) {
  std::string exportName = name != nullptr ? name : "";
  std::u16string subject(exportName.begin(), exportName.end());
  if (Status s = m_failures.Check("GetProcAddress", subject); s != kSuccess) return s;
  std::lock_guard<std::mutex> lock(m_lock);
  for (const auto& [path, m] : m_modules) {
    // The handle is compared and never dereferenced, so a stale or made-up one ends in
    // kErrorInvalidHandle. A module that was added but not loaded is skipped as well.
    if (reinterpret_cast<ModuleHandle>(m.get()) != module || m->loads == 0) continue;
    auto e = m->exports.find(exportName);  // export names are compared with case
    if (e == m->exports.end()) return kErrorProcNotFound;
    *result = e->second;
    return kSuccess;
  }
  return kErrorInvalidHandle;
}

Status FakeModules::FreeModule(ModuleHandle module) {
  if (Status s = m_failures.Check("FreeModule", u""); s != kSuccess) return s;
  std::lock_guard<std::mutex> lock(m_lock);
  for (auto& [path, m] : m_modules) {
    if (reinterpret_cast<ModuleHandle>(m.get()) == module && m->loads > 0) {
      --m->loads;
      return kSuccess;
    }
  }
  return kErrorInvalidHandle;
}

Status FakeModules::GetProgramPath(uint32_t capacity, std::u16string* result) {
  std::u16string path;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    path = m_programPath;
  }
  if (Status s = m_failures.Check("GetProgramPath", path); s != kSuccess) return s;
  // The capacity counts the terminator: a path of 10 characters fits in 11, while a capacity of 10
  // yields its first 9 and kErrorInsufficientBuffer.
  if (path.size() >= capacity) {
    // Cut to fit with its terminator, as the platform fills the buffer.
    *result = path.substr(0, capacity > 0 ? capacity - 1 : 0);
    return kErrorInsufficientBuffer;
  }
  *result = std::move(path);
  return kSuccess;
}

Status FakeModules::SetDefaultDllDirectories(uint32_t directoryFlags) {
  if (Status s = m_failures.Check("SetDefaultDllDirectories", u""); s != kSuccess) return s;
  std::lock_guard<std::mutex> lock(m_lock);
  m_defaultDllDirectories.push_back(directoryFlags);
  return kSuccess;
}

std::vector<uint32_t> FakeModules::LoadSearchFlags() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_loadSearchFlags;
}

std::vector<uint32_t> FakeModules::DefaultDllDirectories() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_defaultDllDirectories;
}

}  // namespace qv
