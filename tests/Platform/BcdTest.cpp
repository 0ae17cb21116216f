// The packed decimal TBcd: layout, text, arithmetic, comparison and conversions.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "PlBcd.h"

namespace {

// Gives a String, which compares directly with the u"" literals. Where the expected text is a
// std::string or char array, the tests add ToUtf8().
String Str(const TBcd& b) { return BcdToStr(b); }
// Throws on text that does not parse, so the tests for bad input call TryStrToBcd or StrToBcd
// themselves.
TBcd B(const char* text) { return StrToBcd(String(text)); }
std::string Repeat(char c, int n) { return std::string(n, c); }

// Digits are packed two to a byte, high nibble first, and Precision counts them. "12.50" keeps its
// trailing zero and gives 0x12 0x50. SignSpecialPlaces holds the number of decimals, with 0x80
// added for a negative value, so "-0.05" gives 0x82. Leading integer zeros are not stored: "007"
// is the single digit 7 in a high nibble, 0x70.
TEST(Bcd, RecordLayout) {
  const TBcd a = B("12.50");
  EXPECT_EQ(a.Precision, 4);
  EXPECT_EQ(a.SignSpecialPlaces, 2);
  EXPECT_EQ(a.Fraction[0], 0x12);
  EXPECT_EQ(a.Fraction[1], 0x50);
  EXPECT_EQ(a.Fraction[2], 0);

  const TBcd b = B("-0.05");
  EXPECT_EQ(b.Precision, 2);
  EXPECT_EQ(b.SignSpecialPlaces, 0x82);
  EXPECT_EQ(b.Fraction[0], 0x05);

  const TBcd c = B("007");
  EXPECT_EQ(c.Precision, 1);
  EXPECT_EQ(c.SignSpecialPlaces, 0);
  EXPECT_EQ(c.Fraction[0], 0x70);

  // Places beyond the precision read as leading zeros.
  TBcd d{};
  // The one stored digit is the last of four decimals, so the three places before it have to be
  // supplied when the text is made.
  d.Precision = 1;
  d.SignSpecialPlaces = 4;
  d.Fraction[0] = 0x50;
  EXPECT_EQ(Str(d), u"0.0005");
  EXPECT_EQ(Str(NullBcd), u"0");
}

TEST(Bcd, TextRoundTripsUpTo64Digits) {
  const std::string digits64 = "1234567890123456789012345678901234567890123456789012345678901234";
  // The cases sit on the limits of the type: 64 digits in total, of which at most 63 are decimals.
  const std::string cases[] = {
      "0", "1", "-1", "12.5", "0.05", "-0.0001", "1000000", "3.14159",
      digits64,                                  // 64 integer digits
      "-" + Repeat('9', 64),                     // the largest magnitude
      "1." + digits64.substr(0, 63),             // 64 digits, 63 of them decimals
      "0." + digits64.substr(0, 63),             // 63 decimals
      "-0." + Repeat('0', 62) + "1",             // the smallest magnitude
  };
  for (const std::string& text : cases) {
    TBcd b;
    // Stops the test on a failure, since the next line would otherwise print a value that was not
    // parsed.
    ASSERT_TRUE(TryStrToBcd(String(text), b)) << text;
    EXPECT_EQ(Str(b).ToUtf8(), text);
  }
}

TEST(Bcd, TextParsing) {
  struct Case {
    const char* text;
    const char* value;
    // The scale counts the decimals kept in the record, including zeros that the text omits:
    // "1.50" prints as 1.5 with scale 2. An exponent moves the point, so "1E-3" has scale 3.
    // "1e-70" lies beyond the 63 decimals and becomes 0 with scale 63, while a zero with a huge
    // exponent is still 0 and not an overflow.
    Integer scale;
  } cases[] = {
      {" +1.5e2 ", "150", 0},  {"1E-3", "0.001", 3}, {"1.50", "1.5", 2},  {"-0", "0", 0},
      {".5", "0.5", 1},        {"5.", "5", 0},       {"0.000", "0", 3},   {"-000123.4500", "-123.45", 4},
      {"12e+0", "12", 0},      {"1e-70", "0", 63},   {"0e99999999", "0", 0},
  };
  for (const Case& c : cases) {
    const TBcd b = B(c.text);
    EXPECT_EQ(Str(b).ToUtf8(), c.value) << c.text;
    EXPECT_EQ(BcdScale(b), c.scale) << c.text;
  }
  // Looks at the sign bit itself: zero must not carry it, whatever the text shows.
  EXPECT_EQ(B("-0").SignSpecialPlaces & 0x80, 0);

  for (const char* bad : {"", "   ", "abc", "1.2.3", "1e", "1e+", "--1", "1 2", ".", "+", "1,5", "0x10", "1e5x"}) {
    // The preset 7 shows that a refused text leaves the output untouched.
    TBcd b = B("7");
    EXPECT_FALSE(TryStrToBcd(String(bad), b)) << bad;
    EXPECT_EQ(Str(b), u"7") << bad;
  }
  try {
    StrToBcd(u"abc");
    // Reached only if nothing was thrown; without it a missing exception would pass unnoticed.
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.GetMessage(), u"'abc' is not a valid BCD value");
  }
}

