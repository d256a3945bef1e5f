#include "readers/net/printer_walk.h"

#include <algorithm>

namespace qv::net {
namespace {

#define HR(...) Oid({1, 3, 6, 1, 2, 1, 25, __VA_ARGS__})
#define PRT(...) Oid({1, 3, 6, 1, 2, 1, 43, __VA_ARGS__})
#define SYS(...) Oid({1, 3, 6, 1, 2, 1, 1, __VA_ARGS__})
#define ENT(...) Oid({1, 3, 6, 1, 2, 1, 47, __VA_ARGS__})

constexpr uint8_t kRows = kMaxTableRows;
constexpr ColumnKind kDescriptive = ColumnKind::Descriptive;
const ColumnDefinition kColumns[kColumnCount] = {
    {HR(3, 2, 1, 2), ColumnType::DeviceType, 1, kRows, false},
    {HR(3, 2, 1, 3), ColumnType::Text, 1, kRows, false},
    {HR(3, 2, 1, 5), ColumnType::Integer, 1, kRows, false},
    {HR(3, 5, 1, 1), ColumnType::Integer, 1, 1, true},
    {HR(3, 5, 1, 2), ColumnType::Text, 1, 1, true},
    {PRT(10, 2, 1, 4), ColumnType::Counter, 2, 1, true},
    {PRT(6, 1, 1, 3), ColumnType::Integer, 2, kRows, false},
    {PRT(11, 1, 1, 3), ColumnType::Integer, 2, kRows, false},
    {PRT(11, 1, 1, 4), ColumnType::Integer, 2, kRows, false},
    {PRT(11, 1, 1, 5), ColumnType::Integer, 2, kRows, false},
    {PRT(11, 1, 1, 6), ColumnType::Text, 2, kRows, false},
    {PRT(11, 1, 1, 8), ColumnType::Integer, 2, kRows, false},
    {PRT(11, 1, 1, 9), ColumnType::Integer, 2, kRows, false},
    {PRT(12, 1, 1, 4), ColumnType::Text, 2, kRows, false},
    {PRT(8, 2, 1, 9), ColumnType::Integer, 2, kRows, false},
    {PRT(8, 2, 1, 10), ColumnType::Integer, 2, kRows, false},
    {PRT(18, 1, 1, 2), ColumnType::Integer, 2, kRows, false},
    {PRT(18, 1, 1, 4), ColumnType::Integer, 2, kRows, false},
    {PRT(18, 1, 1, 5), ColumnType::Integer, 2, kRows, false},
    {PRT(18, 1, 1, 7), ColumnType::Integer, 2, kRows, false},
    {PRT(8, 2, 1, 2), ColumnType::Integer, 2, kRows, false},
    {PRT(8, 2, 1, 13), ColumnType::Text, 2, kRows, false},
    {PRT(9, 2, 1, 4), ColumnType::Integer, 2, kRows, false},
    {PRT(9, 2, 1, 5), ColumnType::Integer, 2, kRows, false},
    {PRT(18, 1, 1, 8), ColumnType::Text, 2, kRows, false},
    {SYS(3), ColumnType::TimeTicks, 1, 1, true},
    {PRT(8, 2, 1, 11), ColumnType::Integer, 2, kRows, false},
    {PRT(9, 2, 1, 6), ColumnType::Integer, 2, kRows, false},
    {PRT(18, 1, 1, 3), ColumnType::Integer, 2, kRows, false},
    {PRT(18, 1, 1, 9), ColumnType::TimeTicks, 2, kRows, false},
    {SYS(1), ColumnType::Text, 1, 1, true, kDescriptive},
    {SYS(4), ColumnType::Text, 1, 1, true, kDescriptive},
    {SYS(5), ColumnType::Text, 1, 1, true, kDescriptive},
    {SYS(6), ColumnType::Text, 1, 1, true, kDescriptive},
    {PRT(5, 1, 1, 17), ColumnType::Text, 1, 1, true, kDescriptive},
    {ENT(1, 1, 1, 1, 9), ColumnType::Text, 1, kMaxEntityRows, false, kDescriptive},
    {PRT(11, 1, 1, 7), ColumnType::Integer, 2, kRows, false, kDescriptive},
    {PRT(8, 2, 1, 3), ColumnType::Integer, 2, kRows, false, kDescriptive},
    {PRT(8, 2, 1, 4), ColumnType::Integer, 2, kRows, false, kDescriptive},
    {PRT(8, 2, 1, 5), ColumnType::Integer, 2, kRows, false, kDescriptive},
    {PRT(8, 2, 1, 12), ColumnType::Text, 2, kRows, false, kDescriptive},
    {PRT(9, 2, 1, 7), ColumnType::Text, 2, kRows, false, kDescriptive},
    {PRT(16, 5, 1, 2), ColumnType::Text, 2, kRows, false, kDescriptive},
};

#undef HR
#undef PRT
#undef SYS
#undef ENT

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
      cell->number = static_cast<int64_t>(value.size());
      cell->text.assign(value.substr(0, kMaxText));
      return true;
    }
    case ColumnType::TimeTicks: {
      uint64_t value = 0;
      if (binding.tag != kTagTimeTicks || !binding.value.ToUnsigned(0xFFFFFFFFu, &value))
        return false;
      cell->number = static_cast<int64_t>(value);
      return true;
    }
    case ColumnType::DeviceType: {
      Oid value;
      if (!ValueAsObjectId(binding, &value)) return false;
      cell->number = value == kDeviceTypePrinter ? 1 : 0;
      return true;
    }
  }
  return false;
}

}  // namespace

const Oid kDeviceTypePrinter{1, 3, 6, 1, 2, 1, 25, 3, 1, 5};

