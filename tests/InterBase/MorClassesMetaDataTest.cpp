// The edition's metadata reader: kinds and restriction names, and every kind read from a schema
// the test creates, with the conditions its restrictions give.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "ExceptionMessage.h"
#include "GDSCommandFixture.h"
#include "KyConsts.h"
#include "MetaDataRows.h"
#include "PlStrUtils.h"

namespace {

using fenwa::test::FbMode;
using fenwa::test::fbModeName;
using TRows = TMetaDataRows;

// Collects the field names in field order, so comparing the result also pins the order in which a
// kind lays out its columns.
std::vector<String> ColumnNames(TData* data) {
  std::vector<String> names;
  for (Integer i = 0; i < data->GetFields()->GetCount(); ++i) names.push_back(data->GetFields()->GetItems(i)->GetName());
  return names;
}

// The values of one column (numbered from 1) of the rows.
std::vector<String> Column(const TRows& rows, std::size_t column) {
  // The column number is turned into a zero-based index, so 3 reads `row[2]`. `at` throws when a
  // row is too short, and also for column 0, which wraps to a huge index.
  std::vector<String> values;
  for (const auto& row : rows) values.push_back(row.at(column - 1));
  return values;
}

// The rows without their last `count` columns (descriptions, which the system's own objects
// may carry).
TRows WithoutLast(TRows rows, std::size_t count) {
  // `rows` is a copy, so the caller's rows keep their full width. `count` must not exceed a row's
  // width, because the subtraction is unsigned.
  for (auto& row : rows) row.resize(row.size() - count);
  return rows;
}

// Rows whose column `column` does not name a system object.
TRows UserRows(const TRows& rows, std::size_t column) {
  // The surviving rows keep their order, so callers can still check how the query sorts.
  TRows user;
  for (const auto& row : rows) {
    const String& name = row.at(column - 1);
    // `rfind(prefix, 0)` can match only at position 0, which makes it a starts-with test:
    // RDB$ADMIN is dropped, while a name with RDB$ further in would stay.
    if (name.rfind(u"RDB$", 0) != 0 && name.rfind(u"MON$", 0) != 0 && name.rfind(u"SEC$", 0) != 0)
      user.push_back(row);
  }
  return user;
}

// Copies the list into a vector so that one comparison covers the count, the order and the exact
// spelling, and a failure prints both sides whole.
void ExpectStrings(TStrings* list, std::vector<String> expected) {
  std::vector<String> actual;
  for (Integer i = 0; i < list->GetCount(); ++i) actual.push_back(list->GetStrings(i));
  EXPECT_EQ(actual, expected);
}

// ---- Without a server ----

TEST(GDSMetaData, KindsAndRestrictionNames) {
  TGDSMetaData meta;
  TStringList list;
  // The kinds are expected in alphabetical order, and MetaDataKinds and Restrictions are listed
  // among them as kinds of their own.
  meta.GetMetaDataKindsList(&list);
  ExpectStrings(&list, {u"Columns", u"ConstraintColumns", u"Constraints", u"Generators", u"IndexColumns", u"Indexes",
                        u"MetaDataKinds", u"ProcedureParameters", u"Procedures", u"Restrictions", u"Roles",
                        u"Tables"});
  const std::vector<String> table = {u"TABLE_CATALOG", u"TABLE_SCHEMA", u"TABLE_NAME"};
  // `names` is taken by value, so each call extends its own copy and the shared `table` prefix
  // stays at three names for the next case.
  auto with = [](std::vector<String> names, std::initializer_list<const char16_t*> more) {
    names.insert(names.end(), more.begin(), more.end());
    return names;
  };
  // The odd spellings are deliberate inputs: " generators " and "COLUMNS" show that a kind is
  // matched without regard to case or surrounding blanks. Users is not a known kind and yields an
  // empty list rather than an error.
  const std::pair<const char16_t*, std::vector<String>> cases[] = {
      {u"Roles", {u"ROLE_NAME"}},
      {u" generators ", {u"GENERATOR_NAME"}},
      {u"Tables", with(table, {u"TABLE_TYPE"})},
      {u"COLUMNS", with(table, {u"COLUMN_NAME"})},
      {u"Procedures", {u"PROCEDURE_CATALOG", u"PROCEDURE_SCHEMA", u"PROCEDURE_NAME", u"PROCEDURE_TYPE"}},
      {u"ProcedureParameters", {u"PROCEDURE_CATALOG", u"PROCEDURE_SCHEMA", u"PROCEDURE_NAME", u"PARAMETER_NAME"}},
      {u"Indexes", with(table, {u"INDEX_NAME"})},
      {u"IndexColumns", with(table, {u"INDEX_NAME"})},
      {u"Constraints", with(table, {u"CONSTRAINT_NAME", u"CONSTRAINT_TYPE"})},
      {u"ConstraintColumns", with(table, {u"CONSTRAINT_NAME", u"COLUMN_NAME"})},
      {u"Restrictions", {u"METADATA_NAME"}},
      {u"Users", {}},
  };
  for (const auto& [kind, names] : cases) {
    SCOPED_TRACE(String(kind).ToUtf8());
    // The extra entry proves that GetRestrictionsList replaces the contents of the list. If it
    // only appended, each case would fail with "left over" and the names of the case before.
    list.Add(u"left over");
    meta.GetRestrictionsList(&list, kind);
    ExpectStrings(&list, names);
  }
}

// The connection is never opened and the transaction is null, so the expected message can only
// come from a check of the kind itself, made before any query is needed. The text is compared as
// it stands, without the kind's name in it.
TEST(GDSMetaData, KindsServedByNoReaderAreRefused) {
  TGDSMetaData meta;
  TGDSConnection connection;
  TStringList restrictions;
  for (const char16_t* kind : {u"Users", u"Databases", u"DataTypes", u"UserDefinedTypes", u"Packages", u"Views"}) {
    SCOPED_TRACE(String(kind).ToUtf8());
    EXPECT_EQ(MessageOf([&] { meta.GetMetaData(&connection, nullptr, kind, &restrictions); }),
              SUnsupportedMetaDataKind);
  }
}

// ---- On the server ----

class GDSMetaDataTest : public GDSCommandFixture {
protected:
  void SetUp() override {
    GDSCommandFixture::SetUp();
    // A skip or a fatal failure in the base SetUp only returns from that function, so it has to be
    // tested here. Otherwise the statements below would run without a usable connection.
    if (IsSkipped() || HasFatalFailure()) return;
    // The order matters: the domain precedes the table that uses it, DEPT precedes the foreign key
    // that refers to it, EMP precedes its comments, indexes and view, and the package header
    // precedes its body. The quoted names hold lower case, a double quote or an apostrophe, to
    // exercise the quoting of restriction values.
    for (const char16_t* ddl : {
             u"CREATE DOMAIN D_NOTE AS VARCHAR(20) DEFAULT 'none'",
             u"COMMENT ON DOMAIN D_NOTE IS 'a note'",
             u"CREATE TABLE DEPT (ID INTEGER NOT NULL, NAME VARCHAR(30), CONSTRAINT PK_DEPT PRIMARY KEY (ID), "
             u"CONSTRAINT UQ_DEPT_NAME UNIQUE (NAME))",
             u"CREATE TABLE EMP (ID INTEGER NOT NULL, DEPT_ID INTEGER, SALARY NUMERIC(9,2) DEFAULT 100, NOTE D_NOTE, "
             u"CONSTRAINT PK_EMP PRIMARY KEY (ID), CONSTRAINT FK_EMP_DEPT FOREIGN KEY (DEPT_ID) REFERENCES DEPT (ID), "
             u"CONSTRAINT CK_EMP_SALARY CHECK (SALARY >= 0))",
             u"COMMENT ON TABLE EMP IS 'employees'",
             u"COMMENT ON COLUMN EMP.SALARY IS 'monthly'",
             u"CREATE DESCENDING INDEX IX_EMP_SALARY ON EMP (SALARY)",
             u"CREATE INDEX IX_EMP_DEPT_NOTE ON EMP (DEPT_ID, NOTE)",
             u"CREATE VIEW V_EMP AS SELECT ID, SALARY FROM EMP",
             u"CREATE TABLE \"mixed\" (A INTEGER)",
             u"CREATE TABLE \"Odd\"\"Name\" (\"it's\" INTEGER NOT NULL, CONSTRAINT \"Key\"\"Q\" UNIQUE (\"it's\"))",
             u"CREATE TABLE \"It's\" (A INTEGER)",
             u"CREATE SEQUENCE GEN_EMP",
             u"CREATE SEQUENCE \"gen\"\"q\"",
             u"CREATE ROLE R_READER",
             u"CREATE ROLE R_WRITER",
             u"CREATE PROCEDURE RAISE_PAY (EMP_ID INTEGER, PCT SMALLINT) RETURNS (NEW_SALARY NUMERIC(9,2)) AS "
             u"BEGIN NEW_SALARY = 0; END",
             u"CREATE PROCEDURE LIST_DEPTS RETURNS (ID INTEGER, NAME VARCHAR(30)) AS BEGIN SUSPEND; END",
             u"CREATE PACKAGE PAY AS BEGIN PROCEDURE BONUS (B BIGINT) RETURNS (R INTEGER); END",
             u"CREATE PACKAGE BODY PAY AS BEGIN PROCEDURE BONUS (B BIGINT) RETURNS (R INTEGER) AS "
             u"BEGIN R = 1; END END",
         }) {
      Command.SetSQL(ddl);
      Command.Execute();
    }
    // Firebird completes the work of DDL statements at commit, so the schema is committed first
    // and the tests then read it in a new transaction.
    Transaction.Commit();
    Transaction.StartTransaction();
  }

