#include "platform/fake/fake_spooler.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "platform/ordinal_case.h"

namespace qv {
namespace {

// The transceiver's name prefix, as a view (platform/spooler.h has it).
constexpr std::u16string_view kXcvPrefix = kXcvPortPrefix;

// Printer names and printer data names compare as the registry compares
// key and value names, where the spooler keeps them (platform/ordinal_case.h).

// For dumps: ASCII as it is, everything else as \uXXXX.
std::string Narrow(std::u16string_view s) {
  std::string out;
  for (char16_t c : s) {
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      // Eight bytes are enough: backslash, u, four hex digits and the terminating zero make seven,
      // and a char16_t never needs more than four digits.
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned>(c));
      out += buf;
    }
  }
  return out;
}

}  // namespace

FakeSpooler::FakeSpooler() = default;
FakeSpooler::~FakeSpooler() = default;

// --- Set-up -------------------------------------------------------------------

bool FakeSpooler::AddPrinter(const PrinterInfo& printer) {
  std::lock_guard<std::mutex> lock(m_lock);
  // Local printers and connections share one set of names, compared without regard to case, so a
  // lookup by name has at most one match.
  if (FindLocked(printer.printerName)) return false;
  m_printers[m_nextPrinterId++].info = printer;
  return true;
}

bool FakeSpooler::AddConnection(const PrinterInfo& printer) {
  std::lock_guard<std::mutex> lock(m_lock);
  if (FindLocked(printer.printerName)) return false;
  Printer& added = m_printers[m_nextPrinterId++];
  added.info = printer;
  // This flag decides which enumeration flag lists the printer in EnumPrinters; opening and
  // reading it work as for a local one.
  added.connection = true;
  return true;
}

// The answer stays in force for each EnumPrinters call until ClearEnumSizingAnswer. An injected
// failure still comes before it.
void FakeSpooler::SetEnumSizingAnswer(Status error, uint32_t needed) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_sizingAnswer = std::make_pair(error, needed);
}

void FakeSpooler::ClearEnumSizingAnswer() {
  std::lock_guard<std::mutex> lock(m_lock);
  m_sizingAnswer.reset();
}

bool FakeSpooler::RemovePrinter(std::u16string_view name) {
  std::lock_guard<std::mutex> lock(m_lock);
  for (auto it = m_printers.begin(); it != m_printers.end(); ++it) {
    if (EqualUpcaseOrdinal(it->second.info.printerName, name)) {
      // Handles on the printer stay in m_handles with an id that no longer resolves. GetPrinter
      // then gives kErrorInvalidHandle, while ClosePrinter still closes them. A new printer of the
      // same name gets a new id, so old handles do not attach to it.
      m_printers.erase(it);
      return true;
    }
  }
  return false;
}

bool FakeSpooler::RenamePrinter(std::u16string_view oldName, std::u16string_view newName) {
  std::lock_guard<std::mutex> lock(m_lock);
  Printer* p = FindLocked(oldName);
  if (!p) return false;
  const Printer* clash = FindLocked(newName);
  // Finding the printer itself is no clash, which permits a change of case only, such as "Office"
  // to "OFFICE". Open handles hold the id, not the name, and so follow the rename.
  if (clash && clash != p) return false;
  p->info.printerName = std::u16string(newName);
  return true;
}

bool FakeSpooler::SetPrinterPort(std::u16string_view name, std::u16string_view port) {
  std::lock_guard<std::mutex> lock(m_lock);
  Printer* p = FindLocked(name);
  if (!p) return false;
  p->info.portName = std::u16string(port);
  return true;
}

bool FakeSpooler::SetPrinterDriver(std::u16string_view name, std::u16string_view driver) {
  std::lock_guard<std::mutex> lock(m_lock);
  Printer* p = FindLocked(name);
  if (!p) return false;
  p->info.driverName = std::u16string(driver);
  return true;
}

bool FakeSpooler::SetPrinterAttributes(std::u16string_view name, uint32_t attributes) {
  std::lock_guard<std::mutex> lock(m_lock);
  Printer* p = FindLocked(name);
  if (!p) return false;
  p->info.attributes = attributes;
  return true;
}

