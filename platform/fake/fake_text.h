#pragma once
// Small text helpers shared by the doubles.
#include <string>
#include <string_view>

namespace qv {

// A file path as the file system compares it: without regard to letter
// case, '/' read as a backslash, and a run of backslashes read as one (the
// two that begin a UNC path are kept).
inline std::u16string FoldFilePath(std::u16string_view path) {
  std::u16string out;
  out.reserve(path.size());
  for (size_t i = 0; i < path.size(); ++i) {
    char16_t c = path[i];
    if (c == u'/') c = u'\\';
    if (c == u'\\' && i >= 2 && !out.empty() && out.back() == u'\\') continue;
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
    out.push_back(c);
  }
  return out;
}

// A name for a dump or a failure message: ASCII as it is, anything else '?'.
inline std::string NarrowForDump(std::u16string_view text) {
  std::string out;
  for (char16_t c : text) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return out;
}

}  // namespace qv
