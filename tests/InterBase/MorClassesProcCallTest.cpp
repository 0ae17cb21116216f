// Stored-procedure calls of the engine command, from the caller's parameters and from the
// database's description, on the server; and the SQL type text of declarations.
#include <gtest/gtest.h>

#include "ClientSession.h"
#include "ExceptionMessage.h"
#include "GDSCommandFixture.h"
#include "KyConsts.h"
#include "MorConsts.h"
#include "MorDataTypeMap.h"
#include "PlStrUtils.h"

namespace {

using fenwa::test::FbMode;
using fenwa::test::fbModeName;

// ---- Without a server ----

struct ParamShape {
  const char16_t* name;
  TParamDirection direction;
  bool bound;
};

void AddParams(TGDSCommand& command, std::initializer_list<ParamShape> shapes) {
  for (const ParamShape& shape : shapes) {
    TParamDesc* param = command.AddParam();
    param->SetName(shape.name);
    param->SetParamType(shape.direction);
    param->SetIsBound(shape.bound);
  }
}

TEST(GDSProcCall, UndescribedCallsTakeTheBoundInputParameters) {
  struct Case {
    const char* name;
    Integer dialect;  // 0: no connection
    bool quoteNames;
    const char16_t* procName;
    bool isQuery;
    const char16_t* call;
    const char16_t* sent;
  };
  const Case cases[] = {
      {"dialect 1", 1, false, u"  my_proc ", false, u"EXECUTE PROCEDURE MY_PROC(:A, :B, :MIXED)",
       u"EXECUTE PROCEDURE MY_PROC(?, ?, ?)"},
      {"dialect 1, selectable", 1, false, u"my_proc", true, u"SELECT * FROM MY_PROC(:A, :B, :MIXED)",
       u"SELECT * FROM MY_PROC(?, ?, ?)"},
      {"no connection", 0, false, u"pkg.my_proc", false, u"EXECUTE PROCEDURE PKG.MY_PROC(:A, :B, :MIXED)",
       u"EXECUTE PROCEDURE PKG.MY_PROC(?, ?, ?)"},
      {"dialect 3", 3, false, u"my_proc", false, u"EXECUTE PROCEDURE MY_PROC(:A, :B, :MIXED)",
       u"EXECUTE PROCEDURE MY_PROC(?, ?, ?)"},
      {"dialect 3, quoted names", 3, true, u"my_proc", false,
       u"EXECUTE PROCEDURE \"my_proc\"(:\"A\", :\"b\", :\"Mixed\")", u"EXECUTE PROCEDURE \"my_proc\"(?, ?, ?)"},
      {"dialect 3, a name needing quotes", 3, false, u"my proc", true, u"SELECT * FROM \"MY PROC\"(:A, :B, :MIXED)",
       u"SELECT * FROM \"MY PROC\"(?, ?, ?)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TGDSConnection connection;
    TGDSCommand command;
    if (c.dialect != 0) {
      connection.SetProp(piSQLDialect, c.dialect);
      command.SetConnection(&connection);
    }
    command.SetProp(piQuoteNames, c.quoteNames);
    // Outputs, unbound inputs and input/output parameters are no arguments of the call.
    AddParams(command, {{u"A", pdInput, true},
                        {u"R", pdOutput, true},
                        {u"b", pdInput, true},
                        {u"C", pdInput, false},
                        {u"IO", pdInputOutput, true},
                        {u"Mixed", pdInput, true}});
    command.CreateProcCall(c.procName, false, c.isQuery);
    EXPECT_EQ(command.GetUserSQL(), c.call);
    EXPECT_EQ(command.GetSQL(), c.sent);
    EXPECT_EQ(command.GetParsedSQLType(), qtUnknown);
    EXPECT_EQ(command.GetParams()->GetCount(), 6);  // the list is left as it is
  }

  // Without an argument the texts have no parentheses.
  TGDSCommand command;
  AddParams(command, {{u"R", pdOutput, true}, {u"C", pdInput, false}});
  command.CreateProcCall(u"my_proc", false, false);
  EXPECT_EQ(command.GetUserSQL(), u"EXECUTE PROCEDURE MY_PROC");
  EXPECT_EQ(command.GetSQL(), u"EXECUTE PROCEDURE MY_PROC");
}

// Where names cannot be quoted, a name that is no identifier never reaches the text.
TEST(GDSProcCall, NamesThatCannotBeWrittenAreRefused) {
  for (const char16_t* name : {u"P; DROP TABLE T", u"MY PROC", u"\"P\"", u"P(1)", u"1P", u"PKG.", u"--P"}) {
    SCOPED_TRACE(String(name).ToUtf8());
    TGDSCommand command;
    command.SetProp(piParsedSQLType, Integer(qtSelect));
    EXPECT_EQ(MessageOf([&] { command.CreateProcCall(name, false, false); }),
              Format(SNameNotIdentifier, {Trim(String(name))}));
    EXPECT_EQ(command.GetParsedSQLType(), qtUnknown);
    EXPECT_EQ(command.GetSQL(), u"");
  }
  TGDSCommand command;
  AddParams(command, {{u"X) ; DELETE FROM T --", pdInput, true}});
  EXPECT_THROW(command.CreateProcCall(u"P", false, false), Exception);
  // Dialect 3 quotes the same name into one identifier.
  TGDSConnection connection;
  command.SetConnection(&connection);
  command.CreateProcCall(u"P", false, false);
  EXPECT_EQ(command.GetUserSQL(), u"EXECUTE PROCEDURE P(:\"X) ; DELETE FROM T --\")");
}

TEST(GDSProcCall, DescribedCallsNeedAConnectionAndATransaction) {
  TGDSCommand command;
  AddParams(command, {{u"A", pdInput, true}});
  command.CreateProcCall(u"P", false, false);
  EXPECT_EQ(MessageOf([&] { command.CreateProcCall(u"Q", true, false); }), u"Connection is not defined");
  EXPECT_EQ(command.GetParams()->GetCount(), 0);
  EXPECT_EQ(command.GetUserSQL(), u"EXECUTE PROCEDURE P(:A)");
  EXPECT_EQ(command.GetSQL(), u"EXECUTE PROCEDURE P(?)");
  TGDSConnection connection;
  command.SetConnection(&connection);
  EXPECT_EQ(MessageOf([&] { command.CreateProcCall(u"Q", true, false); }),
            u"Cannot perform this operation on an closed connection");
  EXPECT_EQ(command.GetParsedSQLType(), qtUnknown);
}

TEST(GDSProcCall, ParameterQueryText) {
  EXPECT_EQ(ProcParamsQuery(u"O'P", false),
            u"SELECT P.RDB$PARAMETER_NAME \r\nFROM RDB$PROCEDURE_PARAMETERS P\r\n"
            u"WHERE P.RDB$PROCEDURE_NAME = 'O''P'\r\n  AND P.RDB$PARAMETER_TYPE = 0 \r\n"
            u"ORDER BY P.RDB$PARAMETER_NUMBER");
  EXPECT_EQ(ProcParamsQuery(u"PKG.P", true),
            u"SELECT P.RDB$PARAMETER_NAME \r\nFROM RDB$PROCEDURE_PARAMETERS P\r\n"
            u"WHERE CASE WHEN P.RDB$PACKAGE_NAME IS NOT NULL THEN TRIM(P.RDB$PACKAGE_NAME)||'.'||"
            u"TRIM(P.RDB$PROCEDURE_NAME) ELSE TRIM(P.RDB$PROCEDURE_NAME) END = 'PKG.P'\r\n"
            u"  AND P.RDB$PARAMETER_TYPE = 0 \r\nORDER BY P.RDB$PARAMETER_NUMBER");
}

TEST(SQLTypeText, Declarations) {
  struct Case {
    Word dataType;
    Integer length, precision, scale;
    SmallInt sqlType, subType;
    const char16_t* text;
  };
  const Case cases[] = {
      {dtBCD, 0, 18, 4, SQL_INT64, 0, u"NUMERIC(18,4)"},
      {dtFMTBCD, 0, 38, 2, SQL_INT128, 0, u"NUMERIC(38,2)"},
      {dtFMTBCD, 0, 0, 0, SQL_INT128, 0, u"INT128"},
      {dtFMTBCD, 0, 16, 0, SQL_DEC16, 0, u"DECFLOAT(16)"},
      {dtFloat, 0, 34, 0, SQL_DEC34, 0, u"DOUBLE PRECISION"},  // only text and decimals take the extended names
      {dtString, 10, 0, 0, SQL_VARYING, 0, u"VARCHAR(10)"},
      {dtWideString, 7, 0, 0, SQL_TEXT, 4, u"VARCHAR(7)"},
      {dtUnknown, 3, 0, 0, 0, 0, u"VARCHAR(3)"},
      {dtBytes, 16, 0, 0, SQL_TEXT, 1, u"CHAR(16) CHARACTER SET OCTETS"},
      {dtVarBytes, 16, 0, 0, SQL_VARYING, 1, u"VARCHAR(16) CHARACTER SET OCTETS"},
      {dtVarBytes, 16, 0, 0, SQL_VARYING, 4, u"VARCHAR(16)"},
      // The character set is the low byte of the sub type: 0x0101 is OCTETS.
      {dtBytes, 8, 0, 0, SQL_TEXT, 0x0101, u"CHAR(8) CHARACTER SET OCTETS"},
      {dtVarBytes, 0, 0, 0, 0, 0, u"BLOB"},
      {dtExtVarBytes, 5, 0, 0, SQL_BLOB, 0, u"VARCHAR(5) CHARACTER SET OCTETS"},
      {dtInt8, 0, 0, 0, 0, 0, u"SMALLINT"},
      {dtInt16, 0, 0, 0, 0, 0, u"SMALLINT"},
      {dtInt32, 0, 0, 0, 0, 0, u"INTEGER"},
      {dtUInt16, 0, 0, 0, 0, 0, u"INTEGER"},
      {dtInt64, 0, 0, 0, 0, 0, u"BIGINT"},
      {dtUInt32, 0, 0, 0, 0, 0, u"BIGINT"},
      {dtSingle, 0, 0, 0, 0, 0, u"FLOAT"},
      {dtCurrency, 0, 0, 0, 0, 0, u"DOUBLE PRECISION"},
      {dtDate, 0, 0, 0, 0, 0, u"DATE"},
      {dtTime, 0, 0, 0, 0, 0, u"TIME"},
      {dtTime, 0, 0, 0, SQL_TIME_TZ, 0, u"TIME WITH TIME ZONE"},
      {dtDateTime, 0, 0, 0, SQL_TIMESTAMP_TZ, 0, u"TIMESTAMP WITH TIME ZONE"},
      {dtSQLTimeStamp, 0, 0, 0, SQL_TIMESTAMP, 0, u"TIMESTAMP"},
      {dtBoolean, 0, 0, 0, 0, 0, u"BOOLEAN"},
      {dtBlob, 0, 0, 0, 0, 0, u"BLOB"},
      {dtWideMemo, 0, 0, 0, 0, 0, u"BLOB"},
      {dtTimeStampTZ, 0, 0, 0, SQL_TIMESTAMP_TZ_EX, 0, u"TIMESTAMP WITH TIME ZONE"},
      {dtTimeTZEx, 0, 0, 0, SQL_TIME_TZ_EX, 0, u"TIME WITH TIME ZONE"},
      {dtTimeTZEx, 0, 0, 0, 0, 0, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(String(c.text).ToUtf8());
    EXPECT_EQ(SQLTypeDeclaration(c.dataType, c.length, c.precision, c.scale, c.sqlType, c.subType), c.text);
  }
  for (const Word type : {dtUInt8, dtUInt64, dtExtended, dtSQLTimeStampOffset, dtExtBytes, dtVariant, Word(101),
                          Word(106)}) {
    SCOPED_TRACE(type);
    EXPECT_EQ(MessageOf([&] { SQLTypeDeclaration(type, 1, 0, 0, 0, 0); }), String(SUnknownDataType));
  }

  struct Int128Case {
    Word dbType;
    Integer precision;
    bool expected;
  };
  for (const Int128Case c : {Int128Case{mordtNumeric, 19, false}, Int128Case{mordtNumeric, 20, true},
                             Int128Case{mordtDecimal, 38, true}, Int128Case{mordtInt128, 0, true},
                             Int128Case{mordtFloat, 20, false}}) {
    SCOPED_TRACE(c.dbType);
    EXPECT_EQ(IsInt128DBType(c.dbType, c.precision), c.expected);
  }
}

// ---- On the server ----

class GDSProcCallTest : public GDSCommandFixture {
protected:
  void SetUp() override {
    GDSCommandFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    for (const char16_t* ddl : {
             u"CREATE PROCEDURE ADDER (A INTEGER, B VARCHAR(10)) RETURNS (S INTEGER, T VARCHAR(20)) AS "
             u"BEGIN S = A + 1; T = B || '!'; END",
             u"CREATE PROCEDURE ANSWER RETURNS (R INTEGER, W VARCHAR(5)) AS BEGIN R = 42; W = 'yes'; END",
             u"CREATE PROCEDURE COUNTER (N INTEGER) RETURNS (I INTEGER) AS "
             u"BEGIN I = 0; WHILE (I < N) DO BEGIN I = I + 1; SUSPEND; END END",
             u"CREATE PROCEDURE THREE RETURNS (I INTEGER) AS BEGIN I = 1; SUSPEND; I = 2; SUSPEND; I = 3; SUSPEND; END",
             u"CREATE PROCEDURE P (Q VARCHAR(5)) RETURNS (Z INTEGER) AS BEGIN Z = 1; END",
             u"CREATE PACKAGE PKG AS BEGIN PROCEDURE P (X INTEGER, X2 BIGINT) RETURNS (Y INTEGER); END",
             u"CREATE PACKAGE BODY PKG AS BEGIN PROCEDURE P (X INTEGER, X2 BIGINT) RETURNS (Y INTEGER) AS "
             u"BEGIN Y = X * 2; END END",
             u"CREATE PROCEDURE \"O'Mixed\" (\"lower\" INTEGER) AS BEGIN END",
         }) {
      Command.SetSQL(ddl);
      Command.Execute();
    }
    Transaction.Commit();
    Transaction.StartTransaction();
  }

  struct Expected {
    const char16_t* name;
    TParamDirection direction;
    Word dataType;
  };
  void ExpectParams(std::initializer_list<Expected> expected) {
    TParamDescs* params = Command.GetParams();
    ASSERT_EQ(params->GetCount(), static_cast<Integer>(expected.size()));
    Integer i = 0;
    for (const Expected& e : expected) {
      SCOPED_TRACE(String(e.name).ToUtf8());
      TParamDesc* param = params->GetItem(i++);
      EXPECT_EQ(param->GetName(), e.name);
      EXPECT_EQ(param->GetParamType(), e.direction);
      EXPECT_EQ(param->GetDataType(), e.dataType);
    }
  }
};

TEST_P(GDSProcCallTest, DescribedFromTheDatabase) {
  struct Case {
    const char16_t* procName;
    bool isQuery;
    const char16_t* call;
    const char16_t* sent;
    std::initializer_list<Expected> params;
  };
  const Case cases[] = {
      {u"adder", false, u"EXECUTE PROCEDURE ADDER(:A, :B)", u"EXECUTE PROCEDURE ADDER(?, ?)",
       {{u"A", pdInput, dtInt32}, {u"B", pdInput, dtString}, {u"S", pdOutput, dtInt32}, {u"T", pdOutput, dtString}}},
      {u"ANSWER", false, u"EXECUTE PROCEDURE ANSWER", u"EXECUTE PROCEDURE ANSWER",
       {{u"R", pdOutput, dtInt32}, {u"W", pdOutput, dtString}}},
      // A selectable procedure's outputs are the columns of its rows, no parameters.
      {u"counter", true, u"SELECT * FROM COUNTER(:N)", u"SELECT * FROM COUNTER(?)", {{u"N", pdInput, dtInt32}}},
      {u"THREE", true, u"SELECT * FROM THREE", u"SELECT * FROM THREE", {}},
      // The package's procedure, not the standalone one of the same name.
      {u"pkg.p", false, u"EXECUTE PROCEDURE PKG.P(:X, :X2)", u"EXECUTE PROCEDURE PKG.P(?, ?)",
       {{u"X", pdInput, dtInt32}, {u"X2", pdInput, dtInt64}, {u"Y", pdOutput, dtInt32}}},
      {u"P", false, u"EXECUTE PROCEDURE P(:Q)", u"EXECUTE PROCEDURE P(?)",
       {{u"Q", pdInput, dtString}, {u"Z", pdOutput, dtInt32}}},
      // A quoted name keeps its case and its single quote, sent doubled in the lookup; the
      // unquoted parameter name is written upper-cased, which names it ignoring case.
      {u"\"O'Mixed\"", false, u"EXECUTE PROCEDURE \"O'Mixed\"(:LOWER)", u"EXECUTE PROCEDURE \"O'Mixed\"(?)",
       {{u"lower", pdInput, dtInt32}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(String(c.procName).ToUtf8());
    AddParams(Command, {{u"OLD", pdInput, true}});
    Command.CreateProcCall(c.procName, true, c.isQuery);
    EXPECT_EQ(Command.GetUserSQL(), c.call);
    EXPECT_EQ(Command.GetSQL(), c.sent);
    EXPECT_EQ(Command.GetParsedSQLType(), qtUnknown);
    EXPECT_FALSE(Command.GetPrepared());
    ExpectParams(c.params);
    Variant describe;
    Command.GetProp(piDescribeParams, describe);
    EXPECT_FALSE(describe.AsBoolean());
  }
}

TEST_P(GDSProcCallTest, DescribedCallsRun) {
  // An executable procedure: its outputs come back in the parameters the call described.
  Command.CreateProcCall(u"ANSWER", true, false);
  Command.Execute();
  TParamDescs* params = Command.GetParams();
  EXPECT_EQ(params->GetItem(0)->GetValue().AsInteger(), 42);
  EXPECT_EQ(params->GetItem(1)->GetValue().AsString(), u"yes");

  // With inputs, set by name after the description: the standalone procedure and the package's.
  struct Run {
    const char16_t* procName;
    std::vector<std::pair<const char16_t*, Variant>> inputs;
    Integer output;
    Variant expected;
  };
  const Run runs[] = {
      {u"ADDER", {{u"A", Integer(41)}, {u"B", String(u"hi")}}, 2, Variant(Integer(42))},
      {u"ADDER", {{u"A", Integer(-1)}, {u"B", String(u"ü")}}, 3, Variant(String(u"ü!"))},
      {u"PKG.P", {{u"X", Integer(21)}, {u"X2", Int64(5)}}, 2, Variant(Integer(42))},
      {u"P", {{u"Q", String(u"x")}}, 1, Variant(Integer(1))},
  };
  for (const Run& run : runs) {
    SCOPED_TRACE(String(run.procName).ToUtf8());
    Command.CreateProcCall(run.procName, true, false);
    for (const auto& [name, value] : run.inputs) params->FindParam(name)->SetValue(value);
    Command.Execute();
    EXPECT_EQ(params->GetItem(run.output)->GetValue().AsString(), run.expected.AsString());
  }

  // A selectable one: its rows through the cursor, with and without an input.
  Command.CreateProcCall(u"THREE", true, true);
  Command.Prepare();
  EXPECT_EQ(FetchIntegers(), (std::vector<Integer>{1, 2, 3}));
  Command.Unprepare();
  Command.CreateProcCall(u"COUNTER", true, true);
  params->FindParam(u"N")->SetValue(Integer(4));
  Command.Prepare();
  EXPECT_EQ(FetchIntegers(), (std::vector<Integer>{1, 2, 3, 4}));
}

TEST_P(GDSProcCallTest, FailuresLeaveTheCommandAsItWas) {
  // A procedure the database does not know: no parameters, and its preparation fails.
  Command.SetProp(piParsedSQLType, Integer(qtSelect));
  EXPECT_EQ(MorErrorOf([&] { Command.CreateProcCall(u"NOWHERE", true, false); }).GetErrorNumber(), isc_dsql_error);
  EXPECT_EQ(Command.GetUserSQL(), u"EXECUTE PROCEDURE NOWHERE");
  EXPECT_EQ(Command.GetParsedSQLType(), qtUnknown);
  EXPECT_EQ(Command.GetCursorState(), csInactive);
  Variant describe;
  Command.GetProp(piDescribeParams, describe);
  EXPECT_FALSE(describe.AsBoolean());

  // The transaction must run.
  Transaction.Commit();
  AddParams(Command, {{u"A", pdInput, true}});
  EXPECT_EQ(MessageOf([&] { Command.CreateProcCall(u"ADDER", true, false); }),
            u"Can't perform operation on inactive transaction");
  EXPECT_EQ(Command.GetParams()->GetCount(), 0);
  EXPECT_EQ(Command.GetUserSQL(), u"EXECUTE PROCEDURE NOWHERE");
  Transaction.StartTransaction();
}

INSTANTIATE_TEST_SUITE_P(Modes, GDSProcCallTest, ::testing::Values(FbMode::Remote, FbMode::Embedded), fbModeName);

}  // namespace
