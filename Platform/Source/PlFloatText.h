// Floating-point and currency text, as the framework writes and reads it.
//
// Writing: the value is rounded to its decimal digits first (at most 18 significant digits for
// floating-point values, the exact 19 for Currency), then to the precision and number of
// decimals the format asks for, with ties away from zero ("0.125" with two decimals is
// "0.13"). A value that rounds to zero is written without a sign. NaN and the infinities are
// written "NAN", "INF" and "-INF" in every format.
//
// Single and Double values widen exactly to Extended, so 0.1 held as a Single is written with
// all the digits of its binary value: "0.100000001490116".
#pragma once

#include "PlCurrency.h"
#include "PlExtended.h"
#include "PlFormatSettings.h"

enum TFloatFormat : Byte { ffGeneral, ffExponent, ffFixed, ffNumber, ffCurrency };

// Formats. Precision is clamped to 2..18 significant digits (Currency always has 19).
//   ffGeneral: the shortest text of at most `precision` significant digits, trailing zeros
//     removed; fixed notation unless the value has more than `precision` integer digits or is
//     below 0.0001, then "d.dddE-d" with at least `digits` (0..4) exponent digits and no "+".
//   ffExponent: "-d.ddddE+dd": exactly `precision` digits, an exponent sign and at least
//     `digits` (0..4) exponent digits.
//   ffFixed: "-ddd.dd" with `digits` (0..18) decimals; ffNumber adds the thousand separator.
//   ffCurrency: as ffNumber, placed with the currency string by CurrencyFormat (positive) or
//     NegCurrFormat (negative).
//   ffFixed, ffNumber and ffCurrency use the general exponent form when the value has more
//   than `precision` integer digits.
String FloatToStrF(Extended value, TFloatFormat format, Integer precision, Integer digits,
                   const TFormatSettings& fs = FormatSettings);
String CurrToStrF(Currency value, TFloatFormat format, Integer digits, const TFormatSettings& fs = FormatSettings);

// ffGeneral with 15 digits: "0.1", "1E20", "1E-5", "123456789012345".
String FloatToStr(Extended value, const TFormatSettings& fs = FormatSettings);
// ffGeneral with all 19 digits: "922337203685477.5807".
String CurrToStr(Currency value, const TFormatSettings& fs = FormatSettings);

// Reading. The syntax: optional spaces, an optional sign, decimal digits with at most one
// DecimalSeparator (at least one digit in all), an optional exponent ("E" or "e", an optional
// sign, digits), optional spaces. No thousand separators, no NaN or infinity texts. A value
// beyond the range of the target type fails; one too small for it becomes zero or denormal.
// The Currency forms round to four decimals, ties to even.
bool TextToFloat(const String& s, Extended& value, const TFormatSettings& fs = FormatSettings);
bool TextToFloat(const String& s, Currency& value, const TFormatSettings& fs = FormatSettings);
// Leave `value` unchanged when they return false.
bool TryStrToFloat(const String& s, Extended& value, const TFormatSettings& fs = FormatSettings);
#if PL_EXTENDED_IS_LONG_DOUBLE
bool TryStrToFloat(const String& s, Double& value, const TFormatSettings& fs = FormatSettings);
#endif
bool TryStrToFloat(const String& s, Single& value, const TFormatSettings& fs = FormatSettings);
bool TryStrToCurr(const String& s, Currency& value, const TFormatSettings& fs = FormatSettings);
// Raise EConvertError "'<s>' is not a valid floating point value".
Extended StrToFloat(const String& s, const TFormatSettings& fs = FormatSettings);
Currency StrToCurr(const String& s, const TFormatSettings& fs = FormatSettings);
