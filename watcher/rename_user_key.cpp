#include "watcher/rename_user_key.h"

#include "common/registry_paths.h"
#include "platform/ordinal_case.h"
#include "platform/registry.h"

namespace qv {

bool RenamePrinterUserKey(Registry& registry, const char16_t* oldName, const char16_t* newName) {
  // An empty name would make the product key itself one end of the move, and
  // a name with a backslash a path of several keys: every printer's settings
  // could be copied and then wiped.
  if (oldName == nullptr || newName == nullptr || !IsPrinterKeyName(oldName) ||
      !IsPrinterKeyName(newName)) {
    return false;
  }

  // Two names that the registry takes for one key: copying the key into
  // itself and then emptying it would wipe the user's settings, which
  // already sit under the new name.
  if (EqualOrdinalIgnoreCase(oldName, newName)) return true;

  ScopedKey oldKey(registry);
  if (registry.OpenOrCreateKey(HkeyCurrentUser(), PrinterUserKeyPath(oldName).c_str(),
                               kKeyAllAccess, &oldKey) != kSuccess) {
    return false;
  }
  ScopedKey newKey(registry);
  if (registry.OpenOrCreateKey(HkeyCurrentUser(), PrinterUserKeyPath(newName).c_str(),
                               kKeyAllAccess, &newKey) != kSuccess) {
    return false;
  }
  if (registry.CopyTree(oldKey.get(), nullptr, newKey.get()) != kSuccess) return false;

  // A leftover value or subkey only keeps the old key alive; the move has
  // happened either way.
  (void)registry.DeleteTree(oldKey.get(), nullptr);
  oldKey.reset();

  ScopedKey baseKey(registry);
  if (registry.OpenOrCreateKey(HkeyCurrentUser(), kProductKeyPath, kKeyAllAccess, &baseKey) !=
      kSuccess) {
    return false;
  }
  // Deletes the old key only when nothing was left in it.
  (void)registry.DeleteEmptyKey(baseKey.get(), oldName);
  return true;
}

}  // namespace qv
