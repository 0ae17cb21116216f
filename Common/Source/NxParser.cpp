/*
 * Splits text into lexems, from memory or from a stream read in blocks, and uses that scanner to
 * read and rewrite the FROM, WHERE and ORDER BY parts of a SELECT. NxParserInitialization has to
 * build the shared tables before a parser is constructed, because InitParser copies their
 * pointers. Scan finds the next lexem and records it as a range of positions; GetNextToken turns
 * the range into text and looks it up among the keywords. In stream mode GetChar loads blocks as
 * positions are asked for, and DropBlocks shifts the positions down when old blocks go. The SQL
 * functions run a scanner over the statement, note where the clause lies and cut or insert at
 * those positions.
 */
#include "NxParser.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <span>
#include <string_view>

#include "NxCLRClasses.h"
#include "NxFunctions.h"
#include "PlCollation.h"
#include "PlExceptions.h"
#include "PlFinally.h"
#include "PlFormatSettings.h"
#include "PlNumText.h"
#include "PlStrUtils.h"
#include "PlStreams.h"

// Parsers keep plain copies of these pointers, so the tables must outlive them. With a null table
// FindLexem returns -1: symbols then come back as lcSymbol and words as lcIdent.
TLexemList* CommonSymbolLexems = nullptr;
TLexemList* CommonKeywordLexems = nullptr;
TLexemList* SQLSymbolLexems = nullptr;
TLexemList* SQLKeywordLexems = nullptr;
TClauseList* SQLClauses = nullptr;

namespace {

// The size of FTmpBuffer and the upper limit of one stream read; in UTF-16 it makes 32768
// characters.
constexpr Integer kBlockBytes = 65536;
// Positions are Integer, so TextLength is capped here; Offset, counted separately, carries the
// characters already dropped from a longer stream.
constexpr Int64 kMaxTextLength = 2147483647;
constexpr Char kCR = u'\r';
constexpr Char kLF = u'\n';

// The same four characters that Scan gathers into a blank lexem, so clause positions and lexem
// positions agree.
bool IsBlank(Char c) { return c == u' ' || c == u'\t' || c == kLF || c == kCR; }
// Folds "a".."z" and leaves other characters as they are, so a table key must be stored in upper
// case to be found.
Char FoldAscii(Char c) { return c >= u'a' && c <= u'z' ? static_cast<Char>(c - (u'a' - u'A')) : c; }

// Positions are stored as the pointer values themselves, with nothing allocated. Position 0
// becomes a null pointer, so a null item is a valid entry.
Pointer PositionItem(Integer position) { return reinterpret_cast<Pointer>(static_cast<NativeInt>(position)); }
Integer ItemPosition(Pointer item) { return static_cast<Integer>(reinterpret_cast<NativeInt>(item)); }

struct TLexemEntry {
  const char16_t* Text;
  Integer Code;
};

// Codes start at 1 because values of 0 and below are the lexem classes such as lcIdent. A symbol
// that kSQLSymbols also holds has the same code there.
constexpr TLexemEntry kCommonSymbols[] = {
    {u"!", 1},  {u"\"", 2}, {u"#", 3},  {u"$", 4},  {u"%", 5},  {u"&", 6},  {u"'", 7},
    {u"(", 8},  {u")", 9},  {u"*", 10}, {u"+", 11}, {u",", 12}, {u"-", 13}, {u".", 14},
    {u"/", 15}, {u":", 16}, {u";", 17}, {u"<", 18}, {u"=", 19}, {u">", 20}, {u"?", 21},
    {u"@", 22}, {u"[", 23}, {u"\\", 24}, {u"]", 25}, {u"^", 26}, {u"_", 27}, {u"`", 28},
};

// The codes continue after the last symbol code, 28, so a token code tells a keyword from a
// symbol.
constexpr TLexemEntry kCommonKeywords[] = {{u"AND", 29}, {u"NOT", 30}, {u"OR", 31}};

// Symbols missing here still scan, one character at a time, as lcSymbol: "<=" gives lcSymbol "<"
// and then code 19 for "=".
constexpr TLexemEntry kSQLSymbols[] = {
    {u"(", 8}, {u")", 9}, {u"*", 10}, {u",", 12}, {u".", 14}, {u"/", 15},
    {u":", 16}, {u";", 17}, {u"=", 19}, {u"?", 21}, {u"@", 22},
};

// The order of the entries is free, since NewLexemList sorts them.
constexpr TLexemEntry kSQLKeywords[] = {
    {u"ALL", lxALL},
    {u"AND", lxAND},
    {u"AS", lxAS},
    {u"BEGIN", lxBEGIN},
    {u"BY", lxBY},
    {u"CASE", lxCASE},
    {u"COMMIT", lxCOMMIT},
    {u"DELETE", lxDELETE},
    {u"DESC", lxDESC},
    {u"DISTINCT", lxDISTINCT},
    {u"ELSE", lxELSE},
    {u"END", lxEND},
    {u"EXECUTE", lxEXECUTE},
    {u"FETCH", lxFETCH},
    {u"FOR", lxFOR},
    {u"FROM", lxFROM},
    {u"FULL", lxFULL},
    {u"GROUP", lxGROUP},
    {u"HAVING", lxHAVING},
    {u"INNER", lxINNER},
    {u"INSERT", lxINSERT},
    {u"INTO", lxINTO},
    {u"IS", lxIS},
    {u"JOIN", lxJOIN},
    {u"LEFT", lxLEFT},
    {u"LIMIT", lxLIMIT},
    {u"LOCK", lxLOCK},
    {u"MINUS", lxMINUS},
    {u"NOT", lxNOT},
    {u"OFFSET", lxOFFSET},
    {u"ON", lxON},
    {u"OR", lxOR},
    {u"ORDER", lxORDER},
    {u"OUTER", lxOUTER},
    {u"RELEASE", lxRELEASE},
    {u"RETURNING", lxRETURNING},
    {u"RIGHT", lxRIGHT},
    {u"ROLLBACK", lxROLLBACK},
    {u"SAVEPOINT", lxSAVEPOINT},
    {u"SELECT", lxSELECT},
    {u"SET", lxSET},
    {u"THEN", lxTHEN},
    {u"TO", lxTO},
    {u"TRANSACTION", lxTRANSACTION},
    {u"UNION", lxUNION},
    {u"UPDATE", lxUPDATE},
    {u"WHEN", lxWHEN},
    {u"WHERE", lxWHERE},
    {u"WITH", lxWITH},
    {u"VALUES", lxVALUES},
    {u"CONFLICT", lxCONFLICT},
};

// 122 is assigned by no core table; it takes effect for a scanner whose keywords use it.
constexpr Integer kSQLClauses[] = {lxWHERE, lxGROUP, lxHAVING, lxUNION, 122, lxMINUS, lxORDER};

// The table must be sorted before use because FindLexem searches it by halves. The caller owns the
// result.
TLexemList* NewLexemList(std::span<const TLexemEntry> entries) {
  auto table = std::make_unique<TLexemList>();
  for (const TLexemEntry& e : entries) table->Add(e.Text, e.Code);
  table->Sort();
  return table.release();
}

[[noreturn]] void RaiseUnknownSymbol(Char c) {
  throw Exception(u"Parser: The unknown symbol $" + IntToHex(static_cast<Integer>(c), 4) + u"  '" + String(1, c) +
                  u"'");
}

// Upper case as the run-time library maps it; ASCII text (every keyword of the core) directly.
String UpperKeyword(const String& s) {
  if (std::all_of(s.begin(), s.end(), [](Char c) { return c < 128; })) return UpperCase(s);
  return AnsiUpperCase(s);
}

// Reads up to `count` bytes, fewer only at the end of the stream.
Integer ReadUpTo(TStream* stream, void* buffer, Integer count) {
  Integer total = 0;
  while (total < count) {
    const Integer n = stream->Read(static_cast<Byte*>(buffer) + total, count - total);
    // A negative count ends the loop like the end of the stream, and the caller gets what was read
    // so far.
    if (n <= 0) break;
    total += n;
  }
  return total;
}

}  // namespace

