#pragma once
// What the network reader asks a printer, and the walk that asks it: the
// columns of the Host Resources and Printer MIB tables it reads, walked
// together (GETBULK with every open column repeated on v2c, GETNEXT on v1).
// Rows are placed by their index, whatever order they come in; a row that
// comes again is ignored. Each column's walk ends at the end of its column,
// at the first value that does not fit its type, at an answer that brings it
// no row past those it has, at an error the device names it in, or at its
// row cap; the reader ends the whole walk at its round-trip and time caps.
// A walk that lost rows to any of these but the end of a column says so
// (Partial).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "readers/net/ber.h"
#include "readers/net/snmp_message.h"

namespace qv::net {

enum ColumnId : uint8_t {
  kColDeviceType,       // hrDeviceType
  kColDeviceDescr,      // hrDeviceDescr
  kColDeviceStatus,     // hrDeviceStatus
  kColPrinterStatus,    // hrPrinterStatus
  kColErrorState,       // hrPrinterDetectedErrorState
  kColLifeCount,        // prtMarkerLifeCount
  kColCoverStatus,      // prtCoverStatus
  kColSupplyColorant,   // prtMarkerSuppliesColorantIndex
  kColSupplyClass,      // prtMarkerSuppliesClass
  kColSupplyType,       // prtMarkerSuppliesType
  kColSupplyDescr,      // prtMarkerSuppliesDescription
  kColSupplyMax,        // prtMarkerSuppliesMaxCapacity
  kColSupplyLevel,      // prtMarkerSuppliesLevel
  kColColorantValue,    // prtMarkerColorantValue
  kColInputMax,         // prtInputMaxCapacity
  kColInputLevel,       // prtInputCurrentLevel
  kColAlertSeverity,    // prtAlertSeverityLevel
  kColAlertGroup,       // prtAlertGroup
  kColAlertGroupIndex,  // prtAlertGroupIndex
  kColAlertCode,        // prtAlertCode
  kColInputType,        // prtInputType
  kColInputName,        // prtInputName
  kColOutputMax,        // prtOutputMaxCapacity
  kColOutputRemaining,  // prtOutputRemainingCapacity
  kColAlertDescr,       // prtAlertDescription
  kColUpTime,           // sysUpTime
  kColInputStatus,      // prtInputStatus
  kColOutputStatus,     // prtOutputStatus
  kColAlertTraining,    // prtAlertTrainingLevel
  kColAlertTime,        // prtAlertTime
  // What describes the printer and seldom changes (Descriptive below).
  kColSysDescr,        // sysDescr
  kColSysContact,      // sysContact
  kColSysName,         // sysName
  kColSysLocation,     // sysLocation
  kColSerialNumber,    // prtGeneralSerialNumber
  kColFirmware,        // entPhysicalFirmwareRev
  kColSupplyUnit,      // prtMarkerSuppliesSupplyUnit
  kColInputDimUnit,    // prtInputDimUnit
  kColInputFeedDim,    // prtInputMediaDimFeedDirDeclared
  kColInputXFeedDim,   // prtInputMediaDimXFeedDirDeclared
  kColInputMediaName,  // prtInputMediaName
  kColOutputName,      // prtOutputName
  kColPanelText,       // prtConsoleDisplayBufferText
  kColumnCount
};

enum class ColumnType : uint8_t {
  Integer,     // INTEGER (Integer32)
  Counter,     // Counter32
  Text,        // OCTET STRING
  DeviceType,  // OBJECT IDENTIFIER, kept as 1 for hrDevicePrinter, else 0
  TimeTicks,   // TimeTicks, in hundredths of a second
};

// State columns are read on every pass; descriptive ones (identity, names,
// media, the front panel, firmware) only when the reader asks for them.
enum class ColumnKind : uint8_t { State, Descriptive };

struct ColumnDefinition {
  Oid prefix;
  ColumnType type;
  uint8_t indexLength;  // hrDeviceIndex (1), or hrDeviceIndex and the row's own (2)
  uint8_t maxRows;
  bool firstRowOnly;  // a GETBULK non-repeater: the first row is all that is read
  ColumnKind kind = ColumnKind::State;
};

const ColumnDefinition& Column(ColumnId id);

// hrDevicePrinter, the device type of a printer.
extern const Oid kDeviceTypePrinter;

// One row of a column.
struct Cell {
  uint32_t index[2] = {};
  int64_t number = 0;  // Integer, Counter, DeviceType; for Text the length received
  std::string text;    // Text, cut to kMaxText bytes
};

// The longest text the Printer MIB gives (its descriptions and names run
// to 255 octets), and the rows of one table kept at most.
inline constexpr size_t kMaxText = 255;
inline constexpr uint8_t kMaxTableRows = 64;
// ENTITY-MIB rows read for the firmware: the printer's own entity comes
// first, the rest are its parts.
inline constexpr uint8_t kMaxEntityRows = 8;

// What a device answered, column by column, in the order of their indexes.
struct WalkResult {
  std::vector<Cell> columns[kColumnCount];
  const std::vector<Cell>& operator[](ColumnId id) const { return columns[id]; }
};

struct WalkLimits {
  uint32_t bulkVarBinds = 64;  // bindings a GETBULK asks for at most
  uint32_t maxNamesV1 = 24;    // names in one v1 GETNEXT at most
};

enum class AbsorbResult { Continue, Failed };

class PrinterWalk {
 public:
  // With kStateOnly the descriptive columns are not asked.
  enum class Columns : uint8_t { kAll, kStateOnly };
  explicit PrinterWalk(SnmpVersion version, WalkLimits limits = {},
                       Columns columns = Columns::kAll);

  bool Done() const;
  SnmpVersion version() const { return m_version; }

  // The next request's PDU tag and names (at most kMaxRequestNames), and on
  // v2c its non-repeaters and repetitions. Only while !Done().
  static constexpr size_t kMaxRequestNames = kColumnCount;
  size_t NextRequest(Oid* names, uint8_t* pduTag, int32_t* nonRepeaters, int32_t* maxRepetitions);
  // Takes the answer to the last request. Failed when the device reports
  // an error the walk cannot work around; what was taken before stays.
  AbsorbResult Absorb(const SnmpResponse& response);

  // The walk is ended before its columns were: what was read is kept.
  void Cut() { m_partial = m_partial || !Done(); }
  // Rows were lost: a column cut by an error, a broken value, a stalled
  // agent, its row cap, or the walk cut before its end.
  bool Partial() const { return m_partial; }
  // True when no column has taken a row.
  bool Empty() const;
  // True when the descriptive columns were asked.
  bool AskedDescriptive() const { return m_columns == Columns::kAll; }

  const WalkResult& result() const { return m_result; }

 private:
  // Places one binding of a column; true when it goes past the column's
  // cursor.
  bool Take(ColumnId column, const VarBind& binding);
  // Ends the descriptive columns still open; false when none was.
  bool GiveUpDescriptive();
  struct State {
    Oid cursor;  // the highest name taken
    bool done = false;
  };
  bool m_partial = false;
  SnmpVersion m_version;
  WalkLimits m_limits;
  Columns m_columns;
  State m_state[kColumnCount];
  WalkResult m_result;
  // The last request: its columns in order, and how many were non-repeaters.
  ColumnId m_asked[kColumnCount] = {};
  size_t m_askedCount = 0;
  size_t m_askedNonRepeaters = 0;
};

}  // namespace qv::net
