#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <functional>

#include "MemDataSetFixture.h"
#include "PlDataLinks.h"
#include "PlExceptions.h"

namespace {

// Five rows: ID 1..5, NAME "row 1".."row 5".
class MemDataSetNavigation : public ::testing::Test {
protected:
  void SetUp() override {
    TTestData* data = ds.Bind({{u"ID", dtInt32}, {u"NAME", dtString, 20}});
    for (Integer i = 1; i <= 5; ++i) data->AddRow({Variant(i), Variant(String(u"row ") + String(std::to_string(i)))});
    ds.Open();
  }
  Integer Id() { return ds.FieldByName(u"ID")->GetAsInteger(); }

  TTestDataSet ds;
};

TEST_F(MemDataSetNavigation, WalksTheStoreBothWays) {
  EXPECT_EQ(ds.GetRecordCount(), 5);
  EXPECT_EQ(Id(), 1);
  EXPECT_EQ(ds.FieldByName(u"NAME")->GetAsString(), u"row 1");
  std::vector<Integer> forward;
  for (ds.First(); !ds.GetEof(); ds.Next()) forward.push_back(Id());
  EXPECT_EQ(forward, (std::vector<Integer>{1, 2, 3, 4, 5}));
  std::vector<Integer> backward;
  for (ds.Last(); !ds.GetBof(); ds.Prior()) backward.push_back(Id());
  EXPECT_EQ(backward, (std::vector<Integer>{5, 4, 3, 2, 1}));
}

TEST_F(MemDataSetNavigation, RecordNumbersAndMoves) {
  ds.First();
  EXPECT_EQ(ds.GetRecNo(), 1);
  EXPECT_EQ(ds.MoveBy(3), 3);
  EXPECT_EQ(ds.GetRecNo(), 4);
  EXPECT_EQ(Id(), 4);
  EXPECT_EQ(ds.MoveBy(10), 1);
  EXPECT_TRUE(ds.GetEof());
  EXPECT_EQ(ds.MoveBy(-2), -2);
  EXPECT_EQ(ds.GetRecNo(), 3);
  ds.SetRecNo(2);
  EXPECT_EQ(Id(), 2);
  // A number beyond the records leaves the position as it is.
  ds.SetRecNo(9);
  EXPECT_EQ(Id(), 2);
}

TEST_F(MemDataSetNavigation, BookmarksRoundTrip) {
  ds.SetRecNo(4);
  const TBookmark fourth = ds.GetBookmark();
  ASSERT_EQ(fourth.size(), std::size_t(MemDataSetBookmarkSize));
  ds.First();
  const TBookmark first = ds.GetBookmark();
  EXPECT_TRUE(ds.BookmarkValid(fourth));
  EXPECT_FALSE(ds.BookmarkValid(TBookmark()));
  EXPECT_EQ(ds.CompareBookmarks(first, fourth), -1);
  EXPECT_EQ(ds.CompareBookmarks(fourth, first), 1);
  EXPECT_EQ(ds.CompareBookmarks(fourth, fourth), 0);
  ds.GotoBookmark(fourth);
  EXPECT_EQ(Id(), 4);
  EXPECT_EQ(ds.GetRecNo(), 4);
}

TEST_F(MemDataSetNavigation, RecordInformationOfBuffers) {
  ds.SetRecNo(3);
  const TRecInfo info = ds.ReadRecInfo(ds.ActiveBuffer());
  EXPECT_EQ(info.RecordNumber, 3);
  EXPECT_EQ(info.UpdateStatus, usUnmodified);
  EXPECT_EQ(info.BookmarkFlag, bfCurrent);
  ds.Insert();
  const TRecInfo inserted = ds.ReadRecInfo(ds.ActiveBuffer());
  EXPECT_EQ(inserted.RecordNumber, -1);
  EXPECT_EQ(inserted.UpdateStatus, usInserted);
  EXPECT_EQ(inserted.BookmarkFlag, bfInserted);
  EXPECT_EQ(ds.GetRecNo(), -1);
  ds.Cancel();
}

// The window's records are read without their stamps, which a bookmark takes when it leaves the
// buffer. Changes made to the store behind the dataset's back must leave the late bookmark
// naming what a bookmark taken at the read names: a deleted record whose slot went to a new
// one resolves by its record number, a record that moved by a sort or an insert stays itself.
TEST_F(MemDataSetNavigation, BookmarksTakenLateNameTheRecordThatWasRead) {
  struct TCase {
    const char* Change;
    std::function<void(TTestData*)> Apply;
    Integer Landing;  // the ID GotoBookmark of the late bookmark goes to
  };
  auto append = [](TTestData* data, Integer id) {
    Pointer buf = nullptr;
    data->AllocRecBuf(buf);
    data->InitRecord(buf);
    data->PutFieldAsVariant(data->GetFields()->GetItems(0), buf, Variant(id));
    data->AppendRecord(buf);
    data->FreeRecBuf(buf);
  };
  const std::vector<TCase> cases{
      {"the record deleted and its slot handed to a new one",
       [&](TTestData* data) {
         data->SetRecordNo(3);
         data->DeleteRecord();
         append(data, 6);
       },
       4},
      {"the records sorted the other way", [](TTestData* data) { data->SetIndexFieldNames(u"ID DESC"); }, 3},
      {"a record inserted before it",
       [](TTestData* data) {
         Pointer buf = nullptr;
         data->AllocRecBuf(buf);
         data->InitRecord(buf);
         data->PutFieldAsVariant(data->GetFields()->GetItems(0), buf, Variant(9));
         data->SetRecordNo(1);
         data->InsertRecord(buf);
         data->FreeRecBuf(buf);
       },
       3},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Change);
    ds.Close();
    auto* data = static_cast<TTestData*>(ds.GetData());
    data->SetIndexFieldNames(u"");
    ds.Open();
    ds.SetRecNo(3);
    ASSERT_EQ(Id(), 3);
    c.Apply(data);
    const TBookmark late = ds.GetBookmark();
    ds.Last();
    EXPECT_NE(ds.CompareBookmarks(late, ds.GetBookmark()), 0) << "the last record is another one";
    ds.GotoBookmark(late);
    EXPECT_EQ(Id(), c.Landing);
  }
}

