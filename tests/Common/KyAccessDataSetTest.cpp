/*
 * Checks a dataset's life around its connection: defaults, which transaction it uses, what it
 * pushes to the engine on binding, and when it takes and gives back a counted use of the
 * connection. Opening takes a use, and fetching the last row, closing or failing returns it, which
 * most tests read from the connect count. Further tests cover disconnects, destroyed or replaced
 * connections and transactions, copying by Assign, array and cursor parameters, and saving to form
 * text and loading again.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "KyDataSetFixture.h"
#include "PlDataLinks.h"
#include "PlFinally.h"

namespace {

using KyAccessDataSet = KyDataSetTest;

TEST_F(KyAccessDataSet, ConstructionDefaults) {
  TCustomKyDataSet ds;
  EXPECT_EQ(ds.GetFetchRows(), 25);
  // Minus one keeps "nothing executed yet" apart from a statement that affected zero rows.
  EXPECT_EQ(ds.GetRowsAffected(), -1);
  EXPECT_EQ(ds.GetParamsProcessed(), 0);
  EXPECT_TRUE(ds.GetAutoCommit());
  EXPECT_FALSE(ds.GetDebug());
  EXPECT_FALSE(ds.GetReadOnly());
  EXPECT_FALSE(ds.GetUniDirectional());
  EXPECT_FALSE(ds.GetFetchAll());
  EXPECT_TRUE(ds.GetRefreshOptions() == TRefreshOptions());
  EXPECT_EQ(ds.GetCheckMode(), cmException);
  EXPECT_EQ(ds.GetLockMode(), lmNone);
  // The record set is not made by the constructor. CheckIRecordSet or an open creates it later, so
  // settings made before then have to be stored and pushed at that time.
  EXPECT_EQ(ds.GetIRecordSet(), nullptr);
  ASSERT_NE(ds.GetCommand(), nullptr);
  EXPECT_EQ(ds.GetCommand()->GetDataSet(), &ds);
  // The parameter list belongs to the command, and the dataset hands out the same object, so a
  // change through either is seen by both.
  EXPECT_EQ(ds.GetParams(), ds.GetCommand()->GetParams());
  // Update-SQL lists exist for the write-back statement types only.
  for (Integer t = stQuery; t <= stRecCount; ++t) {
    const auto type = static_cast<TStatementType>(t);
    // Compared in both directions: a listed type must have its SQL object and an unlisted one must
    // give null. The two fixed checks after the loop keep it from passing on an empty or a
    // complete set.
    EXPECT_EQ(ds.GetUpdateSQL(type) != nullptr, ds.GetUpdateSQLStatementTypes().Contains(type)) << t;
  }
  EXPECT_NE(ds.GetUpdateSQL(stRecCount), nullptr);
  EXPECT_EQ(ds.GetUpdateSQL(stQuery), nullptr);
}

// A dataset whose transaction resolution can be made to find none.
class TNoTransactionDataSet : public TCustomKyDataSet {
  PL_CLASS(TNoTransactionDataSet, TCustomKyDataSet)
public:
  // BeginConnection asks this method for the transaction, so a null here reaches its error path
  // while the connection itself is fine.
  TKyTransaction* UsedTransaction() override { return nullptr; }
};

// A connection that tells whether another thread could take its client section now.
class TSectionConnection : public TDataSetConnection {
public:
  using TDataSetConnection::TDataSetConnection;
  // The probe runs on a second thread because a section may let the thread that already holds it
  // enter again, which would hide a missing leave.
  bool ClientSectionFree() {
    bool entered = false;
    std::thread([&] {
      entered = hRegisterClient->TryEnter();
      // The thread that entered has to leave, so this happens inside the probe. The immediate join
      // makes the result complete before it is read and keeps the captured reference valid.
      if (entered) hRegisterClient->Leave();
    }).join();
    return entered;
  }
};

TEST_F(KyAccessDataSet, ConnectionAndTransactionResolution) {
  TCustomKyDataSet ds;
  EXPECT_EQ(MessageOf([&] { ds.BeginConnection(); }), u"Connection is not defined");

  TDataSetConnection single;
  // With implicit connecting off, BeginConnection may not open the connection itself, so it fails
  // and must leave the count at zero.
  single.GetOptions()->SetAllowImplicitConnect(false);
  ds.SetConnection(&single);
  EXPECT_EQ(MessageOf([&] { ds.BeginConnection(); }), u"Connection is not connected");
  EXPECT_EQ(single.GetConnectCount(), 0);

  // The second argument makes this a connection with several transactions. The single one above
  // uses its own transaction, so only this kind can end up with none assigned.
  TSectionConnection multi(nullptr, true);
  TNoTransactionDataSet none;
  none.SetConnection(&multi);
  // The failure comes after the connection has been opened implicitly, so both the use and the
  // client section have to be undone on the way out.
  EXPECT_EQ(MessageOf([&] { none.BeginConnection(); }), u"Transaction not assigned");
  EXPECT_EQ(multi.GetConnectCount(), 0) << "the implicit connect is given back";
  EXPECT_TRUE(multi.ClientSectionFree()) << "a failed begin leaves the client section";

  // One transaction: the connection's, whatever is set. Several: the dataset's own, else the
  // connection's; the update transaction only then.
  TFixtureTransaction own(nullptr), update(nullptr);
  ds.SetTransaction(&own);
  ds.SetUpdateTransaction(&update);
  // Both transactions are set on the dataset, yet the connection's one wins for reading and for
  // updates.
  EXPECT_EQ(ds.UsedTransaction(), single.UsedTransaction());
  EXPECT_EQ(ds.UsedUpdateTransaction(), single.UsedTransaction());
  ds.SetConnection(&multi);
  EXPECT_EQ(ds.UsedTransaction(), &own);
  EXPECT_EQ(ds.UsedUpdateTransaction(), &update);
  // Clearing the dataset's own transaction falls back to the connection's default. Once the
  // connection goes too, nothing is left to fall back to and the result is null.
  ds.SetTransaction(nullptr);
  EXPECT_EQ(ds.UsedTransaction(), multi.GetDefaultTransaction());
  ds.SetConnection(nullptr);
  EXPECT_EQ(ds.UsedTransaction(), nullptr);
}

TEST_F(KyAccessDataSet, DestroyedTransactionsLeaveTheDataSet) {
  TCustomKyDataSet ds;
  auto* own = new TFixtureTransaction(nullptr);
  auto* update = new TFixtureTransaction(nullptr);
  ds.SetTransaction(own);
  ds.SetUpdateTransaction(update);
  // The test frees them itself: the dataset holds plain references, does not own the transactions,
  // and has to clear its pointers when they are destroyed.
  own->Free();
  update->Free();
  EXPECT_EQ(ds.GetTransaction(), nullptr);
  EXPECT_EQ(ds.GetUpdateTransaction(), nullptr);
}

TEST_F(KyAccessDataSet, BindingPushesEverySettingInOrder) {
  TDataSetConnection conn;
  TCustomKyDataSet ds;
  ds.SetConnection(&conn);
  // These are set before a record set exists, so nothing can reach the engine yet. CheckIRecordSet
  // creates it and sends the stored values: the 40 here arrives as "rs 11=40", the key field as
  // "rs 83=ID".
  ds.SetFetchRows(40);
  ds.SetKeyFields(u"ID");
  ds.SetRefreshOptions(TRefreshOptions{roAfterUpdate});
  ds.GetOptions()->SetQuoteNames(true);
  ds.GetSmartFetch()->SetPrefetchedFields(u"NAME");
  ds.CheckIRecordSet();
  std::vector<String> pushes = EnginePushes();
  // What the record set's own creation sent before the binding is not the dataset's.
  const auto first = std::find(pushes.begin(), pushes.end(), u"rs 10=False");
  // Stops the test if the first push is missing, as erasing up to the end would leave an empty
  // list and a misleading difference.
  ASSERT_NE(first, pushes.end());
  pushes.erase(pushes.begin(), first);
  // The order is part of the check. "cmd 5" comes twice, first False from the SQL component and
  // last True from the dataset, so swapping the two steps would leave auto-commit off.
  const std::vector<String> expected = {
      u"rs 10=False", u"rs 11=40", u"rs 12=False", u"rs 30=False", u"rs 41=True", u"rs 83=ID", u"rs 84=",
      u"rs 14=True", u"rs 15=False", u"trimfixed=True", u"trimvar=False", u"cmd 21=True", u"rs 18=0",
      u"rs 38=False", u"rs 39=0", u"rs 81=False", u"rs 82=True", u"rs 37=False", u"rs 91=False",
      u"cmd 27=False", u"cmd 28=False", u"rs 42=", u"rs 86=NAME", u"rs 87=True",
      // the SQL component takes the command (its auto-commit, scan and call flags), then the
      // dataset's auto-commit
      u"cmd 5=False", u"cmd 7=True", u"cmd 31=False", u"cmd 5=True"};
  EXPECT_EQ(pushes, expected);
  EXPECT_EQ(ds.GetIRecordSet()->GetSmartFetchState(), sfNone);
  EXPECT_EQ(ds.GetIRecordSet()->GetComponent(), &ds);
}

TEST_F(KyAccessDataSet, CountedConnectionUseIsBalanced) {
  AnswerPeople();
  TDataSetConnection conn;
  conn.GetOptions()->SetDisconnectedMode(true);
  TCustomKyDataSet ds;
  ds.SetConnection(&conn);
  SetText(ds, u"SELECT ID, NAME FROM PEOPLE");

  ds.Open();
  // Two rows are fewer than the default fetch of 25, so the open already reads to the end and the
  // cursor no longer needs the connection.
  EXPECT_EQ(ds.GetRecordCount(), 2);
  // The rows are all fetched: the record set may let the connection go.
  EXPECT_EQ(conn.GetConnectCount(), 0);
  ds.Close();
  EXPECT_EQ(conn.GetConnectCount(), 0);
  EXPECT_FALSE(conn.GetConnected()) << "disconnected mode closes with the last use";

  // A failing execution, a failing scan of parameters and a prepare give their use back.
  Server.FailExecute(u"SELECT ID, NAME FROM PEOPLE", {});
  EXPECT_EQ(MessageOf([&] { ds.Open(); }), u"scripted failure");
  EXPECT_EQ(conn.GetConnectCount(), 0);
  EXPECT_FALSE(ds.GetActive());
  // Preparing works even though execution is scripted to fail. Unlike a fully fetched open, it
  // keeps its use until UnPrepare.
  ds.Prepare();
  EXPECT_EQ(conn.GetConnectCount(), 1);
  ds.UnPrepare();
  EXPECT_EQ(conn.GetConnectCount(), 0);

  // Uses nest: two begins need two ends, so the first end leaves a count of one.
  ds.BeginConnection();
  ds.BeginConnection();
  ds.EndConnection();
  EXPECT_EQ(conn.GetConnectCount(), 1);
  ds.EndConnection();
  EXPECT_EQ(conn.GetConnectCount(), 0);

  // Executing a statement without result set.
  Server.Answer(u"DELETE FROM PEOPLE", {{}, {}, 2});
  SetText(ds, u"DELETE FROM PEOPLE");
  ds.Execute();
  EXPECT_EQ(conn.GetConnectCount(), 0);
  EXPECT_EQ(ds.GetRowsAffected(), 2);
  EXPECT_FALSE(ds.GetActive());
}

TEST_F(KyAccessDataSet, ConnectChangeFollowsTheConnection) {
  AnswerPeople();
  TDataSetConnection conn;
  TCustomKyDataSet ds;
  ds.SetConnection(&conn);
  SetText(ds, u"SELECT ID, NAME FROM PEOPLE");
  ds.Open();
  conn.Disconnect();
  EXPECT_FALSE(ds.GetActive()) << "a disconnect closes the dataset";

  // In disconnected mode the fetched rows stay readable.
  conn.GetOptions()->SetDisconnectedMode(true);
  // Opening connects again by itself after the disconnect above.
  ds.Open();
  conn.Disconnect();
  EXPECT_TRUE(ds.GetActive());
  // Moving to the last row with the connection gone shows that the rows come from memory, not from
  // the server.
  ds.Last();
  EXPECT_EQ(ds.FieldByName(u"NAME")->GetAsString(), u"Bob");
  ds.Close();

  // A destroyed connection detaches its datasets.
  auto* gone = new TDataSetConnection;
  TCustomKyDataSet other;
  other.SetConnection(gone);
  // The record set is created first, so that the engine side is already bound when the connection
  // is destroyed.
  other.CheckIRecordSet();
  gone->Free();
  EXPECT_EQ(other.GetConnection(), nullptr);
}

TEST_F(KyAccessDataSet, SettingTheConnectionClosesAndRebinds) {
  AnswerPeople();
  // Declared before the dataset, so both connections outlive it.
  TDataSetConnection first, second;
  TCustomKyDataSet ds;
  ds.SetConnection(&first);
  SetText(ds, u"SELECT ID, NAME FROM PEOPLE");
  ds.Open();
  ds.SetConnection(&second);
  EXPECT_FALSE(ds.GetActive());
  EXPECT_FALSE(ds.GetPrepared());
  // The dataset is registered with one connection at a time: it leaves the first list and joins
  // the second.
  EXPECT_EQ(first.GetDataSetCount(), 0);
  EXPECT_EQ(second.GetDataSetCount(), 1);
  // The existing binding has to follow as well. Changing only the component's property would leave
  // the record set working on the first connection.
  EXPECT_EQ(ds.GetIRecordSet()->GetConnection(), second.GetIConnection());
}

TEST_F(KyAccessDataSet, AssignToCopiesTheSettings) {
  TDataSetConnection conn;
  TFixtureTransaction tr(nullptr);
  TCustomKyDataSet source, target;
  source.SetConnection(&conn);
  source.SetTransaction(&tr);
  // Setting this text creates both the parameter ID and the macro MORE, which then receive values
  // that have to travel with it.
  SetText(source, u"SELECT * FROM T WHERE ID = :ID &MORE");
  source.MacroByName(u"MORE")->SetValue(u"AND ID < 10");
  source.GetUpdateSQL(stInsert)->SetText(u"INSERT INTO T VALUES (:ID)");
  source.SetFilterSQL(u"ID > 0");
  // Values differ from the defaults on purpose, such as 7 instead of 25 here and auto-commit off
  // below. A setting that Assign skipped would otherwise look copied.
  source.SetFetchRows(7);
  source.SetUniDirectional(true);
  source.SetAutoCommit(false);
  source.SetKeyFields(u"ID");
  source.SetUpdatingTable(u"T");
  source.SetLockMode(lmOptimistic);
  source.SetDMLRefresh(true);
  source.SetDebug(true);
  source.GetOptions()->SetLongStrings(false);
  source.GetSmartFetch()->SetLiveBlock(false);
  source.GetDataTypeMap()->AddFieldNameRule(u"ID", ftLargeint);
  ASSERT_NE(source.FindParam(u"ID"), nullptr);
  source.ParamByName(u"ID")->SetAsInteger(5);
  target.Assign(&source);
  // Connection and transaction are shared by pointer, not duplicated.
  EXPECT_EQ(target.GetConnection(), &conn);
  EXPECT_EQ(target.GetTransaction(), &tr);
  EXPECT_EQ(target.GetSQL()->GetText(), source.GetSQL()->GetText());
  EXPECT_EQ(target.GetUpdateSQL(stInsert)->GetText(), source.GetUpdateSQL(stInsert)->GetText());
  EXPECT_EQ(target.GetFilterSQL(), u"ID > 0");
  // Assigning the text alone would give a parameter without a value, so the 5 shows that values
  // are copied too.
  EXPECT_EQ(target.ParamByName(u"ID")->GetAsInteger(), 5);
  EXPECT_EQ(target.MacroByName(u"MORE")->GetValue(), u"AND ID < 10");
  EXPECT_EQ(target.GetFetchRows(), 7);
  EXPECT_TRUE(target.GetUniDirectional());
  EXPECT_FALSE(target.GetAutoCommit());
  EXPECT_EQ(target.GetKeyFields(), u"ID");
  EXPECT_EQ(target.GetUpdatingTable(), u"T");
  EXPECT_EQ(target.GetLockMode(), lmOptimistic);
  EXPECT_TRUE(target.GetDMLRefresh());
  EXPECT_TRUE(target.GetDebug());
  EXPECT_FALSE(target.GetOptions()->GetLongStrings());
  EXPECT_FALSE(target.GetSmartFetch()->GetLiveBlock());
  EXPECT_EQ(target.GetDataTypeMap()->GetCount(), 1);
}

}  // namespace

namespace {

TEST_F(KyAccessDataSet, ParametersAskTheEditionForArrayTypes) {
  TDataSetConnection conn;
  TCustomKyDataSet ds;
  ds.SetConnection(&conn);
  ds.GetSQL()->SetText(u"SELECT * FROM T WHERE A = :A");
  TKyParam* a = ds.ParamByName(u"A");
  // The parameters reach the connection through their dataset, which lets them check the type.
  EXPECT_EQ(ds.GetParams()->GetConnection(), &conn);
  // The rule is enforced from both sides: a cursor parameter refuses a second value, and a
  // parameter with two values refuses to become a cursor. A refused call leaves the count or type
  // as it was.
  a->SetDataType(ftCursor);
  EXPECT_EQ(MessageOf([&] { a->SetValueCount(2); }), u"Data type is not allowed for a DML array");
  EXPECT_EQ(a->GetValueCount(), 1);
  a->SetDataType(ftInteger);
  a->SetValueCount(2);
  EXPECT_EQ(MessageOf([&] { a->SetDataType(ftCursor); }), u"Data type is not allowed for a DML array");
  EXPECT_EQ(a->GetDataType(), ftInteger);
}

TEST_F(KyAccessDataSet, CursorValues) {
  TKyCursorField field(nullptr);
  EXPECT_EQ(field.GetDataType(), ftCursor);
  EXPECT_EQ(field.GetAsCursor(), nullptr) << "no dataset of this unit";

  TKyParams params;
  auto* param = static_cast<TKyParam*>(params.Add());
  auto* cursor = new TNxCursor;
  param->SetAsCursor(cursor);
  EXPECT_EQ(param->GetDataType(), ftCursor);
  EXPECT_EQ(param->GetAsCursor(), cursor);
  // One reference is the test's own from creation, the other was added by the parameter.
  EXPECT_EQ(cursor->GetRefCount(), 2);
  cursor->Release();
  // After the test's release the parameter holds the remaining reference, and taking an integer
  // makes it drop the cursor.
  param->SetAsInteger(1);
  EXPECT_EQ(param->GetAsCursor(), nullptr);
}

}  // namespace

namespace {

TEST_F(KyAccessDataSet, FormFilesCarryParametersMacrosAndTheStoredProcedure) {
  TCustomKyDataSet ds;
  ds.SetName(u"DS");
  ds.GetSQL()->SetText(u"SELECT 1 FROM &TAB");
  ds.MacroByName(u"TAB")->SetValue(u"T");
  // The SQL names no parameters, so A and E can come back after loading only from ParamData, not
  // from the text.
  TKyParam* a = ds.GetParams()->CreateParam(ftInteger, u"A", ptInput);
  a->SetAsInteger(4);
  // A type given by bare number. It is written as ExtDataType and must return as the same 61.
  ds.GetParams()->CreateParam(static_cast<TFieldType>(61), u"E", ptOutput);
  ds.GetCommand()->FStoredProcName = u"PROC";
  ds.GetCommand()->FStoredProcIsQuery = true;
  const std::string form = SaveForm(&ds);
  for (const char* expected : {"ParamData = <", "ExtDataType = 61", "MacroData = <", "CommandStoredProcName = 'PROC'",
                               "StoredProcIsQuery = True"})
    EXPECT_NE(form.find(expected), std::string::npos) << expected << "\n" << form;

  TCustomKyDataSet copy;
  LoadForm(form, &copy);
  ASSERT_EQ(copy.GetParamCount(), 2);
  EXPECT_EQ(copy.ParamByName(u"A")->GetAsInteger(), 4);
  EXPECT_EQ(int(copy.ParamByName(u"E")->GetDataType()), 61);
  EXPECT_EQ(copy.MacroByName(u"TAB")->GetValue(), u"T");
  // Shows that the loaded macro value is in effect, not merely stored: &TAB expands to T.
  EXPECT_EQ(copy.GetFinalSQL(), u"SELECT 1 FROM T");
  EXPECT_EQ(copy.ParamByName(u"E")->GetParamType(), ptOutput);
  EXPECT_EQ(copy.GetCommand()->FStoredProcName, u"PROC");
  EXPECT_TRUE(copy.GetCommand()->FStoredProcIsQuery);

  // Nothing of the kind is written for a dataset without them.
  TCustomKyDataSet plain;
  // An untouched dataset should leave these entries out entirely rather than write them empty.
  plain.SetName(u"Plain");
  const std::string bare = SaveForm(&plain);
  EXPECT_EQ(bare.find("ParamData"), std::string::npos) << bare;
  EXPECT_EQ(bare.find("StoredProc"), std::string::npos) << bare;
  EXPECT_EQ(bare.find("MacroData"), std::string::npos) << bare;
}

TEST_F(KyAccessDataSet, EndingATransactionClosesTheDataSetsReadingThroughIt) {
  AnswerPeople();
  // Several transactions are needed here. With a single one, both datasets would read through the
  // connection's and the commit could not tell them apart.
  TDataSetConnection conn(nullptr, true);
  TFixtureTransaction tr(nullptr);
  tr.SetDefaultConnection(&conn);
  TCustomKyDataSet reader, other;
  reader.SetConnection(&conn);
  reader.SetTransaction(&tr);
  // No transaction is set for this one, so it falls back to the connection's default. Both run the
  // same statement, which leaves the transaction as the difference that decides which dataset
  // closes.
  other.SetConnection(&conn);
  for (TCustomKyDataSet* ds : {&reader, &other}) {
    ds->GetSQL()->SetText(u"SELECT ID, NAME FROM PEOPLE");
    ds->Open();
  }
  EXPECT_TRUE(tr.GetActive()) << "the open started the dataset's transaction";
  tr.Commit();
  EXPECT_FALSE(reader.GetActive());
  EXPECT_TRUE(other.GetActive()) << "it reads through the connection's own transaction";
  other.Close();
  EXPECT_EQ(conn.GetConnectCount(), 0) << "every use was given back";
}

}  // namespace
