// The edition's parameter descriptors: sizes that follow values, bind buffers and their null
// indicators, text written into a slot (never past it), and the rows the descriptor owns.

#include <gtest/gtest.h>

#include <cstring>

#include "ExceptionMessage.h"
#include "MorClasses.h"
#include "MorDataTypeMap.h"
#include "PlVarArrays.h"

namespace {

const TBindSlotContext kPlain{false, 1, false, 3};
const TBindSlotContext kUnicode{true, 3, false, 3};
const TBindSlotContext kFB4{false, 1, true, 3};

// One descriptor entry to bind to, with the length a describe would leave in it.
struct TEntry {
  explicit TEntry(Word sqlLen) : Area(false, vtGDS) {
    Area.AllocSQLDA(1);
    Area.GetSQLVars(0)->SetSqlLen(sqlLen);
  }
  TSQLVARAccessor* operator()() const { return Area.GetSQLVars(0); }
  TSQLDA Area;
};

TMorParamDesc* NewParam(TMorParamDesc& p, Word dataType, TParamDirection direction, Integer size) {
  p.SetDataType(dataType);
  p.SetParamType(direction);
  p.SetSize(size);
  return &p;
}

TEST(MorParamDesc, SizeFollowsTheValue) {
  struct Case {
    Word DataType;
    Variant Value;
    Integer Size;
  };
  const Variant bytes = VarArrayFromBytes(TBytes{1, 2, 3, 4, 5});
  const Case cases[] = {
      {dtReserved5, u"abc", 3},
      {dtString, u"\u00C4\u00D6", 4},  // bytes of the 8-bit text
      {dtWideString, u"\u00C4\u00D6", 2},
      {dtReserved6, u"\U0001F600", 2},  // UTF-16 units
      {dtBytes, bytes, 5},
      {dtVarBytes, u"text", 4},
      {dtString, Null(), 7},  // a null value leaves the size
      {dtInt32, 123456, 7},
  };
  for (const Case& c : cases) {
    TMorParamDesc p;
    p.SetDataType(c.DataType);
    p.SetSize(7);
    p.SetValue(c.Value);
    EXPECT_EQ(p.GetSize(), c.Size) << c.DataType;
  }

  TMorParamDesc untyped;
  untyped.SetValue(Int64(1) << 40);
  EXPECT_EQ(untyped.GetDataType(), dtInt64);
  TMorParamDesc small;
  small.SetValue(5);
  EXPECT_EQ(small.GetDataType(), dtUnknown);
}

// Records the type it was asked to encrypt and answers two bytes.
struct TTypeRecordingEncryptor {
  Word Seen = 0;
  Variant Encrypt(const Byte*, Word dataType, Cardinal& length) {
    Seen = dataType;
    length = 2;
    return VarArrayFromBytes(TBytes{0xAA, 0xBB});
  }
};

TEST(MorParamDesc, FixedTextIsEncryptedAsText) {
  TTypeRecordingEncryptor encryptor;
  for (Word dataType : {dtReserved5, dtReserved6}) {
    TMorParamDesc p;
    p.SetDataType(dataType);
    p.SetSize(3);
    p.SetEncryptor(TEncryptionMethod::Bind(&encryptor, &TTypeRecordingEncryptor::Encrypt));
    p.SetValue(u"secret");
    EXPECT_EQ(encryptor.Seen, dataType == dtReserved5 ? dtString : dtWideString);
    EXPECT_EQ(VarArrayToBytes(p.GetValue()), (TBytes{0xAA, 0xBB}));
    EXPECT_FALSE(p.GetNull());
    EXPECT_EQ(p.GetSize(), 3);  // an encrypted value leaves the size
  }
}

TEST(MorParamDesc, BindBufferSlotsAndSizes) {
  struct Case {
    Word DataType;
    TParamDirection Direction;
    Integer Size;
    Word SqlLen;
    const TBindSlotContext& Context;
    Integer SizeAfter, Slot;
  };
  const Case cases[] = {
      {dtWideString, pdInput, 10, 0, kPlain, 10, 44},
      {dtWideString, pdInput, 10, 0, kUnicode, 10, 34},
      // Output text and bytes without a size take the entry's length.
      {dtString, pdOutput, 0, 40, kPlain, 40, 44},
      {dtVarBytes, pdInputOutput, 0, 12, kPlain, 12, 14},
      {dtString, pdInput, 0, 40, kPlain, 0, 4},
      // GUIDs: 16 bytes for an untyped direction, the entry's length out, and an input
      // slot that always holds the 16 binary bytes.
      {dtGuid, pdUnknown, 0, 38, kPlain, 16, 18},
      {dtGuid, pdOutput, 0, 38, kUnicode, 38, 116},
      {dtGuid, pdInput, 4, 38, kPlain, 4, 18},
      {dtFMTBCD, pdInput, 18, 0, kFB4, 1024, 1028},
  };
  for (const Case& c : cases) {
    TMorParamDesc p;
    NewParam(p, c.DataType, c.Direction, c.Size);
    TEntry entry(c.SqlLen);
    p.AllocBindBuffer(2, entry(), c.Context);
    SCOPED_TRACE(c.DataType);
    EXPECT_EQ(p.GetSize(), c.SizeAfter);
    EXPECT_EQ(p.GetBindBufferSize(), c.Slot);
    EXPECT_EQ(p.GetBindBufferLength(), 2);
    EXPECT_EQ(*p.GetIndicatorPtr(0), -1);
    EXPECT_EQ(*p.GetIndicatorPtr(1), -1);
    EXPECT_EQ(static_cast<Byte*>(p.GetInternalValuePtr(1)) - static_cast<Byte*>(p.GetInternalValuePtr(0)), c.Slot);
  }

  TMorParamDesc p;
  EXPECT_EQ(MessageOf([&] { NewParam(p, dtCursor, pdInput, 0)->AllocBindBuffer(1, TEntry(0)(), kPlain); }),
            u"Unknown data type");
}

TEST(MorParamDesc, AnEqualBufferIsKept) {
  TMorParamDesc p;
  NewParam(p, dtInt32, pdInput, 0);
  TEntry entry(4);
  p.AllocBindBuffer(3, entry(), kPlain);
  const Pointer buffer = p.GetBindBuffer();
  p.SyncIndicator(1, false);
  std::memcpy(p.GetInternalValuePtr(1), "\x01\x02\x03\x04", 4);

  p.AllocBindBuffer(3, entry(), kPlain);
  EXPECT_EQ(p.GetBindBuffer(), buffer);
  EXPECT_EQ(*p.GetIndicatorPtr(1), 0);
  EXPECT_EQ(std::memcmp(p.GetInternalValuePtr(1), "\x01\x02\x03\x04", 4), 0);

  // Another row count or type makes a new buffer whose indicators start null.
  p.AllocBindBuffer(4, entry(), kPlain);
  EXPECT_EQ(p.GetBindBufferLength(), 4);
  EXPECT_EQ(*p.GetIndicatorPtr(1), -1);
  p.SetDataType(dtInt64);
  p.AllocBindBuffer(4, entry(), kPlain);
  EXPECT_EQ(p.GetBindBufferSize(), 8);
  EXPECT_EQ(p.GetBindBufferDataType(), dtInt64);

  p.FreeBindBuffer();
  EXPECT_EQ(p.GetBindBuffer(), nullptr);
  EXPECT_EQ(p.GetBindBufferLength(), 0);
  // Without a buffer a slot is the row's value.
  EXPECT_EQ(p.GetInternalValuePtr(0), p.GetItemPtr(0));
}

TEST(MorParamDesc, AKeptBufferFollowsEverySettingItsSlotDependsOn) {
  struct Case {
    const char* Change;
    Word DataType;  // of a size-5 input parameter first bound with kPlain
    void (*Apply)(TMorParamDesc&);
    const TBindSlotContext& Context;
    Integer Slot;
  };
  const Case cases[] = {
      {"size", dtString, [](TMorParamDesc& p) { p.SetSize(20); }, kPlain, 24},
      {"stored size", dtString, [](TMorParamDesc& p) { p.StoreSize(20); }, kPlain, 24},
      {"data type", dtString, [](TMorParamDesc& p) { p.SetDataType(dtWideString); }, kPlain, 24},
      {"stored data type", dtString, [](TMorParamDesc& p) { p.StoreDataType(dtInt64); }, kPlain, 8},
      {"sub type", dtDateTime, [](TMorParamDesc& p) { p.SetSubDataType(dtTimeStampTZ); }, kPlain, 12},
      {"database type", dtFloat, [](TMorParamDesc& p) { p.SetDBType(mordtInt128); }, kPlain, 16},
      {"assigned", dtString,
       [](TMorParamDesc& p) {
         TMorParamDesc source;
         NewParam(source, dtInt16, pdInput, 0);
         p.Assign(&source);
       },
       kPlain, 2},
      {"Unicode", dtWideString, [](TMorParamDesc&) {}, kUnicode, 19},
      {"server", dtFMTBCD, [](TMorParamDesc&) {}, kFB4, 1028},
  };
  for (const Case& c : cases) {
    TMorParamDesc p;
    NewParam(p, c.DataType, pdInput, 5);
    TEntry entry(0);
    p.AllocBindBuffer(2, entry(), kPlain);
    c.Apply(p);
    p.AllocBindBuffer(2, entry(), c.Context);
    EXPECT_EQ(p.GetBindBufferSize(), c.Slot) << c.Change;
  }
}

TEST(MorParamDesc, ArrayRowsSurviveBinding) {
  // Against Firebird 4 a FMT BCD slot is text of 1024 characters; the rows of array DML stay.
  TVariantArray rows = {Variant(1.5), Variant(2.5), Variant(3.5)};
  TMorParamDesc p;
  p.SetDataType(dtFMTBCD);
  p.SetValueArr(&rows);
  TEntry entry(8);
  p.AllocBindBuffer(0, entry(), kFB4);
  EXPECT_EQ(p.GetSize(), 1024);
  EXPECT_EQ(p.GetBindBufferLength(), 3);
  EXPECT_DOUBLE_EQ(p.GetItemValue(2).AsDouble(), 3.5);
}

TEST(MorParamDesc, TextNeverRunsPastItsSlot) {
  struct Case {
    const char* Text;
    Integer Size;  // the slot holds size + 4 bytes
    bool CutOff;
    const char* Written;  // nullptr: refused
  };
  const Case cases[] = {
      {"abcdef", 4, true, "abcd"},
      {"abc\xC3\xA9", 4, true, "abc"},  // never inside a character
      {"\xE2\x82\xAC\xE2\x82\xAC", 4, true, "\xE2\x82\xAC"},
      {"abcdef", 4, false, "abcdef"},  // fits the slot
      {"abcdefgh", 4, false, "abcdefgh"},
      {"abcdefghi", 4, false, nullptr},
      {"", 4, false, ""},
  };
  for (const Case& c : cases) {
    TMorParamDesc p;
    p.SetName(u"P");
    NewParam(p, dtString, pdInput, c.Size);
    TEntry entry(0);
    p.AllocBindBuffer(2, entry(), kPlain);
    std::memset(p.GetBindBuffer(), 0x5A, std::size_t(p.GetBindBufferLength() * p.GetBindBufferSize()));
    SCOPED_TRACE(c.Text);
    if (!c.Written) {
      EXPECT_EQ(MessageOf([&] { p.WriteSlotText(p.GetInternalValuePtr(0), AnsiString(c.Text), c.CutOff); }),
                u"The value of parameter P is 9 bytes long, more than its bind slot of 8 bytes holds");
      EXPECT_EQ(static_cast<Byte*>(p.GetInternalValuePtr(1))[0], 0x5A);
      continue;
    }
    const Integer written = p.WriteSlotText(p.GetInternalValuePtr(0), AnsiString(c.Text), c.CutOff);
    EXPECT_EQ(written, Integer(std::strlen(c.Written)));
    EXPECT_EQ(std::memcmp(p.GetInternalValuePtr(0), c.Written, std::size_t(written)), 0);
    EXPECT_EQ(static_cast<Byte*>(p.GetInternalValuePtr(1))[0], 0x5A);
  }
}

TEST(MorParamDesc, OwnRowsAndTheirObjects) {
  TMorParamDesc p;
  p.SetDataType(dtBlob);
  p.SetArraySize(3);
  p.InternalAllocBuffer();
  EXPECT_EQ(p.GetArraySize(), 3);
  EXPECT_TRUE(VarIsEmpty(p.GetItemValue(2)));
  auto* blob = new TBlob(false);
  p.SetItemObject(1, blob);
  EXPECT_EQ(blob->GetRefCount(), 2);
  // Freeing the rows gives their references back; the value is empty again.
  p.FreeBuffer();
  EXPECT_EQ(blob->GetRefCount(), 1);
  EXPECT_TRUE(VarIsEmpty(p.GetValue()));
  blob->Release();

  // A descriptor freed with its rows releases them too.
  auto* held = new TBlob(false);
  {
    TMorParamDesc q;
    q.SetDataType(dtBlob);
    q.SetArraySize(2);
    q.InternalAllocBuffer();
    q.SetItemObject(0, held);
  }
  EXPECT_EQ(held->GetRefCount(), 1);
  held->Release();

  TMorParamDesc single;
  single.InternalAllocBuffer();
  EXPECT_TRUE(VarIsEmpty(single.GetValue()));
}

TEST(MorParamDesc, ValuePointersAndKinds) {
  const Variant bytes = VarArrayFromBytes(TBytes{7, 8});
  EXPECT_EQ(TMorParamDesc::GetValuePtr(bytes), bytes.ArrayData()->Data());
  EXPECT_EQ(TMorParamDesc::GetValuePtr(VarArrayFromBytes(TBytes{})), nullptr);
  EXPECT_EQ(TMorParamDesc::GetValuePtr(Variant()), nullptr);
  EXPECT_EQ(TMorParamDesc::GetValuePtr(Null()), nullptr);
  EXPECT_EQ(MessageOf([] { TMorParamDesc::GetValuePtr(u"bytes"); }), u"Unknown value type");

  TMorParamDesc p;
  EXPECT_EQ(p.GetDBType(), -1);
  p.SetDataType(dtArray);
  EXPECT_TRUE(p.IsObjectValue());
  p.SetDataType(dtInt32);
  EXPECT_FALSE(p.IsObjectValue());
  EXPECT_FALSE(p.IsTimeStampTZType());
  p.SetSubDataType(dtTimeStampTZ);
  EXPECT_TRUE(p.IsTimeStampTZType());
}

TEST(MorParamDesc, ObjectsOfEachType) {
  struct Case {
    Word DataType;
    Word SubType;
    const char* Class;
    bool Unicode;
    Word ZonedType;
  };
  const Case cases[] = {
      {dtBlob, 0, "TMorBlob", false, 0},           {dtMemo, 0, "TMorBlob", false, 0},
      {dtWideMemo, 0, "TMorBlob", true, 0},        {dtArray, 0, "TCustomMorArray", false, 0},
      {dtTimeStampTZ, 0, "TMorTimeStampTZ", false, dtTimeStampTZ},
      {dtTime, dtTimeTZEx, "TMorTimeStampTZ", false, dtTimeTZEx},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Class);
    TMorParamDesc p;
    p.SetDataType(c.DataType);
    p.SetSubDataType(c.SubType);
    TSharedObject* object = p.CreateObject();
    EXPECT_TRUE(object->ClassNameIs(c.Class));
    // The caller holds the only reference.
    EXPECT_EQ(object->GetRefCount(), 1);
    if (auto* blob = dynamic_cast<TMorBlob*>(object)) {
      EXPECT_EQ(blob->GetIsUnicode(), c.Unicode);
      EXPECT_EQ(blob->GetConnection(), nullptr);
      EXPECT_EQ(blob->GetTransaction(), nullptr);
    }
    if (auto* array = dynamic_cast<TCustomMorArray*>(object)) {
      EXPECT_EQ(array->GetConnection(), nullptr);
    }
    if (auto* zoned = dynamic_cast<TMorTimeStampTZ*>(object)) {
      EXPECT_EQ(zoned->GetDataType(), c.ZonedType);
    }
    object->Release();
  }
}

