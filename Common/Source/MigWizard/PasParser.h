// The scanner of the IDE's source language (".pas" units, ".dpr" projects) and of form text, as
// the migration rewrites them: blanks and comments come back as tokens, identifiers keep their
// case and string literals their quotes, so the token texts put together give the input back.
//
// Comments are "{...}" and "//" to the end of the line; "$" and the hexadecimal letters start
// numbers ($1F is one token), "$" and "_" are never symbols, strings are quoted with apostrophes.
// A control character other than tab and the line breaks is a symbol of its own, so every text
// scans.
// The two lexem tables live from the unit's start-up (PasParserInitialization) to its shut-down.
#pragma once

#include "NxParser.h"

// Codes of the symbols of PasSymbolLexems ("!" 1 ... grave accent 27) that the rewriting tests.
inline constexpr Integer lxPasSemicolon = 16;
inline constexpr Integer lxPasComma = 11;
inline constexpr Integer lxPasColon = 15;
inline constexpr Integer lxPasDot = 13;
inline constexpr Integer lxPasLeftParen = 7;
inline constexpr Integer lxPasRightParen = 8;
// Codes of the keywords of PasKeywordLexems.
inline constexpr Integer lxPasEND = 28, lxPasINHERITED = 29, lxPasINLINE = 30, lxPasITEM = 31, lxPasOBJECT = 32,
                         lxPasUSES = 33;

extern TLexemList* PasSymbolLexems;
extern TLexemList* PasKeywordLexems;

void PasParserInitialization();
void PasParserFinalization();

class TPasParser : public TParser {
  PL_CLASS(TPasParser, TParser)
public:
  explicit TPasParser(const String& text);

  // Scanning goes on from a 1-based position of the text.
  void SetPosition(Integer position);

protected:
  bool IsSymbol(Char c) override;
  bool IsNumber(Char c) override;
  bool IsStringQuote(Char c) override;
};