TEST(Bcd, DecimalSeparatorOfTheSettings) {
  TFormatSettings fs = TFormatSettings::Invariant();
  fs.DecimalSeparator = u',';
  TBcd b;
  ASSERT_TRUE(TryStrToBcd(u"-1,25", b, fs));
  EXPECT_EQ(BcdToStr(b, fs), u"-1,25");
  EXPECT_EQ(BcdToStr(b), u"-1.25");
  // The separator of the settings replaces the point, it is not accepted in addition to it.
  EXPECT_FALSE(TryStrToBcd(u"1.25", b, fs));
}

TEST(Bcd, DigitsBeyond64AreRoundedHalfAwayFromZero) {
  // One integer digit and 64 decimals make 65 digits, so the last decimal is rounded off: ...15
  // becomes ...2.
  EXPECT_EQ(Str(B(("1." + Repeat('0', 62) + "15").c_str())).ToUtf8(), "1." + Repeat('0', 62) + "2");
  // This case tells the rule apart from rounding half to even, which would leave the 2 of ...25 as
  // it is; away from zero gives 3.
  EXPECT_EQ(Str(B(("-1." + Repeat('0', 62) + "25").c_str())).ToUtf8(), "-1." + Repeat('0', 62) + "3");
  EXPECT_EQ(Str(B(("1." + Repeat('0', 62) + "14").c_str())).ToUtf8(), "1." + Repeat('0', 62) + "1");
  // 64 decimal nines carry into the integer part.
  EXPECT_EQ(Str(B(("0." + Repeat('9', 64)).c_str())), u"1");
  // Digits far beyond the kept ones do not change the result.
  EXPECT_EQ(Str(B(("2." + Repeat('0', 200) + "9").c_str())), u"2");

  // An integer part of 65 digits does not fit.
  const String tooLong(("1" + Repeat('0', 64)).c_str());
  TBcd b;
  EXPECT_FALSE(TryStrToBcd(tooLong, b));
  EXPECT_THROW(StrToBcd(tooLong), EBcdOverflowException);
  EXPECT_THROW(StrToBcd(u"1e64"), EBcdOverflowException);
  // 1e63 is a 1 with 63 zeros, exactly 64 digits, and so the largest power of ten that fits.
  EXPECT_EQ(Str(B("1e63")).size(), 64u);
  try {
    // Needs no FAIL(), as the EXPECT_THROW on the same text already requires the exception.
    // Catching by EBcdException also shows that the overflow class derives from it.
    StrToBcd(tooLong);
  } catch (const EBcdException& e) {
    EXPECT_EQ(e.GetMessage(), u"BCD overflow");
  }
}

TEST(Bcd, InvalidRecordsAreRefused) {
  TBcd wide{};
  wide.Precision = 65;
  EXPECT_THROW(BcdToStr(wide), EBcdException);
  TBcd badNibble = B("12");
  // The low nibble A is no decimal digit. Both the conversion to text and the comparison have to
  // notice it.
  badNibble.Fraction[0] = 0x1A;
  EXPECT_THROW(BcdToStr(badNibble), EBcdException);
  try {
    BcdCompare(badNibble, NullBcd);
    FAIL();
  } catch (const EBcdException& e) {
    EXPECT_EQ(e.GetMessage(), u"Invalid BCD value");
  }
}

