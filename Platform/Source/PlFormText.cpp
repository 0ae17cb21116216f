/*
 * Converts an object tree with its properties between a tagged binary form and indented text, in
 * both directions. Going to text, a recursive walk looks at each value's marker in a TReader and
 * prints the value at once; going to binary, a recursive-descent parser with one token of
 * lookahead hands what it recognizes to a TWriter. No tree is built, so an error midway can leave
 * partial output. Both sides must agree on the notation, such as the number suffixes s, c and d,
 * and on the order of the parts of an object. Each converter object serves a single run.
 */
#include "PlFormText.h"

#include <cmath>
#include <limits>

#include "PlFilers.h"
#include "PlFloatText.h"
#include "PlFormat.h"
#include "PlNumText.h"
#include "PlStrUtils.h"

namespace {

// Limits recursion, so that deeply nested input ends in an error before it exhausts the stack.
// Objects, lists and collections share the one count.
constexpr Integer MaxNesting = 200;
constexpr Integer LineLength = 64;
constexpr Integer BytesPerLine = 32;

// Fixed settings keep the text independent of the user's separators; the parser below reads
// numbers with the same ones.
const TFormatSettings& Invariant() {
  static const TFormatSettings fs = TFormatSettings::Invariant();
  return fs;
}

// Floating-point text as the framework writes it: fixed with 18 decimals of 16 significant
// digits, or the exponent form for larger values.
String FloatText(Extended value) { return FloatToStrF(value, ffFixed, 16, 18, Invariant()); }

// ---------------------------------------------------------------- binary to text

class TBinaryToText {
public:
  // `decode8Bit` may be null, and only the pointer is kept, so the decoder must outlive the
  // converter.
  TBinaryToText(TStream* input, TStream* output, const TDecode8BitProc* decode8Bit)
      : FReader(input), FOutput(output), FDecode8Bit(decode8Bit) {}

  void Convert() {
    FReader.ReadSignature();
    ConvertObject(0);
  }

private:
  void Put(const String& text) {
    const std::string bytes = text.ToUtf8();
    FOutput->WriteBuffer(bytes.data(), static_cast<Int64>(bytes.size()));
  }
  void Indent(Integer level) { Put(String(static_cast<std::size_t>(level) * 2, u' ')); }
  void NewLine(Integer level) {
    Put(u"\r\n");
    Indent(level);
  }
  void Nest() {
    if (++FDepth > MaxNesting) FReader.ReadError(SInvalidImage);
  }

  // The binary order is prefix, class name, object name, properties, children. The text puts the
  // name before the class, so both are read before either is written.
  void ConvertObject(Integer level) {
    Nest();
    TFilerFlags flags;
    Integer childPos = 0;
    FReader.ReadPrefix(flags, childPos);
    const String className = FReader.ReadStr();
    const String name = FReader.ReadStr();
    Indent(level);
    Put(flags.Contains(ffInherited) ? u"inherited " : flags.Contains(ffInline) ? u"inline " : u"object ");
    if (!name.empty()) Put(name + u": ");
    Put(className);
    if (flags.Contains(ffChildPos)) Put(u" [" + IntToStr(childPos) + u"]");
    Put(u"\r\n");
    while (!FReader.EndOfList()) ConvertProperty(level + 1);
    // Ends the property list; the second list end closes the children. The text needs no mark
    // between the two, because a child starts with a keyword where a property starts with its
    // name.
    FReader.ReadListEnd();
    while (!FReader.EndOfList()) ConvertObject(level + 1);
    FReader.ReadListEnd();
    Indent(level);
    Put(u"end\r\n");
    --FDepth;
  }

  void ConvertProperty(Integer level) {
    Indent(level);
    Put(FReader.ReadStr() + u" = ");
    ConvertValue(level);
    Put(u"\r\n");
  }

