// The printer key paths that the registry conveniences are mostly used with.
#include "common/registry_paths.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(PrinterKeyPaths, NameThePrinterUnderTheProductKey) {
  EXPECT_EQ(PrinterKeyPath(u"Office 2"),
            u"Software\\Wow6432Node\\Quenvar\\Plimsett\\TallyLantern\\Printers\\Office 2");
  EXPECT_EQ(PrinterUserKeyPath(u"Office 2"),
            u"Software\\Wow6432Node\\Quenvar\\Plimsett\\TallyLantern\\Office 2");
}

}  // namespace
}  // namespace qv
