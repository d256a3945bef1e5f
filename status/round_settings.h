#pragma once
// The network module's round settings as the service hands them over: read
// from the service's Parameters key at every pass that begins a round.
#include "common/reader_module_contract.h"
#include "platform/registry.h"

namespace qv {

// "NetworkRoundWaitMs" and "NetworkAnswerWaitMs", read afresh. The key
// counts only when no one but the administrators and the system can change
// it; a value of another type or size, or out of its range, is its default.
NetworkRoundSettings ReadNetworkRoundSettings(Registry& registry);

}  // namespace qv