  // NextValue leaves the marker in place. Branches that call a typed read leave the marker to that
  // call, while those that walk the contents themselves consume it first with ReadValue.
  void ConvertValue(Integer level) {
    switch (FReader.NextValue()) {
      case vaList:
        Nest();
        FReader.ReadValue();
        Put(u"(");
        while (!FReader.EndOfList()) {
          NewLine(level + 1);
          ConvertValue(level + 1);
        }
        FReader.ReadListEnd();
        Put(u")");
        --FDepth;
        break;
      case vaInt8: case vaInt16: case vaInt32: case vaInt64: Put(IntToStr(FReader.ReadInt64())); break;
      case vaExtended: case vaDouble: Put(FloatText(FReader.ReadFloat())); break;
      // The suffix records the stored type, so that reading the text writes the same type again. A
      // Currency is shown as its raw integer, 1.5 as "15000c", which avoids any rounding.
      case vaSingle: Put(FloatToStr(FReader.ReadSingle(), Invariant()) + u"s"); break;
      case vaCurrency: Put(IntToStr(FReader.ReadCurrency().Raw()) + u"c"); break;
      case vaDate: Put(FloatToStr(FReader.ReadDate(), Invariant()) + u"d"); break;
      case vaString: case vaLString: ConvertString(Read8BitString(), level); break;
      case vaWString: case vaUTF8String: ConvertString(FReader.ReadString(), level); break;
      case vaIdent: case vaFalse: case vaTrue: case vaNil: case vaNull: Put(FReader.ReadIdent()); break;
      case vaBinary: ConvertBinary(level); break;
      case vaSet: {
        FReader.ReadValue();
        String text;
        for (const String& name : FReader.ReadSetNames()) text += (text.empty() ? u"" : u", ") + name;
        Put(u"[" + text + u"]");
        break;
      }
      case vaCollection: ConvertCollection(level); break;
      default: FReader.ReadError(SInvalidPropertyValue);
    }
  }

  // Without a decoder the reader does the whole job. With one, marker and length are taken apart
  // here, a single length byte for vaString and ReadCount for the long form, so that the decoder
  // receives the undecoded bytes.
  String Read8BitString() {
    if (!FDecode8Bit) return FReader.ReadString();
    Integer count = 0;
    if (FReader.ReadValue() == vaString) {
      Byte length = 0;
      FReader.Read(&length, 1);
      count = length;
    } else {
      count = FReader.ReadCount(1);
    }
    std::string bytes(static_cast<std::size_t>(count), '\0');
    FReader.Read(bytes.data(), count);
    return (*FDecode8Bit)(bytes);
  }

  // Quoted runs of printable ASCII and #nnn codes, broken into lines of 64 characters.
  void ConvertString(const String& s, Integer level) {
    const Integer length = s.Length();
    // An empty string would otherwise write nothing and leave the property without a value.
    if (length == 0) return Put(u"''");
    if (length > LineLength) NewLine(level + 1);
    // The quote counts as unprintable, so it never has to be doubled: it's is written 'it'#39's'.
    auto printable = [](Char c) { return c >= u' ' && c != u'\'' && c <= 127; };
    // lineStart is the index of the first source character on the current line. Line length is
    // measured in source characters, so #233 counts as one although it takes four columns.
    Integer i = 0, lineStart = 0;
    while (i < length) {
      bool lineBreak = false;
      if (printable(s[static_cast<std::size_t>(i)])) {
        const Integer j = i;
        do {
          ++i;
        } while (i < length && printable(s[static_cast<std::size_t>(i)]) && i - lineStart < LineLength);
        lineBreak = i - lineStart >= LineLength;
        Put(u"'" + s.substr(static_cast<std::size_t>(j), static_cast<std::size_t>(i - j)) + u"'");
      } else {
        Put(u"#" + IntToStr(static_cast<Integer>(s[static_cast<std::size_t>(i)])));
        ++i;
        lineBreak = i - lineStart >= LineLength;
      }
      // The " +" is written only when characters remain, since the parser demands another string
      // after it. A printable string of 100 characters gives lines of 64 and 36.
      if (lineBreak && i < length) {
        Put(u" +");
        NewLine(level + 1);
        lineStart = i;
      }
    }
  }

