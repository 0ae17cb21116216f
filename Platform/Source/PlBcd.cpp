/*
 * Does decimal arithmetic, comparison, conversion and formatting on packed TBcd values. Most
 * public functions unpack their operands into TDec, a wider form with one digit per byte, work
 * there, and return through Pack, which rounds surplus decimals half away from zero and raises
 * when the integer part needs more than 64 digits. Text enters through ParseDec and leaves through
 * DecToStr or the format helpers, while NormalizeBcd moves the packed digits directly. Overloads
 * without settings use the global FormatSettings; the functions keep no other state between calls.
 */
#include "PlBcd.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace {

constexpr Integer kMaxDigits = 64;
constexpr Integer kMaxPlaces = 63;
// Enough for every intermediate: aligned sums (64 + 63 + 1 digits), products (128 digits) and
// the parser's significant digits (kParseDigits).
constexpr Integer kWorkDigits = 200;
// Digits of a text beyond this many significant ones can no longer change the rounded result
// (only the 65th significant digit takes part in rounding).
constexpr Integer kParseDigits = 130;

// A decimal magnitude with its sign: value = digits x 10^-Places. The digits are stored least
// significant first; Count excludes leading zeros (0 for the value zero) and every digit at or
// above Count is zero. Places may be negative while a result is being built.
struct TDec {
  // As an example, 12.50 is held as D = 0, 5, 2, 1 with Places 2 and Count 4.
  bool Negative = false;
  Integer Places = 0;
  Integer Count = 0;
  std::array<Byte, kWorkDigits> D{};

  bool IsZero() const { return Count == 0; }
  void Trim() {
    while (Count > 0 && D[Count - 1] == 0) --Count;
  }
  // The digit of the power of ten `power` (0 for the units).
  Byte DigitAt(Integer power) const {
    // For 12.5 (D = 5, 2, 1 and Places 1) the units are at index 1. Powers outside the stored
    // digits read as 0, which lets callers line up numbers of different scale without padding
    // them.
    const Integer i = power + Places;
    return i >= 0 && i < Count ? D[i] : 0;
  }
  // The power of the leading digit: 1 for 12.5 and -2 for 0.05. It means nothing for zero, so
  // callers handle zero separately.
  Integer TopPower() const { return Count - 1 - Places; }
};

[[noreturn]] void RaiseOverflow() { throw EBcdOverflowException(u"BCD overflow"); }
[[noreturn]] void RaiseInvalidBcd() { throw EBcdException(u"Invalid BCD value"); }
[[noreturn]] void RaiseInvalidText(const String& text) {
  throw EConvertError(u"'" + text + u"' is not a valid BCD value");
}

// Digit k counts from the most significant one, and even positions sit in the high half of a byte.
// This is the reverse of the order in TDec.
Byte NibbleAt(const TBcd& b, Integer k) {
  const Byte byte = b.Fraction[k / 2];
  return k % 2 == 0 ? static_cast<Byte>(byte >> 4) : static_cast<Byte>(byte & 0x0F);
}

void SetNibble(TBcd& b, Integer k, Byte digit) {
  // The other half of the byte is preserved, so digits can be written one at a time in any order.
  Byte& byte = b.Fraction[k / 2];
  byte = k % 2 == 0 ? static_cast<Byte>((byte & 0x0F) | (digit << 4)) : static_cast<Byte>((byte & 0xF0) | digit);
}

// The low six bits hold the places, 0 to 63, and the top bit holds the sign. The bit between them
// is ignored when reading.
Integer PlacesOf(const TBcd& b) { return b.SignSpecialPlaces & 0x3F; }
bool SignOf(const TBcd& b) { return (b.SignSpecialPlaces & 0x80) != 0; }

TDec Unpack(const TBcd& b) {
  // A precision above 64 would read past the packed digits, and a half byte above 9 is no digit;
  // both raise instead of yielding a wrong number.
  if (b.Precision > kMaxDigits) RaiseInvalidBcd();
  TDec d;
  const Integer prec = b.Precision;
  for (Integer k = 0; k < prec; ++k) {
    const Byte digit = NibbleAt(b, k);
    if (digit > 9) RaiseInvalidBcd();
    d.D[prec - 1 - k] = digit;
  }
  d.Count = prec;
  d.Trim();
  d.Places = PlacesOf(b);
  // Zero never comes out negative, so BcdCompare can decide on the signs before it looks at any
  // digit.
  d.Negative = SignOf(b) && !d.IsZero();
  return d;
}

