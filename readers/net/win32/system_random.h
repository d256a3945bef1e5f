#pragma once
// The system's preferred cryptographic generator (BCryptGenRandom), for
// request ids no device can foretell.
#include "readers/net/net_transport.h"

namespace qv::net {

class SystemRandom : public RandomSource {
 public:
  bool Fill(uint8_t* data, size_t size) override;
};

}  // namespace qv::net
