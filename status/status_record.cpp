#include "status/status_record.h"

#include <cstring>
#include <string>
#include <string_view>
#include <unordered_set>

#include "shared/owned_key.h"
#include "common/registry_paths.h"

namespace qv {
namespace {

// Value names in "Status Database" are read into a buffer of this many
// characters, terminator included; longer names are left alone.
constexpr uint32_t kValueNameChars = 260;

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

bool LoadRecordValue(Registry& registry, RegKey key, const char16_t* valueName,
                     StatusRecord& record) {
  uint8_t scratch[kStatusRecordSize];
  uint32_t size = sizeof scratch;
  if (registry.QueryValue(key, valueName, nullptr, scratch, &size) != kSuccess) return false;
  std::memcpy(record.bytes, scratch, size < sizeof scratch ? size : sizeof scratch);
  return true;
}

// The database key is opened for everything a pass does with it: reading
// records, writing them, and deleting stale ones.
StatusDatabase::StatusDatabase(Registry& registry)
    : m_registry(registry), m_database(registry), m_port(registry), m_simulated(registry) {
  // Absent until the first store makes it; the loads then find nothing.
  (void)OpenOwnedKey(registry, HkeyLocalMachine(), kStatusDatabasePath, kKeyReadWrite,
                     OwnedKeyMissing::kLeave, nullptr, &m_database);
}

bool StatusDatabase::OpenSimulated(bool create) {
  if (m_simulated) return true;
  if (!m_database || (m_simulatedAbsent && !create)) return false;
  const Status status = OpenOwnedKey(
      m_registry, m_database.get(), kStatusDatabaseSimulatedKeyName, kKeyReadWrite,
      create ? OwnedKeyMissing::kCreate : OwnedKeyMissing::kLeave, nullptr, &m_simulated);
  m_simulatedAbsent = status == kErrorFileNotFound;
  return status == kSuccess;
}

bool StatusDatabase::LoadStoredRecord(const char16_t* printerName, StatusRecord& record) {
  if (!m_database) return false;
  return LoadRecordValue(m_registry, m_database.get(), printerName, record);
}

bool StatusDatabase::StoreStatusRecord(const char16_t* printerName, const char16_t* portName,
                                       StatusRecord& record, bool simulated) {
  (void)NormalizeStatus(record);  // whether it changed does not matter here
  if (!m_database &&
      OpenOwnedKey(m_registry, HkeyLocalMachine(), kStatusDatabasePath, kKeyReadWrite,
                   OwnedKeyMissing::kCreate, nullptr, &m_database) != kSuccess)
    return false;
  // A simulated record that cannot be told from a read one is not stored:
  // the printer keeps its previous record.
  if (simulated && (!OpenSimulated(/*create=*/true) ||
                    m_registry.WriteDword(m_simulated.get(), printerName, 1) != kSuccess))
    return false;
  // A failed write keeps the previous record; the next pass writes again.
  (void)m_registry.SetValue(m_database.get(), printerName, kRegBinary, record.bytes,
                            kStatusRecordSize);
  // A mark that stays (its delete failed) only calls a read record
  // simulated until the next pass.
  if (!simulated && OpenSimulated(/*create=*/false))
    (void)m_registry.DeleteValue(m_simulated.get(), printerName);
  if (!m_port && OpenOwnedKey(m_registry, m_database.get(), kStatusDatabasePortKeyName, kKeyWrite,
                              OwnedKeyMissing::kCreate, nullptr, &m_port) != kSuccess)
    return true;
  (void)m_registry.SetValue(m_port.get(), portName, kRegBinary, record.bytes, kStatusRecordSize);
  return true;
}

void StatusDatabase::RemoveStaleRecords(const std::vector<PrinterInfo>& printers) {
  if (!m_database) return;
  RegKey key = m_database.get();
  // Exact, case-sensitive names, looked up in one step each, so that the
  // walk stays linear in the number of printers.
  std::unordered_set<std::u16string_view> names;
  names.reserve(printers.size());
  for (const auto& printer : printers) names.insert(printer.printerName);
  uint32_t index = 0;
  for (;;) {
    char16_t name[kValueNameChars];
    uint32_t nameChars = kValueNameChars;
    Status s = m_registry.EnumValue(key, index, name, &nameChars, nullptr, nullptr, nullptr);
    if (s == kErrorMoreData) {  // a name too long to compare: keep it
      ++index;
      continue;
    }
    // No more items ends the walk; so does any other failure, which would
    // otherwise repeat at the same index for ever.
    if (s != kSuccess) break;
    std::u16string_view valueName(name, nameChars < kValueNameChars ? nameChars : 0);
    bool present = names.count(valueName) != 0;
    // Deleted by its counted name: a name that holds a NUL would otherwise
    // be cut there, and the cut text may be a live printer's record.
    // After a deletion the following values move up by one: stay at this
    // index so that consecutive stale values all go in this walk.
    if (!present && m_registry.DeleteValueCounted(key, valueName) == kSuccess) {
      // Its mark goes with it (a mark without a record marks nothing).
      if (OpenSimulated(/*create=*/false))
        (void)m_registry.DeleteValueCounted(m_simulated.get(), valueName);
      continue;
    }
    ++index;
  }
}

}  // namespace qv
