#pragma once
// An in-memory print spooler: printers (name, port, driver, attributes,
// status, printer data), ports with their monitor names, and a port
// monitor transceiver that answers "IPAddress" per port. It follows the
// platform's status codes and access rules:
//   - OpenPrinter: null name is the local print server; ",XcvPort <port>"
//     opens the port's transceiver; an unknown printer gives
//     kErrorInvalidPrinterName, an unknown port kErrorUnknownPort.
//   - SetPrinterData needs a handle opened with administrator access.
//   - Printer names and printer data names are case-insensitive, as registry
//     key and value names are (platform/ordinal_case.h).
//   - A handle follows its printer through a rename; once the printer is
//     removed, calls on the handle give kErrorInvalidHandle (closing works).
// Printer change notifications are not part of this double.
//
// Any call can be made to fail through Failures(). Operation names and the
// subject each is checked against:
//   EnumPrinters ""           EnumPorts ""
//   OpenPrinter  the name as passed ("" for the server, ",XcvPort P" for a
//                transceiver)
//   ClosePrinter the printer name, or ",XcvPort P" for a transceiver
//   GetPrinter, GetPrinterData, SetPrinterData  printer name
//   XcvData      the port name
// A failing call changes nothing and leaves out-parameters untouched. On top
// of that, FailOpen() fails opens of one printer with one access right only.
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fake/call_log.h"
#include "platform/fake/failure_injector.h"
#include "platform/spooler.h"

namespace qv {

// ERROR_UNKNOWN_PORT, what opening the transceiver of a missing port gives.
inline constexpr Status kErrorUnknownPort = 1796;

class FakeSpooler : public Spooler, public LoggedCalls {
 public:
  struct PrinterDataValue {
    uint32_t type = 0;
    std::vector<uint8_t> bytes;
  };

  FakeSpooler();
  ~FakeSpooler() override;

  // --- Set-up -------------------------------------------------------------
  // Adds a printer at the end of the enumeration order. False when a
  // printer of that name (any case) exists already.
  bool AddPrinter(const PrinterInfo& printer);
  // Adds a connection to a printer shared by another machine: listed only
  // when the enumeration asks for kPrinterEnumConnections, while the
  // printers of AddPrinter are listed for kPrinterEnumLocal.
  bool AddConnection(const PrinterInfo& printer);
  bool RemovePrinter(std::u16string_view name);
  // Renames in place: the printer keeps its position, data and handles.
  bool RenamePrinter(std::u16string_view oldName, std::u16string_view newName);
  bool SetPrinterPort(std::u16string_view name, std::u16string_view port);
  bool SetPrinterDriver(std::u16string_view name, std::u16string_view driver);
  bool SetPrinterAttributes(std::u16string_view name, uint32_t attributes);
  bool SetPrinterStatus(std::u16string_view name, uint32_t status);
  // A copy of the printer's current information, if it exists.
  std::optional<PrinterInfo> FindPrinter(std::u16string_view name) const;
  std::vector<PrinterInfo> Printers() const;

  void AddPort(const PortInfo& port);
  bool RemovePort(std::u16string_view name);

  // The transceiver's "IPAddress" answer for a port (a port not added yet
  // is added without a monitor name). Without one, the query reports
  // kErrorFileNotFound as the monitor's status.
  void SetXcvAnswer(std::u16string_view port, std::u16string_view address);
  // The monitor's own status for the port's "IPAddress" query (the call
  // itself succeeds); kSuccess restores normal answers.
  void SetXcvStatus(std::u16string_view port, Status monitorStatus);

  // Printer data of a printer; false when the printer does not exist.
  bool PutPrinterData(std::u16string_view printer, std::u16string_view name, uint32_t type,
                      std::vector<uint8_t> bytes);
  bool PutPrinterString(std::u16string_view printer, std::u16string_view name,
                        std::u16string_view text);  // REG_SZ with terminator
  std::optional<PrinterDataValue> PrinterData(std::u16string_view printer,
                                              std::u16string_view name) const;

