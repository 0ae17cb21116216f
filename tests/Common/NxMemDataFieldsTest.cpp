/*
 * Checks how data type codes, field descriptors and descriptor lists answer questions about a
 * record set's fields. The answers come from a TDataClass object, which an engine can extend by
 * overriding single questions; the derived answers then follow through virtual calls. A descriptor
 * is built with such an object and takes its flags from it when its type is set. The later tests
 * look at which properties Assign copies, how a list finds fields by name or number, and how
 * sorting marks duplicate names.
 */
#include <gtest/gtest.h>

#include <functional>

#include "ExceptionMessage.h"
#include "NxMemData.h"
#include "PlExceptions.h"

namespace {

// An engine's record set as the InterBase/Firebird edition extends it: arrays are object
// values, its own codes 102 to 105 are shared objects, variable bytes take a third length byte.
class TEngineDataClass : public TDataClass {
public:
  using TDataClass::TDataClass;
  bool IsObjectDataType(Word dataType) const override { return dataType == dtArray; }
  // Asks the base first, which counts object types as shared, so dtArray needs no mention here.
  // The range is closed at both ends: 102 and 105 belong to it, 106 does not.
  bool IsSharedObjectDataType(Word dataType) const override {
    return TDataClass::IsSharedObjectDataType(dataType) || (dataType >= 102 && dataType <= 105);
  }
};

class TEngineData : public TData {
  PL_CLASS(TEngineData, TData)
public:
  static const TDataClass& DataClass() {
    // Built on the first call and then shared by the engine's record sets, so its address can
    // stand for the class.
    static const TEngineDataClass dataClass(ClassInfo());
    return dataClass;
  }
  const TDataClass& GetDataClass() const override { return DataClass(); }
  // Changes the one type that differs and leaves the others to the base: a length of 10 gives 13
  // bytes here and 12 in the base.
  Integer GetBufferSize(Word dataType, Integer length) const override {
    return dataType == dtVarBytes ? length + 3 : TData::GetBufferSize(dataType, length);
  }
};

TEST(NxMemDataFields, TypeCodesAnswerTheRecordSetQuestions) {
  // Per code: slot bytes for a length of 10, then blob, shared object, complex, value length.
  struct Case {
    Word Code;
    Integer Slot;
    bool Blob, Shared, Complex, ValueLen;
  };
  // Types of fixed width ignore the length, so dtInt32 stays at 4 bytes, while dtBytes needs 12
  // for a length of 10. Complex is true for the blob types, the three dtExt types that carry a
  // value length, and dtVariant.
  const Case cases[] = {
      {dtUnknown, 8, false, false, false, false},      {dtString, 13, false, false, false, true},
      {dtExtString, 10, false, false, true, true},     {dtWideString, 24, false, false, false, true},
      {dtExtWideString, 10, false, false, true, true}, {dtReserved5, 8, false, false, false, true},
      {dtReserved6, 8, false, false, false, true},     {dtInt8, 2, false, false, false, false},
      {dtInt16, 2, false, false, false, false},        {dtInt32, 4, false, false, false, false},
      {dtInt64, 8, false, false, false, false},        {dtUInt8, 2, false, false, false, false},
      {dtUInt16, 2, false, false, false, false},       {dtUInt32, 4, false, false, false, false},
      {dtUInt64, 8, false, false, false, false},       {dtSingle, 4, false, false, false, false},
      {dtFloat, 8, false, false, false, false},        {dtExtended, 16, false, false, false, false},
      {dtCurrency, 8, false, false, false, false},     {dtBCD, 8, false, false, false, false},
      {dtFMTBCD, 34, false, false, false, false},      {dtDate, 8, false, false, false, false},
      {dtTime, 8, false, false, false, false},         {dtDateTime, 8, false, false, false, false},
      {dtSQLTimeStamp, 16, false, false, false, false}, {dtSQLTimeStampOffset, 20, false, false, false, false},
      {dtBoolean, 2, false, false, false, false},      {dtBytes, 12, false, false, false, true},
      {dtVarBytes, 12, false, false, false, true},     {dtExtBytes, 8, false, false, false, false},
      {dtExtVarBytes, 10, false, false, true, true},   {dtBlob, 8, true, true, true, false},
      {dtMemo, 8, true, true, true, false},            {dtWideMemo, 8, true, true, true, false},
      {dtVariant, 8, false, false, true, false},       {dtObject, 8, false, false, false, false},
      {dtReference, 8, false, false, false, false},    {dtArray, 8, false, false, false, false},
      {dtTable, 8, false, false, false, false},        {dtGuid, 41, false, false, false, true},
      {dtCursor, 8, false, false, false, false},
  };
  // Stops the build when a row is lost or added, since the loop below would pass without noticing
  // it.
  static_assert(std::size(cases) == 41);
  const TData data;
  const TDataClass& types = TData::DataClass();
  // Compares addresses, because the static and the virtual way must lead to the same object and
  // not just to an equal one.
  EXPECT_EQ(&data.GetDataClass(), &types);
  EXPECT_EQ(&types.GetMeta(), &TData::ClassInfo());
  for (const Case& c : cases) {
    // The code is added to the message, as the loop would otherwise not tell which row failed.
    EXPECT_EQ(data.GetBufferSize(c.Code, 10), c.Slot) << c.Code;
    EXPECT_EQ(types.IsBlobDataType(c.Code), c.Blob) << c.Code;
    // The base has no object types at all, so the table needs no column for them.
    EXPECT_FALSE(types.IsObjectDataType(c.Code)) << c.Code;
    EXPECT_EQ(types.IsSharedObjectDataType(c.Code), c.Shared) << c.Code;
    EXPECT_EQ(types.IsComplexDataType(c.Code), c.Complex) << c.Code;
    EXPECT_EQ(types.HasValueLen(c.Code), c.ValueLen) << c.Code;
  }
}

TEST(NxMemDataFields, EnginesExtendTheAnswers) {
  const TEngineData engine;
  // The calls go through a base reference to prove that the overrides are reached virtually.
  const TData& base = engine;
  EXPECT_EQ(base.GetBufferSize(dtVarBytes, 10), 13);
  EXPECT_EQ(base.GetBufferSize(dtBytes, 10), 12);
  const TDataClass& types = base.GetDataClass();
  EXPECT_TRUE(types.IsObjectDataType(dtArray));
  // The base's derived answers follow the engine's object types.
  EXPECT_TRUE(types.IsSharedObjectDataType(dtArray));
  EXPECT_TRUE(types.IsComplexDataType(dtArray));
  // 104 lies in the engine's range and 106 just past it. Being a shared object is enough to be
  // complex.
  EXPECT_TRUE(types.IsComplexDataType(104));
  EXPECT_FALSE(types.IsComplexDataType(106));

  TFieldDesc field(types);
  // The base does not know this code, so the flags below can only come from the engine's class
  // given to the constructor.
  field.SetDataType(103);
  EXPECT_FALSE(field.GetIsBlob());
  EXPECT_FALSE(field.GetIsObject());
  EXPECT_TRUE(field.GetIsSharedObject());
  EXPECT_TRUE(field.GetIsComplex());
  EXPECT_FALSE(field.GetHasValueLen());
}

TEST(NxMemDataFields, DescriptorsStartUpdateableAndUnnumbered) {
  TFieldDesc field(TData::DataClass());
  EXPECT_TRUE(field.GetUpdateable());
  // Minus one stands for a number not yet given, as numbering starts elsewhere.
  EXPECT_EQ(field.GetActualFieldNo(), -1);
  EXPECT_EQ(field.GetDataType(), dtUnknown);
  EXPECT_EQ(field.GetFieldDescKind(), fdkData);
  EXPECT_FALSE(field.GetHasParent());
  // The flags follow the type at once: dtUnknown was neither complex nor had a value length.
  field.SetDataType(dtExtString);
  EXPECT_TRUE(field.GetIsComplex());
  EXPECT_TRUE(field.GetHasValueLen());
  TFieldDesc child(TData::DataClass());
  child.SetParentField(&field);
  EXPECT_TRUE(child.GetHasParent());
  child.SetParentField(nullptr);
  EXPECT_FALSE(child.GetHasParent());

  // Built through a class reference, as record sets create the descriptors of their kind.
  const TClassRef<TFieldDesc> ref = TClassRef<TFieldDesc>::Of<TFieldDesc>();
  TFieldDesc* made = ref.Create(TData::DataClass());
  EXPECT_EQ(made->GetActualFieldNo(), -1);
  // The class reference hands out a plain pointer, and the caller has to delete it.
  delete made;
}

TEST(NxMemDataFields, AssignCopiesTheDescriptionNotThePlace) {
  // The object starts with one reference, held by this test until the Release at the end; the
  // source adds the second.
  auto* type = new TObjectType;
  // Declared before the source, which points to it, so that it is destroyed after it.
  TFieldDesc parent(TData::DataClass());
  // Source and target use different record set classes, so the checks can tell copied flags from
  // flags worked out again.
  TFieldDesc source(TEngineData::DataClass());
  source.SetName(u"NAME");
  source.SetActualName(u"DB_NAME");
  source.SetDataType(dtArray);
  source.SetSubDataType(5);
  source.SetLength(30);
  source.SetScale(2);
  source.SetSize(8);
  source.SetOffset(12);
  source.SetDataOffset(12);
  source.SetRequired(true);
  source.SetFieldNo(4);
  source.SetFieldDescKind(fdkCalculated);
  source.SetIsAutoIncrement(true);
  source.SetActualFieldNo(9);
  source.SetObjectType(type);
  source.SetParentField(&parent);
  source.SetReadOnly(true);
  source.SetIsKey(true);
  source.SetFixed(true);
  source.SetHidden(true);
  source.SetHiddenObject(true);
  source.SetHandle(&parent);
  source.SetReserved(true);
  // Set against the default of true, otherwise the check on the target could not show that Assign
  // leaves it alone.
  source.SetUpdateable(false);

  TFieldDesc target(TData::DataClass());
  target.Assign(&source);
  EXPECT_EQ(target.GetName(), u"NAME");
  EXPECT_EQ(target.GetActualName(), u"DB_NAME");
  EXPECT_EQ(target.GetDataType(), dtArray);
  EXPECT_EQ(target.GetSubDataType(), 5);
  EXPECT_EQ(target.GetLength(), 30);
  EXPECT_EQ(target.GetScale(), 2);
  EXPECT_EQ(target.GetSize(), 8);
  EXPECT_EQ(target.GetOffset(), 12);
  EXPECT_EQ(target.GetDataOffset(), 12);
  EXPECT_TRUE(target.GetRequired());
  EXPECT_EQ(target.GetFieldNo(), 4);
  EXPECT_EQ(target.GetFieldDescKind(), fdkCalculated);
  EXPECT_TRUE(target.GetIsAutoIncrement());
  // The engine's answers for arrays stay, though the target's record set class has none.
  EXPECT_TRUE(target.GetIsObject());
  EXPECT_TRUE(target.GetIsSharedObject());
  EXPECT_TRUE(target.GetIsComplex());
  // From here on come the properties Assign leaves out. They keep the values of a new descriptor
  // although the source had others, such as 9 here.
  EXPECT_EQ(target.GetActualFieldNo(), -1);
  EXPECT_EQ(target.GetObjectType(), nullptr);
  EXPECT_FALSE(target.GetHasParent());
  EXPECT_FALSE(target.GetReadOnly());
  EXPECT_FALSE(target.GetIsKey());
  EXPECT_FALSE(target.GetFixed());
  EXPECT_FALSE(target.GetHidden());
  EXPECT_FALSE(target.GetHiddenObject());
  EXPECT_EQ(target.GetHandle(), nullptr);
  EXPECT_FALSE(target.GetReserved());
  EXPECT_TRUE(target.GetUpdateable());

  // Setting the type already held keeps its count.
  EXPECT_EQ(type->GetRefCount(), 2);
  source.SetObjectType(type);
  EXPECT_EQ(type->GetRefCount(), 2);
  type->Release();
}

class NxMemDataFieldLists : public ::testing::Test {
protected:
  // Appends a field numbered by its place in the list.
  TFieldDesc* Add(const String& name, const String& actualName, TFieldDesc* parent = nullptr) {
    auto* field = new TFieldDesc(TData::DataClass());
    field->SetName(name);
    field->SetActualName(actualName);
    field->SetParentField(parent);
    // Taken before the field is added, so the first one gets 1. A null entry uses up a number too.
    field->SetFieldNo(static_cast<Word>(FFields.GetCount() + 1));
    field->SetActualFieldNo(FFields.GetCount() + 1);
    FFields.Add(field);
    return field;
  }

