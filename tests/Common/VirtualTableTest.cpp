// The virtual table: its settings, how it stores each field type, records kept over a close,
// changes of its structure, auto-increment fields, copying other datasets and its form-file data.
#include <gtest/gtest.h>

#include "FormText.h"
#include "KyConsts.h"
#include "MemDSExtFixture.h"
#include "PlDbConsts.h"
#include "PlDateFormat.h"
#include "PlFormat.h"
#include "VirtualTableFixture.h"

namespace {

// A table of an integer ID and a text, open, with the given records.
void Fill(TVirtualTable& table, std::initializer_list<std::pair<Integer, const char16_t*>> rows) {
  // Definitions are added only to a table that has none, so a caller may bring its own structure;
  // its fields must then take an integer and a text in that order, since AppendRecord fills by
  // position.
  if (table.GetFieldDefs()->GetCount() == 0) {
    table.AddField(u"ID", ftInteger);
    table.AddField(u"NAME", ftString, 20);
  }
  table.Open();
  // The table is left on the last record appended, which tests reading a field straight after Fill
  // rely on.
  for (const auto& [id, name] : rows) table.AppendRecord({id, String(name)});
}

// Reads the integers in the order and through the filter the table has at that moment, so the same
// helper checks sorting, filtering and contents. It moves the table to its end, and a null field
// comes back as 0.
std::vector<Integer> Ids(TDataSet& table, const char16_t* field = u"ID") {
  std::vector<Integer> ids;
  for (table.First(); !table.GetEof(); table.Next()) ids.push_back(table.FieldByName(field)->GetAsInteger());
  return ids;
}

TEST(VirtualTable, NewTableSettings) {
  TVirtualTable table;
  // The default voSkipUnSupportedFieldTypes is what lets AssignDataSet pass over a column it
  // cannot hold; without it the copy is refused.
  EXPECT_EQ(table.GetOptions(), (TVirtualTableOptions{voPersistentData, voStored, voSkipUnSupportedFieldTypes}));
  EXPECT_EQ(table.GetDefaultSortType(), stCaseSensitive);
  EXPECT_FALSE(table.GetReadOnly());
  Fill(table, {{1, u"a"}});
  EXPECT_TRUE(table.GetCanModify());
  // The switch is made on an open table and must take effect at once, without a reopening.
  table.SetReadOnly(true);
  EXPECT_FALSE(table.GetCanModify());
  EXPECT_THROW(table.Edit(), EDatabaseError);
}

// How each field type is kept in the record store.
TEST(VirtualTable, StorageLayout) {
  // Type, Size and Precision go into the field definition; DataType, Length and Scale are what the
  // store must make of them.
  struct Case {
    TFieldType Type;
    Integer Size, Precision;
    Word DataType, Length, Scale;
  };
  // Length comes from the size for texts and bytes but from the precision for most numbers, and a
  // BCD turns its size into the scale: ftBCD with size 4 and precision 18 is stored with length 18
  // and scale 4. A ftLargeint drops its precision, so 5 gives length 0, while ftLongWord keeps it.
  const Case cases[] = {
      {ftString, 12, 0, dtString, 12, 0},        {ftWideString, 7, 0, dtWideString, 7, 0},
      {ftSmallint, 0, 0, dtInt16, 0, 0},
      {ftShortint, 0, 3, dtInt8, 3, 0},          {ftInteger, 0, 0, dtInt32, 0, 0},
      {ftAutoInc, 0, 0, dtInt32, 0, 0},          {ftLongWord, 0, 5, dtUInt32, 5, 0},
      {ftLargeint, 0, 5, dtInt64, 0, 0},         {ftLargeint, 0, 0, dtInt64, 0, 0},
      {ftByte, 0, 0, dtUInt8, 0, 0},             {ftWord, 0, 0, dtUInt16, 0, 0},
      {ftSingle, 0, 7, dtSingle, 7, 0},          {ftFloat, 0, 15, dtFloat, 15, 0},
      {ftExtended, 0, 18, dtExtended, 18, 0},    {ftCurrency, 0, 0, dtCurrency, 0, 0},
      {ftBCD, 4, 18, dtBCD, 18, 4},              {ftFMTBcd, 6, 30, dtFMTBCD, 30, 6},
      {ftDate, 0, 0, dtDate, 0, 0},              {ftTime, 0, 0, dtTime, 0, 0},
      {ftDateTime, 0, 0, dtDateTime, 0, 0},      {ftTimeStamp, 0, 0, dtSQLTimeStamp, 0, 0},
      {ftBoolean, 0, 0, dtBoolean, 0, 0},        {ftBytes, 4, 0, dtBytes, 4, 0},
      {ftVarBytes, 9, 0, dtVarBytes, 9, 0},      {ftBlob, 0, 0, dtBlob, 0, 0},
      {ftMemo, 0, 0, dtMemo, 0, 0},              {ftWideMemo, 0, 0, dtWideMemo, 0, 0},
      {ftVariant, 0, 0, dtVariant, 0, 0},        {ftGuid, 38, 0, dtGuid, 38, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(FieldTypeNames(c.Type).ToUtf8() + " size " + std::to_string(c.Size));
    // TTestVirtualTable is used because it makes GetData public, which gives the test the store
    // behind the table.
    TTestVirtualTable table;
    TFieldDef* def = table.GetFieldDefs()->Add(u"F", c.Type, c.Size);
    // The precision is set before Open so that the store is laid out with it.
    def->SetPrecision(c.Precision);
    table.Open();
    TFieldDesc* desc = table.GetData()->FieldByName(u"F");
    EXPECT_EQ(desc->GetDataType(), c.DataType);
    EXPECT_EQ(desc->GetLength(), c.Length);
    EXPECT_EQ(desc->GetScale(), c.Scale);
    // The slot size is compared with the store's own rule for the type and length, so the table
    // pins no byte counts.
    EXPECT_EQ(desc->GetSize(), table.GetData()->GetBufferSize(c.DataType, c.Length));
  }
}

// Values of every range end come back as stored, large integers of a small precision among them.
TEST(VirtualTable, ValuesKeepTheirRange) {
  TVirtualTable table;
  // Precision 5 must not act as a limit of five digits or as a reason for a narrower integer:
  // 4294967296 is 2 to the 32nd and 1099511627776 is 2 to the 40th, and both would lose their high
  // bits in 32 bits.
  table.GetFieldDefs()->Add(u"BIG", ftLargeint)->SetPrecision(5);
  table.AddField(u"SMALL", ftShortint);
  table.AddField(u"WORD", ftWord);
  table.AddField(u"LONG", ftLongWord);
  table.Open();
  const Int64 bigs[] = {-5, 4294967296LL, 1099511627776LL, INT64_MIN, INT64_MAX};
  for (Int64 big : bigs) {
    table.Append();
    table.FieldByName(u"BIG")->SetAsLargeInt(big);
    table.FieldByName(u"SMALL")->SetAsInteger(-128);
    table.FieldByName(u"WORD")->SetAsInteger(65535);
    // 4294967295 is the largest unsigned 32-bit value and does not fit a signed Integer, hence the
    // large-integer accessors for this field.
    table.FieldByName(u"LONG")->SetAsLargeInt(4294967295LL);
    table.Post();
  }
  // No index is set, so the records come back in the order they were appended and the second loop
  // can walk the same array.
  table.First();
  for (Int64 big : bigs) {
    EXPECT_EQ(table.FieldByName(u"BIG")->GetAsLargeInt(), big);
    EXPECT_EQ(table.FieldByName(u"SMALL")->GetAsInteger(), -128);
    EXPECT_EQ(table.FieldByName(u"WORD")->GetAsInteger(), 65535);
    EXPECT_EQ(table.FieldByName(u"LONG")->GetAsLargeInt(), 4294967295LL);
    table.Next();
  }
}

// The type is checked in two places. AddField refuses at once and adds nothing; a definition put
// straight into GetFieldDefs is accepted there and refused by Open, which must leave the table
// inactive.
TEST(VirtualTable, UnsupportedFieldTypes) {
  TVirtualTable table;
  EXPECT_EQ(MessageOf([&] { table.AddField(u"A", ftADT); }), SVTUnsupportedFieldType);
  EXPECT_EQ(table.GetFieldDefs()->GetCount(), 0);
  table.GetFieldDefs()->Add(u"C", ftCursor);
  EXPECT_EQ(MessageOf([&] { table.Open(); }), SVTUnsupportedFieldType);
  EXPECT_FALSE(table.GetActive());
}

// The table is never opened: the definitions already read back corrected. An unknown type becomes
// a string of 20, and the given GUID size of 10 gives way to 38, the length of the text form: 32
// hex digits, 4 hyphens and 2 braces.
TEST(VirtualTable, DefinitionsOfUnknownTypeAndGuids) {
  TVirtualTable table;
  table.GetFieldDefs()->Add(u"U", ftUnknown);
  table.GetFieldDefs()->Add(u"G", ftGuid, 10);
  EXPECT_EQ(table.GetFieldDefs()->Find(u"U")->GetDataType(), ftString);
  EXPECT_EQ(table.GetFieldDefs()->Find(u"U")->GetSize(), 20);
  EXPECT_EQ(table.GetFieldDefs()->Find(u"G")->GetSize(), 38);
}

// Only voPersistentData differs between the two halves in what matters here: the first table has
// it by default, the second sets its options without it. The structure outlives the close in both,
// as neither table is defined again before its second Open.
TEST(VirtualTable, RecordsSurviveACloseOnlyWhenPersistent) {
  TVirtualTable kept;
  Fill(kept, {{1, u"a"}, {2, u"b"}});
  kept.Close();
  EXPECT_FALSE(kept.GetActive());
  kept.Open();
  EXPECT_EQ(Ids(kept), (std::vector<Integer>{1, 2}));

  TVirtualTable dropped;
  dropped.SetOptions({voStored});
  Fill(dropped, {{1, u"a"}});
  dropped.Close();
  dropped.Open();
  EXPECT_EQ(dropped.GetRecordCount(), 0);
}

// A filter that hid records before the close sees them again when the table reopens without it.
TEST(VirtualTable, ReopenedTableRefiltersItsKeptRecords) {
  TVirtualTable table;
  Fill(table, {{1, u"a"}, {2, u"b"}, {3, u"c"}});
  table.SetFilterText(u"ID > 1");
  table.SetFiltered(true);
  EXPECT_EQ(Ids(table), (std::vector<Integer>{2, 3}));
  table.Close();
  // The filter is switched off while the table is closed, so nothing refreshes the view at that
  // moment. Open has to judge the kept records again, or record 1 would stay hidden and the result
  // would still be 2, 3.
  table.SetFiltered(false);
  table.Open();
  EXPECT_EQ(Ids(table), (std::vector<Integer>{1, 2, 3}));
}

TEST(VirtualTable, ClearDeletesEveryRecord) {
  TVirtualTable table;
  Fill(table, {{1, u"a"}, {2, u"b"}});
  // An edit is left unposted on purpose: Clear has to end it as well, or the table would stay in
  // its edit state on a record that is gone.
  table.Edit();
  table.FieldByName(u"NAME")->SetAsString(u"x");
  table.Clear();
  EXPECT_EQ(table.GetState(), dsBrowse);
  EXPECT_TRUE(table.GetActive());
  EXPECT_EQ(table.GetRecordCount(), 0);
  // An append after Clear shows that the emptied table still takes records and brings none of the
  // old ones back.
  table.AppendRecord({7, u"g"});
  EXPECT_EQ(Ids(table), (std::vector<Integer>{7}));
}

// The two orders differ because of the one lower-case letter. Without regard to case a, B, C gives
// 2, 1, 3; by character code the capitals B (66) and C (67) come before a (97), which gives 1, 3,
// 2.
TEST(VirtualTable, DefaultSortTypeDecidesTextOrder) {
  struct Case {
    TSortType SortType;
    std::vector<Integer> Order;
  };
  for (const Case& c : {Case{stCaseInsensitive, {2, 1, 3}}, Case{stBinary, {1, 3, 2}}}) {
    TVirtualTable table;
    table.SetDefaultSortType(c.SortType);
    Fill(table, {{1, u"B"}, {2, u"a"}, {3, u"C"}});
    // The index names a field and no sort type, so the table's default has to decide.
    table.SetIndexFieldNames(u"NAME");
    EXPECT_EQ(Ids(table), c.Order) << int(c.SortType);
  }
}

TEST(VirtualTable, EmptyTextsBecomeNullWithTheOption) {
  for (bool option : {false, true}) {
    TVirtualTable table;
    // The option is added to the default set, since SetOptions replaces the whole set and would
    // otherwise drop the others.
    if (option) table.SetOptions(DefaultVirtualTableOptions + TVirtualTableOptions{voSetEmptyStrToNull});
    Fill(table, {{1, u""}});
    // The table still stands on the record Fill appended, so no navigation is needed.
    EXPECT_EQ(table.FieldByName(u"NAME")->GetIsNull(), option);
  }
}

// A changed structure keeps the values of the fields that stay, by name.
TEST(VirtualTable, StructureChangesReloadTheRecords) {
  // Three fields and two records go through an added field, a deleted one, a failed deletion and a
  // deletion under VTOldBehavior, each step working on the result of the one before.
  TVirtualTable table;
  table.AddField(u"ID", ftInteger);
  table.AddField(u"NAME", ftString, 20);
  table.AddField(u"NOTE", ftString, 10);
  table.Open();
  table.AppendRecord({1, u"one", u"x"});
  table.AppendRecord({2, u"two", u"y"});
  // The table is open here; the change must leave it open, with the records reloaded and the new
  // field null in them.
  table.AddField(u"EXTRA", ftInteger);
  EXPECT_TRUE(table.GetActive());
  EXPECT_EQ(TableTexts(table), (std::vector<std::vector<std::string>>{{"1", "one", "x", "<null>"},
                                                                      {"2", "two", "y", "<null>"}}));
  table.DeleteField(u"NAME");
  EXPECT_EQ(TableTexts(table), (std::vector<std::vector<std::string>>{{"1", "x", "<null>"}, {"2", "y", "<null>"}}));
  EXPECT_THROW(table.DeleteField(u"MISSING"), EDatabaseError);
  // The failed deletion has changed nothing: ID, NOTE and EXTRA are left.
  EXPECT_EQ(table.GetFieldCount(), 3);

  // VTOldBehavior is global, so the guard resets it when the test ends, by an exception too;
  // otherwise later tests would run with it set. The surviving fields must come out the same in
  // this mode.
  VTOldBehavior = true;
  auto reset = Finally([] { VTOldBehavior = false; });
  table.DeleteField(u"NOTE");
  EXPECT_EQ(TableTexts(table), (std::vector<std::vector<std::string>>{{"1", "<null>"}, {"2", "<null>"}}));
}

// ---- Auto-increment fields ----

// A table whose field is an auto-increment one of this unit, made from its definition.
struct AutoIncTable : ::testing::Test {
  TVirtualTable Table;
  // Points to the field the open table made, so it is used only while Table is open with this
  // structure.
  TVirtualAutoIncField* Field = nullptr;
  void SetUp() override {
    Table.AddField(u"ID", ftAutoInc);
    Table.AddField(u"NAME", ftString, 10);
    Table.Open();
    Field = dynamic_cast<TVirtualAutoIncField*>(Table.FieldByName(u"ID"));
    // A fatal failure in SetUp keeps the test body from running, so the tests use Field without
    // checking it for null.
    ASSERT_NE(Field, nullptr);
  }
  // Leaves ID alone, so the record gets the number the table gives it.
  void Add(const char16_t* name) {
    Table.Append();
    Table.FieldByName(u"NAME")->SetAsString(name);
    Table.Post();
  }
};

// The typed 10 moves the numbering on, so c takes 11. The next insert takes 12 but stores a null,
// which Ids reads as 0, and d takes 13.
TEST_F(AutoIncTable, NumbersAndPassesStoredValues) {
  Add(u"a");
  Add(u"b");
  Table.Append();
  Field->SetAsInteger(10);
  Table.Post();
  Add(u"c");
  Table.Append();
  Field->Clear();  // a null leaves the numbering where it is
  Table.Post();
  Add(u"d");
  // Every insert takes a number, also the one whose value was cleared.
  EXPECT_EQ(Ids(Table), (std::vector<Integer>{1, 2, 10, 11, 0, 13}));
}

// Numbers run 100, 110, then 120 for the insert whose value is overwritten with 500. That number
// is spent all the same, so the next record gets 130, neither 120 nor 510.
TEST_F(AutoIncTable, InitialValueAndIncrement) {
  Field->SetInitialValue(100);
  Field->SetIncrement(10);
  Add(u"a");
  Add(u"b");
  Table.Append();
  Field->SetAsInteger(500);  // with an initial value typed values do not move the numbering
  Table.Post();
  Add(u"c");
  EXPECT_EQ(Ids(Table), (std::vector<Integer>{100, 110, 500, 130}));
}

TEST_F(AutoIncTable, IncrementMustBePositive) {
  for (Integer increment : {0, -1}) EXPECT_EQ(MessageOf([&] { Field->SetIncrement(increment); }), SAutoIncIncrement);
  // The refused values leave the increment at its default of 1.
  EXPECT_EQ(Field->GetIncrement(), 1);
}

TEST_F(AutoIncTable, LoadedRecordsKeepTheirValues) {
  Add(u"a");
  Table.Append();
  Field->SetAsInteger(40);
  Table.Post();
  // The records are saved without their field definitions, so the receiving table declares the
  // same fields first and loads with loadFields off.
  const TBytes bytes = SavedBytes(Table, false, true);
  TVirtualTable other;
  other.AddField(u"ID", ftAutoInc);
  other.AddField(u"NAME", ftString, 10);
  LoadBytes(other, bytes, false);
  other.Open();
  EXPECT_EQ(Ids(other), (std::vector<Integer>{1, 40}));
  other.Append();
  // Nothing is typed into ID, so the record takes the first number, 1, although a loaded record
  // already has it: numbering does not look at the values present.
  other.Post();
  EXPECT_EQ(other.FieldByName(u"ID")->GetAsInteger(), 1);  // the loaded values were not counted
}

// A table that was closed before the load goes back to closed only if its records outlive a close.
// Without voPersistentData closing would lose what was just loaded, so it stays open, and the Open
// that follows must then change nothing.
TEST(VirtualTable, LoadIntoInactiveTable) {
  TVirtualTable source;
  Fill(source, {{1, u"a"}, {2, u"b"}});
  const TBytes bytes = SavedBytes(source);
  for (bool persistent : {true, false}) {
    TVirtualTable table;
    if (!persistent) table.SetOptions({voStored});
    LoadBytes(table, bytes);
    EXPECT_EQ(table.GetActive(), !persistent);
    table.Open();
    EXPECT_EQ(Ids(table), (std::vector<Integer>{1, 2}));
  }
}

// A read-only table still takes the records a file or another dataset brings.
TEST(VirtualTable, ReadOnlyTableLoadsAndCopies) {
  TVirtualTable source;
  Fill(source, {{1, u"a"}, {2, u"b"}});
  TVirtualTable table;
  table.SetReadOnly(true);
  LoadBytes(table, SavedBytes(source));
  table.Open();
  EXPECT_EQ(Ids(table), (std::vector<Integer>{1, 2}));
  EXPECT_FALSE(table.GetCanModify());
  // The copy replaces the loaded records: the result is again 1, 2 and not 1, 2, 1, 2.
  table.AssignDataSet(&source);
  table.Open();
  EXPECT_EQ(Ids(table), (std::vector<Integer>{1, 2}));
  // The source is writable, so the field's read-only mark does not come from it.
  EXPECT_TRUE(table.FieldByName(u"ID")->GetReadOnly());
}

// ---- Copying ----

TEST(VirtualTable, AssignDataSetCopiesStructureAndRecords) {
  // A column is given by name, type, length, scale and whether it is required.
  TColumnDataSet source({{u"ID", dtInt32, 0, 0, true},
                         {u"BIG", dtInt64},
                         {u"S", dtString, 12},
                         {u"D", dtDateTime},
                         {u"TZ", dtSQLTimeStampOffset}});
  source.Open();
  // Both rows are shorter than the column list. The values fill the columns from the left, so TZ
  // is unset in both rows and D is null in the second.
  source.Add({1, Int64(1) << 40, u"one", VarFromDateTime(EncodeDate(2020, 1, 2))});
  source.Add({2, Null(), u"two"});
  // Puts the source on record 2, so that the check after the copy can tell a restored position
  // from one left at the start.
  source.Last();
  TVirtualTable table;
  table.AssignDataSet(&source);
  EXPECT_FALSE(table.GetActive());
  EXPECT_EQ(source.Int("ID"), 2);  // the source is back on its record
  ASSERT_EQ(table.GetFieldDefs()->GetCount(), 4);  // the time-zone column is passed over
  EXPECT_TRUE(table.GetFieldDefs()->Find(u"ID")->GetRequired());
  EXPECT_EQ(table.GetFieldDefs()->Find(u"S")->GetSize(), 12);
  table.Open();
  // The expected text is made by the same conversion with the current settings, so the check does
  // not depend on the date format of the machine.
  const std::string date = DateTimeToStr(EncodeDate(2020, 1, 2)).ToUtf8();
  EXPECT_EQ(TableTexts(table), (std::vector<std::vector<std::string>>{{"1", "1099511627776", "one", date},
                                                                      {"2", "<null>", "two", "<null>"}}));
}

TEST(VirtualTable, AssignDataSetRefusesUnsupportedTypesWithoutTheOption) {
  TColumnDataSet source({{u"ID", dtInt32}, {u"TZ", dtSQLTimeStampOffset}});
  source.Open();
  source.Add({1});
  TVirtualTable table;
  // The options are set without voSkipUnSupportedFieldTypes, which turns the passed-over column of
  // the previous test into an error.
  table.SetOptions({voPersistentData});
  EXPECT_EQ(MessageOf([&] { table.AssignDataSet(&source); }), SVTUnsupportedFieldType);
  // After the refusal the table can still be opened, and the source's record has not reached it.
  table.Open();
  EXPECT_EQ(table.GetRecordCount(), 0);
}

TEST(VirtualTable, AssignCopiesTheVisibleRecordsOfAnotherTable) {
  TVirtualTable source;
  Fill(source, {{1, u"a"}, {2, u"b"}, {3, u"c"}});
  // The copy goes through the source's filter, so record 2 is missing from the result and not
  // merely hidden in it.
  source.SetFilterText(u"ID <> 2");
  source.SetFiltered(true);
  TVirtualTable table;
  table.Assign(&source);
  table.Open();
  EXPECT_EQ(Ids(table), (std::vector<Integer>{1, 3}));
  EXPECT_EQ(table.FieldByName(u"NAME")->GetSize(), 20);
}

// ---- Form files ----

struct VirtualTableForm : ::testing::Test {
  void SetUp() override {
    // The class must be known by name before LoadForm can create the component. The registry is
    // shared by all tests of the program, so the check keeps the second SetUp from registering the
    // class again.
    if (!GetClass(u"TVirtualTable")) RegisterClass(TVirtualTable::ClassInfo());
  }
};

// The records travel in the form as the binary property Data, the structure as FieldDefs.
TEST_F(VirtualTableForm, DataTravelsWithTheForm) {
  TFormRoot root(nullptr);
  root.SetName(u"Form1");
  // The root is the table's owner and frees it, so the test has no delete.
  auto* table = new TVirtualTable(&root);
  table->SetName(u"Table1");
  table->AddField(u"ID", ftInteger);
  table->AddField(u"NAME", ftWideString, 20);
  table->AddField(u"MEMO", ftMemo);
  table->Open();
  // The values cover what a text form could spoil: letters outside ASCII, a line break inside a
  // memo, and a null.
  table->AppendRecord({1, u"\u00e9t\u00e9", u"line 1\r\nline 2"});
  table->AppendRecord({2, u"two", Null()});
  // Set after the records are in, because a read-only table refuses them. The loaded copy must end
  // up with both the records and the flag.
  table->SetReadOnly(true);
  const std::string text = SaveForm(&root);
  EXPECT_NE(text.find("FieldDefs = <"), std::string::npos) << text;
  EXPECT_NE(text.find("Data = {"), std::string::npos) << text;
  EXPECT_NE(text.find("Active = True"), std::string::npos) << text;

  TFormRoot loaded(nullptr);
  LoadForm(text, &loaded);
  auto* copy = dynamic_cast<TVirtualTable*>(loaded.FindComponent(u"Table1"));
  ASSERT_NE(copy, nullptr);
  EXPECT_TRUE(copy->GetActive());
  EXPECT_TRUE(copy->GetReadOnly());
  EXPECT_EQ(TableTexts(*copy), TableTexts(*table));
  // TableTexts has run both tables to their end, so this compares the name in the last record of
  // each.
  EXPECT_EQ(copy->FieldByName(u"NAME")->GetAsString(), table->FieldByName(u"NAME")->GetAsString());
}

TEST_F(VirtualTableForm, DataStaysOutWithoutStored) {
  TFormRoot root(nullptr);
  auto* table = new TVirtualTable(&root);
  table->SetName(u"Table1");
  // Keeps voPersistentData and leaves out voStored, the option that decides whether the records go
  // into the form.
  table->SetOptions({voPersistentData});
  Fill(*table, {{1, u"a"}});
  const std::string text = SaveForm(&root);
  EXPECT_EQ(text.find("Data = {"), std::string::npos) << text;
  TFormRoot loaded(nullptr);
  LoadForm(text, &loaded);
  auto* copy = dynamic_cast<TVirtualTable*>(loaded.FindComponent(u"Table1"));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->GetRecordCount(), 0);
  // The structure still travels: both definitions arrive, only the records are missing.
  EXPECT_EQ(copy->GetFieldDefs()->GetCount(), 2);
}

}  // namespace
