// The framework's Currency type: a fixed-point money value, a signed 64-bit integer holding the
// value times 10000 (four decimal places, -922337203685477.5808 to 922337203685477.5807).
//
// Conversions from floating point and the results of multiplication and division are rounded
// to the nearest ten-thousandth with ties to even, as the framework's conversion through the
// floating-point unit (in its default rounding mode) does: 0.03125 becomes 0.0312. Unlike the
// framework, every operation checks its range: a result outside it raises EOverflow, a
// conversion of a value outside it or of NaN raises EInvalidOp, division by zero EZeroDivide.
#pragma once

#include <compare>

#include "PlExceptions.h"
#include "PlExtended.h"

class Currency {
public:
  // Scale of the stored integer.
  static constexpr Int64 Scale = 10000;

  constexpr Currency() = default;
  // Whole units.
  constexpr Currency(Integer units) : FValue(static_cast<Int64>(units) * Scale) {}
  explicit Currency(Int64 units);
  explicit Currency(double value) : Currency(static_cast<long double>(value)) {}
  explicit Currency(long double value);

  // The stored integer (the value times 10000) and back.
  static constexpr Currency FromRaw(Int64 raw) {
    Currency c;
    c.FValue = raw;
    return c;
  }
  constexpr Int64 Raw() const { return FValue; }

  double ToDouble() const { return static_cast<double>(ToExtended()); }
  Extended ToExtended() const { return static_cast<Extended>(static_cast<long double>(FValue) / Scale); }

  friend constexpr bool operator==(Currency a, Currency b) = default;
  friend constexpr std::strong_ordering operator<=>(Currency a, Currency b) = default;

  Currency operator-() const;
  friend Currency operator+(Currency a, Currency b);
  friend Currency operator-(Currency a, Currency b);
  friend Currency operator*(Currency a, Currency b);
  friend Currency operator/(Currency a, Currency b);
  Currency& operator+=(Currency b) { return *this = *this + b; }
  Currency& operator-=(Currency b) { return *this = *this - b; }
  Currency& operator*=(Currency b) { return *this = *this * b; }
  Currency& operator/=(Currency b) { return *this = *this / b; }

private:
  Int64 FValue = 0;
};

inline constexpr Currency MinCurrency = Currency::FromRaw(INT64_MIN);
inline constexpr Currency MaxCurrency = Currency::FromRaw(INT64_MAX);
