// The edition's SQL command, update SQL, metadata and data source components: the connection
// and transaction they fall back on, the settings their engine objects get, form files, and
// statements, catalogue reads and procedure calls against the real engine, over TCP and
// embedded.
#include <gtest/gtest.h>

#include "ExceptionMessage.h"
#include "FormText.h"
#include "MorAccessSetup.h"
#include "PlDateFormat.h"
#include "PlDateUtils.h"

namespace {

using fenwa::test::FbMode;
using fenwa::test::fbModeName;

// The value an engine object holds for a property id.
Variant PropOf(TNxCommand* command, Integer prop) {
  // Callers pick the conversion, such as AsBoolean, because the property comes back as an untyped
  // Variant that starts out empty.
  Variant value;
  command->GetProp(prop, value);
  return value;
}

// No server is needed: the connection is never opened, and only the links between the components
// are compared.
TEST(MorSQL, FallsBackOnTheDefaultConnectionAndTheConnectionsTransaction) {
  TMorConnection connection(nullptr);
  TMorSQL sql(nullptr);
  const bool useDefault = UseDefConnection.load();
  // UseDefConnection is shared by the whole process, so its old value is put back however the test
  // ends, including through an exception.
  auto restore = Finally([&] { UseDefConnection = useDefault; });
  UseDefConnection = true;
  // Compared with whatever DefConnection holds now, not with the local connection, so the check
  // does not depend on which connection became the default.
  EXPECT_EQ(sql.UsedConnection(), DefConnection.load());
  UseDefConnection = false;
  EXPECT_EQ(sql.UsedConnection(), nullptr);
  EXPECT_EQ(sql.GetTransaction(), nullptr);

  // The flag is still false here, so from now on the connection can come only from this explicit
  // link.
  sql.SetConnection(&connection);
  EXPECT_EQ(sql.UsedConnection(), &connection);
  EXPECT_EQ(sql.GetTransaction(), connection.GetDefaultTransaction()) << "the connection's";
  // The transaction is merely borrowed from the connection, so it does not count as a setting of
  // the command's own. The form test relies on the same rule when it finds no transaction in the
  // saved text.
  EXPECT_FALSE(sql.IsTransactionStored());
  TMorTransaction own(nullptr);
  sql.SetTransaction(&own);
  EXPECT_EQ(sql.GetTransaction(), &own);
  EXPECT_FALSE(sql.IsInOutParamSupported());
  EXPECT_TRUE(sql.NeedConvertEOLForBlob());
}

TEST(MorSQL, TheConnectionMakesTheEditionsComponents) {
  TMorConnection connection(nullptr);
  // The created component belongs to the caller, hence the unique_ptr. Both created objects are
  // declared after the connection and so are destroyed before it.
  std::unique_ptr<TCustomKySQL> sql(connection.CreateSQL());
  ASSERT_TRUE(sql->Is<TMorSQL>());
  EXPECT_EQ(sql->GetConnection(), &connection);
  EXPECT_EQ(sql->GetTransaction(), connection.GetDefaultTransaction());
  // This is the connection's default transaction, as in the fallback case, yet here it counts as
  // stored. Equality with the default is therefore not what decides IsTransactionStored.
  EXPECT_TRUE(sql->IsTransactionStored());
  std::unique_ptr<TKyMetaData> metaData(connection.CreateMetaData());
  ASSERT_TRUE(metaData->Is<TMorMetaData>());
  EXPECT_EQ(metaData->GetConnection(), &connection);
  EXPECT_EQ(metaData->GetTransaction(), connection.GetDefaultTransaction());
}

TEST(MorSQL, EngineCommandGetsDescribeParamsAndQueryRowsAffected) {
  TMorConnection connection(nullptr);
  TMorSQL sql(nullptr);
  // Both settings are made before an engine command exists, so the component has to remember them
  // until it is bound.
  sql.SetDescribeParams(true);
  sql.SetQueryRowsAffected(false);
  // Without an engine command the getters answer with null, empty text or zero instead of failing,
  // so callers may ask before anything is prepared.
  EXPECT_EQ(sql.GetGDSCommand(), nullptr);
  EXPECT_EQ(sql.GetPlan(), u"");
  EXPECT_EQ(sql.GetSQLType(), 0);
  EXPECT_EQ(sql.GetHandle(), 0u);
  sql.SetConnection(&connection);
  // CheckICommand gives the component its engine command without opening the connection, which is
  // why the properties can be read with no server.
  sql.CheckICommand();
  TGDSCommand* command = sql.GetGDSCommand();
  ASSERT_NE(command, nullptr);
  EXPECT_EQ(static_cast<TNxCommand*>(command), sql.GetICommand());
  EXPECT_TRUE(PropOf(command, piDescribeParams).AsBoolean()) << "pushed when bound";
  EXPECT_FALSE(PropOf(command, piQueryRowsAffected).AsBoolean());
  // Both values are flipped, so a setting that reached the engine object only at binding time
  // would still show its old value below.
  sql.SetDescribeParams(false);
  sql.SetQueryRowsAffected(true);
  EXPECT_FALSE(PropOf(command, piDescribeParams).AsBoolean()) << "pushed when changed";
  EXPECT_TRUE(PropOf(command, piQueryRowsAffected).AsBoolean());
}

// The command, a dataset's internal command and the lists the updater makes hold the edition's
// parameters, and all of them map types through the edition's map, with a connection or without.
TEST(MorSQL, ParametersAndTypeMapAreTheEditions) {
  TMorSQL sql(nullptr);
  sql.GetSQL()->SetText(u"SELECT * FROM T WHERE A = :A");
  // The call goes through the base class so that code which knows only TCustomKySQL is shown to
  // get the edition's list too.
  TKyParams* list = static_cast<TCustomKySQL&>(sql).GetParams();
  ASSERT_TRUE(list->Is<TMorParams>());
  ASSERT_TRUE(list->GetItems(0)->Is<TMorParam>());
  EXPECT_EQ(sql.ParamByName(u"A"), list->GetItems(0));
  EXPECT_NE(sql.ParamByName(u"A")->GetAsArray(), nullptr) << "an unknown type read as an array";
  EXPECT_EQ(sql.FindParam(u"B"), nullptr);
  // The updater's helper returns a new list that the caller must free. Only its type matters here.
  std::unique_ptr<TKyParams> batch(TKyAccessUtils::CreateParamsObject(&sql));
  EXPECT_TRUE(batch->Is<TMorParams>());

  TCustomMorDataSet dataSet(nullptr);
  dataSet.GetSQL()->SetText(u"SELECT * FROM T WHERE B = :B");
  ASSERT_TRUE(static_cast<TCustomKyDataSet&>(dataSet).GetParams()->Is<TMorParams>());
  EXPECT_EQ(dataSet.ParamByName(u"B"), dataSet.GetParams()->GetItems(0));
  EXPECT_EQ(dataSet.FindParam(u"A"), nullptr);

  // The comparisons below are by address: both components must return this very map object, not
  // one with equal contents.
  const TKyFieldTypeMap& map = TMorFieldTypeMap::ClassInfo();
  const bool useDefault = UseDefConnection.load();
  auto restore = Finally([&] { UseDefConnection = useDefault; });
  // With the flag off and no connection assigned, neither component can reach a connection, so the
  // map has to come from the component itself.
  UseDefConnection = false;
  EXPECT_EQ(&sql.GetFieldTypeMapClass(), &map);
  EXPECT_EQ(dataSet.GetFieldTypeMapClass(), &map);
  EXPECT_EQ(dataSet.GetFieldType(dtTimeTZ), ftMorTimeTZ) << "no connection";
  EXPECT_EQ(dataSet.GetFieldType(dtReserved5), ftFixedChar);
}

TEST(MorUpdateSQL, ObjectSlotsTakeTheEditionsSQLCommand) {
  TMorUpdateSQL updateSQL(nullptr);
  TMorSQL sql(nullptr);
  TCustomKySQL coreSQL(nullptr);
  updateSQL.SetModifyObject(&sql);
  EXPECT_EQ(updateSQL.GetModifyObject(), &sql);
  // The base class command is accepted by the compiler and refused only at run time. The failed
  // call must leave the slot empty, as the next line checks.
  EXPECT_THROW(updateSQL.SetInsertObject(&coreSQL), Exception) << "not of the edition";
  EXPECT_EQ(updateSQL.GetInsertObject(), nullptr);

  TMorQuery query(nullptr);
  query.SetUpdateObject(&updateSQL);
  EXPECT_EQ(query.GetUpdateObject(), &updateSQL);
  // The link is cleared while both objects are alive, so neither destructor has to deal with it.
  query.SetUpdateObject(nullptr);
}

// Form files keep the statements, parameters with their values, macros and the settings.
TEST(MorSQL, FormsKeepTextParametersMacrosAndUpdateStatements) {
  // Loading creates components from the class names in the form text, so the classes used below
  // must be registered first. They are taken out again on leaving the test, even when an ASSERT
  // returns early, so that the registry does not carry over to other tests.
  RegisterClass(TMorConnection::ClassInfo());
  RegisterClass(TMorSQL::ClassInfo());
  RegisterClass(TMorUpdateSQL::ClassInfo());
  RegisterClass(TMorDataSource::ClassInfo());
  RegisterClass(TMorMetaData::ClassInfo());
  auto clear = Finally([] {
    UnRegisterClass(TMorConnection::ClassInfo());
    UnRegisterClass(TMorSQL::ClassInfo());
    UnRegisterClass(TMorUpdateSQL::ClassInfo());
    UnRegisterClass(TMorDataSource::ClassInfo());
    UnRegisterClass(TMorMetaData::ClassInfo());
  });
  // The components below are made with plain new and no delete, because the form is passed as
  // their owner.
  TFormRoot form(nullptr);
  form.SetName(u"Form1");
  auto* connection = new TMorConnection(&form);
  connection->SetName(u"Conn");
  auto* sql = new TMorSQL(&form);
  sql->SetName(u"Sql");
  sql->SetConnection(connection);
  // Setting the text fills both lists: &TAB becomes the one macro, :NAME and :ID the two
  // parameters. Values can be assigned only after this.
  sql->SetText(u"UPDATE &TAB SET NAME = :NAME WHERE ID = :ID");
  ASSERT_EQ(sql->GetParamCount(), 2);
  ASSERT_EQ(sql->GetMacroCount(), 1);
  sql->ParamByName(u"ID")->SetAsInteger(7);
  // The apostrophe has to survive the quoting of string values in the form text.
  sql->ParamByName(u"NAME")->SetAsString(u"it's");
  sql->MacroByName(u"TAB")->SetValue(u"ITEMS");
  sql->SetDescribeParams(true);
  sql->SetQueryRowsAffected(false);
  sql->SetAutoCommit(true);
  auto* update = new TMorUpdateSQL(&form);
  update->SetName(u"Upd");
  update->GetInsertSQL()->SetText(u"INSERT INTO ITEMS (ID) VALUES (:ID)");
  update->GetModifySQL()->SetText(u"UPDATE ITEMS SET NAME = :NAME WHERE ID = :OLD_ID");
  update->GetDeleteSQL()->SetText(u"DELETE FROM ITEMS WHERE ID = :OLD_ID");
  update->GetRefreshSQL()->SetText(u"SELECT NAME FROM ITEMS WHERE ID = :ID");
  update->GetLockSQL()->SetText(u"SELECT NAME FROM ITEMS WHERE ID = :OLD_ID WITH LOCK");
  // This slot refers to another component on the form, so loading has to link it to the copy's own
  // command.
  update->SetModifyObject(sql);
  auto* metaData = new TMorMetaData(&form);
  metaData->SetName(u"Meta");
  metaData->SetConnection(connection);
  metaData->SetMetaDataKind(u"Tables");
  metaData->GetRestrictions()->Add(u"TABLE_NAME=ITEMS");
  auto* source = new TMorDataSource(&form);
  source->SetName(u"Src");
  source->SetDataSet(metaData);
  source->SetAutoEdit(false);

  const std::string text = SaveForm(&form);
  EXPECT_NE(text.find("ParamData"), std::string::npos) << text;
  EXPECT_NE(text.find("MacroData"), std::string::npos) << text;
  // The whole text is searched, so the connection, the command and the metadata component must all
  // leave their transaction out.
  EXPECT_EQ(text.find("Transaction"), std::string::npos) << "the connection's is not stored: " << text;
  // The leading space and the equals sign limit the match to a property called exactly Params, so
  // ParamData does not trigger it.
  EXPECT_EQ(text.find(" Params ="), std::string::npos) << "not stored by name: " << text;

  TFormRoot copy(nullptr);
  LoadForm(text, &copy);
  // A component that is missing or has another type gives null here, and the ASSERT lines stop the
  // test before it is used.
  auto* s = dynamic_cast<TMorSQL*>(copy.FindComponent(u"Sql"));
  auto* u = dynamic_cast<TMorUpdateSQL*>(copy.FindComponent(u"Upd"));
  auto* m = dynamic_cast<TMorMetaData*>(copy.FindComponent(u"Meta"));
  auto* d = dynamic_cast<TMorDataSource*>(copy.FindComponent(u"Src"));
  ASSERT_NE(s, nullptr);
  ASSERT_NE(u, nullptr);
  ASSERT_NE(m, nullptr);
  ASSERT_NE(d, nullptr);
  // Links are compared with the components of the copy, so a reference that still led to the first
  // form would fail.
  EXPECT_EQ(s->GetConnection(), copy.FindComponent(u"Conn"));
  EXPECT_EQ(s->GetText(), sql->GetText());
  ASSERT_EQ(s->GetParamCount(), 2);
  EXPECT_EQ(s->ParamByName(u"ID")->GetAsInteger(), 7);
  EXPECT_EQ(s->ParamByName(u"NAME")->GetAsString(), u"it's");
  EXPECT_EQ(s->MacroByName(u"TAB")->GetValue(), u"ITEMS");
  // The macro is replaced by its value while the parameters stay as markers: &TAB gives ITEMS, but
  // :NAME is not replaced by it's.
  EXPECT_EQ(s->GetFinalSQL(), u"UPDATE ITEMS SET NAME = :NAME WHERE ID = :ID");
  EXPECT_TRUE(s->GetDescribeParams());
  EXPECT_FALSE(s->GetQueryRowsAffected());
  EXPECT_TRUE(s->GetAutoCommit());
  for (TStatementType type : {stInsert, stUpdate, stDelete, stRefresh, stLock})
    EXPECT_EQ(u->GetSQLIndex(type)->GetText(), update->GetSQLIndex(type)->GetText()) << int(type);
  EXPECT_EQ(u->GetModifyObject(), s);
  EXPECT_EQ(m->GetConnection(), copy.FindComponent(u"Conn"));
  EXPECT_EQ(m->GetMetaDataKind(), u"Tables");
  // The list's text ends every line with a line break, the last one included.
  EXPECT_EQ(m->GetRestrictions()->GetText(), u"TABLE_NAME=ITEMS\n");
  EXPECT_EQ(d->GetDataSet(), m);
  EXPECT_FALSE(d->GetAutoEdit());
  // Saving the loaded copy also catches properties that the checks above do not name: whatever was
  // lost or changed on loading would alter the text.
  EXPECT_EQ(SaveForm(&copy), text) << "a second round gives the same form";
}

// ---- Against the server ----

class MorSQLServerTest : public MorAccessTest {
protected:
  void SetUp() override {
    MorAccessTest::SetUp();
    // A skip or fatal failure in the base SetUp returns only from that function, so it has to be
    // checked here before the connection is used.
    if (IsSkipped() || HasFatalFailure()) return;
    Connection.Connect();
    // Other tests depend on this layout: the nine columns match the nine parameters of the insert
    // and the nine records of the Columns metadata.
    RunStatement(*Connection.GetDefaultTransaction(),
                 u"CREATE TABLE ITEMS (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(40), AMOUNT NUMERIC(15, 2), "
                 u"BIG BIGINT, RATE DOUBLE PRECISION, MADE DATE, STAMP TIMESTAMP, DONE BOOLEAN, "
                 u"NOTE BLOB SUB_TYPE TEXT)");
  }
  // The query runs in the connection's default transaction, the same one a command without its own
  // transaction uses. Callers read with at(0), which throws on an empty result, so a missing row
  // fails the test.
  std::vector<Variant> Values(const String& sql) {
    return Column(Connection, *Connection.GetDefaultTransaction(), sql);
  }
};

TEST_P(MorSQLServerTest, ExecutesWithParametersAndReportsTheStatement) {
  TMorSQL sql(nullptr);
  sql.SetConnection(&Connection);
  sql.SetAutoCommit(true);
  sql.SetText(
      u"INSERT INTO ITEMS (ID, NAME, AMOUNT, BIG, RATE, MADE, STAMP, DONE, NOTE) "
      u"VALUES (:ID, :NAME, :AMOUNT, :BIG, :RATE, :MADE, :STAMP, :DONE, :NOTE)");
  ASSERT_EQ(sql.GetParamCount(), 9);
  sql.ParamByName(u"ID")->SetAsInteger(1);
  sql.ParamByName(u"NAME")->SetAsString(u"O'Brien \u00e9");
  sql.ParamByName(u"AMOUNT")->SetAsCurrency(Currency(1234.56));
  // The value is above 2147483647, the largest 32-bit integer, so any narrowing on the way would
  // change it.
  sql.ParamByName(u"BIG")->SetAsLargeInt(9000000000LL);
  // 0.25 is exact in binary, so RATE * 100 is exactly 25 and the cast to INTEGER below involves no
  // rounding.
  sql.ParamByName(u"RATE")->SetAsFloat(0.25);
  sql.ParamByName(u"MADE")->SetAsDate(EncodeDate(2024, 2, 29));
  // A date-time counts days, with the time as a fraction of a day, so adding the two parts joins
  // them.
  sql.ParamByName(u"STAMP")->SetAsDateTime(EncodeDate(2024, 2, 29) + EncodeTime(13, 14, 15, 0));
  sql.ParamByName(u"DONE")->SetAsBoolean(true);
  sql.ParamByName(u"NOTE")->SetAsMemo(u"line 1\r\nline 2");
  // Preparing separately makes the statement type and handle available before anything runs.
  sql.Prepare();
  EXPECT_EQ(sql.GetSQLType(), isc_info_sql_stmt_insert);
  EXPECT_NE(sql.GetHandle(), 0u);
  sql.Execute();
  EXPECT_EQ(sql.GetRowsAffected(), 1);

  // Null values, then the row again with other values by a prepared statement.
  for (Integer i = 0; i < sql.GetParamCount(); ++i)
    if (sql.GetParams()->GetItems(i)->GetName() != u"ID") sql.GetParams()->GetItems(i)->Clear();
  // ID was left out of the clearing because it is a NOT NULL primary key, and it needs a new value
  // because 1 is already taken.
  sql.ParamByName(u"ID")->SetAsInteger(2);
  sql.Execute();

  EXPECT_EQ(Values(u"SELECT NAME FROM ITEMS WHERE ID = 1").at(0).AsString(), u"O'Brien \u00e9");
  // The server turns the stored value into text, so the check sees what was stored and does not
  // rely on the client's own conversion of the type.
  EXPECT_EQ(Values(u"SELECT CAST(AMOUNT AS VARCHAR(20)) FROM ITEMS WHERE ID = 1").at(0).AsString(), u"1234.56");
  EXPECT_EQ(Values(u"SELECT CAST(BIG AS VARCHAR(20)) FROM ITEMS WHERE ID = 1").at(0).AsString(), u"9000000000");
  EXPECT_EQ(Values(u"SELECT CAST(RATE * 100 AS INTEGER) FROM ITEMS WHERE ID = 1").at(0).AsInteger(), 25);
  EXPECT_EQ(Values(u"SELECT CAST(MADE AS VARCHAR(20)) FROM ITEMS WHERE ID = 1").at(0).AsString(), u"2024-02-29");
  // The server writes timestamps with four decimals of a second, hence .0000.
  EXPECT_EQ(Values(u"SELECT CAST(STAMP AS VARCHAR(30)) FROM ITEMS WHERE ID = 1").at(0).AsString(),
            u"2024-02-29 13:14:15.0000");
  EXPECT_EQ(Values(u"SELECT CAST(DONE AS VARCHAR(5)) FROM ITEMS WHERE ID = 1").at(0).AsString(), u"TRUE");
  EXPECT_EQ(Values(u"SELECT CAST(NOTE AS VARCHAR(40)) FROM ITEMS WHERE ID = 1").at(0).AsString(),
            u"line 1\r\nline 2");
  EXPECT_EQ(Values(u"SELECT COUNT(*) FROM ITEMS WHERE ID = 2 AND NAME IS NULL AND AMOUNT IS NULL AND NOTE IS NULL")
                .at(0)
                .AsInteger(),
            1);

  // Without QueryRowsAffected the server is not asked for the counts.
  sql.SetText(u"UPDATE ITEMS SET NAME = :NAME");
  sql.ParamByName(u"NAME")->SetAsString(u"x");
  sql.Execute();
  // The update has no WHERE clause, so it touches both rows inserted above.
  EXPECT_EQ(sql.GetRowsAffected(), 2);
  sql.SetQueryRowsAffected(false);
  sql.Execute();
  // The same two rows are updated again, so with the setting off a zero does not mean that nothing
  // was changed.
  EXPECT_EQ(sql.GetRowsAffected(), 0);
}

// RETURNING gives its values as output parameters: a TIME keeps no date however often the
// component runs, and an input parameter inside the RETURNING list is bound as an input.
TEST_P(MorSQLServerTest, ReturningValuesAndInputsInsideTheReturningList) {
  RunStatement(*Connection.GetDefaultTransaction(), u"CREATE TABLE SHIFTS (ID INTEGER NOT NULL, STARTS TIME, N INTEGER)");
  RunStatement(*Connection.GetDefaultTransaction(), u"INSERT INTO SHIFTS VALUES (1, '08:30:15.250', 5)");
  TMorSQL sql(nullptr);
  sql.SetConnection(&Connection);
  sql.SetText(u"UPDATE SHIFTS SET N = N + 1 WHERE ID = :ID RETURNING STARTS, N");
  sql.ParamByName(u"ID")->SetAsInteger(1);
  for (Integer run = 0; run < 3; ++run) {
    SCOPED_TRACE(run);
    sql.Execute();
    // Output parameters are named RET_ plus the column name or alias: STARTS gives RET_STARTS, and
    // the alias M below gives RET_M.
    const Variant starts = sql.ParamByName(u"RET_STARTS")->GetValue();
    // Day zero of a date-time is 1899-12-30, so a bare time prints with that date. A date part
    // left over from an earlier run would move it.
    EXPECT_EQ(FormatDateTime(u"yyyy-mm-dd hh:nn:ss.zzz", starts.AsDateTime()), u"1899-12-30 08:30:15.250");
    // N starts at 5 and each run adds 1, so the three runs return 6, 7 and 8. A value kept from
    // the previous run would be noticed.
    EXPECT_EQ(sql.ParamByName(u"RET_N")->GetAsInteger(), 6 + run);
  }
  // D is 100 in both cases. The first sets N to 1 and returns 1 + 100 = 101, the second sets N to
  // 2 and returns 2 * 100 = 200. The input stands once after and once before the plain ID column.
  struct Case {
    const char* name;
    const char16_t* text;
    const char16_t* output;
    Integer expected;
  } cases[] = {
      {"input in the second item", u"UPDATE SHIFTS SET N = 1 WHERE ID = :ID RETURNING ID, N + CAST(:D AS INTEGER) AS M", u"RET_M", 101},
      {"input in the first item", u"UPDATE SHIFTS SET N = 2 WHERE ID = :ID RETURNING N * CAST(:D AS INTEGER) AS X, ID", u"RET_X", 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sql.SetText(c.text);
    sql.ParamByName(u"ID")->SetAsInteger(1);
    sql.ParamByName(u"D")->SetAsInteger(100);
    // Checked before Execute: D must not be taken for an output merely because it stands after
    // RETURNING.
    EXPECT_NE(sql.ParamByName(u"D")->GetParamType(), ptOutput);
    sql.Execute();
    EXPECT_EQ(sql.ParamByName(c.output)->GetAsInteger(), c.expected);
    // ID is the other item of the list, so this shows that the input parameter did not shift the
    // outputs against their columns.
    EXPECT_EQ(sql.ParamByName(u"RET_ID")->GetAsInteger(), 1);
  }
}

TEST_P(MorSQLServerTest, ShowsThePlanAndTheStatementType) {
  TMorSQL sql(nullptr);
  sql.SetConnection(&Connection);
  sql.SetText(u"SELECT NAME FROM ITEMS WHERE ID >= :LOW ORDER BY ID");
  sql.Prepare();
  EXPECT_NE(sql.GetPlan().find(u"ITEMS"), String::npos) << sql.GetPlan().ToUtf8();
  EXPECT_FALSE(sql.GetExplainPlan().empty());
  EXPECT_EQ(sql.GetSQLType(), isc_info_sql_stmt_select);
  EXPECT_EQ(sql.GetSQLTypeEx(), isc_info_sql_stmt_select);
  EXPECT_NE(sql.GetHandle(), 0u);
  sql.UnPrepare();
  // Unpreparing gives up the statement, and the handle reads zero again as it did before the first
  // Prepare.
  EXPECT_EQ(sql.GetHandle(), 0u);
  sql.SetText(u"EXECUTE BLOCK AS BEGIN END");
  sql.Prepare();
  EXPECT_EQ(sql.GetSQLTypeEx(), 100);
  sql.UnPrepare();
}

// A SELECT walked row by row: with DescribeParams its columns come as output parameters after
// the input ones; without, the rows are walked all the same, and output parameters added without
// a type take the columns' types.
TEST_P(MorSQLServerTest, WalksASelectRowByRow) {
  for (const char16_t* dml : {u"INSERT INTO ITEMS (ID, NAME, AMOUNT) VALUES (1, 'one', 1.5)",
                              u"INSERT INTO ITEMS (ID, NAME) VALUES (2, 'two')",
                              u"INSERT INTO ITEMS (ID, NAME, AMOUNT) VALUES (3, 'three', 3.25)"})
    RunStatement(*Connection.GetDefaultTransaction(), dml);
  // Runs the statement and joins its rows as ID:NAME:AMOUNT; with a dash for a null amount.
  // Execute does not consume a row: the first ExecuteNext delivers the first one. The parameters
  // ID, NAME and AMOUNT must exist as outputs, either described by the server or added by hand.
  const auto walk = [](TMorSQL& sql, Integer low) {
    sql.ParamByName(u"LOW")->SetAsInteger(low);
    sql.Execute();
    String rows;
    while (sql.ExecuteNext()) {
      TKyParam* amount = sql.ParamByName(u"AMOUNT");
      rows += sql.ParamByName(u"ID")->GetAsString() + u":" + sql.ParamByName(u"NAME")->GetAsString() + u":" +
              (amount->GetIsNull() ? String(u"-") : amount->GetAsString()) + u";";
    }
    EXPECT_FALSE(sql.ExecuteNext()) << "the end stays the end";
    return rows;
  };

  TMorSQL sql(nullptr);
  sql.SetConnection(&Connection);
  // Set before Prepare, which is where the columns are described: one input, LOW, and three
  // outputs make the four parameters counted below.
  sql.SetDescribeParams(true);
  sql.SetText(u"SELECT ID, NAME, AMOUNT FROM ITEMS WHERE ID >= :LOW ORDER BY ID");
  sql.Prepare();
  ASSERT_EQ(sql.GetParamCount(), 4);
  EXPECT_EQ(sql.GetParams()->GetItems(0)->GetName(), u"LOW");
  EXPECT_EQ(sql.ParamByName(u"ID")->GetParamType(), ptOutput);
  EXPECT_EQ(sql.ParamByName(u"NAME")->GetDataType(), ftString);
  EXPECT_EQ(walk(sql, 2), u"2:two:-;3:three:3.25;");
  EXPECT_EQ(walk(sql, 1), u"1:one:1.5;2:two:-;3:three:3.25;") << "executed again on the prepared statement";
  // Executed again halfway through the rows.
  sql.Execute();
  // LOW is still 1 from the last walk, so two rows remain unread after this one. The next Execute
  // has to drop them, otherwise they would show up in front of row 3.
  ASSERT_TRUE(sql.ExecuteNext());
  EXPECT_EQ(walk(sql, 3), u"3:three:3.25;");
  sql.UnPrepare();

  TMorSQL plain(nullptr);
  plain.SetConnection(&Connection);
  plain.SetText(u"SELECT ID FROM ITEMS WHERE ID >= :LOW");
  plain.Prepare();
  plain.ParamByName(u"LOW")->SetAsInteger(2);
  plain.Execute();
  Integer rows = 0;
  while (plain.ExecuteNext()) ++rows;
  // With LOW at 2, the rows with ID 2 and 3 are left. They are only counted, as no output
  // parameters exist to read them from.
  EXPECT_EQ(rows, 2);
  plain.UnPrepare();
  plain.SetText(u"SELECT ID, NAME, AMOUNT FROM ITEMS WHERE ID >= :LOW ORDER BY ID");
  // The outputs are added between SetText, which creates LOW, and Prepare. They follow LOW in the
  // order of the selected columns.
  for (const char16_t* name : {u"ID", u"NAME", u"AMOUNT"})
    plain.GetParams()->CreateParam(ftUnknown, name, ptOutput);
  plain.Prepare();
  EXPECT_EQ(walk(plain, 3), u"3:three:3.25;");

  // A statement without rows has none to walk.
  TMorSQL update(nullptr);
  update.SetConnection(&Connection);
  update.SetText(u"UPDATE ITEMS SET NAME = NAME WHERE ID = 1");
  update.Prepare();
  update.Execute();
  // Execute itself succeeds on the UPDATE. Only the request for a row raises the error.
  EXPECT_EQ(MessageOf([&] { update.ExecuteNext(); }), u"Can't execute statement that doesn't return dataset");
}

// Without a Connection the command runs on the default connection, and lets go of it when
// destroyed: the connection's later disconnect reaches no freed client.
TEST_P(MorSQLServerTest, WithoutAConnectionRunsOnTheDefaultConnection) {
  // The rest of the test depends on this: the command below gets no connection and must end up on
  // the fixture's.
  ASSERT_EQ(DefConnection.load(), &Connection);
  {
    // The inner block destroys the command while the connection is still open, so that the
    // Disconnect after it runs with the command already gone.
    TMorSQL sql(nullptr);
    sql.SetAutoCommit(true);
    sql.SetText(u"INSERT INTO ITEMS (ID) VALUES (5)");
    sql.Execute();
    EXPECT_EQ(sql.GetRowsAffected(), 1);
  }
  Connection.Disconnect();
  Connection.Connect();
  // The row is read over a new connection, so the insert must have been committed before or at the
  // disconnect.
  EXPECT_EQ(Values(u"SELECT COUNT(*) FROM ITEMS WHERE ID = 5").at(0).AsInteger(), 1);
}

// A procedure call through the command: the text is made from the server's description.
TEST_P(MorSQLServerTest, CallsAnExecutableProcedure) {
  RunStatement(*Connection.GetDefaultTransaction(),
               u"CREATE PROCEDURE ADD_ONE (X INTEGER) RETURNS (Y INTEGER) AS BEGIN Y = X + 1; END");
  TMorSQL sql(nullptr);
  sql.SetConnection(&Connection);
  sql.CreateProcCall(u"ADD_ONE");
  // Only the input appears in the text. Y is returned by the procedure, so it is in the parameter
  // list, which makes two, but has no marker.
  EXPECT_EQ(sql.GetText(), u"EXECUTE PROCEDURE ADD_ONE(:X)\n");
  ASSERT_EQ(sql.GetParamCount(), 2);
  sql.ParamByName(u"X")->SetAsInteger(41);
  sql.Execute();
  EXPECT_EQ(sql.ParamByName(u"Y")->GetAsInteger(), 42);
  EXPECT_EQ(sql.ParamByName(u"Y")->GetParamType(), ptOutput);
}

TEST_P(MorSQLServerTest, MetaDataReadsTheCatalogueThroughTheConnectionsTransaction) {
  // The name needs quoting twice over: lower case letters survive only inside double quotes, and
  // the apostrophe would end a string literal in the catalogue query if it were not escaped.
  RunStatement(*Connection.GetDefaultTransaction(), u"CREATE TABLE \"it's\" (A INTEGER)");
  TMorMetaData metaData(nullptr);
  metaData.SetConnection(&Connection);
  EXPECT_EQ(metaData.GetTransaction(), Connection.GetDefaultTransaction());
  metaData.SetMetaDataKind(u"Tables");
  metaData.GetRestrictions()->Add(u"TABLE_NAME=\"it's\"");
  metaData.Open();
  ASSERT_EQ(metaData.GetRecordCount(), 1);
  // The restriction was given with double quotes, but the catalogue returns the bare name.
  EXPECT_EQ(metaData.FieldByName(u"TABLE_NAME")->GetAsString(), u"it's");
  metaData.Close();
  metaData.SetMetaDataKind(u"Columns");
  // SetText replaces the earlier restriction, whereas Add would have kept the quoted table name
  // beside the new one.
  metaData.GetRestrictions()->SetText(u"TABLE_NAME=ITEMS");
  metaData.Open();
  EXPECT_EQ(metaData.GetRecordCount(), 9);

  // Another transaction closes it; the same one does not.
  TMorTransaction other(nullptr);
  // The second transaction needs a connection of its own to work on before the dataset can be
  // opened in it.
  other.SetDefaultConnection(&Connection);
  // Until now the dataset used this transaction by fallback. Assigning it explicitly changes
  // nothing in effect, so the dataset stays open.
  metaData.SetTransaction(Connection.GetDefaultTransaction());
  EXPECT_TRUE(metaData.GetActive());
  metaData.SetTransaction(&other);
  EXPECT_FALSE(metaData.GetActive());
  // Closing is the only effect of the change: the kind and restriction are kept, and the same nine
  // columns are read in the other transaction.
  metaData.Open();
  EXPECT_EQ(metaData.GetRecordCount(), 9);
  metaData.Close();

  // The connection's generator names come through the edition's metadata dataset.
  RunStatement(*Connection.GetDefaultTransaction(), u"CREATE SEQUENCE GEN_ITEMS");
  TStringList names;
  Connection.GetGeneratorNames(&names);
  // The whole list is compared, so generators belonging to the server itself must not appear in
  // it.
  EXPECT_EQ(names.GetText(), u"GEN_ITEMS\n");
}

// Each TEST_P above runs once per mode, and fbModeName supplies the mode part of the test name.
// The plain TEST cases are not repeated.
INSTANTIATE_TEST_SUITE_P(Modes, MorSQLServerTest, ::testing::Values(FbMode::Remote, FbMode::Embedded), fbModeName);

}  // namespace
