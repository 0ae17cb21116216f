/*
 * Checks the number routines of TDataConverters: floats, scaled 64-bit decimals and TBcd values
 * turned into integers, into each other and into text. The scaled decimals are Int64 values that
 * count ten-thousandths, so 12500 means 1.25. Results start from a marker value, because the
 * routines differ in what they store with an error status: zero, the nearest bound, a cut value or
 * nothing. Fractions are cut toward zero and not rounded.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "NxCLRClasses.h"
#include "NxDataTypeMap.h"
#include "PlBcd.h"
#include "PlExtended.h"

namespace {

using TDC = TDataConverters;

constexpr Int64 kInt64Min = std::numeric_limits<Int64>::min();
constexpr Int64 kInt64Max = std::numeric_limits<Int64>::max();

// ---- Floats to 64-bit integers ----

TEST(TDataConvertersNumbers, FloatsToInt64) {
  struct Case {
    Extended Value;
    TConvertStatus Status;
    Int64 Result;
  };
  // Out of range stores 0, not the nearest bound. The row with 9223372036854775807.0L needs a
  // 64-bit significand: rounded to a double it would be 2^63, which the row below rejects.
  // Infinity and NaN count as out of range too.
  const Case cases[] = {
      {12.5L, csFractionTruncated, 12},
      {-12.5L, csFractionTruncated, -12},
      {42.0L, csSuccess, 42},
      {9223372036854775807.0L, csSuccess, kInt64Max},
      {-9223372036854775808.0L, csSuccess, kInt64Min},
      {0x1p63L, csValueOutOfRange, 0},
      {-0x1p63L - 2, csValueOutOfRange, 0},
      {INFINITY, csValueOutOfRange, 0},
      {NAN, csValueOutOfRange, 0},
  };
  for (const Case& c : cases) {
    Byte slot[16];
    // The routine reads the stored form of an Extended, not a long double in memory, so the value
    // has to go through WriteExtended.
    WriteExtended(slot, c.Value);
    // A start value other than 0 shows that the out-of-range rows really write their 0.
    Int64 value = 77;
    EXPECT_EQ(TDC::InternalExtendedToInt64(slot, value), c.Status) << static_cast<double>(c.Value);
    EXPECT_EQ(value, c.Result) << static_cast<double>(c.Value);
  }
  // The 32-bit float of 2^63 and the 64-bit forms.
  const float big = 9.223372e18f;
  Int64 value = 1;
  // The literal is a little below 2^63, but floats of that size lie 2^39 apart, so it rounds up to
  // exactly 2^63 and is out of range.
  EXPECT_EQ(TDC::InternalSingleToInt64(&big, value), csValueOutOfRange);
  EXPECT_EQ(value, 0);
  // Rounding down would give -8; cutting toward zero gives -7.
  const double d = -7.75;
  EXPECT_EQ(TDC::InternalFloatToInt64(&d, value), csFractionTruncated);
  EXPECT_EQ(value, -7);
}

TEST(TDataConvertersNumbers, FloatsToUInt64) {
  UInt64 value = 0;
  // Above the largest Int64 but still below 2^64, so a conversion by way of Int64 would fail here.
  const double big = 1.8e19;
  EXPECT_EQ(TDC::InternalFloatToUInt64(&big, value), csSuccess);
  EXPECT_EQ(value, 18000000000000000000ull);
  // A negative float is refused before its fraction is cut, although the cut would leave 0.
  // InternalFMTBCDToUInt64 does it the other way round and accepts -0.5.
  const double half = -0.5;
  EXPECT_EQ(TDC::InternalFloatToUInt64(&half, value), csValueOutOfRange);
  EXPECT_EQ(value, 0u);
  const float quarter = 3.25f;
  EXPECT_EQ(TDC::InternalSingleToUInt64(&quarter, value), csFractionTruncated);
  EXPECT_EQ(value, 3u);
  Byte slot[16];
  // The largest UInt64, followed below by 2^64, the first value out of range.
  WriteExtended(slot, 18446744073709551615.0L);
  EXPECT_EQ(TDC::InternalExtendedToUInt64(slot, value), csSuccess);
  EXPECT_EQ(value, 18446744073709551615ull);
  WriteExtended(slot, 0x1p64L);
  EXPECT_EQ(TDC::InternalExtendedToUInt64(slot, value), csValueOutOfRange);
}

// ---- dtBCD ----

TEST(TDataConvertersNumbers, WriteInt64AsBCDScaleTest) {
  struct Case {
    Int64 Value;
    Integer Len, Scale;
    bool Ignore;
    TConvertStatus Status;
    Int64 Stored;  // 99: untouched
  };
  // 12345 stands for 1.2345, so scale 2 keeps 1.23, or 12300. Scale 0 is a real limit only
  // together with a length: 10 wide with 4 decimals, a scale of -1, or 0 with 0 let 12345 pass,
  // while length 1 with scale 0 cuts 5001, that is 0.5001, to 0.
  const Case cases[] = {
      {12345, 10, 2, false, csInvalidValueScale, 99}, {12345, 10, 2, true, csInvalidValueScale, 12300},
      {-12345, 10, 2, true, csInvalidValueScale, -12300}, {12300, 10, 2, false, csSuccess, 12300},
      {12345, 10, 4, false, csSuccess, 12345},        {12345, 0, 0, false, csSuccess, 12345},
      {12345, 0, 1, true, csInvalidValueScale, 12000}, {50000, 1, 0, false, csSuccess, 50000},
      {5001, 1, 0, true, csInvalidValueScale, 0},     {12345, 10, -1, false, csSuccess, 12345},
  };
  for (const Case& c : cases) {
    Int64 dest = 99;
    EXPECT_EQ(TDC::WriteInt64AsBCD(c.Value, &dest, c.Len, c.Scale, c.Ignore), c.Status) << c.Value << " " << c.Scale;
    EXPECT_EQ(dest, c.Stored) << c.Value << " " << c.Scale;
  }
  UInt64 udest = 0;
  // Scale 3 clears just the last of the four decimals, so the value ends in 610 instead of 615. It
  // is beyond the Int64 range and must not be handled as a signed number.
  EXPECT_EQ(TDC::WriteUInt64AsBCD(18446744073709551615ull, &udest, 20, 3, true), csInvalidValueScale);
  EXPECT_EQ(udest, 18446744073709551610ull);
}

TEST(TDataConvertersNumbers, ExtendedAndCurrencyToBCD) {
  struct Case {
    bool Currency;
    Extended Value;
    Integer Scale;
    bool Ignore;
    TConvertStatus Status;
    Int64 Stored;  // 99: untouched
  };
  // 0.1 has no exact binary form and must still give 1000 units without a fraction status. The
  // Currency routine forgives more: 2.000001 is 0.01 unit off and passes, while 2.00005 is half a
  // unit off and is reported. Out of range with errors ignored stores the largest whole amount,
  // 922337203685477, with its four decimals at zero.
  const Case cases[] = {
      {false, 0.1L, 4, false, csSuccess, 1000},
      {false, 1.23456789L, 4, false, csFractionTruncated, 99},
      {false, 1.23456789L, 4, true, csFractionTruncated, 12345},
      {false, -1.5L, 4, false, csSuccess, -15000},
      {false, 1.25L, 1, false, csInvalidValueScale, 99},
      {false, 1.25L, 1, true, csInvalidValueScale, 12000},
      {false, 1e15L, 4, false, csValueOutOfRange, 99},
      {false, 1e15L, 4, true, csValueOutOfRange, 9223372036854770000},
      {false, -1e15L, 4, true, csValueOutOfRange, -9223372036854770000},
      {false, NAN, 4, false, csValueOutOfRange, 99},
      {true, 1.23450001L, 4, false, csSuccess, 12345},
      {true, 2.000001L, 4, false, csSuccess, 20000},
      {true, 2.00005L, 4, false, csFractionTruncated, 99},
  };
  for (const Case& c : cases) {
    Int64 dest = 99;
    const TConvertStatus status = c.Currency ? TDC::InternalCurrencyToBCD(c.Value, &dest, 10, c.Scale, c.Ignore)
                                             : TDC::InternalExtendedToBCD(c.Value, &dest, 10, c.Scale, c.Ignore);
    EXPECT_EQ(status, c.Status) << static_cast<double>(c.Value);
    EXPECT_EQ(dest, c.Stored) << static_cast<double>(c.Value);
  }
}

TEST(TDataConvertersNumbers, BCDToInt64) {
  // 1234500 units are 123.45, which is cut to 123, and the negative value is cut to -123.
  const Int64 units[] = {123450000, 1234500, -1234500, 0};
  const Int64 results[] = {12345, 123, -123, 0};
  const TConvertStatus statuses[] = {csSuccess, csFractionTruncated, csFractionTruncated, csSuccess};
  for (int i = 0; i < 4; ++i) {
    Int64 value = 7;
    EXPECT_EQ(TDC::InternalBCDToInt64(&units[i], value), statuses[i]);
    EXPECT_EQ(value, results[i]);
  }
}

// ---- TBcd ----

TEST(TDataConvertersNumbers, FMTBCDToInt64AndUInt64) {
  struct Case {
    const char* Text;
    TConvertStatus Status;
    Int64 Result;
    TConvertStatus UStatus;
    UInt64 UResult;
  };
  // Out of range stores the nearest bound here, where the float routines store 0. The fraction is
  // cut before the range is checked, so -0.5 becomes a valid 0 even for UInt64. When both errors
  // apply, as in the row ending in .5 with 21 whole digits, the range status is returned.
  const Case cases[] = {
      {"123.9", csFractionTruncated, 123, csFractionTruncated, 123},
      {"-123.9", csFractionTruncated, -123, csValueOutOfRange, 0},
      {"-0.5", csFractionTruncated, 0, csFractionTruncated, 0},
      {"42", csSuccess, 42, csSuccess, 42},
      {"9223372036854775808", csValueOutOfRange, kInt64Max, csSuccess, 9223372036854775808ull},
      {"-9223372036854775808", csSuccess, kInt64Min, csValueOutOfRange, 0},
      {"100000000000000000000.5", csValueOutOfRange, kInt64Max, csValueOutOfRange, 18446744073709551615ull},
      {"-100000000000000000000", csValueOutOfRange, kInt64Min, csValueOutOfRange, 0},
  };
  for (const Case& c : cases) {
    const TBcd bcd = StrToBcd(c.Text);
    Int64 value = 7;
    EXPECT_EQ(TDC::InternalFMTBCDToInt64(&bcd, value), c.Status) << c.Text;
    EXPECT_EQ(value, c.Result) << c.Text;
    UInt64 uvalue = 7;
    EXPECT_EQ(TDC::InternalFMTBCDToUInt64(&bcd, uvalue), c.UStatus) << c.Text;
    EXPECT_EQ(uvalue, c.UResult) << c.Text;
  }
}

TEST(TDataConvertersNumbers, BCDToFMTBCD) {
  struct Case {
    const char* Value;
    Integer Precision, Scale;
    bool Ignore;
    TConvertStatus Status;
    const char* Stored;  // nullptr: untouched
  };
  // Precision less Scale gives the whole digits allowed. With 4 and 2 that is two, so 123.45
  // becomes 99.99; with 3 and 3 there are none, so 12.345 becomes 0.999. Too many decimals are cut
  // without rounding, -1.29 to -1.2, and a value cut to nothing becomes a plain 0.
  const Case cases[] = {
      {"1.25", 10, 2, false, csSuccess, "1.25"},
      {"1.25", 10, 1, false, csInvalidValueScale, nullptr},
      {"1.25", 10, 1, true, csInvalidValueScale, "1.2"},
      {"-1.29", 10, 1, true, csInvalidValueScale, "-1.2"},
      {"0.00001", 10, 2, true, csInvalidValueScale, "0"},
      {"123.45", 4, 2, false, csValueOutOfRange, nullptr},
      {"123.45", 4, 2, true, csValueOutOfRange, "99.99"},
      {"-123.45", 4, 2, true, csValueOutOfRange, "-99.99"},
      {"100", 2, 0, true, csValueOutOfRange, "99"},  // trailing zeros are digits too
      {"12.345", 3, 3, true, csValueOutOfRange, "0.999"},
      {"5.123", 0, 2, true, csValueOutOfRange, "0"},  // Bcd_0
      {"123456.789", 0, 0, false, csSuccess, "123456.789"},  // no checks
      {"12345", 5, -1, false, csSuccess, "12345"},
  };
  for (const Case& c : cases) {
    const TBcd value = StrToBcd(c.Value);
    // The marker: rows without a stored text expect to find 777 again.
    TBcd dest = StrToBcd("777");
    EXPECT_EQ(TDC::InternalBCDToFMTBCD(value, &dest, c.Precision, c.Scale, c.Ignore), c.Status) << c.Value;
    EXPECT_EQ(BcdToStr(dest), c.Stored ? c.Stored : "777") << c.Value << " " << c.Precision << "," << c.Scale;
  }
  TBcd dest{};
  TDC::InternalBCDToFMTBCD(StrToBcd("5.123"), &dest, 0, 2, true);
  // Compared byte by byte, because the text "0" does not show whether precision and scale match
  // those of Bcd_0.
  EXPECT_EQ(std::memcmp(&dest, &Bcd_0, sizeof(TBcd)), 0);
}

TEST(TDataConvertersNumbers, FMTBCDToBCDAsInt64) {
  struct Case {
    const char* Value;
    Integer Scale;
    bool Ignore;
    TConvertStatus Status;
    Int64 Stored;  // 99: untouched
  };
  // Two limits apply. A digit beyond the fourth decimal gives csFractionTruncated, since the Int64
  // cannot hold it; a digit within four decimals but beyond Scale gives csInvalidValueScale. So
  // 1.23456 is cut to 12345 units, and 1.25 at scale 1 to 12000.
  const Case cases[] = {
      {"1.25", 4, false, csSuccess, 12500},
      {"-0.5", 4, false, csSuccess, -5000},
      {"1.23456", 4, false, csFractionTruncated, 99},
      {"1.23456", 4, true, csFractionTruncated, 12345},
      {"1.25", 1, false, csInvalidValueScale, 99},
      {"1.25", 1, true, csInvalidValueScale, 12000},
      {"-922337203685477.5808", 4, false, csSuccess, kInt64Min},
      // Beyond 64 bits the bound is written whatever IgnoreConvertErrors says.
      {"100000000000000000000", 4, false, csValueOutOfRange, kInt64Max},
      {"-100000000000000000000", 4, false, csValueOutOfRange, kInt64Min},
      // Cut to four decimals first, then beyond 64 bits: the range status is the one returned.
      {"100000000000000000000.12345", 4, true, csValueOutOfRange, kInt64Max},
  };
  for (const Case& c : cases) {
    Int64 dest = 99;
    EXPECT_EQ(TDC::InternalFMTBCDToBCDAsInt64(StrToBcd(c.Value), &dest, 10, c.Scale, c.Ignore), c.Status) << c.Value;
    EXPECT_EQ(dest, c.Stored) << c.Value;
  }
}

// ---- Number texts ----

TEST(TDataConvertersTexts, FloatTextsAndTheirFit) {
  struct Case {
    double Value;
    Integer Length;
    const char* Text;
    TConvertStatus Status;
  };
  // The text comes back whole in these rows, and Length decides just the status. 1234.5678 needs 9
  // characters. With 4 the whole part still fits, so a fraction is lost; with 3 it does not, which
  // is an overflow. The sign counts, so -123.456 needs 4. 1E20 has no decimals to give up and
  // overflows as soon as it is too long.
  const Case cases[] = {
      {1234.5678, 9, "1234.5678", csSuccess}, {1234.5678, 6, "1234.5678", csFractionTruncated},
      {1234.5678, 4, "1234.5678", csFractionTruncated}, {1234.5678, 3, "1234.5678", csValueOverflow},
      {-123.456, 4, "-123.456", csFractionTruncated}, {1e20, 5, "1E20", csSuccess},
      {1e20, 3, "1E20", csValueOverflow},         {5, 0, "5", csValueOverflow},
  };
  for (const Case& c : cases) {
    String text;
    EXPECT_EQ(TDC::InternalFloatToStr(&c.Value, text, c.Length), c.Status) << c.Text << " " << c.Length;
    EXPECT_EQ(text, c.Text);
  }
  String text;
  // The float is widened to a double before it is written, so its rounding error becomes visible.
  const float tenth = 0.1f;
  EXPECT_EQ(TDC::InternalSingleToStr(&tenth, text, 20), csSuccess);
  EXPECT_EQ(text, "0.100000001490116");
  Byte slot[16];
  WriteExtended(slot, 2.5L);
  EXPECT_EQ(TDC::InternalExtendedToStr(slot, text, 2), csFractionTruncated);
  EXPECT_EQ(text, "2.5");
}

TEST(TDataConvertersTexts, BCDAndFMTBCDTexts) {
  struct Case {
    Int64 Units;
    const char* Text;
  };
  // -5 units have a whole part of 0, which carries no sign, so the minus must be written
  // separately. The smallest Int64 is included because its positive counterpart does not fit an
  // Int64. Zeros at the end of the decimals are dropped.
  const Case cases[] = {{0, "0"},         {30000, "3"},           {-10000, "-1"},
                        {12500, "1.25"},  {-5, "-0.0005"},        {123456789, "12345.6789"},
                        {kInt64Min, "-922337203685477.5808"}, {kInt64Max, "922337203685477.5807"}};
  for (const Case& c : cases) {
    String text;
    EXPECT_EQ(TDC::InternalBCDToStr(&c.Units, text, 30), csSuccess);
    EXPECT_EQ(text, c.Text);
  }
  String text;
  const Int64 units = 12500;
  EXPECT_EQ(TDC::InternalBCDToStr(&units, text, 3), csFractionTruncated);
  EXPECT_EQ(TDC::InternalBCDToStr(&units, text, 0), csValueOverflow);

  // FormatSettings is shared by the whole program. It is put back below so that other tests do not
  // write numbers with a comma.
  const TFormatSettings saved = FormatSettings;
  FormatSettings.DecimalSeparator = u',';
  // The whole part ends at the separator in force, so "1" fits a room of 2 although there is no
  // dot in the text.
  EXPECT_EQ(TDC::InternalBCDToStr(&units, text, 2), csFractionTruncated);
  EXPECT_EQ(text, "1,25");
  // Parsed with the invariant settings, because the shared separator is a comma at this point.
  const TBcd bcd = StrToBcd("-12.5", TFormatSettings::Invariant());
  EXPECT_EQ(TDC::InternalFMTBCDToStr(&bcd, text, 3), csFractionTruncated);
  FormatSettings = saved;
  EXPECT_EQ(text, "-12,5");
  // "-12" needs three characters, so a room of two is an overflow and not just a lost fraction.
  EXPECT_EQ(TDC::InternalFMTBCDToStr(&bcd, text, 2), csValueOverflow);
}

TEST(TDataConvertersTexts, BoolText) {
  // Stored Booleans are 16-bit words, and a value other than 0 reads as true: both 1 and 0xFFFF
  // do.
  const Word values[] = {0, 1, 0xFFFF};
  EXPECT_EQ(TDC::InternalBoolToStr(&values[0]), "False");
  EXPECT_EQ(TDC::InternalBoolToStr(&values[1]), "True");
  EXPECT_EQ(TDC::InternalBoolToStr(&values[2]), "True");
}

}  // namespace
