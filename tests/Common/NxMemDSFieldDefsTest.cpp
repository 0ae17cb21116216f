/*
 * Checks how column descriptions turn into field definitions and how those turn into fields. Tests
 * that need only the definitions give the dataset a table and call Update on its field
 * definitions, while tests of field objects open the dataset. Object and array columns also need a
 * TObjectType, which a shared fixture keeps alive and releases after each test. Options such as
 * local constraints, object view, sparse arrays and number ranges are set before the definitions
 * or fields are built, because they decide the result.
 */
#include <gtest/gtest.h>

#include "MemDataSetFixture.h"
#include "PlExceptions.h"

namespace {

TEST(MemDataSetFieldDefs, DefinitionsCarryTypesSizesAndFlags) {
  TTestDataSet ds;
  ds.SetIRecordSet(new TTestData({{u"ID", dtInt32, 9, 0, true},
                                  {u"CODE", dtString, 0},
                                  {u"NAME", dtWideString, 30, 0, false, true},
                                  {u"PRICE", dtBCD, 18, 4},
                                  {u"TOTAL", dtFMTBCD, 20, 6},
                                  {u"RATE", dtFloat, 10, 2},
                                  {u"RAW", dtBytes, 16, 0, false, false, true, false, true}}));
  ds.GetFieldDefs()->Update();
  TFieldDefs* defs = ds.GetFieldDefs();
  ASSERT_EQ(defs->GetCount(), 7);
  struct Case {
    const char16_t* name;
    TFieldType type;
    Integer size;
    Integer precision;
    Integer fieldNo;
  };
  // A column's length and scale land in different places depending on its type. Strings and bytes
  // use the length as size, with CODE's length 0 raised to 1. BCD types use the scale as size and
  // the length as precision, so (18, 4) gives size 4 and precision 18. Integers and floats keep
  // size 0 and put the length in the precision. Field numbers start at 1.
  const Case cases[] = {{u"ID", ftInteger, 0, 9, 1},        {u"CODE", ftString, 1, 0, 2},
                        {u"NAME", ftWideString, 30, 0, 3},  {u"PRICE", ftBCD, 4, 18, 4},
                        {u"TOTAL", ftFMTBcd, 6, 20, 5},     {u"RATE", ftFloat, 0, 10, 6},
                        {u"RAW", ftBytes, 16, 0, 7}};
  for (const Case& c : cases) {
    TFieldDef* def = defs->Find(c.name);
    EXPECT_EQ(def->GetDataType(), c.type) << def->GetName().ToUtf8();
    EXPECT_EQ(def->GetSize(), c.size) << def->GetName().ToUtf8();
    EXPECT_EQ(def->GetPrecision(), c.precision) << def->GetName().ToUtf8();
    EXPECT_EQ(def->GetFieldNo(), c.fieldNo) << def->GetName().ToUtf8();
  }
  EXPECT_TRUE(defs->Find(u"ID")->GetRequired());
  EXPECT_TRUE(defs->Find(u"NAME")->GetAttributes().Contains(faReadonly));
  EXPECT_TRUE(defs->Find(u"RAW")->GetAttributes().Contains(faHiddenCol));
  EXPECT_TRUE(defs->Find(u"RAW")->GetAttributes().Contains(faFixed));
}

TEST(MemDataSetFieldDefs, RequiredFlagFollowsLocalConstraints) {
  TTestDataSet ds;
  // The column itself is required. With local constraints off the definition must not say so, and
  // the option has to be set before Update builds the definitions.
  ds.SetLocalConstraints(false);
  ds.SetIRecordSet(new TTestData({{u"ID", dtInt32, 0, 0, true}}));
  ds.GetFieldDefs()->Update();
  EXPECT_FALSE(ds.GetFieldDefs()->Find(u"ID")->GetRequired());
}

TEST(MemDataSetFieldDefs, UnsupportedTypeIsRefused) {
  TTestDataSet ds;
  ds.SetName(u"Orders");
  ds.SetIRecordSet(new TTestData({{u"C", dtCursor}, {u"X", dtUnknown}}));
  // The error names the dataset, which is why the test sets a name first.
  EXPECT_EQ(MessageOf([&] { ds.GetFieldDefs()->Update(); }), u"Orders: Data type is not supported");
}

TEST(MemDataSetFieldDefs, DefaultFieldClassesPerType) {
  struct Case {
    Word dataType;
    Word length;
    const char16_t* className;
  };
  const Case cases[] = {
      {dtString, 10, u"TStringField"},       {dtExtString, 10, u"TStringField"},   {dtWideString, 10, u"TWideStringField"},
      {dtInt8, 0, u"TShortintField"},        {dtInt16, 0, u"TSmallintField"},      {dtInt32, 0, u"TIntegerField"},
      {dtInt64, 0, u"TLargeintField"},       {dtUInt8, 0, u"TByteField"},          {dtUInt16, 0, u"TWordField"},
      {dtUInt32, 0, u"TLongWordField"},      {dtSingle, 0, u"TSingleField"},       {dtFloat, 0, u"TFloatField"},
      {dtExtended, 0, u"TExtendedField"},    {dtCurrency, 0, u"TCurrencyField"},   {dtBCD, 10, u"TBCDField"},
      {dtFMTBCD, 20, u"TFMTBCDField"},       {dtDate, 0, u"TDateField"},           {dtTime, 0, u"TTimeField"},
      {dtDateTime, 0, u"TDateTimeField"},    {dtSQLTimeStamp, 0, u"TSQLTimeStampField"},
      {dtSQLTimeStampOffset, 0, u"TSQLTimeStampOffsetField"},                      {dtBoolean, 0, u"TBooleanField"},
      {dtBytes, 8, u"TBytesField"},          {dtVarBytes, 8, u"TVarBytesField"},   {dtBlob, 0, u"TBlobField"},
      {dtMemo, 0, u"TMemoField"},            {dtWideMemo, 0, u"TWideMemoField"},   {dtGuid, 38, u"TGuidField"},
      {dtVariant, 0, u"TVariantField"}};
  std::vector<TTestColumn> columns;
  // The names F0, F1 and so on keep the columns unique, and their order matches the cases, so a
  // field's index also finds its expected class.
  for (const Case& c : cases) columns.push_back({String(u"F") + String(std::to_string(columns.size())), c.dataType, c.length});
  TTestDataSet ds;
  ds.Bind(columns);
  ds.Open();
  // A hard assertion, because the loop below runs to the field count and uses the same index on
  // cases.
  ASSERT_EQ(ds.GetFieldCount(), static_cast<Integer>(std::size(cases)));
  for (Integer i = 0; i < ds.GetFieldCount(); ++i)
    EXPECT_EQ(ds.GetFields()->GetFields(i)->ClassName(), cases[i].className) << "code " << cases[i].dataType;
}

// Object columns: an object's attributes become child definitions, the attributes of a hidden
// object top-level ones.
class MemDataSetObjectDefs : public ::testing::Test {
protected:
  // Builds an object type with two 32-bit attributes, X and Y. The result is not registered for
  // release, so callers pass it through Track.
  static TObjectType* PointType(const String& name) {
    auto* type = new TObjectType();
    type->SetName(name);
    type->SetDataType(dtObject);
    for (const char16_t* attrName : {u"X", u"Y"}) {
      auto* attr = new TAttribute();
      attr->SetName(attrName);
      attr->SetDataType(dtInt32);
      attr->SetSize(4);
      type->AddAttribute(attr);
    }
    return type;
  }
  // An array of `size` 32-bit elements.
  TObjectType* ArrayType(const String& name, Integer size) {
    // Already tracked here. Passing the result through Track again would make TearDown release it
    // twice.
    auto* type = Track(new TObjectType());
    type->SetName(name);
    type->SetDataType(dtArray);
    // For an array type the size is the number of elements, and the single attribute describes
    // what each element is.
    type->SetSize(size);
    auto* element = new TAttribute();
    element->SetName(u"ELEMENT");
    element->SetDataType(dtInt32);
    element->SetSize(4);
    type->AddAttribute(element);
    return type;
  }
  // Runs after the test body has ended, when its local datasets are gone, so the types outlive the
  // columns that point to them.
  void TearDown() override {
    for (TObjectType* type : types) type->Release();
  }
  // Registers a type for one Release in TearDown and hands it back, so it can wrap the creating
  // call.
  TObjectType* Track(TObjectType* type) {
    types.push_back(type);
    return type;
  }
  std::vector<TObjectType*> types;
};

TEST_F(MemDataSetObjectDefs, ObjectColumnsGetChildDefinitions) {
  TTestDataSet ds;
  TTestColumn point{u"P", dtObject};
  point.ObjectType = Track(PointType(u"POINT"));
  ds.Bind({{u"ID", dtInt32}, point});
  ds.Open();
  TFieldDef* def = ds.GetFieldDefs()->Find(u"P");
  ASSERT_EQ(def->GetDataType(), ftADT);
  ASSERT_EQ(def->GetChildDefs()->GetCount(), 2);
  EXPECT_EQ(def->GetChildDefs()->GetItems(0)->GetName(), u"X");
  // The object column takes a number of its own: ID is 1, P is 2, and the attributes follow with 3
  // and 4.
  EXPECT_EQ(def->GetChildDefs()->GetItems(0)->GetFieldNo(), 3);
  EXPECT_EQ(def->GetChildDefs()->GetItems(1)->GetFieldNo(), 4);
  EXPECT_NE(ds.FindField(u"P.X"), nullptr);
  EXPECT_NE(ds.FindField(u"P.Y"), nullptr);
}

TEST_F(MemDataSetObjectDefs, ObjectViewNamesTheObjectTypes) {
  TTestDataSet ds;
  // With object view on, the object becomes one TADTField that holds its attributes as nested
  // fields and reports the name of its type.
  ds.SetObjectView(true);
  TTestColumn point{u"P", dtObject};
  point.ObjectType = Track(PointType(u"POINT"));
  ds.Bind({{u"ID", dtInt32}, point});
  ds.Open();
  auto* field = dynamic_cast<TADTField*>(ds.FindField(u"P"));
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->GetObjectType(), u"POINT");
  EXPECT_EQ(field->GetFieldCount(), 2);
}

