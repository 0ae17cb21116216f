// The edition's query, table and stored-procedure datasets against the real engine, over TCP
// and embedded: reading and writing rows back through generated SQL and through an update SQL
// component, tables by name (quoted names too), whether they exist, emptying and dropping them,
// selectable and executable procedures, and the published lists and form files of the datasets.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "ExceptionMessage.h"
#include "FormText.h"
#include "MorAccessSetup.h"
#include "PlNumText.h"

namespace {

using fenwa::test::FbMode;
using fenwa::test::fbModeName;

// Gives each test a live connection and a fresh ITEMS table with three rows. The two Rows
// overloads write the same "ID:NAME;" text, one from a SELECT on the server and one from a
// dataset's cursor, so a test can compare what was written with what the dataset shows.
class MorQueryTest : public MorAccessTest {
protected:
  void SetUp() override {
    MorAccessTest::SetUp();
    // A skip or a fatal failure in GoogleTest returns only from the function it happens in, so the
    // base SetUp can come back without a usable setup. Without this check the lines below would
    // still try to connect and create tables.
    if (IsSkipped() || HasFatalFailure()) return;
    Connection.Connect();
    Run(u"CREATE TABLE ITEMS (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(40))");
    Run(u"INSERT INTO ITEMS VALUES (1, 'one')");
    Run(u"INSERT INTO ITEMS VALUES (2, 'two')");
    Run(u"INSERT INTO ITEMS VALUES (3, 'three')");
  }
  // The rows "ID:NAME" in key order, as the server has them now.
  String Rows(const String& table = u"ITEMS") {
    String text;
    // The table name is pasted into the statement as it is, so a quoted name has to be passed with
    // its quotes. COALESCE is needed because joining a null NAME with || would make the whole row
    // text null; such a row reads "2:-;".
    for (const Variant& row :
         Column(Connection, *Connection.GetDefaultTransaction(),
                u"SELECT CAST(ID AS VARCHAR(10)) || ':' || COALESCE(NAME, '-') FROM " + table + u" ORDER BY ID"))
      text += row.AsString() + u";";
    return text;
  }
  // The same rows through the dataset.
  static String Rows(TDataSet& dataSet) {
    String text;
    // Walks the dataset's own cursor and leaves it at the end. A caller that wants to edit
    // afterwards has to move to a row first.
    dataSet.First();
    while (!dataSet.GetEof()) {
      // A null field reads as empty text here, not as "-" as in the other overload: a row with a
      // null ID and the name none gives ":none;".
      text += dataSet.FieldByName(u"ID")->GetAsString() + u":" + dataSet.FieldByName(u"NAME")->GetAsString() + u";";
      dataSet.Next();
    }
    return text;
  }
};

// Covers the plain path, where each Post or Delete reaches the server at once, and then the cached
// path on the same query. The server is read with Rows() and the dataset with Rows(query).
TEST_P(MorQueryTest, OpensWithParametersAndWritesEditsBack) {
  TMorQuery query(nullptr);
  query.SetConnection(&Connection);
  query.GetSQL()->SetText(u"SELECT ID, NAME FROM ITEMS WHERE ID >= :LOW ORDER BY ID");
  // Setting the text is enough to create the LOW parameter; nothing has been prepared or opened
  // yet.
  ASSERT_EQ(query.GetParamCount(), 1);
  query.ParamByName(u"LOW")->SetAsInteger(2);
  query.Open();
  EXPECT_EQ(Rows(query), u"2:two;3:three;");

  // Rows(query) left the cursor at the end, so this goes back to row 2, the first row with ID >=
  // 2.
  query.First();
  query.Edit();
  query.FieldByName(u"NAME")->SetAsString(u"TWO");
  query.Post();
  query.Append();
  query.FieldByName(u"ID")->SetAsInteger(4);
  query.FieldByName(u"NAME")->SetAsString(u"it's four");
  query.Post();
  // A failed Locate has to stop the test, otherwise Delete would remove whichever row happens to
  // be current.
  ASSERT_TRUE(query.Locate(u"ID", 3, {}));
  query.Delete();
  // Row 1 lies outside the WHERE clause and stays as it was. Row 2 was edited, row 4 appended and
  // row 3 deleted. The apostrophe in "it's four" arrives unchanged.
  EXPECT_EQ(Rows(), u"1:one;2:TWO;4:it's four;");

  // Cached updates reach the server only when applied.
  query.Close();
  query.SetCachedUpdates(true);
  query.Open();
  // LOW keeps its value 2 over the close and reopen, so the first row is again row 2.
  query.First();
  query.Edit();
  query.FieldByName(u"NAME")->SetAsString(u"cached");
  query.Post();
  // The dataset already holds "cached" after Post, but the table still has "TWO".
  EXPECT_EQ(Rows(), u"1:one;2:TWO;4:it's four;");
  query.ApplyUpdates();
  query.CommitUpdates();
  EXPECT_EQ(Rows(), u"1:one;2:cached;4:it's four;");
}

// Applied cached updates write the same rows whether the update statement is prepared once
// for the rows whose generated text repeats (PrepareUpdateSQL) or for every row, strict or not.
TEST_P(MorQueryTest, CachedUpdatesApplyAlikeWithAndWithoutPreparedStatements) {
  // Runs all four combinations of the two options on the same three rows. Each pass has to put the
  // table back at its end, because the next one expects the rows 1, 2 and 3 again.
  for (const bool prepared : {false, true})
    for (const bool strict : {true, false}) {
      SCOPED_TRACE(testing::Message() << "prepared " << prepared << ", strict " << strict);
      TMorQuery query(nullptr);
      query.SetConnection(&Connection);
      query.GetSQL()->SetText(u"SELECT ID, NAME FROM ITEMS ORDER BY ID");
      query.SetCachedUpdates(true);
      query.GetOptions()->FPrepareUpdateSQL = prepared;
      query.GetOptions()->FStrictUpdate = strict;
      query.Open();
      // Each row is posted into the cache only. Row 1 becomes "one+", row 2 ends as null and row 3
      // becomes "three+" under the new key 30, so both a null value and a changed key go through
      // the update.
      for (; !query.GetEof(); query.Next()) {
        query.Edit();
        query.FieldByName(u"NAME")->SetAsString(query.FieldByName(u"NAME")->GetAsString() + u"+");
        // Clear comes after the assignment above and replaces it, so the null is what gets posted.
        // Rows() shows it as "-".
        if (query.FieldByName(u"ID")->GetAsInteger() == 2) query.FieldByName(u"NAME")->Clear();
        // The update has to look for the row under its old key 3 while writing 30. A WHERE built
        // from the new key would find no row.
        if (query.FieldByName(u"ID")->GetAsInteger() == 3) query.FieldByName(u"ID")->SetAsInteger(30);
        query.Post();
      }
      query.ApplyUpdates();
      query.CommitUpdates();
      EXPECT_EQ(Rows(), u"1:one+;2:-;30:three+;");
      query.Close();
      // The key goes back first, since the statement that restores the name 'three' looks for ID =
      // 3.
      Run(u"UPDATE ITEMS SET ID = 3 WHERE ID = 30");
      Run(u"UPDATE ITEMS SET NAME = 'one' WHERE ID = 1");
      Run(u"UPDATE ITEMS SET NAME = 'three' WHERE ID = 3");
      Run(u"UPDATE ITEMS SET NAME = 'two' WHERE ID = 2");
    }
}

// Rows applied one after another with prepared statements: a null key between keys, updates
// between deletes, and every field set on the second apply; each row reaches its own row.
TEST_P(MorQueryTest, CachedRowsOfEveryShapeReachTheirRows) {
  // The table has no primary key, and CODE may be null. The query is told its key through
  // SetKeyFields below.
  Run(u"CREATE TABLE CODES (CODE VARCHAR(10), V INTEGER, W INTEGER)");
  for (const char16_t* row : {u"'a', 1, 1", u"NULL, 2, 2", u"'c', 3, 3", u"'d', 4, 4", u"'e', 5, 5"})
    Run(String(u"INSERT INTO CODES VALUES (") + row + u")");
  // Reads the table in order of V, which the edits change, so the expected texts list the rows in
  // their new order and not in the order they were inserted.
  const auto codes = [&] {
    String text;
    for (const Variant& row : Column(Connection, *Connection.GetDefaultTransaction(),
                                     u"SELECT COALESCE(CODE, '-') || ':' || V || ':' || W FROM CODES ORDER BY V"))
      text += row.AsString() + u";";
    return text;
  };
  // The second pass works on the rows the first one left. Its input is c:3:3+10, a:11, null:12 and
  // e:15, with no V of 4 any more, so only the first pass deletes a row.
  for (const bool allFields : {false, true}) {
    SCOPED_TRACE(allFields ? "every field" : "modified fields");
    TMorQuery query(nullptr);
    query.SetConnection(&Connection);
    query.GetSQL()->SetText(u"SELECT CODE, V, W FROM CODES ORDER BY V");
    // In SQL an equality with null is not true, so the row with the null CODE cannot be found by
    // comparing CODE with a parameter that holds null. It sits between 'a' and 'c', which makes
    // the statement's condition change from row to row.
    query.SetKeyFields(u"CODE");
    query.SetCachedUpdates(true);
    query.GetOptions()->FPrepareUpdateSQL = true;
    // With every field set, the rows of one pass share the same SET list. With modified fields
    // only, row 'c' sets W while the others set V, so a different statement falls between them.
    query.GetOptions()->FUpdateAllFields = allFields;
    query.Open();
    while (!query.GetEof()) {
      if (query.FieldByName(u"V")->GetAsInteger() == 4) {
        query.Delete();  // and on to the next row
        // Delete has already moved the cursor, so a Next here would step over row 'e'.
        continue;
      }
      // Adds 10 to W for 'c' and to V for the others. A null CODE reads as empty text and so takes
      // V. Row 'a' goes from 1:1 to 11:1 in the first pass and to 21:1 in the second, and 'c' from
      // 3:3 to 3:13 and 3:23.
      TField* field = query.FieldByName(query.FieldByName(u"CODE")->GetAsString() == u"c" ? u"W" : u"V");
      query.Edit();
      field->SetAsInteger(field->GetAsInteger() + 10);
      query.Post();
      query.Next();
    }
    query.ApplyUpdates();
    query.CommitUpdates();
    EXPECT_EQ(codes().ToUtf8(), allFields ? "c:3:23;a:21:1;-:22:2;e:25:5;" : "c:3:13;a:11:1;-:12:2;e:15:5;");
  }
}

// Rows applied one after another through one generated UPDATE, whose parameters are made new
// again for each row: a null after a value and back, texts of other lengths, a long text blob
// after a short one, binary blobs of other sizes and null blobs. A row that changes one field
// only writes another statement between them. Each row reaches the server with its own values.
TEST_P(MorQueryTest, CachedRowsKeepNothingOfTheRowBefore) {
  Run(u"CREATE TABLE NOTES (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(300), MEMO BLOB SUB_TYPE TEXT, "
      u"DATA BLOB SUB_TYPE BINARY, N NUMERIC(18,4))");
  // One edit and at the same time the values expected afterwards. An empty optional stands for
  // null in the column. With OnlyN set, the other members are not written and just state what the
  // row must still hold. N is a scaled integer, so 125000 means 12.5.
  struct TEdit {
    std::optional<String> Name, Memo;
    std::optional<TBytes> Data;
    std::optional<Int64> N;  // in 1/10000
    bool OnlyN = false;
  };
  // Large enough to differ clearly from the blobs of one and two bytes around it. The values run
  // from 0 to 250 and start again.
  TBytes big(5000);
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = Byte(i % 251);
  // No value is the one a row starts with ('n', 'm', x'FF', 1), so every field of a row but
  // the fourth is modified.
  const TEdit edits[] = {
      {std::nullopt, u"a", TBytes{1}, std::nullopt},
      {String(300, u'x'), String(40000, u'q'), std::nullopt, 125000},
      {u"b", std::nullopt, big, 30000},
      {u"n", u"m", TBytes{0xFF}, 70000, true},
      {u"c", u"short", TBytes{2, 3}, std::nullopt},
      {std::nullopt, String(3000, u'r'), std::nullopt, 42500},
  };
  // The quotes keep a null, shown as -, apart from an empty text, shown as ''.
  const auto text = [](const std::optional<String>& value) { return value ? u"'" + *value + u"'" : String(u"-"); };
  // Reduces a blob to "size/sum of bytes" so that a failure prints something short. {2, 3} gives
  // "2/5", and the 5000 bytes of big give "5000/622690". Two blobs with the same size and sum look
  // equal here.
  const auto bytes = [](const std::optional<TBytes>& value) {
    if (!value) return String(u"-");
    Integer sum = 0;
    for (Byte b : *value) sum += b;
    return IntToStr(Integer(value->size())) + u"/" + IntToStr(sum);
  };
  const auto number = [](const std::optional<Int64>& value) { return value ? IntToStr(*value) : String(u"-"); };
  for (const bool prepared : {false, true}) {
    SCOPED_TRACE(prepared ? "prepared" : "not prepared");
    // Both passes must begin from the same starting values, because the edits are chosen to differ
    // from them.
    Run(u"DELETE FROM NOTES");
    // The IDs run from 1 to the number of edits, so reading in ID order pairs each row with the
    // edit at the same place in the array.
    for (Integer id = 1; id <= Integer(std::size(edits)); ++id)
      Run(u"INSERT INTO NOTES VALUES (" + IntToStr(id) + u", 'n', 'm', x'FF', 1)");
    TMorQuery query(nullptr);
    query.SetConnection(&Connection);
    query.GetSQL()->SetText(u"SELECT ID, NAME, MEMO, DATA, N FROM NOTES ORDER BY ID");
    query.SetCachedUpdates(true);
    query.GetOptions()->FPrepareUpdateSQL = prepared;
    query.Open();
    for (const TEdit& edit : edits) {
      query.Edit();
      // Writes the value through the given setter, or clears the field when the optional is empty.
      // The setter is passed in because text, bytes and numbers go through different field
      // methods.
      const auto set = [&](const char16_t* name, const auto& value, auto write) {
        TField* field = query.FieldByName(name);
        if (value)
          write(field, *value);
        else
          field->Clear();
      };
      set(u"N", edit.N, [](TField* f, Int64 v) { f->SetAsFloat(double(v) / 10000); });
      // The fourth row skips these three fields, so its update names N alone and its text differs
      // from that of the rows before and after it.
      if (!edit.OnlyN) {
        set(u"NAME", edit.Name, [](TField* f, const String& v) { f->SetAsString(v); });
        set(u"MEMO", edit.Memo, [](TField* f, const String& v) { f->SetAsString(v); });
        set(u"DATA", edit.Data, [](TField* f, const TBytes& v) { f->SetAsBytes(v); });
      }
      query.Post();
      query.Next();
    }
    // Applies all six cached rows in one go, which is what puts them one after another through the
    // same statement.
    query.ApplyUpdates();
    query.CommitUpdates();
    query.Close();

    // A second query reads the table again, so the comparison sees what the server stored and not
    // what the first query still had in memory.
    TMorQuery check(nullptr);
    check.SetConnection(&Connection);
    check.GetSQL()->SetText(u"SELECT ID, NAME, MEMO, DATA, N FROM NOTES ORDER BY ID");
    check.Open();
    for (const TEdit& edit : edits) {
      // A missing row ends the test here, before fields are read past the end.
      ASSERT_FALSE(check.GetEof());
      const auto read = [&](const char16_t* name) { return check.FieldByName(name); };
      // Asks for null separately, because a null field also reads as empty text.
      const auto readText = [&](const char16_t* name) {
        return read(name)->GetIsNull() ? std::optional<String>() : std::optional<String>(read(name)->GetAsString());
      };
      const std::optional<TBytes> data =
          read(u"DATA")->GetIsNull() ? std::optional<TBytes>() : std::optional<TBytes>(read(u"DATA")->GetAsBytes());
      // The conversion to Int64 cuts off the fraction. That does no harm with 12.5, 3, 7 and 4.25,
      // which a double holds exactly; a value such as 0.1 could need rounding.
      const String n = read(u"N")->GetIsNull() ? String(u"-") : IntToStr(Int64(read(u"N")->GetAsFloat() * 10000));
      SCOPED_TRACE(testing::Message() << "row " << read(u"ID")->GetAsInteger());
      EXPECT_EQ(text(readText(u"NAME")), text(edit.Name));
      EXPECT_EQ(text(readText(u"MEMO")), text(edit.Memo));
      EXPECT_EQ(bytes(data), bytes(edit.Data));
      EXPECT_EQ(n, number(edit.N));
      check.Next();
    }
  }
}

// Each statement adds something of its own to the data, so the rows tell whether the component's
// text ran or a generated one. OLD_ID carries the key as it was read, and the plain names carry
// the new values.
TEST_P(MorQueryTest, UpdateSQLWritesTheRows) {
  TMorQuery query(nullptr);
  query.SetConnection(&Connection);
  query.GetSQL()->SetText(u"SELECT ID, NAME FROM ITEMS ORDER BY ID");
  TMorUpdateSQL update(nullptr);
  update.GetModifySQL()->SetText(u"UPDATE ITEMS SET NAME = 'by update sql ' || :NAME WHERE ID = :OLD_ID");
  update.GetInsertSQL()->SetText(u"INSERT INTO ITEMS (ID, NAME) VALUES (:ID, 'inserted ' || :NAME)");
  update.GetDeleteSQL()->SetText(u"DELETE FROM ITEMS WHERE ID = :OLD_ID");
  // Setting the update object on the query also sets the dataset on the component, as the next
  // check shows.
  query.SetUpdateObject(&update);
  EXPECT_EQ(update.GetDataSet(), &query);
  query.Open();
  // Opening leaves the cursor on row 1. Updates are not cached here, so each Post and the Delete
  // run their statement at once.
  query.Edit();
  query.FieldByName(u"NAME")->SetAsString(u"x");
  query.Post();
  query.Append();
  query.FieldByName(u"ID")->SetAsInteger(9);
  query.FieldByName(u"NAME")->SetAsString(u"y");
  query.Post();
  ASSERT_TRUE(query.Locate(u"ID", 2, {}));
  query.Delete();
  // Row 1 took the modify text with "x", row 9 the insert text with "y", and row 2 was removed by
  // the delete text.
  EXPECT_EQ(Rows(), u"1:by update sql x;3:three;9:inserted y;");

  // A SQL command of the edition in a slot runs instead of the text.
  TMorSQL modify(nullptr);
  modify.SetConnection(&Connection);
  modify.SetText(u"UPDATE ITEMS SET NAME = UPPER(:NAME) WHERE ID = :OLD_ID");
  // The command takes the place of the modify text only. UPPER turns "upper" into "UPPER", and the
  // prefix "by update sql " is gone, which shows that the text did not run.
  update.SetModifyObject(&modify);
  query.First();
  query.Edit();
  query.FieldByName(u"NAME")->SetAsString(u"upper");
  query.Post();
  EXPECT_EQ(Rows(), u"1:UPPER;3:three;9:inserted y;");
  // Closes while the command and the update component still exist. Both are declared after the
  // query and are therefore destroyed before it.
  query.Close();
}

TEST_P(MorQueryTest, TablesByNameExistAreEmptiedAndDropped) {
  Run(u"CREATE TABLE \"it's\" (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(40))");
  Run(u"INSERT INTO \"it's\" VALUES (1, 'a')");
  Run(u"INSERT INTO \"it's\" VALUES (2, 'b')");
  TMorTable table(nullptr);
  table.SetConnection(&Connection);
  // Without a table name or SQL there is nothing to build a SELECT from, and Open reports that
  // before asking the server.
  EXPECT_EQ(MessageOf([&] { table.Open(); }), u"TableName must be defined");
  // The blanks around the name are dropped, while the quotes stay part of it.
  table.SetTableName(u" \"it's\" ");
  EXPECT_EQ(table.GetTableName(), u"\"it's\"");
  EXPECT_TRUE(table.Exists()) << "the name travels as a literal with its apostrophe doubled";
  // The order goes into the generated SELECT, so row 2 comes first.
  table.SetOrderFields(u"ID DESC");
  table.Open();
  EXPECT_EQ(Rows(table), u"2:b;1:a;");
  EXPECT_NE(table.GetSQL()->GetText().find(u"FROM \"it's\""), String::npos) << table.GetSQL()->GetText().ToUtf8();

  // Written back through the generated statements of the quoted table.
  table.First();
  // The current row is ID 2, the first one in descending order, so "B" must land there and leave
  // row 1 alone.
  table.Edit();
  table.FieldByName(u"NAME")->SetAsString(u"B");
  table.Post();
  EXPECT_EQ(Rows(u"\"it's\""), u"1:a;2:B;");
  // Changing the order on an open table opens it again with the new SELECT; the caller does not
  // have to close it.
  table.SetOrderFields(u"ID");
  EXPECT_TRUE(table.GetActive()) << "reopened in the new order";
  EXPECT_EQ(Rows(table), u"1:a;2:B;");

  // Dropping is refused while the dataset is open, so the table has to be closed before the calls
  // below.
  EXPECT_EQ(MessageOf([&] { table.DeleteTable(); }), u"Cannot perform this operation on an open dataset");
  table.Close();
  // Emptying removes the rows and keeps the table: the SELECT in the next check still runs and
  // finds nothing.
  table.EmptyTable();
  EXPECT_EQ(Rows(u"\"it's\""), u"");
  table.DeleteTable();
  EXPECT_FALSE(table.Exists());
  // The check above could also pass with a drop that is still pending in this session. A new
  // connection sees only what was committed.
  Connection.Disconnect();
  Connection.Connect();
  EXPECT_FALSE(table.Exists()) << "the drop was committed, not left to the close action";
  TMorTable other(nullptr);
  other.SetConnection(&Connection);
  other.SetTableName(u"ITEMS");
  EXPECT_TRUE(other.Exists());
  other.SetTableName(u"NO_SUCH");
  EXPECT_FALSE(other.Exists());

  // A name from outside stays one identifier in the DROP statement.
  other.SetTableName(u"ITEMS; DROP TABLE ITEMS");
  // The whole text is taken as the name of one table, which does not exist, so the statement fails
  // and the second part of the text is not run.
  EXPECT_THROW(other.DeleteTable(), EMorError);
  EXPECT_TRUE(Rows().size() > 0) << "ITEMS is still there";
}

// A table component runs the text it was given, and builds its own SELECT only when there is none.
// Setting a new table name throws the text away.
TEST_P(MorQueryTest, SQLSetByHandStaysUntilTheTableNameChanges) {
  TMorTable table(nullptr);
  table.SetConnection(&Connection);
  table.SetTableName(u"ITEMS");
  table.GetSQL()->SetText(u"SELECT ID, NAME FROM ITEMS WHERE ID = 1");
  table.Open();
  EXPECT_EQ(Rows(table), u"1:one;");
  table.Close();
  // Differs from "ITEMS" in case only and still counts as a change. The server folds an unquoted
  // name to upper case, so the same table is opened.
  table.SetTableName(u"items");
  // The text is left empty for now and is generated by the Open that follows, without the old
  // WHERE ID = 1, so all three rows come back.
  EXPECT_EQ(table.GetSQL()->GetCount(), 0);
  table.Open();
  EXPECT_EQ(Rows(table), u"1:one;2:two;3:three;");
}

// The origins of the fields of a join: a query names each field's own table or alias; a table
// component names its TableName, or the alias of the field's table.
TEST_P(MorQueryTest, FieldOriginsOfAJoin) {
  Run(u"CREATE TABLE PARTS (ID INTEGER NOT NULL PRIMARY KEY, ITEM_ID INTEGER, LABEL VARCHAR(20))");
  Run(u"INSERT INTO PARTS VALUES (10, 1, 'lid')");
  const String join = u"SELECT i.ID, i.NAME, p.LABEL FROM ITEMS i JOIN PARTS p ON p.ITEM_ID = i.ID";
  // The option is set while the dataset is closed, and the origins are read after opening it
  // again. Each field adds its origin and a semicolon, so three fields without an origin give
  // ";;;".
  const auto origins = [](TCustomMorDataSet& dataSet, TFieldOrigins kind) {
    dataSet.Close();
    dataSet.GetOptions()->SetFieldOrigins(kind);
    dataSet.Open();
    String text;
    for (Integer i = 0; i < dataSet.GetFields()->GetCount(); ++i)
      text += dataSet.GetFields()->GetFields(i)->GetOrigin() + u";";
    return text;
  };
  TMorQuery query(nullptr);
  query.SetConnection(&Connection);
  query.GetSQL()->SetText(join);
  EXPECT_EQ(origins(query, foNone), u";;;");
  EXPECT_EQ(origins(query, foField), u"ID;NAME;LABEL;");
  EXPECT_EQ(origins(query, foTableAndField), u"ITEMS.ID;ITEMS.NAME;PARTS.LABEL;");
  // The aliases were written i and p without quotes, and the server reports them in upper case.
  EXPECT_EQ(origins(query, foTableAliasAndField), u"I.ID;I.NAME;P.LABEL;");

  TMorTable table(nullptr);
  table.SetConnection(&Connection);
  table.SetTableName(u"ITEMS");
  EXPECT_EQ(origins(table, foTableAndField), u"ITEMS.ID;ITEMS.NAME;");
  EXPECT_EQ(origins(table, foField), u"ID;NAME;");
  EXPECT_EQ(origins(table, foTableAliasAndField), u"ID;NAME;") << "the generated SELECT has no alias";
  table.Close();
  // The text is set after the table name. In the other order SetTableName would clear it.
  table.GetSQL()->SetText(join);
  EXPECT_EQ(origins(table, foTableAliasAndField), u"I.ID;I.NAME;P.LABEL;");
  // Without a table name the fields keep their bare names.
  table.Close();
  table.SetTableName(u"");
  // Removing the table name has emptied the SQL, so the join has to be set again.
  table.GetSQL()->SetText(join);
  EXPECT_EQ(origins(table, foTableAndField), u"ID;NAME;LABEL;");
}

// A provider hands over parameters named after columns, and the table turns them into conditions
// of its SELECT.
TEST_P(MorQueryTest, ProviderParametersSelectByQuotedColumns) {
  TMorTable table(nullptr);
  table.SetConnection(&Connection);
  table.SetTableName(u"ITEMS");
  TParams params(nullptr);
  // The parameter ID with the value 2 narrows the SELECT to one row of ITEMS.
  params.CreateParam(ftInteger, u"ID", ptInput)->SetAsInteger(2);
  table.PSSetParams(&params);
  table.Open();
  EXPECT_EQ(Rows(table), u"2:two;");
  table.Close();
  const String sql = table.GetSQL()->GetText();
  // A second call with the same number of parameters must not build the SQL again or add the
  // condition twice.
  table.PSSetParams(&params);
  EXPECT_EQ(table.GetSQL()->GetText(), sql) << "as many parameters: the SQL stays";

  // A provider name that is no plain identifier stays one, as column and as parameter.
  Run(u"CREATE TABLE PAIRS (\"key's id\" INTEGER, NAME VARCHAR(40))");
  Run(u"INSERT INTO PAIRS VALUES (1, 'a')");
  Run(u"INSERT INTO PAIRS VALUES (2, 'b')");
  TMorTable pairs(nullptr);
  pairs.SetConnection(&Connection);
  pairs.SetTableName(u"PAIRS");
  TParams quoted(nullptr);
  quoted.CreateParam(ftInteger, u"key's id", ptInput)->SetAsInteger(2);
  pairs.PSSetParams(&quoted);
  // The name holds an apostrophe and a blank, so it has to be quoted on both sides of the
  // comparison: once as the column and once as the parameter.
  EXPECT_NE(pairs.GetSQL()->GetText().find(u"\"key's id\" = :\"key's id\""), String::npos)
      << pairs.GetSQL()->GetText().ToUtf8();
  pairs.Open();
  // The parameter's value has to reach the quoted parameter as well; only the row with 2 may come
  // back.
  ASSERT_EQ(pairs.GetRecordCount(), 1);
  EXPECT_EQ(pairs.FieldByName(u"NAME")->GetAsString(), u"b");
}

// MasterFieldsNullable set after the link: the next open runs the statement GetFinalSQL shows,
// so a master whose link field is NULL shows the detail rows whose field is NULL.
TEST_P(MorQueryTest, MasterFieldsNullableSetAfterTheLinkReachesTheStatement) {
  Run(u"CREATE TABLE KINDS (ID INTEGER NOT NULL, KIND INTEGER)");
  Run(u"INSERT INTO KINDS VALUES (1, 7)");
  Run(u"INSERT INTO KINDS VALUES (2, NULL)");
  Run(u"CREATE TABLE PARTS (KIND INTEGER, NAME VARCHAR(10))");
  Run(u"INSERT INTO PARTS VALUES (7, 'seven')");
  Run(u"INSERT INTO PARTS VALUES (NULL, 'none')");
  TMorQuery master(nullptr), detail(nullptr);
  master.SetConnection(&Connection);
  master.GetSQL()->SetText(u"SELECT ID, KIND FROM KINDS ORDER BY ID");
  TDataSource source(nullptr);
  source.SetDataSet(&master);
  detail.SetConnection(&Connection);
  // KIND is renamed to ID because Rows reads fields of that name. The link below still uses the
  // column KIND.
  detail.GetSQL()->SetText(u"SELECT KIND AS ID, NAME FROM PARTS");
  detail.SetMasterSource(&source);
  detail.SetMasterFields(u"KIND");
  detail.SetDetailFields(u"KIND");
  master.Open();
  for (const bool openFirst : {true, false}) {
    SCOPED_TRACE(openFirst ? "set while open" : "set while closed");
    // Starts each pass with the option off. Without this the second pass would begin with the
    // value left by the first, and setting it would change nothing.
    detail.GetOptions()->SetMasterFieldsNullable(false);
    detail.Close();
    if (openFirst) detail.Open();
    // In the first pass the detail is open at this point and has to take up the new condition by
    // itself; in the second it is opened afterwards.
    detail.GetOptions()->SetMasterFieldsNullable(true);
    if (!openFirst) detail.Open();
    EXPECT_TRUE(detail.GetActive());
    master.First();
    // The master stands on row 1 with KIND 7, and moving it is enough to refill the detail.
    EXPECT_EQ(Rows(detail), u"7:seven;");
    master.Next();
    // The master's KIND is now null. A plain KIND = :KIND would match no row, so finding "none"
    // shows that the condition accepts null. The detail's own null reads as empty text before the
    // colon.
    EXPECT_EQ(Rows(detail), u":none;") << detail.GetFinalSQL().ToUtf8();
  }
  detail.Close();
  // The data source is declared last and destroyed first, so the detail lets go of it while it
  // still exists.
  detail.SetMasterSource(nullptr);
}

// One component serves both kinds of call: a SELECT from the procedure for Open, and EXECUTE
// PROCEDURE for ExecProc. The generated text is checked after each switch.
TEST_P(MorQueryTest, StoredProceduresSelectableAndExecutable) {
  // SUSPEND sends one row per turn of the loop, so N = 3 returns 1, 2 and 3. With a null N the
  // condition I <= N is not true and no row is returned.
  Run(u"CREATE PROCEDURE COUNT_TO (N INTEGER) RETURNS (I INTEGER) AS BEGIN I = 1; "
      u"WHILE (I <= N) DO BEGIN SUSPEND; I = I + 1; END END");
  // Has no SUSPEND and is meant to be executed. It reads the old name before the update, so
  // OLD_NAME returns the name that was replaced.
  Run(u"CREATE PROCEDURE RENAME_ITEM (ID INTEGER, NAME VARCHAR(40)) RETURNS (OLD_NAME VARCHAR(40)) AS "
      u"BEGIN SELECT NAME FROM ITEMS WHERE ID = :ID INTO :OLD_NAME; UPDATE ITEMS SET NAME = :NAME WHERE ID = :ID; END");
  TMorStoredProc proc(nullptr);
  proc.SetConnection(&Connection);
  proc.SetStoredProcName(u"COUNT_TO");
  EXPECT_EQ(proc.GetSQL()->GetCount(), 0) << "made on first use at run time";
  proc.Open();
  EXPECT_EQ(proc.GetSQL()->GetText(), u"SELECT * FROM COUNT_TO(:N)\n");
  EXPECT_TRUE(proc.GetEof()) << "N is null";
  proc.Close();
  proc.ParamByName(u"N")->SetAsInteger(3);
  proc.Open();
  String values;
  for (proc.First(); !proc.GetEof(); proc.Next()) values += proc.FieldByName(u"I")->GetAsString();
  EXPECT_EQ(values, u"123");
  // Without update statements edits are cancelled silently.
  proc.First();
  // EAbort is the exception that stops an action without a message. The dataset must stay in
  // browse state, and the refused Delete below must leave all three rows.
  EXPECT_THROW(proc.Edit(), EAbort);
  EXPECT_EQ(proc.GetState(), dsBrowse);
  EXPECT_THROW(proc.Delete(), EAbort);
  EXPECT_EQ(proc.GetRecordCount(), 3);
  proc.Close();

  // Executing makes the other form of the call, its parameters described again.
  proc.SetStoredProcName(u"RENAME_ITEM");
  // Prepare makes the executable form and describes its parameters, which is why ID and NAME can
  // be set by name afterwards.
  proc.Prepare();
  EXPECT_EQ(proc.GetSQL()->GetText(), u"EXECUTE PROCEDURE RENAME_ITEM(:ID, :NAME)\n");
  proc.ParamByName(u"ID")->SetAsInteger(1);
  proc.ParamByName(u"NAME")->SetAsString(u"uno");
  proc.ExecProc();
  EXPECT_EQ(proc.ParamByName(u"OLD_NAME")->GetAsString(), u"one");
  EXPECT_EQ(Rows(), u"1:uno;2:two;3:three;");
  proc.UnPrepare();

  proc.SetStoredProcName(u"COUNT_TO");
  EXPECT_EQ(proc.GetParamCount(), 0) << "the other procedure's parameters went with its call";
  // Builds the call ahead of Open so that N exists and can be given a value; the new name alone
  // left no parameters.
  proc.PrepareSQL(true);
  proc.ParamByName(u"N")->SetAsInteger(2);
  proc.Open();
  EXPECT_EQ(proc.GetSQL()->GetText(), u"SELECT * FROM COUNT_TO(:N)\n");
  proc.Close();
  proc.ExecProc();
  EXPECT_EQ(proc.GetSQL()->GetText(), u"EXECUTE PROCEDURE COUNT_TO(:N)\n") << "switched to the executable form";
  EXPECT_EQ(proc.ParamByName(u"I")->GetAsInteger(), 1);

  // Opening makes the selectable call, whatever form Prepare made before; the parameter's value
  // stays.
  proc.UnPrepare();
  // Going to another name and back drops the call and its parameters, so the Prepare below starts
  // from nothing.
  proc.SetStoredProcName(u"RENAME_ITEM");
  proc.SetStoredProcName(u"COUNT_TO");
  proc.Prepare();
  EXPECT_EQ(proc.GetSQL()->GetText(), u"EXECUTE PROCEDURE COUNT_TO(:N)\n");
  proc.ParamByName(u"N")->SetAsInteger(4);
  proc.Open();
  EXPECT_EQ(proc.GetSQL()->GetText(), u"SELECT * FROM COUNT_TO(:N)\n");
  // N was set on the executable form and still counts after the change to the SELECT, which
  // therefore returns four rows.
  EXPECT_EQ(proc.GetRecordCount(), 4);
  proc.Close();
}

// Runs every test of the fixture once per mode, with the mode's name in the test's name.
INSTANTIATE_TEST_SUITE_P(Modes, MorQueryTest, ::testing::Values(FbMode::Remote, FbMode::Embedded), fbModeName);

}  // namespace