bool FakeSpooler::SetPrinterStatus(std::u16string_view name, uint32_t status) {
  std::lock_guard<std::mutex> lock(m_lock);
  Printer* p = FindLocked(name);
  if (!p) return false;
  p->info.status = status;
  return true;
}

std::optional<PrinterInfo> FakeSpooler::FindPrinter(std::u16string_view name) const {
  std::lock_guard<std::mutex> lock(m_lock);
  const Printer* p = FindLocked(name);
  if (!p) return std::nullopt;
  // A copy, so the caller can keep it after the lock is released and the printer has changed or
  // gone.
  return p->info;
}

std::vector<PrinterInfo> FakeSpooler::Printers() const {
  std::lock_guard<std::mutex> lock(m_lock);
  std::vector<PrinterInfo> out;
  for (const auto& [id, p] : m_printers) out.push_back(p.info);
  return out;
}

void FakeSpooler::AddPort(const PortInfo& port) {
  std::lock_guard<std::mutex> lock(m_lock);
  if (Port* existing = FindPortLocked(port.portName)) {
    // Only the port's description is replaced. An address or status set earlier for the
    // transceiver stays, so AddPort may come after SetXcvAnswer.
    existing->info = port;
    return;
  }
  m_ports.push_back(Port{port, std::nullopt, kSuccess});
}

bool FakeSpooler::RemovePort(std::u16string_view name) {
  std::lock_guard<std::mutex> lock(m_lock);
  auto it = std::find_if(m_ports.begin(), m_ports.end(),
                         [&](const Port& p) { return EqualUpcaseOrdinal(p.info.portName, name); });
  if (it == m_ports.end()) return false;
  m_ports.erase(it);
  return true;
}

void FakeSpooler::SetXcvAnswer(std::u16string_view port, std::u16string_view address) {
  std::lock_guard<std::mutex> lock(m_lock);
  Port* p = FindPortLocked(port);
  if (!p) {
    // An unknown port is created without a monitor, so a transceiver can be opened on it without
    // calling AddPort first.
    m_ports.push_back(Port{PortInfo{std::u16string(port), u"", false}, std::nullopt, kSuccess});
    p = &m_ports.back();
  }
  p->address = std::u16string(address);
}

void FakeSpooler::SetXcvStatus(std::u16string_view port, Status monitorStatus) {
  std::lock_guard<std::mutex> lock(m_lock);
  // Unlike SetXcvAnswer, this ignores an unknown port. The status reaches callers through
  // XcvData's xcvStatus output, not through its return value.
  if (Port* p = FindPortLocked(port)) p->xcvStatus = monitorStatus;
}

bool FakeSpooler::PutPrinterData(std::u16string_view printer, std::u16string_view name,
                                 uint32_t type, std::vector<uint8_t> bytes) {
  std::lock_guard<std::mutex> lock(m_lock);
  Printer* p = FindLocked(printer);
  if (!p) return false;
  // The key is the upcased name and the entry keeps the name as written. Writing "Model" and then
  // "MODEL" leaves one value, with the second spelling and the second data.
  p->data[UpcaseOrdinal(name)] = {std::u16string(name), PrinterDataValue{type, std::move(bytes)}};
  return true;
}

bool FakeSpooler::PutPrinterString(std::u16string_view printer, std::u16string_view name,
                                   std::u16string_view text) {
  // The zero fill supplies the terminator, since a string_view need not have one. "abc" becomes 8
  // bytes: 6 of text and 2 of zero.
  std::vector<uint8_t> bytes((text.size() + 1) * 2, 0);
  std::memcpy(bytes.data(), text.data(), text.size() * 2);
  return PutPrinterData(printer, name, kRegSz, std::move(bytes));
}

std::optional<FakeSpooler::PrinterDataValue> FakeSpooler::PrinterData(
    std::u16string_view printer, std::u16string_view name) const {
  std::lock_guard<std::mutex> lock(m_lock);
  const Printer* p = FindLocked(printer);
  if (!p) return std::nullopt;
  auto it = p->data.find(UpcaseOrdinal(name));
  if (it == p->data.end()) return std::nullopt;
  return it->second.second;
}

