// Whole status passes over the doubles, with everything the pass takes from
// others drawn from the input: the spooler's printers (names, ports,
// drivers, attribute and status bits, connections among them), its ports
// and their monitors, each monitor's "IPAddress" answer, the records stored
// before (names of any length, NUL-holding ones among them, values of any
// type and size), simulated records, watch requests and "SymbolicLink" data,
// the community name, the reader modules' return codes and the bytes they
// write, the details blobs they hand over (valid, cut, foreign, too large),
// the USB link names, marks of simulated records left before, details
// stored before, and failures of registry and spooler calls.
//
// Each pass may be told to end after a number of printers drawn from the
// input, as its deadline or a stop ends it. Without failures, each pass is
// checked against a model of its own: which printers are reached, in which
// order (from the first one the pass before did not reach, round the
// list), which are read, by which reader, from which bytes and with which
// address; that nothing is written for a printer not reached; every stored
// record's 108 bytes under the printer's and the port's name; which old
// records go and which stay; which stored records are marked simulated,
// and which old marks go; which printers' details are asked for, of which
// address or port, and what "Details" then holds (a valid blob under each
// printer that read it, the stored one kept when only its read time
// differs, the details of printers no longer listed gone) and what
// "History" then holds (each network printer's history with the levels of
// the details it read, written only when it took a sample, was cut or is
// a day older, a value that does not read started afresh, the histories of
// printers no longer listed gone); the watch
// flags; the device links; the pass's counts. With failures, what must
// hold whatever fails: no value of the database is left other than as it
// was or as a whole 108-byte record (a mark: as it was or REG_DWORD 1), no
// details or history value other than as it was or a blob that reads, a
// "Details" or "History" key the pass made is one given its access list,
// and every key and printer handle is closed.
#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "channels/community_channel.h"
#include "common/printer_details.h"
#include "common/registry_paths.h"
#include "common/status_record_layout.h"
#include "common/supply_history.h"
#include "platform/ordinal_case.h"
#include "status/details_store.h"
#include "status/history_store.h"
#include "status/status_pass.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/world.h"

