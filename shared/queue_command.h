#pragma once
// How a value of the message queue (common/registry_paths.h) is told to be
// a command, alike for the queue worker and the tools that post or look.
#include <string_view>

#include "platform/ordinal_case.h"

namespace qv {

// Whether a queue value's name, counted as the registry gives it, is the
// command. Value names compare by the registry's own rule, whatever the
// user's locale; a name that holds a NUL is no command.
inline bool IsQueueCommand(std::u16string_view valueName, std::u16string_view command) {
  return valueName.find(u'\0') == std::u16string_view::npos &&
         EqualOrdinalIgnoreCase(valueName, command);
}

}  // namespace qv
