// One change cycle of the watcher under any notification (any printer or
// the server signalling, any change word, an information block of any
// count, types, fields, data lengths and names): every spooler handle,
// notification, information block and registry key of the pass is released,
// and machine keys come and go only below the Printers key, never the
// Printers key itself; the user's keys move only below the product key.
#include <set>
#include <string>
#include <vector>

#include "common/ordinal_case.h"
#include "common/registry_paths.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/world.h"
#include "watcher/change_cycle.h"

namespace qv {
namespace {

using Entry = FakePrinterNotifications::Entry;

constexpr char16_t kSupported[] = u"Quenvar Lindwell 7260N";

// Every key below root, as upper-cased full paths.
void Walk(const FakeRegistry& registry, RegKey root, const std::u16string& path,
          std::set<std::u16string>* keys) {
  for (const std::u16string& sub : registry.SubkeyNamesAt(root, path)) {
    const std::u16string child = path.empty() ? sub : path + u"\\" + sub;
    keys->insert(UpcaseOrdinal(child));
    Walk(registry, root, child, keys);
  }
}

std::set<std::u16string> Keys(const FakeRegistry& registry, RegKey root) {
  std::set<std::u16string> keys;
  Walk(registry, root, u"", &keys);
  return keys;
}

// Keys outside prefix (itself included) and keys strictly below it.
std::set<std::u16string> Outside(const std::set<std::u16string>& keys, std::u16string_view prefix) {
  const std::u16string below = UpcaseOrdinal(prefix) + u"\\";
  std::set<std::u16string> outside;
  for (const std::u16string& key : keys)
    if (key.compare(0, below.size(), below) != 0) outside.insert(key);
  return outside;
}

std::u16string ConsumeName(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange<int>(0, 6)) {
    case 0: return fuzz::ConsumeText(in, 8);
    case 1: return std::u16string(in.ConsumeIntegralInRange<size_t>(250, 600), u'L');
    case 6:
      return std::u16string(in.ConsumeIntegralInRange<size_t>(1, 3),
                            u'\\');  // path separators only
    default: return fuzz::ConsumeNameLike(in, 10);
  }
}

Entry ConsumeEntry(FuzzedDataProvider& in, const std::vector<std::u16string>& printers) {
  const uint16_t type = in.ConsumeBool() ? kPrinterNotifyType : in.ConsumeIntegral<uint16_t>();
  const uint16_t field =
      in.ConsumeBool() ? kNotifyFieldPrinterName : in.ConsumeIntegralInRange<uint16_t>(0, 0x20);
  switch (in.ConsumeIntegralInRange<int>(0, 4)) {
    case 0: return FakePrinterNotifications::WordEntry(field, in.ConsumeIntegral<uint32_t>(), type);
    case 1: {
      // Raw bytes, any length, reported whole or shorter.
      Entry e = FakePrinterNotifications::TextEntry(field, u"", type);
      e.bytes = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, 700));
      if (in.ConsumeBool()) e.cbBuf = in.ConsumeIntegralInRange<uint32_t>(0, e.bytes.size());
      return e;
    }
    case 2:
      if (!printers.empty())
        return FakePrinterNotifications::TextEntry(
            field, printers[in.ConsumeIntegralInRange<size_t>(0, printers.size() - 1)], type);
      [[fallthrough]];
    default: return FakePrinterNotifications::TextEntry(field, ConsumeName(in), type);
  }
}

}  // namespace
}  // namespace qv

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qv;
  FuzzedDataProvider in(data, size);
  World world;
  FakeRegistry& registry = world.fake.registry;
  FakeSpooler& spooler = world.fake.spooler;
  FakePrinterNotifications& notifications = world.fake.notifications;
  const RegKey hklm = HkeyLocalMachine();
  const RegKey hkcu = HkeyCurrentUser();

  // The scene: printers, their machine and user keys, and keys beside them.
  registry.CreateKeyPath(hklm, kMessageQueuePath);
  registry.CreateKeyPath(hklm, kStatusDatabasePortPath);
  registry.CreateKeyPath(hklm, kPrintersKeyPath);
  registry.CreateKeyPath(hkcu, u"Software\\Other");
  std::vector<std::u16string> names;
  const size_t count = in.ConsumeIntegralInRange<size_t>(0, 4);
  for (size_t i = 0; i < count; ++i) {
    PrinterInfo info;
    info.printerName = in.ConsumeBool() ? ConsumeName(in) : fuzz::ConsumeNameLike(in, 8);
    info.portName = u"USB001";
    info.driverName = in.ConsumeBool() ? kSupported : u"Generic Text Only";
    if (!spooler.AddPrinter(info)) continue;
    names.push_back(info.printerName);
    if (in.ConsumeBool()) registry.CreateKeyPath(hklm, PrinterKeyPath(info.printerName));
    if (in.ConsumeBool()) registry.CreateKeyPath(hkcu, PrinterUserKeyPath(info.printerName));
    if (in.ConsumeBool()) registry.CreateKeyPath(hklm, PrinterKeyPath(info.printerName) + u"\\Sub");
  }

  FakePrinterNotifications::Script script;
  static constexpr uint32_t kWords[] = {kPrinterChangeAddPrinter, kPrinterChangeSetPrinter,
                                        kPrinterChangeDeletePrinter, kPrinterChangeSetPrinterDriver,
                                        kPrinterChangeAddPrinterDriver};
  for (uint32_t word : kWords)
    if (in.ConsumeBool()) script.changeWord |= word;
  if (in.ConsumeIntegralInRange<int>(0, 7) == 0) script.changeWord = in.ConsumeIntegral<uint32_t>();
  script.noBlock = in.ConsumeIntegralInRange<int>(0, 15) == 0;
  const size_t entries = in.ConsumeIntegralInRange<size_t>(0, 5);
  for (size_t i = 0; i < entries; ++i) script.entries.push_back(ConsumeEntry(in, names));
  if (!names.empty() && in.ConsumeBool())
    notifications.SignalPrinter(names[in.ConsumeIntegralInRange<size_t>(0, names.size() - 1)],
                                script);
  else
    notifications.SignalServer(script);
  if (in.ConsumeIntegralInRange<int>(0, 7) == 0 && !names.empty())
    spooler.Failures().Fail("OpenPrinter", names.back(), kErrorInvalidHandle);

  const auto machineBefore = Outside(Keys(registry, hklm), kPrintersKeyPath);
  const auto userBefore = Outside(Keys(registry, hkcu), kProductKeyPath);

  ChangeCycle cycle(registry, spooler, notifications, world.fake.windows);
  cycle.RunChangeCycle();

  FUZZ_CHECK(spooler.OpenHandleCount() == 0, "every printer handle is closed");
  FUZZ_CHECK(notifications.OpenChangeCount() == 0, "every notification is closed");
  FUZZ_CHECK(notifications.OpenInfoCount() == 0, "the information block is freed");
  FUZZ_CHECK(notifications.BadReleaseCount() == 0, "nothing is released twice");
  FUZZ_CHECK(registry.OpenHandleCount() == 0, "every key is closed");
  FUZZ_CHECK(registry.KeyExists(hklm, kPrintersKeyPath), "the Printers key itself stays");
  FUZZ_CHECK(Outside(Keys(registry, hklm), kPrintersKeyPath) == machineBefore,
             "machine keys are created or deleted only below the Printers key");
  FUZZ_CHECK(Outside(Keys(registry, hkcu), kProductKeyPath) == userBefore,
             "user keys move only below the product key");
  return 0;
}
