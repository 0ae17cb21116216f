/*
 * Checks how numbers become text and how that text is measured against a limit. TSource holds the
 * raw bytes a converter reads, and the tables pair them with a function, a limit and the expected
 * status. Two kinds of limit occur: a plain length in characters, and a precision with a scale
 * that counts digits. In both, lost decimals give csFractionTruncated and lost integer digits
 * csValueOverflow. The last test swaps the process-wide decimal separator, so its conversions must
 * run before the old one is restored.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>

#include "NxDataTypeMap.h"
#include "PlExtended.h"

namespace {

using TDC = TDataConverters;

// Stores a value in the bytes a converter source holds.
struct TSource {
  // Sized for a TBcd, so a value stored here must not be larger than that; bytes beyond a smaller
  // value stay zero.
  Byte Bytes[sizeof(TBcd)] = {};
  // The argument's type decides how many bytes are stored, so callers spell it out: Int64{50000}
  // fills eight bytes where a plain 50000 would fill only those of an int.
  template <class T> explicit TSource(T value) { std::memcpy(Bytes, &value, sizeof(value)); }
};

// The value goes in through WriteExtended, because a plain copy of an Extended need not have the
// layout that the converters read.
TSource ExtendedSource(Extended value) {
  TSource source(0);
  WriteExtended(source.Bytes, value);
  return source;
}

TEST(TDataConvertersNumberTexts, IntegerTextsAtTheTypesBounds) {
  struct Case {
    String (*Fn)(const void*);
    TSource Source;
    const char* Text;
  };
  // The bounds expose a wrong width or sign: 255 read as a signed byte would print "-1", and the
  // minimum of a signed type has no positive counterpart to negate.
  const Case cases[] = {
      {TDC::InternalInt8ToStr, TSource(ShortInt{-128}), "-128"},
      {TDC::InternalUInt8ToStr, TSource(Byte{255}), "255"},
      {TDC::InternalInt16ToStr, TSource(SmallInt{-32768}), "-32768"},
      {TDC::InternalUInt16ToStr, TSource(Word{65535}), "65535"},
      {TDC::InternalInt32ToStr, TSource(std::numeric_limits<Integer>::min()), "-2147483648"},
      {TDC::InternalUInt32ToStr, TSource(std::numeric_limits<Cardinal>::max()), "4294967295"},
      {TDC::InternalInt64ToStr, TSource(std::numeric_limits<Int64>::min()), "-9223372036854775808"},
      {TDC::InternalUInt64ToStr, TSource(std::numeric_limits<UInt64>::max()), "18446744073709551615"},
      {TDC::InternalInt32ToStr, TSource(Integer{0}), "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(c.Fn(c.Source.Bytes).ToUtf8(), c.Text);
  }
}

TEST(TDataConvertersNumberTexts, TextsAgainstALength) {
  struct Case {
    const char* Name;
    TConvertStatus (*Fn)(const void*, String&, Integer);
    TSource Source;
    Integer Length;
    const char* Text;
    TConvertStatus Status;
  };
  // What counts is where the separator falls. In "1234.5678" it follows four characters, so a
  // length of 4 or 6 loses only decimals, while 3 cuts the integer part. The sign counts too:
  // "-12.5" needs three characters before the separator and overflows at 2. "1E20" has no
  // separator, so any cut is an overflow. The lowest BCD value has 21 characters against 20 and
  // loses a decimal.
  const Case cases[] = {
      {"Float fits", TDC::InternalFloatToStr, TSource(1234.5678), 9, "1234.5678", csSuccess},
      {"Float decimals cut", TDC::InternalFloatToStr, TSource(1234.5678), 6, "1234.5678", csFractionTruncated},
      {"Float to the separator", TDC::InternalFloatToStr, TSource(1234.5678), 4, "1234.5678", csFractionTruncated},
      {"Float integer cut", TDC::InternalFloatToStr, TSource(1234.5678), 3, "1234.5678", csValueOverflow},
      {"Float exponent", TDC::InternalFloatToStr, TSource(1e20), 4, "1E20", csSuccess},
      {"Float exponent cut", TDC::InternalFloatToStr, TSource(1e20), 3, "1E20", csValueOverflow},
      {"Single", TDC::InternalSingleToStr, TSource(12.5f), 3, "12.5", csFractionTruncated},
      {"Extended", TDC::InternalExtendedToStr, ExtendedSource(-0.5L), 4, "-0.5", csSuccess},
      {"BCD 123.45", TDC::InternalBCDToStr, TSource(Int64{1234500}), 10, "123.45", csSuccess},
      {"BCD -0.25", TDC::InternalBCDToStr, TSource(Int64{-2500}), 10, "-0.25", csSuccess},
      {"BCD 5", TDC::InternalBCDToStr, TSource(Int64{50000}), 1, "5", csSuccess},
      {"BCD min", TDC::InternalBCDToStr, TSource(std::numeric_limits<Int64>::min()), 20, "-922337203685477.5808",
       csFractionTruncated},
      {"FMTBCD", TDC::InternalFMTBCDToStr, TSource(StrToBcd(u"-12.5")), 2, "-12.5", csValueOverflow},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    String text;
    EXPECT_EQ(c.Fn(c.Source.Bytes, text, c.Length), c.Status);
    // The text comes back in full whatever the status; the function reports that it is too long
    // but does not shorten it.
    EXPECT_EQ(text.ToUtf8(), c.Text);
  }
}

TEST(TDataConvertersNumberTexts, TextsAgainstAPrecisionAndScale) {
  struct Case {
    const char* Name;
    TConvertStatus (*Fn)(const void*, String&, Integer, Integer);
    TSource Source;
    Integer Precision, Scale;
    TConvertStatus Status;
  };
  // Precision - Scale integer digits are allowed, without the sign or a leading zero: -0.125 fits
  // 3 and 3. 123.4 has only four digits but three before the separator where 4 and 2 allow two, so
  // it overflows. 99.999 is reported as truncated and is not rounded up to 100.
  const Case cases[] = {
      {"sign and zero not counted", TDC::InternalFloatToStr, TSource(-0.125), 3, 3, csSuccess},
      {"decimals beyond the scale", TDC::InternalFloatToStr, TSource(12.345), 4, 2, csFractionTruncated},
      {"integer digits beyond", TDC::InternalFloatToStr, TSource(123.4), 4, 2, csValueOverflow},
      {"no separator", TDC::InternalFloatToStr, TSource(12345.0), 4, 0, csValueOverflow},
      {"BCD", TDC::InternalBCDToStr, TSource(Int64{-1234500}), 5, 2, csSuccess},
      {"Single", TDC::InternalSingleToStr, TSource(0.25f), 2, 2, csSuccess},
      {"Extended", TDC::InternalExtendedToStr, ExtendedSource(1.5L), 1, 0, csFractionTruncated},
      {"FMTBCD", TDC::InternalFMTBCDToStr, TSource(StrToBcd(u"99.999")), 4, 2, csFractionTruncated},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    String text;
    EXPECT_EQ(c.Fn(c.Source.Bytes, text, c.Precision, c.Scale), c.Status);
  }
}

TEST(TDataConvertersNumberTexts, CheckNumericStr) {
  struct Case {
    const char* Text;
    Integer Length;  // the first form when Scale is -1
    Integer Scale;
    TConvertStatus Status;
  };
  // The same text can pass one form and fail the other: "-12.34" has six characters but fits a
  // precision of 4 with a scale of 2. Under the length form, "123.456" at 5 loses a decimal,
  // whereas "123456.7" has six characters before its separator and overflows.
  const Case cases[] = {
      {"123.456", 5, -1, csFractionTruncated},
      {"123456.7", 5, -1, csValueOverflow},
      {"12345", 4, -1, csValueOverflow},
      {"12345", 5, -1, csSuccess},
      {"", 0, -1, csSuccess},
      {"-0.125", 3, 3, csSuccess},
      {"12.345", 4, 2, csFractionTruncated},
      {"123.4", 4, 2, csValueOverflow},
      {"-12.34", 4, 2, csSuccess},
      {"0.5", 1, 1, csSuccess},
      {"-1234", 3, 0, csValueOverflow},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Text) + " " + std::to_string(c.Length) + " " + std::to_string(c.Scale));
    const String text = c.Text;
    // The number of arguments picks the overload, so a negative Scale in the table must not be
    // passed on.
    EXPECT_EQ(c.Scale < 0 ? TDC::CheckNumericStr(text, c.Length) : TDC::CheckNumericStr(text, c.Length, c.Scale),
              c.Status);
  }
}

TEST(TDataConvertersNumberTexts, ExtendNumericStrPadsTheDecimals) {
  struct Case {
    const char* Text;
    Integer Scale, Length;
    const char* Extended;
    TConvertStatus Status;
  };
  // Zeros are added up to Scale decimals, and longer fractions are not cut: "12.3456" stays whole
  // for a scale of 2. The length check then applies to the padded text, so "12.5" becomes
  // "12.500", six characters against 5, and reports truncation although only zeros are lost. A
  // scale of 0 adds no separator.
  const Case cases[] = {
      {"12", 2, 5, "12.00", csSuccess},
      {"12.5", 3, 5, "12.500", csFractionTruncated},
      {"12.3456", 2, 7, "12.3456", csSuccess},
      {"12", 0, 2, "12", csSuccess},
      {"-7", 1, 3, "-7.0", csFractionTruncated},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    String text = c.Text;
    EXPECT_EQ(TDC::ExtendNumericStr(text, c.Scale, c.Length), c.Status);
    EXPECT_EQ(text.ToUtf8(), c.Extended);
  }
}

// The checks and the texts follow the process-wide decimal separator.
TEST(TDataConvertersNumberTexts, FollowTheDecimalSeparator) {
  const Char saved = FormatSettings.DecimalSeparator;
  FormatSettings.DecimalSeparator = u',';
  String text;
  const TSource bcd(Int64{1234500});
  // "123,45" has its comma after three characters, so a length of 4 loses only decimals. A check
  // that still looked for a dot would report an overflow.
  const TConvertStatus bcdStatus = TDC::InternalBCDToStr(bcd.Bytes, text, 4);
  const String bcdText = text;
  String padded = u"12";
  const TConvertStatus padStatus = TDC::ExtendNumericStr(padded, 1, 4);
  const TConvertStatus dotStatus = TDC::CheckNumericStr(u"1.5", 2);
  // Restored before the first check, so the comparisons below work on stored results and later
  // tests see the old separator.
  FormatSettings.DecimalSeparator = saved;
  EXPECT_EQ(bcdText.ToUtf8(), "123,45");
  EXPECT_EQ(bcdStatus, csFractionTruncated);
  EXPECT_EQ(padded.ToUtf8(), "12,0");
  EXPECT_EQ(padStatus, csSuccess);
  EXPECT_EQ(dotStatus, csValueOverflow);  // "." is no separator now
}

}  // namespace
