#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "MemDSExtFixture.h"
#include "PlNumText.h"
#include "PlVarArrays.h"

namespace {

// A = 1..3 and B = 1..4 in every combination, NAME "r<A><B>", C null for B = 4.
struct Locate : ::testing::Test {
  TColumnDataSet DataSet{{{u"A", dtInt32}, {u"B", dtInt32}, {u"NAME", dtString, 10}, {u"C", dtInt32}}};
  bool SavedSwitch = LocateExOldBehavior;

  void SetUp() override {
    DataSet.Open();
    for (Integer b = 4; b >= 1; --b) {
      for (Integer a = 3; a >= 1; --a) {
        const String name = u"r" + IntToStr(a) + IntToStr(b);
        if (b == 4) {
          DataSet.Add({a, b, name, Null()});
        } else {
          DataSet.Add({a, b, name, a * 10 + b});
        }
      }
    }
    DataSet.First();
  }
  void TearDown() override { LocateExOldBehavior = SavedSwitch; }

  std::string Name() { return DataSet.Str("NAME").ToUtf8(); }
  Variant Keys(Integer a, Integer b) { return VarArrayOf({a, b}); }
};

TEST_F(Locate, FindsWithAndWithoutAnIndex) {
  // Without an index: a linear scan.
  EXPECT_TRUE(DataSet.Locate("A;B", Keys(2, 3), {}));
  EXPECT_EQ(Name(), "r23");
  // With the index A;B and the keys given as B;A the keys are reordered for the binary search.
  DataSet.SetIndexFieldNames(u"A;B");
  EXPECT_TRUE(DataSet.Locate("B;A", Keys(3, 2), {}));
  EXPECT_EQ(Name(), "r23");
  for (Integer a = 1; a <= 3; ++a) {
    for (Integer b = 1; b <= 4; ++b) {
      ASSERT_TRUE(DataSet.Locate("A;B", Keys(a, b), {}));
      EXPECT_EQ(DataSet.Int("A") * 10 + DataSet.Int("B"), a * 10 + b);
    }
  }
  EXPECT_FALSE(DataSet.Locate("A;B", Keys(2, 9), {}));
  EXPECT_FALSE(DataSet.Locate("A", 0, {}));
  EXPECT_FALSE(DataSet.Locate("A", 4, {}));
}

// Keys reordered for the index carry their values along; keys beyond the values are null.
TEST_F(Locate, ReorderedKeysBeyondTheValuesAreNull) {
  DataSet.SetIndexFieldNames(u"C");
  const struct {
    Variant Values;
    bool Found;
    const char* Name;
  } cases[] = {
      {VarArrayOf({1}), true, "r14"},         // A = 1, C null
      {VarArrayOf({2, Null()}), true, "r24"},  // the same, given in full
      {VarArrayOf({2, 23}), true, "r23"},
      {Variant(3), true, "r34"},              // a single value for the first key
      {VarArrayOf({4}), false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(DataSet.Locate("A;C", c.Values, {}), c.Found);
    if (c.Found) {
      EXPECT_EQ(Name(), c.Name);
    }
  }
}

TEST_F(Locate, AHitOnTheIndexPrefixScansTheRestOfTheKeys) {
  DataSet.SetIndexFieldNames(u"A");
  // A is searched binary, NAME compared in the scan from the first record of A = 3.
  EXPECT_TRUE(DataSet.Locate("A;NAME", VarArrayOf({3, u"r34"}), {}));
  EXPECT_EQ(Name(), "r34");
  // The first record of the run of equal keys.
  EXPECT_TRUE(DataSet.Locate("A", 2, {}));
  DataSet.Prior();
  EXPECT_EQ(DataSet.Int("A"), 1);
}

TEST_F(Locate, AnEmptyKeyListFindsNothingAndStays) {
  DataSet.Next();
  const std::string before = Name();
  EXPECT_FALSE(DataSet.LocateEx(std::vector<TField*>{}, 1, {}));
  EXPECT_EQ(Name(), before);
}

TEST_F(Locate, PartialAndCaseInsensitiveKeys) {
  DataSet.SetIndexFieldNames(u"NAME");
  EXPECT_FALSE(DataSet.Locate("NAME", u"R2", {}));
  EXPECT_FALSE(DataSet.Locate("NAME", u"r2", {}));
  EXPECT_TRUE(DataSet.Locate("NAME", u"r2", {loPartialKey}));
  EXPECT_EQ(Name(), "r21");
  EXPECT_TRUE(DataSet.Locate("NAME", u"R32", {loCaseInsensitive}));
  EXPECT_EQ(Name(), "r32");
  EXPECT_TRUE(DataSet.Locate("NAME", u"R3", {loCaseInsensitive, loPartialKey}));
  EXPECT_EQ(Name(), "r31");
  EXPECT_TRUE(DataSet.LocateEx("NAME", u"4", {lxPartialCompare}));
  EXPECT_EQ(Name(), "r14");
}

TEST_F(Locate, NullKeysFindOnlyNullFields) {
  EXPECT_TRUE(DataSet.Locate("C", Null(), {}));
  EXPECT_EQ(DataSet.Int("B"), 4);
  EXPECT_TRUE(DataSet.Locate("A;C", VarArrayOf({2, Null()}), {}));
  EXPECT_EQ(Name(), "r24");
  DataSet.SetIndexFieldNames(u"C");
  EXPECT_TRUE(DataSet.Locate("C", Null(), {}));
  EXPECT_TRUE(DataSet.FieldByName("C")->GetIsNull());
}

TEST_F(Locate, NextUpAndNearest) {
  DataSet.SetIndexFieldNames(u"A;B");
  // The records in order: r11 r12 r13 r14 r21 ...
  ASSERT_TRUE(DataSet.Locate("A", 2, {}));
  EXPECT_TRUE(DataSet.LocateEx("A", 2, {lxNext}));
  EXPECT_EQ(Name(), "r22");
  EXPECT_TRUE(DataSet.LocateEx("A", 1, {lxUp}));
  EXPECT_EQ(Name(), "r14");
  // The first record after a missing key.
  EXPECT_TRUE(DataSet.LocateEx("A;B", Keys(2, 9), {lxNearest}));
  EXPECT_EQ(Name(), "r31");
  // Beyond the last record the answer is still true.
  EXPECT_TRUE(DataSet.LocateEx("A;B", Keys(9, 9), {lxNearest}));
}

TEST_F(Locate, DescendingAndTextKeysOfTypedColumns) {
  DataSet.SetIndexFieldNames(u"A DESC;B DESC");
  EXPECT_TRUE(DataSet.Locate("A;B", VarArrayOf({u"1", u"3"}), {}));
  EXPECT_EQ(Name(), "r13");
  DataSet.First();
  EXPECT_EQ(Name(), "r34");
}

TEST_F(Locate, NextFromTheLastRecordFindsNothingAndStays) {
  DataSet.SetIndexFieldNames(u"A;B");
  DataSet.Last();
  ASSERT_EQ(Name(), "r34");
  EXPECT_FALSE(DataSet.LocateEx("A", 3, {lxNext}));
  EXPECT_EQ(Name(), "r34");
  EXPECT_TRUE(DataSet.LocateEx("A", 3, {lxUp}));
  EXPECT_EQ(Name(), "r33");
}

TEST_F(Locate, OldBehaviourSwitchAffectsOnlyTheResync) {
  LocateExOldBehavior = true;
  EXPECT_TRUE(DataSet.LocateEx("NAME", u"r22", {}));
  EXPECT_EQ(Name(), "r22");
}

TEST_F(Locate, UnknownFieldNamesRaise) { EXPECT_ANY_THROW(DataSet.Locate("NOPE", 1, {})); }

// Keys in store form: the width records hold and the type the comparison reads.
TEST_F(Locate, KeyValuesInStoreForm) {
  const struct {
    Variant Value;
    Word FieldType;
    bool UseFieldType;
    Word Type;
  } cases[] = {
      {true, dtBoolean, true, dtBoolean},         {Variant(u"12"), dtInt32, true, dtInt32},
      {Variant(u"12"), dtInt32, false, dtWideString}, {Variant(u"ab"), dtString, false, dtString},
      {VarFromDateTime(EncodeDate(2021, 3, 5)), dtDate, true, dtFloat}, {Int64(5), dtInt64, true, dtInt64},
  };
  for (const auto& c : cases) {
    Pointer value = nullptr;
    Word length = 0, type = 0;
    DataSet.CopyFieldValue(c.Value, value, length, type, c.FieldType, c.UseFieldType);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(type, c.Type);
    if (c.FieldType == dtBoolean) {
      EXPECT_EQ(Marshal::ReadUInt16(value), 0xFFFF);
    }
    if (c.FieldType == dtInt32 && c.UseFieldType) {
      EXPECT_EQ(Marshal::ReadInt32(value), 12);
    }
    Marshal::FreeHGlobal(value);
  }
  Pointer value = reinterpret_cast<Pointer>(1);
  Word length = 0, type = 0;
  DataSet.CopyFieldValue(Null(), value, length, type, dtInt32, true);
  EXPECT_EQ(value, nullptr);
  EXPECT_THROW(DataSet.CopyFieldValue(1, value, length, type, dtObject, true), EConvertError);
}

// Byte columns take their keys as texts (their 8-bit bytes) or as byte arrays, and compare them
// over exactly the key's bytes.
TEST(LocateBytes, ByteColumnsTakeTextAndByteArrayKeys) {
  TColumnDataSet dataSet{{{u"ID", dtInt32}, {u"FIX", dtBytes, 2}, {u"VAR", dtVarBytes, 8}}};
  dataSet.Open();
  dataSet.Add({1, VarArrayFromBytes({'a', 'a'}), VarArrayFromBytes({'x'})});
  dataSet.Add({2, VarArrayFromBytes({'a', 'b'}), VarArrayFromBytes({'x', 'y', 'z'})});
  dataSet.Add({3, VarArrayFromBytes({'b', 'a'}), VarArrayFromBytes({'x', 'y'})});
  const struct {
    const char* Field;
    Variant Key;
    Integer Id;  // 0: not found
  } cases[] = {
      {"FIX", Variant(u"ab"), 2},        {"FIX", VarArrayFromBytes({'b', 'a'}), 3}, {"FIX", Variant(u"bb"), 0},
      {"VAR", Variant(u"xy"), 3},        {"VAR", VarArrayFromBytes({'x', 'y', 'z'}), 2}, {"VAR", Variant(u"x"), 1},
      {"VAR", VarArrayFromBytes({'x'}), 1},  // a one-byte array is one key, not a list of keys
      {"VAR", Variant(u"yx"), 0},
  };
  for (const bool indexed : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.Field) + (indexed ? " indexed" : ""));
      dataSet.SetIndexFieldNames(indexed ? String(c.Field) : String());
      dataSet.First();
      EXPECT_EQ(dataSet.Locate(c.Field, c.Key, {}), c.Id != 0);
      if (c.Id != 0) {
        EXPECT_EQ(dataSet.Int("ID"), c.Id);
      }
    }
  }

  Pointer value = nullptr;
  Word length = 0, type = 0;
  dataSet.CopyFieldValue(Variant(u"ab"), value, length, type, dtBytes, true);
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(type, dtBytes);
  ASSERT_EQ(length, 2);
  EXPECT_EQ(std::string(static_cast<const char*>(value), 2), "ab");
  Marshal::FreeHGlobal(value);
}