// Rules are tried in the order added. A positive count is used up by matching opens, a negative
// one never runs out, and zero matches nothing.
void FakeSpooler::FailOpen(std::u16string_view printer, uint32_t access, Status status, int times) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_openRules.push_back({std::u16string(printer), access, status, times});
}

// --- Inspection ---------------------------------------------------------------

size_t FakeSpooler::OpenHandleCount() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_handles.size();
}

// The pointer leads into the table itself: it shows later changes and must not be used once the
// printer is removed. Reads through it happen after m_lock is released.
const PrinterInfo* FakeSpooler::PrinterForHandle(PrinterHandle handle) const {
  std::lock_guard<std::mutex> lock(m_lock);
  auto it = m_handles.find(reinterpret_cast<uintptr_t>(handle));
  if (it == m_handles.end() || it->second.kind != HandleKind::kPrinter) return nullptr;
  const Printer* p = PrinterOfLocked(it->second);
  return p ? &p->info : nullptr;
}

bool FakeSpooler::IsServerHandle(PrinterHandle handle) const {
  std::lock_guard<std::mutex> lock(m_lock);
  auto it = m_handles.find(reinterpret_cast<uintptr_t>(handle));
  return it != m_handles.end() && it->second.kind == HandleKind::kServer;
}

uint32_t FakeSpooler::LastEnumPrintersFlags() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_lastEnumFlags;
}

EnumSizing FakeSpooler::LastEnumPrintersRule() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_lastEnumRule;
}

std::string FakeSpooler::Dump() const {
  std::lock_guard<std::mutex> lock(m_lock);
  std::ostringstream out;
  out << "FakeSpooler: " << m_printers.size() << " printer(s), " << m_ports.size() << " port(s), "
      << m_handles.size() << " open handle(s)\n";
  for (const auto& [id, p] : m_printers) {
    // std::hex stays set on the stream until std::dec, which must come before the data lines or
    // their types and sizes would print in hexadecimal.
    out << "  printer \"" << Narrow(p.info.printerName) << "\" port \"" << Narrow(p.info.portName)
        << "\" driver \"" << Narrow(p.info.driverName) << "\" attributes 0x" << std::hex
        << p.info.attributes << " status 0x" << p.info.status << std::dec
        << (p.connection ? " (connection)" : "") << "\n";
    for (const auto& [folded, entry] : p.data)
      out << "    data \"" << Narrow(entry.first) << "\" type " << entry.second.type << ", "
          << entry.second.bytes.size() << " bytes\n";
  }
  for (const auto& port : m_ports) {
    out << "  port \"" << Narrow(port.info.portName) << "\" monitor "
        << (port.info.hasMonitor ? "\"" + Narrow(port.info.monitorName) + "\"" : "(none)");
    if (port.address) out << " IPAddress \"" << Narrow(*port.address) << "\"";
    if (port.xcvStatus != kSuccess) out << " xcv status " << port.xcvStatus;
    out << "\n";
  }
  for (const auto& [h, open] : m_handles) {
    out << "  handle 0x" << std::hex << h << std::dec << ": ";
    if (open.kind == HandleKind::kServer) out << "server";
    if (open.kind == HandleKind::kXcv) out << "transceiver of \"" << Narrow(open.portName) << "\"";
    if (open.kind == HandleKind::kPrinter) {
      // A null here means the printer was removed while the handle stayed open.
      const Printer* p = PrinterOfLocked(open);
      out << "printer " << (p ? "\"" + Narrow(p->info.printerName) + "\"" : "(removed)");
    }
    out << " access 0x" << std::hex << open.access << std::dec << "\n";
  }
  out << "  calls:";
  for (const auto& c : Calls()) out << " " << c.operation << "(" << Narrow(c.subject) << ")";
  out << "\n";
  return out.str();
}

// --- Spooler --------------------------------------------------------------------

