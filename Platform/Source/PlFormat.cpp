/*
 * Expands a format text in one pass from left to right: plain characters are copied, while a
 * specifier is parsed, converted according to the kind of its argument and then padded. One
 * formatter object serves one call and keeps two cursors, one in the format text and one in the
 * argument list, which parsing moves as it reads. Reading order therefore decides which argument
 * goes where: "*" widths and precisions take theirs before the value does. A malformed specifier
 * or an unsuitable argument throws out of the whole call, so no partial text is returned.
 */
#include "PlFormat.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "PlExceptions.h"
#include "PlFloatText.h"
#include "PlNumText.h"

namespace {

// Holds references to the format text and settings and a view of the argument array, so it must
// not outlive the call that supplied them.
class TFormatter {
public:
  TFormatter(const String& format, std::initializer_list<TVarRec> args, const TFormatSettings& fs)
      : FFormat(format), FArgs(args), FSettings(fs) {}

  // Arguments still unused when the text ends are ignored; only a shortage raises an error.
  String Run() {
    String out;
    const std::size_t n = FFormat.size();
    while (FPos < n) {
      const Char c = FFormat[FPos++];
      if (c != u'%') {
        out += c;
      } else if (FPos < n && FFormat[FPos] == u'%') {
        out += u'%';
        ++FPos;
      } else {
        out += Specifier();
      }
    }
    return out;
  }

private:
  const String& FFormat;
  std::initializer_list<TVarRec> FArgs;
  const TFormatSettings& FSettings;
  std::size_t FPos = 0;
  // Zero-based position of the next argument; an index such as "2:" overwrites it, and NextArg
  // checks it against the list only on use.
  std::size_t FArgIndex = 0;

  [[noreturn]] void Invalid() const {
    throw EConvertError(u"Format '" + FFormat + u"' invalid or incompatible with argument");
  }

  // Running out of text inside a specifier counts as malformed, so "%5" at the end raises instead
  // of reading past the text.
  Char Peek() const {
    if (FPos >= FFormat.size()) Invalid();
    return FFormat[FPos];
  }

  const TVarRec& NextArg() {
    if (FArgIndex >= FArgs.size()) throw EConvertError(u"No argument for format '" + FFormat + u"'");
    return FArgs.begin()[FArgIndex++];
  }

  // A decimal number, or "*" for the next argument, which must be an integer.
  std::optional<Int64> Number() {
    if (Peek() == u'*') {
      ++FPos;
      const TVarRec& arg = NextArg();
      if (arg.VType == vtInteger) return arg.VInteger;
      // A Cardinal arrives as vtInt64, so 64-bit values are accepted as long as they fit 32 bits.
      if (arg.VType == vtInt64 && arg.VInt64 >= INT32_MIN && arg.VInt64 <= INT32_MAX) return arg.VInt64;
      Invalid();
    }
    if (Peek() < u'0' || Peek() > u'9') return std::nullopt;
    Int64 value = 0;
    while (Peek() >= u'0' && Peek() <= u'9') {
      value = value * 10 + (FFormat[FPos++] - u'0');
      // Testing after each digit keeps the value small enough that the next multiplication by 10
      // cannot overflow Int64.
      if (value > INT32_MAX) Invalid();
    }
    return value;
  }

  String Specifier() {
    bool left = false;
    std::optional<Int64> width;
    // A leading number is an index or a width, known only once the next character is seen.
    // "%1:-8s" reads 1, finds the colon, selects argument 1 and then reads "-" and width 8; "%8s"
    // keeps 8 as the width.
    if (Peek() != u'-') {
      width = Number();
      if (Peek() == u':') {
        if (!width || *width < 0) Invalid();
        ++FPos;
        FArgIndex = static_cast<std::size_t>(*width);
        width.reset();
      }
    }
    if (!width) {
      if (Peek() == u'-') {
        left = true;
        ++FPos;
      }
      width = Number();
    }
    if (width && *width < 0) {
      left = true;
      width = -*width;
    }
    std::optional<Int64> precision;
    if (Peek() == u'.') {
      ++FPos;
      // A point without digits means precision 0, whereas a negative "*" precision counts as none
      // given, so the type's default applies.
      precision = Number().value_or(0);
      if (*precision < 0) precision.reset();
    }
    const Char type = Peek();
    ++FPos;
    String text = Convert(type, precision);
    // The width only pads and never cuts: width 5 turns "abc" into two blanks plus "abc" and
    // leaves "abcdefg" alone.
    if (width && *width > text.Length()) {
      const String pad(static_cast<std::size_t>(*width - text.Length()), u' ');
      text = left ? text + pad : pad + text;
    }
    return text;
  }

