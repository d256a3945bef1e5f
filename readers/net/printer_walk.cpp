/*
 * Walks the wanted MIB columns side by side, building requests and reading answers but leaving the
 * sending to its caller. NextRequest lists the cursors of the open columns and remembers which it
 * asked; Absorb deals the answer's bindings back to those columns through Take, which stores
 * cells, moves cursors and closes columns. Calls must alternate, since Absorb reads an answer by
 * the columns and counts the latest NextRequest left. The walk is over once Done finds no open
 * column.
 */
#include "readers/net/printer_walk.h"

#include <algorithm>

namespace qv::net {
namespace {

#define HR(...) Oid({1, 3, 6, 1, 2, 1, 25, __VA_ARGS__})
#define PRT(...) Oid({1, 3, 6, 1, 2, 1, 43, __VA_ARGS__})

// Indexed by ColumnId, so the order must follow that enum. Each entry gives the column's prefix,
// its value type, how many index numbers follow the prefix, the most rows taken, and whether the
// first row is enough.
const ColumnDefinition kColumns[kColumnCount] = {
    {HR(3, 2, 1, 2), ColumnType::DeviceType, 1, 16, false},
    {HR(3, 2, 1, 3), ColumnType::Text, 1, 16, false},
    {HR(3, 2, 1, 5), ColumnType::Integer, 1, 16, false},
    {HR(3, 5, 1, 1), ColumnType::Integer, 1, 1, true},
    {HR(3, 5, 1, 2), ColumnType::Text, 1, 1, true},
    {PRT(10, 2, 1, 4), ColumnType::Counter, 2, 1, true},
    {PRT(6, 1, 1, 3), ColumnType::Integer, 2, 8, false},
    {PRT(11, 1, 1, 3), ColumnType::Integer, 2, 16, false},
    {PRT(11, 1, 1, 4), ColumnType::Integer, 2, 16, false},
    {PRT(11, 1, 1, 5), ColumnType::Integer, 2, 16, false},
    {PRT(11, 1, 1, 6), ColumnType::Text, 2, 16, false},
    {PRT(11, 1, 1, 8), ColumnType::Integer, 2, 16, false},
    {PRT(11, 1, 1, 9), ColumnType::Integer, 2, 16, false},
    {PRT(12, 1, 1, 4), ColumnType::Text, 2, 16, false},
    {PRT(8, 2, 1, 9), ColumnType::Integer, 2, 8, false},
    {PRT(8, 2, 1, 10), ColumnType::Integer, 2, 8, false},
    {PRT(18, 1, 1, 2), ColumnType::Integer, 2, 16, false},
    {PRT(18, 1, 1, 4), ColumnType::Integer, 2, 16, false},
    {PRT(18, 1, 1, 5), ColumnType::Integer, 2, 16, false},
    {PRT(18, 1, 1, 7), ColumnType::Integer, 2, 16, false},
};

#undef HR
#undef PRT

// The value as the column's type, or false when it is not of that type.
bool Decode(ColumnType type, const VarBind& binding, Cell* cell) {
  switch (type) {
    case ColumnType::Integer: {
      int32_t value = 0;
      if (!ValueAsInteger32(binding, &value)) return false;
      cell->number = value;
      return true;
    }
    case ColumnType::Counter: {
      uint32_t value = 0;
      if (!ValueAsCounter32(binding, &value)) return false;
      cell->number = value;
      return true;
    }
    case ColumnType::Text: {
      std::string_view value;
      if (!ValueAsOctetString(binding, &value)) return false;
      // The number keeps the full length even when the text is cut to kMaxText.
      cell->number = static_cast<int64_t>(value.size());
      cell->text.assign(value.substr(0, kMaxText));
      return true;
    }
    case ColumnType::DeviceType: {
      Oid value;
      if (!ValueAsObjectId(binding, &value)) return false;
      // FindPrinter relies on this 1 to recognise a printer.
      cell->number = value == kDeviceTypePrinter ? 1 : 0;
      return true;
    }
  }
  return false;
}

}  // namespace

const Oid kDeviceTypePrinter{1, 3, 6, 1, 2, 1, 25, 3, 1, 5};

const ColumnDefinition& Column(ColumnId id) { return kColumns[id]; }

PrinterWalk::PrinterWalk(SnmpVersion version, WalkLimits limits)
    : m_version(version), m_limits(limits) {
  // The bare prefix sorts before all of its rows, so the first GETNEXT or GETBULK from it leads to
  // the column's first row.
  for (size_t i = 0; i < kColumnCount; ++i) m_state[i].cursor = kColumns[i].prefix;
}

bool PrinterWalk::Done() const {
  return std::all_of(std::begin(m_state), std::end(m_state),
                     [](const State& state) { return state.done; });
}

// Needs room for kColumnCount names. Returns 0 when every column is done.
size_t PrinterWalk::NextRequest(Oid* names, uint8_t* pduTag, int32_t* nonRepeaters,
                                int32_t* maxRepetitions) {
  m_askedCount = 0;
  m_askedNonRepeaters = 0;
  const bool bulk = m_version == SnmpVersion::V2c;
  // Non-repeaters first, as GETBULK wants them.
  for (int pass = 0; pass < 2; ++pass) {
    for (size_t i = 0; i < kColumnCount; ++i) {
      if (m_state[i].done || kColumns[i].firstRowOnly != (pass == 0)) continue;
      // The cap spans both passes; columns left out keep their cursors and are asked in a later
      // request.
      if (!bulk && m_askedCount == m_limits.maxNamesV1) break;
      m_asked[m_askedCount] = static_cast<ColumnId>(i);
      names[m_askedCount++] = m_state[i].cursor;
      if (pass == 0) ++m_askedNonRepeaters;
    }
  }
  *pduTag = bulk ? kTagGetBulkRequest : kTagGetNextRequest;
  *nonRepeaters = 0;
  *maxRepetitions = 0;
  if (bulk) {
    const size_t repeaters = m_askedCount - m_askedNonRepeaters;
    size_t rows = 1;
    if (repeaters > 0) {
      // As many rows as the binding budget allows, and no more than any
      // open column may still take.
      size_t wanted = 0;
      // The subtraction cannot wrap: Take closes a column when it reaches maxRows, so an open one
      // holds fewer.
      for (size_t i = m_askedNonRepeaters; i < m_askedCount; ++i) {
        const ColumnId column = m_asked[i];
        wanted = std::max(wanted, kColumns[column].maxRows - m_result.columns[column].size());
      }
      const size_t budget = m_limits.bulkVarBinds > m_askedNonRepeaters
                                ? m_limits.bulkVarBinds - m_askedNonRepeaters
                                : 1;
      // With bulkVarBinds at 100, 3 non-repeaters and 17 repeaters, the budget is 97 and 97 / 17
      // gives 5 rows. The lower bound of 1 keeps a request useful when the budget is smaller than
      // the number of repeaters.
      rows = std::clamp<size_t>(budget / repeaters, 1, std::max<size_t>(wanted, 1));
    }
    *nonRepeaters = static_cast<int32_t>(m_askedNonRepeaters);
    *maxRepetitions = static_cast<int32_t>(rows);
  }
  return m_askedCount;
}

void PrinterWalk::Take(ColumnId column, const VarBind& binding) {
  State& state = m_state[column];
  if (state.done) return;
  const ColumnDefinition& wanted = kColumns[column];
  Cell cell;
  // A name outside the prefix means the column has ended. The name must also lie beyond the
  // cursor, or an agent repeating a row would keep the walk going in circles.
  const bool inColumn = !IsException(binding) && binding.name.IsBelow(wanted.prefix) &&
                        binding.name.size() == wanted.prefix.size() + wanted.indexLength &&
                        binding.name.Compare(state.cursor) > 0;
  // A value of the wrong type closes the column as well; rows taken before it are kept.
  if (!inColumn || !Decode(wanted.type, binding, &cell)) {
    state.done = true;
    return;
  }
  for (size_t i = 0; i < wanted.indexLength; ++i)
    cell.index[i] = binding.name[wanted.prefix.size() + i];
  state.cursor = binding.name;
  m_result.columns[column].push_back(std::move(cell));
  if (wanted.firstRowOnly || m_result.columns[column].size() >= wanted.maxRows) state.done = true;
}

AbsorbResult PrinterWalk::Absorb(const SnmpResponse& response) {
  const auto& bindings = response.varBinds;
  if (response.errorStatus == kErrorTooBig) {
    // Ask for less next time; a single name that is still too big cannot
    // be read at all.
    if (m_version == SnmpVersion::V2c) {
      // At this point one row per column was asked already, so less is not possible. With 20 names
      // and a limit of 100, the limit goes to 50, 25 and 20, and the next such error fails the
      // walk.
      if (m_limits.bulkVarBinds <= m_askedCount) return AbsorbResult::Failed;
      m_limits.bulkVarBinds =
          std::max<uint32_t>(m_limits.bulkVarBinds / 2, static_cast<uint32_t>(m_askedCount));
    } else {
      // Halves what was really asked, not the old limit: 8 names become 4, then 2, then 1.
      if (m_askedCount <= 1) return AbsorbResult::Failed;
      m_limits.maxNamesV1 = static_cast<uint32_t>(m_askedCount / 2);
    }
    return AbsorbResult::Continue;
  }
  if (m_version == SnmpVersion::V1 && response.errorStatus == kErrorNoSuchName) {
    // The named object lies at the end of the MIB: that column is done.
    if (response.errorIndex < 1 || static_cast<size_t>(response.errorIndex) > m_askedCount)
      return AbsorbResult::Failed;
    // errorIndex counts from 1. The other columns keep their cursors and are asked again, as a v1
    // error carries no values for them.
    m_state[m_asked[response.errorIndex - 1]].done = true;
    return AbsorbResult::Continue;
  }
  if (response.errorStatus != kErrorNone) return AbsorbResult::Failed;

  if (m_version == SnmpVersion::V1) {
    // Bindings are matched to columns by position alone, so a different count would assign values
    // to the wrong columns.
    if (bindings.size() != m_askedCount) return AbsorbResult::Failed;
    for (size_t i = 0; i < m_askedCount; ++i) Take(m_asked[i], bindings[i]);
    return AbsorbResult::Continue;
  }
  // GETBULK: the non-repeaters, then row after row of the repeaters. An
  // agent may send fewer rows than asked (or cut the last one short); the
  // columns it did not answer are asked again.
  const size_t nonRepeaters = std::min(m_askedNonRepeaters, bindings.size());
  for (size_t i = 0; i < nonRepeaters; ++i) Take(m_asked[i], bindings[i]);
  const size_t repeaters = m_askedCount - m_askedNonRepeaters;
  if (repeaters == 0) return AbsorbResult::Continue;
  for (size_t at = m_askedNonRepeaters; at < bindings.size(); ++at) {
    // The remainder finds the column within a row: with 3 non-repeaters and 17 repeaters, binding
    // 20 gives (20 - 3) % 17 = 0, the first repeater's second row. Take ignores further rows of a
    // column that closed on the way.
    Take(m_asked[m_askedNonRepeaters + (at - m_askedNonRepeaters) % repeaters], bindings[at]);
  }
  return AbsorbResult::Continue;
}

}  // namespace qv::net
