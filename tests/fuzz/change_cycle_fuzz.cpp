// One change cycle of the watcher under any notification (any printer or
// the server signalling, any change word, an information block of any
// count, types, fields, data lengths and names): every spooler handle,
// notification, information block and registry key of the pass is released,
// and machine keys come and go only below the Printers key, never the
// Printers key itself. The user's settings, planted as values and subkeys
// under the printers' user keys, stay exactly where they were unless the
// cycle renames a supported printer: then the old key's settings arrive
// under the new name and nowhere else, and the old key is gone. Which
// renames happen is decided here, from the notification, the printer's
// driver and the names alone.
#include <algorithm>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/registry_paths.h"
#include "platform/ordinal_case.h"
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

// The whole tree below root: upper-cased key paths, each with its values
// (upper-cased names, type and data).
using Values = std::map<std::u16string, std::pair<uint32_t, std::vector<uint8_t>>>;
using Tree = std::map<std::u16string, Values>;

void Snapshot(const FakeRegistry& registry, RegKey root, const std::u16string& path, Tree* tree) {
  if (!path.empty()) {
    Values& values = (*tree)[UpcaseOrdinal(path)];
    for (const std::u16string& name : registry.ValueNamesAt(root, path)) {
      const auto value = registry.GetValueAt(root, path, name);
      if (value) values[UpcaseOrdinal(name)] = {value->type, value->data};
    }
  }
  for (const std::u16string& sub : registry.SubkeyNamesAt(root, path))
    Snapshot(registry, root, path.empty() ? sub : path + u"\\" + sub, tree);
}

// A name that stands for one key below the product key: not empty, no
// backslash.
bool OneKeyName(const std::u16string& name) {
  return !name.empty() && name.find(u'\\') == std::u16string::npos;
}

// The name a notification entry carries: its reported bytes as UTF-16 up
// to the first NUL; a word entry carries none.
std::u16string CarriedName(const Entry& e) {
  std::u16string name;
  if (!e.hasBuffer) return name;
  const size_t bytes = std::min<size_t>(e.cbBuf.value_or(e.bytes.size()), e.bytes.size());
  for (size_t i = 0; i + 1 < bytes; i += 2) {
    const char16_t unit = static_cast<char16_t>(e.bytes[i] | (e.bytes[i + 1] << 8));
    if (unit == 0) break;
    name.push_back(unit);
  }
  return name;
}

// The rename the cycle must make, as (old name, new name): a printer (not
// the server) signalled a settings or driver change, the block has a name
// entry second and a printer entry third, the driver is supported and the
// notified name is another key's name than the printer's.
struct Rename {
  std::u16string from;
  std::u16string to;
};
std::optional<Rename> ExpectedRename(const std::optional<std::u16string>& signalled,
                                     const FakePrinterNotifications::Script& script, bool supported,
                                     bool setUpFails) {
  if (setUpFails || !signalled || script.noBlock || script.entries.size() < 3) return std::nullopt;
  if ((script.changeWord & (kPrinterChangeSetPrinter | kPrinterChangeSetPrinterDriver)) == 0)
    return std::nullopt;
  if (script.entries[2].type != kPrinterNotifyType) return std::nullopt;
  if (script.entries[1].field != kNotifyFieldPrinterName || !supported) return std::nullopt;
  const std::u16string to = CarriedName(script.entries[1]);
  if (!OneKeyName(*signalled) || !OneKeyName(to)) return std::nullopt;
  if (UpcaseOrdinal(*signalled) == UpcaseOrdinal(to)) return std::nullopt;  // one key: stays
  return Rename{*signalled, to};
}

// The user's tree after the rename: the old key's values and subkeys
// merged into the new key (the old key's data wins a name both hold), the
// old key gone.
void Move(Tree* tree, const Rename& rename) {
  const std::u16string from = UpcaseOrdinal(PrinterUserKeyPath(rename.from));
  const std::u16string to = UpcaseOrdinal(PrinterUserKeyPath(rename.to));
  Tree moved;
  for (auto it = tree->begin(); it != tree->end();) {
    const std::u16string& path = it->first;
    if (path == from || path.compare(0, from.size() + 1, from + u"\\") == 0) {
      moved[to + path.substr(from.size())] = std::move(it->second);
      it = tree->erase(it);
    } else {
      ++it;
    }
  }
  (*tree)[to];
  for (auto& [path, values] : moved)
    for (auto& [name, value] : values) (*tree)[path][name] = value;
  // Every key on the way to a moved subkey exists.
  for (const auto& [path, values] : moved)
    for (size_t cut = path.find(u'\\', to.size()); cut != std::u16string::npos;
         cut = path.find(u'\\', cut + 1))
      (*tree)[path.substr(0, cut)];
}

