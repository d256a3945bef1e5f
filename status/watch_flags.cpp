#include "status/watch_flags.h"

#include <string>

#include "common/registry_paths.h"

namespace qv {
namespace {

std::u16string PrinterKeyPath(const char16_t* printerName) {
  return std::u16string(kPrintersKeyPath) + u"\\" + printerName;
}

}  // namespace

bool TakeQueueStatus(Registry& registry, const char16_t* printerName, uint32_t* queueStatus) {
  ScopedKey key(registry);
  uint32_t disposition = 0;
  if (registry.CreateKey(HkeyLocalMachine(), PrinterKeyPath(printerName).c_str(), kKeyReadWrite,
                         nullptr, key.put(), &disposition) != kSuccess)
    return false;
  *queueStatus = 0;
  if (disposition == kRegCreatedNewKey) return true;

  uint32_t value = 0;
  uint32_t size = sizeof value;
  if (registry.QueryValue(key.get(), kQueueStatusValue, nullptr, &value, &size) != kSuccess)
    return true;
  // A shorter value fills only its own bytes of the zeroed buffer.
  if (value != 0) {
    // The request is consumed even if the reset fails; it is then taken
    // again at the next pass, which only repeats the same answer.
    const uint32_t zero = 0;
    (void)registry.SetValue(key.get(), kQueueStatusValue, kRegDword, &zero, sizeof zero);
  }
  *queueStatus = value;
  return true;
}

bool SetWatching(Registry& registry, const char16_t* printerName, uint32_t flag) {
  ScopedKey key(registry);
  uint32_t disposition = 0;
  if (registry.CreateKey(HkeyLocalMachine(), PrinterKeyPath(printerName).c_str(), kKeyWrite,
                         nullptr, key.put(), &disposition) != kSuccess)
    return false;
  if (disposition == kRegCreatedNewKey) return false;
  return registry.SetValue(key.get(), kWatchingValue, kRegDword, &flag, sizeof flag) == kSuccess;
}

void UpdateWatchFlags(Registry& registry, const char16_t* printerName) {
  uint32_t queueStatus = 0;
  if (!TakeQueueStatus(registry, printerName, &queueStatus)) return;
  // Only exactly 1 is a watch request; the answer does not matter here.
  (void)SetWatching(registry, printerName, queueStatus == 1 ? 1u : 0u);
}

}  // namespace qv
