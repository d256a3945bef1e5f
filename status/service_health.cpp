#include "status/service_health.h"

#include "common/registry_paths.h"
#include "common/service_health_layout.h"

#ifndef QV_VERSION
#error "QV_VERSION comes from the top CMakeLists.txt"
#endif
#define QV_WIDEN2(x) u##x
#define QV_WIDEN(x) QV_WIDEN2(x)
#define QV_STRINGIFY2(x) #x
#define QV_STRINGIFY(x) QV_STRINGIFY2(x)

namespace qv {
namespace {

std::u16string TimeText(uint64_t utc) { return utc == 0 ? std::u16string() : FormatUtcTime(utc); }

}  // namespace

const char16_t* ServiceVersion() { return QV_WIDEN(QV_STRINGIFY(QV_VERSION)); }

bool HealthRecordWriter::Write(const HealthFacts& facts) {
  // The product key is never made here: its absence means something to
  // the service's start.
  ScopedKey product(m_registry);
  ScopedKey key(m_registry);
  uint32_t disposition = 0;
  if (m_registry.OpenKey(HkeyLocalMachine(), kProductKeyPath, kKeyCreateSubKey, product.put()) !=
          kSuccess ||
      m_registry.CreateKey(product.get(), kHealthKeyName, kKeySetValue, nullptr, key.put(),
                           &disposition) != kSuccess) {
    m_haveLast = false;
    return false;
  }
  product.reset();
  // A key made anew holds nothing of what was written before.
  const bool whole = !m_haveLast || disposition == kRegCreatedNewKey;
  bool ok = true;
  auto dword = [&](const char16_t* name, uint32_t value, uint32_t last) {
    if (whole || value != last)
      ok = m_registry.WriteDword(key.get(), name, value) == kSuccess && ok;
  };
  auto text = [&](const char16_t* name, const std::u16string& value, const std::u16string& last) {
    if (whole || value != last)
      ok = m_registry.WriteString(key.get(), name, value) == kSuccess && ok;
  };
  const HealthFacts& last = m_last;
  text(kHealthLastPassValue, TimeText(facts.passEndUtc), TimeText(last.passEndUtc));
  dword(kHealthLastPassMsValue, facts.passMs, last.passMs);
  dword(kHealthEnumeratedValue, facts.counts.enumerated, last.counts.enumerated);
  dword(kHealthSupportedValue, facts.counts.supported, last.counts.supported);
  dword(kHealthStoredValue, facts.counts.stored, last.counts.stored);
  dword(kHealthNetModuleErrorValue, facts.net.loadError, last.net.loadError);
  text(kHealthNetModuleMissingValue, facts.net.missing, last.net.missing);
  dword(kHealthUsbModuleErrorValue, facts.usb.loadError, last.usb.loadError);
  text(kHealthUsbModuleMissingValue, facts.usb.missing, last.usb.missing);
  dword(kHealthQueueWorkerValue, facts.workerRuns ? 1 : 0, last.workerRuns ? 1 : 0);
  text(kHealthQueueLastCommandValue, TimeText(facts.lastCommandUtc), TimeText(last.lastCommandUtc));
  dword(kHealthTrustedFoldersValue, facts.trustedFolders, last.trustedFolders);
  text(kHealthCommunitySourceValue,
       facts.communityStored ? kHealthCommunityStored : kHealthCommunityDefault,
       last.communityStored ? kHealthCommunityStored : kHealthCommunityDefault);
  text(kHealthStartTimeValue, TimeText(facts.startUtc), TimeText(last.startUtc));
  text(kHealthVersionValue, facts.version, last.version);
  // After a failure nothing is known of the key's values: all again next time.
  m_haveLast = ok;
  if (ok) m_last = facts;
  return ok;
}

ServiceHealth::ServiceHealth(Registry& registry, Clock& clock, const ReaderModules& readers,
                             const StatusPass& pass, const MessageQueue& queue,
                             const CommunityChannel& community)
    : m_writer(registry),
      m_clock(clock),
      m_readers(readers),
      m_pass(pass),
      m_queue(queue),
      m_community(community),
      m_startUtc(clock.GetUtcMilliseconds()) {}

bool ServiceHealth::AfterPass(uint32_t passMs) {
  HealthFacts facts;
  facts.passEndUtc = m_clock.GetUtcMilliseconds();
  facts.passMs = passMs;
  facts.counts = m_pass.LastCounts();
  facts.net = m_readers.NetLoad();
  facts.usb = m_readers.UsbLoad();
  facts.workerRuns = m_queue.Activity().running.load();
  facts.lastCommandUtc = m_queue.Activity().lastCommandUtc.load();
  facts.trustedFolders = m_queue.Activity().trustedFolders.load();
  facts.communityStored = m_community.LastReadWasStored();
  facts.startUtc = m_startUtc;
  facts.version = ServiceVersion();
  return m_writer.Write(facts);
}

}  // namespace qv
