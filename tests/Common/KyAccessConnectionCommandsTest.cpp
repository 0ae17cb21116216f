// The connection's commands over the scripted engine: applying the cached updates of several
// datasets in their transactions, the catalogue name lists through a scripted metadata reader,
// encrypting a table and the ping.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "KyDataSetFixture.h"
#include "KyEncryption.h"
#include "KyMetaData.h"
#include "ScriptedMetaData.h"

namespace {

// A catalogue of a few tables, procedures, columns and constraints; every request is recorded
// as "<kind>: <restrictions>", and the tables request can be made to fail.
class TCatalogue : public TScriptedMetaData {
  PL_CLASS(TCatalogue, TScriptedMetaData)
public:
  static std::vector<String>& Requests() {
    static std::vector<String> requests;
    return requests;
  }
  static bool& FailTables() {
    static bool fail = false;
    return fail;
  }

  TData* GetTables(TStrings* r) override {
    Record(u"tables", r);
    if (FailTables()) throw EKyError(5, u"catalogue unavailable");
    CreateTablesFields();
    return Fill({{u"", u"", u"DEPT", u"TABLE"}, {u"", u"hr", u"Emp Table", u"TABLE"}, {u"DB", u"SALES", u"ORDERS", u"VIEW"}});
  }
  // An edition's layout with a package and an overload column.
  TData* GetProcedures(TStrings* r) override {
    Record(u"procedures", r);
    CreateLayout({{u"PROCEDURE_CATALOG", dtString, 30}, {u"PROCEDURE_SCHEMA", dtString, 30},
                  {u"PROCEDURE_NAME", dtString, 30}, {u"PROCEDURE_PACKAGE", dtString, 30}, {u"OVERLOAD", dtString, 10}});
    return Fill({{u"", u"", u"ADD_ONE", u"", u""}, {u"", u"", u"CALC", u"PKG", u"2"}, {u"CAT", u"SCH", u"P", u"", u""}});
  }
  TData* GetColumns(TStrings* r) override {
    Record(u"columns", r);
    CreateColumnsFields();
    return Fill({{u"", u"", u"PEOPLE", u"ID"}, {u"", u"", u"PEOPLE", u"First Name"}});
  }
  TData* GetConstraints(TStrings* r) override {
    Record(u"constraints", r);
    CreateConstraintsFields();
    if (RestrictionValue(r, u"Table_Name") == u"NOKEY") return Fill({{u"", u"", u"NOKEY", u"FK_2", u"FOREIGN KEY"}});
    return Fill({{u"", u"", u"PEOPLE", u"FK_1", u"FOREIGN KEY"}, {u"", u"", u"PEOPLE", u"PK_PEOPLE", u"PRIMARY KEY"}});
  }
  TData* GetConstraintColumns(TStrings* r) override {
    Record(u"constraintcolumns", r);
    CreateConstraintColumnsFields();
    return Fill({{u"", u"", u"PEOPLE", u"PK_PEOPLE", u"ID"},
                 {u"", u"", u"PEOPLE", u"FK_1", u"DEPT_ID"},
                 {u"", u"", u"PEOPLE", u"PK_PEOPLE", u"Sub No"}});
  }
  TData* GetDatabases(TStrings* r) override {
    Record(u"databases", r);
    CreateDatabasesFields();
    return Fill({{u"main"}, {u"archive"}});
  }

private:
  static String RestrictionValue(TStrings* r, const String& name) { return r->GetValues(name); }
  static void Record(const String& kind, TStrings* r) {
    String text = kind + u":";
    for (Integer i = 0; i < r->GetCount(); ++i) text += u" " + r->GetStrings(i);
    Requests().push_back(text);
  }
  TData* Fill(const std::vector<std::vector<String>>& rows) {
    FMemData->Open();
    FMemDataHelper->AllocBuffer();
    for (const auto& row : rows) {
      FMemDataHelper->InitRecord();
      for (std::size_t i = 0; i < row.size(); ++i) FMemDataHelper->SetFieldValue(Integer(i) + 1, row[i]);
      FMemDataHelper->AppendRecord();
    }
    FMemData->SetToBegin();
    return FMemData;
  }
};

class TPingEngine : public TFixtureEngineConnection {
  PL_CLASS(TPingEngine, TFixtureEngineConnection)
public:
  void Ping() override { Server->Log.push_back(u"ping"); }
};

// Procedure calls built from described descriptors: the function "F" has the result RESULT and
// the inputs A and B, the procedure "P" the inputs A and B and the output OUT. An execution
// reports RESULT = 42 and OUT = "done".
class TProcCommand : public TScriptedCommand {
  PL_CLASS(TProcCommand, TScriptedCommand)
public:
  static const TNxCommandClass& Class();
  const TNxCommandClass& GetCommandClass() const override { return Class(); }
  void CreateProcCall(const String& name, bool needDescribe, bool) override {
    ASSERT_TRUE(needDescribe);
    FParams->Clear();
    auto add = [&](const char16_t* param, TParamDirection direction) {
      TParamDesc* desc = AddParam();
      desc->SetName(param);
      desc->SetParamType(direction);
    };
    if (name == u"F") add(u"RESULT", pdResult);
    add(u"A", pdInput);
    add(u"B", pdInput);
    if (name == u"P") add(u"OUT", pdOutput);
    FUserSQL = u"EXECUTE PROCEDURE " + name + u"(:A, :B)";
    FSQL = FUserSQL;
  }
  // The values are there when the execution reports its end.
  void Execute() override {
    for (Integer i = 0; i < FParams->GetCount(); ++i) {
      TParamDesc* desc = FParams->GetItem(i);
      if (desc->GetParamType() == pdResult) desc->SetValue(42);
      if (desc->GetParamType() == pdOutput) desc->SetValue(u"done");
    }
    TScriptedCommand::Execute();
  }
};

class TProcCommandClass : public TScriptedCommandClass {
public:
  TNxCommand* Create() const override { return new TProcCommand; }
};

const TNxCommandClass& TProcCommand::Class() {
  static const TProcCommandClass instance;
  return instance;
}

// The edition's connection: its datasets are the edition's, its catalogue the scripted one.
class TCommandsConnection : public TDataSetConnection {
  PL_CLASS(TCommandsConnection, TDataSetConnection)
public:
  using TDataSetConnection::TDataSetConnection;
  TClassRef<TNxConnection> GetIConnectionClass() override { return TClassRef<TNxConnection>::Of<TPingEngine>(); }
  TNxMetaDataClass GetIMetaDataClass() override { return TNxMetaDataClass::Of<TCatalogue>(); }
  const TNxCommandClass* GetICommandClass() override { return &TProcCommand::Class(); }
  TCustomKyDataSet* CreateDataSet(TComponent* owner) override {
    auto* dataSet = new TScriptedDataSet;
    if (owner) owner->InsertComponent(dataSet);
    dataSet->SetConnection(this);
    return dataSet;
  }
  String DefaultTableSchema() override { return Schema; }
  String Schema;
};

// A transaction whose next commit fails before it reaches the engine.
class TFailingTransaction : public TFixtureTransaction {
  PL_CLASS(TFailingTransaction, TFixtureTransaction)
public:
  using TFixtureTransaction::TFixtureTransaction;
  void Commit() override {
    if (FailCommit) {
      FailCommit = false;
      throw EKyError(1, u"commit failed");
    }
    TFixtureTransaction::Commit();
  }
  bool FailCommit = false;
};

class KyConnectionCommands : public KyDataSetTest {
protected:
  void SetUp() override {
    KyDataSetTest::SetUp();
    TCatalogue::Requests().clear();
    TCatalogue::FailTables() = false;
    AnswerPeople();
  }