namespace {

// A form that handles its datasets' events.
class TDataForm : public TFormRoot {
  PL_CLASS(TDataForm, TFormRoot)
  PL_PUBLISHED(TDataForm)
public:
  using TFormRoot::TFormRoot;
  // The handlers are empty because no event is fired on them. What counts is that their signatures
  // fit the events they are bound to and that they can be found by name.
  void QryBeforeOpen(TDataSet*) {}
  void QryUpdateRecord(TDataSet*, TUpdateKind, TUpdateAction&) {}
  void QryBeforeFetch(TCustomKyDataSet*, bool&) {}
  void QryAfterExecute(TObject*, bool) {}
  void TblUpdateError(TDataSet*, EDatabaseError&, TUpdateKind, TUpdateAction&) {}
  void ProcBeforeExecute(TObject*) {}
};

// A form file stores an event as the name of a method. These names are what gets written when
// saving and what is looked up again when loading.
void TDataForm::DeclarePublished(TPublishedOf<TDataForm>& p) {
  p.Method(u"QryBeforeOpen", &TDataForm::QryBeforeOpen);
  p.Method(u"QryUpdateRecord", &TDataForm::QryUpdateRecord);
  p.Method(u"QryBeforeFetch", &TDataForm::QryBeforeFetch);
  p.Method(u"QryAfterExecute", &TDataForm::QryAfterExecute);
  p.Method(u"TblUpdateError", &TDataForm::TblUpdateError);
  p.Method(u"ProcBeforeExecute", &TDataForm::ProcBeforeExecute);
}

// Keeps the order of the property list, so the comparisons below also fail when two properties
// change places.
std::vector<std::string> PublishedNames(const TMetaClass& meta) {
  std::vector<std::string> names;
  for (const TPropInfo* p : GetPropList(meta)) names.push_back(p->Name().ToUtf8());
  return names;
}

// The framework's dataset events, as each dataset lists them.
const std::vector<std::string> FrameworkEvents = {
    "BeforeOpen",   "AfterOpen",     "BeforeClose",  "AfterClose",  "BeforeInsert",   "AfterInsert",
    "BeforeEdit",   "AfterEdit",     "BeforePost",   "AfterPost",   "BeforeCancel",   "AfterCancel",
    "BeforeDelete", "AfterDelete",   "BeforeScroll", "AfterScroll", "BeforeRefresh",  "AfterRefresh",
    "OnCalcFields", "OnDeleteError", "OnEditError",  "OnFilterRecord", "OnNewRecord", "OnPostError"};

// Puts the shared events between a dataset's own leading names and those that follow them. The
// head is taken by value, so it can be extended in place.
std::vector<std::string> Joined(std::vector<std::string> head, const std::vector<std::string>& tail = {}) {
  head.insert(head.end(), FrameworkEvents.begin(), FrameworkEvents.end());
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

// Each dataset publishes its own list in its own order: the table no statement text,
// parameters or macros, the stored procedure no key or record-count settings.
TEST(MorQuery, EachDataSetPublishesItsListInOrder) {
  EXPECT_EQ(PublishedNames(TMorQuery::ClassInfo()),
            Joined({"Name", "Tag", "UpdatingTable", "KeyFields", "KeyGenerator", "GeneratorMode", "GeneratorStep",
                    "DMLRefresh", "SQLInsert", "SQLDelete", "SQLUpdate", "SQLRefresh", "SQLLock", "SQLRecCount",
                    "LocalUpdate", "DataTypeMap", "Encryption", "SmartFetch", "Connection", "ParamCheck",
                    "Transaction", "UpdateTransaction", "SQL", "MasterFields", "DetailFields", "MasterSource",
                    "Debug", "Macros", "Params", "FetchRows", "FetchAll", "ReadOnly", "UniDirectional",
                    "CachedUpdates", "AutoCommit", "FilterSQL", "LockMode", "RefreshOptions", "Options",
                    "LocalConstraints", "ObjectView", "BeforeExecute", "AfterExecute", "BeforeUpdateExecute",
                    "AfterUpdateExecute", "OnUpdateError", "OnUpdateRecord", "UpdateObject", "Active",
                    "AutoCalcFields", "Constraints", "FieldOptions", "Filtered", "Filter", "FilterOptions",
                    "IndexFieldNames"},
                   {"BeforeFetch", "AfterFetch", "CheckMode", "OnGetBlobData"}));
  EXPECT_EQ(PublishedNames(TMorTable::ClassInfo()),
            Joined({"Name", "Tag", "TableName", "OrderFields", "MasterFields", "DetailFields", "MasterSource",
                    "ReadOnly", "KeyFields", "KeyGenerator", "GeneratorMode", "GeneratorStep", "DMLRefresh",
                    "LocalUpdate", "DataTypeMap", "Encryption", "SmartFetch", "Connection", "Transaction",
                    "UpdateTransaction", "FilterSQL", "Debug", "FetchRows", "FetchAll", "UniDirectional",
                    "CachedUpdates", "AutoCommit", "LockMode", "RefreshOptions", "Options", "LocalConstraints",
                    "OnUpdateError", "OnUpdateRecord", "UpdateObject", "Active"},
                   {"CheckMode"}));
  EXPECT_EQ(PublishedNames(TMorStoredProc::ClassInfo()),
            Joined({"Name", "Tag", "StoredProcName", "SQLInsert", "SQLDelete", "SQLUpdate", "SQLRefresh", "SQLLock",
                    "SQLRecCount", "LocalUpdate", "DataTypeMap", "Encryption", "SmartFetch", "Connection",
                    "Transaction", "UpdateTransaction", "ParamCheck", "SQL", "Debug", "Params", "FetchRows",
                    "FetchAll", "ReadOnly", "UniDirectional", "CachedUpdates", "AutoCommit", "LockMode",
                    "RefreshOptions", "Options", "LocalConstraints", "BeforeExecute", "AfterExecute",
                    "BeforeUpdateExecute", "AfterUpdateExecute", "OnUpdateError", "OnUpdateRecord", "UpdateObject",
                    "Active"}));
  const TPropInfo* autoCalc = GetPropInfo(TMorQuery::ClassInfo(), u"AutoCalcFields");
  ASSERT_NE(autoCalc, nullptr);
  // The default is stored as a number, 1 for True. The form test below sets False, so that the
  // value differs from the default and shows up in the text.
  EXPECT_EQ(autoCalc->Default(), 1);
}

// A query's form keeps its statements, parameter values, macro values, update object, filter,
// index, field settings and event handlers; a table's and a stored procedure's keep theirs.
TEST(MorQuery, FormsKeepParametersMacrosAndTheUpdateObject) {
  // Loading a form creates its components from class names, so each class used in it has to be
  // registered first.
  RegisterClass(TMorConnection::ClassInfo());
  RegisterClass(TMorQuery::ClassInfo());
  RegisterClass(TMorTable::ClassInfo());
  RegisterClass(TMorStoredProc::ClassInfo());
  RegisterClass(TMorUpdateSQL::ClassInfo());
  // The registration is shared by the whole process. The guard undoes it even when an ASSERT
  // leaves the test early, and being declared before the forms it runs after they are destroyed.
  auto clear = Finally([] {
    UnRegisterClass(TMorConnection::ClassInfo());
    UnRegisterClass(TMorQuery::ClassInfo());
    UnRegisterClass(TMorTable::ClassInfo());
    UnRegisterClass(TMorStoredProc::ClassInfo());
    UnRegisterClass(TMorUpdateSQL::ClassInfo());
  });
  TDataForm form(nullptr);
  form.SetName(u"Form1");
  // The components get the form as their owner, which frees them; nothing here is deleted by hand.
  auto* connection = new TMorConnection(&form);
  connection->SetName(u"Conn");
  auto* update = new TMorUpdateSQL(&form);
  update->SetName(u"Upd");
  update->GetModifySQL()->SetText(u"UPDATE ITEMS SET NAME = :NAME WHERE ID = :OLD_ID");
  auto* query = new TMorQuery(&form);
  query->SetName(u"Qry");
  query->SetConnection(connection);
  // Setting the text creates the parameter LOW and the macro TAB. Both counts are asserted first,
  // because the values are then set by name.
  query->GetSQL()->SetText(u"SELECT * FROM &TAB WHERE ID >= :LOW");
  ASSERT_EQ(query->GetParamCount(), 1);
  ASSERT_EQ(query->GetMacroCount(), 1);
  query->ParamByName(u"LOW")->SetAsInteger(2);
  query->MacroByName(u"TAB")->SetValue(u"ITEMS");
  query->SetKeyGenerator(u"GEN_ITEMS");
  query->SetGeneratorMode(gmInsert);
  query->GetUpdateSQLIndex(stInsert)->SetText(u"INSERT INTO ITEMS (ID) VALUES (:ID)");
  query->SetUpdateObject(update);
  query->SetCachedUpdates(true);
  // The filter, index and other settings are only stored. No dataset is opened in this test, so it
  // needs no server.
  query->SetFilterText(u"NAME = 'two'");
  query->SetFiltered(true);
  query->SetFilterOptions(TFilterOptions{foCaseInsensitive});
  query->SetIndexFieldNames(u"NAME DESC");
  query->SetAutoCalcFields(false);
  query->SetObjectView(true);
  query->GetFieldOptions()->SetAutoCreateMode(acCombineAlways);
  TCheckConstraint* constraint = query->GetConstraints()->Add();
  constraint->SetCustomConstraint(u"ID > 0");
  constraint->SetErrorMessage(u"no key");
  query->SetBeforeOpen(TDataSetNotifyEvent::Bind(&form, &TDataForm::QryBeforeOpen));
  query->SetOnUpdateRecord(TUpdateRecordEvent::Bind(&form, &TDataForm::QryUpdateRecord));
  query->SetBeforeFetch(TBeforeFetchEvent::Bind(&form, &TDataForm::QryBeforeFetch));
  query->SetAfterExecute(TAfterExecuteEvent::Bind(&form, &TDataForm::QryAfterExecute));
  auto* table = new TMorTable(&form);
  table->SetName(u"Tbl");
  table->SetTableName(u"\"it's\"");
  table->SetOrderFields(u"ID");
  table->SetOnUpdateError(TUpdateErrorEvent::Bind(&form, &TDataForm::TblUpdateError));
  auto* proc = new TMorStoredProc(&form);
  proc->SetName(u"Proc");
  proc->SetStoredProcName(u"COUNT_TO");
  proc->SetBeforeExecute(TNotifyEvent::Bind(&form, &TDataForm::ProcBeforeExecute));

  const std::string text = SaveForm(&form);
  // Looks for single lines of the form text instead of comparing all of it. An apostrophe inside a
  // string is written as #39, so the table name "it's" appears as '"it'#39's"'.
  for (const char* expected : {"ParamData = <", "MacroData = <", "KeyGenerator = 'GEN_ITEMS'",
                               "GeneratorMode = gmInsert", "SQLInsert.Strings", "UpdateObject = Upd",
                               "CachedUpdates = True", "TableName = '\"it'#39's\"'", "OrderFields = 'ID'",
                               "StoredProcName = 'COUNT_TO'", "Filtered = True", "Filter = 'NAME = '#39'two'#39",
                               "FilterOptions = [foCaseInsensitive]", "IndexFieldNames = 'NAME DESC'",
                               "AutoCalcFields = False", "ObjectView = True", "FieldOptions.AutoCreateMode = acCombineAlways",
                               "CustomConstraint = 'ID > 0'", "BeforeOpen = QryBeforeOpen",
                               "OnUpdateRecord = QryUpdateRecord", "BeforeFetch = QryBeforeFetch",
                               "AfterExecute = QryAfterExecute", "OnUpdateError = TblUpdateError",
                               "BeforeExecute = ProcBeforeExecute"})
    EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
  // The values are saved under ParamData and MacroData, and must not appear a second time under
  // the published names. The blank in front limits the search to the whole property name.
  EXPECT_EQ(text.find(" Params ="), std::string::npos) << text;
  EXPECT_EQ(text.find(" Macros ="), std::string::npos) << text;

  TDataForm copy(nullptr);
  LoadForm(text, &copy);
  // The cast gives null both when the component is missing and when it has another class; the
  // asserts below catch either case.
  auto* q = dynamic_cast<TMorQuery*>(copy.FindComponent(u"Qry"));
  auto* t = dynamic_cast<TMorTable*>(copy.FindComponent(u"Tbl"));
  auto* s = dynamic_cast<TMorStoredProc*>(copy.FindComponent(u"Proc"));
  ASSERT_NE(q, nullptr);
  ASSERT_NE(t, nullptr);
  ASSERT_NE(s, nullptr);
  // References are saved as names and must lead to the components of the copy, not to those of the
  // first form.
  EXPECT_EQ(q->GetConnection(), copy.FindComponent(u"Conn"));
  EXPECT_EQ(q->ParamByName(u"LOW")->GetAsInteger(), 2);
  EXPECT_EQ(q->MacroByName(u"TAB")->GetValue(), u"ITEMS");
  // The macro is replaced by its loaded value in the final text, while the parameter keeps its
  // place.
  EXPECT_EQ(q->GetFinalSQL(), u"SELECT * FROM ITEMS WHERE ID >= :LOW");
  EXPECT_EQ(q->GetKeyGenerator(), u"GEN_ITEMS");
  EXPECT_EQ(q->GetGeneratorMode(), gmInsert);
  // The text of a string list ends each line with a line break, hence the one that was not in the
  // text set above.
  EXPECT_EQ(q->GetUpdateSQLIndex(stInsert)->GetText(), u"INSERT INTO ITEMS (ID) VALUES (:ID)\n");
  EXPECT_EQ(q->GetUpdateObject(), copy.FindComponent(u"Upd"));
  EXPECT_TRUE(q->GetCachedUpdates());
  EXPECT_EQ(t->GetTableName(), u"\"it's\"");
  EXPECT_EQ(t->GetOrderFields(), u"ID");
  EXPECT_EQ(s->GetStoredProcName(), u"COUNT_TO");
  EXPECT_TRUE(q->GetFiltered());
  EXPECT_EQ(q->GetFilter(), u"NAME = 'two'");
  EXPECT_EQ(q->GetFilterOptions(), TFilterOptions{foCaseInsensitive});
  EXPECT_EQ(q->GetIndexFieldNames(), u"NAME DESC");
  EXPECT_FALSE(q->GetAutoCalcFields());
  EXPECT_TRUE(q->GetObjectView());
  EXPECT_EQ(q->GetFieldOptions()->GetAutoCreateMode(), acCombineAlways);
  ASSERT_EQ(q->GetConstraints()->GetCount(), 1);
  EXPECT_EQ(q->GetConstraints()->GetItems(0)->GetCustomConstraint(), u"ID > 0");
  EXPECT_EQ(q->GetConstraints()->GetItems(0)->GetErrorMessage(), u"no key");
  // Shows that each handler name from the text was found again on the copy and bound to its event.
  EXPECT_TRUE(q->GetBeforeOpen());
  EXPECT_TRUE(q->GetOnUpdateRecord());
  EXPECT_TRUE(q->GetBeforeFetch());
  EXPECT_TRUE(q->GetAfterExecute());
  EXPECT_TRUE(t->GetOnUpdateError());
  EXPECT_TRUE(s->GetBeforeExecute());
  // Compares the whole text, so it also covers properties that have no check of their own above.
  EXPECT_EQ(SaveForm(&copy), text) << "a second round gives the same form";
}

}  // namespace