// Drops the `n` lowest digits, rounding half away from zero.
void RoundOff(TDec& d, Integer n) {
  if (n <= 0) return;
  // The highest dropped digit alone decides. With n above Count that digit is a leading zero, so
  // the value becomes 0; with n equal to Count, 0.7 cut to no places still rounds up to 1.
  const bool up = n <= d.Count && d.D[n - 1] >= 5;
  const Integer old = d.Count;
  if (n >= d.Count) {
    d.D.fill(0);
    d.Count = 0;
  } else {
    // Source and target overlap, so the copy has to run upwards from the lowest digit.
    for (Integer i = 0; i + n < old; ++i) d.D[i] = d.D[i + n];
    d.Count = old - n;
    // The vacated positions are cleared because digits at or above Count must be zero; the carry
    // below and Lay both rely on it.
    for (Integer i = d.Count; i < old; ++i) d.D[i] = 0;
  }
  d.Places -= n;
  if (up) {
    // The carry runs through the nines and may add a digit: 9.99 without its last digit is 99,
    // which becomes 100 with Places 1, that is 10.0. The zero above Count stops the loop.
    Integer i = 0;
    while (d.D[i] == 9) d.D[i++] = 0;
    ++d.D[i];
    if (i >= d.Count) d.Count = i + 1;
  }
}

// Brings a result within what a TBcd holds: rounds decimals that do not fit and raises when the
// integer part does not.
void Fit(TDec& d) {
  d.Trim();
  if (d.Places < 0) {
    if (!d.IsZero()) {
      // Negative places are written out as real zeros: digit 5 with Places -2 becomes 500. The
      // limit is tested before anything moves, because the parser can ask for a shift far longer
      // than the array.
      const Integer shift = -d.Places;
      if (d.Count + shift > kMaxDigits) RaiseOverflow();
      for (Integer i = d.Count - 1; i >= 0; --i) d.D[i + shift] = d.D[i];
      for (Integer i = 0; i < shift; ++i) d.D[i] = 0;
      d.Count += shift;
    }
    d.Places = 0;
  }
  // One pass may not be enough, since rounding can carry into a new digit. With 65 nines and 2
  // places, dropping one digit gives a 1 and 64 zeros, still 65 digits, so another decimal has to
  // go. The min keeps integer digits from being rounded away.
  while (d.Places > kMaxPlaces || (d.Count > kMaxDigits && d.Places > 0)) {
    RoundOff(d, d.Places > kMaxPlaces ? d.Places - kMaxPlaces : std::min(d.Places, d.Count - kMaxDigits));
  }
  // No decimals are left to give up at this point, so the surplus lies in the integer part.
  if (d.Count > kMaxDigits) RaiseOverflow();
}

// A fitted value laid out with `prec` digits (at least its digits and places).
TBcd Lay(const TDec& d, Integer prec) {
  TBcd b{};
  b.Precision = static_cast<Byte>(prec);
  // Positions above Count hold zeros in D, so a larger prec simply yields leading zeros.
  for (Integer k = 0; k < prec; ++k) SetNibble(b, k, d.D[prec - 1 - k]);
  // The places must already be within 0 to 63, or they would spill into the sign bit. The sign of
  // a zero is dropped here, which lets the arithmetic leave it set.
  b.SignSpecialPlaces = static_cast<Byte>(d.Places | (d.Negative && !d.IsZero() ? 0x80 : 0));
  return b;
}

// The TBcd of a result. The precision is the number of significant digits, at least the number
// of places (and at least 1).
TBcd Pack(TDec d) {
  Fit(d);
  // 0.05 has one significant digit but two places, so it is stored with precision 2 as the digits
  // 05.
  return Lay(d, std::max({d.Count, d.Places, Integer{1}}));
}

// Sets the number of places: rounds half away from zero when there are fewer, appends zeros
// when there are more.
void ScaleTo(TDec& d, Integer places) {
  if (places < d.Places) {
    RoundOff(d, d.Places - places);
    return;
  }
  const Integer shift = places - d.Places;
  // Appending zeros multiplies the digits by a power of ten, moved from the top down so that none
  // is overwritten. Zero has no digits to move and just takes the new scale.
  if (d.Count > 0 && shift > 0) {
    for (Integer i = d.Count - 1; i >= 0; --i) d.D[i + shift] = d.D[i];
    for (Integer i = 0; i < shift; ++i) d.D[i] = 0;
    d.Count += shift;
  }
  d.Places = places;
}

// The digits read as an integer (the places ignored), false when they do not fit.
bool DigitsToUInt64(const TDec& d, UInt64& magnitude) {
  UInt64 v = 0;
  for (Integer i = d.Count - 1; i >= 0; --i) {
    // Tested before multiplying, since unsigned overflow would wrap unnoticed. After
    // 1844674407370955161 a final 5 still fits and a final 6 does not. On failure the caller's
    // variable stays as it was.
    if (v > (std::numeric_limits<UInt64>::max() - d.D[i]) / 10) return false;
    v = v * 10 + d.D[i];
  }
  magnitude = v;
  return true;
}

