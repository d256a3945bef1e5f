#include "channels/start_up_entries.h"

#include <cstring>

#include "common/registry_paths.h"
#include "common/supported_models.h"
#include "common/text.h"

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

void RemoveStartUpEntries(Registry& registry, std::u16string_view text, char16_t* nameBuffer,
                          uint8_t* dataBuffer) {
  const std::u16string command(text);
  for (const char16_t* path : {kRunKeyWow64Path, kRunKeyPath}) {
    ScopedKey key(registry);
    if (registry.OpenKey(HkeyLocalMachine(), path, kKeyReadWrite, key.put()) != kSuccess)
      continue;
    uint32_t index = 0;
    for (;;) {
      uint32_t nameChars = kValueNameChars;
      uint32_t dataSize = kValueDataBytes;
      if (registry.EnumValue(key.get(), index, nameBuffer, &nameChars, nullptr, dataBuffer,
                             &dataSize) != kSuccess)
        break;
      const std::u16string data = TextUpToNul(dataBuffer, dataSize / 2);
      const std::optional<std::u16string_view> program = DeriveEntryText(data);
      bool deleted = false;
      if (program && CompareIgnoreCase(std::u16string(*program).c_str(), command.c_str()) == 0) {
        const std::u16string name(nameBuffer, nameChars);
        deleted = registry.DeleteValue(key.get(), name.c_str()) == kSuccess;
      }
      // A deleted entry's successors move up into its position; an entry
      // that stays (kept, or its deletion failed) is stepped over.
      if (!deleted) ++index;
    }
  }
}

}  // namespace qv
