// The walk of the printer's columns against a fake agent, request by
// request: round trips, broken values, row caps, agents that go backwards.
#include "readers/net/printer_walk.h"

#include <gtest/gtest.h>

#include <vector>

#include "readers/net/snmp_message.h"
#include "tests/readers/net/fake_agent.h"

namespace qv::net {
namespace {

using namespace qv::net::testing;

// Runs a walk straight against an agent, request by request.
size_t WalkAgainst(FakeAgent& agent, PrinterWalk& walk, size_t maxRounds = 100) {
  // Returns the number of requests sent. The cap ends the loop even when the walk has not
  // finished, so a caller that needs a finished walk checks Done() itself.
  size_t rounds = 0;
  int32_t id = 100;
  while (!walk.Done() && rounds < maxRounds) {
    Oid names[PrinterWalk::kMaxRequestNames];
    SnmpRequest request;
    request.version = walk.version();
    request.community = agent.community;
    request.names = names;
    request.nameCount =
        walk.NextRequest(names, &request.pduTag, &request.nonRepeaters, &request.maxRepetitions);
    request.requestId = ++id;
    uint8_t buffer[2048];
    const size_t size = EncodeRequest(request, buffer, sizeof buffer);
    EXPECT_GT(size, 0u);
    const std::vector<uint8_t> answer = agent.Answer(buffer, size);
    SnmpResponse response;
    EXPECT_TRUE(DecodeResponse(answer.data(), answer.size(), &response));
    ++rounds;
    if (walk.Absorb(response) == AbsorbResult::Failed) break;
  }
  return rounds;
}

// Takes the number field of every cell in the order held, whatever the column's kind, so comparing
// two results this way also compares how many cells a column has.
std::vector<int64_t> Numbers(const WalkResult& result, ColumnId column) {
  std::vector<int64_t> numbers;
  for (const Cell& cell : result[column]) numbers.push_back(cell.number);
  return numbers;
}

// The state columns, read every pass, in two round trips; with the
// descriptive ones, read every ten minutes, in one more.
TEST(PrinterWalkTest, TypicalPrinterInTwoRoundTripsOnV2cAndTheSameOnV1) {
  FakeAgent agent;
  LoadTypicalPrinter(agent);
  PrinterWalk all(SnmpVersion::V2c);
  // An upper bound: fewer round trips pass as well. Leaving out the Columns argument asks for the
  // descriptive columns too, hence one trip more than the state-only walk below is allowed.
  EXPECT_LE(WalkAgainst(agent, all), 3u);
  EXPECT_TRUE(all.AskedDescriptive());
  EXPECT_EQ(all.result()[kColSysName].size(), 1u);
  EXPECT_EQ(all.result()[kColPanelText].size(), 2u);
  EXPECT_EQ(all.result()[kColFirmware].size(), 1u);
  EXPECT_EQ(Numbers(all.result(), kColUpTime), (std::vector<int64_t>{360000}));
  PrinterWalk v2c(SnmpVersion::V2c, {}, PrinterWalk::Columns::kStateOnly);
  EXPECT_LE(WalkAgainst(agent, v2c), 2u);
  EXPECT_FALSE(v2c.AskedDescriptive());
  EXPECT_EQ(Numbers(v2c.result(), kColUpTime), (std::vector<int64_t>{360000}));
  // Goes by each column's kind and not by a list of names, so a descriptive column added later is
  // covered without a change here.
  for (size_t column = 0; column < kColumnCount; ++column) {
    if (Column(static_cast<ColumnId>(column)).kind == ColumnKind::Descriptive) {
      EXPECT_TRUE(v2c.result().columns[column].empty()) << column << " not asked";
    }
  }
  EXPECT_TRUE(v2c.Done());
  EXPECT_EQ(Numbers(v2c.result(), kColSupplyLevel),
            (std::vector<int64_t>{800, 500, 250, 1000, 90, 25000}));
  EXPECT_EQ(Numbers(v2c.result(), kColDeviceType), (std::vector<int64_t>{1, 0}));
  EXPECT_EQ(Numbers(v2c.result(), kColLifeCount), (std::vector<int64_t>{12345}));
  EXPECT_TRUE(v2c.result()[kColAlertCode].empty());
  EXPECT_EQ(v2c.result()[kColColorantValue].size(), 4u);

  PrinterWalk v1(SnmpVersion::V1);
  // SNMPv1 has no GETBULK, so more round trips are expected and no bound is set on them; what must
  // agree is the result, column by column.
  WalkAgainst(agent, v1);
  ASSERT_TRUE(v1.Done());
  for (size_t column = 0; column < kColumnCount; ++column) {
    const auto id = static_cast<ColumnId>(column);
    EXPECT_EQ(Numbers(v1.result(), id), Numbers(all.result(), id)) << column;
  }
}

TEST(PrinterWalkTest, ABrokenValueEndsOnlyItsOwnColumn) {
  FakeAgent agent;
  LoadTypicalPrinter(agent);
  // Five content bytes make 0x0100000000, or 4294967296, one more than a Counter32 can hold. The
  // explicit length of 5 keeps the zero bytes, at which a plain C string would end.
  agent.Set(Supply(9, 1, 3), {kTagCounter32, std::string("\x01\x00\x00\x00\x00", 5)});
  PrinterWalk walk(SnmpVersion::V2c);
  WalkAgainst(agent, walk);
  ASSERT_TRUE(walk.Done());
  // Row 3 carries the broken value, so rows 1 and 2 stay and the sound rows 4 to 6 are given up
  // with it. The capacities in the same table still come in full.
  EXPECT_EQ(Numbers(walk.result(), kColSupplyLevel), (std::vector<int64_t>{800, 500}));
  EXPECT_EQ(walk.result()[kColSupplyMax].size(), 6u);
}

TEST(PrinterWalkTest, RowsAreCappedAndBigAnswersAskedForInSmallerSteps) {
  FakeAgent agent;
  LoadTypicalPrinter(agent);
  // Adds 74 rows, up to row 80, so that the type column can reach its cap and a bulk answer can
  // outgrow the 900 bytes set below.
  for (uint32_t row = 7; row <= 80; ++row) {
    agent.Set(Supply(5, 1, row), Integer(3));
    agent.Set(Supply(9, 1, row), Integer(10));
  }
  agent.maxAnswerBytes = 900;  // refuses bigger answers with tooBig
  PrinterWalk walk(SnmpVersion::V2c);
  const size_t rounds = WalkAgainst(agent, walk);
  ASSERT_TRUE(walk.Done()) << rounds;
  EXPECT_EQ(walk.result()[kColSupplyType].size(), Column(kColSupplyType).maxRows);
  EXPECT_EQ(walk.result()[kColInputMax].size(), 2u);
}

TEST(PrinterWalkTest, AnAgentThatBringsNothingNewEndsTheColumn) {
  // A GETBULK answer whose second row repeats the first: the repeat is
  // ignored, and the same answer again, with no row past those read, ends
  // the column: the walk must not loop on it.
  FakeAgent agent;
  agent.Set(HrPrinter(1, 1), Integer(3));
  PrinterWalk walk(SnmpVersion::V2c);
  Oid names[PrinterWalk::kMaxRequestNames];
  uint8_t tag = 0;
  int32_t nonRepeaters = 0, repetitions = 0;
  const size_t count = walk.NextRequest(names, &tag, &nonRepeaters, &repetitions);
  // At least one repeating name is needed: without it the answer built below would have no second
  // row.
  ASSERT_GT(count, static_cast<size_t>(nonRepeaters));
  // Answer every name with hrDeviceType.1 = printer, twice over.
  SnmpResponse response;
  const uint8_t typeContents[] = {0x2B, 0x06, 0x01, 0x02, 0x01, 0x19, 0x03, 0x01, 0x05};
  VarBind binding;
  binding.name = HrDevice(2, 1);
  binding.tag = kTagObjectId;
  binding.value = BerReader(typeContents, sizeof typeContents);
  // One binding for each name, then one more for each repeating name, as a GETBULK with two
  // repetitions gives: 10 names with 2 non-repeaters would make 10 + 8 = 18 bindings, all of the
  // same object.
  for (size_t i = 0; i < count + (count - nonRepeaters); ++i) response.varBinds.push_back(binding);
  ASSERT_EQ(walk.Absorb(response), AbsorbResult::Continue);
  EXPECT_EQ(walk.result()[kColDeviceType].size(), 1u);
  EXPECT_FALSE(walk.Partial());
  ASSERT_FALSE(walk.Done()) << "hrDeviceType.1 was new: its column goes on";
  walk.NextRequest(names, &tag, &nonRepeaters, &repetitions);
  // Leaves one binding, the object already read, so this answer has no row past the last.
  response.varBinds.resize(1);
  ASSERT_EQ(walk.Absorb(response), AbsorbResult::Continue);
  EXPECT_EQ(walk.result()[kColDeviceType].size(), 1u);
  EXPECT_TRUE(walk.Done()) << "every other column ended at a name outside it";
  EXPECT_TRUE(walk.Partial()) << "an agent that stalls may have held back rows";
}

}  // namespace
}  // namespace qv::net
