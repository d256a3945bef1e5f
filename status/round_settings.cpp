/*
 * Starts from the two default waits and lets registry values replace them one at a time. The key
 * has to open and pass the access check before either value is read, so both early returns hand
 * back plain defaults.
 */
#include "status/round_settings.h"

#include "channels/start_up_entries.h"
#include "common/registry_paths.h"

namespace qv {
namespace {

// Both bounds are accepted; on any failure *value keeps the default the caller put there.
void ReadInRange(Registry& registry, RegKey key, const char16_t* name, uint32_t low,
                 uint32_t high, uint32_t* value) {
  uint32_t type = kRegNone;
  uint32_t data = 0;
  uint32_t size = sizeof data;
  if (registry.QueryValue(key, name, &type, &data, &size) != kSuccess || type != kRegDword ||
      size != sizeof data || data < low || data > high)
    return;
  *value = data;
}

}  // namespace

NetworkRoundSettings ReadNetworkRoundSettings(Registry& registry) {
  NetworkRoundSettings settings;
  settings.roundWaitMs = kDefaultRoundWaitMs;
  settings.answerWaitMs = kDefaultAnswerWaitMs;
  ScopedKey parameters(registry);
  if (registry.OpenKey(HkeyLocalMachine(), kServiceParametersPath, kKeyRead, parameters.put()) !=
      kSuccess)
    return settings;
  // Others than the administrators and the system could otherwise make
  // every printer wait, or look silent, at will.
  KeyAccess access;
  // Access that cannot be read counts the same as access that is too wide.
  if (registry.GetKeyAccess(parameters.get(), &access) != kSuccess || !IsAdministratorsOnly(access))
    return settings;
  // The two values stand apart: one refused here does not stop the other.
  ReadInRange(registry, parameters.get(), kNetworkRoundWaitValue, kMinRoundWaitMs,
              kMaxRoundWaitMs, &settings.roundWaitMs);
  ReadInRange(registry, parameters.get(), kNetworkAnswerWaitValue, kMinAnswerWaitMs,
              kMaxAnswerWaitMs, &settings.answerWaitMs);
  return settings;
}

}  // namespace qv