// A link that counts the data-set change notices it receives.
class TCountingLink : public TDataLink {
  PL_CLASS(TCountingLink, TDataLink)
public:
  int Changes = 0;

protected:
  void DataSetChanged() override {
    ++Changes;
    TDataLink::DataSetChanged();
  }
};

TEST_F(MemDataSetNavigation, ALinkedWindowOfSeveralRecords) {
  ds.Close();
  TDataSource source(nullptr);
  source.SetDataSet(&ds);
  TCountingLink link;
  link.SetBufferCount(3);
  link.SetDataSource(&source);

  ds.Open();
  const int withEvent = link.Changes;
  ds.Close();
  SendDataSetChangeEventAfterOpen = false;
  link.Changes = 0;
  ds.Open();
  SendDataSetChangeEventAfterOpen = true;
  EXPECT_EQ(withEvent, link.Changes + 1) << "the switch adds one change notice after opening";

  EXPECT_EQ(link.GetRecordCount(), 3);
  ds.MoveBy(3);
  EXPECT_EQ(Id(), 4);
  ds.Last();
  ds.Prior();
  EXPECT_EQ(Id(), 4);
  EXPECT_EQ(ds.GetRecNo(), 4);
  ds.Edit();
  ds.FieldByName(u"NAME")->SetAsString(u"fourth");
  ds.Post();
  ds.First();
  ds.SetRecNo(4);
  EXPECT_EQ(ds.FieldByName(u"NAME")->GetAsString(), u"fourth");
}