// Compares magnitudes: -1, 0 or 1.
Integer CompareMagnitude(const TDec& a, const TDec& b) {
  if (a.IsZero() || b.IsZero()) return a.IsZero() ? (b.IsZero() ? 0 : -1) : 1;
  if (a.TopPower() != b.TopPower()) return a.TopPower() < b.TopPower() ? -1 : 1;
  // The comparison goes down to the finer of the two scales. For 1.5 and 1.50 the missing digit
  // reads as 0, so they are equal.
  const Integer low = -std::max(a.Places, b.Places);
  for (Integer p = a.TopPower(); p >= low; --p) {
    const Byte x = a.DigitAt(p), y = b.DigitAt(p);
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

// |a| + |b| or |a| - |b| (the latter requires |a| >= |b|), at the larger scale.
TDec AddMagnitudes(const TDec& a, const TDec& b, bool subtract) {
  TDec r;
  r.Places = std::max(a.Places, b.Places);
  const Integer low = -r.Places;
  // The extra position takes a final carry, as in 9.5 + 0.75 = 10.25; Trim removes it when unused.
  // A zero operand is given the lowest power, as its own top power is meaningless.
  const Integer high = std::max(a.IsZero() ? low : a.TopPower(), b.IsZero() ? low : b.TopPower()) + 1;
  Integer carry = 0;
  for (Integer p = low; p <= high; ++p) {
    // When subtracting, carry is the borrow. In 1.0 - 0.25 the digits come out as 5, then 0 - 3 as
    // 7 with a borrow, then 1 - 1 = 0, giving 0.75.
    Integer v = a.DigitAt(p) + (subtract ? -(b.DigitAt(p) + carry) : b.DigitAt(p) + carry);
    if (subtract) {
      carry = v < 0 ? 1 : 0;
      if (v < 0) v += 10;
    } else {
      carry = v / 10;
      v %= 10;
    }
    r.D[p - low] = static_cast<Byte>(v);
  }
  r.Count = high - low + 1;
  r.Trim();
  return r;
}

TDec AddSigned(const TDec& a, const TDec& b) {
  if (a.Negative == b.Negative) {
    TDec r = AddMagnitudes(a, b, false);
    r.Negative = a.Negative;
    return r;
  }
  // With different signs the smaller magnitude is taken from the larger, because AddMagnitudes
  // cannot go below zero, and the larger one gives the sign. For -5 + 5 the result is a zero still
  // marked negative, which Lay corrects.
  if (CompareMagnitude(a, b) >= 0) {
    TDec r = AddMagnitudes(a, b, true);
    r.Negative = a.Negative;
    return r;
  }
  TDec r = AddMagnitudes(b, a, true);
  r.Negative = b.Negative;
  return r;
}

TDec Multiply(const TDec& a, const TDec& b) {
  TDec r;
  r.Negative = a.Negative != b.Negative;
  r.Places = a.Places + b.Places;
  if (a.IsZero() || b.IsZero()) return r;
  // Column sums are gathered first and carried afterwards. A column can reach 64 x 81 = 5184, too
  // much for a Byte.
  std::array<Integer, kWorkDigits> acc{};
  for (Integer i = 0; i < a.Count; ++i) {
    for (Integer j = 0; j < b.Count; ++j) acc[i + j] += a.D[i] * b.D[j];
  }
  Integer carry = 0;
  // A product never has more digits than both factors together, so the last carry always finds
  // room. For example 1.5 x 0.25 is 15 x 25 = 375 with 3 places, 0.375.
  r.Count = a.Count + b.Count;
  for (Integer k = 0; k < r.Count; ++k) {
    const Integer v = acc[k] + carry;
    r.D[k] = static_cast<Byte>(v % 10);
    carry = v / 10;
  }
  r.Trim();
  return r;
}

// Integer digits of a magnitude for long division, least significant first.
struct TDigits {
  std::array<Byte, kWorkDigits> D{};
  Integer Count = 0;

  // Multiplies by ten and adds the digit. Trimming afterwards keeps zero at Count 0, which Divide
  // uses to see that the division came out even.
  void ShiftInDigit(Byte digit) {
    for (Integer i = Count; i > 0; --i) D[i] = D[i - 1];
    D[0] = digit;
    ++Count;
    while (Count > 0 && D[Count - 1] == 0) --Count;
  }
  bool NotLess(const TDigits& b) const {
    // Counts can be compared directly because neither number carries leading zeros.
    if (Count != b.Count) return Count > b.Count;
    for (Integer i = Count - 1; i >= 0; --i) {
      if (D[i] != b.D[i]) return D[i] > b.D[i];
    }
    return true;
  }
  void Subtract(const TDigits& b) {
    // The caller must have checked NotLess first; otherwise a borrow would be left over at the top
    // and lost.
    Integer borrow = 0;
    for (Integer i = 0; i < Count; ++i) {
      Integer v = D[i] - (i < b.Count ? b.D[i] : 0) - borrow;
      borrow = v < 0 ? 1 : 0;
      D[i] = static_cast<Byte>(v < 0 ? v + 10 : v);
    }
    while (Count > 0 && D[Count - 1] == 0) --Count;
  }
};

// The quotient, exact or with one digit beyond what a TBcd keeps (65 significant digits or 64
// places), so that Fit rounds it.
TDec Divide(const TDec& a, const TDec& b) {
  // The divisor must not be zero, or the subtraction loop would never end; BcdDivide checks this
  // beforehand.
  TDigits divisor;
  divisor.Count = b.Count;
  for (Integer i = 0; i < b.Count; ++i) divisor.D[i] = b.D[i];
  TDigits rem;
  TDec q;
  q.Negative = a.Negative != b.Negative;
  // Quotient digits are produced most significant first into `digits`, leading zeros left out;
  // after the dividend's own digits each further digit is one more decimal (frac).
  std::array<Byte, kWorkDigits> digits{};
  Integer n = 0, significant = 0, frac = 0;
  // For 1 / 8 the dividend's digit gives no quotient digit, then the remainders 10, 20 and 40 give
  // 1, 2 and 5. The remainder is then zero and the loop ends with 125 and 3 places.
  for (Integer step = 0;; ++step) {
    const bool own = step < a.Count;
    if (!own) {
      const Integer places = frac + a.Places - b.Places;
      // The limits apply after the dividend's own digits are used up, because stopping earlier
      // would lose integer digits of the quotient.
      if (rem.Count == 0 || significant > kMaxDigits || places > kMaxPlaces) break;
      ++frac;
    }
    rem.ShiftInDigit(own ? a.D[a.Count - 1 - step] : 0);
    Byte qd = 0;
    // Runs at most nine times: the remainder was below the divisor before the next digit came in.
    while (rem.NotLess(divisor)) {
      rem.Subtract(divisor);
      ++qd;
    }
    if (qd != 0 || significant > 0) {
      digits[n++] = qd;
      ++significant;
    }
  }
  q.Count = n;
  for (Integer i = 0; i < n; ++i) q.D[i] = digits[n - 1 - i];
  // Can be negative: 6 / 0.03 divides 6 by 3 and gets 2 with Places -2, which Fit writes out as
  // 200.
  q.Places = frac + a.Places - b.Places;
  q.Trim();
  return q;
}

bool IsBlank(Char c) { return c <= u' '; }

bool ParseDec(const String& text, Char separator, TDec& out) {
  std::size_t i = 0, end = text.size();
  while (i < end && IsBlank(text[i])) ++i;
  while (end > i && IsBlank(text[end - 1])) --end;
  TDec d;
  if (i < end && (text[i] == u'+' || text[i] == u'-')) d.Negative = text[i++] == u'-';
  std::array<Byte, kParseDigits> sig{};  // significant digits, most significant first
  Integer nsig = 0, fracDigits = 0, droppedIntDigits = 0;
  bool anyDigit = false, inFraction = false;
  for (; i < end; ++i) {
    const Char c = text[i];
    if (c >= u'0' && c <= u'9') {
      anyDigit = true;
      // Leading zeros take up none of the significant digits, but behind the separator they still
      // count for the scale: 0.05 gives one digit and two places.
      if (nsig == 0 && c == u'0') {
        if (inFraction) ++fracDigits;
      } else if (nsig < kParseDigits) {
        sig[nsig++] = static_cast<Byte>(c - u'0');
        if (inFraction) ++fracDigits;
      } else if (!inFraction) {
        // An integer digit that is no longer stored still makes the number ten times larger, so it
        // is counted. A decimal dropped at the same stage changes neither digits nor scale.
        ++droppedIntDigits;
      }
    } else if (c == separator && !inFraction) {
      inFraction = true;
    } else {
      break;
    }
  }
  // Rejects an empty text, a lone sign and a lone separator, while "5." and ".5" pass.
  if (!anyDigit) return false;
  Int64 exponent = 0;
  if (i < end && (text[i] == u'e' || text[i] == u'E')) {
    ++i;
    bool negExp = false;
    if (i < end && (text[i] == u'+' || text[i] == u'-')) negExp = text[i++] == u'-';
    if (i == end) return false;
    for (; i < end && text[i] >= u'0' && text[i] <= u'9'; ++i) {
      // Growth stops once the value reaches a million, so a very long exponent cannot overflow.
      if (exponent < 1000000) exponent = exponent * 10 + (text[i] - u'0');
    }
    if (negExp) exponent = -exponent;
  }
  // Whatever stopped the scan, such as a second separator, an inner blank or a letter, is still
  // there and makes the text invalid.
  if (i != end) return false;
  d.Count = nsig;
  for (Integer k = 0; k < nsig; ++k) d.D[k] = sig[nsig - 1 - k];
  // For 1.25e1 there are 2 decimals less an exponent of 1, so the digits 125 get 1 place: 12.5.
  const Int64 places = Int64{fracDigits} - droppedIntDigits - exponent;
  // Far beyond the representable range either way; Pack then rounds to zero or overflows.
  d.Places = static_cast<Integer>(std::clamp<Int64>(places, -1000000, 1000000));
  if (d.IsZero()) d.Negative = false;
  out = d;
  return true;
}

String DecToStr(const TDec& d, Char separator) {
  if (d.IsZero()) return u"0";
  std::u16string s;
  if (d.Negative) s.push_back(u'-');
  const Integer top = d.TopPower();
  if (top < 0) s.push_back(u'0');
  for (Integer p = top; p >= 0; --p) s.push_back(static_cast<Char>(u'0' + d.DigitAt(p)));
  // Trailing zero decimals are not shown, so 12.50 prints as 12.5 and 3.00 as 3 without a
  // separator.
  Integer last = -d.Places;  // lowest non-zero decimal power
  while (last < 0 && d.DigitAt(last) == 0) ++last;
  if (last < 0) {
    s.push_back(separator);
    for (Integer p = -1; p >= last; --p) s.push_back(static_cast<Char>(u'0' + d.DigitAt(p)));
  }
  return String(std::move(s));
}

// The integer part (truncated or rounded half away from zero) as a magnitude, false when it does
// not fit.
bool IntegerPart(TDec d, bool truncate, UInt64& magnitude) {
  // Clearing the first decimal makes the rounding in ScaleTo go down: 2.7 is treated as 2.0. With
  // more places than digits the value is below 0.1 and cannot round up anyway.
  if (truncate && d.Places > 0 && d.Places <= d.Count) d.D[d.Places - 1] = 0;  // nothing to round up
  ScaleTo(d, 0);
  return DigitsToUInt64(d, magnitude);
}

TDec FromInt64(Int64 value) {
  TDec d;
  d.Negative = value < 0;
  // Negated as unsigned, because the smallest Int64 has no positive counterpart.
  UInt64 m = d.Negative ? UInt64{0} - static_cast<UInt64>(value) : static_cast<UInt64>(value);
  while (m != 0) {
    d.D[d.Count++] = static_cast<Byte>(m % 10);
    m /= 10;
  }
  return d;
}

// Keeps the `n` most significant digits, rounding half away from zero.
void RoundToSignificant(TDec& d, Integer n) {
  // A carry can leave n + 1 digits: 999 kept to two becomes 100 with one place fewer. The extra
  // digit is a zero.
  if (d.Count > n) RoundOff(d, d.Count - n);
}

// Drops trailing zero digits (the value is unchanged).
void DropTrailingZeros(TDec& d) {
  Integer n = 0;
  while (n < d.Count && d.D[n] == 0) ++n;
  // The dropped digits are all zero, so nothing is rounded. Places may turn negative: 1200 becomes
  // 12 with Places -2.
  if (n > 0 && n < d.Count) RoundOff(d, n);
}

void AppendDigit(std::u16string& s, Byte digit) { s.push_back(static_cast<Char>(u'0' + digit)); }

void AppendExponent(std::u16string& s, Integer exponent, Integer minDigits, bool plus) {
  s.push_back(u'E');
  if (exponent < 0) {
    s.push_back(u'-');
  } else if (plus) {
    s.push_back(u'+');
  }
  // Collected lowest digit first, padded with zeros, then appended in reverse: exponent 5 with
  // three digits gives 005.
  std::u16string digits;
  for (Integer e = exponent < 0 ? -exponent : exponent; e > 0; e /= 10) AppendDigit(digits, static_cast<Byte>(e % 10));
  while (static_cast<Integer>(digits.size()) < minDigits) digits.push_back(u'0');
  s.append(digits.rbegin(), digits.rend());
}

// Digits of the integer part (at least "0"), with a thousand separator when it is not 0.
void AppendIntegerPart(std::u16string& s, const TDec& d, Char thousands) {
  const Integer top = d.IsZero() ? -1 : d.TopPower();
  if (top < 0) {
    s.push_back(u'0');
    return;
  }
  for (Integer p = top; p >= 0; --p) {
    AppendDigit(s, d.DigitAt(p));
    // The separator follows the digits of the powers 3, 6 and so on, as in 1,234,567; a thousands
    // value of 0 turns grouping off.
    if (thousands != 0 && p > 0 && p % 3 == 0) s.push_back(thousands);
  }
}

void AppendDecimals(std::u16string& s, const TDec& d, Integer count, Char separator) {
  if (count <= 0) return;
  s.push_back(separator);
  // Places the number does not have read as 0, which pads the decimals to the requested count.
  for (Integer p = -1; p >= -count; --p) AppendDigit(s, d.DigitAt(p));
}

String FormatGeneral(TDec d, Integer precision, Integer expDigits, const TFormatSettings& fs) {
  RoundToSignificant(d, precision);
  DropTrailingZeros(d);
  if (d.IsZero()) return u"0";
  std::u16string s;
  if (d.Negative) s.push_back(u'-');
  const Integer top = d.TopPower();
  // Evaluated after rounding, which can raise the top power. With precision 4, 123456 becomes
  // 1.235E5; 0.00012 has top power -4 and stays in plain notation, while 0.00001 becomes 1E-5.
  if (top >= precision || top < -4) {
    AppendDigit(s, d.D[d.Count - 1]);
    if (d.Count > 1) {
      s.push_back(fs.DecimalSeparator);
      for (Integer i = d.Count - 2; i >= 0; --i) AppendDigit(s, d.D[i]);
    }
    AppendExponent(s, top, expDigits, false);
  } else {
    AppendIntegerPart(s, d, 0);
    // Dropping trailing zeros may have made Places negative; such a number has no decimals.
    AppendDecimals(s, d, std::max(d.Places, Integer{0}), fs.DecimalSeparator);
  }
  return String(std::move(s));
}

String FormatExponent(TDec d, Integer precision, Integer expDigits, const TFormatSettings& fs) {
  RoundToSignificant(d, precision);
  std::u16string s;
  if (d.Negative && !d.IsZero()) s.push_back(u'-');
  const Integer top = d.IsZero() ? 0 : d.TopPower();
  AppendDigit(s, d.DigitAt(top));
  if (precision > 1) s.push_back(fs.DecimalSeparator);
  // One digit stands before the separator and precision - 1 after it: 12.5 with precision 4 and
  // two exponent digits gives 1.250E+01.
  for (Integer p = top - 1; p > top - precision; --p) AppendDigit(s, d.DigitAt(p));
  AppendExponent(s, top, expDigits, true);
  return String(std::move(s));
}

// The number of ffFixed and ffNumber, without its sign.
std::u16string FormatFixedMagnitude(const TDec& d, Integer decimals, Char thousands, const TFormatSettings& fs) {
  std::u16string s;
  AppendIntegerPart(s, d, thousands);
  AppendDecimals(s, d, decimals, fs.DecimalSeparator);
  return s;
}

// The positive (CurrencyFormat) and negative (NegCurrFormat) placements; "1" stands for the
// number and "$" for the currency string.
constexpr const char16_t* kPosCurrency[4] = {u"$1", u"1$", u"$ 1", u"1 $"};
constexpr const char16_t* kNegCurrency[16] = {u"($1)", u"-$1",   u"$-1",   u"$1-",  u"(1$)",  u"-1$",
                                              u"1-$",  u"1$-",   u"-1 $",  u"-$ 1", u"1 $-",  u"$ 1-",
                                              u"$ -1", u"1- $",  u"($ 1)", u"(1 $)"};

String PlaceCurrency(const std::u16string& number, bool negative, const TFormatSettings& fs) {
  // The negative patterns bring their own minus or parentheses, so the number must arrive without
  // a sign. The remainder maps numbers beyond the table back into it.
  const char16_t* pattern = negative ? kNegCurrency[fs.NegCurrFormat % 16] : kPosCurrency[fs.CurrencyFormat % 4];
  std::u16string s;
  for (const char16_t* c = pattern; *c; ++c) {
    if (*c == u'1') {
      s += number;
    } else if (*c == u'$') {
      s += fs.CurrencyString;
    } else {
      s.push_back(*c);
    }
  }
  return String(std::move(s));
}

}  // namespace

bool TryStrToBcd(const String& text, TBcd& bcd, const TFormatSettings& settings) {
  TDec d;
  if (!ParseDec(text, settings.DecimalSeparator, d)) return false;
  // Text that is well formed but too large is reported as false too, and bcd keeps its old value
  // because Pack raises before the assignment.
  try {
    bcd = Pack(d);
  } catch (const EBcdOverflowException&) {
    return false;
  }
  return true;
}

bool TryStrToBcd(const String& text, TBcd& bcd) { return TryStrToBcd(text, bcd, FormatSettings); }

TBcd StrToBcd(const String& text, const TFormatSettings& settings) {
  TDec d;
  // Malformed text raises EConvertError here, whereas too many integer digits raise
  // EBcdOverflowException from Pack.
  if (!ParseDec(text, settings.DecimalSeparator, d)) RaiseInvalidText(text);
  return Pack(d);
}

TBcd StrToBcd(const String& text) { return StrToBcd(text, FormatSettings); }

String BcdToStr(const TBcd& bcd, const TFormatSettings& settings) {
  return DecToStr(Unpack(bcd), settings.DecimalSeparator);
}

String BcdToStr(const TBcd& bcd) { return BcdToStr(bcd, FormatSettings); }

Double BcdToDouble(const TBcd& bcd) {
  const TDec d = Unpack(bcd);
  if (d.IsZero()) return 0.0;
  std::string text;
  if (d.Negative) text.push_back('-');
  for (Integer i = d.Count - 1; i >= 0; --i) text.push_back(static_cast<char>('0' + d.D[i]));
  // The value is written as an integer with an exponent, such as -125e-1, so the library rounds
  // once from the exact decimal, with no error from repeated multiplication.
  text += "e-" + std::to_string(d.Places);
  Double value = 0.0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

TBcd DoubleToBcd(Double value) {
  if (!std::isfinite(value)) {
    RaiseInvalidText(std::isnan(value) ? u"NAN" : (value > 0 ? u"INF" : u"-INF"));
  }
  // Also catches negative zero, which becomes a plain zero.
  if (value == 0.0) return Pack(TDec{});
  // d.dddddddddddddde+x: 15 significant digits, correctly rounded from the binary value.
  char buf[32];
  const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, 14);
  TDec d;
  const char* p = buf;
  if (*p == '-') {
    d.Negative = true;
    ++p;
  }
  std::array<Byte, 15> sig{};
  Integer n = 0;
  for (; p < res.ptr && *p != 'e'; ++p) {
    if (*p != '.') sig[n++] = static_cast<Byte>(*p - '0');
  }
  Integer exponent = 0;
  // from_chars does not accept a plus sign, so it is skipped; a minus sign is left for it to read.
  std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), res.ptr, exponent);
  while (n > 1 && sig[n - 1] == 0) --n;
  for (Integer k = 0; k < n; ++k) d.D[k] = sig[n - 1 - k];
  d.Count = n;
  // 0.1 yields digit 1 and exponent -1, hence 1 place; 1500 yields 15 and exponent 3, hence -2
  // places, which Pack turns back into 1500.
  d.Places = n - 1 - exponent;
  return Pack(d);
}

