// The edition's bulk loader component against the real engine, over TCP and embedded: rows from
// the column event in batches, plain inserts and UPDATE OR INSERT over rows that exist, the end
// of data inside a row, blank values, loading from a query (blobs by reference) and from a
// memory dataset, progress, the columns read from the table, a load that fails in the middle,
// the error texts, and the older form properties.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "ExceptionMessage.h"
#include "FormText.h"
#include "IsqlScript.h"
#include "KyConsts.h"
#include "MorAccessSetup.h"
#include "MorLoader.h"
#include "NxMemDS.h"
#include "VirtualTable.h"
#include "PlFormat.h"
#include "PlNumText.h"

namespace {

using fenwa::test::FbMode;
using fenwa::test::fbModeName;

class MorLoaderTest : public MorAccessTest {
protected:
  void SetUp() override {
    MorAccessTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    Connection.Connect();
    Run(u"CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(40), AMOUNT NUMERIC(18,4), "
        u"TS TIMESTAMP, DOUBLED COMPUTED BY (ID * 2))");
    Loader.SetConnection(&Connection);
  }
  void TearDown() override {
    Loader.SetConnection(nullptr);
    MorAccessTest::TearDown();
  }

  Variant One(const String& sql) { return Column(Connection, *Connection.GetDefaultTransaction(), sql).at(0); }
  Integer Count() { return One(u"SELECT COUNT(*) FROM T").AsInteger(); }

  TMorLoader Loader{nullptr};
};

// Rows from OnGetColumnData: ID, NAME and AMOUNT of each row until `rows`, the end of data
// signalled on the column `eofColumn` of the row after.
struct TColumnRows {
  Integer Rows = 0;
  Integer EofColumn = 0;
  String Prefix = u"row ";
  void OnGetColumnData(TObject*, TKyColumn* column, Integer row, Variant& value, bool& isEOF) {
    const Integer index = column->GetIndex();
    if (row > Rows && index == EofColumn) {
      isEOF = true;
      return;
    }
    if (index == 0) value = row;
    if (index == 1) value = Prefix + IntToStr(row);
    if (index == 2) value = row * 0.5;
  }
};

void ThreeColumns(TMorLoader& loader) {
  loader.GetColumns()->Clear();
  for (const char16_t* name : {u"ID", u"NAME", u"AMOUNT"}) loader.GetColumns()->Add()->SetName(name);
}

TEST_P(MorLoaderTest, RowsFromTheColumnEventGoInBatchesAndTheEndOfDataDropsAPartialRow) {
  Loader.SetTableName(u"T");
  ThreeColumns(Loader);
  TColumnRows source{100000, 0};
  Loader.SetOnGetColumnData(TGetColumnDataEvent::Bind(&source, &TColumnRows::OnGetColumnData));
  Loader.Load();
  EXPECT_EQ(Count(), 100000);
  EXPECT_EQ(One(u"SELECT SUM(ID) FROM T").AsInt64(), Int64(100000) * 100001 / 2);
  EXPECT_EQ(One(u"SELECT NAME FROM T WHERE ID = 77777").AsString(), u"row 77777");
  if (GetParam() == FbMode::Remote) {
    const auto rows = fenwa::test::IsqlQueryRows(scratch(), "SELECT COUNT(*) AS N, MAX(AMOUNT) AS M FROM T");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].at("N"), "100000");
    EXPECT_EQ(rows[0].at("M"), "50000.0000");
  }

  // The end of data on a later column drops the row begun; on the first column nothing is lost.
  for (Integer eofColumn : {0, 2}) {
    Run(u"DELETE FROM T");
    TColumnRows few{3, eofColumn};
    Loader.SetOnGetColumnData(TGetColumnDataEvent::Bind(&few, &TColumnRows::OnGetColumnData));
    Loader.Load();
    EXPECT_EQ(Count(), 3) << eofColumn;
  }
}

