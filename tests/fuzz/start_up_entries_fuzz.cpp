// The start-up entry clean-up under any entry data, any "NoAutoRun" text and
// any list of further folders (of any type and size, with drive and share
// roots, "." and ".." steps, forward slashes and folders that begin with
// another's name): the command's text and the program an entry starts are
// derived as the queue's rules say, and an entry is deleted exactly when
// its program equals the text without regard to case and lies in a folder
// that the targets' own trust model (noautorun_model.h) trusts; every other
// entry of both Run keys stays, however many there are.
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "channels/start_up_entries.h"
#include "common/registry_paths.h"
#include "common/text.h"
#include "platform/compare_ignore_case.h"
#include "platform/fake/fake_registry.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/noautorun_model.h"

namespace qv {
namespace {

constexpr char16_t kProgramDirectory[] = u"C:\\App\\";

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
  if (in.ConsumeIntegralInRange<int>(0, 2) == 2) {
    std::u16string path = fuzz::ConsumePath(in, 4) + u"\\ui.exe";
    return in.ConsumeBool() ? u"\"" + path + u"\" -start" : path;
  }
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
    const auto program = fuzz::ModelEntryText(
        entries[in.ConsumeIntegralInRange<size_t>(0, entries.size() - 1)].data);
    command =
        fuzz::Bytes(FlipCase(program.value_or(u"")), in.ConsumeIntegralInRange<int>(0, 3) != 3);
  } else {
    command = fuzz::ConsumeValueData(in, 64, 8);
  }
  const uint32_t entryType = in.ConsumeBool() ? kRegSz : in.ConsumeIntegralInRange<uint32_t>(0, 8);
  const bool oddByte = in.ConsumeIntegralInRange<int>(0, 5) == 0;
  const bool unterminated = in.ConsumeIntegralInRange<int>(0, 5) == 0;
  for (const Entry& e : entries) {
    std::vector<uint8_t> bytes = fuzz::Bytes(e.data, !unterminated);
    if (oddByte) bytes.push_back(0x41);
    registry.SetValueAt(hklm, e.key, e.name, entryType, bytes.data(), bytes.size());
  }
  // The further folders: a list as an administrator writes it, or a value
  // of any type and size. A list without its final empty string, or of an
  // odd size, may be read as far as it goes or not at all.
  std::vector<std::u16string> listed;
  bool listExact = true;
  switch (in.ConsumeIntegralInRange<int>(0, 3)) {
    case 0: break;
    case 3: {
      const uint32_t type = in.ConsumeIntegralInRange<uint32_t>(0, 8);
      std::u16string list = fuzz::ConsumeFolderList(in);
      std::vector<uint8_t> bytes = fuzz::Bytes(list, false);
      bytes.resize(in.ConsumeIntegralInRange<size_t>(0, bytes.size() + 1), 0x43);
      fuzz::PutFolderList(registry, type, bytes.data(), bytes.size());
      if (type == kRegMultiSz) {
        std::u16string read(bytes.size() / 2, u'\0');
        std::memcpy(read.data(), bytes.data(), read.size() * 2);
        listed = fuzz::SplitMultiString(read);
        listExact = bytes.size() % 2 == 0 && read.size() >= 2 && read[read.size() - 1] == 0 &&
                    read[read.size() - 2] == 0;
        if (read.size() == 1 && read[0] == 0) listExact = true;
      }
      break;
    }
    default: {
      const std::u16string list = fuzz::ConsumeFolderList(in);
      fuzz::PutFolderList(registry, kRegMultiSz, list.data(), list.size() * 2);
      listed = fuzz::SplitMultiString(list);
    }
  }
  const fuzz::TrustModel withList(kProgramDirectory, listed);
  const fuzz::TrustModel programFolderOnly(kProgramDirectory, {});

  const std::u16string text = NoAutoRunText(command.data(), static_cast<uint32_t>(command.size()));
  FUZZ_CHECK(text == fuzz::ModelCommandText(command), "the command's text");
  for (const Entry& e : entries) {
    const std::u16string_view view(e.data.data(), e.data.find(u'\0') == std::u16string::npos
                                                      ? e.data.size()
                                                      : e.data.find(u'\0'));
    const auto derived = DeriveEntryText(view);
    const auto model = fuzz::ModelEntryText(e.data);
    FUZZ_CHECK(derived.has_value() == model.has_value(), "an entry is compared or not");
    if (derived) FUZZ_CHECK(std::u16string(*derived) == *model, "the entry's program");
  }

  // Whether each entry must go, and whether it may.
  std::vector<bool> mustGo;
  std::vector<bool> mayGo;
  for (const Entry& e : entries) {
    const auto program = fuzz::ModelEntryText(e.data);
    const bool match = program && CompareIgnoreCase(program->c_str(), text.c_str()) == 0;
    const bool trusted = match && withList.Trusts(*program);
    mayGo.push_back(trusted);
    mustGo.push_back(listExact ? trusted : match && programFolderOnly.Trusts(*program));
  }
  const std::vector<std::u16string> trusted =
      ReadTrustedFolders(registry, kProgramDirectory).folders;
  // The clean-up's buffers, as large as the queue worker's, made once: a
  // megabyte mapped and unmapped per input would cost more than the input.
  static const auto name = std::make_unique<char16_t[]>(kValueNameChars);
  static const auto buffer = std::make_unique<char16_t[]>(kValueDataChars);
  RemoveStartUpEntries(registry, text, trusted, name.get(), buffer.get());

  for (size_t i = 0; i < entries.size(); ++i) {
    const bool present = registry.GetValueAt(hklm, entries[i].key, entries[i].name).has_value();
    if (present == mustGo[i] || (!present && !mayGo[i])) {
      std::fprintf(stderr,
                   "entry [%s], command [%s], %s; listed:", WideToUtf8(entries[i].data).c_str(),
                   WideToUtf8(text).c_str(), present ? "stayed" : "deleted");
      for (const std::u16string& folder : listed)
        std::fprintf(stderr, " [%s]", WideToUtf8(folder).c_str());
      std::fprintf(stderr, "\n");
    }
    FUZZ_CHECK(!present || !mustGo[i], "an entry that matches in a trusted folder goes");
    FUZZ_CHECK(present || mayGo[i], "an entry outside every trusted folder stays");
  }
  FUZZ_CHECK(registry.OpenHandleCount() == 0, "every key is closed");
  return 0;
}
