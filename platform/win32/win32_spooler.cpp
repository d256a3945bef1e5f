#include "platform/win32/win32_spooler.h"

#include <windows.h>
#include <winspool.h>

#include <exception>
#include <vector>

// The interface's names that the platform headers define as macros.
#undef EnumPrinters
#undef EnumPorts
#undef OpenPrinter
#undef GetPrinter
#undef GetPrinterData
#undef SetPrinterData
#undef XcvData

namespace qv {
namespace {

wchar_t* W(const char16_t* text) { return reinterpret_cast<wchar_t*>(const_cast<char16_t*>(text)); }
HANDLE H(PrinterHandle printer) { return reinterpret_cast<HANDLE>(printer); }
std::u16string U(const wchar_t* text) {
  return text ? std::u16string(reinterpret_cast<const char16_t*>(text)) : std::u16string();
}

// The error of a failed call, never 0: some spooler paths fail without
// setting one.
Status LastError() {
  DWORD error = ::GetLastError();
  return error ? error : ERROR_INVALID_DATA;
}

// The spooler's block and the lists built from it are our own memory; when
// it cannot be had the call fails with ERROR_NOT_ENOUGH_MEMORY and the
// caller's step ends as on any other spooler failure.
bool Grow(std::vector<BYTE>* buffer, DWORD size) {
  try {
    buffer->assign(size, 0);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

template <typename Body>
Status WithoutThrowing(Body body) {
  try {
    return body();
  } catch (const std::exception&) {
    return ERROR_NOT_ENOUGH_MEMORY;
  }
}

// The two-call sizing protocol: a first call without a buffer learns the
// size, a second one fills a buffer of that size. *empty is set when the
// first call succeeds, which means there is nothing to report. Whether a
// failed first call goes on follows rule (SizingGoesOn). A buffer that
// cannot be had ends the protocol with ERROR_NOT_ENOUGH_MEMORY.
template <typename Call>
Status SizedCall(Call call, std::vector<BYTE>* buffer, DWORD* count, bool* empty, EnumSizing rule) {
  DWORD needed = 0;
  *count = 0;
  ::SetLastError(ERROR_SUCCESS);
  if (call(nullptr, 0, &needed, count)) {
    *empty = true;
    return kSuccess;
  }
  *empty = false;
  const DWORD error = ::GetLastError();
  if (!SizingGoesOn(rule, error, needed)) return error != 0 ? error : ERROR_INVALID_DATA;
  if (!Grow(buffer, needed)) return ERROR_NOT_ENOUGH_MEMORY;
  if (!call(buffer->data(), needed, &needed, count)) return LastError();
  return kSuccess;
}

}  // namespace

Status Win32Spooler::EnumPrinters(uint32_t flags, EnumSizing rule,
                                  std::vector<PrinterInfo>* result) {
  return WithoutThrowing([&]() -> Status {
    std::vector<BYTE> buffer;
    DWORD count = 0;
    bool empty = false;
    Status s = SizedCall(
        [&](BYTE* data, DWORD size, DWORD* needed, DWORD* returned) {
          return ::EnumPrintersW(flags, nullptr, 2, data, size, needed, returned) != FALSE;
        },
        &buffer, &count, &empty, rule);
    if (s != kSuccess) return s;
    std::vector<PrinterInfo> printers;
    if (!empty) {
      const auto* info = reinterpret_cast<const PRINTER_INFO_2W*>(buffer.data());
      printers.reserve(count);
      for (DWORD i = 0; i < count; ++i)
        printers.push_back({U(info[i].pPrinterName), U(info[i].pPortName), U(info[i].pDriverName),
                            info[i].Attributes, info[i].Status});
    }
    *result = std::move(printers);
    return kSuccess;
  });
}

Status Win32Spooler::EnumPorts(std::vector<PortInfo>* result) {
  return WithoutThrowing([&]() -> Status {
    std::vector<BYTE> buffer;
    DWORD count = 0;
    bool empty = false;
    Status s = SizedCall(
        [&](BYTE* data, DWORD size, DWORD* needed, DWORD* returned) {
          return ::EnumPortsW(nullptr, 2, data, size, needed, returned) != FALSE;
        },
        &buffer, &count, &empty, EnumSizing::kStrict);
    if (s != kSuccess) return s;
    std::vector<PortInfo> ports;
    if (!empty) {
      const auto* info = reinterpret_cast<const PORT_INFO_2W*>(buffer.data());
      ports.reserve(count);
      for (DWORD i = 0; i < count; ++i)
        ports.push_back(
            {U(info[i].pPortName), U(info[i].pMonitorName), info[i].pMonitorName != nullptr});
    }
    *result = std::move(ports);
    return kSuccess;
  });
}

Status Win32Spooler::OpenPrinter(const char16_t* name, uint32_t access, PrinterHandle* result) {
  PRINTER_DEFAULTSW defaults = {nullptr, nullptr, access};
  HANDLE printer = nullptr;
  if (!::OpenPrinterW(W(name), &printer, access == kPrinterNoDefaults ? nullptr : &defaults))
    return LastError();
  *result = reinterpret_cast<PrinterHandle>(printer);
  return kSuccess;
}

Status Win32Spooler::ClosePrinter(PrinterHandle printer) {
  return ::ClosePrinter(H(printer)) ? kSuccess : LastError();
}

Status Win32Spooler::GetPrinter(PrinterHandle printer, PrinterInfo* result) {
  return WithoutThrowing([&]() -> Status {
    std::vector<BYTE> buffer;
    DWORD count = 0;
    bool empty = false;
    Status s =
        SizedCall([&](BYTE* data, DWORD size, DWORD* needed,
                      DWORD*) { return ::GetPrinterW(H(printer), 2, data, size, needed) != FALSE; },
                  &buffer, &count, &empty, EnumSizing::kLenient);
    if (s != kSuccess) return s;
    // A sizing call that succeeds has returned no information at all.
    if (empty) return ERROR_INVALID_DATA;
    const auto* info = reinterpret_cast<const PRINTER_INFO_2W*>(buffer.data());
    PrinterInfo read{U(info->pPrinterName), U(info->pPortName), U(info->pDriverName),
                     info->Attributes, info->Status};
    *result = std::move(read);
    return kSuccess;
  });
}

Status Win32Spooler::XcvData(PrinterHandle xcv, const char16_t* dataName, void* output,
                             uint32_t outputBytes, uint32_t* needed, uint32_t* xcvStatus) {
  DWORD bytesNeeded = 0;
  DWORD status = 0;
  if (!::XcvDataW(H(xcv), reinterpret_cast<const wchar_t*>(dataName), nullptr, 0,
                  static_cast<BYTE*>(output), outputBytes, &bytesNeeded, &status))
    return LastError();
  if (needed) *needed = bytesNeeded;
  if (xcvStatus) *xcvStatus = status;
  return kSuccess;
}

Status Win32Spooler::GetPrinterData(PrinterHandle printer, const char16_t* name, uint32_t* type,
                                    void* data, uint32_t size, uint32_t* needed) {
  DWORD valueType = 0;
  DWORD bytesNeeded = 0;
  DWORD s = ::GetPrinterDataW(H(printer), W(name), &valueType, static_cast<BYTE*>(data), size,
                              &bytesNeeded);
  if (s == ERROR_SUCCESS || s == ERROR_MORE_DATA) {
    if (type) *type = valueType;
    if (needed) *needed = bytesNeeded;
  }
  return s;
}

Status Win32Spooler::SetPrinterData(PrinterHandle printer, const char16_t* name, uint32_t type,
                                    const void* data, uint32_t size) {
  return ::SetPrinterDataW(H(printer), W(name), type, static_cast<BYTE*>(const_cast<void*>(data)),
                           size);
}

}  // namespace qv
