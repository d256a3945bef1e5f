#pragma once
// The service's view of its health record (shared/service_health_record.h):
// after each pass, what the pass saw and how the service's components stand.
// Nothing the user-interface program reads or writes is touched, and a
// failed write changes nothing else.
#include <cstdint>
#include <string>

#include "channels/community_channel.h"
#include "channels/message_queue.h"
#include "platform/clock.h"
#include "platform/registry.h"
#include "platform/security.h"
#include "shared/service_health_record.h"
#include "status/reader_modules.h"
#include "status/status_pass.h"

namespace qv {

// Reads the facts from the service's components after a pass and writes
// them. The start time is when this object was made, with the service
// object at program start.
class ServiceHealth {
 public:
  ServiceHealth(Registry& registry, Security& security, Clock& clock, const ReaderModules& readers,
                const StatusPass& pass, const MessageQueue& queue,
                const CommunityChannel& community);
  ServiceHealth(const ServiceHealth&) = delete;
  ServiceHealth& operator=(const ServiceHealth&) = delete;

  // Why the clean-up batch file was refused; empty when it was not.
  void SetCleanUpBatchRefused(std::u16string why) { m_batchRefused = std::move(why); }
  // Why the service's own program or folder is not safe; empty when it is.
  void SetProgramUnsafe(std::u16string why) { m_programUnsafe = std::move(why); }

  // After a pass of passMs milliseconds, under the product key the pass
  // held (a null key: nothing is written); its outcome changes nothing
  // else.
  bool AfterPass(RegKey product, uint32_t passMs);

 private:
  Clock& m_clock;
  const uint64_t m_startUtc;
  HealthRecordWriter m_writer;
  const ReaderModules& m_readers;
  const StatusPass& m_pass;
  const MessageQueue& m_queue;
  const CommunityChannel& m_community;
  std::u16string m_batchRefused;
  std::u16string m_programUnsafe;
};

// The service program's version, as its version block gives it.
const char16_t* ServiceVersion();

}  // namespace qv
