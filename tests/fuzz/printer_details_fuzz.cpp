// The details blob's reader under any bytes, as the service and qvctl
// both read what a module wrote: a failed read leaves its target as it
// was; a read stays inside every bound; what was read is written back
// within the blob's bound and read again alike, a row left out only where
// the room ran out, and counted; and the written form is a fixed point.
#include <cstdint>
#include <vector>

#include "common/printer_details.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using qv::PrinterDetails;

PrinterDetails Sentinel() {
  PrinterDetails d;
  d.model = "sentinel";
  d.panelLines = {"kept"};
  d.suppliesLeftOut = 3;
  return d;
}

template <class Row>
bool IsPrefix(const std::vector<Row>& kept, const std::vector<Row>& read) {
  if (kept.size() > read.size()) return false;
  for (size_t i = 0; i < kept.size(); ++i)
    if (!(kept[i] == read[i])) return false;
  return true;
}

uint32_t Counted(uint32_t leftOut, size_t dropped) {
  const uint64_t sum = uint64_t{leftOut} + dropped;
  return sum > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(sum);
}

template <class Row>
void CheckList(const std::vector<Row>& kept, uint32_t keptLeftOut, const std::vector<Row>& read,
               uint32_t readLeftOut) {
  FUZZ_CHECK(IsPrefix(kept, read), "a list keeps its first rows");
  FUZZ_CHECK(keptLeftOut == Counted(readLeftOut, read.size() - kept.size()),
             "every row left out is counted");
}

bool TextsWithinBound(const PrinterDetails& d) {
  auto ok = [](const std::string& t) { return t.size() <= qv::kMaxDetailsText; };
  for (const std::string* t : {&d.model, &d.serialNumber, &d.systemName, &d.location, &d.contact,
                               &d.firmware, &d.usbManufacturer, &d.usbModel, &d.usbSerialNumber})
    if (!ok(*t)) return false;
  for (const auto& s : d.supplies)
    if (!ok(s.description) || !ok(s.colour) || (s.percent && *s.percent > 100)) return false;
  for (const auto* trays : {&d.inputs, &d.outputs})
    for (const auto& t : *trays)
      if (!ok(t.name) || !ok(t.mediaName)) return false;
  for (const auto& a : d.alerts)
    if (!ok(a.description)) return false;
  for (const auto& l : d.panelLines)
    if (!ok(l)) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qv;
  PrinterDetails read = Sentinel();
  if (DecodeDetails({data, size}, read) != DetailsError::kNone) {
    FUZZ_CHECK(read == Sentinel(), "a failed read leaves its target as it was");
    return 0;
  }
  FUZZ_CHECK(size <= kMaxDetailsSize, "only blobs within the bound are read");
  FUZZ_CHECK(
      read.supplies.size() <= kMaxDetailsSupplies && read.inputs.size() <= kMaxDetailsInputs &&
          read.outputs.size() <= kMaxDetailsOutputs && read.alerts.size() <= kMaxDetailsAlerts &&
          read.panelLines.size() <= kMaxDetailsPanelLines,
      "lists within their bounds");
  FUZZ_CHECK(TextsWithinBound(read), "texts within their bound");

  std::vector<uint8_t> written;
  EncodeDetails(read, written);
  FUZZ_CHECK(written.size() <= kMaxDetailsSize, "the written blob within the bound");
  PrinterDetails again;
  FUZZ_CHECK(DecodeDetails(written, again) == DetailsError::kNone, "what is written is read");
  CheckList(again.supplies, again.suppliesLeftOut, read.supplies, read.suppliesLeftOut);
  CheckList(again.inputs, again.inputsLeftOut, read.inputs, read.inputsLeftOut);
  CheckList(again.outputs, again.outputsLeftOut, read.outputs, read.outputsLeftOut);
  CheckList(again.alerts, again.alertsLeftOut, read.alerts, read.alertsLeftOut);
  CheckList(again.panelLines, again.panelLinesLeftOut, read.panelLines, read.panelLinesLeftOut);
  // Everything but the lists comes back as it was.
  PrinterDetails singles = read, singlesAgain = again;
  for (PrinterDetails* d : {&singles, &singlesAgain}) {
    d->supplies.clear();
    d->inputs.clear();
    d->outputs.clear();
    d->alerts.clear();
    d->panelLines.clear();
    d->suppliesLeftOut = d->inputsLeftOut = d->outputsLeftOut = d->alertsLeftOut =
        d->panelLinesLeftOut = 0;
  }
  FUZZ_CHECK(singles == singlesAgain, "identity and read fields come back");
  // A blob this writer wrote is one it writes again byte for byte.
  std::vector<uint8_t> rewritten;
  EncodeDetails(again, rewritten);
  FUZZ_CHECK(rewritten == written, "the written form is a fixed point");
  return 0;
}