// ---- Lexem tables ----

TLexemList::~TLexemList() { Clear(); }  // drops the index; ~TIntValueStringList cannot reach ListChanged

// Returns the table positions of the keys with this length, or null when there are none. The list
// belongs to the index and dies with it at the next change of the table.
TList* TLexemList::GetIndex(Integer length) {
  CreateIndexes();
  TNxObjectList* indexes = FIndexes.load(std::memory_order_acquire);
  if (length < 0 || length >= indexes->GetCount()) return nullptr;
  return static_cast<TList*>(indexes->Get(length));
}

Integer TLexemList::GetMaxLength() {
  CreateIndexes();
  return FMaxLength;
}

// Builds the index on first use. Readers take no lock once it exists, so a table must not be
// changed while a parser is searching it.
void TLexemList::CreateIndexes() {
  if (FIndexes.load(std::memory_order_acquire)) return;
  std::lock_guard lock(FLock);
  if (FIndexes.load(std::memory_order_relaxed)) return;  // built by another thread meanwhile
  auto indexes = std::make_unique<TNxObjectList>();
  // Slot 0 is a placeholder that makes the slot number equal the key length; empty keys are
  // skipped below.
  indexes->Add(nullptr);
  for (Integer i = 0; i < GetCount(); ++i) {
    const Integer n = GetKey(i).Length();
    if (n == 0) continue;
    if (indexes->GetCount() <= n) indexes->SetCount(n + 1);
    auto* positions = static_cast<TList*>(indexes->Get(n));
    if (!positions) {
      auto created = std::make_unique<TList>();
      indexes->Put(n, created.get());
      positions = created.release();
    }
    // Positions are added in table order, so each list inherits the sorting that the binary search
    // needs. For AND, NOT, OR the slot for length 2 holds position 2, the slot for length 3 holds
    // 0 and 1, and FMaxLength becomes 3.
    positions->Add(PositionItem(i));
  }
  // Set before the index is published, so a thread that sees the index also sees this value.
  FMaxLength = indexes->GetCount() - 1;
  // Published complete: a reader that sees the index sees all of it.
  FIndexes.store(indexes.release(), std::memory_order_release);
}

void TLexemList::FreeIndexes() {
  if (!FIndexes.load(std::memory_order_acquire)) return;
  std::lock_guard lock(FLock);
  delete FIndexes.exchange(nullptr, std::memory_order_acq_rel);
}

// A change shifts the positions stored in the index, so it is discarded and the next lookup builds
// a new one.
void TLexemList::ListChanged() {
  TIntValueStringList::ListChanged();
  FreeIndexes();
}

// Call once, before the first parser is constructed; a second call would overwrite the pointers to
// the first tables.
void NxParserInitialization() {
  CommonSymbolLexems = NewLexemList(kCommonSymbols);
  CommonKeywordLexems = NewLexemList(kCommonKeywords);
  SQLSymbolLexems = NewLexemList(kSQLSymbols);
  SQLKeywordLexems = NewLexemList(kSQLKeywords);
  SQLClauses = new TClauseList;
  // The order of adding is the rank that CompareClauseLexems compares, so it has to follow the
  // order of clauses in a statement.
  for (Integer code : kSQLClauses) SQLClauses->Add(code);
}

// Parsers still alive would keep pointers to deleted tables, so they must be gone by now.
void NxParserFinalization() {
  FreeAndNil(CommonSymbolLexems);
  FreeAndNil(CommonKeywordLexems);
  FreeAndNil(SQLSymbolLexems);
  FreeAndNil(SQLKeywordLexems);
  FreeAndNil(SQLClauses);
}

// ---- TParser: construction ----

TParser::TParser(const String& text) : FCurrentBlock(text) {
  // The whole text forms one block starting at position 1, so positions within the text need no
  // loading.
  TextLength = FBlockSize = text.Length();
  InitParser();
}

TParser::TParser(TStream* stream, Int64 size, Encoding* encoding) {
  AttachStream(stream, size, encoding);
  InitParser();
}

TParser::TParser(TStream* stream, Encoding* encoding) : TParser(stream, -1, encoding) {}

// The stream is not deleted here; it stays the caller's and must live as long as the parser reads
// from it.
TParser::~TParser() { delete FStoredBlocks; }

// The decimal separator is copied at this moment, so a later change of the format settings does
// not reach an existing parser.
void TParser::InitParser() {
  FSymbolLexems = CommonSymbolLexems;
  FKeywordLexems = CommonKeywordLexems;
  FCommentBegin = u"/*";
  FCommentEnd = u"*/";
  FDecSeparator = FormatSettings.DecimalSeparator;
  FOmitBlank = true;
  FUppered = true;
  FQuotedString = false;
  ToBegin();
}

void TParser::ToBegin() {
  Pos = OldPos = 1;
  OldOldPos = 1;
  FCurrBegLine = FPrevBegLine = 1;
  FBlockOffset = 1;
  FCurrLine = FPrevLine = 0;
  Offset = 0;
  // A block size of 0 makes the next character request load a block. Offset is cleared above first
  // because LimitTextLength subtracts it.
  if (FStream) {
    FBlockSize = 0;
    FStoredBlocks->Clear();
    TextLength = LimitTextLength();
  }
  FToken = lcBlank;
  FLexem.clear();
}

// Tables and options are kept, since InitParser is not run again; the position and the last token
// are reset.
void TParser::SetText(const String& text) {
  FCurrentBlock = text;
  TextLength = FBlockSize = text.Length();
  ToBegin();
}

void TParser::SetStream(TStream* stream, Int64 size, Encoding* encoding) {
  AttachStream(stream, size, encoding);
  ToBegin();
}

void TParser::AttachStream(TStream* stream, Int64 size, Encoding* encoding) {
  FEncoding = encoding ? encoding : Encoding::Default();
  FStream = stream;
  if (!FStoredBlocks) FStoredBlocks = new TIntValueStringList;
  FCurrentBlock.clear();
  FBlockSize = 0;
  // The text starts where the stream stands now, not at its beginning; a size of -1 means
  // everything from here to the end.
  FStartStreamPosition = stream->GetPosition();
  FStreamSize = size == -1 ? stream->GetSize() - FStartStreamPosition : size;
  // Exact for UTF-16. For other encodings it counts one character per byte, an estimate that
  // ReadNextBlock corrects as it decodes.
  StreamLength = FEncoding == Encoding::Unicode() ? FStreamSize / 2 : FStreamSize;
  FTmpBuffer.resize(kBlockBytes);
  TextLength = LimitTextLength();
}

