#pragma once
// The per-printer watch flags: the user-interface program sets
// "QueueStatus" to ask for a watch, the service consumes it once and
// publishes "Watching" for that one pass.
#include <cstdint>
#include <optional>

#include "platform/registry.h"

namespace qv {

// Opens or creates the printer's key and takes "QueueStatus": the value (0
// for a new key or a missing value), and a non-zero value is reset to 0.
// Nothing only when the key can be neither opened nor created.
std::optional<uint32_t> TakeQueueStatus(Registry& registry, const char16_t* printerName);

// Writes "Watching" into the printer's existing key; false when the key is
// missing (it is then created, but left empty) or the write fails.
bool SetWatching(Registry& registry, const char16_t* printerName, uint32_t flag);

// Once per pass for each printer that got a record: "Watching" becomes 1
// exactly when "QueueStatus" was 1.
void UpdateWatchFlags(Registry& registry, const char16_t* printerName);

}  // namespace qv