TEST(MemDataSet, EmptyStoreReadsAsBeginning) {
  TTestDataSet ds;
  ds.Bind({{u"ID", dtInt32}});
  ds.Open();
  EXPECT_TRUE(ds.IsEmpty());
  EXPECT_TRUE(ds.GetBof() && ds.GetEof());
  EXPECT_EQ(ds.GetRecNo(), 0);
  EXPECT_EQ(ds.GetRecordCount(), 0);
  TRecordBuffer buffer = ds.AllocRecordBuffer();
  EXPECT_EQ(ds.GetRecord(buffer, gmCurrent, true), grBOF);
  ds.FreeRecordBuffer(buffer);
  EXPECT_EQ(buffer, nullptr);
}

// Texts are read through a stack buffer up to 256 bytes and a heap one beyond: both give the
// whole value, and a null after a long value reads as empty.
TEST(MemDataSet, TextsOfEverySizeReadWhole) {
  for (const Word size : {Word(20), Word(255), Word(256), Word(300)}) {
    TTestDataSet ds;
    TTestData* data = ds.Bind({{u"NAME", dtString, size}});
    const String full(size, u'x');
    data->AddRow({Variant(full)});
    data->AddRow({Null()});
    data->AddRow({Variant(u"short")});
    ds.Open();
    TField* name = ds.FieldByName(u"NAME");
    EXPECT_EQ(name->GetAsString(), full) << size;
    ds.Next();
    EXPECT_TRUE(name->GetIsNull()) << size;
    EXPECT_EQ(name->GetAsString(), u"") << size;
    ds.Next();
    EXPECT_EQ(name->GetAsString(), u"short") << size;
  }
}

constexpr std::size_t kReadRoom = 32;

// The field's value in the current record, read through the dataset, must be null when the
// store's GetField says so and otherwise match its first `size` bytes.
void ExpectReadAsTheStore(TTestDataSet& ds, TData* data, TField* field, Integer row, std::size_t size) {
  Byte viaField[kReadRoom] = {};
  Byte viaStore[kReadRoom] = {};
  Word len = 0;
  bool blank = false;
  data->GetField(ds.GetFieldDesc(field), ds.ActiveBuffer(), viaStore, len, true, blank);
  EXPECT_EQ(field->GetData(viaField), !blank) << row << " " << field->GetFieldName();
  EXPECT_EQ(std::memcmp(viaField, viaStore, size), 0) << row << " " << field->GetFieldName();
}

// The text fields give as strings what the store's GetField gives, null as empty text.
void ExpectTextAsTheStore(TTestDataSet& ds, TData* data, TField* field, Integer row) {
  char viaStore[kReadRoom] = {};
  Word len = 0;
  bool blank = false;
  data->GetField(ds.GetFieldDesc(field), ds.ActiveBuffer(), viaStore, len, true, blank);
  const std::string_view text = blank ? std::string_view() : std::string_view(viaStore);
  EXPECT_EQ(field->GetAsString(), Utf8ToString(text)) << row << " " << field->GetFieldName();
  EXPECT_EQ(field->GetAsAnsiString(), AnsiString(text, CP_UTF8)) << row << " " << field->GetFieldName();
}