TEST_P(MorLoaderTest, UpdateOrInsertReplacesTheRowsThatExist) {
  for (Integer id = 1; id <= 10; ++id) Run(Format(u"INSERT INTO T (ID, NAME) VALUES (%d, 'old')", {id}));
  Loader.SetTableName(u"T");
  ThreeColumns(Loader);
  Loader.SetInsertMode(imUpdateOrInsert);
  Loader.SetRowsPerBatch(4);
  struct TFrom5 : TColumnRows {
    void OnGet(TObject* sender, TKyColumn* column, Integer row, Variant& value, bool& isEOF) {
      OnGetColumnData(sender, column, row, value, isEOF);
      if (!isEOF && column->GetIndex() == 0) value = row + 4;
    }
  } source;
  source.Rows = 11;
  source.Prefix = u"new ";
  Loader.SetOnGetColumnData(TGetColumnDataEvent::Bind(&source, &TFrom5::OnGet));
  Loader.Load();
  EXPECT_EQ(Count(), 15);
  EXPECT_EQ(One(u"SELECT COUNT(*) FROM T WHERE NAME = 'old'").AsInteger(), 4);
  EXPECT_EQ(One(u"SELECT NAME FROM T WHERE ID = 5").AsString(), u"new 1");
  EXPECT_EQ(One(u"SELECT NAME FROM T WHERE ID = 15").AsString(), u"new 11");
}

// A handler that sets only ID: the other columns are null with blank values, and carry what the
// last call left (the previous column's value) without.
TEST_P(MorLoaderTest, BlankValuesDecideWhatAnUntouchedValueHolds) {
  Loader.SetTableName(u"T");
  Loader.GetColumns()->Clear();
  for (const char16_t* name : {u"ID", u"NAME"}) Loader.GetColumns()->Add()->SetName(name);
  struct TIdOnly {
    void OnGet(TObject*, TKyColumn* column, Integer row, Variant& value, bool& isEOF) {
      if (row > 2) isEOF = true;
      if (column->GetIndex() == 0) value = row;
    }
  } source;
  Loader.SetOnGetColumnData(TGetColumnDataEvent::Bind(&source, &TIdOnly::OnGet));
  Loader.Load();
  EXPECT_EQ(One(u"SELECT COUNT(*) FROM T WHERE NAME IS NULL").AsInteger(), 2);
  Run(u"DELETE FROM T");
  Loader.GetOptions()->SetUseBlankValues(false);
  Loader.Load();
  EXPECT_EQ(One(u"SELECT NAME FROM T WHERE ID = 2").AsString(), u"2");
}

TEST_P(MorLoaderTest, TheColumnsComeFromTheTableUntilTheApplicationAddsOne) {
  // The computed column is read-only: it gets no column.
  Loader.SetTableName(u"T");
  ASSERT_EQ(Loader.GetColumns()->GetCount(), 4);
  EXPECT_EQ(Loader.GetColumns()->GetItems(0)->GetName(), u"ID");
  EXPECT_EQ(Loader.GetColumns()->GetItems(0)->GetDataType(), ctInteger);
  EXPECT_EQ(Loader.GetColumns()->GetItems(2)->GetDataType(), ctFloat);
  EXPECT_EQ(Loader.GetColumns()->GetItems(3)->GetDataType(), ctDate);
  // The size as the engine loader gives it (the bytes of 40 UTF8 characters).
  auto* name = static_cast<TMorLoaderColumn*>(Loader.GetColumns()->GetItems(1));
  EXPECT_EQ(name->GetSize(), Loader.GetInternalLoader()->GetColumns()->GetColumn(1)->GetSize());
  EXPECT_GE(name->GetSize(), 40);
  EXPECT_FALSE(Loader.GetColumns()->GetChangedByUser());

  Run(u"CREATE TABLE U (A INTEGER, B VARCHAR(5))");
  Loader.GetColumns()->Add()->SetName(u"EXTRA");
  EXPECT_TRUE(Loader.GetColumns()->GetChangedByUser());
  Loader.SetTableName(u"U");
  EXPECT_EQ(Loader.GetColumns()->GetCount(), 5);  // the application's columns stay
  Loader.CreateColumns();
  EXPECT_EQ(Loader.GetColumns()->GetCount(), 2);
  EXPECT_FALSE(Loader.GetColumns()->GetChangedByUser());

  // A load without columns reads them first.
  Loader.GetColumns()->Clear();
  Loader.SetTableName(u"T");
  Loader.GetColumns()->Clear();
  TColumnRows source{2, 0};
  Loader.SetOnGetColumnData(TGetColumnDataEvent::Bind(&source, &TColumnRows::OnGetColumnData));
  Loader.Load();
  EXPECT_EQ(Loader.GetColumns()->GetCount(), 4);
  EXPECT_EQ(Count(), 2);
}

