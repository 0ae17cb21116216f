/*
 * Checks a fixed-point type that holds an amount as a signed 64-bit count of ten-thousandths, so
 * 1.2345 is kept as 12345. The tests compare these raw counts, which makes an error of a single
 * unit visible. Whole numbers and results past the range raise EOverflow, a float that does not
 * fit raises EInvalidOp, and a zero divisor raises EZeroDivide.
 */
#include "PlCurrency.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

TEST(CurrencyTest, HoldsTheValueTimesTenThousand) {
  EXPECT_EQ(sizeof(Currency), 8u);
  EXPECT_EQ(Currency(3).Raw(), 30000);
  // This is the largest whole amount that fits. One more would give 9223372036854780000, past the
  // Int64 limit of 9223372036854775807.
  EXPECT_EQ(Currency(Int64{-922337203685477}).Raw(), -9223372036854770000);
  EXPECT_THROW(Currency(Int64{922337203685478}), EOverflow);
  EXPECT_EQ(Currency::FromRaw(12345).ToDouble(), 1.2345);
  EXPECT_EQ(MaxCurrency.Raw(), std::numeric_limits<Int64>::max());
  EXPECT_EQ(MinCurrency.Raw(), std::numeric_limits<Int64>::min());
  EXPECT_EQ(Currency().Raw(), 0);
}

TEST(CurrencyTest, FromFloatRoundsTiesToEven) {
  const struct {
    double Value;
    Int64 Raw;
  } cases[] = {
      {1.5, 15000},
      {-1.5, -15000},
      {0.1, 1000},
      {1.23456, 12346},
      {-1.23456, -12346},
      {0.03125, 312},      // 312.5 units: a real tie, to even
      {0.09375, 938},      // 937.5: to even
      {-0.03125, -312},
      {0.00004, 0},
      {0.00006, 1},
      {922337203685477.5, 9223372036854775000},
      {-922337203685477.5, -9223372036854775000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Value);
    EXPECT_EQ(Currency(c.Value).Raw(), c.Raw);
  }
  EXPECT_EQ(Currency(0.1L).Raw(), 1000);
}

TEST(CurrencyTest, FromFloatOutsideTheRangeIsAnInvalidOperation) {
  EXPECT_THROW(Currency(1e15), EInvalidOp);
  EXPECT_THROW(Currency(-1e300), EInvalidOp);
  EXPECT_THROW(Currency(std::numeric_limits<double>::quiet_NaN()), EInvalidOp);
  EXPECT_THROW(Currency(std::numeric_limits<double>::infinity()), EInvalidOp);
  try {
    // 1e19 is too large for Int64 even before scaling, while 1e15 gets there only when multiplied
    // by 10000.
    Currency c(1e19);
    ADD_FAILURE() << c.Raw();
  } catch (const EMathError& e) {
    EXPECT_STREQ(e.what(), "Invalid floating point operation");
  }
}

TEST(CurrencyTest, Arithmetic) {
  const Currency a = Currency::FromRaw(15000);  // 1.5
  const Currency b = Currency::FromRaw(2500);   // 0.25
  EXPECT_EQ((a + b).Raw(), 17500);
  EXPECT_EQ((a - b).Raw(), 12500);
  EXPECT_EQ((b - a).Raw(), -12500);
  EXPECT_EQ((-a).Raw(), -15000);
  EXPECT_EQ((a * b).Raw(), 3750);
  EXPECT_EQ((a * 3).Raw(), 45000);
  EXPECT_EQ((a / b).Raw(), 60000);
  // Products and quotients round to four decimals, ties to even.
  EXPECT_EQ((Currency::FromRaw(5) * Currency::FromRaw(5000)).Raw(), 2);   // 0.0005 * 0.5 = 0.00025
  // 15 * 5000 / 10000 is 7.5 units, a tie that goes up to the even 8. The product before it is 2.5
  // units and goes down to 2.
  EXPECT_EQ((Currency::FromRaw(15) * Currency::FromRaw(5000)).Raw(), 8);  // 0.00075
  EXPECT_EQ((Currency(1) / Currency(3)).Raw(), 3333);
  EXPECT_EQ((Currency(2) / Currency(3)).Raw(), 6667);
  EXPECT_EQ((Currency(-2) / Currency(3)).Raw(), -6667);
  Currency c = a;
  c += b;
  c *= 2;
  c -= Currency(1);
  c /= Currency::FromRaw(5000);
  // 1.5 + 0.25 is 1.75, doubled 3.5, less 1 is 2.5, and divided by 0.5 is 5.
  EXPECT_EQ(c.Raw(), 50000);
}

TEST(CurrencyTest, ArithmeticChecksTheRange) {
  EXPECT_THROW(MaxCurrency + Currency::FromRaw(1), EOverflow);
  EXPECT_THROW(MinCurrency - Currency::FromRaw(1), EOverflow);
  // The lowest Int64 has no positive counterpart, so negation needs a range check as well.
  EXPECT_THROW(-MinCurrency, EOverflow);
  EXPECT_THROW(MaxCurrency * 2, EOverflow);
  EXPECT_THROW(MaxCurrency / Currency::FromRaw(5000), EOverflow);
  EXPECT_THROW(Currency(1) / Currency(), EZeroDivide);
  EXPECT_EQ((MaxCurrency * Currency(1)).Raw(), MaxCurrency.Raw());  // wide intermediate
  // The dividend times 10000 needs more than 64 bits, though the quotient fits.
  EXPECT_EQ((MinCurrency / Currency(-2)).Raw(), 4611686018427387904);
}

TEST(CurrencyTest, Comparisons) {
  EXPECT_TRUE(Currency(1) < Currency::FromRaw(10001));
  EXPECT_TRUE(Currency(-1) < Currency(0));
  EXPECT_TRUE(Currency(2) == Currency::FromRaw(20000));
  EXPECT_TRUE(Currency(2) != Currency(3));
  EXPECT_TRUE(MaxCurrency >= Currency(922337203));
}