// Fixed-size columns read straight from the record buffer must give what the store's GetField
// gives: the same bytes for extreme values, the same nulls.
TEST(MemDataSet, FixedSizeValuesReadAsTheStoreGivesThem) {
  TTestDataSet ds;
  TTestData* data = ds.Bind({{u"I16", dtInt16}, {u"I32", dtInt32}, {u"I64", dtInt64}, {u"U16", dtUInt16},
                             {u"U32", dtUInt32}, {u"F", dtFloat}, {u"C", dtCurrency}, {u"B", dtBoolean},
                             {u"I8", dtInt8}, {u"S", dtString, 8}, {u"T", dtDateTime}});
  // Date-times read in milliseconds: the first day, a negative day with its time, fractions of a
  // millisecond either side of a half, and the last millisecond of the last day.
  data->AddRow({-32768, Integer(INT32_MIN), Int64(INT64_MIN), 65535, Int64(UINT32_MAX), -0.5, 12.34, true, -128,
                u"abc", Variant(TDateTime(-693593.0))});
  data->AddRow({});
  data->AddRow({32767, Integer(INT32_MAX), Int64(INT64_MAX), 0, 0, 1e300, -0.01, false, 127, u"",
                Variant(TDateTime(-1.25))});
  for (const Double day :
       {45000.0 + 0.4999 / 86400000.0, 45000.0 + 0.5001 / 86400000.0, 2958465.0 + 86399999.0 / 86400000.0})
    data->AddRow({1, 1, 1, 1, 1, 1.0, 1.0, true, 1, u"x", Variant(TDateTime(day))});
  ds.Open();
  for (Integer row = 1; !ds.GetEof(); ds.Next(), ++row) {
    for (Integer i = 0; i < ds.GetFieldCount(); ++i) {
      TField* field = ds.GetFields()->GetFields(i);
      // The 1-byte column's slot is 16 bits wide; its field holds the byte alone.
      const bool isByte = ds.GetFieldDesc(field)->GetDataType() == dtInt8;
      ExpectReadAsTheStore(ds, data, field, row, isByte ? 1 : std::size_t(field->GetDataSize()));
    }
    // The date-time field's value is the store's milliseconds converted back, to the bit.
    TField* stamp = ds.FieldByName(u"T");
    Double ms = 0;
    if (stamp->GetData(&ms)) {
      EXPECT_EQ(std::bit_cast<UInt64>(stamp->GetAsDateTime()), std::bit_cast<UInt64>(MSecsToDateTime(ms))) << row;
    }
  }
}

// A store that gives line ends in texts as carriage return and line feed.
class TLineEndData : public TTestData {
  PL_CLASS(TLineEndData, TTestData)
public:
  using TTestData::TTestData;
  bool NeedConvertEOL() const override { return true; }
};

// Texts read straight from the record buffer, copied or in place, must give what the store's
// GetField gives, under either trim setting, for fixed and varying columns and for a store that
// converts line ends.
TEST(MemDataSet, TextsReadAsTheStoreGivesThem) {
  for (const bool lineEnds : {false, true})
    for (const bool trim : {false, true})
      for (const bool fixed : {false, true}) {
        SCOPED_TRACE(testing::Message() << "line ends " << lineEnds << ", trim " << trim << ", fixed " << fixed);
        const std::vector<TTestColumn> columns{{u"S", dtString, 8, 0, false, false, false, false, fixed},
                                               {u"E", dtExtString, 8, 0, false, false, false, false, fixed}};
        TTestData* data = lineEnds ? new TLineEndData(columns) : new TTestData(columns);
        TTestDataSet ds;
        ds.SetIRecordSet(data);
        data->Open();
        data->SetTrimFixedChar(trim);
        data->SetTrimVarChar(trim);
        for (const Variant& value : {Variant(u"ab  "), Variant(u""), Null(), Variant(u"a\nb"), Variant(u"12345678")})
          data->AddRow({value, value});
        ds.Open();
        for (Integer row = 1; !ds.GetEof(); ds.Next(), ++row)
          for (TField* field : {ds.FieldByName(u"S"), ds.FieldByName(u"E")}) {
            ExpectReadAsTheStore(ds, data, field, row, kReadRoom);
            ExpectTextAsTheStore(ds, data, field, row);
          }
      }
}

// A store whose own GetNull decides nulls (as a record set that fetches on demand does) is asked
// for every value: whether it says so itself or has a descriptor class of its own.
class TAskingData : public TTestData {
  PL_CLASS(TAskingData, TTestData)
public:
  using TTestData::TTestData;
  Integer Asked = 0;
  bool GetNull(TFieldDesc* field, Pointer recBuf) override {
    ++Asked;
    return TTestData::GetNull(field, recBuf);
  }
};