TEST_F(MemDataSetObjectDefs, HiddenObjectsShowTheirAttributesAtTopLevel) {
  TTestDataSet ds;
  TTestColumn hidden{u"H", dtObject};
  hidden.ObjectType = Track(PointType(u"POINT"));
  hidden.HiddenObject = true;
  ds.Bind({{u"ID", dtInt32}, hidden});
  ds.GetFieldDefs()->Update();
  TFieldDefs* defs = ds.GetFieldDefs();
  // The hidden object gets no definition, and its attributes take its place after ID: one plain
  // column and two attributes make three.
  ASSERT_EQ(defs->GetCount(), 3);
  EXPECT_EQ(defs->GetItems(1)->GetName(), u"X");
  EXPECT_EQ(defs->GetItems(2)->GetName(), u"Y");
  EXPECT_EQ(defs->IndexOf(u"H"), -1);
}

TEST_F(MemDataSetObjectDefs, EqualChildNamesAreMadeUnique) {
  TObjectType* type = Track(PointType(u"TWICE"));
  // Renames Y so that both attributes are called X. The first keeps its name and the second gets a
  // numbered suffix, because definitions are found by name.
  type->GetAttributes(1)->SetName(u"X");
  TTestDataSet ds;
  TTestColumn column{u"P", dtObject};
  column.ObjectType = type;
  ds.Bind({column});
  ds.GetFieldDefs()->Update();
  TFieldDefs* children = ds.GetFieldDefs()->Find(u"P")->GetChildDefs();
  ASSERT_EQ(children->GetCount(), 2);
  EXPECT_EQ(children->GetItems(0)->GetName(), u"X");
  EXPECT_EQ(children->GetItems(1)->GetName(), u"X_1");
}