// ---- Plain and calculated keys ----

// Stored columns A, NAME and C, and calculated copies of them (CA, CNAME, CC): the scan compares
// stored keys in the store's records and calculated ones in the buffer the record is read into,
// and both must find the same records.
struct LocateCopies : ::testing::Test {
  TTestDataSet DataSet;

  void OnCalc(TDataSet* dataSet) {
    for (auto [from, to] : {std::pair{u"A", u"CA"}, {u"NAME", u"CNAME"}, {u"C", u"CC"}}) {
      TField* source = dataSet->FieldByName(from);
      if (source->GetIsNull()) {
        dataSet->FieldByName(to)->Clear();
      } else {
        dataSet->FieldByName(to)->SetAsVariant(source->GetAsVariant());
      }
    }
  }
  template <class Field>
  void AddField(const char16_t* name, TFieldKind kind, Integer size = 0) {
    auto* field = new Field(&DataSet);
    field->SetFieldName(name);
    if (size) field->SetSize(size);
    field->SetFieldKind(kind);
    field->SetDataSet(&DataSet);
  }
  void SetUp() override {
    AddField<TIntegerField>(u"A", fkData);
    AddField<TStringField>(u"NAME", fkData, 10);
    AddField<TIntegerField>(u"C", fkData);
    AddField<TIntegerField>(u"CA", fkCalculated);
    AddField<TStringField>(u"CNAME", fkCalculated, 10);
    AddField<TIntegerField>(u"CC", fkCalculated);
    DataSet.SetOnCalcFields(TDataSetNotifyEvent::Bind(this, &LocateCopies::OnCalc));
    TTestData* data = DataSet.Bind({{u"A", dtInt32}, {u"NAME", dtString, 10}, {u"C", dtInt32}});
    for (Integer i = 0; i < 12; ++i) {
      const String name = (i % 2 ? u"Row" : u"row") + IntToStr(i % 5);
      data->AddRow({Variant(i % 4), Variant(name), i % 3 == 0 ? Null() : Variant(i)});
    }
    DataSet.Open();
  }
  // Found, and the record number stood on afterwards, starting from record `start`.
  std::pair<bool, Integer> Run(const String& fields, const Variant& values, TLocateExOptions options, Integer start) {
    DataSet.SetRecNo(start);
    const bool found = DataSet.LocateEx(fields, values, options);
    return {found, DataSet.GetRecNo()};
  }
};

