#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "MemDataColumns.h"
#include "PlExceptions.h"

namespace {

// A record set that describes its fields from column descriptions when it opens and counts its hooks.
class TColumnData : public TData {
  PL_CLASS(TColumnData, TData)
public:
  std::vector<TColumnInfo> Columns;
  bool FailOpen = false;
  Integer Closes = 0;
  Integer FieldsChanged = 0;

  void CountFieldsChanged() { ++FieldsChanged; }

protected:
  void CreateFieldDescs() override { AddFieldDescs(*this, Columns); }
  void InternalOpen(bool) override {
    InitFields();
    if (FailOpen) throw Exception(u"open failed");
  }
  void InternalClose() override { ++Closes; }
};

std::vector<String> NamesOf(const TData& data) {
  std::vector<String> names;
  for (Integer i = 0; i < data.GetFields()->GetCount(); ++i) names.push_back(data.GetFields()->GetItems(i)->GetName());
  return names;
}

TEST(NxMemDataLifecycle, DuplicateAndEmptyNamesBecomeUnique) {
  struct Case {
    std::vector<String> in, out;
  };
  const Case cases[] = {
      {{u"Id", u"ID", u"id"}, {u"Id", u"ID_1", u"id_2"}},
      {{u"ID", u"ID", u"ID_1"}, {u"ID", u"ID_2", u"ID_1"}},
      {{u"", u"A", u""}, {u"_0", u"A", u"_1"}},
      {{u"B", u"A"}, {u"B", u"A"}},
  };
  for (const Case& c : cases) {
    TColumnData data;
    for (const String& name : c.in) data.Columns.push_back({name, dtInt32});
    data.Open();
    EXPECT_EQ(NamesOf(data), c.out);
  }
}

TEST(NxMemDataLifecycle, InitFieldsAnnouncesTheNewListOnceAndClosingClearsIt) {
  TColumnData data;
  data.Columns = {{u"S", dtExtString, 10}, {u"M", dtMemo}};
  data.SetOnFieldsChanged(TOnFieldsChanged::Bind(&data, &TColumnData::CountFieldsChanged));
  data.Open();
  EXPECT_EQ(data.FieldsChanged, 1);
  EXPECT_TRUE(data.GetActive());
  EXPECT_TRUE(data.GetHasBlobFields());
  EXPECT_TRUE(data.GetHasComplexFields());
  data.Close();
  EXPECT_FALSE(data.GetActive());
  EXPECT_EQ(data.Closes, 1);
  EXPECT_EQ(data.GetFields()->GetCount(), 0);

  // A prepared record set keeps its descriptors over a close; unpreparing clears them.
  data.Prepare();
  data.Open();
  data.Close();
  EXPECT_EQ(data.GetFields()->GetCount(), 2);
  data.UnPrepare();
  EXPECT_EQ(data.GetFields()->GetCount(), 0);
}

TEST(NxMemDataLifecycle, AFailedOpenLeavesTheRecordSetClosed) {
  TColumnData data;
  data.Columns = {{u"A", dtInt32}};
  data.FailOpen = true;
  EXPECT_THROW(data.Open(), Exception);
  EXPECT_FALSE(data.GetActive());
  EXPECT_EQ(data.Closes, 1);
  EXPECT_TRUE(data.GetBOF());
  EXPECT_TRUE(data.GetEOF());
  // Closing an inactive record set does not reach the engine.
  data.Close();
  EXPECT_EQ(data.Closes, 1);
}

TEST(NxMemDataLifecycle, ObjectAndArrayAttributesGetDescriptors) {
  auto* point = new TObjectType;
  point->SetDataType(dtObject);
  for (const char16_t* name : {u"X", u"Y"}) {
    auto* attr = new TAttribute;
    attr->SetName(name);
    attr->SetDataType(dtInt32);
    attr->SetSize(4);
    point->AddAttribute(attr);
  }
  auto* list = new TObjectType;
  list->SetDataType(dtArray);
  list->SetSize(500);
  auto* element = new TAttribute;
  element->SetName(u"ELEMENT");
  element->SetDataType(dtInt32);
  list->AddAttribute(element);

  for (bool sparse : {false, true}) {
    TColumnData data;
    data.SetSparseArrays(sparse);
    data.Columns = {{u"P", dtObject}, {u"A", dtArray}};
    AddFieldDescs(data, data.Columns);
    TFieldDesc* p = data.GetFields()->GetItems(0);
    TFieldDesc* a = data.GetFields()->GetItems(1);
    data.InitObjectFields(point, p);
    data.InitObjectFields(list, a);

    TFieldDesc* x = data.GetFields()->GetItems(2);
    EXPECT_EQ(x->GetName(), u"X");
    EXPECT_EQ(x->GetActualName(), u"P.X");
    EXPECT_EQ(x->GetParentField(), p);
    EXPECT_EQ(x->GetFieldNo(), 3);
    const Integer items = data.GetFields()->GetCount() - 4;
    EXPECT_EQ(items, sparse ? 1 : 100);
    TFieldDesc* last = data.GetFields()->GetItems(data.GetFields()->GetCount() - 1);
    EXPECT_EQ(last->GetActualName(), sparse ? u"A[0]" : u"A[99]");
  }
  point->Release();
  list->Release();
}

// A record set with a heap string, a variant and a blob field laid out by hand.
class TComplexData : public TColumnData {
  PL_CLASS(TComplexData, TColumnData)
public:
  TComplexData() {
    Columns = {{u"S", dtExtString, 20}, {u"V", dtVariant}, {u"B", dtBlob}};
    InitFields();
  }
  TFieldDesc* Field(Integer i) const { return GetFields()->GetItems(i); }
  Pointer Slot(Pointer rec, Integer i) const {
    return Marshal::ReadIntPtr(static_cast<Byte*>(rec) + Field(i)->GetDataOffset());
  }
};

// A zeroed record buffer of the record set, freed with the object.
struct TRec {
  explicit TRec(const TData& data) : Data(data) {
    data.AllocRecBuf(Buf);
    std::memset(Buf, 0, size_t(data.GetRecordSize()));
  }
  ~TRec() { Data.FreeRecBuf(Buf); }
  const TData& Data;
  Pointer Buf = nullptr;
};

TEST(NxMemDataLifecycle, SharedComplexValuesAreReleasedOncePerReference) {
  TComplexData data;
  TRec a(data), b(data);
  data.CreateComplexFields(a.Buf, true);
  EXPECT_EQ(data.Slot(a.Buf, 0), nullptr);
  auto* blob = static_cast<TBlob*>(data.Slot(a.Buf, 2));
  ASSERT_TRUE(blob);
  EXPECT_TRUE(blob->Is<TCompressedBlob>());
  char text[] = "shared";
  data.PutField(data.Field(0), a.Buf, text, 6, false);
  Pointer buf = data.Slot(a.Buf, 0);
  ASSERT_TRUE(buf);

  // Both records refer to the same values: two references each.
  std::memcpy(b.Buf, a.Buf, size_t(data.GetRecordSize()));
  data.AddRefComplexFields(b.Buf);
  EXPECT_EQ(Marshal::ReadUInt16(buf, -2), 102);
  auto* var = static_cast<TSharedObject*>(data.Slot(a.Buf, 1));
  EXPECT_EQ(var->GetRefCount(), 2);
  EXPECT_EQ(blob->GetRefCount(), 2);

  // Freeing one record gives up its references and empties its slots; the other keeps the values.
  data.FreeComplexFields(a.Buf, true);
  for (Integer i = 0; i < 3; ++i) EXPECT_EQ(data.Slot(a.Buf, i), nullptr) << i;
  EXPECT_EQ(Marshal::ReadUInt16(buf, -2), 101);
  EXPECT_EQ(var->GetRefCount(), 1);
  EXPECT_EQ(blob->GetRefCount(), 1);
  // A second free of the same record releases nothing (the sanitizer build would see a double release).
  data.FreeComplexFields(a.Buf, true);
  EXPECT_EQ(Marshal::ReadUInt16(buf, -2), 101);
  data.FreeComplexFields(b.Buf, true);
  EXPECT_EQ(data.Slot(b.Buf, 0), nullptr);
}

// The loops over the complex slots follow a descriptor changed after they ran once: a field
// made calculated or given a plain type is no longer a slot of the record, and is again after
// the change is undone.
TEST(NxMemDataLifecycle, ComplexSlotsFollowDescriptorChanges) {
  TComplexData data;
  TRec a(data);
  data.CreateComplexFields(a.Buf, true);
  data.FreeComplexFields(a.Buf, true);
  TFieldDesc* v = data.Field(1);
  const std::function<void()> changes[][2] = {
      {[&] { v->SetFieldDescKind(fdkCalculated); }, [&] { v->SetFieldDescKind(fdkData); }},
      {[&] { v->SetDataType(dtInt32); }, [&] { v->SetDataType(dtVariant); }},
  };
  for (const auto& change : changes) {
    data.CreateComplexFields(a.Buf, true);
    ASSERT_TRUE(data.Slot(a.Buf, 1));
    ASSERT_TRUE(data.Slot(a.Buf, 2));
    change[0]();
    data.FreeComplexFields(a.Buf, true);
    EXPECT_TRUE(data.Slot(a.Buf, 1));
    EXPECT_EQ(data.Slot(a.Buf, 2), nullptr);
    change[1]();
    data.FreeComplexFields(a.Buf, true);
    EXPECT_EQ(data.Slot(a.Buf, 1), nullptr);
  }
}

// Records whose complex slots all hold heap text count their references in the heap; once a
// slot holds an object instead, its value is released as an object, never as heap text.
TEST(NxMemDataLifecycle, TextSlotsAloneAreCountedInTheHeapUntilOneHoldsAnObject) {
  TColumnData data;
  data.Columns = {{u"A", dtExtString, 20}, {u"B", dtExtString, 20}};
  data.InitFields();
  TRec a(data), b(data);
  auto slot = [&](Pointer rec, Integer i) {
    return Marshal::ReadIntPtr(static_cast<Byte*>(rec) + data.GetFields()->GetItems(i)->GetDataOffset());
  };
  char text[] = "text";
  for (Integer i = 0; i < 2; ++i) data.PutField(data.GetFields()->GetItems(i), a.Buf, text, 4, false);
  const Pointer bufs[] = {slot(a.Buf, 0), slot(a.Buf, 1)};
  std::memcpy(b.Buf, a.Buf, size_t(data.GetRecordSize()));
  data.AddRefComplexFields(b.Buf);
  for (Pointer buf : bufs) EXPECT_EQ(Marshal::ReadUInt16(buf, -2), 102);
  data.FreeComplexFields(a.Buf, false);
  for (Integer i = 0; i < 2; ++i) EXPECT_EQ(slot(a.Buf, i), nullptr) << i;
  for (Pointer buf : bufs) EXPECT_EQ(Marshal::ReadUInt16(buf, -2), 101);
  data.FreeComplexFields(b.Buf, false);
  for (Pointer buf : bufs) EXPECT_EQ(Marshal::ReadUInt16(buf, -2), 100);

  data.GetFields()->GetItems(1)->SetDataType(dtVariant);
  data.CreateComplexFields(a.Buf, false);
  auto* var = static_cast<TSharedObject*>(slot(a.Buf, 1));
  ASSERT_TRUE(var);
  std::memcpy(b.Buf, a.Buf, size_t(data.GetRecordSize()));
  data.AddRefComplexFields(b.Buf);
  EXPECT_EQ(var->GetRefCount(), 2);
  data.FreeComplexFields(a.Buf, false);
  EXPECT_EQ(slot(a.Buf, 1), nullptr);
  EXPECT_EQ(var->GetRefCount(), 1);
  data.FreeComplexFields(b.Buf, false);
  EXPECT_EQ(slot(b.Buf, 1), nullptr);
}

TEST(NxMemDataLifecycle, CopiesOfComplexValuesAreIndependent) {
  TComplexData data;
  TRec a(data), b(data);
  data.CreateComplexFields(a.Buf, false);
  data.CreateComplexFields(b.Buf, false);
  EXPECT_EQ(data.Slot(a.Buf, 2), nullptr);  // blobs only with blobs
  char text[] = "abc";
  data.PutField(data.Field(0), a.Buf, text, 3, false);
  Variant v(42);
  data.PutField(data.Field(1), a.Buf, &v, 0, false);

  data.CopyComplexFields(a.Buf, b.Buf, false);
  EXPECT_NE(data.Slot(b.Buf, 0), data.Slot(a.Buf, 0));
  EXPECT_EQ(Marshal::ReadUInt16(b.Buf, data.Field(0)->GetOffset()), 3);
  EXPECT_EQ(std::memcmp(data.Slot(b.Buf, 0), "abc", 4), 0);
  EXPECT_EQ(Marshal::ReadUInt16(data.Slot(b.Buf, 0), -2), 101);
  EXPECT_EQ(static_cast<TVariantObject*>(data.Slot(b.Buf, 1))->GetValue(), Variant(42));

  // An empty source gives an empty copy.
  for (TRec* rec : {&a, &b}) {
    data.FreeComplexFields(rec->Buf, false);
    data.CreateComplexFields(rec->Buf, false);
  }
  data.CopyComplexFields(a.Buf, b.Buf, false);
  EXPECT_EQ(data.Slot(b.Buf, 0), nullptr);
  EXPECT_EQ(Marshal::ReadUInt16(b.Buf, data.Field(0)->GetOffset()), 0);
  data.FreeComplexFields(a.Buf, false);
  data.FreeComplexFields(b.Buf, false);
}

}  // namespace
