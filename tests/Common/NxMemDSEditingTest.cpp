/*
 * Drives a memory-held dataset through editing, posting, cancelling, constraints, default values,
 * calculated fields, lookups and deferred posts, and checks values and dataset state after each
 * step. A test binds a TTestDataSet to a TTestData table, adds rows to the table, opens the
 * dataset and then works on the fetched records. The two sides stay separate: a posted edit lives
 * in the dataset's records, and a row added to the table later shows up after a Refresh. Settings
 * that shape the record layout, such as persistent fields and calculated-field options, have to be
 * in place before the open. A refused Post leaves the dataset in its edit state, so those tests
 * correct the record or cancel it.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "MemDataSetFixture.h"
#include "PlExceptions.h"
#include "PlVarArrays.h"

namespace {

// Three rows of ID, NAME (heap-held) and AMOUNT.
class MemDataSetEditing : public ::testing::Test {
protected:
  // The rows are added before Open, which fetches them. The trailing true on ID makes the column
  // required, and RequiredFieldBlocksThePost depends on that.
  void SetUp() override {
    data = ds.Bind({{u"ID", dtInt32, 0, 0, true}, {u"NAME", dtExtString, 30}, {u"AMOUNT", dtFloat, 10, 2}});
    data->AddRow({Variant(1), Variant(u"one"), Variant(1.25)});
    data->AddRow({Variant(2), Variant(u"two"), Variant(2.5)});
    data->AddRow({Variant(3), Variant(u"three"), Variant(3.75)});
    ds.Open();
  }
  TField* F(const char16_t* name) { return ds.FieldByName(name); }
  // Walks from the first record to Eof and so moves the current record. A test that needs a
  // certain record afterwards has to position again, as the SetRecNo calls after Ids() do.
  std::vector<Integer> Ids() {
    std::vector<Integer> ids;
    for (ds.First(); !ds.GetEof(); ds.Next()) ids.push_back(F(u"ID")->GetAsInteger());
    return ids;
  }

  TTestDataSet ds;
  TTestData* data = nullptr;
};

// The edit is pending between Edit and Post, and in that span the field shows the new value while
// GetOldValue still gives the fetched one.
TEST_F(MemDataSetEditing, EditPostKeepsTheNewValuesAndTheOldOnesUntilThen) {
  ds.SetRecNo(2);
  ds.Edit();
  F(u"NAME")->SetAsString(u"TWO");
  F(u"AMOUNT")->SetAsFloat(20.5);
  EXPECT_TRUE(ds.GetModified());
  EXPECT_EQ(F(u"NAME")->GetOldValue().AsString(), u"two");
  ds.Post();
  EXPECT_EQ(ds.GetState(), dsBrowse);
  // Leaving the record and coming back to it shows that the values reached the stored record and
  // not just the buffer that was being edited.
  ds.First();
  ds.Next();
  EXPECT_EQ(F(u"NAME")->GetAsString(), u"TWO");
  EXPECT_DOUBLE_EQ(F(u"AMOUNT")->GetAsFloat(), 20.5);
  EXPECT_EQ(ds.GetRecordCount(), 3);
}

TEST_F(MemDataSetEditing, CancelRestoresTheRecord) {
  ds.First();
  ds.Edit();
  F(u"NAME")->SetAsString(u"changed");
  ds.Cancel();
  EXPECT_EQ(F(u"NAME")->GetAsString(), u"one");
  // Cancelling an insert has no earlier values to bring back. The new record is dropped whole, so
  // the count stays at 3.
  ds.Insert();
  F(u"ID")->SetAsInteger(9);
  ds.Cancel();
  EXPECT_EQ(ds.GetRecordCount(), 3);
}

TEST_F(MemDataSetEditing, InsertAppendAndDelete) {
  ds.SetRecNo(2);
  // Insert places the new record before the current one. With record 2 current, ID 10 becomes
  // record 2 and the old record 2 moves to 3, while Append goes to the end: 1, 10, 2, 3, 20.
  ds.Insert();
  F(u"ID")->SetAsInteger(10);
  F(u"NAME")->SetAsString(u"ten");
  EXPECT_TRUE(F(u"AMOUNT")->GetOldValue().VType() == varNull) << "a new record has no old values";
  ds.Post();
  EXPECT_EQ(ds.GetRecNo(), 2);
  ds.Append();
  F(u"ID")->SetAsInteger(20);
  ds.Post();
  EXPECT_EQ(Ids(), (std::vector<Integer>{1, 10, 2, 3, 20}));
  // Ids() left the dataset at its end, so the position is set again. Record 3 is now the one with
  // ID 2, and deleting it leaves 1, 10, 3, 20.
  ds.SetRecNo(3);
  ds.Delete();
  EXPECT_EQ(Ids(), (std::vector<Integer>{1, 10, 3, 20}));
  // AppendRecord takes the values in field order and posts the record itself, so no Post follows.
  // It brings the four remaining records to five.
  ds.AppendRecord({Variant(30), Variant(u"thirty"), Null()});
  EXPECT_EQ(ds.GetRecordCount(), 5);
  ds.Last();
  EXPECT_EQ(F(u"NAME")->GetAsString(), u"thirty");
  EXPECT_TRUE(F(u"AMOUNT")->GetIsNull());
}

TEST_F(MemDataSetEditing, WritesOutsideTheEditStatesAndToReadOnlyFieldsAreRefused) {
  // NAME is still writable here and the dataset is browsing, so the state alone causes the
  // refusal.
  EXPECT_EQ(MessageOf([&] { F(u"NAME")->SetAsString(u"x"); }), u"Dataset not in edit or insert mode");
  F(u"NAME")->SetReadOnly(true);
  // The dataset has to be in edit mode for the second check. Otherwise the message about the state
  // would come up again instead of the one about the read-only field.
  ds.Edit();
  EXPECT_EQ(MessageOf([&] { F(u"NAME")->SetAsString(u"x"); }), u"Field 'NAME' cannot be modified");
  ds.Cancel();
}

TEST_F(MemDataSetEditing, RequiredFieldBlocksThePost) {
  ds.Append();
  F(u"NAME")->SetAsString(u"no id");
  EXPECT_EQ(MessageOf([&] { ds.Post(); }), u"Field 'ID' must have a value");
  // A refused Post keeps the pending insert and its values, so the user could fill in ID and post
  // again. Here Cancel discards the record.
  EXPECT_EQ(ds.GetState(), dsInsert);
  ds.Cancel();
}

TEST_F(MemDataSetEditing, RefreshFetchesTheRowsAgain) {
  ds.SetRecNo(2);
  ds.Edit();
  F(u"NAME")->SetAsString(u"kept only in memory");
  ds.Post();
  // This row goes to the table behind the open dataset. The dataset holds three records until
  // Refresh reads the table again, which also replaces the posted edit with the table's own "two".
  data->AddRow({Variant(4), Variant(u"four"), Variant(4.0)});
  ds.Refresh();
  EXPECT_EQ(ds.GetRecordCount(), 4);
  EXPECT_EQ(Ids(), (std::vector<Integer>{1, 2, 3, 4}));
  // Ids() ran to the end, so record 2 has to be made current again before its name is read.
  ds.SetRecNo(2);
  EXPECT_EQ(F(u"NAME")->GetAsString(), u"two") << "the change was never stored in the table";
}

// Calls the internal step directly while no edit is pending. It must neither add a record nor
// disturb the existing ones.
TEST_F(MemDataSetEditing, InternalPostInBrowseDoesNothing) {
  ds.InternalPost();
  EXPECT_EQ(ds.GetRecordCount(), 3);
  EXPECT_EQ(Ids(), (std::vector<Integer>{1, 2, 3}));
}

TEST(MemDataSetConstraints, RecordConstraintBlocksThePostWithItsMessage) {
  TTestDataSet ds;
  TTestData* data = ds.Bind({{u"ID", dtInt32}, {u"AMOUNT", dtFloat}});
  data->AddRow({Variant(1), Variant(5.0)});
  TCheckConstraint* check = ds.GetConstraints()->Add();
  check->SetCustomConstraint(u"AMOUNT > 0");
  check->SetErrorMessage(u"Amount must be positive");
  // This constraint has a message but no expression. If it were evaluated as a failed check, the
  // second Post below could not succeed.
  ds.GetConstraints()->Add()->SetErrorMessage(u"an empty constraint checks nothing");
  ds.Open();
  ds.Append();
  ds.FieldByName(u"ID")->SetAsInteger(2);
  // -1 breaks AMOUNT > 0, so the Post is refused and the count stays at 1. The insert is still
  // open, so setting 3 in the same record is enough for the next Post to store it.
  ds.FieldByName(u"AMOUNT")->SetAsFloat(-1);
  EXPECT_EQ(MessageOf([&] { ds.Post(); }), u"Amount must be positive");
  EXPECT_EQ(ds.GetState(), dsInsert);
  EXPECT_EQ(ds.GetRecordCount(), 1) << "nothing is stored";
  ds.FieldByName(u"AMOUNT")->SetAsFloat(3);
  ds.Post();
  EXPECT_EQ(ds.GetRecordCount(), 2);
}

TEST(MemDataSetConstraints, FieldConstraintRefusesTheValue) {
  TTestDataSet ds;
  // The field is created and attached before the open, so its constraint is known when the store
  // descriptors are set up. The descriptor then carries the constraint, which the ASSERT_NE below
  // checks.
  auto* id = new TIntegerField(&ds);
  id->SetFieldName(u"ID");
  id->SetCustomConstraint(u"ID < 100");
  id->SetConstraintErrorMessage(u"ID must stay below 100");
  id->SetDataSet(&ds);
  ds.Bind({{u"ID", dtInt32}})->AddRow({Variant(1)});
  ds.Open();
  ASSERT_NE(ds.GetFieldDesc(id)->GetCustomConstraint(), nullptr);
  ds.Edit();
  // The lambda holds both the assignment and the Post, so the test accepts the message from either
  // of them: 500 may be refused when it is set or when the record is stored.
  EXPECT_EQ(MessageOf([&] {
              id->SetAsInteger(500);
              ds.Post();
            }),
            u"ID must stay below 100");
  ds.Cancel();
  EXPECT_EQ(id->GetAsInteger(), 1);
}

TEST(MemDataSetValues, DefaultExpressionsFillNewRecords) {
  TTestDataSet ds;
  ds.Bind({{u"ID", dtInt32}, {u"NAME", dtString, 20}, {u"QUOTED", dtString, 20}, {u"FIXED", dtString, 20, 0, false, true}});
  ds.Open();
  // Defaults are applied when a new record starts, so the expressions are set before Append. An
  // unquoted word such as plain is taken as text, and a quoted literal loses its outer quotes and
  // has doubled quotes halved: 'it''s' becomes it's.
  ds.FieldByName(u"ID")->SetDefaultExpression(u"42");
  ds.FieldByName(u"NAME")->SetDefaultExpression(u"plain");
  ds.FieldByName(u"QUOTED")->SetDefaultExpression(u"'it''s'");
  ds.FieldByName(u"FIXED")->SetDefaultExpression(u"'read only'");
  ds.Append();
  EXPECT_EQ(ds.FieldByName(u"ID")->GetAsInteger(), 42);
  EXPECT_EQ(ds.FieldByName(u"NAME")->GetAsString(), u"plain");
  EXPECT_EQ(ds.FieldByName(u"QUOTED")->GetAsString(), u"it's");
  EXPECT_EQ(ds.FieldByName(u"FIXED")->GetAsString(), u"read only") << "read-only fields take their defaults";
  ds.Cancel();

  // With this switch on, the expression text is taken as it stands, quotes included. The switch is
  // global, so it is set back at the end to keep later tests on the default behaviour.
  DefaultExpressionOldBehavior = true;
  ds.Append();
  EXPECT_EQ(ds.FieldByName(u"QUOTED")->GetAsString(), u"'it''s'");
  ds.Cancel();
  DefaultExpressionOldBehavior = false;
}

TEST(MemDataSetValues, OneByteSmallintReadsItsByteOnly) {
  TTestDataSet ds;
  TTestData* data = ds.Bind({{u"S", dtInt16}});
  // The size is reduced to one byte before any row is added, so the row is stored and read with
  // the narrower column.
  data->GetFields()->GetItems(0)->SetSize(1);
  data->AddRow({Variant(5)});
  ds.Open();
  // The buffer starts with non-zero bytes so that an untouched byte would show. The value 5 has to
  // arrive as 5 and 0: the second byte is cleared, neither left at 0xBB nor taken from the record.
  TValueBuffer buffer{0xAA, 0xBB};
  ASSERT_TRUE(ds.GetFieldData(ds.FieldByName(u"S"), buffer));
  EXPECT_EQ(buffer[0], 5);
  EXPECT_EQ(buffer[1], 0);
}

// The small integer and Boolean columns keep 16-bit slots; the 1-byte field classes hand the
// dataset 1-byte buffers. Values go both ways in each side's width, nulls and cancels included.
TEST(MemDataSetValues, SmallIntegerAndBooleanValuesRoundTrip) {
  TTestDataSet ds;
  TTestData* data =
      ds.Bind({{u"I8", dtInt8}, {u"U8", dtUInt8}, {u"I16", dtInt16}, {u"U16", dtUInt16}, {u"B", dtBoolean}});
  data->AddRow({Variant(-7), Variant(200), Variant(-300), Variant(60000), Variant(true)});
  // Only I8 gets a value in the second row. The row is there so that Locate below has to move back
  // from another record.
  data->AddRow({Variant(5)});
  ds.Open();
  EXPECT_TRUE(ds.FieldByName(u"I8")->InheritsFrom(TShortintField::ClassInfo()));
  EXPECT_TRUE(ds.FieldByName(u"U8")->InheritsFrom(TByteField::ClassInfo()));
  // One column's value as fetched, the value written to it, and the 16-bit pattern the store must
  // then hold.
  struct TCase {
    const char* Field;
    Integer Fetched, Written;
    SmallInt Slot;  // the store's 16-bit view of the written value
  };
  // The written values are limits of their types. -128 has to be sign-extended into the 16-bit
  // slot, 255 has to stay 255 and not turn into -1, and 65535 fills the slot completely, which
  // reads as -1 through a signed 16-bit view.
  const TCase cases[] = {{"I8", -7, -128, -128}, {"U8", 200, 255, 255}, {"I16", -300, 32767, 32767},
                         {"U16", 60000, 65535, -1}};
  for (const TCase& c : cases) EXPECT_EQ(ds.FieldByName(c.Field)->GetAsInteger(), c.Fetched) << c.Field;
  EXPECT_TRUE(ds.FieldByName(u"B")->GetAsBoolean());

  ds.Edit();
  for (const TCase& c : cases) ds.FieldByName(c.Field)->SetAsInteger(c.Written);
  ds.FieldByName(u"B")->SetAsBoolean(false);
  ds.Post();
  for (const TCase& c : cases) {
    EXPECT_EQ(ds.FieldByName(c.Field)->GetAsInteger(), c.Written) << c.Field;
    Byte slot[2] = {};
    Word len = 0;
    bool blank = true;
    // Reads the slot straight from the active record, past the field classes, so a wrong widening
    // cannot be hidden by a matching wrong narrowing on the way back.
    data->GetField(data->FieldByName(c.Field), ds.ActiveBuffer(), slot, len, false, blank);
    SmallInt stored = 0;
    std::memcpy(&stored, slot, sizeof(stored));
    EXPECT_EQ(stored, c.Slot) << c.Field;
  }
  EXPECT_FALSE(ds.FieldByName(u"B")->GetAsBoolean());
  ds.Last();
  // Last made record 2 current, so finding -128 has to bring the dataset back to record 1. The
  // search value must match the widened slot, sign included.
  ASSERT_TRUE(ds.Locate(u"I8", Variant(-128), {}));
  EXPECT_EQ(ds.GetRecNo(), 1);

  ds.Edit();
  for (const TCase& c : cases) {
    // A value is written first so that Clear has something to replace. After Cancel the posted
    // limits must be back, which covers the null flags as well as the bytes.
    ds.FieldByName(c.Field)->SetAsInteger(1);
    ds.FieldByName(c.Field)->Clear();
    EXPECT_TRUE(ds.FieldByName(c.Field)->GetIsNull()) << c.Field;
  }
  ds.Cancel();
  for (const TCase& c : cases) EXPECT_EQ(ds.FieldByName(c.Field)->GetAsInteger(), c.Written) << c.Field;

  ds.Edit();
  ds.FieldByName(u"I8")->SetAsInteger(127);
  ds.FieldByName(u"U8")->Clear();
  ds.Post();
  EXPECT_EQ(ds.FieldByName(u"I8")->GetAsInteger(), 127);
  EXPECT_TRUE(ds.FieldByName(u"U8")->GetIsNull());
}

TEST(MemDataSetValues, BcdAndDateValuesPassTheirConversions) {
  TTestDataSet ds;
  TTestData* data = ds.Bind({{u"PRICE", dtBCD, 18, 4}, {u"DAY", dtDate}, {u"AT", dtDateTime}});
  // 12.3456 uses all four decimals of the PRICE column, so a lost digit would show. The date part
  // 45000 counts days and the fraction .25 is six in the morning, which AT keeps, while DAY holds
  // a whole day.
  data->AddRow({Variant(Currency(12.3456)), Variant(TDateTime(45000.0)), Variant(TDateTime(45000.25))});
  ds.Open();
  EXPECT_EQ(ds.FieldByName(u"PRICE")->GetAsCurrency(), Currency(12.3456));
  EXPECT_DOUBLE_EQ(ds.FieldByName(u"DAY")->GetAsDateTime(), 45000.0);
  EXPECT_DOUBLE_EQ(ds.FieldByName(u"AT")->GetAsDateTime(), 45000.25);
  ds.Edit();
  ds.FieldByName(u"PRICE")->SetAsCurrency(Currency(7.5));
  ds.FieldByName(u"DAY")->SetAsDateTime(45001.0);
  ds.Post();
  EXPECT_EQ(ds.FieldByName(u"PRICE")->GetAsCurrency(), Currency(7.5));
  EXPECT_DOUBLE_EQ(ds.FieldByName(u"DAY")->GetAsDateTime(), 45001.0);
}

TEST(MemDataSetValues, CancelledEditKeepsTheBlob) {
  TTestDataSet ds;
  TTestData* data = ds.Bind({{u"ID", dtInt32}, {u"DOC", dtMemo}});
  data->AddRow({Variant(1), Variant(u"original")});
  ds.Open();
  TFieldDesc* doc = data->FieldByName(u"DOC");
  ds.Edit();
  // The blob is written through the store into the active record, not through a field. Truncating
  // first matters: "changed" has 7 characters and "original" has 8, so without it the last letter
  // of the old text would remain.
  data->TruncateBlob(doc, ds.ActiveBuffer(), 0);
  data->WriteBlob(doc, ds.ActiveBuffer(), 0, 7, "changed");
  // The pending blob must be separate from the one in the stored record. If both shared one
  // object, the write above would already have changed the original and Cancel could not bring it
  // back.
  ds.Cancel();
  EXPECT_EQ(data->GetBlob(doc, ds.ActiveBuffer())->GetAsAnsiString(), AnsiString("original"));
  ds.Edit();
  data->TruncateBlob(doc, ds.ActiveBuffer(), 0);
  data->WriteBlob(doc, ds.ActiveBuffer(), 0, 3, "new");
  ds.Post();
  EXPECT_EQ(data->GetBlob(doc, ds.ActiveBuffer())->GetAsAnsiString(), AnsiString("new"));
}

// Calculated fields: AMOUNT * 2, kept in the framework's area (no store descriptors), in the
// store's calculated part, or cached inside the store's records.
struct TCalcMode {
  // Selects where the calculated values live. The cache flag matters only when createDescs is set,
  // because without store descriptors the store knows nothing of the calculated fields.
  bool createDescs;
  bool cache;
};

class MemDataSetCalcFields : public ::testing::TestWithParam<TCalcMode> {
public:
  // Reads its inputs through the dataset it is given, so it computes for whichever record is being
  // calculated. During Lookup that is the found record and not the current one.
  void OnCalc(TDataSet* dataSet) {
    dataSet->FieldByName(u"DOUBLE")->SetAsFloat(dataSet->FieldByName(u"AMOUNT")->GetAsFloat() * 2);
    dataSet->FieldByName(u"NEG")->SetAsInteger(-dataSet->FieldByName(u"ID")->GetAsInteger());
  }

protected:
  // Rows (1, 1.5) and (2, 4.0), opened in the layout of the parameter.
  TTestData* OpenDataSet() {
    // The order counts: layout options first, then the fields and the calculation handler, then
    // the store and its rows, and Open last.
    const TCalcMode mode = GetParam();
    ds.SetCreateCalcFieldDescs(mode.createDescs);
    ds.SetCacheCalcFields(mode.cache);
    id = new TIntegerField(&ds);
    id->SetFieldName(u"ID");
    id->SetDataSet(&ds);
    amount = new TFloatField(&ds);
    amount->SetFieldName(u"AMOUNT");
    amount->SetDataSet(&ds);
    calc = new TFloatField(&ds);
    calc->SetFieldName(u"DOUBLE");
    calc->SetFieldKind(fkCalculated);
    calc->SetDataSet(&ds);
    // A 1-byte field: its store descriptor has a 16-bit slot.
    neg = new TShortintField(&ds);
    neg->SetFieldName(u"NEG");
    neg->SetFieldKind(fkCalculated);
    neg->SetDataSet(&ds);
    ds.SetOnCalcFields(TDataSetNotifyEvent::Bind(this, &MemDataSetCalcFields::OnCalc));
    // The store is opened after the fields exist, so that it describes the calculated one too.
    TTestData* data = ds.Bind({{u"ID", dtInt32}, {u"AMOUNT", dtFloat}});
    data->AddRow({Variant(1), Variant(1.5)});
    data->AddRow({Variant(2), Variant(4.0)});
    ds.Open();
    return data;
  }

  TTestDataSet ds;
  TField* id = nullptr;
  TField* amount = nullptr;
  TField* calc = nullptr;
  TField* neg = nullptr;
};

TEST_P(MemDataSetCalcFields, ValuesAreComputedPerRecord) {
  const TCalcMode mode = GetParam();
  TTestData* data = OpenDataSet();

  // Works out where the record information starts. Without descriptors the framework's calculated
  // area follows the store's record, cached values are already counted in the record size, and
  // otherwise the store's own calculated part comes in between.
  const Integer recordSize = data->GetRecordSize();
  if (!mode.createDescs) {
    EXPECT_EQ(ds.GetRecInfoOfs(), recordSize + ds.GetCalcFieldsSize());
  } else if (mode.cache) {
    EXPECT_EQ(ds.GetRecInfoOfs(), recordSize);
  } else {
    EXPECT_GT(data->GetCalcRecordSize(), 0);
    EXPECT_EQ(ds.GetRecInfoOfs(), recordSize + data->GetCalcRecordSize());
  }
  // In each layout the buffer ends with 8 bytes from GetRecInfoOfs on, followed by the bookmark.
  EXPECT_EQ(ds.GetRecBufSize(), ds.GetRecInfoOfs() + 8 + MemDataSetBookmarkSize);

  ds.First();
  EXPECT_DOUBLE_EQ(calc->GetAsFloat(), 3.0);
  EXPECT_EQ(neg->GetAsInteger(), -1);
  ds.Next();
  EXPECT_DOUBLE_EQ(calc->GetAsFloat(), 8.0);
  EXPECT_EQ(neg->GetAsInteger(), -2);
  ds.Edit();
  // Changing an input during the edit recalculates at once: 10 * 2 gives 20 before the Post, and
  // the Post must keep it. The neighbouring record still shows 1.5 * 2 = 3.
  amount->SetAsFloat(10);
  EXPECT_DOUBLE_EQ(calc->GetAsFloat(), 20.0);
  ds.Post();
  EXPECT_DOUBLE_EQ(calc->GetAsFloat(), 20.0);
  ds.Prior();
  EXPECT_DOUBLE_EQ(calc->GetAsFloat(), 3.0);

  // The descriptor exists only when the option asks for it, and its kind tells a cached value from
  // one in the store's calculated part.
  TFieldDesc* desc = data->FindField(u"DOUBLE");
  if (mode.createDescs) {
    ASSERT_NE(desc, nullptr) << "the calculated field has a store descriptor";
    EXPECT_EQ(desc->GetFieldDescKind(), mode.cache ? fdkCached : fdkCalculated);
    EXPECT_EQ(desc->GetDataType(), dtFloat);
    EXPECT_EQ(ds.GetFieldDesc(calc), desc);
  } else {
    EXPECT_EQ(desc, nullptr);
  }
}

// Lookup reads the found record's data and calculated values without moving the dataset.
TEST_P(MemDataSetCalcFields, LookupComputesTheFoundRecordsCalculatedFields) {
  OpenDataSet();
  // Several result names give a variant array in the order of the names. For ID 2 that is AMOUNT
  // 4.0, DOUBLE 8.0 and NEG -2, while record 1 stays current with its own calculated value of 3.
  const Variant values = ds.Lookup(u"ID", Variant(2), u"AMOUNT;DOUBLE;NEG");
  ASSERT_TRUE(VarIsArray(values));
  EXPECT_DOUBLE_EQ(VarArrayGet(values, {0}).AsDouble(), 4.0);
  EXPECT_DOUBLE_EQ(VarArrayGet(values, {1}).AsDouble(), 8.0);
  EXPECT_EQ(VarArrayGet(values, {2}).AsInteger(), -2);
  EXPECT_EQ(ds.GetState(), dsBrowse);
  EXPECT_EQ(id->GetAsInteger(), 1);
  EXPECT_DOUBLE_EQ(calc->GetAsFloat(), 3.0);
}

// Cache without descriptors is not among the layouts, since the checks look at the cache flag only
// when descriptors are created.
INSTANTIATE_TEST_SUITE_P(Layouts, MemDataSetCalcFields,
                         ::testing::Values(TCalcMode{false, false}, TCalcMode{true, false}, TCalcMode{true, true}));

// Rows ID 1..4 with KIND "a", "b", "a", "b" and NAME "n1".."n4".
TEST(MemDataSetLookup, KeysResultsAndTheFilter) {
  TTestDataSet ds;
  TTestData* data = ds.Bind({{u"ID", dtInt32}, {u"KIND", dtString, 5}, {u"NAME", dtString, 10}});
  for (Integer i = 1; i <= 4; ++i)
    data->AddRow({Variant(i), Variant(i % 2 ? u"a" : u"b"), Variant(u"n" + String(std::to_string(i)))});
  ds.Open();
  // Moves to ID 2, away from the first record, so that a lookup which resets the position would be
  // noticed.
  ds.Next();

  EXPECT_EQ(ds.Lookup(u"ID", Variant(3), u"NAME").AsString(), u"n3");
  // Several key fields take an array with one value per name, and all must match in the same
  // record. "b" with 4 finds n4, while "a" with 4 finds nothing, because ID 4 has KIND "b".
  EXPECT_EQ(ds.Lookup(u"KIND;ID", VarArrayOf({Variant(u"b"), Variant(4)}), u"NAME").AsString(), u"n4");
  EXPECT_TRUE(VarIsNull(ds.Lookup(u"ID", Variant(9), u"NAME"))) << "no such key";
  EXPECT_TRUE(VarIsNull(ds.Lookup(u"KIND;ID", VarArrayOf({Variant(u"a"), Variant(4)}), u"NAME")));
  EXPECT_EQ(ds.FieldByName(u"ID")->GetAsInteger(), 2) << "the position is kept";
  // An unknown key field is an error, unlike a key value without a match, which gives Null.
  EXPECT_THROW(ds.Lookup(u"NOPE", Variant(1), u"NAME"), Exception);

  // Filtered, only the records the filter shows are found; the current one stays.
  ds.SetFilterText(u"KIND = 'b'");
  // The filter leaves IDs 2 and 4 visible, so Last stops at 4. ID 3 exists but is hidden, and
  // Lookup must miss it.
  ds.SetFiltered(true);
  ds.Last();
  EXPECT_TRUE(VarIsNull(ds.Lookup(u"ID", Variant(3), u"NAME")));
  EXPECT_EQ(ds.Lookup(u"ID", Variant(2), u"NAME").AsString(), u"n2");
  EXPECT_EQ(ds.FieldByName(u"ID")->GetAsInteger(), 4);

  ds.Close();
  EXPECT_THROW(ds.Lookup(u"ID", Variant(1), u"NAME"), EDatabaseError) << "a closed dataset";
}

// A lookup field of another dataset shows the value this dataset holds for its key.
TEST(MemDataSetLookup, ServesTheLookupFieldsOfAnotherDataSet) {
  TTestDataSet kinds;
  TTestData* kindData = kinds.Bind({{u"CODE", dtString, 5}, {u"TITLE", dtString, 10}});
  kindData->AddRow({Variant(u"a"), Variant(u"Alpha")});
  kindData->AddRow({Variant(u"b"), Variant(u"Beta")});
  kinds.Open();

  TTestDataSet items;
  auto* id = new TIntegerField(&items);
  id->SetFieldName(u"ID");
  id->SetDataSet(&items);
  auto* kind = new TStringField(&items);
  kind->SetFieldName(u"KIND");
  kind->SetSize(5);
  kind->SetDataSet(&items);
  auto* title = new TStringField(&items);
  title->SetFieldName(u"KIND_TITLE");
  title->SetSize(10);
  title->SetFieldKind(fkLookup);
  // The value of KIND in items is searched in CODE of kinds, and TITLE of the match becomes the
  // field's value. Row 1 holds "b" and shows Beta; row 2 holds "c", which has no match and gives
  // null.
  title->SetLookupDataSet(&kinds);
  title->SetKeyFields(u"KIND");
  title->SetLookupKeyFields(u"CODE");
  title->SetLookupResultField(u"TITLE");
  title->SetDataSet(&items);
  TTestData* itemData = items.Bind({{u"ID", dtInt32}, {u"KIND", dtString, 5}});
  itemData->AddRow({Variant(1), Variant(u"b")});
  itemData->AddRow({Variant(2), Variant(u"c")});
  items.Open();

  EXPECT_EQ(title->GetAsString(), u"Beta");
  items.Next();
  EXPECT_TRUE(title->GetIsNull()) << "no such code";
  EXPECT_EQ(kinds.FieldByName(u"CODE")->GetAsString(), u"a") << "the looked-up dataset keeps its place";
}

// An updater that records what it performed.
class TRecordingUpdater : public TDataSetUpdater {
  PL_CLASS(TRecordingUpdater, TDataSetUpdater)
public:
  using TDataSetUpdater::TDataSetUpdater;
  bool PerformAppend() override {
    Log += u"append ";
    return true;
  }
  bool PerformUpdate() override {
    Log += u"update ";
    return true;
  }
  bool PerformDelete() override {
    Log += u"delete ";
    return true;
  }
  String Log;
};

TEST(MemDataSetDeferredPost, StoresTheRecordAndStaysInEdit) {
  TTestDataSet ds;
  TTestData* data = ds.Bind({{u"ID", dtInt32, 0, 0, true}, {u"NAME", dtExtString, 20}});
  data->AddRow({Variant(1), Variant(u"one")});
  ds.Open();
  ds.CheckDataSetService();
  auto* updater = new TRecordingUpdater(ds.GetDataSetService());
  // The updater is put in place before the first record is posted, so the log covers each store
  // operation of the test.
  ds.GetDataSetService()->SetDataSetUpdater(updater);

  ds.Append();
  // The required-field check runs before the updater is called. The refused attempt leaves no
  // entry in the log.
  EXPECT_EQ(MessageOf([&] { ds.DeferredPost(); }), u"Field 'ID' must have a value");
  ds.FieldByName(u"ID")->SetAsInteger(2);
  ds.FieldByName(u"NAME")->SetAsString(u"first");
  // The record is stored but the dataset stays in dsInsert. From then on further posts of this
  // record are updates, because a second append would store it twice.
  ds.DeferredPost();
  EXPECT_EQ(ds.GetState(), dsInsert);
  EXPECT_TRUE(ds.GetInDeferredPost());
  ds.FieldByName(u"NAME")->SetAsString(u"second");
  ds.DeferredPost();
  EXPECT_EQ(updater->Log, u"append update ") << "the second deferred post updates what the first stored";
  // The closing Post is one more update and ends the deferred state. Three successful posts have
  // stored one new record, so the count is 2.
  ds.Post();
  EXPECT_FALSE(ds.GetInDeferredPost());
  EXPECT_EQ(updater->Log, u"append update update ");
  EXPECT_EQ(ds.GetRecordCount(), 2);

  ds.First();
  ds.Edit();
  ds.FieldByName(u"NAME")->SetAsString(u"edited");
  // After a deferred post the stored copy is the new baseline, so the old value is "edited" and no
  // longer "one".
  ds.DeferredPost();
  EXPECT_EQ(ds.GetState(), dsEdit);
  EXPECT_EQ(ds.FieldByName(u"NAME")->GetOldValue().AsString(), u"edited") << "old values come from the stored copy";
  ds.FieldByName(u"NAME")->SetAsString(u"again");
  EXPECT_EQ(ds.FieldByName(u"NAME")->GetOldValue().AsString(), u"edited");
  ds.Post();
  EXPECT_EQ(ds.FieldByName(u"NAME")->GetAsString(), u"again");
  ds.Delete();
  // The edit of the first record adds two updates, one from DeferredPost and one from Post, to the
  // two from the insert. The delete comes last.
  EXPECT_EQ(updater->Log, u"append update update update update delete ");
}

}  // namespace
