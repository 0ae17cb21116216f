// The updater's own update components of the SQL command class, as an edition makes them for
// its writes: set up for the dataset, running the generated statements with their parameters,
// checked for their row count before the commit, prepared and unprepared with the dataset; and
// the batch parameters, of the class the dataset's command makes, collected across statements
// and run as one.
#include "ExceptionMessage.h"
#include "KyDataSetUpdaterFixture.h"

namespace {

// Readable in a failure message.
std::vector<std::string> U8(const std::vector<String>& texts) {
  std::vector<std::string> result;
  for (const String& text : texts) result.push_back(text.ToUtf8());
  return result;
}

constexpr const char16_t* Update = u"UPDATE PEOPLE\nSET\n  NAME = ?\nWHERE\n  ID = ?";

// Writes run through SQL commands the updater owns; locks and refreshes through datasets.
class TSQLCommandUpdater : public TKyDataSetUpdater {
  PL_CLASS(TSQLCommandUpdater, TKyDataSetUpdater)
public:
  using TKyDataSetUpdater::TKyDataSetUpdater;
  void CheckUpdateQuery(TStatementType statementType) override {
    const bool write = statementType == stInsert || statementType == stUpdate || statementType == stDelete;
    if (write && !FUpdateComponents[statementType]) FUpdateComponents[statementType] = UsedConnection()->CreateSQL();
    TKyDataSetUpdater::CheckUpdateQuery(statementType);
  }
};

class KyDataSetUpdaterSQLCommands : public KyDataSetUpdaterTest {
protected:
  void SetUp() override {
    KyDataSetUpdaterTest::SetUp();
    DS.CheckDataSetService();
    auto* service = static_cast<TKyDataSetService*>(DS.GetDataSetService());
    service->SetDataSetUpdater(new TSQLCommandUpdater(service));
  }
  TCustomKySQL* Command(TStatementType statementType) {
    return dynamic_cast<TCustomKySQL*>(Updater()->GetUpdateComponent(statementType));
  }
};

TEST_F(KyDataSetUpdaterSQLCommands, RunTheGeneratedWritesWithTheirParameters) {
  OpenPeople();
  Touches(Update, 1);
  EditName(u"Ann2");
  DS.Post();
  TCustomKySQL* command = Command(stUpdate);
  ASSERT_NE(command, nullptr);
  EXPECT_EQ(command->GetConnection(), &Connection);
  EXPECT_EQ(command->UsedTransaction(), DS.UsedUpdateTransaction());
  EXPECT_TRUE(TKyAccessUtils::GetLockDebug(command)) << "the monitor reports it as the dataset's work";
  EXPECT_TRUE(command->GetAutoCommit()) << "a write of an auto-committing dataset";
  ASSERT_EQ(Statements().size(), 1u);
  EXPECT_EQ(Lines(Statements()[0]).ToUtf8(), (u"Update: " + Lines(Update) + u" [NAME=Ann2, Old_ID=1]").ToUtf8());
  EXPECT_EQ(U8(ServerLog()), U8({u"start", u"execute " + Lines(Update), u"commit"}));

  Touches(u"INSERT INTO PEOPLE\n  (ID, NAME)\nVALUES\n  (?, ?)", 1);
  Touches(u"DELETE FROM PEOPLE\nWHERE\n  ID = ?", 1);
  TRecordingSQLMonitor::Clear();
  DS.Append();
  DS.FieldByName(u"ID")->SetAsInteger(3);
  DS.FieldByName(u"NAME")->SetAsString(u"Cy");
  DS.Post();
  DS.First();
  DS.Delete();
  std::vector<String> statements = Statements();
  for (String& statement : statements) statement = Lines(statement);
  EXPECT_EQ(U8(statements), U8({u"Insert: INSERT INTO PEOPLE (ID, NAME) VALUES (?, ?) [ID=3, NAME=Cy]",
                                 u"Delete: DELETE FROM PEOPLE WHERE ID = ? [Old_ID=1]"}));
  EXPECT_NE(Command(stInsert), Command(stDelete)) << "one command per statement type";
  EXPECT_EQ(DS.GetRecordCount(), 2);

  // Without the dataset's auto-commit the command leaves the work in the transaction.
  DS.SetAutoCommit(false);
  Server.Log.clear();
  DS.Edit();
  DS.FieldByName(u"NAME")->SetAsString(u"Bob2");
  DS.Post();
  TCustomKySQL* update = Command(stUpdate);
  ASSERT_NE(update, nullptr);
  EXPECT_FALSE(update->GetAutoCommit());
  EXPECT_EQ(U8(ServerLog()), U8({u"start", u"execute " + Lines(Update)}));
  DS.UsedUpdateTransaction()->Rollback();
}

TEST_F(KyDataSetUpdaterSQLCommands, AStrictWriteIsCheckedBeforeItIsCommitted) {
  OpenPeople();
  Touches(Update, 0);
  EditName(u"Ann2");
  EXPECT_EQ(MessageOf([&] { DS.Post(); }), u"Update failed. Found 0 records");
  EXPECT_EQ(U8(ServerLog()), U8({u"start", u"execute " + Lines(Update), u"rollback"}));
  TCustomKySQL* update = Command(stUpdate);
  ASSERT_NE(update, nullptr);
  EXPECT_TRUE(update->GetAutoCommit()) << "the command's own setting comes back";
  EXPECT_EQ(DS.GetState(), dsEdit);
  DS.Cancel();

  Touches(Update, 2);
  DS.GetOptions()->FStrictUpdate = false;
  EditName(u"Ann3");
  DS.Post();
  EXPECT_EQ(DS.GetRowsAffected(), 2) << "the command's row count";
}

TEST_F(KyDataSetUpdaterSQLCommands, ArePreparedWithTheDatasetAndUnpreparedWhenItCloses) {
  DS.GetOptions()->FPrepareUpdateSQL = true;
  OpenPeople();
  Touches(Update, 1);
  EditName(u"Ann2");
  DS.Post();
  TCustomKySQL* update = Command(stUpdate);
  ASSERT_NE(update, nullptr);
  EXPECT_TRUE(update->GetPrepared());
  DS.Close();
  EXPECT_FALSE(update->GetPrepared());
}

// ---- Batch parameters ----

// The parameters of an edition, made by its SQL command.
class TEditionParams : public TKyParams {
  PL_CLASS(TEditionParams, TKyParams)
public:
  using TKyParams::TKyParams;
};

class TEditionSQL : public TCustomKySQL {
  PL_CLASS(TEditionSQL, TCustomKySQL)
public:
  using TCustomKySQL::TCustomKySQL;
  TKyParams* CreateParamsObject(TPersistent* owner) override { return new TEditionParams(owner); }
};

// As an edition's dataset, it takes its command of the edition's class once it is whole.
class TEditionDataSet : public TScriptedDataSet {
  PL_CLASS(TEditionDataSet, TScriptedDataSet)
public:
  TEditionDataSet() {
    delete FCommand;
    SetCommand(CreateCommand());
  }
  TCustomKySQL* CreateCommand() override { return new TEditionSQL(this); }
};

// Keeps the batch's parameters as they were collected, at each flush.
class TBatchRecordingUpdater : public TKyDataSetUpdater {
  PL_CLASS(TBatchRecordingUpdater, TKyDataSetUpdater)
public:
  using TKyDataSetUpdater::TKyDataSetUpdater;
  void FlushBatch() override {
    if (GetBatchStatements() == 0) return TKyDataSetUpdater::FlushBatch();
    String text = FBatchParams->ClassName() + u":";
    for (Integer i = 0; i < FBatchParams->GetCount(); ++i)
      text += u" " + FBatchParams->GetItems(i)->GetName() + u"=" + FBatchParams->GetItems(i)->GetValue().AsString();
    Flushes.push_back(text);
    TKyDataSetUpdater::FlushBatch();
  }
  std::vector<String> Flushes;
};

class KyDataSetUpdaterBatchParams : public KyDataSetTest {
protected:
  void SetUp() override {
    KyDataSetTest::SetUp();
    DS.SetConnection(&Connection);
    DS.SetKeyFields(u"ID");
    DS.CheckDataSetService();
    auto* service = static_cast<TKyDataSetService*>(DS.GetDataSetService());
    Updater = new TBatchRecordingUpdater(service);
    service->SetDataSetUpdater(Updater);
    DS.GetOptions()->FUpdateBatchSize = 3;
    DS.GetOptions()->FStrictUpdate = false;
    TScriptedAnswer answer;
    answer.Columns = {{u"ID", dtInt32}, {u"NAME", dtWideString, 20}};
    for (Integer id = 1; id <= 4; ++id) answer.Rows.push_back({Variant(id), Variant(u"N" + IntToStr(id))});
    Server.Answer(u"SELECT ID, NAME FROM PEOPLE", answer);
    SetText(DS, u"SELECT ID, NAME FROM PEOPLE");
    DS.SetCachedUpdates(true);
    DS.Open();
  }
  void TearDown() override {
    DS.Close();
    KyDataSetTest::TearDown();
  }

