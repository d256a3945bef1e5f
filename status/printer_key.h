#pragma once
// A supported printer's machine-wide key ("Printers\<name>" under the
// product key) as one pass uses it: the simulated record that outside tools
// may put there, and the watch flags. The user-interface program sets
// "QueueStatus" to ask for a watch; the service consumes it once and
// publishes "Watching" for that one pass.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/registry.h"
#include "status/status_record.h"

namespace qv {

// Owns the printer's key for one printer of one pass: opened once, when the
// owner is made, if it exists, and created by the watch flags' step if it
// does not; closed when the owner goes. Users make and write these keys, so
// a link is never followed: a printer's key that is a link is left alone
// (nothing read, nothing written) and the printer has no key in this pass.
class PrinterKey {
 public:
  PrinterKey(Registry& registry, const char16_t* printerName);
  PrinterKey(const PrinterKey&) = delete;
  PrinterKey& operator=(const PrinterKey&) = delete;

  // Reads "SimPrinterStatus" over the start of *record, as
  // StatusDatabase::LoadStoredRecord reads a stored record. False when the
  // key or the value is missing or the value is longer than a record.
  bool LoadSimulatedRecord(StatusRecord& record);

  // Takes "QueueStatus", creating the key when it is missing: the value (0
  // for a new key or a missing value), and a non-zero value is reset to 0.
  // Nothing only when the key can be neither opened nor created.
  std::optional<uint32_t> TakeQueueStatus();

  // Writes "Watching" into the printer's key; false when the write fails,
  // or when the key was missing (it is then created here, but left empty).
  bool SetWatching(uint32_t flag);

  // Once per pass for each printer that got a record: "Watching" becomes 1
  // exactly when "QueueStatus" was 1.
  void UpdateWatchFlags();

 private:
  // Opens or creates the key when it is not open yet; true when it is open.
  // *created tells whether this call made it.
  bool OpenOrCreate(bool* created);

  // Keeps key when it is no link; true when it is kept.
  bool KeepUnlessLink(RegKey key);

  Registry& m_registry;
  std::u16string m_path;
  ScopedKey m_key;
  bool m_link = false;  // the key is a link: not used in this pass
};

}  // namespace qv
