// The engine command: parameter markers, statement classes, property ids and batches.
#include <gtest/gtest.h>

#include "EngineTestSupport.h"

#include <algorithm>
#include "PlNumText.h"
#include "ScriptedEngine.h"

namespace {

// Gives a test its own scripted server, an open connection and a command made by that connection.
// Server is declared before Conn because Conn is built on its address and must be destroyed first.
struct TCommandFixture : ::testing::Test {
  TScriptedServer Server;
  TScriptedConnection Conn{&Server};
  // Owned by the fixture and deleted in the destructor body, which runs before Conn and Server are
  // destroyed.
  TScriptedCommand* Cmd;
  TCommandFixture() {
    Conn.SetConnected(true);
    // Drops what connecting logged, so a test can compare the whole log with what its own calls
    // produce.
    Server.Log.clear();
    Cmd = static_cast<TScriptedCommand*>(Conn.CreateCommand());
  }
  ~TCommandFixture() override { delete Cmd; }
  // Lists the descriptors' names in order with repeats kept, so a name used by two markers appears
  // twice.
  std::vector<String> Names() const {
    std::vector<String> names;
    for (Integer i = 0; i < Cmd->GetParams()->GetCount(); ++i) names.push_back(Cmd->GetParams()->GetItem(i)->GetName());
    return names;
  }
};

using NxAccessCommand = TCommandFixture;

// Runs each text through SetSQL and checks the text sent, the descriptors, the statement class and
// the marker positions together, since one parse produces them.
TEST_F(NxAccessCommand, ParseSQLMarkersAndClasses) {
  struct TCase {
    const char16_t* SQL;
    // A marker becomes "?". A colon stays as it is inside a quoted string or a comment, in "::"
    // and ":=", before a space and at the end of the text.
    const char16_t* Sent;
    // Names keep their case and lose their quotes, and they may be digits or reserved words. Using
    // :A twice gives two entries, not one shared descriptor.
    std::vector<String> Params;
    // The class is worked out during the parse, which the first case skips because its text has no
    // colon: it stays qtUnparsed. A colon that turns out to be no marker, as in "SELECT : x", is
    // enough to get qtSelect.
    TParsedSQLType Type;
  };
  for (const TCase& c : std::vector<TCase>{
           {u"SELECT * FROM T", u"SELECT * FROM T", {}, qtUnparsed},
           {u"SELECT * FROM T WHERE A = :A AND B = :A", u"SELECT * FROM T WHERE A = ? AND B = ?", {u"A", u"A"}, qtSelect},
           {u"SELECT * FROM T WHERE A = :\"Name\"", u"SELECT * FROM T WHERE A = ?", {u"Name"}, qtSelect},
           {u"SELECT * FROM T WHERE A = ':x' AND B=:b", u"SELECT * FROM T WHERE A = ':x' AND B=?", {u"b"}, qtSelect},
           {u"SELECT :1x FROM T", u"SELECT ? FROM T", {u"1x"}, qtSelect},
           {u"SELECT :1 FROM T", u"SELECT ? FROM T", {u"1"}, qtSelect},
           {u"SELECT : x FROM T", u"SELECT : x FROM T", {}, qtSelect},
           {u"a := 1", u"a := 1", {}, qtUnknown},
           {u"SELECT :@p, :select FROM T", u"SELECT ?, ? FROM T", {u"@p", u"select"}, qtSelect},
           {u"SELECT /* :c */ A FROM T WHERE A=:a", u"SELECT /* :c */ A FROM T WHERE A=?", {u"a"}, qtSelect},
           {u"-- :c\nSELECT :a", u"-- :c\nSELECT ?", {u"a"}, qtSelect},
           {u"INSERT INTO T VALUES (:a) RETURNING ID", u"INSERT INTO T VALUES (?) RETURNING ID", {u"a"}, qtInsertReturning},
           {u"UPDATE T SET A = :a RETURNING A", u"UPDATE T SET A = ? RETURNING A", {u"a"}, qtUpdateReturning},
           {u"DELETE FROM T WHERE ID = :id", u"DELETE FROM T WHERE ID = ?", {u"id"}, qtDelete},
           {u"WITH X AS (SELECT 1 FROM R) SELECT :p FROM X", u"WITH X AS (SELECT 1 FROM R) SELECT ? FROM X", {u"p"}, qtSelect},
           {u"EXECUTE PROCEDURE P(:a)", u"EXECUTE PROCEDURE P(?)", {u"a"}, qtUnknown},
           {u"SELECT :a::INTEGER FROM T", u"SELECT ?::INTEGER FROM T", {u"a"}, qtSelect},
           {u"SELECT ':' || :b FROM T:", u"SELECT ':' || ? FROM T:", {u"b"}, qtSelect},
       }) {
    SCOPED_TRACE(String(c.SQL));
    Cmd->SetSQL(c.SQL);
    EXPECT_EQ(Cmd->GetUserSQL(), c.SQL);
    EXPECT_EQ(Cmd->GetSQL(), c.Sent);
    EXPECT_EQ(Names(), c.Params);
    EXPECT_EQ(Cmd->GetParsedSQLType(), c.Type);
    // One occurrence per marker, at its "?", with its descriptor.
    TKyParamsInfo* infos = Cmd->GetParamsInfo();
    // Stops the test on a mismatch, because the loop below uses the same index for the
    // occurrences, the expected names and the descriptors.
    ASSERT_EQ(infos->GetCount(), Integer(c.Params.size()));
    for (Integer i = 0; i < infos->GetCount(); ++i) {
      TKyParamInfo* info = infos->GetItem(i);
      EXPECT_EQ(info->ParamName, c.Params[std::size_t(i)]);
      EXPECT_EQ(info->ParamRef, Cmd->GetParams()->GetItem(i));
      EXPECT_EQ(Cmd->GetParams()->GetItem(i)->GetCommand(), Cmd);
      // Positions count from 1 and the end is exclusive. In "SELECT ? FROM T" the mark is the
      // eighth character, so the occurrence runs from 8 to 9 and the string index is 7.
      EXPECT_EQ(info->EndPosition, info->StartPosition + 1);
      EXPECT_EQ(Cmd->GetSQL()[std::size_t(info->StartPosition - 1)], u'?');
    }
  }
}

TEST_F(NxAccessCommand, ParseSQLRenamesWithoutDescriptors) {
  Cmd->SetSQL(u"SELECT 1 FROM T WHERE A = :x");
  // With no descriptor list given, a marker is replaced by the prefix and its name instead of "?".
  // The quotes of :"b c" are dropped and not put back.
  EXPECT_EQ(Cmd->ParseSQL(u"UPDATE T SET A = :a, B = :\"b c\"", nullptr, u"P_1_"), u"UPDATE T SET A = P_1_a, B = P_1_b c");
  EXPECT_EQ(Names(), std::vector<String>{u"x"}) << "the descriptors are not touched";
  // The occurrence recorded for :x is gone although its descriptor stays, so the two lists no
  // longer match after such a call.
  EXPECT_EQ(Cmd->GetParamsInfo()->GetCount(), 0);
}

TEST_F(NxAccessCommand, ScanOffMatchesDescriptorsByName) {
  Cmd->SetSQL(u"SELECT * FROM T WHERE A = :A AND B = :B");
  TParamDesc* a = Cmd->GetParams()->GetItem(0);
  TParamDesc* b = Cmd->GetParams()->GetItem(1);
  // With scanning off, a new text keeps the two existing descriptors, and its markers are only
  // matched against them.
  EXPECT_TRUE(Cmd->SetProp(piScanParams, false));
  Cmd->SetSQL(u"SELECT * FROM T WHERE B = :b AND A = :a AND C = :c");
  EXPECT_EQ(Cmd->GetParams()->GetCount(), 2);
  TKyParamsInfo* infos = Cmd->GetParamsInfo();
  ASSERT_EQ(infos->GetCount(), 3);
  // Occurrences follow the order of the new text, so b comes first, and names match without regard
  // to case: :b finds the descriptor B.
  EXPECT_EQ(infos->GetItem(0)->ParamRef, b);
  EXPECT_EQ(infos->GetItem(1)->ParamRef, a);
  EXPECT_EQ(infos->GetItem(2)->ParamRef, nullptr) << "beyond the descriptor count no descriptor is attached";
  // A name that no descriptor has fails the assertion; no occurrence gets a nil descriptor.
  EXPECT_EQ(AssertionOf([&] { Cmd->SetSQL(u"SELECT * FROM T WHERE D = :d"); }),
            u"no descriptor has the parameter name d");
}

TEST_F(NxAccessCommand, ScanSwitchReparses) {
  Cmd->SetProp(piScanParams, false);
  Cmd->SetSQL(u"SELECT :a FROM T");
  EXPECT_EQ(Cmd->GetParams()->GetCount(), 0);
  // Switching scanning on parses the text already set, so the descriptor appears without another
  // SetSQL.
  Cmd->SetProp(piScanParams, true);
  ASSERT_EQ(Names(), std::vector<String>{u"a"});
  TParamDesc* a = Cmd->GetParams()->GetItem(0);
  Cmd->SetProp(piScanParams, true);  // unchanged: nothing is parsed again
  EXPECT_EQ(Cmd->GetParams()->GetItem(0), a);
  // Stronger than turning piScanParams off: the text is sent with its marker unreplaced, and the
  // descriptors of the earlier text stay.
  Cmd->SetProp(piDisableParamScan, true);
  Cmd->SetSQL(u"SELECT :b FROM T");
  EXPECT_EQ(Cmd->GetSQL(), u"SELECT :b FROM T");
  EXPECT_EQ(Cmd->GetParams()->GetItem(0), a);
}

TEST_F(NxAccessCommand, ParseSQLType) {
  struct TCase {
    const char16_t* SQL;
    TParsedSQLType Type;
  };
  // For a SELECT, what counts is found outside parentheses: without FROM there it is qtSelectProc,
  // so the FROM inside F(1 FROM 2) does not count. An INTO before or after FROM makes it
  // qtSelectInto. A WITH prefix and leading comments are passed over.
  for (const TCase& c : std::vector<TCase>{
           {u"SELECT 1", qtSelectProc},
           {u"SELECT A INTO :X FROM T", qtSelectInto},
           {u"SELECT A FROM T", qtSelect},
           {u"SELECT A FROM T INTO :X", qtSelectInto},
           {u"SELECT (SELECT B FROM U) INTO :X FROM T", qtSelectInto},
           {u"SELECT F(1 FROM 2)", qtSelectProc},
           {u" /* c */ WITH X AS (SELECT 1 FROM R) SELECT * FROM X", qtSelect},
           {u"INSERT INTO T VALUES (1)", qtInsert},
           {u"INSERT INTO T VALUES (1) RETURNING ID", qtInsertReturning},
           {u"UPDATE T SET A = 1", qtUpdate},
           {u"UPDATE T SET A = 1 RETURNING A", qtUpdateReturning},
           {u"DELETE FROM T", qtDelete},
           {u"EXECUTE PROCEDURE P", qtUnknown},
           {u"", qtUnknown},
       }) {
    SCOPED_TRACE(String(c.SQL));
    Cmd->ParseSQLType(c.SQL);
    EXPECT_EQ(Cmd->GetParsedSQLType(), c.Type);
  }
  Cmd->SetSQL(u"DELETE FROM T");
  // SetSQL leaves a text without markers unclassified; IsValidBatchSQL then classifies it on
  // demand, which is why the type changes between these two checks.
  EXPECT_EQ(Cmd->GetParsedSQLType(), qtUnparsed);
  EXPECT_TRUE(Cmd->IsValidBatchSQL());
  EXPECT_EQ(Cmd->GetParsedSQLType(), qtDelete);
  Cmd->SetSQL(u"SELECT A FROM T");
  EXPECT_FALSE(Cmd->IsValidBatchSQL());
}

TEST_F(NxAccessCommand, PropertyTable) {
  CheckPropTable(*Cmd, {
      {piScanParams, paBoth, false, false},
      {piDisableParamScan, paBoth, true, true},
      {piQuoteNames, paBoth, true, true},
      {piOutParamsReady, paBoth, false, true},
      {piParamsProcessed, paBoth, 9, 0},
      {piReserved89, paBoth, 9, 0},
      {piNonBlocking, paBoth, true, false},
      {piAutoCommit, paSetOnly, true, {}},
      {piCompressBlobMode, paSetOnly, Integer(cbServer), {}},
      {piEnableBCD, paSetOnly, true, {}},
      {piEnableFMTBCD, paSetOnly, true, {}},
      {piIsStoredProc, paSetOnly, true, {}},
      {piBatchIters, paSetOnly, 4, {}},
      {piBatchOffset, paSetOnly, 2, {}},
      {piRowsAffectedOnOpen, paGetOnly, true, false},
      {piDescribeParams, paGetOnly, true, false},
  });
  // Set-only properties cannot be read back by id, so the values written by the table are checked
  // through the getters.
  EXPECT_EQ(Cmd->GetCompressBlob(), cbServer);
  EXPECT_EQ(Cmd->GetNextBatchIters(), 4);
  EXPECT_EQ(Cmd->GetBatchOffset(), 2);
  // Iterations go back to 1 and the offset to 0, so settings meant for one statement cannot leak
  // into the next.
  Cmd->SetSQL(u"SELECT 1 FROM T");
  EXPECT_EQ(Cmd->GetNextBatchIters(), 1) << "a new text drops the batch settings";
  EXPECT_EQ(Cmd->GetBatchOffset(), 0);
  CheckUnknownIds([&](Integer id, Variant& v) { return Cmd->GetProp(id, v); },
                  [&](Integer id, const Variant& v) { return Cmd->SetProp(id, v); },
                  {piUsername, piFetchAll, piIsolationLevel, 6, 1001});
  // The edition answers its own ids and passes the rest on.
  Server.Answer(u"UPDATE T SET A = 1", {{}, {}, 3, 5});
  Cmd->SetSQL(u"UPDATE T SET A = 1");
  // The scripted answer carries 3 and 5, which must come back as the affected rows and the SQL
  // type.
  Cmd->Execute();
  Variant value;
  EXPECT_TRUE(Cmd->GetProp(piRowsAffected, value));
  EXPECT_EQ(value.AsInteger(), 3);
  EXPECT_TRUE(Cmd->GetProp(piSQLType, value));
  EXPECT_EQ(value.AsInteger(), 5);
  // The affected rows can be read by id, but setting them raises an assertion.
  EXPECT_EQ(AssertionOf([&] { Cmd->SetProp(piRowsAffected, 1); }), u"9");
}

TEST_F(NxAccessCommand, CoreAnswers) {
  // Overrides nothing but the pure minimum, so the calls below reach the core's defaults. Create
  // may return null because no command is made from this class here.
  struct TBareClass : TNxCommandClass {
    TNxCommand* Create() const override { return nullptr; }
  } bare;
  // The parser class has no default, so a command class has to name its own; the four classes
  // below fall back to the core's.
  EXPECT_EQ(AssertionOf([&] { bare.GetParserClass(); }), u"Must be overrided");
  EXPECT_EQ(bare.GetSQLInfoClass().Meta(), &TSQLInfo::ClassInfo());
  EXPECT_EQ(bare.GetParamDescClass().Meta(), &TParamDesc::ClassInfo());
  EXPECT_EQ(bare.GetTableInfoClass().Meta(), &TNxTableInfo::ClassInfo());
  EXPECT_EQ(bare.GetMapRulesClass().Meta(), &TNxMapRules::ClassInfo());
  // Refused even for null, so the core command does not treat a null cursor as a harmless reset.
  EXPECT_EQ(MessageOf([&] { Cmd->SetCursor(nullptr); }), u"Operation is not supported by the database");
  EXPECT_EQ(Cmd->GetCursor(), nullptr);
  EXPECT_TRUE(Cmd->IsAllowedArrayType(dtWideMemo));
  EXPECT_FALSE(Cmd->IsAllowedArrayType(dtVariant));
  // A connected command shares the connection's dialect object instead of making one.
  EXPECT_EQ(Cmd->GetSQLInfo(), Conn.GetSQLInfo());
  // Without a connection the command keeps a dialect object of its own.
  TScriptedCommand loose;
  EXPECT_TRUE(loose.GetSQLInfo()->Is<TScriptedSQLInfo>());
  EXPECT_NE(loose.GetSQLInfo(), Conn.GetSQLInfo());
  // Preparing and unpreparing must work without a connection too, and end in the inactive cursor
  // state.
  loose.Prepare();
  EXPECT_TRUE(loose.GetPrepared());
  loose.Unprepare();
  EXPECT_EQ(loose.GetCursorState(), csInactive);
}

// ---- Batches ----

struct NxAccessCommandBatch : TCommandFixture {
  // One entry per after-execute event, holding its success flag, so a missing or repeated event is
  // seen as well as a wrong result.
  std::vector<bool> AfterExecute;
  void OnAfterExecute(bool ok) { AfterExecute.push_back(ok); }
  // Starts from an insert with one parameter of ten values, which a batch of 10 from offset 0 uses
  // up exactly.
  NxAccessCommandBatch() {
    Cmd->SetAfterExecute(TBoolProc::Bind(this, &NxAccessCommandBatch::OnAfterExecute));
    Cmd->SetSQL(u"INSERT INTO T VALUES (:A)");
    Cmd->GetParams()->GetItem(0)->SetArraySize(10);
  }
  // The log entry expected for one pass: iters rows starting at row offset, with the marker
  // already replaced.
  String Pass(Integer iters, Integer offset) const {
    return u"execute INSERT INTO T VALUES (?) iters=" + IntToStr(iters) + u" offset=" + IntToStr(offset);
  }
  // The name holds the command's address as 16 hex digits, so it differs between live commands and
  // must be built at run time.
  String Savepoint() const {
    return u"SAVEPOINT_BU_" + IntToHex(UInt64(reinterpret_cast<std::uintptr_t>(Cmd)), 16);
  }
};

TEST_F(NxAccessCommandBatch, RefusedBeforeAnythingRuns) {
  // Iterations plus offset must fit the array: 10 + 1 is over 10, and below 10 + 5 is over 14, one
  // value short.
  EXPECT_EQ(MessageOf([&] { Cmd->ExecuteBatch(10, 1); }), u"Invalid batch parameters count");
  Cmd->GetParams()->GetItem(0)->SetArraySize(14);
  EXPECT_EQ(MessageOf([&] { Cmd->ExecuteBatch(10, 5); }), u"Invalid batch parameters count");
  Cmd->SetSQL(u"SELECT A FROM T WHERE A = :A");
  EXPECT_EQ(MessageOf([&] { Cmd->ExecuteBatch(1, 0); }), u"The SQL statement is not allowable for a bulk operation");
  // Both checks come before any side effect: nothing reaches the server, no event fires and the
  // inner batch command is not created.
  EXPECT_TRUE(Server.Log.empty());
  EXPECT_TRUE(AfterExecute.empty());
  EXPECT_EQ(Cmd->GetBatchCommand(), nullptr);
}

TEST_F(NxAccessCommandBatch, OnePassRunsOnTheBatchCommand) {
  // 15 is the smallest array that holds 10 rows from offset 5.
  Cmd->GetParams()->GetItem(0)->SetArraySize(15);
  // Set on the owner before the batch, to show that the inner command takes the setting over.
  Cmd->SetTrimFixedChar(true);
  Cmd->ExecuteBatch(10, 5);
  EXPECT_EQ(Server.Log, std::vector<String>{Pass(10, 5)});
  EXPECT_EQ(AfterExecute, std::vector<bool>{true});
  TNxCommand* batch = Cmd->GetBatchCommand();
  ASSERT_NE(batch, nullptr);
  EXPECT_EQ(batch->GetBatchOwner(), Cmd);
  EXPECT_EQ(batch->GetConnection(), &Conn);
  EXPECT_TRUE(batch->GetTrimFixedChar());
  Variant scan;
  // The inner command receives a text whose markers are already replaced, so its scan is off and
  // it has no descriptors of its own.
  batch->GetProp(piDisableParamScan, scan);
  EXPECT_TRUE(scan.AsBoolean());
  EXPECT_EQ(batch->GetParams()->GetCount(), 0);
  EXPECT_EQ(batch->GetParamsProcessed(), 10);
  Cmd->ExecuteBatch(2, 0);
  EXPECT_EQ(Cmd->GetBatchCommand(), batch) << "the batch command is made once";
  batch->Prepare();
  Cmd->Unprepare();
  EXPECT_FALSE(batch->GetPrepared()) << "unprepared with its owner";
}

// Runs one batch of ten rows per case and compares the complete log. A split batch needs undo: it
// starts a transaction if none is active and sets a savepoint if one is. A batch in one pass gets
// either of these only when a hook asks for it.
TEST_F(NxAccessCommandBatch, Paths) {
  struct TCase {
    const char* Name;
    bool Active;        // the internal transaction runs before the batch
    Integer PassIters;  // 0: one pass
    bool NeedTransaction, NeedSavepoint;
    Integer FailPass;  // 1-based, 0: none fails
    // After a failure the remaining passes are missing: when pass 2 of 4, 4 and 2 rows fails, the
    // last is not sent. After success a savepoint is left without a further entry.
    std::vector<String> Log;
  };
  const String sp = Savepoint();
  const String start = u"start", commit = u"commit", rollback = u"rollback";
  for (const TCase& c : std::vector<TCase>{
           {"one pass", false, 0, false, false, 0, {Pass(10, 0)}},
           {"one pass fails: nothing to undo", false, 0, false, false, 1, {Pass(10, 0)}},
           {"own transaction", false, 0, true, false, 0, {start, Pass(10, 0), commit}},
           {"own transaction fails", false, 0, true, false, 1, {start, Pass(10, 0), rollback}},
           {"split", false, 4, false, false, 0, {start, Pass(4, 0), Pass(4, 4), Pass(2, 8), commit}},
           // The transaction started for the split is rolled back although neither hook asked.
           {"split fails", false, 4, false, false, 2, {start, Pass(4, 0), Pass(4, 4), rollback}},
           {"split in a running transaction", true, 4, false, false, 0,
            {u"savepoint " + sp, Pass(4, 0), Pass(4, 4), Pass(2, 8)}},
           {"split in a running transaction fails", true, 4, false, false, 3,
            {u"savepoint " + sp, Pass(4, 0), Pass(4, 4), Pass(2, 8), u"rollback to " + sp}},
           {"savepoint asked in a running transaction", true, 0, false, true, 1,
            {u"savepoint " + sp, Pass(10, 0), u"rollback to " + sp}},
           {"savepoint asked without a transaction", false, 0, false, true, 1, {Pass(10, 0)}},
           {"running transaction, one pass fails", true, 0, false, false, 1, {Pass(10, 0)}},
       }) {
    SCOPED_TRACE(c.Name);
    TNxTransaction* tr = Conn.GetInternalTransaction();
    // Started before the log is cleared, so a "start" entry in the log comes from the batch
    // itself.
    if (c.Active) tr->StartTransaction();
    Server.Log.clear();
    AfterExecute.clear();
    Cmd->PassIters = c.PassIters;
    Cmd->NeedTransaction = c.NeedTransaction;
    Cmd->NeedSavepoint = c.NeedSavepoint;
    if (c.FailPass > 0) {
      for (Integer i = 1; i < c.FailPass; ++i) Server.FailExecute(u"no such text", {});
      // Fails the pass with that number: earlier passes run, the failing one is logged.
      const Integer pass = c.PassIters > 0 ? c.PassIters : 10;
      // With passes of 4 and FailPass 3 the offset is 2 * 4 = 8, and min(4, 10 - 8) gives the 2
      // rows left for that pass.
      const Integer offset = (c.FailPass - 1) * pass;
      // Pass returns a log entry; substr(8) cuts the leading "execute " so that the rest matches
      // the text being executed.
      Server.FailExecute(Pass(std::min(pass, 10 - offset), offset).substr(8), {u"pass failed", 5, sekError});
    }
    // The error of the failed pass must reach the caller even when a rollback follows it.
    const String error = MessageOf([&] { Cmd->ExecuteBatch(10, 0); });
    EXPECT_EQ(error, c.FailPass > 0 ? u"pass failed" : u"no exception");
    EXPECT_EQ(Server.Log, c.Log);
    // The event fires once per batch, not once per pass, and reports false after a failure.
    EXPECT_EQ(AfterExecute, std::vector<bool>{c.FailPass == 0});
    EXPECT_EQ(tr->GetActive(), c.Active) << "the batch leaves the transaction as it found it";
    // Ends a transaction that the case itself started, so the next case begins without one.
    if (tr->GetActive()) tr->Rollback();
  }
}

}  // namespace
