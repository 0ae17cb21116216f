// The dataset service over the scripted engine: field origins, read-only flags, hidden fields,
// the key generator, the unique-index lookup over a scripted metadata reader, and the rules of
// modifying.
#include <gtest/gtest.h>

#include <functional>

#include "KyDataSetFixture.h"
#include "KyDataSetService.h"
#include "KyDataSetUpdater.h"
#include "NxMetaData.h"
#include "PlStrUtils.h"
#include "PlStreams.h"

namespace {

// Used both to register the answer and to run the query; the server finds the answer by this text,
// so the two must stay the same.
const String IndexColumnsQuery = u"SELECT INDEX_SCHEMA, INDEX_NAME, COLUMN_NAME FROM INDEX_COLUMNS";

// How often record sets of the test read their extended field information.
Integer& ExtInfoReads() {
  // One counter for the whole process, which is why the fixture's SetUp sets it back to 0.
  static Integer n = 0;
  return n;
}

// Counts its reads of the extended field information; ID is a required column, SEQ an
// auto-increment one and NOTE has a default.
class TServiceRecordSet : public TRecordingRecordSet {
  PL_CLASS(TServiceRecordSet, TRecordingRecordSet)
public:
  TServiceRecordSet() = default;
  // Each call counts as one read. The base answers false, meaning the information has to be
  // requested, which leads to RequestFieldsInfo below.
  bool ExtFieldsInfoIsInternal() override {
    ++ExtInfoReads();
    return TRecordingRecordSet::ExtFieldsInfoIsInternal();
  }
  // The server's answer: the default of NOTE.
  void RequestFieldsInfo(TSQLObjectsInfo&, TNxColumnsInfo* columns) override {
    // Columns are matched by name, so a statement without NOTE passes through unchanged.
    for (Integer i = 0; i < columns->GetCount(); ++i)
      if (columns->GetItem(i)->Name == u"NOTE") columns->GetItem(i)->Expr = u"'none'";
  }

protected:
  // The base call has to come first, because it creates the descriptors that FindField searches.
  // Statements may leave out ID or SEQ; a missing column is skipped.
  void CreateFieldDescs() override {
    TRecordingRecordSet::CreateFieldDescs();
    if (TFieldDesc* id = FindField(u"ID")) id->SetRequired(true);
    if (TFieldDesc* seq = FindField(u"SEQ")) seq->SetIsAutoIncrement(true);
  }
};

class TServiceConnection : public TDataSetConnection {
  PL_CLASS(TServiceConnection, TDataSetConnection)
public:
  // This is how a dataset on this connection comes to use the counting record set.
  TNxRecordSetClass GetIRecordSetClass() override { return TNxRecordSetClass::Of<TServiceRecordSet>(); }
};

// The indexcolumns kind from a scripted catalogue query; the restrictions it was asked with are
// kept, one per line.
class TIndexMetaData : public TNxMetaData {
  PL_CLASS(TIndexMetaData, TNxMetaData)
public:
  // A plain scripted record set, so catalogue queries do not add to ExtInfoReads.
  TNxRecordSet* CreateRecordSet() override { return new TScriptedRecordSet; }
  // Runs the scripted query and copies its rows into the in-memory table the metadata reader
  // returns. Each restriction is stored with a closing bar, as in "table_name=ORDERS|", and only
  // those of the latest call are kept.
  TData* GetIndexColumns(TStrings* restrictions) override {
    Restrictions().clear();
    for (Integer i = 0; i < restrictions->GetCount(); ++i) Restrictions() += restrictions->GetStrings(i) + u"|";
    TNxRecordSet* rs = GetRecordSet();
    rs->SetSQL(IndexColumnsQuery);
    rs->Open();
    // The fields have to exist before the memory table opens, and both helpers need a buffer
    // before the first record is read or written.
    CreateIndexColumnsFields();
    FMemData->Open();
    FMemDataHelper->AllocBuffer();
    GetRecordSetHelper()->AllocBuffer();
    const Integer schema = FMemData->FieldByName(u"INDEX_SCHEMA")->GetFieldNo();
    const Integer name = FMemData->FieldByName(u"INDEX_NAME")->GetFieldNo();
    const Integer column = FMemData->FieldByName(u"COLUMN_NAME")->GetFieldNo();
    while (GetRecordSetHelper()->NextRecord()) {
      FMemDataHelper->InitRecord();
      // Query columns 1, 2 and 3 go to the schema, index name and column name fields. The target
      // numbers were looked up by name, so they do not depend on the order in which those fields
      // were created.
      CopyRecord({1, 2, 3}, {schema, name, column});
      FMemDataHelper->AppendRecord();
    }
    // Appending leaves the position at the end; the caller reads from the first row.
    FMemData->SetToBegin();
    rs->Close();
    return FMemData;
  }
  // Only index columns are scripted; the other kinds return null.
  TData* GetTables(TStrings*) override { return nullptr; }
  TData* GetColumns(TStrings*) override { return nullptr; }
  TData* GetProcedures(TStrings*) override { return nullptr; }
  TData* GetProcedureParameters(TStrings*) override { return nullptr; }
  TData* GetIndexes(TStrings*) override { return nullptr; }
  TData* GetConstraints(TStrings*) override { return nullptr; }

