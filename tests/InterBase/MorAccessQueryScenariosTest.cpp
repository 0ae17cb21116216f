// What applications do with the edition's query against the real engine, over TCP and embedded:
// master/detail (by link fields, by parameter, locally), finding rows, cached updates that the
// server refuses, an apply of many rows whose checked write fails in the middle, refreshing rows
// changed by another attachment, and row locks.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "ExceptionMessage.h"
#include "IsqlScript.h"
#include "MorAccessSetup.h"
#include "PlVarArrays.h"

namespace {

using fenwa::test::FbMode;
using fenwa::test::fbModeName;

// Orders, their lines (the line's quantity must be positive, an item appears once per order) and
// products keyed by a code; a second attachment that watches and changes what the server holds.
class MorQueryScenariosTest : public MorAccessTest {
protected:
  void SetUp() override {
    MorAccessTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    Connection.Connect();
    Run(u"CREATE TABLE ORDERS (ID INTEGER NOT NULL PRIMARY KEY, CUSTOMER VARCHAR(40))");
    Run(u"CREATE TABLE LINES (ID INTEGER NOT NULL PRIMARY KEY, ORDER_ID INTEGER NOT NULL REFERENCES ORDERS, "
        u"ITEM VARCHAR(40), QTY INTEGER CHECK (QTY > 0), CONSTRAINT UQ_LINES UNIQUE (ORDER_ID, ITEM))");
    Run(u"CREATE TABLE PRODUCTS (CODE VARCHAR(10) NOT NULL PRIMARY KEY, NAME VARCHAR(40), PRICE NUMERIC(10, 2))");
    for (const char16_t* sql :
         {u"INSERT INTO ORDERS VALUES (1, 'Ann')", u"INSERT INTO ORDERS VALUES (2, 'Bob')",
          u"INSERT INTO ORDERS VALUES (3, 'Cy')", u"INSERT INTO LINES VALUES (10, 1, 'pen', 1)",
          u"INSERT INTO LINES VALUES (11, 1, 'ink', 2)", u"INSERT INTO LINES VALUES (20, 2, 'pad', 5)",
          u"INSERT INTO PRODUCTS VALUES ('A-1', 'Widget', 2.50)", u"INSERT INTO PRODUCTS VALUES ('B-2', 'Gadget', 12.75)",
          u"INSERT INTO PRODUCTS VALUES ('C-3', 'widget large', 2.50)"})
      Run(sql);
    SetUpConnection(Other, scratch());
    Other.Connect();
  }
  void TearDown() override {
    Other.Disconnect();
    MorAccessTest::TearDown();
  }
  // A statement of the other attachment, committed at once.
  void RunOther(const String& sql) { RunStatement(*Other.GetDefaultTransaction(), sql); }
  // The lines "ID:ORDER_ID:ITEM:QTY" in key order, as the other attachment sees them.
  String Lines() { return LinesAs(u"ID || ':' || ORDER_ID || ':' || ITEM || ':' || QTY"); }
  // The rows of LINES as `expression` shows them, each followed by ";".
  String LinesAs(const String& expression) {
    String text;
    for (const Variant& row :
         Column(Other, *Other.GetDefaultTransaction(), u"SELECT " + expression + u" FROM LINES ORDER BY ID"))
      text += row.AsString() + u";";
    return text;
  }
  // The rows "ID:ITEM" a dataset shows, from its first.
  static String Rows(TDataSet& dataSet) {
    String text;
    for (dataSet.First(); !dataSet.GetEof(); dataSet.Next())
      text += dataSet.FieldByName(u"ID")->GetAsString() + u":" + dataSet.FieldByName(u"ITEM")->GetAsString() + u";";
    return text;
  }
  void SetUpQuery(TMorQuery& query, const String& sql) {
    query.SetConnection(&Connection);
    query.GetSQL()->SetText(sql);
  }
  // The master query over the orders and the data source its details link to.
  void OpenMaster() {
    SetUpQuery(Master, u"SELECT ID, CUSTOMER FROM ORDERS ORDER BY ID");
    Source.SetDataSet(&Master);
    Master.Open();
  }
  void Change(TDataSet& dataSet, Integer id, const char16_t* field, const Variant& value) {
    ASSERT_TRUE(dataSet.Locate(u"ID", id, {})) << id;
    dataSet.Edit();
    dataSet.FieldByName(field)->SetAsVariant(value);
    dataSet.Post();
  }