TBcd IntegerToBcd(Integer value) { return Pack(FromInt64(value)); }

Int64 BcdToInt64(const TBcd& bcd, Boolean truncate) {
  const TDec d = Unpack(bcd);
  UInt64 m = 0;
  // The negative range reaches one further, to a magnitude of 2^63. That case is why the sign is
  // applied in unsigned arithmetic below.
  const UInt64 limit = d.Negative ? UInt64{1} << 63 : (UInt64{1} << 63) - 1;
  if (!IntegerPart(d, truncate, m) || m > limit) RaiseOverflow();
  return d.Negative ? static_cast<Int64>(UInt64{0} - m) : static_cast<Int64>(m);
}

Integer BcdToInteger(const TBcd& bcd, Boolean truncate) {
  const Int64 v = BcdToInt64(bcd, truncate);
  if (v < std::numeric_limits<Integer>::min() || v > std::numeric_limits<Integer>::max()) RaiseOverflow();
  return static_cast<Integer>(v);
}

Integer BcdCompare(const TBcd& a, const TBcd& b) {
  const TDec x = Unpack(a), y = Unpack(b);
  if (x.Negative != y.Negative) return x.Negative ? -1 : 1;
  const Integer m = CompareMagnitude(x, y);
  // Among negative numbers the larger magnitude is the smaller value, so the result is reversed.
  return x.Negative ? -m : m;
}

