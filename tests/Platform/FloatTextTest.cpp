/*
 * Checks the conversion between numbers and text in both directions, for floating point values and
 * for Currency. Most tests walk a table of inputs and exact expected texts, so a changed digit,
 * sign or separator shows up as one named row. Formatting is covered for the general, exponent,
 * fixed, number and currency layouts, and parsing for accepted notations, range limits and
 * rounding. GermanLike supplies settings with other separators and currency layouts, to show that
 * the settings passed in are followed. The tests share no changing state and can run in any order.
 */
#include "PlFloatText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "PlExceptions.h"

namespace {

// Settings that differ from the invariant ones in every field the number texts read.
TFormatSettings GermanLike() {
  // Starts from the invariant settings and swaps the two separators, so code that ignored the
  // settings would give a visibly different text. Currency format 3 puts the symbol behind the
  // amount after a space, and negative format 8 does the same with a leading minus.
  TFormatSettings fs = TFormatSettings::Invariant();
  fs.DecimalSeparator = u',';
  fs.ThousandSeparator = u'.';
  fs.CurrencyString = u"EUR";
  fs.CurrencyFormat = 3;
  fs.NegCurrFormat = 8;
  return fs;
}

}  // namespace

TEST(FloatTextTest, FloatToStrGoldenTable) {
  // Values are rounded to 15 significant digits before the notation is chosen. 123456789012345 has
  // 15 integer digits and is written out, while 1E15 needs 16 and takes an exponent; 0.0001 is the
  // smallest power of ten still written as a plain decimal. Negative zero loses its sign. The
  // largest Extended row expects a long double with the 80-bit range.
  const struct {
    Extended Value;
    const char16_t* Text;
  } cases[] = {
      {0, u"0"},
      {-0.0L, u"0"},
      {1, u"1"},
      {-1.5, u"-1.5"},
      {0.1, u"0.1"},
      {1.0 / 3, u"0.333333333333333"},
      {2.0 / 3, u"0.666666666666667"},
      {123.456, u"123.456"},
      {1e20, u"1E20"},
      {1e15, u"1E15"},
      {123456789012345.0, u"123456789012345"},
      {999999999999999.0, u"999999999999999"},
      {9999999999999999.0, u"1E16"},    // rounds to 15 digits first
      {1234567890123456.0, u"1.23456789012346E15"},
      {0.0001, u"0.0001"},
      {0.00001, u"1E-5"},
      {0.000123, u"0.000123"},
      {0.0000123, u"1.23E-5"},
      {-2.5e-10, u"-2.5E-10"},
      {1.5e300, u"1.5E300"},
      {0.99999999999999999L, u"1"},
      {std::numeric_limits<double>::max(), u"1.79769313486232E308"},
      {std::numeric_limits<double>::denorm_min(), u"4.94065645841247E-324"},
      {std::numeric_limits<Extended>::max(), u"1.18973149535723E4932"},
      {std::numeric_limits<double>::quiet_NaN(), u"NAN"},
      {std::numeric_limits<double>::infinity(), u"INF"},
      {-std::numeric_limits<double>::infinity(), u"-INF"},
  };
  for (const auto& c : cases) {
    // Names the failing row by its expected text, since the loop reports the same line for each of
    // them.
    SCOPED_TRACE(String(c.Text).ToUtf8());
    EXPECT_EQ(FloatToStr(c.Value), c.Text);
  }
}

TEST(FloatTextTest, NarrowFloatsShowTheirBinaryValue) {
  // The float nearest to 0.1 is widened without change, and 15 digits are enough to show its
  // error. The double nearest to 1.1 and the Extended nearest to 0.1 are close enough to round
  // back to the short text.
  EXPECT_EQ(FloatToStr(0.1f), u"0.100000001490116");
  EXPECT_EQ(FloatToStr(3.4e38f), u"3.39999995214436E38");
  EXPECT_EQ(FloatToStr(1.1), u"1.1");
  EXPECT_EQ(FloatToStr(0.1L), u"0.1");
}