TEST(Bcd, CompareAcrossScalesAndSigns) {
  struct Case {
    const char* a;
    const char* b;
    Integer expected;
  } cases[] = {
      {"1.5", "1.50", 0},        {"-1", "1", -1},          {"0", "-0.000", 0},     {"0.001", "0.0009", 1},
      {"-0.001", "-0.0009", -1}, {"100", "99.999", 1},     {"1e10", "9999999999.9", 1},
      {"-5", "0", -1},           {"0.1", "0.10000000000000000000000000000000000000000000000000000000000001", -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BcdCompare(B(c.a), B(c.b)), c.expected) << c.a << " vs " << c.b;
    // Swapping the operands must negate the result, which also pins the results to exactly -1, 0
    // and 1.
    EXPECT_EQ(BcdCompare(B(c.b), B(c.a)), -c.expected) << c.b << " vs " << c.a;
  }
  EXPECT_EQ(BcdCompare(NullBcd, B("0.00")), 0);
}

TEST(Bcd, Arithmetic) {
  enum Op { Add, Sub, Mul, Div };
  struct Case {
    Op op;
    const char* a;
    const char* b;
    std::string result;
    // A sum or difference takes the larger scale of its operands, so 1.50 + 2.5 prints 4 but has
    // scale 2. A product adds the scales: 1 + 2 gives 3 for 1.5 * 2.25. A quotient keeps just the
    // decimals it needs, and an endless one fills the 64 digits: -200 / 3 has two integer digits,
    // which leaves 62 decimals, the last rounded to 7.
    Integer scale;
  } cases[] = {
      {Add, "1.50", "2.5", "4", 2},         {Add, "-1.25", "0.25", "-1", 2},   {Add, "999", "1", "1000", 0},
      {Sub, "1.5", "1.50", "0", 2},         {Sub, "0.1", "0.35", "-0.25", 2},  {Sub, "-3", "-3.001", "0.001", 3},
      {Mul, "1.5", "2.25", "3.375", 3},     {Mul, "-0.5", "0.5", "-0.25", 2},  {Mul, "123", "0", "0", 0},
      {Div, "10", "4", "2.5", 1},           {Div, "1", "8", "0.125", 3},       {Div, "-7", "2", "-3.5", 1},
      {Div, "6", "0.02", "300", 0},         {Div, "0.001", "1000", "0.000001", 6},
      {Div, "1", "3", "0." + Repeat('3', 63), 63},
      {Div, "2", "3", "0." + Repeat('6', 62) + "7", 63},
      {Div, "-200", "3", "-66." + Repeat('6', 61) + "7", 62},
  };
  for (const Case& c : cases) {
    TBcd r;
    switch (c.op) {
      case Add: BcdAdd(B(c.a), B(c.b), r); break;
      case Sub: BcdSubtract(B(c.a), B(c.b), r); break;
      case Mul: BcdMultiply(B(c.a), B(c.b), r); break;
      case Div: BcdDivide(B(c.a), B(c.b), r); break;
    }
    EXPECT_EQ(Str(r).ToUtf8(), c.result) << c.a << " op" << c.op << " " << c.b;
    EXPECT_EQ(BcdScale(r), c.scale) << c.a << " op" << c.op << " " << c.b;
  }
}