// A query's blobs go by reference; the source is left on its row and in its state, and the
// progress reaches 100 on the last row.
TEST_P(MorLoaderTest, LoadsFromAQueryWithBlobsAndLeavesItWhereItWas) {
  Run(u"CREATE TABLE SRC (ID INTEGER NOT NULL, NAME VARCHAR(40), DATA BLOB SUB_TYPE 0, MEMO BLOB SUB_TYPE 1)");
  Run(u"CREATE TABLE DST (ID INTEGER NOT NULL, DATA BLOB SUB_TYPE 0, MEMO BLOB SUB_TYPE 1, NAME VARCHAR(40))");
  Run(u"EXECUTE BLOCK AS DECLARE I INTEGER = 1; BEGIN WHILE (I <= 40) DO BEGIN "
      u"INSERT INTO SRC VALUES (:I, 'n' || :I, IIF(MOD(:I, 3) = 0, NULL, LPAD('', 5000, ASCII_CHAR(MOD(:I, 250) + 1))), "
      u"'memo ' || :I); I = I + 1; END END");
  TMorQuery query(nullptr);
  query.SetConnection(&Connection);
  query.GetSQL()->SetText(u"SELECT ID, NAME, DATA, MEMO FROM SRC ORDER BY ID");
  query.SetFetchAll(true);
  query.Open();
  query.MoveBy(9);
  const Integer recNo = query.GetRecNo();
  std::vector<Integer> progress;
  struct TProgress {
    std::vector<Integer>* Seen;
    void OnProgress(TObject*, Integer percent) { Seen->push_back(percent); }
  } handler{&progress};
  Loader.SetOnProgress(TLoaderProgressEvent::Bind(&handler, &TProgress::OnProgress));
  Loader.SetTableName(u"DST");
  Loader.GetColumns()->Clear();
  for (const char16_t* name : {u"id", u"Data", u"MEMO"}) Loader.GetColumns()->Add()->SetName(name);
  Loader.LoadFromDataSet(&query);
  EXPECT_TRUE(query.GetActive());
  EXPECT_EQ(query.GetRecNo(), recNo);
  ASSERT_EQ(progress.size(), 40u);
  EXPECT_EQ(progress.front(), 2);  // 2.5 to the even neighbour
  EXPECT_EQ(progress.at(2), 8);    // 7.5
  EXPECT_EQ(progress.back(), 100);
  EXPECT_EQ(One(u"SELECT COUNT(*) FROM DST WHERE NAME IS NULL").AsInteger(), 40);
  EXPECT_EQ(One(u"SELECT COUNT(*) FROM DST D JOIN SRC S ON S.ID = D.ID WHERE S.DATA IS NOT DISTINCT FROM D.DATA "
                u"AND S.MEMO = D.MEMO")
                .AsInteger(),
            40);
  EXPECT_EQ(One(u"SELECT COUNT(*) FROM DST WHERE DATA IS NULL").AsInteger(), 13);

  // Without columns, they are made from the fields; a closed source is closed again.
  Run(u"DELETE FROM DST");
  query.Close();
  Loader.GetColumns()->Clear();
  Loader.SetTableName(u"DST");
  Loader.GetColumns()->Clear();
  query.GetSQL()->SetText(u"SELECT ID, DATA, MEMO, NAME FROM SRC");
  query.SetFetchAll(false);
  progress.clear();
  Loader.LoadFromDataSet(&query);
  // The count of the rows fetched at first is below the rows: the progress stops at 100.
  EXPECT_LE(*std::max_element(progress.begin(), progress.end()), 100);
  EXPECT_EQ(progress.back(), 100);
  EXPECT_FALSE(query.GetActive());
  EXPECT_TRUE(Loader.GetColumns()->GetCreatedFromFields());
  EXPECT_EQ(One(u"SELECT COUNT(*) FROM DST D JOIN SRC S ON S.ID = D.ID AND S.NAME = D.NAME").AsInteger(), 40);
}

