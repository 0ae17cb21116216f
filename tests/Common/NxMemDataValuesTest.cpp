/*
 * Checks how a field's value travels between a record buffer and a variant. A helper sets up a
 * record set with a single field, and the tests work on it from either side: they put raw bytes
 * into the field's slot and read a variant, or store a variant and inspect the slot or read it
 * back. A field's null flag is kept apart from its slot, so tests that write the slot directly
 * must clear the flag themselves. Strings, byte arrays and memos go through the same two calls,
 * GetFieldAsVariant and PutFieldAsVariant.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "ExceptionMessage.h"
#include "NxMemData.h"
#include "PlExceptions.h"
#include "PlVarArrays.h"

namespace {

// A record set of one field, with a record buffer of its layout.
class TOneField {
public:
  // The order matters: the field must be described and added before InitRecordSize lays out the
  // record, and the layout must exist before AllocRecBuf. After InitRecord the field is null.
  TOneField(Word dataType, Word length = 10, Word scale = 0) {
    Field = new TFieldDesc(Data.GetDataClass());
    Field->SetName(u"F");
    Field->SetDataType(dataType);
    Field->SetLength(length);
    Field->SetScale(scale);
    Field->SetSize(Data.GetBufferSize(dataType, length));
    Field->SetFieldNo(1);
    Data.GetFields()->Add(Field);
    Data.InitRecordSize();
    Data.AllocRecBuf(Rec);
    Data.SetHasComplexFields(true);
    Data.InitRecord(Rec);
  }
  ~TOneField() {
    // For these types the slot holds a pointer to a buffer in the string heap. It must be released
    // before the record, since the record holds the pointer. A field that was never stored is
    // covered too, because DisposeBuf accepts nil.
    const Word t = Field->GetDataType();
    if (t == dtExtString || t == dtExtWideString || t == dtExtVarBytes)
      Data.GetStringHeap()->DisposeBuf(Marshal::ReadIntPtr(Rec, Field->GetDataOffset()));
    Data.FreeRecBuf(Rec);
  }
  // Gives direct access to the stored bytes, past the conversions and the null flag.
  Byte* Slot() const { return static_cast<Byte*>(Rec) + Field->GetDataOffset(); }
  Variant Read() {
    Variant v;
    Data.GetFieldAsVariant(Field, Rec, v);
    return v;
  }

  TData Data;
  TFieldDesc* Field;
  Pointer Rec = nullptr;
};

TEST(NxMemDataValues, RawSlotsReadAsTheirVariantKinds) {
  struct Case {
    Word Type;
    std::vector<Byte> Raw;
    TVarType Kind;
    Double Number;
  };
  // Copies the bytes of a value as they lie in memory, so the C++ type passed in must have the
  // width of the field's slot.
  auto raw = [](auto value) {
    std::vector<Byte> out(sizeof value);
    std::memcpy(out.data(), &value, sizeof value);
    return out;
  };
  // Four tenths of a millisecond past 10.5, too little to survive rounding to whole milliseconds.
  const Double subMs = 10.5 + 0.4 / MSecsPerDay;
  // The BCD row holds a 64-bit integer scaled by 10000: 123456 reads as 12.3456.
  const Case cases[] = {
      {dtInt8, raw(ShortInt(-1)), varShortInt, -1},
      {dtInt16, raw(SmallInt(-300)), varSmallint, -300},
      {dtInt32, raw(Integer(-70000)), varInteger, -70000},
      {dtInt64, raw(Int64(-5000000000LL)), varInt64, -5000000000.0},
      {dtUInt8, raw(Byte(200)), varByte, 200},
      {dtUInt16, raw(Word(60000)), varWord, 60000},
      {dtUInt32, raw(Cardinal(4000000000u)), varLongWord, 4000000000.0},
      {dtUInt64, raw(UInt64(5000000000ULL)), varUInt64, 5000000000.0},
      {dtSingle, raw(Single(1.5f)), varDouble, 1.5},
      {dtFloat, raw(Double(2.25)), varDouble, 2.25},
      {dtCurrency, raw(Double(3.5)), varDouble, 3.5},
      {dtBCD, raw(Int64(123456)), varCurrency, 12.3456},
      {dtBoolean, raw(Word(0xFFFF)), varBoolean, -1},  // the variant True reads as -1
      {dtDate, raw(Double(0)), varDate, 0},
      {dtDate, raw(Double(-3650)), varDate, -3650},  // before 1899-12-30
      {dtTime, raw(Double(0.75)), varDate, 0.75},
      {dtDateTime, raw(Double(10.5)), varDate, 10.5},
      {dtDateTime, raw(subMs), varDate, 10.5},  // rounded to the millisecond
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Type);
    TOneField f(c.Type);
    std::memcpy(f.Slot(), c.Raw.data(), c.Raw.size());
    // Copying bytes into the slot does not touch the null flag; without this call Read would give
    // Null.
    f.Data.SetNull(f.Field, f.Rec, false);
    const Variant v = f.Read();
    EXPECT_EQ(v.VType(), c.Kind);
    EXPECT_DOUBLE_EQ(v.AsDouble(), c.Number);
  }
}

TEST(NxMemDataValues, NullsGuidsAndUnsupportedCodes) {
  // 38 is the length of a GUID's text with braces and hyphens: 32 digits, 4 hyphens and 2 braces.
  TOneField guid(dtGuid, 38);
  EXPECT_TRUE(VarIsNull(guid.Read()));
  guid.Data.SetNull(guid.Field, guid.Rec, false);
  // Nothing was stored in the slot, so clearing the null flag exposes its initial zero bytes.
  EXPECT_EQ(guid.Read().AsString(), u"{00000000-0000-0000-0000-000000000000}");

  TOneField obj(dtObject);
  obj.Data.SetNull(obj.Field, obj.Rec, false);
  // Reading names the type code in its message, while storing gives the bare text.
  EXPECT_EQ(MessageOf([&] { obj.Read(); }), u"Cannot convert type 35");
  EXPECT_EQ(MessageOf([&] { obj.Data.PutFieldAsVariant(obj.Field, obj.Rec, Variant(1)); }), u"Cannot convert type");
}

TEST(NxMemDataValues, VariantsAreStoredByTheFieldsRules) {
  {
    TOneField f(dtFloat, 0, 2);
    // 0.125 is exact in binary, so this is a true tie at scale 2. It goes up to 0.13, where
    // rounding to even would give 0.12.
    f.Data.PutFieldAsVariant(f.Field, f.Rec, Variant(0.125));
    EXPECT_DOUBLE_EQ(Marshal::ReadDouble(f.Slot()), 0.13);
    // The last argument, true, stores the value without rounding to the field's scale.
    f.Data.PutFieldAsVariant(f.Field, f.Rec, Variant(0.125), true);
    EXPECT_DOUBLE_EQ(Marshal::ReadDouble(f.Slot()), 0.125);
    f.Data.PutFieldAsVariant(f.Field, f.Rec, Variant(7));
    EXPECT_DOUBLE_EQ(Marshal::ReadDouble(f.Slot()), 7.0);
    // Text is converted to a number first and then rounded like one.
    f.Data.PutFieldAsVariant(f.Field, f.Rec, Variant(String(u"0.125")));
    EXPECT_DOUBLE_EQ(Marshal::ReadDouble(f.Slot()), 0.13);
  }
  {
    TOneField f(dtInt64);
    // The value does not fit 32 bits, so the text must be parsed as a 64-bit integer.
    f.Data.PutFieldAsVariant(f.Field, f.Rec, Variant(String(u"9876543210")));
    EXPECT_EQ(Marshal::ReadInt64(f.Slot()), 9876543210LL);
    EXPECT_FALSE(f.Data.GetNull(f.Field, f.Rec));
    f.Data.PutFieldAsVariant(f.Field, f.Rec, Null());
    EXPECT_TRUE(f.Data.GetNull(f.Field, f.Rec));
    EXPECT_EQ(Marshal::ReadInt64(f.Slot()), 9876543210LL);  // a null leaves the slot alone
  }
  {
    TOneField f(dtString, 4);
    // Text longer than the field's length of 4 is cut off without an error.
    f.Data.PutFieldAsVariant(f.Field, f.Rec, Variant(String(u"ABCDEF")));
    EXPECT_EQ(f.Read().AsString(), u"ABCD");
  }
  {
    TOneField f(dtBoolean);
    f.Data.PutFieldAsVariant(f.Field, f.Rec, Variant(true));
    EXPECT_TRUE(f.Read().AsBoolean());
  }
}

TEST(NxMemDataValues, StringsAndBytesRoundTrip) {
  for (Word type : {dtString, dtExtString, dtWideString, dtExtWideString}) {
    TOneField f(type);
    // The accented letter makes the 8-bit types go through a real encoding, which plain ASCII
    // would not show.
    f.Data.PutFieldAsVariant(f.Field, f.Rec, Variant(String(u"héllo")));
    EXPECT_EQ(f.Read().AsString(), u"héllo") << type;
  }
  for (Word type : {dtBytes, dtVarBytes, dtExtVarBytes}) {
    TOneField f(type, 8);
    Variant bytes = VarArrayCreate({0, 2}, varByte);
    VarArrayPut(bytes, Variant(Byte(9)), {1});
    f.Data.PutFieldAsVariant(f.Field, f.Rec, bytes);
    const Variant back = f.Read();
    EXPECT_EQ(back.VType(), varArray | varByte) << type;
    // Three bytes come back although the field has room for eight, so the stored count is kept,
    // not the field's length.
    EXPECT_EQ(VarArrayHighBound(back, 1), 2);
    EXPECT_EQ(VarArrayGet(back, {1}).AsInteger(), 9);
  }
  TOneField tooSmall(dtBytes, 8);
  // Ten bytes do not fit into eight. Unlike long text, a long byte array is refused instead of
  // cut.
  const Variant ten = VarArrayCreate({0, 9}, varByte);
  EXPECT_THROW(tooSmall.Data.PutFieldAsVariant(tooSmall.Field, tooSmall.Rec, ten), EAssertionFailed);
}

TEST(NxMemDataValues, MemoFieldsReadTheirBlob) {
  TOneField f(dtMemo);
  auto* blob = new TBlob;
  TData::InternalSetObject(f.Slot(), blob);
  // Attaching a blob does not make the field non-null; storing a value does.
  EXPECT_TRUE(VarIsNull(f.Read()));
  f.Data.PutFieldAsVariant(f.Field, f.Rec, Variant(String(u"memo text")));
  EXPECT_EQ(f.Read().AsString(), u"memo text");
  // The helper's destructor disposes of heap strings but not of blobs, so the test gives up its
  // reference itself.
  blob->Release();
}

}  // namespace