  // An open dataset with cached updates whose first row was changed; its changes are written
  // by OnUpdateRecord, which logs "write <name>" (or fails, as the test asks).
  std::unique_ptr<TScriptedDataSet> CachedDataSet(TCustomKyConnection& conn, const String& name,
                                                  TKyTransaction* updateTransaction = nullptr,
                                                  TKyTransaction* transaction = nullptr) {
    auto ds = std::make_unique<TScriptedDataSet>();
    ds->SetName(name);
    ds->SetConnection(&conn);
    if (transaction) ds->SetTransaction(transaction);
    if (updateTransaction) ds->SetUpdateTransaction(updateTransaction);
    SetText(*ds, u"SELECT ID, NAME FROM PEOPLE");
    ds->SetCachedUpdates(true);
    ds->Open();
    ds->Edit();
    ds->FieldByName(u"NAME")->SetAsString(name + u"'s");
    ds->Post();
    ds->SetOnUpdateRecord(TUpdateRecordEvent::Bind(this, &KyConnectionCommands::Write));
    return ds;
  }

public:
  void Write(TDataSet* ds, TUpdateKind, TUpdateAction& action) {
    if (ds->GetName() == FailOn) throw EKyError(3, u"write failed");
    if (ds->GetName() == FailOverOn && FailOvers > 0) {
      --FailOvers;
      Server.Log.push_back(u"failover");
      throw EFailOver(clConnectionApply);
    }
    Server.Log.push_back(u"write " + ds->GetName());
    action = uaApplied;
  }

protected:
  // The server's requests but the statements.
  std::vector<String> Steps() const {
    std::vector<String> steps;
    for (const String& entry : Server.Log)
      if (entry.rfind(u"execute ", 0) != 0) steps.push_back(entry);
    return steps;
  }

