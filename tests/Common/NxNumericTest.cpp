// DB_NUMERIC to and from text, BCD and double: the extremes of the 16-byte magnitude, zero
// with several scales, negatives, the sign byte's readings and overflow.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "ExceptionMessage.h"
#include "NxNumeric.h"
#include "PlFormat.h"
#include "PlFormatSettings.h"

namespace {

// __extension__ keeps pedantic builds from warning about the 128-bit integer, which is not part of
// standard C++.
__extension__ typedef unsigned __int128 UInt128;

// Fills the structure directly and checks nothing, so a test can build values whose precision does
// not fit the magnitude, such as 12345 with precision 3.
DB_NUMERIC Numeric(UInt128 magnitude, Byte precision, Byte scale, Byte sign) {
  DB_NUMERIC n{};
  n.precision = precision;
  n.scale = scale;
  n.sign = sign;
  SetValLow(n, UInt64(magnitude));
  // The magnitude is stored as two 64-bit halves, and the cast in the line above keeps just the
  // low one.
  SetValHigh(n, UInt64(magnitude >> 64));
  return n;
}

constexpr UInt128 kMax = ~UInt128(0);  // 340282366920938463463374607431768211455, 39 digits
// 10^38 - 1: the largest value of 38 digits.
const UInt128 kNines38 = [] {
  // Multiplying up to 10^38 still fits in 128 bits, whose limit is about 3.4 * 10^38. One more
  // factor of ten would wrap around.
  UInt128 v = 1;
  for (int i = 0; i < 38; ++i) v *= 10;
  return v - 1;
}();

TEST(NxNumeric, ToTextBcdAndDouble) {
  // The text and bcd columns differ only for zeros: the direct text keeps the places of the scale,
  // "0.000", while the text of the BCD is a plain "0". A negative zero shows no minus in either.
  struct Case {
    const char* name;
    DB_NUMERIC value;
    const char16_t* text;
    const char16_t* bcd;  // BcdToStr of the BCD
    Double number;
  };
  const Case cases[] = {
      {"negative, 2 places", Numeric(12345, 5, 2, 0), u"-123.45", u"-123.45", -123.45},
      {"more places than digits", Numeric(12345, 7, 7, 1), u"0.0012345", u"0.0012345", 0.0012345},
      {"whole", Numeric(42, 2, 0, 1), u"42", u"42", 42},
      {"zero", Numeric(0, 1, 0, 1), u"0", u"0", 0},
      {"zero, 3 places", Numeric(0, 5, 3, 1), u"0.000", u"0", 0},
      {"negative zero, 2 places", Numeric(0, 4, 2, 0), u"0.00", u"0", 0},
      {"largest magnitude", Numeric(kMax, 39, 0, 1), u"340282366920938463463374607431768211455",
       u"340282366920938463463374607431768211455", 3.4028236692093846e38},
      {"largest magnitude, all places", Numeric(kMax, 39, 39, 0), u"-0.340282366920938463463374607431768211455",
       u"-0.340282366920938463463374607431768211455", -0.34028236692093846},
      {"38 nines", Numeric(kNines38, 38, 10, 1), u"9999999999999999999999999999.9999999999",
       u"9999999999999999999999999999.9999999999", 1e28},
      {"one unit, many places", Numeric(1, 1, 30, 1), u"0.000000000000000000000000000001",
       u"0.000000000000000000000000000001", 1e-30},
      {"17 digits", Numeric(12345678901234567ull, 17, 0, 1), u"12345678901234567", u"12345678901234567",
       12345678901234568.0},
      // The sign byte is read one way everywhere: 0 negative, any other value positive.
      {"sign 2", Numeric(5, 1, 0, 2), u"5", u"5", 5},
      {"sign 255", Numeric(5, 1, 1, 255), u"0.5", u"0.5", 0.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DBNumericToStr(c.value), c.text);
    const TBcd bcd = DBNumericToBCD(c.value);
    EXPECT_EQ(BcdToStr(bcd), c.bcd);
    EXPECT_EQ(BcdScale(bcd), c.value.scale) << "the scale is kept, zero included";
    // An exact comparison, so the conversion has to reach the same double as the literal.
    // 12345678901234567 lies above 2^53 and has no double of its own; the expected value is the
    // neighbour ending in 8.
    EXPECT_EQ(DBNumericToDouble(c.value), c.number);
    // Back from the BCD: the same structure, the sign normalised to 1 or 0.
    const DB_NUMERIC back = BcdToDBNumeric(bcd);
    EXPECT_EQ(GetValLow(back), GetValLow(c.value));
    EXPECT_EQ(GetValHigh(back), GetValHigh(c.value));
    EXPECT_EQ(back.scale, c.value.scale);
    const bool zero = GetValLow(c.value) == 0 && GetValHigh(c.value) == 0;
    // Reads as (zero or sign not 0) ? 1 : 0. A sign byte of 255 comes back as 1, and so does the 0
    // of a negative zero, because the BCD of a zero carries no sign.
    EXPECT_EQ(back.sign, zero || c.value.sign != 0 ? 1 : 0);
  }
}

TEST(NxNumeric, TheDecimalSeparatorIsTheSettings) {
  // The settings are global to the process and other tests in it format numbers too, so the
  // separator is put back at the end. EXPECT_EQ does not leave the test on failure, so that line
  // is still reached.
  const Char saved = FormatSettings.DecimalSeparator;
  FormatSettings.DecimalSeparator = u',';
  EXPECT_EQ(DBNumericToStr(Numeric(12345, 5, 2, 0)), u"-123,45");
  EXPECT_EQ(DBNumericToStr(Numeric(0, 3, 3, 1)), u"0,000");
  FormatSettings.DecimalSeparator = saved;
}

TEST(NxNumeric, Overflow) {
  EXPECT_EQ(MessageOf([] { BcdToDBNumeric(StrToBcd(u"999999999999999999999999999999999999999")); }),
            u"Numeric overflow");  // 39 nines: 17 bytes
  // The limit is the magnitude, not a digit count: 38 nines always fit, while 39 digits fit only
  // up to 2^128 - 1, as the largest magnitude in the table above does.
  const DB_NUMERIC nines = BcdToDBNumeric(StrToBcd(u"99999999999999999999999999999999999999"));
  EXPECT_EQ(GetValLow(nines), UInt64(kNines38));
  EXPECT_EQ(GetValHigh(nines), UInt64(kNines38 >> 64));
  EXPECT_EQ(nines.precision, 38);
  // More digits than the precision, or than a TBcd holds: refused rather than cut.
  EXPECT_EQ(MessageOf([] { DBNumericToBCD(Numeric(12345, 3, 0, 1)); }), u"Numeric overflow");
  // The precision alone is refused here, since the value 1 would fit.
  EXPECT_EQ(MessageOf([] { DBNumericToBCD(Numeric(1, 65, 0, 1)); }), u"Numeric overflow");
  EXPECT_EQ(MessageOf([] { DoubleToDBNumeric(1e40, 0, 0); }), u"Numeric overflow");
}

TEST(NxNumeric, FromDouble) {
  DB_NUMERIC n = DoubleToDBNumeric(1.005, 10, 2);
  EXPECT_EQ(n.scale, 2);
  // 1.005 has no exact double, so its second place depends on the rounding. Taking the expectation
  // from Format requires both to round alike.
  EXPECT_EQ(DBNumericToStr(n), Format(u"%.2f", {1.005}));
  // Precision and scale both 0 do not mean a whole number: the places are taken from the value,
  // and 1.5 keeps its one.
  n = DoubleToDBNumeric(1.5, 0, 0);
  EXPECT_EQ(DBNumericToStr(n), u"1.5");
  // A scale larger than needed pads with zeros, so 2.25 at scale 3 becomes 2.250, and the sign
  // goes into the sign byte, where 0 is negative.
  n = DoubleToDBNumeric(-2.25, 5, 3);
  EXPECT_EQ(DBNumericToStr(n), u"-2.250");
  EXPECT_EQ(n.sign, 0);
  n = DoubleToDBNumeric(0, 5, 2);
  EXPECT_EQ(DBNumericToStr(n), u"0.00");
}

}  // namespace
