// The text form of form files and its conversion to and from the binary form (PlFilers.h).
//
//   object Module1: TModule1
//     Connection = Conn1
//     Options = [opA, opB]
//     Caption = 'It'#39's' +
//       ' continued'
//     Ratio = 2.500000000000000000
//     Lines.Strings = (
//       'first'
//       'second')
//     Params = <
//       item
//         Name = 'ID'
//       end>
//     Data = {
//       0A0B0C}
//     object Conn1: TConn
//     end
//   end
//
// Objects start with "object", "inherited" or "inline", then "Name: TClass" (or the class
// alone) and an optional child position " [n]"; properties come before the child objects;
// "end" closes. Two blanks indent each level; lines end with CR LF. Values: integers (decimal
// or $hex), floating-point numbers with an optional suffix s (Single), c (Currency, written as
// the value times 10000) or d (date), strings of quoted parts and #nnn character codes joined
// by + across lines (a quoted part holds printable ASCII; quotes and every other character are
// written as #nnn; a long string breaks after 64 characters), identifiers (False, True, nil
// and Null are the binary form's own values; dotted names such as Module1.Conn1), sets in
// brackets, lists in parentheses, binary data as hexadecimal in braces (32 bytes per line),
// and collections in angle brackets with "item ... end" entries.
//
// Converting a binary form to text and back gives the same bytes, except that floating-point
// values keep 16 significant digits in text (as the framework writes them) and wide strings
// come back as the binary form's UTF-8 strings.
#pragma once

#include <functional>
#include <string_view>

#include "PlExceptions.h"
#include "PlStreams.h"

// A text form that breaks the syntax: the message ends with " on line N".
PL_EXCEPTION(EParserError, Exception)

// Texts of the parser errors.
inline constexpr const char16_t* SParseError = u"%s on line %d";
inline constexpr const char16_t* SIdentifierExpected = u"Identifier expected";
inline constexpr const char16_t* SNumberExpected = u"Number expected";
inline constexpr const char16_t* SCharExpected = u"'%s' expected";
inline constexpr const char16_t* SInvalidBinary = u"Invalid binary value";
inline constexpr const char16_t* SInvalidString = u"Invalid string constant";

// The binary form from the input's position to the text form, written at the output's
// position. A damaged binary form raises EReadError naming the byte offset.
void ObjectBinaryToText(TStream* input, TStream* output);
// The text of the bytes of an 8-bit string value (vaString, vaLString); it may raise to refuse
// them.
using TDecode8BitProc = std::function<String(std::string_view bytes)>;
// As above, with the 8-bit strings of the binary form decoded by `decode8Bit` (a form written in
// another code page) instead of as UTF-8.
void ObjectBinaryToText(TStream* input, TStream* output, const TDecode8BitProc& decode8Bit);
// The text form (UTF-8, a byte-order mark allowed) from the input's position to the end, to the
// binary form. A text that breaks the syntax raises EParserError naming the line.
void ObjectTextToBinary(TStream* input, TStream* output);