TEST_F(MemDataSetObjectDefs, ArrayItemsAreLimitedUnlessSparse) {
  TObjectType* type = ArrayType(u"LONG_ARRAY", 250);
  // A fresh dataset is used for each setting, while the array type is shared, since it is released
  // only in TearDown.
  for (bool sparse : {false, true}) {
    TTestDataSet ds;
    ds.SetSparseArrays(sparse);
    TTestColumn column{u"A", dtArray};
    column.ObjectType = type;
    ds.SetIRecordSet(new TTestData({column}));
    ds.GetFieldDefs()->Update();
    TFieldDef* def = ds.GetFieldDefs()->Find(u"A");
    ASSERT_EQ(def->GetDataType(), ftArray);
    // Without sparse arrays the children stop at MaxArrayItem instead of listing all 250 elements.
    // A sparse array gets a single child. The array itself is field 1, so child number n has field
    // number n + 1, and the sparse child has 2.
    const Integer expected = sparse ? 1 : MaxArrayItem;
    ASSERT_EQ(def->GetChildDefs()->GetCount(), expected) << "sparse " << sparse;
    EXPECT_EQ(def->GetChildDefs()->GetItems(0)->GetName(), u"0");
    EXPECT_EQ(def->GetChildDefs()->GetItems(expected - 1)->GetFieldNo(), expected + 1);
  }
}

