#include "status/printer_key.h"

#include <utility>

#include "common/registry_paths.h"

namespace qv {

PrinterKey::PrinterKey(Registry& registry, const char16_t* printerName)
    : m_registry(registry), m_path(PrinterKeyPath(printerName)), m_key(registry) {
  // A key that is missing now is made by the watch flags' step, as late as
  // it always was; nothing before that step creates it.
  RegKey key = nullptr;
  if (registry.OpenKeyNoFollow(HkeyLocalMachine(), m_path.c_str(), kKeyReadWrite, &key) == kSuccess)
    (void)KeepUnlessLink(key);
}

bool PrinterKey::KeepUnlessLink(RegKey key) {
  ScopedKey owned(m_registry, key);
  if (m_registry.IsLinkKey(key)) {
    m_link = true;
    return false;
  }
  m_key = std::move(owned);
  return true;
}

bool PrinterKey::OpenOrCreate(bool* created) {
  *created = false;
  if (m_key) return true;
  if (m_link) return false;
  RegKey key = nullptr;
  uint32_t disposition = 0;
  if (m_registry.CreateKeyNoFollow(HkeyLocalMachine(), m_path.c_str(), kKeyReadWrite, nullptr, &key,
                                   &disposition) != kSuccess)
    return false;
  // A key made here is none; one made by someone else between the open
  // and this step may be.
  if (disposition == kRegCreatedNewKey)
    m_key.reset(key);
  else if (!KeepUnlessLink(key))
    return false;
  *created = disposition == kRegCreatedNewKey;
  return true;
}

bool PrinterKey::LoadSimulatedRecord(StatusRecord& record) {
  if (!m_key) return false;
  return LoadRecordValue(m_registry, m_key.get(), kSimPrinterStatusValue, record);
}

std::optional<uint32_t> PrinterKey::TakeQueueStatus() {
  bool created = false;
  if (!OpenOrCreate(&created)) return std::nullopt;
  if (created) return 0u;

  // A shorter value fills only its own bytes of the zeroed number.
  uint32_t value = 0;
  if (m_registry.ReadDword(m_key.get(), kQueueStatusValue, &value) != kSuccess) return 0u;
  if (value != 0) {
    // The request is consumed even if the reset fails; it is then taken
    // again at the next pass, which only repeats the same answer.
    (void)m_registry.WriteDword(m_key.get(), kQueueStatusValue, 0);
  }
  return value;
}

bool PrinterKey::SetWatching(uint32_t flag) {
  bool created = false;
  if (!OpenOrCreate(&created) || created) return false;
  return m_registry.WriteDword(m_key.get(), kWatchingValue, flag) == kSuccess;
}

void PrinterKey::UpdateWatchFlags() {
  const std::optional<uint32_t> queueStatus = TakeQueueStatus();
  if (!queueStatus) return;
  // Only exactly 1 is a watch request; the answer does not matter here.
  (void)SetWatching(*queueStatus == 1 ? 1u : 0u);
}

}  // namespace qv
