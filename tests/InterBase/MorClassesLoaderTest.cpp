// The edition's bulk loader against the server: rows gathered into batches sent as array
// executions (or one execution per row), the generated INSERT and UPDATE OR INSERT texts, the
// rows-per-batch setting, NULLs for the columns a row leaves out, BLOB columns from text, bytes
// and blobs, zoned columns (Firebird 4), and the failures.
#include <gtest/gtest.h>

#include <vector>

#include "ExceptionMessage.h"
#include "GDSCommandFixture.h"
#include "KyConsts.h"
#include "MorProps.h"
#include "PlFields.h"
#include "PlDateUtils.h"
#include "PlNumText.h"

namespace {

// The rows of each execution of a batch command.
std::vector<Integer> BlockRuns;

// Records how many rows each batch execution carries, then lets the base class bind as usual. The
// tests compare the list with the batches they expect, for example 50, 50 and 20 for 120 rows.
class CountingCommand : public TGDSCommand {
  PL_CLASS(CountingCommand, TGDSCommand)
protected:
  // Read once per binding, that is once per execution.
  TParamBindContext ReadParamBindContext() override {
    // Other commands add nothing, so an empty list after a load shows that the rows went one by
    // one.
    if (IsBatchCommand()) BlockRuns.push_back(GetNextBatchIters());
    return TGDSCommand::ReadParamBindContext();
  }
};

// The connection below hands this out by reference, so it lives at namespace scope and outlasts
// the connections of the tests.
const TNxCommandClassOf<CountingCommand, TGDSCommandClass> CountingCommandClass;

// Its batch commands count their executions.
class CountingConnection : public TGDSConnection {
public:
  // The loader's command is made through this class, which is how the counting reaches a load
  // without any change to the loader.
  const TNxCommandClass& GetCommandClass() override { return CountingCommandClass; }
};

// Gives each test an attached connection, a fresh table T, a running transaction and a loader
// bound to all three. The tests add columns, call Prepare, put values by column index and row
// number, and end with DoLoad.
class LoaderTest : public GDSCommandFixtureOf<CountingConnection> {
protected:
  void SetUp() override {
    GDSCommandFixtureOf::SetUp();
    // Returning from the base set-up does not stop this one, so a skipped or failed test must
    // leave here before it touches the connection.
    if (IsSkipped() || HasFatalFailure()) return;
    Transaction.ExecuteImmediate(
        u"CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(20), NOTE BLOB SUB_TYPE TEXT, DATA BLOB)");
    // The server lets a new table be used only after its creation is committed, so the load runs
    // in a second transaction.
    Transaction.Commit();
    Transaction.StartTransaction();
    Loader.SetConnection(&Connection);
    Loader.SetTransaction(&Transaction);
    // Given in lower case on purpose: the generated statements name it T.
    Loader.SetTableName(u"t");
    // The list is shared by all tests in the process, so the previous test's executions have to
    // go.
    BlockRuns.clear();
  }
  void TearDown() override {
    // Comes before the base tear-down so that the loader lets go of its command while the
    // connection is still there. It also runs after a skipped set-up, when nothing was prepared.
    Loader.Finish();
    GDSCommandFixtureOf::TearDown();
  }
  // The order given here fixes the column index that PutColumnData takes. A second call appends to
  // the columns already there.
  void Columns(std::initializer_list<const char16_t*> names) {
    for (const char16_t* name : names) {
      auto* column = new TGDSLoaderColumn;
      column->SetName(name);
      Loader.GetColumns()->Add(column);
    }
  }
  // Each row an ID and a NAME "n<id>".
  void PutRows(Integer first, Integer last) {
    // The row number doubles as the ID and has to go on from the last row put, because the loader
    // refuses a gap.
    for (Integer row = first; row <= last; ++row) {
      Loader.PutColumnData(0, row, row);
      Loader.PutColumnData(1, row, u"n" + IntToStr(row));
    }
  }
  // One text column per row of T, in ID order.
  std::vector<String> Texts(const String& expression) {
    std::vector<String> texts;
    // NULL becomes the text <null>, which keeps it apart from an empty string in the comparisons.
    for (const auto& row : SelectRows(&Connection, &Transaction, u"SELECT " + expression + u" FROM T ORDER BY ID", {}))
      texts.push_back(VarIsNull(row.at(0)) ? String(u"<null>") : row.at(0).AsString());
    return texts;
  }
  // Counts inside the loading transaction, so rows sent but not yet committed are included.
  Integer Count() { return SelectRows(&Connection, &Transaction, u"SELECT COUNT(*) FROM T", {}).at(0).at(0).AsInteger(); }

