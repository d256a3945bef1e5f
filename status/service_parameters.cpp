/*
 * Reads range-checked DWORD settings from the service's Parameters key. OpenTrustedParameters
 * comes first, and values are read only when it returns true; ReadNetworkRoundSettings follows
 * that order over defaults it has already filled in.
 */
#include "status/service_parameters.h"

#include "channels/start_up_entries.h"
#include "common/registry_paths.h"

namespace qv {

// The key can be left open in *parameters although the result is false, so callers must go by the
// result, not the handle.
bool OpenTrustedParameters(Registry& registry, ScopedKey* parameters) {
  if (registry.OpenKey(HkeyLocalMachine(), kServiceParametersPath, kKeyRead, parameters->put()) !=
      kSuccess)
    return false;
  KeyAccess access;
  // The order matters: access is judged only after the call that fills it succeeded.
  return registry.GetKeyAccess(parameters->get(), &access) == kSuccess &&
         IsAdministratorsOnly(access);
}

bool ReadDwordSetting(Registry& registry, RegKey key, const char16_t* name, uint32_t low,
                      uint32_t high, uint32_t* value) {
  uint32_t type = kRegNone;
  uint32_t data = 0;
  uint32_t size = sizeof data;
  // The bounds are inclusive: with low 100 and high 500, 500 is taken and 501 refused.
  if (registry.QueryValue(key, name, &type, &data, &size) != kSuccess || type != kRegDword ||
      size != sizeof data || data < low || data > high)
    return false;
  *value = data;
  return true;
}

NetworkRoundSettings ReadNetworkRoundSettings(Registry& registry) {
  NetworkRoundSettings settings;
  // Set before any read, since a refused value leaves its field untouched.
  settings.roundWaitMs = kDefaultRoundWaitMs;
  settings.answerWaitMs = kDefaultAnswerWaitMs;
  // Others than the administrators and the system could otherwise make
  // every printer wait, or look silent, at will.
  ScopedKey parameters(registry);
  if (!OpenTrustedParameters(registry, &parameters)) return settings;
  (void)ReadDwordSetting(registry, parameters.get(), kNetworkRoundWaitValue, kMinRoundWaitMs,
                         kMaxRoundWaitMs, &settings.roundWaitMs);
  (void)ReadDwordSetting(registry, parameters.get(), kNetworkAnswerWaitValue, kMinAnswerWaitMs,
                         kMaxAnswerWaitMs, &settings.answerWaitMs);
  return settings;
}

}  // namespace qv
