#include "common/printer_mib_words.h"

#include "common/printer_mib.h"

namespace qv {
namespace {

bool IsUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool IsLower(char c) { return c >= 'a' && c <= 'z'; }
char Lower(char c) { return IsUpper(c) ? static_cast<char>(c - 'A' + 'a') : c; }
char Upper(char c) { return IsLower(c) ? static_cast<char>(c - 'a' + 'A') : c; }

// The abbreviations the MIB writes in small letters, being a name's start.
constexpr std::string_view kSmallAbbreviations[] = {"opc"};

}  // namespace

std::string MibWords(std::string_view name) {
  std::string out;
  std::string word;
  bool capitals = false;  // the word is a run of capitals
  const auto flush = [&] {
    if (word.empty()) return;
    bool small = false;
    for (std::string_view a : kSmallAbbreviations) small = small || word == a;
    if (!out.empty()) out += ' ';
    for (char c : word) out += capitals || small ? Upper(c) : Lower(c);
    word.clear();
  };
  for (size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    const bool next = i + 1 < name.size() && IsLower(name[i + 1]);
    if (IsUpper(c)) {
      // A capital starts a word, unless it continues a run of capitals
      // that the next small letter does not end.
      if (!(capitals && !word.empty() && !next)) {
        flush();
        capitals = !next;
      }
    }
    word += c;
  }
  flush();
  return out;
}

std::string SupplyTypeWords(int64_t type) {
  const mib::SupplyTypeInfo* row = mib::FindSupplyType(type);
  return row ? MibWords(row->name) : std::string();
}

std::string SeverityWords(int64_t severity) {
  const mib::SeverityInfo* row = mib::FindSeverity(severity);
  return row ? MibWords(row->name) : std::string();
}

std::string AlertGroupWords(int64_t group) {
  const mib::GroupInfo* row = mib::FindGroup(group);
  return row ? MibWords(row->name) : std::string();
}

std::string AlertCodeWords(int64_t code) {
  const mib::AlertCodeInfo* row = mib::FindAlertCode(code);
  if (row == nullptr) return {};
  std::string_view name = row->name;
  // A group's own codes (the hundreds give the group) start with its name,
  // or with the first word of it ("marker" of "markerSupplies"); the alert
  // names its group beside the code.
  if (const mib::GroupInfo* group = mib::FindGroup(code / 100); group != nullptr && code >= 100) {
    std::string_view prefix = group->name;
    for (size_t i = 0; i < 2 && !prefix.empty(); ++i) {
      if (name.size() > prefix.size() && name.substr(0, prefix.size()) == prefix &&
          IsUpper(name[prefix.size()])) {
        name.remove_prefix(prefix.size());
        break;
      }
      size_t first = 1;
      while (first < prefix.size() && !IsUpper(prefix[first])) ++first;
      prefix = first < prefix.size() ? prefix.substr(0, first) : std::string_view();
    }
  }
  return MibWords(name);
}

std::string DeviceStatusWords(int64_t status) {
  return MibWords(mib::NameOf(mib::kDeviceStatusNames, status));
}

std::string PrinterStatusWords(int64_t status) {
  return MibWords(mib::NameOf(mib::kPrinterStatusNames, status));
}

std::string SupplyClassWords(int64_t supplyClass) {
  return MibWords(mib::NameOf(mib::kSupplyClassNames, supplyClass));
}

}  // namespace qv
