// The edition's dataset base against the real engine, over TCP and embedded: the engine objects it
// binds and the statement facts it reads, its connection and transactions, the guards of open
// and execute, the object values of the current record and the primary-key lookup.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "ExceptionMessage.h"
#include "FormText.h"
#include "MorAccessSetup.h"
#include "MorConsts.h"

namespace {

using fenwa::test::FbMode;
using fenwa::test::fbModeName;

// Reads a boolean property by name through its run-time type information, where it is an ordinal:
// anything but zero counts as true. Going by name lets the tests walk tables of options.
bool BoolProp(TObject* object, const char16_t* name) { return GetOrdProp(object, FindPropInfo(object, name)) != 0; }
// Goes through the property's setter, so a guard in the setter raises from here just as it does
// for a direct call.
void SetBoolProp(TObject* object, const char16_t* name, bool value) {
  SetOrdProp(object, FindPropInfo(object, name), value);
}

// Shows how a name is folded in each dialect. It needs no server: the connection is never opened
// and only lends its dialect setting.
TEST(MorDataSet, UnQuoteValueFollowsTheDialect) {
  TMorConnection connection(nullptr);
  TCustomMorDataSet dataSet(nullptr);
  dataSet.SetConnection(&connection);
  struct TCase {
    Integer Dialect;
    const char16_t* Value;
    const char16_t* Expected;
  };
  // Dialect 3 trims and upper-cases a plain name, and strips the quotes of a quoted one while
  // keeping its case. Dialect 1 strips the quotes too but upper-cases both kinds, so "Mixed Case"
  // becomes MIXED CASE. Dialect 2 strips quotes and leaves the case of either kind alone. A lone
  // quote has no partner to strip and comes back as it is.
  const TCase cases[] = {{3, u"  people ", u"PEOPLE"},    {3, u"\"Mixed Case\"", u"Mixed Case"},
                         {1, u"\"Mixed Case\"", u"MIXED CASE"}, {1, u"people", u"PEOPLE"},
                         {2, u"\"Mixed\"", u"Mixed"},        {2, u"people", u"people"},
                         {3, u"\"", u"\""}};
  for (const TCase& c : cases) {
    // The same dataset is used for all rows of the table, so the dialect has to be read at each
    // call and not kept from an earlier one.
    connection.SetSQLDialect(c.Dialect);
    EXPECT_EQ(dataSet.UnQuoteValue(c.Value), c.Expected) << c.Dialect << " " << String(c.Value).ToUtf8();
  }
}

// A connected connection and a table of three people.
class MorDataSetTest : public MorAccessTest {
protected:
  void SetUp() override {
    MorAccessTest::SetUp();
    // A skip or fatal failure in the base SetUp only returns from that function, so it has to be
    // asked for here before the connection is used.
    if (IsSkipped() || HasFatalFailure()) return;
    Connection.Connect();
    TMorTransaction& transaction = *Connection.GetDefaultTransaction();
    RunStatement(transaction, u"CREATE TABLE PEOPLE (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(20), NOTE BLOB "
                              u"SUB_TYPE TEXT)");
    // The rows take the IDs 1 to 3. Tests that insert use 7 and above, and those that count start
    // from three.
    RunStatement(transaction, u"INSERT INTO PEOPLE VALUES (1, 'Ann', 'first')");
    RunStatement(transaction, u"INSERT INTO PEOPLE VALUES (2, 'Bob', NULL)");
    RunStatement(transaction, u"INSERT INTO PEOPLE VALUES (3, 'Cy', 'third')");
    DataSet.SetConnection(&Connection);
  }
  // The dataset is a member and still alive while TearDown runs. It gives up its cursor and its
  // prepared statement first, so that the base class does not tear down what it reads from while
  // it is still in use.
  void TearDown() override {
    DataSet.Close();
    DataSet.UnPrepare();
    MorAccessTest::TearDown();
  }
  void SetSQL(const String& sql) { DataSet.GetSQL()->SetText(sql); }

