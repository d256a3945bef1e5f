/*
 * Gathers one health record from the reader modules, the last pass, the message queue and the
 * community channel, and passes it to the registry writer. The components are held by reference
 * and read at each call, so they must outlive this object. The counts are those the status pass
 * leaves at its end, so AfterPass has to follow it.
 */
#include "status/service_health.h"

#include "common/service_health_layout.h"

#ifndef QV_VERSION
#error "QV_VERSION comes from the top CMakeLists.txt"
#endif
// Two steps, because # and ## take their argument unexpanded: QV_VERSION defined as 1.2 becomes
// "1.2", then u"1.2".
#define QV_WIDEN2(x) u##x
#define QV_WIDEN(x) QV_WIDEN2(x)
#define QV_STRINGIFY2(x) #x
#define QV_STRINGIFY(x) QV_STRINGIFY2(x)

namespace qv {

const char16_t* ServiceVersion() { return QV_WIDEN(QV_STRINGIFY(QV_VERSION)); }

// m_startUtc is declared before m_writer, so it is already set when its low 32 bits go to the
// writer.
ServiceHealth::ServiceHealth(Registry& registry, Security& security, Clock& clock,
                             const ReaderModules& readers, const StatusPass& pass,
                             const MessageQueue& queue, const CommunityChannel& community)
    : m_clock(clock),
      m_startUtc(clock.GetUtcMilliseconds()),
      // Each run's writer counts from its own start time.
      m_writer(registry, security, static_cast<uint32_t>(m_startUtc)),
      m_readers(readers),
      m_pass(pass),
      m_queue(queue),
      m_community(community) {}

bool ServiceHealth::AfterPass(RegKey product, uint32_t passMs) {
  HealthRecord r;
  r.lastPass = m_clock.GetUtcMilliseconds();
  r.lastPassMs = passMs;
  const PassCounts& counts = m_pass.LastCounts();
  r.enumerated = counts.enumerated;
  r.supported = counts.supported;
  r.stored = counts.stored;
  r.notReached = counts.notReached;
  r.netError = m_readers.NetLoad().loadError;
  r.netMissing = m_readers.NetLoad().missing;
  r.netRefused = m_readers.NetLoad().refused;
  r.usbError = m_readers.UsbLoad().loadError;
  r.usbMissing = m_readers.UsbLoad().missing;
  r.usbRefused = m_readers.UsbLoad().refused;
  r.batchRefused = m_batchRefused;
  r.programUnsafe = m_programUnsafe;
  // Each queue value is loaded separately, so they may come from slightly different moments.
  r.worker = m_queue.Activity().running.load() ? 1 : 0;
  if (const uint64_t last = m_queue.Activity().lastCommandUtc.load(); last != 0)
    r.lastCommand = last;
  r.trustedFolders = m_queue.Activity().trustedFolders.load();
  r.community = m_community.LastReadWasStored() ? kHealthCommunityStored : kHealthCommunityDefault;
  r.started = m_startUtc;
  r.version = ServiceVersion();
  return m_writer.Write(product, r);
}

}  // namespace qv
