// The lexical scanner of the system, the shared lexem tables and SQL clause editing.
//
// A scanner turns UTF-16 text, held in memory or decoded block by block from a stream, into
// lexems: an integer code and the lexem's text. Symbols and keywords get their codes from lexem
// tables; the five shared tables live from the unit's start-up to its shut-down, and scanners
// point to them without owning them. Positions of characters count from 1, lines and columns
// from 0.
#pragma once

#include <atomic>

#include "NxTypes.h"
#include "PlLists.h"
#include "PlString.h"
#include "PlSync.h"

class Encoding;
class TStream;

// Codes of the lexems that are neither symbols nor keywords.
inline constexpr Integer lcEnd = 0;
inline constexpr Integer lcSymbol = -102;   // a symbol character that no table entry matches
inline constexpr Integer lcIdent = -103;    // also a quoted identifier, quotes kept
inline constexpr Integer lcNumber = -105;
inline constexpr Integer lcString = -106;
inline constexpr Integer lcBlank = -107;    // only when blanks are not omitted
inline constexpr Integer lcComment = -108;  // only when comments are not omitted

// Symbol codes of the common table that the scans below test.
inline constexpr Integer lxLeftBracket = 8;
inline constexpr Integer lxRightBracket = 9;
inline constexpr Integer lxSemicolon = 17;

// Keyword codes of the SQL table.
inline constexpr Integer lxALL = 100, lxAND = 101, lxAS = 102, lxBEGIN = 103, lxBY = 104, lxCASE = 105,
                         lxCOMMIT = 106, lxDELETE = 108, lxDESC = 109, lxDISTINCT = 110, lxELSE = 111,
                         lxEND = 112, lxEXECUTE = 113, lxFETCH = 114, lxFOR = 115, lxFROM = 116, lxFULL = 117,
                         lxGROUP = 118, lxHAVING = 119, lxINNER = 120, lxINSERT = 121, lxINTO = 123, lxIS = 124,
                         lxJOIN = 125, lxLEFT = 126, lxLIMIT = 127, lxLOCK = 128, lxMINUS = 129, lxNOT = 130,
                         lxOFFSET = 131, lxON = 132, lxOR = 134, lxORDER = 135, lxOUTER = 137,
                         lxRELEASE = 142, lxRETURNING = 143, lxRIGHT = 144, lxROLLBACK = 145,
                         lxSAVEPOINT = 146, lxSELECT = 147, lxSET = 148, lxTHEN = 149, lxTO = 150,
                         lxTRANSACTION = 151, lxUNION = 152, lxUPDATE = 153, lxWHEN = 154, lxWHERE = 155,
                         lxWITH = 156, lxVALUES = 157, lxCONFLICT = 161;

// Lexem texts (keys, upper case) with their codes. Lookups fold only "a".."z". A length index
// (the table positions of the keys of each length) is built on the first lookup, once even when
// threads look up a fresh table together, and dropped by any change of the table. A table is
// filled and sorted before scanners use it; changing it while another thread scans is not
// supported.
class TLexemList : public TIntValueStringList {
  PL_CLASS(TLexemList, TIntValueStringList)
public:
  TLexemList() = default;
  ~TLexemList() override;

  // The table positions of the keys exactly `length` characters long, ascending when the table
  // is sorted; nullptr when no key has that length.
  TList* GetIndex(Integer length);
  // The greatest key length (0 for an empty table).
  Integer GetMaxLength();
  void CreateIndexes();
  void FreeIndexes();

protected:
  void ListChanged() override;

private:
  std::atomic<TNxObjectList*> FIndexes{nullptr};  // entry n: TList of positions, or nullptr
  Integer FMaxLength = 0;
  TCriticalSection FLock;
};

// Lexem codes of the keywords that start a clause, in their order in a statement.
class TClauseList : public TList {
  PL_CLASS(TClauseList, TList)
public:
  Integer Add(Integer code) { return TList::Add(ToItem(code)); }
  Integer IndexOf(Integer code) const { return TList::IndexOf(ToItem(code)); }
  Integer Get(Integer index) const { return static_cast<Integer>(reinterpret_cast<NativeInt>(TList::Get(index))); }
  void Put(Integer index, Integer code) { TList::Put(index, ToItem(code)); }

private:
  static Pointer ToItem(Integer code) { return reinterpret_cast<Pointer>(static_cast<NativeInt>(code)); }
};

