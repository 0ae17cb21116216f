// Parameter descriptors: value forms, array elements, references of shared objects and
// encryption.
#include <gtest/gtest.h>

#include "EngineTestSupport.h"
#include "PlVarArrays.h"

namespace {

// An encryptor that records what it was given and answers the bytes reversed, or nothing
// when Refuse is set.
struct TRecordingEncryptor {
  TBytes Data;
  Word DataType = 0;
  Integer Calls = 0;
  bool Refuse = false;
  // The length goes both ways: on entry the number of bytes in data, on return the size of the
  // result. The extra 0xEE makes the result one byte longer than the input, so a caller that kept
  // the old length would be noticed.
  Variant Encrypt(const Byte* data, Word dataType, Cardinal& length) {
    ++Calls;
    Data.assign(data, data + length);
    DataType = dataType;
    // A refusal is reported by a zero length and an empty variant, not by an exception; raising
    // the error is left to the descriptor.
    if (Refuse) {
      length = 0;
      return Variant();
    }
    TBytes reversed(Data.rbegin(), Data.rend());
    reversed.push_back(0xEE);
    length = Cardinal(reversed.size());
    return VarArrayFromBytes(reversed);
  }
  TEncryptionMethod Method() { return TEncryptionMethod::Bind(this, &TRecordingEncryptor::Encrypt); }
};

// The new blob starts with one reference, which belongs to the caller and must be given up with
// Release. The flag selects the setter as well, so that the content matches the blob's character
// form.
TBlob* NewBlob(const char* text, bool unicode = false) {
  auto* blob = new TBlob(unicode);
  if (unicode)
    blob->SetAsWideString(String(text));
  else
    blob->SetAsAnsiString(AnsiString(text));
  return blob;
}

TEST(NxAccessParams, NewDescriptorAndScalarValues) {
  TParamDesc p;
  EXPECT_TRUE(p.GetNull());
  EXPECT_TRUE(p.GetIsBound());
  EXPECT_EQ(p.GetArraySize(), 1);
  EXPECT_EQ(p.GetDataType(), dtUnknown);
  EXPECT_EQ(p.GetParamType(), pdUnknown);
  p.SetValue(Null());
  EXPECT_TRUE(p.GetNull());
  // Zero is a real value and must not be taken for null.
  p.SetValue(0);
  EXPECT_FALSE(p.GetNull());
  EXPECT_EQ(p.GetItemValue(0).AsInteger(), 0);
  // A plain value is handled as an array of one element, so index 0 works and both 1 and -1 are
  // out of range.
  EXPECT_EQ(MessageOf([&] { p.GetItemValue(1); }), u"Array index out of range");
  EXPECT_EQ(MessageOf([&] { p.GetItemValue(-1); }), u"Array index out of range");
  EXPECT_THROW(p.CheckIndex(1), ERangeError);
  p.SetItemValue(0, u"x");
  EXPECT_EQ(p.GetValue().AsString(), u"x");
  p.SetItemValue(0, Unassigned());
  EXPECT_TRUE(p.GetNull());
  p.SetValue(7);
  p.SetItemNull(0, false);
  EXPECT_FALSE(p.GetNull());
  p.SetItemNull(0, true);
  EXPECT_TRUE(p.GetNull());
  EXPECT_TRUE(VarIsNull(p.GetValue()));
  // Taking the null mark away does not bring back the earlier 7; the value is left empty.
  p.SetNull(false);
  EXPECT_TRUE(VarIsEmpty(p.GetValue()));
}

TEST(NxAccessParams, ArrayOfTheCallersValues) {
  TVariantArray values{1, Variant(), 3, Null(), 5};
  TParamDesc p;
  p.SetDataType(dtInt32);
  // The bounds are inclusive, so 0 to 4 gives five elements. The variant refers to the vector's
  // own storage, so the vector must not be resized while the descriptor uses it.
  p.SetValue(VarArrayCreateRef({0, 4}, varVariant, values.data()));
  EXPECT_EQ(p.GetArraySize(), 5);
  EXPECT_FALSE(p.GetNull());
  EXPECT_EQ(p.GetItemValue(2).AsInteger(), 3);
  EXPECT_EQ(p.GetItemPtr(4), &values[4]);
  // Both an unassigned element and an explicit Null count as null.
  EXPECT_TRUE(p.GetItemNull(1));
  EXPECT_TRUE(p.GetItemNull(3));
  EXPECT_FALSE(p.GetItemNull(0));
  p.SetItemValue(2, 30);
  EXPECT_EQ(values[2].AsInteger(), 30) << "elements are the caller's";
  // Marking an element not null leaves its value alone, whereas marking it null empties it in the
  // caller's vector.
  p.SetItemNull(0, false);
  EXPECT_EQ(values[0].AsInteger(), 1);
  p.SetItemNull(0, true);
  EXPECT_TRUE(VarIsEmpty(values[0]));
  EXPECT_EQ(MessageOf([&] { p.GetItemValue(5); }), u"Array index out of range");

  // A change of type, size or array size forgets the array, never the caller's values.
  p.SetSize(10);
  EXPECT_TRUE(VarIsEmpty(p.GetValue()));
  EXPECT_EQ(values[4].AsInteger(), 5);
  // This is an assertion and not the range error seen above: index 1 is still within the array
  // size, but there are no elements behind it any more.
  EXPECT_EQ(AssertionOf([&] { p.GetItemValue(1); }), u"an array parameter refers to its elements");

  TVariantArray other{u"a", u"b"};
  p.SetValueArr(&other);
  EXPECT_EQ(p.GetArraySize(), 2);
  EXPECT_EQ(p.GetItemValue(1).AsString(), u"b");
  // Clear goes back to a single empty value and leaves the caller's vector at its two elements.
  p.Clear();
  EXPECT_EQ(p.GetArraySize(), 1);
  EXPECT_TRUE(VarIsEmpty(p.GetValue()));
  EXPECT_EQ(other.size(), 2u);
}

// Every slot, the descriptor's own value and each array element, holds one reference of the
// object it carries, whichever operation stored it.
TEST(NxAccessParams, OneReferenceRuleForObjects) {
  TBlob* a = NewBlob("a");
  TBlob* b = NewBlob("b");
  {
    TParamDesc p;
    p.SetDataType(dtBlob);
    p.SetObject(a);
    // One reference from NewBlob and one held by the descriptor.
    EXPECT_EQ(a->GetRefCount(), 2);
    EXPECT_EQ(p.GetObject(), a);
    p.SetObject(b);
    EXPECT_EQ(a->GetRefCount(), 1);
    EXPECT_EQ(b->GetRefCount(), 2);
    p.SetItemObject(0, a);  // the same rule through the element interface
    EXPECT_EQ(a->GetRefCount(), 2);
    EXPECT_EQ(b->GetRefCount(), 1);
    // Storing the object that is already there must leave the count at 2, so the reference added
    // and the one released have to balance.
    p.SetItemObject(0, a);
    EXPECT_EQ(a->GetRefCount(), 2);
    EXPECT_EQ(p.GetItemObject(0), a);
    p.SetValue(5);  // a scalar replaces the object
    EXPECT_EQ(a->GetRefCount(), 1);
    p.SetValue(b->ToVariant());
    EXPECT_EQ(b->GetRefCount(), 2);
    p.SetNull(true);  // null keeps the object
    EXPECT_EQ(b->GetRefCount(), 2);
    EXPECT_TRUE(p.GetNull());
    p.SetObject(nullptr);
    EXPECT_EQ(b->GetRefCount(), 1);
    EXPECT_EQ(p.GetObject(), nullptr);
    // The slot is left filled on purpose: the end of the scope then tests that the destructor
    // releases the reference.
    p.SetObject(a);
  }
  EXPECT_EQ(a->GetRefCount(), 1) << "the descriptor released its reference";
  a->Release();
  b->Release();
  EXPECT_FALSE(TSharedObject::IsLive(a));
  EXPECT_FALSE(TSharedObject::IsLive(b));
}

TEST(NxAccessParams, ObjectElements) {
  TBlob* blob = NewBlob("data");
  TVariantArray values(3);
  {
    TParamDesc p;
    p.SetDataType(dtBlob);
    p.SetValueArr(&values);
    EXPECT_TRUE(p.GetItemNull(0));
    p.SetItemObject(1, blob);
    EXPECT_EQ(blob->GetRefCount(), 2);
    EXPECT_EQ(p.GetItemObject(1), blob);
    EXPECT_FALSE(p.GetItemNull(1));
    p.SetItemNull(1, true);  // clears the blob's content, keeps the object
    EXPECT_EQ(blob->GetSize(), 0u);
    // An element whose blob has no content counts as null, even though the object is still in it.
    EXPECT_TRUE(p.GetItemNull(1));
    EXPECT_EQ(p.GetItemObject(1), blob);
    // Storing no object releases the old one and leaves Null in the element, not an empty variant.
    p.SetItemObject(1, nullptr);
    EXPECT_EQ(blob->GetRefCount(), 1);
    EXPECT_TRUE(VarIsNull(values[1]));
    EXPECT_EQ(p.GetItemObject(1), nullptr);
    p.SetItemObject(2, blob);
  }
  // The element keeps its reference after the descriptor is gone: the array's owner
  // releases it.
  EXPECT_EQ(blob->GetRefCount(), 2);
  // The vector's variants do not release objects by themselves here, so this reference is given up
  // by hand before the one from NewBlob.
  TSharedObject::FromVariant(values[2])->Release();
  blob->Release();
  EXPECT_FALSE(TSharedObject::IsLive(blob));
}

// PassedType is the type the encryptor must be told, which can differ from the parameter's own:
// the extended string types go as their plain forms and the byte types and dtBlob as dtBytes.
TEST(NxAccessParams, EncryptValueForms) {
  struct TCase {
    Word DataType;
    Variant Value;
    Word PassedType;
    TBytes Bytes;
  };
  // In the first case the five-byte text has a zero at index 2, so only 'a' and 'b' are passed on,
  // while the byte array {1, 0, 2} keeps its zero. Wide text goes as two bytes per character, low
  // byte first: U+20AC becomes AC 20.
  for (const TCase& c : std::vector<TCase>{
           {dtString, AnsiString(std::string_view("ab\0cd", 5)), dtString, {'a', 'b'}},
           {dtExtString, u"xy", dtString, {'x', 'y'}},
           {dtWideString, u"ab", dtWideString, {'a', 0, 'b', 0}},
           {dtExtWideString, u"\u20ac", dtWideString, {0xAC, 0x20}},
           {dtBytes, VarArrayFromBytes({1, 0, 2}), dtBytes, {1, 0, 2}},
           {dtVarBytes, u"hi", dtBytes, {'h', 'i'}},
           {dtExtVarBytes, 12, dtBytes, {'1', '2'}},
           {dtBlob, u"text", dtBytes, {'t', 'e', 'x', 't'}},
           // Memos go in the encryptor's text form, as memo blobs do.
           {dtMemo, u"m", dtMemo, {'m'}},
           {dtWideMemo, u"m", dtWideMemo, {'m', 0}},
       }) {
    SCOPED_TRACE(c.DataType);
    TRecordingEncryptor enc;
    TParamDesc p;
    p.SetDataType(c.DataType);
    // The encryptor has to be set before the value, since encryption happens while the value is
    // being stored.
    p.SetEncryptor(enc.Method());
    p.SetValue(c.Value);
    EXPECT_EQ(enc.DataType, c.PassedType);
    EXPECT_EQ(enc.Data, c.Bytes);
    // For 'a', 'b' the stored value must be 'b', 'a', 0xEE.
    TBytes expected(c.Bytes.rbegin(), c.Bytes.rend());
    expected.push_back(0xEE);
    EXPECT_EQ(VarArrayToBytes(p.GetValue()), expected);
  }
  TRecordingEncryptor enc;
  TParamDesc p;
  p.SetDataType(dtInt32);
  p.SetEncryptor(enc.Method());
  EXPECT_EQ(MessageOf([&] { p.SetValue(5); }), u"Data type can't be encrypted: 9");
  p.SetValue(Null());  // null is never encrypted
  p.SetValue(Unassigned());
  // The integer was turned down before the encryptor was called, and the two null forms did not
  // reach it either.
  EXPECT_EQ(enc.Calls, 0);
  TParamDesc plain;
  EXPECT_EQ(AssertionOf([&] { plain.EncryptValue(dtString, u"x"); }), u"an encrypted parameter has an encryptor");
}

// A value the encryptor did not encrypt is an error, never sent in clear.
TEST(NxAccessParams, RefusedEncryptionRaises) {
  TRecordingEncryptor enc;
  enc.Refuse = true;
  TParamDesc p;
  p.SetDataType(dtString);
  p.SetEncryptor(enc.Method());
  EXPECT_EQ(MessageOf([&] { p.SetValue(u"secret"); }), u"Value can't be encrypted: data type 1");
  EXPECT_TRUE(VarIsEmpty(p.GetValue()));
  EXPECT_TRUE(p.GetNull());
  TVariantArray values(2);
  p.SetValueArr(&values);
  // Elements follow the same rule: a refusal raises and the caller's element stays empty.
  EXPECT_THROW(p.SetItemValue(1, u"secret"), Exception);
  EXPECT_TRUE(VarIsEmpty(values[1]));

  TBlob* blob = NewBlob("secret");
  p.SetDataType(dtBlob);
  // The descriptor was last used with a two-element array, so it is set back to a single value
  // before an object is stored.
  p.SetArraySize(1);
  EXPECT_EQ(MessageOf([&] { p.SetObject(blob); }), u"Value can't be encrypted: data type 31");
  EXPECT_EQ(p.GetObject(), nullptr) << "no emptied clone is stored";
  // The failed store kept no reference, so a single Release is enough to free the blob.
  EXPECT_EQ(blob->GetRefCount(), 1);
  blob->Release();
}

TEST(NxAccessParams, EncryptObjectMakesAnOwnedCopy) {
  struct TCase {
    Word DataType;
    bool Unicode;
    Word PassedType;
  };
  for (const TCase& c : std::vector<TCase>{{dtBlob, false, dtBytes}, {dtMemo, false, dtMemo}, {dtWideMemo, true, dtWideMemo}}) {
    SCOPED_TRACE(c.DataType);
    TRecordingEncryptor enc;
    TBlob* blob = NewBlob("ab", c.Unicode);
    {
      TParamDesc p;
      p.SetDataType(c.DataType);
      p.SetEncryptor(enc.Method());
      p.SetObject(blob);
      EXPECT_EQ(enc.DataType, c.PassedType);
      auto* stored = dynamic_cast<TBlob*>(p.GetObject());
      ASSERT_NE(stored, nullptr);
      // The descriptor holds an encrypted clone and not the caller's blob, which is why the
      // caller's reference count stays at 1 below.
      EXPECT_NE(stored, blob);
      EXPECT_EQ(stored->GetIsUnicode(), c.Unicode);
      // Built from the bytes the encryptor received, so it fits both character forms. The wide
      // "ab" arrives as 'a', 0, 'b', 0 and is stored as 0, 'b', 0, 'a', 0xEE.
      TBytes expected(enc.Data.rbegin(), enc.Data.rend());
      expected.push_back(0xEE);
      EXPECT_EQ(stored->GetAsBytes(), expected);
      EXPECT_EQ(blob->GetAsBytes(), enc.Data) << "the source blob is untouched";
      EXPECT_EQ(blob->GetRefCount(), 1);
      p.SetObject(blob);  // a second copy replaces the first
    }
    blob->Release();
  }
  TRecordingEncryptor enc;
  TParamDesc p;
  p.SetEncryptor(enc.Method());
  // No object is a valid input and gives no object back.
  EXPECT_EQ(p.EncryptObject(dtBlob, nullptr), nullptr);
  TBlob* blob = NewBlob("x");
  // A dtString value can be encrypted, but the object form refuses that type.
  EXPECT_EQ(MessageOf([&] { p.EncryptObject(dtString, blob); }), u"Data type can't be encrypted: 1");
  blob->Release();
}

TEST(NxAccessParams, AssignAndLists) {
  TParamDesc source;
  source.SetName(u"P");
  source.SetDataType(dtWideString);
  source.SetSubDataType(3);
  source.SetParamType(pdInputOutput);
  source.SetSize(20);
  source.SetPrecision(9);
  source.SetScale(2);
  source.SetValue(u"v");
  // A new descriptor is bound, so false is used here to make the copy visible.
  source.SetIsBound(false);
  source.SetConvertEOL(true);
  source.SetNational(true);
  TParamDesc dest;
  dest.Assign(&source);
  EXPECT_EQ(dest.GetName(), u"P");
  EXPECT_EQ(dest.GetDataType(), dtWideString);
  EXPECT_EQ(dest.GetSubDataType(), 3);
  EXPECT_EQ(dest.GetParamType(), pdInputOutput);
  EXPECT_EQ(dest.GetSize(), 20);
  // The null mark is copied although the value is not, so the copy reports not null while its
  // value is empty.
  EXPECT_FALSE(dest.GetNull());
  EXPECT_FALSE(dest.GetIsBound());
  EXPECT_TRUE(dest.GetConvertEOL());
  EXPECT_TRUE(dest.GetNational());
  // Precision, scale and value are left out of Assign; code that needs them has to set them
  // separately.
  EXPECT_EQ(dest.GetPrecision(), 0);
  EXPECT_EQ(dest.GetScale(), 0);
  EXPECT_TRUE(VarIsEmpty(dest.GetValue()));

  TParamDescs params;
  auto* name = new TParamDesc;
  name->SetName(u"name");
  // Lookup by name has to pass over an empty entry without failing. It also ignores case, as
  // u"NAME" finds u"name".
  params.Add(nullptr);
  params.Add(name);
  EXPECT_EQ(params.FindParam(u"NAME"), name);
  EXPECT_EQ(params.FindParam(u"other"), nullptr);
  EXPECT_EQ(params.ParamByName(u"Name"), name);
  // FindParam answers a missing name with null, whereas ParamByName treats it as a programming
  // error.
  EXPECT_EQ(AssertionOf([&] { params.ParamByName(u"other"); }), u"no descriptor has the parameter name other");

  TKyParamsInfo infos;
  auto* info = static_cast<TKyParamInfo*>(infos.Add());
  info->ParamName = u"A";
  info->Old = true;
  info->ParamType = pdOutput;
  info->ParamRef = name;
  info->StartPosition = 3;
  info->EndPosition = 4;
  auto* copy = static_cast<TKyParamInfo*>(infos.Add());
  copy->Assign(info);
  EXPECT_EQ(copy->ParamName, u"A");
  EXPECT_TRUE(copy->Old);
  EXPECT_EQ(copy->ParamType, pdOutput);
  // The reference is copied as a pointer, so both entries refer to the same descriptor.
  EXPECT_EQ(copy->ParamRef, name);
  EXPECT_EQ(copy->StartPosition, 3);
  EXPECT_EQ(copy->EndPosition, 4);
}

}  // namespace
