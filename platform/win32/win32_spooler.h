/*
 * Declares the platform implementation of the spooler interface. A printer opened with OpenPrinter
 * is passed to the data and information calls and ended with ClosePrinter; the two enumerations
 * need no handle.
 */
#pragma once
// Win32Spooler: the print spooler over the documented print API. Printer
// handles are the platform's own, carried in PrinterHandle.
#include "platform/spooler.h"

namespace qv {

class Win32Spooler : public Spooler {
 public:
  using Spooler::EnumPrinters;
  // Declaring this override would hide other base overloads of the name, hence the using line
  // above.
  Status EnumPrinters(uint32_t flags, EnumSizing rule, std::vector<PrinterInfo>* result) override;
  Status EnumPorts(std::vector<PortInfo>* result) override;
  Status OpenPrinter(const char16_t* name, uint32_t access, PrinterHandle* result) override;
  Status ClosePrinter(PrinterHandle printer) override;
  Status GetPrinter(PrinterHandle printer, PrinterInfo* result) override;
  Status XcvData(PrinterHandle xcv, const char16_t* dataName, void* output, uint32_t outputBytes,
                 uint32_t* needed, uint32_t* xcvStatus) override;
  // Type and needed are also filled on ERROR_MORE_DATA, so a caller can retry with a larger
  // buffer.
  Status GetPrinterData(PrinterHandle printer, const char16_t* name, uint32_t* type, void* data,
                        uint32_t size, uint32_t* needed) override;
  Status SetPrinterData(PrinterHandle printer, const char16_t* name, uint32_t type,
                        const void* data, uint32_t size) override;
};

}  // namespace qv
