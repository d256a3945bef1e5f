#include "status/status_pass.h"

#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/printer_details.h"
#include "common/registry_paths.h"
#include "common/text.h"
#include "shared/model_match.h"
#include "status/classify_port.h"
#include "status/details_store.h"
#include "status/history_store.h"
#include "status/printer_key.h"
#include "status/service_parameters.h"
#include "status/status_record.h"

namespace qv {
namespace {

// Written to the debugger after every USB read.
constexpr char kUsbReadTrace[] = "jjjjjj";

// The spooler's own view, applied only to codes a reader left below 0x80.
// A network printer counts as paused only when paused is its sole status
// flag; a USB printer whenever the flag is set.
void ApplySpoolerView(StatusRecord& record, const PrinterInfo& printer, bool pausedFlagAlone) {
  if (record.StatusCode() >= kFirstFixedStatusCode) return;
  if (printer.attributes & kPrinterAttributeWorkOffline) {
    record.SetStatusCode(StatusOffline);
    return;
  }
  bool paused = pausedFlagAlone ? printer.status == kPrinterStatusPaused
                                : (printer.status & kPrinterStatusPaused) != 0;
  if (paused) record.SetStatusCode(StatusPaused);
}

// One supported printer as the pass reached it: its port's kind (none: not
// opened, not classified, or on another port), a network printer's address,
// and the record its steps start from once loaded.
struct ReachedPrinter {
  const PrinterInfo* printer = nullptr;
  PortKind kind = PortKind::kNone;
  std::u16string address;  // network: the port monitor's "IPAddress"
  std::string oemAddress;  // the same as the module takes it
  bool loaded = false;
  bool simulated = false;
  bool inRound = false;  // its address went to the network module's round
  StatusRecord record;
};

// Where a pass starts among the supported printers: at the first one the
// last pass did not reach that is still there, else at the first.
size_t FirstToReach(const std::vector<const PrinterInfo*>& supported,
                    const std::vector<std::u16string>& notReached) {
  if (notReached.empty()) return 0;
  std::unordered_map<std::u16string, size_t> index;
  for (size_t i = 0; i < supported.size(); ++i) index.emplace(supported[i]->printerName, i);
  for (const std::u16string& name : notReached)
    if (auto it = index.find(name); it != index.end()) return it->second;
  return 0;
}

}  // namespace

Status OpenProductKeyForPass(Registry& registry, RegKey* key) {
  return registry.OpenKey(HkeyLocalMachine(), kProductKeyPath, kKeyRead | kKeyCreateSubKey, key);
}

bool StatusPass::Run(const BetweenPrinters& betweenPrinters) {
  ScopedKey product(m_registry);
  (void)OpenProductKeyForPass(m_registry, product.put());  // without it: the default name
  return Run(product.get(), betweenPrinters);
}

bool StatusPass::Run(RegKey product, const BetweenPrinters& betweenPrinters) {
  Registry& registry = m_registry;
  Spooler& spooler = m_spooler;

  char community[kCommunityNameBytes] = {};
  m_community.Read(product, community);

  PassCounts counts;
  m_lastStored.clear();
  std::vector<PrinterInfo> printers;
  bool enumerated =
      spooler.EnumPrinters(kPrinterEnumLocal | kPrinterEnumConnections, &printers) == kSuccess;
  // With no printers at all nothing is removed: a spooler that lists none
  // for a moment must not wipe the database.
  if (enumerated) counts.enumerated = static_cast<uint32_t>(printers.size());
  if (enumerated && !printers.empty()) {
    // The status database's keys serve the whole pass, each printer's key
    // that printer's steps.
    StatusDatabase database(registry);
    database.RemoveStaleRecords(printers);
    // The details key is made only when a module can give details; one
    // made before is still walked, so that a printer's details go with it.
    ScopedKey detailsKey(registry);
    if (m_security && product)
      (void)OpenDetailsKey(registry, *m_security, product,
                           m_readers.networkReadDetails || m_readers.usbReadDetails,
                           &detailsKey);  // without it: no details this pass
    DetailsStore details(registry, detailsKey.get(), &m_storeScratch);
    details.RemoveStale(printers);
    // The histories beside them, made only when the network module gives
    // details (the USB module's give no levels), walked like them.
    ScopedKey historyKey(registry);
    if (m_security && product)
      (void)OpenHistoryKey(registry, *m_security, product, m_readers.networkReadDetails != nullptr,
                           &historyKey);  // without it: no history this pass
    HistoryStore history(registry, historyKey.get(), &m_storeScratch);
    history.RemoveStale(printers);
    // Without the key nothing kept is known to be stored any more.
    if (!historyKey) m_storedHistories.clear();
    ForgetStaleHistories(printers);

    // The port lists are taken once a pass, when the first printer needs
    // them, and serve every printer of the pass; the printer's port is the
    // one this enumeration reports. A port added or removed, or a printer
    // moved, is seen at the next pass.
    PortLists ports;
    std::optional<bool> portsListed;
    std::vector<const PrinterInfo*> supported;
    for (const PrinterInfo& printer : printers)
      if (IsSupportedModel(printer.driverName.c_str())) supported.push_back(&printer);
    counts.supported = static_cast<uint32_t>(supported.size());
    const size_t first = FirstToReach(supported, m_notReached);
    m_notReached.clear();
    auto inTurn = [&](size_t reached) -> const PrinterInfo& {
      return *supported[(first + reached) % supported.size()];
    };
    // The printers from the one reached-th on are owed to the next pass.
    auto endHere = [&](size_t reached) {
      for (size_t rest = reached; rest < supported.size(); ++rest)
        m_notReached.push_back(inTurn(rest).printerName);
      counts.notReached = static_cast<uint32_t>(supported.size() - reached);
    };

    // Opens the printer into handle and classifies its port. A printer that
    // cannot be opened is skipped and keeps its record. Nothing is read
    // through the handle: the port and the spooler's view come from the
    // enumeration above. Ports that cannot be listed leave every printer of
    // this pass unclassified; the next pass lists them again.
    auto classify = [&](const PrinterInfo& printer, ScopedPrinter& handle, ReachedPrinter& out) {
      out.printer = &printer;
      if (spooler.OpenPrinter(printer.printerName.c_str(), kPrinterAccessUse, handle.put()) !=
              kSuccess ||
          !handle)
        return;
      if (!portsListed) portsListed = ports.Load(spooler);
      if (!*portsListed) return;
      char16_t address[kAddressBufferChars] = {};
      out.kind = ClassifyPort(spooler, ports, printer.portName, address);
      if (out.kind != PortKind::kNetwork) return;
      out.address = address;
      // An address that cannot be converted is read as the empty one.
      if (m_console.WideToOem(address, &out.oemAddress) != kSuccess) out.oemAddress.clear();
    };
    // The record a printer's steps start from: each printer starts from
    // zeros, never from the previous printer's bytes, so that a short
    // stored or simulated record overlays only its start.
    auto load = [&](ReachedPrinter& reached, PrinterKey& printerKey) {
      reached.record.Clear();
      (void)database.LoadStoredRecord(reached.printer->printerName.c_str(),
                                      reached.record);  // absent is fine
      reached.simulated = printerKey.LoadSimulatedRecord(reached.record);
      reached.loaded = true;
    };
    // A classified printer's read, the spooler's view, its watch flags and
    // its stored record.
    auto steps = [&](ReachedPrinter& reached, PrinterKey& printerKey) {
      const PrinterInfo& printer = *reached.printer;
      const char16_t* printerName = printer.printerName.c_str();
      const char16_t* portName = printer.portName.c_str();
      if (!reached.loaded) load(reached, printerKey);
      StatusRecord& record = reached.record;
      const bool simulated = reached.simulated;
      // The module answered for this printer (a simulated record is none).
      bool read = false;

      if (reached.kind == PortKind::kNetwork) {
        bool filled = simulated;
        // A reader that could not be bound is never called: the read fails.
        if (!filled && m_readers.networkReadStatus)
          filled = read = m_readers.networkReadStatus(reached.oemAddress.c_str(), community,
                                                      record.bytes) != 0;
        if (filled)
          ApplySpoolerView(record, printer, /*pausedFlagAlone=*/true);
        else
          record.SetFailed(StatusNetworkReadFailed);
      } else {
        bool filled = simulated;
        if (!filled) {
          if (m_passCounter % 2 == 0) RefreshUsbLink(printerName, portName);
          if (m_readers.usbReadStatusDir) {
            filled = read = m_readers.usbReadStatusDir(printerName, portName, record.bytes) != 0;
            m_console.OutputDebugString(kUsbReadTrace);
          }
          if (!filled)
            record.SetFailed((printer.status & kPrinterStatusOffline) ? StatusOffline
                                                                      : StatusUsbReadFailed);
        }
        if (filled) ApplySpoolerView(record, printer, /*pausedFlagAlone=*/false);
      }

      printerKey.UpdateWatchFlags();
      StoredPrinter* stored = nullptr;
      if (database.StoreStatusRecord(printerName, portName, record, simulated))
        stored = &m_lastStored.emplace_back(StoredPrinter{
            printer.printerName, simulated, printer.portName, reached.address, {}, {}});
      ++counts.stored;
      if (read && detailsKey)
        StoreDetails(details, historyKey ? &history : nullptr, reached.kind == PortKind::kNetwork,
                     reached.oemAddress.c_str(), printerName, portName, stored);
    };

    if (!m_readers.networkBeginRound) {
      // One printer after another: each is opened, classified and read
      // before the next is looked at.
      for (size_t reached = 0; reached < supported.size(); ++reached) {
        // A stop, the start-up's report or the pass's deadline waits for
        // one printer at most. Those not reached come first in the next
        // pass.
        if (betweenPrinters && !betweenPrinters(static_cast<uint32_t>(reached))) {
          endHere(reached);
          break;
        }
        ScopedPrinter handle(spooler);
        ReachedPrinter printer;
        classify(inTurn(reached), handle, printer);
        if (printer.kind == PortKind::kNone) continue;
        PrinterKey printerKey(registry, printer.printer->printerName.c_str());
        steps(printer, printerKey);
      }
    } else {
      // A round: every printer is classified first, so that the network
      // module can ask all the network printers at once, then each is read
      // in the same order. betweenPrinters bounds the classification, and
      // the reads that may take long: a read of the round that has begun
      // returns by the round's wait and at once after it, so the round's
      // printers are read without asking, also once the pass is told to
      // end; the others are then owed to the next pass.
      // Reserved whole: the round's addresses point into its elements.
      std::vector<ReachedPrinter> classified;
      classified.reserve(supported.size());
      std::vector<const char*> addresses;
      for (size_t reached = 0; reached < supported.size(); ++reached) {
        if (betweenPrinters && !betweenPrinters(static_cast<uint32_t>(reached))) break;
        ScopedPrinter handle(spooler);
        ReachedPrinter& printer = classified.emplace_back();
        classify(inTurn(reached), handle, printer);
        if (printer.kind != PortKind::kNetwork) continue;
        // A printer whose record is simulated is no part of the round: it
        // is never read, so it is never sent anything either.
        PrinterKey printerKey(registry, printer.printer->printerName.c_str());
        load(printer, printerKey);
        if (!printer.simulated && addresses.size() < kMaxRoundPrinters) {
          addresses.push_back(printer.oemAddress.c_str());
          printer.inRound = true;
        }
      }
      // A round that does not begin changes nothing: the reads then go one
      // printer at a time, each asked about as without rounds.
      bool roundBegun = false;
      if (!addresses.empty()) {
        const NetworkRoundSettings settings = ReadNetworkRoundSettings(registry);
        roundBegun = m_readers.networkBeginRound(addresses.data(),
                                                 static_cast<uint32_t>(addresses.size()),
                                                 community, &settings) != 0;
      }
      bool told = false;  // betweenPrinters said no: only the round's reads go on
      for (size_t reached = 0; reached < classified.size(); ++reached) {
        ReachedPrinter& printer = classified[reached];
        const bool bounded = roundBegun && printer.inRound;
        if (!bounded && !told && betweenPrinters &&
            !betweenPrinters(static_cast<uint32_t>(reached)))
          told = true;
        if (!bounded && told) {
          m_notReached.push_back(printer.printer->printerName);
          ++counts.notReached;
          continue;
        }
        if (printer.kind == PortKind::kNone) continue;
        PrinterKey printerKey(registry, printer.printer->printerName.c_str());
        steps(printer, printerKey);
      }
      // Those never classified come after them.
      for (size_t rest = classified.size(); rest < supported.size(); ++rest) {
        m_notReached.push_back(inTurn(rest).printerName);
        ++counts.notReached;
      }
    }
  }
  m_lastCounts = counts;
  ++m_passCounter;
  return enumerated;
}

void StatusPass::StoreDetails(DetailsStore& store, HistoryStore* history, bool network,
                              const char* address, const char16_t* printerName,
                              const char16_t* portName, StoredPrinter* stored) {
  if (network ? !m_readers.networkReadDetails : !m_readers.usbReadDetails) return;
  if (m_detailsBuffer.empty()) m_detailsBuffer.resize(kMaxDetailsSize);
  uint8_t* const buffer = m_detailsBuffer.data();
  const uint32_t capacity = static_cast<uint32_t>(m_detailsBuffer.size());
  const uint32_t size = network ? m_readers.networkReadDetails(address, buffer, capacity)
                                : m_readers.usbReadDetails(printerName, portName, buffer, capacity);
  // 0: none for this printer. A blob larger than the buffer is past the
  // bound and refused, never asked for again at its size.
  if (size == 0 || size > capacity) return;
  // Stored only as this build reads it: a module's blob is outside data.
  // Details that cannot be read leave the stored ones as they were.
  PrinterDetails given;
  if (DecodeDetails(std::span<const uint8_t>(buffer, size), given) != DetailsError::kNone) return;
  (void)store.Store(printerName, given);  // a failed write is tried at the next pass
  if (network && history) UpdateStoredHistory(*history, printerName, given, stored);
}

void StatusPass::UpdateStoredHistory(HistoryStore& store, const char16_t* printerName,
                                     const PrinterDetails& details, StoredPrinter* stored) {
  const PrinterReading reading = ReadingFromDetails(details);
  if (reading.supplies.empty()) return;  // no levels: nothing to learn, nothing to load
  // The stored value, read once a run; one that cannot be read starts the
  // history afresh.
  PrinterHistory kept;
  auto known = m_storedHistories.find(printerName);
  if (known != m_storedHistories.end())
    kept = known->second;
  else if (store.Load(printerName, kept) != HistoryLoad::kFound)
    kept = PrinterHistory{};
  else if (m_storedHistories.size() < kMaxHistoryPrinters)
    known = m_storedHistories.emplace(printerName, kept).first;
  const uint64_t storedSeen = kept.lastSeen;
  // Written when a sample was taken or the history cut, and on a quiet
  // printer once a day, so that the stored last-seen time never lags far
  // enough for a restart to take a steady fortnight for a gap.
  if (UpdateHistory(kept, reading).Changed() ||
      kept.lastSeen - storedSeen >= kHistorySeenRefreshMs) {
    if (store.Store(printerName, kept) != HistoryWrite::kWritten) {
      if (known != m_storedHistories.end()) m_storedHistories.erase(known);
    } else if (known != m_storedHistories.end()) {
      known->second = kept;
    } else if (m_storedHistories.size() < kMaxHistoryPrinters) {
      m_storedHistories.emplace(printerName, kept);
    }
  }
  if (stored) {
    stored->location = Latin1ToWide(details.location);
    stored->outlooks = SupplyOutlooks(kept, details);
  }
}

void StatusPass::ForgetStaleHistories(const std::vector<PrinterInfo>& printers) {
  if (m_storedHistories.empty()) return;
  std::unordered_map<std::u16string_view, bool> listed;
  listed.reserve(printers.size());
  for (const PrinterInfo& printer : printers) listed.emplace(printer.printerName, true);
  for (auto it = m_storedHistories.begin(); it != m_storedHistories.end();)
    it = listed.count(it->first) ? std::next(it) : m_storedHistories.erase(it);
}

void StatusPass::RefreshUsbLink(const char16_t* printerName, const char16_t* portName) {
  // Without the module's link-name function there is no answer at all, not
  // even "no device": the stored link is left as it is.
  if (!m_readers.usbGetSymbolicName) return;
  char16_t linkName[kLinkNameChars] = {};
  if (!m_readers.usbGetSymbolicName(portName, 0, 0, linkName, kLinkNameChars)) linkName[0] = 0;
  linkName[kLinkNameChars - 1] = 0;  // a module that fills the whole buffer stays bounded
  (void)UpdateSymbolicLink(m_spooler, printerName, linkName);
}

}  // namespace qv