  String FailOn;
  String FailOverOn;
  Integer FailOvers = 0;
};

// ---------------------------------------------------------------------------------------------
// ApplyUpdates of several datasets

// Every combination of the connection's AutoCommit and of who started the transaction, on a
// connection with one transaction and on one with several, with and without a failure: a cache
// is cleared only after a commit that happened, and only what the call did is undone (a
// transaction of the caller goes back to the savepoint the call set).
TEST_F(KyConnectionCommands, ApplyUpdatesCommitsAndRollsBackOnlyWhatItShould) {
  struct Case {
    bool multi, autoCommit, callers, fail;
    std::vector<String> steps;
    bool cached;   // the cache still holds the change
    bool pending;  // the next ApplyUpdates sends it
    bool active;   // the transaction is still running
  };
  // A transaction of the caller gets a savepoint where the call's work begins.
  const String Mark = u"savepoint FENWA_APPLY_UPDATES";
  const String Release = u"release FENWA_APPLY_UPDATES";
  const String Undo = u"rollback to FENWA_APPLY_UPDATES";
  const Case cases[] = {
      {false, true, false, false, {u"start", u"write A", u"commit"}, false, false, false},
      {false, true, true, false, {Mark, u"write A", u"commit"}, false, false, false},
      {false, false, false, false, {u"start", u"write A"}, true, false, true},
      {false, false, true, false, {Mark, u"write A", Release}, true, false, true},
      {false, true, false, true, {u"start", u"rollback"}, true, true, false},
      {false, true, true, true, {Mark, Undo}, true, true, true},
      {false, false, true, true, {Mark, Undo}, true, true, true},
      {true, true, false, false, {u"start", u"write A", u"commit"}, false, false, false},
      {true, true, true, false, {Mark, u"write A", u"commit retaining"}, false, false, true},
      {true, false, false, false, {u"start", u"write A"}, true, false, true},
      {true, false, true, false, {Mark, u"write A", Release}, true, false, true},
      {true, true, false, true, {u"start", u"rollback"}, true, true, false},
      {true, true, true, true, {Mark, Undo}, true, true, true},
      {true, false, false, true, {u"start", u"rollback"}, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.multi ? "several transactions" : "one transaction") +
                 (c.autoCommit ? ", AutoCommit" : ", no AutoCommit") + (c.callers ? ", caller's" : ", its own") +
                 (c.fail ? ", failing" : ""));
    TCommandsConnection conn(nullptr, c.multi);
    TFixtureTransaction read(nullptr), update(nullptr);
    read.SetDefaultConnection(&conn);
    update.SetDefaultConnection(&conn);
    conn.SetAutoCommit(c.autoCommit);
    auto ds = c.multi ? CachedDataSet(conn, u"A", &update, &read) : CachedDataSet(conn, u"A");
    TKyTransaction* transaction = ds->UsedUpdateTransaction();
    if (c.callers) transaction->StartTransaction();
    ASSERT_EQ(transaction->GetActive(), c.callers);
    FailOn = c.fail ? u"A" : u"";
    Server.Log.clear();
    const String message = MessageOf([&] { conn.ApplyUpdates({ds.get()}); });
    EXPECT_EQ(message, c.fail ? u"write failed" : u"no exception");
    EXPECT_EQ(Steps(), c.steps);
    EXPECT_EQ(ds->UpdateStatus() == usModified, c.cached);
    EXPECT_EQ(ds->GetUpdatesPending(), c.pending);
    EXPECT_EQ(transaction->GetActive(), c.active);
    EXPECT_TRUE(ds->GetAutoCommit()) << "the dataset's AutoCommit is put back";
    EXPECT_EQ(ds->FieldByName(u"NAME")->GetAsString(), u"A's") << "the change is still there";
    EXPECT_EQ(conn.GetOperationsStackLen(), 0);
    if (transaction->GetActive()) transaction->Rollback();
    ds->Close();
  }
}

