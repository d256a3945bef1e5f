#pragma once
// The service's health record (common/service_health_layout.h) as one
// writer, the service's, and one reader, any tool's, side by side.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/clock.h"
#include "platform/registry.h"
#include "platform/security.h"

namespace qv {

// Everything the record says. The writer is given every fact; a reader
// finds each one absent (nullopt, or empty text) when its value is missing
// or malformed.
struct HealthRecord {
  bool present = false;              // read: the health key exists
  bool consistent = true;            // read: no write of the service was seen under way
  std::optional<uint64_t> lastPass;  // UTC milliseconds, when the last pass ended
  std::optional<uint32_t> lastPassMs;
  std::optional<uint32_t> enumerated, supported, stored;
  std::optional<uint32_t> notReached;  // supported printers the last pass ended before
  std::optional<uint32_t> netError, usbError;           // 0: loaded; else the load's error
  std::u16string netMissing, usbMissing;                // functions not found, ", " between
  std::u16string netRefused, usbRefused, batchRefused;  // why refused; empty: not
  std::u16string programUnsafe;                         // why not safe; empty: safe
  std::optional<uint32_t> worker;                       // 1 while the queue worker runs
  std::optional<uint64_t> lastCommand;                  // UTC; absent: no command yet
  std::optional<uint32_t> trustedFolders;               // kTrustedFolders...
  std::u16string community;         // kHealthCommunityStored or kHealthCommunityDefault
  std::optional<uint64_t> started;  // UTC
  std::u16string version;

  bool operator==(const HealthRecord&) const = default;
};

// Who may do what with the health key: the system and the administrators
// everything, the users read; the parent's entries are not inherited.
inline constexpr char16_t kHealthKeySecurity[] = u"O:SYD:P(A;;KA;;;SY)(A;;KA;;;BA)(A;;KR;;;BU)";
// A write of every fact, and of the key's security, after this many writes
// of only what changed: whatever else wrote into the key does not stay.
inline constexpr uint32_t kHealthWholeWriteEvery = 100;

// Writes records into the health key, which it creates when missing (never
// the product key: its absence means something to the service's start),
// and makes anew when the key there is not the service's own
// (shared/owned_key.h).
// A whole write (the first, the one after a failure or a key made anew,
// and every kHealthWholeWriteEvery-th) sets the key's security to
// kHealthKeySecurity and writes every fact; the others write only the
// facts that differ from what this writer last wrote. Each write is framed
// by the sequence value: odd while the write is under way, even once it is
// complete. Nothing is read back.
class HealthRecordWriter {
 public:
  // sequenceSeed: where the sequence starts, so that the writers of two
  // service runs do not count through the same values.
  HealthRecordWriter(Registry& registry, Security& security, uint32_t sequenceSeed);
  HealthRecordWriter(const HealthRecordWriter&) = delete;
  HealthRecordWriter& operator=(const HealthRecordWriter&) = delete;

  // True when every value that needed it was written. product: the
  // product key, opened by the caller with kKeyCreateSubKey among its
  // rights (a null key: nothing is written, and the next write is whole);
  // the other form opens it for this write alone.
  bool Write(RegKey product, const HealthRecord& record);
  bool Write(const HealthRecord& record);

 private:
  // Opens or makes the health key below product (with its security when
  // made); false, and the next write whole, when it cannot.
  bool OpenHealthKey(RegKey product, ScopedKey& key, bool* made);
  // The facts and the sequence around them, into the open health key.
  bool WriteFacts(RegKey key, bool made, const HealthRecord& record);
  // Gives the key the health key's security; false when it cannot.
  bool SetKeySecurity(RegKey key);

  Registry& m_registry;
  Security& m_security;
  uint32_t m_sequence;
  bool m_haveLast = false;
  uint32_t m_partialWrites = 0;
  HealthRecord m_last;
};

// How often, and how far apart, a reader reads the record again while the
// service is writing it.
inline constexpr int kHealthReadAttempts = 20;
inline constexpr uint32_t kHealthReadRetryMs = 25;

// Reads the record as one write of the service left it: the sequence
// value before and after the facts must be the same even number, else the
// whole record is read again after a short sleep. A record that stays
// unsettled for every attempt comes back as last read, with consistent
// false.
HealthRecord ReadHealthRecord(Registry& registry, Clock& clock);

}  // namespace qv
