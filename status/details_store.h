#pragma once
// The printers' details as the service keeps them: "Details" under the
// product key, one REG_BINARY value per printer holding its details blob
// (common/printer_details.h), named by the printer's name. A value name
// may hold the backslashes of a connection's name ("\\server\queue"),
// which a key name may not, and is matched without regard to case as the
// spooler matches printer names.
//
// A value is written only when what the printer said changed: the read
// time alone makes no write, so the stored read time is that of the read
// that last brought something new.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "common/printer_details.h"
#include "platform/registry.h"
#include "platform/security.h"
#include "platform/spooler.h"

namespace qv {

// At most this many printers have details; a printer beyond them has none
// until another's are removed. Each value is at most kMaxDetailsSize.
inline constexpr size_t kMaxDetailsPrinters = 1024;

// Who may do what with the details key: the system and the administrators
// everything, the users read; the parent's entries are not inherited.
inline constexpr char16_t kDetailsKeySecurity[] = u"O:SYD:P(A;;KA;;;SY)(A;;KA;;;BA)(A;;KR;;;BU)";

// Opens "Details" under product (which needs kKeyCreateSubKey) for what a
// DetailsStore does with it, used only when it is the service's own
// (shared/owned_key.h). With create, a missing key is made and given
// kDetailsKeySecurity, set on the key once made since not every platform
// honours the security a key is created with; a key made whose security
// cannot be set is removed again and not used. Results as OpenOwnedKey's;
// on failure *key is untouched.
[[nodiscard]] Status OpenDetailsKey(Registry& registry, Security& security, RegKey product,
                                    bool create, ScopedKey* key);

// OpenDetailsKey's steps for any key of the service's own beside it
// ("History"): the same access list, made and checked the same way.
[[nodiscard]] Status OpenStoreKey(Registry& registry, Security& security, RegKey product,
                                  const char16_t* name, bool create, ScopedKey* key);

// The walks a store of one value per printer makes: the values it holds
// (names the registry cannot give back included), and the removal of
// those of printers not in the list, returning how many went.
size_t CountStoreValues(Registry& registry, RegKey key);
// A stored value of at most bound bytes into *data (resized to it), its
// size asked first so that only what is there is read: kSuccess,
// kErrorMoreData for a value past the bound, or the query's failure.
[[nodiscard]] Status QueryStoreValue(Registry& registry, RegKey key, const char16_t* name,
                                     uint32_t bound, uint32_t* type, std::vector<uint8_t>* data);
size_t RemoveStaleValues(Registry& registry, RegKey key, const std::vector<PrinterInfo>& printers);

enum class DetailsLoad : uint8_t {
  kFound,
  kNone,     // no value, or the key could not be read
  kCorrupt,  // a value that is not a blob this build reads (type, size, content)
};

enum class DetailsWrite : uint8_t {
  kWritten,
  kUnchanged,  // the stored details say the same: nothing written
  kFull,       // a new printer past kMaxDetailsPrinters: nothing written
  kFailed,     // no key, or the write failed: the next pass tries again
};

class DetailsStore {
 public:
  // key is the "Details" key, opened by the caller for reading and writing
  // and checked by it as the service's own keys are; it stays the caller's.
  // A null key makes every load find nothing and every write fail.
  // scratch, when given, holds a stored value while it is read (the
  // caller's, kept across passes so that no pass allocates it again).
  DetailsStore(Registry& registry, RegKey key, std::vector<uint8_t>* scratch = nullptr);
  DetailsStore(const DetailsStore&) = delete;
  DetailsStore& operator=(const DetailsStore&) = delete;

  // The printer's stored details into *details (untouched unless found).
  DetailsLoad Load(const char16_t* printerName, PrinterDetails& details);

  // Writes the printer's details unless the stored ones differ from them
  // in nothing but the read time. A stored value that cannot be read is
  // replaced.
  DetailsWrite Store(const char16_t* printerName, const PrinterDetails& details);

  // Removes one printer's details; true when none are left.
  bool Remove(const char16_t* printerName);

  // Removes the details of every printer not in the list (names compared
  // as the registry compares value names, without regard to case).
  void RemoveStale(const std::vector<PrinterInfo>& printers);

 private:
  // The stored value's bytes into m_scratch: kSuccess, kErrorFileNotFound,
  // kErrorMoreData for a value past the bound, or the query's failure.
  Status QueryStored(const char16_t* printerName, uint32_t* type, uint32_t* size);
  size_t CountPrinters();

  Registry& m_registry;
  RegKey m_key;
  std::vector<uint8_t> m_ownScratch;
  std::vector<uint8_t>& m_scratch;
  std::optional<size_t> m_printers;  // counted at the first new printer
};

}  // namespace qv