namespace qv {
namespace {

using Bytes = std::vector<uint8_t>;
using RegValue = FakeRegistry::RegValue;

// The buffers the pass hands others, by their documented sizes: the
// "IPAddress" reply's room, the USB module's link name, the read of
// "SymbolicLink", and a value name of the stale-record walk (with its NUL).
constexpr size_t kReplyBytes = 256;
constexpr uint64_t kLinkChars = 260;
constexpr size_t kLinkReadBytes = 520;
constexpr size_t kNameBufferChars = 260;
// The marks of simulated records.
const std::u16string kSimulatedPath =
    std::u16string(kStatusDatabasePath) + u"\\" + kStatusDatabaseSimulatedKeyName;

// Drivers, with whether the product supports them (letter case aside).
struct Driver {
  const char16_t* name;
  bool supported;
};
constexpr Driver kDrivers[] = {
    {u"Quenvar Lindwell 7260N", true},   {u"qUENVAR lINDWELL 7260n", true},
    {u"Quenvar Brightmoor 5170", true},  {u"Quenvar Lindwell 7260", false},
    {u"Quenvar Lindwell 7260N ", false}, {u"Another Vendor Laser", false},
};

// Port monitors, with the kind of printer a port of theirs holds. Monitor
// names match whole and with case.
enum class Kind { kNone, kNetwork, kUsb };
struct Monitor {
  const char16_t* name;
  bool hasMonitor;
  Kind kind;
};
constexpr Monitor kMonitors[] = {
    {u"TCPMON.DLL", true, Kind::kNetwork},        {u"WSD Port Monitor", true, Kind::kNetwork},
    {u"Dynamic Print Monitor", true, Kind::kUsb}, {u"tcpmon.dll", true, Kind::kNone},
    {u"Local Port", true, Kind::kNone},           {u"TCPMON.DLL", false, Kind::kNone},
};

struct PortSpec {
  std::u16string name;
  Kind kind = Kind::kNone;
  std::optional<std::u16string> answer;  // "IPAddress"
  Status monitorStatus = kSuccess;
};

struct PrinterSpec {
  PrinterInfo info;
  bool supported = false;
  bool connection = false;
};

// One call of a stand-in reader, as the pass made it.
struct ReadCall {
  std::string address, community;  // network
  std::u16string printer, port;    // USB
  Bytes entry, exit;
  int32_t result = 0;
};
struct LinkCall {
  std::u16string port;
  uintptr_t reserved1 = 0, reserved2 = 0;
  uint64_t capacity = 0;
  std::u16string link;  // what the pass should take from the answer
};

// One call of a stand-in details function: what it was given and the
// blob it handed over (none when it answered 0 or a size past capacity).
struct DetailsCall {
  bool network = false;
  std::string address;
  std::u16string printer, port;
  uint32_t capacity = 0;
  std::optional<Bytes> blob;
};

// The readers are plain functions, as the modules' exports are; they answer
// from the input as the pass calls them.
struct Script {
  FuzzedDataProvider* in = nullptr;
  std::vector<ReadCall> net, usb;
  std::vector<LinkCall> links;
  std::vector<DetailsCall> details;
  std::optional<PrinterDetails> lastDetails;  // the last valid details given
};
Script* g_script = nullptr;

int32_t ConsumeResult(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange<int>(0, 4)) {
    case 0: return 0;
    case 1: return 1;
    case 2: return -1;
    case 3: return 7;
    default: return in.ConsumeIntegral<int32_t>();
  }
}

// A reader writes any stretch of the record, often near the ready report.
void Answer(uint8_t* record, ReadCall& call) {
  FuzzedDataProvider& in = *g_script->in;
  call.entry.assign(record, record + kStatusRecordSize);
  call.result = ConsumeResult(in);
  const size_t from = in.ConsumeIntegralInRange<size_t>(0, kStatusRecordSize);
  const size_t count = in.ConsumeIntegralInRange<size_t>(0, kStatusRecordSize - from);
  const Bytes written = in.ConsumeBytes<uint8_t>(count);
  if (!written.empty()) std::memcpy(record + from, written.data(), written.size());
  if (in.ConsumeBool()) record[kStatusCodeOffset] = in.ConsumeBool() ? kReadyReportCode : 0x7F;
  if (in.ConsumeBool()) record[kFirstDetailOffset] = kReadyReportFirstDetail;
  if (in.ConsumeBool()) record[kSecondDetailOffset] = kReadyReportSecondDetail;
  call.exit.assign(record, record + kStatusRecordSize);
}

int32_t NetRead(const char* address, const char* community, uint8_t* record) {
  ReadCall call;
  call.address = address;
  const size_t length = strnlen(community, kCommunityNameBytes);
  FUZZ_CHECK(length < kCommunityNameBytes, "the community name is terminated in its buffer");
  call.community.assign(community, length);
  Answer(record, call);
  g_script->net.push_back(call);
  return call.result;
}

int32_t UsbRead(const char16_t* printer, const char16_t* port, uint8_t* record) {
  ReadCall call;
  call.printer = printer;
  call.port = port;
  Answer(record, call);
  g_script->usb.push_back(call);
  return call.result;
}

// Fills the buffer with up to `capacity` characters, terminated or not.
uint8_t UsbLink(const char16_t* port, uintptr_t reserved1, uintptr_t reserved2, char16_t* buffer,
                uint64_t capacity) {
  FuzzedDataProvider& in = *g_script->in;
  LinkCall call{port, reserved1, reserved2, capacity, {}};
  const bool answered = in.ConsumeBool();
  const std::u16string text =
      in.ConsumeBool() ? fuzz::ConsumeText(in, 300) : std::u16string(300, u'L');
  const size_t chars = std::min<size_t>(text.size(), capacity);
  std::copy_n(text.begin(), chars, buffer);
  if (chars < capacity) buffer[chars] = 0;
  if (answered) {
    const std::u16string kept = text.substr(0, std::min<size_t>(chars, capacity - 1));
    call.link = kept.substr(0, kept.find(u'\0'));
  }
  g_script->links.push_back(call);
  return answered ? 1 : 0;
}

// Details from a small pool of texts and times, so that passes often give
// the same details again, or the same ones at another read time.
PrinterDetails ConsumeDetails(FuzzedDataProvider& in) {
  constexpr const char* kSerials[] = {"SN-1", "SN-2", ""};
  PrinterDetails d;
  d.serialNumber = kSerials[in.ConsumeIntegralInRange<size_t>(0, 2)];
  d.model = in.ConsumeBool() ? "Lindwell 7260N" : in.ConsumeRandomLengthString(300);
  for (size_t i = in.ConsumeIntegralInRange<size_t>(0, 3); i > 0; --i) {
    SupplyDetails supply;
    supply.description = in.ConsumeBool() ? "Black Cartridge" : in.ConsumeRandomLengthString(20);
    if (in.ConsumeBool()) supply.level = in.ConsumeIntegralInRange<int32_t>(-3, 100);
    if (in.ConsumeBool()) supply.capacity = in.ConsumeBool() ? 100 : in.ConsumeIntegral<int32_t>();
    d.supplies.push_back(supply);
  }
  if (in.ConsumeIntegralInRange<int>(0, 3) != 0)
    d.readTime = in.ConsumeBool()
                     ? in.ConsumeIntegralInRange<uint64_t>(1, 3)
                     : in.ConsumeIntegralInRange<uint64_t>(0, 40) * kMillisecondsPerDay / 2;
  if (in.ConsumeBool()) d.pageCount = in.ConsumeIntegralInRange<uint64_t>(0, 3);
  d.partial = in.ConsumeIntegralInRange<int>(0, 3) == 0;
  return d;
}

// A details function's answer: 0, a blob (whole, cut, or bytes of any
// kind), or a size past capacity with nothing written.
uint32_t AnswerDetails(DetailsCall& call, uint8_t* blob, uint32_t capacity) {
  FuzzedDataProvider& in = *g_script->in;
  call.capacity = capacity;
  Bytes given;
  uint32_t result = 0;
  switch (in.ConsumeIntegralInRange<int>(0, 6)) {
    case 0: break;
    case 6:
      // The same details again, read later.
      if (g_script->lastDetails) {
        PrinterDetails later = *g_script->lastDetails;
        later.readTime = later.readTime.value_or(0) + in.ConsumeIntegralInRange<uint64_t>(0, 2);
        EncodeDetails(later, given);
        g_script->lastDetails = later;
      }
      break;
    case 1:
      result = in.ConsumeBool() ? capacity + 1
                                : in.ConsumeIntegralInRange<uint32_t>(capacity + 1, UINT32_MAX);
      break;
    case 2: {
      EncodeDetails(ConsumeDetails(in), given);
      given.resize(in.ConsumeIntegralInRange<size_t>(1, given.size()));
      break;
    }
    case 3: given = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(1, 64)); break;
    default: {
      const PrinterDetails details = ConsumeDetails(in);
      EncodeDetails(details, given);
      g_script->lastDetails = details;
    }
  }
  if (!given.empty() && given.size() <= capacity) {
    std::memcpy(blob, given.data(), given.size());
    result = static_cast<uint32_t>(given.size());
    call.blob = given;
  }
  g_script->details.push_back(call);
  return result;
}

uint32_t NetDetails(const char* address, uint8_t* blob, uint32_t capacity) {
  DetailsCall call;
  call.network = true;
  call.address = address;
  return AnswerDetails(call, blob, capacity);
}

uint32_t UsbDetails(const char16_t* printer, const char16_t* port, uint8_t* blob,
                    uint32_t capacity) {
  DetailsCall call;
  call.printer = printer;
  call.port = port;
  return AnswerDetails(call, blob, capacity);
}

// A printer name as a local printer may have it: no backslash, not empty.
std::u16string ConsumePrinterName(FuzzedDataProvider& in) {
  std::u16string name = in.ConsumeIntegralInRange<int>(0, 7) == 0
                            ? std::u16string(in.ConsumeIntegralInRange<size_t>(30, 250), u'n')
                            : fuzz::ConsumeNameLike(in, 16);
  name.erase(std::remove(name.begin(), name.end(), u'\\'), name.end());
  return name.empty() ? u"p" : name;
}

// A value where a record may be: record-sized and near the ready report,
// or anything.
Bytes ConsumeRecordValue(FuzzedDataProvider& in) {
  if (in.ConsumeBool()) return fuzz::ConsumeValueData(in, 120, 300);
  const size_t size = in.ConsumeBool()
                          ? kStatusRecordSize
                          : in.ConsumeIntegralInRange<size_t>(0, kStatusRecordSize + 2);
  Bytes bytes = in.ConsumeBytes<uint8_t>(size);
  bytes.resize(size, 0);
  if (size > kStatusCodeOffset && in.ConsumeBool()) bytes[kStatusCodeOffset] = kReadyReportCode;
  if (size > kSecondDetailOffset && in.ConsumeBool()) {
    bytes[kFirstDetailOffset] = kReadyReportFirstDetail;
    bytes[kSecondDetailOffset] = kReadyReportSecondDetail;
  }
  return bytes;
}