// Two transactions, the second commit fails: the first one's changes are committed and leave
// their cache, the second is rolled back and keeps its changes for another try.
TEST_F(KyConnectionCommands, ACommitThatFailsKeepsOnlyItsOwnDatasetsChanges) {
  TCommandsConnection conn(nullptr, true);
  TFixtureTransaction read(nullptr), first(nullptr);
  TFailingTransaction second(nullptr);
  for (TKyTransaction* t : std::initializer_list<TKyTransaction*>{&read, &first, &second})
    t->SetDefaultConnection(&conn);
  auto a = CachedDataSet(conn, u"A", &first, &read);
  auto b = CachedDataSet(conn, u"B", &second, &read);
  second.FailCommit = true;
  Server.Log.clear();
  EXPECT_EQ(MessageOf([&] { conn.ApplyUpdates({a.get(), b.get()}); }), u"commit failed");
  EXPECT_EQ(Steps(), (std::vector<String>{u"start", u"start", u"write A", u"write B", u"commit", u"rollback"}));
  EXPECT_FALSE(a->GetUpdatesPending()) << "committed";
  EXPECT_TRUE(b->GetUpdatesPending()) << "rolled back: the cache keeps the change";

  Server.Log.clear();
  conn.ApplyUpdates({a.get(), b.get()});
  EXPECT_EQ(Steps(), (std::vector<String>{u"start", u"start", u"write B", u"commit", u"commit"}));
  EXPECT_FALSE(b->GetUpdatesPending());
  a->Close();
  b->Close();
}

// A failure in the second dataset rolls back the transaction both share; neither loses its
// changes. A failover repeats the pass: the transaction it started is committed once.
TEST_F(KyConnectionCommands, AFailureOrAFailoverKeepsEveryChange) {
  TCommandsConnection conn;
  auto a = CachedDataSet(conn, u"A");
  auto b = CachedDataSet(conn, u"B");
  FailOn = u"B";
  Server.Log.clear();
  EXPECT_EQ(MessageOf([&] { conn.ApplyUpdates({a.get(), b.get()}); }), u"write failed");
  EXPECT_EQ(Steps(), (std::vector<String>{u"start", u"write A", u"rollback"}));
  EXPECT_TRUE(a->GetUpdatesPending());
  EXPECT_TRUE(b->GetUpdatesPending());

  FailOn.clear();
  FailOverOn = u"B";
  FailOvers = 1;
  Server.Log.clear();
  conn.ApplyUpdates({a.get(), b.get()});
  EXPECT_EQ(Steps(), (std::vector<String>{u"start", u"write A", u"failover", u"write A", u"write B", u"commit"}));
  EXPECT_FALSE(a->GetUpdatesPending());
  EXPECT_FALSE(b->GetUpdatesPending());
  EXPECT_EQ(conn.GetOperationsStackLen(), 0);
  a->Close();
  b->Close();
}

TEST_F(KyConnectionCommands, ApplyUpdatesChecksBeforeItStartsAndTakesTheConnectionsDataSets) {
  TCommandsConnection conn, other;
  auto a = CachedDataSet(conn, u"A");
  auto foreign = CachedDataSet(other, u"F");
  conn.SetName(u"Main");
  Server.Log.clear();
  EXPECT_EQ(MessageOf([&] { conn.ApplyUpdates({a.get(), foreign.get()}); }), u"Cannot update, F is not owned by Main");
  EXPECT_TRUE(Steps().empty()) << "no transaction was started";
  EXPECT_TRUE(a->GetUpdatesPending());

  // Closed datasets and datasets without cached updates start nothing.
  TScriptedDataSet plain;
  plain.SetConnection(&conn);
  a->Close();
  conn.ApplyUpdates({a.get(), &plain});
  EXPECT_TRUE(Steps().empty());
  EXPECT_EQ(conn.GetOperationsStackLen(), 0);

  // Without arguments: every dataset of the connection, in its order.
  auto b = CachedDataSet(conn, u"B");
  auto c = CachedDataSet(conn, u"C");
  Server.Log.clear();
  conn.ApplyUpdates();
  EXPECT_EQ(Steps(), (std::vector<String>{u"start", u"write B", u"write C", u"commit"}));
  b->Close();
  c->Close();
  foreign->Close();
}

