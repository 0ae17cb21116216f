// Parameters typed from the server's description of a procedure's outputs, under the decimal
// and Unicode settings, and output values read back (trimmed text, scaled decimals, nulls).
#include <gtest/gtest.h>

#include <cstring>

#include "ClientSession.h"
#include "GDSConnectionSetup.h"
#include "PlBcd.h"

namespace {

using fenwa::test::FbDatabaseTest;
using fenwa::test::FbMode;
using fenwa::test::fbModeName;

constexpr const char16_t* kProcedure =
    u"CREATE PROCEDURE Q RETURNS (N92 NUMERIC(9,2), N156 NUMERIC(15,6), S SMALLINT, B BIGINT, "
    u"G CHAR(16) CHARACTER SET OCTETS, V VARCHAR(10) CHARACTER SET UTF8, M BLOB SUB_TYPE TEXT, "
    u"F CHAR(5) CHARACTER SET UTF8, D NUMERIC(18,2), Z INTEGER) AS "
    u"BEGIN N92 = 1.25; N156 = 1.5; S = 7; B = 8; F = 'ab'; V = 'äö'; D = 123.45; Z = NULL; END";
enum { N92, N156, S, B, G, V, M, F, D, Z, kColumns };

// A connection, its transaction and the described call of the procedure. The GUID column's
// parameter is typed as a GUID beforehand.
struct DescribedCall {
  DescribedCall(const fenwa::test::FbScratchDatabase& db, bool unicode, bool connectionBcd, bool commandBcd,
                bool fmtBcd, bool memos = false) {
    SetUpConnection(Connection, db);
    Connection.SetProp(piUseUnicode, unicode);
    Connection.SetProp(piEnableMemos, memos);
    Connection.SetProp(piEnableBCD, connectionBcd);
    Connection.SetProp(piEnableFMTBCD, fmtBcd);
    Connection.Connect(String());
    Transaction.AddConnection(&Connection);
    Transaction.StartTransaction();
    Command.SetConnection(&Connection);
    Command.SetTransaction(&Transaction);
    Command.SetProp(piEnableBCD, commandBcd);
    Command.SetSQL(u"EXECUTE PROCEDURE Q");
    for (int i = 0; i <= G; ++i) Command.AddParam()->SetParamType(pdOutput);
    Command.GetParams()->GetItem(G)->SetDataType(dtGuid);
    Command.SetProp(piDescribeParams, true);
    Command.Prepare();
  }
  ~DescribedCall() {
    Command.Close();
    Transaction.Rollback();
    Connection.Disconnect();
  }
  TParamDesc* Param(int i) { return Command.GetParams()->GetItem(i); }

