/*
 * Drives TData's record handling directly with googletest: how fields are laid out in a buffer,
 * how values go in and come out, and when a field counts as null. A test adds descriptors to a
 * TRecordData, calls Layout to fix the offsets and then makes a TRecBuf, whose size comes from
 * that layout. PutField and GetField work on this buffer, and many checks also read its raw bytes,
 * which pins down the memory format itself. Small subclasses override the virtual calls for line
 * ends, object attributes and mapped buffers.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "NxMemData.h"
#include "PlExceptions.h"

namespace {

// A record set with its descriptors made by hand, as InitFields would make them.
class TRecordData : public TData {
  PL_CLASS(TRecordData, TData)
public:
  // A negative size, the default, takes the size from GetBufferSize for the type and length; the
  // layout test passes 1 to give an 8-bit field a one-byte slot. The field number is the count
  // before the insertion plus one, so numbers run from 1 in the order of the calls. Offsets are
  // not set here: Layout has to follow the last Add.
  TFieldDesc* Add(const String& name, Word dataType, Word length = 0, Integer size = -1,
                  TFieldDescKind kind = fdkData) {
    auto* field = new TFieldDesc(GetDataClass());
    field->SetName(name);
    field->SetDataType(dataType);
    field->SetLength(length);
    field->SetSize(size >= 0 ? size : GetBufferSize(dataType, length));
    field->SetFieldDescKind(kind);
    field->SetFieldNo(Word(GetFields()->GetCount() + 1));
    GetFields()->Add(field);
    return field;
  }
  // Call this after the descriptors and their parents are complete and before a TRecBuf is made.
  // The calculated part comes second because its offsets start where the data record ends: in the
  // layout test the record size is 36 and the calculated field's offset is 36 too.
  void Layout() {
    InitRecordSize();
    InitCalcDataSize();
  }
};

// A record buffer of the record set's layout, initialised and freed with it.
class TRecBuf {
public:
  // The record set must already be laid out, since the allocation uses its record size. Calculated
  // fields lie behind that size, so a test that touches them passes GetCalcRecordSize() as extra.
  // The 0x5A fill makes bytes that InitRecord leaves alone differ from the null mark 1.
  explicit TRecBuf(TData& data, Integer extra = 0) : FData(data) {
    FBuf = Marshal::AllocHGlobal(data.GetRecordSize() + extra);
    std::memset(FBuf, 0x5A, size_t(data.GetRecordSize() + extra));
    data.SetHasComplexFields(true);
    data.InitRecord(FBuf);
  }
  // Frees the raw memory only. Blobs, variants, objects and string heap blocks that a slot points
  // to have to be given back by the test that put them there.
  ~TRecBuf() { Marshal::FreeHGlobal(FBuf); }
  TRecBuf(const TRecBuf&) = delete;
  TRecBuf& operator=(const TRecBuf&) = delete;
  Pointer Get() const { return FBuf; }
  Byte At(Integer ofs) const { return static_cast<Byte*>(FBuf)[ofs]; }

private:
  TData& FData;
  Pointer FBuf;
};

std::vector<Byte> Bytes(std::initializer_list<int> values) {
  std::vector<Byte> out;
  for (int v : values) out.push_back(Byte(v));
  return out;
}

// Copies n bytes from p, so the result stays valid after the source changes; p must have at least
// n readable bytes.
std::vector<Byte> BytesOf(const void* p, size_t n) {
  const Byte* b = static_cast<const Byte*>(p);
  return std::vector<Byte>(b, b + n);
}

template <class T>
std::vector<Byte> BytesOfValue(T value) {
  return BytesOf(&value, sizeof value);
}

TEST(NxMemDataRecord, LayoutAlignsWideStringsAndKeepsRecordSizeEven) {
  TRecordData data;
  TFieldDesc* i8 = data.Add(u"I8", dtInt8, 0, 1);
  TFieldDesc* ws = data.Add(u"WS", dtWideString, 10);
  TFieldDesc* s = data.Add(u"S", dtString, 2);
  TFieldDesc* calc = data.Add(u"C", dtInt32, 0, -1, fdkCalculated);
  data.Layout();

  EXPECT_EQ(i8->GetOffset(), 0);
  // The 24 bytes are a 2-byte length word, ten 2-byte characters and 2 bytes for the terminator.
  // The string's data offset is therefore its offset plus 2. The narrow field S takes 2 + 2 + 1 =
  // 5 bytes in the same way, which brings the data size to 26 + 5 = 31.
  EXPECT_EQ(ws->GetSize(), 24);
  EXPECT_EQ(ws->GetOffset(), 2);  // not 1: the pad byte is skipped
  EXPECT_EQ(ws->GetDataOffset(), 4);
  EXPECT_EQ(s->GetOffset(), 26);
  EXPECT_EQ(s->GetDataOffset(), 28);
  EXPECT_EQ(data.GetDataSize(), 31);
  EXPECT_EQ(data.GetIndicatorSize(), 4);  // the calculated field has its byte too
  EXPECT_EQ(data.GetRecordSize(), 36);    // 31 + 4 rounded up to even

  // The calculated part begins at the record size and has its own data, then its own indicators.
  // One 4-byte integer plus one indicator byte makes 5, rounded up to the even 6, and the null
  // byte of the field is at 36 + 4 = 40.
  EXPECT_EQ(calc->GetOffset(), 36);
  EXPECT_EQ(calc->GetActualFieldNo(), 1);
  EXPECT_EQ(data.GetCalcDataSize(), 4);
  EXPECT_EQ(data.GetCalcRecordSize(), 6);

  TRecBuf rec(data, data.GetCalcRecordSize());
  // Indicators follow the data, one byte per field, and 1 means null. Bytes 31 to 33 belong to I8,
  // WS and S.
  for (Integer i = 0; i < 3; ++i) EXPECT_EQ(rec.At(31 + i), 1) << "indicator " << i;
  EXPECT_NE(rec.At(34), 1);  // InitRecord marks only data fields null
  const Integer value = 7;
  // Storing a value also clears the field's null mark, so byte 31 goes from 1 to 0 without a
  // separate SetNull call.
  data.PutField(i8, rec.Get(), const_cast<Integer*>(&value), 1, false);
  EXPECT_EQ(rec.At(31), 0);
  data.SetNull(calc, rec.Get(), false);
  EXPECT_EQ(rec.At(36 + 4), 0);  // after the calculated data part
  EXPECT_FALSE(data.GetNull(calc, rec.Get()));
}

TEST(NxMemDataRecord, EveryTypeCodeRoundTrips) {
  struct Case {
    Word Type;
    std::vector<Byte> In;   // the value buffer given to PutField
    std::vector<Byte> Out;  // what GetField delivers
    Word OutLen;
  };
  const Byte fmtbcd[34] = {4, 2, 0x12, 0x34};
  const Byte ext[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  const Byte ts16[16] = {0xE9, 0x07, 12, 0, 21, 0, 1, 0, 2, 0, 3, 0, 4, 0, 0, 0};
  const Byte ts20[20] = {0xE9, 0x07, 12, 0, 21, 0, 1, 0, 2, 0, 3, 0, 4, 0, 0, 0, 2, 0, 30, 0};
  const char guid[] = "{01234567-89AB-CDEF-0123-456789ABCDEF}";
  // Strings come back with a terminator that their length does not count, and wide lengths are in
  // characters: 4 bytes go in, 6 come out, and the length is 2. The variable byte types carry a
  // 2-byte count in front in both directions, which the length of 3 leaves out. Types of fixed
  // size report length 0.
  const std::vector<Case> cases = {
      {dtString, Bytes({'a', 'b', 'c'}), Bytes({'a', 'b', 'c', 0}), 3},
      {dtExtString, Bytes({'a', 'b', 'c'}), Bytes({'a', 'b', 'c', 0}), 3},
      {dtWideString, Bytes({'a', 0, 'b', 0}), Bytes({'a', 0, 'b', 0, 0, 0}), 2},
      {dtExtWideString, Bytes({'a', 0, 'b', 0}), Bytes({'a', 0, 'b', 0, 0, 0}), 2},
      {dtInt8, Bytes({0xFE, 0xFF}), Bytes({0xFE, 0xFF}), 0},
      {dtInt16, Bytes({0x34, 0x12}), Bytes({0x34, 0x12}), 0},
      {dtInt32, BytesOfValue<Integer>(-5), BytesOfValue<Integer>(-5), 0},
      {dtInt64, BytesOfValue<Int64>(-5000000000LL), BytesOfValue<Int64>(-5000000000LL), 0},
      {dtUInt8, Bytes({0xFE, 0}), Bytes({0xFE, 0}), 0},
      {dtUInt16, Bytes({0xFE, 0xFF}), Bytes({0xFE, 0xFF}), 0},
      {dtUInt32, BytesOfValue<Cardinal>(4000000000u), BytesOfValue<Cardinal>(4000000000u), 0},
      {dtUInt64, BytesOfValue<UInt64>(~0ULL), BytesOfValue<UInt64>(~0ULL), 0},
      {dtSingle, BytesOfValue<Single>(1.5f), BytesOfValue<Single>(1.5f), 0},
      {dtFloat, BytesOfValue<Double>(2.25), BytesOfValue<Double>(2.25), 0},
      {dtExtended, BytesOf(ext, 16), BytesOf(ext, 16), 0},
      {dtCurrency, BytesOfValue<Double>(12.3456), BytesOfValue<Double>(12.3456), 0},
      {dtBCD, BytesOfValue<Int64>(123456), BytesOfValue<Int64>(123456), 0},
      {dtFMTBCD, BytesOf(fmtbcd, 34), BytesOf(fmtbcd, 34), 0},
      {dtDate, BytesOfValue<Integer>(730000), BytesOfValue<Integer>(730000), 0},
      {dtTime, BytesOfValue<Integer>(64800000), BytesOfValue<Integer>(64800000), 0},
      {dtDateTime, BytesOfValue<Double>(63000000000000.0), BytesOfValue<Double>(63000000000000.0), 0},
      {dtSQLTimeStamp, BytesOf(ts16, 16), BytesOf(ts16, 16), 0},
      {dtSQLTimeStampOffset, BytesOf(ts20, 20), BytesOf(ts20, 20), 0},
      {dtBoolean, Bytes({0xFF, 0xFF}), Bytes({0xFF, 0xFF}), 0},
      {dtBytes, Bytes({1, 0, 3}), Bytes({1, 0, 3}), 3},
      {dtVarBytes, Bytes({3, 0, 1, 0, 3}), Bytes({3, 0, 1, 0, 3}), 3},
      {dtExtVarBytes, Bytes({3, 0, 1, 0, 3}), Bytes({3, 0, 1, 0, 3}), 3},
      {dtGuid, BytesOf(guid, 38), BytesOf(guid, 39), 38},
      {dtExtBytes, BytesOfValue<UInt64>(0x1122334455667788ULL), BytesOfValue<UInt64>(0x1122334455667788ULL), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Type);
    TRecordData data;
    // The GUID text has 38 characters, more than the 10 given to the other types, and would not
    // fit a field of that length.
    TFieldDesc* field = data.Add(u"F", c.Type, c.Type == dtGuid ? 38 : 10);
    data.Layout();
    TRecBuf rec(data);
    std::vector<Byte> in = c.In;
    const bool wide = c.Type == dtWideString || c.Type == dtExtWideString;
    // PutField counts wide strings in characters and the other values in bytes, so the 4 input
    // bytes of a wide "ab" are passed as 2.
    data.PutField(field, rec.Get(), in.data(), Word(wide ? in.size() / 2 : in.size()), false);
    EXPECT_FALSE(data.GetNull(field, rec.Get()));

    // The 0xEE fill makes sure that the zero terminators expected in Out were written by GetField.
    // In the same way, 99 and true are start values that GetField has to replace, even where the
    // right length is 0.
    std::vector<Byte> out(size_t(data.GetBufferSize(c.Type, field->GetLength())) + 8, 0xEE);
    Word len = 99;
    bool blank = true;
    data.GetField(field, rec.Get(), out.data(), len, false, blank);
    EXPECT_FALSE(blank);
    EXPECT_EQ(len, c.OutLen);
    EXPECT_EQ(std::vector<Byte>(out.begin(), out.begin() + Integer(c.Out.size())), c.Out);
    // For these types the record holds only a pointer to a block of the string heap. The block has
    // to be disposed of while rec still exists, because the pointer is read from the record and
    // TRecBuf does not follow it.
    if (c.Type == dtExtString || c.Type == dtExtWideString || c.Type == dtExtVarBytes)
      data.GetStringHeap()->DisposeBuf(Marshal::ReadIntPtr(rec.Get(), field->GetDataOffset()));
  }
}

TEST(NxMemDataRecord, DatesAreKeptAsDateTimeInTheRecord) {
  TRecordData data;
  TFieldDesc* d = data.Add(u"D", dtDate);
  TFieldDesc* t = data.Add(u"T", dtTime);
  TFieldDesc* dt = data.Add(u"DT", dtDateTime);
  data.Layout();
  TRecBuf rec(data);
  // Buffers passed in with rounding of days count from another origin than the record: 693594 is
  // the day that the record stores as 0. The value 689944 therefore becomes -3650.
  Integer day = 693594 - 3650;  // ten years before 1899-12-30
  Integer msecs = 64800000;
  // Before day zero the time of day is added away from zero. 1899-12-29 is day -1 and noon is 0.5,
  // which is stored as -1.5; a plain sum would give -0.5, which stands for noon on 1899-12-30.
  Double stamp = (693594.0 - 1) * 86400000.0 + 43200000.0;  // 1899-12-29 12:00
  data.PutField(d, rec.Get(), &day, 4, false);
  data.PutField(t, rec.Get(), &msecs, 4, false);
  data.PutField(dt, rec.Get(), &stamp, 8, false);
  EXPECT_DOUBLE_EQ(Marshal::ReadDouble(rec.Get(), d->GetDataOffset()), -3650.0);
  EXPECT_DOUBLE_EQ(Marshal::ReadDouble(rec.Get(), t->GetDataOffset()), 0.75);
  EXPECT_DOUBLE_EQ(Marshal::ReadDouble(rec.Get(), dt->GetDataOffset()), -1.5);

  Double raw = 0.75;
  Integer outTime = 0;
  // Times outside the record are milliseconds of the day: 0.75 * 86400000 = 64800000. The same
  // number must turn back into 0.75, while dfDateTime with the same flag passes the double through
  // unchanged.
  data.GetDateFromBuf(&raw, &outTime, false, dfTime);
  EXPECT_EQ(outTime, 64800000);
  Double back = 0;
  data.PutDateToBuf(&back, &outTime, false, dfTime);
  EXPECT_DOUBLE_EQ(back, 0.75);
  Double copy = 0;
  data.GetDateFromBuf(&raw, &copy, false, dfDateTime);
  EXPECT_DOUBLE_EQ(copy, 0.75);
}

TEST(NxMemDataRecord, StringsAreCutTrimmedAndMadeNullOnlyWhenAsked) {
  TRecordData data;
  TFieldDesc* s = data.Add(u"S", dtString, 4);
  TFieldDesc* w = data.Add(u"W", dtWideString, 4);
  // The fixed flag decides which trim switch governs a field: S follows SetTrimFixedChar and W,
  // which is left variable, follows SetTrimVarChar.
  s->SetFixed(true);
  data.Layout();
  TRecBuf rec(data);
  char text[] = "ABCDEF";
  // Six characters go into a field of length 4. The excess is dropped without an error, and the
  // length word at the field's offset says 4, not 6.
  data.PutField(s, rec.Get(), text, 6, false);
  EXPECT_EQ(Marshal::ReadUInt16(rec.Get(), s->GetOffset()), 4);
  char out[8] = {};
  Word len = 0;
  bool blank = true;
  data.GetField(s, rec.Get(), out, len, false, blank);
  EXPECT_EQ(len, 4);
  EXPECT_STREQ(out, "ABCD");

  char padded[] = "AB  ";
  data.SetTrimFixedChar(true);
  data.PutField(s, rec.Get(), padded, 4, false);
  data.GetField(s, rec.Get(), out, len, false, blank);
  EXPECT_EQ(len, 2);
  EXPECT_STREQ(out, "AB");

  char16_t wide[] = u"XY  ";
  data.PutField(w, rec.Get(), wide, 4, false);
  char16_t wout[6] = {};
  data.GetField(w, rec.Get(), wout, len, false, blank);
  EXPECT_EQ(len, 4);  // the trim switch of variable-length strings is off
  // W was stored before this switch went on, and the same stored value now reads as 2 characters
  // instead of 4. Trimming of W thus happens when it is read.
  data.SetTrimVarChar(true);
  data.GetField(w, rec.Get(), wout, len, false, blank);
  EXPECT_EQ(len, 2);
  EXPECT_EQ(std::u16string(wout), u"XY");

  struct Switches {
    bool SetEmpty, RequireEmpty, Null;
  };
  // An input of length 0 stays an empty, non-null string while both switches are off; either
  // switch alone is enough to make the field null.
  for (const Switches& c : {Switches{false, false, false}, Switches{true, false, true}, Switches{false, true, true}}) {
    data.SetSetEmptyStrToNull(c.SetEmpty);
    data.SetRequireEmptyStrToNull(c.RequireEmpty);
    data.PutField(s, rec.Get(), text, 0, false);
    EXPECT_EQ(data.GetNull(s, rec.Get()), c.Null) << c.SetEmpty << c.RequireEmpty;
  }
  data.PutField(s, rec.Get(), nullptr, 0, false);
  EXPECT_TRUE(data.GetNull(s, rec.Get()));
}

TEST(NxMemDataRecord, FloatsAreRoundedHalfAwayFromZeroToTheScale) {
  struct Case {
    Double In;
    Word Scale;
    bool NoRounding;
    Double Out;
  };
  const Double denormal = 4.9e-324;
  // 0.125 is exact in binary, so 0.125 * 100 = 12.5 is a true tie and goes to 13, giving 0.13,
  // where rounding to even would give 0.12. Scale 0 means that no rounding is asked for, so 2.5
  // stays 2.5 and does not become 3. The NoRounding argument keeps 0.125 despite the scale of 2.
  const Case cases[] = {
      {0.125, 2, false, 0.13},  {-0.125, 2, false, -0.13},   {0.125, 2, true, 0.125},
      {0.125, 0, false, 0.125}, {2.5, 0, false, 2.5},        {std::ldexp(1.0, 51), 2, false, std::ldexp(1.0, 51)},
      {1.2, 2, false, 1.2},     {denormal, 2, false, denormal},
  };
  for (const Case& c : cases) {
    TRecordData data;
    TFieldDesc* f = data.Add(u"F", dtFloat);
    f->SetScale(c.Scale);
    data.Layout();
    TRecBuf rec(data);
    Double value = c.In;
    data.PutField(f, rec.Get(), &value, 8, false, c.NoRounding);
    EXPECT_DOUBLE_EQ(Marshal::ReadDouble(rec.Get(), f->GetDataOffset()), c.Out) << c.In << " scale " << c.Scale;
  }
}

TEST(NxMemDataRecord, NullBlobWithDataReadsAsNotNullAndNullClearsIt) {
  TRecordData data;
  TFieldDesc* b = data.Add(u"B", dtBlob);
  data.Layout();
  TRecBuf rec(data);
  auto* blob = new TBlob;
  // Writes the object reference into the slot without touching the indicator, which keeps the 1
  // from InitRecord.
  TData::InternalSetObject(static_cast<Byte*>(rec.Get()) + b->GetDataOffset(), blob);
  EXPECT_TRUE(data.GetNull(b, rec.Get()));  // empty blob
  const Byte bytes[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  // Writing through the blob goes past the record, so the indicator still says null. GetNull
  // notices that the blob has data, answers false and sets the byte to 0: asking the question
  // changes the record.
  blob->Write(0, 10, bytes);
  EXPECT_EQ(rec.At(data.GetDataSize()), 1);
  EXPECT_FALSE(data.GetNull(b, rec.Get()));
  EXPECT_EQ(rec.At(data.GetDataSize()), 0);  // the indicator is cleared

  EXPECT_EQ(data.InternalGetObject(b, rec.Get()), blob);
  // Setting null empties the blob but leaves the object in its slot, so a pointer to it held
  // elsewhere stays usable and sees size 0.
  data.SetNull(b, rec.Get(), true);
  EXPECT_EQ(blob->GetSize(), 0u);
  EXPECT_EQ(data.InternalGetObject(b, rec.Get()), blob);  // a null blob still delivers its reference
  blob->Release();
}

TEST(NxMemDataRecord, VariantFieldsMoveTheValueIn) {
  TRecordData data;
  TFieldDesc* v = data.Add(u"V", dtVariant);
  data.Layout();
  TRecBuf rec(data);
  auto* obj = new TVariantObject;
  TData::InternalSetObject(static_cast<Byte*>(rec.Get()) + v->GetDataOffset(), obj);
  Variant in = Variant(String(u"text"));
  // The value is moved into the TVariantObject that the slot refers to, leaving the caller's
  // variant empty. A caller that still needs the value has to keep a copy.
  data.PutField(v, rec.Get(), &in, 0, false);
  EXPECT_TRUE(VarIsEmpty(in));
  Variant out;
  Word len = 0;
  bool blank = true;
  data.GetField(v, rec.Get(), &out, len, false, blank);
  EXPECT_FALSE(blank);
  EXPECT_EQ(out.AsString(), u"text");
  obj->Release();
}

TEST(NxMemDataRecord, LineEndConversions) {
  struct Case {
    Integer (*Fn)(const void*, Integer, void*, Integer);
    std::u16string In;
    Integer DestLen;
    std::u16string Out;
  };
  // Lengths are in characters and leave out the terminator. An existing "\r\n" is not doubled, a
  // zero character ends the source early, and removal drops a "\r" only in front of "\n", so the
  // lone one in "b\rc" stays. With room for 2, "a\nb" gives "a\r": the output stops in the middle
  // of the pair.
  const Case cases[] = {
      {AddCarriageReturnsUnicode, u"a\nb", 10, u"a\r\nb"},
      {AddCarriageReturnsUnicode, u"a\r\nb", 10, u"a\r\nb"},
      {AddCarriageReturnsUnicode, u"a\nb", 2, u"a\r"},  // the pair is cut at the destination length
      {AddCarriageReturnsUnicode, std::u16string(u"a\0b", 3), 10, u"a"},
      {RemoveCarriageReturnsUnicode, u"a\r\nb\rc", 10, u"a\nb\rc"},
      {RemoveCarriageReturnsUnicode, u"abc", 2, u"ab"},
  };
  for (const Case& c : cases) {
    char16_t dest[16];
    // The '#' fill shows that the zero at dest[n] was written by the function. The terminator
    // comes on top of DestLen, so a destination needs DestLen + 1 characters.
    std::fill(std::begin(dest), std::end(dest), u'#');
    const Integer n = c.Fn(c.In.data(), Integer(c.In.size()), dest, c.DestLen);
    EXPECT_EQ(std::u16string(dest, size_t(n)), c.Out);
    EXPECT_EQ(dest[n], 0);
  }

  char ansi[11] = {};
  EXPECT_EQ(AddCarriageReturnsString("a\nb", 3, ansi, 10), 4);
  EXPECT_STREQ(ansi, "a\r\nb");
  EXPECT_EQ(RemoveCarriageReturnsString("a\r\nb", 4, ansi, 10), 3);
  EXPECT_STREQ(ansi, "a\nb");

  // The counts are characters here as well, not bytes: the 6 input bytes are 3 characters, and a
  // limit of 5 needs 12 bytes with the terminator. The inserted "\r" must also have its zero byte
  // first.
  const Byte be[] = {0, 'a', 0, 10, 0, 'b'};
  Byte beOut[12] = {};
  EXPECT_EQ(AddCarriageReturnsBigEndian(be, 3, beOut, 5), 4);
  EXPECT_EQ(BytesOf(beOut, 10), Bytes({0, 'a', 0, 13, 0, 10, 0, 'b', 0, 0}));
  Byte beBack[12] = {};
  EXPECT_EQ(RemoveCarriageReturnsBigEndian(beOut, 4, beBack, 5), 3);
  EXPECT_EQ(BytesOf(beBack, 8), Bytes({0, 'a', 0, 10, 0, 'b', 0, 0}));
}

// A record set that expands line feeds when strings are read.
class TEolData : public TRecordData {
  PL_CLASS(TEolData, TRecordData)
public:
  bool NeedConvertEOL() const override { return true; }
};

TEST(NxMemDataRecord, LineFeedsAreExpandedWhenTheRecordSetAsks) {
  TEolData data;
  TFieldDesc* s = data.Add(u"S", dtString, 10);
  data.Layout();
  TRecBuf rec(data);
  char text[] = "a\nb";
  data.PutField(s, rec.Get(), text, 3, false);
  // The result can be longer than the field's contents, as each expanded line feed adds a
  // character: 3 go in, 4 come out. A buffer sized only for the stored text could be too small.
  char out[16] = {};
  Word len = 0;
  bool blank = true;
  data.GetField(s, rec.Get(), out, len, false, blank);
  EXPECT_EQ(len, 4);
  EXPECT_STREQ(out, "a\r\nb");
}

// An object value whose attributes answer by path.
class TPathObject : public TDBObject {
  PL_CLASS(TPathObject, TDBObject)
public:
  bool GetIsNull() override { return false; }
  // Hands out the address of its own member, which nativeBuffer = true reports. The pointer is
  // valid only while the object lives, and the caller must not free it.
  void GetAttributeValue(const String& name, Pointer& attrBuf, Word& attrLen, bool& isBlank,
                         bool& nativeBuffer) override {
    LastPath = name;
    attrBuf = &Value;
    attrLen = 4;
    isBlank = false;
    nativeBuffer = true;
  }
  // A null pointer means that the attribute is set to null; Value then keeps its old number and
  // only Nulled records the call.
  void SetAttributeValue(const String& name, Pointer value, Word) override {
    LastPath = name;
    if (value) Value = Marshal::ReadInt32(value);
    else Nulled = true;
  }
  bool GetAttrIsNull(const String& name) override {
    LastPath = name;
    return false;
  }
  String LastPath;
  Integer Value = 41;
  bool Nulled = false;
};

TEST(NxMemDataRecord, ChildFieldsReachTheirAttributeThroughTheRootObject) {
  TRecordData data;
  TFieldDesc* r = data.Add(u"R", dtObject);
  TFieldDesc* a = data.Add(u"A", dtArray);
  TFieldDesc* item = data.Add(u"[2]", dtObject);
  TFieldDesc* x = data.Add(u"X", dtInt32);
  // The parents must be set before Layout, because a field with a parent gets no slot in the
  // record. The chain runs X, [2], A, R.
  a->SetParentField(r);
  item->SetParentField(a);
  x->SetParentField(item);
  data.Layout();
  EXPECT_EQ(data.GetDataSize(), 8);  // only the root has a slot

  TFieldDesc* root = nullptr;
  String path;
  data.GetChildFieldInfo(x, root, path);
  EXPECT_EQ(root, r);
  // The path leaves out the root's name, joins names with a dot and attaches an index such as
  // "[2]" without one.
  EXPECT_EQ(path, u"A[2].X");

  TRecBuf rec(data);
  Word len = 0;
  bool blank = false;
  Integer value = 0;
  // Without an object in the root slot there is nothing to ask, so the child reads as null and
  // GetField reports a blank.
  EXPECT_TRUE(data.GetNull(x, rec.Get()));  // no object yet
  data.GetField(x, rec.Get(), &value, len, false, blank);
  EXPECT_TRUE(blank);

  auto* obj = new TPathObject;
  TData::InternalSetObject(static_cast<Byte*>(rec.Get()) + r->GetDataOffset(), obj);
  EXPECT_FALSE(data.GetNull(x, rec.Get()));
  data.GetField(x, rec.Get(), &value, len, false, blank);
  EXPECT_EQ(value, 41);
  EXPECT_EQ(obj->LastPath, u"A[2].X");
  Integer stored = 7;
  data.PutField(x, rec.Get(), &stored, 4, false);
  EXPECT_EQ(obj->Value, 7);
  data.SetNull(x, rec.Get(), true);
  EXPECT_TRUE(obj->Nulled);
  obj->Release();
}

TEST(NxMemDataRecord, DescriptorQuestions) {
  TRecordData data;
  TFieldDesc* b1 = data.Add(u"B1", dtBytes, 4);
  TFieldDesc* b2 = data.Add(u"B2", dtBytes, 4);
  TFieldDesc* b3 = data.Add(u"B3", dtBytes, 6);
  TFieldDesc* m1 = data.Add(u"M1", dtMemo);
  TFieldDesc* m2 = data.Add(u"M2", dtMemo);
  // Byte fields are equal only if their lengths match too, 4 and 4 but not 4 and 6, while two memo
  // fields do not compare equal despite the same type. No Layout is needed, as these questions use
  // the descriptors alone.
  EXPECT_TRUE(data.IsEqualDataType(b1, b2));
  EXPECT_FALSE(data.IsEqualDataType(b1, b3));
  EXPECT_FALSE(data.IsEqualDataType(m1, m2));
  EXPECT_TRUE(data.HasFields({dtInt32, dtMemo}));
  EXPECT_FALSE(data.HasFields({dtInt32}));
  EXPECT_EQ(data.FindField(u"b3"), b3);
  EXPECT_EQ(data.FindField(u"none"), nullptr);
  try {
    data.FieldByName(u"none");
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.GetMessage(), u"Field none not found");
  }
}

TEST(NxMemDataRecord, BytesArePaddedToTheMappedLength) {
  TRecordData data;
  TFieldDesc* b = data.Add(u"B", dtBytes, 6);
  data.Layout();
  TRecBuf rec(data);
  Byte in[] = {1, 2};
  data.PutField(b, rec.Get(), in, 2, false);
  Byte out[8];
  std::fill(std::begin(out), std::end(out), Byte(0xEE));
  Word len = 0;
  bool blank = true;
  data.GetField(b, rec.Get(), out, len, false, blank);
  // The length reports the 2 bytes that were stored, while the buffer is filled with zeros up to
  // the field length of 6. The 0xEE at positions 6 and 7 shows that nothing is written after that.
  EXPECT_EQ(len, 2);
  EXPECT_EQ(BytesOf(out, 8), Bytes({1, 2, 0, 0, 0, 0, 0xEE, 0xEE}));
}

// ---- The engine record set's mapped buffers ----

// A descriptor mapped to another data type, as an engine's field map sets it.
class TMappedFieldDesc : public TFieldDesc {
  PL_CLASS(TMappedFieldDesc, TFieldDesc)
public:
  using TFieldDesc::TFieldDesc;
  // MapType 0 stands for "no map": both getters then fall back to the field's own type and length,
  // whatever MapLength says.
  Word GetMapDataType() const override { return MapType ? MapType : GetDataType(); }
  Word GetMapLength() const override { return MapType ? MapLength : GetLength(); }
  Word MapType = 0;
  Word MapLength = 0;
};

// Stands in for an engine record set: a field with a map delivers its 32-bit value as text.
class TMappingData : public TRecordData {
  PL_CLASS(TMappingData, TRecordData)
public:
  Pointer GetMappedDataBuf(TFieldDesc* field, Pointer data, Word& dataLen, Word& dataType, bool& hasParent,
                           bool& isFixed, bool& nativeBuffer) override {
    // The cast is unchecked, so fields of this record set have to come from AddMapped, not from
    // the inherited Add.
    auto* mapped = static_cast<TMappedFieldDesc*>(field);
    // Without a map the record's own address goes back and the output arguments keep what the
    // caller put in them.
    if (!mapped->MapType) return data;
    dataType = mapped->GetMapDataType();
    // The new buffer belongs to the caller, who learns this from nativeBuffer = false and frees it
    // with FreeHGlobal. The longest 32-bit text, "-2147483648", has 11 characters and fits the map
    // length of 12.
    auto* buf = static_cast<char*>(Marshal::AllocHGlobal(GetBufferSize(dataType, mapped->GetMapLength())));
    const std::string text = std::to_string(Marshal::ReadInt32(data));
    std::memcpy(buf, text.c_str(), text.size() + 1);
    dataLen = Word(text.size());
    hasParent = false;
    isFixed = false;
    nativeBuffer = false;
    return buf;
  }
  TMappedFieldDesc* AddMapped(const String& name, Word dataType, Word mapType) {
    auto* field = new TMappedFieldDesc(GetDataClass());
    field->SetName(name);
    field->SetDataType(dataType);
    field->SetSize(GetBufferSize(dataType, 0));
    field->SetFieldNo(Word(GetFields()->GetCount() + 1));
    // The field is fixed so that the override's isFixed = false can be seen in the result for a
    // mapped field.
    field->SetFixed(true);
    field->MapType = mapType;
    field->MapLength = 12;
    GetFields()->Add(field);
    return field;
  }
};

TEST(NxMemDataRecord, MappedBuffersComeFromTheEngineOverride) {
  TMappingData data;
  TMappedFieldDesc* plain = data.AddMapped(u"P", dtInt32, 0);
  TMappedFieldDesc* mapped = data.AddMapped(u"M", dtInt32, dtString);
  data.Layout();
  TRecBuf rec(data);

  Word len = 0, type = 0;
  bool hasParent = true, fixed = false, isNull = false, native = false;
  // A null field ends the call with nullptr and isNull set, so there is no buffer to free.
  EXPECT_EQ(data.GetMappedFieldBuf(rec.Get(), mapped, len, type, hasParent, fixed, isNull, native), nullptr);
  EXPECT_TRUE(isNull);

  Integer value = 42;
  data.PutField(plain, rec.Get(), &value, 4, false);
  data.PutField(mapped, rec.Get(), &value, 4, false);
  // isNull is still true from the call before, so GetMappedFieldBuf has to reset it for a field
  // that has a value.
  Pointer p = data.GetMappedFieldBuf(rec.Get(), plain, len, type, hasParent, fixed, isNull, native);
  EXPECT_EQ(p, static_cast<Byte*>(rec.Get()) + plain->GetDataOffset());
  EXPECT_TRUE(native);
  EXPECT_EQ(type, dtInt32);
  EXPECT_TRUE(fixed);

  p = data.GetMappedFieldBuf(rec.Get(), mapped, len, type, hasParent, fixed, isNull, native);
  EXPECT_FALSE(isNull);
  EXPECT_FALSE(native);
  EXPECT_FALSE(fixed);
  EXPECT_EQ(type, dtString);
  EXPECT_EQ(len, 2);
  EXPECT_STREQ(static_cast<char*>(p), "42");
  Marshal::FreeHGlobal(p);
}

}  // namespace
