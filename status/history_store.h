#pragma once
// The supplies' level histories as the service keeps them: "History" under
// the product key, beside "Details" and made and checked as it is, one
// REG_BINARY value per printer holding its history blob
// (common/supply_history.h), named as the printer's details are.
//
// A value is written only when the history took a sample or was cut, or
// once a day for the time a quiet printer was last seen: any other pass,
// in which no level or page count moved, writes nothing.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "common/supply_history.h"
#include "platform/registry.h"
#include "platform/security.h"
#include "platform/spooler.h"

namespace qv {

// At most this many printers have a history (as many as have details);
// each value is at most kMaxSupplyHistorySize.
inline constexpr size_t kMaxHistoryPrinters = 1024;

// A printer whose levels do not move has its history written once in this
// long, for the time it was last seen: the gap that cuts a history
// (kHistoryGapCut) is measured from the stored time.
inline constexpr uint64_t kHistorySeenRefreshMs = kMillisecondsPerDay;

// Opens "History" under product as OpenDetailsKey opens "Details".
[[nodiscard]] Status OpenHistoryKey(Registry& registry, Security& security, RegKey product,
                                    bool create, ScopedKey* key);

enum class HistoryLoad : uint8_t {
  kFound,
  kNone,     // no value, or the key could not be read
  kCorrupt,  // a value that is not a blob this build reads (type, size, content)
};

enum class HistoryWrite : uint8_t {
  kWritten,
  kFull,    // a new printer past kMaxHistoryPrinters: nothing written
  kFailed,  // no key, or the write failed
};

class HistoryStore {
 public:
  // key is the "History" key, opened by the caller (OpenHistoryKey); it
  // stays the caller's. A null key makes every load find nothing and every
  // write fail.
  // scratch as for DetailsStore.
  HistoryStore(Registry& registry, RegKey key, std::vector<uint8_t>* scratch = nullptr);
  HistoryStore(const HistoryStore&) = delete;
  HistoryStore& operator=(const HistoryStore&) = delete;

  // The printer's stored history into *history (untouched unless found).
  HistoryLoad Load(const char16_t* printerName, PrinterHistory& history);
  // Writes the printer's history, replacing whatever value is there.
  HistoryWrite Store(const char16_t* printerName, const PrinterHistory& history);
  // Removes the histories of every printer not in the list.
  void RemoveStale(const std::vector<PrinterInfo>& printers);

 private:
  Registry& m_registry;
  RegKey m_key;
  std::vector<uint8_t> m_ownScratch;
  std::vector<uint8_t>& m_scratch;
  std::optional<size_t> m_printers;  // counted at the first new printer
};

}  // namespace qv