// A dataset class that lists array elements by their full names.
class TElementListDataSet : public TTestDataSet {
  PL_CLASS(TElementListDataSet, TTestDataSet)
public:
  using TTestDataSet::TTestDataSet;

protected:
  bool NeedComplexUpdateFieldDefList() override { return true; }
};

TEST_F(MemDataSetObjectDefs, ArrayElementsByFullNameWhenTheClassAsks) {
  TObjectType* type = ArrayType(u"TRIPLE", 3);
  TElementListDataSet ds;
  TTestColumn column{u"A", dtArray};
  column.ObjectType = type;
  ds.SetIRecordSet(new TTestData({column}));
  ds.GetFieldDefs()->Update();
  TFieldDef* def = ds.GetFieldDefs()->Find(u"A");
  EXPECT_EQ(def->GetDataType(), ftArray);
  // The children carry complete names, so the array is not marked as unnamed. Indexes start at 0,
  // so the third element is A[2], and the flat definition list finds it under that same name.
  EXPECT_FALSE(def->GetAttributes().Contains(faUnNamed));
  ASSERT_EQ(def->GetChildDefs()->GetCount(), 3);
  EXPECT_EQ(def->GetChildDefs()->GetItems(2)->GetName(), u"A[2]");
  EXPECT_NE(ds.GetFieldDefList()->Find(u"A[2]"), nullptr);
}

TEST(MemDataSetFields, PersistentFieldsStayAndFollowTheirColumns) {
  TTestDataSet ds;
  TTestData* data = ds.Bind({{u"ID", dtInt32}, {u"NAME", dtString, 40}, {u"AMOUNT", dtFloat, 10, 2}});
  data->AddRow({Variant(7), Variant(u"seven"), Variant(7.5)});
  // Fields created before the open are persistent. ID gets no field, because default fields are
  // not added beside them.
  auto* name = new TStringField(&ds);
  name->SetFieldName(u"NAME");
  name->SetSize(10);
  name->SetDataSet(&ds);
  auto* amount = new TCurrencyField(&ds);
  amount->SetFieldName(u"AMOUNT");
  amount->SetDataSet(&ds);
  ds.Open();
  EXPECT_EQ(ds.GetFieldCount(), 2) << "no default fields beside persistent ones";
  // The size was set to 10 above. The open raises it to the column's 40, so that longer values
  // fit.
  EXPECT_EQ(name->GetSize(), 40) << "a persistent string field follows its column's width";
  EXPECT_EQ(name->GetAsString(), u"seven");
  EXPECT_DOUBLE_EQ(amount->GetAsFloat(), 7.5) << "a currency field over a float column is accepted";
  ds.Close();
  // Close removes fields that Open created, but these were made by hand and stay.
  EXPECT_EQ(ds.GetFieldCount(), 2);
}