const ColumnDefinition& Column(ColumnId id) { return kColumns[id]; }

PrinterWalk::PrinterWalk(SnmpVersion version, WalkLimits limits, Columns columns)
    : m_version(version), m_limits(limits), m_columns(columns) {
  for (size_t i = 0; i < kColumnCount; ++i) {
    m_state[i].cursor = kColumns[i].prefix;
    m_state[i].done = columns == Columns::kStateOnly && kColumns[i].kind == ColumnKind::Descriptive;
  }
}

bool PrinterWalk::Done() const {
  return std::all_of(std::begin(m_state), std::end(m_state),
                     [](const State& state) { return state.done; });
}

bool PrinterWalk::Empty() const {
  return std::all_of(std::begin(m_result.columns), std::end(m_result.columns),
                     [](const std::vector<Cell>& rows) { return rows.empty(); });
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

bool PrinterWalk::Take(ColumnId column, const VarBind& binding) {
  State& state = m_state[column];
  if (state.done) return false;
  const ColumnDefinition& wanted = kColumns[column];
  // Past the column (or the MIB's end): the column is read.
  if (IsException(binding) || !binding.name.IsBelow(wanted.prefix) ||
      binding.name.size() != wanted.prefix.size() + wanted.indexLength) {
    state.done = true;
    return false;
  }
  Cell cell;
  if (!Decode(wanted.type, binding, &cell)) {
    state.done = true;
    m_partial = true;
    return false;
  }
  for (size_t i = 0; i < wanted.indexLength; ++i)
    cell.index[i] = binding.name[wanted.prefix.size() + i];
  const bool forward = binding.name.Compare(state.cursor) > 0;
  if (forward) state.cursor = binding.name;
  // By index, whatever order the agent answers in; a row again is ignored.
  std::vector<Cell>& rows = m_result.columns[column];
  const auto before = [](const Cell& a, const Cell& b) {
    return a.index[0] != b.index[0] ? a.index[0] < b.index[0] : a.index[1] < b.index[1];
  };
  const auto at = std::lower_bound(rows.begin(), rows.end(), cell, before);
  if (at == rows.end() || before(cell, *at)) rows.insert(at, std::move(cell));
  if (wanted.firstRowOnly) {
    state.done = true;
  } else if (rows.size() >= wanted.maxRows) {
    state.done = true;
    m_partial = true;  // the rows past the cap are not read
  }
  return forward;
}

bool PrinterWalk::GiveUpDescriptive() {
  bool gaveUp = false;
  for (size_t i = 0; i < kColumnCount; ++i) {
    if (kColumns[i].kind != ColumnKind::Descriptive || m_state[i].done) continue;
    m_state[i].done = true;
    gaveUp = true;
  }
  m_partial = m_partial || gaveUp;
  return gaveUp;
}

AbsorbResult PrinterWalk::Absorb(const SnmpResponse& response) {
  const auto& bindings = response.varBinds;
  if (response.errorStatus == kErrorTooBig) {
    // Ask for less next time; a single name that is still too big cannot
    // be read at all.
    if (m_version == SnmpVersion::V2c) {
      if (m_limits.bulkVarBinds <= m_askedCount) {
        // Too big even a row a column: the descriptive columns give way
        // to the state ones, and the walk says it lost them.
        if (!GiveUpDescriptive()) return AbsorbResult::Failed;
        return AbsorbResult::Continue;
      }
      m_limits.bulkVarBinds =
          std::max<uint32_t>(m_limits.bulkVarBinds / 2, static_cast<uint32_t>(m_askedCount));
    } else {
      if (m_askedCount <= 1) return AbsorbResult::Failed;
      m_limits.maxNamesV1 = static_cast<uint32_t>(m_askedCount / 2);
    }
    return AbsorbResult::Continue;
  }
  if (response.errorStatus != kErrorNone) {
    // An error names the column it is about: that column ends, the others
    // go on. On v1, noSuchName is the end of the MIB past that column.
    if (response.errorIndex < 1 || static_cast<size_t>(response.errorIndex) > m_askedCount)
      return AbsorbResult::Failed;
    m_state[m_asked[response.errorIndex - 1]].done = true;
    if (!(m_version == SnmpVersion::V1 && response.errorStatus == kErrorNoSuchName))
      m_partial = true;
    return AbsorbResult::Continue;
  }
  if (m_version == SnmpVersion::V1 && bindings.size() != m_askedCount) return AbsorbResult::Failed;

  // GETBULK: the non-repeaters, then row after row of the repeaters (v1:
  // one row of every column asked). An agent may send fewer rows than asked
  // (or cut the last one short); the columns it did not answer are asked
  // again. A column that an answer gives rows but none past those it had
  // would be asked the same again: it ends there.
  bool answered[kColumnCount] = {}, forward[kColumnCount] = {};
  const size_t nonRepeaters = std::min(m_askedNonRepeaters, bindings.size());
  const size_t repeaters = m_askedCount - m_askedNonRepeaters;
  for (size_t at = 0; at < bindings.size(); ++at) {
    ColumnId column;
    if (at < nonRepeaters) {
      column = m_asked[at];
    } else if (repeaters == 0) {
      break;
    } else {
      column = m_asked[m_askedNonRepeaters + (at - m_askedNonRepeaters) % repeaters];
    }
    const bool open = !m_state[column].done;
    if (Take(column, bindings[at])) forward[column] = true;
    if (open) answered[column] = true;
  }
  for (size_t i = 0; i < kColumnCount; ++i) {
    if (answered[i] && !forward[i] && !m_state[i].done) {
      m_state[i].done = true;
      m_partial = true;
    }
  }
  return AbsorbResult::Continue;
}

}  // namespace qv::net