  TCustomMorDataSet DataSet{nullptr};
};

TEST_P(MorDataSetTest, OpensASelectThroughTheEngineRecordSet) {
  SetSQL(u"SELECT ID, NAME FROM PEOPLE ORDER BY ID");
  // Before anything is prepared the statement facts answer with neutral values, an empty plan and
  // type 0, instead of raising.
  EXPECT_EQ(DataSet.GetPlan(), u"") << "no command yet";
  EXPECT_EQ(DataSet.GetSQLType(), 0);
  DataSet.Open();
  ASSERT_NE(DataSet.GetGDSRecordSet(), nullptr);
  // Both pairs of getters must lead to one and the same engine object, so a setting made through
  // either is seen through the other.
  EXPECT_EQ(DataSet.GetGDSRecordSet(), DataSet.GetIRecordSet());
  EXPECT_EQ(DataSet.GetGDSCommand(), DataSet.GetICommand());
  EXPECT_NE(DataSet.GetHandle(), 0u);
  EXPECT_EQ(DataSet.GetSQLType(), isc_info_sql_stmt_select);
  EXPECT_NE(DataSet.GetPlan().find(u"PEOPLE"), String::npos) << DataSet.GetPlan().ToUtf8();
  EXPECT_FALSE(DataSet.GetExplainPlan().empty());
  EXPECT_EQ(DataSet.GetCursor().size(), 33u);
  std::vector<String> names;
  // The loop runs to the end of the set, so the count of fetched rows checked below is the whole
  // result whatever number of rows a fetch brings.
  for (; !DataSet.GetEof(); DataSet.Next()) names.push_back(DataSet.FieldByName(u"NAME")->GetAsString());
  EXPECT_EQ(names, (std::vector<String>{u"Ann", u"Bob", u"Cy"}));
  EXPECT_EQ(DataSet.GetRowsFetched(), 3);
  DataSet.Close();

  // The rows a statement changed, by kind.
  SetSQL(u"UPDATE PEOPLE SET NAME = NAME WHERE ID < 3");
  // The UPDATE writes each name back unchanged, and the server still counts the rows: ID < 3
  // matches 1 and 2, so two are updated, none inserted or deleted, and two affected in all.
  DataSet.Execute();
  EXPECT_EQ(DataSet.GetRowsUpdated(), 2);
  EXPECT_EQ(DataSet.GetRowsInserted(), 0);
  EXPECT_EQ(DataSet.GetRowsDeleted(), 0);
  EXPECT_EQ(DataSet.GetRowsAffected(), 2);
}

TEST_P(MorDataSetTest, TakesTheConnectionsTransactionsAndFollowsThem) {
  EXPECT_EQ(DataSet.GetConnection(), &Connection);
  EXPECT_EQ(DataSet.GetTransaction(), Connection.GetDefaultTransaction()) << "none set: the connection's";
  // Without a connection there is no transaction either, but UsedConnection still falls back to
  // the global DefConnection for as long as UseDefConnection is on.
  TCustomMorDataSet alone(nullptr);
  EXPECT_EQ(alone.GetTransaction(), nullptr);
  EXPECT_EQ(alone.UsedConnection(), DefConnection.load());
  // The flag is global. The check after it is an EXPECT, which carries on after a failure, so the
  // flag is put back for the tests that follow.
  UseDefConnection = false;
  EXPECT_EQ(alone.UsedConnection(), nullptr);
  UseDefConnection = true;

  // Another transaction closes the open dataset first; one that goes leaves the default in use.
  SetSQL(u"SELECT ID FROM PEOPLE");
  DataSet.Open();
  // Held by a smart pointer so that the test can destroy it below while the dataset still refers
  // to it.
  auto other = std::make_unique<TMorTransaction>(nullptr);
  other->SetDefaultConnection(&Connection);
  // The new transaction is taken although the dataset is open. It is closed and not refused, and
  // has to be opened again to read in the new transaction.
  DataSet.SetTransaction(other.get());
  EXPECT_FALSE(DataSet.GetActive());
  EXPECT_EQ(DataSet.GetTransaction(), other.get());
  DataSet.Open();
  EXPECT_EQ(DataSet.GetRecordCount(), 3);
  EXPECT_TRUE(other->GetActive()) << "the dataset's reading runs in it";
  // Destroying the transaction must reach the dataset, which closes and forgets the pointer.
  // Otherwise GetTransaction would return a dangling one instead of the connection's default.
  other.reset();
  EXPECT_FALSE(DataSet.GetActive());
  EXPECT_EQ(DataSet.GetTransaction(), Connection.GetDefaultTransaction());
  DataSet.Open();
  EXPECT_EQ(DataSet.GetRecordCount(), 3);

  // The connection makes datasets of the edition on itself and its default transaction.
  std::unique_ptr<TCustomKyDataSet> made(Connection.CreateDataSet(nullptr));
  // CreateDataSet returns the base type, so the cast proves which class was made. It was given no
  // owner, which leaves the test to free it.
  auto* madeMor = dynamic_cast<TCustomMorDataSet*>(made.get());
  ASSERT_NE(madeMor, nullptr);
  EXPECT_EQ(madeMor->GetConnection(), &Connection);
  EXPECT_EQ(madeMor->GetTransaction(), Connection.GetDefaultTransaction());
}

// Follows each kind of setting through its life: the default, the value handed over at binding,
// the change on a prepared statement, the refusal on an open dataset and the copy to another
// dataset.
TEST_P(MorDataSetTest, OptionsReachTheEngineAndGuardTheOpenDataSet) {
  TMorDataSetOptions* options = DataSet.GetOptions();
  struct TDefault {
    const char16_t* Name;
    bool Value;
  };
  // These have to be checked before any setter runs. The table is used again at the end, but then
  // only for its names.
  const TDefault defaults[] = {{u"AutoClose", false},          {u"FieldsAsString", false},
                               {u"DeferredBlobRead", false},   {u"CacheBlobs", true},
                               {u"StreamedBlobs", false},      {u"ComplexArrayFields", true},
                               {u"DeferredArrayRead", true},   {u"CacheArrays", true},
                               {u"BooleanDomainFields", false}, {u"DescribeParams", false},
                               {u"SetDomainNames", false},     {u"QueryRowsAffected", true},
                               {u"ExtendedFieldsInfo", true}};
  for (const TDefault& d : defaults) EXPECT_EQ(BoolProp(options, d.Name), d.Value) << String(d.Name).ToUtf8();

  // Values set before the engine objects exist reach them when they are bound; later ones at once.
  options->SetAutoClose(true);
  options->SetCacheArrays(false);
  options->SetDescribeParams(true);
  options->SetQueryRowsAffected(false);
  SetSQL(u"SELECT ID FROM PEOPLE");
  DataSet.Prepare();
  // Some settings live on the command and others on the record set, so the caller says which to
  // ask. The engine object is fetched at each call, so the helper does not hold on to one that may
  // have been replaced.
  auto engine = [&](bool command, Integer prop) {
    Variant value;
    if (command)
      DataSet.GetGDSCommand()->GetProp(prop, value);
    else
      DataSet.GetGDSRecordSet()->GetProp(prop, value);
    return value.AsBoolean();
  };
  EXPECT_TRUE(engine(false, piAutoClose));
  EXPECT_FALSE(engine(true, piCacheArrays));
  EXPECT_TRUE(engine(true, piDescribeParams));
  EXPECT_FALSE(engine(true, piQueryRowsAffected));
  // This setting and the next were never touched: the defaults are handed over at binding as well,
  // not just the changed values.
  EXPECT_TRUE(engine(true, piCacheBlobs));
  EXPECT_TRUE(engine(false, piComplexArrayFields));
  options->SetFieldsAsString(true);
  options->SetStreamedBlobs(true);
  options->SetQueryRowsAffected(true);
  EXPECT_TRUE(engine(false, piFieldsAsString));
  EXPECT_TRUE(engine(true, piStreamedBlobs));
  EXPECT_TRUE(engine(true, piQueryRowsAffected));
  // A change of the array form unprepares.
  options->SetComplexArrayFields(false);
  // Unprepared, the dataset still has its record set, so the new value can be read from it right
  // away.
  EXPECT_FALSE(DataSet.GetPrepared());
  EXPECT_FALSE(engine(false, piComplexArrayFields));

  // On an open dataset: CacheBlobs is refused even unchanged, the others when they change.
  DataSet.Open();
  // Sets CacheBlobs to true, the value it already has, and is still refused. The text is kept
  // because the other refusals must give the same one.
  const String open = MessageOf([&] { options->SetCacheBlobs(true); });
  EXPECT_NE(open, u"no exception");
  // Three things hold for each of these while the dataset is open: a changed value raises, the old
  // value survives the refusal, and setting that same value again passes quietly. An exception
  // from the last call would fail the test.
  for (const char16_t* name : {u"ComplexArrayFields", u"CacheArrays", u"BooleanDomainFields", u"SetDomainNames"}) {
    const bool value = BoolProp(options, name);
    EXPECT_EQ(MessageOf([&] { SetBoolProp(options, name, !value); }), open) << String(name).ToUtf8();
    EXPECT_EQ(BoolProp(options, name), value) << "unchanged";
    SetBoolProp(options, name, value);
  }
  // Not every option is guarded: this one may change while the dataset is open and reaches the
  // engine at once.
  options->SetDeferredBlobRead(true);
  EXPECT_TRUE(engine(false, piDeferredBlobRead));

  // Assigning copies every setting.
  TCustomMorDataSet other(nullptr);
  // The receiving dataset has no connection and no statement, so the copy must work without engine
  // objects. Several source values differ from the defaults by now, such as AutoClose on and
  // CacheArrays off, so a copy that did nothing would show.
  other.SetOptions(options);
  for (const TDefault& d : defaults)
    EXPECT_EQ(BoolProp(other.GetOptions(), d.Name), BoolProp(options, d.Name)) << String(d.Name).ToUtf8();
  EXPECT_TRUE(other.GetOptions()->GetAutoClose());
}

TEST_P(MorDataSetTest, NonCachedBlobsAreNotCompressedOnTheClient) {
  SetSQL(u"SELECT ID, NOTE FROM PEOPLE");
  DataSet.GetOptions()->SetCacheBlobs(false);
  // Both modes that compress on the client are refused while blobs are not cached. The check
  // stands in Open and in Execute alike, and a refused Open leaves the dataset closed.
  for (TCompressBlobMode mode : {cbClient, cbClientServer}) {
    DataSet.GetOptions()->SetCompressBlobMode(mode);
    EXPECT_EQ(MessageOf([&] { DataSet.Open(); }), SCompressNonCachedBlob);
    EXPECT_FALSE(DataSet.GetActive());
    EXPECT_EQ(MessageOf([&] { DataSet.Execute(); }), SCompressNonCachedBlob);
  }
  // Compression on the server alone goes together with blobs that are not cached.
  DataSet.GetOptions()->SetCompressBlobMode(cbServer);
  DataSet.Open();
  EXPECT_EQ(DataSet.GetRecordCount(), 3);
  DataSet.Close();
  // The mode refused above passes once blobs are cached, so it is the pair of settings that counts
  // and not either alone.
  DataSet.GetOptions()->SetCompressBlobMode(cbClient);
  DataSet.GetOptions()->SetCacheBlobs(true);
  DataSet.Open();
  EXPECT_EQ(DataSet.GetRecordCount(), 3);
}

TEST_P(MorDataSetTest, ObjectValuesOfTheCurrentRecord) {
  SetSQL(u"SELECT ID, NAME, NOTE FROM PEOPLE ORDER BY ID");
  DataSet.Open();
  TMorBlob* note = DataSet.GetBlob(u"NOTE");
  ASSERT_NE(note, nullptr);
  EXPECT_EQ(note->GetAsWideString(), u"first");
  // The field is found first and its type checked after: a field of the wrong type gives the
  // message for the kind of object asked for, a missing one gives the message that names it.
  EXPECT_EQ(MessageOf([&] { DataSet.GetBlob(u"NAME"); }), SNeedBlobType);
  EXPECT_EQ(MessageOf([&] { DataSet.GetArray(u"ID"); }), SFieldNotArray);
  EXPECT_EQ(MessageOf([&] { DataSet.GetTimeStampTZ(u"ID"); }), SFieldNotTimeStampTZ);
  EXPECT_EQ(MessageOf([&] { DataSet.GetBlob(u"MISSING"); }), u"Field MISSING not found");
  DataSet.Close();

  // Without an active record there is no value.
  SetSQL(u"SELECT ID, NOTE FROM PEOPLE WHERE ID < 0");
  DataSet.Open();
  EXPECT_EQ(DataSet.GetBlob(u"NOTE"), nullptr);
}

TEST_P(MorDataSetTest, QueryKeyFieldsReadsThePrimaryKeyInKeyOrder) {
  TMorTransaction& transaction = *Connection.GetDefaultTransaction();
  // The table lists POS before ID while the key lists ID before POS, so the order of the result
  // tells key order from column order.
  RunStatement(transaction, u"CREATE TABLE LINES (NAME VARCHAR(10), POS INTEGER NOT NULL, ID INTEGER NOT NULL, "
                            u"CONSTRAINT PK_LINES PRIMARY KEY (ID, POS))");
  RunStatement(transaction, u"CREATE TABLE \"Mixed Case\" (\"Key\" INTEGER NOT NULL PRIMARY KEY)");
  RunStatement(transaction, u"CREATE TABLE LOOSE (ID INTEGER)");
  // The lookup runs in the connection's internal transaction, not in the dataset's.
  TMorTransaction own(nullptr);
  // This transaction dies at the end of the test, before the dataset, which is a member of the
  // fixture. The dataset then falls back to the connection's default.
  own.SetDefaultConnection(&Connection);
  DataSet.SetTransaction(&own);
  TNxTransaction* internal = Connection.GetIConnection()->GetInternalTransaction();
  // Starts from an idle internal transaction. Only then does the last check of the test show that
  // the lookup ended what it had begun.
  if (internal->GetInTransaction()) internal->Commit();
  TStringList list;
  // Unquoted, the name is folded to LINES before the lookup. Each field name in the result has a
  // space before it, so the text starts with one, while the list receives the bare names.
  EXPECT_EQ(DataSet.QueryKeyFields(u"lines", &list), u" ID POS");
  ASSERT_EQ(list.GetCount(), 2);
  EXPECT_EQ(list.GetStrings(0), u"ID");
  EXPECT_EQ(list.GetStrings(1), u"POS");
  // The list may be left out, and a quoted name is looked up in its own case.
  EXPECT_EQ(DataSet.QueryKeyFields(u"\"Mixed Case\""), u" Key");
  list.Clear();
  // A table without a primary key gives an empty text and leaves the caller's list as it was, with
  // its one entry.
  list.Add(u"kept");
  EXPECT_EQ(DataSet.QueryKeyFields(u"LOOSE", &list), u"");
  EXPECT_EQ(list.GetCount(), 1);
  EXPECT_EQ(DataSet.QueryKeyFields(u"NO'SUCH"), u"") << "the name is a literal";
  EXPECT_FALSE(internal->GetInTransaction())
      << "the transaction started for the lookup is committed";
}

TEST_P(MorDataSetTest, WithoutStrictUpdateTheRowCountSettingIsKept) {
  // Set straight on the field, before the first statement is prepared.
  DataSet.GetOptions()->FStrictUpdate = false;
  SetSQL(u"UPDATE PEOPLE SET NAME = 'X' WHERE ID = 1");
  DataSet.Prepare();
  // Both values are tried because an Execute that forced the setting either way would pass one
  // round and fail the other. The engine is asked after the execution, not before.
  for (bool count : {true, false}) {
    DataSet.GetOptions()->SetQueryRowsAffected(count);
    DataSet.Execute();
    Variant value;
    DataSet.GetGDSCommand()->GetProp(piQueryRowsAffected, value);
    EXPECT_EQ(value.AsBoolean(), count);
  }
}

TEST_P(MorDataSetTest, AnArrayExecutionCountsItsRows) {
  SetSQL(u"INSERT INTO PEOPLE (ID, NAME) VALUES (:ID, :NAME)");
  TKyParam* id = DataSet.ParamByName(u"ID");
  TKyParam* name = DataSet.ParamByName(u"NAME");
  // The types are given before the number of values, so that every element made for the array has
  // its type when it is filled.
  id->SetDataType(ftInteger);
  name->SetDataType(ftString);
  id->SetValueCount(3);
  name->SetValueCount(3);
  // Element i of both parameters makes up one row: (10, N0), (11, N1) and (12, N2).
  for (Integer i = 0; i < 3; ++i) {
    id->GetParamValue(i)->SetAsInteger(10 + i);
    name->GetParamValue(i)->SetAsString(u"N" + String(std::to_string(i)));
  }
  DataSet.Execute(3, 0);
  EXPECT_EQ(DataSet.GetRowsAffected(), 3);
  EXPECT_EQ(DataSet.GetParamsProcessed(), 3);
  // Three people from the fixture and three new ones make six. The count is read in the default
  // transaction, the one the dataset wrote in, so it sees the rows whether or not they are
  // committed.
  EXPECT_EQ(Column(Connection, *Connection.GetDefaultTransaction(), u"SELECT COUNT(*) FROM PEOPLE").at(0).AsInteger(), 6);
}

TEST_P(MorDataSetTest, ProviderOrderFollowsTheLocalIndexWithKeyFields) {
  SetSQL(u"SELECT ID, NAME FROM PEOPLE ORDER BY NAME DESC");
  DataSet.Open();
  // The caller owns the returned definition and has to free it, here by way of the smart pointer.
  std::unique_ptr<TIndexDef> order(DataSet.PSGetDefaultOrder());
  ASSERT_NE(order, nullptr);
  EXPECT_EQ(order->GetFields(), u"NAME") << "without key fields: the core's";
  DataSet.SetKeyFields(u"ID");
  DataSet.Close();
  // With key fields set, the local index now decides the order. The dataset was closed before, and
  // the call below opens it by itself to resolve the index.
  DataSet.SetIndexFieldNames(u"NAME DESC; ID");
  order.reset(DataSet.PSGetDefaultOrder());
  EXPECT_TRUE(DataSet.GetActive()) << "opened for the index";
  ASSERT_NE(order, nullptr);
  // The text "NAME DESC; ID" is split in two: all fields in their order as NAME;ID, and the
  // descending ones listed once more in a text of their own.
  EXPECT_EQ(order->GetFields(), u"NAME;ID");
  EXPECT_EQ(order->GetDescFields(), u"NAME");
  DataSet.SetIndexFieldNames(u"");
  order.reset(DataSet.PSGetDefaultOrder());
  ASSERT_NE(order, nullptr);
  EXPECT_EQ(order->GetFields(), u"NAME") << "the ORDER BY of the final SQL";
}

// The handler set before the statement is ever prepared still streams the parameter's value.
TEST_P(MorDataSetTest, TheBlobDataHandlerStreamsParameterValues) {
  // Gives its text in a single piece on the very first call and nothing on later ones. Given is
  // not reset between executions, so after the first one only Mode still matters.
  struct Handler {
    void Give(TParam* param, Pointer& data, Word& size, TMorBlobMode& mode) {
      Params.push_back(param);
      mode = Mode;
      // Set before the early return: a size of zero is how the handler says that no more data
      // follows.
      size = 0;
      if (Given++ > 0) return;
      // Only a pointer is handed out, so the text must outlive the execution. It belongs to the
      // handler, which lives as long as the test.
      data = Piece.data();
      size = static_cast<Word>(Piece.size());
    }
    std::vector<TParam*> Params;
    TMorBlobMode Mode = bmStream;
    Integer Given = 0;
    std::string Piece = "streamed text";
  } handler;
  DataSet.SetOnGetBlobData(TOnGetBlobData::Bind(&handler, &Handler::Give));
  DataSet.GetOptions()->SetStreamedBlobs(true);
  SetSQL(u"INSERT INTO PEOPLE (ID, NOTE) VALUES (:ID, :NOTE)");
  DataSet.ParamByName(u"ID")->SetAsInteger(7);
  DataSet.ParamByName(u"NOTE")->SetDataType(ftBlob);
  // The parameter's own value differs from the handler's text, so the stored row shows which of
  // the two was sent.
  DataSet.ParamByName(u"NOTE")->SetAsString(u"given");
  DataSet.Execute();
  ASSERT_FALSE(handler.Params.empty());
  // The handler gets the dataset's own parameter object and not a copy. NOTE comes first although
  // ID stands before it in the statement: only the blob is asked for.
  EXPECT_EQ(handler.Params.front(), DataSet.FindParam(u"NOTE"));
  EXPECT_EQ(Column(Connection, *Connection.GetDefaultTransaction(),
                   u"SELECT CAST(NOTE AS VARCHAR(40)) FROM PEOPLE WHERE ID = 7")
                .at(0)
                .AsString(),
            u"streamed text");

  // The handler's data stood in for the value of that execution only.
  ASSERT_NE(DataSet.ParamByName(u"NOTE")->GetAsIbBlob(), nullptr);
  // The parameter holds a blob object after the execution, and its value still reads as the text
  // assigned before.
  EXPECT_EQ(DataSet.ParamByName(u"NOTE")->GetAsString(), u"given");

  // Cleared, the command asks no handler: the parameter's own value goes.
  DataSet.SetOnGetBlobData({});
  EXPECT_FALSE(DataSet.GetGDSCommand()->GetGetBlobData());
  DataSet.ParamByName(u"ID")->SetAsInteger(8);
  DataSet.Execute();
  EXPECT_EQ(Column(Connection, *Connection.GetDefaultTransaction(),
                   u"SELECT CAST(NOTE AS VARCHAR(40)) FROM PEOPLE WHERE ID = 8")
                .at(0)
                .AsString(),
            u"given");

  // A handler's NULL goes in place of the value, which the parameter keeps.
  handler.Mode = bmNull;
  DataSet.SetOnGetBlobData(TOnGetBlobData::Bind(&handler, &Handler::Give));
  DataSet.ParamByName(u"ID")->SetAsInteger(9);
  // The handler has given its piece long ago and returns no data now, so the NULL comes from the
  // mode alone.
  DataSet.Execute();
  EXPECT_TRUE(VarIsNull(Column(Connection, *Connection.GetDefaultTransaction(),
                               u"SELECT NOTE FROM PEOPLE WHERE ID = 9").at(0)));
  EXPECT_EQ(DataSet.ParamByName(u"NOTE")->GetAsString(), u"given");
}

// The update queries that write changes back are datasets of the edition that take the
// dataset's settings, without extended field information.
TEST_P(MorDataSetTest, UpdateQueriesTakeTheDataSetsOptions) {
  SetSQL(u"SELECT ID, NAME FROM PEOPLE ORDER BY ID");
  // These three are set to the opposite of their defaults. A query that kept its own defaults
  // would fail the checks below.
  DataSet.GetOptions()->SetFieldsAsString(true);
  DataSet.GetOptions()->SetBooleanDomainFields(true);
  DataSet.GetOptions()->SetQueryRowsAffected(false);
  DataSet.Open();
  ASSERT_NE(DataSet.KyUpdater(), nullptr);
  // The update query is made ready for an UPDATE here, so it has to be called before the query is
  // asked for.
  DataSet.KyUpdater()->CheckUpdateQuery(stUpdate);
  ASSERT_NE(DataSet.KyUpdater(), nullptr);
  auto* query = dynamic_cast<TCustomMorDataSet*>(DataSet.KyUpdater()->GetUpdateQuery());
  ASSERT_NE(query, nullptr);
  EXPECT_TRUE(static_cast<TCustomKyDataSet*>(query)->GetParams()->Is<TMorParams>());
  // The one exception among the settings: it is off in the query while the dataset keeps its own
  // value, so the copy must not write back.
  EXPECT_FALSE(query->GetOptions()->GetExtendedFieldsInfo());
  EXPECT_TRUE(DataSet.GetOptions()->GetExtendedFieldsInfo());
  EXPECT_TRUE(query->GetOptions()->GetFieldsAsString());
  EXPECT_TRUE(query->GetOptions()->GetBooleanDomainFields());
  EXPECT_FALSE(query->GetOptions()->GetQueryRowsAffected());
}

// The update query's settings follow the dataset's at every statement, also after one was
// changed between statements on the query's options or straight on its engine object alone.
TEST_P(MorDataSetTest, AnUpdateQuerysSettingChangedBetweenStatementsIsSetAgain) {
  SetSQL(u"SELECT ID, NAME FROM PEOPLE ORDER BY ID");
  // Each of the three is set away from its default. Otherwise a query that was merely reset to
  // defaults would look like one that follows the dataset.
  DataSet.GetOptions()->SetFieldsAsString(true);
  DataSet.GetOptions()->SetStreamedBlobs(true);
  DataSet.GetOptions()->SetDeferredArrayRead(false);
  DataSet.Open();
  TKyDataSetUpdater* updater = DataSet.KyUpdater();
  ASSERT_NE(updater, nullptr);
  updater->CheckUpdateQuery(stUpdate);
  auto* query = dynamic_cast<TCustomMorDataSet*>(updater->GetUpdateQuery());
  ASSERT_NE(query, nullptr);
  struct TCase {
    const char* what;
    Integer prop;
    bool onCommand;
    std::function<void(bool)> change;
  };
  // Changes the setting behind the back of the query's options, which keep their old value. A
  // comparison of options alone would not notice it. The parameters are captured by value because
  // the returned function outlives this call.
  const auto onEngine = [&](Integer prop, bool onCommand) {
    return [&, prop, onCommand](bool value) {
      if (onCommand)
        query->GetICommand()->SetProp(prop, value);
      else
        query->GetIRecordSet()->SetProp(prop, value);
    };
  };
  // Changes the same setting the ordinary way, through the option's setter, so that the options
  // and the engine move together.
  const auto onOptions = [&](const char16_t* name) {
    return [&, name](bool value) { SetBoolProp(query->GetOptions(), name, value); };
  };
  const TCase cases[] = {
      {"FieldsAsString on the engine", piFieldsAsString, false, onEngine(piFieldsAsString, false)},
      {"FieldsAsString on the options", piFieldsAsString, false, onOptions(u"FieldsAsString")},
      {"CacheBlobs on the engine", piCacheBlobs, true, onEngine(piCacheBlobs, true)},
      {"CacheBlobs on the options", piCacheBlobs, true, onOptions(u"CacheBlobs")},
      {"StreamedBlobs on the engine", piStreamedBlobs, true, onEngine(piStreamedBlobs, true)},
      {"StreamedBlobs on the options", piStreamedBlobs, true, onOptions(u"StreamedBlobs")},
      {"DeferredArrayRead on the engine", piDeferredArrayRead, false, onEngine(piDeferredArrayRead, false)},
      {"DeferredArrayRead on the options", piDeferredArrayRead, false, onOptions(u"DeferredArrayRead")},
      {"QueryRowsAffected on the engine", piQueryRowsAffected, true, onEngine(piQueryRowsAffected, true)},
  };
  const auto engine = [&](const TCase& c) {
    Variant value;
    if (c.onCommand)
      query->GetICommand()->GetProp(c.prop, value);
    else
      query->GetIRecordSet()->GetProp(c.prop, value);
    return value.AsBoolean();
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Settles the settings first, so that the value read next is the one the query must return to.
    updater->CheckUpdateQuery(stUpdate);
    const bool held = engine(c);
    c.change(!held);
    // Makes sure the change really arrived. Without this the last check could pass because nothing
    // had ever been altered.
    ASSERT_EQ(engine(c), !held);
    updater->CheckUpdateQuery(stUpdate);
    EXPECT_EQ(engine(c), held);
  }
  // The cases that went through the options must be undone there as well, not only on the engine
  // objects.
  EXPECT_TRUE(query->GetOptions()->GetFieldsAsString());
  EXPECT_TRUE(query->GetOptions()->GetStreamedBlobs());
  EXPECT_FALSE(query->GetOptions()->GetDeferredArrayRead());
}

// Long texts read as memos hold the text itself; written back they are string parameters.
TEST_P(MorDataSetTest, MemoTextGoesAsAStringParameter) {
  RunStatement(*Connection.GetDefaultTransaction(), u"CREATE TABLE TEXTS (ID INTEGER, T VARCHAR(2000))");
  RunStatement(*Connection.GetDefaultTransaction(), u"INSERT INTO TEXTS VALUES (1, 'long text')");
  SetSQL(u"SELECT ID, T FROM TEXTS");
  // With LongStrings off the VARCHAR(2000) column appears as a memo field instead of a string
  // field.
  DataSet.GetOptions()->SetLongStrings(false);
  DataSet.Open();
  TField* text = DataSet.FieldByName(u"T");
  ASSERT_TRUE(text->GetDataType() == ftMemo || text->GetDataType() == ftWideMemo) << int(text->GetDataType());
  // The field looks like a memo, but the column is no blob on the server, so there is no blob
  // object to hand out.
  EXPECT_EQ(MessageOf([&] { DataSet.GetBlob(u"T"); }), SNeedBlobType);
  TKyParams params(nullptr);
  auto* param = static_cast<TKyParam*>(params.Add());
  DataSet.AssignFieldValue(param, text, false);
  // The width of the characters is kept: a plain memo becomes a string and a wide memo a wide
  // string.
  EXPECT_EQ(param->GetDataType(), text->GetDataType() == ftMemo ? ftString : ftWideString);
  EXPECT_EQ(param->GetAsString(), u"long text");
}

// While ComplexArrayFields is on an array column's elements are named by their indices.
TEST_P(MorDataSetTest, ArrayElementsAreNamedByTheirIndices) {
  // One bound means counting from 1, so A has the elements 1 and 2. M has the rows 0 and 1 with
  // the columns 1 and 2.
  RunStatement(*Connection.GetDefaultTransaction(), u"CREATE TABLE ARRS (ID INTEGER, A INTEGER[2], M INTEGER[0:1, 2])");
  RunStatement(*Connection.GetDefaultTransaction(), u"INSERT INTO ARRS (ID) VALUES (1)");
  SetSQL(u"SELECT ID, A, M FROM ARRS");
  // Describes the columns without opening the dataset, which is enough to have the tree of child
  // definitions.
  DataSet.GetFieldDefs()->Update();
  TFieldDefs* defs = DataSet.GetFieldDefs();
  TFieldDef* a = defs->Find(u"A");
  ASSERT_TRUE(a->HasChildDefs());
  ASSERT_EQ(a->GetChildDefs()->GetCount(), 2);
  EXPECT_EQ(a->GetChildDefs()->GetItems(0)->GetName(), u"A[1]");
  EXPECT_EQ(a->GetChildDefs()->GetItems(1)->GetName(), u"A[2]");
  TFieldDef* m = defs->Find(u"M");
  ASSERT_EQ(m->GetChildDefs()->GetCount(), 2);
  TFieldDef* row = m->GetChildDefs()->GetItems(0);
  EXPECT_EQ(row->GetName(), u"M[0]");
  ASSERT_EQ(row->GetChildDefs()->GetCount(), 2);
  // Every dimension adds a level. The first row of M is M[0], and its second child carries both
  // indices, M[0, 2].
  EXPECT_EQ(row->GetChildDefs()->GetItems(1)->GetName(), u"M[0, 2]");
  EXPECT_TRUE(a->GetAttributes().Contains(faUnNamed));
  EXPECT_EQ(a->GetDataType(), ftADT);

  // Off, the column is one array field.
  DataSet.GetOptions()->SetComplexArrayFields(false);
  DataSet.Open();
  EXPECT_NE(dynamic_cast<TMorArrayField*>(DataSet.FieldByName(u"A")), nullptr);
  EXPECT_EQ(DataSet.FieldByName(u"A")->GetDataType(), ftMorArray);
}

// The row key is a bytes field of the edition's class, as long as the server's key.
TEST_P(MorDataSetTest, TheDbKeyIsABytesField) {
  SetSQL(u"SELECT RDB$DB_KEY, ID FROM PEOPLE ORDER BY ID");
  DataSet.Open();
  TField* key = DataSet.GetFields()->GetFields(0);
  EXPECT_NE(dynamic_cast<TMorDbKeyField*>(key), nullptr);
  EXPECT_EQ(key->GetDataType(), ftBytes);
  // The definition keeps the edition's own type, while the field made from it reports plain bytes.
  // Size and data agree on 8 bytes for the key of a single table.
  EXPECT_EQ(DataSet.GetFieldDefs()->GetItems(0)->GetDataType(), ftMorDbKey);
  EXPECT_EQ(DataSet.GetFieldDefs()->GetItems(0)->GetSize(), 8);
  EXPECT_EQ(key->GetAsBytes().size(), 8u);
}

// The key generator, its mode and step reach the service's generator, and every new one.
TEST_P(MorDataSetTest, TheKeyGeneratorReachesEveryServiceGenerator) {
  // The blanks around the name are cut off before it is kept.
  DataSet.SetKeyGenerator(u"  GEN_PEOPLE ");
  EXPECT_EQ(DataSet.GetKeyGenerator(), u"GEN_PEOPLE");
  EXPECT_EQ(DataSet.GetGeneratorMode(), gmPost);
  EXPECT_EQ(DataSet.GetGeneratorStep(), 1);
  SetSQL(u"SELECT ID FROM PEOPLE");
  DataSet.Open();
  // Looks the generator up anew at each call, since the service can be replaced, and gives null if
  // the service is of another class.
  auto generator = [&] {
    auto* service = dynamic_cast<TCustomMorDataSetService*>(DataSet.GetDataSetService());
    return service ? service->GetMorSQLGenerator() : nullptr;
  };
  TCustomMorSQLGenerator* first = generator();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->GetKeySequence(), u"GEN_PEOPLE");
  EXPECT_EQ(first->GetGeneratorMode(), gmPost);
  DataSet.SetKeyGenerator(u"GEN_OTHER");
  DataSet.SetGeneratorMode(gmInsert);
  DataSet.SetGeneratorStep(5);
  // Still the same object: the values were passed on to the existing generator while the dataset
  // was open, not picked up by a new one.
  ASSERT_EQ(generator(), first);
  EXPECT_EQ(first->GetKeySequence(), u"GEN_OTHER");
  EXPECT_EQ(first->GetGeneratorMode(), gmInsert);
  EXPECT_EQ(first->GetGeneratorStep(), 5);
  // A new service is given them again.
  DataSet.Close();
  DataSet.SetDataSetService(new TMorDataSetService(&DataSet));
  TCustomMorSQLGenerator* renewed = generator();
  ASSERT_NE(renewed, nullptr);
  EXPECT_EQ(renewed->GetKeySequence(), u"GEN_OTHER");
  EXPECT_EQ(renewed->GetGeneratorMode(), gmInsert);
  EXPECT_EQ(renewed->GetGeneratorStep(), 5);
  EXPECT_NE(dynamic_cast<TMorDataSetUpdater*>(DataSet.KyUpdater()), nullptr);
}

