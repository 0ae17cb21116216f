// Running write-back statements: a strictly checked write must touch exactly one row, and that
// is checked before anything is committed, also through an update object's SQL commands; the events around a statement; records without a
// change and records an OnUpdateRecord handler applies.
#include <functional>

#include "ExceptionMessage.h"
#include "KyDataSetUpdaterFixture.h"
#include "KyEncryption.h"
#include "KyUpdateSQL.h"

namespace {

using KyDataSetUpdaterPerform = KyDataSetUpdaterTest;

constexpr const char16_t* UpdateAnn = u"UPDATE PEOPLE SET NAME = ? WHERE ID = ?";

TEST_F(KyDataSetUpdaterPerform, AStrictWriteIsCheckedBeforeItIsCommitted) {
  struct Case {
    Integer rows;
    bool strict;
    String error;
    std::vector<String> log;
  };
  const String execute = u"execute " + String(UpdateAnn);
  const Case cases[] = {
      {1, true, u"no exception", {u"start", execute, u"commit"}},
      {0, true, u"Update failed. Found 0 records", {u"start", execute, u"rollback"}},
      {2, true, u"Update failed. Found 2 records", {u"start", execute, u"rollback"}},
      {0, false, u"no exception", {execute}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rows << " rows, strict " << c.strict);
    DS.Close();
    DS.GetOptions()->FStrictUpdate = c.strict;
    OpenPeople();
    Touches(u"UPDATE PEOPLE\nSET\n  NAME = ?\nWHERE\n  ID = ?", c.rows);
    EditName(u"Ann2");
    EXPECT_EQ(MessageOf([&] { DS.Post(); }), c.error);
    EXPECT_EQ(ServerLog(), c.log);
    EXPECT_EQ(DS.GetRowsAffected(), c.rows);
    const bool failed = c.error != u"no exception";
    EXPECT_EQ(DS.GetState(), failed ? dsEdit : dsBrowse) << "a failed post stays in edit";
    if (failed) DS.Cancel();
  }
}

TEST_F(KyDataSetUpdaterPerform, InAnOpenTransactionOnlyTheFailedStatementIsRolledBack) {
  UseMultipleTransactions();
  TKyTransaction& transaction = MultiTransaction;
  OpenPeople();
  const String update = u"UPDATE PEOPLE\nSET\n  NAME = ?\nWHERE\n  ID = ?";
  struct Case {
    bool explicitStart;
    Integer rows;
    std::vector<String> log;
  };
  const String execute = u"execute " + String(UpdateAnn);
  const Case cases[] = {
      // The application's transaction keeps the write for its own commit.
      {true, 1, {u"savepoint \"UPD_\"", execute, u"release \"UPD_\""}},
      {true, 0, {u"savepoint \"UPD_\"", execute, u"rollback to \"UPD_\""}},
      // A transaction of the dataset's own reads: the write commits as auto-commit asks.
      {false, 1, {u"savepoint \"UPD_\"", execute, u"release \"UPD_\"", u"commit retaining"}},
      {false, 2, {u"savepoint \"UPD_\"", execute, u"rollback to \"UPD_\""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "explicit " << c.explicitStart << ", " << c.rows << " rows");
    DS.Close();
    if (transaction.GetActive()) transaction.Rollback();
    if (c.explicitStart) transaction.StartTransaction();
    DS.Open();
    Touches(update, c.rows);
    const Integer uncommitted = transaction.GetUnCommitedStatementCount();
    Server.Log.clear();
    EditName(u"Ann" + IntToStr(c.rows));
    const bool fails = c.rows != 1;
    EXPECT_EQ(MessageOf([&] { DS.Post(); }), fails ? u"Update failed. Found " + IntToStr(c.rows) + u" records" : u"no exception");
    EXPECT_EQ(ServerLog(), c.log);
    EXPECT_TRUE(transaction.GetActive()) << "earlier work of the transaction stays";
    EXPECT_EQ(transaction.GetUnCommitedStatementCount(), uncommitted + (c.explicitStart && !fails ? 1 : 0));
    if (fails) DS.Cancel();
  }
}

TEST_F(KyDataSetUpdaterPerform, AnUnchangedRecordRunsNoStatement) {
  OpenPeople();
  DS.Edit();
  DS.Post();
  EXPECT_TRUE(Server.Log.empty());
  EXPECT_FALSE(Updater()->PerformUpdate()) << "nothing to set";

  // Without an updating table there is no insert statement: StrictUpdate reports 0 records.
  DS.Close();
  AnswerPeople(u"SELECT 1 AS ID, 2 AS NAME");
  SetText(DS, u"SELECT 1 AS ID, 2 AS NAME");
  DS.Open();
  EXPECT_EQ(MessageOf([&] { Updater()->PerformAppend(); }), u"Update failed. Found 0 records");
}

TEST_F(KyDataSetUpdaterPerform, AnOnUpdateRecordHandlerThatAppliesRunsNoStatement) {
  DS.SetCachedUpdates(true);
  OpenPeople();
  struct THandler {
    Integer calls = 0;
    void Apply(TDataSet*, TUpdateKind, TUpdateAction& action) {
      ++calls;
      action = uaApplied;
    }
  } handler;
  DS.SetOnUpdateRecord(TUpdateRecordEvent::Bind(&handler, &THandler::Apply));
  EditName(u"Ann2");
  DS.Post();
  DS.ApplyUpdates();
  EXPECT_EQ(handler.calls, 1);
  EXPECT_TRUE(Statements().empty());
  EXPECT_FALSE(DS.GetUpdatesPending());
}

TEST_F(KyDataSetUpdaterPerform, EventsSeeTheParametersAroundTheStatement) {
  OpenPeople();
  Touches(u"UPDATE PEOPLE\nSET\n  NAME = ?\nWHERE\n  ID = ?", 1);
  std::vector<String> events;
  struct TEvents {
    std::vector<String>* log;
    void Before(TDataSet*, TStatementTypes types, TKyParams* params) {
      log->push_back(u"before " + IntToStr(params->GetCount()) + (types.Contains(stUpdate) ? u" update" : u""));
    }
    void After(TDataSet*, TStatementTypes, TKyParams* params) {
      log->push_back(u"after " + params->GetItems(0)->GetAsString());
    }
  } handlers{&events};
  DS.SetBeforeUpdateExecute(TKyUpdateExecuteEvent::Bind(&handlers, &TEvents::Before));
  DS.SetAfterUpdateExecute(TKyUpdateExecuteEvent::Bind(&handlers, &TEvents::After));
  EditName(u"Ann2");
  DS.Post();
  EXPECT_EQ(events, (std::vector<String>{u"before 2 update", u"after Ann2"}));
  EXPECT_EQ(Lines(Statements().at(0)), u"Update: " + String(UpdateAnn) + u" [NAME=Ann2, Old_ID=1]");

  // With a handler, a parameter it leaves without a type is refused.
  DS.GetUpdateSQL(stUpdate)->SetText(u"UPDATE PEOPLE SET NAME = :NAME WHERE ID = :NOPE");
  EditName(u"Ann3");
  EXPECT_EQ(MessageOf([&] { DS.Post(); }), u"Unknown data type of parameter NOPE");
  DS.Cancel();
}

// A post writes its row in the dataset's transaction with a savepoint and commits it retaining,
// whether the statement takes its own use of the connection or runs in the post's; code of the
// application beside the statement (update events) sees the statement's own use, so that a
// commit there finds the counts it always found. After the post the counts are the open
// dataset's again.
TEST_F(KyDataSetUpdaterPerform, EventsSeeTheStatementsOwnUseOfTheConnection) {
  TRecordingSQLMonitor::Registered() = false;  // no monitor: the events are the only such code
  UseMultipleTransactions();
  OpenPeople();
  Touches(u"UPDATE PEOPLE\nSET\n  NAME = ?\nWHERE\n  ID = ?", 1);
  struct TProbe {
    TKyTransaction* transaction;
    TCustomKyConnection* connection;
    std::vector<Integer> counts;
    void Record(TDataSet*, TStatementTypes, TKyParams*) {
      counts.push_back(transaction->GetTrStartCount());
      counts.push_back(connection->GetConnectCount());
    }
  } probe{&MultiTransaction, &Multi, {}};
  const Integer transactionUses = MultiTransaction.GetTrStartCount();
  const Integer connectionUses = Multi.GetConnectCount();
  const struct {
    const char* Name;
    bool Before;
    bool After;
  } cases[] = {{"no event", false, false}, {"before", true, false}, {"after", false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    probe.counts.clear();
    DS.SetBeforeUpdateExecute(c.Before ? TKyUpdateExecuteEvent::Bind(&probe, &TProbe::Record) : TKyUpdateExecuteEvent());
    DS.SetAfterUpdateExecute(c.After ? TKyUpdateExecuteEvent::Bind(&probe, &TProbe::Record) : TKyUpdateExecuteEvent());
    Server.Log.clear();
    EditName(u"Ann " + IntToStr(Integer(c.Before) + 2 * Integer(c.After)));
    DS.Post();
    const std::vector<Integer> seen{transactionUses + 2, connectionUses + 2};
    EXPECT_EQ(probe.counts, c.Before || c.After ? seen : std::vector<Integer>())
        << "the dataset's use during the post and the statement's own";
    EXPECT_EQ(ServerLog(), (std::vector<String>{u"savepoint \"UPD_\"", u"execute " + String(UpdateAnn),
                                                u"release \"UPD_\"", u"commit retaining"}));
    EXPECT_EQ(MultiTransaction.GetTrStartCount(), transactionUses);
    EXPECT_EQ(Multi.GetConnectCount(), connectionUses);
  }
}

}  // namespace

namespace {

TEST_F(KyDataSetUpdaterPerform, ACustomQueryAnswersItsFirstColumn) {
  OpenPeople();
  TScriptedAnswer answer;
  answer.Columns = {{u"A", dtInt32}, {u"B", dtInt32}};
  answer.Rows = {{Variant(5), Variant(6)}};
  Server.Answer(u"SELECT 5, 6 FROM ONE", answer);
  EXPECT_EQ(Updater()->SelectDbValue(u"Select default values", u"SELECT 5, 6 FROM ONE").AsInteger(), 5);
  EXPECT_EQ(Statements(), std::vector<String>{u"Select default values: SELECT 5, 6 FROM ONE\n"});
  EXPECT_FALSE(static_cast<TDataSet*>(Updater()->GetUpdateComponent(stCustom))->GetActive());
}

}  // namespace

namespace {

// With PrepareUpdateSQL a statement whose generated text is the one the update component
// holds runs prepared as it is; another text, or the option off, prepares anew.
TEST_F(KyDataSetUpdaterPerform, AnUnchangedStatementStaysPrepared) {
  Touches(u"UPDATE PEOPLE\nSET\n  NAME = ?\nWHERE\n  ID = ?", 1);
  Touches(u"UPDATE PEOPLE\nSET\n  ID = ?, NAME = ?\nWHERE\n  ID = ?", 1);
  struct TProbe {
    TKyDataSetUpdater* updater;
    std::vector<bool> prepared;
    void Before(TDataSet*, TStatementTypes, TKyParams*) {
      prepared.push_back(static_cast<TCustomKyDataSet*>(updater->GetUpdateComponent(stUpdate))->GetPrepared());
    }
  };
  for (const bool option : {true, false}) {
    SCOPED_TRACE(option ? "PrepareUpdateSQL" : "without PrepareUpdateSQL");
    DS.Close();
    DS.GetOptions()->FPrepareUpdateSQL = option;
    OpenPeople();
    TProbe probe{Updater(), {}};
    DS.SetBeforeUpdateExecute(TKyUpdateExecuteEvent::Bind(&probe, &TProbe::Before));
    EditName(u"Ann2");
    DS.Post();
    DS.Next();
    EditName(u"Bob2");
    DS.Post();
    EditName(u"Bob3");
    DS.FieldByName(u"ID")->SetAsInteger(7);
    DS.Post();
    EXPECT_EQ(probe.prepared, (std::vector<bool>{false, option, false}));
    EXPECT_EQ(Statements().size(), 3u);
    DS.SetBeforeUpdateExecute({});
  }
}

// Asks whether the update component of a statement type holds a text.
class THoldingUpdater : public TKyDataSetUpdater {
  PL_CLASS(THoldingUpdater, TKyDataSetUpdater)
public:
  using TKyDataSetUpdater::TKyDataSetUpdater;
  bool Holds(TStatementType statementType, const String& text) {
    CheckUpdateQuery(statementType);
    return UQHoldsText(text);
  }
  // A holding updater installed in the dataset, which owns it.
  static THoldingUpdater* InstallIn(TMemDataSet& dataSet) {
    auto* service = static_cast<TKyDataSetService*>(dataSet.GetDataSetService());
    auto* updater = new THoldingUpdater(service);
    service->SetDataSetUpdater(updater);
    return updater;
  }
};

// The component holds a text when its lines are the ones the text gives: under LF any of CR, LF
// and CR LF ends a line, under another line break only that one does.
TEST_F(KyDataSetUpdaterPerform, TheComponentHoldsATextLineByLine) {
  OpenPeople();
  THoldingUpdater* updater = THoldingUpdater::InstallIn(DS);
  const String text = u"UPDATE PEOPLE\nSET\n  NAME = ?\nWHERE\n  ID = ?";
  struct TCase {
    const char* what;
    String held;
    bool holds;          // under LF
    bool holdsUnderCRLF;
  };
  const TCase cases[] = {
      {"the same lines", text, true, true},
      {"CR LF and CR breaks", u"UPDATE PEOPLE\r\nSET\r  NAME = ?\nWHERE\r\n  ID = ?", true, false},
      {"a line more", text + u"\n ", false, false},
      {"a line fewer", u"UPDATE PEOPLE\nSET\n  NAME = ?\nWHERE", false, false},
      {"the last line shorter", u"UPDATE PEOPLE\nSET\n  NAME = ?\nWHERE\n  ID =", false, false},
      {"the last line longer", text + u"1", false, false},
      {"an empty line more inside", u"UPDATE PEOPLE\n\nSET\n  NAME = ?\nWHERE\n  ID = ?", false, false},
      {"no text", u"", false, false},
  };
  for (const String lineBreak : {u"\n", u"\r\n"}) {
    for (const TCase& c : cases) {
      SCOPED_TRACE(testing::Message() << c.what << (lineBreak == u"\n" ? "" : ", CR LF line break"));
      updater->Holds(stUpdate, text);
      auto* component = static_cast<TCustomKyDataSet*>(updater->GetUpdateComponent(stUpdate));
      ASSERT_NE(component, nullptr);
      component->GetSQL()->SetLineBreak(lineBreak);
      component->GetSQL()->SetText(c.held);
      EXPECT_EQ(updater->Holds(stUpdate, text), lineBreak == u"\n" ? c.holds : c.holdsUnderCRLF);
    }
  }
  EXPECT_TRUE(updater->Holds(stUpdate, u"")) << "an empty component holds the empty text";

  auto* component = static_cast<TCustomKyDataSet*>(updater->GetUpdateComponent(stUpdate));
  TStrings* sql = component->GetSQL();
  sql->SetLineBreak(u"\n");
  sql->SetText(text);
  EXPECT_TRUE(updater->Holds(stUpdate, text + u"\n")) << "a break at the end ends the last line";
  EXPECT_TRUE(updater->Holds(stUpdate, text + u"\r\n"));
  EXPECT_FALSE(updater->Holds(stUpdate, text + u"\n\n")) << "an empty line more at the end";
  // Lines added one by one may hold a break of their own, which the text's lines never do.
  sql->Clear();
  for (const char16_t* line : {u"UPDATE PEOPLE\nSET", u"  NAME = ?", u"WHERE", u"  ID = ?"}) sql->Add(line);
  EXPECT_FALSE(updater->Holds(stUpdate, text));
  sql->Clear();
  for (const char16_t* line : {u"UPDATE PEOPLE", u"SET", u"  NAME = ?\r", u"WHERE", u"  ID = ?"}) sql->Add(line);
  EXPECT_FALSE(updater->Holds(stUpdate, u"UPDATE PEOPLE\nSET\n  NAME = ?\r\nWHERE\n  ID = ?"));
}

// A text found in the lines is found again without reading them while they are unchanged; a
// change between two rows is seen, also one that keeps the text's length, and another text is
// read line by line.
TEST_F(KyDataSetUpdaterPerform, TheComponentsLinesAreReadAgainAfterAChange) {
  OpenPeople();
  THoldingUpdater* updater = THoldingUpdater::InstallIn(DS);
  const String text = u"UPDATE PEOPLE\nSET\n  NAME = ?\nWHERE\n  ID = ?";
  updater->Holds(stUpdate, text);
  TStrings* sql = static_cast<TCustomKyDataSet*>(updater->GetUpdateComponent(stUpdate))->GetSQL();
  struct TCase {
    const char* what;
    std::function<void(TStrings*)> change;
    bool holds;
  };
  const TCase cases[] = {
      {"a line replaced by one as long", [](TStrings* l) { l->SetStrings(4, u"  ID = :"); }, false},
      {"two lines exchanged", [](TStrings* l) { l->Exchange(1, 3); }, false},
      {"a line more", [](TStrings* l) { l->Add(u""); }, false},
      {"the same lines set again", [&](TStrings* l) { l->SetText(text); }, true},
      {"the last line deleted and added again", [](TStrings* l) { l->Delete(4); l->Add(u"  ID = ?"); }, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    sql->SetText(text);
    ASSERT_TRUE(updater->Holds(stUpdate, text));
    ASSERT_TRUE(updater->Holds(stUpdate, text)) << "found again";
    EXPECT_FALSE(updater->Holds(stUpdate, u"UPDATE PEOPLE\nSET\n  NAME = ?\nWHERE\n  ID = :")) << "another text";
    c.change(sql);
    EXPECT_EQ(updater->Holds(stUpdate, text), c.holds);
  }
}

// The update component takes the dataset's encrypted fields at every statement, also after its
// own were changed between statements to a list as long.
TEST_F(KyDataSetUpdaterPerform, TheUpdateComponentTakesTheEncryptedFieldsAgain) {
  DS.GetEncryption()->SetFields(u"NAME");
  OpenPeople();
  TKyDataSetUpdater* updater = Updater();
  updater->CheckUpdateQuery(stUpdate);
  auto* component = static_cast<TCustomKyDataSet*>(updater->GetUpdateComponent(stUpdate));
  ASSERT_NE(component, nullptr);
  for (const char16_t* changed : {u"NAME", u"ID;N", u""}) {
    SCOPED_TRACE(String(changed).ToUtf8());
    component->GetEncryption()->SetFields(changed);
    updater->CheckUpdateQuery(stUpdate);
    EXPECT_EQ(component->GetEncryption()->GetFields(), u"NAME");
  }
}

TEST_F(KyDataSetUpdaterPerform, ClosingUnpreparesTheUpdateComponents) {
  OpenPeople();
  Touches(u"UPDATE PEOPLE\nSET\n  NAME = ?\nWHERE\n  ID = ?", 1);
  DS.GetOptions()->FPrepareUpdateSQL = true;
  EditName(u"Ann2");
  DS.Post();
  auto* component = static_cast<TCustomKyDataSet*>(Updater()->GetUpdateComponent(stUpdate));
  ASSERT_NE(component, nullptr);
  EXPECT_TRUE(component->GetOptions()->GetAutoPrepare()) << "PrepareUpdateSQL";
  Updater()->SetFixedTransaction(Connection.GetDefaultTransaction());
  DS.Close();
  EXPECT_FALSE(component->GetPrepared());
  EXPECT_EQ(Updater()->GetFixedTransaction(), nullptr) << "no lock outlives the cursor";
}

}  // namespace

namespace {

// An update object whose insert and modify components are SQL commands of the connection.
TEST_F(KyDataSetUpdaterPerform, SQLCommandsOfAnUpdateObjectRunTheStatements) {
  std::unique_ptr<TCustomKySQL> modify(Connection.CreateSQL());
  std::unique_ptr<TCustomKySQL> insert(Connection.CreateSQL());
  modify->GetSQL()->SetText(u"UPDATE PEOPLE SET NAME = :NAME WHERE ID = :OLD_ID");
  insert->GetSQL()->SetText(u"INSERT INTO PEOPLE (ID, NAME) VALUES (:ID, :NAME)");
  modify->SetAutoCommit(true);
  TCustomKyUpdateSQL updateSQL(nullptr);
  DS.SetUpdateObject(&updateSQL);
  updateSQL.SetDataSet(&DS);
  updateSQL.SetModifyObject(modify.get());
  updateSQL.SetInsertObject(insert.get());
  DS.GetOptions()->FStrictUpdate = true;
  OpenPeople();

  const String update = u"UPDATE PEOPLE SET NAME = ? WHERE ID = ?";
  struct Case {
    Integer rows;
    String error;
    std::vector<String> log;
  };
  const Case cases[] = {
      {1, u"no exception", {u"start", u"execute " + update, u"commit"}},
      {0, u"Update failed. Found 0 records", {u"start", u"execute " + update, u"rollback"}},
      {2, u"Update failed. Found 2 records", {u"start", u"execute " + update, u"rollback"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rows << " rows");
    Touches(update, c.rows);
    Server.Log.clear();
    TRecordingSQLMonitor::Clear();
    EditName(u"Ann" + IntToStr(c.rows));
    EXPECT_EQ(MessageOf([&] { DS.Post(); }), c.error);
    EXPECT_EQ(ServerLog(), c.log) << "the count is checked before the commit";
    EXPECT_EQ(DS.GetRowsAffected(), c.rows) << "the command's count";
    ASSERT_FALSE(Statements().empty());
    EXPECT_EQ(Lines(Statements()[0]), u"Update: UPDATE PEOPLE SET NAME = :NAME WHERE ID = :OLD_ID [NAME=Ann" +
                                          IntToStr(c.rows) + u", OLD_ID=1]");
    EXPECT_TRUE(modify->GetAutoCommit()) << "the command's own setting is given back";
    if (c.rows != 1) DS.Cancel();
  }

  Touches(u"INSERT INTO PEOPLE (ID, NAME) VALUES (?, ?)", 1);
  TRecordingSQLMonitor::Clear();
  DS.Append();
  DS.FieldByName(u"ID")->SetAsInteger(7);
  DS.FieldByName(u"NAME")->SetAsString(u"Eve");
  DS.Post();
  ASSERT_FALSE(Statements().empty());
  EXPECT_EQ(Lines(Statements()[0]), u"Insert: INSERT INTO PEOPLE (ID, NAME) VALUES (:ID, :NAME) [ID=7, NAME=Eve]");
  EXPECT_EQ(insert->GetRowsAffected(), 1);

  DS.Close();
  updateSQL.SetModifyObject(nullptr);
  updateSQL.SetInsertObject(nullptr);
  DS.SetUpdateObject(nullptr);
}

}  // namespace