class TSayingData : public TAskingData {
  PL_CLASS(TSayingData, TAskingData)
public:
  using TAskingData::TAskingData;

protected:
  bool ReadsPlainly() const override { return false; }
};

class TOwnDesc : public TFieldDesc {
  PL_CLASS(TOwnDesc, TFieldDesc)
public:
  explicit TOwnDesc(const TDataClass& recordSetClass) : TFieldDesc(recordSetClass) {}
};

class TOwnDescData : public TAskingData {
  PL_CLASS(TOwnDescData, TAskingData)
public:
  using TAskingData::TAskingData;
  TClassRef<TFieldDesc> GetFieldDescType() const override { return TClassRef<TFieldDesc>::Of<TOwnDesc>(); }
};

TEST(MemDataSet, StoresWithReadsOfTheirOwnAreAskedForEveryValue) {
  for (const bool ownDescriptors : {false, true}) {
    const std::vector<TTestColumn> columns{{u"ID", dtInt32}, {u"AMOUNT", dtFloat}};
    TAskingData* data = ownDescriptors ? static_cast<TAskingData*>(new TOwnDescData(columns)) : new TSayingData(columns);
    TTestDataSet ds;
    ds.SetIRecordSet(data);
    data->Open();
    data->AddRow({7, 2.5});
    ds.Open();
    data->Asked = 0;
    EXPECT_EQ(ds.FieldByName(u"ID")->GetAsInteger(), 7);
    EXPECT_EQ(ds.FieldByName(u"AMOUNT")->GetAsFloat(), 2.5);
    EXPECT_EQ(data->Asked, 2) << ownDescriptors;
  }
}

TEST(MemDataSet, BufferLayout) {
  TTestDataSet ds;
  ds.Bind({{u"ID", dtInt32}, {u"NAME", dtString, 20}});
  ds.Open();
  const Integer recordSize = ds.GetData()->GetRecordSize();
  EXPECT_EQ(ds.GetRecInfoOfs(), recordSize);
  EXPECT_EQ(ds.GetBookmarkOfs(), recordSize + 8);
  EXPECT_EQ(ds.GetRecBufSize(), recordSize + 8 + MemDataSetBookmarkSize);
}

TEST(MemDataSet, PreparedStateAndUnprepare) {
  TTestDataSet ds;
  EXPECT_FALSE(ds.GetPrepared());
  try {
    ds.CheckPrepared();
    ADD_FAILURE();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.GetMessage(), u"DataSet is not prepared");
  }
  ds.SetIRecordSet(new TTestData({{u"ID", dtInt32}}));
  ds.SetPrepared(true);
  EXPECT_TRUE(ds.GetPrepared());
  EXPECT_EQ(ds.GetFieldDefs()->GetCount(), 1);
  ds.Open();
  ds.SetPrepared(false);
  EXPECT_FALSE(ds.GetActive());
  EXPECT_FALSE(ds.GetPrepared());
  EXPECT_FALSE(ds.GetFieldDefs()->GetUpdated());
}

TEST(MemDataSet, DestroyingAnOpenDataSetInEditReleasesEverything) {
  // The sanitizer build shows that nothing leaks and nothing is released twice.
  TTestDataSet ds;
  ds.Bind({{u"ID", dtInt32}, {u"NAME", dtExtString, 30}})->AddRow({Variant(1), Variant(u"a heap string")});
  ds.Open();
  ds.Edit();
  ds.FieldByName(u"NAME")->SetAsString(u"changed");
}

// A parent whose bookmarks of records 1 and 2 hold the same bytes in another order, so that
// their byte sums are equal.
class TSameSumParent : public TTestDataSet {
  PL_CLASS(TSameSumParent, TTestDataSet)
public:
  using TTestDataSet::TTestDataSet;

protected:
  void GetBookmarkData(TRecordBuffer buffer, TBookmark& data) override {
    data.assign(MemDataSetBookmarkSize, 0);
    const bool first = ReadRecInfo(buffer).RecordNumber == 1;
    data[0] = first ? 1 : 2;
    data[1] = first ? 2 : 1;
  }
};