  TMorConnection Other{nullptr};
  TMorQuery Master{nullptr};
  TMorDataSource Source{nullptr};
};

// The server tells whether a statement returns rows only once it is prepared: executing a SELECT
// that was never prepared opens the query on its rows, an INSERT leaves it closed with its count.
TEST_P(MorQueryScenariosTest, ExecutingASelectOpensTheQuery) {
  TMorQuery query(nullptr);
  SetUpQuery(query, u"SELECT ID, ITEM FROM LINES WHERE ORDER_ID = :ORDER_ID ORDER BY ID");
  query.ParamByName(u"ORDER_ID")->SetAsInteger(1);
  query.Execute();
  EXPECT_TRUE(query.GetActive());
  EXPECT_EQ(query.GetRecordCount(), 2);
  EXPECT_EQ(Rows(query), u"10:pen;11:ink;");
  query.Close();
  query.GetSQL()->SetText(u"INSERT INTO LINES VALUES (12, 1, 'nib', 4)");
  query.Execute();
  EXPECT_FALSE(query.GetActive());
  EXPECT_EQ(query.GetRowsAffected(), 1);
}

// ---------------------------------------------------------------------------------------------
// Master/detail

// By link fields the detail's statement compares ORDER_ID with the master's ID and runs again for
// each master row; locally it reads every line once and shows those of the master row. Either
// way a new detail row takes the master's key and is written back.
TEST_P(MorQueryScenariosTest, TheDetailFollowsTheMasterAndNewRowsTakeItsKey) {
  OpenMaster();
  struct TCase {
    bool Local;
    Integer NewId;
    const char16_t* Item;
  };
  for (const TCase c : {TCase{false, 30, u"cap"}, TCase{true, 31, u"lid"}}) {
    SCOPED_TRACE(c.Local ? "local" : "by link fields");
    Master.First();
    TMorQuery detail(nullptr);
    SetUpQuery(detail, u"SELECT ID, ORDER_ID, ITEM, QTY FROM LINES ORDER BY ID");
    detail.GetOptions()->SetLocalMasterDetail(c.Local);
    detail.SetMasterSource(&Source);
    detail.SetMasterFields(u"ID");
    detail.SetDetailFields(u"ORDER_ID");
    detail.Open();
    EXPECT_EQ(detail.GetFinalSQL().find(u"ORDER_ID = :ID") != String::npos, !c.Local) << detail.GetFinalSQL().ToUtf8();
    EXPECT_EQ(Rows(detail), u"10:pen;11:ink;");
    Master.Next();
    EXPECT_EQ(Rows(detail), u"20:pad;");
    Master.Next();
    EXPECT_EQ(Rows(detail), c.Local ? u"30:cap;" : u"") << "the line the first case added";

    detail.Append();
    EXPECT_EQ(detail.FieldByName(u"ORDER_ID")->GetAsInteger(), 3) << "the master's key";
    detail.FieldByName(u"ID")->SetAsInteger(c.NewId);
    detail.FieldByName(u"ITEM")->SetAsString(c.Item);
    detail.FieldByName(u"QTY")->SetAsInteger(1);
    detail.Post();
    EXPECT_NE(Lines().find(String(std::to_string(c.NewId)) + u":3:" + c.Item + u":1;"), String::npos)
        << Lines().ToUtf8();
    Master.First();
    EXPECT_EQ(Rows(detail), u"10:pen;11:ink;");
    Master.Last();
    EXPECT_EQ(Rows(detail), c.Local ? u"30:cap;31:lid;" : u"30:cap;");
    detail.Close();
  }
}

// A statement whose parameter :ID names the master's field takes the field's value and runs
// again when the master moves to another value.
TEST_P(MorQueryScenariosTest, AParameterNamedAfterAMasterFieldTakesItsValue) {
  OpenMaster();
  TMorQuery detail(nullptr);
  SetUpQuery(detail, u"SELECT ID, ORDER_ID, ITEM FROM LINES WHERE ORDER_ID = :ID ORDER BY ID");
  detail.SetMasterSource(&Source);
  detail.Open();
  EXPECT_EQ(detail.ParamByName(u"ID")->GetAsInteger(), 1);
  EXPECT_EQ(Rows(detail), u"10:pen;11:ink;");
  Master.Next();
  EXPECT_EQ(detail.ParamByName(u"ID")->GetAsInteger(), 2);
  EXPECT_EQ(Rows(detail), u"20:pad;");
  // Lines another attachment adds show once the master comes back to their order.
  RunOther(u"INSERT INTO LINES VALUES (12, 1, 'nib', 4)");
  Master.First();
  EXPECT_EQ(Rows(detail), u"10:pen;11:ink;12:nib;");
}

// A detail row moved to another order leaves the detail, and the server has it there.
TEST_P(MorQueryScenariosTest, ARowMovedToAnotherMasterLeavesTheDetail) {
  OpenMaster();
  TMorQuery detail(nullptr);
  SetUpQuery(detail, u"SELECT ID, ORDER_ID, ITEM FROM LINES ORDER BY ID");
  detail.SetMasterSource(&Source);
  detail.SetMasterFields(u"ID");
  detail.SetDetailFields(u"ORDER_ID");
  detail.Open();
  Change(detail, 11, u"ORDER_ID", 2);
  EXPECT_EQ(Rows(detail), u"10:pen;");
  EXPECT_EQ(Lines(), u"10:1:pen:1;11:2:ink:2;20:2:pad:5;");
  Master.Next();
  EXPECT_EQ(Rows(detail), u"11:ink;20:pad;");
}

// ---------------------------------------------------------------------------------------------
// Finding rows

TEST_P(MorQueryScenariosTest, LocateAndLookupByTextNumericAndSeveralFields) {
  TMorQuery query(nullptr);
  SetUpQuery(query, u"SELECT CODE, NAME, PRICE FROM PRODUCTS ORDER BY CODE");
  query.Open();
  struct TCase {
    const char16_t* Fields;
    Variant Values;
    TLocateOptions Options;
    const char16_t* Found;  // the code of the row found, empty when none
  };
  const TCase cases[] = {
      {u"CODE", Variant(u"B-2"), {}, u"B-2"},
      {u"CODE", Variant(u"b-2"), {}, u""},
      {u"CODE", Variant(u"b-2"), {loCaseInsensitive}, u"B-2"},
      {u"NAME", Variant(u"widget"), {loCaseInsensitive}, u"A-1"},
      {u"NAME", Variant(u"widget"), {}, u""},
      {u"NAME", Variant(u"widget l"), {loPartialKey}, u"C-3"},
      {u"NAME", Variant(u"WIDGET L"), {loPartialKey}, u""},
      {u"NAME", Variant(u"WIDGET L"), {loPartialKey, loCaseInsensitive}, u"C-3"},
      {u"PRICE", Variant(12.75), {}, u"B-2"},
      {u"PRICE", Variant(12.7), {}, u""},
      {u"NAME;PRICE", VarArrayOf({Variant(u"widget large"), Variant(2.5)}), {}, u"C-3"},
      {u"NAME;PRICE", VarArrayOf({Variant(u"Widget"), Variant(12.75)}), {}, u""},
      {u"PRICE;NAME", VarArrayOf({Variant(2.5), Variant(u"WIDGET")}), {loCaseInsensitive}, u"A-1"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(&c - cases);
    query.Last();
    const bool found = query.Locate(c.Fields, c.Values, c.Options);
    EXPECT_EQ(found, String(c.Found) != u"");
    EXPECT_EQ(query.FieldByName(u"CODE")->GetAsString(), found ? String(c.Found) : String(u"C-3"))
        << "not found, the position stays";
  }

  // Lookup answers the values of the row found and leaves the position.
  query.First();
  const Variant values = query.Lookup(u"CODE", u"B-2", u"NAME;PRICE");
  ASSERT_TRUE(VarIsArray(values));
  EXPECT_EQ(VarToStr(VarArrayGet(values, {0})), u"Gadget");
  EXPECT_DOUBLE_EQ(VarArrayGet(values, {1}).AsDouble(), 12.75);
  EXPECT_EQ(query.Lookup(u"NAME;PRICE", VarArrayOf({Variant(u"Widget"), Variant(2.5)}), u"CODE").AsString(), u"A-1");
  EXPECT_TRUE(VarIsNull(query.Lookup(u"CODE", u"Z-9", u"NAME")));
  EXPECT_EQ(query.FieldByName(u"CODE")->GetAsString(), u"A-1");
}

// ---------------------------------------------------------------------------------------------
// Cached updates the server refuses

class MorCachedUpdatesTest : public MorQueryScenariosTest {
protected:
  void SetUp() override {
    MorQueryScenariosTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    Updates.SetDefaultConnection(&Connection);
    SetUpQuery(Query, u"SELECT ID, ORDER_ID, ITEM, QTY FROM LINES ORDER BY ID");
    Query.SetUpdateTransaction(&Updates);
    Query.SetCachedUpdates(true);
    Query.Open();
  }
  void TearDown() override {
    Query.Close();
    if (Updates.GetActive()) Updates.Rollback();
    MorQueryScenariosTest::TearDown();
  }
  TUpdateStatus StatusOf(Integer id) {
    EXPECT_TRUE(Query.Locate(u"ID", id, {})) << id;
    return Query.UpdateStatus();
  }
  TUpdateRecAction ResultOf(Integer id) {
    EXPECT_TRUE(Query.Locate(u"ID", id, {})) << id;
    return Query.UpdateResult();
  }
  // Line 20 gets quantity 6 (applied first), line 11 a quantity the check refuses, line 10
  // quantity 3 (after the failing change); a line 30 is added last.
  void ChangeWithACheckViolation() {
    Change(Query, 20, u"QTY", 6);
    Change(Query, 11, u"QTY", 0);
    Change(Query, 10, u"QTY", 3);
    Query.Append();
    Query.FieldByName(u"ID")->SetAsInteger(30);
    Query.FieldByName(u"ORDER_ID")->SetAsInteger(3);
    Query.FieldByName(u"ITEM")->SetAsString(u"cap");
    Query.FieldByName(u"QTY")->SetAsInteger(1);
    Query.Post();
  }

  TMorTransaction Updates{nullptr};
  TMorQuery Query{nullptr};
};

// The refused change is reported, the changes applied before it wait uncommitted in the update
// transaction, the refused record keeps its change, and once corrected everything is applied
// and committed together.
TEST_P(MorCachedUpdatesTest, ARefusedChangeIsReportedAndACorrectedRetryAppliesAll) {
  const String before = Lines();
  ChangeWithACheckViolation();
  const String message = MessageOf([&] { Query.ApplyUpdates(); });
  EXPECT_NE(message.find(u"CHECK"), String::npos) << message.ToUtf8();
  EXPECT_TRUE(Updates.GetActive()) << "the applied work waits in the transaction the call started";
  EXPECT_EQ(Lines(), before) << "nothing is committed";
  EXPECT_TRUE(Query.GetUpdatesPending());
  EXPECT_EQ(ResultOf(20), urApplied);
  EXPECT_EQ(StatusOf(11), usModified);
  EXPECT_EQ(Query.FieldByName(u"QTY")->GetAsInteger(), 0) << "the refused value stays for correction";
  EXPECT_EQ(StatusOf(30), usInserted);

  Change(Query, 11, u"QTY", 4);
  Query.ApplyUpdates();
  EXPECT_EQ(Lines(), u"10:1:pen:3;11:1:ink:4;20:2:pad:6;30:3:cap:1;") << "committed, the earlier change too";
  Query.CommitUpdates();
  EXPECT_FALSE(Query.GetUpdatesPending());
  for (Integer id : {10, 11, 20, 30}) EXPECT_EQ(StatusOf(id), usUnmodified) << id;
}

// Rolled back after the refusal, the changes are restored as they were before the apply: then
// sent again, or cancelled so that the dataset shows what the server holds.
TEST_P(MorCachedUpdatesTest, AfterARollbackTheChangesAreRestoredOrCancelled) {
  const String before = Lines();
  ChangeWithACheckViolation();
  EXPECT_THROW(Query.ApplyUpdates(), EMorError);
  Updates.Rollback();
  EXPECT_TRUE(Query.GetActive()) << "the update transaction is not the one the query reads in";
  Query.RestoreUpdates();
  Change(Query, 11, u"QTY", 4);
  Query.ApplyUpdates();
  Query.CommitUpdates();
  EXPECT_EQ(Lines(), u"10:1:pen:3;11:1:ink:4;20:2:pad:6;30:3:cap:1;") << "line 20 was sent again";

  // Refused again, rolled back and cancelled: the rows are as the server has them.
  Change(Query, 20, u"QTY", 7);
  Change(Query, 10, u"ITEM", u"ink");
  EXPECT_THROW(Query.ApplyUpdates(), EMorError) << "the item is there twice in order 1";
  Updates.Rollback();
  Query.RestoreUpdates();
  Query.CancelUpdates();
  EXPECT_FALSE(Query.GetUpdatesPending());
  EXPECT_EQ(Rows(Query), u"10:pen;11:ink;20:pad;30:cap;");
  ASSERT_TRUE(Query.Locate(u"ID", 20, {}));
  EXPECT_EQ(Query.FieldByName(u"QTY")->GetAsInteger(), 6);
  EXPECT_EQ(Lines(), u"10:1:pen:3;11:1:ink:4;20:2:pad:6;30:3:cap:1;");
}

// Through the connection the call is all or nothing: a refusal rolls back the transaction it
// started and keeps every change pending, the applied ones too, so a corrected retry sends them all.
TEST_P(MorCachedUpdatesTest, TheConnectionAppliesAllOrNothing) {
  const String before = Lines();
  ChangeWithACheckViolation();
  EXPECT_THROW(Connection.ApplyUpdates({&Query}), EMorError);
  EXPECT_FALSE(Updates.GetActive()) << "rolled back";
  EXPECT_EQ(Lines(), before);
  EXPECT_TRUE(Query.GetUpdatesPending());
  EXPECT_EQ(StatusOf(11), usModified);
  Change(Query, 11, u"QTY", 4);
  Connection.ApplyUpdates({&Query});
  EXPECT_FALSE(Query.GetUpdatesPending()) << "committed and dropped from the cache";
  EXPECT_EQ(Lines(), u"10:1:pen:3;11:1:ink:4;20:2:pad:6;30:3:cap:1;") << "line 20 was sent again";
}

// What the update-error event answers decides: fail reports the error, abort stops silently,
// skip leaves the record pending and applies the others, retry sends it again once the handler
// has cleared the way.
TEST_P(MorCachedUpdatesTest, TheUpdateErrorEventDecides) {
  struct THandler {
    void OnError(TDataSet*, EDatabaseError& e, TUpdateKind kind, TUpdateAction& action) {
      Calls.push_back(kind);
      Message = e.GetMessage();
      if (Action == uaRetry && Calls.size() == 1) Clear();
      action = Action;
    }
    TUpdateAction Action = uaFail;
    std::vector<TUpdateKind> Calls;
    String Message;
    std::function<void()> Clear;
  } handler;
  // Inserting (1, 'pen') again collides with line 10; the retry renames line 10 first.
  handler.Clear = [&] {
    TMorSQL rename(nullptr);
    rename.SetConnection(&Connection);
    rename.SetTransaction(&Updates);
    rename.SetText(u"UPDATE LINES SET ITEM = 'old pen' WHERE ID = 10");
    rename.Execute();
  };
  Query.SetOnUpdateError(TUpdateErrorEvent::Bind(&handler, &THandler::OnError));
  struct TCase {
    TUpdateAction Action;
    const char* Raised;        // the exception class, empty when none
    bool Committed;            // the other changes reached the server
    TUpdateRecAction Result;   // of the colliding insert
    const char16_t* Lines;     // as the server has them afterwards
  };
  const String unchanged = Lines();
  const TCase cases[] = {
      {uaFail, "EMorError", false, urFail, unchanged.c_str()},
      {uaAbort, "EAbort", false, urFail, unchanged.c_str()},
      {uaSkip, "", true, urSkip, u"10:1:pen:3;11:1:ink:2;20:2:pad:6;"},
      {uaRetry, "", true, urApplied, u"10:1:old pen:3;11:1:ink:2;12:1:pen:1;20:2:pad:6;"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.Action));
    handler.Action = c.Action;
    handler.Calls.clear();
    Change(Query, 20, u"QTY", 6);
    Query.Append();
    Query.FieldByName(u"ID")->SetAsInteger(12);
    Query.FieldByName(u"ORDER_ID")->SetAsInteger(1);
    Query.FieldByName(u"ITEM")->SetAsString(u"pen");
    Query.FieldByName(u"QTY")->SetAsInteger(1);
    Query.Post();
    Change(Query, 10, u"QTY", 3);

    String raised;
    try {
      Query.ApplyUpdates();
    } catch (const Exception& e) {
      raised = e.ClassName();
    }
    EXPECT_EQ(raised.ToUtf8(), c.Raised);
    ASSERT_FALSE(handler.Calls.empty());
    EXPECT_EQ(handler.Calls.front(), ukInsert);
    EXPECT_EQ(handler.Calls.size(), 1u) << "a retry that succeeds asks no more";
    EXPECT_NE(handler.Message.find(u"UQ_LINES"), String::npos) << handler.Message.ToUtf8();
    EXPECT_EQ(Updates.GetActive(), !c.Committed);
    EXPECT_EQ(Lines(), String(c.Lines));
    EXPECT_EQ(ResultOf(12), c.Result);
    EXPECT_EQ(StatusOf(12), usInserted);
    EXPECT_EQ(Query.GetUpdatesPending(), c.Action != uaRetry);

    // Back to the rows of the server for the next case.
    if (Updates.GetActive()) Updates.Rollback();
    Query.CancelUpdates();
    Query.Close();
    RunOther(u"UPDATE LINES SET QTY = 1 WHERE ID = 10");
    RunOther(u"UPDATE LINES SET QTY = 5 WHERE ID = 20");
    Query.Open();
  }
}

// One apply writes what each row holds: nulls after values and values after nulls in
// statements of one shape, and statements whose fields change from row to row; the update
// statement stays prepared from row to row.
TEST_P(MorCachedUpdatesTest, EachWriteSendsItsOwnRowsValues) {
  Query.GetOptions()->FPrepareUpdateSQL = true;
  const auto rows = [&] { return LinesAs(u"ID || ':' || COALESCE(ITEM, '-') || ':' || COALESCE(QTY, 0)"); };
  Change(Query, 10, u"QTY", 7);
  ASSERT_TRUE(Query.Locate(u"ID", 11, {}));
  Query.Edit();
  Query.FieldByName(u"QTY")->Clear();
  Query.Post();
  Change(Query, 20, u"QTY", 3);
  Query.ApplyUpdates();
  Query.CommitUpdates();
  EXPECT_EQ(rows(), u"10:pen:7;11:ink:0;20:pad:3;");

  Change(Query, 11, u"QTY", 4);
  Change(Query, 10, u"ITEM", Variant(u"pencil"));
  ASSERT_TRUE(Query.Locate(u"ID", 20, {}));
  Query.Edit();
  Query.FieldByName(u"ITEM")->Clear();
  Query.Post();
  Query.ApplyUpdates();
  Query.CommitUpdates();
  EXPECT_EQ(rows(), u"10:pencil:7;11:ink:4;20:-:3;");
}

// However many writes an apply holds, it leaves the use counts of the connection and of the
// transactions as an apply of one write does, with an update transaction of its own and without.
TEST_P(MorCachedUpdatesTest, AnApplyLeavesTheUseCountsOfOneWrite) {
  Query.SetAutoCommit(false);  // the applied work waits in its transaction
  TMorTransaction& main = *Connection.GetDefaultTransaction();
  const auto counts = [&] {
    return std::vector<Integer>{Connection.GetConnectCount(), main.GetTrStartCount(), Updates.GetTrStartCount()};
  };
  for (bool own : {true, false}) {
    SCOPED_TRACE(own ? "update transaction" : "the dataset's transaction");
    Query.SetUpdateTransaction(own ? &Updates : nullptr);
    TMorTransaction& writes = own ? Updates : main;
    Change(Query, 10, u"QTY", 3);
    Query.ApplyUpdates();
    const std::vector<Integer> one = counts();
    writes.Rollback();  // the dataset's own transaction closes it
    if (Query.GetActive()) Query.CancelUpdates();
    Query.Close();
    Query.Open();
    for (Integer id : {10, 11, 20}) Change(Query, id, u"QTY", 4);
    Query.ApplyUpdates();
    EXPECT_EQ(counts(), one);
    writes.Rollback();  // the dataset's own transaction closes it
    if (Query.GetActive()) Query.CancelUpdates();
    Query.Close();
    Query.Open();
  }
}

// Each write runs in the update transaction the query has when it is sent: one set between two
// applies, and one that an update-error handler set in the middle of an apply.
TEST_P(MorCachedUpdatesTest, WritesRunInTheUpdateTransactionSetBeforeThem) {
  TMorTransaction other(nullptr);
  other.SetDefaultConnection(&Connection);
  Query.SetAutoCommit(false);  // the applied work waits in its transaction
  Change(Query, 10, u"QTY", 3);
  Change(Query, 20, u"QTY", 6);
  Query.ApplyUpdates();
  ASSERT_TRUE(Updates.GetActive());
  Updates.Commit();
  Query.CommitUpdates();

  Query.SetUpdateTransaction(&other);
  Change(Query, 10, u"QTY", 4);
  Change(Query, 20, u"QTY", 7);
  Query.ApplyUpdates();
  EXPECT_FALSE(Updates.GetActive());
  ASSERT_TRUE(other.GetActive());
  other.Commit();
  Query.CommitUpdates();
  EXPECT_EQ(Lines(), u"10:1:pen:4;11:1:ink:2;20:2:pad:7;");

  struct THandler {
    void OnError(TDataSet*, EDatabaseError&, TUpdateKind, TUpdateAction& action) {
      Query->SetUpdateTransaction(Next);
      action = uaSkip;
    }
    TMorQuery* Query;
    TMorTransaction* Next;
  } handler{&Query, &Updates};
  Query.SetOnUpdateError(TUpdateErrorEvent::Bind(&handler, &THandler::OnError));
  Change(Query, 20, u"QTY", 8);
  Change(Query, 11, u"QTY", 0);  // refused by the check
  Change(Query, 10, u"QTY", 9);
  Query.ApplyUpdates();
  ASSERT_TRUE(other.GetActive());
  ASSERT_TRUE(Updates.GetActive());
  other.Rollback();
  Updates.Commit();
  EXPECT_EQ(Lines(), u"10:1:pen:9;11:1:ink:2;20:2:pad:7;") << "line 10 went with the handler's transaction";
}

// ---------------------------------------------------------------------------------------------
// An apply of many rows, each write checked (StrictUpdate, the default)

// Twenty rows keyed by K as the application names it (the table has no key of its own, so a
// second row of K = 10 makes that write find two rows); the cached changes set V = K row by row.
// Beside W, the same rows in tables whose keys the server keeps: WP keyed by K, WU and WD with
// K a UNIQUE NOT NULL column (by the column, by its domain) beside the key ID, WN with K UNIQUE
// but nullable, "Wm" with the quoted mixed-case names "Wm" and "k", and the view WV over WP.
class MorApplyWritesTest : public MorAccessTest {
protected:
  static constexpr Integer kRows = 20;
  void SetUp() override {
    MorAccessTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    Connection.Connect();
    Run(u"CREATE TABLE W (K INTEGER NOT NULL, V INTEGER)");
    Run(u"CREATE TABLE WP (K INTEGER NOT NULL PRIMARY KEY, V INTEGER)");
    Run(u"CREATE TABLE WU (ID INTEGER NOT NULL PRIMARY KEY, K INTEGER NOT NULL, V INTEGER, CONSTRAINT WU_K UNIQUE (K))");
    Run(u"CREATE DOMAIN KEY_OF_WD AS INTEGER NOT NULL");
    Run(u"CREATE TABLE WD (ID INTEGER NOT NULL PRIMARY KEY, K KEY_OF_WD, V INTEGER, CONSTRAINT WD_K UNIQUE (K))");
    Run(u"CREATE TABLE WN (ID INTEGER NOT NULL PRIMARY KEY, K INTEGER, V INTEGER, CONSTRAINT WN_K UNIQUE (K))");
    Run(u"CREATE TABLE \"Wm\" (\"k\" INTEGER NOT NULL PRIMARY KEY, V INTEGER)");
    Run(u"CREATE VIEW WV AS SELECT K, V FROM WP");
    Run(u"EXECUTE BLOCK AS DECLARE I INTEGER = 1; BEGIN WHILE (I <= 20) DO BEGIN INSERT INTO W VALUES (:I, 0); "
        u"INSERT INTO WP VALUES (:I, 0); INSERT INTO WU VALUES (:I + 100, :I, 0); INSERT INTO WD VALUES (:I + 100, :I, 0); "
        u"INSERT INTO WN VALUES (:I + 100, :I, 0); INSERT INTO \"Wm\" VALUES (:I, 0); I = I + 1; END END");
    Updates.SetDefaultConnection(&Connection);
    Query.SetName(u"WRITES");
    Query.SetConnection(&Connection);
    Query.SetUpdateTransaction(&Updates);
    Query.SetCachedUpdates(true);
    Use(u"W");
  }
  // The query over `table` (K as `key` names it there) with KeyFields `keyFields`, open.
  void Use(const String& table, const String& key = u"K", const String& keyFields = u"K") {
    Query.Close();
    if (!Connection.GetConnected()) Connection.Connect();
    Table = table;
    KeyColumn = key;
    Query.GetSQL()->SetText(u"SELECT " + key + u" AS K, V FROM " + table + u" ORDER BY 1");
    Query.SetKeyFields(keyFields);
    Query.Open();
  }
  // The SAVEPOINT statements the connection's attachment holds prepared: the one its writes
  // set their savepoints through, once any did.
  Integer SavepointStatements() {
    return Column(Connection, *Connection.GetDefaultTransaction(),
                  u"SELECT COUNT(*) FROM MON$STATEMENTS WHERE MON$ATTACHMENT_ID = CURRENT_CONNECTION "
                  u"AND MON$SQL_TEXT STARTING WITH 'SAVEPOINT'")
        .at(0)
        .AsInteger();
  }
  // A second attachment deletes the row of K = k from the table, committed.
  void DeleteElsewhere(Integer k) {
    ClientSession other(Gds(), scratch().connectionString(), scratch().dpb());
    other.Execute((u"DELETE FROM " + Table + u" WHERE " + KeyColumn + u" = " + IntToStr(k)).ToUtf8());
  }
  void TearDown() override {
    Query.Close();
    if (Updates.GetActive()) Updates.Rollback();
    MorAccessTest::TearDown();
  }
  // V = K * factor for every K, one change after the other in key order.
  void ChangeAll(Integer factor) {
    for (Integer k = 1; k <= kRows; ++k) {
      ASSERT_TRUE(Query.Locate(u"K", k, {})) << k;
      Query.Edit();
      Query.FieldByName(u"V")->SetAsInteger(k * factor);
      Query.Post();
    }
  }
  TUpdateStatus StatusOf(Integer k) {
    EXPECT_TRUE(Query.Locate(u"K", k, {})) << k;
    return Query.UpdateStatus();
  }
  // Whether the update statement's component is prepared (false while there is none).
  bool UpdatePrepared() {
    auto* component = dynamic_cast<TCustomKyDataSet*>(Query.KyUpdater()->GetUpdateComponent(stUpdate));
    return component && component->GetPrepared();
  }
  // "K:V;" for each row isql finds, in key order; the test's attachment is closed first (an
  // embedded database is the engine's alone while it is open).
  std::string Held() {
    Query.Close();
    Connection.Disconnect();
    std::string text;
    const String sql = u"SELECT " + KeyColumn + u" AS K, V FROM " + Table + u" ORDER BY 1, 2";
    for (const auto& row : fenwa::test::IsqlQueryRows(scratch(), sql.ToUtf8()))
      text += row.at("K") + ":" + row.at("V") + ";";
    return text;
  }
  // What Held shows when V = K * factor for K up to `upTo` and 0 beyond, each row of `twice`
  // twice, the row of `gone` not at all.
  static std::string Expected(Integer factor, Integer upTo, Integer twice = 0, Integer gone = 0) {
    std::string text;
    for (Integer k = 1; k <= kRows; ++k) {
      const std::string row = std::to_string(k) + ":" + std::to_string(k <= upTo ? k * factor : 0) + ";";
      if (k != gone) text += k == twice ? row + row : row;
    }
    return text;
  }

