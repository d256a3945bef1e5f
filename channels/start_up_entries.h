#pragma once
// The start-up entry clean-up that the queue command "NoAutoRun" asks for:
// entries of the machine-wide Run keys whose program matches the command's
// text, and lies in a folder that an administrator trusts, are deleted.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/registry_paths.h"
#include "platform/registry.h"

namespace qv {

// The queue worker's buffers, which the scan of the Run keys borrows: a
// value name (the registry's longest, with its terminator) and value data,
// held as UTF-16 units with room for one more, so that a text read into it
// can be ended in place.
inline constexpr uint32_t kValueNameChars = 16384;
inline constexpr uint32_t kValueDataBytes = 1048576;
inline constexpr uint32_t kValueDataChars = kValueDataBytes / 2 + 1;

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

// The trusted folders and what came of reading them.
struct TrustedFolders {
  std::vector<std::u16string> folders;
  // One of the health record's kTrustedFolders... codes.
  uint32_t state = 0;
};

// The largest "NoAutoRunFolders" that is read; a larger one is ignored.
inline constexpr uint32_t kTrustedFoldersMaxBytes = 64 * 1024;

// The trusted folders: programDirectory (when not empty) and every folder
// listed in "NoAutoRunFolders" of the service's Parameters key, read afresh.
// The list is ignored when the key is not owned by the system or the
// administrators, or lets anyone else write it, change its permissions or
// take it (or its security cannot be read); and when the value is not
// REG_MULTI_SZ, is larger than kTrustedFoldersMaxBytes or cannot be read.
// A drive or share root is dropped from the list (and IsInTrustedFolder
// never trusts one, the program directory included).
TrustedFolders ReadTrustedFolders(Registry& registry, std::u16string_view programDirectory);

// True when no one but the system, the administrators or the trusted
// installer may change what the key holds or who may: its owner is the
// system or the administrators, and no entry that applies to the key
// itself allows anyone else to set values, create subkeys, change the
// permissions or take ownership. A key without an access list fails.
bool IsAdministratorsOnly(const KeyAccess& access);

// True for a folder that is the root of a drive or a share ("C:\",
// "\\server\share", with or without a final backslash, also behind the
// "\\?\" prefixes), or the object manager's name of one
// ("\Device\HarddiskVolume3", "\Device\Mup\server\share", also behind
// "\\?\GLOBALROOT"; any other directory there counts as one): trusting it
// would trust every program on it.
bool IsRootFolder(std::u16string_view folder);

// True when program's folder (the text before its last backslash) is one of
// folders or lies below one, compared as the file system compares names:
// case ignored, a trailing backslash optional, never a prefix of a folder's
// name ("C:\App" does not hold "C:\Apple\x.exe"). A program without a
// folder, or whose path holds a "." or ".." step or a forward slash, is in
// no trusted folder, and a drive or share root is trusted for nothing.
bool IsInTrustedFolder(std::u16string_view program, const std::vector<std::u16string>& folders);

// Deletes from the two Run keys of HKEY_LOCAL_MACHINE, the Wow6432Node one
// first, every entry whose derived text equals text without regard to case
// and lies in one of trustedFolders; matches elsewhere stay. nameBuffer
// holds kValueNameChars characters and dataBuffer kValueDataChars; both are
// overwritten, and the entries are read in place there. A key that cannot be
// opened is skipped; the first enumeration that fails ends the scan of its
// key.
void RemoveStartUpEntries(Registry& registry, const std::u16string& text,
                          const std::vector<std::u16string>& trustedFolders, char16_t* nameBuffer,
                          char16_t* dataBuffer);

}  // namespace qv
