// The engine loader: columns, row bookkeeping and its messages, column discovery, and the
// simple loader's one prepared INSERT per row against the scripted engine.
#include <gtest/gtest.h>

#include <vector>

#include "EngineTestSupport.h"
#include "NxLoader.h"
#include "ScriptedEngine.h"

namespace {

// A scripted command that logs its preparation and, with each execution, its parameter values.
class TRecordingCommand : public TScriptedCommand {
  PL_CLASS(TRecordingCommand, TScriptedCommand)
public:
  void Prepare() override {
    // Logged ahead of the inherited call, so the entry is there even if preparing fails.
    Server()->Log.push_back(u"prepare " + GetSQL());
    TScriptedCommand::Prepare();
  }
  void Execute() override {
    String values;
    // Joins the values in parameter order, which is the order of the question marks in the
    // statement.
    for (Integer i = 0; i < GetParams()->GetCount(); ++i) {
      TParamDesc* param = GetParams()->GetItem(i);
      if (i > 0) values += u",";
      // Null is tested first, so a parameter without a value is never asked for its text.
      if (param->GetNull()) {
        values += u"null";
      } else if (param->IsObjectValue()) {
        values += u"blob";
      } else {
        values += param->GetValue().AsString();
      }
    }
    // The inherited Execute adds its own "execute" entry, so each row shows up as a values line
    // followed by an execute line. The expected logs below rely on this order.
    Server()->Log.push_back(u"values " + values);
    TScriptedCommand::Execute();
  }
};

class TTestLoader : public TNxSimpleLoader {
  PL_CLASS(TTestLoader, TNxSimpleLoader)
public:
  // Puts the recording command in place of the loader's usual one, so everything the loader
  // prepares and executes lands in the server's log.
  void CreateCommand() override { FCommand = new TRecordingCommand; }
};

void AddColumn(TNxLoader& loader, const String& name, Word dataType, Integer size = 0) {
  auto* column = new TNxLoaderColumn;
  column->SetName(name);
  column->SetDataType(dataType);
  column->SetSize(size);
  // The collection takes the column over; nothing here deletes it.
  loader.GetColumns()->Add(column);
}

class NxLoader : public ::testing::Test {
protected:
  void SetUp() override {
    // Connecting comes before the log is cleared, so entries made by the connection itself do not
    // end up in the expected logs.
    Conn.SetConnected(true);
    Server.Log.clear();
    Loader.SetConnection(&Conn);
    Loader.SetTransaction(&Transaction);
    Loader.SetTableName(u"T");
    AddColumn(Loader, u"A", dtInt32);
    AddColumn(Loader, u"B", dtString, 10);
  }

