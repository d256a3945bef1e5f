#pragma once
// One pass of the status service over all printers: each supported printer
// on a network or USB port gets a status record from its reader, adjusted by
// the spooler's own view, and the record is stored with the watch flags kept
// up. Every other pass also keeps USB printers' device links up to date.
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "channels/community_channel.h"
#include "common/reader_module_contract.h"
#include "common/supply_history.h"
#include "platform/console.h"
#include "platform/registry.h"
#include "platform/security.h"
#include "platform/spooler.h"
#include "status/printer_events.h"

namespace qv {

// What one pass saw, for a caller that reports on the passes.
struct PassCounts {
  uint32_t enumerated = 0;  // printers in the pass's enumeration (0 when it failed)
  uint32_t supported = 0;   // of them, printers with a supported driver
  uint32_t stored = 0;      // of them, printers whose record the pass stored
  uint32_t notReached = 0;  // supported printers the pass ended before (stop or deadline)
};

// The product key as one pass of the service holds it, for the community
// name and for the health record below it: read access and subkey
// creation. *key is left untouched on failure.
[[nodiscard]] Status OpenProductKeyForPass(Registry& registry, RegKey* key);

// A printer whose record one pass stored.
struct StoredPrinter {
  std::u16string printerName;
  // The record is the printer's "SimPrinterStatus", which users may set, not
  // an answer of the printer: it raises no event and feeds nothing else.
  bool simulated = false;
  // Where the pass found it: its port, and for a network port the address
  // the port monitor gave (empty otherwise).
  std::u16string portName;
  std::u16string address;
  // What the printer's history forecasts, when this pass took its levels.
  std::u16string location;
  std::vector<SupplyOutlook> outlooks;
};

class DetailsStore;
class HistoryStore;
struct PrinterDetails;

class StatusPass {
 public:
  // readers and community are read at every pass and must outlive the pass.
  // security builds the access list of the printers' details key; without
  // it the pass keeps no details (it neither asks the modules for them nor
  // touches the key).
  StatusPass(Registry& registry, Spooler& spooler, Console& console, const ReaderFunctions& readers,
             const CommunityChannel& community, Security* security = nullptr)
      : m_registry(registry),
        m_spooler(spooler),
        m_console(console),
        m_readers(readers),
        m_community(community),
        m_security(security) {}
  StatusPass(const StatusPass&) = delete;
  StatusPass& operator=(const StatusPass&) = delete;

  // Asked before each supported printer's steps with the number of
  // printers this pass has reached so far; false ends the pass there. With
  // a network module that reads in rounds it is asked before each printer
  // is classified, and again before each is read unless its read belongs
  // to the round (which returns by the round's wait): the round's printers
  // are read even after a false, the others are then owed.
  using BetweenPrinters = std::function<bool(uint32_t reached)>;

  // One pass over all printers; true when the printer enumeration worked.
  // The supported printers are taken in the list's order, starting with
  // the first one that the previous pass ended before and going round, so
  // that a pass that keeps ending early still reaches every printer in
  // turn. Printers not reached keep their records (nothing is read or
  // written for them) and are counted.
  // product is the product key as the pass's caller holds it
  // (OpenProductKeyForPass); a null key means the default community name
  // and no details.
  // A printer that its module read (not a simulated record, not a failed
  // read) gets the module's details, when it exports them, stored under
  // the printer's name in "Details" (status/details_store.h); the details
  // of printers no longer listed go with their records. A network
  // printer's levels in them feed its history in "History"
  // (status/history_store.h), removed with it likewise.
  // When the network module reads in rounds (networkBeginRound bound),
  // every printer the pass reaches is classified before any is read, and
  // the round begins with the addresses of the network printers among them
  // whose record is not simulated (at most kMaxRoundPrinters, in the
  // pass's order), the community name and the settings of the service's
  // Parameters key (status/service_parameters.h); then each is read as above.
  bool Run(RegKey product, const BetweenPrinters& betweenPrinters);
  // The same with the product key opened for this pass alone.
  bool Run(const BetweenPrinters& betweenPrinters = nullptr);
  // The counts of the last pass (all 0 before the first).
  const PassCounts& LastCounts() const { return m_lastCounts; }
  // The printers whose record the last pass stored, in its order.
  const std::vector<StoredPrinter>& LastStored() const { return m_lastStored; }
  // Keeps a USB printer's "SymbolicLink" equal to the USB module's link name.
  void RefreshUsbLink(const char16_t* printerName, const char16_t* portName);

 private:
  // Asks the printer's module for its details and stores them when they are
  // a blob this build reads.
  // A network printer's details also feed its supplies' history, when
  // history is given.
  void StoreDetails(DetailsStore& store, HistoryStore* history, bool network, const char* address,
                    const char16_t* printerName, const char16_t* portName, StoredPrinter* stored);
  // Takes the details' levels into the printer's stored history.
  // The printer's outlooks go to stored, when given.
  void UpdateStoredHistory(HistoryStore& store, const char16_t* printerName,
                           const PrinterDetails& details, StoredPrinter* stored);
  // Forgets the kept histories of printers not in the list.
  void ForgetStaleHistories(const std::vector<PrinterInfo>& printers);

  Registry& m_registry;
  Spooler& m_spooler;
  Console& m_console;
  const ReaderFunctions& m_readers;
  const CommunityChannel& m_community;
  Security* m_security;
  // What a module's details are read into: kMaxDetailsSize bytes once
  // made, for the pass's lifetime.
  std::vector<uint8_t> m_detailsBuffer;
  // Where the stores read a stored value, kept across passes like the
  // buffer above.
  std::vector<uint8_t> m_storeScratch;
  // Passes so far, failed ones included; the link upkeep runs on even ones.
  uint32_t m_passCounter = 0;
  PassCounts m_lastCounts;
  std::vector<StoredPrinter> m_lastStored;
  // The printers the last pass ended before, in the order it would have
  // reached them; empty after a pass that reached every printer.
  std::vector<std::u16string> m_notReached;
  // Each network printer's history as this run last read or wrote it in
  // "History", so that a pass does not read every printer's value back:
  // the pass is its only writer. A write that fails forgets it (the next
  // pass reads the value again); printers no longer listed are forgotten
  // with their values. At most kMaxHistoryPrinters, as the store.
  std::unordered_map<std::u16string, PrinterHistory> m_storedHistories;
};

}  // namespace qv