  static String& Restrictions() {
    static String text;
    return text;
  }
};

// A service with a metadata reader, a current schema and one hidden field (HIDDEN).
class TTestService : public TKyDataSetService {
  PL_CLASS(TTestService, TKyDataSetService)
public:
  explicit TTestService(TMemDataSet* dataSet) : TKyDataSetService(dataSet) {}
  TNxMetaData* CreateMetaData() override { return new TIndexMetaData; }
  // Stands in for the schema when a table name has none, as the key list test shows with ORDERS.
  String GetCurrentSchema() override { return u"CUR"; }
  // An empty list when the statement has no HIDDEN column, so the other tests are not affected by
  // it.
  std::vector<TField*> DetectHiddenFields() override {
    TField* field = FDataSet->FindField(u"HIDDEN");
    return field ? std::vector<TField*>{field} : std::vector<TField*>{};
  }
};

// An updater whose write-back statement runs through a component the test names.
class TTestUpdater : public TKyDataSetUpdater {
  PL_CLASS(TTestUpdater, TKyDataSetUpdater)
public:
  using TKyDataSetUpdater::TKyDataSetUpdater;
  // Sets the component whose command the generator's service reports as the update command; null
  // means that no write-back statement is running.
  void Run(TComponent* query) { FUpdateQuery = query; }
};

class TServiceDataSet : public TCustomKyDataSet {
  PL_CLASS(TServiceDataSet, TCustomKyDataSet)
public:
  TDataSetServiceClass GetDataSetServiceClass() const override { return TDataSetServiceClass::Of<TTestService>(); }
  TKyDataSetService* Service() const { return KyDataSetService(); }
};

class KyDataSetService : public KyDataSetTest {
protected:
  // The read counter and the stored restrictions are static and outlive a test, so they are
  // cleared here for the next one.
  void SetUp() override {
    KyDataSetTest::SetUp();
    ExtInfoReads() = 0;
    TIndexMetaData::Restrictions().clear();
    DS.SetConnection(&Conn);
  }
  void TearDown() override {
    DS.Close();
    // A global switch that one test turns on; left on, it would change the read-only flags in the
    // tests after it.
    OldFieldsReadOnly = false;
    KyDataSetTest::TearDown();
  }