  // The order of these members matters. The connection is given the server's address, and the
  // loader points to the connection and transaction; members are destroyed in reverse, so the
  // loader goes first and the server last.
  TScriptedServer Server;
  TScriptedConnection Conn{&Server};
  TScriptedTransaction Transaction;
  TTestLoader Loader;
};

// Row numbers: the current row may be revisited and the next one started, nothing else.
TEST(NxLoaderRows, BookkeepingAndMessages) {
  // The plain loader has no connection here: counting rows needs only a table name and columns.
  TNxLoader loader;
  AddColumn(loader, u"A", dtInt32);
  AddColumn(loader, u"B", dtInt32);
  // GetLastRow counts from 0 and is -1 before the first row, while PutColumnData numbers rows from
  // 1. Putting row 1 thus makes the last row 0.
  EXPECT_EQ(loader.GetLastRow(), -1);
  EXPECT_EQ(MessageOf([&] { loader.Prepare(); }), u"TableName must be defined");
  // A name of blanks only counts as missing.
  loader.SetTableName(u"   ");
  EXPECT_EQ(MessageOf([&] { loader.Prepare(10); }), u"TableName must be defined");
  loader.SetTableName(u"T");
  loader.Prepare(10);

  struct TStep {
    Integer Col, Row;
    String Message;  // empty: accepted
    Integer LastRow;
  };
  // The steps build on each other, so their order matters. Row 2 is refused at first because row 1
  // has not begun, and a refused step leaves the last row as it was. Once row 2 is open, row 1 is
  // closed for good. The last step shows that a new row may begin with any column, not just the
  // first.
  const std::vector<TStep> steps = {
      {0, 0, u"Invalid row number", -1},  {0, 2, u"Invalid row number", -1},
      {2, 1, u"Invalid column number", -1}, {-1, 1, u"Invalid column number", -1},
      {0, 1, u"", 0},                     {1, 1, u"", 0},
      {0, 3, u"Invalid row number", 0},   {0, 2, u"", 1},
      {0, 1, u"Invalid row number", 1},   {1, 2, u"", 1},
      {1, 3, u"", 2},
  };
  for (std::size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(i);
    const TStep& s = steps[i];
    const String message = MessageOf([&] { loader.PutColumnData(s.Col, s.Row, 1); });
    EXPECT_EQ(message, s.Message.empty() ? String(u"no exception") : s.Message);
    EXPECT_EQ(loader.GetLastRow(), s.LastRow);
  }
  // Drops the row just begun, row 3, so the last row goes from 2 back to 1.
  loader.DiscardRow();
  EXPECT_EQ(loader.GetLastRow(), 1);
  EXPECT_EQ(loader.GetLoadedRows(), 0);
  loader.Reset();
  EXPECT_EQ(loader.GetLastRow(), -1);
}

TEST(NxLoaderRows, ColumnsByName) {
  TNxLoader loader;
  AddColumn(loader, u"Alpha", dtInt32);
  AddColumn(loader, u"BETA", dtInt32);
  TNxLoaderColumns* columns = loader.GetColumns();
  EXPECT_EQ(columns->GetColumnIndexByName(u"beta"), 1);
  EXPECT_EQ(columns->GetColumnIndexByName(u"ALPHA"), 0);
  // A missing name is reported in three ways: the index is -1, Find gives null and Get raises an
  // exception. Callers should pick the one whose failure they handle.
  EXPECT_EQ(columns->GetColumnIndexByName(u"Gamma"), -1);
  EXPECT_EQ(columns->FindColumnByName(u"gamma"), nullptr);
  EXPECT_EQ(columns->GetColumnByName(u"alpha"), columns->GetColumn(0));
  EXPECT_EQ(MessageOf([&] { columns->GetColumnByName(u"Gamma"); }), u"Invalid column name");
  // A column described by hand has no position in the table until CheckColumnsInfo looks it up.
  EXPECT_EQ(columns->GetColumn(0)->GetActualFieldNo(), -1);
}

TEST(NxLoaderRows, PropertyTable) {
  TNxLoader loader;
  CheckPropTable(loader, {{piQuoteNames, paBoth, true, true}, {piUseBlankValues, paBoth, false, false}});
  CheckUnknownIds([&](Integer id, Variant& v) { return loader.GetProp(id, v); },
                  [&](Integer id, const Variant& v) { return loader.SetProp(id, v); },
                  {piAutoCommit, piFetchAll, 1001});
}

TEST_F(NxLoader, OnePreparedInsertPerRow) {
  // Putting is refused until Prepare has run. Despite the wording of the message, Prepare alone is
  // enough here, without an event.
  EXPECT_EQ(MessageOf([&] { Loader.PutColumnData(0, 1, 1); }),
            u"The PutColumnData method must be called from the OnPutData event only");
  Loader.Prepare();
  Loader.PutColumnData(0, 1, 1);
  Loader.PutColumnData(1, 1, u"a");
  // The first value of a new row is what sends the row before it. The last row has no successor,
  // so it needs DoLoad.
  Loader.PutColumnData(0, 2, 2);
  EXPECT_EQ(Loader.GetLoadedRows(), 1) << "starting row 2 sent row 1";
  Loader.PutColumnData(1, 2, u"b");
  // Column B of row 3 is never put. Blank values are on by default, so the row is sent with a null
  // there and not with the "b" of row 2.
  Loader.PutColumnData(0, 3, 3);
  Loader.DoLoad();
  // The second call finds no row waiting and must send nothing, or row 3 would be inserted twice.
  Loader.DoLoad();
  EXPECT_EQ(Loader.GetLoadedRows(), 3);
  // One prepare serves three executions; only the parameter values change between them.
  EXPECT_EQ(Server.Log, (std::vector<String>{u"prepare INSERT INTO T(A,B) VALUES (?,?)", u"values 1,a",
                                             u"execute INSERT INTO T(A,B) VALUES (?,?)", u"values 2,b",
                                             u"execute INSERT INTO T(A,B) VALUES (?,?)", u"values 3,null",
                                             u"execute INSERT INTO T(A,B) VALUES (?,?)"}));
  EXPECT_EQ(Loader.GetCommand()->GetTransaction(), &Transaction) << "the rows go into the loader's transaction";
  // The parameter takes its type and size from the loader's column, as they were set in AddColumn.
  TParamDesc* param = Loader.GetCommand()->GetParams()->GetItem(1);
  EXPECT_EQ(param->GetParamType(), pdInput);
  EXPECT_EQ(param->GetDataType(), dtString);
  EXPECT_EQ(param->GetSize(), 10);
  // Finishing removes the parameters and the prepared state, but the command object stays and can
  // still be asked.
  Loader.Finish();
  EXPECT_EQ(Loader.GetCommand()->GetParams()->GetCount(), 0);
  EXPECT_FALSE(Loader.GetCommand()->GetPrepared());
}

TEST_F(NxLoader, BlankValuesOffRepeatsThePreviousValue) {
  // With blank values off, a column that is not put keeps what its parameter held for the previous
  // row, so row 2 goes out as 2,a.
  Loader.SetProp(piUseBlankValues, false);
  // The column names are now quoted, while the plain table name T stays as it is.
  Loader.SetProp(piQuoteNames, true);
  Loader.Prepare();
  Loader.PutColumnData(0, 1, 1);
  Loader.PutColumnData(1, 1, u"a");
  Loader.PutColumnData(0, 2, 2);
  Loader.DoLoad();
  EXPECT_EQ(Server.Log, (std::vector<String>{u"prepare INSERT INTO T(\"A\",\"B\") VALUES (?,?)", u"values 1,a",
                                             u"execute INSERT INTO T(\"A\",\"B\") VALUES (?,?)", u"values 2,a",
                                             u"execute INSERT INTO T(\"A\",\"B\") VALUES (?,?)"}));
}

// A refused put sends nothing and changes nothing: the row is sent once, when the next row
// really begins.
TEST_F(NxLoader, ARefusedPutSendsNothing) {
  for (const bool blank : {true, false}) {
    SCOPED_TRACE(blank ? "blank values on" : "blank values off");
    Server.Log.clear();
    Loader.SetProp(piUseBlankValues, blank);
    Loader.Prepare();
    Loader.PutColumnData(0, 1, 1);
    Loader.PutColumnData(1, 1, u"a");
    // Row 3 would skip row 2. The check has to come before row 1 is sent, or the count of loaded
    // rows below would already be 1.
    EXPECT_EQ(MessageOf([&] { Loader.PutColumnData(0, 3, 3); }), u"Invalid row number");
    // The row number is valid here and would begin row 2, so the column must be checked before the
    // change of row takes effect.
    EXPECT_EQ(MessageOf([&] { Loader.PutColumnData(5, 2, 3); }), u"Invalid column number");
    EXPECT_EQ(Loader.GetLoadedRows(), 0);
    Loader.PutColumnData(0, 2, 2);
    Loader.PutColumnData(1, 2, u"b");
    Loader.DoLoad();
    EXPECT_EQ(Server.Log, (std::vector<String>{u"prepare INSERT INTO T(A,B) VALUES (?,?)", u"values 1,a",
                                               u"execute INSERT INTO T(A,B) VALUES (?,?)", u"values 2,b",
                                               u"execute INSERT INTO T(A,B) VALUES (?,?)"}));
    // Ends this load so that the second pass can prepare again and start from row 1.
    Loader.Finish();
  }
}

// The table name is written as one identifier in both statements, whatever it holds.
TEST_F(NxLoader, TableNameStaysOneIdentifier) {
  struct TCase {
    String TableName;
    String Written;
  };
  // The name is trimmed and taken apart at the dot, and a part is quoted only if it needs it, so
  // S.T stays bare. A quote inside a part is doubled: My"Table becomes "My""Table".
  const std::vector<TCase> cases = {
      {u"My\"Table", u"\"My\"\"Table\""},
      {u"T; DELETE FROM U", u"\"T; DELETE FROM U\""},
      {u" S.T ", u"S.T"},
      {u"S.\"T\") VALUES (1); --", u"S.\"\"\"T\"\") VALUES (1); --\""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.TableName.ToUtf8());
    Server.Log.clear();
    // The answer is found by the exact text of the statement, so the columns arrive only if the
    // name was written as expected.
    Server.Answer(u"SELECT * FROM " + c.Written, {{{u"A", dtInt32}, {u"B", dtString, 10}}, {}});
    Loader.SetTableName(c.TableName);
    Loader.CreateColumns();
    // The two columns added in SetUp are replaced, not joined by the new ones, or the count would
    // be 4.
    EXPECT_EQ(Loader.GetColumns()->GetCount(), 2);
    Loader.Prepare();
    Loader.PutColumnData(0, 1, 1);
    Loader.DoLoad();
    EXPECT_EQ(Server.Log, (std::vector<String>{u"execute SELECT * FROM " + c.Written,
                                               u"prepare INSERT INTO " + c.Written + u"(A,B) VALUES (?,?)",
                                               u"values 1,null", u"execute INSERT INTO " + c.Written +
                                                                     u"(A,B) VALUES (?,?)"}));
  }
}

TEST_F(NxLoader, ColumnsFromTheTable) {
  // The first number after a type is its precision or its length, depending on the type: 18 is the
  // precision of PRICE, 40 the size of NAME. The final true marks CALC as read-only.
  Server.Answer(u"SELECT * FROM T", {{{u"ID", dtInt32, 9},
                                      {u"PRICE", dtBCD, 18, 4},
                                      {u"NAME", dtString, 40},
                                      {u"CALC", dtFloat, 0, 0, 0, true},
                                      {u"WHEN", dtExtended}},
                                     {}});
  Loader.CreateColumns();
  struct TExpected {
    String Name;
    Integer ActualFieldNo;
    Word DataType;
    Integer Precision, Scale, Size, DataSize;
  };
  // The field number is the position in the table, not in this list. WHEN is the fourth column
  // here but keeps number 4, because the skipped CALC still takes up number 3.
  const std::vector<TExpected> expected = {
      {u"ID", 0, dtInt32, 9, 0, 0, 0},
      {u"PRICE", 1, dtBCD, 18, 4, 0, 0},
      {u"NAME", 2, dtString, 0, 0, 40, 43},
      {u"WHEN", 4, dtExtended, 0, 0, 0, 16},
  };
  ASSERT_EQ(Loader.GetColumns()->GetCount(), Integer(expected.size())) << "the read-only CALC is skipped";
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    TNxLoaderColumn* c = Loader.GetColumns()->GetColumn(Integer(i));
    EXPECT_EQ(c->GetName(), expected[i].Name);
    EXPECT_EQ(c->GetActualFieldNo(), expected[i].ActualFieldNo);
    EXPECT_EQ(c->GetDataType(), expected[i].DataType);
    EXPECT_EQ(c->GetPrecision(), expected[i].Precision);
    EXPECT_EQ(c->GetScale(), expected[i].Scale);
    EXPECT_EQ(c->GetSize(), expected[i].Size);
    EXPECT_EQ(c->GetDataSize(), expected[i].DataSize);
  }
  Loader.SetSkipReadOnlyFieldDescs(false);
  Loader.CreateColumns();
  // With skipping off, CALC returns to its place at index 3, ahead of WHEN.
  EXPECT_EQ(Loader.GetColumns()->GetColumn(3)->GetName(), u"CALC");