  TDataSetConnection Connection;
  TEditionDataSet DS;
  TBatchRecordingUpdater* Updater = nullptr;
};

// Three writes fill a batch, the fourth runs at the end. User SQL is collected too, its
// parameters renamed for their statement.
TEST_F(KyDataSetUpdaterBatchParams, CollectTheStatementsOfABatchInTheCommandsClass) {
  for (DS.First(); !DS.GetEof(); DS.Next()) {
    DS.Edit();
    DS.FieldByName(u"NAME")->SetAsString(u"M" + DS.FieldByName(u"ID")->GetAsString());
    DS.Post();
  }
  DS.GetUpdateSQL(stUpdate)->SetText(u"UPDATE PEOPLE SET NAME = :NAME WHERE ID = :OLD_ID");
  Server.Log.clear();
  DS.ApplyUpdates();

  // The text of the SQL list ends in a line break.
  const String update = u"UPDATE PEOPLE SET NAME = ? WHERE ID = ? ;";
  EXPECT_EQ(U8(Executed()), U8({update + u" " + update + u" " + update, update}));
  EXPECT_EQ(U8(Updater->Flushes),
            U8({u"TEditionParams: P_0_NAME=M1 P_0_OLD_ID=1 P_1_NAME=M2 P_1_OLD_ID=2 P_2_NAME=M3 P_2_OLD_ID=3",
                u"TEditionParams: P_0_NAME=M4 P_0_OLD_ID=4"}));
  EXPECT_FALSE(DS.GetUpdatesPending());
  EXPECT_EQ(Updater->GetBatchStatements(), 0);
}

}  // namespace
