#pragma once
// The print spooler as the system uses it. Enumerations are whole: the
// backend runs the platform's two-call sizing protocol itself and reports
// its outcome as one status (an empty list is a success).
#include <cstdint>
#include <string>
#include <vector>

#include "platform/scoped_handle.h"
#include "platform/status.h"

namespace qv {

struct PrinterTag;
using PrinterHandle = PrinterTag*;  // null is "no printer"
struct ChangeTag;
using ChangeHandle = ChangeTag*;  // null is "no notification"
// What FindFirstPrinterChangeNotification gives on failure. It is not a
// handle that can be waited on.
inline ChangeHandle InvalidChangeHandle() { return reinterpret_cast<ChangeHandle>(~uintptr_t{0}); }

// EnumPrintersW flags.
inline constexpr uint32_t kPrinterEnumLocal = 0x2;
inline constexpr uint32_t kPrinterEnumConnections = 0x4;
// Printer attributes and status bits.
inline constexpr uint32_t kPrinterAttributeWorkOffline = 0x400;
inline constexpr uint32_t kPrinterStatusPaused = 0x1;
inline constexpr uint32_t kPrinterStatusOffline = 0x80;
// OpenPrinterW access rights; 0 means no PRINTER_DEFAULTS at all.
inline constexpr uint32_t kPrinterNoDefaults = 0;
inline constexpr uint32_t kPrinterAccessAdminister = 0x4;
inline constexpr uint32_t kPrinterAccessUse = 0x8;
inline constexpr uint32_t kServerRead = 0x20002;

// The fields of PRINTER_INFO_2 that the system reads.
struct PrinterInfo {
  std::u16string printerName;
  std::u16string portName;
  std::u16string driverName;
  uint32_t attributes = 0;
  uint32_t status = 0;
};

// The fields of PORT_INFO_2 that the system reads. A port without a monitor
// name has hasMonitor false.
struct PortInfo {
  std::u16string portName;
  std::u16string monitorName;
  bool hasMonitor = true;
};

// Printer change notifications.
inline constexpr uint32_t kPrinterChangeAddPrinter = 0x1;
inline constexpr uint32_t kPrinterChangeSetPrinter = 0x2;
inline constexpr uint32_t kPrinterChangeDeletePrinter = 0x4;
inline constexpr uint32_t kPrinterChangePrinter = 0xFF;
inline constexpr uint32_t kPrinterChangePort = 0x700000;
inline constexpr uint32_t kPrinterChangeAddPrinterDriver = 0x10000000;
inline constexpr uint32_t kPrinterChangeSetPrinterDriver = 0x20000000;
inline constexpr uint32_t kPrinterChangePrinterDriver = 0x70000000;
inline constexpr uint16_t kPrinterNotifyType = 0;
inline constexpr uint16_t kJobNotifyType = 1;
inline constexpr uint16_t kNotifyFieldServerName = 0x00;
inline constexpr uint16_t kNotifyFieldPrinterName = 0x01;
inline constexpr uint16_t kNotifyFieldShareName = 0x02;
inline constexpr uint16_t kNotifyFieldStatus = 0x12;
inline constexpr uint16_t kNotifyFieldCJobs = 0x14;
inline constexpr uint32_t kPrinterNotifyOptionsRefresh = 0x1;

// PRINTER_NOTIFY_OPTIONS with one PRINTER_NOTIFY_OPTIONS_TYPE.
struct NotifyOptions {
  uint32_t version = 2;
  uint32_t flags = 0;
  uint16_t type = kPrinterNotifyType;
  std::vector<uint16_t> fields;
};

// One entry of PRINTER_NOTIFY_INFO. Data entries carry cbBuf bytes at pBuf;
// word entries carry adwData.
struct NotifyInfoData {
  uint16_t type = 0;
  uint16_t field = 0;
  uint32_t id = 0;
  uint32_t cbBuf = 0;
  const void* pBuf = nullptr;
  uint32_t adwData[2] = {0, 0};
};

// PRINTER_NOTIFY_INFO, owned by the spooler until FreeNotifyInfo.
struct NotifyInfo {
  uint32_t version = 2;
  uint32_t flags = 0;
  std::vector<NotifyInfoData> aData;
};

// Which outcomes of EnumPrintersW's sizing call (the first one, without a
// buffer) go on to the second call that fills the list.
enum class EnumSizing {
  // Any failure that reports a needed size above 0; the error is not looked
  // at. The status service's pass enumerates this way.
  kLenient,
  // Only a failure with ERROR_INSUFFICIENT_BUFFER that reports a needed size
  // above 0. The watcher enumerates this way.
  kStrict,
};

// Whether a sizing call that failed with error and reported needed bytes
// goes on to the second call under rule. (A sizing call that succeeds has
// found nothing to list.)
inline bool SizingGoesOn(EnumSizing rule, Status error, uint32_t needed) {
  if (needed == 0) return false;
  return rule == EnumSizing::kLenient || error == kErrorInsufficientBuffer;
}

// A port monitor's transceiver is opened as a printer named this prefix
// (a leading comma, a trailing blank) followed by the port's name, and
// asked for a network port's address by this data name.
inline constexpr char16_t kXcvPortPrefix[] = u",XcvPort ";
inline constexpr char16_t kXcvIpAddressData[] = u"IPAddress";

class Spooler {
 public:
  virtual ~Spooler() = default;

