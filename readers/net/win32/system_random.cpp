#include "readers/net/win32/system_random.h"

#include <windows.h>
#include <bcrypt.h>

#include <climits>

namespace qv::net {

bool SystemRandom::Fill(uint8_t* data, size_t size) {
  if (size > ULONG_MAX) return false;
  return BCRYPT_SUCCESS(
      BCryptGenRandom(nullptr, data, static_cast<ULONG>(size), BCRYPT_USE_SYSTEM_PREFERRED_RNG));
}

}  // namespace qv::net