  String Convert(Char type, std::optional<Int64> precision) {
    const Char t = type >= u'a' && type <= u'z' ? static_cast<Char>(type - 32) : type;
    switch (t) {
      case u'D':
      case u'U':
      case u'X':
        return IntegerText(t, NextArg(), precision);
      case u'E':
      case u'F':
      case u'G':
      case u'N':
      case u'M':
        return FloatText(t, NextArg(), precision);
      case u'P': {
        const TVarRec& arg = NextArg();
        if (arg.VType != vtPointer) Invalid();
        return IntToHex(static_cast<UInt64>(reinterpret_cast<std::uintptr_t>(arg.VPointer)), 16);
      }
      case u'S': {
        const TVarRec& arg = NextArg();
        String s;
        if (arg.VType == vtUnicodeString) {
          s = arg.VString;
        } else if (arg.VType == vtWideChar) {
          s = String(1, arg.VWideChar);
        } else {
          Invalid();
        }
        if (precision && *precision < s.Length()) s.resize(static_cast<std::size_t>(*precision));
        return s;
      }
      default:
        Invalid();
    }
  }

  String IntegerText(Char type, const TVarRec& arg, std::optional<Int64> precision) {
    String digits;
    bool negative = false;
    switch (arg.VType) {
      case vtInteger:
        if (type == u'X') {
          digits = IntToHex(arg.VInteger, 0);
        } else if (type == u'U') {
          digits = UIntToStr(static_cast<Cardinal>(arg.VInteger));
        } else {
          negative = arg.VInteger < 0;
          // The magnitude is formed in unsigned arithmetic because the lowest Integer has no
          // positive counterpart: -2147483648 becomes 2147483648 without signed overflow.
          digits = UIntToStr(negative ? 0 - static_cast<Cardinal>(arg.VInteger) : static_cast<Cardinal>(arg.VInteger));
        }
        break;
      case vtInt64:
        if (type == u'X') {
          digits = IntToHex(arg.VInt64, 0);
        } else if (type == u'U') {
          digits = UIntToStr(static_cast<UInt64>(arg.VInt64));
        } else {
          negative = arg.VInt64 < 0;
          digits = UIntToStr(negative ? 0 - static_cast<UInt64>(arg.VInt64) : static_cast<UInt64>(arg.VInt64));
        }
        break;
      case vtUInt64:
        digits = type == u'X' ? IntToHex(arg.VUInt64, 0) : UIntToStr(arg.VUInt64);
        break;
      default:
        Invalid();
    }
    // Zeros go in before the sign is attached, so the minus does not count towards the precision.
    if (precision && *precision > digits.Length()) {
      digits.insert(0, static_cast<std::size_t>(*precision - digits.Length()), u'0');
    }
    return negative ? u"-" + digits : digits;
  }

  String FloatText(Char type, const TVarRec& arg, std::optional<Int64> precision) {
    if (arg.VType != vtExtended && arg.VType != vtCurrency) Invalid();
    // FloatToStrF clamps to at most 18 digits, so larger precisions are all alike.
    const Integer given = precision ? static_cast<Integer>(std::min<Int64>(*precision, 99)) : -1;
    TFloatFormat format = ffGeneral;
    // The fixed, number and currency types keep these 18 significant digits and pass their
    // precision as decimals in digits; for the exponent type digits is the minimum exponent
    // length.
    Integer prec = 18;
    Integer digits = 0;
    switch (type) {
      case u'E':
        format = ffExponent;
        prec = given < 0 ? 15 : given;
        digits = 3;
        break;
      case u'G':
        prec = given < 0 ? 15 : given;
        break;
      case u'F':
        format = ffFixed;
        digits = given < 0 ? 2 : given;
        break;
      case u'N':
        format = ffNumber;
        digits = given < 0 ? 2 : given;
        break;
      default:
        format = ffCurrency;
        digits = given < 0 ? FSettings.CurrencyDecimals : given;
        break;
    }
    if (arg.VType == vtCurrency) return CurrToStrF(Currency::FromRaw(arg.VCurrency), format, digits, FSettings);
    return FloatToStrF(arg.VExtended, format, prec, digits, FSettings);
  }
};

}  // namespace

String Format(const String& format, std::initializer_list<TVarRec> args, const TFormatSettings& fs) {
  return TFormatter(format, args, fs).Run();
}
