// The framework's Format: a format text with argument specifiers, filled from a list of values.
//
//   Format(u"%s=%d", {name, 3})
//
// A specifier is "%" [index ":"] ["-"] [width] ["." precision] type; index, width and precision
// are decimal numbers or "*" (taken from the next argument, which must be an integer). An index
// selects the argument for this specifier; the following ones continue after it. "-" justifies
// to the left within the width (a negative "*" width does the same). "%%" is a percent sign.
// Types, in either letter case:
//   d  decimal integer; the precision is the minimum number of digits ("%.3d" of -5 is "-005")
//   u  as d, the bits of the value read as unsigned
//   x  upper-case hexadecimal of the value's bits (32 for Integer, 64 for the 64-bit types);
//      the precision is the minimum number of digits
//   e  FloatToStrF ffExponent: precision digits (default 15), at least three exponent digits
//   f  ffFixed with precision decimals (default 2)
//   g  ffGeneral with precision significant digits (default 15), as FloatToStr writes it
//   n  ffNumber with precision decimals (default 2)
//   m  ffCurrency with precision decimals (default CurrencyDecimals)
//   p  a pointer as 16 upper-case hexadecimal digits
//   s  a string or a character; the precision is the maximum number of characters
// e, f, g, n and m take floating-point and Currency arguments, d, u and x integers only. An
// argument of the wrong kind or a malformed specifier raises EConvertError "Format '<format>'
// invalid or incompatible with argument"; too few arguments raise "No argument for format
// '<format>'".
#pragma once

#include <concepts>
#include <initializer_list>
#include <type_traits>

#include "PlCurrency.h"
#include "PlExtended.h"
#include "PlFormatSettings.h"

enum TVarRecType : Byte {
  vtInteger,
  vtInt64,
  vtUInt64,
  vtExtended,
  vtCurrency,
  vtUnicodeString,
  vtWideChar,
  vtPointer
};

// One argument of Format. Integers keep their width class: types up to 32 bits become
// vtInteger (Cardinal becomes vtInt64 so that it keeps its value), 64-bit types vtInt64 or
// vtUInt64. Booleans and 8-bit characters are refused at compile time.
struct TVarRec {
  template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char> && !std::same_as<T, char8_t> &&
             !std::same_as<T, char16_t> && !std::same_as<T, char32_t> && !std::same_as<T, wchar_t>)
  TVarRec(T value) {
    if constexpr (sizeof(T) < sizeof(Integer) || (sizeof(T) == sizeof(Integer) && std::is_signed_v<T>)) {
      VType = vtInteger;
      VInteger = static_cast<Integer>(value);
    } else if constexpr (std::is_signed_v<T> || sizeof(T) < sizeof(Int64)) {
      VType = vtInt64;
      VInt64 = static_cast<Int64>(value);
    } else {
      VType = vtUInt64;
      VUInt64 = static_cast<UInt64>(value);
    }
  }
  TVarRec(float value) : VType(vtExtended), VExtended(static_cast<Extended>(value)) {}
  TVarRec(double value) : VType(vtExtended), VExtended(static_cast<Extended>(value)) {}
  TVarRec(long double value) : VType(vtExtended), VExtended(static_cast<Extended>(value)) {}
  TVarRec(Currency value) : VType(vtCurrency), VCurrency(value.Raw()) {}
  TVarRec(const String& value) : VType(vtUnicodeString), VString(value) {}
  TVarRec(const char* utf8) : VType(vtUnicodeString), VString(utf8 ? utf8 : "") {}
  TVarRec(const Char* value) : VType(vtUnicodeString), VString(value ? value : u"") {}
  TVarRec(Char value) : VType(vtWideChar), VWideChar(value) {}
  TVarRec(const void* value) : VType(vtPointer), VPointer(value) {}
  TVarRec(std::nullptr_t) : VType(vtPointer), VPointer(nullptr) {}
  TVarRec(bool) = delete;
  TVarRec(char) = delete;

  TVarRecType VType;
  union {
    Integer VInteger;
    Int64 VInt64;
    UInt64 VUInt64;
    Extended VExtended;
    Int64 VCurrency;  // the raw Currency value
    Char VWideChar;
    const void* VPointer;
  };
  String VString;
};

String Format(const String& format, std::initializer_list<TVarRec> args, const TFormatSettings& fs = FormatSettings);