// A name for a record stored before the pass: a printer's own, one that
// differs from it in case, one that holds it before a NUL, a long one, or
// any text.
std::u16string ConsumeStoredName(FuzzedDataProvider& in, const std::vector<PrinterSpec>& printers) {
  const int shape = in.ConsumeIntegralInRange<int>(0, 5);
  const std::u16string printer =
      printers.empty()
          ? u"p"
          : printers[in.ConsumeIntegralInRange<size_t>(0, printers.size() - 1)].info.printerName;
  switch (shape) {
    case 0: return printer;
    case 1: {
      std::u16string swapped = printer;
      for (char16_t& c : swapped) {
        if (c >= u'a' && c <= u'z')
          c = static_cast<char16_t>(c - 32);
        else if (c >= u'A' && c <= u'Z')
          c = static_cast<char16_t>(c + 32);
      }
      return swapped;
    }
    case 2: return printer + std::u16string(1, u'\0') + fuzz::ConsumeNameLike(in, 4);
    case 3: return std::u16string(in.ConsumeIntegralInRange<size_t>(258, 262), u's');
    default: return fuzz::ConsumeText(in, 20);
  }
}

Bytes Le32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }

// What a key and a printer hold before a pass.
struct Before {
  std::vector<std::pair<std::u16string, RegValue>> database, port, marks, details, history;
  bool productKey = false, detailsKey = false, historyKey = false;
  std::map<std::u16string, std::optional<RegValue>> simulated, queueStatus;
  std::map<std::u16string, bool> printerKey;
  std::map<std::u16string, std::optional<FakeSpooler::PrinterDataValue>> link;
};

std::vector<std::pair<std::u16string, RegValue>> ValuesAt(const FakeRegistry& registry,
                                                          std::u16string_view path) {
  std::vector<std::pair<std::u16string, RegValue>> values;
  for (const std::u16string& name : registry.ValueNamesAt(HkeyLocalMachine(), path))
    values.emplace_back(name, *registry.GetValueAt(HkeyLocalMachine(), path, name));
  return values;
}

Before Snapshot(const World& world, const std::vector<PrinterSpec>& printers) {
  const FakeRegistry& registry = world.fake.registry;
  const RegKey hklm = HkeyLocalMachine();
  Before before;
  before.database = ValuesAt(registry, kStatusDatabasePath);
  before.port = ValuesAt(registry, kStatusDatabasePortPath);
  before.marks = ValuesAt(registry, kSimulatedPath);
  before.details = ValuesAt(registry, kDetailsPath);
  before.productKey = registry.KeyExists(hklm, kProductKeyPath);
  before.detailsKey = registry.KeyExists(hklm, kDetailsPath);
  before.history = ValuesAt(registry, kHistoryPath);
  before.historyKey = registry.KeyExists(hklm, kHistoryPath);
  for (const PrinterSpec& p : printers) {
    const std::u16string& name = p.info.printerName;
    before.printerKey[name] = registry.KeyExists(hklm, PrinterKeyPath(name));
    before.simulated[name] =
        registry.GetValueAt(hklm, PrinterKeyPath(name), kSimPrinterStatusValue);
    before.queueStatus[name] = registry.GetValueAt(hklm, PrinterKeyPath(name), kQueueStatusValue);
    before.link[name] = world.fake.spooler.PrinterData(name, kSymbolicLinkData);
  }
  return before;
}

bool SameValue(const RegValue& a, const RegValue& b) {
  return a.type == b.type && a.data == b.data;
}

// A loaded value overlays the start of the record when it fits one.
bool Overlay(const std::optional<RegValue>& value, Bytes& record) {
  if (!value || value->data.size() > kStatusRecordSize) return false;
  std::copy(value->data.begin(), value->data.end(), record.begin());
  return true;
}

void ApplyView(Bytes& record, const PrinterInfo& info, bool pausedAlone) {
  if (record[kStatusCodeOffset] >= kFirstFixedStatusCode) return;
  if (info.attributes & kPrinterAttributeWorkOffline) {
    record[kStatusCodeOffset] = StatusOffline;
  } else if (pausedAlone ? info.status == kPrinterStatusPaused
                         : (info.status & kPrinterStatusPaused) != 0) {
    record[kStatusCodeOffset] = StatusPaused;
  }
}

Bytes Failed(uint8_t code) {
  Bytes record(kStatusRecordSize, 0);
  record[kStatusCodeOffset] = code;
  return record;
}

// The address the pass hands the network reader for a port: the monitor's
// answer when it fits the reply and came with success, up to its first NUL,
// each character above 0xFF as '?' (the doubles' OEM code page).
std::string ExpectedAddress(const PortSpec& port) {
  if (port.monitorStatus != kSuccess || !port.answer ||
      (port.answer->size() + 1) * sizeof(char16_t) > kReplyBytes)
    return {};
  std::string address;
  for (char16_t c : port.answer->substr(0, port.answer->find(u'\0')))
    address.push_back(c <= 0xFF ? static_cast<char>(c) : '?');
  return address;
}

