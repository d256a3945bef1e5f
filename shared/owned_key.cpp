#include "shared/owned_key.h"

#include <string_view>
#include <utility>

namespace qv {
namespace {

constexpr std::u16string_view kSystemSid = u"S-1-5-18";
constexpr std::u16string_view kAdministratorsSid = u"S-1-5-32-544";
// A key name holds at most 255 characters.
constexpr uint32_t kKeyNameChars = 256;
// What the check and the removal need besides the caller's rights.
constexpr uint32_t kCheckRights = kReadControl | kKeyQueryValue | kKeyEnumerateSubKeys | kDelete;
// How often a key is looked at again when one made in its place between
// the removal and the create is not the service's own either.
constexpr int kOwnedKeyAttempts = 3;

// Removes key and everything below it, opening each subkey as itself.
Status RemoveWithoutFollowing(Registry& registry, RegKey key, int depth, uint32_t* budget) {
  // A link has no subkeys of its own: whatever a walk found below it would
  // be its target's.
  if (!registry.IsLinkKey(key)) {
    for (;;) {
      char16_t name[kKeyNameChars];
      uint32_t chars = kKeyNameChars;
      // The first subkey each time: the one before it is gone.
      Status status = registry.EnumKey(key, 0, name, &chars);
      if (status == kErrorNoMoreItems) break;
      if (status != kSuccess) return status;
      if (depth + 1 >= kOwnedKeyMaxDepth) return kErrorAccessDenied;
      ScopedKey child(registry);
      status = registry.OpenKeyNoFollow(key, name, kCheckRights, child.put());
      if (status != kSuccess) return status;
      status = RemoveWithoutFollowing(registry, child.get(), depth + 1, budget);
      if (status != kSuccess) return status;
    }
  }
  if (*budget == 0) return kErrorAccessDenied;
  --*budget;
  return registry.DeleteOpenedKey(key);
}

}  // namespace

bool IsServiceOwnedKey(Registry& registry, RegKey key) {
  if (registry.IsLinkKey(key)) return false;
  KeyAccess access;
  if (registry.GetKeyAccess(key, &access) != kSuccess) return false;
  return access.owner == kSystemSid || access.owner == kAdministratorsSid;
}

Status OpenOwnedKey(Registry& registry, RegKey parent, const char16_t* subKey, uint32_t access,
                    OwnedKeyMissing missing, const SecurityAttributes* security, ScopedKey* key,
                    bool* made) {
  const uint32_t rights = access | kCheckRights;
  for (int attempt = 0; attempt < kOwnedKeyAttempts; ++attempt) {
    ScopedKey found(registry);
    uint32_t disposition = kRegOpenedExistingKey;
    const Status status = missing == OwnedKeyMissing::kCreate
                              ? registry.CreateKeyNoFollow(parent, subKey, rights, security,
                                                           found.put(), &disposition)
                              : registry.OpenKeyNoFollow(parent, subKey, rights, found.put());
    if (status != kSuccess) return status;
    // A key this call made is an ordinary key, with the owner it was made
    // with.
    if (disposition == kRegCreatedNewKey || IsServiceOwnedKey(registry, found.get())) {
      *key = std::move(found);
      if (made != nullptr) *made = disposition == kRegCreatedNewKey;
      return kSuccess;
    }
    uint32_t budget = kOwnedKeyMaxRemoved;
    if (RemoveWithoutFollowing(registry, found.get(), 0, &budget) != kSuccess)
      return kErrorAccessDenied;
    if (missing == OwnedKeyMissing::kLeave) return kErrorFileNotFound;
  }
  return kErrorAccessDenied;
}

}  // namespace qv
