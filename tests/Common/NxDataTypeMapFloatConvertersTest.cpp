/*
 * Runs the converters that take a Single, Double or Extended source and checks the returned
 * status, the destination bytes and, for text and bytes, the length fields. A call object holds
 * the source value and a destination pre-filled with a marker, so a refused conversion can be told
 * from one that wrote a zero. Many tests walk a table of cases and run each row through a
 * converter pointer. A recurring pattern is the ignore flag: the error status is still returned
 * with it, but a cut, clamped or zeroed value is written as well. One text test changes a
 * process-wide setting and puts it back.
 */
#include <gtest/gtest.h>

#include <cmath>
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

// Selects the storage format written to the source buffer. It has to match what the converter
// under test reads, because the buffer carries no type of its own: a Double's eight bytes read as
// a Single would give an unrelated number.
enum TSourceKind { skSingle, skFloat, skExtended };

// A converter call on a float source of the given kind into a destination filled with
// kUntouched.
struct TCall : TConverterCall {
  // The value arrives as Extended so that one table column can serve the three formats, and is
  // narrowed here. With skSingle, 0.1 therefore becomes about 0.100000001490116 before the
  // converter sees it, and the expected values have to allow for that.
  TCall(TSourceKind kind, Extended value, Integer destLen = 0, Integer destScale = 0, bool ignore = false)
      : TConverterCall(destLen, destScale, ignore) {
    if (kind == skSingle) {
      const Single single = static_cast<Single>(value);
      std::memcpy(Source, &single, sizeof(single));
    } else if (kind == skFloat) {
      Marshal::WriteDouble(Source, static_cast<Double>(value));
    } else {
      WriteExtended(Source, value);
    }
  }
  // Meaningful only once a converter has written four bytes; before that it returns the marker
  // pattern read as a number.
  Single SingleValue() const {
    Single value;
    std::memcpy(&value, Dest, sizeof(value));
    return value;
  }
};

// Conversion to unsigned wraps modulo 2^64, so -2 becomes 0xFFFFFFFFFFFFFFFE; Mask then cuts it to
// 0xFE for a one-byte destination.
UInt64 Bits(Int64 value) { return static_cast<UInt64>(value); }
// Size 8 is handled apart because shifting a 64-bit value by 64 is undefined. For size 2 the mask
// is (1 << 16) - 1, or 0xFFFF.
UInt64 Mask(UInt64 value, std::size_t size) { return size == 8 ? value : value & ((UInt64{1} << (size * 8)) - 1); }

// ---- Integer destinations ----

