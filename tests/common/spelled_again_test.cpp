// Facts that another language has to spell again (the package's WiX
// source, the end-to-end scripts' shared settings), checked against the
// one the programs are built from. A copy that is removed takes its row
// with it; one that drifts fails here.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "common/pass_pacing.h"
#include "common/registry_paths.h"
#include "common/text.h"

#ifndef QV_SOURCE_DIR
#error "QV_SOURCE_DIR comes from tests/common/CMakeLists.txt"
#endif

namespace qv {
namespace {

std::string Utf8(std::u16string_view text) { return WideToUtf8(text); }

std::string ReadSource(const std::string& path) {
  std::ifstream in(std::string(QV_SOURCE_DIR) + "/" + path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

struct Copy {
  const char* what;
  const char* file;
  std::string text;  // as the file must hold it
};

TEST(SpelledAgain, EachCopyMatchesTheProgramsFact) {
  const std::string service = Utf8(kServiceName);
  // The .wxs and the registry editor's paths take single backslashes; a
  // double-quoted shell word doubles them.
  const Copy copies[] = {
      {"the service's name installed", "packaging/TallyLantern.wxs",
       "<ServiceInstall Id=\"" + service + "\" Name=\"" + service + "\" DisplayName=\"" + service +
           "\""},
      {"the service's name controlled", "packaging/TallyLantern.wxs",
       "<ServiceControl Id=\"" + service + "\" Name=\"" + service + "\""},
      {"the event source's key", "packaging/TallyLantern.wxs",
       "Key=\"" + Utf8(kEventLogApplicationPath) + service + "\">"},
      {"the event source's message file", "packaging/TallyLantern.wxs",
       "<RegistryValue Name=\"" + Utf8(kEventMessageFileValue) + "\""},
      {"the event source's types", "packaging/TallyLantern.wxs",
       "<RegistryValue Name=\"" + Utf8(kTypesSupportedValue) + "\""},
      {"the product key", "scripts/lib/sample-env.sh",
       "\nQV_PRODUCT_KEY='HKEY_LOCAL_MACHINE\\" + Utf8(kProductKeyPath) + "'\n"},
      {"the service's name", "scripts/lib/sample-env.sh", "\nQV_SERVICE_NAME='" + service + "'\n"},
      {"the health key", "scripts/lib/sample-env.sh",
       "\n  QV_HEALTH_KEY=\"${QV_PRODUCT_KEY}\\\\" + Utf8(kHealthKeyName) + "\"\n"},
      {"the status database's key", "scripts/lib/sample-env.sh",
       "\nQV_STATUS_DATABASE_KEY=\"${QV_PRODUCT_KEY}\\\\" + Utf8(kStatusDatabaseKeyName) + "\"\n"},
      {"the port copies' key", "scripts/lib/sample-env.sh",
       "\n  QV_PORT_DATABASE_KEY=\"${QV_STATUS_DATABASE_KEY}\\\\" +
           Utf8(kStatusDatabasePortKeyName) + "\"\n"},
      {"the pass budget", "scripts/lib/sample-env.sh",
       "\n  QV_PASS_BUDGET_MS=" + std::to_string(kPassBudgetMs) + "\n"},
  };
  for (const Copy& copy : copies) {
    const std::string text = ReadSource(copy.file);
    ASSERT_FALSE(text.empty()) << copy.file << " could not be read";
    EXPECT_NE(text.find(copy.text), std::string::npos)
        << copy.what << ": " << copy.file << " should hold\n"
        << copy.text;
  }
}

}  // namespace
}  // namespace qv
