/*
 * Does Currency arithmetic in 128-bit integers and narrows each result through Checked, so an
 * intermediate value cannot wrap before its range is tested; DivideRounded supplies the rounding
 * for multiplication and division.
 */
#include "PlCurrency.h"

#include <cmath>

namespace {

__extension__ typedef __int128 Int128;

constexpr Int64 kMaxUnits = INT64_MAX / Currency::Scale;  // 922337203685477

[[noreturn]] void RaiseOverflow() { throw EOverflow(u"Floating point overflow"); }

Int64 Checked(Int128 raw) {
  if (raw < INT64_MIN || raw > INT64_MAX) RaiseOverflow();
  return static_cast<Int64>(raw);
}

// n / d rounded to the nearest integer, ties to even; d is not zero.
Int128 DivideRounded(Int128 n, Int128 d) {
  Int128 q = n / d;
  const Int128 r = n % d;
  const Int128 twice = (r < 0 ? -r : r) * 2;
  const Int128 absD = d < 0 ? -d : d;
  // The sign comes from the operands because q may be 0. For 0.0003 * 0.5, 15000 / 10000 gives q =
  // 1 and a tie, so the odd q goes to 2; 25000 / 10000 is a tie too but stays at 2.
  if (twice > absD || (twice == absD && (q & 1) != 0)) q += ((n < 0) != (d < 0)) ? -1 : 1;
  return q;
}

}  // namespace

Currency::Currency(Int64 units) {
  if (units < -kMaxUnits || units > kMaxUnits) RaiseOverflow();
  FValue = units * Scale;
}

Currency::Currency(long double value) {
  // value * 10000 is exact for every double, so ties are real ties.
  const long double scaled = value * Scale;
  long double whole = std::floor(scaled);
  const long double fraction = scaled - whole;
  // For -0.03125, scaled is -312.5, whole -313 and fraction 0.5; -313 is odd, so the result is
  // -312.
  if (fraction > 0.5L || (fraction == 0.5L && std::fmod(whole, 2.0L) != 0)) whole += 1;
  // 2^63 is exact in long double; NaN fails both comparisons.
  constexpr long double kLimit = 9223372036854775808.0L;
  if (!(whole >= -kLimit && whole < kLimit)) throw EInvalidOp(u"Invalid floating point operation");
  FValue = static_cast<Int64>(whole);
}

// Widened first, since the negated INT64_MIN does not fit Int64: negating MinCurrency raises
// EOverflow.
Currency Currency::operator-() const { return FromRaw(Checked(-static_cast<Int128>(FValue))); }

Currency operator+(Currency a, Currency b) {
  return Currency::FromRaw(Checked(static_cast<Int128>(a.FValue) + b.FValue));
}

Currency operator-(Currency a, Currency b) {
  return Currency::FromRaw(Checked(static_cast<Int128>(a.FValue) - b.FValue));
}

Currency operator*(Currency a, Currency b) {
  return Currency::FromRaw(Checked(DivideRounded(static_cast<Int128>(a.FValue) * b.FValue, Currency::Scale)));
}

Currency operator/(Currency a, Currency b) {
  if (b.FValue == 0) throw EZeroDivide(u"Floating point division by zero");
  // Scaling the dividend first keeps four decimals: 1 / 3 is 100000000 / 30000, raw 3333.
  return Currency::FromRaw(Checked(DivideRounded(static_cast<Int128>(a.FValue) * Currency::Scale, b.FValue)));
}