// The product key and the keys above it: a rename may create them.
bool OnTheWayToProductKey(const std::u16string& upperPath) {
  const std::u16string product = UpcaseOrdinal(kProductKeyPath);
  return product.compare(0, upperPath.size(), upperPath) == 0 &&
         (upperPath.size() == product.size() || product[upperPath.size()] == u'\\');
}

void DropProductKeyPath(Tree* tree) {
  for (auto it = tree->begin(); it != tree->end();)
    it = OnTheWayToProductKey(it->first) && it->second.empty() ? tree->erase(it) : std::next(it);
}

// A printer's settings: values only its key holds, one value name every
// key holds (a rename onto another printer's key overwrites it), and a
// subkey with a value of its own.
void PlantSettings(FakeRegistry& registry, const std::u16string& printer, size_t index,
                   bool withSubkey) {
  const RegKey hkcu = HkeyCurrentUser();
  const std::u16string key = PrinterUserKeyPath(printer);
  const uint32_t mark = 0x5E770000u + static_cast<uint32_t>(index);
  registry.SetDwordAt(hkcu, key, u"Setting" + std::u16string(1, u'a' + index), mark);
  registry.SetDwordAt(hkcu, key, u"Shared", mark);
  if (withSubkey) registry.SetDwordAt(hkcu, key + u"\\Tray\\Deep", u"Depth", mark);
}

