// The framework's packed decimal `TBcd` and its routines.
//
// A TBcd is a 34-byte record: the precision (number of digits, up to 64), a byte holding the
// sign (bit 7), a "special" flag (bit 6) and the number of decimal places (bits 0-5), and 32
// bytes of digits, two per byte, most significant first and in the high nibble. The decimal
// places are the last digits of the precision digits; a record whose places exceed its
// precision reads as if the missing leading digits were zeros (precision 1, digit 5, places 4
// is 0.0005).
//
// All arithmetic is exact decimal arithmetic on the digits; only BcdToDouble and DoubleToBcd
// touch binary floating point. Where a result has more digits than a TBcd holds (64 digits, at
// most 63 of them decimals), decimals are dropped with rounding half away from zero; a result
// whose integer part needs more than 64 digits raises EBcdOverflowException ("BCD overflow").
// Text that is no number raises EConvertError ("'x' is not a valid BCD value"); a record with
// a precision above 64 or a digit nibble above 9 raises EBcdException ("Invalid BCD value").
#pragma once

#include "PlCurrency.h"
#include "PlExceptions.h"
#include "PlFloatText.h"
#include "PlFormatSettings.h"
#include "PlTypes.h"

struct TBcd {
  Byte Precision;
  Byte SignSpecialPlaces;
  Byte Fraction[32];
};
static_assert(sizeof(TBcd) == 34, "TBcd must keep the framework's 34-byte layout");

// The framework's null BCD: precision 0, value 0.
inline constexpr TBcd NullBcd{};

PL_EXCEPTION(EBcdException, Exception)
PL_EXCEPTION(EBcdOverflowException, EBcdException)

// Decimal text: optional blanks, an optional sign, digits with at most one decimal separator
// (the settings' DecimalSeparator), an optional exponent ("E" or "e", optional sign, digits),
// optional blanks. The result keeps the written decimals (1.50 has two places) and drops leading
// zeros of the integer part.
bool TryStrToBcd(const String& text, TBcd& bcd);
bool TryStrToBcd(const String& text, TBcd& bcd, const TFormatSettings& settings);
TBcd StrToBcd(const String& text);
TBcd StrToBcd(const String& text, const TFormatSettings& settings);

// The shortest text of the value: no leading zeros but one before the separator, no trailing
// decimal zeros, no separator for a whole number, "-" for a negative value.
String BcdToStr(const TBcd& bcd);
String BcdToStr(const TBcd& bcd, const TFormatSettings& settings);

// The value in one of the float formats, computed on the digits (rounding half away from zero):
//   ffGeneral: at most `precision` significant digits without trailing zeros; "d.dddE-d" (at
//     least `digits` exponent digits, a sign only when negative) when the value has more than
//     `precision` integer digits or lies below 0.0001.
//   ffExponent: "d.dddE+dd" with exactly `precision` digits and at least `digits` exponent digits.
//   ffFixed: `digits` decimals; ffNumber adds the thousand separator; ffCurrency places that
//     number with the currency string by CurrencyFormat or NegCurrFormat. These three fall back
//     to the general form when the value has more than `precision` integer digits.
// Precision is clamped to 1..64, exponent digits to 0..4, decimals to 0..63. A value that rounds
// to zero has no sign.
String BcdToStrF(const TBcd& bcd, TFloatFormat format, Integer precision, Integer digits,
                 const TFormatSettings& settings = FormatSettings);

// The nearest double (the digits are read as decimal text, so the result is correctly rounded).
Double BcdToDouble(const TBcd& bcd);
// The value through its 15 significant digits, as the framework's float-to-text conversion
// gives them (0.1 gives 0.1). Infinities and NaN raise EConvertError; magnitudes needing more
// than 64 integer digits raise EBcdOverflowException.
TBcd DoubleToBcd(Double value);

// The currency laid out with `precision` digits and `decimals` places. False, leaving `bcd`
// untouched, when the precision (1..64) or decimals (0..precision, at most 63) are out of range,
// the integer part does not fit, or non-zero decimals would be dropped.
Boolean CurrToBCD(Currency value, TBcd& bcd, Integer precision = 32, Integer decimals = 4);
// The value rounded half away from zero to four decimals. False, leaving `value` untouched,
// outside the currency range.
Boolean BCDToCurr(const TBcd& bcd, Currency& value);

TBcd IntegerToBcd(Integer value);
// The integer part when `truncate` is set, else the value rounded half away from zero.
// EBcdOverflowException outside the range of the result.
Integer BcdToInteger(const TBcd& bcd, Boolean truncate = false);
Int64 BcdToInt64(const TBcd& bcd, Boolean truncate = false);

// -1, 0 or 1 by value, whatever the precisions and scales (1.5 equals 1.50).
Integer BcdCompare(const TBcd& a, const TBcd& b);

// Exact results with the decimals the operands need (sum and difference: the larger scale;
// product: the sum of the scales), rounded only beyond 64 digits. The quotient carries up to 64
// significant digits without trailing decimal zeros; a zero divisor raises EBcdException.
void BcdAdd(const TBcd& a, const TBcd& b, TBcd& result);
void BcdSubtract(const TBcd& a, const TBcd& b, TBcd& result);
void BcdMultiply(const TBcd& a, const TBcd& b, TBcd& result);
void BcdDivide(const TBcd& dividend, const TBcd& divisor, TBcd& result);

// Number of digits of the integer part without leading zeros (0 for 0.5).
Word BcdPrecision(const TBcd& bcd);
// Number of decimal places of the record.
Word BcdScale(const TBcd& bcd);

// Re-lays `source` to `precision` digits with `scale` places: decimals beyond the scale are
// dropped (not rounded), leading digits that do not fit are dropped, missing ones become zeros.
// The result is false when a non-zero digit was dropped. A precision above 64 or a scale above
// 63 returns false and leaves `dest` untouched.
Boolean NormalizeBcd(const TBcd& source, TBcd& dest, Word precision, Word scale);