Status FakeSpooler::EnumPrinters(uint32_t flags, EnumSizing rule,
                                 std::vector<PrinterInfo>* result) {
  std::lock_guard<std::mutex> lock(m_lock);
  LogCall("EnumPrinters", u"");
  // Kept before any failure is considered, so the LastEnumPrinters getters also describe a call
  // that failed.
  m_lastEnumFlags = flags;
  m_lastEnumRule = rule;
  if (Status s = m_failures.Check("EnumPrinters", u"")) return s;
  // A set sizing answer stands for the first, size-asking call. Success ends the enumeration with
  // an empty list even if printers exist. Otherwise SizingGoesOn decides by the caller's rule
  // whether the error is returned or the real list follows.
  if (m_sizingAnswer) {
    const auto [error, needed] = *m_sizingAnswer;
    if (error == kSuccess) {
      result->clear();
      return kSuccess;
    }
    if (!SizingGoesOn(rule, error, needed)) return error;
  }
  std::vector<PrinterInfo> out;
  for (const auto& [id, p] : m_printers) {
    // A printer belongs to exactly one of the two flags, so passing both lists it once and passing
    // neither lists nothing.
    const uint32_t listedBy = p.connection ? kPrinterEnumConnections : kPrinterEnumLocal;
    if ((flags & listedBy) != 0) out.push_back(p.info);
  }
  *result = std::move(out);
  return kSuccess;
}

Status FakeSpooler::EnumPorts(std::vector<PortInfo>* result) {
  std::lock_guard<std::mutex> lock(m_lock);
  LogCall("EnumPorts", u"");
  if (Status s = m_failures.Check("EnumPorts", u"")) return s;
  std::vector<PortInfo> out;
  for (const auto& p : m_ports) out.push_back(p.info);
  *result = std::move(out);
  return kSuccess;
}

Status FakeSpooler::OpenPrinter(const char16_t* name, uint32_t access, PrinterHandle* result) {
  std::lock_guard<std::mutex> lock(m_lock);
  // A null name and an empty one look alike to the log and the failure rules, but below only null
  // opens the server; an empty string is looked up as a printer name.
  std::u16string subject = name ? std::u16string(name) : std::u16string();
  LogCall("OpenPrinter", subject, access);
  if (Status s = m_failures.Check("OpenPrinter", subject)) return s;
  for (auto& rule : m_openRules) {
    // Access must be equal, not just overlap, and the name must match exactly, case included. With
    // times 2 the first two matching opens fail, and the third goes on to later rules and the
    // normal path.
    if (rule.times == 0 || rule.access != access || rule.printer != subject) continue;
    if (rule.times > 0) --rule.times;
    return rule.status;
  }

  OpenHandle open;
  open.access = access;
  if (!name) {
    open.kind = HandleKind::kServer;
  } else if (std::u16string_view(subject).substr(0, kXcvPrefix.size()) == kXcvPrefix) {
    // The prefix must match exactly, but the port after it is found without regard to case. The
    // handle keeps the port name as the caller wrote it.
    std::u16string port = subject.substr(kXcvPrefix.size());
    if (!FindPortLocked(port)) return kErrorUnknownPort;
    open.kind = HandleKind::kXcv;
    open.portName = port;
  } else {
    // Zero means no match, so no printer may ever be given the id 0.
    uint64_t id = 0;
    for (const auto& [pid, p] : m_printers)
      if (EqualUpcaseOrdinal(p.info.printerName, subject)) id = pid;
    if (id == 0) return kErrorInvalidPrinterName;
    open.kind = HandleKind::kPrinter;
    open.printerId = id;
  }
  // Values only move forward, so a closed handle's value is not handed out again and its later use
  // fails as invalid instead of reaching another object.
  uintptr_t h = m_nextHandle;
  m_nextHandle += 0x10;
  m_handles[h] = open;
  *result = reinterpret_cast<PrinterHandle>(h);
  return kSuccess;
}