// The new name of a rename scene: a fresh one, another printer's, the same
// name in other letter case, the same name, or a name that is no key's.
std::u16string ConsumeNewName(FuzzedDataProvider& in, const std::u16string& old,
                              const std::vector<std::u16string>& printers) {
  switch (in.ConsumeIntegralInRange<int>(0, 7)) {
    case 1: return printers[in.ConsumeIntegralInRange<size_t>(0, printers.size() - 1)];
    case 2: return UpcaseOrdinal(old);
    case 3: return old;
    case 4: return u"";
    case 5: return u"Sub\\" + old;
    case 6:
      return std::u16string(in.ConsumeIntegralInRange<size_t>(200, 255),
                            u'R');  // a key name's longest
    default: return u"Renamed" + fuzz::ConsumeNameLike(in, 8);
  }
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
  // A run-dry input reads as zeros, which give a rename scene.
  const bool renameScene = in.ConsumeIntegralInRange<int>(0, 3) == 0;

  // The scene: printers, their machine and user keys, and keys beside them.
  registry.CreateKeyPath(hklm, kMessageQueuePath);
  registry.CreateKeyPath(hklm, kStatusDatabasePortPath);
  registry.CreateKeyPath(hklm, kPrintersKeyPath);
  registry.CreateKeyPath(hkcu, u"Software\\Other");
  registry.SetDwordAt(hkcu, u"Software\\Other", u"Setting", 1);
  std::vector<std::u16string> names;
  std::vector<bool> supported;
  const size_t count = renameScene ? 1 + in.ConsumeIntegralInRange<size_t>(0, 3)
                                   : in.ConsumeIntegralInRange<size_t>(0, 4);
  for (size_t i = 0; i < count; ++i) {
    PrinterInfo info;
    if (renameScene) {
      info.printerName = u"P" + std::u16string(1, u'0' + i) + fuzz::ConsumeNameLike(in, 8);
    } else {
      info.printerName = in.ConsumeBool() ? ConsumeName(in) : fuzz::ConsumeNameLike(in, 8);
      // The spooler's names are C strings.
      info.printerName.resize(info.printerName.find(u'\0') == std::u16string::npos
                                  ? info.printerName.size()
                                  : info.printerName.find(u'\0'));
    }
    info.portName = u"USB001";
    const bool isSupported =
        renameScene ? in.ConsumeIntegralInRange<int>(0, 3) != 3 : in.ConsumeBool();
    info.driverName = isSupported ? kSupported : u"Generic Text Only";
    if (!spooler.AddPrinter(info)) continue;
    names.push_back(info.printerName);
    supported.push_back(isSupported);
    if (in.ConsumeBool()) registry.CreateKeyPath(hklm, PrinterKeyPath(info.printerName));
    if (renameScene || in.ConsumeBool()) {
      registry.CreateKeyPath(hkcu, PrinterUserKeyPath(info.printerName));
      if (OneKeyName(info.printerName))
        PlantSettings(registry, info.printerName, names.size() - 1, in.ConsumeBool());
    }
    if (in.ConsumeBool()) registry.CreateKeyPath(hklm, PrinterKeyPath(info.printerName) + u"\\Sub");
  }

  FakePrinterNotifications::Script script;
  std::optional<size_t> signalled;
  if (renameScene && !names.empty()) {
    // A settings change of one printer that carries a new name.
    signalled = in.ConsumeIntegralInRange<size_t>(0, names.size() - 1);
    static constexpr uint32_t kRenameWords[] = {
        kPrinterChangeSetPrinter, kPrinterChangeSetPrinterDriver,
        kPrinterChangeSetPrinter | kPrinterChangeSetPrinterDriver,
        kPrinterChangeSetPrinter | kPrinterChangeAddPrinter};
    script.changeWord = kRenameWords[in.ConsumeIntegralInRange<size_t>(0, 3)];
    script.entries =
        FakePrinterNotifications::RefreshBlock(ConsumeNewName(in, names[*signalled], names));
    // Status, then the name, then the job count: the name entry second.
    // Now and then a block that is not read: a third entry of another
    // type, or only two entries. (A run-dry input takes neither.)
    if (in.ConsumeIntegralInRange<int>(0, 7) == 7)
      script.entries[2].type = in.ConsumeIntegral<uint16_t>();
    if (in.ConsumeIntegralInRange<int>(0, 7) == 7) script.entries.resize(2);
  } else {
    static constexpr uint32_t kWords[] = {
        kPrinterChangeAddPrinter, kPrinterChangeSetPrinter, kPrinterChangeDeletePrinter,
        kPrinterChangeSetPrinterDriver, kPrinterChangeAddPrinterDriver};
    for (uint32_t word : kWords)
      if (in.ConsumeBool()) script.changeWord |= word;
    if (in.ConsumeIntegralInRange<int>(0, 7) == 0)
      script.changeWord = in.ConsumeIntegral<uint32_t>();
    script.noBlock = in.ConsumeIntegralInRange<int>(0, 15) == 0;
    const size_t entries = in.ConsumeIntegralInRange<size_t>(0, 5);
    for (size_t i = 0; i < entries; ++i) script.entries.push_back(ConsumeEntry(in, names));
    if (!names.empty() && in.ConsumeBool())
      signalled = in.ConsumeIntegralInRange<size_t>(0, names.size() - 1);
  }
  if (signalled)
    notifications.SignalPrinter(names[*signalled], script);
  else
    notifications.SignalServer(script);
  const bool setUpFails = in.ConsumeIntegralInRange<int>(0, 7) == 7 && !names.empty();
  if (setUpFails) spooler.Failures().Fail("OpenPrinter", names.back(), kErrorInvalidHandle);

  const auto machineBefore = Outside(Keys(registry, hklm), kPrintersKeyPath);
  Tree user;
  Snapshot(registry, hkcu, u"", &user);
  const std::optional<Rename> rename =
      ExpectedRename(signalled ? std::optional(names[*signalled]) : std::nullopt, script,
                     signalled && supported[*signalled], setUpFails);
  if (rename) Move(&user, *rename);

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
  Tree userAfter;
  Snapshot(registry, hkcu, u"", &userAfter);
  // A rename opens the product key and its parents with create rights, so
  // they may appear empty; nothing else may.
  if (rename) {
    DropProductKeyPath(&user);
    DropProductKeyPath(&userAfter);
  }
  FUZZ_CHECK(userAfter == user,
             "the user's settings stay where they were, or arrive whole under the new name of a "
             "renamed supported printer and nowhere else");
  return 0;
}