  void ConvertBinary(Integer level) {
    FReader.ReadValue();
    Integer count = FReader.ReadCount(1);
    Put(u"{");
    static const char16_t* digits = u"0123456789ABCDEF";
    while (count > 0) {
      NewLine(level + 1);
      // Reading line by line needs just a small buffer whatever the size of the block: 40 bytes
      // give one line of 32 and one of 8, with two hex digits per byte.
      const Integer n = count < BytesPerLine ? count : BytesPerLine;
      Byte line[BytesPerLine];
      FReader.Read(line, n);
      String hex;
      for (Integer k = 0; k < n; ++k) {
        hex += digits[line[k] >> 4];
        hex += digits[line[k] & 15];
      }
      Put(hex);
      count -= n;
    }
    Put(u"}");
  }

  void ConvertCollection(Integer level) {
    Nest();
    FReader.ReadValue();
    Put(u"<");
    while (!FReader.EndOfList()) {
      NewLine(level + 1);
      Put(u"item");
      // An item may carry an integer ahead of its property list. Only the marker tells whether it
      // is there, so it is peeked at before ReadListBegin.
      const TValueType next = FReader.NextValue();
      if (next == vaInt8 || next == vaInt16 || next == vaInt32) Put(u" [" + IntToStr(FReader.ReadInteger()) + u"]");
      Put(u"\r\n");
      FReader.ReadListBegin();
      while (!FReader.EndOfList()) ConvertProperty(level + 2);
      FReader.ReadListEnd();
      Indent(level + 1);
      Put(u"end");
    }
    FReader.ReadListEnd();
    Put(u">");
    --FDepth;
  }

  TReader FReader;
  TStream* FOutput;
  const TDecode8BitProc* FDecode8Bit;
  Integer FDepth = 0;
};

// ---------------------------------------------------------------- text to binary

enum TTextToken : Byte { ttEnd, ttSymbol, ttIdent, ttString, ttInteger, ttFloat };

// Between calls the current token is the first one not yet handled: every Convert method that
// parses a construct starts on its first token and returns with the token after its last. A new
// method must keep to this or its callers lose their place.
class TTextToBinary {
public:
  TTextToBinary(String text, TStream* output) : FText(std::move(text)), FWriter(output) {}

  void Convert() {
    Next();
    FWriter.WriteSignature();
    ConvertObject();
  }

private:
  [[noreturn]] void Error(const String& message) { throw EParserError(Format(SParseError, {message, FLine})); }
  void Expect(Char symbol) {
    if (FKind != ttSymbol || FToken[0] != symbol) Error(Format(SCharExpected, {String(1, symbol)}));
    Next();
  }
  // A symbol token holds exactly one character, so looking at the first is enough.
  bool IsSymbol(Char symbol) const { return FKind == ttSymbol && FToken[0] == symbol; }
  bool IsWord(const char16_t* word) const { return FKind == ttIdent && SameText(FToken, word); }
  String Identifier() {
    if (FKind != ttIdent) Error(SIdentifierExpected);
    String r = FToken;
    Next();
    return r;
  }
  void Nest() {
    if (++FDepth > MaxNesting) Error(SInvalidPropertyValue);
  }

