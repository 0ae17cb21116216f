/*
 * Feeds decimal text to the InternalStrTo... parsers and checks the returned status together with
 * what reaches the destination. Most tests walk a table: a row gives the text, the expected status
 * and the stored value, and the loop builds a fresh destination so that one row can't affect the
 * next. When errors are not ignored, a failed parse normally leaves the destination as it was.
 * When they are ignored, the same status comes back, but a truncated value, a range bound or zero
 * is written. The last test swaps the decimal separator that the whole process shares and puts it
 * back before checking.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>

#include "ConverterCall.h"
#include "NxDataTypeMap.h"
#include "PlExtended.h"

namespace {

using TDC = TDataConverters;
using TTextParser = TConvertStatus (*)(const String&, void*, bool);

// The conversion is modulo 2^64, so negative results can share the UInt64 column with
// 18446744073709551615: Bits(-2) is 0xFFFFFFFFFFFFFFFE.
UInt64 Bits(Int64 value) { return static_cast<UInt64>(value); }

// Range is judged before the fraction: "300.5" into Int8 reports csValueOutOfRange, not
// csFractionTruncated, and "-0.5" into UInt64 is out of range too.
TEST(TDataConvertersTextParsing, IntegerDestinations) {
  struct Case {
    const char* Name;
    TTextParser Fn;
    const char* Text;
    // Width in bytes of the type Fn writes. Fn takes a bare void*, so nothing but the table keeps
    // the two in step.
    std::size_t Size;
    bool Ignore;
    TConvertStatus Status;
    // False means the destination must keep its fill; Expected is then 0 as a filler.
    bool Written;
    UInt64 Expected;
  };
  // With errors ignored, a value that fits 64 bits but not the destination becomes the nearest
  // bound ("300" gives 127, "-300" gives -128). One beyond 64 bits becomes 0 instead, as "1e30"
  // into Int32 does. Fractions are cut toward zero, so "-2.7" gives -2. The text
  // 9.223372036854775808e18 is 2^63, one more than Int64 holds, while -2^63 still fits.
  const Case cases[] = {
      {"blanks around", TDC::InternalStrToInt8, " 42 ", 1, false, csSuccess, true, 42},
      {"control characters", TDC::InternalStrToInt8, "\t42\r\n", 1, false, csSuccess, true, 42},
      {"exponent", TDC::InternalStrToInt16, "1e3", 2, false, csSuccess, true, 1000},
      {"fraction", TDC::InternalStrToInt16, "1.5", 2, false, csFractionTruncated, false, 0},
      {"fraction ignored", TDC::InternalStrToInt16, "1.5", 2, true, csFractionTruncated, true, 1},
      {"negative fraction ignored", TDC::InternalStrToInt16, "-2.7", 2, true, csFractionTruncated, true, Bits(-2)},
      {"above", TDC::InternalStrToInt8, "300", 1, false, csValueOutOfRange, false, 0},
      {"above ignored", TDC::InternalStrToInt8, "300", 1, true, csValueOutOfRange, true, 127},
      {"below ignored", TDC::InternalStrToInt8, "-300", 1, true, csValueOutOfRange, true, Bits(-128)},
      {"above with a fraction", TDC::InternalStrToInt8, "300.5", 1, true, csValueOutOfRange, true, 127},
      {"no number", TDC::InternalStrToInt32, "abc", 4, false, csInvalidIntegerValue, false, 0},
      {"no number ignored", TDC::InternalStrToInt32, "abc", 4, true, csInvalidIntegerValue, true, 0},
      {"empty", TDC::InternalStrToInt32, "", 4, false, csInvalidIntegerValue, false, 0},
      {"blanks only ignored", TDC::InternalStrToInt32, "   ", 4, true, csInvalidIntegerValue, true, 0},
      {"beyond 64 bits ignored", TDC::InternalStrToInt32, "1e30", 4, true, csValueOutOfRange, true, 0},
      {"Int32 min", TDC::InternalStrToInt32, "-2147483648", 4, false, csSuccess, true, Bits(-2147483648LL)},
      {"UInt32 -1", TDC::InternalStrToUInt32, "-1", 4, false, csValueOutOfRange, false, 0},
      {"UInt32 -1 ignored", TDC::InternalStrToUInt32, "-1", 4, true, csValueOutOfRange, true, 0},
      {"UInt32 max", TDC::InternalStrToUInt32, "4294967295", 4, false, csSuccess, true, 4294967295},
      {"UInt8 256 ignored", TDC::InternalStrToUInt8, "256", 1, true, csValueOutOfRange, true, 255},
      {"UInt16 65535", TDC::InternalStrToUInt16, "65535", 2, false, csSuccess, true, 65535},
      {"Int64 1e19", TDC::InternalStrToInt64, "1e19", 8, false, csValueOutOfRange, false, 0},
      {"Int64 1e19 ignored", TDC::InternalStrToInt64, "1e19", 8, true, csValueOutOfRange, true, 0},
      {"Int64 min", TDC::InternalStrToInt64, " -9223372036854775808 ", 8, false, csSuccess, true,
       0x8000000000000000},
      {"Int64 2^63 as float", TDC::InternalStrToInt64, "9.223372036854775808e18", 8, true, csValueOutOfRange, true,
       0},
      {"Int64 fraction ignored", TDC::InternalStrToInt64, "-7.9", 8, true, csFractionTruncated, true, Bits(-7)},
      {"UInt64 max", TDC::InternalStrToUInt64, "18446744073709551615", 8, false, csSuccess, true,
       0xFFFFFFFFFFFFFFFF},
      {"UInt64 1.5e19", TDC::InternalStrToUInt64, "1.5e19", 8, false, csSuccess, true, 15000000000000000000u},
      {"UInt64 2^64", TDC::InternalStrToUInt64, "18446744073709551616", 8, true, csValueOutOfRange, true, 0},
      {"UInt64 -0.5", TDC::InternalStrToUInt64, "-0.5", 8, false, csValueOutOfRange, false, 0},
      {"UInt64 no number ignored", TDC::InternalStrToUInt64, "x1", 8, true, csInvalidIntegerValue, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TConverterCall call(0, 0, c.Ignore);
    EXPECT_EQ(c.Fn(c.Text, call.Dest, c.Ignore), c.Status);
    // The width goes along because Expected has 64 bits while the parsers write between 1 and 8
    // bytes.
    EXPECT_TRUE(call.Holds(c.Size, c.Written, c.Expected));
  }
}

// These two parsers have no ignore flag: they write their result through the reference on failure
// too, so callers must look at the status before using the value.
TEST(TDataConvertersTextParsing, NumbersInto64Bits) {
  Int64 value = 5;
  EXPECT_EQ(TDC::InternalStrToNumber(u"-2.7", value), csFractionTruncated);
  EXPECT_EQ(value, -2);
  EXPECT_EQ(TDC::InternalStrToNumber(u"1e3", value), csSuccess);
  EXPECT_EQ(value, 1000);
  // The Int64 minimum is about -9.22e18, so this text lies just below it. The result is 0, not the
  // bound.
  EXPECT_EQ(TDC::InternalStrToNumber(u"-9.3e18", value), csValueOutOfRange);
  EXPECT_EQ(value, 0);
  // The value is already 0 from the previous check; without a new start value the next one
  // couldn't tell a written 0 from an untouched variable.
  value = 5;
  EXPECT_EQ(TDC::InternalStrToNumber(u"one", value), csInvalidIntegerValue);
  EXPECT_EQ(value, 0);

  UInt64 unsignedValue = 5;
  // 1.8e19 lies between 2^63 (about 9.22e18) and 2^64 (about 1.84e19), so it fits the unsigned
  // parser alone.
  EXPECT_EQ(TDC::InternalStrToUNumber(u"1.8e19", unsignedValue), csSuccess);
  EXPECT_EQ(unsignedValue, 18000000000000000000u);
  EXPECT_EQ(TDC::InternalStrToUNumber(u"-1", unsignedValue), csValueOutOfRange);
  EXPECT_EQ(unsignedValue, 0u);
}

TEST(TDataConvertersTextParsing, FloatDestinations) {
  // The bound is 3.4e38, a little under the largest float (about 3.4028e38). That is why
  // "3.402e38" is out of range although a float could hold it.
  const float singleBound = static_cast<float>(3.4e38L);
  struct Case {
    const char* Name;
    TTextParser Fn;
    const char* Text;
    bool Ignore;
    TConvertStatus Status;
    bool Written;
    // Kept in the widest type so that 0.1L isn't rounded to double before the Extended row is
    // compared; narrower rows cast it down.
    Extended Expected;
  };
  // The "1,5" row counts on the decimal separator not being a comma, so a test that changes the
  // separator has to restore it.
  const Case cases[] = {
      {"Single", TDC::InternalStrToSingle, " 1.5 ", false, csSuccess, true, 1.5L},
      {"Single above", TDC::InternalStrToSingle, "3.5e38", false, csValueOutOfRange, false, 0},
      {"Single above ignored", TDC::InternalStrToSingle, "3.5e38", true, csValueOutOfRange, true, singleBound},
      {"Single near its maximum", TDC::InternalStrToSingle, "3.402e38", true, csValueOutOfRange, true, singleBound},
      {"Single below ignored", TDC::InternalStrToSingle, "-1e39", true, csValueOutOfRange, true, -singleBound},
      {"Single at the bound", TDC::InternalStrToSingle, "3.4e38", false, csSuccess, true, singleBound},
      {"Single no number ignored", TDC::InternalStrToSingle, "x", true, csInvalidNumericValue, true, 0},
      {"Float", TDC::InternalStrToFloat, "-12.25", false, csSuccess, true, -12.25L},
      {"Float beyond single", TDC::InternalStrToFloat, "1e300", false, csSuccess, true, 1e300L},
      {"Float empty", TDC::InternalStrToFloat, "", false, csInvalidNumericValue, false, 0},
      {"Float empty ignored", TDC::InternalStrToFloat, "", true, csInvalidNumericValue, true, 0},
      {"Extended", TDC::InternalStrToExtended, "0.1", false, csSuccess, true, 0.1L},
      {"Extended no number", TDC::InternalStrToExtended, "1,5", false, csInvalidNumericValue, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TConverterCall call(0, 0, c.Ignore);
    EXPECT_EQ(c.Fn(c.Text, call.Dest, c.Ignore), c.Status);
    // Chosen from the parser because the rows carry no width. Every parser in the table other than
    // the Single and Float ones is treated as a 16-byte Extended, so a new one of another width
    // needs its own branch.
    const std::size_t size = c.Fn == TDC::InternalStrToSingle ? 4 : c.Fn == TDC::InternalStrToFloat ? 8 : 16;
    if (!c.Written) {
      EXPECT_TRUE(call.Untouched(size));
    } else if (size == 4) {
      float stored;
      // The destination is raw bytes; copying them out avoids reading a float through a pointer of
      // the wrong type or alignment.
      std::memcpy(&stored, call.Dest, 4);
      EXPECT_EQ(stored, static_cast<float>(c.Expected));
    } else if (size == 8) {
      double stored;
      std::memcpy(&stored, call.Dest, 8);
      EXPECT_EQ(stored, static_cast<double>(c.Expected));
    } else {
      EXPECT_EQ(ReadExtended(call.Dest), c.Expected);
    }
  }
}

// The stored Int64 counts ten-thousandths: "12.3" becomes 123000 and "-0.5" becomes -5000.
TEST(TDataConvertersTextParsing, BCDDestinations) {
  // No row expects 99 as a parsed result, so finding it means that nothing was written.
  constexpr Int64 kUntouchedUnits = 99;
  struct Case {
    const char* Text;
    Integer Precision, Scale;
    bool Ignore;
    TConvertStatus Status;
    Int64 Stored;
  };
  // Two limits cut decimals, with different statuses. More than four decimals is
  // csFractionTruncated: "12.34567" keeps 12.3456. More decimals than a scale of 2 is
  // csInvalidValueScale: "12.345" keeps 12.34, stored as 123400. Both cut toward zero. Precision 0
  // with scale 0 sets no limit of its own, as "12.3" keeps its fraction.
  const Case cases[] = {
      {"12.3", 0, 0, false, csSuccess, 123000},
      {" -0.5 ", 10, 4, false, csSuccess, -5000},
      {"12.34567", 0, 0, false, csFractionTruncated, kUntouchedUnits},
      {"12.34567", 0, 0, true, csFractionTruncated, 123456},
      {"12.345", 10, 2, false, csInvalidValueScale, kUntouchedUnits},
      {"12.345", 10, 2, true, csInvalidValueScale, 123400},
      {"-12.345", 10, 2, true, csInvalidValueScale, -123400},
      {"1e3", 10, 0, false, csSuccess, 10000000},
      {"abc", 10, 2, false, csInvalidNumericValue, kUntouchedUnits},
      {"abc", 10, 2, true, csInvalidNumericValue, 0},
      // Beyond 64 bits the bound is written even without errors ignored.
      {"1e20", 0, 0, false, csValueOutOfRange, std::numeric_limits<Int64>::max()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    Int64 dest = kUntouchedUnits;
    EXPECT_EQ(TDC::InternalStrToBCD(c.Text, &dest, c.Precision, c.Scale, c.Ignore), c.Status);
    EXPECT_EQ(dest, c.Stored);
  }
}

TEST(TDataConvertersTextParsing, FMTBCDDestinations) {
  struct Case {
    const char* Text;
    Integer Precision, Scale;
    bool Ignore;
    TConvertStatus Status;
    const char* Stored;  // nullptr: untouched
  };
  // Precision 5 with scale 2 leaves three integer digits, so the largest magnitude is 999.99 and
  // "-123456" is clamped to it with its sign kept. Precision 3 with scale 0 tops out at 999.
  // Precision 0 with scale 0 lets "12345.678" through whole.
  const Case cases[] = {
      {"123.45", 5, 2, false, csSuccess, "123.45"},
      {"123.456", 5, 2, false, csInvalidValueScale, nullptr},
      {"123.456", 5, 2, true, csInvalidValueScale, "123.45"},
      {"-123456", 5, 2, true, csValueOutOfRange, "-999.99"},
      {"1000", 3, 0, false, csValueOutOfRange, nullptr},
      {"1000", 3, 0, true, csValueOutOfRange, "999"},
      {"12345.678", 0, 0, false, csSuccess, "12345.678"},
      {"", 5, 2, false, csInvalidNumericValue, nullptr},
      {"x", 5, 2, true, csInvalidNumericValue, "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    TConverterCall call(0, 0, c.Ignore);
    EXPECT_EQ(TDC::InternalStrToFMTBCD(c.Text, call.Dest, c.Precision, c.Scale, c.Ignore), c.Status);
    if (c.Stored == nullptr) {
      // The whole record is checked, so a partly filled TBcd would fail as well.
      EXPECT_TRUE(call.Untouched(sizeof(TBcd)));
    } else {
      TBcd stored;
      std::memcpy(&stored, call.Dest, sizeof(stored));
      EXPECT_EQ(BcdToStr(stored).ToUtf8(), c.Stored);
    }
  }
}

TEST(TDataConvertersTextParsing, BoolDestination) {
  struct Case {
    const char* Text;
    bool Ignore;
    TConvertStatus Status;
    bool Written;
    Word Expected;
  };
  // Surrounding blanks and letter case don't matter. True is stored as a 16-bit word with all bits
  // set, and a text that is no boolean becomes 0 when errors are ignored.
  const Case cases[] = {
      {"True", false, csSuccess, true, 0xFFFF},    {" False ", false, csSuccess, true, 0},
      {"true", false, csSuccess, true, 0xFFFF},    {"yes", false, csInvalidBooleanValue, false, 0},
      {"yes", true, csInvalidBooleanValue, true, 0}, {"", false, csInvalidBooleanValue, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    TConverterCall call(0, 0, c.Ignore);
    EXPECT_EQ(TDC::InternalStrToBool(c.Text, call.Dest, c.Ignore), c.Status);
    if (c.Written) {
      EXPECT_EQ(call.Low(2), c.Expected);
    } else {
      EXPECT_TRUE(call.Untouched(2));
    }
  }
}

// The parsers read the process-wide decimal separator.
TEST(TDataConvertersTextParsing, ReadTheProcessDecimalSeparator) {
  // Other tests in the process parse with the same setting, so the old value is kept for the way
  // out.
  const Char saved = FormatSettings.DecimalSeparator;
  FormatSettings.DecimalSeparator = u',';
  Int64 bcd = 0;
  double value = 0;
  Byte int8 = 0;
  // Results are collected first and compared after the separator is back. 1.25 in ten-thousandths
  // is 12500.
  const TConvertStatus bcdStatus = TDC::InternalStrToBCD(u"1,25", &bcd, 0, 0, false);
  const TConvertStatus floatStatus = TDC::InternalStrToFloat(u"2,5", &value, false);
  // With a comma as separator the point makes "1.5" no number at all, so the status differs from
  // the csFractionTruncated it gives elsewhere.
  const TConvertStatus intStatus = TDC::InternalStrToInt8(u"1.5", &int8, false);
  FormatSettings.DecimalSeparator = saved;
  EXPECT_EQ(bcdStatus, csSuccess);
  EXPECT_EQ(bcd, 12500);
  EXPECT_EQ(floatStatus, csSuccess);
  EXPECT_EQ(value, 2.5);
  EXPECT_EQ(intStatus, csInvalidIntegerValue);
}

}  // namespace
