/*
 * Text and values meet in a decimal form. Writing turns a value into a sign, a digit string and a
 * power of ten, rounds that string to the requested precision and decimals, and lays it out for
 * the chosen format; floating-point values and Currency differ only in how their digits are
 * obtained. Reading first checks the syntax and copies the number into a plain C-locale string,
 * which then goes to the C library's converter for floating types, or through integer arithmetic
 * for Currency. The only state kept between calls is a C locale object created on first use.
 */
#include "PlFloatText.h"

#include <locale.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "PlExceptions.h"

namespace {

// The value rounded to decimal digits: 0.Digits x 10^Exponent. Digits has no trailing zeros
// and is empty for zero.
struct TDecimal {
  bool NaN = false;
  bool Infinite = false;
  bool Negative = false;
  // Position of the decimal point relative to the start of Digits: 12.5 is "125" with Exponent 2,
  // and 0.05 is "5" with Exponent -1.
  Integer Exponent = 0;
  std::string Digits;
};

// Nineteen digits hold the largest magnitude of a signed 64-bit integer, so this precision never
// cuts a Currency.
constexpr Integer kCurrencyPrecision = 19;
constexpr Integer kMaxDigits = 18;
// Larger than any leading run of zeros: the smallest long double is near 10^-4950, so Exponent
// plus this value still exceeds the precision and decimals never limit the rounding.
constexpr Integer kAllDecimals = 9999;

// Also normalizes zero. Once no digit is left, sign and exponent are cleared, so -0.001 rounded to
// two decimals prints as "0.00" and not "-0.00".
void StripTrailingZeros(TDecimal& d) {
  const std::size_t last = d.Digits.find_last_not_of('0');
  d.Digits.resize(last == std::string::npos ? 0 : last + 1);
  if (d.Digits.empty()) {
    d.Negative = false;
    d.Exponent = 0;
  }
}

// Keeps at most `precision` significant digits and `decimals` digits after the decimal point,
// rounding half away from zero.
void RoundDigits(TDecimal& d, Integer precision, Integer decimals) {
  // Exponent is the number of digits before the decimal point, so adding `decimals` gives the
  // digits that the decimals limit allows. For 0.125 (Digits "125", Exponent 0) and two decimals,
  // keep is 2, and the dropped '5' turns "12" into "13".
  const Int64 keep = std::min<Int64>(precision, static_cast<Int64>(d.Exponent) + decimals);
  // A negative count means the value is below a tenth of the last decimal place, so it becomes
  // zero. A count of exactly 0 can still round up: 0.006 with two decimals has Exponent -2, drops
  // its '6' and becomes 0.01.
  if (keep < 0) {
    d.Digits.clear();
  } else if (keep < static_cast<Int64>(d.Digits.size())) {
    const auto k = static_cast<std::size_t>(keep);
    const bool up = d.Digits[k] >= '5';
    d.Digits.resize(k);
    if (up) {
      std::size_t i = k;
      while (i > 0 && d.Digits[i - 1] == '9') d.Digits[--i] = '0';
      // The carry ran through all the kept nines. 9.99 to one decimal keeps "99", which becomes
      // "1" with Exponent 2, that is 10.
      if (i == 0) {
        d.Digits.assign(1, '1');
        ++d.Exponent;
      } else {
        ++d.Digits[i - 1];
      }
    }
  }
  StripTrailingZeros(d);
}

// The 18 significant digits of a floating-point value, correctly rounded.
TDecimal ToDecimal(Extended value) {
  TDecimal d;
  if (std::isnan(value)) {
    d.NaN = true;
  } else if (std::isinf(value)) {
    d.Infinite = true;
    d.Negative = value < 0;
  } else if (value != 0) {
    char buf[48];
    std::snprintf(buf, sizeof(buf), "%.*Le", kMaxDigits - 1, static_cast<long double>(value));
    const char* p = buf;
    d.Negative = *p == '-';
    if (d.Negative) ++p;
    for (; *p != 'e'; ++p) {
      if (*p != '.') d.Digits.push_back(*p);
    }
    // The printed form has its point after the first digit, whereas Exponent counts from before
    // it, hence the plus one: "1.25e+01" gives Exponent 2.
    d.Exponent = static_cast<Integer>(std::strtol(p + 1, nullptr, 10)) + 1;
    StripTrailingZeros(d);
  }
  return d;
}

// Raw counts ten-thousandths, so the last four digits are decimals: 1.5 is raw 15000, with
// Exponent 5 - 4 = 1 and Digits "15" after stripping. No floating-point step is involved, which
// keeps all 19 digits exact.
TDecimal ToDecimal(Currency value) {
  TDecimal d;
  const Int64 raw = value.Raw();
  // Negating as unsigned also gives the right magnitude for the smallest Int64, whose signed
  // negation would overflow.
  UInt64 magnitude = raw < 0 ? 0 - static_cast<UInt64>(raw) : static_cast<UInt64>(raw);
  d.Negative = raw < 0;
  d.Digits = std::to_string(magnitude);
  d.Exponent = static_cast<Integer>(d.Digits.size()) - 4;
  StripTrailingZeros(d);
  return d;
}

// Positions outside the stored digits read as '0'. This restores stripped trailing zeros and, for
// negative indexes, supplies the zeros between the decimal point and the first digit of a small
// value.
Char DigitAt(const TDecimal& d, Int64 index) {
  if (index < 0 || index >= static_cast<Int64>(d.Digits.size())) return u'0';
  return static_cast<Char>(d.Digits[static_cast<std::size_t>(index)]);
}

// minDigits pads with zeros and never truncates: exponent 5 with forceSign and minDigits 3 gives
// "E+005".
void AppendExponent(String& out, Integer exponent, bool forceSign, Integer minDigits) {
  out += u'E';
  if (exponent < 0) {
    out += u'-';
  } else if (forceSign) {
    out += u'+';
  }
  const std::string digits = std::to_string(exponent < 0 ? -static_cast<Int64>(exponent) : exponent);
  for (auto n = static_cast<Integer>(digits.size()); n < minDigits; ++n) out += u'0';
  for (char c : digits) out += static_cast<Char>(c);
}

// Expects `d` to be rounded already; `precision` only selects the notation here.
String GeneralText(const TDecimal& d, Integer precision, Integer expDigits, Char decimalSep) {
  if (d.Digits.empty()) return u"0";
  String out;
  if (d.Negative) out += u'-';
  const auto count = static_cast<Int64>(d.Digits.size());
  const Int64 e = d.Exponent;
  // 0.0001 has Exponent -3 and stays in fixed notation, while 0.00001 has Exponent -4 and becomes
  // "1E-5".
  if (e > precision || e < -3) {
    out += DigitAt(d, 0);
    if (count > 1) {
      out += decimalSep;
      for (Int64 i = 1; i < count; ++i) out += DigitAt(d, i);
    }
    AppendExponent(out, d.Exponent - 1, false, expDigits);
  } else if (e <= 0) {
    out += u'0';
    out += decimalSep;
    // Starting at a zero or negative index writes the leading zeros: 0.0012 has e = -2, so two
    // zeros precede "12".
    for (Int64 i = e; i < count; ++i) out += DigitAt(d, i);
  } else {
    for (Int64 i = 0; i < e; ++i) out += DigitAt(d, i);
    if (count > e) {
      out += decimalSep;
      for (Int64 i = e; i < count; ++i) out += DigitAt(d, i);
    }
  }
  return out;
}

String ExponentText(const TDecimal& d, Integer precision, Integer expDigits, Char decimalSep) {
  String out;
  if (d.Negative) out += u'-';
  out += DigitAt(d, 0);
  out += decimalSep;
  for (Integer i = 1; i < precision; ++i) out += DigitAt(d, i);
  // Zero has Exponent 0 and would otherwise be written with an exponent of -1.
  AppendExponent(out, d.Digits.empty() ? 0 : d.Exponent - 1, true, expDigits);
  return out;
}

// The unsigned fixed-point text with `decimals` decimals; thousandSep 0 groups nothing.
String FixedText(const TDecimal& d, Integer decimals, Char thousandSep, Char decimalSep) {
  String out;
  const Int64 e = d.Exponent;
  if (e <= 0) {
    out += u'0';
  } else {
    for (Int64 i = 0; i < e; ++i) {
      // e - i is the number of integer digits still to come, so for 1234567 the separator falls
      // before the digits 2 and 5.
      if (thousandSep != 0 && i > 0 && (e - i) % 3 == 0) out += thousandSep;
      out += DigitAt(d, i);
    }
  }
  if (decimals > 0) {
    out += decimalSep;
    for (Integer i = 0; i < decimals; ++i) out += DigitAt(d, e + i);
  }
  return out;
}

// "$" stands for the currency string, "*" for the number.
constexpr const char16_t* kPosCurrFormats[] = {u"$*", u"*$", u"$ *", u"* $"};
constexpr const char16_t* kNegCurrFormats[] = {u"($*)", u"-$*",  u"$-*",  u"$*-",  u"(*$)", u"-*$",
                                               u"*-$",  u"*$-",  u"-* $", u"-$ *", u"* $-", u"$ *-",
                                               u"$ -*", u"*- $", u"($ *)", u"(* $)"};

// The minus sign or parentheses come from the pattern, so `number` must be unsigned: -5 with
// NegCurrFormat 0 and "$" gives "($5.00)" at two decimals. A format number past the end of its
// table uses the first pattern.
String CurrencyText(const String& number, bool negative, const TFormatSettings& fs) {
  const char16_t* pattern = negative ? (fs.NegCurrFormat < 16 ? kNegCurrFormats[fs.NegCurrFormat] : kNegCurrFormats[0])
                                     : (fs.CurrencyFormat < 4 ? kPosCurrFormats[fs.CurrencyFormat] : kPosCurrFormats[0]);
  String out;
  for (const char16_t* p = pattern; *p != 0; ++p) {
    if (*p == u'$') {
      out += fs.CurrencyString;
    } else if (*p == u'*') {
      out += number;
    } else {
      out += *p;
    }
  }
  return out;
}

String FormatDecimal(TDecimal d, TFloatFormat format, Integer precision, Integer digits, const TFormatSettings& fs) {
  // NaN and the infinities have no digits and would be written as zero further down, so they
  // return first.
  if (d.NaN) return u"NAN";
  if (d.Infinite) return d.Negative ? u"-INF" : u"INF";
  switch (format) {
    case ffGeneral:
      RoundDigits(d, precision, kAllDecimals);
      // In this format and in ffExponent `digits` is the minimum length of the exponent; in the
      // fixed formats it is the number of decimals.
      return GeneralText(d, precision, std::clamp(digits, 0, 4), fs.DecimalSeparator);
    case ffExponent:
      RoundDigits(d, precision, kAllDecimals);
      return ExponentText(d, precision, std::clamp(digits, 0, 4), fs.DecimalSeparator);
    case ffFixed:
    case ffNumber:
    case ffCurrency:
      break;
  }
  digits = std::clamp(digits, 0, kMaxDigits);
  RoundDigits(d, precision, digits);
  // Tested after rounding, because a carry can add an integer digit: 99.5 at precision 2 without
  // decimals becomes 100, has Exponent 3 and is written "1E2".
  if (d.Exponent > precision) return GeneralText(d, precision, 0, fs.DecimalSeparator);
  if (format == ffFixed) return (d.Negative ? u"-" : u"") + FixedText(d, digits, 0, fs.DecimalSeparator);
  const String number = FixedText(d, digits, fs.ThousandSeparator, fs.DecimalSeparator);
  if (format == ffNumber) return (d.Negative ? u"-" : u"") + number;
  return CurrencyText(number, d.Negative, fs);
}

// C-locale number parsing, whatever locale the process has set.
locale_t CLocale() {
  static const locale_t loc = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr));
  return loc;
}

