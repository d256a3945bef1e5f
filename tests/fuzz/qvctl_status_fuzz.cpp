// qvctl's reading of what others wrote: "status" over a status database of
// values of any name, type and size and a health record of any texts, and
// the health record's time parser against its writer. Invariants: every
// value is a row, nothing but the line ends reaches the console as a control
// character, the registry is left as it was, and a time is accepted exactly
// when the writer would have written it.
#include <string>
#include <vector>

#include "common/registry_paths.h"
#include "common/service_health_layout.h"
#include "common/utc_time.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/world.h"
#include "tools/qvctl/qvctl.h"

namespace qv {

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);

  const std::u16string time =
      in.ConsumeBool() ? fuzz::ConsumeText(in, 30)
                       : FormatUtcTime(in.ConsumeIntegral<uint64_t>() % (8030ull * 365 * 86400000));
  uint64_t utc = 0;
  if (ParseUtcTime(time, &utc)) FUZZ_CHECK(FormatUtcTime(utc) == time, "a time the writer writes");

  World world;
  FakeRegistry& registry = world.fake.registry;
  const RegKey hklm = HkeyLocalMachine();
  const size_t values = in.ConsumeIntegralInRange<size_t>(0, 6);
  for (size_t i = 0; i < values; ++i) {
    // A distinct first character keeps the names apart.
    std::u16string name = std::u16string(1, u'A' + i) + fuzz::ConsumeText(in, 12);
    const uint32_t type = in.ConsumeIntegralInRange<uint32_t>(0, 11);
    const std::vector<uint8_t> bytes =
        in.ConsumeBool() ? std::vector<uint8_t>(108, in.ConsumeIntegral<uint8_t>())
                         : fuzz::ConsumeValueData(in, 300, 4096);
    registry.SetValueAt(hklm, kStatusDatabasePath, name, type, bytes.data(), bytes.size());
  }
  for (const char16_t* name : {kHealthVersionValue, kHealthNetModuleMissingValue,
                               kHealthLastPassValue, kHealthCommunitySourceValue}) {
    if (!in.ConsumeBool()) continue;
    const std::vector<uint8_t> bytes = fuzz::ConsumeValueData(in, 80, 1024);
    registry.SetValueAt(hklm, kHealthKeyPath, name, in.ConsumeBool() ? kRegSz : kRegBinary,
                        bytes.data(), bytes.size());
  }
  const std::string before = registry.Dump();

  const int code = QvctlMain(world.platform, {u"status"});
  FUZZ_CHECK(code == kQvctlOk, "status succeeds over any values");
  const std::string out = world.fake.console.Stdout();
  for (size_t i = 0; i < out.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(out[i]);
    FUZZ_CHECK(c == '\n' || (c >= 0x20 && c != 0x7F), "no control character reaches the console");
    FUZZ_CHECK(
        !(c == 0xC2 && i + 1 < out.size() && static_cast<unsigned char>(out[i + 1]) >= 0x80 &&
          static_cast<unsigned char>(out[i + 1]) <= 0x9F),
        "no C1 control reaches the console");
  }
  // The table's header and one row per value; a record in our readers'
  // layout may add indented lines of detail below its row.
  const size_t header = out.find("\nPrinter ");
  if (values == 0) {
    FUZZ_CHECK(header == std::string::npos, "no table without a status database");
  } else {
    FUZZ_CHECK(header != std::string::npos, "the table");
    size_t rows = 0;
    for (size_t at = header + 1; at < out.size(); at = out.find('\n', at) + 1) {
      if (out.compare(at, 4, "    ") != 0) ++rows;
      if (out.find('\n', at) == std::string::npos) break;
    }
    FUZZ_CHECK(rows == values + 1, "every value of the status database is a row");
  }
  FUZZ_CHECK(registry.Dump() == before, "status changes nothing");
  FUZZ_CHECK(registry.OpenHandleCount() == 0, "every key is closed");
  return 0;
}

}  // namespace qv
