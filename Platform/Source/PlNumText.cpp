/*
 * Converts integers and Booleans to text and back. Decimal output goes through one routine working
 * on an unsigned 64-bit magnitude, hexadecimal output through one working on raw bits. Integer
 * input goes through ParseInteger, which a limits record adapts to the target type. The reading
 * forms differ in what a failure does: Val reports a position and zeroes the value, the Try forms
 * return false and leave it, the StrTo forms raise, and the Def forms return the caller's default.
 */
#include "PlNumText.h"

#include "PlCollation.h"
#include "PlExceptions.h"
#include "PlFloatText.h"

namespace {

String UnsignedToStr(UInt64 magnitude, bool negative) {
  // The largest UInt64, 18446744073709551615, takes 20 characters; the extra one leaves room for a
  // sign. The buffer is filled from its end backwards because the lowest digit comes out first.
  Char buf[21];
  Char* p = buf + sizeof(buf) / sizeof(buf[0]);
  // The body runs at least once, so 0 gives "0" and not an empty text.
  do {
    *--p = static_cast<Char>(u'0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (negative) *--p = u'-';
  return String(p, buf + sizeof(buf) / sizeof(buf[0]));
}

String SignedToStr(Int64 value) {
  // The magnitude of the most negative value only fits the unsigned type.
  const UInt64 magnitude = value < 0 ? 0 - static_cast<UInt64>(value) : static_cast<UInt64>(value);
  return UnsignedToStr(magnitude, value < 0);
}

String BitsToHex(UInt64 bits, Integer digits) {
  String r;
  // Digits are collected lowest first, padded at that end and then reversed: 0x2A with 4 digits
  // goes from "A2" to "A200" to "002A". A `digits` smaller than the length cuts nothing off.
  do {
    r.push_back(u"0123456789ABCDEF"[bits & 0xF]);
    bits >>= 4;
  } while (bits != 0);
  if (r.Length() < digits) r.append(static_cast<std::size_t>(digits - r.Length()), u'0');
  return String(r.rbegin(), r.rend());
}

// Limits of one integer type for the parser: the largest decimal magnitude with and without a
// minus sign (minus not allowed when negMax is 0 and allowMinus false) and the bits of the type.
struct TIntLimits {
  UInt64 PosMax;
  UInt64 NegMax;
  UInt64 HexMax;
  bool AllowMinus;
};

constexpr TIntLimits kInteger{0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, true};
constexpr TIntLimits kInt64{0x7FFFFFFFFFFFFFFF, 0x8000000000000000, 0xFFFFFFFFFFFFFFFF, true};
// With AllowMinus false the parser stops at the sign itself, so even "-0" fails, at position 1.
constexpr TIntLimits kUInt64{0xFFFFFFFFFFFFFFFF, 0, 0xFFFFFFFFFFFFFFFF, false};

Integer HexDigit(Char c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  return -1;
}

// Parses `s` in the framework's integer syntax. Returns 0 and the value's bits (two's
// complement after a minus sign) or the 1-based position of the first bad character.
Integer ParseInteger(const String& s, const TIntLimits& limits, UInt64& bits) {
  const std::size_t n = s.size();
  std::size_t i = 0;
  auto bad = [&i] { return static_cast<Integer>(i + 1); };
  while (i < n && s[i] == u' ') ++i;
  bool negative = false;
  if (i < n && (s[i] == u'+' || s[i] == u'-')) {
    negative = s[i] == u'-';
    if (negative && !limits.AllowMinus) return bad();
    ++i;
  }
  bool hex = false;
  if (i < n && s[i] == u'$') {
    hex = true;
    ++i;
  } else if (i + 1 < n && s[i] == u'0' && (s[i + 1] == u'x' || s[i + 1] == u'X')) {
    // This branch needs a character after the zero, so a lone "0" falls through and is read as
    // decimal.
    hex = true;
    i += 2;
  }
  // No digits at all: an empty text gives position 1, "$" gives 2 and "0x" gives 3.
  if (i == n) return bad();
  const UInt64 max = hex ? limits.HexMax : (negative ? limits.NegMax : limits.PosMax);
  const UInt64 base = hex ? 16 : 10;
  UInt64 magnitude = 0;
  for (; i < n; ++i) {
    const Integer d = hex ? HexDigit(s[i]) : (s[i] >= u'0' && s[i] <= u'9' ? s[i] - u'0' : -1);
    if (d < 0) return bad();
    // Tests for overflow before multiplying, so the magnitude itself never wraps. For an Integer,
    // "2147483648" has 214748364 after nine digits; (2147483647 - 8) / 10 is 214748363, so the
    // last digit is refused at position 10. After a minus sign the maximum is one higher, the
    // quotient is 214748364, and the digit is accepted.
    if (magnitude > (max - static_cast<UInt64>(d)) / base) return bad();
    magnitude = magnitude * base + static_cast<UInt64>(d);
  }
  // Negating in the unsigned type is well defined and yields the two's complement bits, which the
  // callers narrow to the target type: "-1" becomes all ones and then -1.
  bits = negative ? 0 - magnitude : magnitude;
  return 0;
}

[[noreturn]] void RaiseInvalidInteger(const String& s) {
  throw EConvertError(u"'" + s + u"' is not a valid integer value");
}

template <class T> bool TryParse(const String& s, const TIntLimits& limits, T& value) {
  UInt64 bits = 0;
  if (ParseInteger(s, limits, bits) != 0) return false;
  // Reached only after a successful parse, which is what lets the Def functions pass their default
  // in as the target.
  value = static_cast<T>(bits);
  return true;
}

template <class T> void ValOf(const String& s, const TIntLimits& limits, T& value, Integer& code) {
  UInt64 bits = 0;
  code = ParseInteger(s, limits, bits);
  value = code == 0 ? static_cast<T>(bits) : 0;
}

}  // namespace

String IntToStr(Integer value) { return SignedToStr(value); }
String IntToStr(Cardinal value) { return UnsignedToStr(value, false); }
String IntToStr(Int64 value) { return SignedToStr(value); }
String IntToStr(UInt64 value) { return UnsignedToStr(value, false); }
String UIntToStr(Cardinal value) { return UnsignedToStr(value, false); }
String UIntToStr(UInt64 value) { return UnsignedToStr(value, false); }

// The cast to 32 bits prevents sign extension: -1 gives "FFFFFFFF" and not sixteen digits.
String IntToHex(Integer value, Integer digits) { return BitsToHex(static_cast<Cardinal>(value), digits); }
String IntToHex(Cardinal value, Integer digits) { return BitsToHex(value, digits); }
String IntToHex(Int64 value, Integer digits) { return BitsToHex(static_cast<UInt64>(value), digits); }
String IntToHex(UInt64 value, Integer digits) { return BitsToHex(value, digits); }

void Val(const String& s, Integer& value, Integer& code) { ValOf(s, kInteger, value, code); }
void Val(const String& s, Int64& value, Integer& code) { ValOf(s, kInt64, value, code); }
void Val(const String& s, UInt64& value, Integer& code) { ValOf(s, kUInt64, value, code); }

bool TryStrToInt(const String& s, Integer& value) { return TryParse(s, kInteger, value); }
bool TryStrToInt64(const String& s, Int64& value) { return TryParse(s, kInt64, value); }
bool TryStrToUInt64(const String& s, UInt64& value) { return TryParse(s, kUInt64, value); }

Integer StrToInt(const String& s) {
  Integer v = 0;
  if (!TryStrToInt(s, v)) RaiseInvalidInteger(s);
  return v;
}

Int64 StrToInt64(const String& s) {
  Int64 v = 0;
  if (!TryStrToInt64(s, v)) RaiseInvalidInteger(s);
  return v;
}

UInt64 StrToUInt64(const String& s) {
  UInt64 v = 0;
  if (!TryStrToUInt64(s, v)) RaiseInvalidInteger(s);
  return v;
}

Integer StrToIntDef(const String& s, Integer defaultValue) {
  // The result can be ignored: on failure defaultValue still holds the caller's value, on success
  // the parsed one.
  TryStrToInt(s, defaultValue);
  return defaultValue;
}

Int64 StrToInt64Def(const String& s, Int64 defaultValue) {
  TryStrToInt64(s, defaultValue);
  return defaultValue;
}

UInt64 StrToUInt64Def(const String& s, UInt64 defaultValue) {
  TryStrToUInt64(s, defaultValue);
  return defaultValue;
}

String BoolToStr(bool value, bool useBoolStrs) {
  if (useBoolStrs) return value ? u"True" : u"False";
  return value ? u"-1" : u"0";
}

bool TryStrToBool(const String& s, bool& value) {
  Extended number = 0;
  // Numbers are tried before the words, so "0" is false and "2" or "-1" is true.
  if (TryStrToFloat(s, number)) {
    value = number != 0;
    return true;
  }
  if (AnsiSameText(s, u"True")) {
    value = true;
    return true;
  }
  if (AnsiSameText(s, u"False")) {
    value = false;
    return true;
  }
  return false;
}

bool StrToBool(const String& s) {
  bool v = false;
  if (!TryStrToBool(s, v)) throw EConvertError(u"'" + s + u"' is not a valid boolean value");
  return v;
}