bool IsDigit(Char c) { return c >= u'0' && c <= u'9'; }

// Checks the float syntax and copies the number in C-locale form ("-12.5e3") to `out`.
bool ScanFloat(const String& s, Char decimalSep, std::string& out) {
  const std::size_t n = s.size();
  std::size_t i = 0;
  // Copies a run of digits and returns its length, so callers can tell an empty run.
  auto digits = [&] {
    const std::size_t start = i;
    for (; i < n && IsDigit(s[i]); ++i) out.push_back(static_cast<char>(s[i]));
    return i - start;
  };
  while (i < n && s[i] == u' ') ++i;
  if (i < n && (s[i] == u'+' || s[i] == u'-')) out.push_back(static_cast<char>(s[i++]));
  std::size_t mantissa = digits();
  if (i < n && s[i] == decimalSep) {
    out.push_back('.');
    ++i;
    mantissa += digits();
  }
  // Digits on both sides of the separator are counted together, so "5." and ".5" pass while a lone
  // separator fails.
  if (mantissa == 0) return false;
  if (i < n && (s[i] == u'E' || s[i] == u'e')) {
    out.push_back('e');
    ++i;
    if (i < n && (s[i] == u'+' || s[i] == u'-')) out.push_back(static_cast<char>(s[i++]));
    if (digits() == 0) return false;
  }
  while (i < n && s[i] == u' ') ++i;
  return i == n;
}