  TGDSConnection Connection;
  TGDSTransaction Transaction;
  TGDSCommand Command;
};

class GDSCommandDescribeTest : public FbDatabaseTest {
protected:
  void SetUp() override {
    FbDatabaseTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    TGDSConnection connection;
    SetUpConnection(connection, scratch());
    connection.Connect(String());
    TGDSTransaction transaction;
    transaction.AddConnection(&connection);
    transaction.StartTransaction();
    transaction.ExecuteImmediate(kProcedure);
    transaction.Commit();
    connection.Disconnect();
  }
};

TEST_P(GDSCommandDescribeTest, DecimalsFollowTheBcdSettings) {
  struct Case {
    const char* name;
    bool connectionBcd, commandBcd, fmtBcd;
    Word n92, n156, d;
  };
  const Case cases[] = {
      {"no decimal option", false, false, false, dtFloat, dtFloat, dtFloat},
      {"BCD on the connection", true, false, false, dtBCD, dtFloat, dtBCD},
      {"BCD on the command", false, true, false, dtBCD, dtFloat, dtBCD},
      {"FMT BCD", false, false, true, dtFMTBCD, dtFMTBCD, dtFMTBCD},
      {"both", true, false, true, dtBCD, dtFMTBCD, dtBCD},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DescribedCall call(scratch(), false, c.connectionBcd, c.commandBcd, c.fmtBcd);
    ASSERT_EQ(call.Command.GetParams()->GetCount(), kColumns);
    EXPECT_EQ(call.Param(N92)->GetDataType(), c.n92);
    EXPECT_EQ(call.Param(N92)->GetPrecision(), 10);
    EXPECT_EQ(call.Param(N92)->GetScale(), 2);
    EXPECT_EQ(call.Param(N156)->GetDataType(), c.n156);
    EXPECT_EQ(call.Param(N156)->GetScale(), 6);
    EXPECT_EQ(call.Param(D)->GetDataType(), c.d);
    EXPECT_EQ(call.Param(D)->GetPrecision(), 20);
    if (c.d == dtFMTBCD) {
      // A scaled BIGINT read as FMT BCD keeps its scale: 12345 at scale 2 is 123.45.
      call.Command.Execute();
      EXPECT_DOUBLE_EQ(call.Param(D)->GetValue().AsDouble(), 123.45);
    }
  }
}

TEST_P(GDSCommandDescribeTest, TypesAndSizesOfTheOtherColumns) {
  struct Case {
    bool unicode, memos;
    Word textBlob;
  };
  // The database's character set is NONE: text blobs are wide memos on a Unicode connection.
  for (const Case c : {Case{false, false, dtBlob}, Case{true, false, dtBlob}, Case{false, true, dtMemo},
                       Case{true, true, dtWideMemo}}) {
    SCOPED_TRACE(std::string(c.unicode ? "Unicode" : "8-bit") + (c.memos ? ", memos" : ""));
    const bool unicode = c.unicode;
    DescribedCall call(scratch(), c.unicode, false, false, false, c.memos);
    ASSERT_EQ(call.Command.GetParams()->GetCount(), kColumns);
    EXPECT_EQ(call.Param(S)->GetDataType(), dtInt16);
    EXPECT_EQ(call.Param(S)->GetPrecision(), 5);
    EXPECT_EQ(call.Param(B)->GetDataType(), dtInt64);
    EXPECT_EQ(call.Param(B)->GetPrecision(), 20);
    // The GUID's parameter keeps its type as sub type over the bytes.
    EXPECT_EQ(call.Param(G)->GetDataType(), dtBytes);
    EXPECT_EQ(call.Param(G)->GetSubDataType(), dtGuid);
    EXPECT_EQ(call.Param(G)->GetSize(), 16);
    call.Command.Unprepare();
    call.Command.Prepare();
    EXPECT_EQ(call.Param(G)->GetDataType(), dtBytes);
    EXPECT_EQ(call.Param(G)->GetSubDataType(), dtGuid);
    EXPECT_EQ(call.Param(M)->GetDataType(), c.textBlob);
    EXPECT_EQ(call.Param(Z)->GetDataType(), dtInt32);
    EXPECT_EQ(call.Param(Z)->GetName(), u"Z");
    if (unicode) {
      // Characters, and the entry asks for four bytes each.
      EXPECT_EQ(call.Param(V)->GetDataType(), dtWideString);
      EXPECT_EQ(call.Param(V)->GetSize(), 10);
      EXPECT_EQ(call.Command.GetOutXSQLDA()->GetSQLVars(V)->GetSqlLen(), 40);
      EXPECT_EQ(call.Param(F)->GetDataType(), dtReserved6);
      EXPECT_EQ(call.Param(F)->GetSize(), 5);
    } else {
      EXPECT_EQ(call.Param(V)->GetDataType(), dtString);
      EXPECT_EQ(call.Param(V)->GetSize(), 40);
      EXPECT_EQ(call.Param(F)->GetDataType(), dtReserved5);
      EXPECT_EQ(call.Param(F)->GetSize(), 20);
    }
  }
}

TEST_P(GDSCommandDescribeTest, OutputTextIsTrimmedOnRequestAndNullsAreMarked) {
  DescribedCall call(scratch(), true, false, false, false);
  ASSERT_EQ(call.Command.GetParams()->GetCount(), kColumns);
  call.Command.Execute();
  // Fixed-length text comes padded to its length in characters, whatever bytes the server sent.
  EXPECT_EQ(call.Param(F)->GetValue().AsString(), u"ab   ");
  EXPECT_EQ(call.Param(V)->GetValue().AsString(), u"äö");
  EXPECT_TRUE(call.Param(Z)->GetNull());
  EXPECT_FALSE(call.Param(S)->GetNull());
  EXPECT_EQ(call.Param(S)->GetValue().AsInteger(), 7);
  call.Command.SetTrimFixedChar(true);
  call.Command.Execute();
  EXPECT_EQ(call.Param(F)->GetValue().AsString(), u"ab");

  // A length word larger than the slot is held to the slot: nothing past it is read (each byte
  // decodes to one UTF-16 unit at most).
  auto* varying = As<TMorParamDesc>(call.Param(V));
  const Word huge = 0xFFFF;
  std::memcpy(varying->GetInternalValuePtr(0), &huge, sizeof huge);
  call.Command.ReadOutParams();
  EXPECT_LE(varying->GetValue().AsString().size(), std::size_t(varying->GetBindBufferSize() - 2));
}

INSTANTIATE_TEST_SUITE_P(Modes, GDSCommandDescribeTest, ::testing::Values(FbMode::Remote, FbMode::Embedded),
                         fbModeName);

}  // namespace