// The result is assigned after both operands are unpacked, so it may be the same variable as
// either of them.
void BcdAdd(const TBcd& a, const TBcd& b, TBcd& result) { result = Pack(AddSigned(Unpack(a), Unpack(b))); }

void BcdSubtract(const TBcd& a, const TBcd& b, TBcd& result) {
  TDec y = Unpack(b);
  // Subtracts by adding the opposite; a zero keeps its positive sign.
  y.Negative = !y.Negative && !y.IsZero();
  result = Pack(AddSigned(Unpack(a), y));
}

void BcdMultiply(const TBcd& a, const TBcd& b, TBcd& result) { result = Pack(Multiply(Unpack(a), Unpack(b))); }

void BcdDivide(const TBcd& dividend, const TBcd& divisor, TBcd& result) {
  const TDec a = Unpack(dividend), b = Unpack(divisor);
  if (b.IsZero()) throw EBcdException(u"Division by zero");
  TDec q = Divide(a, b);
  // The extra digit from Divide has to be rounded in before trailing zeros are removed. After that
  // 2.50 / 0.5 is stored as 5, and a zero quotient loses all its places.
  Fit(q);
  while (q.Places > 0 && (q.Count == 0 || q.D[0] == 0)) RoundOff(q, 1);  // a zero: nothing to round
  result = Pack(q);
}

