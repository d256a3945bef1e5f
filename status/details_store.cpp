#include "status/details_store.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "common/registry_paths.h"
#include "platform/ordinal_case.h"
#include "shared/owned_key.h"

namespace qv {
namespace {

// The registry's longest value name, terminator included: every name in
// the key fits, so the walks never meet one they cannot compare.
constexpr uint32_t kValueNameChars = 16384;

// Loads, stores, walks and removes values; sets the security of a key it
// made.
constexpr uint32_t kDetailsKeyAccess = kKeyReadWrite | kWriteDac | kWriteOwner;

}  // namespace

Status OpenStoreKey(Registry& registry, Security& security, RegKey product, const char16_t* name,
                    bool create, ScopedKey* key) {
  if (product == nullptr) return kErrorFileNotFound;
  ScopedSecurityDescriptor descriptor(security);
  SecurityAttributes attributes;
  const bool haveDescriptor =
      security.DescriptorFromString(kDetailsKeySecurity, descriptor.put()) == kSuccess;
  attributes.descriptor = descriptor.get();
  // Without its list the key is not made at all: it would take the product
  // key's, which may let users write.
  if (create && !haveDescriptor) create = false;
  ScopedKey opened(registry);
  bool made = false;
  const Status s = OpenOwnedKey(registry, product, name, kDetailsKeyAccess,
                                create ? OwnedKeyMissing::kCreate : OwnedKeyMissing::kLeave,
                                haveDescriptor ? &attributes : nullptr, &opened, &made);
  if (s != kSuccess) return s;
  if (made && registry.SetKeySecurity(opened.get(),
                                      kOwnerSecurityInformation | kDaclSecurityInformation |
                                          kProtectedDaclSecurityInformation,
                                      descriptor.get()) != kSuccess) {
    // Made here and still empty: gone again, so that the next pass makes
    // it anew rather than take it as it is.
    (void)registry.DeleteOpenedKey(opened.get());
    return kErrorAccessDenied;
  }
  *key = std::move(opened);
  return kSuccess;
}

Status OpenDetailsKey(Registry& registry, Security& security, RegKey product, bool create,
                      ScopedKey* key) {
  return OpenStoreKey(registry, security, product, kDetailsKeyName, create, key);
}

size_t CountStoreValues(Registry& registry, RegKey key) {
  size_t count = 0;
  std::u16string name(kValueNameChars, u'\0');
  for (uint32_t index = 0;; ++index) {
    uint32_t chars = kValueNameChars;
    const Status s = registry.EnumValue(key, index, name.data(), &chars, nullptr, nullptr, nullptr);
    if (s != kSuccess && s != kErrorMoreData) break;
    ++count;
  }
  return count;
}

size_t RemoveStaleValues(Registry& registry, RegKey key, const std::vector<PrinterInfo>& printers) {
  if (key == nullptr) return 0;
  // Upper-cased as the registry files value names, so that a printer's
  // value is its own whatever the case of either spelling.
  std::unordered_set<std::u16string> live;
  live.reserve(printers.size());
  for (const PrinterInfo& printer : printers) live.insert(UpcaseOrdinal(printer.printerName));
  std::u16string name(kValueNameChars, u'\0');
  size_t removed = 0;
  uint32_t index = 0;
  for (;;) {
    uint32_t chars = kValueNameChars;
    const Status s = registry.EnumValue(key, index, name.data(), &chars, nullptr, nullptr, nullptr);
    if (s == kErrorMoreData) {  // not a name the registry makes: keep it
      ++index;
      continue;
    }
    // No more items ends the walk; so does any other failure, which would
    // otherwise repeat at the same index for ever.
    if (s != kSuccess) break;
    const std::u16string_view valueName(name.data(), chars < kValueNameChars ? chars : 0);
    // By its counted name, so that a name holding a NUL goes too; after a
    // deletion the next value moves up to this index.
    if (live.count(UpcaseOrdinal(valueName)) == 0 &&
        registry.DeleteValueCounted(key, valueName) == kSuccess) {
      ++removed;
      continue;
    }
    ++index;
  }
  return removed;
}

DetailsStore::DetailsStore(Registry& registry, RegKey key, std::vector<uint8_t>* scratch)
    : m_registry(registry), m_key(key), m_scratch(scratch ? *scratch : m_ownScratch) {}

Status QueryStoreValue(Registry& registry, RegKey key, const char16_t* name, uint32_t bound,
                       uint32_t* type, std::vector<uint8_t>* data) {
  // The size first, then the bytes: a value that grew in between is asked
  // once more, within the bound. A value past the bound is never read.
  for (int attempt = 0; attempt < 2; ++attempt) {
    uint32_t size = 0;
    Status s = registry.QueryValue(key, name, type, nullptr, &size);
    if (s != kSuccess) return s;
    if (size > bound) return kErrorMoreData;
    data->resize(size);
    s = registry.QueryValue(key, name, type, data->data(), &size);
    if (s == kSuccess) {
      data->resize(size);
      return kSuccess;
    }
    if (s != kErrorMoreData) return s;
  }
  return kErrorMoreData;
}

Status DetailsStore::QueryStored(const char16_t* printerName, uint32_t* type, uint32_t* size) {
  if (m_key == nullptr) return kErrorFileNotFound;
  const Status s = QueryStoreValue(m_registry, m_key, printerName,
                                   static_cast<uint32_t>(kMaxDetailsSize), type, &m_scratch);
  *size = s == kSuccess ? static_cast<uint32_t>(m_scratch.size()) : 0;
  return s;
}

DetailsLoad DetailsStore::Load(const char16_t* printerName, PrinterDetails& details) {
  uint32_t type = kRegNone;
  uint32_t size = 0;
  const Status s = QueryStored(printerName, &type, &size);
  if (s == kErrorMoreData) return DetailsLoad::kCorrupt;
  if (s != kSuccess) return DetailsLoad::kNone;
  if (type != kRegBinary) return DetailsLoad::kCorrupt;
  if (DecodeDetails(std::span<const uint8_t>(m_scratch.data(), size), details) !=
      DetailsError::kNone)
    return DetailsLoad::kCorrupt;
  return DetailsLoad::kFound;
}

DetailsWrite DetailsStore::Store(const char16_t* printerName, const PrinterDetails& details) {
  if (m_key == nullptr) return DetailsWrite::kFailed;
  std::vector<uint8_t> blob;
  EncodeDetails(details, blob);

  uint32_t type = kRegNone;
  uint32_t size = 0;
  const Status s = QueryStored(printerName, &type, &size);
  const std::span<const uint8_t> stored(m_scratch.data(), s == kSuccess ? size : 0);
  PrinterDetails before;
  if (s == kSuccess && type == kRegBinary && DecodeDetails(stored, before) == DetailsError::kNone) {
    // The same content under the stored read time, in the same form.
    PrinterDetails same = details;
    same.readTime = before.readTime;
    std::vector<uint8_t> compared;
    EncodeDetails(same, compared);
    if (compared.size() == stored.size() &&
        std::equal(compared.begin(), compared.end(), stored.begin()))
      return DetailsWrite::kUnchanged;
  }
  // A printer with no value yet adds one, within the bound; any other
  // answer (a corrupt or oversized value included) means one is there.
  const bool added = s == kErrorFileNotFound;
  if (added && CountPrinters() >= kMaxDetailsPrinters) return DetailsWrite::kFull;
  if (m_registry.SetValue(m_key, printerName, kRegBinary, blob.data(),
                          static_cast<uint32_t>(blob.size())) != kSuccess)
    return DetailsWrite::kFailed;
  if (added) ++*m_printers;
  return DetailsWrite::kWritten;
}

bool DetailsStore::Remove(const char16_t* printerName) {
  if (m_key == nullptr) return false;
  const Status s = m_registry.DeleteValue(m_key, printerName);
  if (s == kSuccess && m_printers && *m_printers > 0) --*m_printers;
  return s == kSuccess || s == kErrorFileNotFound;
}

size_t DetailsStore::CountPrinters() {
  if (!m_printers) m_printers = CountStoreValues(m_registry, m_key);
  return *m_printers;
}

void DetailsStore::RemoveStale(const std::vector<PrinterInfo>& printers) {
  const size_t removed = RemoveStaleValues(m_registry, m_key, printers);
  if (m_printers) *m_printers -= std::min(*m_printers, removed);
}

}  // namespace qv