// A nested dataset follows its parent: it keeps its row while the parent stays on the same
// record and starts again when the parent moves, even to a record whose bookmark has the same
// byte sum.
TEST(MemDataSet, NestedDataSetFollowsParentScrolls) {
  TSameSumParent parent;
  TTestData* parentData = parent.Bind({{u"ID", dtInt32}});
  for (Integer i = 1; i <= 3; ++i) parentData->AddRow({Variant(i)});
  parent.Open();
  TTestDataSet detail;
  TTestData* detailData = detail.Bind({{u"ID", dtInt32}});
  for (Integer i = 1; i <= 4; ++i) detailData->AddRow({Variant(i * 10)});
  detail.Open();
  detail.SetParentDataSet(&parent);

  detail.DataEvent(deParentScroll, 0);
  detail.MoveBy(2);
  detail.DataEvent(deParentScroll, 0);
  EXPECT_EQ(detail.FieldByName(u"ID")->GetAsInteger(), 30) << "same parent record: position kept";

  parent.Next();
  detail.DataEvent(deParentScroll, 0);
  EXPECT_EQ(detail.FieldByName(u"ID")->GetAsInteger(), 10) << "parent moved: back to the first row";
}

// A parent whose store shows the nested table as a plain column NESTED; its dataset field
// stands for that column.
class TNestingParent : public TTestDataSet {
  PL_CLASS(TNestingParent, TTestDataSet)
public:
  TNestingParent() : TTestDataSet(nullptr) {
    TTestData* data = Bind({{u"ID", dtInt32}, {u"NESTED", dtInt32}});
    for (Integer i = 1; i <= 3; ++i) data->AddRow({Variant(i), Null()});
    auto* id = new TIntegerField(this);
    id->SetFieldName(u"ID");
    id->SetDataSet(this);
    NestedField = new TDataSetField(this);
    NestedField->SetFieldName(u"NESTED");
    NestedField->SetDataSet(this);
  }
  TDataSetField* NestedField;

protected:
  void CheckFieldCompatibility(TField* field, TFieldDef* fieldDef) override {
    if (field != NestedField) TTestDataSet::CheckFieldCompatibility(field, fieldDef);
  }
};

// Opening the parent sends a parent scroll to its open nested datasets, which start again from
// their first row.
TEST(MemDataSet, OpeningAParentScrollsItsNestedDataSets) {
  TNestingParent parent;
  TTestDataSet nested;
  TTestData* nestedData = nested.Bind({{u"ID", dtInt32}});
  for (Integer i = 1; i <= 4; ++i) nestedData->AddRow({Variant(i * 10)});
  nested.Open();
  nested.SetParentDataSet(&parent);
  nested.SetDataSetField(parent.NestedField);
  TTestDataSet closed;
  closed.Bind({{u"ID", dtInt32}});
  TNestingParent otherParent;
  closed.SetParentDataSet(&otherParent);
  closed.SetDataSetField(otherParent.NestedField);

  nested.MoveBy(2);
  parent.Open();
  EXPECT_EQ(nested.FieldByName(u"ID")->GetAsInteger(), 10) << "first parent scroll";
  // Reopened, the parent fetches its records anew: the nested dataset starts again.
  nested.MoveBy(2);
  parent.Close();
  EXPECT_EQ(nested.FieldByName(u"ID")->GetAsInteger(), 30);
  parent.Open();
  EXPECT_EQ(nested.FieldByName(u"ID")->GetAsInteger(), 10);
  // A closed nested dataset is left alone.
  EXPECT_NO_THROW(otherParent.Open());
}

class TOwnService : public TDataSetService {
  PL_CLASS(TOwnService, TDataSetService)
public:
  using TDataSetService::TDataSetService;
};