  // Registers columns without rows, so a dataset opened on the statement has fields but no
  // records.
  void Answer(const String& sql, std::vector<TScriptedColumn> columns) {
    TScriptedAnswer answer;
    answer.Columns = std::move(columns);
    Server.Answer(sql, answer);
  }
  void Open(const String& sql) {
    SetText(DS, sql);
    DS.Open();
  }
  // IX1 spans two columns and IX2 one, with the rows grouped by index. A key list that did not
  // stop at the end of the first index would return A, B and C.
  void AnswerIndexColumns() {
    TScriptedAnswer answer;
    answer.Columns = {{u"INDEX_SCHEMA", dtString, 31}, {u"INDEX_NAME", dtString, 31}, {u"COLUMN_NAME", dtString, 31}};
    answer.Rows = {{Variant(u"APP"), Variant(u"IX1"), Variant(u"A")},
                   {Variant(u"APP"), Variant(u"IX1"), Variant(u"B")},
                   {Variant(u"APP"), Variant(u"IX2"), Variant(u"C")}};
    Server.Answer(IndexColumnsQuery, answer);
  }

  // Declared before DS, so the connection is destroyed after the dataset that uses it.
  TServiceConnection Conn;
  TServiceDataSet DS;
};

// The origin is built from the tables parsed out of the SQL. For the alias O of ORDERS, the table
// option gives ORDERS.PRICE and the alias option O.PRICE; without an alias, the alias option gives
// the bare field name rather than falling back to the table. A quoted table name loses its quotes.
TEST_F(KyDataSetService, FieldOriginsFollowTheOption) {
  const String aliased = u"SELECT O.PRICE FROM ORDERS O";
  const String plain = u"SELECT ORDERS.PRICE FROM ORDERS";
  const String quoted = u"SELECT \"Order Lines\".PRICE FROM \"Order Lines\"";
  for (const String& sql : {aliased, plain, quoted}) Answer(sql, {{u"PRICE", dtInt32}});
  const struct {
    String SQL;
    TFieldOrigins Origins;
    String Origin;
  } cases[] = {
      {aliased, foTableAndField, u"ORDERS.PRICE"},
      {aliased, foTableAliasAndField, u"O.PRICE"},
      {plain, foTableAliasAndField, u"PRICE"},
      {aliased, foField, u"PRICE"},
      {aliased, foNone, u""},
      {quoted, foTableAndField, u"Order Lines.PRICE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.SQL.ToUtf8() + " / origins " + std::to_string(c.Origins));
    // The dataset is reopened for each case, so the fields are set up again under the new option.
    DS.Close();
    DS.GetOptions()->SetFieldOrigins(c.Origins);
    Open(c.SQL);
    EXPECT_EQ(DS.FieldByName(u"PRICE")->GetOrigin(), c.Origin);
  }
}

TEST_F(KyDataSetService, ExtendedFieldInformationIsReadOnceUntilTheFieldsChange) {
  Answer(u"SELECT T.ID FROM T", {{u"ID", dtInt32}});
  Open(u"SELECT T.ID FROM T");
  EXPECT_EQ(ExtInfoReads(), 1);
  // Repeats the cursor preparation on the open dataset; the information read by Open is still
  // there, so the count stays at 1.
  DS.Service()->PreInitCursor();
  EXPECT_EQ(ExtInfoReads(), 1) << "read once";
  // Dropping the references by hand has the same effect as the close and reopen below: the next
  // preparation has to read again.
  DS.Service()->ClearFieldDescRefs();
  DS.Service()->PreInitCursor();
  EXPECT_EQ(ExtInfoReads(), 2) << "read again after the field references were dropped";
  DS.Close();
  DS.Open();
  EXPECT_EQ(ExtInfoReads(), 3) << "a new field list of the record set drops them too";
}

// ID comes from T1, the table being updated, and stays writable; NAME comes from T2, which a post
// would not write to.
TEST_F(KyDataSetService, FieldsOfOtherTablesAreReadOnlyUnlessTheOldSwitchKeepsThem) {
  const String sql = u"SELECT A.ID, B.NAME FROM T1 A, T2 B";
  Answer(sql, {{u"ID", dtInt32}, {u"NAME", dtString, 10}});
  Open(sql);
  EXPECT_FALSE(DS.FieldByName(u"ID")->GetReadOnly());
  EXPECT_TRUE(DS.FieldByName(u"NAME")->GetReadOnly()) << "a field of another table than the updating one";

  DS.Close();
  // NAME becomes writable with the global switch on and the dataset's option off. Both are set
  // before reopening, when the flags are assigned again.
  OldFieldsReadOnly = true;
  DS.GetOptions()->SetSetFieldsReadOnly(false);
  DS.Open();
  EXPECT_FALSE(DS.FieldByName(u"NAME")->GetReadOnly());
}

// The service picks the field through DetectHiddenFields; ID shows that the others stay visible.
TEST_F(KyDataSetService, HiddenFieldsAreInvisibleAndReadOnly) {
  const String sql = u"SELECT T.ID, T.HIDDEN FROM T";
  Answer(sql, {{u"ID", dtInt32}, {u"HIDDEN", dtInt32}});
  Open(sql);
  TField* hidden = DS.FieldByName(u"HIDDEN");
  EXPECT_FALSE(hidden->GetVisible());
  EXPECT_TRUE(hidden->GetReadOnly());
  EXPECT_TRUE(DS.FieldByName(u"ID")->GetVisible());
}

// The auto-increment flag comes from CreateFieldDescs and the default from RequestFieldsInfo. The
// flag is taken over regardless of options, while the default reaches the field only with
// DefaultValues on, hence the second opening.
TEST_F(KyDataSetService, FieldsTakeAutoIncrementAndDefaultsOfTheirColumns) {
  const String sql = u"SELECT T.SEQ, T.NOTE FROM T";
  Answer(sql, {{u"SEQ", dtInt32}, {u"NOTE", dtString, 10}});
  Open(sql);
  EXPECT_EQ(DS.FieldByName(u"SEQ")->GetAutoGenerateValue(), arAutoInc);
  EXPECT_EQ(DS.FieldByName(u"NOTE")->GetAutoGenerateValue(), arNone);
  EXPECT_EQ(DS.FieldByName(u"NOTE")->GetDefaultExpression(), u"") << "without the DefaultValues option";
  DS.Close();
  DS.GetOptions()->SetDefaultValues(true);
  DS.Open();
  EXPECT_EQ(DS.FieldByName(u"NOTE")->GetDefaultExpression(), u"'none'");
}

// The record set marks ID as required. Once a key sequence is set, the service takes ID as the
// generator's field and lifts the requirement, since the value is to come from the sequence.
TEST_F(KyDataSetService, KeySequenceFreesTheKeyFieldFromRequired) {
  const String sql = u"SELECT T.ID, T.NAME FROM T";
  Answer(sql, {{u"ID", dtInt32}, {u"NAME", dtString, 10}});
  DS.SetKeyFields(u"ID");
  // Posts stay in the dataset, so the test can append without a write-back statement being
  // scripted.
  DS.SetLocalUpdate(true);
  Open(sql);
  EXPECT_TRUE(DS.FieldByName(u"ID")->GetRequired()) << "without a key sequence";
  EXPECT_EQ(DS.Service()->GetKeyGeneratorField(), nullptr);

  DS.Close();
  DS.Service()->SetProp(piKeySequence, 7);
  Variant sequence;
  ASSERT_TRUE(DS.Service()->GetProp(piKeySequence, sequence));
  EXPECT_EQ(sequence.AsString(), u"7") << "a number is kept as the sequence's name";
  DS.Service()->SetProp(piKeySequence, u"GEN_T");
  DS.Open();
  ASSERT_NE(DS.Service()->GetKeyGeneratorField(), nullptr);
  EXPECT_EQ(DS.Service()->GetKeyGeneratorField()->GetName(), u"ID");
  EXPECT_FALSE(DS.FieldByName(u"ID")->GetRequired());
  DS.Append();
  DS.FieldByName(u"NAME")->SetAsString(u"no id");
  // ID is still empty here; the post passes only because the field is no longer required.
  EXPECT_NO_THROW(DS.Post());
}

// The name is split into schema and table, and the catalogue is asked for unique indexes only. Of
// the rows (IX1, A), (IX1, B) and (IX2, C), the first two make "A;B"; the change to IX2 ends the
// list.
TEST_F(KyDataSetService, KeyListIsTheFirstUniqueIndexOfTheMetadata) {
  AnswerIndexColumns();
  Answer(u"SELECT T.ID FROM T", {{u"ID", dtInt32}});
  Open(u"SELECT T.ID FROM T");
  EXPECT_EQ(DS.Service()->GetDBKeyList(u"APP.ORDERS", u"IX1"), u"A;B");
  EXPECT_EQ(TIndexMetaData::Restrictions(),
            u"table_catalog=|table_schema=APP|table_name=ORDERS|index_name=IX1|unique=1|");
  // Only the restrictions matter here. The missing index name is passed on empty, which leaves the
  // choice among the unique indexes open.
  DS.Service()->GetDBKeyList(u"ORDERS", String());
  EXPECT_EQ(TIndexMetaData::Restrictions(),
            u"table_catalog=|table_schema=CUR|table_name=ORDERS|index_name=|unique=1|")
      << "an empty schema is the current one";
}

// The dataset sets no key fields, so the record set turns to its service, which reads the
// metadata. The answer "A;B" becomes the descriptors of A and B, in index order; C belongs to the
// second index and stays out.
TEST_F(KyDataSetService, RecordSetWithoutKeyFieldsAsksTheKeyList) {
  AnswerIndexColumns();
  const String sql = u"SELECT T.A, T.B, T.C FROM T";
  Answer(sql, {{u"A", dtInt32}, {u"B", dtInt32}, {u"C", dtInt32}});
  Open(sql);
  TFieldDescArray keys;
  DS.GetIRecordSet()->GetKeyFieldDescs(keys);
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0]->GetName(), u"A");
  EXPECT_EQ(keys[1]->GetName(), u"B");
}

