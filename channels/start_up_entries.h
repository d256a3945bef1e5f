#pragma once
// The start-up entry clean-up that the queue command "NoAutoRun" asks for:
// entries of the machine-wide Run keys whose program matches the command's
// text are deleted.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/registry.h"

namespace qv {

// The queue worker's buffers, which the scan of the Run keys borrows: a
// value name (the registry's longest, with its terminator) and value data.
inline constexpr uint32_t kValueNameChars = 16384;
inline constexpr uint32_t kValueDataBytes = 1048576;

// The command's text from the "NoAutoRun" value's data: up to the first NUL
// and at most (size / 2) - 1 characters, so data without a final NUL loses
// its last character and data of fewer than 4 bytes gives the empty text.
std::u16string NoAutoRunText(const uint8_t* data, uint32_t size);

// The program an entry starts, from the entry's data up to its first NUL:
// leading blanks and quotes skipped; after a quote, the text up to the next
// quote less the blanks before it (or the whole rest when no quote closes
// it); without a quote, the rest less its trailing blanks. nullopt when
// nothing is left, and such an entry is never compared.
std::optional<std::u16string_view> DeriveEntryText(std::u16string_view entry);

// Deletes from the two Run keys of HKEY_LOCAL_MACHINE, the Wow6432Node one
// first, every entry whose derived text equals text without regard to case.
// nameBuffer holds kValueNameChars characters and dataBuffer kValueDataBytes
// bytes; both are overwritten. A key that cannot be opened is skipped; the
// first enumeration that fails ends the scan of its key.
void RemoveStartUpEntries(Registry& registry, std::u16string_view text, char16_t* nameBuffer,
                          uint8_t* dataBuffer);

}  // namespace qv
