/*
 * Keeps a health record in the registry and reads it back as a snapshot, using a sequence number
 * instead of a lock. A write opens the key, makes the sequence odd, puts in the facts, and makes
 * the sequence even only if everything succeeded. The writer remembers the last record it wrote
 * completely, so that later writes can be limited to differences; any failure drops that memory
 * and forces a whole write. A read takes the sequence before and after the facts and tries again
 * until both agree on an even number. ForEachFact and ReadOnce must name the same values, since
 * nothing else ties the two sides together.
 */
#include "shared/service_health_record.h"

#include "shared/owned_key.h"
#include "common/registry_paths.h"
#include "common/service_health_layout.h"
#include "common/utc_time.h"

namespace qv {
namespace {

Status WriteText(Registry& registry, RegKey key, const char16_t* name, const std::u16string& text) {
  // The size is in bytes and counts the terminator: "abc" is stored as (3 + 1) * 2 = 8 bytes.
  return registry.SetValue(key, name, kRegSz, text.c_str(),
                           static_cast<uint32_t>((text.size() + 1) * sizeof(char16_t)));
}

std::u16string TimeText(const std::optional<uint64_t>& utc) {
  return utc ? FormatUtcTime(*utc) : std::u16string();
}

// Calls fact(name, value, last) for every fact of the record but the
// sequence, in the order the writer writes them.
template <typename Dword, typename Text>
void ForEachFact(const HealthRecord& r, const HealthRecord& last, Dword dword, Text text) {
  // Times are compared as formatted text, so two times that format alike count as unchanged. A
  // fact added here needs a line in ReadOnce too, or readers never see it.
  text(kHealthLastPassValue, TimeText(r.lastPass), TimeText(last.lastPass));
  dword(kHealthLastPassMsValue, r.lastPassMs, last.lastPassMs);
  dword(kHealthEnumeratedValue, r.enumerated, last.enumerated);
  dword(kHealthSupportedValue, r.supported, last.supported);
  dword(kHealthStoredValue, r.stored, last.stored);
  dword(kHealthNotReachedValue, r.notReached, last.notReached);
  dword(kHealthNetModuleErrorValue, r.netError, last.netError);
  text(kHealthNetModuleMissingValue, r.netMissing, last.netMissing);
  text(kHealthNetModuleRefusedValue, r.netRefused, last.netRefused);
  dword(kHealthUsbModuleErrorValue, r.usbError, last.usbError);
  text(kHealthUsbModuleMissingValue, r.usbMissing, last.usbMissing);
  text(kHealthUsbModuleRefusedValue, r.usbRefused, last.usbRefused);
  text(kHealthCleanUpBatchRefusedValue, r.batchRefused, last.batchRefused);
  text(kHealthProgramUnsafeValue, r.programUnsafe, last.programUnsafe);
  dword(kHealthQueueWorkerValue, r.worker, last.worker);
  text(kHealthQueueLastCommandValue, TimeText(r.lastCommand), TimeText(last.lastCommand));
  dword(kHealthTrustedFoldersValue, r.trustedFolders, last.trustedFolders);
  text(kHealthCommunitySourceValue, r.community, last.community);
  text(kHealthStartTimeValue, TimeText(r.started), TimeText(last.started));
  text(kHealthVersionValue, r.version, last.version);
}

}  // namespace

// Clearing the low bit starts the count as if a write had just settled: a seed of 7 becomes 6, and
// the first write goes through 7 to 8.
HealthRecordWriter::HealthRecordWriter(Registry& registry, Security& security,
                                       uint32_t sequenceSeed)
    : m_registry(registry), m_security(security), m_sequence(sequenceSeed & ~1u) {}

bool HealthRecordWriter::SetKeySecurity(RegKey key) {
  ScopedSecurityDescriptor descriptor(m_security);
  if (m_security.DescriptorFromString(kHealthKeySecurity, descriptor.put()) != kSuccess)
    return false;
  return m_registry.SetKeySecurity(key,
                                   kOwnerSecurityInformation | kDaclSecurityInformation |
                                       kProtectedDaclSecurityInformation,
                                   descriptor.get()) == kSuccess;
}

bool HealthRecordWriter::OpenHealthKey(RegKey product, ScopedKey& key, bool* made) {
  // The key is made with its security where the platform honours that; a
  // whole write sets it again in any case, on a key found with another.
  ScopedSecurityDescriptor descriptor(m_security);
  SecurityAttributes attributes;
  const bool haveDescriptor =
      m_security.DescriptorFromString(kHealthKeySecurity, descriptor.put()) == kSuccess;
  // The attributes only point at the descriptor, so it has to outlive the OpenOwnedKey call.
  // Without a descriptor the key is still made, with the inherited list; being new, it then gets a
  // whole write, which tries to set the security again.
  attributes.descriptor = descriptor.get();
  if (product && OpenOwnedKey(m_registry, product, kHealthKeyName,
                              kKeySetValue | kWriteDac | kWriteOwner, OwnedKeyMissing::kCreate,
                              haveDescriptor ? &attributes : nullptr, &key, made) == kSuccess)
    return true;
  // The key's state is unknown from here on, so comparing with the last record would no longer be
  // sound.
  m_haveLast = false;
  return false;
}

bool HealthRecordWriter::Write(const HealthRecord& record) {
  ScopedKey product(m_registry);
  ScopedKey key(m_registry);
  bool made = false;
  // A product key that cannot be opened is passed on as none.
  (void)m_registry.OpenKey(HkeyLocalMachine(), kProductKeyPath, kKeyCreateSubKey, product.put());
  if (!OpenHealthKey(product.get(), key, &made)) return false;
  // The health key's handle stands by itself, so the product key need not stay open while the
  // facts are written.
  product.reset();
  return WriteFacts(key.get(), made, record);
}

bool HealthRecordWriter::Write(RegKey product, const HealthRecord& record) {
  ScopedKey key(m_registry);
  bool made = false;
  if (!OpenHealthKey(product, key, &made)) return false;
  return WriteFacts(key.get(), made, record);
}

bool HealthRecordWriter::WriteFacts(RegKey key, bool made, const HealthRecord& record) {
  // A key made anew holds nothing of what was written before.
  const bool whole = !m_haveLast || made || m_partialWrites + 1 >= kHealthWholeWriteEvery;
  // If the security cannot be set, the facts are still written, but ok is already false and the
  // sequence therefore stays odd.
  bool ok = !whole || SetKeySecurity(key);

  // Odd while the facts are being written.
  m_sequence += m_sequence % 2 == 0 ? 1 : 2;
  // From 6 this writes 7. After a failed write left 7 it writes 9: adding 1 would give 8, which
  // readers take for settled. The write stands before "&& ok" here and below so that an earlier
  // failure does not skip it.
  ok = m_registry.WriteDword(key, kHealthSequenceValue, m_sequence) == kSuccess && ok;
  ForEachFact(
      record, m_last,
      [&](const char16_t* name, const std::optional<uint32_t>& value,
          const std::optional<uint32_t>& last) {
        // An absent number is passed over even in a whole write; a value already in the key is not
        // deleted.
        if (value && (whole || value != last))
          ok = m_registry.WriteDword(key, name, *value) == kSuccess && ok;
      },
      [&](const char16_t* name, const std::u16string& value, const std::u16string& last) {
        if (whole || value != last) ok = WriteText(m_registry, key, name, value) == kSuccess && ok;
      });
  // Only a complete write is marked settled; after a failure the value stays
  // odd until the next write, which is a whole one.
  if (ok) {
    // Should this last write fail, the key keeps the odd number while the member is even, and the
    // next write moves on to the next odd one.
    ++m_sequence;
    ok = m_registry.WriteDword(key, kHealthSequenceValue, m_sequence) == kSuccess;
  }
  m_haveLast = ok;
  // After a whole write, 99 partial ones follow at most: with the count at 99, 99 + 1 reaches the
  // limit of 100 and the next is whole.
  m_partialWrites = whole ? 0 : m_partialWrites + 1;
  // On failure m_last stays behind the key's contents, which does no harm because a whole write
  // ignores it.
  if (ok) m_last = record;
  return ok;
}

namespace {

// One read of every fact, framed by two reads of the sequence.
HealthRecord ReadOnce(Registry& registry, RegKey key, std::optional<uint32_t>* before,
                      std::optional<uint32_t>* after) {
  auto dword = [&](const char16_t* name) -> std::optional<uint32_t> {
    uint32_t value = 0, size = 0;
    // A value of any size but four bytes counts as absent.
    if (registry.ReadDword(key, name, &value, &size) != kSuccess || size != sizeof value)
      return std::nullopt;
    return value;
  };
  auto text = [&](const char16_t* name) {
    std::u16string value;
    if (registry.ReadString(key, name, &value) != kSuccess) value.clear();
    return value;
  };
  auto time = [&](const char16_t* name) -> std::optional<uint64_t> {
    uint64_t utc = 0;
    if (!ParseUtcTime(text(name), &utc)) return std::nullopt;
    return utc;
  };
  HealthRecord r;
  r.present = true;
  *before = dword(kHealthSequenceValue);
  // The facts may be read in any order, but only between the two sequence reads; one read outside
  // them could belong to another write unnoticed.
  r.lastPass = time(kHealthLastPassValue);
  r.lastPassMs = dword(kHealthLastPassMsValue);
  r.enumerated = dword(kHealthEnumeratedValue);
  r.supported = dword(kHealthSupportedValue);
  r.stored = dword(kHealthStoredValue);
  r.notReached = dword(kHealthNotReachedValue);
  r.netError = dword(kHealthNetModuleErrorValue);
  r.netMissing = text(kHealthNetModuleMissingValue);
  r.netRefused = text(kHealthNetModuleRefusedValue);
  r.usbError = dword(kHealthUsbModuleErrorValue);
  r.usbMissing = text(kHealthUsbModuleMissingValue);
  r.usbRefused = text(kHealthUsbModuleRefusedValue);
  r.batchRefused = text(kHealthCleanUpBatchRefusedValue);
  r.programUnsafe = text(kHealthProgramUnsafeValue);
  r.worker = dword(kHealthQueueWorkerValue);
  r.lastCommand = time(kHealthQueueLastCommandValue);
  r.trustedFolders = dword(kHealthTrustedFoldersValue);
  r.community = text(kHealthCommunitySourceValue);
  r.started = time(kHealthStartTimeValue);
  r.version = text(kHealthVersionValue);
  *after = dword(kHealthSequenceValue);
  return r;
}

}  // namespace

HealthRecord ReadHealthRecord(Registry& registry, Clock& clock) {
  ScopedKey key(registry);
  // A key that cannot be opened gives a record with present false and consistent true, at once and
  // without retries.
  if (registry.OpenKey(HkeyLocalMachine(), kHealthKeyPath, kKeyRead, key.put()) != kSuccess)
    return HealthRecord();
  HealthRecord r;
  for (int attempt = 0; attempt < kHealthReadAttempts; ++attempt) {
    // No sleep comes before the first attempt or after the last, so the waits add up to at most 19
    // * 25 = 475 ms.
    if (attempt > 0) clock.Sleep(kHealthReadRetryMs);
    std::optional<uint32_t> before, after;
    r = ReadOnce(registry, key.get(), &before, &after);
    // A record without the sequence comes from a writer that kept none: it
    // is taken as it is.
    r.consistent = before == after && (!before || *before % 2 == 0);
    // Reads of 8 and 8 settle it; 8 and 9 mean a write began in between, and 7 and 7 that one is
    // under way or failed. After a failed write, a reader uses up its attempts unless a later
    // write settles the record.
    if (r.consistent) break;
  }
  return r;
}

}  // namespace qv