// Restrictions are name=value lines, so a break inside a name would add a line of its own:
// "ORDERS", a break and "unique=0" would read as a table restriction followed by a second one for
// unique. The service raises before it queries the catalogue.
TEST_F(KyDataSetService, KeyListRefusesNamesWithLineBreaks) {
  AnswerIndexColumns();
  Answer(u"SELECT T.ID FROM T", {{u"ID", dtInt32}});
  Open(u"SELECT T.ID FROM T");
  for (const auto& [table, index] : {std::pair<String, String>{u"ORDERS\r\nunique=0", u""},
                                     std::pair<String, String>{u"ORDERS", u"IX1\nunique=0"}}) {
    SCOPED_TRACE(table.ToUtf8() + " / " + index.ToUtf8());
    // Opening the dataset has already filled the log; clearing it leaves only what the refused
    // call might run.
    Server.Log.clear();
    EXPECT_THROW(DS.Service()->GetDBKeyList(table, index), Exception);
    for (const String& entry : Server.Log) EXPECT_EQ(entry.find(u"INDEX_COLUMNS"), String::npos) << "nothing ran";
  }
  EXPECT_NO_THROW(DS.Close()) << "the connection uses were given back";
}

// An open dataset can be modified only if there is somewhere for the change to go: local update,
// or cached updates with a handler. Read-only and unidirectional each win over local update.
TEST_F(KyDataSetService, ModifyingFollowsTheDataSetsSettings) {
  const String sql = u"SELECT T.ID FROM T";
  Answer(sql, {{u"ID", dtInt32}});
  SetText(DS, sql);
  EXPECT_FALSE(DS.GetCanModify()) << "closed";
  struct TCase {
    const char* Name;
    std::function<void(TServiceDataSet&)> Setup;
    bool CanModify;
  };
  const TCase cases[] = {
      {"nothing to write with", [](TServiceDataSet&) {}, false},
      {"local update", [](TServiceDataSet& d) { d.SetLocalUpdate(true); }, true},
      {"cached updates without a handler", [](TServiceDataSet& d) { d.SetCachedUpdates(true); }, false},
      {"cached updates with OnUpdateRecord",
       [](TServiceDataSet& d) {
         d.SetCachedUpdates(true);
         d.SetOnUpdateRecord(TUpdateRecordEvent::Function([](TDataSet*, TUpdateKind, TUpdateAction&) {}));
       },
       true},
      {"read-only with local update",
       [](TServiceDataSet& d) {
         d.SetLocalUpdate(true);
         d.SetReadOnly(true);
       },
       false},
      {"unidirectional with local update",
       [](TServiceDataSet& d) {
         d.SetLocalUpdate(true);
         d.SetUniDirectional(true);
       },
       false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // A new dataset for each case keeps the settings of one from leaking into the next.
    TServiceDataSet ds;
    ds.SetConnection(&Conn);
    SetText(ds, sql);
    c.Setup(ds);
    ds.Open();
    EXPECT_EQ(ds.GetCanModify(), c.CanModify);
    EXPECT_EQ(ds.GetCanDelete(), c.CanModify);
  }

  DS.SetLocalUpdate(true);
  DS.Open();
  TServiceDataSet clone;
  clone.SetConnection(&Conn);
  // Local update alone would allow modifying, as the cases above show, so the refusal below comes
  // from being a clone.
  clone.SetLocalUpdate(true);
  // Makes sure the clone has a record set of its own before the cursor is cloned.
  clone.CheckIRecordSet();
  clone.CloneCursor(&DS, false);
  EXPECT_FALSE(clone.GetCanModify()) << "a clone";
}

TEST_F(KyDataSetService, GeneratorSeesTheDataSet) {
  // The parameter gives ParamExists a name to find; NAME is a name it must not find.
  const String sql = u"SELECT T.ID FROM T WHERE T.ID = :ID";
  Answer(sql, {{u"ID", dtInt32}});
  SetText(DS, sql);
  DS.ParamByName(u"ID")->SetAsInteger(1);
  DS.SetDMLRefresh(true);
  DS.Open();
  TKySQLGenerator* generator = DS.Service()->GetSQLGenerator();
  ASSERT_NE(generator, nullptr);
  EXPECT_EQ(generator->GetIRecordSet(), DS.GetIRecordSet());
  EXPECT_EQ(DS.GetIRecordSet()->GetSQLGenerator(), generator);
  EXPECT_TRUE(generator->GetDMLRefresh());
  // The generator is not created anew: the same object follows a change made while the dataset is
  // open.
  DS.SetDMLRefresh(false);
  EXPECT_FALSE(generator->GetDMLRefresh());

  TSQLGeneratorService* service = generator->GetService();
  EXPECT_TRUE(service->ParamExists(u"ID"));
  EXPECT_FALSE(service->ParamExists(u"NAME"));
  EXPECT_EQ(service->FinalSQL(), DS.GetFinalSQL());
  EXPECT_EQ(service->GetUpdateCommand(), nullptr) << "no write-back statement runs";
  EXPECT_THROW(service->RaiseError(u"generator failed"), EDatabaseError);
  EXPECT_THROW(DS.Service()->OpenNext(), Exception);
  // The check above would also accept a class derived from Exception, so a second call looks at
  // the exact kind and the message.
  try {
    DS.Service()->OpenNext();
  } catch (const Exception& e) {
    EXPECT_EQ(dynamic_cast<const EDatabaseError*>(&e), nullptr) << "a plain exception";
    EXPECT_EQ(e.GetMessage(), u"Operation is not supported by the database");
  }

  TSQLGenerator* replaced = new TKySQLGenerator(TSQLGeneratorServiceClass::Of<TKySQLGeneratorService>());
  DS.Service()->SetSQLGenerator(static_cast<TKySQLGenerator*>(replaced));
  // The record set holds a pointer to the generator; if it were not updated, it would go on using
  // the replaced one.
  EXPECT_EQ(DS.GetIRecordSet()->GetSQLGenerator(), replaced) << "the record set follows a replaced generator";
}

TEST_F(KyDataSetService, UpdaterTakesTheCheckModeAndShowsItsStatement) {
  // Set before the service is asked for, so the updater has to pick up the mode when it is
  // installed rather than through a change.
  DS.SetCheckMode(cmRefresh);
  DS.CheckDataSetService();
  TKyDataSetService* service = DS.Service();
  EXPECT_NE(service->GetKyUpdater(), nullptr) << "the service installs a dataset updater";
  auto* updater = new TTestUpdater(service);
  service->SetDataSetUpdater(updater);
  EXPECT_EQ(service->GetKyUpdater(), updater);
  EXPECT_EQ(updater->FCheckMode, cmRefresh) << "the dataset's check mode on install";
  DS.SetCheckMode(cmNone);
  EXPECT_EQ(updater->FCheckMode, cmNone) << "and on every change";

  const String sql = u"SELECT T.ID FROM T";
  Answer(sql, {{u"ID", dtInt32}});
  Open(sql);
  TServiceDataSet query;
  query.SetConnection(&Conn);
  // Gives the query a record set, and with it the command that the generator's service is expected
  // to report.
  query.CheckIRecordSet();
  updater->Run(&query);
  EXPECT_EQ(service->GetSQLGenerator()->GetService()->GetUpdateCommand(), query.GetICommand());
  updater->Run(nullptr);
  EXPECT_EQ(service->GetSQLGenerator()->GetService()->GetUpdateCommand(), nullptr);
}

// The SQL knows the table by its alias O; the exported schema has to name ORDERS.
TEST_F(KyDataSetService, RowsetExportNamesTheBaseTable) {
  const String sql = u"SELECT O.PRICE FROM ORDERS O";
  Answer(sql, {{u"PRICE", dtInt32}});
  Open(sql);
  TBytesStream stream;
  DS.SaveToXML(&stream);
  const TBytes& bytes = stream.GetBytes();
  // The byte array can be longer than what was written, so the stream's size marks the end of the
  // text.
  const std::string xml(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(stream.GetSize()));
  EXPECT_NE(xml.find("rs:basetable='ORDERS'"), std::string::npos) << xml;
}

}  // namespace