  // Restrictions are "NAME=value" strings, and none means an unrestricted request. The list is
  // local and gone before the caller reads any rows, so the reader must have turned it into SQL by
  // the time GetMetaData returns. LastSQL and LastWhere describe only the latest call, so check
  // them before the next Get.
  TData* Get(const String& kind, std::vector<String> restrictions = {}) {
    TStringList list;
    list.AddStrings(restrictions);
    return Meta.GetMetaData(&Connection, &Transaction, kind, &list);
  }
  // The query the last request ran.
  String LastSQL() { return Meta.GetRecordSet()->GetCommand()->GetSQL(); }
  // The condition text of the last query: what stands between the table list and ORDER BY.
  String LastWhere() {
    // The search takes the first "WHERE " and cuts just before " ORDER BY". A query without a
    // condition gives an empty string, which is how the tests state that a restriction had no
    // effect. Without an ORDER BY the length would be clamped and the text would run to the end.
    const String sql = LastSQL();
    const std::size_t where = sql.find(u"WHERE ");
    if (where == String::npos) return String();
    return sql.substr(where, sql.find(u" ORDER BY") - where);
  }

  // GoogleTest builds a new fixture object for each test, so the reader's last query and record
  // set never carry over from one test to another.
  TGDSMetaData Meta;
};

// The expected order follows character codes, not a dictionary: capitals sort before small
// letters, so V_EMP comes before mixed. A missing value reads as the text "null" in these rows.
TEST_P(GDSMetaDataTest, TablesByNameTypeAndScope) {
  TData* all = Get(u"Tables");
  EXPECT_EQ(LastWhere(), u"");
  EXPECT_EQ(ColumnNames(all),
            (std::vector<String>{u"TABLE_CATALOG", u"TABLE_SCHEMA", u"TABLE_NAME", u"TABLE_TYPE", u"DESCRIPTION"}));
  const TRows rows = Rows(all);
  EXPECT_EQ(UserRows(rows, 3), (TRows{{u"null", u"null", u"DEPT", u"TABLE", u"null"},
                                     {u"null", u"null", u"EMP", u"TABLE", u"employees"},
                                     {u"null", u"null", u"It's", u"TABLE", u"null"},
                                     {u"null", u"null", u"Odd\"Name", u"TABLE", u"null"},
                                     {u"null", u"null", u"V_EMP", u"VIEW", u"null"},
                                     {u"null", u"null", u"mixed", u"TABLE", u"null"}}));
  // The search below compares whole rows, so the description is cut off and the four remaining
  // columns must match exactly.
  const TRows system = WithoutLast(rows, 1);
  EXPECT_NE(std::find(system.begin(), system.end(),
                      std::vector<String>{u"null", u"null", u"RDB$RELATIONS", u"SYSTEM TABLE"}),
            system.end());

  // `userTables` lists the expected names in query order. `systemTables` tells whether system
  // objects must come along with them.
  struct Case {
    std::vector<String> restrictions;
    const char16_t* where;
    std::vector<String> userTables;
    bool systemTables;
  };
  // Unquoted names are upper-cased, so `mixed` looks for MIXED and finds nothing. Quoted names
  // keep their case, and a doubled quote inside them becomes one. Apostrophes are then doubled for
  // the SQL literal, so a value with ` OR ` in it stays a single name. A blank before the equals
  // sign leaves the restriction unrecognised, and everything is returned. For SYSTEM TABLE, AND
  // binds tighter than OR: the first group contradicts itself and matches nothing, so only a
  // nonzero system flag selects rows. SYNONYM has just that contradictory group. After a table
  // name, the type condition is put in parentheses.
  const Case cases[] = {
      {{u"TABLE_NAME=emp"}, u"WHERE RDB$RELATION_NAME = 'EMP'", {u"EMP"}, false},
      {{u"table_name = EMP "}, u"", {u"DEPT", u"EMP", u"It's", u"Odd\"Name", u"V_EMP", u"mixed"}, true},
      {{u"TABLE_NAME= \"mixed\" "}, u"WHERE RDB$RELATION_NAME = 'mixed'", {u"mixed"}, false},
      {{u"TABLE_NAME=mixed"}, u"WHERE RDB$RELATION_NAME = 'MIXED'", {}, false},
      {{u"TABLE_NAME=\"Odd\"\"Name\""}, u"WHERE RDB$RELATION_NAME = 'Odd\"Name'", {u"Odd\"Name"}, false},
      {{u"TABLE_NAME=\"It's\""}, u"WHERE RDB$RELATION_NAME = 'It''s'", {u"It's"}, false},
      {{u"TABLE_NAME=x' OR '1'='1"}, u"WHERE RDB$RELATION_NAME = 'X'' OR ''1''=''1'", {}, false},
      {{u"TABLE_TYPE=VIEW"}, u"WHERE NOT (RDB$VIEW_BLR IS NULL) AND RDB$SYSTEM_FLAG = 0", {u"V_EMP"}, false},
      {{u"TABLE_TYPE=table"}, u"WHERE RDB$VIEW_BLR IS NULL AND RDB$SYSTEM_FLAG = 0",
       {u"DEPT", u"EMP", u"It's", u"Odd\"Name", u"mixed"}, false},
      {{u"TABLE_TYPE= TABLE , VIEW"}, u"WHERE RDB$SYSTEM_FLAG = 0",
       {u"DEPT", u"EMP", u"It's", u"Odd\"Name", u"V_EMP", u"mixed"}, false},
      {{u"TABLE_TYPE=SYSTEM TABLE"},
       u"WHERE NOT (RDB$VIEW_BLR IS NULL) AND RDB$VIEW_BLR IS NULL AND RDB$SYSTEM_FLAG = 0 OR RDB$SYSTEM_FLAG <> 0",
       {}, true},
      {{u"TABLE_TYPE=SYNONYM"}, u"WHERE NOT (RDB$VIEW_BLR IS NULL) AND RDB$VIEW_BLR IS NULL AND RDB$SYSTEM_FLAG = 0",
       {}, false},
      {{u"SCOPE=local"}, u"WHERE RDB$SYSTEM_FLAG = 0", {u"DEPT", u"EMP", u"It's", u"Odd\"Name", u"V_EMP", u"mixed"},
       false},
      {{u"SCOPE=LOCAL", u"TABLE_TYPE=VIEW"}, u"WHERE NOT (RDB$VIEW_BLR IS NULL) AND RDB$SYSTEM_FLAG = 0", {u"V_EMP"},
       false},
      {{u"TABLE_NAME=Emp", u"TABLE_TYPE=TABLE"},
       u"WHERE RDB$RELATION_NAME = 'EMP' AND (RDB$VIEW_BLR IS NULL AND RDB$SYSTEM_FLAG = 0)", {u"EMP"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.restrictions.front().ToUtf8());
    const TRows found = Rows(Get(u"tables", c.restrictions));
    EXPECT_EQ(LastWhere(), c.where);
    EXPECT_EQ(Column(UserRows(found, 3), 3), c.userTables);
    // UserRows removes only system names, so a difference in size means that at least one system
    // object was in the result.
    EXPECT_EQ(UserRows(found, 3).size() != found.size(), c.systemTables);
  }
}

TEST_P(GDSMetaDataTest, ColumnsWithTypesDefaultsAndDescriptions) {
  // Rows come in the order of the column positions, which count from 0. NOTE shows the fallback to
  // the domain: its length is 20 characters times 4 bytes, or 80, and both its default and its
  // description belong to D_NOTE. SALARY is stored as a four-byte integer, with precision 9 and
  // scale -2 giving it back its decimals.
  TData* data = Get(u"Columns", {u"TABLE_NAME=emp"});
  EXPECT_EQ(LastWhere(), u"WHERE RF.RDB$RELATION_NAME = 'EMP'");
  EXPECT_EQ(ColumnNames(data), (std::vector<String>{u"TABLE_CATALOG", u"TABLE_SCHEMA", u"TABLE_NAME", u"COLUMN_NAME",
                                                    u"POSITION", u"DATA_TYPE", u"DATA_SUBTYPE", u"DATA_LENGTH",
                                                    u"DATA_PRECISION", u"DATA_SCALE", u"NULLABLE", u"DEFAULT_VALUE",
                                                    u"DESCRIPTION"}));
  // INTEGER is type 8, VARCHAR 37 (UTF8: four bytes a character).
  // The default is read as its source text, the column's own or else its domain's, and so is
  // the description.
  EXPECT_EQ(Rows(data),
            (TRows{{u"null", u"null", u"EMP", u"ID", u"0", u"8", u"0", u"4", u"0", u"0", u"0", u"null", u"null"},
                   {u"null", u"null", u"EMP", u"DEPT_ID", u"1", u"8", u"0", u"4", u"0", u"0", u"1", u"null", u"null"},
                   {u"null", u"null", u"EMP", u"SALARY", u"2", u"8", u"1", u"4", u"9", u"-2", u"1", u"DEFAULT 100",
                    u"monthly"},
                   {u"null", u"null", u"EMP", u"NOTE", u"3", u"37", u"0", u"80", u"null", u"0", u"1",
                    u"DEFAULT 'none'", u"a note"}}));
  // Pins the expression that picks the default: the column's own source wins, and the domain's is
  // used only when the column has none.
  EXPECT_NE(LastSQL().find(u"CASE WHEN RF.RDB$DEFAULT_SOURCE IS NOT NULL THEN RF.RDB$DEFAULT_SOURCE ELSE "
                           u"F.RDB$DEFAULT_SOURCE END"),
            String::npos);

  // Both names go through the same two steps: `"it's"` loses its outer quotes and becomes it's,
  // then is written as 'it''s' in the condition.
  const TRows one = Rows(Get(u"Columns", {u"TABLE_NAME=\"Odd\"\"Name\"", u"COLUMN_NAME=\"it's\""}));
  EXPECT_EQ(LastWhere(), u"WHERE RF.RDB$RELATION_NAME = 'Odd\"Name' AND RF.RDB$FIELD_NAME = 'it''s'");
  // An ASSERT, because the lines below index the first row and must not run on an empty result.
  // Indexes 3 and 10 are COLUMN_NAME and NULLABLE.
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0][3], u"it's");
  EXPECT_EQ(one[0][10], u"0");
}