Status FakeSpooler::ClosePrinter(PrinterHandle printer) {
  std::lock_guard<std::mutex> lock(m_lock);
  auto it = m_handles.find(reinterpret_cast<uintptr_t>(printer));
  // Stays empty for an unknown handle, a server handle and a handle whose printer was removed;
  // failure rules see that empty subject.
  std::u16string subject;
  if (it != m_handles.end()) {
    if (it->second.kind == HandleKind::kXcv)
      subject = std::u16string(kXcvPrefix) + it->second.portName;
    else if (const Printer* p = PrinterOfLocked(it->second))
      subject = p->info.printerName;
  }
  LogCall("ClosePrinter", subject);
  if (it == m_handles.end()) return kErrorInvalidHandle;
  // An injected failure leaves the handle in the table, so OpenHandleCount still counts it and the
  // close can be tried again.
  if (Status s = m_failures.Check("ClosePrinter", subject)) return s;
  m_handles.erase(it);
  return kSuccess;
}

Status FakeSpooler::GetPrinter(PrinterHandle printer, PrinterInfo* result) {
  std::lock_guard<std::mutex> lock(m_lock);
  OpenHandle* h = HandleLocked(printer);
  // Null for a closed handle, a server or transceiver handle, or a removed printer; all of them
  // give kErrorInvalidHandle. The injector is not asked then, as there is no printer name to
  // match.
  const Printer* p = h ? PrinterOfLocked(*h) : nullptr;
  LogCall("GetPrinter", p ? p->info.printerName : u"");
  if (!p) return kErrorInvalidHandle;
  if (Status s = m_failures.Check("GetPrinter", p->info.printerName)) return s;
  *result = p->info;
  return kSuccess;
}

Status FakeSpooler::XcvData(PrinterHandle xcv, const char16_t* dataName, void* output,
                            uint32_t outputBytes, uint32_t* needed, uint32_t* xcvStatus) {
  std::lock_guard<std::mutex> lock(m_lock);
  OpenHandle* h = HandleLocked(xcv);
  std::u16string port = (h && h->kind == HandleKind::kXcv) ? h->portName : u"";
  LogCall("XcvData", port);
  if (!h || h->kind != HandleKind::kXcv) return kErrorInvalidHandle;
  if (Status s = m_failures.Check("XcvData", port)) return s;
  // Looked up again because the port may have been removed since the handle was opened.
  Port* p = FindPortLocked(port);
  if (!p) return kErrorUnknownPort;

  // From here on the call itself succeeds. What the monitor says goes to xcvStatus, so a caller
  // has to check both that and the return value.
  uint32_t bytesNeeded = 0;
  Status monitor = kSuccess;
  if (!dataName || std::u16string_view(kXcvIpAddressData) != dataName) {
    monitor = kErrorInvalidParameter;
  } else if (p->xcvStatus != kSuccess) {
    // A status set by SetXcvStatus wins over the address, and needed is then 0 even if an address
    // is set.
    monitor = p->xcvStatus;
  } else if (!p->address) {
    monitor = kErrorFileNotFound;
  } else {
    // The count includes the terminator: an address of 8 characters needs (8 + 1) * 2 = 18 bytes.
    // A 16-byte buffer is left untouched, with needed 18 and kErrorInsufficientBuffer as the
    // monitor's status.
    bytesNeeded = static_cast<uint32_t>((p->address->size() + 1) * sizeof(char16_t));
    if (!output || outputBytes < bytesNeeded) {
      monitor = kErrorInsufficientBuffer;
    } else {
      std::memcpy(output, p->address->c_str(), bytesNeeded);
    }
  }
  if (needed) *needed = bytesNeeded;
  if (xcvStatus) *xcvStatus = monitor;
  return kSuccess;
}

