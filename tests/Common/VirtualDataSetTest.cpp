// The virtual dataset over records the test owns: navigation, filters, bookmarks and edits
// through the events, with the item numbers the events receive.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ExceptionMessage.h"
#include "KyConsts.h"
#include "LambdaEvent.h"
#include "PlNumText.h"
#include "PlVarArrays.h"
#include "VirtualDataSet.h"

namespace {

// The application's records: an ID and a name each, with a log of what the events were asked.
struct Records {
  // Item numbers start at 1 in the events, so item n is Rows[n - 1] throughout.
  std::vector<std::pair<Variant, Variant>> Rows;
  std::vector<std::string> Log;

  // The handlers capture this, so a Records object must stay at its address and outlive the use of
  // its delegates.
  TLambdaEvent<void(TObject*, Integer&)> Count{[this](TObject*, Integer& count) { count = Integer(Rows.size()); }};
  // The request is logged before the row is looked up, so a number out of range would leave its
  // trace and then throw from at(). A field other than ID gets the name.
  TLambdaEvent<void(TObject*, TField*, Integer, Variant&)> Value{[this](TObject*, TField* field, Integer recNo, Variant& value) {
    Log.push_back("get " + field->GetFieldName().ToUtf8() + " " + std::to_string(recNo));
    const auto& row = Rows.at(std::size_t(recNo - 1));
    value = field->GetFieldName() == u"ID" ? row.first : row.second;
  }};
  // The new row goes in front of item recNo. With five rows and recNo 6 that is the end of the
  // vector, so appending needs no special case.
  TLambdaEvent<void(TObject*, Integer&)> Insert{[this](TObject* sender, Integer& recNo) {
    auto* ds = static_cast<TDataSet*>(sender);
    Log.push_back("insert " + std::to_string(recNo));
    Rows.insert(Rows.begin() + (recNo - 1), {ds->FieldByName(u"ID")->GetAsVariant(), ds->FieldByName(u"NAME")->GetAsVariant()});
  }};
  // The whole row is replaced from the fields of the dataset, whichever of them were edited.
  TLambdaEvent<void(TObject*, Integer&)> Modify{[this](TObject* sender, Integer& recNo) {
    auto* ds = static_cast<TDataSet*>(sender);
    Log.push_back("modify " + std::to_string(recNo));
    Rows.at(std::size_t(recNo - 1)) = {ds->FieldByName(u"ID")->GetAsVariant(), ds->FieldByName(u"NAME")->GetAsVariant()};
  }};
  TLambdaEvent<void(TObject*, Integer)> Delete{[this](TObject*, Integer recNo) {
    Log.push_back("delete " + std::to_string(recNo));
    Rows.erase(Rows.begin() + (recNo - 1));
  }};

