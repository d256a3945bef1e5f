#pragma once
// The status record of one printer and the status database that holds the
// records under the product key: one value per printer name in
// "Status Database", a copy per port name in its subkey "Port", and the
// simulated record that outside tools may put into a printer's key.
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

// Normalises the record in place, then writes it under the printer's name
// and under its port's name. Nothing is written when "Status Database"
// cannot be opened or created.
void StoreStatusRecord(Registry& registry, const char16_t* printerName, const char16_t* portName,
                       StatusRecord& record);

// Reads the printer's stored record over the start of *record (a shorter
// value replaces only its own length). False, with *record untouched, when
// there is none or it is longer than a record.
bool LoadStoredRecord(Registry& registry, const char16_t* printerName, StatusRecord& record);

// As LoadStoredRecord, from "SimPrinterStatus" in the printer's key.
bool LoadSimulatedRecord(Registry& registry, const char16_t* printerName, StatusRecord& record);

// Deletes every record in "Status Database" whose name is not exactly (with
// case) the name of a printer in the list. The "Port" copies are kept.
void RemoveStaleRecords(Registry& registry, const std::vector<PrinterInfo>& printers);

}  // namespace qv
