/*
 * Turns a printer's walked cells, together with the reading MapAnswer made from them, into
 * PrinterDetails. Small lookups return a cell or null, and the converters turn null into empty
 * text or an unset value, so a column the printer lacks needs no handling by the callers.
 * MapDetails fills the identity fields first, then the tables, but those only when a printer was
 * found. Each table goes through Keep, which holds its list to a bound and counts the rest.
 */
#include "readers/net/printer_details_map.h"

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

namespace qv::net {
namespace {

const Cell* Find(const WalkResult& answer, ColumnId column, uint32_t device, uint32_t row) {
  for (const Cell& cell : answer[column])
    if (cell.index[0] == device && cell.index[1] == row) return &cell;
  return nullptr;
}

// A scalar, or a column of one row per device: the printer's row, else the
// first.
const Cell* Own(const WalkResult& answer, ColumnId column, uint32_t device) {
  for (const Cell& cell : answer[column])
    if (cell.index[0] == device) return &cell;
  // The fallback may belong to another device index; only an empty column gives null.
  return answer[column].empty() ? nullptr : &answer[column].front();
}

std::string TextOf(const Cell* cell) {
  return cell ? cell->text.substr(0, kMaxDetailsText) : std::string();
}

std::optional<int32_t> NumberOf(const Cell* cell) {
  // The range test precedes the cast, so 2147483648 becomes unset instead of wrapping negative.
  // Negative values pass through: a level of -3 stays -3.
  if (!cell || cell->number < INT32_MIN || cell->number > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(cell->number);
}

std::optional<uint32_t> TicksOf(const Cell* cell) {
  // Ticks use the whole unsigned range. NumberOf would drop an up time beyond about 248 days,
  // while this holds about 497.
  if (!cell || cell->number < 0 || cell->number > UINT32_MAX) return std::nullopt;
  return static_cast<uint32_t>(cell->number);
}

// The printer's rows of a table, in index order, from any of its columns.
std::vector<uint32_t> RowsOf(const WalkResult& answer, std::initializer_list<ColumnId> columns,
                             uint32_t device) {
  std::vector<uint32_t> rows;
  for (ColumnId column : columns)
    for (const Cell& cell : answer[column])
      if (cell.index[0] == device) rows.push_back(cell.index[1]);
  // A row shows up once for each column that has it, and unique removes only neighbours, hence the
  // sort: 1, 3 and 1, 2 become 1, 2, 3.
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  return rows;
}

// Adds the row when the list has room, else counts it left out.
template <typename Row>
void Keep(std::vector<Row>& list, size_t bound, uint32_t& leftOut, Row row) {
  if (list.size() < bound)
    list.push_back(std::move(row));
  else
    ++leftOut;
}

// Walks the reading's supplies instead of the table, so the reading must come from this same
// answer: supply.row is looked up in it again for the raw numbers.
void MapSupplies(const WalkResult& answer, const PrinterReading& reading, PrinterDetails& out) {
  const uint32_t device = reading.device;
  for (const SupplyReading& supply : reading.supplies) {
    SupplyDetails row;
    row.description = supply.description.substr(0, kMaxDetailsText);
    row.type = NumberOf(Find(answer, kColSupplyType, device, supply.row));
    row.supplyClass = NumberOf(Find(answer, kColSupplyClass, device, supply.row));
    row.unit = NumberOf(Find(answer, kColSupplyUnit, device, supply.row));
    row.level = NumberOf(Find(answer, kColSupplyLevel, device, supply.row));
    row.capacity = NumberOf(Find(answer, kColSupplyMax, device, supply.row));
    // LevelPercent also returns markers for unknown and some remaining; a value above 100 is no
    // percentage and leaves the field unset.
    if (supply.percent <= 100) row.percent = supply.percent;
    const Cell* colorant = Find(answer, kColSupplyColorant, device, supply.row);
    // The number is a row of the colorant table, with 0 naming none. Without the upper bound,
    // 4294967297 would be cast to 1 and pick another row's colour.
    if (colorant && colorant->number > 0 && colorant->number <= UINT32_MAX)
      row.colour =
          TextOf(Find(answer, kColColorantValue, device, static_cast<uint32_t>(colorant->number)));
    Keep(out.supplies, kMaxDetailsSupplies, out.suppliesLeftOut, std::move(row));
  }
}

void MapTrays(const WalkResult& answer, uint32_t device, PrinterDetails& out) {
  // A row needs just one of these columns, so a tray with only a name is listed, though
  // TrayConditions would not read it.
  for (uint32_t index : RowsOf(answer,
                               {kColInputMax, kColInputLevel, kColInputType, kColInputName,
                                kColInputStatus, kColInputMediaName},
                               device)) {
    TrayDetails row;
    row.name = TextOf(Find(answer, kColInputName, device, index));
    row.level = NumberOf(Find(answer, kColInputLevel, device, index));
    row.capacity = NumberOf(Find(answer, kColInputMax, device, index));
    row.status = NumberOf(Find(answer, kColInputStatus, device, index));
    row.mediaName = TextOf(Find(answer, kColInputMediaName, device, index));
    row.mediaFeedSize = NumberOf(Find(answer, kColInputFeedDim, device, index));
    row.mediaCrossFeedSize = NumberOf(Find(answer, kColInputXFeedDim, device, index));
    row.sizeUnit = NumberOf(Find(answer, kColInputDimUnit, device, index));
    Keep(out.inputs, kMaxDetailsInputs, out.inputsLeftOut, std::move(row));
  }
  // A bin's level is the space it has left (prtOutputRemainingCapacity).
  for (uint32_t index :
       RowsOf(answer, {kColOutputMax, kColOutputRemaining, kColOutputName, kColOutputStatus},
              device)) {
    TrayDetails row;
    row.name = TextOf(Find(answer, kColOutputName, device, index));
    // 0 of 500 is thus a full bin, where the same numbers on a tray mean empty.
    row.level = NumberOf(Find(answer, kColOutputRemaining, device, index));
    row.capacity = NumberOf(Find(answer, kColOutputMax, device, index));
    row.status = NumberOf(Find(answer, kColOutputStatus, device, index));
    Keep(out.outputs, kMaxDetailsOutputs, out.outputsLeftOut, std::move(row));
  }
}

void MapAlerts(const WalkResult& answer, uint32_t device, PrinterDetails& out) {
  // Alerts are kept by index, not by severity, when the bound is reached.
  for (uint32_t index :
       RowsOf(answer, {kColAlertSeverity, kColAlertGroup, kColAlertCode, kColAlertDescr}, device)) {
    AlertDetails row;
    row.severity = NumberOf(Find(answer, kColAlertSeverity, device, index));
    row.trainingLevel = NumberOf(Find(answer, kColAlertTraining, device, index));
    row.group = NumberOf(Find(answer, kColAlertGroup, device, index));
    row.groupIndex = NumberOf(Find(answer, kColAlertGroupIndex, device, index));
    row.code = NumberOf(Find(answer, kColAlertCode, device, index));
    row.description = TextOf(Find(answer, kColAlertDescr, device, index));
    row.time = TicksOf(Find(answer, kColAlertTime, device, index));
    Keep(out.alerts, kMaxDetailsAlerts, out.alertsLeftOut, std::move(row));
  }
}

}  // namespace

PrinterDetails MapDetails(const WalkResult& answer, const PrinterReading& reading,
                          const DetailsRead& read) {
  PrinterDetails out;
  const uint32_t device = reading.device;
  // Without a printer the device is 0, and Own could fall back to the description of some other
  // device.
  const Cell* model = reading.printerFound ? Own(answer, kColDeviceDescr, device) : nullptr;
  out.model = model && !model->text.empty() ? TextOf(model) : TextOf(Own(answer, kColSysDescr, 0));
  out.serialNumber = TextOf(Own(answer, kColSerialNumber, device));
  out.systemName = TextOf(Own(answer, kColSysName, 0));
  out.location = TextOf(Own(answer, kColSysLocation, 0));
  out.contact = TextOf(Own(answer, kColSysContact, 0));
  out.systemDescription = TextOf(Own(answer, kColSysDescr, 0));
  // The printer's own entity comes first; its parts may have none.
  for (const Cell& cell : answer[kColFirmware]) {
    if (!cell.text.empty()) {
      out.firmware = TextOf(&cell);
      break;
    }
  }
  if (const std::optional<uint32_t> up = TicksOf(Own(answer, kColUpTime, 0))) {
    // Ticks are hundredths of a second. Widening comes first because the product can exceed 32
    // bits. Read at 10000500 ms with 60000 ticks up, the start is 9400500, cut to 9400000.
    const uint64_t upMs = uint64_t{*up} * 10;
    // An up time longer than the read time would wrap the unsigned subtraction, so lastStart is
    // then left alone.
    if (upMs <= read.readTimeMs) out.lastStart = (read.readTimeMs - upMs) / 1000 * 1000;
  }
  if (reading.printerFound) {
    MapSupplies(answer, reading, out);
    MapTrays(answer, device, out);
    MapAlerts(answer, device, out);
    for (const Cell& cell : answer[kColPanelText]) {
      // Filtered here because a panel has many lines and Own returns one cell; they keep the
      // answer's order.
      if (cell.index[0] != device) continue;
      Keep(out.panelLines, kMaxDetailsPanelLines, out.panelLinesLeftOut, TextOf(&cell));
    }
    // A negative count becomes 0, while a missing one leaves pageCount untouched.
    if (const Cell* count = Own(answer, kColLifeCount, device))
      out.pageCount = static_cast<uint64_t>(std::max<int64_t>(count->number, 0));
  }
  out.readTime = read.readTimeMs;
  out.snmpVersion = read.version;
  out.partial = read.partial;
  return out;
}

}  // namespace qv::net