  // Columns the application described take the table's positions by name.
  Loader.GetColumns()->Clear();
  AddColumn(Loader, u"name", dtString, 40);
  AddColumn(Loader, u"MISSING", dtInt32);
  // Only positions are looked up; the columns stay as described. The lower-case name finds NAME at
  // 2, and a column the table lacks gets -1 without an exception.
  Loader.CheckColumnsInfo();
  EXPECT_EQ(Loader.GetColumns()->GetColumn(0)->GetActualFieldNo(), 2);
  EXPECT_EQ(Loader.GetColumns()->GetColumn(1)->GetActualFieldNo(), -1);

  Loader.SetTableName(u" ");
  EXPECT_EQ(MessageOf([&] { Loader.CreateColumns(); }), u"TableName must be defined");
  EXPECT_EQ(MessageOf([&] { Loader.CheckColumnsInfo(); }), u"TableName must be defined");
  // This loader has a table name but no connection, so the other message is the one that appears.
  TTestLoader unbound;
  unbound.SetTableName(u"T");
  EXPECT_EQ(MessageOf([&] { unbound.CreateColumns(); }), u"Connection is not defined");
}

// A failed INSERT leaves its row pending; the next load sends it again.
TEST_F(NxLoader, FailedRowStaysPending) {
  Loader.Prepare();
  Loader.PutColumnData(0, 1, 1);
  // The failure applies to one execution; the DoLoad below sends the same statement and succeeds.
  Server.FailExecute(u"INSERT INTO T(A,B) VALUES (?,?)", {u"violation"});
  // The put for row 2 fails because it first has to send row 1. Row 2 has not begun, so the last
  // row is still 0, and its value must be put again after the retry.
  EXPECT_EQ(MessageOf([&] { Loader.PutColumnData(0, 2, 2); }), u"violation");
  EXPECT_EQ(Loader.GetLoadedRows(), 0);
  EXPECT_EQ(Loader.GetLastRow(), 0);
  Loader.DoLoad();
  EXPECT_EQ(Loader.GetLoadedRows(), 1);
  Loader.PutColumnData(0, 2, 2);
  EXPECT_EQ(MessageOf([&] { Loader.PutColumnData(0, 1, 1); }), u"Invalid row number");
}

