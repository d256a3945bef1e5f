#pragma once
// The printer driver names that make a printer supported. Both programs
// carry the same table; shared/model_match.h matches a name against it.
#include <cstddef>

namespace qv {

inline constexpr const char16_t* kSupportedModelTable[] = {
    u"Quenvar Brightmoor 5120", u"Quenvar Brightmoor 5170", u"Quenvar Lindwell 5180B",
    u"Quenvar Lindwell 5180NI", u"Quenvar Lindwell 7260B",  u"Quenvar Lindwell 7260N",
    u"Quenvar Lindwell 7260NI",
};

}  // namespace qv
