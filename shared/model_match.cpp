/*
 * Walks the model table from the front and stops at the first entry equal to the driver name.
 */
#include "shared/model_match.h"

#include "platform/compare_ignore_case.h"

namespace qv {

bool IsSupportedModel(const char16_t* driverName) {
  if (!driverName) return false;
  for (const char16_t* model : kSupportedModelTable) {
    if (CompareIgnoreCase(driverName, model) == 0) return true;
  }
  return false;
}

}  // namespace qv
