/*
 * Checks statement parameters: how a value and its data type follow each other, and how one
 * parameter holds either a single value or a row per execution. A parameter with more than one row
 * is a DML array, reached through a row accessor, and its single value getters refuse to work.
 * Large values live in reference counted blob objects that parameters and rows can share, so many
 * tests count references to prove who still holds one. Two global switches change how parameters
 * behave, and each test that alters one puts it back to its usual value. The rest covers
 * resetting, copying and storing parameters in a form.
 */
#include <gtest/gtest.h>

#include <functional>
#include <utility>

#include "KyAccessFixture.h"
#include "PlStreams.h"
#include "PlStringList.h"
#include "PlDateFormat.h"
#include "PlDateUtils.h"
#include "PlVarArrays.h"

namespace {

// A parameter list without owner: nothing refuses a type for arrays.
class KyAccessParams : public ::testing::Test {
protected:
  // The parameter belongs to the list, so tests use the pointer without deleting it. All
  // parameters made here carry the same name, which is harmless as the tests go by pointer and not
  // by name.
  TKyParam* Make(TFieldType type = ftUnknown) { return Params.CreateParam(type, u"P", ptInput); }
  TKyParams Params;
};

// Builds a variant array with bounds from 0. {1, 2, 3} gives bounds 0 to 2, and i moves on after
// each element is stored.
Variant IntegerArray(std::initializer_list<Integer> values) {
  Variant array = VarArrayCreate({0, static_cast<Integer>(values.size()) - 1}, varInteger);
  Integer i = 0;
  for (Integer v : values) VarArrayPut(array, v, {i++});
  return array;
}

TEST_F(KyAccessParams, NewParameterFollowsBoundParamsAndHoldsOneValue) {
  TKyParam* bound = Make();
  // The switch is read when a parameter is created, so it affects the second parameter and leaves
  // the first one bound. It is global and has to be true again for the tests that follow.
  BoundParams = false;
  TKyParam* unbound = Make();
  BoundParams = true;
  EXPECT_TRUE(bound->GetBound());
  EXPECT_FALSE(unbound->GetBound());
  EXPECT_EQ(bound->GetValueCount(), 1);
  // A parameter has at least one value, so 0 is taken as 1.
  bound->SetValueCount(0);
  EXPECT_EQ(bound->GetValueCount(), 1);
  EXPECT_EQ(Params.GetValueCount(), 1);
}

TEST_F(KyAccessParams, SharedObjectFollowsTheDataType) {
  TKyParam* param = Make();
  param->SetDataType(ftMemo);
  auto* blob = dynamic_cast<TBlob*>(param->GetParamObject());
  ASSERT_NE(blob, nullptr);
  EXPECT_FALSE(blob->GetIsUnicode());
  // With this extra reference the blob survives the type change, and its count can still be read
  // after the parameter has let go of it.
  blob->AddRef();
  param->SetDataType(ftInteger);
  EXPECT_EQ(param->GetParamObject(), nullptr);
  EXPECT_EQ(blob->GetRefCount(), 1);  // only the test's reference is left
  blob->Release();

  param->SetDataType(ftWideMemo);
  auto* wide = dynamic_cast<TBlob*>(param->GetParamObject());
  ASSERT_NE(wide, nullptr);
  // The object's character width follows the type: ftMemo made an 8-bit blob above, ftWideMemo
  // makes a Unicode one.
  EXPECT_TRUE(wide->GetIsUnicode());
  // A scalar setter leaves the blob types behind and releases the object.
  param->SetAsInteger(3);
  EXPECT_EQ(param->GetDataType(), ftInteger);
  EXPECT_EQ(param->GetParamObject(), nullptr);
}

TEST_F(KyAccessParams, SingleValuesAgainstDmlArrays) {
  TKyParam* param = Make();
  // Assigning an array sets both the row count and the type, here three rows of ftInteger.
  param->SetAsVariant(IntegerArray({1, 2, 3}));
  EXPECT_EQ(param->GetValueCount(), 3);
  EXPECT_EQ(param->GetDataType(), ftInteger);
  EXPECT_EQ(param->GetParamValue(2)->GetAsInteger(), 3);
  EXPECT_FALSE(param->GetIsNull());
  // Each getter is wrapped so that the loop can run it alone and compare its message. One getter
  // that returned row 0 instead of raising would hide from a caller that there are more rows.
  const std::function<void()> singleGetters[] = {
      [&] { param->GetAsInteger(); }, [&] { param->GetAsString(); },  [&] { param->GetAsFloat(); },
      [&] { param->GetAsLargeInt(); }, [&] { param->GetAsBytes(); }, [&] { param->GetAsSQLTimeStamp(); },
      [&] { param->GetAsBlobRef(); }, [&] { param->GetAsCursor(); },
  };
  for (const auto& getter : singleGetters) EXPECT_EQ(MessageOf(getter), u"Can not access a DML array as a single value");
  EXPECT_EQ(MessageOf([&] { param->GetParamValue(3); }), u"Array index out of range");
  EXPECT_EQ(MessageOf([&] { param->GetParamValue(-1); }), u"Array index out of range");

  // The one accessor object moves from row to row.
  TKyParamValue* row = param->GetParamValue(0);
  // A pointer obtained for one row therefore points to another row after the next call. Code that
  // needs two rows at once must read the first value before it asks for the second.
  EXPECT_EQ(param->GetParamValue(1), row);
  EXPECT_EQ(row->GetIndex(), 1);

  // A setter on the parameter itself drops the rows and leaves one value.
  param->SetAsInteger(5);
  EXPECT_EQ(param->GetValueCount(), 1);
  EXPECT_EQ(param->GetAsInteger(), 5);

  // Growing keeps the single value in row 0; shrinking back takes row 0 again.
  param->SetValueCount(2);
  EXPECT_EQ(param->GetParamValue(0)->GetAsInteger(), 5);
  EXPECT_TRUE(param->GetParamValue(1)->GetIsNull());
  param->GetParamValue(0)->SetAsInteger(8);
  param->SetValueCount(1);
  EXPECT_EQ(param->GetAsInteger(), 8);

  // A DML array set to null becomes a single value again.
  param->SetAsVariant(IntegerArray({1, 2}));
  // The two rows are given up as a whole; the parameter doesn't turn into an array of two nulls.
  param->SetIsNull(true);
  EXPECT_EQ(param->GetValueCount(), 1);
}

TEST_F(KyAccessParams, VariantArrayAssignment) {
  TKyParam* param = Make(ftString);
  // With nothing but nulls there is no value to take a type from, so even the ftString given at
  // creation is replaced by ftUnknown.
  param->SetAsVariant(VarArrayOf({Null(), Null()}));
  EXPECT_EQ(param->GetDataType(), ftUnknown);
  EXPECT_TRUE(param->GetParamValue(0)->GetIsNull());

  // An array of variants takes its type from the first value that is not null.
  param->SetAsVariant(VarArrayOf({Null(), Variant(Int64(7)), Variant(Int64(9))}));
  EXPECT_EQ(param->GetDataType(), ftLargeint);
  EXPECT_EQ(param->GetParamValue(2)->GetAsLargeInt(), 9);
  EXPECT_TRUE(param->GetParamValue(0)->GetIsNull());
  EXPECT_TRUE(param->GetBound());

  // Value reads the rows back as an array; handing that to the parameter again changes nothing.
  Variant rows = param->GetAsVariant();
  ASSERT_TRUE(VarIsArray(rows));
  // Three rows come back with bounds 0 to 2, and index 1 holds the 7 that was stored in row 1.
  EXPECT_EQ(VarArrayHighBound(rows, 1), 2);
  EXPECT_EQ(VarArrayGet(rows, {1}).AsInt64(), 7);

  // Bounds other than 0 map to rows from 0.
  Variant shifted = VarArrayCreate({5, 6}, varDouble);
  VarArrayPut(shifted, 1.5, {5});
  VarArrayPut(shifted, 2.5, {6});
  param->SetAsVariant(shifted);
  EXPECT_EQ(param->GetDataType(), ftFloat);
  EXPECT_EQ(param->GetParamValue(0)->GetAsFloat(), 1.5);
  EXPECT_EQ(param->GetParamValue(1)->GetAsFloat(), 2.5);
}

// One setter of a row with the type it stands for and the types it accepts besides.
struct TSetterCase {
  const char* Name;
  TFieldType Type;
  std::vector<TFieldType> Alternatives;
  std::function<void(TKyParamValue*)> Set;
};

// Each setter goes through three rounds: on the types it accepts, on an unknown type, which it has
// to define, and on types it must refuse. A new setter needs one line in the table with its exact
// list of types, since a type missing from that list is not tried at all.
TEST_F(KyAccessParams, RowSettersCheckTheDataType) {
  const TSetterCase cases[] = {
      {"SmallInt", ftSmallint, {ftWord, ftInteger, ftLargeint, ftLongWord}, [](TKyParamValue* v) { v->SetAsSmallInt(1); }},
      {"Integer", ftInteger, {ftLargeint, ftLongWord}, [](TKyParamValue* v) { v->SetAsInteger(1); }},
      {"Word", ftWord, {ftSmallint, ftInteger, ftLargeint, ftLongWord}, [](TKyParamValue* v) { v->SetAsWord(1); }},
      {"ShortInt", ftShortint, {ftByte, ftWord, ftInteger, ftLargeint, ftLongWord},
       [](TKyParamValue* v) { v->SetAsShortInt(1); }},
      {"Byte", ftByte, {ftShortint, ftWord, ftInteger, ftLargeint, ftLongWord}, [](TKyParamValue* v) { v->SetAsByte(1); }},
      {"LargeInt", ftLargeint, {ftLongWord}, [](TKyParamValue* v) { v->SetAsLargeInt(1); }},
      {"LongWord", ftLongWord, {ftLargeint}, [](TKyParamValue* v) { v->SetAsLongWord(1); }},
      {"String", ftString, {ftFixedChar, ftWideString, ftFixedWideChar}, [](TKyParamValue* v) { v->SetAsString(u"a"); }},
      {"AnsiString", ftString, {ftFixedChar}, [](TKyParamValue* v) { v->SetAsAnsiString(AnsiString("a")); }},
      {"WideString", ftWideString, {ftFixedWideChar}, [](TKyParamValue* v) { v->SetAsWideString(u"a"); }},
      {"Bytes", ftBytes, {ftVarBytes}, [](TKyParamValue* v) { v->SetAsBytes(TBytes{1}); }},
      {"BCD", ftBCD, {}, [](TKyParamValue* v) { v->SetAsBCD(Currency(1)); }},
      {"FMTBCD", ftFMTBcd, {}, [](TKyParamValue* v) { v->SetAsFMTBCD(NullBcd); }},
      {"Currency", ftCurrency, {}, [](TKyParamValue* v) { v->SetAsCurrency(Currency(1)); }},
      {"Boolean", ftBoolean, {}, [](TKyParamValue* v) { v->SetAsBoolean(true); }},
      {"Float", ftFloat, {}, [](TKyParamValue* v) { v->SetAsFloat(1); }},
      {"Single", ftSingle, {ftFloat}, [](TKyParamValue* v) { v->SetAsSingle(1); }},
      {"Date", ftDate, {ftTime, ftDateTime}, [](TKyParamValue* v) { v->SetAsDate(1); }},
      {"Time", ftTime, {ftDate, ftDateTime}, [](TKyParamValue* v) { v->SetAsTime(0.5); }},
      {"DateTime", ftDateTime, {ftDate, ftTime}, [](TKyParamValue* v) { v->SetAsDateTime(1); }},
      {"SQLTimeStamp", ftTimeStamp, {}, [](TKyParamValue* v) { v->SetAsSQLTimeStamp(NullSQLTimeStamp); }},
      {"SQLTimeStampOffset", ftTimeStampOffset, {},
       [](TKyParamValue* v) { v->SetAsSQLTimeStampOffset(NullSQLTimeStampOffset); }},
      {"Blob", ftBlob, {ftMemo, ftGraphic, ftFmtMemo, ftWideMemo}, [](TKyParamValue* v) { v->SetAsBlob(TBytes{1}); }},
  };
  // Types no setter above accepts together with its own.
  const TFieldType foreign[] = {ftBoolean, ftGuid};
  for (const TSetterCase& c : cases) {
    std::vector<TFieldType> accepted = c.Alternatives;
    accepted.push_back(c.Type);
    for (TFieldType type : accepted) {
      TKyParam* param = Make(type);
      // Two rows make the parameter an array, so the setter works through the row accessor and not
      // on a single value.
      param->SetValueCount(2);
      EXPECT_NO_THROW(c.Set(param->GetParamValue(1))) << c.Name << " on " << int(type);
      // Constants such as NullBcd and NullSQLTimeStamp count as values here. Only a row that was
      // never set, or was set to null, is null.
      EXPECT_FALSE(param->GetParamValue(1)->GetIsNull()) << c.Name << " on " << int(type);
      // A row's AsString stores wide text and makes the type wide to match.
      const bool widened = std::string(c.Name) == "String" && type != ftWideString && type != ftFixedWideChar;
      EXPECT_EQ(param->GetDataType(), widened ? ftWideString : type) << c.Name;
    }
    TKyParam* unknown = Make();
    unknown->SetValueCount(2);
    c.Set(unknown->GetParamValue(0));
    // AsString takes an unknown type as ftString, then stores the text wide.
    EXPECT_EQ(unknown->GetDataType(), c.Type == ftString && std::string(c.Name) == "String" ? ftWideString : c.Type)
        << c.Name;
    for (TFieldType type : foreign) {
      // ftBoolean is foreign to every setter except the Boolean one, which is skipped here.
      if (type == c.Type) continue;
      TKyParam* param = Make(type);
      param->SetValueCount(2);
      EXPECT_EQ(MessageOf([&] { c.Set(param->GetParamValue(1)); }), u"The parameter has different data type")
          << c.Name << " on " << int(type);
      // The type is checked before anything is stored, so a refused call leaves the row null and
      // the type as it was.
      EXPECT_TRUE(param->GetParamValue(1)->GetIsNull()) << c.Name;
      EXPECT_EQ(param->GetDataType(), type) << c.Name;
    }
  }
}

TEST_F(KyAccessParams, TextSettersOfSingleValues) {
  TKyParam* param = Make(ftInteger);
  // On a single value the text setter replaces the type, so an integer parameter accepts "abc". A
  // row setter would refuse the same text for a foreign type.
  param->SetAsString(u"abc");
  EXPECT_EQ(param->GetDataType(), ftWideString);
  EXPECT_EQ(VarType(param->GetAsVariant()), varUString);
  EXPECT_EQ(param->GetAsString(), u"abc");

  // With this switch on, the same call stores an 8-bit string, seen below as varString in place of
  // varUString. The type goes back to ftInteger first so that the setter starts from the same
  // state as before.
  ParamStringAsAnsiString = true;
  param->SetDataType(ftInteger);
  param->SetAsString(u"abc");
  // The switch matters while the value is being stored and not when it is read, so it can be put
  // back before the checks.
  ParamStringAsAnsiString = false;
  EXPECT_EQ(VarType(param->GetAsVariant()), varString);
  EXPECT_EQ(param->GetAsString(), u"abc");

  // A fixed 8-bit type turns wide with wide text.
  TKyParam* fixed = Make(ftFixedChar);
  fixed->SetAsWideString(u"x");
  EXPECT_EQ(fixed->GetDataType(), ftFixedWideChar);

  TKyParam* date = Make();
  date->SetAsDate(EncodeDate(2024, 3, 1));
  // The expected text comes from DateToStr, so the comparison holds under any regional date
  // format.
  EXPECT_EQ(date->GetAsString(), DateToStr(EncodeDate(2024, 3, 1)));
}

TEST_F(KyAccessParams, BlobParametersAndStreams) {
  TKyParam* param = Make();
  const std::string utf8 = "line one";
  TBytesStream text(TBytes(utf8.begin(), utf8.end()));
  // Loading from position 4 would give " one" instead of "line one".
  text.SetPosition(4);  // loading starts over from the beginning
  param->LoadFromStream(&text, ftMemo);
  EXPECT_EQ(param->GetDataType(), ftMemo);
  EXPECT_EQ(param->GetAsString(), u"line one");
  EXPECT_EQ(param->GetAsVariant().AsString(), u"line one");
  EXPECT_TRUE(param->GetBound());

  // The type is checked before the old value is given up, so the text loaded earlier is still
  // there.
  EXPECT_EQ(MessageOf([&] { param->LoadFromStream(&text, ftString); }), u"Data type is not supported");
  EXPECT_EQ(param->GetAsString(), u"line one");

  param->Clear();
  EXPECT_TRUE(param->GetIsNull());
  EXPECT_TRUE(VarIsNull(param->GetAsVariant()));

  // A blob shared by reference.
  auto* blob = new TBlob(true);
  blob->SetAsWideString(u"shared");
  TKyParam* ref = Make();
  ref->SetAsMemoRef(blob);
  EXPECT_EQ(ref->GetDataType(), ftWideMemo);
  EXPECT_EQ(ref->GetAsMemoRef(), blob);
  // One reference belongs to the test, which created the object, and one to the parameter.
  EXPECT_EQ(blob->GetRefCount(), 2);
  // After this the parameter is the only holder, and reading the text through it proves that it
  // really took a reference of its own.
  blob->Release();
  EXPECT_EQ(ref->GetAsString(), u"shared");

  // Bytes, and a value present before the blob object is made.
  TKyParam* bytes = Make();
  // The size is passed along, so the data may contain zero bytes and needs no terminator.
  bytes->SetBlobData("\x01\x02", 2);
  EXPECT_EQ(bytes->GetAsBytes(), (TBytes{1, 2}));
  TKyParam* late = Make();
  // An array of bytes is one binary value, not two rows: the parameter becomes ftBlob and gives
  // back both bytes.
  late->SetAsVariant(VarArrayFromBytes(TBytes{7, 8}));
  EXPECT_EQ(late->GetDataType(), ftBlob);
  EXPECT_EQ(late->GetAsBytes(), (TBytes{7, 8}));

  // Stream-persistent objects and string lists.
  TStringList lines;
  lines.Add(u"a");
  TKyParam* memo = Make();
  memo->Assign(&lines);
  EXPECT_EQ(memo->GetDataType(), ftMemo);
  // The text is compared with the list's own text, which includes the line end after the item.
  EXPECT_EQ(memo->GetAsString(), lines.GetText());
}

TEST_F(KyAccessParams, BlobRowsHoldTheirObjects) {
  TKyParam* param = Make(ftBlob);
  param->SetValueCount(3);
  param->GetParamValue(0)->SetAsBlob(TBytes{1});
  // A byte array given to a row as a variant is stored as that row's blob, just like the bytes
  // given to row 0.
  param->GetParamValue(1)->SetAsVariant(VarArrayFromBytes(TBytes{2, 2}));
  EXPECT_TRUE(param->GetParamValue(2)->GetIsNull());
  EXPECT_EQ(param->GetParamValue(1)->GetAsBytes(), (TBytes{2, 2}));
  // The getter adds no reference. After the copy below the count is 2, one for each parameter and
  // none for this pointer.
  TBlob* first = param->GetParamValue(0)->GetAsBlobRef();
  ASSERT_NE(first, nullptr);

  // A copy shares the rows' objects.
  TKyParams copies;
  auto* copy = static_cast<TKyParam*>(copies.Add());
  copy->Assign(param);
  EXPECT_EQ(copy->GetValueCount(), 3);
  EXPECT_EQ(copy->GetDataType(), ftBlob);
  EXPECT_EQ(copy->GetParamValue(0)->GetAsBlobRef(), first);
  EXPECT_EQ(first->GetRefCount(), 2);
  EXPECT_TRUE(copy->GetParamValue(2)->GetIsNull());

  // Back to one value: row 0's blob stays with the parameter.
  param->SetValueCount(1);
  EXPECT_EQ(param->GetAsBytes(), (TBytes{1}));
  // The object moves along without being copied, so the pointer taken while there were rows stays
  // valid.
  EXPECT_EQ(param->GetAsBlobRef(), first);

  // Leaving the blob type releases every row.
  copy->SetDataType(ftInteger);
  // The copy has given up its share and the source still holds the blob, so exactly one reference
  // remains.
  EXPECT_EQ(first->GetRefCount(), 1);
}

Variant NoEncryption(const Byte*, Word, Cardinal&) { return Variant(); }

// A parameter made new again (as an updater does with the parameters of a repeated statement)
// reads as a new one of the same name and direction, whatever it held, and lets its objects go.
TEST_F(KyAccessParams, ResetToNewLeavesNothingOfTheLastValue) {
  // Set by the memo state alone, to check after the reset that the parameter has released its
  // blob.
  TBlob* held = nullptr;
  // Each state fills a different part of a parameter, so a field forgotten by the reset shows up
  // under the name of its state.
  const std::pair<const char*, std::function<void(TKyParam*)>> states[] = {
      {"text with size, precision and scale",
       [](TKyParam* p) {
         p->SetAsString(String(300, u'x'));
         p->SetSize(300);
         p->SetPrecision(18);
         p->SetNumericScale(4);
       }},
      {"memo with its blob",
       [&](TKyParam* p) {
         p->SetDataType(ftWideMemo);
         p->SetAsWideString(u"memo");
         held = p->GetAsBlobRef();
         // The extra reference keeps the blob alive through the reset; without it the count could
         // not be read afterwards.
         held->AddRef();
       }},
      {"blob rows",
       [](TKyParam* p) {
         p->SetDataType(ftBlob);
         p->SetValueCount(2);
         p->GetParamValue(1)->SetAsBlob(TBytes{1, 2});
       }},
      {"integer rows", [](TKyParam* p) { p->SetAsVariant(IntegerArray({1, 2, 3})); }},
      {"national, sub-type and encryptor",
       [](TKyParam* p) {
         p->SetAsInteger(7);
         p->SetNational(true);
         p->SetSubDataType(9);
         p->SetEncryptor(TEncryptionMethod::Function(&NoEncryption));
       }},
      {"unbound null", [](TKyParam* p) {
         p->SetBound(false);
         p->SetIsNull(true);
       }},
  };
  // Both settings of the switch are tried with all six states, which makes twelve runs. A new
  // parameter takes its bound flag from the switch, and a reset one must do the same.
  for (const bool bound : {true, false})
    for (const auto& [name, set] : states) {
      SCOPED_TRACE(testing::Message() << name << (bound ? "" : ", BoundParams off"));
      // The other states don't touch this pointer, so it must not keep the released blob of an
      // earlier run.
      held = nullptr;
      TKyParams params;
      auto* used = static_cast<TKyParam*>(params.Add());
      used->SetName(u"P");
      used->SetParamType(ptInputOutput);
      set(used);
      // The switch is changed only after the state has been built, and the fresh parameter is
      // created before it is put back. So the reset and the creation see the same setting.
      BoundParams = bound;
      used->ResetToNew();
      auto* fresh = static_cast<TKyParam*>(params.Add());
      BoundParams = true;
      fresh->SetName(u"P");
      fresh->SetParamType(ptInputOutput);
      EXPECT_EQ(used->GetName(), fresh->GetName());
      EXPECT_EQ(used->GetParamType(), fresh->GetParamType());
      EXPECT_EQ(used->GetDataType(), fresh->GetDataType());
      EXPECT_EQ(used->GetSubDataType(), fresh->GetSubDataType());
      EXPECT_EQ(used->GetBound(), fresh->GetBound());
      EXPECT_EQ(used->GetSize(), fresh->GetSize());
      EXPECT_EQ(used->GetPrecision(), fresh->GetPrecision());
      EXPECT_EQ(used->GetNumericScale(), fresh->GetNumericScale());
      EXPECT_EQ(used->GetNational(), fresh->GetNational());
      // Encryptors are compared by presence only.
      EXPECT_EQ(bool(used->GetEncryptor()), bool(fresh->GetEncryptor()));
      EXPECT_EQ(used->GetValueCount(), fresh->GetValueCount());
      EXPECT_EQ(used->GetDataArr().size(), fresh->GetDataArr().size());
      // The single slot must be empty, as in a new parameter, and not null. The two differ
      // although both read as having no value.
      EXPECT_TRUE(VarIsEmpty(used->GetDataArr()[0]));
      EXPECT_EQ(used->GetIsNull(), fresh->GetIsNull());
      EXPECT_EQ(VarType(used->GetAsVariant()), VarType(fresh->GetAsVariant()));
      EXPECT_EQ(used->GetParamObject(), nullptr);
      // The same type set on both makes the same object kind, holding nothing of the old value.
      used->SetDataType(ftWideMemo);
      fresh->SetDataType(ftWideMemo);
      EXPECT_EQ(used->GetAsWideString(), fresh->GetAsWideString());
      if (held) {
        EXPECT_EQ(held->GetRefCount(), 1);  // only the test's reference is left
        held->Release();
      }
    }
}

TEST_F(KyAccessParams, AssignCopiesTheParameter) {
  TKyParam* source = Make(ftWideString);
  source->SetAsWideString(u"v");
  source->SetSize(40);
  source->SetNational(true);
  source->SetParamType(ptInputOutput);
  TKyParams other;
  auto* target = static_cast<TKyParam*>(other.Add());
  // The target comes from another list, so the name has to be copied with the rest.
  target->Assign(source);
  EXPECT_EQ(target->GetName(), u"P");
  EXPECT_EQ(target->GetDataType(), ftWideString);
  EXPECT_EQ(target->GetAsString(), u"v");
  EXPECT_EQ(target->GetSize(), 40);
  EXPECT_TRUE(target->GetNational());
  EXPECT_EQ(target->GetParamType(), ptInputOutput);

  // A row array keeps the source's type.
  source->SetDataType(ftSmallint);
  source->SetValueCount(2);
  source->GetParamValue(0)->SetAsSmallInt(4);
  target->Assign(source);
  EXPECT_EQ(target->GetDataType(), ftSmallint);
  // The row's small integer is read through a wider getter. The type check applies to the row
  // setters and not to this read.
  EXPECT_EQ(target->GetParamValue(0)->GetAsInteger(), 4);
}

// A form root that holds one parameter list, as an SQL component does.
class TParamsHolder : public TComponent {
  PL_CLASS(TParamsHolder, TComponent)
  PL_PUBLISHED(TParamsHolder)
public:
  explicit TParamsHolder(TComponent* owner = nullptr) : TComponent(owner) {}
  TKyParams* GetParams() { return &FParams; }
  // The content is copied into the holder's own list, and the list passed in stays with the
  // caller.
  void SetParams(TKyParams* value) { FParams.Assign(value); }

private:
  TKyParams FParams;
};

void TParamsHolder::DeclarePublished(TPublishedOf<TParamsHolder>& p) {
  // The list is saved and loaded under this property name.
  p.Prop(u"Params", &TParamsHolder::GetParams, &TParamsHolder::SetParams);
}

// Types that the framework's enumeration can't name are written as a number under ExtDataType, the
// others by name under DataType. The cases lie on both sides of the border, with ftSingle as the
// last named type and 52 as the first numbered one.
TEST_F(KyAccessParams, EditionTypesTravelAsExtDataType) {
  TParamsHolder holder;
  holder.SetName(u"Holder");
  TKyParam* ext = holder.GetParams()->CreateParam(static_cast<TFieldType>(60), u"E", ptInput);
  TKyParam* plain = holder.GetParams()->CreateParam(ftInteger, u"I", ptInput);
  plain->SetAsInteger(3);
  ext->SetValueCount(2);
  // The last framework type and the first edition type.
  holder.GetParams()->CreateParam(ftSingle, u"S", ptInput);
  holder.GetParams()->CreateParam(static_cast<TFieldType>(52), u"F", ptInput);
  const std::string text = SaveForm(&holder);
  EXPECT_NE(text.find("ExtDataType = 60"), std::string::npos) << text;
  EXPECT_NE(text.find("ExtDataType = 52"), std::string::npos) << text;
  EXPECT_NE(text.find("DataType = ftSingle"), std::string::npos) << text;
  EXPECT_NE(text.find("DataType = ftInteger"), std::string::npos) << text;
  // No item may write an unknown type next to its number, since on loading that could compete with
  // the extended type.
  EXPECT_EQ(text.find("DataType = ftUnknown"), std::string::npos) << text;

  TParamsHolder copy;
  LoadForm(text, &copy);
  // The items come back in the order in which they were created: E, I, S and F.
  ASSERT_EQ(copy.GetParams()->GetCount(), 4);
  EXPECT_EQ(int(copy.GetParams()->GetItems(0)->GetDataType()), 60);
  EXPECT_EQ(copy.GetParams()->GetItems(1)->GetAsInteger(), 3);
  EXPECT_EQ(copy.GetParams()->GetItems(2)->GetDataType(), ftSingle);
  // The type is compared as a number because 52 has no name in the enumeration.
  EXPECT_EQ(int(copy.GetParams()->GetItems(3)->GetDataType()), 52);
}

}  // namespace