  // What the enumeration's sizing call answers from now on, in place of
  // the usual (success when nothing is listed, else
  // kErrorInsufficientBuffer with a needed size above 0): a failure with
  // error that reports needed bytes. Whether the enumeration goes on to
  // list the printers follows the caller's EnumSizing rule (SizingGoesOn).
  // error kSuccess makes the sizing call succeed: nothing is listed.
  void SetEnumSizingAnswer(Status error, uint32_t needed);
  void ClearEnumSizingAnswer();

  // Opens of printer (exact name as passed) with exactly this access fail
  // with status, `times` times (FailureInjector::kAlways for every call).
  void FailOpen(std::u16string_view printer, uint32_t access, Status status, int times = 1);
  FailureInjector& Failures() { return m_failures; }

  // --- Inspection -----------------------------------------------------------
  size_t OpenHandleCount() const;
  // The printer a handle refers to; null for the server, a transceiver, a
  // removed printer or an unknown handle. Valid until the next change.
  const PrinterInfo* PrinterForHandle(PrinterHandle handle) const;
  bool IsServerHandle(PrinterHandle handle) const;
  // The call log (call_log.h): Calls(), CallsOf(), CallCount(), ClearCalls().
  uint32_t LastEnumPrintersFlags() const;
  EnumSizing LastEnumPrintersRule() const;
  // Everything above, readable, for failure messages.
  std::string Dump() const;

  // --- Spooler ----------------------------------------------------------------
  using Spooler::EnumPrinters;
  Status EnumPrinters(uint32_t flags, EnumSizing rule, std::vector<PrinterInfo>* result) override;
  Status EnumPorts(std::vector<PortInfo>* result) override;
  Status OpenPrinter(const char16_t* name, uint32_t access, PrinterHandle* result) override;
  Status ClosePrinter(PrinterHandle printer) override;
  Status GetPrinter(PrinterHandle printer, PrinterInfo* result) override;
  Status XcvData(PrinterHandle xcv, const char16_t* dataName, void* output, uint32_t outputBytes,
                 uint32_t* needed, uint32_t* xcvStatus) override;
  Status GetPrinterData(PrinterHandle printer, const char16_t* name, uint32_t* type, void* data,
                        uint32_t size, uint32_t* needed) override;
  Status SetPrinterData(PrinterHandle printer, const char16_t* name, uint32_t type,
                        const void* data, uint32_t size) override;

 private:
  struct Printer {
    PrinterInfo info;
    bool connection = false;
    std::map<std::u16string, std::pair<std::u16string, PrinterDataValue>> data;  // folded name
  };
  struct Port {
    PortInfo info;
    std::optional<std::u16string> address;
    Status xcvStatus = kSuccess;
  };
  enum class HandleKind { kServer, kPrinter, kXcv };
  struct OpenHandle {
    HandleKind kind = HandleKind::kServer;
    uint64_t printerId = 0;   // kPrinter
    std::u16string portName;  // kXcv
    uint32_t access = 0;
  };
  struct OpenRule {
    std::u16string printer;
    uint32_t access;
    Status status;
    int times;
  };

  Printer* FindLocked(std::u16string_view name);
  const Printer* FindLocked(std::u16string_view name) const;
  Port* FindPortLocked(std::u16string_view name);
  OpenHandle* HandleLocked(PrinterHandle handle);
  const Printer* PrinterOfLocked(const OpenHandle& h) const;
  Printer* PrinterOfLocked(const OpenHandle& h);

  mutable std::mutex m_lock;
  FailureInjector m_failures;
  std::map<uint64_t, Printer> m_printers;  // id order is enumeration order
  uint64_t m_nextPrinterId = 1;
  std::vector<Port> m_ports;
  std::map<uintptr_t, OpenHandle> m_handles;
  uintptr_t m_nextHandle = 0x5000;
  std::vector<OpenRule> m_openRules;
  uint32_t m_lastEnumFlags = 0;
  EnumSizing m_lastEnumRule = EnumSizing::kLenient;
  std::optional<std::pair<Status, uint32_t>> m_sizingAnswer;
};

}  // namespace qv
