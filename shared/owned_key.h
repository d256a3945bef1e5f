#pragma once
// The keys under the product key that only the service writes (the health
// record, the status database and its subkeys). Users may be able to make
// keys there before the service does, and a key made as a link sends every
// write of the service to its target: a key found there is used only when
// it is the service's own.
#include <cstdint>

#include "platform/registry.h"

namespace qv {

// What OpenOwnedKey does when the key is missing (or was removed).
enum class OwnedKeyMissing { kLeave, kCreate };

// Bounds of the removal of a key someone else made: how deep below it, and
// how many keys in all, before the removal gives up (and the key, left in
// place, is not used).
inline constexpr int kOwnedKeyMaxDepth = 16;
inline constexpr uint32_t kOwnedKeyMaxRemoved = 256;

// Whether a key, opened without following, may be taken for the service's
// own: not a link, and owned by the system or the administrators. key needs
// kReadControl and kKeyQueryValue. A key that cannot be asked is not.
bool IsServiceOwnedKey(Registry& registry, RegKey key);

// Opens parent\subKey for access without following a link there. A key
// that is not the service's own (IsServiceOwnedKey) is removed, with
// everything below it, each key opened as itself so that no link is
// followed (a link goes, its target stays), and then, with kCreate, made
// anew with security (null: the parent's inherited list). *made, when
// given, tells whether this call made the key (a key made anew holds
// nothing). Results: kSuccess with *key open; kErrorFileNotFound with
// kLeave when there is no key (any more); kErrorAccessDenied when a key
// that is not the service's own could not be removed (nothing is opened);
// else the platform's error. On failure *key and *made are untouched.
[[nodiscard]] Status OpenOwnedKey(Registry& registry, RegKey parent, const char16_t* subKey,
                                  uint32_t access, OwnedKeyMissing missing,
                                  const SecurityAttributes* security, ScopedKey* key,
                                  bool* made = nullptr);

}  // namespace qv