// A table held in memory, with a blob: its values are copied (it is not a data-access dataset),
// and it is left on its row.
TEST_P(MorLoaderTest, LoadsFromAVirtualTableWithBlobs) {
  Run(u"CREATE TABLE B (ID INTEGER NOT NULL, NAME VARCHAR(40), DATA BLOB SUB_TYPE 0, AMOUNT DOUBLE PRECISION)");
  TVirtualTable source(nullptr);
  source.AddField(u"ID", ftInteger, 0, true);
  source.AddField(u"NAME", ftString, 40);
  source.AddField(u"DATA", ftBlob);
  source.AddField(u"AMOUNT", ftFloat);
  source.Open();
  for (Integer i = 1; i <= 5; ++i) {
    source.Append();
    source.FieldByName(u"ID")->SetAsInteger(i);
    source.FieldByName(u"NAME")->SetAsString(u"m" + IntToStr(i));
    if (i != 3) {
      source.FieldByName(u"AMOUNT")->SetAsFloat(i * 1.25);
      TBytes bytes(std::size_t(70000 + i));
      for (std::size_t k = 0; k < bytes.size(); ++k) bytes[k] = Byte(k * i);
      source.FieldByName(u"DATA")->SetAsBytes(bytes);
    }
    source.Post();
  }
  source.First();
  source.Next();
  Loader.SetTableName(u"B");
  Loader.LoadFromDataSet(&source);
  EXPECT_EQ(source.GetRecNo(), 2);
  EXPECT_EQ(One(u"SELECT COUNT(*) FROM B").AsInteger(), 5);
  EXPECT_EQ(One(u"SELECT COUNT(*) FROM B WHERE AMOUNT IS NULL AND DATA IS NULL").AsInteger(), 1);
  EXPECT_EQ(One(u"SELECT OCTET_LENGTH(DATA) FROM B WHERE ID = 4").AsInteger(), 70004);
  EXPECT_EQ(One(u"SELECT NAME FROM B WHERE ID = 4").AsString(), u"m4");
  // The bytes themselves: the 1000th byte of row 5 is 999 * 5 mod 256.
  EXPECT_EQ(One(u"SELECT ASCII_VAL(SUBSTRING(DATA FROM 1000 FOR 1)) FROM B WHERE ID = 5").AsInteger(), (999 * 5) % 256);
}

// A duplicate key after two batches: the load's own transaction is rolled back and the error
// says how many rows it had sent; in the application's transaction the rows stay there,
// uncommitted, and the error says so.
TEST_P(MorLoaderTest, ALoadFailingInTheMiddleSaysWhatBecameOfItsRows) {
  Run(u"INSERT INTO T (ID) VALUES (120)");
  Loader.SetTableName(u"T");
  ThreeColumns(Loader);
  TColumnRows source{200, 0};
  Loader.SetOnGetColumnData(TGetColumnDataEvent::Bind(&source, &TColumnRows::OnGetColumnData));
  const String rolledBack = MessageOf([&] { Loader.Load(); });
  EXPECT_NE(rolledBack.find(u"100 row(s) had been sent; the load was rolled back"), String::npos) << rolledBack;
  EXPECT_EQ(Count(), 1);
  if (GetParam() == FbMode::Remote) {
    EXPECT_EQ(fenwa::test::IsqlQueryRows(scratch(), "SELECT COUNT(*) AS N FROM T").at(0).at("N"), "1");
  }

  TMorTransaction* transaction = Connection.GetDefaultTransaction();
  transaction->StartTransaction();
  const String left = MessageOf([&] { Loader.Load(); });
  EXPECT_NE(left.find(u"100 row(s) had been sent and are left uncommitted"), String::npos) << left;
  EXPECT_TRUE(transaction->GetActive());
  transaction->Rollback();
  EXPECT_EQ(Count(), 1);
}

class TNoTransactionLoader : public TMorLoader {
public:
  using TMorLoader::TMorLoader;
  TKyTransaction* UsedTransaction() override { return nullptr; }
};