Word BcdPrecision(const TBcd& bcd) {
  const TDec d = Unpack(bcd);
  // Counts the digits before the separator, not the stored precision: 2 for 12.50 and 0 for 0.05.
  return static_cast<Word>(std::max(d.Count - d.Places, Integer{0}));
}

Word BcdScale(const TBcd& bcd) { return static_cast<Word>(PlacesOf(bcd)); }

Boolean NormalizeBcd(const TBcd& source, TBcd& dest, Word precision, Word scale) {
  if (precision > kMaxDigits || scale > kMaxPlaces) return false;
  const Integer srcPrec = std::min<Integer>(source.Precision, kMaxDigits);
  const Integer srcPlaces = PlacesOf(source);
  TBcd out = source;
  bool exact = true;
  if (precision != source.Precision || scale != srcPlaces) {
    // These are the decimals the smaller scale cuts off. They are truncated, not rounded: 123.45
    // at precision 4 and scale 1 becomes 123.4 and the answer is false.
    for (Integer k = std::max(srcPrec - (srcPlaces - scale), Integer{0}); k < srcPrec; ++k) {
      if (NibbleAt(source, k) != 0) exact = false;
    }
    // The difference in integer digits. Positive means leading digits are lost, and any that is
    // not zero makes the result inexact; negative means leading zeros are added.
    const Integer shift = srcPrec - srcPlaces - (precision - scale);
    for (Integer k = 0; k < std::min(shift, srcPrec); ++k) {
      if (NibbleAt(source, k) != 0) exact = false;
    }
    for (Integer k = 0; k < precision; ++k) {
      const Integer from = k + shift;
      // Digits are read from source while out is overwritten, and dest is assigned last, so dest
      // may be the same variable as source.
      SetNibble(out, k, from >= 0 && from < srcPrec ? NibbleAt(source, from) : 0);
    }
  }
  // With an odd precision the last byte is half used; the spare half and the bytes after it are
  // cleared so no old digits remain behind the value.
  if (precision % 2 != 0) SetNibble(out, precision, 0);
  const Integer used = (precision + 1) / 2;
  std::memset(out.Fraction + used, 0, sizeof out.Fraction - used);
  out.Precision = static_cast<Byte>(precision);
  out.SignSpecialPlaces = static_cast<Byte>((source.SignSpecialPlaces & 0x80) | scale);
  dest = out;
  return exact;
}