TEST(Bcd, ArithmeticLimits) {
  const TBcd max = B(Repeat('9', 64).c_str());
  TBcd r;
  // The sum is 10 to the power 64, which has 65 digits. The next line does the same on the
  // negative side.
  EXPECT_THROW(BcdAdd(max, B("1"), r), EBcdOverflowException);
  EXPECT_THROW(BcdSubtract(B(("-" + Repeat('9', 64)).c_str()), B("1"), r), EBcdOverflowException);
  EXPECT_THROW(BcdMultiply(max, B("10"), r), EBcdOverflowException);
  // Dividing by 0.1 multiplies by ten, so a quotient can overflow too.
  EXPECT_THROW(BcdDivide(max, B("0.1"), r), EBcdOverflowException);
  // A zero divisor is refused even when it carries decimals.
  EXPECT_THROW(BcdDivide(B("1"), B("0.00"), r), EBcdException);
  BcdSubtract(max, B("0.4"), r);  // needs 65 digits: the decimal is rounded away
  // The exact difference ends in 8.6, which rounds back up to the final 9 of max.
  EXPECT_EQ(Str(r), Str(max));
  // A product with 64 decimals keeps 63 of them.
  const TBcd half = B(("0." + Repeat('0', 31) + "5").c_str());
  // The factor is 5e-32, so the exact product is 2.5e-63; the dropped 5 rounds the kept 2 up to 3.
  BcdMultiply(half, half, r);
  EXPECT_EQ(Str(r).ToUtf8(), "0." + Repeat('0', 62) + "3");
  // A quotient far below the smallest magnitude is 0.
  BcdDivide(B(("0." + Repeat('0', 62) + "1").c_str()), max, r);
  EXPECT_EQ(Str(r), u"0");
}

// BcdPrecision counts the integer digits only, unlike the Precision field, which counts all stored
// digits. So 123.45 gives 3, and 0.5 gives 0.
TEST(Bcd, PrecisionAndScale) {
  EXPECT_EQ(BcdPrecision(B("123.45")), 3);
  EXPECT_EQ(BcdScale(B("123.45")), 2);
  EXPECT_EQ(BcdPrecision(B("0.5")), 0);
  EXPECT_EQ(BcdPrecision(B("100")), 3);
  EXPECT_EQ(BcdScale(B("100")), 0);
  EXPECT_EQ(BcdPrecision(NullBcd), 0);
}

TEST(Bcd, NormalizeBcd) {
  TBcd out{};
  // Arguments are the wanted precision and scale. False reports a lost nonzero digit, yet the cut
  // value is still written: three digits with one decimal store 0 1 2, that is 0x01 0x20.
  EXPECT_FALSE(NormalizeBcd(B("1.25"), out, 3, 1));  // the 5 is dropped
  EXPECT_EQ(out.Precision, 3);
  EXPECT_EQ(out.SignSpecialPlaces, 1);
  EXPECT_EQ(out.Fraction[0], 0x01);
  EXPECT_EQ(out.Fraction[1], 0x20);  // odd precision: the last low nibble is cleared
  EXPECT_EQ(Str(out), u"1.2");

  // Only a zero is cut off here, so nothing is lost and the result is true.
  EXPECT_TRUE(NormalizeBcd(B("1.20"), out, 2, 1));
  EXPECT_EQ(Str(out), u"1.2");
  EXPECT_FALSE(NormalizeBcd(B("123"), out, 2, 0));  // the leading 1 is dropped

  EXPECT_TRUE(NormalizeBcd(B("-1.5"), out, 10, 4));
  EXPECT_EQ(Str(out), u"-1.5");
  EXPECT_EQ(out.Precision, 10);
  EXPECT_EQ(BcdScale(out), 4);
  // Ten digits fill bytes 0 to 4; the rest must be zero, though out held other values before.
  for (int i = 5; i < 32; ++i) EXPECT_EQ(out.Fraction[i], 0) << i;

  EXPECT_FALSE(NormalizeBcd(B("-12.34"), out, 4, 0));  // truncates toward zero
  EXPECT_EQ(Str(out), u"-12");

  // Unlike a lossy fit, an impossible format (above 64 digits, or above 63 decimals) leaves the
  // output's value alone.
  const TBcd before = out;
  EXPECT_FALSE(NormalizeBcd(B("1"), out, 65, 0));
  EXPECT_FALSE(NormalizeBcd(B("1"), out, 64, 64));
  EXPECT_EQ(BcdCompare(out, before), 0);
}

