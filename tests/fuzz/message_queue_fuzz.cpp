// The queue worker under any set of values in the queue key (names of any
// length and letter case, any type, data up to past 1 MiB), for one pass:
// every value acted on is deleted and only "TLWProcId" stays; the worker
// ends after the pass exactly when it met a "Quit" of at most 1 MiB; the
// Run keys lose exactly the entries that a "NoAutoRun" command matches in a
// folder that the targets' own trust model (noautorun_model.h) trusts, and
// nothing else.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "channels/message_queue.h"
#include "channels/start_up_entries.h"
#include "common/registry_paths.h"
#include "platform/compare_ignore_case.h"
#include "platform/ordinal_case.h"
#include "shared/queue_command.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/noautorun_model.h"
#include "tests/support/world.h"

namespace qv {
namespace {

constexpr char16_t kProgramDirectory[] = u"C:\\App\\";
constexpr size_t kPastOneMiB = kValueDataBytes + 4;
const std::u16string kQueueFull = std::u16string(u"HKLM\\") + kMessageQueuePath;

// Letter case changed by a 16-bit mask: two bytes of input, whatever the
// text's length.
std::u16string RandomCase(FuzzedDataProvider& in, std::u16string text) {
  const uint16_t mask = in.ConsumeIntegral<uint16_t>();
  for (size_t i = 0; i < text.size(); ++i) {
    if (((mask >> (i % 16)) & 1) == 0) continue;
    char16_t& c = text[i];
    if (c >= u'a' && c <= u'z')
      c = static_cast<char16_t>(c - 32);
    else if (c >= u'A' && c <= u'Z')
      c = static_cast<char16_t>(c + 32);
  }
  return text;
}

// A value name: a command in any letter case, the unnamed value, or other
// text of any length up to the registry's longest name; never with a NUL.
// An input that has run dry reads as zeros, which give "NoAutoRun".
std::u16string ConsumeCommandName(FuzzedDataProvider& in) {
  static const std::u16string kCommands[] = {kNoAutoRunCommand, kQuitCommand, kAutoRunCommand,
                                             kTlwProcIdCommand};
  switch (in.ConsumeIntegralInRange<int>(0, 7)) {
    case 5: return u"";
    // Names are counted: NULs included, as the native call writes them.
    case 6: return fuzz::ConsumeText(in, 24);
    case 7: return std::u16string(in.ConsumeIntegralInRange<size_t>(1, kValueNameChars - 1), u'n');
    default: return RandomCase(in, kCommands[in.ConsumeIntegralInRange<int>(0, 3)]);
  }
}

std::vector<uint8_t> ConsumeCommandData(FuzzedDataProvider& in,
                                        const std::vector<std::u16string>& programs) {
  // Mostly programs that the Run entries below start, so that NoAutoRun
  // often matches. Data around 1 MiB is costly to move around: a few of them
  // suffice (and an input that has run dry, which reads as zeros, gives none).
  const int kind = in.ConsumeIntegralInRange<int>(0, 24);
  if (kind == 24)
    return std::vector<uint8_t>(kPastOneMiB - in.ConsumeIntegralInRange<size_t>(0, 8), 0x41);
  // Mostly with the terminating NUL; without it the last character is lost.
  if (kind < 10)
    return fuzz::Bytes(RandomCase(in, u"C:\\App\\ui.exe"),
                       in.ConsumeIntegralInRange<int>(0, 3) != 3);
  if (kind < 14) return fuzz::Bytes(RandomCase(in, u"D:\\Tools\\ui.exe"), true);
  if (kind < 16) return fuzz::Bytes(RandomCase(in, u"C:\\Other\\ui.exe"), true);
  if (kind < 19 && !programs.empty())
    return fuzz::Bytes(
        RandomCase(in, programs[in.ConsumeIntegralInRange<size_t>(0, programs.size() - 1)]), true);
  return fuzz::ConsumeValueData(in, 40, 64);
}

const std::u16string kEntryData[] = {u"\"C:\\App\\ui.exe\" -start",
                                     u"c:\\app\\UI.EXE  ",
                                     u"\" C:\\App\\ui.exe \"",
                                     u"C:\\App\\ui.exe -start",
                                     u"\"C:\\Other\\ui.exe\"",
                                     u"C:\\App\\..\\ui.exe",
                                     u"\"\" \"",
                                     u"D:\\Tools\\ui.exe",
                                     u"C:\\App\\Sub\\ui.exe"};

}  // namespace
}  // namespace qv

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qv;
  FuzzedDataProvider in(data, size);
  World world;
  FakeRegistry& registry = world.fake.registry;
  const RegKey hklm = HkeyLocalMachine();
  registry.CreateKeyPath(hklm, kMessageQueuePath);

  // The sizes first, so that an input that runs dry still has both: the
  // Run keys (cheap to describe) before the queue.
  const size_t commands = in.ConsumeIntegralInRange<size_t>(0, 10);
  const size_t count = in.ConsumeIntegralInRange<size_t>(0, 6);
  // The Run keys.
  struct RunEntry {
    const char16_t* key;
    std::u16string name;
    std::u16string data;
  };
  std::vector<RunEntry> entries;
  std::vector<std::u16string> programs;
  for (size_t i = 0; i < count; ++i) {
    RunEntry e{in.ConsumeBool() ? kRunKeyWow64Path : kRunKeyPath,
               u"r" + std::u16string(1, u'a' + i),
               kEntryData[in.ConsumeIntegralInRange<size_t>(0, std::size(kEntryData) - 1)]};
    if (in.ConsumeIntegralInRange<int>(0, 2) == 0) {
      programs.push_back(fuzz::ConsumePath(in, 3) + u"\\ui.exe");
      e.data = u"\"" + programs.back() + u"\"";
    }
    registry.SetStringAt(hklm, e.key, e.name, e.data);
    entries.push_back(e);
  }
  std::vector<std::u16string> listed;
  switch (in.ConsumeIntegralInRange<int>(0, 2)) {
    case 0: break;
    case 1: listed = {u"D:\\Tools"}; break;
    default: listed = fuzz::SplitMultiString(fuzz::ConsumeFolderList(in));
  }
  if (!listed.empty()) {
    std::u16string list;
    for (const std::u16string& folder : listed) list += folder + u'\0';
    list += u'\0';
    fuzz::PutFolderList(registry, kRegMultiSz, list.data(), list.size() * 2);
  }
  const fuzz::TrustModel trust(kProgramDirectory, listed);
  // The queue, by the registry's own rule of equal names.
  struct Command {
    std::u16string name;
    size_t size;
    std::vector<uint8_t> data;
  };
  std::map<std::u16string, Command> queue;
  for (size_t i = 0; i < commands; ++i) {
    const std::u16string name = ConsumeCommandName(in);
    std::vector<uint8_t> bytes = ConsumeCommandData(in, programs);
    const uint32_t type = in.ConsumeIntegralInRange<uint32_t>(0, 11);
    registry.SetValueAt(hklm, kMessageQueuePath, name, type, bytes.data(), bytes.size());
    const size_t length = bytes.size();
    queue[UpcaseOrdinal(name)] = Command{name, length, std::move(bytes)};
  }

  // What one pass must do.
  bool quit = false;
  std::vector<std::u16string> texts;
  std::vector<std::u16string> staying;
  for (const auto& [key, c] : queue) {
    if (c.size > kValueDataBytes) continue;  // removed unread
    if (IsQueueCommand(c.name, kTlwProcIdCommand)) staying.push_back(key);
    if (IsQueueCommand(c.name, kQuitCommand)) quit = true;
    if (IsQueueCommand(c.name, kNoAutoRunCommand)) texts.push_back(fuzz::ModelCommandText(c.data));
  }
  std::vector<bool> goes;
  for (const RunEntry& e : entries) {
    const auto program = fuzz::ModelEntryText(e.data);
    bool match = false;
    for (const std::u16string& text : texts)
      match = match || (program && CompareIgnoreCase(program->c_str(), text.c_str()) == 0 &&
                        trust.Trusts(*program));
    goes.push_back(match);
  }

  // One pass: once the queue's enumeration has run dry, every later one
  // fails as if the key were gone, and a change wait never blocks.
  size_t enumerationsAtEnd = 0;
  bool passEnded = false;
  auto queueEnumerations = [&registry] {
    size_t n = 0;
    for (const auto& call : registry.CallsOf("EnumValue")) n += call.subject == kQueueFull;
    return n;
  };
  registry.SetEnumerationEndHook([&](const std::u16string& keyPath) {
    if (keyPath != kQueueFull || passEnded) return;
    passEnded = true;
    enumerationsAtEnd = queueEnumerations();
    registry.Failures().Fail("EnumValue", kQueueFull, kErrorKeyDeleted, FailureInjector::kAlways);
    registry.Failures().Fail("WaitForChangeEvent", u"", kErrorInvalidHandle,
                             FailureInjector::kAlways);
  });
  EventHandle stopped = nullptr;
  FUZZ_CHECK(world.fake.sync.CreateEvent(true, false, &stopped) == kSuccess, "set-up");
  QueueWorkerConfig config{registry, world.fake.clock, world.fake.sync};
  config.stoppedEvent = stopped;
  config.programDirectory = kProgramDirectory;
  (void)RunMessageQueueWorker(config);
  registry.SetEnumerationEndHook({});

  FUZZ_CHECK(passEnded, "the pass ran to the end of the queue");
  FUZZ_CHECK(world.fake.sync.IsEventSignalled(stopped), "the worker's end is signalled");
  const bool anotherPass = queueEnumerations() > enumerationsAtEnd;
  FUZZ_CHECK(anotherPass != quit, "the worker ends after the pass exactly when it met Quit");

  std::vector<std::u16string> left;
  for (const std::u16string& name : registry.ValueNamesAt(hklm, kMessageQueuePath))
    left.push_back(UpcaseOrdinal(name));
  std::sort(left.begin(), left.end());
  std::sort(staying.begin(), staying.end());
  FUZZ_CHECK(left == staying, "every value acted on is deleted; only TLWProcId stays");

  for (size_t i = 0; i < entries.size(); ++i) {
    const bool present = registry.GetValueAt(hklm, entries[i].key, entries[i].name).has_value();
    FUZZ_CHECK(present != goes[i], "a Run entry goes exactly when NoAutoRun's rules say");
  }
  (void)world.fake.sync.CloseEvent(stopped);
  FUZZ_CHECK(registry.OpenHandleCount() == 0, "every key and change event is closed");
  return 0;
}
