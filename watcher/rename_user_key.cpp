#include "watcher/rename_user_key.h"

#include <string>

#include "common/registry_paths.h"
#include "common/supported_models.h"
#include "platform/registry.h"

namespace qv {
namespace {

std::u16string UserKeyPath(const char16_t* printerName) {
  std::u16string path = kProductKeyPath;
  path += u'\\';
  path += printerName;
  return path;
}

Status OpenOrCreate(Registry& registry, const std::u16string& path, ScopedKey* key) {
  return registry.CreateKey(HkeyCurrentUser(), path.c_str(), kKeyAllAccess, nullptr, key->put(),
                            nullptr);
}

}  // namespace

int RenamePrinterUserKey(Registry& registry, const char16_t* oldName, const char16_t* newName) {
  if (oldName == nullptr || newName == nullptr) return 0;

  // Key names ignore letter case: two names that differ only in case are one
  // key, and copying it into itself and then emptying it would wipe the
  // user's settings. The settings already sit under the new name.
  if (CompareIgnoreCase(oldName, newName) == 0) return 1;

  ScopedKey oldKey(registry);
  if (OpenOrCreate(registry, UserKeyPath(oldName), &oldKey) != kSuccess) return 0;

  ScopedKey newKey(registry);
  if (OpenOrCreate(registry, UserKeyPath(newName), &newKey) != kSuccess) return 0;

  if (registry.CopyTree(oldKey.get(), nullptr, newKey.get()) != kSuccess) return 0;

  // A leftover value or subkey only keeps the old key alive; the move has
  // happened either way.
  (void)registry.DeleteTree(oldKey.get(), nullptr);
  oldKey.reset();

  ScopedKey baseKey(registry);
  if (registry.CreateKey(HkeyCurrentUser(), kProductKeyPath, kKeyAllAccess, nullptr, baseKey.put(),
                         nullptr) != kSuccess) {
    return 0;
  }
  // Deletes the old key only when nothing was left in it.
  (void)registry.DeleteEmptyKey(baseKey.get(), oldName);
  return 1;
}

}  // namespace qv