// Doubles are taken with 15 significant digits, which hides binary noise: 0.1 + 0.2 gives 0.3, and
// a third gives 15 threes. Values too small for 63 decimals become 0.
TEST(Bcd, DoubleConversions) {
  struct Case {
    Double value;
    const char* text;
  } cases[] = {
      {0.1, "0.1"},
      {1.0 / 3, "0.333333333333333"},
      {0.1 + 0.2, "0.3"},
      {-123.456, "-123.456"},
      {1e20, "100000000000000000000"},
      {1e-5, "0.00001"},
      {-0.0, "0"},
      {5e-324, "0"},
      {9.99999999999999e63, ("99999999999999900000000000000000000000000000000000000000000000" "00")},
  };
  for (const Case& c : cases) EXPECT_EQ(Str(DoubleToBcd(c.value)).ToUtf8(), c.text) << c.value;

  EXPECT_THROW(DoubleToBcd(1e64), EBcdOverflowException);
  EXPECT_THROW(DoubleToBcd(std::numeric_limits<Double>::max()), EBcdOverflowException);
  // NaN and infinity are conversion errors, not overflows.
  EXPECT_THROW(DoubleToBcd(std::numeric_limits<Double>::quiet_NaN()), EConvertError);
  EXPECT_THROW(DoubleToBcd(-std::numeric_limits<Double>::infinity()), EConvertError);

  // The result must be the nearest double, so exact comparison is right here. In the long case
  // below, 9007199254740993 lies halfway between two doubles, and only the tiny decimal tail
  // decides for the upper one.
  EXPECT_EQ(BcdToDouble(B("0.1")), 0.1);
  EXPECT_EQ(BcdToDouble(B("-123.456")), -123.456);
  EXPECT_EQ(BcdToDouble(B(Repeat('9', 64).c_str())), 1e64);
  EXPECT_EQ(BcdToDouble(B(("0." + Repeat('0', 62) + "1").c_str())), 1e-63);
  // Correctly rounded from all the digits, not from a truncated prefix.
  EXPECT_EQ(BcdToDouble(B("9007199254740993.0000000000000000000001")), 9007199254740994.0);
  EXPECT_EQ(BcdToDouble(NullBcd), 0.0);
}

TEST(Bcd, CurrencyConversions) {
  TBcd b{};
  ASSERT_TRUE(CurrToBCD(MaxCurrency, b));
  EXPECT_EQ(Str(b), u"922337203685477.5807");
  // Without explicit arguments the result has 32 digits, 4 of them decimals.
  EXPECT_EQ(b.Precision, 32);
  EXPECT_EQ(BcdScale(b), 4);
  // 15 integer digits and 4 decimals fill a precision of 19 exactly.
  ASSERT_TRUE(CurrToBCD(MinCurrency, b, 19, 4));
  EXPECT_EQ(Str(b), u"-922337203685477.5808");
  ASSERT_TRUE(CurrToBCD(Currency::FromRaw(12300), b, 10, 2));
  EXPECT_EQ(Str(b), u"1.23");
  EXPECT_EQ(b.Precision, 10);
  EXPECT_EQ(BcdScale(b), 2);

  const TBcd kept = b;
  // The raw value counts ten-thousandths, so this is 1.2345 and two decimals cannot hold it. Each
  // refused call in this group must leave b as it was.
  EXPECT_FALSE(CurrToBCD(Currency::FromRaw(12345), b, 10, 2));  // decimals would be lost
  EXPECT_FALSE(CurrToBCD(Currency(12345), b, 4, 0));            // five integer digits
  EXPECT_FALSE(CurrToBCD(Currency(1), b, 65, 4));
  EXPECT_FALSE(CurrToBCD(Currency(1), b, 4, 5));
  EXPECT_EQ(BcdCompare(b, kept), 0);

  struct Case {
    const char* text;
    bool ok;
    // Decimals after the fourth are rounded half away from zero: 1.23445 gives 12345, where
    // rounding half to even would give 12344.
    Int64 raw;
  } cases[] = {
      {"922337203685477.5807", true, std::numeric_limits<Int64>::max()},
      {"-922337203685477.5808", true, std::numeric_limits<Int64>::min()},
      {"922337203685477.5808", false, 0},
      {"1e30", false, 0},
      {"1.23456", true, 12346},
      {"1.23445", true, 12345},
      {"-1.23445", true, -12345},
      {"0.00005", true, 1},
      {"0.00004999", true, 0},
      {"7", true, 70000},
  };
  for (const Case& c : cases) {
    // The preset 99 shows that a value out of range leaves the output unchanged.
    Currency v = Currency(99);
    EXPECT_EQ(BCDToCurr(B(c.text), v), c.ok) << c.text;
    EXPECT_EQ(v.Raw(), c.ok ? c.raw : Currency(99).Raw()) << c.text;
  }
}