String BcdToStrF(const TBcd& bcd, TFloatFormat format, Integer precision, Integer digits,
                 const TFormatSettings& settings) {
  const TDec d = Unpack(bcd);
  precision = std::clamp(precision, Integer{1}, kMaxDigits);
  switch (format) {
    case ffGeneral:
      return FormatGeneral(d, precision, std::clamp(digits, Integer{0}, Integer{4}), settings);
    case ffExponent:
      return FormatExponent(d, precision, std::clamp(digits, Integer{0}, Integer{4}), settings);
    case ffFixed:
    case ffNumber:
    case ffCurrency:
      break;
  }
  digits = std::clamp(digits, Integer{0}, kMaxPlaces);
  TDec r = d;
  // Rounds a copy, because the fallback to the general format must start from the full value and
  // not round twice.
  ScaleTo(r, digits);
  r.Trim();
  // Too many integer digits for the precision: 12345 with precision 4 comes out as 1.235E4.
  if (!r.IsZero() && r.TopPower() >= precision) return FormatGeneral(d, precision, 0, settings);
  // Decided after rounding, so -0.001 with two decimals prints as 0.00 without a minus.
  const bool negative = r.Negative && !r.IsZero();
  const std::u16string number =
      FormatFixedMagnitude(r, digits, format == ffFixed ? Char{0} : settings.ThousandSeparator, settings);
  if (format == ffCurrency) return PlaceCurrency(number, negative, settings);
  return String(negative ? u"-" + number : number);
}

