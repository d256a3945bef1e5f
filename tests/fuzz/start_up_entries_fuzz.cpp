// The start-up entry clean-up under any entry data and any "NoAutoRun" text:
// the command's text and the program an entry starts are derived as the
// queue's rules say, and an entry is deleted exactly when its program
// equals the text without regard to case and lies in a trusted folder;
// every other entry of both Run keys stays, however many there are.
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "channels/start_up_entries.h"
#include "common/compare_ignore_case.h"
#include "common/registry_paths.h"
#include "common/text.h"
#include "platform/fake/fake_registry.h"
#include "tests/fuzz/fuzz_support.h"

namespace qv {
namespace {

constexpr char16_t kProgramDirectory[] = u"C:\\App\\";

// The command's text as the queue's rules give it.
std::u16string ModelCommandText(const std::vector<uint8_t>& data) {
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
std::optional<std::u16string> ModelEntryText(std::u16string entry) {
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

std::u16string FlipCase(std::u16string text) {
  for (char16_t& c : text) {
    if (c >= u'a' && c <= u'z')
      c = static_cast<char16_t>(c - 32);
    else if (c >= u'A' && c <= u'Z')
      c = static_cast<char16_t>(c + 32);
  }
  return text;
}

// Entry data that often names a program in the trusted folder.
std::u16string ConsumeEntry(FuzzedDataProvider& in) {
  std::u16string text = fuzz::ConsumeNameLike(in, 12);
  if (!in.ConsumeBool()) text += kProgramDirectory;  // a run-dry input: in the folder
  text += fuzz::ConsumeNameLike(in, 12);
  if (in.ConsumeBool()) text = u"\"" + text + u"\"" + fuzz::ConsumeNameLike(in, 6);
  if (in.ConsumeIntegralInRange<int>(0, 7) == 0) text += fuzz::ConsumeText(in, 8);
  return text;
}

}  // namespace
}  // namespace qv

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qv;
  FuzzedDataProvider in(data, size);
  FakeRegistry registry;
  const RegKey hklm = HkeyLocalMachine();

  // Entries of both Run keys, each kept with whether it must go.
  struct Entry {
    const char16_t* key;
    std::u16string name;
    std::u16string data;
  };
  std::vector<Entry> entries;
  const size_t count = 1 + in.ConsumeIntegralInRange<size_t>(0, 5);
  for (size_t i = 0; i < count; ++i) {
    Entry e{in.ConsumeBool() ? kRunKeyWow64Path : kRunKeyPath, u"e" + std::u16string(1, u'a' + i),
            ConsumeEntry(in)};
    entries.push_back(e);
  }
  // The command: raw data, or often an entry's program in other case.
  std::vector<uint8_t> command;
  if (!entries.empty() && in.ConsumeIntegralInRange<int>(0, 3) != 3) {
    const auto program =
        ModelEntryText(entries[in.ConsumeIntegralInRange<size_t>(0, entries.size() - 1)].data);
    command =
        fuzz::Bytes(FlipCase(program.value_or(u"")), in.ConsumeIntegralInRange<int>(0, 3) != 3);
  } else {
    command = fuzz::ConsumeValueData(in, 64, 8);
  }
  const uint32_t entryType = in.ConsumeBool() ? kRegSz : in.ConsumeIntegralInRange<uint32_t>(0, 8);
  const bool oddByte = in.ConsumeIntegralInRange<int>(0, 5) == 0;
  for (const Entry& e : entries) {
    std::vector<uint8_t> bytes = fuzz::Bytes(e.data, true);
    if (oddByte) bytes.push_back(0x41);
    registry.SetValueAt(hklm, e.key, e.name, entryType, bytes.data(), bytes.size());
  }
  if (in.ConsumeBool()) {
    std::u16string list = fuzz::ConsumeNameLike(in, 20);
    list.push_back(0);
    list += u"D:\\Tools\\";
    list.push_back(0);
    list.push_back(0);
    registry.SetValueAt(hklm, kServiceParametersPath, kNoAutoRunFoldersValue, kRegMultiSz, list.data(),
                        list.size() * 2);
  }

  const std::u16string text = NoAutoRunText(command.data(), static_cast<uint32_t>(command.size()));
  FUZZ_CHECK(text == ModelCommandText(command), "the command's text");
  for (const Entry& e : entries) {
    const std::u16string_view view(e.data.data(), e.data.find(u'\0') == std::u16string::npos
                                                      ? e.data.size()
                                                      : e.data.find(u'\0'));
    const auto derived = DeriveEntryText(view);
    const auto model = ModelEntryText(e.data);
    FUZZ_CHECK(derived.has_value() == model.has_value(), "an entry is compared or not");
    if (derived) FUZZ_CHECK(std::u16string(*derived) == *model, "the entry's program");
  }

  const std::vector<std::u16string> trusted =
      ReadTrustedFolders(registry, kProgramDirectory).folders;
  std::vector<bool> goes;
  for (const Entry& e : entries) {
    const auto program = ModelEntryText(e.data);
    goes.push_back(program && CompareIgnoreCase(program->c_str(), text.c_str()) == 0 &&
                   IsInTrustedFolder(*program, trusted));
    if (program && program->find(u'/') != std::u16string::npos)
      FUZZ_CHECK(!IsInTrustedFolder(*program, trusted), "a forward slash is never trusted");
  }
  auto name = std::make_unique<char16_t[]>(kValueNameChars);
  auto buffer = std::make_unique<char16_t[]>(kValueDataChars);
  RemoveStartUpEntries(registry, text, trusted, name.get(), buffer.get());

  for (size_t i = 0; i < entries.size(); ++i) {
    const bool present = registry.GetValueAt(hklm, entries[i].key, entries[i].name).has_value();
    FUZZ_CHECK(present != goes[i], "an entry goes exactly when it matches in a trusted folder");
  }
  FUZZ_CHECK(registry.OpenHandleCount() == 0, "every key is closed");
  return 0;
}
