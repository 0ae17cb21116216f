/*
 * Runs the TDataConverters functions for the two decimal sources, dtBCD (an Int64 counting
 * ten-thousandths) and dtFMTBCD (a packed TBcd), and checks what they leave in raw memory. A TCall
 * puts the source value into its own buffer, the test passes its Info to a converter, and then the
 * returned status and the destination bytes are compared with the expected ones. The integer,
 * decimal and text destinations come as tables whose rows carry the converter as a function
 * pointer. Status and output are checked apart, because a converter can report an error and still
 * write a value.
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

// A converter call on a dtBCD value (ten-thousandths) or on the TBcd of a text, into a
// destination filled with kUntouched.
struct TCall : TConverterCall {
  // Holds the dtBCD form: 12.3456 is 123456 units. Callers pass a typed Int64, since a bare
  // literal 0 would match the const char* overload equally well and not compile.
  TCall(Int64 units, Integer destLen = 0, Integer destScale = 0, bool ignore = false)
      : TConverterCall(destLen, destScale, ignore) {
    Marshal::WriteInt64(Source, units);
  }
  // Parses with the invariant settings, so the point in "1.25" stays the decimal separator
  // whatever the process-wide FormatSettings say.
  TCall(const char* decimal, Integer destLen = 0, Integer destScale = 0, bool ignore = false)
      : TConverterCall(destLen, destScale, ignore) {
    const TBcd bcd = StrToBcd(decimal, TFormatSettings::Invariant());
    std::memcpy(Source, &bcd, sizeof(bcd));
  }
  // Gives the value, not the layout: a stored 1.25 with four decimal places still reads "1.25", so
  // a check of the scale needs the TBcd itself.
  std::string DestBcdText() const {
    TBcd bcd;
    std::memcpy(&bcd, Dest, sizeof(bcd));
    return BcdToStr(bcd, TFormatSettings::Invariant()).ToUtf8();
  }
};

UInt64 Bits(Int64 value) { return static_cast<UInt64>(value); }
// Size 8 is a case of its own, since shifting a 64-bit value by 64 is undefined. For smaller sizes
// the low bytes remain: Bits(-12) masked to 4 bytes is 0xFFFFFFF4, which is what an Int32 of -12
// holds.
UInt64 Mask(UInt64 value, std::size_t size) { return size == 8 ? value : value & ((UInt64{1} << (size * 8)) - 1); }

// ---- Integer and Boolean destinations ----

TEST(TDataConvertersBcd, WholePartIntoIntegersAndBool) {
  // `Decimal` chooses the source: null takes `Units` as dtBCD, anything else is parsed to a TBcd
  // and `Units` is not used. `Written` is kept apart from `Status`, since an ignored error still
  // returns its code but stores a value.
  struct Case {
    const char* Name;
    TConverter Fn;
    Int64 Units;            // dtBCD sources
    const char* Decimal;    // dtFMTBCD sources (when set)
    std::size_t DestSize;
    bool Ignore;
    TConvertStatus Status;
    bool Written;
    UInt64 Expected;
  };
  // The rows fix these rules. A fraction is cut toward zero, so -12.3456 gives -12; a whole part
  // out of range gives the nearest bound, so 200 gives 127 for Int8 and -1 gives 0 for UInt32.
  // Without the ignore flag neither is stored. The range test looks at the whole part, so -0.5 to
  // UInt64 is a cut fraction and not out of range. Bool takes two bytes, 0xFFFF for 2 and for -3,
  // while 0.5 has the whole part 0 and gives false.
  const Case cases[] = {
      {"BCD 12.3456", TDC::BCDToInt32, 123456, nullptr, 4, false, csFractionTruncated, false, 0},
      {"BCD 12.3456 ignored", TDC::BCDToInt32, 123456, nullptr, 4, true, csFractionTruncated, true, 12},
      {"BCD -12.3456 ignored", TDC::BCDToInt32, -123456, nullptr, 4, true, csFractionTruncated, true, Bits(-12)},
      {"BCD 200 to Int8", TDC::BCDToInt8, 2000000, nullptr, 1, false, csValueOutOfRange, false, 0},
      {"BCD 200 to Int8 ignored", TDC::BCDToInt8, 2000000, nullptr, 1, true, csValueOutOfRange, true, 127},
      {"BCD -1 to UInt32 ignored", TDC::BCDToUInt32, -10000, nullptr, 4, true, csValueOutOfRange, true, 0},
      {"BCD -1 to UInt64 ignored", TDC::BCDToUInt64, -10000, nullptr, 8, true, csValueOutOfRange, true, 0},
      {"BCD minimum to Int64", TDC::BCDToInt64, std::numeric_limits<Int64>::min(), nullptr, 8, true,
       csFractionTruncated, true, Bits(-922337203685477)},
      {"BCD 7 to UInt16", TDC::BCDToUInt16, 70000, nullptr, 2, false, csSuccess, true, 7},
      {"BCD 0.5 to Bool", TDC::BCDToBool, 5000, nullptr, 2, false, csFractionTruncated, false, 0},
      {"BCD 0.5 to Bool ignored", TDC::BCDToBool, 5000, nullptr, 2, true, csFractionTruncated, true, 0},
      {"BCD 2 to Bool", TDC::BCDToBool, 20000, nullptr, 2, false, csSuccess, true, 0xFFFF},
      {"FMTBCD 123.9 ignored", TDC::FMTBCDToInt16, 0, "123.9", 2, true, csFractionTruncated, true, 123},
      {"FMTBCD -123.9 ignored", TDC::FMTBCDToInt16, 0, "-123.9", 2, true, csFractionTruncated, true, Bits(-123)},
      {"FMTBCD 123.9", TDC::FMTBCDToInt16, 0, "123.9", 2, false, csFractionTruncated, false, 0},
      {"FMTBCD 40000 to Int16", TDC::FMTBCDToInt16, 0, "40000", 2, true, csValueOutOfRange, true, 32767},
      {"FMTBCD 2^64-1", TDC::FMTBCDToUInt64, 0, "18446744073709551615", 8, false, csSuccess, true,
       std::numeric_limits<UInt64>::max()},
      // Stored values beyond 64 bits are reported, not raised.
      {"FMTBCD 1e20 to Int64", TDC::FMTBCDToInt64, 0, "100000000000000000000", 8, false, csValueOutOfRange, false,
       0},
      {"FMTBCD -1e20 to Int32 ignored", TDC::FMTBCDToInt32, 0, "-100000000000000000000", 4, true, csValueOutOfRange,
       true, Bits(std::numeric_limits<Integer>::min())},
      {"FMTBCD -5 to UInt64", TDC::FMTBCDToUInt64, 0, "-5", 8, false, csValueOutOfRange, false, 0},
      {"FMTBCD -0.5 to UInt64 ignored", TDC::FMTBCDToUInt64, 0, "-0.5", 8, true, csFractionTruncated, true, 0},
      {"FMTBCD 0.5 to Bool ignored", TDC::FMTBCDToBool, 0, "0.5", 2, true, csFractionTruncated, true, 0},
      {"FMTBCD -3 to Bool", TDC::FMTBCDToBool, 0, "-3", 2, false, csSuccess, true, 0xFFFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TCall call = c.Decimal ? TCall(c.Decimal, 0, 0, c.Ignore) : TCall(c.Units, 0, 0, c.Ignore);
    // The buffers belong to the call object, so the pointers are set to those of `call` itself and
    // do not depend on how the conditional above created it.
    call.Info.Source = call.Source;
    call.Info.Dest = call.Dest;
    EXPECT_EQ(c.Fn(call.Info), c.Status);
    if (c.Written) {
      EXPECT_EQ(call.Low(c.DestSize), Mask(c.Expected, c.DestSize));
    } else {
      EXPECT_TRUE(call.Untouched(c.DestSize));
    }
    // The byte right behind the destination has to keep its fill, which catches a converter that
    // stores too wide a value.
    EXPECT_EQ(call.Dest[c.DestSize], kUntouched);
  }
}

// ---- Floats and variants ----

TEST(TDataConvertersBcd, FloatsAndVariants) {
  TCall tiny(Int64{1});
  EXPECT_EQ(TDC::BCDToFloat(tiny.Info), csSuccess);
  EXPECT_EQ(Marshal::ReadDouble(tiny.Dest), 0.0001);
  TCall extended(Int64{-123456789});
  EXPECT_EQ(TDC::BCDToExtended(extended.Info), csSuccess);
  EXPECT_EQ(ReadExtended(extended.Dest), -123456789.0L / 10000.0L);
  TCall single("0.1");
  EXPECT_EQ(TDC::FMTBCDToSingle(single.Info), csSuccess);
  Single value;
  std::memcpy(&value, single.Dest, sizeof(value));
  EXPECT_EQ(value, 0.1f);
  TCall packedExtended("0.1");
  EXPECT_EQ(TDC::FMTBCDToExtended(packedExtended.Info), csSuccess);
  EXPECT_EQ(ReadExtended(packedExtended.Dest), static_cast<Extended>(0.1));  // no more than a double

  // For a variant the destination holds a pointer to this object, and the converter sets the value
  // inside it. Both sources use the one object in turn, so it is released only after the last
  // read.
  TVariantObject* object = new TVariantObject;
  TCall variant(Int64{12500});
  Marshal::WriteIntPtr(variant.Dest, object);
  EXPECT_EQ(TDC::BCDToVariant(variant.Info), csSuccess);
  EXPECT_EQ(object->GetValue().VType(), varDouble);
  EXPECT_EQ(object->GetValue().AsDouble(), 1.25);
  TCall packedVariant("-2.5");
  Marshal::WriteIntPtr(packedVariant.Dest, object);
  EXPECT_EQ(TDC::FMTBCDToVariant(packedVariant.Info), csSuccess);
  EXPECT_EQ(object->GetValue().AsDouble(), -2.5);
  object->Release();
}

// ---- BCD and FMTBCD destinations ----

TEST(TDataConvertersBcd, BCDDestinations) {
  struct Case {
    const char* Name;
    TConverter Fn;
    Int64 Units;
    const char* Decimal;
    Integer DestLen, DestScale;
    bool Ignore;
    TConvertStatus Status;
    bool Written;
    Int64 Expected;
  };
  // A scale below 4 clears the lower digits of the units: 1.2345 at scale 2 goes from 12345 to
  // 12300, toward zero for negatives as well. DestLen 0 with DestScale 0 switches the check off. A
  // TBcd source with a fifth decimal, 1.23456, reports a cut fraction instead of a wrong scale.
  const Case cases[] = {
      {"scale 2", TDC::BCDToBCD, 12345, nullptr, 10, 2, false, csInvalidValueScale, false, 0},
      {"scale 2 ignored", TDC::BCDToBCD, 12345, nullptr, 10, 2, true, csInvalidValueScale, true, 12300},
      {"negative ignored", TDC::BCDToBCD, -12345, nullptr, 10, 2, true, csInvalidValueScale, true, -12300},
      {"scale 4", TDC::BCDToBCD, 12345, nullptr, 10, 4, false, csSuccess, true, 12345},
      {"unchecked", TDC::BCDToBCD, 12345, nullptr, 0, 0, false, csSuccess, true, 12345},
      {"FMTBCD 1.23456", TDC::FMTBCDToBCD, 0, "1.23456", 10, 4, false, csFractionTruncated, false, 0},
      {"FMTBCD 1.23456 ignored", TDC::FMTBCDToBCD, 0, "1.23456", 10, 4, true, csFractionTruncated, true, 12345},
      {"FMTBCD 1.25", TDC::FMTBCDToBCD, 0, "1.25", 10, 4, false, csSuccess, true, 12500},
      {"FMTBCD -0.0005", TDC::FMTBCDToBCD, 0, "-0.0005", 0, 0, false, csSuccess, true, -5},
      // Beyond 64 bits the bound is written even when errors are not ignored.
      {"FMTBCD 1e20", TDC::FMTBCDToBCD, 0, "100000000000000000000", 10, 4, false, csValueOutOfRange, true,
       std::numeric_limits<Int64>::max()},
      {"FMTBCD -1e20", TDC::FMTBCDToBCD, 0, "-100000000000000000000", 0, 0, false, csValueOutOfRange, true,
       std::numeric_limits<Int64>::min()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TCall call = c.Decimal ? TCall(c.Decimal, c.DestLen, c.DestScale, c.Ignore)
                           : TCall(c.Units, c.DestLen, c.DestScale, c.Ignore);
    call.Info.Source = call.Source;
    call.Info.Dest = call.Dest;
    EXPECT_EQ(c.Fn(call.Info), c.Status);
    if (c.Written) {
      EXPECT_EQ(static_cast<Int64>(call.Low(8)), c.Expected);
    } else {
      EXPECT_TRUE(call.Untouched(8));
    }
  }
}

TEST(TDataConvertersBcd, FMTBCDDestinations) {
  struct Case {
    const char* Name;
    TConverter Fn;
    Int64 Units;
    const char* Decimal;
    Integer DestLen, DestScale;
    bool Ignore;
    TConvertStatus Status;
    const char* Expected;  // nullptr: untouched
  };
  // Digits beyond the scale are cut, not rounded, so -1.239 becomes -1.23. Too many digits with
  // the flag set give the largest number of that precision and scale: 1234.5678 in precision 4 and
  // scale 1 becomes 999.9, and -12345 in precision 4 and scale 0 becomes -9999.
  const Case cases[] = {
      {"1.25", TDC::BCDToFMTBCD, 12500, nullptr, 10, 2, false, csSuccess, "1.25"},
      {"1.25 scale 1", TDC::BCDToFMTBCD, 12500, nullptr, 10, 1, false, csInvalidValueScale, nullptr},
      {"1.25 scale 1 ignored", TDC::BCDToFMTBCD, 12500, nullptr, 10, 1, true, csInvalidValueScale, "1.2"},
      {"-0.0005", TDC::BCDToFMTBCD, -5, nullptr, 0, 0, false, csSuccess, "-0.0005"},
      {"minimum", TDC::BCDToFMTBCD, std::numeric_limits<Int64>::min(), nullptr, 0, 0, false, csSuccess,
       "-922337203685477.5808"},
      {"precision", TDC::BCDToFMTBCD, 12345678, nullptr, 4, 1, true, csValueOutOfRange, "999.9"},
      {"FMTBCD scale ignored", TDC::FMTBCDToFMTBCD, 0, "-1.239", 10, 2, true, csInvalidValueScale, "-1.23"},
      {"FMTBCD precision", TDC::FMTBCDToFMTBCD, 0, "12345", 4, 0, false, csValueOutOfRange, nullptr},
      {"FMTBCD precision ignored", TDC::FMTBCDToFMTBCD, 0, "-12345", 4, 0, true, csValueOutOfRange, "-9999"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TCall call = c.Decimal ? TCall(c.Decimal, c.DestLen, c.DestScale, c.Ignore)
                           : TCall(c.Units, c.DestLen, c.DestScale, c.Ignore);
    call.Info.Source = call.Source;
    call.Info.Dest = call.Dest;
    EXPECT_EQ(c.Fn(call.Info), c.Status);
    if (c.Expected) {
      EXPECT_EQ(call.DestBcdText(), c.Expected);
    } else {
      EXPECT_TRUE(call.Untouched(sizeof(TBcd)));
    }
  }
  // The value as built: four decimal places, not rescaled to DestScale.
  TCall built(Int64{12500}, 10, 2);
  EXPECT_EQ(TDC::BCDToFMTBCD(built.Info), csSuccess);
  TBcd bcd;
  std::memcpy(&bcd, built.Dest, sizeof(bcd));
  EXPECT_EQ(BcdScale(bcd), 4);
}

// ---- Text ----

TEST(TDataConvertersBcd, TextOfBothSources) {
  struct Case {
    const char* Name;
    TConverter Fn;
    Int64 Units;
    const char* Decimal;
    Integer DestLen;
    bool Ignore;
    TConvertStatus Status;
    const char* Written;  // nullptr: untouched
    Integer SourceLen;
  };
  // `SourceLen` is the length of the full text even when less is stored. What is lost decides the
  // status: "1.25" in 3 characters keeps its whole part and is a cut fraction, while "123" in 2
  // loses a digit of the whole part and is an overflow. "-123.45" in 5 ends in its point, as
  // "-123.".
  const Case cases[] = {
      {"0", TDC::BCDToAStr, 0, nullptr, 10, false, csSuccess, "0", 1},
      {"3", TDC::BCDToAStr, 30000, nullptr, 10, false, csSuccess, "3", 1},
      {"-1", TDC::BCDToAStr, -10000, nullptr, 10, false, csSuccess, "-1", 2},
      {"1.25", TDC::BCDToAStr, 12500, nullptr, 10, false, csSuccess, "1.25", 4},
      {"-0.0005", TDC::BCDToAStr, -5, nullptr, 10, false, csSuccess, "-0.0005", 7},
      {"12345.6789", TDC::BCDToAStr, 123456789, nullptr, 10, false, csSuccess, "12345.6789", 10},
      {"minimum", TDC::BCDToAStr, std::numeric_limits<Int64>::min(), nullptr, 30, false, csSuccess,
       "-922337203685477.5808", 21},
      {"fraction cut", TDC::BCDToAStr, 12500, nullptr, 3, false, csFractionTruncated, nullptr, 4},
      {"fraction cut ignored", TDC::BCDToAStr, 12500, nullptr, 3, true, csFractionTruncated, "1.2", 4},
      {"no room", TDC::BCDToAStr, 12500, nullptr, 0, false, csValueOverflow, nullptr, 4},
      {"whole number too long", TDC::BCDToAStr, 1230000, nullptr, 2, true, csValueOverflow, "12", 3},
      {"FMTBCD", TDC::FMTBCDToAStr, 0, "-123.4500", 10, false, csSuccess, "-123.45", 7},
      {"FMTBCD cut ignored", TDC::FMTBCDToAStr, 0, "-123.45", 5, true, csFractionTruncated, "-123.", 7},
      {"FMTBCD overflow", TDC::FMTBCDToAStr, 0, "123456", 5, false, csValueOverflow, nullptr, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TCall call = c.Decimal ? TCall(c.Decimal, c.DestLen, 0, c.Ignore) : TCall(c.Units, c.DestLen, 0, c.Ignore);
    call.Info.Source = call.Source;
    call.Info.Dest = call.Dest;
    EXPECT_EQ(c.Fn(call.Info), c.Status);
    EXPECT_EQ(call.Info.SourceLen, c.SourceLen);
    if (c.Written) {
      const std::size_t n = std::strlen(c.Written);
      // n + 1 takes in the terminator on both sides; the expected string copies the literal's own
      // closing zero.
      EXPECT_EQ(call.Text(n + 1), std::string(c.Written, n + 1));
    } else {
      EXPECT_TRUE(call.Untouched(c.DestLen + 1));
    }
  }
  // The process-wide decimal separator; the wide form.
  const Char saved = FormatSettings.DecimalSeparator;
  // The setting is shared by the whole process, so it is restored right after the call and before
  // any check. -2500 units are -0.25.
  FormatSettings.DecimalSeparator = u',';
  TCall wide(Int64{-2500}, 10);
  const TConvertStatus status = TDC::BCDToWStr(wide.Info);
  FormatSettings.DecimalSeparator = saved;
  EXPECT_EQ(status, csSuccess);
  String written(6, u' ');
  std::memcpy(written.data(), wide.Dest, 12);
  EXPECT_EQ(written, String(u"-0,25\0", 6));
}

// ---- Bytes ----

TEST(TDataConvertersBcd, BytesAreTheRawStorage) {
  TCall scaled(Int64{0x0102030405060708}, 8);
  EXPECT_EQ(TDC::BCDToBytes(scaled.Info), csSuccess);
  EXPECT_EQ(scaled.Info.SourceLen, 8);
  EXPECT_EQ(scaled.Low(8), 0x0102030405060708u);
  // A TBcd takes 34 bytes, so with room for 40 the byte at index 34 has to stay untouched; with
  // room for 33 and errors not ignored, nothing is stored at all.
  TCall packed("1.5", 40);
  EXPECT_EQ(TDC::FMTBCDToBytes(packed.Info), csSuccess);
  EXPECT_EQ(packed.Info.SourceLen, 34);
  EXPECT_EQ(std::memcmp(packed.Dest, packed.Source, 34), 0);
  EXPECT_EQ(packed.Dest[34], kUntouched);
  TCall shortDest("1.5", 33);
  EXPECT_EQ(TDC::FMTBCDToVarBytes(shortDest.Info), csBinaryTruncated);
  EXPECT_TRUE(shortDest.Untouched(36));
}

}  // namespace
