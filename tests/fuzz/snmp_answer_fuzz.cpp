// The network reader's handling of what comes back from the network: the
// input is one or more datagrams (the first whole, or after it each
// prefixed by a two-octet length), each parsed as an SNMP answer and, when
// it parses, taken by a v2c and a v1 walk as the answer to their current
// request; the walks' results are then mapped to a record. Nothing may
// read out of bounds, every walk ends within its caps, and the record keeps
// its layout: a known code (never the service's own 0x81, 0x83, 0xCE), at
// most 8 supplies and 4 trays, levels that are percentages or the two
// special values, a terminated model; the details' blob within its bound.
#include <cstring>
#include <vector>

#include "common/reader_record_layout.h"
#include "readers/common/reader_record.h"
#include "readers/net/printer_details_map.h"
#include "readers/net/printer_status.h"
#include "readers/net/printer_walk.h"
#include "readers/net/snmp_message.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

void CheckRecord(const uint8_t* record) {
  using namespace qv;
  const uint8_t code = record[kStatusCodeOffset];
  FUZZ_CHECK(code != 0x81 && code != 0x83 && code != 0xCE, "never the service's own codes");
  FUZZ_CHECK(record[kReaderSupplyCountOffset] <= kReaderMaxSupplies, "at most 8 supplies");
  FUZZ_CHECK(record[kReaderTrayCountOffset] <= kReaderMaxTrays, "at most 4 trays");
  FUZZ_CHECK(record[kReaderErrorStateLengthOffset] <= 2, "at most 2 error-state octets");
  for (size_t i = 0; i < record[kReaderSupplyCountOffset]; ++i) {
    const uint8_t level = record[kReaderSuppliesOffset + i * kReaderSupplySize + 2];
    FUZZ_CHECK(level <= 100 || level == kLevelSomeRemaining || level == kLevelUnknown,
               "a supply level is a percentage or a special value");
  }
  for (size_t i = 0; i < record[kReaderTrayCountOffset]; ++i) {
    const uint8_t level = record[kReaderTraysOffset + i * kReaderTraySize];
    FUZZ_CHECK(level <= 100 || level == kLevelSomeRemaining || level == kLevelUnknown,
               "a tray level is a percentage or a special value");
  }
  FUZZ_CHECK(record[kReaderModelOffset + kReaderModelSize - 1] == 0, "the model is terminated");
  FUZZ_CHECK(IsReaderRecord(record, kStatusRecordSize), "the header stays");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qv::net;
  std::vector<std::vector<uint8_t>> datagrams;
  if (size > 0 && data[0] == 0x30) {
    datagrams.emplace_back(data, data + size);
  } else {
    size_t at = 0;
    while (at + 2 <= size && datagrams.size() < 64) {
      const size_t length = std::min<size_t>((data[at] << 8) | data[at + 1], size - at - 2);
      datagrams.emplace_back(data + at + 2, data + at + 2 + length);
      at += 2 + length;
    }
  }

  PrinterWalk walks[2] = {PrinterWalk(SnmpVersion::V2c), PrinterWalk(SnmpVersion::V1)};
  SnmpResponse response;
  for (const auto& datagram : datagrams) {
    // Each parse works on its own copy: a view past the datagram would show.
    const std::vector<uint8_t> copy(datagram);
    const bool parsed = DecodeResponse(copy.data(), copy.size(), &response);
    if (!parsed) continue;
    FUZZ_CHECK(response.varBinds.size() <= SnmpResponse::kMaxVarBinds, "bindings capped");
    for (const VarBind& binding : response.varBinds) {
      int32_t integer;
      uint32_t counter;
      std::string_view text;
      Oid oid;
      (void)ValueAsInteger32(binding, &integer);  // each decoder on every value
      (void)ValueAsCounter32(binding, &counter);
      (void)ValueAsObjectId(binding, &oid);
      if (ValueAsOctetString(binding, &text))
        FUZZ_CHECK(text.data() >= reinterpret_cast<const char*>(copy.data()) &&
                       text.data() + text.size() <=
                           reinterpret_cast<const char*>(copy.data()) + copy.size(),
                   "a value lies inside its datagram");
    }
    for (PrinterWalk& walk : walks) {
      if (walk.Done()) continue;
      Oid names[PrinterWalk::kMaxRequestNames];
      uint8_t tag = 0;
      int32_t nonRepeaters = 0, repetitions = 0;
      const size_t count = walk.NextRequest(names, &tag, &nonRepeaters, &repetitions);
      FUZZ_CHECK(count >= 1 && count <= PrinterWalk::kMaxRequestNames, "a request asks something");
      FUZZ_CHECK(
          repetitions >= 0 && nonRepeaters >= 0 && static_cast<size_t>(nonRepeaters) <= count,
          "a sound GETBULK");
      (void)walk.Absorb(response);
    }
  }
  for (PrinterWalk& walk : walks) {
    // A walk ended before its columns were says it is partial.
    const bool done = walk.Done();
    walk.Cut();
    FUZZ_CHECK(done || walk.Partial(), "a walk cut short is partial");
    for (size_t column = 0; column < kColumnCount; ++column) {
      const auto id = static_cast<ColumnId>(column);
      FUZZ_CHECK(walk.result()[id].size() <= Column(id).maxRows, "rows capped");
      const std::vector<Cell>& rows = walk.result()[id];
      for (size_t i = 0; i < rows.size(); ++i) {
        FUZZ_CHECK(rows[i].text.size() <= kMaxText, "text cut");
        // Whatever order the agent answered in, rows stand by index, once.
        FUZZ_CHECK(i == 0 || rows[i - 1].index[0] < rows[i].index[0] ||
                       (rows[i - 1].index[0] == rows[i].index[0] &&
                        rows[i - 1].index[1] < rows[i].index[1]),
                   "rows in index order, none twice");
      }
    }
    uint8_t record[qv::kStatusRecordSize];
    qv::readers::StartReaderRecord(record, qv::ReaderSource::Network, 0);
    PrinterReading reading;
    const uint32_t conditions = MapAnswer(walk.result(), record, &reading);
    CheckRecord(record);
    FUZZ_CHECK(reading.conditions == conditions, "the reading's conditions are the record's");
    FUZZ_CHECK(record[qv::kStatusCodeOffset] == ChooseStatusCode(conditions),
               "the code is the worst condition's");
    for (const SupplyReading& supply : reading.supplies)
      FUZZ_CHECK(supply.percent <= 100 || supply.percent == qv::kLevelSomeRemaining ||
                     supply.percent == qv::kLevelUnknown,
                 "a supply's percentage is 0 to 100 or a word");
    FUZZ_CHECK(
        reading.supplies.size() <= 5u * kMaxTableRows && reading.trays.size() <= 3u * kMaxTableRows,
        "rows bounded by the walk's");

    // The details of whatever was answered make a blob within its bound
    // that reads back, identity unchanged.
    const qv::PrinterDetails details =
        MapDetails(walk.result(), reading, {1800000000000ull, qv::DetailsSnmpVersion::kV2c, true});
    std::vector<uint8_t> blob;
    qv::EncodeDetails(details, blob);
    FUZZ_CHECK(blob.size() <= qv::kMaxDetailsSize, "the blob within its bound");
    qv::PrinterDetails back;
    FUZZ_CHECK(qv::DecodeDetails(blob, back) == qv::DetailsError::kNone, "the blob reads back");
    FUZZ_CHECK(back.model == details.model && back.serialNumber == details.serialNumber &&
                   back.systemDescription == details.systemDescription &&
                   back.lastStart == details.lastStart && back.pageCount == details.pageCount,
               "identity kept");
  }
  return 0;
}