// ---------------------------------------------------------------------------------------------
// Statements and procedure calls

TEST_F(KyConnectionCommands, ExecSQLGivesTheValuesToTheParametersInOrder) {
  TCommandsConnection conn;
  const String sql = u"UPDATE PEOPLE SET NAME = :NAME, RANK = :RANK WHERE ID = :ID";
  EXPECT_TRUE(VarIsNull(conn.ExecSQL(sql, {Variant(u"Ann"), Variant(Byte(3))}))) << "no result parameter";
  EXPECT_NE(std::find(Server.Log.begin(), Server.Log.end(), u"execute UPDATE PEOPLE SET NAME = ?, RANK = ? WHERE ID = ?"),
            Server.Log.end());
  EXPECT_EQ(conn.ParamByName(u"NAME")->GetAsString(), u"Ann");
  EXPECT_EQ(conn.ParamByName(u"NAME")->GetParamType(), ptInputOutput);
  EXPECT_EQ(conn.ParamByName(u"RANK")->GetDataType(), ftInteger) << "a small integer goes in as AsInteger";
  EXPECT_TRUE(conn.ParamByName(u"ID")->GetIsNull()) << "no value for it: left as it was";

  // More values than parameters: the rest is ignored. A 64-bit value goes in as Value.
  conn.ExecSQL(u"DELETE FROM PEOPLE WHERE ID = :ID", {Variant(Int64(1) << 40), Variant(7)});
  EXPECT_EQ(conn.ParamByName(u"ID")->GetDataType(), ftLargeint);
  EXPECT_EQ(MessageOf([&] { conn.ParamByName(u"NAME"); }), u"Parameter 'NAME' not found");

  // A failed statement leaves the component with its text and values.
  Server.FailExecute(u"DELETE FROM PEOPLE WHERE ID = ?", {u"locked"});
  EXPECT_EQ(MessageOf([&] { conn.ExecSQL(u"DELETE FROM PEOPLE WHERE ID = :ID", {Variant(9)}); }), u"locked");
  EXPECT_EQ(conn.ParamByName(u"ID")->GetAsInteger(), 9);
}

TEST_F(KyConnectionCommands, ExecSQLExTakesNameValuePairs) {
  TCommandsConnection conn;
  const String sql = u"UPDATE PEOPLE SET NAME = :NAME WHERE ID = :ID";
  EXPECT_TRUE(VarIsEmpty(conn.ExecSQLEx(sql, {Variant(u"ID"), Variant(4), Variant(u"NAME"), Variant(u"Bob")})));
  EXPECT_EQ(conn.ParamByName(u"ID")->GetAsInteger(), 4);
  EXPECT_EQ(conn.ParamByName(u"NAME")->GetAsString(), u"Bob");
  Server.Log.clear();
  conn.ExecSQLEx(u"DELETE FROM PEOPLE", {Null()});
  EXPECT_EQ(Server.Log, std::vector<String>{u"execute DELETE FROM PEOPLE"}) << "a single Null: no values";

  const std::vector<Variant> malformed[] = {
      {Variant(5)}, {Variant(u"ID")}, {Variant(u"ID"), Variant(1), Variant(u"NAME")}, {Variant(1), Variant(2)}};
  for (const std::vector<Variant>& params : malformed) {
    Server.Log.clear();
    EXPECT_EQ(MessageOf([&] { conn.ExecSQLEx(sql, params); }),
              u"Invalid Params array. Valid format: <Name1>,<Value1>[,<Name2>,<Value2>[...]]");
    EXPECT_TRUE(Server.Log.empty());
  }
}