// UserRows runs twice, first on the procedure name (column 4) and then on the package (column 3),
// since a procedure in a system package need not have a system name itself. Procedures outside a
// package read "null" there and pass. The rows are ordered by procedure name, so BONUS comes first
// although it belongs to a package.
TEST_P(GDSMetaDataTest, ProceduresCarryTheirPackageOnFirebird3) {
  TData* data = Get(u"Procedures");
  EXPECT_EQ(LastWhere(), u"");
  EXPECT_EQ(ColumnNames(data), (std::vector<String>{u"PROCEDURE_CATALOG", u"PROCEDURE_SCHEMA", u"PROCEDURE_PACKAGE",
                                                    u"PROCEDURE_NAME", u"PROCEDURE_TYPE", u"IN_PARAMETERS",
                                                    u"OUT_PARAMETERS"}));
  // Firebird 4 and later add the procedures of system packages.
  EXPECT_EQ(UserRows(UserRows(Rows(data), 4), 3),
            (TRows{{u"null", u"null", u"PAY", u"BONUS", u"null", u"1", u"1"},
                   {u"null", u"null", u"null", u"LIST_DEPTS", u"null", u"0", u"2"},
                   {u"null", u"null", u"null", u"RAISE_PAY", u"null", u"2", u"1"}}));

  // The name is matched after upper-casing, so raise_pay finds RAISE_PAY. The result is reduced to
  // its name column before the condition is checked.
  EXPECT_EQ(Column(Rows(Get(u"Procedures", {u"PROCEDURE_NAME=raise_pay"})), 4), (std::vector<String>{u"RAISE_PAY"}));
  EXPECT_EQ(LastWhere(), u"WHERE RDB$PROCEDURE_NAME = 'RAISE_PAY'");
}