TEST_P(MorLoaderTest, TheErrorTexts) {
  TMorLoader unconnected(nullptr);
  unconnected.SetTableName(u"T");
  EXPECT_EQ(MessageOf([&] { unconnected.Load(); }), SConnectionNotDefined);
  EXPECT_EQ(MessageOf([&] { Loader.LoadFromDataSet(nullptr); }), SDataSetNotDefined);
  Loader.SetTableName(u"T");
  EXPECT_EQ(MessageOf([&] { Loader.PutColumnData(u"NOPE", 1, 1); }), Format(SColumnNotFound, {String(u"NOPE")}));
  TNoTransactionLoader noTransaction(nullptr);
  noTransaction.SetTableName(u"T");
  noTransaction.SetConnection(&Connection);
  EXPECT_EQ(MessageOf([&] { noTransaction.Load(); }), STransactionNotAssigned);
  // Rows out of order are refused by the engine loader.
  struct TSkips {
    void OnPut(TKyLoader* sender) {
      sender->PutColumnData(0, 1, 1);
      sender->PutColumnData(0, 3, 3);
    }
  } skips;
  ThreeColumns(Loader);
  Loader.SetOnPutData(TKyPutDataEvent::Bind(&skips, &TSkips::OnPut));
  EXPECT_NE(MessageOf([&] { Loader.Load(); }).find(SInvalidRowNumber), String::npos);
  TMorLoader noTable(nullptr);
  noTable.SetConnection(&Connection);
  ThreeColumns(noTable);
  EXPECT_EQ(MessageOf([&] { noTable.Load(); }), STableNameNotDefined);
}

INSTANTIATE_TEST_SUITE_P(Modes, MorLoaderTest, ::testing::Values(FbMode::Remote, FbMode::Embedded), fbModeName);

TEST(MorLoaderForm, TheOlderFormPropertiesLandInTheOptions) {
  RegisterClass(TMorLoader::ClassInfo());
  TFormRoot root(nullptr);
  LoadForm("object Root: TFormRoot\n"
           "  object Loader: TMorLoader\n"
           "    TableName = 'T'\n"
           "    RowsPerBatch = 7\n"
           "    InsertMode = imUpdateOrInsert\n"
           "  end\n"
           "end\n",
           &root);
  auto* loader = static_cast<TMorLoader*>(root.FindComponent(u"Loader"));
  ASSERT_NE(loader, nullptr);
  EXPECT_EQ(loader->GetOptions()->GetRowsPerBatch(), 7);
  EXPECT_EQ(loader->GetInsertMode(), imUpdateOrInsert);
  EXPECT_EQ(loader->GetTableName(), u"T");
  // Written back under the options only.
  const std::string text = SaveForm(&root);
  EXPECT_NE(text.find("Options.RowsPerBatch = 7"), std::string::npos) << text;
  EXPECT_NE(text.find("Options.InsertMode = imUpdateOrInsert"), std::string::npos) << text;
  EXPECT_EQ(text.find("    RowsPerBatch"), std::string::npos) << text;

  // The current form with columns round-trips.
  loader->GetColumns()->Add()->SetName(u"ID");
  static_cast<TMorLoaderColumn*>(loader->GetColumns()->GetItems(0))->SetSize(9);
  TFormRoot copy(nullptr);
  LoadForm(SaveForm(&root), &copy);
  auto* read = static_cast<TMorLoader*>(copy.FindComponent(u"Loader"));
  ASSERT_EQ(read->GetColumns()->GetCount(), 1);
  EXPECT_EQ(static_cast<TMorLoaderColumn*>(read->GetColumns()->GetItems(0))->GetSize(), 9);
}

// The kind of value each field type stands for, and the field type each kind sets.
TEST(MorLoaderColumns, DataTypesFollowTheFieldTypes) {
  TMorLoaderColumn column(nullptr);
  const std::pair<TFieldType, TKyColumnDataType> table[] = {
      {ftSmallint, ctInteger}, {ftInteger, ctInteger}, {ftWord, ctInteger},     {ftAutoInc, ctInteger},
      {ftFloat, ctFloat},      {ftCurrency, ctFloat},  {ftBCD, ctFloat},        {ftFMTBcd, ctFloat},
      {ftDate, ctDate},        {ftTime, ctDate},       {ftDateTime, ctDate},    {ftLargeint, ctUInteger},
      {ftString, ctString},    {ftBlob, ctString},     {ftBoolean, ctString},   {ftWideString, ctString}};
  for (const auto& [fieldType, dataType] : table) {
    column.SetFieldType(fieldType);
    EXPECT_EQ(column.GetDataType(), dataType) << int(fieldType);
  }
  const std::pair<TKyColumnDataType, TFieldType> back[] = {
      {ctInteger, ftInteger}, {ctFloat, ftFloat}, {ctDate, ftDateTime}, {ctUInteger, ftLargeint}, {ctString, ftString}};
  for (const auto& [dataType, fieldType] : back) {
    column.SetDataType(dataType);
    EXPECT_EQ(column.GetFieldType(), fieldType) << int(dataType);
  }
}

}  // namespace
