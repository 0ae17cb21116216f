// Integer and Boolean text, as the framework writes and reads it.
//
// Integer syntax (Val and the StrToInt family): leading spaces, an optional "+" or "-", then
// decimal digits, or hexadecimal digits (either case) after "$" or "0x"/"0X". Nothing may
// follow the digits, trailing blanks included. A decimal value outside the target type is an
// error; a hexadecimal one may use every bit of the type ("$FFFFFFFF" is -1 as an Integer).
// The unsigned forms take no "-".
#pragma once

#include "PlString.h"

// Decimal text: digits with a leading "-" for negative values.
String IntToStr(Integer value);
String IntToStr(Cardinal value);
String IntToStr(Int64 value);
String IntToStr(UInt64 value);
String UIntToStr(Cardinal value);
String UIntToStr(UInt64 value);

// Upper-case hexadecimal text of the value's bits (32 of them for Integer and Cardinal, 64 for
// the 64-bit types), padded with zeros to at least `digits` characters.
String IntToHex(Integer value, Integer digits);
String IntToHex(Cardinal value, Integer digits);
String IntToHex(Int64 value, Integer digits);
String IntToHex(UInt64 value, Integer digits);

// Parses the whole text. `code` is 0 on success, else the 1-based position of the first
// character that is wrong (the digit that overflows; the length plus one when the text ends
// too early). `value` is 0 after an error.
void Val(const String& s, Integer& value, Integer& code);
void Val(const String& s, Int64& value, Integer& code);
void Val(const String& s, UInt64& value, Integer& code);

// Raise EConvertError "'<s>' is not a valid integer value" when the text is no integer of the type.
Integer StrToInt(const String& s);
Int64 StrToInt64(const String& s);
UInt64 StrToUInt64(const String& s);
Integer StrToIntDef(const String& s, Integer defaultValue);
Int64 StrToInt64Def(const String& s, Int64 defaultValue);
UInt64 StrToUInt64Def(const String& s, UInt64 defaultValue);
// Leave `value` unchanged when they return false.
bool TryStrToInt(const String& s, Integer& value);
bool TryStrToInt64(const String& s, Int64& value);
bool TryStrToUInt64(const String& s, UInt64& value);

// "-1"/"0", or "True"/"False" with useBoolStrs.
String BoolToStr(bool value, bool useBoolStrs = false);
// "True" and "False" in any letter case, or a number in the syntax of TryStrToFloat with the
// process-wide format settings, which is true when it is not zero. StrToBool raises
// EConvertError "'<s>' is not a valid boolean value".
bool StrToBool(const String& s);
bool TryStrToBool(const String& s, bool& value);