// A dataset class family that names its own service.
class TOwnServiceDataSet : public TTestDataSet {
  PL_CLASS(TOwnServiceDataSet, TTestDataSet)
public:
  using TTestDataSet::TTestDataSet;
  TDataSetServiceClass GetDataSetServiceClass() const override { return TDataSetServiceClass::Of<TOwnService>(); }
};

TEST(MemDataSet, ServiceOfTheDataSetsClassIsCreatedOnDemand) {
  TOwnServiceDataSet ds;
  EXPECT_EQ(ds.GetDataSetService(), nullptr);
  ds.SetDataSetService(new TDataSetService(&ds));
  ds.Bind({{u"ID", dtInt32}});
  ds.Open();
  ASSERT_NE(ds.GetDataSetService(), nullptr);
  EXPECT_EQ(ds.GetDataSetService()->ClassName(), u"TOwnService") << "a service of another class is replaced";
  EXPECT_EQ(ds.GetDataSetService()->GetUpdater()->GetDataSet(), &ds);
}

TEST(MemDataSet, OpeningSortsAStoreWithIndexFields) {
  TTestDataSet ds;
  TTestData* data = ds.Bind({{u"ID", dtInt32}});
  for (Integer i : {2, 3, 1}) data->AddRow({Variant(i)});
  data->SetIndexFieldNames(u"ID DESC");
  ds.Open();
  std::vector<Integer> ids;
  for (ds.First(); !ds.GetEof(); ds.Next()) ids.push_back(ds.FieldByName(u"ID")->GetAsInteger());
  EXPECT_EQ(ids, (std::vector<Integer>{3, 2, 1}));
}

TEST(MemDataSet, FindRecordWalksFromEitherEnd) {
  TTestDataSet ds;
  TTestData* data = ds.Bind({{u"ID", dtInt32}});
  for (Integer i = 1; i <= 3; ++i) data->AddRow({Variant(i)});
  ds.Open();
  EXPECT_TRUE(ds.FindLast());
  EXPECT_EQ(ds.FieldByName(u"ID")->GetAsInteger(), 3);
  EXPECT_TRUE(ds.FindFirst());
  EXPECT_EQ(ds.FieldByName(u"ID")->GetAsInteger(), 1);
  EXPECT_TRUE(ds.FindNext());
  EXPECT_EQ(ds.FieldByName(u"ID")->GetAsInteger(), 2);
}

// The finds stop only at records that the filter text and OnFilterRecord accept, also while
// filtering is off; navigation afterwards shows every record again.
class TEvenFilter {
public:
  void Accept(TDataSet* dataSet, bool& accept) { accept = dataSet->FieldByName(u"ID")->GetAsInteger() % 2 == 0; }
};

TEST(MemDataSet, FindRecordAppliesTheFilterWhileFilteringIsOff) {
  TTestDataSet ds;
  TTestData* data = ds.Bind({{u"ID", dtInt32}});
  for (Integer i = 1; i <= 5; ++i) data->AddRow({Variant(i)});
  ds.Open();
  auto id = [&] { return ds.FieldByName(u"ID")->GetAsInteger(); };

  ds.SetFilterText(u"ID > 3");
  ASSERT_FALSE(ds.GetFiltered());
  EXPECT_TRUE(ds.FindFirst());
  EXPECT_EQ(id(), 4);
  EXPECT_TRUE(ds.FindNext());
  EXPECT_EQ(id(), 5);
  EXPECT_FALSE(ds.FindNext());
  EXPECT_TRUE(ds.FindLast());
  EXPECT_EQ(id(), 5);
  EXPECT_TRUE(ds.FindPrior());
  EXPECT_EQ(id(), 4);
  EXPECT_FALSE(ds.FindPrior());
  EXPECT_EQ(ds.GetRecordCount(), 5);
  ds.First();
  EXPECT_EQ(id(), 1) << "the filter is not left applied";

  ds.SetFilterText(String());
  TEvenFilter even;
  ds.SetOnFilterRecord(TFilterRecordEvent::Bind(&even, &TEvenFilter::Accept));
  EXPECT_TRUE(ds.FindFirst());
  EXPECT_EQ(id(), 2);
  EXPECT_TRUE(ds.FindLast());
  EXPECT_EQ(id(), 4);
  ds.Prior();
  EXPECT_EQ(id(), 3);

  // Filtered, the find leaves the filter on.
  ds.SetFiltered(true);
  EXPECT_TRUE(ds.FindFirst());
  EXPECT_EQ(id(), 2);
  ds.Next();
  EXPECT_EQ(id(), 4);
}