TEST(TDataConvertersFloats, IntegersTruncateThenNarrow) {
  struct Case {
    const char* Name;
    TConverter Fn;
    TSourceKind Kind;
    Extended Source;
    // Width of the destination in bytes; it also gives the position of the first byte that must
    // stay untouched.
    std::size_t DestSize;
    bool Ignore;
    TConvertStatus Status;
    bool Written;
    UInt64 Expected;
  };
  const Extended nan = std::numeric_limits<Extended>::quiet_NaN();
  const Extended inf = std::numeric_limits<Extended>::infinity();
  // Fractions are cut toward zero: -2.7 gives -2, not -3. What an ignored range error stores
  // depends on the target: Int8 clamps 300 to 127, while Int32 stores 0 for 1e30 and UInt16 stores
  // 0 for -1. When both errors apply, 300.5 to Int8 reports the fraction yet still stores 127, but
  // -0.5 to UInt64 reports the range. The limits are asymmetric: -2^63 fits Int64 and 2^63 does
  // not.
  const Case cases[] = {
      {"2.7", TDC::FloatToInt8, skFloat, 2.7L, 1, false, csFractionTruncated, false, 0},
      {"2.7 ignored", TDC::FloatToInt8, skFloat, 2.7L, 1, true, csFractionTruncated, true, 2},
      {"-2.7 ignored", TDC::FloatToInt8, skFloat, -2.7L, 1, true, csFractionTruncated, true, Bits(-2)},
      {"300", TDC::FloatToInt8, skFloat, 300, 1, false, csValueOutOfRange, false, 0},
      {"300 ignored", TDC::FloatToInt8, skFloat, 300, 1, true, csValueOutOfRange, true, 127},
      {"-300 ignored", TDC::FloatToInt8, skFloat, -300, 1, true, csValueOutOfRange, true, Bits(-128)},
      {"300.5 ignored: fraction first", TDC::FloatToInt8, skFloat, 300.5L, 1, true, csFractionTruncated, true, 127},
      {"1e30 ignored", TDC::FloatToInt32, skFloat, 1e30L, 4, true, csValueOutOfRange, true, 0},
      {"40000", TDC::SingleToUInt16, skSingle, 40000, 2, false, csSuccess, true, 40000},
      {"-1 ignored", TDC::SingleToUInt16, skSingle, -1, 2, true, csValueOutOfRange, true, 0},
      {"1.5e19", TDC::FloatToUInt64, skFloat, 1.5e19L, 8, false, csSuccess, true, 15000000000000000000u},
      {"-0.5 to UInt64", TDC::FloatToUInt64, skFloat, -0.5L, 8, false, csValueOutOfRange, false, 0},
      {"2^63 single to Int64", TDC::SingleToInt64, skSingle, 9223372036854775808.0L, 8, true, csValueOutOfRange,
       true, 0},
      {"-2^63", TDC::FloatToInt64, skFloat, -9223372036854775808.0L, 8, false, csSuccess, true,
       0x8000000000000000},
      {"12.5 single", TDC::SingleToInt64, skSingle, 12.5L, 8, true, csFractionTruncated, true, 12},
      {"2^64 - 1 extended", TDC::ExtendedToUInt64, skExtended, 18446744073709551615.0L, 8, false, csSuccess, true,
       std::numeric_limits<UInt64>::max()},
      {"2^64 extended", TDC::ExtendedToUInt64, skExtended, 18446744073709551616.0L, 8, false, csValueOutOfRange,
       false, 0},
      {"NaN ignored", TDC::FloatToInt16, skFloat, nan, 2, true, csValueOutOfRange, true, 0},
      {"infinity", TDC::ExtendedToInt64, skExtended, inf, 8, false, csValueOutOfRange, false, 0},
      {"-3e9 to UInt32 ignored", TDC::ExtendedToUInt32, skExtended, -3e9L, 4, true, csValueOutOfRange, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TCall call(c.Kind, c.Source, 0, 0, c.Ignore);
    EXPECT_EQ(c.Fn(call.Info), c.Status);
    if (c.Written) {
      EXPECT_EQ(call.Low(c.DestSize), Mask(c.Expected, c.DestSize));
    } else {
      EXPECT_TRUE(call.Untouched(c.DestSize));
    }
    // The byte just past the destination must keep its marker, which catches a converter that
    // stores a wider integer than its target, such as four bytes for an Int8.
    EXPECT_EQ(call.Dest[c.DestSize], kUntouched);
  }
}

// ---- Float and Boolean destinations ----

TEST(TDataConvertersFloats, SingleRangeIsTheDecimalBound) {
  TCall above(skFloat, 3.5e38L);
  EXPECT_EQ(TDC::FloatToSingle(above.Info), csValueOutOfRange);
  EXPECT_TRUE(above.Untouched(4));
  TCall clamped(skFloat, 3.5e38L, 0, 0, true);
  EXPECT_EQ(TDC::FloatToSingle(clamped.Info), csValueOutOfRange);
  // The clamp yields the decimal bound itself, neither infinity nor the largest binary32 value.
  EXPECT_EQ(clamped.SingleValue(), 3.4e38f);
  TCall below(skExtended, -1e300L, 0, 0, true);
  EXPECT_EQ(TDC::ExtendedToSingle(below.Info), csValueOutOfRange);
  EXPECT_EQ(below.SingleValue(), -3.4e38f);
  // Between 3.4e38 and the largest binary32 value the bound still applies.
  TCall nearMax(skFloat, 3.401e38L);
  EXPECT_EQ(TDC::FloatToSingle(nearMax.Info), csValueOutOfRange);
  // 0.1 has no exact binary form, so narrowing it changes the value; that loss of precision still
  // counts as success.
  TCall rounded(skFloat, 0.1L);
  EXPECT_EQ(TDC::FloatToSingle(rounded.Info), csSuccess);
  EXPECT_EQ(rounded.SingleValue(), 0.1f);
  EXPECT_EQ(rounded.Dest[4], kUntouched);
}

TEST(TDataConvertersFloats, WideningAndDoubleRounding) {
  TCall single(skSingle, 0.1L);
  EXPECT_EQ(TDC::SingleToFloat(single.Info), csSuccess);
  // Widening keeps the error of the single: the expected value is 0.1f as a Double, which differs
  // from 0.1.
  EXPECT_EQ(Marshal::ReadDouble(single.Dest), static_cast<Double>(0.1f));
  TCall toExtended(skFloat, 0.1L);
  EXPECT_EQ(TDC::FloatToExtended(toExtended.Info), csSuccess);
  // The literal 0.1 has no L suffix on purpose: the source was already rounded to a Double, and
  // 0.1L would differ wherever Extended is wider.
  EXPECT_EQ(ReadExtended(toExtended.Dest), static_cast<Extended>(0.1));
  TCall huge(skExtended, std::numeric_limits<Extended>::max());
  EXPECT_EQ(TDC::ExtendedToFloat(huge.Info), csSuccess);  // no range check
#if PL_EXTENDED_IS_LONG_DOUBLE
  // The largest long double lies far beyond the Double range, so the plain narrowing gives
  // infinity while the status remains csSuccess.
  EXPECT_TRUE(std::isinf(Marshal::ReadDouble(huge.Dest)));
#endif
}

// True is stored as 0xFFFF across two bytes, not as 1. Negative zero compares equal to zero and is
// false; NaN compares unequal to everything and is true.
TEST(TDataConvertersFloats, BoolIsFalseOnlyForZero) {
  struct Case {
    Extended Source;
    UInt64 Expected;
  };
  // 1e-300 is an ordinary Double but would underflow to zero in a Single, so these rows suit only
  // the two wider source kinds.
  const Case cases[] = {{0, 0}, {-0.0L, 0}, {std::numeric_limits<Extended>::quiet_NaN(), 0xFFFF}, {1e-300L, 0xFFFF}};
  for (const Case& c : cases) {
    TCall call(skFloat, c.Source);
    EXPECT_EQ(TDC::FloatToBool(call.Info), csSuccess);
    EXPECT_EQ(call.Low(2), c.Expected);
    TCall extended(skExtended, c.Source);
    EXPECT_EQ(TDC::ExtendedToBool(extended.Info), csSuccess);
    EXPECT_EQ(extended.Low(2), c.Expected);
  }
}

// ---- BCD and FMTBCD ----

TEST(TDataConvertersFloats, BCDRoundsAtTheEighthDecimalAndCuts) {
  struct Case {
    const char* Name;
    TConverter Fn;
    TSourceKind Kind;
    Extended Source;
    Integer DestScale;
    bool Ignore;
    TConvertStatus Status;
    bool Written;
    // The decimal value times 10000, whatever DestScale is: 1.25 cut to scale 1 is 1.2 and is
    // stored as 12000.
    Int64 Expected;
  };
  // Digits beyond the scale are cut, not rounded: 1.23456 gives 12345. Rounding to eight decimals
  // can carry first, so 0.99999999995 becomes 1.00000000 and succeeds with 10000. 1e15 fails
  // because 1e19 exceeds a signed 64-bit integer; its ignored result is 922337203685477 whole
  // units with zero decimals. The currency converter tolerates a small excess: 2.000001 passes as
  // 20000, while 2.00005 is refused.
  const Case cases[] = {
      {"0.1", TDC::FloatToBCD, skFloat, 0.1L, 4, false, csSuccess, true, 1000},
      // The binary error of a single (0.100000001490116) vanishes at the eighth decimal.
      {"0.1 single", TDC::SingleToBCD, skSingle, 0.1L, 4, false, csSuccess, true, 1000},
      {"0.1234567 single", TDC::SingleToBCD, skSingle, 0.1234567L, 4, true, csFractionTruncated, true, 1234},
      {"1.23456", TDC::FloatToBCD, skFloat, 1.23456L, 4, false, csFractionTruncated, false, 0},
      {"1.23456 ignored", TDC::FloatToBCD, skFloat, 1.23456L, 4, true, csFractionTruncated, true, 12345},
      {"-1.23456 ignored", TDC::ExtendedToBCD, skExtended, -1.23456L, 4, true, csFractionTruncated, true, -12345},
      {"1e15", TDC::FloatToBCD, skFloat, 1e15L, 4, false, csValueOutOfRange, false, 0},
      {"1e15 ignored", TDC::FloatToBCD, skFloat, 1e15L, 4, true, csValueOutOfRange, true, 9223372036854770000},
      {"-1e15 ignored", TDC::FloatToBCD, skFloat, -1e15L, 4, true, csValueOutOfRange, true, -9223372036854770000},
      {"1.25 scale 1", TDC::FloatToBCD, skFloat, 1.25L, 1, false, csInvalidValueScale, false, 0},
      {"1.25 scale 1 ignored", TDC::FloatToBCD, skFloat, 1.25L, 1, true, csInvalidValueScale, true, 12000},
      // The fraction is rounded to eight decimals before the fifth-decimal test.
      {"below half a step", TDC::ExtendedToBCD, skExtended, 1.0000000049L, 4, false, csSuccess, true, 10000},
      {"above half a step", TDC::ExtendedToBCD, skExtended, 1.0000000051L, 4, false, csFractionTruncated, false, 0},
      {"0.99999999995", TDC::ExtendedToBCD, skExtended, 0.99999999995L, 4, true, csSuccess, true, 10000},
      {"currency 2.000001", TDC::CurrencyToBCD, skFloat, 2.000001L, 4, false, csSuccess, true, 20000},
      {"currency 2.00005", TDC::CurrencyToBCD, skFloat, 2.00005L, 4, false, csFractionTruncated, false, 0},
      {"currency 1.23450001", TDC::CurrencyToBCD, skFloat, 1.23450001L, 4, false, csSuccess, true, 12345},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TCall call(c.Kind, c.Source, 10, c.DestScale, c.Ignore);
    EXPECT_EQ(c.Fn(call.Info), c.Status);
    if (c.Written) {
      // Low returns unsigned bits, so the cast is needed to compare negative results such as
      // -12345.
      EXPECT_EQ(static_cast<Int64>(call.Low(8)), c.Expected);
    } else {
      EXPECT_TRUE(call.Untouched(8));
    }
  }
}

TEST(TDataConvertersFloats, FMTBCDFromTheNumberText) {
  struct Case {
    const char* Name;
    TConverter Fn;
    TSourceKind Kind;
    Extended Source;
    // Precision and scale of the target. With both at 0 no limit applies, so -123.456 passes
    // whole.
    Integer DestLen, DestScale;
    bool Ignore;
    TConvertStatus Status;
    const char* Expected;  // nullptr: untouched
  };
  // An ignored scale error cuts digits, 1.25 to 1.2, while an ignored precision error clamps to
  // the largest value the target can hold: precision 4 with scale 1 turns -12345 into -999.9. The
  // single 0.1 shows its binary error to 15 significant digits, and 1e20 is expanded from exponent
  // form into plain digits.
  const Case cases[] = {
      {"fits", TDC::FloatToFMTBCD, skFloat, 1.25L, 10, 2, false, csSuccess, "1.25"},
      {"unchecked", TDC::FloatToFMTBCD, skFloat, -123.456L, 0, 0, false, csSuccess, "-123.456"},
      {"scale", TDC::FloatToFMTBCD, skFloat, 1.25L, 10, 1, false, csInvalidValueScale, nullptr},
      {"scale ignored", TDC::FloatToFMTBCD, skFloat, 1.25L, 10, 1, true, csInvalidValueScale, "1.2"},
      {"precision ignored", TDC::ExtendedToFMTBCD, skExtended, -12345, 4, 1, true, csValueOutOfRange, "-999.9"},
      {"single text", TDC::SingleToFMTBCD, skSingle, 0.1L, 0, 0, false, csSuccess, "0.100000001490116"},
      {"exponent text", TDC::FloatToFMTBCD, skFloat, 1e20L, 0, 0, false, csSuccess, "100000000000000000000"},
      {"NaN", TDC::FloatToFMTBCD, skFloat, std::numeric_limits<Extended>::quiet_NaN(), 10, 2, false,
       csValueOutOfRange, nullptr},
      {"NaN ignored", TDC::FloatToFMTBCD, skFloat, std::numeric_limits<Extended>::quiet_NaN(), 10, 2, true,
       csValueOutOfRange, "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TCall call(c.Kind, c.Source, c.DestLen, c.DestScale, c.Ignore);
    EXPECT_EQ(c.Fn(call.Info), c.Status);
    if (c.Expected) {
      TBcd bcd;
      std::memcpy(&bcd, call.Dest, sizeof(bcd));
      // Comparing as text checks sign, digits and scale together without depending on how TBcd
      // lays them out.
      EXPECT_EQ(BcdToStr(bcd).ToUtf8(), c.Expected);
    } else {
      EXPECT_TRUE(call.Untouched(sizeof(TBcd)));
    }
  }
}

// ---- Text ----

TEST(TDataConvertersFloats, TextLengthStatusComesFirst) {
  struct Case {
    const char* Name;
    TConverter Fn;
    TSourceKind Kind;
    Extended Source;
    Integer DestLen, DestOffset;
    bool Ignore;
    TConvertStatus Status;
    const char* Written;  // from DestOffset; nullptr: untouched
    // SourceLen is the full text length even when the call is refused, so a caller can learn the
    // room needed. DestLenAfter is the DestLen the converter leaves behind: "-0.5" lowers it from
    // 10 to 4.
    Integer SourceLen, DestLenAfter;  // -1: not checked
  };
  // What gets cut decides the status. "123.456" in 5 characters loses only decimals, a fraction
  // error; in 2 characters it loses part of "123", an overflow. Cutting "1E20" to "1E2" also
  // counts as overflow, since it changes the magnitude. With offset 2, "1.5" passes the check
  // against DestLen 4, but only two characters fit, so "1." is written and DestLen stays 4, offset
  // included.
  const Case cases[] = {
      {"fraction cut", TDC::FloatToAStr, skFloat, 123.456L, 5, 0, false, csFractionTruncated, nullptr, 7, 5},
      {"fraction cut ignored", TDC::FloatToAStr, skFloat, 123.456L, 5, 0, true, csFractionTruncated, "123.4", 7, 5},
      {"integer part cut", TDC::FloatToAStr, skFloat, 123.456L, 2, 0, false, csValueOverflow, nullptr, 7, 2},
      {"exponent form", TDC::FloatToAStr, skFloat, 1e20L, 3, 0, true, csValueOverflow, "1E2", 4, 3},
      {"fits", TDC::ExtendedToAStr, skExtended, -0.5L, 10, 0, false, csSuccess, "-0.5", 4, 4},
      {"single 0.1", TDC::SingleToAStr, skSingle, 0.1L, 20, 0, false, csSuccess, "0.100000001490116", 17, 17},
      // The offset leaves less room than DestLen: the writer's status is returned as it is.
      {"offset", TDC::FloatToAStr, skFloat, 1.5L, 4, 2, false, csStringTruncated, nullptr, 3, -1},
      {"offset ignored", TDC::FloatToAStr, skFloat, 1.5L, 4, 2, true, csStringTruncated, "1.", 3, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TCall call(c.Kind, c.Source, c.DestLen, 0, c.Ignore);
    call.Info.DestOffset = c.DestOffset;
    EXPECT_EQ(c.Fn(call.Info), c.Status);
    EXPECT_EQ(call.Info.SourceLen, c.SourceLen);
    if (c.DestLenAfter >= 0) {
      EXPECT_EQ(call.Info.DestLen, c.DestLenAfter);
    }
    if (c.Written) {
      const std::size_t n = std::strlen(c.Written);
      // Both sides include the terminating zero, so n + 1 characters are compared after the offset
      // is skipped.
      EXPECT_EQ(call.Text(c.DestOffset + n + 1).substr(c.DestOffset), std::string(c.Written, n + 1));
    } else {
      // DestLen excludes the terminator, so the extra byte checks that no lone zero was written
      // either.
      EXPECT_TRUE(call.Untouched(c.DestLen + 1));
    }
  }
  // The text follows the process-wide decimal separator.
  const Char saved = FormatSettings.DecimalSeparator;
  FormatSettings.DecimalSeparator = u',';
  TCall comma(skFloat, 2.5L, 10);
  const TConvertStatus status = TDC::FloatToAStr(comma.Info);
  FormatSettings.DecimalSeparator = saved;
  EXPECT_EQ(status, csSuccess);
  // The explicit length 4 keeps the trailing zero, which the constructor would otherwise take as
  // the end of the string.
  EXPECT_EQ(comma.Text(4), std::string("2,5\0", 4));
}

TEST(TDataConvertersFloats, WideTextOfASingle) {
  TCall call(skSingle, 0.1L, 20);
  EXPECT_EQ(TDC::SingleToWStr(call.Info), csSuccess);
  EXPECT_EQ(call.Info.SourceLen, 17);
  EXPECT_EQ(call.Info.DestLen, 17);
  String written(18, u' ');
  // 36 bytes are 17 characters plus the terminator at two bytes each, whereas SourceLen and
  // DestLen count characters.
  std::memcpy(written.data(), call.Dest, 36);
  EXPECT_EQ(written, String(u"0.100000001490116\0", 18));
}

TEST(TDataConvertersFloats, ExtWideTextIntoTheHeap) {
  TStringHeap heap;
  // Receives a pointer to the text rather than the text itself; the characters live in a buffer
  // taken from the string heap.
  Byte slot[8] = {};
  Byte source[8];
  Marshal::WriteDouble(source, 3.25);
  TConvertInfo info;
  info.StringHeap = &heap;
  info.Source = source;
  info.Dest = slot;
  info.DestLen = 10;
  EXPECT_EQ(TDC::FloatToExtWStr(info), csSuccess);
  EXPECT_EQ(info.DestLen, 4);
  String written(5, u' ');
  std::memcpy(written.data(), Marshal::ReadIntPtr(slot), 10);
  EXPECT_EQ(written, String(u"3.25\0", 5));
  // The buffer outlives the conversion and has to go back to the heap it came from, after the text
  // has been copied out.
  heap.DisposeBuf(Marshal::ReadIntPtr(slot));
}

// ---- Bytes and variants ----

TEST(TDataConvertersFloats, BytesAreTheRawStorage) {
  struct Case {
    TConverter Fn;
    TSourceKind Kind;
    Integer Size;
  };
  const Case cases[] = {{TDC::SingleToBytes, skSingle, 4},
                        {TDC::FloatToBytes, skFloat, 8},
                        {TDC::ExtendedToBytes, skExtended, static_cast<Integer>(ExtendedSize)}};
  for (const Case& c : cases) {
    TCall call(c.Kind, -1.5L, c.Size);
    EXPECT_EQ(c.Fn(call.Info), csSuccess);
    EXPECT_EQ(call.Info.SourceLen, c.Size);
    EXPECT_EQ(std::memcmp(call.Dest, call.Source, c.Size), 0);
    // One byte too few is enough to refuse the whole value: nothing is written, not even the part
    // that would fit.
    TCall shortDest(c.Kind, -1.5L, c.Size - 1);
    EXPECT_EQ(c.Fn(shortDest.Info), csBinaryTruncated);
    EXPECT_TRUE(shortDest.Untouched(c.Size));
  }
  TCall varBytes(skSingle, 1.0L, 4);
  EXPECT_EQ(TDC::SingleToVarBytes(varBytes.Info), csSuccess);
  // A two-byte length, low byte first, precedes the data: 04 00, then 1.0f (0x3F800000) as 00 00
  // 80 3F. The length 6 is passed because the bytes contain zeros.
  EXPECT_EQ(varBytes.Text(6), std::string("\x04\x00\x00\x00\x80\x3F", 6));
}

TEST(TDataConvertersFloats, VariantIsADouble) {
  TVariantObject* object = new TVariantObject;
  TCall call(skSingle, 0.1L);
  // The destination must already hold the object pointer when the converter runs, since the result
  // is stored in that object and not in the buffer.
  Marshal::WriteIntPtr(call.Dest, object);
  EXPECT_EQ(TDC::SingleToVariant(call.Info), csSuccess);
  EXPECT_EQ(object->GetValue().VType(), varDouble);
  EXPECT_EQ(object->GetValue().AsDouble(), static_cast<Double>(0.1f));
  TCall extended(skExtended, 2.5L);
  // The same object is used again, so this also shows that a second conversion replaces the
  // earlier value.
  Marshal::WriteIntPtr(extended.Dest, object);
  EXPECT_EQ(TDC::ExtendedToVariant(extended.Info), csSuccess);
  EXPECT_EQ(object->GetValue().AsDouble(), 2.5);
  // Released last, because both calls reach the object through the raw pointer in their
  // destination.
  object->Release();
}

}  // namespace