  TFieldDescs FFields;
};

TEST_F(NxMemDataFieldLists, TopLevelNamesComeFirst) {
  TFieldDesc* object = Add(u"ADDRESS", u"ADDRESS");
  // Stands before the top-level City in the list, so a plain search from the front would find this
  // one for "city".
  TFieldDesc* child = Add(u"CITY", u"ADDRESS.CITY", object);
  TFieldDesc* city = Add(u"City", u"TOWN");
  // Searches by name and by number have to step over an empty entry.
  FFields.Add(nullptr);
  TFieldDesc* id = Add(u"FIELD", u"ID");
  EXPECT_EQ(FFields.FindField(u"city"), city);
  // A child is reached by its actual name, which holds the whole path.
  EXPECT_EQ(FFields.FindField(u"ADDRESS.CITY"), child);
  EXPECT_EQ(FFields.FindField(u"town"), city);
  EXPECT_EQ(FFields.FindField(u"field"), id);
  EXPECT_EQ(FFields.FindField(u"id"), id);
  // FindField reports a missing name with null, FieldByName with an exception that names the
  // field.
  EXPECT_EQ(FFields.FindField(u"nothing"), nullptr);
  EXPECT_EQ(FFields.FieldByName(u"Address"), object);
  EXPECT_EQ(MessageOf([&] { FFields.FieldByName(u"NOTHING"); }), u"Field NOTHING not found");
  EXPECT_EQ(FFields.FieldByActualFieldNo(3), city);
  EXPECT_EQ(FFields.FieldByActualFieldNo(77), nullptr);
  EXPECT_EQ(FFields.GetItems(1), child);
}

TEST_F(NxMemDataFieldLists, DuplicateNamesAreMarkedAndKeptInFieldOrder) {
  TFieldDesc* b2 = Add(u"B", u"");
  TFieldDesc* a = Add(u"a", u"");
  TFieldDesc* b1 = Add(u"b", u"");
  // Moves this field behind the other "b", which has number 3. Names compare without regard to
  // case, so only the field number can order the two.
  b2->SetFieldNo(5);
  // Nothing else runs between this and the checks, so it is the sort with this comparison that
  // sets Reserved on both fields of an equal pair.
  FFields.Sort(&CompareFieldDescNames);
  EXPECT_EQ(FFields.GetItems(0), a);
  EXPECT_EQ(FFields.GetItems(1), b1);
  EXPECT_EQ(FFields.GetItems(2), b2);
  EXPECT_FALSE(a->GetReserved());
  EXPECT_TRUE(b1->GetReserved());
  EXPECT_TRUE(b2->GetReserved());
  // A sort may compare an element with itself, and a result other than 0 would break its order.
  EXPECT_EQ(CompareFieldDescNames(a, a), 0);
}

}  // namespace
