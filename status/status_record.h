#pragma once
// The status record of one printer and the status database that holds the
// records under the product key: one value per printer name in
// "Status Database" and a copy per port name in its subkey "Port".
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/status_record_layout.h"
#include "platform/registry.h"
#include "platform/spooler.h"

namespace qv {

struct StatusRecord {
  uint8_t bytes[kStatusRecordSize];

  uint8_t StatusCode() const { return bytes[kStatusCodeOffset]; }
  void SetStatusCode(uint8_t code) { bytes[kStatusCodeOffset] = code; }
  void Clear();
  // A failed read: all zeros apart from the code.
  void SetFailed(uint8_t code);
};
static_assert(sizeof(StatusRecord) == kStatusRecordSize);

// Turns the ready report (0x81 with detail bytes 0x05, 0x30) into 0x00;
// true when it changed the record.
bool NormalizeStatus(StatusRecord& record);

// The status database as one pass uses it: "Status Database" under the
// product key, opened once when the pass begins (when it exists), its
// "Port" subkey, opened or created at the first store, and its "Simulated"
// subkey, opened when a record is stored; all are closed when the owner
// goes at the end of the pass. A key that cannot be opened or created is
// tried again at the next store, as a store on its own would. Each of them
// is used only when it is the service's own; one that someone else made is
// removed first (shared/owned_key.h).
class StatusDatabase {
 public:
  explicit StatusDatabase(Registry& registry);
  StatusDatabase(const StatusDatabase&) = delete;
  StatusDatabase& operator=(const StatusDatabase&) = delete;

  // Reads the printer's stored record over the start of *record (a shorter
  // value replaces only its own length). False, with *record untouched,
  // when there is none or it is longer than a record.
  bool LoadStoredRecord(const char16_t* printerName, StatusRecord& record);

  // Normalises the record in place, then writes it under the printer's name
  // and under its port's name. Nothing is written when "Status Database"
  // can be neither opened nor created; the port copy is written even when
  // the printer's write failed. simulated: the record is the printer's
  // "SimPrinterStatus"; "Simulated" then names the printer before the record
  // is written (and nothing is written when it cannot), and a record that is
  // not simulated loses that name once it is written, so that a simulated
  // record is never stored unmarked. False when nothing was written.
  bool StoreStatusRecord(const char16_t* printerName, const char16_t* portName,
                         StatusRecord& record, bool simulated = false);

  // Deletes every record whose name is not exactly (with case) the name of
  // a printer in the list, and its mark in "Simulated". The "Port" copies
  // are kept; subkeys are no records. Nothing happens when the database did
  // not exist as the pass began.
  void RemoveStaleRecords(const std::vector<PrinterInfo>& printers);

 private:
  // Opens "Simulated" when it is not open yet, creating it with create;
  // true when it is open.
  bool OpenSimulated(bool create);

  Registry& m_registry;
  ScopedKey m_database;
  ScopedKey m_port;
  ScopedKey m_simulated;
  // "Simulated" was looked for in this pass and is not there.
  bool m_simulatedAbsent = false;
};

// Queries a value of at most one record's size from an open key over the
// start of *record. The value goes through a scratch buffer, so that a
// failed query (a value that is too long, for one) leaves the record as it
// was.
bool LoadRecordValue(Registry& registry, RegKey key, const char16_t* valueName,
                     StatusRecord& record);

}  // namespace qv