// Checks one pass made without failures against the model. limit: the
// printers the pass was let reach (none: all); owed: the printers the pass
// before did not reach, in its order, made this pass's.
void CheckPass(const World& world, StatusPass& pass, const Script& script, bool evenPass,
               const ReaderFunctions& readers, const std::vector<PrinterSpec>& printers,
               const std::vector<PortSpec>& ports, const Before& before,
               std::optional<uint32_t> limit, std::vector<std::u16string>* owed) {
  const FakeRegistry& registry = world.fake.registry;
  const RegKey hklm = HkeyLocalMachine();
  size_t net = 0, usb = 0, links = 0;
  uint32_t stored = 0;
  std::map<std::u16string, Bytes> records, portRecords;
  std::map<std::u16string, std::u16string> expectedLinks;
  // Whether each stored record is simulated, by the registry's rule for
  // names: the last printer stored under a name decides.
  std::map<std::u16string, bool> simulatedByName;
  // The supported printers in the order the pass takes them.
  std::vector<const PrinterSpec*> supported;
  for (const PrinterSpec& p : printers)
    if (p.supported) supported.push_back(&p);
  size_t first = 0;
  bool found = false;
  for (const std::u16string& name : *owed) {
    for (size_t i = 0; i < supported.size() && !found; ++i)
      if (supported[i]->info.printerName == name) first = i, found = true;
    if (found) break;
  }
  // The details key serves a pass over listed printers under a product
  // key that was there as it began, when a module gives details or the key
  // was made before; expected details by the registry's rule for names.
  const bool detailsKey =
      !printers.empty() && before.productKey &&
      (before.detailsKey || readers.networkReadDetails || readers.usbReadDetails);
  size_t detailsAsked = 0, detailsWrites = 0;
  std::map<std::u16string, Bytes> detailsStored;
  // The history key likewise, made only for the network module's details;
  // the histories as the pass goes, by the registry's rule for names.
  const bool historyKey =
      !printers.empty() && before.productKey && (before.historyKey || readers.networkReadDetails);
  size_t historyWrites = 0;
  std::map<std::u16string, RegValue> historyNow;
  for (const auto& [storedName, value] : before.history)
    historyNow[UpcaseOrdinal(storedName)] = value;
  std::map<std::u16string, Bytes> historyStored;
  // With no printers listed the pass takes none and owes what it owed.
  if (!printers.empty()) owed->clear();
  std::vector<const PrinterSpec*> notReached;
  for (size_t k = 0; k < supported.size(); ++k) {
    const PrinterSpec& p = *supported[(first + k) % supported.size()];
    if (limit && k >= *limit) {
      notReached.push_back(&p);
      owed->push_back(p.info.printerName);
      continue;
    }
    const auto port = std::find_if(ports.begin(), ports.end(),
                                   [&](const PortSpec& s) { return s.name == p.info.portName; });
    const Kind kind = port == ports.end() ? Kind::kNone : port->kind;
    if (kind == Kind::kNone) continue;
    ++stored;
    const std::u16string& name = p.info.printerName;

    // Zeros, the record stored under this name, the simulated one. The
    // load finds a name by the registry's rule, without regard to case,
    // among what the stale walk left: this exact name, or one too long for
    // the walk to compare.
    Bytes record(kStatusRecordSize, 0);
    for (const auto& [storedName, value] : before.database)
      if (EqualOrdinalIgnoreCase(storedName, name) &&
          (storedName == name || storedName.size() >= kNameBufferChars))
        Overlay(value, record);
    bool filled = Overlay(before.simulated.at(name), record);
    simulatedByName[UpcaseOrdinal(name)] = filled;
    FUZZ_CHECK(pass.LastStored().size() >= stored &&
                   pass.LastStored()[stored - 1].printerName == name &&
                   pass.LastStored()[stored - 1].simulated == filled,
               "the pass tells, for each printer stored, whether its record is simulated");
    bool read = false;  // the module answered for this printer
    if (kind == Kind::kNetwork) {
      if (!filled && readers.networkReadStatus) {
        FUZZ_CHECK(net < script.net.size(),
                   "every network printer without a simulated record is read");
        const ReadCall& call = script.net[net++];
        FUZZ_CHECK(call.entry == record, "the network reader starts from this printer's record");
        FUZZ_CHECK(call.address == ExpectedAddress(*port), "the monitor's address is asked");
        FUZZ_CHECK(call.community == script.net.front().community, "one community name a pass");
        filled = read = call.result != 0;
        record = call.exit;
      }
      if (filled)
        ApplyView(record, p.info, /*pausedAlone=*/true);
      else
        record = Failed(StatusNetworkReadFailed);
    } else {
      if (!filled) {
        if (evenPass && readers.usbGetSymbolicName) {
          FUZZ_CHECK(links < script.links.size(), "the link is asked on every other pass");
          const LinkCall& call = script.links[links++];
          FUZZ_CHECK(call.port == p.info.portName && call.reserved1 == 0 && call.reserved2 == 0 &&
                         call.capacity == kLinkChars,
                     "the link is asked for the printer's port, into 260 characters");
          expectedLinks[name] = call.link;
        }
        if (readers.usbReadStatusDir) {
          FUZZ_CHECK(usb < script.usb.size(),
                     "every USB printer without a simulated record is read");
          const ReadCall& call = script.usb[usb++];
          FUZZ_CHECK(call.printer == name && call.port == p.info.portName,
                     "the USB reader is given the printer's name and port");
          FUZZ_CHECK(call.entry == record, "the USB reader starts from this printer's record");
          filled = read = call.result != 0;
          record = call.exit;
        }
        if (!filled)
          record =
              Failed((p.info.status & kPrinterStatusOffline) ? StatusOffline : StatusUsbReadFailed);
      }
      if (filled) ApplyView(record, p.info, /*pausedAlone=*/false);
    }
    if (record[kStatusCodeOffset] == kReadyReportCode &&
        record[kFirstDetailOffset] == kReadyReportFirstDetail &&
        record[kSecondDetailOffset] == kReadyReportSecondDetail)
      record[kStatusCodeOffset] = 0x00;
    records[name] = record;
    portRecords[p.info.portName] = record;

    // Details: asked of the module after a read, stored when they read.
    if (read && detailsKey &&
        (kind == Kind::kNetwork ? readers.networkReadDetails != nullptr
                                : readers.usbReadDetails != nullptr)) {
      FUZZ_CHECK(detailsAsked < script.details.size(), "a printer read is asked for its details");
      const DetailsCall& call = script.details[detailsAsked++];
      FUZZ_CHECK(call.capacity == kMaxDetailsSize, "details are read into a buffer at the bound");
      FUZZ_CHECK(kind == Kind::kNetwork
                     ? call.network && call.address == ExpectedAddress(*port)
                     : !call.network && call.printer == name && call.port == p.info.portName,
                 "details are asked of the address read, or of the printer and its port");
      PrinterDetails given;
      if (call.blob && DecodeDetails(*call.blob, given) == DetailsError::kNone) {
        Bytes fresh;
        EncodeDetails(given, fresh);
        // What was stored under the name as the pass began, when it reads.
        std::optional<Bytes> prior;
        for (const auto& [storedName, value] : before.details)
          if (EqualOrdinalIgnoreCase(storedName, name) && value.type == kRegBinary)
            prior = value.data;
        PrinterDetails priorDetails;
        bool unchanged = false;
        if (prior && DecodeDetails(*prior, priorDetails) == DetailsError::kNone) {
          PrinterDetails same = given;
          same.readTime = priorDetails.readTime;
          Bytes again;
          EncodeDetails(same, again);
          unchanged = again == *prior;
        }
        detailsStored[UpcaseOrdinal(name)] = unchanged ? *prior : fresh;
        if (!unchanged) ++detailsWrites;
        // A network printer's levels feed its history.
        const PrinterReading reading = ReadingFromDetails(given);
        if (kind == Kind::kNetwork && historyKey && !reading.supplies.empty()) {
          PrinterHistory kept;
          const auto was = historyNow.find(UpcaseOrdinal(name));
          if (was == historyNow.end() || was->second.type != kRegBinary ||
              DecodeSupplyHistory(was->second.data, kept) != HistoryError::kNone)
            kept = PrinterHistory{};
          const uint64_t seen = kept.lastSeen;
          if (UpdateHistory(kept, reading).Changed() ||
              kept.lastSeen - seen >= kHistorySeenRefreshMs) {
            Bytes blob;
            EncodeSupplyHistory(kept, blob);
            historyNow[UpcaseOrdinal(name)] = RegValue{kRegBinary, blob};
            historyStored[UpcaseOrdinal(name)] = blob;
            ++historyWrites;
          }
        }
      }
    }

    // The watch request is taken and answered; a missing key is made, with
    // "Watching" 0 and no request. (A connection's name, "\\server\share",
    // is a path below the Printers key: not checked here.)
    if (p.connection) continue;
    const std::u16string key = PrinterKeyPath(name);
    const std::optional<RegValue> watching = registry.GetValueAt(hklm, key, kWatchingValue);
    const std::optional<RegValue> queue = registry.GetValueAt(hklm, key, kQueueStatusValue);
    FUZZ_CHECK(registry.KeyExists(hklm, key), "the printer's key exists");
    if (!before.printerKey.at(name)) {
      FUZZ_CHECK(watching && watching->type == kRegDword && watching->data == Le32(0) && !queue,
                 "a printer's new key gets Watching 0 and no request");
    } else {
      uint32_t request = 0;
      const std::optional<RegValue>& asked = before.queueStatus.at(name);
      if (asked && !asked->data.empty() && asked->data.size() <= 4)
        std::memcpy(&request, asked->data.data(), asked->data.size());
      FUZZ_CHECK(watching && watching->type == kRegDword && watching->data == Le32(request == 1),
                 "Watching is 1 exactly when QueueStatus was 1");
      FUZZ_CHECK(request == 0 ? (queue.has_value() == asked.has_value() &&
                                 (!asked || SameValue(*queue, *asked)))
                              : (queue && queue->type == kRegDword && queue->data == Le32(0)),
                 "a watch request is reset once taken, and nothing else is written");
    }
  }
  FUZZ_CHECK(net == script.net.size() && usb == script.usb.size() && links == script.links.size(),
             "no reader is called for a printer that is not read");
  FUZZ_CHECK(detailsAsked == script.details.size(),
             "no details are asked for a printer that was not read");
  FUZZ_CHECK(registry.KeyExists(hklm, kDetailsPath) == (before.detailsKey || detailsKey),
             "the details key is made only when a module gives details");
  FUZZ_CHECK(
      registry.CallCount("SetValue", u"HKLM\\" + std::u16string(kDetailsPath)) == detailsWrites,
      "details are written only when something other than the read time changed");
  for (const auto& [folded, bytes] : detailsStored) {
    const auto value = registry.GetValueAt(hklm, kDetailsPath, folded);
    FUZZ_CHECK(value && value->type == kRegBinary && value->data == bytes,
               "a printer's details are the blob it read, or the stored ones when only the "
               "read time differs");
  }
  for (const auto& [storedName, value] : before.details) {
    const std::u16string& name = storedName;  // a binding no lambda may capture
    if (detailsStored.count(UpcaseOrdinal(name)) != 0) continue;
    const bool listed = std::any_of(printers.begin(), printers.end(), [&](const PrinterSpec& p) {
      return EqualOrdinalIgnoreCase(p.info.printerName, name);
    });
    const auto now = registry.GetValueAt(hklm, kDetailsPath, name);
    if (detailsKey && !listed)
      FUZZ_CHECK(!now.has_value(), "the details of a printer no longer listed go");
    else
      FUZZ_CHECK(now && SameValue(*now, value), "other details are left as they were");
  }
  FUZZ_CHECK(registry.KeyExists(hklm, kHistoryPath) == (before.historyKey || historyKey),
             "the history key is made only when the network module gives details");
  FUZZ_CHECK(
      registry.CallCount("SetValue", u"HKLM\\" + std::u16string(kHistoryPath)) == historyWrites,
      "a history is written only when it took a sample, was cut or is a day older");
  for (const auto& [folded, bytes] : historyStored) {
    const auto value = registry.GetValueAt(hklm, kHistoryPath, folded);
    FUZZ_CHECK(value && value->type == kRegBinary && value->data == bytes,
               "a printer's history takes the levels of the details it read");
  }
  for (const auto& [storedName, value] : before.history) {
    const std::u16string& name = storedName;
    if (historyStored.count(UpcaseOrdinal(name)) != 0) continue;
    const bool listed = std::any_of(printers.begin(), printers.end(), [&](const PrinterSpec& p) {
      return EqualOrdinalIgnoreCase(p.info.printerName, name);
    });
    const auto now = registry.GetValueAt(hklm, kHistoryPath, name);
    if (historyKey && !listed)
      FUZZ_CHECK(!now.has_value(), "the history of a printer no longer listed goes");
    else
      FUZZ_CHECK(now && SameValue(*now, value), "other histories are left as they were");
  }
  const PassCounts& counts = pass.LastCounts();
  const uint32_t listedSupported = printers.empty() ? 0 : static_cast<uint32_t>(supported.size());
  FUZZ_CHECK(counts.enumerated == printers.size() && counts.supported == listedSupported &&
                 counts.stored == stored && counts.notReached == notReached.size() &&
                 pass.LastStored().size() == stored,
             "the pass counts what it saw");
  // Nothing is written for a printer not reached: its key, its watch
  // request and (below) its record and link as they were.
  for (const PrinterSpec* p : notReached) {
    if (p->connection) continue;
    const std::u16string key = PrinterKeyPath(p->info.printerName);
    FUZZ_CHECK(registry.KeyExists(hklm, key) == before.printerKey.at(p->info.printerName),
               "a printer not reached gets no key");
    const std::optional<RegValue> queue = registry.GetValueAt(hklm, key, kQueueStatusValue);
    const std::optional<RegValue>& asked = before.queueStatus.at(p->info.printerName);
    FUZZ_CHECK(queue.has_value() == asked.has_value() && (!asked || SameValue(*queue, *asked)),
               "a printer not reached keeps its watch request");
  }

  for (const auto& [name, record] : records) {
    const auto value = registry.GetValueAt(hklm, kStatusDatabasePath, name);
    FUZZ_CHECK(value && value->type == kRegBinary && value->data == record,
               "every read printer's record is stored under its name, 108 bytes as read");
  }
  for (const auto& [name, record] : portRecords) {
    const auto value = registry.GetValueAt(hklm, kStatusDatabasePortPath, name);
    FUZZ_CHECK(value && value->type == kRegBinary && value->data == record,
               "and under its port's name, the last printer's on that port");
  }
  // Old records: a printer's own stay, names too long to compare stay, the
  // rest go, unless a printer of that name (by the registry's rule) was
  // stored again. Nothing goes when the spooler listed no printer. The port
  // copies all stay.
  for (const auto& [storedName, value] : before.database) {
    const std::u16string& name = storedName;
    const bool printerName =
        std::any_of(printers.begin(), printers.end(),
                    [&](const PrinterSpec& p) { return p.info.printerName == name; });
    const bool storedAgain = std::any_of(records.begin(), records.end(), [&](const auto& r) {
      return EqualOrdinalIgnoreCase(r.first, name);
    });
    const std::optional<RegValue> now = registry.GetValueAt(hklm, kStatusDatabasePath, name);
    if (printers.empty() || printerName || name.size() >= kNameBufferChars) {
      FUZZ_CHECK(now.has_value(),
                 "a record of a listed printer stays, and so does a name too long to compare");
      FUZZ_CHECK(storedAgain || SameValue(*now, value),
                 "a record not stored again is left as it was");
    } else {
      FUZZ_CHECK(now.has_value() == storedAgain, "a record of no listed printer goes");
    }
  }
  for (const auto& [name, value] : before.port)
    FUZZ_CHECK(registry.GetValueAt(hklm, kStatusDatabasePortPath, name).has_value(),
               "the port copies stay");

  // Marks: a stored printer's is there exactly when its record is
  // simulated; an old one of no stored printer goes with a stale record of
  // its name and otherwise stays as it was.
  for (const auto& [folded, simulated] : simulatedByName) {
    const auto mark = registry.GetValueAt(hklm, kSimulatedPath, folded);
    FUZZ_CHECK(mark.has_value() == simulated &&
                   (!mark || (mark->type == kRegDword && mark->data == Le32(1))),
               "a stored record is marked simulated exactly when it is");
  }
  for (const auto& [markName, value] : before.marks) {
    const std::u16string& name = markName;  // a binding no lambda may capture
    if (simulatedByName.count(UpcaseOrdinal(name)) != 0) continue;
    const bool staleRecordGone =
        std::any_of(before.database.begin(), before.database.end(), [&](const auto& record) {
          return EqualOrdinalIgnoreCase(record.first, name) &&
                 !registry.GetValueAt(hklm, kStatusDatabasePath, record.first).has_value();
        });
    const auto now = registry.GetValueAt(hklm, kSimulatedPath, name);
    if (staleRecordGone)
      FUZZ_CHECK(!now.has_value(), "a mark goes with its stale record");
    else
      FUZZ_CHECK(now && SameValue(*now, value), "any other old mark is left as it was");
  }

  for (const PrinterSpec& p : printers) {
    const std::u16string& name = p.info.printerName;
    const auto now = world.fake.spooler.PrinterData(name, kSymbolicLinkData);
    const auto& was = before.link.at(name);
    const auto wanted = expectedLinks.find(name);
    if (wanted == expectedLinks.end()) {
      FUZZ_CHECK(now.has_value() == was.has_value() && (!now || now->bytes == was->bytes),
                 "a link not asked for is left as it was");
      continue;
    }
    // What was there counts as equal up to its first NUL, when it fits the
    // pass's buffer.
    bool equal = false;
    if (was && was->bytes.size() <= kLinkReadBytes) {
      // An odd last byte is the low half of a character.
      std::u16string text((was->bytes.size() + 1) / 2, u'\0');
      if (!text.empty()) std::memcpy(text.data(), was->bytes.data(), was->bytes.size());
      equal = text.substr(0, text.find(u'\0')) == wanted->second;
    }
    Bytes expected = equal ? was->bytes : fuzz::Bytes(wanted->second, true);
    FUZZ_CHECK(now && now->bytes == expected && (equal || now->type == kRegSz),
               "SymbolicLink holds the module's link name, written only when it differs");
  }
}