Boolean CurrToBCD(Currency value, TBcd& bcd, Integer precision, Integer decimals) {
  if (precision < 1 || precision > kMaxDigits || decimals < 0 || decimals > std::min(precision, kMaxPlaces)) {
    return false;
  }
  TDec d = FromInt64(value.Raw());
  d.Places = 4;
  // The raw value counts ten-thousandths, and a digit that would be cut off must be zero. With two
  // decimals 1.25 (raw 12500) passes and 1.255 (raw 12550) is refused, so no rounding takes place.
  for (Integer i = 0; i < 4 - decimals; ++i) {
    if (d.D[i] != 0) return false;
  }
  ScaleTo(d, decimals);
  // 123.45 needs three integer digits, so precision 4 with 2 decimals is refused. With precision 6
  // it is laid out as 012345.
  if (d.Count - d.Places > precision - decimals) return false;
  bcd = Lay(d, precision);
  return true;
}

Boolean BCDToCurr(const TBcd& bcd, Currency& value) {
  TDec d = Unpack(bcd);
  // Unlike CurrToBCD this direction rounds: 1.00005 becomes raw 10001. A value out of range gives
  // false and leaves the caller's variable alone.
  ScaleTo(d, 4);
  UInt64 m = 0;
  const UInt64 limit = d.Negative ? UInt64{1} << 63 : (UInt64{1} << 63) - 1;
  if (!DigitsToUInt64(d, m) || m > limit) return false;
  value = Currency::FromRaw(d.Negative ? static_cast<Int64>(UInt64{0} - m) : static_cast<Int64>(m));
  return true;
}