  TMorTransaction Updates{nullptr};
  TMorQuery Query{nullptr};
  String Table = u"W";
  String KeyColumn = u"K";
};

// The write that finds two rows is refused and undoes its own two rows only: the writes before
// it wait in the transaction, the refused one and those after it stay pending; the apply keeps
// no statement prepared and leaves no savepoint that would stop the commit.
TEST_P(MorApplyWritesTest, ARefusedWriteUndoesOnlyItsOwnRow) {
  Run(u"INSERT INTO W VALUES (10, 0)");
  Query.Close();
  Query.Open();
  ChangeAll(1);
  EXPECT_EQ(MessageOf([&] { Query.ApplyUpdates(); }), u"Update failed. Found 2 records");
  EXPECT_FALSE(UpdatePrepared()) << "PrepareUpdateSQL is off";
  ASSERT_TRUE(Updates.GetActive()) << "the applied writes wait in the transaction the call started";
  EXPECT_TRUE(Query.GetUpdatesPending());
  for (Integer k = 1; k < 10; ++k) {
    ASSERT_TRUE(Query.Locate(u"K", k, {})) << k;
    EXPECT_EQ(Query.UpdateResult(), urApplied) << k;
  }
  for (Integer k = 10; k <= kRows; ++k) EXPECT_EQ(StatusOf(k), usModified) << k;
  Updates.Commit();
  EXPECT_EQ(Held(), Expected(1, 9, 10));
}

// An apply that succeeds releases the savepoint its last checked write left before the apply's
// end: in a transaction the application keeps open none stands afterwards, and with auto-commit
// the apply commits everything. No statement stays prepared after either.
TEST_P(MorApplyWritesTest, AnAppliedCacheLeavesNoSavepointAndCommits) {
  Query.SetAutoCommit(false);
  Updates.StartTransaction();  // every write of the apply sets its savepoint
  ChangeAll(1);
  Query.ApplyUpdates();
  EXPECT_FALSE(UpdatePrepared()) << "PrepareUpdateSQL is off";
  ASSERT_TRUE(Updates.GetActive());
  EXPECT_NE(MessageOf([&] { Updates.ReleaseSavepoint(u"UPD_WRITES"); }).ToUtf8(), "no exception")
      << "no savepoint stands";
  Updates.Commit();
  Query.CommitUpdates();

  Query.SetAutoCommit(true);
  ChangeAll(2);
  Query.ApplyUpdates();
  EXPECT_FALSE(UpdatePrepared());
  EXPECT_FALSE(Updates.GetActive()) << "committed";
  EXPECT_FALSE(Query.GetUpdatesPending());
  EXPECT_EQ(Held(), Expected(2, kRows));
}

// Edits that set every value to the one it held leave no statement to run: the apply writes
// nothing and succeeds, on a table with a key and on one without.
TEST_P(MorApplyWritesTest, EditsThatChangeNoValueApplyWithoutAStatement) {
  for (const char16_t* table : {u"WP", u"W"}) {
    SCOPED_TRACE(String(table).ToUtf8());
    Use(table);
    ChangeAll(0);
    Query.ApplyUpdates();
    if (Updates.GetActive()) Updates.Commit();
    EXPECT_EQ(Held(), Expected(0, kRows));
  }
}

// A write whose WHERE is a key the server keeps (a primary key, a UNIQUE constraint of NOT NULL
// columns) changes one row or none: it goes without a savepoint when nothing runs after it
// that could fail. A row another attachment deleted stops the apply at that row, the rows
// before it written and kept, that row and the ones after it pending.
TEST_P(MorApplyWritesTest, AWriteOverAKeyFindingNoRowStopsTheApplyThereWithoutASavepoint) {
  for (const char16_t* table : {u"WP", u"WU"}) {
    SCOPED_TRACE(String(table).ToUtf8());
    Use(table);
    ChangeAll(1);
    DeleteElsewhere(10);
    EXPECT_EQ(MessageOf([&] { Query.ApplyUpdates(); }), u"Update failed. Found 0 records");
    EXPECT_EQ(SavepointStatements(), 0) << "no write set a savepoint";
    ASSERT_TRUE(Updates.GetActive()) << "the applied writes wait in the transaction the call started";
    for (Integer k = 1; k < 10; ++k) {
      ASSERT_TRUE(Query.Locate(u"K", k, {})) << k;
      EXPECT_EQ(Query.UpdateResult(), urApplied) << k;
    }
    for (Integer k = 10; k <= kRows; ++k) EXPECT_EQ(StatusOf(k), usModified) << k;
    Updates.Commit();
    EXPECT_EQ(Held(), Expected(1, 9, 0, 10));
  }
}

// Which writes go without their savepoint: the key's columns must be exactly those of the WHERE,
// the key one the server keeps free of nulls, of the table written (a view has none), and no
// value may come back into the record after the write. Every apply writes all its rows.
TEST_P(MorApplyWritesTest, OnlyAWriteOverAKeyWithNothingAfterItGoesWithoutASavepoint) {
  struct TCase {
    const char16_t* Table;
    const char16_t* Key;
    const char16_t* KeyFields;
    bool ReturnParams;
    bool Savepoint;
  };
  const TCase cases[] = {
      {u"WP", u"K", u"K", false, false},            // the primary key
      {u"WU", u"K", u"K", false, false},            // UNIQUE of a NOT NULL column
      {u"WD", u"K", u"K", false, false},            // UNIQUE of a column whose domain is NOT NULL
      {u"\"Wm\"", u"\"k\"", u"K", false, false},  // quoted mixed-case names
      {u"WN", u"K", u"K", false, true},             // UNIQUE of a nullable column
      {u"W", u"K", u"K", false, true},              // no key
      {u"WV", u"K", u"K", false, true},             // a view over WP
      {u"WP", u"K", u"K;V", false, true},           // more columns than the key
      {u"WP", u"K", u"K", true, true},              // returned values taken into the record
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(String(c.Table).ToUtf8() + " by " + String(c.KeyFields).ToUtf8() +
                 (c.ReturnParams ? " returning" : ""));
    Query.GetOptions()->FReturnParams = c.ReturnParams;
    Use(c.Table, c.Key, c.KeyFields);
    Query.SetAutoCommit(false);
    Updates.StartTransaction();  // every write finds work in the transaction
    ChangeAll(3);
    Query.ApplyUpdates();
    EXPECT_EQ(SavepointStatements(), c.Savepoint ? 1 : 0);
    Updates.Commit();
    Query.CommitUpdates();
    EXPECT_EQ(Held(), Expected(3, kRows));
    // The next case's rows start from 0 again.
    String written = c.Table;
    if (written == u"WV") written = u"WP";
    Connection.Connect();
    Run(u"UPDATE " + written + u" SET V = 0");
  }
}

// The keys an apply relies on are read again for each apply: a key another attachment drops
// between two applies no longer spares a write its savepoint, so the write that then finds two
// rows is refused and undone.
TEST_P(MorApplyWritesTest, AKeyDroppedBetweenTwoAppliesIsReadAgain) {
  Use(u"WU");
  ChangeAll(1);
  Query.ApplyUpdates();
  if (Updates.GetActive()) Updates.Commit();
  Query.CommitUpdates();
  Query.Close();
  {
    ClientSession other(Gds(), scratch().connectionString(), scratch().dpb());
    other.Execute("ALTER TABLE WU DROP CONSTRAINT WU_K");
    other.Execute("INSERT INTO WU VALUES (200, 10, 0)");
  }
  Use(u"WU");
  ChangeAll(2);
  EXPECT_EQ(MessageOf([&] { Query.ApplyUpdates(); }), u"Update failed. Found 2 records");
  if (Updates.GetActive()) Updates.Commit();
  std::string expected;
  for (Integer k = 1; k <= kRows; ++k) {
    if (k == 10) expected += "10:0;10:10;";
    else expected += std::to_string(k) + ":" + std::to_string(k < 10 ? 2 * k : k) + ";";
  }
  EXPECT_EQ(Held(), expected);
}

INSTANTIATE_TEST_SUITE_P(Modes, MorApplyWritesTest, ::testing::Values(FbMode::Remote, FbMode::Embedded), fbModeName);

// ---------------------------------------------------------------------------------------------
// Refresh and locks

// Refresh reads every row again and comes back to the row it stood on while it exists;
// RefreshRecord reads the current row again, drops an edit of it, and drops a row the server
// no longer has.
TEST_P(MorQueryScenariosTest, RefreshReadsWhatAnotherAttachmentChanged) {
  TMorQuery query(nullptr);
  SetUpQuery(query, u"SELECT ID, ORDER_ID, ITEM, QTY FROM LINES ORDER BY ID");
  query.Open();
  ASSERT_TRUE(query.Locate(u"ID", 20, {}));
  RunOther(u"UPDATE LINES SET ITEM = 'PAD' WHERE ID = 20");
  RunOther(u"INSERT INTO LINES VALUES (15, 2, 'cup', 1)");
  query.Refresh();
  EXPECT_EQ(query.FieldByName(u"ID")->GetAsInteger(), 20) << "still on the same row";
  EXPECT_EQ(query.FieldByName(u"ITEM")->GetAsString(), u"PAD");
  EXPECT_EQ(Rows(query), u"10:pen;11:ink;15:cup;20:PAD;");
  ASSERT_TRUE(query.Locate(u"ID", 20, {}));
  RunOther(u"DELETE FROM LINES WHERE ID = 20");
  query.Refresh();
  EXPECT_EQ(query.FieldByName(u"ID")->GetAsInteger(), 10) << "the row is gone: the first";

  RunOther(u"UPDATE LINES SET ITEM = 'PEN' WHERE ID = 10");
  query.Edit();
  query.FieldByName(u"ITEM")->SetAsString(u"mine");
  query.RefreshRecord();
  EXPECT_EQ(query.GetState(), dsBrowse);
  EXPECT_EQ(query.FieldByName(u"ITEM")->GetAsString(), u"PEN");
  EXPECT_EQ(Lines().find(u"mine"), String::npos) << "the edit was dropped, not posted";

  // A row the server no longer has: reported while updates are strict, else dropped.
  ASSERT_TRUE(query.Locate(u"ID", 15, {}));
  RunOther(u"DELETE FROM LINES WHERE ID = 15");
  EXPECT_EQ(MessageOf([&] { query.RefreshRecord(); }), u"Refresh failed. Found 0 records");
  EXPECT_EQ(query.GetRecordCount(), 3);
  query.GetOptions()->FStrictUpdate = false;
  query.RefreshRecord();
  EXPECT_EQ(Rows(query), u"10:PEN;11:ink;");
  EXPECT_EQ(query.GetRecordCount(), 2);
}

// A locked row cannot be changed by another attachment until the lock ends; with LockMode
// lmLockImmediate editing locks it, posting or cancelling ends the lock, and a row another
// attachment changed since it was read cannot be locked; with lmLockDelayed posting locks it.
TEST_P(MorQueryScenariosTest, ALockedRowWaitsForItsLockToEnd) {
  TMorTransaction noWait(nullptr);
  noWait.SetDefaultConnection(&Other);
  noWait.SetIsolationLevel(iblCustom);
  noWait.GetParams()->SetText(u"write\nnowait\nread_committed\nrec_version");
  // The other attachment's update of line 11: its error, or "no exception" when committed.
  auto otherUpdate = [&](const String& item) {
    noWait.StartTransaction();
    const String message = MessageOf(
        [&] { noWait.GetGDSTransaction()->ExecuteImmediate(u"UPDATE LINES SET ITEM = '" + item + u"' WHERE ID = 11"); });
    if (message == u"no exception")
      noWait.Commit();
    else
      noWait.Rollback();
    return message;
  };
  TMorQuery query(nullptr);
  SetUpQuery(query, u"SELECT ID, ORDER_ID, ITEM, QTY FROM LINES ORDER BY ID");
  query.Open();
  ASSERT_TRUE(query.Locate(u"ID", 11, {}));
  query.Lock();
  EXPECT_NE(otherUpdate(u"theirs").find(u"update conflicts with concurrent update"), String::npos);
  query.UnLock();
  EXPECT_EQ(otherUpdate(u"theirs"), u"no exception");
  EXPECT_TRUE(query.GetActive());

  query.SetLockMode(lmLockImmediate);
  query.Refresh();
  ASSERT_TRUE(query.Locate(u"ID", 11, {}));
  query.Edit();
  EXPECT_NE(otherUpdate(u"again").find(u"update conflicts with concurrent update"), String::npos)
      << "editing locked the row";
  query.FieldByName(u"ITEM")->SetAsString(u"mine");
  query.Post();
  EXPECT_EQ(otherUpdate(u"later"), u"no exception") << "the post ended the lock";
  EXPECT_EQ(Lines(), u"10:1:pen:1;11:1:later:2;20:2:pad:5;");
  EXPECT_EQ(MessageOf([&] { query.Edit(); }), u"Refresh failed. Found 0 records") << "the row shows 'mine'";
  EXPECT_EQ(query.GetState(), dsBrowse);
  query.RefreshRecord();
  query.Edit();
  query.Cancel();
  EXPECT_EQ(otherUpdate(u"last"), u"no exception") << "the cancel ended the lock";

  // With lmLockDelayed the row is locked only as the edit is posted: a change another attachment
  // made meanwhile refuses the post, and the edit stays the application's.
  query.SetLockMode(lmLockDelayed);
  query.RefreshRecord();
  query.Edit();
  EXPECT_EQ(otherUpdate(u"meanwhile"), u"no exception") << "editing locked nothing";
  query.FieldByName(u"ITEM")->SetAsString(u"mine");
  EXPECT_EQ(MessageOf([&] { query.Post(); }), u"Refresh failed. Found 0 records");
  EXPECT_EQ(query.GetState(), dsEdit);
  query.Cancel();
  query.RefreshRecord();
  query.Edit();
  query.FieldByName(u"ITEM")->SetAsString(u"mine");
  query.Post();
  EXPECT_EQ(Lines(), u"10:1:pen:1;11:1:mine:2;20:2:pad:5;");
}

INSTANTIATE_TEST_SUITE_P(Modes, MorQueryScenariosTest, ::testing::Values(FbMode::Remote, FbMode::Embedded),
                         fbModeName);
INSTANTIATE_TEST_SUITE_P(Modes, MorCachedUpdatesTest, ::testing::Values(FbMode::Remote, FbMode::Embedded), fbModeName);

}  // namespace
