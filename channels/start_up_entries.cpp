#include "channels/start_up_entries.h"

#include <cstring>
#include <initializer_list>

#include "common/registry_paths.h"
#include "common/service_health_layout.h"
#include "common/text.h"
#include "platform/compare_ignore_case.h"
#include "platform/ordinal_case.h"

namespace qv {

namespace {

// UTF-16 text from raw value data, up to the first NUL within maxChars.
std::u16string TextUpToNul(const uint8_t* data, size_t maxChars) {
  std::u16string text;
  for (size_t i = 0; i < maxChars; ++i) {
    char16_t c;
    std::memcpy(&c, data + 2 * i, sizeof c);
    if (c == 0) break;
    text.push_back(c);
  }
  return text;
}

std::u16string_view TrimTrailingWhiteSpace(std::u16string_view text) {
  size_t end = text.size();
  while (end > 0 && IsWhiteSpace(text[end - 1])) --end;
  return text.substr(0, end);
}

std::u16string_view TrimTrailingBackslashes(std::u16string_view path) {
  while (!path.empty() && path.back() == u'\\') path.remove_suffix(1);
  return path;
}

// A path the file system would read as leading somewhere else than its
// text says: a "." or ".." step, or the other separator.
bool HasIndirection(std::u16string_view path) {
  if (path.find(u'/') != std::u16string_view::npos) return true;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find(u'\\', start);
    if (end == std::u16string_view::npos) end = path.size();
    const std::u16string_view step = path.substr(start, end - start);
    if (step == u"." || step == u"..") return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

std::u16string NoAutoRunText(const uint8_t* data, uint32_t size) {
  const size_t chars = size / 2;
  if (data == nullptr || chars == 0) return {};
  return TextUpToNul(data, chars - 1);
}

std::optional<std::u16string_view> DeriveEntryText(std::u16string_view entry) {
  size_t start = 0;
  bool quoted = false;
  while (start < entry.size() && (IsWhiteSpace(entry[start]) || entry[start] == u'"')) {
    quoted = quoted || entry[start] == u'"';
    ++start;
  }
  if (start == entry.size()) return std::nullopt;
  std::u16string_view rest = entry.substr(start);
  if (!quoted) return TrimTrailingWhiteSpace(rest);
  const size_t close = rest.find(u'"');
  if (close == std::u16string_view::npos) return rest;
  return TrimTrailingWhiteSpace(rest.substr(0, close));
}

bool IsAdministratorsOnly(const KeyAccess& access) {
  static constexpr std::u16string_view kSystem = u"S-1-5-18";
  static constexpr std::u16string_view kAdministrators = u"S-1-5-32-544";
  static constexpr std::u16string_view kTrustedInstaller =
      u"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";
  // Setting values, creating subkeys or links, changing the permissions,
  // taking ownership, and the generic rights that hold them.
  constexpr uint32_t kChanges =
      0x0002 | 0x0004 | 0x0020 | 0x00040000 | 0x00080000 | 0x10000000 | 0x40000000 | 0x02000000;
  if (access.owner != kSystem && access.owner != kAdministrators) return false;
  if (!access.daclPresent) return false;
  for (const KeyAccessEntry& entry : access.entries) {
    if (!entry.allow || entry.inheritOnly || (entry.mask & kChanges) == 0) continue;
    if (entry.sid != kSystem && entry.sid != kAdministrators && entry.sid != kTrustedInstaller)
      return false;
  }
  return true;
}

namespace {

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

// The steps of a path, separators of either kind and runs of them read as
// one: how many there are, and the first two. (No allocation: the Run-key
// scan asks for every entry it compares.) Steps that start with skip (when
// not 0) are not counted: a redirector's own names in a share's path.
struct PathSteps {
  size_t count = 0;
  std::u16string_view first;
  std::u16string_view second;
};
PathSteps StepsOf(std::u16string_view path, char16_t skip = 0) {
  PathSteps steps;
  size_t start = 0;
  while (start < path.size()) {
    size_t end = start;
    while (end < path.size() && !IsSeparator(path[end])) ++end;
    if (end > start) {
      const std::u16string_view step = path.substr(start, end - start);
      if (steps.count == 0) steps.first = step;
      if (steps.count == 1) steps.second = step;
      if (skip == 0 || step[0] != skip) ++steps.count;
    }
    start = end + 1;
  }
  return steps;
}

bool StartsWith(std::u16string_view text, std::u16string_view prefix) {
  return text.size() >= prefix.size() &&
         EqualOrdinalIgnoreCase(text.substr(0, prefix.size()), prefix);
}

bool IsOneOf(std::u16string_view step, std::initializer_list<std::u16string_view> names) {
  for (std::u16string_view name : names)
    if (step.size() == name.size() && EqualOrdinalIgnoreCase(step, name)) return true;
  return false;
}

// What follows a DOS device prefix ("\\?\", "\\.\", "\??\"): a drive
// ("C:"), a volume ("Volume{...}") or "UNC\server\share".
bool IsDosDeviceRoot(std::u16string_view rest) {
  const PathSteps steps = StepsOf(rest);
  if (steps.count > 0 && IsOneOf(steps.first, {u"UNC"})) return steps.count <= 3;
  return steps.count <= 1;
}

// An object manager path below the global root ("Device\HarddiskVolume3",
// "??\C:\App"): a volume or other device, a disk's partition, a
// redirector's server or share, and a drive through the DOS devices'
// directories are roots. Any other directory there is taken for one: what
// it leads to cannot be told from its name.
bool IsObjectRoot(std::u16string_view path) {
  while (!path.empty() && IsSeparator(path.front())) path.remove_prefix(1);
  const PathSteps steps = StepsOf(path);
  if (steps.count == 0) return true;
  if (IsOneOf(steps.first, {u"??", u"DosDevices", u"GLOBAL??"}))
    return IsDosDeviceRoot(path.substr(steps.first.size()));
  if (!IsOneOf(steps.first, {u"Device"})) return true;
  if (steps.count <= 2) return true;
  // "\Device\Mup\server\share", with the redirector's ";Name" steps.
  if (IsOneOf(steps.second, {u"Mup", u"LanmanRedirector", u"WebDavRedirector", u"RdpDr"}))
    return StepsOf(path, u';').count <= 4;
  // "\Device\Harddisk0\Partition2": each of a disk's partitions is a device.
  const std::u16string_view disk = steps.second;
  constexpr std::u16string_view kDisk = u"Harddisk";
  if (disk.size() > kDisk.size() && StartsWith(disk, kDisk)) {
    bool digits = true;
    for (char16_t c : disk.substr(kDisk.size())) digits = digits && c >= u'0' && c <= u'9';
    if (digits) return steps.count <= 3;
  }
  return false;
}

}  // namespace

bool IsRootFolder(std::u16string_view folder) {
  // The object manager's names for volumes and shares, through the global
  // root or as they are.
  for (std::u16string_view prefix :
       {u"\\\\?\\GLOBALROOT", u"\\\\.\\GLOBALROOT", u"\\??\\GLOBALROOT"}) {
    if (StartsWith(folder, prefix) &&
        (folder.size() == prefix.size() || IsSeparator(folder[prefix.size()])))
      return IsObjectRoot(folder.substr(prefix.size()));
  }
  // A drive, a volume or a share behind a device prefix.
  for (std::u16string_view prefix : {u"\\\\?\\", u"\\\\.\\", u"\\??\\"}) {
    if (StartsWith(folder, prefix)) return IsDosDeviceRoot(folder.substr(prefix.size()));
  }
  const PathSteps steps = StepsOf(folder);
  // "\\server\share".
  if (folder.size() >= 2 && IsSeparator(folder[0]) && IsSeparator(folder[1]))
    return steps.count <= 2;
  // "\Device\HarddiskVolume3" and the other directories of the object
  // manager, which the native calls take as they are.
  if (steps.count > 0 && IsSeparator(folder[0]) &&
      IsOneOf(steps.first, {u"Device", u"??", u"DosDevices", u"GLOBAL??"}))
    return IsObjectRoot(folder);
  // "\" or "C:\".
  return steps.count == 0 ||
         (steps.count == 1 && steps.first.size() == 2 && steps.first[1] == u':');
}

TrustedFolders ReadTrustedFolders(Registry& registry, std::u16string_view programDirectory) {
  TrustedFolders result;
  result.state = kTrustedFoldersNone;
  if (!programDirectory.empty()) {
    if (IsRootFolder(programDirectory)) {
      result.state = kTrustedFoldersRootRefused;
    } else {
      result.folders.emplace_back(programDirectory);
    }
  }

  ScopedKey parameters(registry);
  if (registry.OpenKey(HkeyLocalMachine(), kServiceParametersPath, kKeyRead, parameters.put()) !=
      kSuccess)
    return result;
  uint32_t type = kRegNone;
  uint32_t size = 0;
  const Status asked =
      registry.QueryValue(parameters.get(), kNoAutoRunFoldersValue, &type, nullptr, &size);
  if (asked == kErrorFileNotFound) return result;
  // Whatever the value holds counts only from a key that no one but the
  // administrators and the system can change.
  KeyAccess access;
  if (registry.GetKeyAccess(parameters.get(), &access) != kSuccess ||
      !IsAdministratorsOnly(access)) {
    result.state = kTrustedFoldersUnsafeKey;
    return result;
  }
  if (asked != kSuccess || type != kRegMultiSz || size > kTrustedFoldersMaxBytes) {
    result.state = kTrustedFoldersMalformed;
    return result;
  }
  std::u16string list(size / 2, u'\0');
  uint32_t got = static_cast<uint32_t>(list.size() * 2);
  if (registry.QueryValue(parameters.get(), kNoAutoRunFoldersValue, &type, list.data(), &got) !=
          kSuccess ||
      type != kRegMultiSz) {
    result.state = kTrustedFoldersMalformed;
    return result;
  }
  list.resize(got / 2);
  if (result.state == kTrustedFoldersNone) result.state = kTrustedFoldersTaken;
  // NUL-separated folders, ended by an empty one; an empty string skipped.
  size_t start = 0;
  while (start < list.size()) {
    size_t end = list.find(u'\0', start);
    if (end == std::u16string::npos) end = list.size();
    if (end > start) {
      const std::u16string_view folder(list.data() + start, end - start);
      if (IsRootFolder(folder)) {
        result.state = kTrustedFoldersRootRefused;
      } else {
        result.folders.emplace_back(folder);
      }
    }
    start = end + 1;
  }
  return result;
}

bool IsInTrustedFolder(std::u16string_view program, const std::vector<std::u16string>& folders) {
  const size_t slash = program.rfind(u'\\');
  if (slash == std::u16string_view::npos || HasIndirection(program)) return false;
  const std::u16string_view folder = TrimTrailingBackslashes(program.substr(0, slash));
  if (folder.empty()) return false;
  for (const std::u16string& trusted : folders) {
    const std::u16string_view base = TrimTrailingBackslashes(trusted);
    if (base.empty() || HasIndirection(base) || IsRootFolder(base) || folder.size() < base.size())
      continue;
    // The folder itself, or one below it: the next character is a separator.
    if (folder.size() > base.size() && folder[base.size()] != u'\\') continue;
    if (EqualOrdinalIgnoreCase(folder.substr(0, base.size()), base)) return true;
  }
  return false;
}

void RemoveStartUpEntries(Registry& registry, const std::u16string& text,
                          const std::vector<std::u16string>& trustedFolders, char16_t* nameBuffer,
                          char16_t* dataBuffer) {
  for (const char16_t* path : {kRunKeyWow64Path, kRunKeyPath}) {
    ScopedKey key(registry);
    if (registry.OpenKey(HkeyLocalMachine(), path, kKeyReadWrite, key.put()) != kSuccess) continue;
    uint32_t index = 0;
    for (;;) {
      uint32_t nameChars = kValueNameChars;
      uint32_t dataSize = kValueDataBytes;
      if (registry.EnumValue(key.get(), index, nameBuffer, &nameChars, nullptr, dataBuffer,
                             &dataSize) != kSuccess)
        break;
      // Read in place: the entry up to its first NUL, then the program
      // within it, ended where it ends (the buffer has room behind the
      // largest data) for the comparison.
      std::u16string_view entry(dataBuffer, dataSize / 2);
      entry = entry.substr(0, entry.find(u'\0'));
      const std::optional<std::u16string_view> program = DeriveEntryText(entry);
      bool deleted = false;
      if (program) {
        dataBuffer[(program->data() - dataBuffer) + program->size()] = u'\0';
        if (CompareIgnoreCase(program->data(), text.c_str()) == 0 &&
            IsInTrustedFolder(*program, trustedFolders)) {
          deleted = registry.DeleteValue(key.get(), nameBuffer) == kSuccess;
        }
      }
      // A deleted entry's successors move up into its position; an entry
      // that stays (kept, or its deletion failed) is stepped over.
      if (!deleted) ++index;
    }
  }
}

}  // namespace qv