// The scanned number times 10000, rounded to an integer with ties to even.
bool ScannedToCurrency(const std::string& text, Currency& value) {
  // Relies on text accepted by ScanFloat, so it is not empty and needs no checks here. The number
  // is collected as digits x 10^exponent: "12.5e3" gives "125" and -1 + 3 = 2.
  std::size_t i = 0;
  const bool negative = text[i] == '-';
  if (text[i] == '-' || text[i] == '+') ++i;
  std::string digits;
  Int64 exponent = 0;
  bool fraction = false;
  for (; i < text.size() && text[i] != 'e'; ++i) {
    if (text[i] == '.') {
      fraction = true;
    } else {
      digits.push_back(text[i]);
      if (fraction) --exponent;
    }
  }
  if (i < text.size()) {
    ++i;
    const bool negExp = text[i] == '-';
    if (text[i] == '-' || text[i] == '+') ++i;
    Int64 e = 0;
    // The cap keeps a long run of exponent digits from overflowing.
    for (; i < text.size(); ++i) e = std::min<Int64>(e * 10 + (text[i] - '0'), 1000000);
    exponent += negExp ? -e : e;
  }
  // Leading zeros must go, since intLen measures magnitude by the digit count. For all zeros the
  // search returns npos, and the minimum then erases the whole string.
  digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size()));
  if (digits.empty()) {
    value = Currency();
    return true;
  }
  // The scaled value is digits x 10^(exponent + 4); intLen counts its integer digits, at most
  // 19 so that it fits an unsigned 64-bit integer.
  const Int64 intLen = static_cast<Int64>(digits.size()) + exponent + 4;
  if (intLen > 19) return false;
  UInt64 whole = 0;
  for (Int64 k = 0; k < intLen; ++k) {
    const auto at = static_cast<std::size_t>(k);
    whole = whole * 10 + (at < digits.size() ? static_cast<UInt64>(digits[at] - '0') : 0);
  }
  // The first dropped digit decides. 0.00015 scales to 1.5 and becomes 2, while 0.00005 scales to
  // 0.5 and stays 0, being a tie with an even neighbour. A negative intLen is below a tenth of a
  // unit and leaves zero.
  if (intLen >= 0 && intLen < static_cast<Int64>(digits.size())) {
    const auto k = static_cast<std::size_t>(intLen);
    const bool rest = digits.find_first_not_of('0', k + 1) != std::string::npos;
    if (digits[k] > '5' || (digits[k] == '5' && (rest || (whole & 1) != 0))) ++whole;
  }
  // Checked after rounding, which may have added one. The negative range reaches one unit further
  // than the positive.
  if (whole > (negative ? 0x8000000000000000 : 0x7FFFFFFFFFFFFFFF)) return false;
  value = Currency::FromRaw(static_cast<Int64>(negative ? 0 - whole : whole));
  return true;
}