TEST_P(MorDataSetTest, ProcedureCallsAndArrayValues) {
  TMorTransaction& transaction = *Connection.GetDefaultTransaction();
  RunStatement(transaction, u"CREATE PROCEDURE DOUBLED (X INTEGER) RETURNS (Y INTEGER) AS BEGIN Y = X * 2; END");
  DataSet.CreateProcCall(u"DOUBLED");
  EXPECT_NE(DataSet.GetSQL()->GetText().find(u"EXECUTE PROCEDURE DOUBLED"), String::npos)
      << DataSet.GetSQL()->GetText().ToUtf8();
  // The test never made this parameter. It comes from the description of the procedure that
  // CreateProcCall asked for.
  ASSERT_NE(DataSet.FindParam(u"X"), nullptr) << "described by the server";
  DataSet.ParamByName(u"X")->SetAsInteger(21);
  DataSet.Execute();
  // The result comes back in a parameter of the same list: 21 doubled is 42.
  EXPECT_EQ(DataSet.ParamByName(u"Y")->GetAsInteger(), 42);

  // Shown as a plain array field, the column's value is the engine's array object.
  RunStatement(transaction, u"CREATE TABLE ARRS (ID INTEGER, A INTEGER[3])");
  RunStatement(transaction, u"INSERT INTO ARRS (ID) VALUES (1)");
  SetSQL(u"SELECT ID, A FROM ARRS");
  // Has to come before Open, as this option is refused on an open dataset.
  DataSet.GetOptions()->SetComplexArrayFields(false);
  DataSet.Open();
  TCustomMorArray* array = DataSet.GetArray(u"A");
  ASSERT_NE(array, nullptr);
  // The column can be named or given by its engine field, and both ways lead to the same array
  // object.
  EXPECT_EQ(array, DataSet.GetArray(DataSet.GetIRecordSet()->FieldByName(u"A")));
  // The row was inserted without a value for A. The array object exists all the same and carries
  // the NULL itself.
  EXPECT_TRUE(array->GetIsNull());
  EXPECT_EQ(MessageOf([&] { DataSet.GetArray(DataSet.GetIRecordSet()->FieldByName(u"ID")); }), SFieldNotArray);
}

