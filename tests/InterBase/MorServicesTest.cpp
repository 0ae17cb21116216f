// The edition's dataset service and updater on the Firebird server, through a dataset of the
// core bound to an edition connection: key values from generators (gmInsert, gmPost with
// RETURNING, cached values kept, an InterBase server faked), column and domain defaults from the
// system tables, the record count with parameters, DB_KEY as the key of a table without a
// primary key, quoted table and generator names; and the answers that need no server.
#include <gtest/gtest.h>

#include <cmath>

#include "ExceptionMessage.h"
#include "FakeServerGenerator.h"
#include "MorAccessSetup.h"
#include "MorParser.h"
#include "MorServices.h"
#include "PlDateUtils.h"
#include "PlFinally.h"

namespace {

using fenwa::test::FbMode;
using fenwa::test::fbModeName;

// A dataset of the core with the edition's service and scanner.
class TServicedDataSet : public TCustomKyDataSet {
  PL_CLASS(TServicedDataSet, TCustomKyDataSet)
public:
  using TCustomKyDataSet::TCustomKyDataSet;
  // Closing here, while the object is still a TServicedDataSet, lets virtual calls made by Close
  // reach the overrides below. Left to a base destructor, the same calls would resolve to the base
  // class versions.
  ~TServicedDataSet() override {
    Destroying();
    Close();
  }
  TDataSetServiceClass GetDataSetServiceClass() const override {
    return TDataSetServiceClass::Of<TCustomMorDataSetService>();
  }
  TSQLParserClass GetParserClass() override { return TSQLParserClass::Of<TMorParser>(); }
  // CheckDataSetService runs before the read so that the service asked for through
  // GetDataSetServiceClass is in place when it is cast.
  TCustomMorDataSetService* Service() {
    CheckDataSetService();
    return As<TCustomMorDataSetService>(GetDataSetService());
  }
  TCustomMorDataSetUpdater* Updater() { return Service()->GetMorUpdater(); }
  // The key generator settings as the edition's dataset hands them over.
  void SetKeyGenerator(const String& name, TGeneratorMode mode, Integer step = 1, const String& key = u"ID") {
    // The tests call this before Open. The key field goes to the dataset itself, while the
    // sequence name, the mode and the step go to the service as properties, the mode as its
    // integer value.
    SetKeyFields(key);
    Service()->SetProp(piKeySequence, name);
    Service()->SetProp(piGeneratorMode, Integer(mode));
    Service()->SetProp(piGeneratorStep, step);
  }
  // The text of the last statement of the type the updater ran.
  String UpdateText(TStatementType type) {
    // The cast gives null when the updater has no component for this type or when it is not a
    // dataset; the text is then empty rather than an error.
    auto* component = dynamic_cast<TCustomKyDataSet*>(Updater()->GetUpdateComponent(type));
    return component ? component->GetSQL()->GetText() : String();
  }
};

class MorServicesTest : public MorAccessTest {
protected:
  void SetUp() override {
    MorAccessTest::SetUp();
    // A skip or a fatal failure in the base SetUp only returns from that function, so it has to be
    // checked here before the connection is used.
    if (IsSkipped() || HasFatalFailure()) return;
    Connection.Connect();
    TMorTransaction& tr = *static_cast<TMorTransaction*>(Connection.GetDefaultTransaction());
    // T holds one column for each way a default is written: a quoted NOW, a date, a number, a
    // string, and C, which takes its default from the domain D_CODE. "Odd'Name" has mixed case and
    // an apostrophe, so it works only when quoted as an identifier and escaped inside string
    // literals.
    for (const char16_t* ddl :
         {u"CREATE DOMAIN D_CODE AS VARCHAR(10) DEFAULT 'dom'",
          u"CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, A INTEGER, B VARCHAR(10), TS TIMESTAMP DEFAULT 'NOW', "
          u"D DATE DEFAULT '2020-01-01', N INTEGER DEFAULT 5, S VARCHAR(10) DEFAULT 'abc', C D_CODE, "
          u"SM SMALLINT, NU NUMERIC(9,2), M BLOB SUB_TYPE TEXT, NF NUMERIC(18,4))",
          u"CREATE SEQUENCE G", u"CREATE TABLE NOPK (A INTEGER, B VARCHAR(10))",
          u"CREATE TABLE \"Odd'Name\" (\"Id\" INTEGER NOT NULL PRIMARY KEY, V VARCHAR(10) DEFAULT 'q''t')",
          u"CREATE SEQUENCE \"Odd Gen\""})
      RunStatement(tr, ddl);
    // The first two rows are equal on purpose: with no primary key, no comparison of column values
    // can tell them apart.
    for (const char16_t* dml : {u"INSERT INTO NOPK VALUES (1, 'one')", u"INSERT INTO NOPK VALUES (1, 'one')",
                                u"INSERT INTO NOPK VALUES (2, 'two')"})
      RunStatement(tr, dml);
    DataSet.SetConnection(&Connection);
  }
  // The dataset is a member and outlives TearDown, so its cursor is closed before the base fixture
  // begins its own teardown.
  void TearDown() override {
    DataSet.Close();
    MorAccessTest::TearDown();
  }
  TMorTransaction& Tr() { return *static_cast<TMorTransaction*>(Connection.GetDefaultTransaction()); }
  // GEN_ID with a step of 0 reads the current value without advancing it. The name is put into the
  // statement as given, so a quoted generator must be passed with its quotes.
  Integer GeneratorValue(const String& name) {
    return Column(Connection, Tr(), u"SELECT GEN_ID(" + name + u", 0) FROM RDB$DATABASE").at(0).AsInteger();
  }
  // Closing first lets one test open several texts in turn, and lets options changed in between
  // take effect on the next opening.
  void Open(const String& sql) {
    DataSet.Close();
    DataSet.GetSQL()->SetText(sql);
    DataSet.Open();
  }