// Parses into T with the C library's converter; a value beyond T's range fails.
template <class T, T (*Convert)(const char*, char**, locale_t)>
bool ParseFloat(const String& s, const TFormatSettings& fs, T& value) {
  std::string text;
  if (!ScanFloat(s, fs.DecimalSeparator, text)) return false;
  const T v = Convert(text.c_str(), nullptr, CLocale());
  // ScanFloat accepts no text for infinity, so an infinite result can only mean overflow. `value`
  // is not touched in that case.
  if (std::isinf(v)) return false;
  value = v;
  return true;
}

[[noreturn]] void RaiseInvalidFloat(const String& s) {
  throw EConvertError(u"'" + s + u"' is not a valid floating point value");
}

}  // namespace

String FloatToStrF(Extended value, TFloatFormat format, Integer precision, Integer digits, const TFormatSettings& fs) {
  return FormatDecimal(ToDecimal(value), format, std::clamp(precision, 2, kMaxDigits), digits, fs);
}

String CurrToStrF(Currency value, TFloatFormat format, Integer digits, const TFormatSettings& fs) {
  return FormatDecimal(ToDecimal(value), format, kCurrencyPrecision, digits, fs);
}

// Fifteen digits hide the binary tail: 0.1 held as a Double is 0.100000000000000006 at 18 digits
// and is written "0.1".
String FloatToStr(Extended value, const TFormatSettings& fs) { return FloatToStrF(value, ffGeneral, 15, 0, fs); }

