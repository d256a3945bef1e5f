#include "status/watch_flags.h"

#include <string>

#include "common/registry_paths.h"

namespace qv {

std::optional<uint32_t> TakeQueueStatus(Registry& registry, const char16_t* printerName) {
  ScopedKey key(registry);
  uint32_t disposition = 0;
  if (registry.CreateKey(HkeyLocalMachine(), PrinterKeyPath(printerName).c_str(), kKeyReadWrite,
                         nullptr, key.put(), &disposition) != kSuccess)
    return std::nullopt;
  if (disposition == kRegCreatedNewKey) return 0u;

  // A shorter value fills only its own bytes of the zeroed number.
  uint32_t value = 0;
  if (registry.ReadDword(key.get(), kQueueStatusValue, &value) != kSuccess) return 0u;
  if (value != 0) {
    // The request is consumed even if the reset fails; it is then taken
    // again at the next pass, which only repeats the same answer.
    (void)registry.WriteDword(key.get(), kQueueStatusValue, 0);
  }
  return value;
}

bool SetWatching(Registry& registry, const char16_t* printerName, uint32_t flag) {
  ScopedKey key(registry);
  uint32_t disposition = 0;
  if (registry.CreateKey(HkeyLocalMachine(), PrinterKeyPath(printerName).c_str(), kKeyWrite,
                         nullptr, key.put(), &disposition) != kSuccess)
    return false;
  if (disposition == kRegCreatedNewKey) return false;
  return registry.WriteDword(key.get(), kWatchingValue, flag) == kSuccess;
}

void UpdateWatchFlags(Registry& registry, const char16_t* printerName) {
  const std::optional<uint32_t> queueStatus = TakeQueueStatus(registry, printerName);
  if (!queueStatus) return;
  // Only exactly 1 is a watch request; the answer does not matter here.
  (void)SetWatching(registry, printerName, *queueStatus == 1 ? 1u : 0u);
}

}  // namespace qv