TEST_F(LocateCopies, StoredAndCalculatedKeysFindTheSameRecords) {
  const struct {
    const char16_t* Fields;
    const char16_t* Copies;
    Variant Values;
    TLocateExOptions Options;
    Integer Start;
  } cases[] = {
      {u"A", u"CA", 2, {}, 1},
      {u"A", u"CA", 9, {}, 4},
      {u"NAME", u"CNAME", u"row3", {}, 1},
      {u"NAME", u"CNAME", u"ROW3", {lxCaseInsensitive}, 1},
      {u"NAME", u"CNAME", u"Ro", {lxPartialKey}, 1},
      {u"NAME", u"CNAME", u"w4", {lxPartialCompare}, 1},
      {u"C", u"CC", Null(), {}, 2},
      {u"A;C", u"CA;CC", VarArrayOf({1, Null()}), {}, 1},
      {u"A;NAME", u"CA;CNAME", VarArrayOf({3, u"Row3"}), {}, 1},
      {u"A;NAME", u"CA;CNAME", VarArrayOf({3, u"nothing"}), {}, 5},
      {u"A", u"CA", 2, {lxNext}, 3},
      {u"A", u"CA", 1, {lxUp}, 12},
      {u"A", u"CA", 0, {lxUp}, 1},
      {u"C", u"CC", 5, {lxNearest}, 1},
      {u"C", u"CC", 99, {lxNearest}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(String(c.Fields).ToUtf8() + " " + std::to_string(c.Start));
    const auto stored = Run(c.Fields, c.Values, c.Options, c.Start);
    const auto calculated = Run(c.Copies, c.Values, c.Options, c.Start);
    EXPECT_EQ(stored, calculated);
  }
}

// An integer key found again and again comes from the store's copy of its column; after every
// kind of change the answers still equal those of the calculated copy, which is always scanned.
TEST_F(LocateCopies, AnIntegerKeyFindsWhatTheScanFindsAfterEveryChange) {
  auto sameAnswers = [&](const char* after) {
    SCOPED_TRACE(after);
    // A last, so that its copy made before a change is asked after it.
    for (auto [field, copy] : {std::pair{u"A", u"CA"}, {u"C", u"CC"}, {u"A", u"CA"}}) {
      for (Integer key = -1; key <= 12; ++key) {
        SCOPED_TRACE(String(field).ToUtf8() + " = " + std::to_string(key));
        EXPECT_EQ(Run(field, key, {}, 1), Run(copy, key, {}, 1));
      }
    }
  };
  auto setA = [&](Integer recNo, Integer value) {
    DataSet.SetRecNo(recNo);
    DataSet.Edit();
    DataSet.FieldByName(u"A")->SetAsInteger(value);
    DataSet.Post();
  };
  sameAnswers("opening");
  setA(3, 7);
  sameAnswers("an edit");
  DataSet.SetRecNo(2);
  DataSet.Insert();
  DataSet.FieldByName(u"A")->SetAsInteger(7);
  DataSet.FieldByName(u"C")->SetAsInteger(5);
  DataSet.Post();
  sameAnswers("an insert before an equal key");
  DataSet.AppendRecord({Variant(11), Variant(u"last"), Variant(11)});
  sameAnswers("an append");
  DataSet.SetRecNo(1);
  DataSet.Delete();
  sameAnswers("a delete");
  DataSet.SetIndexFieldNames(u"NAME");
  sameAnswers("a local sort");
  DataSet.SetIndexFieldNames(u"");
  DataSet.SetFilterText(u"A > 1");
  DataSet.SetFiltered(true);
  sameAnswers("a filter");
  DataSet.SetFiltered(false);
  sameAnswers("the filter off");
  DataSet.Close();
  DataSet.SetCachedUpdates(true);
  DataSet.Open();
  ASSERT_GT(DataSet.GetRecordCount(), 6);
  setA(5, 12);
  sameAnswers("a cached edit");
  DataSet.SetRecNo(5);
  DataSet.RevertRecord();
  sameAnswers("a reverted edit");
  setA(6, 12);
  DataSet.CancelUpdates();
  sameAnswers("cancelled updates");

  TTestDataSet clone;
  clone.SetIRecordSet(new TTestData({}));
  clone.CloneCursor(&DataSet, false);
  ASSERT_TRUE(DataSet.Locate(u"A", 2, {}));
  clone.First();
  clone.Edit();
  clone.FieldByName(u"A")->SetAsInteger(2);
  clone.Post();
  sameAnswers("an edit through a clone");
}

// ---- Change notices during a locate ----

// A store that runs a hook whenever the next record is read.
class TNoticeData : public TTestData {
  PL_CLASS(TNoticeData, TTestData)
public:
  TNoticeData() : TTestData({{u"ID", dtInt32}}) {}
  std::function<void()> OnRead;

  void GetNextRecord(Pointer recBuf) override {
    TTestData::GetNextRecord(recBuf);
    if (OnRead) OnRead();
  }

protected:
  // Every locate reads the records, so that the hook runs.
  bool CanKeepKeyColumn() const override { return false; }
};

// Counts the rebuilds of its window; its store sends change notices while records are read.
class TNoticeDataSet : public TTestDataSet {
  PL_CLASS(TNoticeDataSet, TTestDataSet)
public:
  TNoticeDataSet() : TTestDataSet(nullptr) {
    auto* data = new TNoticeData();
    data->OnRead = [this] {
      if (NoticesToSend == 0) return;
      --NoticesToSend;
      DoOnDataChanged();
      ResyncsAtNotice = Resyncs;
    };
    SetIRecordSet(data);
    data->Open();
    Open();
    for (Integer id = 1; id <= 5; ++id) AppendRecord({id});
    First();
  }

  Integer Resyncs = 0;
  Integer NoticesToSend = 0;
  // The rebuilds counted when the last notice was sent.
  Integer ResyncsAtNotice = -1;

  Integer Id() { return FieldByName("ID")->GetAsInteger(); }
  void Resync(TResyncMode mode) override {
    ++Resyncs;
    TTestDataSet::Resync(mode);
  }
};

TEST(LocateNotices, AChangeDuringALocateIsAppliedOnceAfterIt) {
  const struct {
    const char* Name;
    std::function<bool(TNoticeDataSet&)> Search;
    bool Found;
  } cases[] = {
      {"Locate hit", [](TNoticeDataSet& ds) { return ds.Locate("ID", 4, {}); }, true},
      {"Locate miss", [](TNoticeDataSet& ds) { return ds.Locate("ID", 9, {}); }, false},
      {"LocateEx hit", [](TNoticeDataSet& ds) { return ds.LocateEx("ID", 3, {}); }, true},
      {"LocateEx miss", [](TNoticeDataSet& ds) { return ds.LocateEx("ID", 0, {lxNext}); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TNoticeDataSet dataSet;
    ASSERT_EQ(dataSet.Id(), 1);

    // Several notices during one search: none rebuilds the window while it runs, and one
    // rebuild follows; a hit then resyncs on the found record.
    dataSet.Resyncs = 0;
    dataSet.NoticesToSend = 3;
    EXPECT_EQ(c.Search(dataSet), c.Found);
    EXPECT_EQ(dataSet.NoticesToSend, 0);
    EXPECT_EQ(dataSet.ResyncsAtNotice, 0);
    EXPECT_EQ(dataSet.Resyncs, c.Found ? 2 : 1);
    if (!c.Found) {
      EXPECT_EQ(dataSet.Id(), 1);
    }

    // The notice is forgotten once applied: the next search rebuilds only for its hit.
    dataSet.Resyncs = 0;
    EXPECT_TRUE(dataSet.Locate("ID", 2, {}));
    EXPECT_EQ(dataSet.Resyncs, 1);
    EXPECT_EQ(dataSet.Id(), 2);

    // Outside a locate a notice rebuilds the window at once.
    dataSet.Resyncs = 0;
    dataSet.NoticesToSend = 1;
    dataSet.Next();
    EXPECT_EQ(dataSet.ResyncsAtNotice, 1);
  }
}

// ---- Filters ----

TEST_F(Locate, FilterTextAndFilterEventTogether) {
  DataSet.SetFilterText(u"A = 2");
  DataSet.SetOnFilterRecord(TFilterRecordEvent::Function(
      +[](TDataSet* dataSet, bool& accept) { accept = dataSet->FieldByName("B")->GetAsInteger() != 3; }));
  EXPECT_EQ(DataSet.GetRecordCount(), 12);
  DataSet.SetFiltered(true);
  std::vector<std::string> names;
  for (DataSet.First(); !DataSet.GetEof(); DataSet.Next()) names.push_back(Name());
  EXPECT_EQ(names, (std::vector<std::string>{"r24", "r22", "r21"}));
  DataSet.SetFilterOptions({foCaseInsensitive});
  DataSet.SetFilterText(u"NAME = 'R1%'");
  EXPECT_EQ(DataSet.GetRecordCount(), 3);
  DataSet.SetFiltered(false);
  EXPECT_EQ(DataSet.GetRecordCount(), 12);
}

// ---- Ranges ----

TEST_F(Locate, RangesInclusiveAndExclusive) {
  EXPECT_THROW(DataSet.SetRangeStart(), EDatabaseError);  // no index
  DataSet.SetIndexFieldNames(u"A;B");
  const struct {
    std::vector<Variant> Start, End;
    bool StartExclusive, EndExclusive;
    Integer Count;
  } cases[] = {
      {{1}, {3}, false, false, 12}, {{1}, {3}, false, true, 8},  {{1}, {3}, true, true, 4},
      {{2, 2}, {2, 3}, false, false, 2}, {{2, 2}, {3}, false, false, 7}, {{}, {1}, false, false, 4},
  };
  for (const auto& c : cases) {
    DataSet.SetRange(c.Start, c.End, c.StartExclusive, c.EndExclusive);
    EXPECT_TRUE(DataSet.GetRanged());
    EXPECT_EQ(DataSet.GetRecordCount(), c.Count);
    DataSet.CancelRange();
    EXPECT_EQ(DataSet.GetRecordCount(), 12);
  }
  // New index field names drop an applied range.
  DataSet.SetRange({2}, {2});
  ASSERT_EQ(DataSet.GetRecordCount(), 4);
  DataSet.SetIndexFieldNames(u"B;A");
  EXPECT_FALSE(DataSet.GetRanged());
  EXPECT_EQ(DataSet.GetRecordCount(), 12);
  DataSet.SetIndexFieldNames(u"A;B");
  // Bounds edited field by field in the set-key state take part with every index column.
  DataSet.SetRangeStart();
  DataSet.FieldByName("A")->SetAsInteger(3);
  DataSet.FieldByName("B")->SetAsInteger(2);
  DataSet.SetRangeEnd();
  DataSet.FieldByName("A")->SetAsInteger(3);
  DataSet.FieldByName("B")->SetAsInteger(3);
  DataSet.ApplyRange();
  EXPECT_EQ(DataSet.Ints("B"), (std::vector<Integer>{2, 3}));
  // An exclusive bound rejects a record equal in its first column, whatever the next holds.
  DataSet.EditRangeStart();
  DataSet.SetKeyExclusive(true);
  DataSet.ApplyRange();
  EXPECT_EQ(DataSet.GetRecordCount(), 0);
  EXPECT_THROW(DataSet.GetKeyExclusive(), EDatabaseError);  // not in the set-key state
}

}  // namespace

namespace {

TIntegerField* AddIntegerField(TDataSet& ds, const char16_t* name, TFieldKind kind) {
  auto* field = new TIntegerField(&ds);
  field->SetFieldName(name);
  field->SetFieldKind(kind);
  field->SetDataSet(&ds);
  return field;
}

// A calculated key: every record read for the search gets its calculated fields first.
TEST(LocateCalculated, ACalculatedKeyIsComputedForEveryRecordRead) {
  for (const bool cache : {false, true}) {
    SCOPED_TRACE(cache ? "cached" : "calculated");
    TTestDataSet ds;
    ds.SetCacheCalcFields(cache);
    TIntegerField* id = AddIntegerField(ds, u"ID", fkData);
    AddIntegerField(ds, u"TWICE", fkCalculated);
    ds.SetOnCalcFields(TDataSetNotifyEvent::Function(+[](TDataSet* dataSet) {
      dataSet->FieldByName(u"TWICE")->SetAsInteger(dataSet->FieldByName(u"ID")->GetAsInteger() * 2);
    }));
    TTestData* data = ds.Bind({{u"ID", dtInt32}});
    for (Integer i = 1; i <= 5; ++i) data->AddRow({Variant(i)});
    ds.Open();
    EXPECT_TRUE(ds.Locate("TWICE", 8, {}));
    EXPECT_EQ(id->GetAsInteger(), 4);
    EXPECT_FALSE(ds.Locate("TWICE", 7, {}));
    EXPECT_EQ(id->GetAsInteger(), 4);
    EXPECT_TRUE(ds.Locate("ID;TWICE", VarArrayOf({2, 4}), {}));
    EXPECT_EQ(id->GetAsInteger(), 2);
    // Sorted by the calculated field, the key is searched binary.
    ds.SetIndexFieldNames(u"TWICE DESC");
    ds.First();
    EXPECT_EQ(id->GetAsInteger(), 5);
    EXPECT_TRUE(ds.Locate("TWICE", 6, {}));
    EXPECT_EQ(id->GetAsInteger(), 3);
    // A range over a data column and a calculated one.
    ds.SetIndexFieldNames(u"ID;TWICE");
    ds.SetRange({2, 4}, {4, 8});
    EXPECT_EQ(ds.GetRecordCount(), 3);
    ds.SetRange({2, 5}, {4, 8});
    EXPECT_EQ(ds.GetRecordCount(), 2);
  }
}

}  // namespace