Status FakeSpooler::GetPrinterData(PrinterHandle printer, const char16_t* name, uint32_t* type,
                                   void* data, uint32_t size, uint32_t* needed) {
  std::lock_guard<std::mutex> lock(m_lock);
  OpenHandle* h = HandleLocked(printer);
  const Printer* p = h ? PrinterOfLocked(*h) : nullptr;
  LogCall("GetPrinterData", p ? p->info.printerName : u"");
  if (!p) return kErrorInvalidHandle;
  if (Status s = m_failures.Check("GetPrinterData", p->info.printerName)) return s;
  auto it = p->data.find(UpcaseOrdinal(name ? name : u""));
  if (it == p->data.end()) return kErrorFileNotFound;
  const PrinterDataValue& v = it->second.second;
  uint32_t bytes = static_cast<uint32_t>(v.bytes.size());
  // Size and type are written before the buffer is checked, so a caller can ask with a null
  // buffer, allocate and call again. For an 8-byte value and a 4-byte buffer, needed is 8 and
  // nothing is copied.
  if (needed) *needed = bytes;
  if (type) *type = v.type;
  // A null buffer gives kErrorMoreData even for a value of zero bytes.
  if (!data || size < bytes) return kErrorMoreData;
  // An empty vector may have a null data pointer, which memcpy must not be given.
  if (bytes) std::memcpy(data, v.bytes.data(), bytes);
  return kSuccess;
}

Status FakeSpooler::SetPrinterData(PrinterHandle printer, const char16_t* name, uint32_t type,
                                   const void* data, uint32_t size) {
  std::lock_guard<std::mutex> lock(m_lock);
  OpenHandle* h = HandleLocked(printer);
  Printer* p = h ? PrinterOfLocked(*h) : nullptr;
  LogCall("SetPrinterData", p ? p->info.printerName : u"");
  if (!p) return kErrorInvalidHandle;
  if (Status s = m_failures.Check("SetPrinterData", p->info.printerName)) return s;
  // The right comes from the access asked for at OpenPrinter, which grants what was requested. A
  // handle opened without the administer bit can read data but not write it.
  if (!(h->access & kPrinterAccessAdminister)) return kErrorAccessDenied;
  std::u16string valueName = name ? name : u"";
  PrinterDataValue v{type, {}};
  // With size zero, data is not read and may be null; an empty value of the given type is stored.
  // Otherwise data must point to at least size bytes.
  if (size) {
    const auto* b = static_cast<const uint8_t*>(data);
    v.bytes.assign(b, b + size);
  }
  p->data[UpcaseOrdinal(valueName)] = {valueName, std::move(v)};
  return kSuccess;
}

// --- Helpers --------------------------------------------------------------------

FakeSpooler::Printer* FakeSpooler::FindLocked(std::u16string_view name) {
  for (auto& [id, p] : m_printers)
    if (EqualUpcaseOrdinal(p.info.printerName, name)) return &p;
  return nullptr;
}

const FakeSpooler::Printer* FakeSpooler::FindLocked(std::u16string_view name) const {
  for (const auto& [id, p] : m_printers)
    if (EqualUpcaseOrdinal(p.info.printerName, name)) return &p;
  return nullptr;
}

// Use the result before a port is added or removed, as either may move the entries.
FakeSpooler::Port* FakeSpooler::FindPortLocked(std::u16string_view name) {
  for (auto& p : m_ports)
    if (EqualUpcaseOrdinal(p.info.portName, name)) return &p;
  return nullptr;
}

// Handles of each kind are returned, so the caller checks the kind, or goes through
// PrinterOfLocked, which does.
FakeSpooler::OpenHandle* FakeSpooler::HandleLocked(PrinterHandle handle) {
  auto it = m_handles.find(reinterpret_cast<uintptr_t>(handle));
  return it == m_handles.end() ? nullptr : &it->second;
}

const FakeSpooler::Printer* FakeSpooler::PrinterOfLocked(const OpenHandle& h) const {
  // printerId is set for printer handles only, so the kind must be checked before the id is looked
  // up.
  if (h.kind != HandleKind::kPrinter) return nullptr;
  auto it = m_printers.find(h.printerId);
  return it == m_printers.end() ? nullptr : &it->second;
}

// The writable twin of the const overload, needed by SetPrinterData to change the printer's data.
FakeSpooler::Printer* FakeSpooler::PrinterOfLocked(const OpenHandle& h) {
  if (h.kind != HandleKind::kPrinter) return nullptr;
  auto it = m_printers.find(h.printerId);
  return it == m_printers.end() ? nullptr : &it->second;
}

}  // namespace qv
