/*
 * Checks TParam and its collection TParams: how a parameter gets its data type and value, how it
 * reads back, and how whole lists are searched, copied and compared. A value may come from a typed
 * setter, a Variant, another parameter, a string list, a data set field or a stream. Most tests
 * then look at the data type, the null state and the bound state, which change separately. The
 * last test reads and sets the published properties by name.
 */
#include "PlParams.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "ArrayDataSet.h"
#include "ExceptionText.h"
#include "PlStreams.h"
#include "PlStringList.h"
#include "PlTypInfo.h"
#include "PlVarArrays.h"
#include "PlVarCustom.h"

namespace {

// A typed setter does three things that are checked together: it sets the data type, stores a
// value and marks the parameter as bound.
TEST(ParamsTest, TypedSettersChooseTheDataType) {
  const struct {
    const char* Name;
    std::function<void(TParam*)> Set;
    TFieldType Type;
  } cases[] = {
      {"AsInteger", [](TParam* p) { p->SetAsInteger(1); }, ftInteger},
      {"AsSmallInt", [](TParam* p) { p->SetAsSmallInt(1); }, ftSmallint},
      {"AsWord", [](TParam* p) { p->SetAsWord(1); }, ftWord},
      {"AsLargeInt", [](TParam* p) { p->SetAsLargeInt(1); }, ftLargeint},
      {"AsLongWord", [](TParam* p) { p->SetAsLongWord(1); }, ftLongWord},
      {"AsFloat", [](TParam* p) { p->SetAsFloat(1); }, ftFloat},
      {"AsSingle", [](TParam* p) { p->SetAsSingle(1); }, ftSingle},
      {"AsCurrency", [](TParam* p) { p->SetAsCurrency(Currency(1)); }, ftCurrency},
      {"AsBCD", [](TParam* p) { p->SetAsBCD(Currency(1)); }, ftBCD},
      {"AsFMTBCD", [](TParam* p) { p->SetAsFMTBCD(IntegerToBcd(1)); }, ftFMTBcd},
      {"AsBoolean", [](TParam* p) { p->SetAsBoolean(true); }, ftBoolean},
      {"AsDate", [](TParam* p) { p->SetAsDate(1); }, ftDate},
      {"AsTime", [](TParam* p) { p->SetAsTime(0.5); }, ftTime},
      {"AsDateTime", [](TParam* p) { p->SetAsDateTime(1.5); }, ftDateTime},
      {"AsString", [](TParam* p) { p->SetAsString("x"); }, ftString},
      {"AsWideString", [](TParam* p) { p->SetAsWideString("x"); }, ftWideString},
      {"AsMemo", [](TParam* p) { p->SetAsMemo("x"); }, ftMemo},
      {"AsBlob", [](TParam* p) { p->SetAsBlob({1}); }, ftBlob},
      {"AsBytes", [](TParam* p) { p->SetAsBytes({1}); }, ftBytes},
      {"AsSQLTimeStamp", [](TParam* p) { p->SetAsSQLTimeStamp({2021, 1, 2, 0, 0, 0, 0}); }, ftTimeStamp},
      {"AsSQLTimeStampOffset",
       [](TParam* p) { p->SetAsSQLTimeStampOffset({2021, 1, 2, 0, 0, 0, 0, 1, 0}); }, ftTimeStampOffset},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TParams params;
    // Every row starts with a new parameter of unknown type, so the type found afterwards can only
    // come from the setter.
    TParam* p = params.CreateParam(ftUnknown, "P", ptInput);
    c.Set(p);
    EXPECT_EQ(p->GetDataType(), c.Type);
    EXPECT_TRUE(p->GetBound());
    EXPECT_FALSE(p->GetIsNull());
  }
  // Fixed-length text stays fixed-length.
  TParams params;
  TParam* p = params.CreateParam(ftFixedChar, "P", ptInput);
  p->SetAsString("x");
  EXPECT_EQ(p->GetDataType(), ftFixedChar);
}

// With an unknown data type, SetValue derives one from the kind of the Variant. The result can
// differ from the typed setter: a Currency value gives ftBCD here, but ftCurrency through
// SetAsCurrency. Text gives ftWideString or, from an AnsiString, ftString. Null tells nothing
// about a type and leaves it unknown.
TEST(ParamsTest, ValueTakesTheTypeOfItsVariantOnlyWhenUnknown) {
  const struct {
    Variant Value;
    TFieldType Type;
  } cases[] = {{Variant(SmallInt(1)), ftSmallint},
               {Variant(1), ftInteger},
               {Variant(Int64(1)), ftLargeint},
               {Variant(1.5), ftFloat},
               {Variant(Currency(1)), ftBCD},
               {VarFromDateTime(2), ftDateTime},
               {Variant("x"), ftWideString},
               {Variant(AnsiString("x")), ftString},
               {Variant(true), ftBoolean},
               {VarFMTBcdCreate(IntegerToBcd(3)), ftFMTBcd},
               {VarSQLTimeStampCreate({2021, 1, 2, 0, 0, 0, 0}), ftTimeStamp},
               {VarArrayFromBytes({1, 2}), ftBlob},
               {Null(), ftUnknown}};
  for (const auto& c : cases) {
    SCOPED_TRACE(VarTypeAsText(c.Value.VType()).ToUtf8());
    TParam p(nullptr);
    p.SetValue(c.Value);
    EXPECT_EQ(p.GetDataType(), c.Type);
  }
  TParam p(nullptr);
  p.SetDataType(ftInteger);
  // The type is already known, so the text does not change it; it is converted to 12 when read as
  // an integer.
  p.SetValue("12");
  EXPECT_EQ(p.GetDataType(), ftInteger);
  EXPECT_EQ(p.GetAsInteger(), 12);
  // An empty Variant takes the binding away, unlike a null field value, which leaves the parameter
  // bound.
  p.SetValue(Variant());
  EXPECT_FALSE(p.GetBound());
  EXPECT_TRUE(p.GetIsNull());
}

// Reading a null parameter raises nothing but gives the zero or empty value of the type asked for,
// so only GetIsNull tells a null from a real 0.
TEST(ParamsTest, NullParametersReadAsDefaults) {
  TParam p(nullptr);
  EXPECT_TRUE(p.GetIsNull());
  EXPECT_EQ(p.GetAsInteger(), 0);
  EXPECT_EQ(p.GetAsString(), "");
  EXPECT_FALSE(p.GetAsBoolean());
  EXPECT_EQ(p.GetAsFloat(), 0);
  EXPECT_EQ(p.GetAsCurrency(), Currency());
  EXPECT_EQ(p.GetAsSQLTimeStamp(), NullSQLTimeStamp);
  EXPECT_TRUE(p.GetAsBytes().empty());
  p.SetAsInteger(5);
  // Clear removes the value and keeps the data type that the setter chose.
  p.Clear();
  EXPECT_TRUE(p.GetIsNull());
  EXPECT_EQ(p.GetDataType(), ftInteger);
  // Conversions follow the variant's rules.
  p.SetAsString("abc");
  // Any text can be stored; the conversion, and with it the error, comes only on reading.
  EXPECT_THROW(p.GetAsInteger(), EVariantTypeCastError);
  p.SetAsDateTime(EncodeDate(2021, 3, 5));
  // The date is written month first, and a value at midnight shows no time.
  EXPECT_EQ(p.GetAsString(), "03/05/2021");
}

// Names are matched without regard to case. FindParam returns null for a missing name, while
// ParamByName raises with the name in the message.
TEST(ParamsTest, FindsParametersByName) {
  TParams params;
  TParam* id = params.CreateParam(ftInteger, "ID", ptInput);
  params.CreateParam(ftString, "Name", ptOutput);
  EXPECT_EQ(params.FindParam("id"), id);
  EXPECT_EQ(params.FindParam("none"), nullptr);
  EXPECT_EQ(params.ParamByName("NAME")->GetParamType(), ptOutput);
  EXPECT_EQ(MessageOf([&] { params.ParamByName("none"); }), "Parameter 'none' not found");
  EXPECT_EQ(id->GetDisplayName(), "ID");

  // The names are separated by semicolons and the array supplies one value for each in the same
  // order, so 7 goes to ID and the text to Name.
  params.SetParamValues("ID;Name", VarArrayOf({7, "seven"}));
  EXPECT_EQ(id->GetAsInteger(), 7);
  // The space after the semicolon does not belong to the name. Several names give an array of
  // values, but a single name gives the plain value, as the check on ID alone shows.
  const Variant values = params.GetParamValues("ID; NAME");
  EXPECT_EQ(VarArrayGet(values, {1}).AsString(), "seven");
  EXPECT_EQ(params.GetParamValues("ID").AsInteger(), 7);
  // Two names need two values; an array that is too short raises.
  EXPECT_THROW(params.SetParamValues("ID;Name", VarArrayOf({1})), EVariantError);
  EXPECT_THROW(params.GetParamValues("ID;X"), EDatabaseError);

  // This parameter lives on the stack, so the collection must let go of it without deleting it.
  TParam loose(nullptr);
  params.AddParam(&loose);
  EXPECT_EQ(params.GetCount(), 3);
  params.RemoveParam(&loose);
  EXPECT_EQ(params.GetCount(), 2);
}

// AssignValues pairs parameters by name and ignores case, so a receives everything from A: value,
// type, direction, size, precision and even the spelling of the name. C has no partner and keeps
// its 3. Assign makes the target a copy of the whole list instead.
TEST(ParamsTest, AssignsParametersAndValues) {
  TParams source;
  TParam* a = source.CreateParam(ftInteger, "A", ptInput);
  a->SetAsInteger(1);
  a->SetSize(4);
  a->SetPrecision(9);
  TParam* b = source.CreateParam(ftString, "B", ptOutput);
  b->Clear();

  TParams target;
  TParam* ta = target.CreateParam(ftUnknown, "a", ptUnknown);
  TParam* tc = target.CreateParam(ftUnknown, "C", ptInput);
  tc->SetAsInteger(3);
  target.AssignValues(&source);
  EXPECT_EQ(ta->GetAsInteger(), 1);
  EXPECT_EQ(ta->GetName(), "A");
  EXPECT_EQ(ta->GetDataType(), ftInteger);
  EXPECT_EQ(ta->GetParamType(), ptInput);
  EXPECT_EQ(ta->GetSize(), 4);
  EXPECT_EQ(ta->GetPrecision(), 9);
  EXPECT_EQ(tc->GetAsInteger(), 3);

  TParams copy;
  copy.Assign(&source);
  ASSERT_EQ(copy.GetCount(), 2);
  EXPECT_EQ(copy[1]->GetName(), "B");
  // A null value is copied as null, and its data type goes with it.
  EXPECT_TRUE(copy[1]->GetIsNull());
  EXPECT_EQ(copy[1]->GetDataType(), ftString);

  TStringList lines;
  lines.Add("one");
  lines.Add("two");
  TParam memo(nullptr);
  // A string list becomes memo text in which every line, the last one included, ends with a line
  // feed.
  memo.Assign(&lines);
  EXPECT_EQ(memo.GetDataType(), ftMemo);
  EXPECT_EQ(memo.GetAsString(), "one\ntwo\n");
}

// AssignField takes over name, data type and value, so the same parameter can be used for one
// field after another.
TEST(ParamsTest, TakesFieldValues) {
  TArrayDataSet ds;
  ds.AddColumn("CODE", ftFixedChar, 4);
  ds.AddColumn("NOTE", ftMemo);
  ds.AddColumn("N", ftInteger);
  ds.Open();
  ds.AppendRecord({"ab", "text", Null()});
  TParam p(nullptr);
  p.AssignField(ds.FieldByName("CODE"));
  EXPECT_EQ(p.GetName(), "CODE");
  EXPECT_EQ(p.GetDataType(), ftFixedChar);
  EXPECT_EQ(p.GetAsString(), "ab");
  EXPECT_TRUE(p.GetBound());
  p.AssignField(ds.FieldByName("NOTE"));
  EXPECT_EQ(p.GetDataType(), ftMemo);
  EXPECT_EQ(p.GetAsString(), "text");
  p.AssignField(ds.FieldByName("N"));
  EXPECT_EQ(p.GetDataType(), ftInteger);
  // A null field still passes on its type and binds the parameter, so null and bound hold
  // together.
  EXPECT_TRUE(p.GetIsNull());
  EXPECT_TRUE(p.GetBound());

  // A parameter assigned to a field writes its value.
  ds.Edit();
  TParam value(nullptr);
  value.SetAsInteger(9);
  ds.FieldByName("N")->Assign(&value);
  EXPECT_EQ(ds.FieldByName("N")->GetAsInteger(), 9);
  ds.Cancel();
}

TEST(ParamsTest, LoadsBlobValues) {
  TMemoryStream stream;
  // Nine bytes in all: four for skip, then two for each accented letter and one for the t.
  stream.WriteBuffer("skip\xc3\xa9t\xc3\xa9", 9);
  stream.SetPosition(4);
  TParam memo(nullptr);
  // Loading starts at the stream's current position. From position 4 there are five bytes left,
  // which are read as UTF-8 and give three characters.
  memo.LoadFromStream(&stream, ftMemo);
  EXPECT_EQ(memo.GetDataType(), ftMemo);
  EXPECT_EQ(memo.GetAsString(), u"\u00e9t\u00e9");

  stream.SetPosition(0);
  TParam blob(nullptr);
  // As a blob the bytes are kept undecoded, so all nine are counted after going back to the start.
  blob.LoadFromStream(&stream, ftBlob);
  EXPECT_EQ(blob.GetDataType(), ftBlob);
  EXPECT_EQ(blob.GetAsBytes().size(), 9u);

  const Byte bytes[] = {1, 2, 3};
  // Replaces the nine bytes loaded before with these three.
  blob.SetBlobData(bytes, 3);
  EXPECT_EQ(blob.GetAsBlob(), (TBytes{1, 2, 3}));
}

// Equality is strict: a value of 7.0 differs from the integer 7 because the kind of Variant counts
// too. Arrays are compared by length and by element.
TEST(ParamsTest, ComparesParametersForFormFiles) {
  // Each case changes one thing of a copy of the parameter; only "same" keeps them equal.
  const struct {
    const char* Name;
    std::function<void(TParam*)> Change;
    bool Equal;
  } cases[] = {
      {"same", [](TParam*) {}, true},
      {"name", [](TParam* p) { p->SetName("other"); }, false},
      {"data type", [](TParam* p) { p->SetDataType(ftLargeint); }, false},
      {"direction", [](TParam* p) { p->SetParamType(ptOutput); }, false},
      {"bound", [](TParam* p) { p->SetBound(false); }, false},
      {"size", [](TParam* p) { p->SetSize(10); }, false},
      {"value", [](TParam* p) { p->SetAsVariant(Variant(8)); }, false},
      {"same value of another variant type", [](TParam* p) { p->SetAsVariant(Variant(7.0)); }, false},
      {"null", [](TParam* p) { p->Clear(); }, false},
      {"equal array", [](TParam* p) { p->SetAsVariant(VarArrayOf({1, 2})); }, true},
      {"other array element", [](TParam* p) { p->SetAsVariant(VarArrayOf({1, 3})); }, false},
      {"longer array", [](TParam* p) { p->SetAsVariant(VarArrayOf({1, 2, 3})); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TParams left;
    TParams right;
    // Both sides start out the same with ID as 7, so the one change made on the right decides the
    // result.
    for (TParams* params : {&left, &right}) {
      TParam* p = params->CreateParam(ftInteger, "ID", ptInput);
      p->SetAsInteger(7);
    }
    // Array rows need an array on the left as well. They are found by the word in their name, so a
    // new array row must have it in its name too.
    if (std::string(c.Name).find("array") != std::string::npos)
      left.GetItems(0)->SetAsVariant(VarArrayOf({1, 2}));
    c.Change(right.GetItems(0));
    EXPECT_EQ(left.GetItems(0)->IsEqual(right.GetItems(0)), c.Equal);
    // A list with one parameter has to give the same answer as that parameter.
    EXPECT_EQ(left.IsEqual(&right), c.Equal);
  }

  // Lists: the count and the order count too.
  TParams a;
  TParams b;
  a.CreateParam(ftInteger, "A", ptInput);
  a.CreateParam(ftInteger, "B", ptInput);
  b.CreateParam(ftInteger, "B", ptInput);
  EXPECT_FALSE(a.IsEqual(&b));
  // SetIndex moves the new A in front of B, which gives both lists the order A, B. Moving it back
  // to index 1 below makes them differ again, although the contents are the same.
  b.CreateParam(ftInteger, "A", ptInput)->SetIndex(0);
  EXPECT_TRUE(a.IsEqual(&b));
  b.GetItems(0)->SetIndex(1);
  EXPECT_FALSE(a.IsEqual(&b));
  EXPECT_TRUE(a.IsEqual(&a));
  // Comparing with null gives false and does not raise.
  EXPECT_FALSE(a.IsEqual(nullptr));
}

// The published names come back in alphabetical order, and the comparison is exact, so publishing
// another property means adding it here in its place.
TEST(ParamsTest, PublishesItsSettingsWithTheValueStoredWhileBound) {
  std::vector<std::string> names;
  for (const TPropInfo* p : GetPropList(TParam::ClassInfo())) names.push_back(p->Name().ToUtf8());
  EXPECT_EQ(names, (std::vector<std::string>{"DataType", "Name", "NumericScale", "ParamType", "Precision", "Size", "Value"}));

  TParams params;
  TParam* p = params.CreateParam(ftInteger, "ID", ptInput);
  EXPECT_EQ(GetEnumProp(p, "DataType"), u"ftInteger");
  EXPECT_EQ(GetEnumProp(p, "ParamType"), u"ptInput");
  const TPropInfo* value = &FindPropInfo(p, "Value");
  p->SetBound(false);
  // Value counts as stored only while the parameter is bound, and any typed setter binds it, so
  // SetAsInteger turns the answer round.
  EXPECT_FALSE(value->IsStored(p));
  p->SetAsInteger(5);  // binds
  EXPECT_TRUE(value->IsStored(p));
  // Enumerated properties are read and set by the name of the constant, and the change goes to the
  // parameter itself.
  SetEnumProp(p, "DataType", "ftLargeint");
  EXPECT_EQ(p->GetDataType(), ftLargeint);
}

}  // namespace