// The shared tables, built by the unit's start-up.
extern TLexemList* CommonSymbolLexems;
extern TLexemList* CommonKeywordLexems;
extern TLexemList* SQLSymbolLexems;
extern TLexemList* SQLKeywordLexems;
extern TClauseList* SQLClauses;

void NxParserInitialization();
void NxParserFinalization();

// The general scanner. Options are set right after construction. Heirs change the language
// through the virtual character classes and quote rules; a heir that overrides InitParser calls
// it from each of its own constructors (a base constructor cannot reach the override).
//
// A character that is no blank, opens no comment and is neither alpha, number nor symbol raises
// Exception "Parser: The unknown symbol $XXXX  'c'". Unterminated strings, quoted identifiers and
// comments end at the end of the text.
class TParser : public TObject {
  PL_CLASS(TParser, TObject)
  PL_CONSTRUCTOR(TParser, const String&)
public:
  explicit TParser(const String& text);
  // Decodes `size` bytes from the stream's position (-1: up to its end) in blocks of 64 KiB;
  // nullptr means Encoding::Default. The stream is not owned and is read once.
  TParser(TStream* stream, Int64 size, Encoding* encoding);
  TParser(TStream* stream, Encoding* encoding);
  ~TParser() override;

  virtual void InitParser();
  // Back to the first position (a stream is not rewound).
  virtual void ToBegin();
  void SetText(const String& text);
  // From now on scans the stream as the stream constructor does, with the options as they are:
  // for scanners made through a class reference, whose virtual constructor takes a text.
  void SetStream(TStream* stream, Int64 size, Encoding* encoding);
  TStream* GetStream() const { return FStream; }
  // The encoding a stream is decoded with; nullptr over a text.
  Encoding* GetEncoding() const { return FEncoding; }

  // Scans the next lexem; returns its code (0 at the end, and again after it).
  Integer GetNextToken();
  virtual Integer GetNext(String& lexem);
  // Steps back over the last scan (once).
  void Back();
  // Reads up to the first lexem with the code, or with nesting up to the first one outside
  // parentheses; the code of the last lexem read (0 at the end).
  Integer ToLexem(Integer code, bool nesting = false);
  // Reads up to a lexem outside parentheses whose code is in `codes` (its code is returned);
  // with breakOnBracket, a ")" that closes more than was opened stops it with 9.
  Integer ToLexem(const TIntArr& codes, bool breakOnBracket);
  // Skips to just after an identifier, number or symbol whose text equals `lexem` (ASCII
  // letters without regard to case); whether one was found. Token and lexem are not changed.
  bool ToLexem(const String& lexem);

  Integer GetToken() const { return FToken; }
  const String& GetLexem() const { return FLexem; }
  static bool IsSymbolCode(Integer code) { return code >= 1 && code <= 28; }
  // The text of the symbol table's first entry with the code; empty when there is none.
  String GetSymbolByCode(Integer code) const;

  // Absolute 0-based positions: the next character, where the last scan began, where the scan
  // before it began.
  Int64 CurrPos() const { return Offset + Pos - 1; }
  Int64 PrevPos() const { return Offset + OldPos - 1; }
  Int64 PrevPrevPos() const { return OldOldPos - 1; }
  Int64 CurrLine() const { return FCurrLine; }
  Int64 PrevLine() const { return FPrevLine; }
  Int64 CurrCol() const { return Pos - FCurrBegLine; }
  Int64 PrevCol() const { return OldPos - FPrevBegLine; }
  // The last valid position (stream mode: an upper bound until the last block is decoded).
  Integer GetTextLength() const { return TextLength; }