// A refresh reopens the store, which builds its sort columns anew: an applied range still
// restricts the records afterwards, alone and together with a filter.
TEST(MemDataSet, RefreshKeepsAnAppliedRange) {
  for (const bool withFilter : {false, true}) {
    SCOPED_TRACE(withFilter ? "with a filter" : "range only");
    TTestDataSet ds;
    TTestData* data = ds.Bind({{u"ID", dtInt32}});
    for (Integer i : {5, 1, 4, 2, 3}) data->AddRow({Variant(i)});
    ds.SetIndexFieldNames(u"ID");
    ds.Open();
    if (withFilter) {
      ds.SetFilterText(u"ID <> 3");
      ds.SetFiltered(true);
    }
    ds.SetRange({Variant(2)}, {Variant(4)});
    auto ids = [&] {
      std::vector<Integer> values;
      for (ds.First(); !ds.GetEof(); ds.Next()) values.push_back(ds.FieldByName(u"ID")->GetAsInteger());
      return values;
    };
    const std::vector<Integer> expected = withFilter ? std::vector<Integer>{2, 4} : std::vector<Integer>{2, 3, 4};
    EXPECT_EQ(ids(), expected);
    data->AddRow({Variant(6)});
    ds.Refresh();
    EXPECT_TRUE(ds.GetRanged());
    EXPECT_EQ(ids(), expected);
    ds.CancelRange();
    EXPECT_EQ(ds.GetRecordCount(), withFilter ? 5 : 6);
  }
}

// Closing ends the range: a prepared store keeps its sort columns over the close, and the
// reopened dataset shows every record.
TEST(MemDataSet, ClosingRemovesTheRange) {
  TTestDataSet ds;
  auto* data = new TTestData({{u"ID", dtInt32}});
  ds.SetIRecordSet(data);
  for (Integer i = 1; i <= 5; ++i) data->AddRow({Variant(i)});
  ds.SetIndexFieldNames(u"ID");
  ds.SetPrepared(true);
  ds.Open();
  ds.SetRange({Variant(2)}, {Variant(3)});
  ASSERT_EQ(ds.GetRecordCount(), 2);
  ds.Close();
  ds.Open();
  EXPECT_FALSE(ds.GetRanged());
  EXPECT_EQ(ds.GetRecordCount(), 5);
}

TEST(MemDataSet, CloneCursorSharesTheStore) {
  TTestDataSet source;
  TTestData* data = source.Bind({{u"ID", dtInt32}});
  for (Integer i = 1; i <= 3; ++i) data->AddRow({Variant(i)});
  source.Open();
  TTestDataSet clone;
  clone.SetIRecordSet(new TTestData({}));
  clone.CloneCursor(&source, false);
  EXPECT_TRUE(clone.GetCloned());
  EXPECT_EQ(clone.GetRecordCount(), 3);
  clone.Last();
  EXPECT_EQ(clone.FieldByName(u"ID")->GetAsInteger(), 3);
  EXPECT_EQ(source.FieldByName(u"ID")->GetAsInteger(), 1);
  TTestDataSet storeless;
  EXPECT_THROW(storeless.CloneCursor(&source, false), EAssertionFailed);
  source.Close();
  EXPECT_FALSE(clone.GetActive()) << "closing the source closes its clones";
}

}  // namespace