  void Bind(TVirtualDataSet& ds) {
    ds.SetOnGetRecordCount(Count.Delegate());
    ds.SetOnGetFieldValue(Value.Delegate());
    ds.SetOnInsertRecord(Insert.Delegate());
    ds.SetOnModifyRecord(Modify.Delegate());
    ds.SetOnDeleteRecord(Delete.Delegate());
  }
  // The changes the events were told of, in order.
  std::vector<std::string> Changes() const {
    std::vector<std::string> changes;
    // Reads are left out because their number depends on how the dataset fills its window, while
    // the order of changes is exact.
    for (const std::string& line : Log)
      if (line.rfind("get ", 0) != 0) changes.push_back(line);
    return changes;
  }
  // The items read since the log was cleared, from the reads of the ID field.
  std::vector<Integer> ItemsRead() const {
    std::vector<Integer> items;
    // The prefix "get ID " is seven characters long, so the item number starts at index 7. Looking
    // at one field only counts each record read once.
    for (const std::string& line : Log)
      if (line.rfind("get ID ", 0) == 0) items.push_back(std::stoi(line.substr(7)));
    return items;
  }
};

struct VirtualDataSet : ::testing::Test {
  // App is declared before DataSet so that the handlers still exist while the dataset is
  // destroyed.
  Records App;
  TVirtualDataSet DataSet;
  // The dataset is left closed so that a test can set rows, filters or other handlers before
  // Open().
  void SetUp() override {
    DataSet.GetFieldDefs()->Add(u"ID", ftInteger);
    DataSet.GetFieldDefs()->Add(u"NAME", ftString, 10);
    App.Bind(DataSet);
  }
  void Fill(Integer count) {
    // Row i holds the ID i and the name "n" followed by i, so the value of an ID tells which item
    // was read.
    for (Integer i = 1; i <= count; ++i) App.Rows.push_back({Variant(i), Variant(u"n" + IntToStr(i))});
  }
  Integer Id() { return DataSet.FieldByName(u"ID")->GetAsInteger(); }
};

TEST_F(VirtualDataSet, EmptyDataSetAsksForNoValue) {
  DataSet.Open();
  EXPECT_TRUE(DataSet.GetBof());
  EXPECT_TRUE(DataSet.GetEof());
  // The count handler logs nothing, so an empty log means that no field value was asked for.
  EXPECT_TRUE(App.Log.empty());
}

TEST_F(VirtualDataSet, NavigationReadsTheItemsAgainEachTime) {
  Fill(3);
  DataSet.Open();
  EXPECT_EQ(Id(), 1);
  DataSet.Last();
  EXPECT_EQ(Id(), 3);
  // Clearing the log leaves only the reads caused by Prior().
  App.Log.clear();
  DataSet.Prior();
  EXPECT_EQ(Id(), 2);
  EXPECT_EQ(DataSet.GetRecNo(), 2);
  EXPECT_EQ(App.ItemsRead(), (std::vector<Integer>{2}));  // the record read into the window
  App.Rows[1].first = 20;  // nothing is kept: a refreshed view shows the change where it stands
  DataSet.Refresh();
  EXPECT_EQ(Id(), 20);
  EXPECT_EQ(DataSet.GetRecNo(), 2);
  DataSet.SetRecNo(1);
  EXPECT_EQ(Id(), 1);
  EXPECT_EQ(DataSet.GetRecordCount(), 3);
}

TEST_F(VirtualDataSet, UnassignedValueIsNull) {
  App.Rows.push_back({7, Variant()});
  // An unassigned Variant and an explicit Null both make the field null.
  App.Rows.push_back({Null(), u"x"});
  DataSet.Open();
  EXPECT_TRUE(DataSet.FieldByName(u"NAME")->GetIsNull());
  DataSet.Next();
  EXPECT_TRUE(DataSet.FieldByName(u"ID")->GetIsNull());
}

// A filter that passes items 2 and 4 of 5: positions count the visible records, the events get
// the items.
TEST_F(VirtualDataSet, FilterPassesSomeItems) {
  Fill(5);
  DataSet.SetFilterText(u"ID = 2 OR ID = 4");
  DataSet.SetFiltered(true);
  DataSet.Open();
  // The count covers the records that pass, not the five the application reports.
  EXPECT_EQ(DataSet.GetRecordCount(), 2);
  EXPECT_EQ(Id(), 2);
  EXPECT_EQ(DataSet.GetRecNo(), 1);
  DataSet.Next();
  EXPECT_EQ(Id(), 4);
  EXPECT_EQ(DataSet.GetRecNo(), 2);
  DataSet.Next();
  EXPECT_TRUE(DataSet.GetEof());
  // After a change of the data, stepping back from the end finds the last visible record's rank.
  App.Rows.push_back({6, u"n6"});
  App.Rows.push_back({2, u"again"});
  DataSet.Refresh();
  // There are seven items now and the filter passes items 2, 4 and 7, so the last one has position
  // 3. Its ID is 2 again, and only the name tells it from item 2.
  DataSet.Last();
  EXPECT_EQ(Id(), 2);
  EXPECT_EQ(DataSet.GetRecNo(), 3);
  EXPECT_EQ(DataSet.FieldByName(u"NAME")->GetAsString(), u"again");
  DataSet.Prior();
  EXPECT_EQ(DataSet.GetRecNo(), 2);
  DataSet.SetRecNo(1);
  EXPECT_EQ(Id(), 2);
  EXPECT_EQ(DataSet.FieldByName(u"NAME")->GetAsString(), u"n2");
}

struct FilterRecord {
  // The handler reads the record under test through the dataset's own fields, so these must show
  // that record, not the current one, while the event runs.
  TLambdaEvent<void(TDataSet*, bool&)> Event{[](TDataSet* ds, bool& accept) {
    accept = ds->FieldByName(u"ID")->GetAsInteger() % 2 == 0;
  }};
};

TEST_F(VirtualDataSet, FilterEventAndBookmarks) {
  Fill(6);
  FilterRecord filter;
  DataSet.SetOnFilterRecord(filter.Event.Delegate());
  DataSet.SetFiltered(true);
  DataSet.Open();
  std::vector<Integer> ids;
  for (DataSet.First(); !DataSet.GetEof(); DataSet.Next()) ids.push_back(Id());
  EXPECT_EQ(ids, (std::vector<Integer>{2, 4, 6}));
  DataSet.SetRecNo(2);
  // Taken at position 2, which is item 4 under this filter. Going back to it restores both the
  // record and its position among the visible ones.
  const TBookmark bookmark = DataSet.GetBookmark();
  DataSet.First();
  DataSet.GotoBookmark(bookmark);
  EXPECT_EQ(Id(), 4);
  EXPECT_EQ(DataSet.GetRecNo(), 2);
  EXPECT_TRUE(DataSet.Locate(u"ID", 6, {}));
  // The located record is item 6 but the third visible one, and the position counts visible
  // records.
  EXPECT_EQ(DataSet.GetRecNo(), 3);
}

// ---- Editing ----

TEST_F(VirtualDataSet, InsertTakesTheItemNumber) {
  Fill(5);
  DataSet.Open();
  App.Log.clear();
  DataSet.Append();
  DataSet.FieldByName(u"ID")->SetAsInteger(6);
  DataSet.FieldByName(u"NAME")->SetAsString(u"six");
  DataSet.Post();
  // Append gives the handler the number after the last item, 5 + 1.
  EXPECT_EQ(App.Changes(), (std::vector<std::string>{"insert 6"}));
  EXPECT_EQ(Id(), 6);
  EXPECT_EQ(DataSet.GetRecNo(), 6);
  DataSet.SetRecNo(3);
  App.Log.clear();
  // Insert hands over the number of the current record, so the new row takes place 3 and the old
  // third row moves to 4.
  DataSet.Insert();
  DataSet.FieldByName(u"ID")->SetAsInteger(30);
  DataSet.Post();
  EXPECT_EQ(App.Changes(), (std::vector<std::string>{"insert 3"}));
  EXPECT_EQ(App.Rows[2].first.AsInteger(), 30);
  EXPECT_EQ(Id(), 30);
  EXPECT_EQ(DataSet.GetRecordCount(), 7);
}

// The handler may place the record elsewhere; the dataset then stands on that item.
TEST_F(VirtualDataSet, InsertHandlerChoosesThePlace) {
  Fill(3);
  TLambdaEvent<void(TObject*, Integer&)> first([this](TObject* sender, Integer& recNo) {
    auto* ds = static_cast<TDataSet*>(sender);
    App.Rows.insert(App.Rows.begin(), {ds->FieldByName(u"ID")->GetAsVariant(), Variant(u"first")});
    recNo = 1;
  });
  // Replaces the handler bound in SetUp.
  DataSet.SetOnInsertRecord(first.Delegate());
  DataSet.Open();
  DataSet.Last();
  DataSet.Append();
  DataSet.FieldByName(u"ID")->SetAsInteger(0);
  // Append alone would place the record at item 4. The handler writes 1 back through its
  // reference, and the dataset uses that number to find where it stands.
  DataSet.Post();
  EXPECT_EQ(DataSet.GetRecNo(), 1);
  EXPECT_EQ(DataSet.FieldByName(u"NAME")->GetAsString(), u"first");
}

TEST_F(VirtualDataSet, ModifyAndDeleteUnderAFilterGetItems) {
  Fill(5);
  DataSet.SetFilterText(u"ID > 2");
  DataSet.SetFiltered(true);
  DataSet.Open();
  DataSet.Next();  // item 4 at position 2
  App.Log.clear();
  DataSet.Edit();
  DataSet.FieldByName(u"NAME")->SetAsString(u"four");
  DataSet.Post();
  // The filter passes items 3, 4 and 5. The current record has position 2, but the handler must
  // get item 4, or it would change the wrong row.
  EXPECT_EQ(App.Changes(), (std::vector<std::string>{"modify 4"}));
  EXPECT_EQ(App.Rows[3].second.AsString(), u"four");
  EXPECT_EQ(DataSet.FieldByName(u"NAME")->GetAsString(), u"four");
  App.Log.clear();
  // The last visible record has position 3 and is item 5.
  DataSet.Last();
  DataSet.Delete();
  EXPECT_EQ(App.Changes(), (std::vector<std::string>{"delete 5"}));
  EXPECT_EQ(DataSet.GetRecordCount(), 2);
  EXPECT_EQ(Id(), 4);  // the position lay past the new count
  EXPECT_EQ(DataSet.GetRecNo(), 2);
}

TEST_F(VirtualDataSet, CancelAsksNothing) {
  Fill(2);
  DataSet.Open();
  DataSet.Edit();
  DataSet.FieldByName(u"NAME")->SetAsString(u"changed");
  App.Log.clear();
  // The edited value is dropped and the first row shows its old name; the log may hold reads but
  // no change.
  DataSet.Cancel();
  EXPECT_EQ(DataSet.FieldByName(u"NAME")->GetAsString(), u"n1");
  // rfind with start position 0 returns 0 only when the line begins with the text, so this checks
  // the prefix.
  for (const std::string& line : App.Log) EXPECT_EQ(line.rfind("get ", 0), 0u) << line;
}

// A descendant answers through its own methods, the cancel among them.
class TArrayDataSet : public TCustomVirtualDataSet {
  PL_CLASS(TArrayDataSet, TCustomVirtualDataSet)
public:
  // The descendant supplies its own record set, which gets a pointer to the dataset it asks for
  // counts and values.
  TArrayDataSet() : TCustomVirtualDataSet(nullptr) { SetIRecordSet(new TCustomVirtualDataSetData(this)); }
  std::vector<Integer> Values{10, 20, 30};
  std::vector<Integer> Cancelled;
  void DoGetRecordCount(Integer& count) override { count = Integer(Values.size()); }
  void DoGetFieldValue(TFieldDesc*, Integer recNo, Variant& value) override { value = Values.at(std::size_t(recNo - 1)); }
  // The insert position follows the same rule as in Records: in front of item recNo, counted from
  // 1.
  void DoInsertRecord(Integer& recNo) override { Values.insert(Values.begin() + (recNo - 1), FieldByName(u"V")->GetAsInteger()); }
  void DoUpdateRecord(Integer& recNo) override { Values.at(std::size_t(recNo - 1)) = FieldByName(u"V")->GetAsInteger(); }
  void DoDeleteRecord(Integer recNo) override { Values.erase(Values.begin() + (recNo - 1)); }
  void DoCancelRecord(Integer recNo) override { Cancelled.push_back(recNo); }
};

TEST(CustomVirtualDataSet, MethodsInsteadOfEvents) {
  TArrayDataSet ds;
  ds.GetFieldDefs()->Add(u"V", ftInteger);
  ds.Open();
  ds.Next();
  ds.Edit();
  ds.FieldByName(u"V")->SetAsInteger(21);
  ds.Post();
  ds.Edit();
  ds.Cancel();
  ds.Delete();
  // Item 2 goes from 20 to 21 by the posted edit, a second edit is cancelled, and then the item is
  // deleted. The dataset is left on the new item 2, the value 30.
  EXPECT_EQ(ds.Values, (std::vector<Integer>{10, 30}));
  EXPECT_EQ(ds.Cancelled, (std::vector<Integer>{2}));
  EXPECT_EQ(ds.FieldByName(u"V")->GetAsInteger(), 30);
}

// ---- Structure and handlers ----

TEST_F(VirtualDataSet, ReadOnlyDataSetCannotBeChanged) {
  Fill(1);
  DataSet.SetReadOnly(true);
  DataSet.Open();
  EXPECT_FALSE(DataSet.GetCanModify());
  // The refusal comes at Edit(), before there is a changed record to post.
  EXPECT_THROW(DataSet.Edit(), EDatabaseError);
}

TEST(VirtualDataSetHandlers, MissingHandlersAreNamed) {
  TVirtualDataSet ds;
  ds.GetFieldDefs()->Add(u"ID", ftInteger);
  // The count is asked for first, so its missing handler is the one named although the value
  // handler is missing too.
  EXPECT_EQ(MessageOf([&] { ds.Open(); }), SGetRecordCountNotSpecified);
  Records app;
  ds.SetOnGetRecordCount(app.Count.Delegate());
  // One row is needed here, because an empty dataset asks for no value and would open without the
  // value handler.
  app.Rows.push_back({1, u"a"});
  EXPECT_EQ(MessageOf([&] { ds.Open(); }), SGetFieldValueNotSpecified);
  ds.SetOnGetFieldValue(app.Value.Delegate());
  ds.Open();
  ds.Append();
  EXPECT_EQ(MessageOf([&] { ds.Post(); }), SInsertRecordNotSpecified);
  // A failed Post() leaves the new record pending, so it has to be cancelled before Edit() can
  // start on the existing row.
  ds.Cancel();
  ds.Edit();
  EXPECT_EQ(MessageOf([&] { ds.Post(); }), SModifyRecordNotSpecified);
  ds.Cancel();
  EXPECT_EQ(MessageOf([&] { ds.Delete(); }), SDeleteRecordNotSpecified);
  // None of the failed changes reached the rows.
  EXPECT_EQ(app.Rows.size(), 1u);
}

TEST(VirtualDataSetTypes, UnsupportedTypeIsRefused) {
  TVirtualDataSet ds;
  Records app;
  app.Bind(ds);
  ds.GetFieldDefs()->Add(u"A", ftADT);
  // The type is refused by Open(), not when the definition is added.
  EXPECT_EQ(MessageOf([&] { ds.Open(); }), SVDUnsupportedFieldType);
}

// Values of each kind come from the application as it gives them, large integers whole.
TEST(VirtualDataSetTypes, ValuesOfEveryKind) {
  TVirtualDataSet ds;
  // The precision of 5 is smaller than the number of digits in the values below, 13 for 2^40 and
  // 10 for 4000000000, and must not shorten them.
  ds.GetFieldDefs()->Add(u"BIG", ftLargeint)->SetPrecision(5);
  ds.GetFieldDefs()->Add(u"LW", ftLongWord)->SetPrecision(5);
  ds.GetFieldDefs()->Add(u"MEMO", ftMemo);
  ds.GetFieldDefs()->Add(u"BLOB", ftBlob);
  ds.GetFieldDefs()->Add(u"WIDE", ftWideString, 4);
  ds.GetFieldDefs()->Add(u"BYTES", ftBytes, 2);
  ds.GetFieldDefs()->Add(u"DT", ftDateTime);
  ds.GetFieldDefs()->Add(u"V", ftVariant);
  TLambdaEvent<void(TObject*, Integer&)> count([](TObject*, Integer& c) { c = 2; });
  TLambdaEvent<void(TObject*, TField*, Integer, Variant&)> value([](TObject*, TField* f, Integer recNo, Variant& v) {
    const String name = f->GetFieldName();
    if (name == u"BIG") v = recNo == 1 ? Int64(-5) : Int64(1) << 40;
    // 4000000000 is above the signed 32-bit limit of 2147483647, so the test reads it back as a
    // large integer.
    if (name == u"LW") v = LongWord(4000000000u);
    if (name == u"MEMO") v = u"memo \u00e9";
    if (name == u"BLOB") v = VarArrayFromBytes(TBytes{0, 1, 2});
    if (name == u"WIDE") v = u"\u65e5\u672c";
    if (name == u"BYTES") v = VarArrayFromBytes(TBytes{9, 8, 7});  // longer than the field
    if (name == u"DT") v = VarFromDateTime(EncodeDate(2024, 2, 29) + EncodeTime(1, 2, 3, 4));
    if (name == u"V") v = recNo;
  });
  ds.SetOnGetRecordCount(count.Delegate());
  ds.SetOnGetFieldValue(value.Delegate());
  ds.Open();
  EXPECT_EQ(ds.FieldByName(u"BIG")->GetAsLargeInt(), -5);
  EXPECT_EQ(ds.FieldByName(u"LW")->GetAsLargeInt(), 4000000000LL);
  EXPECT_EQ(ds.FieldByName(u"MEMO")->GetAsString(), u"memo \u00e9");
  EXPECT_EQ(ds.FieldByName(u"BLOB")->GetAsBytes(), (TBytes{0, 1, 2}));
  EXPECT_EQ(ds.FieldByName(u"WIDE")->GetAsWideString(), u"\u65e5\u672c");
  // The field holds two bytes, so the third one given, 7, is cut off.
  EXPECT_EQ(ds.FieldByName(u"BYTES")->GetAsBytes(), (TBytes{9, 8}));
  EXPECT_EQ(ds.FieldByName(u"DT")->GetAsDateTime(), EncodeDate(2024, 2, 29) + EncodeTime(1, 2, 3, 4));
  EXPECT_EQ(ds.FieldByName(u"V")->GetAsInteger(), 1);
  ds.Next();
  // The second record carries a value that needs more than 32 bits, where the first had a small
  // negative one.
  EXPECT_EQ(ds.FieldByName(u"BIG")->GetAsLargeInt(), Int64(1) << 40);
  EXPECT_EQ(ds.FieldByName(u"V")->GetAsInteger(), 2);
}

// A field the application made without a definition gets its value all the same.
TEST(VirtualDataSetTypes, PersistentFieldWithoutDefinition) {
  TVirtualDataSet ds;
  auto* field = new TIntegerField(&ds);
  field->SetFieldName(u"N");
  // Attaching the field is the only way the dataset learns of it; no field definitions are added
  // in this test.
  field->SetDataSet(&ds);
  Records app;
  app.Rows.push_back({42, Variant()});
  TLambdaEvent<void(TObject*, TField*, Integer, Variant&)> value([&](TObject*, TField* f, Integer recNo, Variant& v) {
    // The event must receive the very field object the application made, not one the dataset
    // created for itself.
    EXPECT_EQ(f, field);
    v = app.Rows.at(std::size_t(recNo - 1)).first;
  });
  ds.SetOnGetRecordCount(app.Count.Delegate());
  ds.SetOnGetFieldValue(value.Delegate());
  ds.Open();
  EXPECT_EQ(field->GetAsInteger(), 42);
}

}  // namespace
