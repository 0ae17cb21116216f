/*
 * Runs the converters that read an integer through a TConvertInfo record and compares both the
 * returned status and the bytes they leave in the destination. Most tests are tables: a row names
 * a converter, a source and the expected outcome, and a fresh TCall supplies source, destination
 * and record for it. The destination starts out filled with kUntouched, so a refused write or one
 * that runs too far shows up as a changed or unchanged byte. Where the destination holds a
 * pointer, to a heap buffer, a blob or a variant object, the test stores that pointer first and
 * releases what it owns at the end. The last test changes the process-wide decimal separator and
 * has to put it back.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>

#include "ConverterCall.h"
#include "NxCLRClasses.h"
#include "NxDataTypeMap.h"
#include "PlExtended.h"

namespace {

using TDC = TDataConverters;
using TConverter = TConvertStatus (*)(TConvertInfo&);

// A converter call on an 8-byte source (low bytes first) into a destination filled with
// kUntouched.
struct TCall : TConverterCall {
  // All eight bytes are stored whatever the converter's source width. A narrower converter finds
  // its value in the low bytes, and a sign-extended negative still reads correctly there:
  // Bits(-300) begins with D4 FE, which is -300 as an Int16.
  TCall(UInt64 source, Integer destLen = 0, Integer destScale = 0, bool ignore = false)
      : TConverterCall(destLen, destScale, ignore) {
    std::memcpy(Source, &source, sizeof(source));
  }
};

// The conversion is modulo 2^64, so -1 becomes 64 set bits and -128 becomes 0xFFFFFFFFFFFFFF80.
UInt64 Bits(Int64 value) { return static_cast<UInt64>(value); }
// Size 8 is handled apart because shifting a 64-bit value by 64 is undefined. For size 1 the mask
// is 0xFF, so the pattern of -128 is reduced to 0x80.
UInt64 Mask(UInt64 value, std::size_t size) { return size == 8 ? value : value & ((UInt64{1} << (size * 8)) - 1); }

// ---- Integer destinations ----

TEST(TDataConvertersIntegers, IntegerToIntegerRangesAndClamps) {
  struct Case {
    const char* Name;
    TConverter Fn;
    UInt64 Source;
    std::size_t DestSize;
    bool Ignore;
    TConvertStatus Status;
    // Kept apart from Status because an out-of-range value is still written when errors are
    // ignored; the status stays csValueOutOfRange in both cases.
    bool Written;
    // Signed results are given sign-extended to 64 bits and cut to DestSize by Mask before they
    // are compared.
    UInt64 Expected;
  };
  constexpr UInt64 kMax64 = std::numeric_limits<UInt64>::max();
  // An ignored range error stores the nearest bound and not the low bits. 70000 as an Int16 would
  // wrap to 4464, but 32767 is expected; a negative source for an unsigned destination gives 0.
  // Rows on both sides of a limit, such as -128 and -129 for Int8, fix where the range ends.
  const Case cases[] = {
      {"Int16ToUInt16 -1", TDC::Int16ToUInt16, Bits(-1), 2, false, csValueOutOfRange, false, 0},
      {"Int16ToUInt16 -1 ignored", TDC::Int16ToUInt16, Bits(-1), 2, true, csValueOutOfRange, true, 0},
      {"Int32ToInt16 70000", TDC::Int32ToInt16, 70000, 2, true, csValueOutOfRange, true, 32767},
      {"Int32ToInt16 -70000", TDC::Int32ToInt16, Bits(-70000), 2, true, csValueOutOfRange, true, Bits(-32768)},
      {"Int32ToInt16 -32768", TDC::Int32ToInt16, Bits(-32768), 2, false, csSuccess, true, Bits(-32768)},
      {"UInt64ToInt64 max", TDC::UInt64ToInt64, kMax64, 8, true, csValueOutOfRange, true, 0x7FFFFFFFFFFFFFFF},
      {"UInt64ToInt64 2^63-1", TDC::UInt64ToInt64, 0x7FFFFFFFFFFFFFFF, 8, false, csSuccess, true, 0x7FFFFFFFFFFFFFFF},
      {"UInt64ToInt8 2^63", TDC::UInt64ToInt8, 0x8000000000000000, 1, true, csValueOutOfRange, true, 127},
      {"UInt64ToUInt32 2^32", TDC::UInt64ToUInt32, 0x100000000, 4, false, csValueOutOfRange, false, 0},
      {"UInt8ToInt16 255", TDC::UInt8ToInt16, 255, 2, false, csSuccess, true, 255},
      {"UInt8ToInt8 128", TDC::UInt8ToInt8, 128, 1, true, csValueOutOfRange, true, 127},
      {"Int8ToInt64 -1", TDC::Int8ToInt64, Bits(-1), 8, false, csSuccess, true, Bits(-1)},
      {"Int8ToUInt64 -128", TDC::Int8ToUInt64, Bits(-128), 8, true, csValueOutOfRange, true, 0},
      {"UInt16ToInt16 65535", TDC::UInt16ToInt16, 65535, 2, true, csValueOutOfRange, true, 32767},
      {"UInt32ToInt32 2^31", TDC::UInt32ToInt32, 0x80000000, 4, true, csValueOutOfRange, true, 0x7FFFFFFF},
      {"UInt32ToUInt64 max", TDC::UInt32ToUInt64, 0xFFFFFFFF, 8, false, csSuccess, true, 0xFFFFFFFF},
      {"Int64ToUInt32 2^32", TDC::Int64ToUInt32, 0x100000000, 4, true, csValueOutOfRange, true, 0xFFFFFFFF},
      {"Int64ToUInt32 -1", TDC::Int64ToUInt32, Bits(-1), 4, true, csValueOutOfRange, true, 0},
      {"Int64ToInt32 min", TDC::Int64ToInt32, 0x8000000000000000, 4, true, csValueOutOfRange, true,
       Bits(std::numeric_limits<Integer>::min())},
      {"Int64ToInt8 -128", TDC::Int64ToInt8, Bits(-128), 1, false, csSuccess, true, Bits(-128)},
      {"Int64ToInt8 -129", TDC::Int64ToInt8, Bits(-129), 1, true, csValueOutOfRange, true, Bits(-128)},
      {"Int64ToUInt64 min", TDC::Int64ToUInt64, 0x8000000000000000, 8, true, csValueOutOfRange, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // A new call for each row brings back the kUntouched fill, so bytes from the row before cannot
    // satisfy a check.
    TCall call(c.Source, 0, 0, c.Ignore);
    EXPECT_EQ(c.Fn(call.Info), c.Status);
    if (c.Written) {
      EXPECT_EQ(call.Low(c.DestSize), Mask(c.Expected, c.DestSize));
    } else {
      EXPECT_TRUE(call.Untouched(c.DestSize));
    }
    EXPECT_EQ(call.Dest[c.DestSize], kUntouched);  // nothing beyond the destination's width
  }
}

// ---- Floats and Booleans ----

TEST(TDataConvertersIntegers, FloatDestinationsRoundToNearest) {
  // 2^64-1 needs 64 significant bits and a double has 53, so the nearest double is 2^64. A source
  // read as signed would give -1 instead.
  TCall toFloat(std::numeric_limits<UInt64>::max());
  EXPECT_EQ(TDC::UInt64ToFloat(toFloat.Info), csSuccess);
  EXPECT_EQ(Marshal::ReadDouble(toFloat.Dest), 18446744073709551616.0);

  // 2^24+1 lies halfway between the floats 16777216 and 16777218; the tie goes to the even
  // significand, which is 16777216.
  TCall toSingle((1 << 24) + 1);
  EXPECT_EQ(TDC::Int32ToSingle(toSingle.Info), csSuccess);
  float single;
  std::memcpy(&single, toSingle.Dest, sizeof(single));
  EXPECT_EQ(single, 16777216.0f);
  EXPECT_EQ(toSingle.Dest[4], kUntouched);

  // With only bit 63 set, the value tells an unsigned read, 2^63, from a signed one, which would
  // be -2^63.
  TCall toExtended(0x8000000000000000);
  EXPECT_EQ(TDC::UInt64ToExtended(toExtended.Info), csSuccess);
  EXPECT_EQ(ReadExtended(toExtended.Dest), static_cast<Extended>(9223372036854775808.0L));
  EXPECT_EQ(toExtended.Dest[ExtendedSize - 1], 0);  // the whole slot is written
  // The converter takes only the low two bytes, F9 FF, and must extend their sign to arrive at -7
  // and not 65529.
  TCall negative(Bits(-7));
  EXPECT_EQ(TDC::Int16ToExtended(negative.Info), csSuccess);
  EXPECT_EQ(ReadExtended(negative.Dest), -7);
}

TEST(TDataConvertersIntegers, BoolIsZeroOrAllBits) {
  // -32768 is 0x8000, whose low byte is zero, so a converter that tested only that byte would
  // wrongly report false.
  TCall minimum(Bits(-32768));
  EXPECT_EQ(TDC::Int16ToBool(minimum.Info), csSuccess);
  EXPECT_EQ(minimum.Low(2), 0xFFFFu);
  TCall zero(0);
  EXPECT_EQ(TDC::UInt64ToBool(zero.Info), csSuccess);
  EXPECT_EQ(zero.Low(2), 0u);
  // The Boolean takes two bytes, so the third still has its fill.
  EXPECT_EQ(zero.Dest[2], kUntouched);
}

// ---- BCD and FMTBCD ----

TEST(TDataConvertersIntegers, BCDScalesByTenThousandWithinItsRange) {
  struct Case {
    const char* Name;
    TConverter Fn;
    UInt64 Source;
    bool Ignore;
    TConvertStatus Status;
    bool Written;
    Int64 Expected;
  };
  // The destination is a 64-bit count of ten-thousandths. 922337203685477 * 10000 =
  // 9223372036854770000 still fits below 2^63, while the next whole number would need
  // 9223372036854780000. The clamp is therefore the largest whole number that fits, with either
  // sign, and not the largest Int64.
  const Case cases[] = {
      {"Int64 bound", TDC::Int64ToBCD, 922337203685477, false, csSuccess, true, 9223372036854770000},
      {"Int64 above", TDC::Int64ToBCD, 922337203685478, false, csValueOutOfRange, false, 0},
      {"Int64 above ignored", TDC::Int64ToBCD, 922337203685478, true, csValueOutOfRange, true, 9223372036854770000},
      {"Int64 below ignored", TDC::Int64ToBCD, Bits(-922337203685478), true, csValueOutOfRange, true,
       -9223372036854770000},
      {"Int64 minimum ignored", TDC::Int64ToBCD, 0x8000000000000000, true, csValueOutOfRange, true,
       -9223372036854770000},
      {"UInt64 max ignored", TDC::UInt64ToBCD, std::numeric_limits<UInt64>::max(), true, csValueOutOfRange, true,
       9223372036854770000},
      {"UInt64 bound", TDC::UInt64ToBCD, 922337203685477, false, csSuccess, true, 9223372036854770000},
      {"Int8 -128", TDC::Int8ToBCD, Bits(-128), false, csSuccess, true, -1280000},
      {"UInt32 max", TDC::UInt32ToBCD, 0xFFFFFFFF, false, csSuccess, true, 42949672950000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    for (Integer scale : {0, 2}) {  // a whole number passes every scale test
      TCall call(c.Source, 10, scale, c.Ignore);
      EXPECT_EQ(c.Fn(call.Info), c.Status);
      if (c.Written) {
        // Low returns the bytes as an unsigned number; the cast brings back the sign for rows such
        // as -128, stored as -1280000.
        EXPECT_EQ(static_cast<Int64>(call.Low(8)), c.Expected);
      } else {
        EXPECT_TRUE(call.Untouched(8));
      }
    }
  }
}

TEST(TDataConvertersIntegers, FMTBCDFitsThePrecision) {
  struct Case {
    const char* Name;
    TConverter Fn;
    UInt64 Source;
    Integer DestLen, DestScale;
    bool Ignore;
    TConvertStatus Status;
    const char* Expected;  // BcdToStr of the written value; nullptr when nothing is written
  };
  // DestLen is the precision and DestScale the decimals, so DestLen - DestScale integer digits are
  // available. With 4 and 1 that is three digits: 12345 does not fit and is clamped to 999.9. With
  // 2 and 2 no integer digit is left and the clamp is 0.99. When both are 0 no limit applies, and
  // all 20 digits of the largest UInt64 pass.
  const Case cases[] = {
      {"fits", TDC::Int32ToFMTBCD, 7, 10, 2, false, csSuccess, "7"},
      {"too long", TDC::Int32ToFMTBCD, 12345, 4, 1, false, csValueOutOfRange, nullptr},
      {"too long ignored", TDC::Int32ToFMTBCD, 12345, 4, 1, true, csValueOutOfRange, "999.9"},
      {"negative ignored", TDC::Int32ToFMTBCD, Bits(-12345), 4, 1, true, csValueOutOfRange, "-999.9"},
      {"no integer digits", TDC::Int32ToFMTBCD, 12345, 2, 2, true, csValueOutOfRange, "0.99"},
      {"unchecked", TDC::UInt64ToFMTBCD, std::numeric_limits<UInt64>::max(), 0, 0, false, csSuccess,
       "18446744073709551615"},
      {"Int64 minimum", TDC::Int64ToFMTBCD, 0x8000000000000000, 19, 0, false, csSuccess, "-9223372036854775808"},
      {"UInt32 max", TDC::UInt32ToFMTBCD, 0xFFFFFFFF, 10, 0, false, csSuccess, "4294967295"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TCall call(c.Source, c.DestLen, c.DestScale, c.Ignore);
    EXPECT_EQ(c.Fn(call.Info), c.Status);
    if (c.Expected) {
      TBcd bcd;
      std::memcpy(&bcd, call.Dest, sizeof(bcd));
      EXPECT_EQ(BcdToStr(bcd).ToUtf8(), c.Expected);
    } else {
      EXPECT_TRUE(call.Untouched(sizeof(TBcd)));
    }
  }
  // A precision of 0 with a scale leaves room for nothing: the zero of the converters.
  TCall zero(5, 0, 2, true);
  EXPECT_EQ(TDC::Int8ToFMTBCD(zero.Info), csValueOutOfRange);
  // The whole record is compared and not its text, so a zero stored with other bytes than Bcd_0
  // would fail.
  EXPECT_EQ(std::memcmp(zero.Dest, &Bcd_0, sizeof(TBcd)), 0);
}

// ---- Text ----

TEST(TDataConvertersIntegers, AnsiTextOverflowsAsAValue) {
  struct Case {
    const char* Name;
    TConverter Fn;
    UInt64 Source;
    Integer DestLen;
    bool Ignore;
    TConvertStatus Status;
    const char* Written;  // nullptr: untouched
    // DestLen goes in as the room in characters and comes back as the length written. SourceLen
    // reports the length of the full text, 5 for 12345, even when the conversion overflows.
    Integer SourceLen, DestLenAfter;
  };
  // Text that does not fit gives csValueOverflow and not csValueOutOfRange, and DestLen then stays
  // as passed in. When errors are ignored the leading digits are kept, 12345 becoming "1234" for a
  // length of 4.
  const Case cases[] = {
      {"too long", TDC::Int32ToAStr, 12345, 4, false, csValueOverflow, nullptr, 5, 4},
      {"too long ignored", TDC::Int32ToAStr, 12345, 4, true, csValueOverflow, "1234", 5, 4},
      {"negative", TDC::Int8ToAStr, Bits(-5), 10, false, csSuccess, "-5", 2, 2},
      {"UInt32 max", TDC::UInt32ToAStr, 0xFFFFFFFF, 10, false, csSuccess, "4294967295", 10, 10},
      {"Int64 minimum", TDC::Int64ToAStr, 0x8000000000000000, 20, false, csSuccess, "-9223372036854775808", 20, 20},
      {"UInt64 max", TDC::UInt64ToAStr, std::numeric_limits<UInt64>::max(), 20, false, csSuccess,
       "18446744073709551615", 20, 20},
      {"UInt16 max", TDC::UInt16ToAStr, 65535, 5, false, csSuccess, "65535", 5, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TCall call(c.Source, c.DestLen, 0, c.Ignore);
    EXPECT_EQ(c.Fn(call.Info), c.Status);
    EXPECT_EQ(call.Info.SourceLen, c.SourceLen);
    EXPECT_EQ(call.Info.DestLen, c.DestLenAfter);
    if (c.Written) {
      // One more byte than the text is compared in order to cover the terminating zero. That byte
      // is not part of DestLen, so the destination needs room for DestLen + 1 bytes.
      const std::size_t n = std::strlen(c.Written);
      EXPECT_EQ(call.Text(n + 1), std::string(c.Written, n + 1));
    } else {
      EXPECT_TRUE(call.Untouched(c.DestLen + 1));
    }
  }
}

TEST(TDataConvertersIntegers, WideTextAtAnOffset) {
  TCall call(Bits(-42), 10);
  // The offset counts UTF-16 units and not bytes: 2 units are 4 bytes, which is why the text is
  // read from Dest + 4.
  call.Info.DestOffset = 2;
  EXPECT_EQ(TDC::Int16ToWStr(call.Info), csSuccess);
  // The offset is included in the returned length: 2 units skipped plus 3 for "-42".
  EXPECT_EQ(call.Info.DestLen, 5);
  EXPECT_EQ(call.Low(4), 0xAAAAAAAAu);  // the units before the offset stay
  // Four units take in the terminator. The expected string is built with an explicit length so
  // that its zero unit takes part in the comparison.
  String written(4, u' ');
  std::memcpy(written.data(), call.Dest + 4, 8);
  EXPECT_EQ(written, String(u"-42\0", 4));
}

class TDataConvertersIntegersExt : public ::testing::Test {
protected:
  // The body runs before the members are destroyed, so Heap is still alive here. It gets back
  // whichever buffer Slot points to at the end, which is the one the last conversion stored.
  ~TDataConvertersIntegersExt() override { Heap.DisposeBuf(Marshal::ReadIntPtr(Slot)); }
  TStringHeap Heap;
  Byte Slot[8] = {};
};

TEST_F(TDataConvertersIntegersExt, ExtWideTextKeepsThePrefixOfTheOldBuffer) {
  Pointer old = Heap.NewBuf(10);
  // Eight bytes are the four letters without a terminator. Only "abc" lies before the offset used
  // below; "d" has to give way to the new text.
  std::memcpy(old, u"abcd", 8);
  Marshal::WriteIntPtr(Slot, old);
  Integer zero = 0;
  TConvertInfo info;
  info.StringHeap = &Heap;
  info.Source = &zero;
  info.Dest = Slot;
  info.DestOffset = 3;
  info.DestLen = 10;
  EXPECT_EQ(TDC::Int32ToExtWStr(info), csSuccess);
  // Three kept units plus the one digit "0", whereas SourceLen counts the digit alone.
  EXPECT_EQ(info.DestLen, 4);
  EXPECT_EQ(info.SourceLen, 1);
  const Pointer buffer = Marshal::ReadIntPtr(Slot);
  // The converter has to put a new buffer in the slot. After the call the old pointer is only
  // compared, not read.
  EXPECT_NE(buffer, old);
  String written(5, u' ');
  std::memcpy(written.data(), buffer, 10);
  EXPECT_EQ(written, String(u"abc0\0", 5));
}

TEST_F(TDataConvertersIntegersExt, ExtAnsiTextAndExtBytes) {
  UInt64 value = 18446744073709551615u;
  TConvertInfo info;
  info.StringHeap = &Heap;
  info.Source = &value;
  info.Dest = Slot;
  // The value has 20 digits, one more than allowed. The first call must leave the slot null; the
  // second, with errors ignored, stores the first 19 digits. DestLen is not set again in between,
  // so the second call relies on the overflow leaving it at 19.
  info.DestLen = 19;
  EXPECT_EQ(TDC::UInt64ToExtAStr(info), csValueOverflow);
  EXPECT_EQ(Marshal::ReadIntPtr(Slot), nullptr);
  info.IgnoreConvertErrors = true;
  EXPECT_EQ(TDC::UInt64ToExtAStr(info), csValueOverflow);
  EXPECT_STREQ(static_cast<const char*>(Marshal::ReadIntPtr(Slot)), "1844674407370955161");

  // 16909060 is 0x01020304, so each byte differs and the low-to-high order 04 03 02 01 can be seen
  // in the buffer.
  Integer number = 16909060;
  info.Source = &number;
  info.DestLen = 10;
  info.IgnoreConvertErrors = false;
  EXPECT_EQ(TDC::Int32ToExtBytes(info), csSuccess);
  EXPECT_EQ(info.DestLen, 4);
  EXPECT_EQ(info.SourceLen, 4);
  EXPECT_EQ(std::memcmp(Marshal::ReadIntPtr(Slot), "\x04\x03\x02\x01", 4), 0);
}

// ---- Bytes ----

TEST(TDataConvertersIntegers, BytesTakeTheNativeBytes) {
  TCall shortDest(16909060, 2);
  EXPECT_EQ(TDC::Int32ToBytes(shortDest.Info), csBinaryTruncated);
  // All four bytes are checked, not just the two that would fit, since a refused conversion may
  // write neither the allowed part nor the rest.
  EXPECT_TRUE(shortDest.Untouched(4));
  EXPECT_EQ(shortDest.Info.SourceLen, 4);
  TCall cut(16909060, 2, 0, true);
  EXPECT_EQ(TDC::Int32ToBytes(cut.Info), csBinaryTruncated);
  // The third byte is still the fill: unlike text, bytes get no terminator.
  EXPECT_EQ(cut.Text(3), "\x04\x03\xAA");
  EXPECT_EQ(cut.Info.DestLen, 2);

  TCall varBytes(0x1234, 2);
  EXPECT_EQ(TDC::Int16ToVarBytes(varBytes.Info), csSuccess);
  // The bytes follow a two-byte length, here 02 00, so the value takes four bytes in all. DestLen
  // counts the data only and stays 2.
  EXPECT_EQ(varBytes.Text(4), std::string("\x02\x00\x34\x12", 4));
  EXPECT_EQ(varBytes.Info.DestLen, 2);
  EXPECT_EQ(varBytes.Info.SourceLen, 2);
}

TEST(TDataConvertersIntegers, BlobHoldsExactlyTheValue) {
  TBlob* blob = new TBlob;
  // The old content is 11 bytes and the value 8, so a converter that overwrote in place without
  // shortening the blob would leave "ent" at the end.
  blob->SetAsBytes({'o', 'l', 'd', ' ', 'c', 'o', 'n', 't', 'e', 'n', 't'});
  Byte slot[8] = {};
  // The slot holds a pointer to the blob, and the conversion changes the object behind it.
  Marshal::WriteIntPtr(slot, blob);
  Int64 value = 0x0102030405060708;
  TConvertInfo info;
  info.Source = &value;
  info.Dest = slot;
  EXPECT_EQ(TDC::Int64ToBlob(info), csSuccess);
  const TBytes bytes = blob->GetAsBytes();
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "\x08\x07\x06\x05\x04\x03\x02\x01");
  EXPECT_EQ(info.SourceLen, 8);
  // EXPECT checks carry on after a failure, so this release is reached even when one of them
  // fails.
  blob->Release();
}

// ---- Variants ----

TEST(TDataConvertersIntegers, VariantIsTypedAfterTheSource) {
  struct Case {
    const char* Name;
    TConverter Fn;
    UInt64 Source;
    TVarType Type;
    Int64 Value;
  };
  // The variant takes the signedness and width of the source. The largest UInt32 must stay
  // 4294967295 as a varLongWord, where a varInteger would make it -1.
  const Case cases[] = {
      {"Int8", TDC::Int8ToVariant, Bits(-1), varShortInt, -1},
      {"UInt8", TDC::UInt8ToVariant, 200, varByte, 200},
      {"Int16", TDC::Int16ToVariant, Bits(-300), varSmallint, -300},
      {"UInt16", TDC::UInt16ToVariant, 65535, varWord, 65535},
      {"Int32", TDC::Int32ToVariant, Bits(-70000), varInteger, -70000},
      {"UInt32", TDC::UInt32ToVariant, 0xFFFFFFFF, varLongWord, 0xFFFFFFFF},
      {"Int64", TDC::Int64ToVariant, 0x8000000000000000, varInt64, std::numeric_limits<Int64>::min()},
  };
  // One object serves all rows, so each conversion also has to replace the type and value left by
  // the one before.
  TVariantObject* object = new TVariantObject;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TCall call(c.Source);
    Marshal::WriteIntPtr(call.Dest, object);
    EXPECT_EQ(c.Fn(call.Info), csSuccess);
    EXPECT_EQ(object->GetValue().VType(), c.Type);
    EXPECT_EQ(object->GetValue().AsInt64(), c.Value);
  }
  // Kept out of the table because 2^64-1 does not fit its Int64 Value column; only the type is
  // checked.
  TCall call(std::numeric_limits<UInt64>::max());
  Marshal::WriteIntPtr(call.Dest, object);
  EXPECT_EQ(TDC::UInt64ToVariant(call.Info), csSuccess);
  EXPECT_EQ(object->GetValue().VType(), varUInt64);
  object->Release();
}

// ---- Raw copies and separators ----

TEST(TDataConvertersIntegers, CopiesMoveTheirWidthOnly) {
  struct Case {
    TConverter Fn;
    std::size_t Size;
  };
  const Case cases[] = {{TDC::CopyByte, 1}, {TDC::CopyInt16, 2}, {TDC::CopyInt32, 4}, {TDC::CopyInt64, 8},
                        {TDC::CopyPtr, sizeof(Pointer)}};
  for (const Case& c : cases) {
    // Eight different bytes reveal a wrong width or order: CopyInt16 must give 0x0201 and leave
    // the third byte alone.
    TCall call(0x0807060504030201);
    EXPECT_EQ(c.Fn(call.Info), csSuccess);
    EXPECT_EQ(call.Low(c.Size), Mask(0x0807060504030201, c.Size));
    EXPECT_EQ(call.Dest[c.Size], kUntouched);
  }
}

TEST(TDataConvertersIntegers, ChangeDecimalSeparatorReplacesTheFirstMark) {
  struct Case {
    const char16_t* Text;
    Char Separator;
    const char16_t* Expected;
  };
  // A comma and a dot both count as a mark, and only the first one found changes. In "1,234.5"
  // that is the comma, so the result has two dots. Text without a mark is left as it is.
  const Case cases[] = {
      {u"1.5", u',', u"1,5"}, {u"1,234.5", u'.', u"1.234.5"}, {u"15", u',', u"15"}, {u"", u',', u""}};
  for (const Case& c : cases) {
    String text = c.Text;
    TDC::ChangeDecimalSeparator(text, c.Separator);
    EXPECT_EQ(text, String(c.Expected));
  }
  // The form without a separator argument takes the one in FormatSettings. That is shared by the
  // whole process, so it is restored before the check.
  const Char saved = FormatSettings.DecimalSeparator;
  FormatSettings.DecimalSeparator = u',';
  String text = u"2.75";
  TDC::ChangeDecimalSeparator(text);
  FormatSettings.DecimalSeparator = saved;
  EXPECT_EQ(text, String(u"2,75"));
}

}  // namespace