// Positions restart at 0 for the outputs: NEW_SALARY has position 0 just like EMP_ID. Sorting by
// position alone would mix the two groups, so the direction has to come first.
TEST_P(GDSMetaDataTest, ProcedureParametersInsThenOuts) {
  TData* data = Get(u"ProcedureParameters", {u"PROCEDURE_NAME=RAISE_PAY"});
  EXPECT_EQ(LastWhere(), u"WHERE P.RDB$PROCEDURE_NAME = 'RAISE_PAY'");
  EXPECT_EQ(ColumnNames(data),
            (std::vector<String>{u"PROCEDURE_CATALOG", u"PROCEDURE_SCHEMA", u"PROCEDURE_PACKAGE", u"PROCEDURE_NAME",
                                 u"PARAMETER_NAME", u"POSITION", u"DIRECTION", u"DATA_TYPE", u"DATA_SUBTYPE",
                                 u"DATA_LENGTH", u"DATA_PRECISION", u"DATA_SCALE"}));
  // SMALLINT is type 7; the numeric output keeps its precision and scale.
  EXPECT_EQ(Rows(data), (TRows{{u"null", u"null", u"null", u"RAISE_PAY", u"EMP_ID", u"0", u"IN", u"8", u"0", u"4",
                                u"0", u"0"},
                               {u"null", u"null", u"null", u"RAISE_PAY", u"PCT", u"1", u"IN", u"7", u"0", u"2", u"0",
                                u"0"},
                               {u"null", u"null", u"null", u"RAISE_PAY", u"NEW_SALARY", u"0", u"OUT", u"8", u"1", u"4",
                                u"9", u"-2"}}));

  // BONUS also has an output R, which the parameter name filters out. The package column is still
  // filled, although only the procedure's name was given.
  const TRows bonus = Rows(Get(u"ProcedureParameters", {u"PROCEDURE_NAME=bonus", u"PARAMETER_NAME=b"}));
  EXPECT_EQ(LastWhere(), u"WHERE P.RDB$PROCEDURE_NAME = 'BONUS' AND P.RDB$PARAMETER_NAME = 'B'");
  // BIGINT is type 16.
  EXPECT_EQ(bonus, (TRows{{u"null", u"null", u"PAY", u"BONUS", u"B", u"0", u"IN", u"16", u"0", u"8", u"0", u"0"}}));
}

