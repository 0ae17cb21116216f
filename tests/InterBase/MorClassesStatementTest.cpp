// The engine command against the real engine: DDL, row counts, plans, a procedure's output
// parameters, the cursor of a SELECT and the misuse errors; the row-count answer by itself.
#include <gtest/gtest.h>

#include <cstring>

#include "ClientSession.h"
#include "ExceptionMessage.h"
#include "GDSCommandFixture.h"
#include "MorClassesSteps.h"
#include "MorConsts.h"
#include "PlStrUtils.h"

namespace {

using fenwa::test::FbMode;
using fenwa::test::fbModeName;

// ---- Without a server ----

// An isc_info_sql_records answer: the item, its length, then each count as item, 2-byte length
// and 4-byte value, and isc_info_end.
std::vector<Byte> RecordsAnswer(const std::vector<std::pair<Byte, Integer>>& counts) {
  std::vector<Byte> items;
  for (auto [item, count] : counts) {
    items.push_back(item);
    items.push_back(4);
    items.push_back(0);
    for (int i = 0; i < 4; ++i) items.push_back(static_cast<Byte>(Cardinal(count) >> (8 * i)));
  }
  std::vector<Byte> answer{isc_info_sql_records, static_cast<Byte>(items.size()), static_cast<Byte>(items.size() >> 8)};
  for (Byte b : items) answer.push_back(b);
  answer.push_back(isc_info_end);
  return answer;
}

TEST(GDSCommandRowCounts, ItemsAreFoundByTheirCodes) {
  struct Case {
    const char* name;
    std::vector<std::pair<Byte, Integer>> counts;
    TRowCounts expected;
  };
  const Case cases[] = {
      // The server's usual order: update, delete, select, insert.
      {"usual order",
       {{isc_info_req_update_count, 2}, {isc_info_req_delete_count, 1}, {isc_info_req_select_count, 7},
        {isc_info_req_insert_count, 3}},
       {7, 3, 2, 1}},
      {"another order",
       {{isc_info_req_insert_count, 5}, {isc_info_req_select_count, 0}, {isc_info_req_delete_count, 9},
        {isc_info_req_update_count, 4}},
       {0, 5, 4, 9}},
      {"insert only", {{isc_info_req_insert_count, 70000}}, {0, 70000, 0, 0}},
      {"empty", {}, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Byte> answer = RecordsAnswer(c.counts);
    // The tail of the buffer the client leaves unwritten.
    answer.resize(1024, 0xCC);
    const TRowCounts counts = ParseRowCounts(answer.data(), answer.size());
    EXPECT_EQ(counts.Selected, c.expected.Selected);
    EXPECT_EQ(counts.Inserted, c.expected.Inserted);
    EXPECT_EQ(counts.Updated, c.expected.Updated);
    EXPECT_EQ(counts.Deleted, c.expected.Deleted);
  }
}

TEST(GDSCommandRowCounts, OtherAnswersRaise) {
  std::vector<Byte> truncated{isc_info_truncated, isc_info_end};
  EXPECT_EQ(MessageOf([&] { ParseRowCounts(truncated.data(), truncated.size()); }), SSQLInfoError);
  // A length that runs past the answer is damage, never read beyond it.
  std::vector<Byte> answer = RecordsAnswer({{isc_info_req_insert_count, 1}});
  answer[1] = 200;
  EXPECT_THROW(ParseRowCounts(answer.data(), answer.size()), Exception);
  std::vector<Byte> inner = RecordsAnswer({{isc_info_req_insert_count, 1}});
  inner[4] = 40;  // the count's own length
  EXPECT_THROW(ParseRowCounts(inner.data(), inner.size()), Exception);
}

TEST(GDSCommandOffline, NameGuardsAndSettings) {
  TGDSCommand command;
  const AnsiString& name = command.GetCursorName();
  EXPECT_EQ(name.size(), 33u);
  EXPECT_EQ(name[0], 'A');
  EXPECT_EQ(name.find_first_not_of("0123456789ABCDEF", 1), std::string::npos);
  EXPECT_NE(TGDSCommand().GetCursorName(), name);

  command.SetSQL(u"SELECT 1 FROM RDB$DATABASE");
  EXPECT_EQ(MessageOf([&] { command.Prepare(); }), u"Connection is not defined");
  TGDSConnection connection;
  command.SetConnection(&connection);
  EXPECT_EQ(MessageOf([&] { command.Prepare(); }), u"Cannot perform this operation on an closed connection");
  // Nothing runs: cancelling makes no client call.
  command.BreakExec();
  EXPECT_EQ(MessageOf([&] { command.ExecuteNext(); }), u"Cursor must be opened");
  EXPECT_FALSE(command.GetExecuting());

  struct Setting {
    Integer prop;
    bool initial;
  };
  for (const Setting s : {Setting{piQueryRowsAffected, true}, Setting{piCacheBlobs, true},
                          Setting{piStreamedBlobs, false}, Setting{piCacheArrays, true},
                          Setting{piDescribeParams, false}}) {
    SCOPED_TRACE(s.prop);
    Variant value;
    EXPECT_TRUE(command.GetProp(s.prop, value));
    EXPECT_EQ(value.AsBoolean(), s.initial);
    EXPECT_TRUE(command.SetProp(s.prop, !s.initial));
    command.GetProp(s.prop, value);
    EXPECT_EQ(value.AsBoolean(), !s.initial);
  }
  // An id that is only set, read into a used value, leaves it empty.
  Variant stale = u"stale";
  EXPECT_THROW(command.GetProp(piAutoCommit, stale), EAssertionFailed);
  EXPECT_TRUE(VarIsEmpty(stale));
  EXPECT_TRUE(command.SetProp(piParsedSQLType, Integer(qtExecuteBlock)));
  EXPECT_EQ(command.GetSQLTypeEx(), 100);
  EXPECT_FALSE(command.ForceCreateSPParams());  // it describes its parameters now

  // Arrays of the zoned types too, beside the core's types.
  for (const Word type : {dtTimeTZEx, dtTimeStampTZ, dtWideMemo}) EXPECT_TRUE(command.IsAllowedArrayType(type));
  for (const Word type : {dtVariant, Word(101), Word(106)}) EXPECT_FALSE(command.IsAllowedArrayType(type));

  // The batch command runs in this command's transaction and reports to its handler.
  TGDSTransaction transaction;
  command.SetTransaction(&transaction);
  struct Handler {
    void AfterExecute(bool) {}
  } handler;
  command.SetAfterExecute(TBoolProc::Bind(&handler, &Handler::AfterExecute));
  command.CreateBatchCommand();
  TNxCommand* batch = command.GetBatchCommand();
  ASSERT_NE(batch, nullptr);
  EXPECT_EQ(batch->GetBatchOwner(), &command);
  EXPECT_EQ(batch->GetTransaction(), &transaction);
  EXPECT_TRUE(batch->GetAfterExecute() == command.GetAfterExecute());
  EXPECT_TRUE(As<TGDSCommand>(batch)->IsBatchCommand());
}

// ---- On the server ----

class GDSCommandTest : public GDSCommandFixture {
protected:
  // Runs a text on the command and commits.
  void Run(const String& sql) {
    Command.SetSQL(sql);
    Command.Execute();
    Transaction.Commit();
    Transaction.StartTransaction();
  }
  Integer Prop(Integer prop) {
    Variant value;
    Command.GetProp(prop, value);
    return value.AsInteger();
  }
};

TEST_P(GDSCommandTest, DDLAndRowCounts) {
  EXPECT_TRUE(Command.GetIsFBConnection());
  EXPECT_EQ(Command.GetIsFB4Connection(), fenwa::test::fbVersion() >= 4);
  Command.SetSQL(u"CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(20))");
  Command.Prepare();
  EXPECT_EQ(Command.GetSQLType(), isc_info_sql_stmt_ddl);
  EXPECT_EQ(Prop(piSQLType), isc_info_sql_stmt_ddl);
  Command.Execute();
  EXPECT_EQ(Command.GetCursorState(), csExecuted);
  EXPECT_EQ(Prop(piRowsAffected), 0);
  Command.Unprepare();
  EXPECT_EQ(Command.GetSQLType(), 0);
  EXPECT_EQ(Command.GetStmtHandle(), 0u);
  Transaction.Commit();
  Transaction.StartTransaction();

  struct Case {
    const char16_t* sql;
    Word type;
    Integer inserted, updated, deleted;
  };
  const Case cases[] = {
      {u"INSERT INTO T VALUES (1, 'a')", isc_info_sql_stmt_insert, 1, 0, 0},
      {u"INSERT INTO T SELECT RDB$RELATION_ID + 100, 'b' FROM RDB$RELATIONS WHERE RDB$RELATION_ID < 5",
       isc_info_sql_stmt_insert, 5, 0, 0},
      {u"UPDATE T SET NAME = 'c' WHERE ID >= 100", isc_info_sql_stmt_update, 0, 5, 0},
      {u"UPDATE T SET NAME = 'd' WHERE ID < 0", isc_info_sql_stmt_update, 0, 0, 0},
      {u"DELETE FROM T WHERE ID > 102", isc_info_sql_stmt_delete, 0, 0, 2},
      {u"UPDATE OR INSERT INTO T (ID, NAME) VALUES (1, 'e')", isc_info_sql_stmt_insert, 0, 1, 0},
      // EXECUTE BLOCK is counted; a plain EXECUTE PROCEDURE is not (ProcedureOutputParameters).
      {u"EXECUTE BLOCK AS BEGIN INSERT INTO T VALUES (7, 'f'); DELETE FROM T WHERE ID = 7; END",
       isc_info_sql_stmt_exec_procedure, 1, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(String(c.sql).ToUtf8());
    // Not prepared: the command prepares for this execution and finishes afterwards.
    Command.SetSQL(c.sql);
    Command.Execute();
    EXPECT_FALSE(Command.GetPrepared());
    EXPECT_EQ(Prop(piRowsInserted), c.inserted);
    EXPECT_EQ(Prop(piRowsUpdated), c.updated);
    EXPECT_EQ(Prop(piRowsDeleted), c.deleted);
    EXPECT_EQ(Prop(piRowsAffected), c.inserted + c.updated + c.deleted);
    // Prepared once, the type is known before the execution.
    Command.Prepare();
    EXPECT_EQ(Command.GetSQLType(), c.type);
    Command.Unprepare();
  }
  // Without the request the counts are 0.
  Command.SetProp(piQueryRowsAffected, false);
  Command.SetSQL(u"DELETE FROM T");
  Command.Execute();
  EXPECT_EQ(Prop(piRowsAffected), 0);
  EXPECT_EQ(Prop(piRowsDeleted), 0);
}

TEST_P(GDSCommandTest, Plans) {
  Run(u"CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(20))");
  Command.SetSQL(u"SELECT NAME FROM T WHERE ID = 1");
  EXPECT_EQ(Command.GetPlan(false), u"");  // not prepared
  Command.Prepare();
  EXPECT_EQ(Command.GetSQLType(), isc_info_sql_stmt_select);
  Variant plan;
  Command.GetProp(piPlan, plan);
  EXPECT_TRUE(plan.AsString().starts_with(u"PLAN (T INDEX (RDB$PRIMARY")) << plan.AsString().ToUtf8();
  Command.GetProp(piExplainPlan, plan);
  const String detailed = plan.AsString();
  EXPECT_TRUE(detailed.starts_with(u"Select Expression")) << detailed.ToUtf8();
  // Every line ends with CR LF, none with a bare LF.
  EXPECT_NE(detailed.find(u"\r\n"), String::npos);
  EXPECT_EQ(StringReplace(detailed, u"\r\n", u"", {rfReplaceAll}).find(u'\n'), String::npos);
  // An INSERT of values has no plan to ask for.
  Command.Unprepare();
  Command.SetSQL(u"INSERT INTO T VALUES (1, 'a')");
  Command.Prepare();
  EXPECT_EQ(Command.GetPlan(false), u"");
}

TEST_P(GDSCommandTest, ProcedureOutputParameters) {
  Run(u"CREATE PROCEDURE P RETURNS (A INTEGER, B VARCHAR(20), C BIGINT, D DOUBLE PRECISION, E SMALLINT) AS "
      u"BEGIN A = 42; B = 'grüße'; C = -9000000000; D = 1.5; E = NULL; END");
  Command.SetProp(piDescribeParams, true);
  Command.SetSQL(u"EXECUTE PROCEDURE P");
  Command.Prepare();
  EXPECT_EQ(Command.GetSQLType(), isc_info_sql_stmt_exec_procedure);
  TParamDescs* params = Command.GetParams();
  ASSERT_EQ(params->GetCount(), 5);
  struct Expected {
    const char16_t* name;
    Word dataType;
    Integer precision;
  };
  const Expected expected[] = {
      {u"A", dtInt32, 10}, {u"B", dtString, 0}, {u"C", dtInt64, 20}, {u"D", dtFloat, 0}, {u"E", dtInt16, 5}};
  for (Integer i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(params->GetItem(i)->GetName(), expected[i].name);
    EXPECT_EQ(params->GetItem(i)->GetParamType(), pdOutput);
    EXPECT_EQ(params->GetItem(i)->GetDataType(), expected[i].dataType);
    EXPECT_EQ(params->GetItem(i)->GetPrecision(), expected[i].precision);
  }
  EXPECT_EQ(params->GetItem(1)->GetSize(), 20 * 4);  // UTF8 without Unicode: bytes
  // Twice: the second run reads into the same slots.
  for (int run = 0; run < 2; ++run) {
    Command.Execute();
    EXPECT_EQ(params->GetItem(0)->GetValue().AsInteger(), 42);
    EXPECT_EQ(params->GetItem(1)->GetValue().AsString(), u"grüße");
    EXPECT_EQ(params->GetItem(2)->GetValue().AsInt64(), -9000000000LL);
    EXPECT_EQ(params->GetItem(3)->GetValue().AsDouble(), 1.5);
    EXPECT_FALSE(params->GetItem(0)->GetNull());
    EXPECT_TRUE(params->GetItem(4)->GetNull());
  }
  // A plain EXECUTE PROCEDURE asks no row counts.
  EXPECT_EQ(Prop(piRowsAffected), 0);
}

// The cursor of a SELECT: rows come one by one, and after the last row every call answers False
// at once.
TEST_P(GDSCommandTest, CursorRowsAndEnd) {
  Run(u"CREATE TABLE T (ID INTEGER)");
  Run(u"INSERT INTO T SELECT RDB$RELATION_ID FROM RDB$RELATIONS WHERE RDB$RELATION_ID < 3");
  Command.SetSQL(u"SELECT ID FROM T ORDER BY ID");
  Command.Prepare();
  const std::vector<Integer> rows = FetchIntegers();
  EXPECT_EQ(rows, (std::vector<Integer>{0, 1, 2}));
  EXPECT_EQ(Command.GetCursorState(), csExecuting);
  EXPECT_FALSE(Command.ExecuteNext());
  EXPECT_FALSE(Command.GetExecuting());
}

TEST_P(GDSCommandTest, MisuseAndServerErrors) {
  Run(u"CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY)");
  Command.SetSQL(u"   ");
  EXPECT_EQ(MessageOf([&] { Command.Prepare(); }), u"SQL statement cannot be empty");
  EXPECT_EQ(Command.GetStmtHandle(), 0u);

  // Starting a transaction is no statement of a command; it is refused and freed.
  Command.SetSQL(u"SET TRANSACTION");
  EXPECT_EQ(MessageOf([&] { Command.Prepare(); }), u"Unsupported SQL type");
  EXPECT_EQ(Command.GetStmtHandle(), 0u);
  EXPECT_EQ(Command.GetSQLType(), 0);

  // A statement the server refuses leaves the command finished, with the server's error.
  Command.SetSQL(u"SELECT * FROM NOWHERE");
  EXPECT_THROW(Command.Prepare(), EMorError);
  EXPECT_EQ(Command.GetCursorState(), csInactive);
  EXPECT_EQ(Command.GetStmtHandle(), 0u);

  // An execution prepared for itself alone is finished also when it fails; the handler hears
  // how each execution ended.
  struct Outcomes {
    std::vector<bool> Seen;
    void AfterExecute(bool success) { Seen.push_back(success); }
  } outcomes;
  Command.SetAfterExecute(TBoolProc::Bind(&outcomes, &Outcomes::AfterExecute));
  Command.SetSQL(u"INSERT INTO T VALUES (NULL)");
  EXPECT_THROW(Command.Execute(), EMorError);
  EXPECT_EQ(Command.GetCursorState(), csInactive);
  EXPECT_EQ(Command.GetStmtHandle(), 0u);
  EXPECT_FALSE(Command.GetExecuting());
  Command.SetSQL(u"INSERT INTO T VALUES (3)");
  Command.Execute();
  EXPECT_EQ(outcomes.Seen, (std::vector<bool>{false, true}));
  Command.SetAfterExecute(TBoolProc());

  // A failed execution of a prepared statement keeps it prepared; the next one runs.
  Command.SetSQL(u"INSERT INTO T VALUES (1)");
  Command.Prepare();
  Command.Execute();
  const EMorError duplicate = MorErrorOf([&] { Command.Execute(); });
  EXPECT_EQ(duplicate.GetErrorNumber(), isc_unique_key_violation);
  EXPECT_EQ(Command.GetCursorState(), csExecuted);
  // Fetching from a statement without rows raises and leaves it able to execute again: the
  // next execution reaches the server.
  EXPECT_EQ(MessageOf([&] { Command.ExecuteNext(); }), u"Can't execute statement that doesn't return dataset");
  EXPECT_EQ(Command.GetCursorState(), csExecuted);
  EXPECT_EQ(MorErrorOf([&] { Command.Execute(); }).GetErrorNumber(), isc_unique_key_violation);
  Command.Unprepare();
  Command.SetSQL(u"INSERT INTO T VALUES (2)");
  Command.Prepare();
  Command.Execute();
  EXPECT_EQ(Prop(piRowsInserted), 1);

  // The transaction must be there and running.
  Transaction.Commit();
  EXPECT_EQ(MessageOf([&] { Command.Prepare(); }), u"Can't perform operation on inactive transaction");
  Command.SetTransaction(nullptr);
  EXPECT_EQ(MessageOf([&] { Command.Prepare(); }), u"Transaction not assigned");
  EXPECT_EQ(Command.GetCursorState(), csInactive);  // changing the transaction finished it
}

// The connection's internal command runs a text on the connection's own transaction.
TEST_P(GDSCommandTest, ConnectionExecutesThroughItsCommand) {
  Transaction.Commit();
  TNxTransaction* internal = Connection.GetInternalTransaction();
  internal->StartTransaction();
  Connection.ExecuteSQL(u"CREATE TABLE T (ID INTEGER)");
  internal->Commit();
  internal->StartTransaction();
  Connection.ExecuteSQL(u"INSERT INTO T VALUES (1)");
  const auto rows = SelectRows(&Connection, static_cast<TGDSTransaction*>(internal),
                                            u"SELECT COUNT(*) FROM T", {});
  EXPECT_EQ(rows.at(0).at(0).AsInteger(), 1);
  // The internal record set reads in the same transaction; a query without rows gives none.
  TNxRecordSet* recordSet = Connection.OpenRecordSet(u"SELECT ID FROM T");
  ASSERT_NE(recordSet, nullptr);
  EXPECT_EQ(recordSet->GetRecordCount(), 1);
  Connection.ReleaseRecordSet(recordSet);
  EXPECT_EQ(Connection.OpenRecordSet(u"SELECT ID FROM T WHERE ID = 2"), nullptr);
  internal->Commit();
  Transaction.StartTransaction();
}

// A statement whose attachment the server ended is forgotten without an error.
TEST_P(GDSCommandTest, FreeingAfterTheAttachmentWasEnded) {
  Command.SetSQL(u"SELECT 1 FROM RDB$DATABASE");
  Command.Prepare();
  Variant id = Integer(0);
  TNxTransaction* reader = Connection.GetInternalTransaction();
  reader->StartTransaction();
  id = SelectRows(&Connection, static_cast<TGDSTransaction*>(reader),
                               u"SELECT CURRENT_CONNECTION FROM RDB$DATABASE", {})
           .at(0)
           .at(0);
  reader->Commit();
  TGDS& gds = *Connection.GetGDS();
  {
    ClientSession other(gds, scratch().connectionString(), scratch().dpb());
    other.Execute("DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID = " + id.AsString().ToUtf8());
  }
  // Freeing raises nothing (over TCP the client frees lazily; the embedded engine answers
  // "connection shutdown" at once).
  Command.Unprepare();
  EXPECT_EQ(Command.GetCursorState(), csInactive);
  EXPECT_EQ(Command.GetStmtHandle(), 0u);
  Transaction.Reset();
  Connection.Disconnect();
}

INSTANTIATE_TEST_SUITE_P(Modes, GDSCommandTest, ::testing::Values(FbMode::Remote, FbMode::Embedded), fbModeName);

}  // namespace
