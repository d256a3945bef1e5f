#include "watcher/change_cycle.h"

#include <string>
#include <vector>

#include "common/registry_paths.h"
#include "platform/registry.h"
#include "platform/scoped_handle.h"
#include "platform/window_manager.h"
#include "shared/model_match.h"
#include "watcher/rename_user_key.h"

namespace qv {
namespace {

// One watched printer, or the print server in the last slot.
struct Slot {
  explicit Slot(Spooler& spooler, PrinterNotifications& notifications)
      : printer(spooler), change(notifications) {}
  ScopedPrinter printer;
  ScopedChangeNotification change;
};

// A name carried in a notification entry: the entry's bytes read as UTF-16,
// up to the first NUL. Any length is kept whole; an odd last byte is
// dropped.
std::u16string NotifiedName(const NotifyInfoData& entry) {
  std::u16string name;
  if (entry.pBuf == nullptr) return name;
  const auto* bytes = static_cast<const unsigned char*>(entry.pBuf);
  const uint32_t units = entry.cbBuf / 2;
  name.reserve(units);
  for (uint32_t i = 0; i < units; ++i) {
    // Byte-wise: the spooler's buffer carries no alignment promise.
    const char16_t unit = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    if (unit == u'\0') break;
    name.push_back(unit);
  }
  return name;
}

uintptr_t AddressOf(const std::u16string& text) {
  return reinterpret_cast<uintptr_t>(text.c_str());
}

// Creates or opens HKLM\...\Printers\<name> and closes it again. A name
// that is not one key's name would name the Printers key itself or a path
// below it, so it is left alone.
void TouchMachineKey(Registry& registry, const std::u16string& printerName) {
  if (!IsPrinterKeyName(printerName)) return;
  ScopedKey key(registry);
  // The broadcast follows whether or not the key could be made.
  (void)registry.OpenOrCreateKey(HkeyLocalMachine(), PrinterKeyPath(printerName).c_str(), kKeyRead,
                                 &key);
}

}  // namespace

NotifyOptions WatchedFieldsOptions() {
  NotifyOptions options;
  options.version = 2;
  options.flags = kPrinterNotifyOptionsRefresh;
  options.type = kPrinterNotifyType;
  options.fields = {kNotifyFieldStatus, kNotifyFieldCJobs, kNotifyFieldPrinterName,
                    kNotifyFieldServerName, kNotifyFieldShareName};
  return options;
}

ChangeCycle::ChangeCycle(Registry& registry, Spooler& spooler, PrinterNotifications& notifications,
                         WindowManager& windows)
    : m_registry(registry),
      m_spooler(spooler),
      m_notifications(notifications),
      m_windows(windows) {}

void ChangeCycle::RegisterMessages() {
  if (m_registered) return;
  m_registered = true;
  // Used as they come back: a failed registration gives 0, and a post of
  // message 0 does nothing harmful.
  m_nameChangeMessage = m_windows.RegisterWindowMessage(kPrinterNameChangeMessage);
  m_deleteMessage = m_windows.RegisterWindowMessage(kDeletePrinterMessage);
  m_addMessage = m_windows.RegisterWindowMessage(kAddPrinterMessage);
}

void ChangeCycle::RunChangeCycle() {
  RegisterMessages();
  const NotifyOptions options = WatchedFieldsOptions();

  std::vector<PrinterInfo> printers;
  // Local printers only, and only a sizing call that asks for a bigger
  // buffer goes on: any other answer ends the pass.
  if (m_spooler.EnumPrinters(kPrinterEnumLocal, EnumSizing::kStrict, &printers) != kSuccess) return;
  // With no local printer there is nothing to watch, not even the server.
  if (printers.empty()) return;

  const size_t n = printers.size();
  std::vector<Slot> slots;
  slots.reserve(n + 1);
  for (size_t i = 0; i <= n; ++i) slots.emplace_back(m_spooler, m_notifications);
  // Each slot's notification is closed before its printer, slot by slot.
  ScopeGuard closeSlots([&slots] {
    for (Slot& slot : slots) {
      slot.change.reset();
      slot.printer.reset();
    }
  });

  // A slot counts as set up only with a handle that can be waited on: the
  // spooler's failure value never signals, and a pass that waited on it would
  // wait for ever. The notification owner holds neither null nor that value.
  auto watch = [&](Slot& slot, uint32_t filter) {
    slot.change.reset(m_notifications.FindFirstChange(slot.printer.get(), filter, 0, &options));
    return static_cast<bool>(slot.change);
  };

  int failures = 0;
  for (size_t i = 0; i < n; ++i) {
    Slot& slot = slots[i];
    if (m_spooler.OpenPrinter(printers[i].printerName.c_str(), kPrinterNoDefaults,
                              slot.printer.put()) != kSuccess ||
        !slot.printer || !watch(slot, kPrinterChangeFilter)) {
      ++failures;
    }
  }
  Slot& server = slots[n];
  if (m_spooler.OpenPrinter(nullptr, kPrinterNoDefaults, server.printer.put()) != kSuccess ||
      !server.printer || !watch(server, kServerChangeFilter)) {
    ++failures;
  }
  if (failures != 0) return;

  std::vector<ChangeHandle> changes;
  changes.reserve(n + 1);
  for (const Slot& slot : slots) changes.push_back(slot.change.get());
  const uint32_t waited = m_notifications.WaitForChanges(
      changes.data(), static_cast<uint32_t>(changes.size()), kInfinite);
  if (waited < kWaitObject0 || waited - kWaitObject0 >= changes.size()) return;
  const size_t g = waited - kWaitObject0;
  const bool serverSignalled = g == n;

  uint32_t changeWord = 0;
  NotifyInfo* info = nullptr;
  const Status next =
      m_notifications.FindNextChange(slots[g].change.get(), &changeWord, &options, &info);
  ScopeGuard freeInfo([this, &info] {
    if (info != nullptr) m_notifications.FreeNotifyInfo(info);
  });
  if (next != kSuccess) return;

  if (serverSignalled) (void)m_windows.PostMessage(HwndBroadcast(), m_addMessage, 0, 0);

  // The entries are read by position: the second carries the name, the
  // third must be a printer entry.
  if (info == nullptr || info->aData.size() < 3) return;
  if (info->aData[2].type != kPrinterNotifyType) return;
  const NotifyInfoData& nameEntry = info->aData[1];

  // One new-name buffer per pass; its address goes out with the messages.
  std::u16string newName;

  // The settings and delete branches act on the signalled printer's slot;
  // the server slot has no printer of its own, so its change word takes
  // neither.
  if (!serverSignalled &&
      (changeWord & (kPrinterChangeSetPrinter | kPrinterChangeSetPrinterDriver)) != 0) {
    const std::u16string& slotName = printers[g].printerName;
    if (nameEntry.field == kNotifyFieldPrinterName) {
      newName = NotifiedName(nameEntry);
      PrinterInfo current;
      // Without the printer's information the pass cannot tell whether the
      // user's settings follow the name: it ends here.
      if (m_spooler.GetPrinter(slots[g].printer.get(), &current) != kSuccess) return;
      // An empty name at either end would make the product key itself one
      // end of the move, and every printer's settings would go with it.
      if (IsPrinterKeyName(slotName) && IsPrinterKeyName(newName) &&
          IsSupportedModel(current.driverName.c_str()) && slotName != newName) {
        (void)RenamePrinterUserKey(m_registry, slotName.c_str(), newName.c_str());
      }
      TouchMachineKey(m_registry, newName);
    }
    (void)m_windows.PostMessage(HwndBroadcast(), m_nameChangeMessage, AddressOf(slotName),
                                static_cast<intptr_t>(AddressOf(newName)));
  }

  if (!serverSignalled && (changeWord & kPrinterChangeDeletePrinter) != 0) {
    const std::u16string& slotName = printers[g].printerName;
    ScopedKey printersKey(m_registry);
    if (IsPrinterKeyName(slotName) &&
        m_registry.OpenKey(HkeyLocalMachine(), kPrintersKeyPath, kKeyReadWrite,
                           printersKey.put()) == kSuccess) {
      // Only a key without subkeys goes; one that has some stays.
      (void)m_registry.DeleteKey(printersKey.get(), slotName.c_str());
    }
    printersKey.reset();
    (void)m_windows.PostMessage(HwndBroadcast(), m_deleteMessage, AddressOf(slotName), 0);
  }

  if ((changeWord & kPrinterChangeAddPrinter) != 0) {
    newName = NotifiedName(nameEntry);
    (void)m_windows.PostMessage(HwndBroadcast(), m_addMessage, AddressOf(newName), 0);
    TouchMachineKey(m_registry, newName);
  }
}

}  // namespace qv
