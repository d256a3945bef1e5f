#include "status/status_record.h"

#include <cstring>
#include <string>
#include <string_view>
#include <unordered_set>

#include "common/registry_paths.h"

namespace qv {
namespace {

// Value names in "Status Database" are read into a buffer of this many
// characters, terminator included; longer names are left alone.
constexpr uint32_t kValueNameChars = 260;

// Queries a value of at most one record's size over the start of *record.
// The value goes through a scratch buffer so that a failed query (a value
// that is too long, for one) leaves the record as it was.
bool LoadRecordValue(Registry& registry, const std::u16string& keyPath, const char16_t* valueName,
                     StatusRecord& record) {
  ScopedKey key(registry);
  if (registry.OpenKey(HkeyLocalMachine(), keyPath.c_str(), kMaximumAllowed, key.put()) != kSuccess)
    return false;
  uint8_t scratch[kStatusRecordSize];
  uint32_t size = sizeof scratch;
  if (registry.QueryValue(key.get(), valueName, nullptr, scratch, &size) != kSuccess) return false;
  std::memcpy(record.bytes, scratch, size < sizeof scratch ? size : sizeof scratch);
  return true;
}

// False when the key could be neither opened nor created. A failed write
// keeps the previous record; the next pass writes again.
bool WriteRecord(Registry& registry, const char16_t* keyPath, const char16_t* valueName,
                 const StatusRecord& record) {
  ScopedKey key(registry);
  if (registry.OpenOrCreateKey(HkeyLocalMachine(), keyPath, kKeyWrite, &key) != kSuccess)
    return false;
  (void)registry.SetValue(key.get(), valueName, kRegBinary, record.bytes, kStatusRecordSize);
  return true;
}

}  // namespace

void StatusRecord::Clear() { std::memset(bytes, 0, sizeof bytes); }

void StatusRecord::SetFailed(uint8_t code) {
  Clear();
  SetStatusCode(code);
}

bool NormalizeStatus(StatusRecord& record) {
  if (record.StatusCode() == kReadyReportCode &&
      record.bytes[kFirstDetailOffset] == kReadyReportFirstDetail &&
      record.bytes[kSecondDetailOffset] == kReadyReportSecondDetail) {
    record.SetStatusCode(0x00);
    return true;
  }
  return false;
}

void StoreStatusRecord(Registry& registry, const char16_t* printerName, const char16_t* portName,
                       StatusRecord& record) {
  (void)NormalizeStatus(record);  // whether it changed does not matter here
  if (!WriteRecord(registry, kStatusDatabasePath, printerName, record)) return;
  (void)WriteRecord(registry, kStatusDatabasePortPath, portName, record);  // nothing follows
}

bool LoadStoredRecord(Registry& registry, const char16_t* printerName, StatusRecord& record) {
  return LoadRecordValue(registry, kStatusDatabasePath, printerName, record);
}

bool LoadSimulatedRecord(Registry& registry, const char16_t* printerName, StatusRecord& record) {
  return LoadRecordValue(registry, PrinterKeyPath(printerName), kSimPrinterStatusValue, record);
}

void RemoveStaleRecords(Registry& registry, const std::vector<PrinterInfo>& printers) {
  ScopedKey key(registry);
  if (registry.OpenKey(HkeyLocalMachine(), kStatusDatabasePath, kKeyAllAccess, key.put()) !=
      kSuccess)
    return;
  // Exact, case-sensitive names, looked up in one step each, so that the
  // walk stays linear in the number of printers.
  std::unordered_set<std::u16string_view> names;
  names.reserve(printers.size());
  for (const auto& printer : printers) names.insert(printer.printerName);
  uint32_t index = 0;
  for (;;) {
    char16_t name[kValueNameChars];
    uint32_t nameChars = kValueNameChars;
    Status s = registry.EnumValue(key.get(), index, name, &nameChars, nullptr, nullptr, nullptr);
    if (s == kErrorMoreData) {  // a name too long to compare: keep it
      ++index;
      continue;
    }
    // No more items ends the walk; so does any other failure, which would
    // otherwise repeat at the same index for ever.
    if (s != kSuccess) break;
    std::u16string_view valueName(name, nameChars < kValueNameChars ? nameChars : 0);
    bool present = names.count(valueName) != 0;
    name[valueName.size()] = 0;  // deleted by this very text
    // After a deletion the following values move up by one: stay at this
    // index so that consecutive stale values all go in this walk.
    if (!present && registry.DeleteValue(key.get(), name) == kSuccess) continue;
    ++index;
  }
}

}  // namespace qv