  // EnumPrintersW at level 2 with no name. flags choose local printers
  // (kPrinterEnumLocal), connections to shared printers elsewhere
  // (kPrinterEnumConnections) or both. A sizing call that does not go on
  // under rule ends the enumeration with its error (a needed size of 0 with
  // no error reads as ERROR_INVALID_DATA).
  [[nodiscard]] virtual Status EnumPrinters(uint32_t flags, EnumSizing rule,
                                            std::vector<PrinterInfo>* result) = 0;
  // The same under the lenient rule.
  [[nodiscard]] Status EnumPrinters(uint32_t flags, std::vector<PrinterInfo>* result) {
    return EnumPrinters(flags, EnumSizing::kLenient, result);
  }
  // EnumPortsW at level 2 on the local machine.
  [[nodiscard]] virtual Status EnumPorts(std::vector<PortInfo>* result) = 0;

  // OpenPrinterW. name null opens the local print server; access
  // kPrinterNoDefaults passes no PRINTER_DEFAULTS.
  [[nodiscard]] virtual Status OpenPrinter(const char16_t* name, uint32_t access,
                                           PrinterHandle* result) = 0;
  virtual Status ClosePrinter(PrinterHandle printer) = 0;

  // GetPrinterW at level 2.
  [[nodiscard]] virtual Status GetPrinter(PrinterHandle printer, PrinterInfo* result) = 0;

  // XcvDataW on a handle opened as ",XcvPort <port>". *needed receives the
  // bytes written (or needed); *xcvStatus the monitor's own status.
  [[nodiscard]] virtual Status XcvData(PrinterHandle xcv, const char16_t* dataName, void* output,
                                       uint32_t outputBytes, uint32_t* needed,
                                       uint32_t* xcvStatus) = 0;

  // GetPrinterDataW / SetPrinterDataW.
  [[nodiscard]] virtual Status GetPrinterData(PrinterHandle printer, const char16_t* name,
                                              uint32_t* type, void* data, uint32_t size,
                                              uint32_t* needed) = 0;
  [[nodiscard]] virtual Status SetPrinterData(PrinterHandle printer, const char16_t* name,
                                              uint32_t type, const void* data, uint32_t size) = 0;
};

// Printer change notifications, and the wait on them.
class PrinterNotifications {
 public:
  virtual ~PrinterNotifications() = default;

  // FindFirstPrinterChangeNotification: a waitable handle, or
  // InvalidChangeHandle() on failure.
  virtual ChangeHandle FindFirstChange(PrinterHandle printer, uint32_t filter, uint32_t options,
                                       const NotifyOptions* notifyOptions) = 0;
  // FindNextPrinterChangeNotification. *info receives a block to free with
  // FreeNotifyInfo, or null.
  [[nodiscard]] virtual Status FindNextChange(ChangeHandle change, uint32_t* changeWord,
                                              const NotifyOptions* notifyOptions,
                                              NotifyInfo** info) = 0;
  virtual Status FindCloseChange(ChangeHandle change) = 0;
  virtual void FreeNotifyInfo(NotifyInfo* info) = 0;

  // WaitForMultipleObjects over change handles, for any one: kWaitObject0 +
  // index of the lowest signalled, kWaitTimeout or kWaitFailed.
  virtual uint32_t WaitForChanges(const ChangeHandle* changes, uint32_t count,
                                  uint32_t milliseconds) = 0;
};

struct PrinterTraits {
  using Handle = PrinterHandle;
  using Owner = Spooler;
  static Handle Null() { return nullptr; }
  static void Close(Owner& s, Handle h) { (void)s.ClosePrinter(h); }
};
using ScopedPrinter = ScopedHandle<PrinterTraits>;

// A change notification has two "no handle" values: null, and the failure
// value of FindFirstChange, which cannot be waited on. The owner holds
// neither, so `if (owner)` is the one check a caller needs.
struct ChangeNotificationTraits {
  using Handle = ChangeHandle;
  using Owner = PrinterNotifications;
  static Handle Null() { return nullptr; }
  static bool IsValid(Handle h) { return h != nullptr && h != InvalidChangeHandle(); }
  static void Close(Owner& n, Handle h) { (void)n.FindCloseChange(h); }
};
using ScopedChangeNotification = ScopedHandle<ChangeNotificationTraits>;

}  // namespace qv
