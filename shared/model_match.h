#pragma once
// Whether a printer's driver makes it supported: its name against the
// table of common/supported_models.h, compared the way the shell compares
// text (platform/compare_ignore_case.h).
#include "common/supported_models.h"

namespace qv {

// True when driverName equals a table entry without regard to letter case
// (the platform's StrCmpIW). A null name is never supported.
bool IsSupportedModel(const char16_t* driverName);

}  // namespace qv