// ---- TParser: character classes ----

bool TParser::IsSymbol(Char c) {
  return (c >= 33 && c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 94) || c == 96 || (c >= 123 && c <= 127);
}

// Characters from 128 up count as letters without further test, so accented and non-Latin words
// scan as one identifier.
bool TParser::IsAlpha(Char c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_' || c >= 128; }

bool TParser::IsNumber(Char c) { return c >= u'0' && c <= u'9'; }

bool TParser::IsStringQuote(Char c) { return c == u'"' || c == u'\''; }

bool TParser::IsIdentQuote(Char) { return false; }

bool TParser::IsInlineComment(Char c, Integer position) {
  return c == u'/' && position < TextLength && GetChar(position + 1) == u'/';
}

// ---- TParser: the token machine ----

bool TParser::AtEnd() {
  GetChar(Pos);  // in stream mode this may read the last block and fix TextLength
  return Pos > TextLength;
}

// Call it after Pos has passed the line break, because the new line is taken to begin at Pos.
void TParser::NewLine() {
  ++FCurrLine;
  FCurrBegLine = Pos;
}

// Consumes the line break at Pos: CR LF, a lone CR or a lone LF each count one line.
bool TParser::SkipLineBreak() {
  const Char c = GetChar(Pos);
  if (c == kCR) {
    ++Pos;
    // Asking for this character may load the next block, so a CR LF split between two blocks still
    // counts as one line.
    if (GetChar(Pos) == kLF) ++Pos;
  } else if (c == kLF) {
    ++Pos;
  } else {
    return false;
  }
  NewLine();
  return true;
}

// A start of -1 with length 0 means that the lexem has no text. Positions are relative to the
// retained text, as Pos is.
void TParser::SetRange(Integer start, Integer length) {
  FLexemPos = start;
  FLexemLength = length;
}

// With foldCase the scanned side alone is folded, so the text to compare must already be in upper
// case.
bool TParser::RangeEquals(Integer start, Integer length, const String& text, bool foldCase) {
  if (length != text.Length()) return false;
  for (Integer k = 0; k < length; ++k) {
    const Char c = GetChar(start + k);
    if ((foldCase ? FoldAscii(c) : c) != text[static_cast<std::size_t>(k)]) return false;
  }
  return true;
}

// Marks a hit for ToLexem(String), which can thus compare words without building a string for each
// lexem.
void TParser::CheckDesired(Integer start, Integer length) {
  if (!FDesiredLexem.empty() && RangeEquals(start, length, FDesiredLexem, true)) FDesiredLexemFound = true;
}

bool TParser::IsBlockCommentStart() {
  PL_ASSERT_MSG(!FCommentBegin.empty() && !FCommentEnd.empty(), "Comment markers must not be empty");
  const Integer length = FCommentBegin.Length();
  // The limit is the last position where the opener still fits: with length 2 and TextLength 10
  // that is position 9.
  if (GetChar(Pos) != FCommentBegin[0] || Pos > TextLength - length + 1) return false;
  return RangeEquals(Pos, length, FCommentBegin, false);
}

// From the opener on (so that opener and closer may overlap) up to and including the closer,
// or to the end of the text.
void TParser::SkipBlockComment() {
  const Integer closerLength = FCommentEnd.Length();
  for (;;) {
    const Char c = GetChar(Pos);
    // Tested after GetChar, since loading a block can lower TextLength.
    if (Pos > TextLength) return;
    if (c == kCR || c == kLF) {
      SkipLineBreak();
    } else if (c == FCommentEnd[0] && RangeEquals(Pos, closerLength, FCommentEnd, false)) {
      Pos += closerLength;
      return;
    } else {
      ++Pos;
    }
  }
}

// Reads one lexem, sets its range and returns its class or symbol code; the text is left to
// GetNextToken.
Integer TParser::Scan() {
  // Stored with Offset added, so it stays right when DropBlocks shifts the other positions.
  OldOldPos = Offset + OldPos;
  OldPos = Pos;
  FPrevLine = FCurrLine;
  FPrevBegLine = FCurrBegLine;
  // Runs after OldPos is saved, because blocks from OldPos on must stay for Back and for the lexem
  // about to be read.
  if (FStream) DropBlocks();
  SetRange(-1, 0);
  FSymbolHit = -1;

  // Each round passes one blank run and at most one comment, and the loop goes on until something
  // else begins or a lexem has to be returned.
  for (;;) {
    if (AtEnd()) return lcEnd;

    SetRange(-1, 0);
    const Integer blankStart = Pos;
    for (;;) {
      const Char c = GetChar(Pos);
      if (c == u' ' || c == u'\t') {
        ++Pos;
      } else if (!SkipLineBreak()) {
        break;
      }
    }
    // When blanks are omitted and the text ends here, this range remains, so the lexem text that
    // comes with lcEnd is the trailing blank run.
    if (Pos > blankStart) {
      SetRange(blankStart, Pos - blankStart);
      if (!FOmitBlank) return lcBlank;
    }
    if (AtEnd()) return lcEnd;

    SetRange(-1, 0);
    const Integer commentStart = Pos;
    bool comment = false;
    // FOmitInlineComment turns recognition off, so the marker scans as ordinary symbols.
    // FOmitComment is different: the comment is recognized and then skipped.
    if (!FOmitInlineComment && IsInlineComment(GetChar(Pos), Pos)) {
      comment = true;
      for (;;) {  // the line break stays for the next scan
        const Char c = GetChar(Pos);
        if (Pos > TextLength || c == kCR || c == kLF) break;
        ++Pos;
      }
    } else if (IsBlockCommentStart()) {
      comment = true;
      SkipBlockComment();
    }
    if (!comment) break;
    SetRange(commentStart, Pos - commentStart);
    if (!FOmitComment) return lcComment;
  }

  SetRange(-1, 0);
  const Integer start = Pos;
  const Char c = GetChar(Pos);
  if (IsAlpha(c)) {
    ++Pos;
    for (;;) {
      const Char next = GetChar(Pos);
      if (!IsAlpha(next) && !IsNumber(next) && next != u'$') break;
      ++Pos;
    }
    // Applies when the word is a single "q" directly followed by a quote; a longer word such as
    // "seq" before a quote stays an identifier.
    if (FAlternativeQuoting && Pos - start == 1 && (c == u'q' || c == u'Q') && IsStringQuote(GetChar(Pos)) &&
        Pos <= TextLength)
      return ScanQQuotedString(start);
    SetRange(start, Pos - start);
    CheckDesired(start, Pos - start);
    return lcIdent;
  }
  if (IsNumber(c)) {
    ++Pos;
    while (IsNumber(GetChar(Pos))) ++Pos;
    // The separator joins the number when a digit follows it: "1.5" is one number, while "1."
    // gives the number 1 and then the point. Exponents are not read, so "1e5" is the number 1 and
    // the identifier e5.
    if (GetChar(Pos) == FDecSeparator && Pos < TextLength && IsNumber(GetChar(Pos + 1))) {
      Pos += 2;
      while (IsNumber(GetChar(Pos))) ++Pos;
    }
    SetRange(start, Pos - start);
    CheckDesired(start, Pos - start);
    return lcNumber;
  }
  // With the character classes of TParser this is reached by control characters that are not
  // blanks, such as code 1, reported as $0001.
  if (!IsSymbol(c)) RaiseUnknownSymbol(c);

  if (IsStringQuote(c)) {
    ++Pos;
    // FQuotedString decides whether the quotes belong to the lexem. For 'abc' at position 5 the
    // range is 6, length 3, without them and 5, length 5, with them; Pos ends at 10 either way. A
    // doubled quote ends the string, so 'a''b' comes as two strings.
    const Integer textStart = FQuotedString ? start : Pos;
    ToRightQuote(c);
    Integer textEnd = Pos;
    if (Pos <= TextLength) {  // the closing quote
      ++Pos;
      if (FQuotedString) textEnd = Pos;
    }
    SetRange(textStart, textEnd - textStart);
    return lcString;
  }
  if (IsIdentQuote(c)) {
    ++Pos;
    ToRightQuote(c);
    if (Pos <= TextLength) ++Pos;
    // The quotes stay in the range, because GetNextToken recognizes a quoted name by its first
    // character and then skips the keyword lookup.
    SetRange(start, Pos - start);
    return lcIdent;
  }
  // A digit after the "$" rules quoting out, so "$1" is not taken as a tag. This point is reached
  // when the class's IsAlpha does not accept "$"; where it does, "$" starts an identifier.
  if (FDollarQuoting && c == u'$' && Pos < TextLength && !IsNumber(GetChar(Pos + 1))) {
    ScanDollarQuotedString(start);
    return lcString;
  }
  return ScanSymbol();
}

// q'<d>...<d>' from the "q" at `start`; Pos stands on the quote.
Integer TParser::ScanQQuotedString(Integer start) {
  const Char quote = GetChar(Pos);
  ++Pos;
  if (!AtEnd()) {
    const Char open = GetChar(Pos);
    Char close = open;
    switch (open) {
      case u'(': close = u')'; break;
      case u'<': close = u'>'; break;
      case u'[': close = u']'; break;
      case u'{': close = u'}'; break;
      default: break;
    }
    ++Pos;
    // Starts at 0 rather than at the opener, so a quote directly after the opening delimiter does
    // not end the string, even when opener and closer are the same character.
    Char previous = 0;  // the character examined before the current one
    for (;;) {
      const Char next = GetChar(Pos);
      if (Pos > TextLength) break;
      if (next == kCR || next == kLF) {
        SkipLineBreak();
        previous = GetChar(Pos - 1);
        continue;
      }
      ++Pos;
      // The quote ends the string when the closing delimiter stands right before it. In q'[it's]'
      // the inner quote follows "t" and is passed over.
      if (next == quote && previous == close) break;
      previous = next;
    }
  }
  const Integer length = Pos - start;
  if (FQuotedString) {
    SetRange(start, length);
  } else {
    // Cuts three characters in front and two at the end. For q'[it's]' at position 1 the length is
    // 9, so the range starts at 4 with length 4; q'[]' has length 5 and gives an empty string.
    SetRange(start + 3, length >= 6 ? length - 5 : 0);
  }
  return lcString;
}

// $tag$...$tag$ from the "$" at `start`.
void TParser::ScanDollarQuotedString(Integer start) {
  ++Pos;
  const Integer tagStart = Pos;
  ToRightQuote(u'$');
  Integer bodyStart = Pos;
  Integer bodyEnd = -1;
  if (Pos <= TextLength) {
    const Integer tagLength = Pos - tagStart;
    ++Pos;
    bodyStart = Pos;
    ToRightQuote(u'$');
    // Each "$" opens a candidate tag up to the next "$"; a candidate that is not the tag hands
    // its closing "$" on as the opener of the next one.
    while (Pos <= TextLength) {
      // For $a$x$y$a$ at position 1 the body starts at 4. The candidate "y" between 5 and 7 fails,
      // and its closing "$" opens the candidate "a", which matches; bodyEnd is then 7 and the body
      // "x$y".
      const Integer dollar = Pos;
      ++Pos;
      const Integer candidateStart = Pos;
      ToRightQuote(u'$');
      if (Pos > TextLength) break;
      if (Pos - candidateStart == tagLength) {
        bool same = true;
        for (Integer k = 0; k < tagLength && same; ++k) same = GetChar(candidateStart + k) == GetChar(tagStart + k);
        if (same) {
          bodyEnd = dollar;
          ++Pos;
          break;
        }
      }
    }
  }
  if (FQuotedString) {
    SetRange(start, Pos - start);
  } else {
    // Without a closing tag the body runs to the end of the text.
    SetRange(bodyStart, std::max((bodyEnd >= 0 ? bodyEnd : Pos) - bodyStart, 0));
  }
}

// The longest run of symbol characters (up to the table's longest key) that the table holds.
Integer TParser::ScanSymbol() {
  // With the keys "<" and "<=" the text "<=" is one token. For "<-" the second lookup fails and
  // Pos returns to just after "<".
  const Integer start = Pos;
  const Integer maxLength = FSymbolLexems ? FSymbolLexems->GetMaxLength() : 0;
  Integer hit = -1;
  Integer hitEnd = start + 1;
  Integer length = 0;
  do {
    ++Pos;
    ++length;
    const Integer i = FindLexem(FSymbolLexems, start, length);
    if (i >= 0) {
      hit = i;
      hitEnd = Pos;
    }
  } while (length < maxLength && IsSymbol(GetChar(Pos)));
  // Gives back characters read beyond the longest match; without a match one character is
  // consumed.
  Pos = hitEnd;
  SetRange(start, hitEnd - start);
  if (hit < 0) {
    if (FDesiredLexem.Length() == 1 && FDesiredLexem[0] == GetChar(start)) FDesiredLexemFound = true;
    return lcSymbol;
  }
  // A code below 1 would be mistaken for a lexem class, and GetNextToken would take the text from
  // the wrong source.
  const Integer code = FSymbolLexems->GetValue(hit);
  PL_ASSERT_MSG(code >= 1, "Symbol lexem with a code below 1");
  FSymbolHit = hit;
  if (!FDesiredLexem.empty() && FSymbolLexems->GetKey(hit) == FDesiredLexem) FDesiredLexemFound = true;
  return code;
}

// Binary search among the keys of the range's length, "a".."z" folded; the table position or -1.
Integer TParser::FindLexem(TLexemList* table, Integer start, Integer length) {
  if (!table || length <= 0) return -1;
  TList* positions = table->GetIndex(length);
  if (!positions) return -1;
  // Keys up to this length are built on the stack, which spares ordinary words an allocation.
  constexpr Integer kShortKey = 32;
  Char shortKey[kShortKey];
  String longKey;
  Char* key = shortKey;
  if (length > kShortKey) {
    longKey.resize(static_cast<std::size_t>(length));
    key = longKey.data();
  }
  // The characters are copied one by one because the range may span several blocks.
  for (Integer k = 0; k < length; ++k) key[k] = FoldAscii(GetChar(start + k));
  const std::u16string_view wanted(key, static_cast<std::size_t>(length));
  const std::vector<Pointer>& items = positions->List();
  Integer low = 0;
  Integer high = static_cast<Integer>(items.size()) - 1;
  while (low <= high) {
    const Integer middle = (low + high) / 2;
    const Integer index = ItemPosition(items[static_cast<std::size_t>(middle)]);
    // Compares by character code, so the order of the table must agree with that.
    const int c = std::u16string_view(table->GetKey(index)).compare(wanted);
    if (c < 0) {
      low = middle + 1;
    } else if (c > 0) {
      high = middle - 1;
    } else {
      return index;
    }
  }
  return -1;
}

Integer TParser::GetNextToken() {
  const Integer code = Scan();
  FToken = code;
  // Classes take their text from the scanned range, symbols from their table key.
  if (code <= 0) {
    FLexem = RangeText(FLexemPos, FLexemLength);
  } else {
    FLexem = FSymbolLexems->GetKey(FSymbolHit);
    PL_ASSERT_MSG(!FLexem.empty(), "Symbol lexem without text");
  }
  // A quoted name stays lcIdent even if it spells a keyword. Just recognized keywords are put in
  // upper case; other identifiers keep their spelling.
  if (code == lcIdent && !FOmitKeywords && !IsIdentQuote(FLexem[0])) {
    const Integer i = FindLexem(FKeywordLexems, FLexemPos, FLexemLength);
    if (i >= 0) {
      FToken = FKeywordLexems->GetValue(i);
      if (FUppered) FLexem = UpperKeyword(FLexem);
    }
  }
  return FToken;
}

Integer TParser::GetNext(String& lexem) {
  const Integer code = GetNextToken();
  lexem = FLexem;
  return code;
}

// Undoes one scan, as a single earlier position is kept; a second call in a row changes nothing.
// FToken and FLexem still describe the lexem that was given back.
void TParser::Back() {
  Pos = OldPos;
  FCurrLine = FPrevLine;
  FCurrBegLine = FPrevBegLine;
}

Integer TParser::ToLexem(Integer code, bool nesting) {
  Integer depth = 0;
  for (;;) {
    const Integer read = GetNextToken();
    if (read == lcEnd) return lcEnd;
    if (nesting) {
      // Brackets are counted before the test, so a lexem inside parentheses is passed over:
      // looking for SELECT in "(SELECT 1) SELECT 2" stops at the second one.
      if (read == lxLeftBracket) {
        ++depth;
      } else if (read == lxRightBracket) {
        --depth;
      }
    }
    if (read == code && depth == 0) return read;
  }
}

Integer TParser::ToLexem(const TIntArr& codes, bool breakOnBracket) {
  Integer depth = 0;
  for (;;) {
    const Integer read = GetNextToken();
    if (read == lcEnd) return lcEnd;
    if (read == lxLeftBracket) {
      ++depth;
    } else if (read == lxRightBracket) {
      --depth;
      // A closing bracket without its opener means the scan has left the parentheses it started
      // in. Without breakOnBracket the depth turns negative, and matches wait until it is 0 again.
      if (breakOnBracket && depth < 0) return lxRightBracket;
    }
    if (depth == 0 && std::find(codes.begin(), codes.end(), read) != codes.end()) return read;
  }
}

// Uses Scan directly, so FToken and FLexem keep their former values. Words, numbers and symbols
// can match; the contents of strings, quoted names and comments are not compared.
bool TParser::ToLexem(const String& lexem) {
  FDesiredLexem = UpperCase(lexem);
  FDesiredLexemFound = false;
  // Clears the search also when an unknown symbol raises an exception, so later scans do not
  // compare against an old word.
  auto done = Finally([this] {
    FDesiredLexem.clear();
    FDesiredLexemFound = false;
  });
  for (;;) {
    const Integer code = Scan();
    if (FDesiredLexemFound) return true;
    if (code == lcEnd) return false;
  }
}

String TParser::GetSymbolByCode(Integer code) const {
  if (!FSymbolLexems) return String();
  for (Integer i = 0; i < FSymbolLexems->GetCount(); ++i) {
    if (FSymbolLexems->GetValue(i) == code) return FSymbolLexems->GetKey(i);
  }
  return String();
}

void TParser::ToRightQuoteP(Char quote) {
  for (;;) {
    const Char c = GetChar(Pos);
    if (Pos > TextLength || c == quote) return;
    if (!SkipLineBreak()) ++Pos;
  }
}

// Leaves Pos on the quote, or at TextLength + 1 if there is none. The direct search needs the
// whole text in memory and does not count the line breaks it passes; the character loop does.
void TParser::ToRightQuote(Char quote) {
  if (FAdvancedStringParsing || FStream) {
    ToRightQuoteP(quote);
    return;
  }
  const std::size_t found = FCurrentBlock.find(quote, static_cast<std::size_t>(Pos - 1));
  Pos = found == String::npos ? TextLength + 1 : static_cast<Integer>(found) + 1;
}

// ---- TParser: stream mode ----

Integer TParser::LimitTextLength() const {
  return static_cast<Integer>(std::min<Int64>(StreamLength - Offset, kMaxTextLength));
}

// Serves positions outside the current block: earlier ones from the stored blocks, later ones by
// reading on. Past the end it returns 0, which matches no character class.
Char TParser::GetCharOutsideBlock(Integer position) {
  if (position > TextLength || !FStream) return 0;
  if (position < FBlockOffset) {
    PL_ASSERT_MSG(position >= 1, "Character no longer retained");
    // Stored blocks lie end to end from position 1 up to FBlockOffset, so adding up their lengths
    // finds the right one.
    Integer blockStart = 1;
    for (Integer i = 0; i < FStoredBlocks->GetCount(); ++i) {
      const Integer length = FStoredBlocks->GetValue(i);
      if (position < blockStart + length) return FStoredBlocks->GetKey(i)[static_cast<std::size_t>(position - blockStart)];
      blockStart += length;
    }
    AssertionFailed("Character no longer retained", __FILE__, __LINE__);
  }
  while (position >= FBlockOffset + FBlockSize) {
    // Decoding can shorten the text, so a position that was inside it before the read may lie
    // beyond its end afterwards.
    if (!ReadNextBlock() || position > TextLength) return 0;
  }
  return FCurrentBlock[static_cast<std::size_t>(position - FBlockOffset)];
}

bool TParser::ReadNextBlock() {
  // The current block is kept rather than overwritten, because the lexem being scanned may have
  // begun in it.
  if (FBlockSize > 0) {
    FBlockOffset += FBlockSize;
    FStoredBlocks->Add(FCurrentBlock, FBlockSize);
    FBlockSize = 0;
  }
  // Computed from the stream's own position, so nobody else may move the stream between reads.
  const Int64 remaining = std::max<Int64>(FStartStreamPosition + FStreamSize - FStream->GetPosition(), 0);
  const auto wanted = static_cast<Integer>(std::min<Int64>(kBlockBytes, remaining));
  if (FEncoding == Encoding::Unicode()) {
    FCurrentBlock.resize(kBlockBytes / 2);
    const Integer n = ReadUpTo(FStream, FCurrentBlock.data(), wanted);
    FCurrentBlock.resize(static_cast<std::size_t>(n / 2));
  } else {
    Integer n = ReadUpTo(FStream, FTmpBuffer.data(), wanted);
    // An incomplete last character, as the encoding decodes, is left in the stream for the
    // next block; a block of nothing but that tail (the end of the text) is decoded as it is.
    const Integer broken = FEncoding->GetIncompleteTailLength(FTmpBuffer.data(), n);
    if (broken > 0 && broken < n) {
      n -= broken;
      FStream->Seek(-broken, soCurrent);
    }
    FCurrentBlock = n > 0 ? FEncoding->GetWideString(FTmpBuffer, 0, n) : String();
    // Takes back the estimate of one character per byte: 100 bytes that decode to 90 characters
    // shorten the text by 10.
    StreamLength -= n - FCurrentBlock.Length();
  }
  FBlockSize = FCurrentBlock.Length();
  if (FBlockSize == 0) StreamLength = Offset + FBlockOffset - 1;  // the stream ended before its size
  TextLength = LimitTextLength();
  return FBlockSize > 0;
}

// Releases the retained blocks that end before the start of the current scan.
void TParser::DropBlocks() {
  Integer dropped = 0;
  while (FStoredBlocks->GetCount() > 0) {
    const Integer length = FStoredBlocks->GetValue(0);
    // A block that reaches OldPos or beyond is still needed, and so are those after it.
    if (dropped + length >= OldPos) break;
    dropped += length;
    FStoredBlocks->Delete(0);
  }
  if (dropped == 0) return;
  // Positions shift down while Offset grows by the same amount. With OldPos 70001 and one dropped
  // block of 65536 characters, OldPos becomes 4465 and the sum with Offset is unchanged. A line
  // start may fall below 1; distances to it stay right.
  FPrevBegLine -= dropped;
  FCurrBegLine -= dropped;
  OldPos -= dropped;
  Pos -= dropped;
  FBlockOffset -= dropped;
  Offset += dropped;
  TextLength = LimitTextLength();
}

String TParser::RangeText(Integer start, Integer length) {
  if (length <= 0) return String();
  PL_ASSERT_MSG(start >= 1, "Lexem range without a start");
  // A range that starts in the current block also ends there, since no later block has been
  // loaded.
  if (start >= FBlockOffset) return FCurrentBlock.substr(static_cast<std::size_t>(start - FBlockOffset),
                                                         static_cast<std::size_t>(length));
  WideStringBuilder text(length);
  Integer position = start;
  Integer blockStart = 1;
  for (Integer i = 0; i < FStoredBlocks->GetCount() && text.GetLength() < length; ++i) {
    const Integer blockLength = FStoredBlocks->GetValue(i);
    if (position < blockStart + blockLength) {
      // For 10 characters from position 65530 and a stored block of 65536, 7 come from that block
      // and the other 3 from the start of the next.
      const Integer take = std::min(blockStart + blockLength - position, length - text.GetLength());
      text.Append(FStoredBlocks->GetKey(i), position - blockStart, take);
      position += take;
    }
    blockStart += blockLength;
  }
  if (text.GetLength() < length) text.Append(FCurrentBlock, 0, length - text.GetLength());
  return text.ToString();
}

// ---- TSQLParser ----

TSQLParser::TSQLParser(const String& text) : TParser(text) { InitParser(); }

TSQLParser::TSQLParser(TStream* stream, Int64 size, Encoding* encoding) : TParser(stream, size, encoding) {
  // The base constructor runs the base version of InitParser, so the SQL tables and separator have
  // to be set by this second call.
  InitParser();
}

TSQLParser::TSQLParser(TStream* stream, Encoding* encoding) : TParser(stream, encoding) { InitParser(); }

void TSQLParser::InitParser() {
  TParser::InitParser();
  FSymbolLexems = SQLSymbolLexems;
  FKeywordLexems = SQLKeywordLexems;
  FClauses = SQLClauses;
  // Numbers in SQL use the point whatever the format settings say.
  FDecSeparator = u'.';
}

// "#" and "$" may therefore start a name as well as continue it.
bool TSQLParser::IsAlpha(Char c) { return TParser::IsAlpha(c) || c == u'#' || c == u'$'; }

bool TSQLParser::IsStringQuote(Char c) { return c == u'\''; }

bool TSQLParser::IsIdentQuote(Char c) { return c == u'"'; }

bool TSQLParser::IsInlineComment(Char c, Integer position) {
  return c == u'-' && position + 1 <= TextLength && GetChar(position + 1) == u'-';
}

bool TSQLParser::IsMacroAllowed(Integer code) { return code != lcString; }

bool TSQLParser::IsSelectModifier(Integer code) { return code == lxALL || code == lxDISTINCT; }

bool TSQLParser::IsNumericMacroNameAllowed() { return false; }

// The comparison is exact, so the name has to come in upper case.
bool TSQLParser::IsFunctionOrConst(const String& name) { return name == u"NULL"; }

bool TSQLParser::IsQuasiColumn(const String&) { return false; }

bool TSQLParser::IsClauseLexem(Integer code) const { return FClauses && FClauses->IndexOf(code) >= 0; }

// Compares ranks in the clause list: WHERE against ORDER gives -1. The value -2 means not
// comparable, so a test for > 0 fails for lexems that are no clauses.
Integer TSQLParser::CompareClauseLexems(Integer a, Integer b) const {
  if (!FClauses) return -2;
  const Integer ia = FClauses->IndexOf(a);
  const Integer ib = FClauses->IndexOf(b);
  if (ia < 0 || ib < 0) return -2;
  return ia > ib ? 1 : ia < ib ? -1 : 0;
}

// ---- SQL clause editing ----

namespace {

std::unique_ptr<TSQLParser> NewScanner(TSQLParserClass parserClass, const String& sql) {
  return std::unique_ptr<TSQLParser>(parserClass.Create(sql));
}

// Positions of a text scanner as 1-based character indexes of the SQL text.
Integer CurrIndex(const TSQLParser& p) { return static_cast<Integer>(p.CurrPos()); }
// The last character consumed before the latest scan, while CurrIndex is the last one that scan
// consumed. After WHERE in "a WHERE b", with blanks omitted, they are 1 and 7, so skipped blanks
// lie between them.
Integer PrevIndex(const TSQLParser& p) { return static_cast<Integer>(p.PrevPos()); }
Integer PrevPrevIndex(const TSQLParser& p) { return static_cast<Integer>(p.PrevPrevPos()); }

// Reads up to the main SELECT: the first SELECT, or after WITH the first SELECT outside the
// parentheses of the WITH list.
bool ToMainSelect(TSQLParser& parser) {
  // Both searches pass over parentheses, so in "WITH t AS (SELECT 1) SELECT 2" the second SELECT
  // is found, and a statement wholly inside parentheses has no main SELECT.
  Integer code = parser.ToLexem(TIntArr{lxWITH, lxSELECT}, false);
  if (code == lxWITH) code = parser.ToLexem(lxSELECT, true);
  return code == lxSELECT;
}

// Where the text of a clause starts: the first character after its keyword that is no blank
// (the keyword ends just before the scanner's current position).
Integer ClauseStart(const String& sql, const TSQLParser& parser) {
  Integer index = CurrIndex(parser) + 1;
  while (index <= sql.Length() && IsBlank(sql[static_cast<std::size_t>(index - 1)])) ++index;
  return index;
}

bool IsMacroChar(Integer code, const String& lexem, const String& macroChar) {
  return code != lcString && lexem == macroChar;
}

void ChangeDepth(Integer code, Integer& depth) {
  if (code == lxLeftBracket) {
    ++depth;
  } else if (code == lxRightBracket) {
    --depth;
  }
}

String ClauseText(const String& sql, TSQLParserClass parserClass, bool omitComments, const String& macroChar,
                  Integer clause) {
  auto parser = NewScanner(parserClass, sql);
  parser->SetOmitComment(omitComments);
  if (!ToMainSelect(*parser)) return String();
  Integer start = -1;
  Integer depth = 0;
  // A word right after the macro character is a macro name: with "&" as that character, "&WHERE"
  // does not start a clause.
  bool afterMacro = false;
  String lexem;
  for (;;) {
    const Integer code = parser->GetNext(lexem);
    if (code == lcEnd) break;
    ChangeDepth(code, depth);
    if (depth == 0 && code == clause && !afterMacro) {
      start = ClauseStart(sql, *parser);
    } else if (depth == 0 && code != clause && parser->IsClauseLexem(code)) {
      // Stepping back leaves the scanner at the end of the previous lexem, so blanks before the
      // next clause are not copied.
      parser->Back();
      break;
    }
    afterMacro = IsMacroChar(code, lexem, macroChar);
  }
  if (start < 0) return String();
  // In "SELECT a FROM t WHERE x=1 ORDER BY a" the WHERE text starts at 23 and the scanner stands
  // at 25 after Back, so 3 characters are returned.
  return Copy(sql, start, CurrIndex(*parser) - start + 1);
}

// The end of the text to remove when a scan that returns blanks as lexems stops: before the
// blank run that precedes the stopping keyword, or before a final ";" (blanks after it aside).
class TRemovalEnd {
public:
  void Lexem(const TSQLParser& parser, Integer code) {
    if (code == lcBlank) {
      // A skipped comment between blanks yields two blank lexems in a row; the mark stays at the
      // first, so the comment is removed with them.
      if (!FRunOpen) FMark = PrevIndex(parser);
      FRunOpen = true;
      return;
    }
    // Blanks return earlier and leave this value alone, while another lexem after the semicolon
    // resets it because the semicolon was not final.
    FBeforeSemicolon = code == lxSemicolon ? PrevIndex(parser) : -1;
    FRunOpen = false;
  }
  Integer AtKeyword(const TSQLParser& parser) const { return FRunOpen ? FMark : PrevIndex(parser); }
  Integer AtEnd(const String& sql) const {
    if (FBeforeSemicolon >= 0) return FBeforeSemicolon;
    return FRunOpen ? FMark : sql.Length();
  }
  // Unlike AtEnd, trailing blanks count as part of the list.
  Integer AtEndOfList(const String& sql) const { return FBeforeSemicolon >= 0 ? FBeforeSemicolon : sql.Length(); }

private:
  bool FRunOpen = false;
  Integer FMark = -1;
  Integer FBeforeSemicolon = -1;
};

// After WHERE or BY: consumes the blank that follows and returns where the old text starts.
// Old text right after the keyword keeps its place; the new text then needs a blank before it.
Integer OldTextStart(TSQLParser& parser, bool& blankBefore) {
  // The scanner must return blanks as lexems. In "WHERE(a=1)" the bracket is read, given back, and
  // its position is returned with blankBefore false.
  String lexem;
  blankBefore = parser.GetNext(lexem) == lcBlank;
  if (!blankBefore) parser.Back();
  return CurrIndex(parser) + 1;
}

// A new clause goes on its own line in text with carriage returns.
String NewClause(const String& sql, Integer insertAt, const String& clause) {
  return Pos(u"\r", Copy(sql, 1, insertAt - 1)) > 0 ? u"\n " + clause : clause;
}

void DeleteRange(String& s, Integer first, Integer last) {
  // Both ends are included. A start of -1 (clause not found) or an end before the start (no text
  // after the keyword) deletes nothing.
  if (first > 0 && last >= first) Delete(s, first, last - first + 1);
}

}  // namespace

String _GetFrom(const String& sql, TSQLParserClass parserClass, bool omitComments, const String& macroChar) {
  return ClauseText(sql, parserClass, omitComments, macroChar, lxFROM);
}

String _GetWhere(const String& sql, TSQLParserClass parserClass, bool omitComments, const String& macroChar) {
  return ClauseText(sql, parserClass, omitComments, macroChar, lxWHERE);
}

String _GetOrderBy(const String& sql, TSQLParserClass parserClass) {
  auto parser = NewScanner(parserClass, sql);
  parser->SetOmitComment(true);
  // An ORDER BY inside parentheses, as in a subquery, is passed over.
  if (!ToMainSelect(*parser) || parser->ToLexem(lxORDER, true) != lxORDER || parser->GetNextToken() != lxBY)
    return String();
  const Integer start = ClauseStart(sql, *parser);
  Integer depth = 0;
  for (;;) {
    const Integer code = parser->GetNextToken();
    if (code == lcEnd) break;
    ChangeDepth(code, depth);
    if (depth == 0 && parser->IsClauseLexem(code)) {
      parser->Back();
      break;
    }
  }
  return Trim(Copy(sql, start, CurrIndex(*parser) - start + 1));
}

// Turns condition into the text to insert after endPos. If startPos <= endPos, the old condition
// lies between them and the caller adds a "(" before it; startPos -1 means there is no main
// SELECT.
void _FindWherePosition(const String& sql, String& condition, TSQLParserClass parserClass, bool omitComments,
                        const String& macroChar, Integer& startPos, Integer& endPos) {
  startPos = -1;
  endPos = -1;
  auto parser = NewScanner(parserClass, sql);
  parser->SetOmitComment(omitComments);
  if (!ToMainSelect(*parser)) return;
  bool whereFound = false;
  bool fromFound = false;
  Integer whereStart = -1;
  Integer depth = 0;
  bool afterMacro = false;
  Integer code = lcEnd;
  Integer previous = lcEnd;
  String lexem;
  for (;;) {
    code = parser->GetNext(lexem);
    if (code == lcEnd) break;
    ChangeDepth(code, depth);
    if (depth == 0 && !afterMacro && code == lxWHERE) {
      whereFound = true;
      whereStart = ClauseStart(sql, *parser);
    } else if (depth == 0 && !afterMacro && code == lxFROM) {
      fromFound = true;
      // A WHERE counts for the FROM before it, so another FROM at the same level starts the search
      // afresh.
      whereFound = false;
      whereStart = -1;
    } else if (fromFound && depth == 0 && code != lxWHERE && parser->IsClauseLexem(code)) {
      break;
    }
    afterMacro = IsMacroChar(code, lexem, macroChar);
    previous = code;
  }
  // The insertion goes before a final semicolon: in "SELECT a FROM t;" endPos is 15, the position
  // of "t".
  endPos = code == lcEnd && previous == lxSemicolon ? PrevPrevIndex(*parser) : PrevIndex(*parser);
  if (!whereFound) {
    condition = u"\nWHERE " + condition + u" ";
    startPos = endPos + 1;
    return;
  }
  startPos = whereStart;
  // Both conditions are wrapped, so that an OR in either binds inside its own parentheses.
  if (previous == lcComment) {
    condition = u"\n) AND (" + condition + u") ";  // the ")" must not fall into an inline comment
  } else if (startPos <= endPos) {
    condition = u") AND (" + condition + u") ";
  } else {
    // WHERE stands there without a condition, so nothing needs wrapping; moving startPos past
    // endPos tells the caller to add no "(".
    condition = u" " + condition;
    startPos = endPos + 1;
  }
}

String _AddWhere(const String& sql, const String& condition, TSQLParserClass parserClass, bool omitComments,
                 const String& macroChar) {
  String result = sql;
  if (Trim(condition).empty()) return result;
  String decorated = condition;
  Integer startPos, endPos;
  _FindWherePosition(sql, decorated, parserClass, omitComments, macroChar, startPos, endPos);
  if (startPos == -1) return result;
  // The later position is changed first, since inserting "(" earlier would shift endPos. "WHERE
  // x=1" with y=2 becomes "WHERE (x=1) AND (y=2) ".
  Insert(decorated, result, endPos + 1);
  if (startPos <= endPos) Insert(u"(", result, startPos);
  return result;
}

namespace {

// Replaces the old clause text (removeStart..removeEnd of result) with `text`: in place of the old
// text after the keyword when the clause was found, otherwise as a new clause with `keyword`.
// An empty text only removes.
String ReplaceClause(const String& sql, String result, Integer removeStart, Integer removeEnd, bool found,
                     bool blankBefore, const String& keyword, const String& text) {
  // Positions were measured in sql and hold for result because it is still an equal copy; what
  // follows inserts at or after the cut.
  DeleteRange(result, removeStart, removeEnd);
  if (text.empty()) return result;
  if (found) {
    Insert(blankBefore ? text : u" " + text, result, removeStart);
  } else {
    const Integer insertAt = removeEnd + 1;
    Insert(NewClause(sql, insertAt, keyword + text), result, insertAt);
  }
  return result;
}

}  // namespace

String _SetWhere(const String& sql, const String& condition, TSQLParserClass parserClass, bool omitComments) {
  String result = sql;
  auto parser = NewScanner(parserClass, sql);
  // Blanks must come as lexems here, so that the cut can include or spare the blanks around the
  // clause.
  parser->SetOmitBlank(false);
  parser->SetOmitComment(omitComments);
  if (!ToMainSelect(*parser)) return result;
  Integer removeStart = -1;
  Integer removeEnd = -1;
  bool whereFound = false;
  bool blankBefore = true;
  Integer depth = 0;
  Integer previous = lcEnd;
  TRemovalEnd ends;
  String lexem;
  for (;;) {
    const Integer code = parser->GetNext(lexem);
    if (code == lcEnd) {
      removeEnd = ends.AtEnd(sql);
      break;
    }
    ChangeDepth(code, depth);
    if (depth == 0 && code == lxWHERE) {
      whereFound = true;
      if (!condition.empty()) {
        removeStart = OldTextStart(*parser, blankBefore);
      } else {  // WHERE goes with the blanks before it
        // With an empty condition "SELECT a FROM t WHERE x=1 ORDER BY a" loses positions 16 to 25
        // and keeps the blank before ORDER.
        removeStart = (previous == lcBlank ? PrevPrevIndex(*parser) : PrevIndex(*parser)) + 1;
      }
    } else if (depth == 0 && parser->IsClauseLexem(code)) {
      removeEnd = ends.AtKeyword(*parser);
      break;
    }
    // Recorded after the clause tests, so that AtKeyword still sees the blank run before the
    // stopping keyword.
    ends.Lexem(*parser, code);
    previous = code;
  }
  return ReplaceClause(sql, result, removeStart, removeEnd, whereFound, blankBefore, u" WHERE ", condition);
}

String _SetOrderBy(const String& sql, const String& orderList, TSQLParserClass parserClass) {
  // A list may separate its columns with semicolons: "a;b DESC" becomes "a,b DESC".
  const String list = StringReplace(orderList, u";", u",", TReplaceFlags{rfReplaceAll});
  String result = sql;
  auto parser = NewScanner(parserClass, sql);
  parser->SetOmitBlank(false);
  parser->SetOmitComment(true);
  if (!ToMainSelect(*parser)) return result;
  Integer removeStart = -1;
  Integer removeEnd = -1;
  bool orderFound = false;
  bool blankBefore = true;
  Integer depth = 0;
  Integer previous = lcEnd;
  TRemovalEnd ends;
  String lexem;
  for (;;) {
    Integer code = parser->GetNext(lexem);
    if (code == lcEnd) {
      removeEnd = ends.AtEnd(sql);
      break;
    }
    if (code == lxLeftBracket) {
      // An unmatched closing bracket is ignored here, so the depth does not drop below 0.
      ++depth;
    } else if (code == lxRightBracket && depth > 0) {
      --depth;
    }
    if (code == lxORDER && depth == 0) {
      // Taken before reading on, because the next scans overwrite the previous positions.
      const Integer clauseStart = (previous == lcBlank ? PrevPrevIndex(*parser) : PrevIndex(*parser)) + 1;
      // Reads the blank between ORDER and BY, which arrives as a lexem of its own.
      parser->GetNext(lexem);
      if (parser->GetNext(lexem) == lxBY) {
        orderFound = true;
        removeStart = list.empty() ? clauseStart : OldTextStart(*parser, blankBefore);
        // The old list ends at a keyword outside parentheses and CASE ... END (DESC aside).
        bool inCase = false;
        for (;;) {
          code = parser->GetNext(lexem);
          if (code == lcEnd) {
            removeEnd = ends.AtEndOfList(sql);
            break;
          }
          if (code == lxLeftBracket) {
            ++depth;
          } else if (code == lxRightBracket && depth > 0) {
            --depth;
          }
          if (code == lxCASE) {
            inCase = true;
          } else if (code == lxEND) {
            inCase = false;
          } else if (code >= 100 && code != lxDESC && depth == 0 && !inCase) {
            removeEnd = PrevIndex(*parser);
            // Leaves one blank character in place, so the new list does not run into the keyword
            // that follows.
            if (removeEnd >= 1 && IsBlank(sql[static_cast<std::size_t>(removeEnd - 1)])) --removeEnd;
            break;
          }
          ends.Lexem(*parser, code);
        }
        break;
      }
    } else if (depth == 0 && parser->CompareClauseLexems(code, lxORDER) > 0) {
      removeEnd = ends.AtKeyword(*parser);
      break;
    }
    ends.Lexem(*parser, code);
    previous = code;
  }
  return ReplaceClause(sql, result, removeStart, removeEnd, orderFound, blankBefore, u" ORDER BY ", list);
}
