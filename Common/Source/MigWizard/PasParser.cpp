/*
 * Gives the base scanner its Pascal settings: two shared lexem tables, the brace comments and the
 * tests that sort characters into symbols, numbers and quotes. PasParserInitialization must run
 * before a TPasParser is made, because the constructor passes on the table pointers as they are
 * then.
 */
#include "PasParser.h"

TLexemList* PasSymbolLexems = nullptr;
TLexemList* PasKeywordLexems = nullptr;

namespace {

// A symbol's place here is its code, counted from 1: the semicolon is sixteenth, so lxPasSemicolon
// is 16. An entry put in between would shift the later codes away from the header's constants.
constexpr const char16_t* kSymbols[] = {u"!", u"\"", u"#", u"%", u"&", u"'", u"(", u")", u"*",
                                        u"+", u",",  u"-", u".", u"/", u":", u";", u"<", u"=",
                                        u">", u"?",  u"@", u"[", u"\\", u"]", u"^", u"_", u"`"};
constexpr std::pair<const char16_t*, Integer> kKeywords[] = {
    {u"END", lxPasEND},   {u"INHERITED", lxPasINHERITED}, {u"INLINE", lxPasINLINE},
    {u"ITEM", lxPasITEM}, {u"OBJECT", lxPasOBJECT},       {u"USES", lxPasUSES}};

}  // namespace

void PasParserInitialization() {
  PasSymbolLexems = new TLexemList;
  Integer code = 1;
  for (const char16_t* symbol : kSymbols) PasSymbolLexems->Add(symbol, code++);
  PasSymbolLexems->Sort();
  PasKeywordLexems = new TLexemList;
  for (const auto& [keyword, value] : kKeywords) PasKeywordLexems->Add(keyword, value);
  PasKeywordLexems->Sort();
}

void PasParserFinalization() {
  delete PasSymbolLexems;
  PasSymbolLexems = nullptr;
  delete PasKeywordLexems;
  PasKeywordLexems = nullptr;
}

TPasParser::TPasParser(const String& text) : TParser(text) {
  SetSymbolLexems(PasSymbolLexems);
  SetKeywordLexems(PasKeywordLexems);
  SetCommentBegin(u"{");
  SetCommentEnd(u"}");
  SetOmitBlank(false);
  SetOmitComment(false);
  SetUppered(false);
  SetQuotedString(true);
}

void TPasParser::SetPosition(Integer position) {
  // All positions move together and the last token is dropped, so nothing scanned before the jump
  // remains.
  Pos = OldPos = position;
  OldOldPos = position;
  FToken = lcBlank;
  FLexem.clear();
}

bool TPasParser::IsSymbol(Char c) {
  // "$" lies between "!" and "/", so it must be turned away before the range test.
  if (c == u'$') return false;
  // A control character that is no blank or line break (a form feed between procedures) stands
  // for itself, so that every text scans.
  return (c >= u'!' && c <= u'/') || (c >= u':' && c <= u'@') || (c >= u'[' && c <= u'^') || c == u'`' ||
         (c >= u'{' && c <= u'~') || c < u' ' || c == 127;
}

bool TPasParser::IsNumber(Char c) {
  return c == u'$' || (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f');
}

bool TPasParser::IsStringQuote(Char c) { return c == u'\''; }