// The loader holds one reference of each object put for a row until that row is sent, and
// releases exactly those: a blob that stays in its parameter for the next row, or is put twice,
// keeps its count right.
TEST_F(NxLoader, ObjectReferencesStayBalanced) {
  Loader.GetColumns()->Clear();
  AddColumn(Loader, u"A", dtBlob);
  AddColumn(Loader, u"B", dtBlob);
  // Blank values are off so that the blob of column A stays in its parameter for row 2, which is
  // the case the counts below depend on.
  Loader.SetProp(piUseBlankValues, false);
  Loader.Prepare();
  auto* first = new TBlob;
  auto* second = new TBlob;
  Loader.PutColumnData(0, 1, first->ToVariant());
  Loader.PutColumnData(0, 1, first->ToVariant());
  EXPECT_EQ(first->GetRefCount(), 4) << "ours, the parameter's and one per put";
  // Beginning row 2 sends row 1 and releases both references taken for the two puts, so the count
  // of first falls from 4 to 2. The new blob has 3: the test's, the parameter's and one for its
  // put.
  Loader.PutColumnData(1, 2, second->ToVariant());
  EXPECT_EQ(first->GetRefCount(), 2) << "row 1 sent: the loader's references are gone";
  EXPECT_EQ(second->GetRefCount(), 3);
  // Only second was put for row 2, so only its count falls. Releasing whatever the parameters hold
  // would take one too many from first.
  Loader.DoLoad();
  EXPECT_EQ(first->GetRefCount(), 2) << "still in its parameter for row 2, not released again";
  EXPECT_EQ(second->GetRefCount(), 2);
  // Removing the parameters releases the last references that are not the test's own.
  Loader.Finish();
  EXPECT_EQ(first->GetRefCount(), 1);
  EXPECT_EQ(second->GetRefCount(), 1);
  first->Release();
  second->Release();
}

}  // namespace