  // Reading past the end gives NUL, which belongs to no token class. The scanning loops therefore
  // stop at the end of the text, and lookahead needs no bounds checks.
  Char At(std::size_t i) const { return i < FText.size() ? FText[i] : u'\0'; }
  // Every character from 0x80 up counts as a letter, so names outside ASCII are accepted.
  static bool IsIdentStart(Char c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_' || c >= 0x80; }
  static bool IsDigit(Char c) { return c >= u'0' && c <= u'9'; }
  static bool IsHex(Char c) { return IsDigit(c) || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f'); }

  void SkipBlanks() {
    while (FPos < FText.size() && FText[FPos] <= u' ') {
      // Only the line feed is counted, so a CR LF pair advances the line number once.
      if (FText[FPos] == u'\n') ++FLine;
      ++FPos;
    }
  }

  // The next token; strings are joined here from their quoted parts and #nnn codes.
  void Next() {
    SkipBlanks();
    FToken.clear();
    FSuffix = 0;
    if (FPos >= FText.size()) {
      FKind = ttEnd;
      return;
    }
    const Char c = FText[FPos];
    if (IsIdentStart(c)) {
      FKind = ttIdent;
      // A dot joins the token only when an identifier start follows, which makes "Font.Name" a
      // single property name.
      while (IsIdentStart(At(FPos)) || IsDigit(At(FPos)) || (At(FPos) == u'.' && IsIdentStart(At(FPos + 1))))
        FToken += FText[FPos++];
    } else if (c == u'\'' || c == u'#') {
      FKind = ttString;
      ScanString();
    } else if (c == u'$') {
      FKind = ttInteger;
      // The "$" stays in the token to mark it as hexadecimal. No suffix is looked for after it,
      // since c and d are hex digits: $1C is 28.
      FToken += FText[FPos++];
      while (IsHex(At(FPos))) FToken += FText[FPos++];
      if (FToken.size() == 1) Error(SNumberExpected);
    } else if (IsDigit(c)) {
      FKind = ttInteger;
      while (IsDigit(At(FPos))) FToken += FText[FPos++];
      if (At(FPos) == u'.' && IsDigit(At(FPos + 1))) {
        FKind = ttFloat;
        FToken += FText[FPos++];
        while (IsDigit(At(FPos))) FToken += FText[FPos++];
      }
      // The digit is looked for before anything is consumed, so an "e" without an exponent stays
      // outside the number.
      if ((At(FPos) == u'e' || At(FPos) == u'E') &&
          (IsDigit(At(FPos + 1)) || ((At(FPos + 1) == u'+' || At(FPos + 1) == u'-') && IsDigit(At(FPos + 2))))) {
        FKind = ttFloat;
        FToken += FText[FPos++];
        // Takes the sign or the first exponent digit, whichever the condition above found.
        FToken += FText[FPos++];
        while (IsDigit(At(FPos))) FToken += FText[FPos++];
      }
      const Char s = At(FPos);
      if (s == u's' || s == u'S' || s == u'c' || s == u'C' || s == u'd' || s == u'D') {
        // Setting bit 0x20 folds the letter to lower case. The suffix is kept apart from FToken,
        // which then holds nothing but the number for conversion.
        FSuffix = static_cast<Char>(s | 0x20);
        ++FPos;
      }
    } else {
      FKind = ttSymbol;
      FToken += FText[FPos++];
    }
  }

  void ScanString() {
    for (;;) {
      if (At(FPos) == u'\'') {
        ++FPos;
        for (;;) {
          if (FPos >= FText.size() || FText[FPos] == u'\r' || FText[FPos] == u'\n') Error(SInvalidString);
          if (FText[FPos] == u'\'') {
            // Two quotes in a row stand for one; a single quote ends the quoted part. Parts that
            // touch, as in 'a'#13'b', are collected into one token.
            if (At(FPos + 1) != u'\'') break;
            ++FPos;
          }
          FToken += FText[FPos++];
        }
        ++FPos;
      } else if (At(FPos) == u'#') {
        ++FPos;
        Int64 code = 0;
        const bool hex = At(FPos) == u'$';
        if (hex) ++FPos;
        const std::size_t start = FPos;
        while (hex ? IsHex(At(FPos)) : IsDigit(At(FPos))) {
          const Char d = FText[FPos++];
          code = code * (hex ? 16 : 10) + (IsDigit(d) ? d - u'0' : (d | 0x20) - u'a' + 10);
          // Checked after each digit, so `code` cannot overflow however many digits follow, and
          // the result fits one 16-bit character.
          if (code > 0xFFFF) Error(SInvalidString);
        }
        if (FPos == start) Error(SInvalidString);
        FToken += static_cast<Char>(code);
      } else {
        return;
      }
    }
  }

  void ConvertObject() {
    Nest();
    TFilerFlags flags;
    if (IsWord(u"inherited")) flags.Include(ffInherited);
    else if (IsWord(u"inline")) flags.Include(ffInline);
    else if (!IsWord(u"object")) Error(Format(SCharExpected, {String(u"object")}));
    Next();
    String name;
    // The first identifier is taken as the class until a colon shows that it was the name: "object
    // TPanel" has no name, "object Panel1: TPanel" has both.
    String className = Identifier();
    if (IsSymbol(u':')) {
      Next();
      name = className;
      className = Identifier();
    }
    Integer childPos = 0;
    if (IsSymbol(u'[')) {
      Next();
      childPos = static_cast<Integer>(IntegerValue());
      flags.Include(ffChildPos);
      Expect(u']');
    }
    // Flags and position come before the names in the binary form, so the header has to wait until
    // the whole line is parsed.
    FWriter.WriteHeader(flags, childPos, className, name);
    while (!(IsWord(u"end") || IsWord(u"object") || IsWord(u"inherited") || IsWord(u"inline"))) ConvertProperty();
    // Both list ends are written even when there are no properties or children, because the binary
    // reader expects the two. At the end of the text neither loop can spin: the next Identifier or
    // keyword check raises an error.
    FWriter.WriteListEnd();
    while (!IsWord(u"end")) ConvertObject();
    FWriter.WriteListEnd();
    Next();
    --FDepth;
  }

  void ConvertProperty() {
    FWriter.WriteStr(Identifier());
    Expect(u'=');
    ConvertValue();
  }

  Int64 IntegerValue() {
    bool negative = false;
    if (IsSymbol(u'-')) {
      negative = true;
      Next();
    }
    Int64 value = 0;
    // A suffix is refused here, as positions and item indexes are plain integers.
    if (FKind != ttInteger || FSuffix || !TryStrToInt64(FToken, value)) Error(SNumberExpected);
    Next();
    return negative ? -value : value;
  }

  void ConvertNumber() {
    const bool negative = IsSymbol(u'-');
    if (negative) Next();
    if (FKind != ttInteger && FKind != ttFloat) Error(SNumberExpected);
    // The sign is joined to the digits before conversion, because the magnitude of
    // -9223372036854775808 does not fit an Int64 by itself.
    const String text = negative ? u"-" + FToken : FToken;
    Int64 integer = 0;
    const bool isInteger = FKind == ttInteger && TryStrToInt64(text, integer);
    Extended value = 0;
    // A decimal integer too large for Int64 is read as a floating-point value instead; a
    // hexadecimal one has no such form and fails.
    if (!isInteger && (FToken[0] == u'$' || !TryStrToFloat(text, value, Invariant()))) Error(SNumberExpected);
    // A single or a date beyond its type's range would be stored as an infinity, which no
    // text form reads back.
    const Extended magnitude = std::fabs(isInteger ? static_cast<Extended>(integer) : value);
    if ((FSuffix == u's' && !(magnitude <= std::numeric_limits<Single>::max())) ||
        (FSuffix == u'd' && !(magnitude <= std::numeric_limits<TDateTime>::max())))
      Error(SNumberExpected);
    switch (FSuffix) {
      case u's': FWriter.WriteSingle(static_cast<Single>(isInteger ? static_cast<Extended>(integer) : value)); break;
      case u'd': FWriter.WriteDate(static_cast<TDateTime>(isInteger ? static_cast<Extended>(integer) : value)); break;
      case u'c': {
        // The bound lies just under 2^63, so llround stays within Int64. The number counts raw
        // units, so 2.5c is rounded to raw 3.
        if (!isInteger && !(std::fabs(value) < 9.2e18L)) Error(SNumberExpected);
        FWriter.WriteCurrency(Currency::FromRaw(isInteger ? integer : static_cast<Int64>(std::llround(value))));
        break;
      }
      default:
        if (isInteger) FWriter.WriteInteger(integer);
        else FWriter.WriteFloat(value);
    }
    Next();
  }

  void ConvertValue() {
    switch (FKind) {
      case ttString: {
        // Copied before advancing, since Next clears FToken. The loop then rejoins strings that
        // were broken over lines with "+".
        String value = FToken;
        Next();
        while (IsSymbol(u'+')) {
          Next();
          if (FKind != ttString) Error(SInvalidString);
          value += FToken;
          Next();
        }
        FWriter.WriteString(value);
        return;
      }
      case ttInteger: case ttFloat: return ConvertNumber();
      case ttIdent: return FWriter.WriteIdent(Identifier());
      case ttSymbol: break;
      case ttEnd: Error(SInvalidPropertyValue);
    }
    switch (FToken[0]) {
      case u'-': return ConvertNumber();
      case u'[':
        Next();
        FWriter.WriteValue(vaSet);
        if (!IsSymbol(u']')) {
          for (;;) {
            FWriter.WriteStr(Identifier());
            if (!IsSymbol(u',')) break;
            Next();
          }
        }
        Expect(u']');
        // An empty name ends the set, so "[]" is written as the marker followed directly by this
        // terminator.
        FWriter.WriteStr(String());
        return;
      case u'(':
        Nest();
        Next();
        FWriter.WriteListBegin();
        while (!IsSymbol(u')')) ConvertValue();
        Next();
        FWriter.WriteListEnd();
        --FDepth;
        return;
      case u'{': return ConvertBinary();
      case u'<': return ConvertCollection();
      default: Error(SInvalidPropertyValue);
    }
  }

  // Hexadecimal digits up to "}", blanks between them ignored; scanned by hand, since the
  // digits do not form tokens.
  void ConvertBinary() {
    TBytes bytes;
    // The first digit of a pair, or -1 between pairs: "4A" stores 4 and then appends 4 * 16 + 10 =
    // 74. A digit left over at the closing brace is an error.
    Integer half = -1;
    for (;;) {
      // The current token is the "{" and nothing beyond it has been scanned, so FPos already
      // stands at the first digit. Calling Next before this loop would swallow digits as a token.
      SkipBlanks();
      const Char c = At(FPos);
      if (c == u'}') break;
      if (!IsHex(c)) Error(SInvalidBinary);
      ++FPos;
      const Integer digit = IsDigit(c) ? c - u'0' : (c | 0x20) - u'a' + 10;
      if (half < 0) {
        half = digit;
      } else {
        bytes.push_back(static_cast<Byte>(half * 16 + digit));
        half = -1;
      }
    }
    if (half >= 0) Error(SInvalidBinary);
    // Steps over the "}" by hand; the Next after the write resumes normal tokens behind it.
    ++FPos;
    FWriter.WriteBinary(bytes.data(), static_cast<Integer>(bytes.size()));
    Next();
  }

  void ConvertCollection() {
    Nest();
    Next();
    FWriter.WriteValue(vaCollection);
    while (IsWord(u"item")) {
      Next();
      if (IsSymbol(u'[')) {
        Next();
        // The index goes before the item's list marker, where the binary reader looks for it.
        FWriter.WriteInteger(IntegerValue());
        Expect(u']');
      }
      FWriter.WriteListBegin();
      while (!IsWord(u"end")) ConvertProperty();
      Next();
      FWriter.WriteListEnd();
    }
    // Any token other than "item" or ">" between items fails here.
    Expect(u'>');
    FWriter.WriteListEnd();
    --FDepth;
  }

  String FText;
  std::size_t FPos = 0;
  Integer FLine = 1;
  TTextToken FKind = ttEnd;
  String FToken;
  Char FSuffix = 0;
  TWriter FWriter;
  Integer FDepth = 0;
};

}  // namespace

void ObjectBinaryToText(TStream* input, TStream* output) { TBinaryToText(input, output, nullptr).Convert(); }

void ObjectBinaryToText(TStream* input, TStream* output, const TDecode8BitProc& decode8Bit) {
  // An empty decoder is treated like none, which gives the behaviour of the overload without one.
  TBinaryToText(input, output, decode8Bit ? &decode8Bit : nullptr).Convert();
}

void ObjectTextToBinary(TStream* input, TStream* output) {
  // Conversion starts at the stream's current position and takes everything up to its end; a
  // position beyond the end yields empty text, which the parser rejects.
  const Int64 size = input->GetSize() - input->GetPosition();
  std::string bytes(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
  input->ReadBuffer(bytes.data(), static_cast<Int64>(bytes.size()));
  // The UTF-8 byte order mark has to go, since characters from 0x80 up start identifiers and it
  // would merge with the opening keyword.
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.erase(0, 3);
  TTextToBinary(String(bytes), output).Convert();
}
