#pragma once
// The ways Wine is known to differ from Windows, for every interface the
// conformance suites cover. This is the one place where the suites make room
// for them: the double and Windows itself get None(), the real backend under
// Wine gets Wine(), and every other expectation holds for every backend.
#include <algorithm>
#include <string>
#include <vector>

#include "platform/status.h"

namespace qv {

struct KnownWineDifferences {
  // --- Registry -----------------------------------------------------------
  // RegEnumValueW lists values alphabetically, not in creation order.
  bool valuesEnumerateAlphabetically = false;
  // SHDeleteEmptyKeyW deletes a key that has values but no subkeys.
  bool deleteEmptyKeyIgnoresValues = false;

  // --- Spooler ------------------------------------------------------------
  // SetPrinterDataW writes through a handle opened without administrator
  // access (Windows refuses with ERROR_ACCESS_DENIED).
  bool printerDataWriteIgnoresAccess = false;

  // --- Service manager ----------------------------------------------------
  // RegisterServiceCtrlHandlerW for a name outside the process's dispatch
  // table gives ERROR_SERVICE_DOES_NOT_EXIST (Windows: ERROR_SERVICE_NOT_IN_EXE).
  bool handlerOutsideDispatcherIsUnknownService = false;

  static KnownWineDifferences None() { return {}; }
  static KnownWineDifferences Wine() {
    KnownWineDifferences d;
    d.valuesEnumerateAlphabetically = true;
    d.deleteEmptyKeyIgnoresValues = true;
    d.printerDataWriteIgnoresAccess = true;
    d.handlerOutsideDispatcherIsUnknownService = true;
    return d;
  }

  // The order enumeration gives for values created in creationOrder.
  std::vector<std::u16string> EnumerationOrder(std::vector<std::u16string> creationOrder) const {
    if (valuesEnumerateAlphabetically) {
      std::sort(creationOrder.begin(), creationOrder.end(),
                [](const std::u16string& a, const std::u16string& b) {
                  auto upper = [](char16_t c) {
                    return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c;
                  };
                  return std::lexicographical_compare(
                      a.begin(), a.end(), b.begin(), b.end(),
                      [&](char16_t x, char16_t y) { return upper(x) < upper(y); });
                });
    }
    return creationOrder;
  }
  // What delete-if-empty gives for a key with values and no subkeys, and
  // whether the key is gone afterwards.
  Status DeleteEmptyKeyWithValuesStatus() const {
    return deleteEmptyKeyIgnoresValues ? kSuccess : kErrorKeyHasChildren;
  }
  bool DeleteEmptyKeyWithValuesRemovesKey() const { return deleteEmptyKeyIgnoresValues; }

  // What a printer data write through a handle with use access only gives,
  // and what reading the value back gives afterwards.
  Status PrinterDataWriteWithoutAdministerStatus() const {
    return printerDataWriteIgnoresAccess ? kSuccess : kErrorAccessDenied;
  }
  Status PrinterDataReadAfterWriteWithoutAdminister() const {
    return printerDataWriteIgnoresAccess ? kSuccess : kErrorFileNotFound;
  }

  // What registering a control handler gives outside a running dispatcher.
  Status RegisterHandlerOutsideDispatcherStatus() const {
    constexpr Status kServiceNotInExe = 1083;  // ERROR_SERVICE_NOT_IN_EXE
    return handlerOutsideDispatcherIsUnknownService ? kErrorServiceDoesNotExist : kServiceNotInExe;
  }
};

}  // namespace qv