// What holds whatever fails: every value of the database is as it was or a
// whole record.
void CheckWhole(const World& world, const Before& before) {
  const FakeRegistry& registry = world.fake.registry;
  for (const auto& [path, old] : {std::pair{kStatusDatabasePath, &before.database},
                                  std::pair{kStatusDatabasePortPath, &before.port}}) {
    for (const auto& [name, value] : ValuesAt(registry, path)) {
      const std::u16string& valueName = name;
      const auto was = std::find_if(old->begin(), old->end(),
                                    [&](const auto& v) { return v.first == valueName; });
      if (was != old->end() && SameValue(was->second, value)) continue;
      FUZZ_CHECK(value.type == kRegBinary && value.data.size() == kStatusRecordSize,
                 "a value the pass wrote is a whole record");
    }
  }
  for (const auto& [name, value] : ValuesAt(registry, kSimulatedPath)) {
    const std::u16string& valueName = name;
    const auto was = std::find_if(before.marks.begin(), before.marks.end(),
                                  [&](const auto& v) { return v.first == valueName; });
    if (was != before.marks.end() && SameValue(was->second, value)) continue;
    FUZZ_CHECK(value.type == kRegDword && value.data == Le32(1), "a mark the pass wrote is 1");
  }
  for (const auto& [name, value] : ValuesAt(registry, kDetailsPath)) {
    const std::u16string& valueName = name;
    const auto was = std::find_if(before.details.begin(), before.details.end(),
                                  [&](const auto& v) { return v.first == valueName; });
    if (was != before.details.end() && SameValue(was->second, value)) continue;
    PrinterDetails details;
    FUZZ_CHECK(
        value.type == kRegBinary && DecodeDetails(value.data, details) == DetailsError::kNone,
        "a details value the pass wrote is a blob that reads");
  }
  if (!before.detailsKey && registry.KeyExists(HkeyLocalMachine(), kDetailsPath)) {
    const auto security = registry.SecurityAt(HkeyLocalMachine(), kDetailsPath);
    FUZZ_CHECK(security && (security->information & kDaclSecurityInformation) &&
                   (security->information & kProtectedDaclSecurityInformation),
               "a details key the pass made is given its own access list");
  }
  for (const auto& [name, value] : ValuesAt(registry, kHistoryPath)) {
    const std::u16string& valueName = name;
    const auto was = std::find_if(before.history.begin(), before.history.end(),
                                  [&](const auto& v) { return v.first == valueName; });
    if (was != before.history.end() && SameValue(was->second, value)) continue;
    PrinterHistory history;
    FUZZ_CHECK(
        value.type == kRegBinary && DecodeSupplyHistory(value.data, history) == HistoryError::kNone,
        "a history value the pass wrote is a blob that reads");
  }
  if (!before.historyKey && registry.KeyExists(HkeyLocalMachine(), kHistoryPath)) {
    const auto security = registry.SecurityAt(HkeyLocalMachine(), kHistoryPath);
    FUZZ_CHECK(security && (security->information & kDaclSecurityInformation) &&
                   (security->information & kProtectedDaclSecurityInformation),
               "a history key the pass made is given its own access list");
  }
}