TEST(MorParamDesc, BlobsForPlainValues) {
  TEntry entry(8);
  TMorParamDesc p;
  NewParam(p, dtBlob, pdInput, 0);
  p.AllocBindBuffer(2, entry(), kPlain);

  // Text (8-bit in an 8-bit blob), bytes and a blob of the record store's class are copied
  // into the slot's own blob, which is refilled for the next value.
  TMorBlob* own = p.GetBindBlob(0, u"Grüße 𝄞");
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(own->GetAsAnsiString(), AnsiString(String(u"Grüße 𝄞").ToUtf8()));
  EXPECT_EQ(p.GetBindBlob(0, VarArrayFromBytes(TBytes{0, 1, 255})), own);
  EXPECT_EQ(own->GetAsBytes(), (TBytes{0, 1, 255}));
  auto* wide = new TCompressedBlob(true);
  wide->SetAsWideString(u"ü𝄞");
  EXPECT_EQ(p.GetBindBlob(0, wide->ToVariant()), own);
  EXPECT_EQ(own->GetAsWideString(), u"ü𝄞");
  EXPECT_EQ(p.GetBindBlob(0, 42)->GetAsAnsiString(), "42");
  // Another slot has a blob of its own.
  TMorBlob* second = p.GetBindBlob(1, u"x");
  EXPECT_NE(second, own);
  EXPECT_EQ(own->GetAsAnsiString(), "42");

  // A blob of the edition is bound itself; an object of another kind is none.
  auto* blob = new TMorBlob(nullptr, nullptr);
  EXPECT_EQ(p.GetBindBlob(0, blob->ToVariant()), blob);
  auto* array = new TCustomMorArray(static_cast<TGDSConnection*>(nullptr), nullptr);
  EXPECT_EQ(p.GetBindBlob(0, array->ToVariant()), nullptr);
  EXPECT_EQ(p.GetBindBlob(0, VarFromPointer(nullptr)), nullptr);

  // A wide memo's own blob keeps UTF-16 text.
  TMorParamDesc m;
  NewParam(m, dtWideMemo, pdInput, 0);
  m.AllocBindBuffer(1, entry(), kPlain);
  TMorBlob* text = m.GetBindBlob(0, u"ü𝄞");
  EXPECT_TRUE(text->GetIsUnicode());
  EXPECT_EQ(text->GetSize(), 6u);

  // The own blobs go with the bind buffer (the leak check sees one left behind).
  p.FreeBindBuffer();
  wide->Release();
  blob->Release();
  array->Release();
}

}  // namespace