namespace {

// The service's forwards reach the dataset's state.
TEST_F(KyDataSetService, ForwardsReachTheDataSet) {
  Answer(u"SELECT ID FROM T", {{u"ID", dtInt32}});
  Open(u"SELECT ID FROM T");
  // Closing gives back the connection, so the count further down starts at 0; the service itself
  // stays with the dataset.
  DS.Close();
  TKyDataSetService* s = DS.Service();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->UsedConnection(), &Conn);
  // Ensures the record set exists without opening the dataset, so the forwards below can be
  // compared with real objects.
  s->CheckIRecordSet();
  ASSERT_NE(DS.GetIRecordSet(), nullptr);
  EXPECT_EQ(s->GetIRecordSet(), DS.GetIRecordSet());
  EXPECT_EQ(s->GetICommand(), DS.GetICommand());
  EXPECT_EQ(s->GetIConnection(), DS.GetICommand()->GetConnection());

  // Set through the service and read from the dataset; the next settings go the other way, so both
  // directions are covered.
  s->SetAutoCommit(false);
  EXPECT_FALSE(DS.GetAutoCommit());
  EXPECT_FALSE(s->IsAutoCommit());
  DS.SetDMLRefresh(true);
  EXPECT_TRUE(s->IsDMLRefresh());
  EXPECT_TRUE(s->GetSQLGenerator()->GetDMLRefresh());
  DS.SetFetchAll(true);
  EXPECT_TRUE(s->IsFetchAll());

  // Each begin needs its end: the count rises to 1 and returns to 0, and an unmatched begin would
  // leave the connection in use.
  s->BeginConnection();
  EXPECT_EQ(Conn.GetConnectCount(), 1);
  s->EndConnection();
  EXPECT_EQ(Conn.GetConnectCount(), 0);

  s->FreeSQLGenerator();
  EXPECT_EQ(s->GetSQLGenerator(), nullptr);
  // The record set's pointer has to be cleared too, or it would refer to a generator that no
  // longer exists.
  EXPECT_EQ(DS.GetIRecordSet()->GetSQLGenerator(), nullptr) << "the record set lets go of it";
}

}  // namespace