TEST_P(MorDataSetTest, ANonCachedBlobIsReadWholeBeforeItIsWritten) {
  SetSQL(u"SELECT ID, NOTE FROM PEOPLE ORDER BY ID");
  DataSet.GetOptions()->SetCacheBlobs(false);
  DataSet.SetLocalUpdate(true);
  DataSet.Open();
  DataSet.Edit();
  TMorBlob* note = DataSet.GetBlob(u"NOTE");
  ASSERT_NE(note, nullptr);
  EXPECT_FALSE(note->GetCached());
  std::unique_ptr<TStream> reading(DataSet.CreateBlobStream(DataSet.FieldByName(u"NOTE"), bmRead));
  EXPECT_FALSE(note->GetCached()) << "reading leaves it on the server";
  // The reading stream is freed before one for writing is asked for on the same blob.
  reading.reset();
  std::unique_ptr<TStream> writing(DataSet.CreateBlobStream(DataSet.FieldByName(u"NOTE"), bmWrite));
  EXPECT_NE(dynamic_cast<TMorBlobStream*>(writing.get()), nullptr);
  // The blob is cached as soon as the writing stream exists, before a byte is written. If it were
  // not, there would be no old value for Cancel to return to.
  EXPECT_TRUE(note->GetCached());
  // What was read stays the value to go back to.
  writing->Write("new", 3);
  // The writing stream is finished before the field is read, so the check sees the complete new
  // value.
  writing.reset();
  EXPECT_EQ(DataSet.FieldByName(u"NOTE")->GetAsString(), u"new");
  DataSet.Cancel();
  EXPECT_EQ(DataSet.FieldByName(u"NOTE")->GetAsString(), u"first");
}