  bool GetOmitBlank() const { return FOmitBlank; }
  void SetOmitBlank(bool value) { FOmitBlank = value; }
  bool GetOmitComment() const { return FOmitComment; }
  void SetOmitComment(bool value) { FOmitComment = value; }
  bool GetOmitInlineComment() const { return FOmitInlineComment; }
  void SetOmitInlineComment(bool value) { FOmitInlineComment = value; }
  bool GetUppered() const { return FUppered; }
  void SetUppered(bool value) { FUppered = value; }
  bool GetQuotedString() const { return FQuotedString; }
  void SetQuotedString(bool value) { FQuotedString = value; }
  bool GetAdvancedStringParsing() const { return FAdvancedStringParsing; }
  void SetAdvancedStringParsing(bool value) { FAdvancedStringParsing = value; }
  bool GetAlternativeQuoting() const { return FAlternativeQuoting; }
  void SetAlternativeQuoting(bool value) { FAlternativeQuoting = value; }
  bool GetDollarQuoting() const { return FDollarQuoting; }
  void SetDollarQuoting(bool value) { FDollarQuoting = value; }
  bool GetOmitKeywords() const { return FOmitKeywords; }
  void SetOmitKeywords(bool value) { FOmitKeywords = value; }
  Char GetDecSeparator() const { return FDecSeparator; }
  void SetDecSeparator(Char value) { FDecSeparator = value; }
  const String& GetCommentBegin() const { return FCommentBegin; }
  void SetCommentBegin(const String& value) { FCommentBegin = value; }  // not empty
  const String& GetCommentEnd() const { return FCommentEnd; }
  void SetCommentEnd(const String& value) { FCommentEnd = value; }  // not empty
  TLexemList* GetSymbolLexems() const { return FSymbolLexems; }
  void SetSymbolLexems(TLexemList* value) { FSymbolLexems = value; }
  TLexemList* GetKeywordLexems() const { return FKeywordLexems; }
  void SetKeywordLexems(TLexemList* value) { FKeywordLexems = value; }

protected:
  virtual bool IsSymbol(Char c);
  virtual bool IsAlpha(Char c);
  virtual bool IsNumber(Char c);
  virtual bool IsStringQuote(Char c);
  // Advance Pos to the quote (or the end), counting line breaks.
  virtual void ToRightQuoteP(Char quote);
  // As ToRightQuoteP; counts lines only with advanced string parsing or in stream mode.
  virtual void ToRightQuote(Char quote);
  virtual bool IsIdentQuote(Char c);
  virtual bool IsInlineComment(Char c, Integer position);

  // The character at a position; 0 beyond the text.
  Char GetChar(Integer position) {
    const Integer i = position - FBlockOffset;
    if (static_cast<Cardinal>(i) < static_cast<Cardinal>(FBlockSize)) return FCurrentBlock[static_cast<std::size_t>(i)];
    return GetCharOutsideBlock(position);
  }

  bool FOmitBlank = true;
  bool FOmitComment = false;
  bool FOmitInlineComment = false;
  bool FUppered = true;
  bool FQuotedString = false;
  bool FAdvancedStringParsing = false;
  Char FDecSeparator = u'.';
  String FCommentBegin = u"/*";
  String FCommentEnd = u"*/";
  Integer OldPos = 1;
  Int64 OldOldPos = 1;
  Int64 FCurrLine = 0;
  Int64 FPrevLine = 0;
  Integer FCurrBegLine = 1;
  Integer FPrevBegLine = 1;
  Integer FLexemPos = -1;
  Integer FLexemLength = 0;
  Integer FToken = lcBlank;
  String FLexem;
  Encoding* FEncoding = nullptr;
  TStream* FStream = nullptr;
  Int64 FStartStreamPosition = 0;
  Int64 FStreamSize = 0;
  TIntValueStringList* FStoredBlocks = nullptr;  // owned; stream mode only
  String FCurrentBlock;
  Integer FBlockOffset = 1;
  Integer FBlockSize = 0;
  TBytes FTmpBuffer;
  bool FAlternativeQuoting = false;
  bool FDollarQuoting = false;
  Integer TextLength = 0;
  Integer Pos = 1;
  Int64 StreamLength = 0;
  Int64 Offset = 0;
  TLexemList* FSymbolLexems = nullptr;
  TLexemList* FKeywordLexems = nullptr;
  bool FOmitKeywords = false;
  String FDesiredLexem;
  bool FDesiredLexemFound = false;

private:
  void AttachStream(TStream* stream, Int64 size, Encoding* encoding);
  Integer Scan();
  bool AtEnd();
  void NewLine();
  bool SkipLineBreak();
  void SetRange(Integer start, Integer length);
  void CountLinesTo(Integer position);
  bool IsBlockCommentStart();
  void SkipBlockComment();
  Integer ScanQQuotedString(Integer start);
  void ScanDollarQuotedString(Integer start);
  Integer ScanSymbol();
  void CheckDesired(Integer start, Integer length);
  bool RangeEquals(Integer start, Integer length, const String& text, bool foldCase);
  Integer FindLexem(TLexemList* table, Integer start, Integer length);
  String RangeText(Integer start, Integer length);
  Char GetCharOutsideBlock(Integer position);
  bool ReadNextBlock();
  void DropBlocks();
  Integer LimitTextLength() const;

