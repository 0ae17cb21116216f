// DB_NUMERIC conversions.
#include "NxNumeric.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "KyConsts.h"
#include "NxBigInteger.h"
#include "NxDECUtil.h"
#include "PlFloatText.h"
#include "PlFormat.h"
#include "PlFormatSettings.h"
#include "PlNumText.h"

namespace {

__extension__ typedef unsigned __int128 UInt128;

UInt128 Magnitude(const DB_NUMERIC& n) { return (UInt128(GetValHigh(n)) << 64) | GetValLow(n); }

// The decimal digits of the magnitude, most significant first; empty for zero.
std::string Digits(const DB_NUMERIC& n) {
  UInt128 m = Magnitude(n);
  std::string digits;
  while (m != 0) {
    digits.push_back(char('0' + int(m % 10)));
    m /= 10;
  }
  std::reverse(digits.begin(), digits.end());
  return digits;
}

bool Negative(const DB_NUMERIC& n) { return n.sign == 0; }

[[noreturn]] void Overflow() { throw Exception(SNumericOverflow); }

}  // namespace

UInt64 GetValLow(const DB_NUMERIC& numeric) {
  UInt64 v;
  std::memcpy(&v, numeric.Val, 8);
  return v;
}

UInt64 GetValHigh(const DB_NUMERIC& numeric) {
  UInt64 v;
  std::memcpy(&v, numeric.Val + 8, 8);
  return v;
}

void SetValLow(DB_NUMERIC& numeric, UInt64 value) { std::memcpy(numeric.Val, &value, 8); }
void SetValHigh(DB_NUMERIC& numeric, UInt64 value) { std::memcpy(numeric.Val + 8, &value, 8); }

String DBNumericToStr(const DB_NUMERIC& numeric) {
  const std::string digits = Digits(numeric);
  const std::size_t scale = numeric.scale;
  const String separator(1, FormatSettings.DecimalSeparator);
  if (digits.empty()) return scale == 0 ? String(u"0") : u"0" + separator + String(scale, u'0');
  String text = Negative(numeric) ? u"-" : u"";
  const String d(digits.c_str());
  if (scale == 0) return text + d;
  if (scale < digits.size())
    return text + String(d.substr(0, digits.size() - scale)) + separator + String(d.substr(digits.size() - scale));
  return text + u"0" + separator + String(scale - digits.size(), u'0') + d;
}

TBcd DBNumericToBCD(const DB_NUMERIC& numeric) {
  const std::string digits = Digits(numeric);
  TBcd bcd{};
  Integer precision = numeric.precision;
  if (digits.empty()) precision = std::max<Integer>({precision, numeric.scale, 1});
  if (precision > 64 || numeric.scale > 63 || digits.size() > std::size_t(precision)) Overflow();
  bcd.Precision = Byte(precision);
  bcd.SignSpecialPlaces = Byte(numeric.scale | (!digits.empty() && Negative(numeric) ? 0x80 : 0));
  // Right-aligned in the precision digits.
  const std::size_t lead = std::size_t(precision) - digits.size();
  for (std::size_t i = 0; i < digits.size(); ++i) {
    const std::size_t pos = lead + i;
    const Byte digit = Byte(digits[i] - '0');
    bcd.Fraction[pos / 2] |= pos % 2 == 0 ? Byte(digit << 4) : digit;
  }
  return bcd;
}

Double DBNumericToDouble(const DB_NUMERIC& numeric) {
  const std::string digits = Digits(numeric);
  if (digits.empty()) return 0.0;
  // The exact decimal value read once: correctly rounded.
  const std::string text = digits + "e-" + std::to_string(numeric.scale);
  const Double value = std::strtod(text.c_str(), nullptr);
  return Negative(numeric) ? -value : value;
}

DB_NUMERIC BcdToDBNumeric(const TBcd& bcd) {
  const TBigInteger magnitude(bcd);
  const TBytes bytes = magnitude.GetBytesLE();
  if (bytes.size() > 16) Overflow();
  DB_NUMERIC numeric{};
  numeric.precision = bcd.Precision;
  numeric.scale = Byte(bcd.SignSpecialPlaces & 0x3F);
  numeric.sign = (bcd.SignSpecialPlaces & 0x80) ? 0 : 1;
  const std::size_t count = std::min((std::size_t(bcd.Precision) + 1) / 2, bytes.size());
  std::memcpy(numeric.Val, bytes.data(), count);
  return numeric;
}

DB_NUMERIC DoubleToDBNumeric(Double value, Integer precision, Integer scale) {
  const String text = precision != 0 || scale != 0 ? Format(u"%." + IntToStr(scale) + u"f", {value}) : FloatToStr(value);
  return BcdToDBNumeric(StrToBcd(text));
}