TEST_P(MorDataSetTest, OptionsTravelInFormFiles) {
  DataSet.GetOptions()->SetAutoClose(true);
  DataSet.GetOptions()->SetCacheBlobs(false);
  DataSet.GetOptions()->SetQueryRowsAffected(false);
  DataSet.SetName(u"Query1");
  const std::string form = SaveForm(&DataSet);
  EXPECT_NE(form.find("Options.AutoClose = True"), std::string::npos) << form;
  EXPECT_NE(form.find("Options.CacheBlobs = False"), std::string::npos) << form;
  EXPECT_NE(form.find("Options.QueryRowsAffected = False"), std::string::npos) << form;
  EXPECT_EQ(form.find("Options.ComplexArrayFields"), std::string::npos) << "defaults are not written";
  EXPECT_EQ(form.find("Options.ExtendedFieldsInfo"), std::string::npos);
  // Starts with the defaults. ComplexArrayFields is absent from the form, so its value at the end
  // must come from there.
  TCustomMorDataSet read(nullptr);
  LoadForm(form, &read);
  EXPECT_TRUE(read.GetOptions()->GetAutoClose());
  EXPECT_FALSE(read.GetOptions()->GetCacheBlobs());
  EXPECT_FALSE(read.GetOptions()->GetQueryRowsAffected());
  EXPECT_TRUE(read.GetOptions()->GetComplexArrayFields());
}

