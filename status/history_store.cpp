/*
 * Stores encoded supply histories in the registry, one binary value per printer, and reads them
 * back. Loading and stale removal go through helpers shared with the details store; writing
 * encodes the history and replaces the value. The number of values is counted when a new printer
 * first needs it, then kept in step by Store and RemoveStale.
 */
#include "status/history_store.h"

#include <algorithm>
#include <span>

#include "common/registry_paths.h"
#include "status/details_store.h"

namespace qv {

Status OpenHistoryKey(Registry& registry, Security& security, RegKey product, bool create,
                      ScopedKey* key) {
  return OpenStoreKey(registry, security, product, kHistoryKeyName, create, key);
}

HistoryStore::HistoryStore(Registry& registry, RegKey key, std::vector<uint8_t>* scratch)
    : m_registry(registry), m_key(key), m_scratch(scratch ? *scratch : m_ownScratch) {}

HistoryLoad HistoryStore::Load(const char16_t* printerName, PrinterHistory& history) {
  if (m_key == nullptr) return HistoryLoad::kNone;
  uint32_t type = kRegNone;
  const Status s = QueryStoreValue(m_registry, m_key, printerName,
                                   static_cast<uint32_t>(kMaxSupplyHistorySize), &type, &m_scratch);
  if (s == kErrorMoreData) return HistoryLoad::kCorrupt;
  if (s != kSuccess) return HistoryLoad::kNone;
  if (type != kRegBinary) return HistoryLoad::kCorrupt;
  if (DecodeSupplyHistory(std::span<const uint8_t>(m_scratch.data(), m_scratch.size()),
                          history) !=
      HistoryError::kNone)
    return HistoryLoad::kCorrupt;
  return HistoryLoad::kFound;
}

HistoryWrite HistoryStore::Store(const char16_t* printerName, const PrinterHistory& history) {
  if (m_key == nullptr) return HistoryWrite::kFailed;
  std::vector<uint8_t> blob;
  EncodeSupplyHistory(history, blob);
  uint32_t type = kRegNone;
  uint32_t size = 0;
  // Only whether a value is there: a new printer counts against the bound.
  const Status s = m_registry.QueryValue(m_key, printerName, &type, nullptr, &size);
  // Any other query failure leaves this false, so the write is still tried but does not count
  // against the bound.
  const bool added = s == kErrorFileNotFound;
  if (added) {
    if (!m_printers) m_printers = CountStoreValues(m_registry, m_key);
    // With 1024 values stored a new printer is refused, while a printer that already has a value
    // is still rewritten.
    if (*m_printers >= kMaxHistoryPrinters) return HistoryWrite::kFull;
  }
  if (m_registry.SetValue(m_key, printerName, kRegBinary, blob.data(),
                          static_cast<uint32_t>(blob.size())) != kSuccess)
    return HistoryWrite::kFailed;
  if (added && m_printers) ++*m_printers;
  return HistoryWrite::kWritten;
}

void HistoryStore::RemoveStale(const std::vector<PrinterInfo>& printers) {
  const size_t removed = RemoveStaleValues(m_registry, m_key, printers);
  // The min keeps the unsigned count from wrapping below zero. Without a count there is nothing to
  // adjust: Store will walk the key.
  if (m_printers) *m_printers -= std::min(*m_printers, removed);
}

}  // namespace qv