  TGDSLoader Loader;
};

TEST_P(LoaderTest, BatchesOfFiftyWhileTheRowsAreGivenAndTheRestAtDoLoad) {
  Columns({u"ID", u"NAME"});
  Loader.Prepare();
  EXPECT_EQ(Loader.GetCommand()->GetUserSQL(), u"INSERT INTO T(ID,NAME) VALUES (:P0,:P1)");
  EXPECT_EQ(Loader.GetGeneratedRows(), 50);
  PutRows(1, 50);
  EXPECT_TRUE(BlockRuns.empty()) << "a batch goes when the row after it begins";
  PutRows(51, 51);
  EXPECT_EQ(Loader.GetLoadedRows(), 50);
  PutRows(52, 101);
  EXPECT_EQ(Loader.GetLoadedRows(), 100);
  PutRows(102, 120);
  Loader.DoLoad();
  // Row 51 sends rows 1 to 50, row 101 sends 51 to 100, and DoLoad sends the 20 that remain.
  EXPECT_EQ(BlockRuns, (std::vector<Integer>{50, 50, 20}));
  EXPECT_EQ(Loader.GetLoadedRows(), 120);
  Loader.DoLoad();
  EXPECT_EQ(BlockRuns.size(), 3u) << "nothing is pending";
  EXPECT_EQ(Count(), 120);
  EXPECT_EQ(SelectRows(&Connection, &Transaction, u"SELECT NAME FROM T WHERE ID = 77", {}).at(0).at(0).AsString(), u"n77");
}

TEST_P(LoaderTest, RowsPerBatchSetting) {
  Columns({u"ID", u"NAME"});
  Variant value;
  // A small record count lowers the setting, and it stays lowered.
  Loader.Prepare(10);
  EXPECT_EQ(Loader.GetGeneratedRows(), 10);
  Loader.GetProp(piRowsPerBatch, value);
  EXPECT_EQ(value.AsInteger(), 10);
  // The setting is already 10, and a count of 30 can lower it but not raise it.
  Loader.Prepare(30);
  EXPECT_EQ(Loader.GetGeneratedRows(), 10);
  // No count, or an unknown one, says nothing about the batch.
  Loader.SetProp(piRowsPerBatch, 50);
  for (const Integer count : {0, -1}) {
    Loader.Prepare(count);
    EXPECT_EQ(Loader.GetGeneratedRows(), 50) << count;
  }
  // A setting below one row still loads row by row.
  Loader.SetProp(piRowsPerBatch, 0);
  Loader.Prepare();
  // One row is the smallest batch, so a setting of 0 is raised to 1.
  EXPECT_EQ(Loader.GetGeneratedRows(), 1);
  PutRows(1, 3);
  Loader.DoLoad();
  EXPECT_EQ(Count(), 3);
}

TEST_P(LoaderTest, RowByRowSendsEachRowWhenTheNextBegins) {
  Columns({u"ID", u"NAME", u"NOTE"});
  Loader.SetProp(piRowsPerBatch, 1);
  Loader.Prepare();
  // A single value per parameter means that the command is not set up for array execution.
  EXPECT_EQ(Loader.GetCommand()->GetParams()->GetItem(0)->GetArraySize(), 1);
  Loader.PutColumnData(0, 1, 1);
  Loader.PutColumnData(2, 1, u"first note");
  // The first value of row 2 marks row 1 as complete and sends it, although its NAME was not
  // given.
  Loader.PutColumnData(0, 2, 2);
  EXPECT_EQ(Loader.GetLoadedRows(), 1);
  Loader.PutColumnData(1, 2, u"second");
  Loader.PutColumnData(0, 3, 3);
  Loader.PutColumnData(2, 3, u"third note");
  Loader.DoLoad();
  EXPECT_TRUE(BlockRuns.empty()) << "no batch command runs";
  EXPECT_EQ(Texts(u"NAME"), (std::vector<String>{u"<null>", u"second", u"<null>"}));
  EXPECT_EQ(Texts(u"CAST(NOTE AS VARCHAR(20))"), (std::vector<String>{u"first note", u"<null>", u"third note"}));
}

TEST_P(LoaderTest, UpdateOrInsertReplacesRowsByTheirKey) {
  Columns({u"ID", u"NAME"});
  Loader.Prepare();
  PutRows(1, 3);
  Loader.DoLoad();
  Loader.SetProp(piInsertMode, Integer(imUpdateOrInsert));
  // The statement text is generated by Prepare, so the new insert mode needs another call.
  Loader.Prepare();
  EXPECT_EQ(Loader.GetInsertHeader(), u"UPDATE OR INSERT INTO T(ID,NAME) VALUES (");
  // Row numbers start at 1 again after Prepare, but the IDs are 2 to 4. Rows 2 and 3 are replaced,
  // 4 is new, and 1 keeps its name "n1".
  for (Integer row = 1; row <= 3; ++row) {
    Loader.PutColumnData(0, row, row + 1);
    Loader.PutColumnData(1, row, u"u" + IntToStr(row + 1));
  }
  Loader.DoLoad();
  EXPECT_EQ(Texts(u"NAME"), (std::vector<String>{u"n1", u"u2", u"u3", u"u4"}));
}

TEST_P(LoaderTest, ColumnsLeftOutOfARowAreNull) {
  Columns({u"ID", u"NAME", u"NOTE"});
  // Two rows per batch: the slots of the first batch are used again by the second.
  Loader.SetProp(piRowsPerBatch, 2);
  Loader.Prepare();
  Loader.PutColumnData(0, 1, 1);
  Loader.PutColumnData(1, 1, u"one");
  Loader.PutColumnData(2, 1, u"note one");
  Loader.PutColumnData(0, 2, 2);
  Loader.PutColumnData(1, 2, Null());
  // An empty text is stored as NULL in the BLOB column, unlike an empty byte array, which gives an
  // empty blob.
  Loader.PutColumnData(2, 2, u"");
  // Row 3 takes the slot that held "one" and "note one". If the slot were not cleared, those
  // values would be stored again.
  Loader.PutColumnData(0, 3, 3);
  Loader.PutColumnData(0, 4, 4);
  Loader.PutColumnData(1, 4, u"four");
  Loader.DoLoad();
  EXPECT_EQ(BlockRuns, (std::vector<Integer>{2, 2}));
  EXPECT_EQ(Texts(u"NAME"), (std::vector<String>{u"one", u"<null>", u"<null>", u"four"}));
  EXPECT_EQ(Texts(u"CAST(NOTE AS VARCHAR(20))"), (std::vector<String>{u"note one", u"<null>", u"<null>", u"<null>"}));
}

// A refused put sends nothing: the rows before it go once, each with its own values.
TEST_P(LoaderTest, ARefusedPutSendsNothing) {
  Columns({u"ID", u"NAME"});
  for (const Integer perBatch : {1, 2}) {
    SCOPED_TRACE(perBatch);
    // Each pass loads the same IDs, so the rows of the pass before would violate the primary key.
    Transaction.ExecuteImmediate(u"DELETE FROM T");
    Loader.SetProp(piRowsPerBatch, perBatch);
    Loader.Prepare();
    PutRows(1, 1);
    // Row 3 does not follow row 1. The refusal has to come before row 1 is sent, or row 1 would go
    // out a second time when row 2 begins.
    EXPECT_EQ(MessageOf([&] { Loader.PutColumnData(0, 3, 3); }), SInvalidRowNumber);
    EXPECT_EQ(Loader.GetLoadedRows(), 0);
    EXPECT_EQ(Count(), 0);
    PutRows(2, 3);
    Loader.DoLoad();
    EXPECT_EQ(Texts(u"NAME"), (std::vector<String>{u"n1", u"n2", u"n3"}));
    // Ends this load so that the next pass can prepare with a different batch size.
    Loader.Finish();
  }
}

// With blank values off a column left out of a row repeats the row before it, across the
// batches too, blobs included.
TEST_P(LoaderTest, BlankValuesOffRepeatThePreviousRowInEveryBatch) {
  Columns({u"ID", u"NAME", u"NOTE"});
  Loader.SetProp(piUseBlankValues, false);
  Loader.SetProp(piRowsPerBatch, 2);
  Loader.Prepare();
  Loader.PutColumnData(0, 1, 1);
  Loader.PutColumnData(1, 1, u"one");
  Loader.PutColumnData(2, 1, u"note one");
  Loader.PutColumnData(0, 2, 2);
  // Row 3 opens the second batch with a new NAME but no NOTE, so "note one" must be carried over
  // from the first batch.
  Loader.PutColumnData(0, 3, 3);
  Loader.PutColumnData(1, 3, u"three");
  Loader.PutColumnData(0, 4, 4);
  // Here NAME is the one carried across: row 5 repeats "three" from row 4, which had itself taken
  // it from row 3.
  Loader.PutColumnData(0, 5, 5);
  Loader.PutColumnData(2, 5, u"note five");
  Loader.PutColumnData(0, 6, 6);
  Loader.DoLoad();
  EXPECT_EQ(BlockRuns, (std::vector<Integer>{2, 2, 2}));
  EXPECT_EQ(Texts(u"NAME"), (std::vector<String>{u"one", u"one", u"three", u"three", u"three", u"three"}));
  EXPECT_EQ(Texts(u"CAST(NOTE AS VARCHAR(20))"),
            (std::vector<String>{u"note one", u"note one", u"note one", u"note one", u"note five", u"note five"}));
}

// The columns made from a table leave out what the table computes: the load's first row goes.
TEST_P(LoaderTest, ColumnsFromATableLeaveOutComputedOnes) {
  Transaction.ExecuteImmediate(u"CREATE TABLE C (ID INTEGER NOT NULL, A INTEGER, TWICE COMPUTED BY (A * 2))");
  // Makes the new table usable while the transaction stays active, so no new start is needed.
  Transaction.CommitRetaining();
  Loader.SetTableName(u"C");
  Loader.CreateColumns();
  std::vector<String> names;
  for (Integer i = 0; i < Loader.GetColumns()->GetCount(); ++i) names.push_back(Loader.GetColumns()->GetColumn(i)->GetName());
  EXPECT_EQ(names, (std::vector<String>{u"ID", u"A"}));
  Loader.Prepare();
  Loader.PutColumnData(0, 1, 1);
  Loader.PutColumnData(1, 1, 21);
  Loader.DoLoad();
  // The server computes 21 * 2 on reading, although TWICE was not part of the load.
  EXPECT_EQ(SelectRows(&Connection, &Transaction, u"SELECT TWICE FROM C", {}).at(0).at(0).AsInteger(), 42);
}

TEST_P(LoaderTest, BlobColumnsFromTextBytesAndBlobs) {
  Columns({u"ID", u"NOTE", u"DATA"});
  Loader.SetProp(piRowsPerBatch, 2);
  Loader.Prepare();
  String longText;
  // The text comes to 98890 characters, more than the 65535 bytes one blob segment can hold, so it
  // has to be sent in several pieces.
  for (Integer i = 0; i < 10000; ++i) longText += u"line " + IntToStr(i) + u"\n";
  const TBytes bytes{'b', 'y', 't', 'e', 's'};
  // Starts with one reference, held by this test. The variants made from it add none: they are
  // still alive when the count is checked to be 1 after the load.
  auto* source = new TBlob(true);
  source->SetAsWideString(u"from a blob \u00e9");
  const Variant sourceValue = source->ToVariant();
  // The same blob serves DATA in the first batch and NOTE in the second, so reading it once must
  // not use it up. Null and an unset variant both stand for NULL.
  const std::vector<std::pair<Variant, Variant>> rows = {
      {u"text \u00e9", VarArrayFromBytes(bytes)},
      {longText, sourceValue},
      {sourceValue, u"plain"},
      {Null(), Variant()},
      {u"again", VarArrayFromBytes(TBytes())},
  };
  for (Integer i = 0; i < Integer(rows.size()); ++i) {
    Loader.PutColumnData(0, i + 1, i + 1);
    Loader.PutColumnData(1, i + 1, rows[std::size_t(i)].first);
    Loader.PutColumnData(2, i + 1, rows[std::size_t(i)].second);
  }
  // With two rows per batch the fifth row is still waiting and goes alone.
  Loader.DoLoad();
  EXPECT_EQ(source->GetRefCount(), 1) << "the loader keeps no reference of a blob it copied";
  source->Release();
  // Casting a text longer than 32 characters would raise an error, so the long one is replaced by
  // a marker and its length is checked separately.
  EXPECT_EQ(Texts(u"IIF(CHAR_LENGTH(NOTE) > 32, 'long', CAST(NOTE AS VARCHAR(32) CHARACTER SET UTF8))"),
            (std::vector<String>{u"text \u00e9", u"long", u"from a blob \u00e9", u"<null>", u"again"}));
  EXPECT_EQ(SelectRows(&Connection, &Transaction, u"SELECT CHAR_LENGTH(NOTE) FROM T WHERE ID = 2", {}).at(0).at(0).AsInt64(),
            Int64(longText.size()));
  EXPECT_EQ(Texts(u"CAST(DATA AS VARCHAR(32) CHARACTER SET OCTETS)"),
            (std::vector<String>{u"bytes", u"from a blob \u00e9", u"plain", u"<null>", u""}))
      << "no bytes are an empty blob";
}

TEST_P(LoaderTest, ZonedColumnsFromTextDateTimesAndValueObjects) {
  if (!(FENWA_FB4_INTERFACE && fenwa::test::fbVersion() >= 4))
    GTEST_SKIP() << "needs a Firebird 4 server and a build with the Firebird 4 interface";
  Transaction.ExecuteImmediate(u"CREATE TABLE Z (ID INTEGER NOT NULL PRIMARY KEY, TSZ TIMESTAMP WITH TIME ZONE)");
  Transaction.Commit();
  Transaction.StartTransaction();
  Loader.SetTableName(u"Z");
  Columns({u"ID", u"TSZ"});
  Loader.SetProp(piRowsPerBatch, 2);
  Loader.Prepare();
  // Dates given as text are read with these process-wide settings, so they are fixed for the load
  // and put back before the checks.
  const TFormatSettings saved = FormatSettings;
  FormatSettings.ShortDateFormat = u"yyyy-mm-dd";
  FormatSettings.DateSeparator = u'-';
  FormatSettings.TimeSeparator = u':';
  auto* given = new TMorTimeStampTZ(&Connection, dtTimeStampTZ);
  given->SetAsString(u"2020-02-03 04:05:06 +05:30");
  const std::vector<Variant> values = {u"2016-06-01 12:00:00 Europe/Moscow", given->ToVariant(),
                                       VarFromDateTime(TDateTime(EncodeDate(2021, 3, 4) + EncodeTime(5, 6, 7, 0))), Null()};
  for (Integer i = 0; i < Integer(values.size()); ++i) {
    Loader.PutColumnData(0, i + 1, i + 1);
    Loader.PutColumnData(1, i + 1, values[std::size_t(i)]);
  }
  Loader.DoLoad();
  FormatSettings = saved;
  // The variant in the list does not keep the object alive, so it is released only after the load
  // is done.
  given->Release();
  std::vector<String> texts;
  for (const auto& row : SelectRows(&Connection, &Transaction,
                                    u"SELECT CAST(TSZ AS VARCHAR(60)) FROM Z ORDER BY ID", {}))
    texts.push_back(VarIsNull(row.at(0)) ? String(u"<null>") : row.at(0).AsString());
  // Stops here on a wrong count, because the checks below index into the list.
  ASSERT_EQ(texts.size(), 4u);
  EXPECT_EQ(texts[0], u"2016-06-01 12:00:00.0000 Europe/Moscow");
  EXPECT_EQ(texts[1], u"2020-02-03 04:05:06.0000 +05:30") << "a value object is sent as it is";
  // The 24 characters compared cover date and time only; the zone after them is not fixed by the
  // test.
  EXPECT_EQ(texts[2].substr(0, 24), u"2021-03-04 05:06:07.0000") << "a date-time keeps its local time: " << texts[2];
  EXPECT_EQ(texts[3], u"<null>");
}

TEST_P(LoaderTest, Failures) {
  Columns({u"ID", u"NAME"});
  EXPECT_EQ(MessageOf([&] { Loader.PutColumnData(0, 1, 1); }), SPutDataNotAllowed);
  // A name of blanks alone counts as no name.
  Loader.SetTableName(u" ");
  EXPECT_EQ(MessageOf([&] { Loader.Prepare(); }), STableNameNotDefined);
  // A statement the server refuses leaves the loader without one.
  Loader.SetTableName(u"MISSING");
  EXPECT_ANY_THROW(Loader.Prepare());
  EXPECT_FALSE(Loader.IsPutColumnDataAllowed());

  // A failing batch stays pending and is undone.
  Loader.SetTableName(u"T");
  Loader.SetProp(piRowsPerBatch, 3);
  Loader.Prepare();
  PutRows(1, 2);
  // The repeated ID 1 is accepted here and fails only when row 4 makes the loader send the batch.
  Loader.PutColumnData(0, 3, 1);
  EXPECT_THROW(PutRows(4, 4), EMorError);
  EXPECT_EQ(Loader.GetLoadedRows(), 0);
  // Rows 1 and 2 were valid, yet they are gone too: a batch is stored whole or not at all.
  EXPECT_EQ(Count(), 0);

  Loader.Finish();
  EXPECT_EQ(MessageOf([&] { Loader.PutColumnData(0, 1, 1); }), SPutDataNotAllowed) << "finished";
}

TEST_P(LoaderTest, TheConnectionMakesTheEditionsLoader) {
  // The loader comes from the class the connection reports, and the caller owns it.
  std::unique_ptr<TNxLoader> loader(Connection.GetLoaderClass().Create());
  EXPECT_TRUE(loader->Is<TGDSLoader>());
  EXPECT_TRUE(loader->GetColumnClass().InheritsFrom(TGDSLoaderColumn::ClassInfo()));
  Variant value;
  // A new loader inserts and uses blank values, which is why the tests above set these properties
  // only to change them.
  loader->GetProp(piInsertMode, value);
  EXPECT_EQ(value.AsInteger(), Integer(imInsert));
  loader->GetProp(piUseBlankValues, value);
  EXPECT_TRUE(value.AsBoolean());
}

// Runs each loader test twice, once over the network and once with the embedded engine.
INSTANTIATE_TEST_SUITE_P(Modes, LoaderTest, ::testing::Values(fenwa::test::FbMode::Remote, fenwa::test::FbMode::Embedded),
                         fenwa::test::fbModeName);

}  // namespace