String CurrToStr(Currency value, const TFormatSettings& fs) { return CurrToStrF(value, ffGeneral, 0, fs); }

bool TextToFloat(const String& s, Extended& value, const TFormatSettings& fs) {
#if PL_EXTENDED_IS_LONG_DOUBLE
  return ParseFloat<Extended, strtold_l>(s, fs, value);
#else
  return ParseFloat<Extended, strtod_l>(s, fs, value);
#endif
}

bool TextToFloat(const String& s, Currency& value, const TFormatSettings& fs) {
  std::string text;
  return ScanFloat(s, fs.DecimalSeparator, text) && ScannedToCurrency(text, value);
}

bool TryStrToFloat(const String& s, Extended& value, const TFormatSettings& fs) { return TextToFloat(s, value, fs); }

#if PL_EXTENDED_IS_LONG_DOUBLE
// Converting straight to Double rounds once; a detour through Extended would round twice and could
// end on a neighbouring value.
bool TryStrToFloat(const String& s, Double& value, const TFormatSettings& fs) {
  return ParseFloat<Double, strtod_l>(s, fs, value);
}
#endif

bool TryStrToFloat(const String& s, Single& value, const TFormatSettings& fs) {
  return ParseFloat<Single, strtof_l>(s, fs, value);
}

bool TryStrToCurr(const String& s, Currency& value, const TFormatSettings& fs) { return TextToFloat(s, value, fs); }

Extended StrToFloat(const String& s, const TFormatSettings& fs) {
  Extended v = 0;
  if (!TextToFloat(s, v, fs)) RaiseInvalidFloat(s);
  return v;
}

Currency StrToCurr(const String& s, const TFormatSettings& fs) {
  Currency v;
  if (!TextToFloat(s, v, fs)) RaiseInvalidFloat(s);
  return v;
}