TEST(Bcd, IntegerConversions) {
  for (Integer v : {0, 1, -1, 42, std::numeric_limits<Integer>::max(), std::numeric_limits<Integer>::min()}) {
    EXPECT_EQ(BcdToInteger(IntegerToBcd(v)), v);
    EXPECT_EQ(Str(IntegerToBcd(v)).ToUtf8(), std::to_string(v));
  }
  // Rounding comes before the range check: .4 still fits, while .5 rounds to 2147483648 and
  // overflows. Passing true cuts the decimals off instead, so even .9 fits.
  EXPECT_EQ(BcdToInteger(B("2147483647.4")), 2147483647);
  EXPECT_THROW(BcdToInteger(B("2147483647.5")), EBcdOverflowException);
  EXPECT_EQ(BcdToInteger(B("2147483647.9"), true), 2147483647);
  EXPECT_EQ(BcdToInteger(B("-2.5")), -3);
  EXPECT_EQ(BcdToInteger(B("-2.5"), true), -2);
  EXPECT_EQ(BcdToInteger(B("0.49")), 0);
  EXPECT_EQ(BcdToInt64(B("-9223372036854775808")), std::numeric_limits<Int64>::min());
  EXPECT_THROW(BcdToInt64(B("9223372036854775808")), EBcdOverflowException);
  EXPECT_THROW(BcdToInt64(B(Repeat('9', 64).c_str())), EBcdOverflowException);
}

TEST(Bcd, FormattedText) {
  TFormatSettings fs = TFormatSettings::Invariant();
  fs.CurrencyString = u"$";
  // Pattern 0 puts the currency string directly before the number, and negative pattern 0 puts
  // parentheses around it.
  fs.CurrencyFormat = 0;
  fs.NegCurrFormat = 0;
  struct Case {
    const char* value;
    TFloatFormat format;
    // Precision limits the significant digits. Digits is the number of decimals, but for
    // ffExponent the least number of exponent digits: 2 gives E+03, 0 gives E-4. ffFixed changes
    // to scientific form when the integer part has more digits than the precision, as 123456 with
    // 3 does. A negative value that rounds to zero loses its sign.
    Integer precision, digits;
    const char* text;
  } cases[] = {
      {"1234.5675", ffFixed, 18, 2, "1234.57"},
      {"1234.5675", ffNumber, 18, 2, "1,234.57"},
      {"-1234567.5", ffNumber, 18, 0, "-1,234,568"},
      {"1234.5675", ffGeneral, 18, 0, "1234.5675"},
      {"1234.5675", ffGeneral, 3, 0, "1.23E3"},
      {"1234.5675", ffExponent, 4, 2, "1.235E+03"},
      {"0", ffExponent, 3, 2, "0.00E+00"},
      {"-0.00012", ffExponent, 2, 0, "-1.2E-4"},
      {"0.00001", ffGeneral, 15, 0, "1E-5"},
      {"0.0001", ffGeneral, 15, 0, "0.0001"},
      {"-0.004", ffFixed, 15, 2, "0.00"},
      {"9.995", ffFixed, 15, 2, "10.00"},
      {"123456", ffFixed, 3, 2, "1.23E5"},
      {"1234.5", ffCurrency, 18, 2, "$1,234.50"},
      {"-1234.5", ffCurrency, 18, 2, "($1,234.50)"},
      {"-0.001", ffCurrency, 18, 2, "$0.00"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BcdToStrF(B(c.value), c.format, c.precision, c.digits, fs).ToUtf8(), c.text)
        << c.value << " format " << int(c.format);
  }
  // All 64 digits survive a fixed format.
  const std::string digits64 = Repeat('7', 40) + "." + Repeat('3', 24);
  EXPECT_EQ(BcdToStrF(B(digits64.c_str()), ffFixed, 64, 24, fs).ToUtf8(), digits64);
}

}  // namespace