TEST(MemDataSetFields, IncompatiblePersistentFieldIsRefused) {
  TTestDataSet ds;
  ds.Bind({{u"TOTAL", dtFMTBCD, 20, 4}});
  // A TBCDField does not accept a dtFMTBCD column, so the open itself fails, unlike the currency
  // field over a float column in the test above.
  auto* total = new TBCDField(&ds);
  total->SetFieldName(u"TOTAL");
  total->SetDataSet(&ds);
  EXPECT_THROW(ds.Open(), EDatabaseError);
}

TEST(MemDataSetFields, NumberRangesFromColumnLengths) {
  TTestDataSet ds;
  // The limits come from the digits of each column. Length 5 gives 10^5 - 1 = 99999 with the
  // negative as minimum. A float of length 6 and scale 2 has four digits before the point and two
  // after, which gives 9999.99.
  ds.SetNumberRange(true);
  ds.Bind({{u"I", dtInt32, 5}, {u"S", dtInt16, 3}, {u"F", dtFloat, 6, 2}, {u"L", dtInt64, 11}, {u"W", dtInt32, 11}});
  ds.Open();
  auto* i = static_cast<TIntegerField*>(ds.FieldByName(u"I"));
  EXPECT_EQ(i->GetMaxValue(), 99999);
  EXPECT_EQ(i->GetMinValue(), -99999);
  EXPECT_EQ(static_cast<TIntegerField*>(ds.FieldByName(u"S"))->GetMaxValue(), 999);
  auto* f = static_cast<TFloatField*>(ds.FieldByName(u"F"));
  EXPECT_EQ(f->GetPrecision(), 6);
  EXPECT_DOUBLE_EQ(f->GetMaxValue(), 9999.99);
  EXPECT_DOUBLE_EQ(f->GetMinValue(), -9999.99);
  // Exact powers of ten: eleven digits allow 99999999999, not a rounded single-precision value.
  auto* l = static_cast<TLargeintField*>(ds.FieldByName(u"L"));
  EXPECT_EQ(l->GetMaxValue(), 99999999999);
  EXPECT_EQ(l->GetMinValue(), -99999999999);
  // More digits than a 32-bit field holds: the field's own range.
  EXPECT_EQ(static_cast<TIntegerField*>(ds.FieldByName(u"W"))->GetMaxValue(), INT32_MAX);
}

TEST(MemDataSetFields, FieldDescriptorLookups) {
  TTestDataSet ds;
  ds.Bind({{u"ID", dtInt32}, {u"NAME", dtString, 10}});
  ds.Open();
  EXPECT_EQ(ds.GetFieldDesc(ds.FieldByName(u"NAME"))->GetName(), u"NAME");
  // Descriptor numbers start at 1, so with two columns both 0 and 3 are out of range and give a
  // null pointer. An unknown name raises an error instead.
  EXPECT_EQ(ds.GetFieldDesc(1)->GetName(), u"ID");
  EXPECT_EQ(ds.GetFieldDesc(0), nullptr);
  EXPECT_EQ(ds.GetFieldDesc(3), nullptr);
  EXPECT_EQ(ds.GetFieldDescNo(ds.FieldByName(u"NAME")), 2);
  EXPECT_EQ(MessageOf([&] { ds.GetFieldDesc(u"NOPE"); }), u"Field NOPE not found");
  TTestDataSet other;
  other.Bind({{u"ID", dtInt32}});
  other.Open();
  // Both datasets have a field called ID, so a match by name would succeed. The call must fail
  // because the field belongs to the other dataset.
  EXPECT_THROW(ds.GetFieldDesc(other.FieldByName(u"ID")), EAssertionFailed);
}

}  // namespace