// A dataset without a connection reads through DefConnection and lets go of it when it goes.
TEST_P(MorDataSetTest, ADataSetOnDefConnectionLeavesItWhenFreed) {
  // The fixture's connection takes the place of the global default for this test only, and the
  // guard puts the former one back on every way out, a failed check or an exception included.
  TMorConnection* saved = DefConnection.exchange(&Connection);
  auto restore = Finally([&] { DefConnection = saved; });
  {
    // The inner scope frees the dataset while the connection is still open, which is what the
    // disconnect below depends on.
    TCustomMorDataSet alone(nullptr);
    alone.GetSQL()->SetText(u"SELECT ID FROM PEOPLE");
    alone.Open();
    EXPECT_EQ(alone.GetRecordCount(), 3);
    EXPECT_EQ(alone.GetTransaction(), nullptr) << "no connection of its own";
  }
  // The connection tells its clients that it closes: the freed dataset is none of them.
  Connection.Disconnect();
  // Leaves the connection open again, as SetUp had made it, for the teardown.
  Connection.Connect();
}

// Edits and inserts go back through the edition's generated statements; the key generator the
// dataset names fills the key, fetched at insert with gmInsert, returned by the INSERT with gmPost.
TEST_P(MorDataSetTest, ChangesAreWrittenBackWithGeneratedKeys) {
  TMorTransaction& transaction = *Connection.GetDefaultTransaction();
  RunStatement(transaction, u"CREATE GENERATOR GEN_PEOPLE");
  // With the generator at 100 the first key taken in steps of 1 is 101. The next, in steps of 10,
  // is 111.
  RunStatement(transaction, u"SET GENERATOR GEN_PEOPLE TO 100");
  SetSQL(u"SELECT ID, NAME FROM PEOPLE ORDER BY ID");
  DataSet.SetKeyFields(u"ID");
  DataSet.SetKeyGenerator(u"GEN_PEOPLE");
  DataSet.Open();
  DataSet.Edit();
  DataSet.FieldByName(u"NAME")->SetAsString(u"Anne");
  DataSet.Post();
  DataSet.Append();
  DataSet.FieldByName(u"NAME")->SetAsString(u"Dee");
  // The ID is left empty and the mode is still the default gmPost, so the key becomes known only
  // with this Post.
  DataSet.Post();
  EXPECT_EQ(DataSet.FieldByName(u"ID")->GetAsInteger(), 101) << "returned by the INSERT";
  DataSet.SetGeneratorMode(gmInsert);
  DataSet.SetGeneratorStep(10);
  // In gmInsert the generator is asked right here, so the key can be read before a name is given
  // or anything is posted.
  DataSet.Append();
  EXPECT_EQ(DataSet.FieldByName(u"ID")->GetAsInteger(), 111) << "fetched as the record is inserted";
  DataSet.FieldByName(u"NAME")->SetAsString(u"Eve");
  DataSet.Post();
  const std::vector<Variant> names = Column(Connection, transaction, u"SELECT NAME FROM PEOPLE ORDER BY ID");
  // Three people and two new ones. Sorted by ID, the keys 101 and 111 put Dee at index 3 and Eve
  // at index 4.
  ASSERT_EQ(names.size(), 5u);
  EXPECT_EQ(names[0].AsString(), u"Anne");
  EXPECT_EQ(names[3].AsString(), u"Dee");
  EXPECT_EQ(names[4].AsString(), u"Eve");
}

// Runs every test of the fixture twice, against the server and embedded. The test of UnQuoteValue
// stands outside the fixture and runs once.
INSTANTIATE_TEST_SUITE_P(Modes, MorDataSetTest, ::testing::Values(FbMode::Remote, FbMode::Embedded), fbModeName);

}  // namespace