  Integer FSymbolHit = -1;  // table position of the last symbol hit
};

// The SQL scanner: SQL tables and clause list, "." as decimal separator, "#" and "$" in
// identifiers, single-quoted strings, double-quoted identifiers and "--" inline comments.
class TSQLParser : public TParser {
  PL_CLASS(TSQLParser, TParser)
public:
  explicit TSQLParser(const String& text);
  TSQLParser(TStream* stream, Int64 size, Encoding* encoding);
  TSQLParser(TStream* stream, Encoding* encoding);

  void InitParser() override;
  // Questions of the component layer's SQL analysis, answered by an edition's scanner.
  virtual bool IsMacroAllowed(Integer code);
  virtual bool IsSelectModifier(Integer code);
  virtual bool IsNumericMacroNameAllowed();
  virtual bool IsFunctionOrConst(const String& name);
  virtual bool IsQuasiColumn(const String& name);

  bool IsClauseLexem(Integer code) const;
  // -2 when a code is no clause; else -1, 0 or 1 as a stands before, with or after b.
  Integer CompareClauseLexems(Integer a, Integer b) const;

protected:
  bool IsAlpha(Char c) override;
  bool IsStringQuote(Char c) override;
  bool IsIdentQuote(Char c) override;
  bool IsInlineComment(Char c, Integer position) override;

  TClauseList* FClauses = nullptr;  // shared, not owned
};

using TSQLParserClass = TClassRef<TSQLParser>;

// Clause editing of the main SELECT of a statement (the first SELECT outside a WITH list).
// Each call creates its own scanner of the given class. The SQL text and the conditions and
// lists inserted must be trusted statement text: they are spliced in as they are, and a
// condition or list that is not well-formed SQL (an unclosed quote or comment, unbalanced
// parentheses) corrupts the statement. Text without a main SELECT is left unchanged.

// The FROM clause text, or empty; a macro character directly before FROM makes it a macro name.
String _GetFrom(const String& sql, TSQLParserClass parserClass, bool omitComments, const String& macroChar);
// The WHERE condition, or empty.
String _GetWhere(const String& sql, TSQLParserClass parserClass, bool omitComments, const String& macroChar);
// The ORDER BY list, trimmed, or empty.
String _GetOrderBy(const String& sql, TSQLParserClass parserClass);
// Where a condition is to be added: the caller inserts the decorated condition after endPos
// and, when startPos <= endPos, "(" at startPos (1-based positions; both -1 without a SELECT).
void _FindWherePosition(const String& sql, String& condition, TSQLParserClass parserClass, bool omitComments,
                        const String& macroChar, Integer& startPos, Integer& endPos);
// The SQL with the condition ANDed to the WHERE clause (both sides in parentheses), or as a new
// WHERE clause.
String _AddWhere(const String& sql, const String& condition, TSQLParserClass parserClass, bool omitComments,
                 const String& macroChar);
// The SQL with the WHERE condition replaced; an empty condition removes the clause.
String _SetWhere(const String& sql, const String& condition, TSQLParserClass parserClass, bool omitComments);
// The SQL with the ORDER BY list replaced (";" in the list become ","); an empty list removes
// the clause.
String _SetOrderBy(const String& sql, const String& orderList, TSQLParserClass parserClass);