TEST_P(GDSMetaDataTest, IndexesAndTheirColumns) {
  // The primary key and the foreign key appear here as well, because Firebird backs each of them
  // with an index. The check constraint has none, so EMP shows four indexes, ordered by name.
  TData* data = Get(u"Indexes", {u"TABLE_NAME=EMP"});
  EXPECT_EQ(LastWhere(), u"WHERE RDB$RELATION_NAME = 'EMP'");
  EXPECT_EQ(ColumnNames(data), (std::vector<String>{u"TABLE_CATALOG", u"TABLE_SCHEMA", u"TABLE_NAME", u"INDEX_CATALOG",
                                                    u"INDEX_SCHEMA", u"INDEX_NAME", u"UNIQUE", u"SORT_ORDER"}));
  EXPECT_EQ(Rows(data), (TRows{{u"null", u"null", u"EMP", u"null", u"null", u"FK_EMP_DEPT", u"0", u"ASC"},
                               {u"null", u"null", u"EMP", u"null", u"null", u"IX_EMP_DEPT_NOTE", u"0", u"ASC"},
                               {u"null", u"null", u"EMP", u"null", u"null", u"IX_EMP_SALARY", u"0", u"DESC"},
                               {u"null", u"null", u"EMP", u"null", u"null", u"PK_EMP", u"1", u"ASC"}}));

  // Both names are given in lower case and upper-cased by the reader. Here the conditions carry
  // the alias I, because the query joins the index with its columns.
  TData* columns = Get(u"IndexColumns", {u"TABLE_NAME=emp", u"INDEX_NAME=ix_emp_dept_note"});
  EXPECT_EQ(LastWhere(), u"WHERE I.RDB$RELATION_NAME = 'EMP' AND I.RDB$INDEX_NAME = 'IX_EMP_DEPT_NOTE'");
  EXPECT_EQ(ColumnNames(columns),
            (std::vector<String>{u"TABLE_CATALOG", u"TABLE_SCHEMA", u"TABLE_NAME", u"INDEX_CATALOG", u"INDEX_SCHEMA",
                                 u"INDEX_NAME", u"COLUMN_NAME", u"COLUMN_POSITION", u"SORT_ORDER"}));
  // Positions count from 0.
  EXPECT_EQ(Rows(columns),
            (TRows{{u"null", u"null", u"EMP", u"null", u"null", u"IX_EMP_DEPT_NOTE", u"DEPT_ID", u"0", u"ASC"},
                   {u"null", u"null", u"EMP", u"null", u"null", u"IX_EMP_DEPT_NOTE", u"NOTE", u"1", u"ASC"}}));

  // One case of the UNIQUE restriction: the condition it adds and the index name of each row
  // found, one entry for each index column.
  struct Case {
    const char16_t* unique;
    const char16_t* where;
    std::vector<String> indexes;
  };
  // Only 0 and 1 produce a condition; `yes` is ignored, so unique and other indexes come back
  // together. IX_EMP_DEPT_NOTE is listed twice because it has two columns, DEPT_ID and NOTE.
  const Case cases[] = {
      {u"UNIQUE=1", u"WHERE I.RDB$RELATION_NAME = 'EMP' AND I.RDB$UNIQUE_FLAG = '1'", {u"PK_EMP"}},
      {u"UNIQUE=0", u"WHERE I.RDB$RELATION_NAME = 'EMP' AND I.RDB$UNIQUE_FLAG = '0'",
       {u"FK_EMP_DEPT", u"IX_EMP_DEPT_NOTE", u"IX_EMP_DEPT_NOTE", u"IX_EMP_SALARY"}},
      {u"UNIQUE=yes", u"WHERE I.RDB$RELATION_NAME = 'EMP'",
       {u"FK_EMP_DEPT", u"IX_EMP_DEPT_NOTE", u"IX_EMP_DEPT_NOTE", u"IX_EMP_SALARY", u"PK_EMP"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(String(c.unique).ToUtf8());
    // Column 6 is INDEX_NAME. The inner request runs first, so the check of LastWhere below sees
    // the query of this case.
    EXPECT_EQ(Column(Rows(Get(u"IndexColumns", {u"TABLE_NAME=EMP", c.unique})), 6), c.indexes);
    EXPECT_EQ(LastWhere(), c.where);
  }
  // Column 9 is SORT_ORDER. The direction belongs to the whole index, so the single column of
  // IX_EMP_SALARY reports DESC.
  EXPECT_EQ(Column(Rows(Get(u"IndexColumns", {u"TABLE_NAME=EMP", u"INDEX_NAME=IX_EMP_SALARY"})), 9),
            (std::vector<String>{u"DESC"}));
}

TEST_P(GDSMetaDataTest, ConstraintsByType) {
  // PK_EMP appears twice in the expected row, as the constraint and as the index behind it, which
  // takes the constraint's name here.
  TData* data = Get(u"Constraints", {u"TABLE_NAME=EMP", u"CONSTRAINT_NAME=pk_emp"});
  EXPECT_EQ(LastWhere(), u"WHERE RDB$RELATION_NAME = 'EMP' AND RDB$CONSTRAINT_NAME = 'PK_EMP'");
  EXPECT_EQ(ColumnNames(data),
            (std::vector<String>{u"TABLE_CATALOG", u"TABLE_SCHEMA", u"TABLE_NAME", u"CONSTRAINT_NAME",
                                 u"CONSTRAINT_TYPE", u"INDEX_CATALOG", u"INDEX_SCHEMA", u"INDEX_NAME"}));
  EXPECT_EQ(Rows(data), (TRows{{u"null", u"null", u"EMP", u"PK_EMP", u"PRIMARY KEY", u"null", u"null", u"PK_EMP"}}));

  // Firebird stores a check constraint as CHECK, a column's NOT NULL as a constraint of its own.
  const TRows emp = Rows(Get(u"Constraints", {u"TABLE_NAME=EMP"}));
  // Firebird names unnamed constraints INTEG_ plus a number that depends on what was created
  // before. Those rows are left out of the comparison by name and covered by the row count
  // instead.
  std::vector<String> named;
  for (const auto& row : emp)
    if (row[3].rfind(u"INTEG_", 0) != 0) named.push_back(row[3] + u" " + row[4]);
  EXPECT_EQ(named, (std::vector<String>{u"CK_EMP_SALARY CHECK", u"FK_EMP_DEPT FOREIGN KEY", u"PK_EMP PRIMARY KEY"}));
  EXPECT_EQ(emp.size(), 4u);  // and ID's NOT NULL
  EXPECT_EQ(emp[0][4], u"CHECK");

  // `condition` is the part expected after the table name, with nullptr where the types must add
  // nothing to the query. `types` is in sorted order.
  struct Case {
    const char16_t* type;
    const char16_t* condition;
    std::vector<String> types;
  };
  // CHECK stands for three stored names, and NOT NULL is reported as CHECK, so EMP gives two such
  // rows: CK_EMP_SALARY and ID's NOT NULL. UNKNOWN means none of the six known names. Combined
  // with CHECK, it drops that type's three names from the NOT IN list and leaves PRIMARY KEY,
  // UNIQUE and FOREIGN KEY. INDEX matches no constraint and gives `0 = 1`, which is never true.
  // Naming all five types needs no condition.
  const Case cases[] = {
      {u"CHECK", u"RDB$CONSTRAINT_TYPE IN ('PCHECK', 'CHECK', 'NOT NULL')", {u"CHECK", u"CHECK"}},
      {u"primary key, foreign key", u"RDB$CONSTRAINT_TYPE IN ('PRIMARY KEY', 'FOREIGN KEY')",
       {u"FOREIGN KEY", u"PRIMARY KEY"}},
      {u"UNKNOWN",
       u"NOT RDB$CONSTRAINT_TYPE IN ('PCHECK', 'CHECK', 'NOT NULL', 'PRIMARY KEY', 'UNIQUE', 'FOREIGN KEY')", {}},
      {u"UNKNOWN, CHECK", u"NOT RDB$CONSTRAINT_TYPE IN ('PRIMARY KEY', 'UNIQUE', 'FOREIGN KEY')", {u"CHECK", u"CHECK"}},
      {u"INDEX", u"0 = 1", {}},
      {u"CHECK, PRIMARY KEY, UNIQUE, FOREIGN KEY, UNKNOWN", nullptr,
       {u"CHECK", u"CHECK", u"FOREIGN KEY", u"PRIMARY KEY"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(String(c.type).ToUtf8());
    std::vector<String> types = Column(Rows(Get(u"Constraints", {u"TABLE_NAME=EMP", u"CONSTRAINT_TYPE=" + String(c.type)})), 5);
    // Sorted because these cases check which types come back, not the order of the rows.
    std::sort(types.begin(), types.end());
    EXPECT_EQ(types, c.types);
    // The null test matters: a String may be built only from a real text, so the case without a
    // condition appends an empty one.
    EXPECT_EQ(LastWhere(), u"WHERE RDB$RELATION_NAME = 'EMP'" +
                               (c.condition ? u" AND " + String(c.condition) : String()));
  }

  // No table is named, so the constraint name alone has to find the row. The index name carries
  // the same embedded quote.
  const TRows quoted = Rows(Get(u"Constraints", {u"CONSTRAINT_NAME=\"Key\"\"Q\""}));
  EXPECT_EQ(LastWhere(), u"WHERE RDB$CONSTRAINT_NAME = 'Key\"Q'");
  EXPECT_EQ(quoted, (TRows{{u"null", u"null", u"Odd\"Name", u"Key\"Q", u"UNIQUE", u"null", u"null", u"Key\"Q"}}));
}

// Unlike IndexColumns, where the first column has position 0, this kind reports 1 for the first
// column of a constraint. Code that joins the two results must allow for the difference.
TEST_P(GDSMetaDataTest, ConstraintColumnsCountFromOne) {
  TData* data = Get(u"ConstraintColumns", {u"TABLE_NAME=emp", u"CONSTRAINT_NAME=FK_EMP_DEPT"});
  EXPECT_EQ(LastWhere(), u"WHERE I.RDB$RELATION_NAME = 'EMP' AND RC.RDB$CONSTRAINT_NAME = 'FK_EMP_DEPT'");
  EXPECT_EQ(ColumnNames(data), (std::vector<String>{u"TABLE_CATALOG", u"TABLE_SCHEMA", u"TABLE_NAME",
                                                    u"CONSTRAINT_NAME", u"COLUMN_NAME", u"COLUMN_POSITION"}));
  EXPECT_EQ(Rows(data), (TRows{{u"null", u"null", u"EMP", u"FK_EMP_DEPT", u"DEPT_ID", u"1"}}));

  EXPECT_EQ(Rows(Get(u"ConstraintColumns", {u"TABLE_NAME=\"Odd\"\"Name\"", u"COLUMN_NAME=\"it's\""})),
            (TRows{{u"null", u"null", u"Odd\"Name", u"Key\"Q", u"it's", u"1"}}));
  EXPECT_EQ(LastWhere(), u"WHERE I.RDB$RELATION_NAME = 'Odd\"Name' AND S.RDB$FIELD_NAME = 'it''s'");
}

// For these two kinds the returned pointer is the reader's own record set, so the test must not
// free it. RDB$ADMIN in the first result shows that roles are not filtered by system origin.
TEST_P(GDSMetaDataTest, RolesAndGeneratorsComeFromTheOpenRecordSet) {
  TData* roles = Get(u"Roles");
  EXPECT_EQ(roles, Meta.GetRecordSet());
  EXPECT_EQ(ColumnNames(roles), (std::vector<String>{u"ROLE_NAME"}));
  EXPECT_EQ(Rows(roles), (TRows{{u"RDB$ADMIN"}, {u"R_READER"}, {u"R_WRITER"}}));
  EXPECT_EQ(Rows(Get(u"Roles", {u"ROLE_NAME=r_writer"})), (TRows{{u"R_WRITER"}}));
  EXPECT_EQ(LastWhere(), u"WHERE RDB$ROLE_NAME = 'R_WRITER'");

  // SCOPE works for generators too, although GetRestrictionsList names only GENERATOR_NAME for
  // them.
  TData* generators = Get(u"Generators", {u"SCOPE=local"});
  EXPECT_EQ(generators, Meta.GetRecordSet());
  EXPECT_EQ(LastWhere(), u"WHERE RDB$SYSTEM_FLAG = 0");
  EXPECT_EQ(ColumnNames(generators), (std::vector<String>{u"GENERATOR_NAME"}));
  EXPECT_EQ(Rows(generators), (TRows{{u"GEN_EMP"}, {u"gen\"q"}}));
  // The request names the generator first, but the scope condition still comes first in the SQL:
  // the reader fixes the order of the conditions, not the caller.
  EXPECT_EQ(Rows(Get(u"Generators", {u"GENERATOR_NAME=\"gen\"\"q\"", u"SCOPE=LOCAL"})), (TRows{{u"gen\"q"}}));
  EXPECT_EQ(LastWhere(), u"WHERE RDB$SYSTEM_FLAG = 0 AND RDB$GENERATOR_NAME = 'gen\"q'");
  // Without the scope the system generators come too.
  EXPECT_GT(Rows(Get(u"Generators")).size(), 2u);
  // The size must exceed 2 because the schema creates just two generators, and an empty condition
  // confirms that nothing was filtered.
  EXPECT_EQ(LastWhere(), u"");
}

// Runs each TEST_P above once for each mode, with fbModeName supplying the suffix of the test
// name. SetUp creates the same fixed names every time, so each run has to start from a database
// without them.
INSTANTIATE_TEST_SUITE_P(Modes, GDSMetaDataTest, ::testing::Values(FbMode::Remote, FbMode::Embedded), fbModeName);

}  // namespace