  // Created without an owner. As a member of the derived fixture it is destroyed before the
  // members of the base fixture.
  TServicedDataSet DataSet{nullptr};
};

TEST_P(MorServicesTest, PostModeTakesTheKeyFromTheInsertItself) {
  // The step of 5 differs from the sequence's increment of 1, so the key shows which expression
  // was used: 1 means NEXT VALUE FOR, 5 would mean GEN_ID.
  DataSet.SetKeyGenerator(u"G", gmPost, 5);
  Open(u"SELECT ID, A, B FROM T");
  EXPECT_TRUE(DataSet.Updater()->Sequenced());
  DataSet.Append();
  EXPECT_TRUE(DataSet.FieldByName(u"ID")->GetIsNull()) << "nothing is fetched while the record is new";
  DataSet.FieldByName(u"A")->SetAsInteger(1);
  DataSet.Post();
  // NEXT VALUE FOR steps by the sequence's own increment; GEN_ID would have stepped by 5.
  EXPECT_EQ(DataSet.FieldByName(u"ID")->GetAsInteger(), 1) << "the key came back through RETURNING";
  EXPECT_EQ(GeneratorValue(u"G"), 1);
  EXPECT_NE(DataSet.UpdateText(stInsert).find(u"NEXT VALUE FOR G"), String::npos) << DataSet.UpdateText(stInsert).ToUtf8();
  EXPECT_TRUE(DataSet.GetOptions()->FStrictUpdate) << "restored after the insert";
  EXPECT_FALSE(DataSet.GetOptions()->FReturnParams);
  EXPECT_EQ(Column(Connection, Tr(), u"SELECT A FROM T WHERE ID = 1").at(0).AsInteger(), 1);

  // A key the user typed is inserted and read back.
  DataSet.Append();
  DataSet.FieldByName(u"ID")->SetAsInteger(40);
  DataSet.Post();
  EXPECT_EQ(DataSet.FieldByName(u"ID")->GetAsInteger(), 40);
  // Still 1: a typed key takes nothing from the sequence. Had the insert drawn a value anyway,
  // this would read 2.
  EXPECT_EQ(GeneratorValue(u"G"), 1);
}

TEST_P(MorServicesTest, DmlRefreshReturnsWhatTheServerWrote) {
  // No key generator is set, so the RETURNING checked at the end comes from this switch and not
  // from fetching a key.
  DataSet.SetDMLRefresh(true);
  Open(u"SELECT ID, A, N, S FROM T");
  DataSet.Append();
  DataSet.FieldByName(u"ID")->SetAsInteger(50);
  DataSet.Post();
  // The columns left out took their defaults on the server and came back through RETURNING.
  EXPECT_EQ(DataSet.FieldByName(u"N")->GetAsInteger(), 5) << DataSet.UpdateText(stInsert).ToUtf8();
  EXPECT_EQ(DataSet.FieldByName(u"S")->GetAsString(), u"abc");
  EXPECT_NE(DataSet.UpdateText(stInsert).find(u"RETURNING"), String::npos);
}

TEST_P(MorServicesTest, InsertModeFetchesTheKeyWhenTheRecordIsAppended) {
  DataSet.SetKeyGenerator(u"G", gmInsert, 5);
  Open(u"SELECT ID, A FROM T");
  // In this mode Append itself has to ask the server for a value, so the connection is needed
  // before the record is even filled.
  EXPECT_TRUE(DataSet.Updater()->IsNeedInsertPreconnect());
  DataSet.Append();
  EXPECT_EQ(DataSet.FieldByName(u"ID")->GetAsInteger(), 5) << "GEN_ID with the step, before anything is typed";
  DataSet.Post();
  EXPECT_EQ(Column(Connection, Tr(), u"SELECT COUNT(*) FROM T WHERE ID = 5").at(0).AsInteger(), 1);
  // The key was already in the record, so the insert writes it like any other column value.
  EXPECT_EQ(DataSet.UpdateText(stInsert).find(u"NEXT VALUE FOR"), String::npos);
}

TEST_P(MorServicesTest, CachedUpdatesKeepTheUsersKeyAndInterBaseFetchesBeforeTheInsert) {
  DataSet.SetKeyGenerator(u"G", gmPost);
  DataSet.SetCachedUpdates(true);
  Open(u"SELECT ID, A FROM T");
  DataSet.Append();
  DataSet.FieldByName(u"ID")->SetAsInteger(100);
  DataSet.Post();
  DataSet.Append();
  DataSet.FieldByName(u"A")->SetAsInteger(2);
  DataSet.Post();
  // Up to here Post has only kept the two records in the cache. ApplyUpdates sends both inserts,
  // and that is when the record without a key gets 1; the other goes in with its typed 100.
  DataSet.ApplyUpdates();
  DataSet.CommitUpdates();
  EXPECT_EQ(GeneratorValue(u"G"), 1) << "only the record without a key took a value";
  EXPECT_EQ(Column(Connection, Tr(), u"SELECT COUNT(*) FROM T WHERE ID IN (1, 100)").at(0).AsInteger(), 2);

  // A server without RETURNING: GEN_ID runs just before the insert, which writes the key.
  DataSet.Close();
  DataSet.SetCachedUpdates(false);
  // The facts are, in order, whether the server is Firebird, the major and the minor version, so
  // this stands for InterBase 7.1. The statements still run on the real Firebird server; only the
  // choices made from the version change.
  auto* fake = new TFakeServerGenerator(TSQLGeneratorServiceClass::Of<TKySQLGeneratorService>());
  fake->Facts = {false, 7, 1};
  // The fake is put in before the key settings and Open, so that the updater decides by its facts
  // from the start.
  DataSet.Service()->SetSQLGenerator(fake);
  DataSet.SetKeyGenerator(u"G", gmPost, 3);
  Open(u"SELECT ID, A FROM T");
  EXPECT_FALSE(DataSet.Updater()->Sequenced());
  DataSet.Append();
  EXPECT_TRUE(DataSet.FieldByName(u"ID")->GetIsNull());
  DataSet.Post();
  // The first half of the test left the generator at 1, and GEN_ID with the step of 3 makes it 4.
  EXPECT_EQ(DataSet.FieldByName(u"ID")->GetAsInteger(), 4);
  EXPECT_EQ(DataSet.UpdateText(stInsert).find(u"RETURNING"), String::npos) << DataSet.UpdateText(stInsert).ToUtf8();
}

TEST_P(MorServicesTest, QuotedTableAndGeneratorNames) {
  // The generator name carries its own quotes, while the key is the plain field name Id.
  DataSet.SetKeyGenerator(u"\"Odd Gen\"", gmPost, 1, u"Id");
  DataSet.GetOptions()->SetDefaultValues(true);
  Open(u"SELECT \"Id\", V FROM \"Odd'Name\"");
  EXPECT_EQ(DataSet.FieldByName(u"V")->GetDefaultExpression(), u"'q''t'");
  DataSet.Append();
  // The expression above is still an SQL literal with the apostrophe doubled; the value put into
  // the new record is the decoded text.
  EXPECT_EQ(DataSet.FieldByName(u"V")->GetAsString(), u"q't");
  DataSet.Post();
  EXPECT_EQ(DataSet.FieldByName(u"Id")->GetAsInteger(), 1) << DataSet.UpdateText(stInsert).ToUtf8();
  EXPECT_EQ(GeneratorValue(u"\"Odd Gen\""), 1);
  EXPECT_EQ(Column(Connection, Tr(), u"SELECT V FROM \"Odd'Name\" WHERE \"Id\" = 1").at(0).AsString(), u"q't");
  // The update and the delete build their own statements, so the quoting of the table and the key
  // column is checked for them too.
  DataSet.Edit();
  DataSet.FieldByName(u"V")->SetAsString(u"new");
  DataSet.Post();
  EXPECT_EQ(Column(Connection, Tr(), u"SELECT V FROM \"Odd'Name\" WHERE \"Id\" = 1").at(0).AsString(), u"new");
  DataSet.Delete();
  EXPECT_EQ(Column(Connection, Tr(), u"SELECT COUNT(*) FROM \"Odd'Name\"").at(0).AsInteger(), 0);
}

// The lock and refresh selects run unprepared (PrepareUpdateSQL off): their type is known once
// the execution has prepared them, and their cursor is then fetched.
TEST_P(MorServicesTest, RowLockAndRefreshOnTheServer) {
  RunStatement(Tr(), u"INSERT INTO T (ID, A, B, M) VALUES (1, 10, 'x', 'memo')");
  // The rest of the test means something only with this option off, so a changed default stops it
  // here.
  ASSERT_FALSE(DataSet.GetOptions()->FPrepareUpdateSQL);
  DataSet.SetLockMode(lmPessimistic);
  Open(u"SELECT ID, A, B, M FROM T");
  // The row changes behind the dataset's back, in the same transaction. The dataset still holds 10
  // until RefreshRecord reads the row again.
  RunStatement(Tr(), u"UPDATE T SET A = 11 WHERE ID = 1");
  DataSet.RefreshRecord();
  EXPECT_EQ(DataSet.FieldByName(u"A")->GetAsInteger(), 11);
  EXPECT_EQ(DataSet.GetRowsAffected(), 1);
  // With pessimistic locking Edit runs a statement on the server, so it needs the connection.
  EXPECT_TRUE(DataSet.Updater()->IsNeedEditPreconnect());
  DataSet.Edit();
  const String lock = DataSet.UpdateText(stLock);
  EXPECT_NE(lock.find(u"FOR UPDATE WITH LOCK"), String::npos) << lock.ToUtf8();
  DataSet.FieldByName(u"B")->SetAsString(u"locked");
  DataSet.Post();
  // Committing ends the transaction that holds the row lock, and the check below then reads the
  // row in a new one.
  Tr().Commit();
  EXPECT_EQ(Column(Connection, Tr(), u"SELECT B FROM T WHERE ID = 1").at(0).AsString(), u"locked");

  // A SELECT executed unprepared opens the dataset on its rows.
  DataSet.Close();
  DataSet.GetSQL()->SetText(u"SELECT ID, B FROM T");
  DataSet.Execute();
  ASSERT_TRUE(DataSet.GetActive());
  EXPECT_FALSE(DataSet.GetPrepared());
  EXPECT_EQ(DataSet.FieldByName(u"B")->GetAsString(), u"locked");
  DataSet.Close();
  // The statement went with the cursor: the connection is not held.
  EXPECT_FALSE(DataSet.GetPrepared());
}

TEST_P(MorServicesTest, DefaultsFromTheSystemTables) {
  struct Case {
    const char16_t* Field;
    const char16_t* Current;
    const char16_t* OldBehavior;
  };
  // The current form keeps the quotes of a literal and the old one drops them; a number and NOW
  // look alike in both. A has no default and gives an empty expression.
  const Case cases[] = {{u"TS", u"NOW", u"NOW"},       {u"D", u"'2020-01-01'", u"2020-01-01"},
                        {u"N", u"5", u"5"},            {u"S", u"'abc'", u"abc"},
                        {u"C", u"'dom'", u"dom"},      {u"A", u"", u""}};
  DataSet.GetOptions()->SetDefaultValues(true);
  for (const bool old : {false, true}) {
    DefaultExpressionOldBehavior = old;
    // The flag is global, so it is put back at the end of each pass, also when an exception leaves
    // the loop, and other tests do not see it.
    auto restore = Finally([] { DefaultExpressionOldBehavior = false; });
    Open(u"SELECT ID, A, TS, D, N, S, C FROM T");
    for (const Case& c : cases)
      EXPECT_EQ(DataSet.FieldByName(c.Field)->GetDefaultExpression(), String(old ? c.OldBehavior : c.Current))
          << String(c.Field).ToUtf8() << (old ? " with the old behaviour" : "");
    DataSet.Append();
    // A TDateTime counts days, so 1.0 / 24 allows one hour between the two clocks.
    EXPECT_LT(std::fabs(DataSet.FieldByName(u"TS")->GetAsDateTime() - Now()), 1.0 / 24) << "NOW is known";
    EXPECT_EQ(DataSet.FieldByName(u"D")->GetAsDateTime(), EncodeDate(2020, 1, 1));
    EXPECT_EQ(DataSet.FieldByName(u"N")->GetAsInteger(), 5);
    EXPECT_EQ(DataSet.FieldByName(u"C")->GetAsString(), u"dom");
    // The record has no ID and is not meant for the server; dropping it leaves the table unchanged
    // for the second pass.
    DataSet.Cancel();
  }
}

TEST_P(MorServicesTest, RecordCountWithADerivedTableAndParameters) {
  RunStatement(Tr(), u"INSERT INTO T (ID, A) VALUES (1, 10)");
  RunStatement(Tr(), u"INSERT INTO T (ID, A) VALUES (2, 20)");
  RunStatement(Tr(), u"INSERT INTO T (ID, A) VALUES (3, 30)");
  DataSet.GetSQL()->SetText(u"SELECT ID, A FROM T WHERE A > :MINA ORDER BY A");
  DataSet.ParamByName(u"MINA")->SetAsInteger(15);
  DataSet.Open();
  // Of 10, 20 and 30, two values are above 15. The count is right only if MINA reaches the
  // counting statement as well.
  EXPECT_EQ(DataSet.Service()->GetRecCount(), 2);
  // The dataset's own record-count statement takes the parameters by name.
  DataSet.Close();
  TStringList own;
  own.SetText(u"SELECT COUNT(*) FROM T WHERE A > :MINA");
  DataSet.SetUpdateSQLIndex(stRecCount, &own);
  DataSet.Open();
  // MINA is not set again: its value of 15 outlives the Close and the second Open.
  EXPECT_EQ(DataSet.Service()->GetRecCount(), 2);
}

TEST_P(MorServicesTest, DbKeyIsTheKeyOfATableWithoutPrimaryKey) {
  Open(u"SELECT RDB$DB_KEY, A, B FROM NOPK");
  TField* dbKey = DataSet.FieldByName(u"RDB$DB_KEY");
  // The column serves to find the row, not to be shown or typed, so the field comes hidden and
  // read-only.
  EXPECT_FALSE(dbKey->GetVisible());
  EXPECT_TRUE(dbKey->GetReadOnly());
  // Two equal rows: the update and the delete reach exactly the row of the record.
  DataSet.Edit();
  DataSet.FieldByName(u"B")->SetAsString(u"uno");
  DataSet.Post();
  EXPECT_EQ(Column(Connection, Tr(), u"SELECT COUNT(*) FROM NOPK WHERE B = 'uno'").at(0).AsInteger(), 1);
  // Of the three rows, one was changed and the next is deleted here, which leaves two. A delete by
  // column values could have taken a different number.
  DataSet.Next();
  DataSet.Delete();
  EXPECT_EQ(Column(Connection, Tr(), u"SELECT COUNT(*) FROM NOPK").at(0).AsInteger(), 2);
  // A new row gets its DB_KEY back.
  DataSet.Append();
  DataSet.FieldByName(u"A")->SetAsInteger(9);
  DataSet.Post();
  // Without the returned DB_KEY the record just added could not be found again by the Edit that
  // follows.
  EXPECT_FALSE(dbKey->GetIsNull());
  DataSet.Edit();
  DataSet.FieldByName(u"B")->SetAsString(u"nine");
  DataSet.Post();
  EXPECT_EQ(Column(Connection, Tr(), u"SELECT B FROM NOPK WHERE A = 9").at(0).AsString(), u"nine");
}

TEST_P(MorServicesTest, KeyListsNumberRangesAndParameterNames) {
  EXPECT_EQ(DataSet.Service()->GetDBKeyList(u"T", String()), u"ID");
  // The name goes in quoted and the key column comes back without quotes; a table without a
  // primary key gives an empty list.
  EXPECT_EQ(DataSet.Service()->GetDBKeyList(u"\"Odd'Name\"", String()), u"Id");
  EXPECT_EQ(DataSet.Service()->GetDBKeyList(u"NOPK", String()), u"");

  DataSet.GetOptions()->SetNumberRange(true);
  DataSet.GetOptions()->SetEnableBCD(true);
  Open(u"SELECT ID, A AS RET_X, SM, NU FROM T");
  auto* sm = As<TIntegerField>(DataSet.FieldByName(u"SM"));
  EXPECT_EQ(sm->GetMinValue(), -32768);
  EXPECT_EQ(sm->GetMaxValue(), 32767);
  auto* id = As<TIntegerField>(DataSet.FieldByName(u"ID"));
  EXPECT_EQ(id->GetMaxValue(), INT32_MAX);
  if (auto* nu = dynamic_cast<TBCDField*>(DataSet.FieldByName(u"NU"))) {
    // NUMERIC(9,2) has seven integer digits and two decimals. A Currency is stored times 10000, so
    // 9999999.99 becomes 99999999900.
    EXPECT_EQ(nu->GetMaxValue(), Currency::FromRaw(99999999900));  // 9999999.99
    EXPECT_EQ(nu->GetMinValue(), -Currency::FromRaw(99999999900));
  }
  // A NUMERIC(18,4) as FMT BCD: fourteen integer digits and four decimals, whichever sign.
  DataSet.Close();
  DataSet.GetOptions()->SetEnableBCD(false);
  DataSet.GetOptions()->SetEnableFMTBCD(true);
  Open(u"SELECT ID, NF FROM T");
  auto* nf = As<TFMTBCDField>(DataSet.FieldByName(u"NF"));
  EXPECT_EQ(nf->GetMaxValue(), u"99999999999999.9999");
  EXPECT_EQ(nf->GetMinValue(), u"-99999999999999.9999");
  DataSet.Append();
  nf->SetAsString(u"-99999999999999.9999");
  // Fifteen integer digits are one too many. The next value has the right integer part but lies
  // beyond the lower limit by its fifth decimal.
  EXPECT_THROW(nf->SetAsString(u"100000000000000"), EDatabaseError);
  EXPECT_THROW(nf->SetAsString(u"-99999999999999.99995"), EDatabaseError);
  // A refused value leaves the field as it was, so the lower limit itself is what gets posted.
  EXPECT_EQ(nf->GetAsString(), u"-99999999999999.9999");
  DataSet.FieldByName(u"ID")->SetAsInteger(60);
  DataSet.Post();
  // The server turns the number into text, so all eighteen digits are compared without passing
  // through a client number type.
  EXPECT_EQ(Column(Connection, Tr(), u"SELECT CAST(NF AS VARCHAR(30)) FROM T WHERE ID = 60").at(0).AsString(),
            u"-99999999999999.9999");
  DataSet.Close();
  // Opened again because the previous query has neither SM nor the alias RET_X, which the cases
  // below look up.
  Open(u"SELECT ID, A AS RET_X, SM, NU FROM T");

  struct Case {
    const char16_t* Param;
    const char16_t* Field;
  };
  // A prefix is dropped, in either case, to find the field: ret_SM leads to SM and OLD_ID to ID.
  // RET_X is itself a field name, and the whole name wins over X, which does not exist here.
  for (const Case& c : {Case{u"RET_ID", u"ID"}, Case{u"ret_SM", u"SM"}, Case{u"RET_X", u"RET_X"},
                        Case{u"OLD_ID", u"ID"}}) {
    String name = c.Param;
    bool old = false, master = false;
    Integer fieldNo = -1;
    TField* field = DataSet.Updater()->FieldByParamName(name, old, fieldNo, master);
    ASSERT_TRUE(field) << String(c.Param).ToUtf8();
    EXPECT_EQ(field->GetFieldName(), c.Field);
  }
}

TEST_P(MorServicesTest, SavepointsAndKnownDefaultsByServer) {
  struct Case {
    TMorServerFacts Facts;
    bool Savepoint;
  };
  // The service gets the fake once; the pointer is kept to change its facts from case to case.
  auto* fake = new TFakeServerGenerator(TSQLGeneratorServiceClass::Of<TKySQLGeneratorService>());
  DataSet.Service()->SetSQLGenerator(fake);
  // Savepoints begin with Firebird 1.5 and InterBase 7.1. The minor version counts only within the
  // same major one: Firebird 3.0 passes despite its 0, and InterBase 6.5 fails despite its 5.
  for (const Case& c : {Case{{true, 1, 0}, false}, Case{{true, 1, 5}, true}, Case{{true, 3, 0}, true},
                        Case{{false, 7, 0}, false}, Case{{false, 7, 1}, true}, Case{{false, 6, 5}, false}}) {
    fake->Facts = c.Facts;
    EXPECT_EQ(DataSet.Updater()->SavepointAllowed(), c.Savepoint)
        << (c.Facts.Firebird ? "Firebird " : "InterBase ") << c.Facts.Major << "." << c.Facts.Minor;
  }

  const TDateTime today = Date();
  struct Known {
    const char16_t* Text;
    TDateTime Date;
  };
  // Surrounding spaces and letter case do not matter to the known words.
  for (const Known& k : {Known{u" today ", today}, Known{u"CURRENT_DATE", today}, Known{u"Tomorrow", today + 1},
                         Known{u"YESTERDAY", today - 1}}) {
    Variant value;
    ASSERT_TRUE(DataSet.Updater()->GetDefaultExpressionValue(k.Text, value)) << String(k.Text).ToUtf8();
    EXPECT_EQ(value.AsDateTime(), k.Date);
  }
  Variant value;
  // CURRENT_TIME is held to the same hour around Now() as the others, so its value must carry
  // today's date and not only the time of day.
  for (const char16_t* now : {u"NOW", u"CURRENT_TIMESTAMP", u"CURRENT_TIME"}) {
    ASSERT_TRUE(DataSet.Updater()->GetDefaultExpressionValue(now, value));
    EXPECT_LT(std::fabs(value.AsDateTime() - Now()), 1.0 / 24);
  }
  // A known default that is empty: the call returns true with an empty string, unlike an
  // expression it cannot evaluate.
  ASSERT_TRUE(DataSet.Updater()->GetDefaultExpressionValue(u"FENWA_EMPTY_STRING", value));
  EXPECT_EQ(value.AsString(), u"");
  // A generator call is left to the server: evaluating it on the client is refused, so no value is
  // given.
  EXPECT_FALSE(DataSet.Updater()->GetDefaultExpressionValue(u"GEN_ID(G, 1)", value));
}

INSTANTIATE_TEST_SUITE_P(Modes, MorServicesTest, ::testing::Values(FbMode::Remote, FbMode::Embedded), fbModeName);

// The map is reached through the class alone, so no server or fixture is needed. Codes 5 and 6 are
// checked in both directions, and a field type without a counterpart gives 0.
TEST(MorFieldTypeMap, FixedStringsAndArrays) {
  const TCustomMorFieldTypeMap& map = TCustomMorFieldTypeMap::ClassInfo();
  EXPECT_EQ(map.GetFieldType(5), ftFixedChar);
  EXPECT_EQ(map.GetFieldType(6), ftFixedWideChar);
  EXPECT_EQ(map.GetFieldType(dtInt32), ftInteger);
  EXPECT_EQ(map.GetDataType(ftFixedChar, 0), 5);
  EXPECT_EQ(map.GetDataType(ftFixedWideChar, 0), 6);
  EXPECT_EQ(map.GetDataType(ftADT, 0), dtArray);
  for (TFieldType none : {ftReference, ftDataSet, ftVariant}) EXPECT_EQ(map.GetDataType(none, 0), 0);
  EXPECT_EQ(map.GetDataType(ftInteger, 0), dtInt32);
}

}  // namespace