TEST(FloatTextTest, FloatToStrUsesTheDecimalSeparator) {
  EXPECT_EQ(FloatToStr(-1.25, GermanLike()), u"-1,25");
  EXPECT_EQ(FloatToStr(1.5e-7, GermanLike()), u"1,5E-7");
  EXPECT_EQ(FloatToStr(1234567.0, GermanLike()), u"1234567");  // general format never groups
}

TEST(FloatTextTest, FloatToStrFGoldenTable) {
  // In the fixed rows a value is rounded once, at the last decimal asked for. The double written
  // as 2.675 lies slightly below it and gives 2.67; rounding to 15 digits first would make it
  // 2.675 and then 2.68. 0.125 is exact in binary, so it is a true tie and goes to 0.13.
  const struct {
    Extended Value;
    TFloatFormat Format;
    // Significant digits. In the fixed layout it also limits the integer part: 12345.678 has five
    // integer digits, more than a precision of 4, and falls back to 1.235E4.
    Integer Precision;
    // The meaning depends on the format: decimals for fixed, number and currency, but the minimum
    // number of exponent digits for general and exponent, where a request for 9 yields 4.
    Integer Digits;
    const char16_t* Text;
  } cases[] = {
      // general: precision significant digits, digits = minimum exponent digits
      {1234.5678, ffGeneral, 6, 0, u"1234.57"},
      {1234.5678, ffGeneral, 3, 0, u"1.23E3"},
      {1234.5678, ffGeneral, 3, 2, u"1.23E03"},
      {1234.5678, ffGeneral, 1, 0, u"1.2E3"},        // precision is at least 2
      {0.1, ffGeneral, 30, 0, u"0.100000000000000006"},  // and at most 18
      {1e-7, ffGeneral, 15, 4, u"1E-0007"},
      // exponent: exactly precision digits, signed exponent
      {1234.5, ffExponent, 4, 2, u"1.235E+03"},
      {1234.5, ffExponent, 6, 0, u"1.23450E+3"},
      {-0.00012, ffExponent, 3, 3, u"-1.20E-004"},
      {0, ffExponent, 4, 2, u"0.000E+00"},
      {9.9999, ffExponent, 3, 1, u"1.00E+1"},
      {1, ffExponent, 5, 9, u"1.0000E+0000"},
      // fixed: digits decimals, ties away from zero on the decimal digits
      {0.125, ffFixed, 15, 2, u"0.13"},
      {-0.125, ffFixed, 15, 2, u"-0.13"},
      {2.675, ffFixed, 15, 2, u"2.67"},     // the double is just below 2.675
      {1.005, ffFixed, 15, 2, u"1.00"},
      {0.5, ffFixed, 15, 0, u"1"},
      {0.49, ffFixed, 15, 0, u"0"},
      {-0.001, ffFixed, 15, 2, u"0.00"},    // rounds to zero: no sign
      {0.05, ffFixed, 15, 1, u"0.1"},
      {0.006, ffFixed, 15, 1, u"0.0"},
      {99.996, ffFixed, 15, 2, u"100.00"},
      {3, ffFixed, 15, 4, u"3.0000"},
      {1e-20, ffFixed, 15, 25, u"0.000000000000000000"},  // digits at most 18
      {12345.678, ffFixed, 4, 2, u"1.235E4"},   // more integer digits than precision
      {123456789.0, ffFixed, 15, 0, u"123456789"},
      // number: thousand separators in the integer part
      {1234567.891, ffNumber, 15, 2, u"1,234,567.89"},
      {-1234.5, ffNumber, 15, 0, u"-1,235"},
      {123, ffNumber, 15, 2, u"123.00"},
      {999.999, ffNumber, 15, 2, u"1,000.00"},
      {0.5, ffNumber, 15, 3, u"0.500"},
      {123456, ffNumber, 15, 1, u"123,456.0"},
      // currency with the invariant settings: "\u00A4" in front, negatives in parentheses
      {1234.5, ffCurrency, 15, 2, u"\u00A41,234.50"},
      {-1234.5, ffCurrency, 15, 2, u"(\u00A41,234.50)"},
      {-0.001, ffCurrency, 15, 2, u"\u00A40.00"},
      // special values in any format
      {std::numeric_limits<double>::quiet_NaN(), ffFixed, 15, 2, u"NAN"},
      {-std::numeric_limits<double>::infinity(), ffCurrency, 15, 2, u"-INF"},
      {std::numeric_limits<double>::infinity(), ffExponent, 15, 2, u"INF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(String(c.Text).ToUtf8());
    EXPECT_EQ(FloatToStrF(c.Value, c.Format, c.Precision, c.Digits), c.Text);
  }
}

TEST(FloatTextTest, NumberAndCurrencyFollowTheSettings) {
  const TFormatSettings de = GermanLike();
  EXPECT_EQ(FloatToStrF(1234567.891, ffNumber, 15, 2, de), u"1.234.567,89");
  EXPECT_EQ(FloatToStrF(1234.5, ffCurrency, 15, 2, de), u"1.234,50 EUR");
  EXPECT_EQ(FloatToStrF(-1234.5, ffCurrency, 15, 2, de), u"-1.234,50 EUR");
  TFormatSettings none = TFormatSettings::Invariant();
  // A separator of 0 means no grouping; the number layout must then leave out the character
  // instead of inserting a zero into the text.
  none.ThousandSeparator = 0;
  EXPECT_EQ(FloatToStrF(1234567.0, ffNumber, 15, 1, none), u"1234567.0");
}

TEST(FloatTextTest, EveryCurrencyLayout) {
  TFormatSettings fs = TFormatSettings::Invariant();
  fs.CurrencyString = u"$";
  // The position in the array is the value of CurrencyFormat, so the entries must stay in this
  // order and match the bound of the loop.
  const char16_t* positive[] = {u"$1.50", u"1.50$", u"$ 1.50", u"1.50 $"};
  for (Byte f = 0; f < 4; ++f) {
    fs.CurrencyFormat = f;
    // Byte is a character type to the stream, so the cast makes the failing format print as a
    // number.
    EXPECT_EQ(FloatToStrF(1.5, ffCurrency, 15, 2, fs), positive[f]) << int(f);
  }
  // Indexed by NegCurrFormat in the same way, with 16 layouts that differ in the place of the
  // sign, the symbol and the space, or use parentheses.
  const char16_t* negative[] = {u"($1.50)", u"-$1.50",  u"$-1.50",  u"$1.50-",  u"(1.50$)", u"-1.50$",
                                u"1.50-$",  u"1.50$-",  u"-1.50 $", u"-$ 1.50", u"1.50 $-", u"$ 1.50-",
                                u"$ -1.50", u"1.50- $", u"($ 1.50)", u"(1.50 $)"};
  for (Byte f = 0; f < 16; ++f) {
    fs.NegCurrFormat = f;
    EXPECT_EQ(FloatToStrF(-1.5, ffCurrency, 15, 2, fs), negative[f]) << int(f);
  }
}

TEST(FloatTextTest, CurrencyTextIsExact) {
  // Currency is a whole number of ten-thousandths, so decimal ties are real ties: raw 12350 is
  // exactly 1.235 and gives 1.24, unlike the double 2.675 above. The largest value has 19 digits
  // and must appear in full, which shows that the 15-digit limit of floating point texts does not
  // apply.
  const struct {
    Currency Value;
    TFloatFormat Format;
    Integer Digits;
    const char16_t* Text;
  } cases[] = {
      {Currency::FromRaw(15000), ffGeneral, 0, u"1.5"},
      {Currency(100), ffGeneral, 0, u"100"},
      {Currency::FromRaw(1), ffGeneral, 0, u"0.0001"},
      {MaxCurrency, ffGeneral, 0, u"922337203685477.5807"},
      {MinCurrency, ffGeneral, 0, u"-922337203685477.5808"},
      {Currency(0), ffGeneral, 0, u"0"},
      {Currency::FromRaw(12345), ffFixed, 2, u"1.23"},
      {Currency::FromRaw(12350), ffFixed, 2, u"1.24"},    // ties away from zero
      {Currency::FromRaw(-12350), ffFixed, 2, u"-1.24"},
      {Currency::FromRaw(12345), ffFixed, 6, u"1.234500"},
      {MaxCurrency, ffNumber, 4, u"922,337,203,685,477.5807"},
      {MaxCurrency, ffFixed, 0, u"922337203685478"},
      {Currency::FromRaw(-25000), ffCurrency, 2, u"(\u00A42.50)"},
      {Currency::FromRaw(15000), ffExponent, 0, u"1.500000000000000000E+0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(String(c.Text).ToUtf8());
    EXPECT_EQ(CurrToStrF(c.Value, c.Format, c.Digits), c.Text);
  }
  EXPECT_EQ(CurrToStr(Currency::FromRaw(-5)), u"-0.0005");
  EXPECT_EQ(CurrToStr(Currency::FromRaw(12345000), GermanLike()), u"1234,5");
}

TEST(FloatTextTest, ParsingGoldenTable) {
  // Spaces around the number are accepted, a tab is not. A digit is needed on one side of the
  // point at least, and an exponent mark needs digits after it. A result too small to hold becomes
  // zero and counts as valid, while one that is too large is refused. The texts NAN and INF, which
  // formatting produces, are not read back.
  const struct {
    const char16_t* Text;
    bool Valid;
    Extended Value;
  } cases[] = {
      {u"0", true, 0},
      {u"1.5", true, 1.5L},
      {u"-1.5", true, -1.5L},
      {u"+2", true, 2},
      {u".5", true, 0.5L},
      {u"5.", true, 5},
      {u"  1.25  ", true, 1.25L},
      {u"1e3", true, 1000},
      {u"1E+3", true, 1000},
      {u"2.5e-3", true, 0.0025L},
      {u"007", true, 7},
      {u"1e-5000", true, 0},     // too small: zero
      {u"1e5000", false, 0},     // beyond the Extended range
      {u"", false, 0},
      {u"   ", false, 0},
      {u".", false, 0},
      {u"-", false, 0},
      {u"1e", false, 0},
      {u"1e+", false, 0},
      {u"e3", false, 0},
      {u"1,5", false, 0},        // not the decimal separator
      {u"1,000.5", false, 0},    // no thousand separators
      {u"1.2.3", false, 0},
      {u"1 2", false, 0},
      {u"\t1", false, 0},
      {u"0x10", false, 0},
      {u"$10", false, 0},
      {u"NAN", false, 0},
      {u"INF", false, 0},
      {u"-inf", false, 0},
      {u"1.5f", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(String(c.Text).ToUtf8());
    // 42 stands for "untouched": after a failed parse the variable must still hold it, so callers
    // can preset a fallback value.
    Extended v = 42;
    EXPECT_EQ(TryStrToFloat(c.Text, v), c.Valid);
    EXPECT_EQ(v, c.Valid ? c.Value : 42);
  }
}

TEST(FloatTextTest, ParsingRoundsCorrectlyForEachType) {
  double d = 0;
  ASSERT_TRUE(TryStrToFloat(u"0.1", d));
  EXPECT_EQ(d, 0.1);
  // This lies just below the smallest normal double, where fewer mantissa bits are available and a
  // second rounding would be easy to notice.
  ASSERT_TRUE(TryStrToFloat(u"2.2250738585072011e-308", d));
  EXPECT_EQ(d, 2.2250738585072011e-308);
  // The type of the variable sets the range: the same text is refused for a Double here and
  // accepted for an Extended below. 1e39 is likewise beyond a float, which ends near 3.4e38.
  EXPECT_FALSE(TryStrToFloat(u"1e309", d));  // beyond the Double range
  float f = 0;
  ASSERT_TRUE(TryStrToFloat(u"0.1", f));
  EXPECT_EQ(f, 0.1f);
  EXPECT_FALSE(TryStrToFloat(u"1e39", f));
  Extended e = 0;
  ASSERT_TRUE(TryStrToFloat(u"0.1", e));
  EXPECT_EQ(e, 0.1L);
  ASSERT_TRUE(TryStrToFloat(u"1e309", e));
  EXPECT_EQ(e, 1e309L);
}

TEST(FloatTextTest, ParsingFollowsTheDecimalSeparator) {
  const TFormatSettings de = GermanLike();
  EXPECT_EQ(StrToFloat(u"-1,25", de), -1.25L);
  // The point is the thousand separator in these settings, and it is refused in input even so.
  EXPECT_THROW(StrToFloat(u"1.25", de), EConvertError);
  try {
    StrToFloat(u"abc");
    // Reached only if no exception was raised; without it a silent success would pass the test.
    ADD_FAILURE();
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "'abc' is not a valid floating point value");
  }
}

TEST(FloatTextTest, TextRoundTrips) {
  for (Extended v : {0.1L, -123.456L, 1e20L, 1.5e-7L, 0.0001L, 4.94065645841247E-324L}) {
    SCOPED_TRACE(String(FloatToStr(v)).ToUtf8());
    // The text keeps 15 digits, fewer than an Extended holds, so the number read back may differ
    // from the original. What has to be stable is the text, and that is what is compared.
    const Extended back = StrToFloat(FloatToStr(v));
    EXPECT_EQ(FloatToStr(back), FloatToStr(v));
  }
}

TEST(FloatTextTest, CurrencyParsingGoldenTable) {
  // Parsing rounds to the nearest ten-thousandth with ties to even, whereas formatting rounds ties
  // away from zero. 0.00005 is half a unit and becomes 0, 0.00015 is 1.5 units and becomes 2. The
  // range is checked after rounding: 922337203685477.58074 rounds down to the maximum, while
  // ...58075 is a tie whose even neighbour is one unit too large, so it is refused.
  const struct {
    const char16_t* Text;
    bool Valid;
    Int64 Raw;
  } cases[] = {
      {u"1.5", true, 15000},
      {u"-0.0001", true, -1},
      {u"0.00005", true, 0},          // ties to even
      {u"0.00015", true, 2},
      {u"0.000051", true, 1},
      {u"-0.00015", true, -2},
      {u"1.23456", true, 12346},
      {u"1e3", true, 10000000},
      {u"12345e-8", true, 1},
      {u"1e-400", true, 0},
      {u"0e999999999", true, 0},
      {u"922337203685477.5807", true, std::numeric_limits<Int64>::max()},
      {u"-922337203685477.5808", true, std::numeric_limits<Int64>::min()},
      {u"922337203685477.5808", false, 0},
      {u"922337203685477.58074", true, std::numeric_limits<Int64>::max()},
      {u"922337203685477.58075", false, 0},
      {u"1e15", false, 0},
      {u"1e999999999999999999", false, 0},
      {u"abc", false, 0},
      {u"", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(String(c.Text).ToUtf8());
    // A raw 42 marks the variable as untouched, as in the floating point table.
    Currency v = Currency::FromRaw(42);
    EXPECT_EQ(TryStrToCurr(c.Text, v), c.Valid);
    EXPECT_EQ(v.Raw(), c.Valid ? c.Raw : 42);
  }
  EXPECT_EQ(StrToCurr(u"2,5", GermanLike()).Raw(), 25000);
  // The same kind of overflow that makes TryStrToCurr return false is raised as an exception here.
  EXPECT_THROW(StrToCurr(u"1e20"), EConvertError);
}