TEST_F(KyConnectionCommands, ExecProcCallsWithTheDescribedParameters) {
  TCommandsConnection conn;
  // A function: the first value goes to the first parameter after the result.
  EXPECT_EQ(conn.ExecProc(u"F", {Variant(7)}).AsInteger(), 42);
  EXPECT_NE(std::find(Server.Log.begin(), Server.Log.end(), u"execute EXECUTE PROCEDURE F(:A, :B)"), Server.Log.end());
  EXPECT_EQ(conn.ParamByName(u"A")->GetAsInteger(), 7);
  EXPECT_FALSE(conn.ParamByName(u"B")->GetBound()) << "no value: sent as not bound";

  // A procedure without result: Unassigned; surplus values are ignored.
  EXPECT_TRUE(VarIsEmpty(conn.ExecProc(u"P", {Variant(1), Variant(2), Variant(3), Variant(4)})));
  EXPECT_EQ(conn.ParamByName(u"B")->GetAsInteger(), 2);
  EXPECT_EQ(conn.ParamByName(u"OUT")->GetAsString(), u"done");

  // By name: every input without a pair is not bound.
  EXPECT_EQ(conn.ExecProcEx(u"F", {Variant(u"B"), Variant(5)}).AsInteger(), 42);
  EXPECT_FALSE(conn.ParamByName(u"A")->GetBound());
  EXPECT_TRUE(conn.ParamByName(u"B")->GetBound());
  EXPECT_EQ(conn.ParamByName(u"B")->GetAsInteger(), 5);
  EXPECT_EQ(MessageOf([&] { conn.ExecProcEx(u"P", {Variant(u"A")}); }),
            u"Invalid Params array. Valid format: <Name1>,<Value1>[,<Name2>,<Value2>[...]]");
}

// ---------------------------------------------------------------------------------------------
// Name lists

// Counts the change notices of a list: a list filled in one update bracket notifies once.
struct TListWatch {
  TStringList List;
  Integer Changes = 0;
  void Changed(TObject*) { ++Changes; }
  TListWatch() { List.SetOnChange(TNotifyEvent::Bind(this, &TListWatch::Changed)); }
  std::vector<String> Items() const {
    std::vector<String> items;
    for (Integer i = 0; i < List.GetCount(); ++i) items.push_back(List.GetStrings(i));
    return items;
  }
};

