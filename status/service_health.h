#pragma once
// The service's health record (common/service_health_layout.h): after each
// pass, what the pass saw and how the service's components stand, one value per
// fact under the health key. Nothing the user-interface program reads or
// writes is touched, and a failed write changes nothing else.
#include <cstdint>
#include <string>

#include "channels/community_channel.h"
#include "channels/message_queue.h"
#include "platform/clock.h"
#include "platform/registry.h"
#include "status/reader_modules.h"
#include "status/status_pass.h"

namespace qv {

// Everything one write of the record says.
struct HealthFacts {
  uint64_t passEndUtc = 0;  // UTC milliseconds
  uint32_t passMs = 0;
  PassCounts counts;
  ReaderModuleLoad net;
  ReaderModuleLoad usb;
  bool workerRuns = false;
  uint64_t lastCommandUtc = 0;  // 0: no command yet
  uint32_t trustedFolders = 0;  // kTrustedFolders...
  bool communityStored = false;
  uint64_t startUtc = 0;
  std::u16string version;
};

// Writes the facts into the health key, which it creates when missing. A
// value is written only when it differs from what this writer last wrote
// into the key it finds (so a pass costs the key's creation, the pass's
// time and duration, and what changed); a key that had to be created, or
// any failed write, makes the next write a whole one. Nothing is read back.
class HealthRecordWriter {
 public:
  explicit HealthRecordWriter(Registry& registry) : m_registry(registry) {}
  HealthRecordWriter(const HealthRecordWriter&) = delete;
  HealthRecordWriter& operator=(const HealthRecordWriter&) = delete;

  // True when every value that needed it was written.
  bool Write(const HealthFacts& facts);

 private:
  Registry& m_registry;
  bool m_haveLast = false;
  HealthFacts m_last;
};

// The service's view: reads the facts from its components after a pass and
// writes them. The start time is when this object was made, with the
// service object at program start.
class ServiceHealth {
 public:
  ServiceHealth(Registry& registry, Clock& clock, const ReaderModules& readers,
                const StatusPass& pass, const MessageQueue& queue,
                const CommunityChannel& community);
  ServiceHealth(const ServiceHealth&) = delete;
  ServiceHealth& operator=(const ServiceHealth&) = delete;

  // After a pass of passMs milliseconds; its outcome changes nothing else.
  bool AfterPass(uint32_t passMs);

 private:
  HealthRecordWriter m_writer;
  Clock& m_clock;
  const ReaderModules& m_readers;
  const StatusPass& m_pass;
  const MessageQueue& m_queue;
  const CommunityChannel& m_community;
  uint64_t m_startUtc;
};

// The service program's version, as its version block gives it.
const char16_t* ServiceVersion();

}  // namespace qv
