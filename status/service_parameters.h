#pragma once
// The service's own settings, REG_DWORDs in its Parameters key, and the
// network module's round settings read from there at every pass that
// begins a round.
#include <cstdint>

#include "common/reader_module_contract.h"
#include "platform/registry.h"

namespace qv {

// Opens the service's Parameters key for reading; false when it is absent
// or when others than the administrators and the system can change it
// (what it holds then counts for nothing: every setting is its default).
bool OpenTrustedParameters(Registry& registry, ScopedKey* parameters);

// The REG_DWORD name in key into *value when it lies in [low, high]; false,
// with *value untouched, when it is absent, of another type or size, or
// out of range.
bool ReadDwordSetting(Registry& registry, RegKey key, const char16_t* name, uint32_t low,
                      uint32_t high, uint32_t* value);

// "NetworkRoundWaitMs" and "NetworkAnswerWaitMs", read afresh; each its
// default unless the key is trusted and the value in range.
NetworkRoundSettings ReadNetworkRoundSettings(Registry& registry);

}  // namespace qv
