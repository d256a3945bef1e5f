// Placeholder until the full pass lands: the enumeration step only.
#include <vector>

#include "platform/spooler.h"
#include "status/my_service.h"

namespace qv {

bool CMyService::PollPrinters() {
  std::vector<PrinterInfo> printers;
  bool ok = m_platform.spooler->EnumPrinters(kPrinterEnumLocal | kPrinterEnumConnections,
                                             &printers) == kSuccess;
  ++s_passCounter;
  return ok;
}

void CMyService::RefreshUsbLink(const char16_t*, const char16_t*) {}

}  // namespace qv