constexpr const char* kRegistryFailures[] = {
    "OpenKey",           "CreateKey",    "QueryValue",         "SetValue",
    "EnumValue",         "DeleteValue",  "CloseKey",           "OpenKeyNoFollow",
    "CreateKeyNoFollow", "GetKeyAccess", "DeleteValueCounted", "SetKeySecurity"};
// A close that fails is left out: the spooler's double then keeps the
// handle, and there is nothing a caller could do about it.
constexpr const char* kSpoolerFailures[] = {"EnumPrinters", "EnumPorts",      "OpenPrinter",
                                            "XcvData",      "GetPrinterData", "SetPrinterData"};
constexpr Status kFailureStatuses[] = {kErrorAccessDenied, kErrorFileNotFound,
                                       kErrorNotEnoughMemory, kErrorMoreData, 1722};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  World world;
  FakeRegistry& registry = world.fake.registry;
  FakeSpooler& spooler = world.fake.spooler;
  const RegKey hklm = HkeyLocalMachine();

  std::vector<PortSpec> ports(in.ConsumeIntegralInRange<size_t>(0, 6));
  for (size_t i = 0; i < ports.size(); ++i) {
    PortSpec& port = ports[i];
    // A distinct first character keeps the ports apart.
    port.name = std::u16string(1, static_cast<char16_t>(u'0' + i)) + fuzz::ConsumeNameLike(in, 10);
    const Monitor& monitor =
        kMonitors[in.ConsumeIntegralInRange<size_t>(0, std::size(kMonitors) - 1)];
    port.kind = monitor.kind;
    spooler.AddPort({port.name, monitor.hasMonitor ? monitor.name : u"", monitor.hasMonitor});
    switch (in.ConsumeIntegralInRange<int>(0, 3)) {
      case 0: break;  // no answer
      case 1: port.answer = u"10.0.0." + fuzz::ConsumeNameLike(in, 3); break;
      case 2: port.answer = fuzz::ConsumeText(in, 140); break;
      default: port.answer = std::u16string(in.ConsumeIntegralInRange<size_t>(125, 130), u'9');
    }
    if (port.answer) spooler.SetXcvAnswer(port.name, *port.answer);
    if (in.ConsumeIntegralInRange<int>(0, 5) == 0) {
      port.monitorStatus = in.ConsumeIntegralInRange<Status>(1, 2000);
      spooler.SetXcvStatus(port.name, port.monitorStatus);
    }
  }

  std::vector<PrinterSpec> printers;
  const size_t printerCount = in.ConsumeIntegralInRange<size_t>(0, 8);
  for (size_t i = 0; i < printerCount; ++i) {
    PrinterSpec p;
    p.connection = in.ConsumeIntegralInRange<int>(0, 5) == 0;
    p.info.printerName = p.connection
                             ? u"\\\\" + ConsumePrinterName(in) + u"\\" + ConsumePrinterName(in)
                             : ConsumePrinterName(in);
    switch (in.ConsumeIntegralInRange<int>(0, 3)) {
      case 0: p.info.portName = fuzz::ConsumeNameLike(in, 8); break;
      case 1:
        if (ports.size() >= 2) {
          p.info.portName = ports[0].name + u"," + ports[1].name;  // pooled
          break;
        }
        [[fallthrough]];
      default:
        p.info.portName = ports.empty()
                              ? u"LPT1:"
                              : ports[in.ConsumeIntegralInRange<size_t>(0, ports.size() - 1)].name;
    }
    const Driver& driver = kDrivers[in.ConsumeIntegralInRange<size_t>(0, std::size(kDrivers) - 1)];
    p.info.driverName = driver.name;
    p.supported = driver.supported;
    constexpr uint32_t kAttributes[] = {0, kPrinterAttributeWorkOffline, 0x40};
    constexpr uint32_t kStatuses[] = {0, kPrinterStatusPaused, kPrinterStatusOffline,
                                      kPrinterStatusPaused | kPrinterStatusOffline, 0x8};
    p.info.attributes = in.ConsumeBool() ? kAttributes[in.ConsumeIntegralInRange<size_t>(0, 2)]
                                         : in.ConsumeIntegral<uint32_t>();
    p.info.status = in.ConsumeBool() ? kStatuses[in.ConsumeIntegralInRange<size_t>(0, 4)]
                                     : in.ConsumeIntegral<uint32_t>();
    const bool added = p.connection ? spooler.AddConnection(p.info) : spooler.AddPrinter(p.info);
    if (added) printers.push_back(p);  // a name taken already (any case) is no second printer
  }

  // What the registry and the printers hold before the first pass.
  if (in.ConsumeBool()) registry.CreateKeyPath(hklm, kStatusDatabasePath);
  for (size_t i = in.ConsumeIntegralInRange<size_t>(0, 6); i > 0; --i) {
    const std::u16string name = ConsumeStoredName(in, printers);
    const Bytes value = ConsumeRecordValue(in);
    const int where = in.ConsumeIntegralInRange<int>(0, 3);
    const std::u16string path = where == 0   ? std::u16string(kStatusDatabasePortPath)
                                : where == 1 ? kSimulatedPath
                                             : std::u16string(kStatusDatabasePath);
    registry.SetValueAt(hklm, path, name, in.ConsumeIntegralInRange<uint32_t>(0, 11), value.data(),
                        value.size());
  }
  for (const PrinterSpec& p : printers) {
    if (p.connection) continue;
    const std::u16string key = PrinterKeyPath(p.info.printerName);
    switch (in.ConsumeIntegralInRange<int>(0, 3)) {
      case 0: break;
      case 1: registry.CreateKeyPath(hklm, key); break;
      case 2:
        registry.SetDwordAt(hklm, key, kQueueStatusValue,
                            in.ConsumeIntegralInRange<uint32_t>(0, 2));
        break;
      default: {
        const Bytes value = fuzz::ConsumeValueData(in, 6, 8);
        registry.SetValueAt(hklm, key, kQueueStatusValue,
                            in.ConsumeIntegralInRange<uint32_t>(0, 11), value.data(), value.size());
      }
    }
    if (in.ConsumeIntegralInRange<int>(0, 3) == 0) {
      const Bytes value = ConsumeRecordValue(in);
      registry.SetValueAt(hklm, key, kSimPrinterStatusValue,
                          in.ConsumeIntegralInRange<uint32_t>(0, 11), value.data(), value.size());
    }
    if (in.ConsumeIntegralInRange<int>(0, 3) == 0)
      spooler.PutPrinterData(p.info.printerName, kSymbolicLinkData, kRegSz,
                             fuzz::ConsumeValueData(in, 40, 600));
  }
  // Details stored before: blobs that read, and values of any kind.
  if (in.ConsumeBool()) registry.CreateKeyPath(hklm, kProductKeyPath);
  for (size_t i = in.ConsumeIntegralInRange<size_t>(0, 4); i > 0; --i) {
    const std::u16string name = ConsumeStoredName(in, printers);
    Bytes value;
    uint32_t type = kRegBinary;
    if (in.ConsumeBool()) {
      EncodeDetails(ConsumeDetails(in), value);
    } else {
      value = fuzz::ConsumeValueData(in, 60, 120);
      type = in.ConsumeIntegralInRange<uint32_t>(0, 11);
    }
    registry.SetValueAt(hklm, kDetailsPath, name, type, value.data(), value.size());
  }
  // Histories stored before: blobs that read, and values of any kind.
  for (size_t i = in.ConsumeIntegralInRange<size_t>(0, 3); i > 0; --i) {
    const std::u16string name = ConsumeStoredName(in, printers);
    Bytes value;
    uint32_t type = kRegBinary;
    if (in.ConsumeBool()) {
      PrinterHistory history;
      for (size_t r = in.ConsumeIntegralInRange<size_t>(1, 3); r > 0; --r)
        (void)UpdateHistory(history, ReadingFromDetails(ConsumeDetails(in)));
      EncodeSupplyHistory(history, value);
    } else {
      value = fuzz::ConsumeValueData(in, 60, 120);
      type = in.ConsumeIntegralInRange<uint32_t>(0, 11);
    }
    registry.SetValueAt(hklm, kHistoryPath, name, type, value.data(), value.size());
  }
  if (in.ConsumeBool()) {
    const Bytes value = fuzz::ConsumeValueData(in, 40, 80);
    registry.SetValueAt(hklm, kProductKeyPath, kCommunityNameValue,
                        in.ConsumeIntegralInRange<uint32_t>(0, 11), value.data(), value.size());
  }

  ReaderFunctions readers{in.ConsumeIntegralInRange<int>(0, 5) ? &NetRead : nullptr,
                          in.ConsumeIntegralInRange<int>(0, 5) ? &UsbRead : nullptr,
                          in.ConsumeIntegralInRange<int>(0, 5) ? &UsbLink : nullptr,
                          in.ConsumeIntegralInRange<int>(0, 2) ? &NetDetails : nullptr,
                          in.ConsumeIntegralInRange<int>(0, 2) ? &UsbDetails : nullptr};
  bool failures = false;
  if (in.ConsumeIntegralInRange<int>(0, 3) == 0) {
    failures = true;
    for (size_t i = in.ConsumeIntegralInRange<size_t>(1, 3); i > 0; --i) {
      const Status status = kFailureStatuses[in.ConsumeIntegralInRange<size_t>(0, 4)];
      const int times =
          in.ConsumeBool() ? FailureInjector::kAlways : in.ConsumeIntegralInRange<int>(1, 3);
      const char* op =
          kRegistryFailures[in.ConsumeIntegralInRange<size_t>(0, std::size(kRegistryFailures) - 1)];
      // A registry gives "more data" only for a name that is there, never
      // at every index: that one is no failure to inject into a walk.
      if (in.ConsumeBool() && !(status == kErrorMoreData && std::string(op) == "EnumValue"))
        registry.Failures().Fail(op, u"", status, times);
      else
        spooler.Failures().Fail(kSpoolerFailures[in.ConsumeIntegralInRange<size_t>(0, 5)], u"",
                                status, times);
    }
  }

  Script script;
  script.in = &in;
  g_script = &script;
  CommunityChannel community(registry);
  StatusPass pass(registry, spooler, world.fake.console, readers, community, &world.fake.security);
  const int passes = in.ConsumeIntegralInRange<int>(1, 3);
  std::vector<std::u16string> owed;
  for (int i = 0; i < passes; ++i) {
    const Before before = Snapshot(world, printers);
    script.net.clear();
    script.usb.clear();
    script.links.clear();
    script.details.clear();
    registry.ClearCalls();  // the pass's writes are counted
    std::optional<uint32_t> limit;
    if (in.ConsumeBool()) limit = in.ConsumeIntegralInRange<uint32_t>(0, 4);
    uint32_t asked = 0;
    pass.Run([&](uint32_t reached) {
      FUZZ_CHECK(reached == asked++, "asked before each printer with the count reached");
      return !limit || reached < *limit;
    });
    FUZZ_CHECK(registry.OpenHandleCount() == 0, "every key is closed after a pass");
    FUZZ_CHECK(spooler.OpenHandleCount() == 0, "every printer handle is closed after a pass");
    CheckWhole(world, before);
    if (!failures)
      CheckPass(world, pass, script, i % 2 == 0, readers, printers, ports, before, limit, &owed);
  }
  g_script = nullptr;
  return 0;
}

}  // namespace qv