TEST_F(KyConnectionCommands, NameListsReadTheCatalogue) {
  TCommandsConnection conn;
  struct Case {
    const char* name;
    std::function<void(TStrings*)> read;
    std::vector<String> items;
    String request;
  };
  const Case cases[] = {
      {"tables", [&](TStrings* l) { conn.GetTableNames(l); }, {u"DEPT", u"\"Emp Table\"", u"ORDERS"},
       u"tables: SCOPE=LOCAL"},
      {"all tables, only tables", [&](TStrings* l) { conn.GetTableNames(l, true, true); },
       {u"DEPT", u"hr.\"Emp Table\"", u"DB.SALES.ORDERS"}, u"tables: TABLE_TYPE=TABLE"},
      {"procedures", [&](TStrings* l) { conn.GetStoredProcNames(l); }, {u"ADD_ONE", u"PKG.CALC:2", u"P"},
       u"procedures: SCOPE=LOCAL"},
      {"all procedures", [&](TStrings* l) { conn.GetStoredProcNames(l, true); },
       {u"ADD_ONE", u"PKG.CALC:2", u"CAT.SCH.P"}, u"procedures:"},
      {"fields", [&](TStrings* l) { conn.GetFieldNames(u"PEOPLE", l); }, {u"ID", u"\"First Name\""},
       u"columns: SCOPE=LOCAL TABLE_NAME=PEOPLE"},
      {"databases", [&](TStrings* l) { conn.GetDatabaseNames(l); }, {u"main", u"archive"}, u"databases:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TListWatch watch;
    watch.List.Add(u"old");
    watch.Changes = 0;
    TCatalogue::Requests().clear();
    c.read(&watch.List);
    EXPECT_EQ(watch.Items(), c.items);
    EXPECT_EQ(TCatalogue::Requests(), std::vector<String>{c.request});
    EXPECT_EQ(watch.Changes, 1) << "filled in one update bracket";
    EXPECT_EQ(conn.GetConnectCount(), 0) << "the implicit use is given back";
  }
}

TEST_F(KyConnectionCommands, TableNamesPrefixOnlyASchemaOtherThanTheDefault) {
  TCommandsConnection conn;
  conn.Schema = u"sales";  // in lower case: the row's "SALES" is the same schema
  TListWatch watch;
  conn.GetTableNames(&watch.List);
  EXPECT_EQ(watch.Items(), (std::vector<String>{u"DEPT", u"hr.\"Emp Table\"", u"ORDERS"}));
}

TEST_F(KyConnectionCommands, KeyFieldNamesAreThePrimaryKeysColumns) {
  TCommandsConnection conn;
  TListWatch watch;
  conn.GetKeyFieldNames(u"PEOPLE", &watch.List);
  EXPECT_EQ(watch.Items(), (std::vector<String>{u"ID", u"\"Sub No\""}));
  EXPECT_EQ(TCatalogue::Requests(), (std::vector<String>{u"constraints: SCOPE=LOCAL Table_Name=PEOPLE",
                                                         u"constraintcolumns: SCOPE=LOCAL Table_Name=PEOPLE"}));
  watch.List.Add(u"old");
  conn.GetKeyFieldNames(u"NOKEY", &watch.List);
  EXPECT_TRUE(watch.Items().empty()) << "no primary key: an empty list";
  EXPECT_EQ(conn.GetConnectCount(), 0);
}

TEST_F(KyConnectionCommands, AFailedNameListLeavesTheListAndGivesEverythingBack) {
  TCommandsConnection conn;
  TCatalogue::FailTables() = true;
  TListWatch watch;
  watch.List.Add(u"old");
  EXPECT_EQ(MessageOf([&] { conn.GetTableNames(&watch.List); }), u"catalogue unavailable");
  EXPECT_EQ(watch.Items(), std::vector<String>{u"old"});
  EXPECT_EQ(conn.GetConnectCount(), 0);
  watch.List.Add(u"more");
  EXPECT_EQ(watch.List.GetCount(), 2) << "the update bracket was closed";
  EXPECT_GE(watch.Changes, 2);
}

// ---------------------------------------------------------------------------------------------
// Ping and EncryptTable

TEST_F(KyConnectionCommands, PingConnectsForTheRoundTripAndGivesTheUseBack) {
  TCommandsConnection conn;
  conn.GetOptions()->SetDisconnectedMode(true);
  conn.Ping();
  EXPECT_EQ(Steps(), (std::vector<String>{u"connect", u"ping", u"disconnect mode=0"}));
  EXPECT_FALSE(conn.GetConnected()) << "disconnected mode: the implicit connect ends";
  Server.FailConnect({u"no server"});
  EXPECT_EQ(MessageOf([&] { conn.Ping(); }), u"no server");
  EXPECT_EQ(conn.GetConnectCount(), 0);
}

TEST_F(KyConnectionCommands, EncryptTableQuotesTheTableName) {
  TCommandsConnection conn;
  TNxEncryptor encryptor(nullptr);
  encryptor.SetPassword(u"test password");
  struct Case {
    String table, statement;
  };
  const Case cases[] = {
      {u"people", u"SELECT * FROM people"},
      {u"My Table", u"SELECT * FROM \"My Table\""},
      {u"T; DELETE FROM PEOPLE", u"SELECT * FROM \"T; DELETE FROM PEOPLE\""},
      {u"HR.\"Odd\"\"Name\"", u"SELECT * FROM HR.\"Odd\"\"Name\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table.ToUtf8());
    TScriptedAnswer answer;
    answer.Columns = {{u"ID", dtInt32}, {u"NAME", dtString, 20}};
    answer.Rows = {{Variant(1), Variant(u"Ann")}};
    Server.Answer(c.statement, answer);
    // The row is written back under the same name.
    const String table = c.statement.substr(String(u"SELECT * FROM ").size());
    TScriptedAnswer written;
    written.RowsAffected = 1;
    Server.Answer(u"UPDATE " + table + u"\nSET\n  ID = ?, NAME = ?\nWHERE\n  ID = ? AND NAME = ?", written);
    Server.Log.clear();
    conn.EncryptTable(c.table, &encryptor, u"NAME");
    ASSERT_FALSE(Server.Log.empty());
    EXPECT_NE(std::find(Server.Log.begin(), Server.Log.end(), u"execute " + c.statement), Server.Log.end());
    const std::vector<String> steps = Steps();
    EXPECT_EQ(steps.back(), u"commit") << "the rewrite commits the transaction it started";
    EXPECT_EQ(std::count(steps.begin(), steps.end(), u"rollback"), 0);
  }
}

}  // namespace
