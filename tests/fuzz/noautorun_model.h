#pragma once
// The targets' own account of what "NoAutoRun" removes: the command's text
// and an entry's program as the queue's rules give them, and which
// programs are trusted: a
// program is trusted when its folder is the service's program folder or an
// administrator's listed folder, or lies below one, compared component by
// component without regard to case. A path with a "." or ".." step or a
// forward slash is trusted nowhere, a listed folder with one is no folder,
// and a listed drive or share root ("C:\", "\\server\share") is refused.
// Written from the rule alone, so that the targets compare the product's
// deletions with it, not with the product's own decision.
#include <fuzzer/FuzzedDataProvider.h>

#include <optional>
#include <string>
#include <vector>

#include "common/registry_paths.h"
#include "common/text.h"
#include "platform/fake/fake_registry.h"
#include "platform/ordinal_case.h"

namespace qv::fuzz {

// The command's text as the queue's rules give it.
inline std::u16string ModelCommandText(const std::vector<uint8_t>& data) {
  std::u16string text;
  const size_t chars = data.size() / 2;
  for (size_t i = 0; i + 1 < chars; ++i) {
    const char16_t c = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    if (c == 0) break;
    text.push_back(c);
  }
  return text;
}

// The entry's program as the queue's rules give it.
inline std::optional<std::u16string> ModelEntryText(std::u16string entry) {
  entry = entry.substr(0, entry.find(u'\0'));
  size_t start = 0;
  bool quote = false;
  for (; start < entry.size() && (IsWhiteSpace(entry[start]) || entry[start] == u'"'); ++start)
    quote = quote || entry[start] == u'"';
  if (start == entry.size()) return std::nullopt;
  std::u16string rest = entry.substr(start);
  if (quote) {
    const size_t close = rest.find(u'"');
    if (close == std::u16string::npos) return rest;
    rest.resize(close);
  }
  while (!rest.empty() && IsWhiteSpace(rest.back())) rest.pop_back();
  return rest;
}

inline std::vector<std::u16string> Components(std::u16string_view path) {
  std::vector<std::u16string> parts;
  size_t start = 0;
  for (;;) {
    const size_t end = path.find(u'\\', start);
    parts.emplace_back(path.substr(start, end == std::u16string_view::npos ? end : end - start));
    if (end == std::u16string_view::npos) return parts;
    start = end + 1;
  }
}

inline std::u16string_view WithoutTrailingBackslashes(std::u16string_view path) {
  while (!path.empty() && path.back() == u'\\') path.remove_suffix(1);
  return path;
}

inline bool Misleads(std::u16string_view path) {
  if (path.find(u'/') != std::u16string_view::npos) return true;
  for (const std::u16string& part : Components(path))
    if (part == u"." || part == u"..") return true;
  return false;
}

// "C:", "C:\" and "\\server\share" name a whole drive or share; "\\server"
// alone, which no generated list holds, is taken as one too.
inline bool IsRoot(std::u16string_view folder) {
  folder = WithoutTrailingBackslashes(folder);
  if (folder.size() == 2 && folder[1] == u':') return true;
  if (folder.substr(0, 2) == u"\\\\") return Components(folder).size() <= 4;
  return false;
}

// The folders that count, as component lists: the program folder, and the
// listed ones that are neither misleading nor roots.
class TrustModel {
 public:
  TrustModel(std::u16string_view programFolder, const std::vector<std::u16string>& listed) {
    Add(programFolder, /*listed=*/false);
    for (const std::u16string& folder : listed) Add(folder, /*listed=*/true);
  }

  bool Trusts(std::u16string_view program) const {
    const size_t slash = program.rfind(u'\\');
    if (slash == std::u16string_view::npos || Misleads(program)) return false;
    const std::u16string_view folder = WithoutTrailingBackslashes(program.substr(0, slash));
    if (folder.empty()) return false;
    const std::vector<std::u16string> parts = Components(folder);
    for (const std::vector<std::u16string>& trusted : m_folders) {
      if (parts.size() < trusted.size()) continue;
      bool same = true;
      for (size_t i = 0; same && i < trusted.size(); ++i)
        same = UpcaseOrdinal(parts[i]) == UpcaseOrdinal(trusted[i]);
      if (same) return true;
    }
    return false;
  }

 private:
  void Add(std::u16string_view folder, bool listed) {
    folder = WithoutTrailingBackslashes(folder);
    if (folder.empty() || Misleads(folder) || (listed && IsRoot(folder))) return;
    m_folders.push_back(Components(folder));
  }
  std::vector<std::vector<std::u16string>> m_folders;
};

// The listed folders as a REG_MULTI_SZ of these folders holds them.
inline std::vector<std::u16string> SplitMultiString(const std::u16string& list) {
  std::vector<std::u16string> folders;
  size_t start = 0;
  while (start < list.size()) {
    size_t end = list.find(u'\0', start);
    if (end == std::u16string::npos) end = list.size();
    if (end > start) folders.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  return folders;
}

// A path on drive C: or D: or a share, built from steps that meet the
// rule's edges: the program folder's name and a sibling that begins with it
// ("App" and "Apple", "App." and "Ap"), letter case, "." and "..", a forward
// slash, doubled and trailing backslashes. steps is how many steps at most.
inline std::u16string ConsumePath(FuzzedDataProvider& in, size_t steps) {
  static const char16_t* const kStarts[] = {u"C:", u"c:", u"D:", u"\\\\srv\\share", u"C:\\App"};
  static const char16_t* const kSteps[] = {u"App",   u"Apple", u"app", u"APP.",  u"Ap",    u"Sub",
                                           u"Tools", u".",     u"..",  u"Other", u"\u00e9"};
  std::u16string path = kStarts[in.ConsumeIntegralInRange<size_t>(0, std::size(kStarts) - 1)];
  const size_t n = in.ConsumeIntegralInRange<size_t>(0, steps);
  for (size_t i = 0; i < n; ++i) {
    switch (in.ConsumeIntegralInRange<int>(0, 15)) {
      case 0: path += u'/'; break;
      case 1: path += u"\\\\"; break;
      default: path += u'\\';
    }
    path += kSteps[in.ConsumeIntegralInRange<size_t>(0, std::size(kSteps) - 1)];
  }
  if (in.ConsumeIntegralInRange<int>(0, 3) == 0) path += u'\\';
  return path;
}

// A list of up to three folders, roots among them now and then; the
// REG_MULTI_SZ ends with its empty string.
inline std::u16string ConsumeFolderList(FuzzedDataProvider& in) {
  static const char16_t* const kRoots[] = {
      u"C:\\", u"c:", u"D:\\\\", u"\\\\srv\\share", u"\\\\srv\\share\\", u"D:"};
  std::u16string list;
  const size_t n = in.ConsumeIntegralInRange<size_t>(0, 3);
  for (size_t i = 0; i < n; ++i) {
    if (in.ConsumeIntegralInRange<int>(0, 5) == 0)
      list += kRoots[in.ConsumeIntegralInRange<size_t>(0, std::size(kRoots) - 1)];
    else
      list += ConsumePath(in, 3);
    list.push_back(u'\0');
  }
  list.push_back(u'\0');
  return list;
}

// Where an administrator lists further trusted folders.
inline void PutFolderList(FakeRegistry& registry, uint32_t type, const void* data, size_t size) {
  registry.SetValueAt(HkeyLocalMachine(), kServiceParametersPath, kNoAutoRunFoldersValue, type,
                      data, size);
}

}  // namespace qv::fuzz
