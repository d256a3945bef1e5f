// The status record under any stored and any simulated value (type, size,
// bytes), through the load of the stored record, the overlay of the
// simulated one, the normalisation and the store: exactly 108 bytes are
// stored under the printer's and the port's name, each loaded value that
// fits overlays only its own length, and byte 9 is 0x00 exactly when the
// ready report (0x81 with detail bytes 0x05, 0x30) was normalised.
#include <cstring>
#include <string>
#include <vector>

#include "common/registry_paths.h"
#include "platform/fake/fake_registry.h"
#include "status/printer_key.h"
#include "status/status_record.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

// Values near a record's size, often shaped like a record near the ready
// report: the status code and each detail byte set or not, each alone.
std::vector<uint8_t> ConsumeRecordValue(FuzzedDataProvider& in) {
  const int kind = in.ConsumeIntegralInRange<int>(0, 4);
  if (kind == 0) return qv::fuzz::ConsumeValueData(in, 120, 300);
  const size_t size = kind == 1 ? qv::kStatusRecordSize
                                : in.ConsumeIntegralInRange<size_t>(0, qv::kStatusRecordSize + 2);
  std::vector<uint8_t> bytes = in.ConsumeBytes<uint8_t>(size);
  bytes.resize(size, 0);
  if (in.ConsumeBool() && size > qv::kStatusCodeOffset) bytes[qv::kStatusCodeOffset] = 0x81;
  // Each detail byte of the ready report on its own, so that a rule that
  // looks at only one of them is found out.
  if (in.ConsumeBool() && size > qv::kFirstDetailOffset) bytes[qv::kFirstDetailOffset] = 0x05;
  if (in.ConsumeBool() && size > qv::kSecondDetailOffset) bytes[qv::kSecondDetailOffset] = 0x30;
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qv;
  FuzzedDataProvider in(data, size);
  FakeRegistry registry;
  const RegKey hklm = HkeyLocalMachine();

  std::u16string printer = fuzz::ConsumeNameLike(in, 12);
  std::u16string port = in.ConsumeBool() ? printer : fuzz::ConsumeNameLike(in, 12);
  const bool hasStored = in.ConsumeBool();
  const bool hasSimulated = in.ConsumeBool();
  const uint32_t storedType = in.ConsumeIntegralInRange<uint32_t>(0, 11);
  const uint32_t simulatedType = in.ConsumeIntegralInRange<uint32_t>(0, 11);
  const std::vector<uint8_t> stored = ConsumeRecordValue(in);
  const std::vector<uint8_t> simulated = ConsumeRecordValue(in);
  if (hasStored)
    registry.SetValueAt(hklm, kStatusDatabasePath, printer, storedType, stored.data(),
                        stored.size());
  if (hasSimulated)
    registry.SetValueAt(hklm, PrinterKeyPath(printer), kSimPrinterStatusValue, simulatedType,
                        simulated.data(), simulated.size());

  // The pass's order: zeros, the stored record, the simulated one.
  uint8_t model[kStatusRecordSize] = {};
  const bool storedFits = hasStored && stored.size() <= kStatusRecordSize;
  const bool simulatedFits = hasSimulated && simulated.size() <= kStatusRecordSize;
  if (storedFits && !stored.empty()) std::memcpy(model, stored.data(), stored.size());
  if (simulatedFits && !simulated.empty()) std::memcpy(model, simulated.data(), simulated.size());
  const bool ready = model[kStatusCodeOffset] == 0x81 && model[kFirstDetailOffset] == 0x05 &&
                     model[kSecondDetailOffset] == 0x30;
  const uint8_t code = model[kStatusCodeOffset];
  if (ready) model[kStatusCodeOffset] = 0x00;

  StatusRecord record;
  record.Clear();
  {
    // As a pass has them: the database's keys and the printer's key.
    StatusDatabase database(registry);
    PrinterKey printerKey(registry, printer.c_str());
    FUZZ_CHECK(database.LoadStoredRecord(printer.c_str(), record) == storedFits,
               "a stored value is read exactly when it fits a record");
    FUZZ_CHECK(printerKey.LoadSimulatedRecord(record) == simulatedFits,
               "a simulated value is read exactly when it fits a record");
    FUZZ_CHECK(record.StatusCode() == code, "byte 9 is the last loaded value's");
    database.StoreStatusRecord(printer.c_str(), port.c_str(), record);
    FUZZ_CHECK(std::memcmp(record.bytes, model, kStatusRecordSize) == 0,
               "the caller's record is normalised in place");
  }

  for (const auto& [path, name] :
       {std::pair{kStatusDatabasePath, printer}, std::pair{kStatusDatabasePortPath, port}}) {
    const auto value = registry.GetValueAt(hklm, path, name);
    FUZZ_CHECK(value.has_value(), "the record is stored under both names");
    FUZZ_CHECK(value->type == kRegBinary, "stored as REG_BINARY");
    FUZZ_CHECK(value->data.size() == kStatusRecordSize, "exactly 108 bytes stored");
    FUZZ_CHECK(std::memcmp(value->data.data(), model, kStatusRecordSize) == 0,
               "the stored bytes are the loaded ones, normalised");
    FUZZ_CHECK(value->data[kStatusCodeOffset] == (ready ? 0x00 : code),
               "byte 9 is 0x00 only for the ready report and as loaded otherwise");
  }
  const auto sim = registry.GetValueAt(hklm, PrinterKeyPath(printer), kSimPrinterStatusValue);
  FUZZ_CHECK(sim.has_value() == hasSimulated && (!sim || sim->data == simulated),
             "the simulated record is never written");
  FUZZ_CHECK(registry.OpenHandleCount() == 0, "every key is closed");
  return 0;
}
