// The lexem tables and the scanners TParser and TSQLParser.
#include "NxParser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>

#include "NxCLRClasses.h"
#include "PlExceptions.h"
#include "PlStreams.h"

namespace {

// One scanned lexem, used both for the expected rows of a table and for what ScanAll records.
// ScanAll fills all four fields, while a table row may stop after Text. The -1 defaults can mark
// "not given" because real lines and positions start at 0.
struct TLexem {
  Integer Code;
  String Text;
  Int64 Line = -1;  // CurrLine after the lexem, when given
  Int64 End = -1;   // CurrPos after the lexem, when given
};

// Google Test finds this overload by argument-dependent lookup and uses it to print both lists
// when a comparison fails.
void PrintTo(const TLexem& l, std::ostream* os) { *os << l.Code << " '" << l.Text << "'"; }
// Equality leaves out Line and End, so a row that omits them still matches. Tests that care about
// positions must compare those fields themselves.
bool operator==(const TLexem& a, const TLexem& b) { return a.Code == b.Code && a.Text == b.Text; }

// Every lexem up to and including the end lexem.
std::vector<TLexem> ScanAll(TParser& parser) {
  std::vector<TLexem> lexems;
  for (;;) {
    String text;
    const Integer code = parser.GetNext(text);
    lexems.push_back({code, text, parser.CurrLine(), parser.CurrPos()});
    // The cap ends the loop if a scanner never reports lcEnd. The list then lacks its end lexem,
    // so comparing it with the expected one fails instead of the test hanging.
    if (code == lcEnd || lexems.size() > 100000) return lexems;
  }
}

// Bits to be combined with |. The value 0 means a TSQLParser that skips blanks, returns comments,
// uppercases keywords and strips string quotes.
enum : unsigned {
  kCommon = 1,          // TParser instead of TSQLParser
  kKeepBlanks = 2,
  kOmitComments = 4,
  kNotUppered = 8,
  kQuoted = 16,
  kAltQuoting = 32,
  kDollar = 64,
  kAdvanced = 128,
};

std::unique_ptr<TParser> NewScanner(const String& text, unsigned options) {
  std::unique_ptr<TParser> p(options & kCommon ? new TParser(text) : new TSQLParser(text));
  // Every switch is set explicitly, so a case depends on its bits alone and not on constructor
  // defaults. This option and SetUppered are inverted: the bit turns the behaviour off.
  p->SetOmitBlank(!(options & kKeepBlanks));
  p->SetOmitComment(options & kOmitComments);
  p->SetUppered(!(options & kNotUppered));
  p->SetQuotedString(options & kQuoted);
  p->SetAlternativeQuoting(options & kAltQuoting);
  p->SetDollarQuoting(options & kDollar);
  p->SetAdvancedStringParsing(options & kAdvanced);
  return p;
}

// Runs each input through a fresh scanner and compares the complete lexem list, end lexem
// included. Keywords and listed symbols have positive codes from the scanner's tables; the
// negative codes are lexem classes, such as -103 for the identifier a.
TEST(TParser, LexemTable) {
  struct Case {
    const char16_t* Input;
    unsigned Options;
    std::vector<TLexem> Expected;
  };
  const Case cases[] = {
      // keywords and identifiers
      {u"select a from t", 0, {{147, u"SELECT"}, {-103, u"a"}, {116, u"FROM"}, {-103, u"t"}, {0, u""}}},
      {u"select a From t", kNotUppered, {{147, u"select"}, {-103, u"a"}, {116, u"From"}, {-103, u"t"}, {0, u""}}},
      {u"#tmp $x a$b _1 and", 0, {{-103, u"#tmp"}, {-103, u"$x"}, {-103, u"a$b"}, {-103, u"_1"}, {101, u"AND"}, {0, u""}}},
      {u"x and y", kCommon, {{-103, u"x"}, {29, u"AND"}, {-103, u"y"}, {0, u""}}},
      {u"w\u0131th \u00e9t\u00e9", 0, {{-103, u"w\u0131th"}, {-103, u"\u00e9t\u00e9"}, {0, u""}}},  // only a-z fold
      // blanks, comments and the text of the end lexem
      {u"a /* x */ b", 0, {{-103, u"a"}, {-108, u"/* x */"}, {-103, u"b"}, {0, u""}}},
      {u"a /* x */ b", kOmitComments, {{-103, u"a"}, {-103, u"b"}, {0, u""}}},
      {u"a  b\t", kKeepBlanks, {{-103, u"a"}, {-107, u"  "}, {-103, u"b"}, {-107, u"\t"}, {0, u""}}},
      {u"a  ", 0, {{-103, u"a"}, {0, u"  "}}},
      {u"a -- x", kOmitComments, {{-103, u"a"}, {0, u"-- x"}}},
      {u"/*/", 0, {{-108, u"/*/"}, {0, u""}}},
      {u"/* a", 0, {{-108, u"/* a"}, {0, u""}}},
      {u"-- note\r\nselect", 0, {{-108, u"-- note", 0, 7}, {147, u"SELECT", 1, 15}, {0, u""}}},
      {u"a-b", 0, {{-103, u"a"}, {-102, u"-"}, {-103, u"b"}, {0, u""}}},
      {u"// c\nx/2", kCommon, {{-108, u"// c"}, {-103, u"x", 1, 6}, {15, u"/"}, {-105, u"2"}, {0, u""}}},
      // strings and quoted identifiers
      {u"'it''s'", 0, {{-106, u"it"}, {-106, u"s"}, {0, u""}}},
      {u"'it''s'", kQuoted, {{-106, u"'it'"}, {-106, u"'s'"}, {0, u""}}},
      {u"'abc", 0, {{-106, u"abc"}, {0, u""}}},
      {u"\"Select\" \"a b", 0, {{-103, u"\"Select\""}, {-103, u"\"a b"}, {0, u""}}},
      {u"\"abc\" 'd'", kCommon, {{-106, u"abc"}, {-106, u"d"}, {0, u""}}},
      {u"'a\nb' c", 0, {{-106, u"a\nb", 0}, {-103, u"c", 0}, {0, u""}}},
      {u"'a\nb' c", kAdvanced, {{-106, u"a\nb", 1}, {-103, u"c", 1}, {0, u""}}},
      {u"q'(a'b)' x", kAltQuoting, {{-106, u"a'b"}, {-103, u"x"}, {0, u""}}},
      {u"q'!a!' q'<>'", kAltQuoting | kQuoted, {{-106, u"q'!a!'"}, {-106, u"q'<>'"}, {0, u""}}},
      {u"q'x'", 0, {{-103, u"q"}, {-106, u"x"}, {0, u""}}},
      {u"$t$ a $x$ b$t$ z $$c$$", kCommon | kDollar, {{-106, u" a $x$ b"}, {-103, u"z"}, {-106, u"c"}, {0, u""}}},
      {u"$t$a$t$ $u$b", kCommon | kDollar | kQuoted, {{-106, u"$t$a$t$"}, {-106, u"$u$b"}, {0, u""}}},
      {u"$1", kCommon | kDollar, {{4, u"$"}, {-105, u"1"}, {0, u""}}},
      // numbers
      {u"1.5 1.x 1e5 12.", 0,
       {{-105, u"1.5"}, {-105, u"1"}, {14, u"."}, {-103, u"x"}, {-105, u"1"}, {-103, u"e5"}, {-105, u"12"},
        {14, u"."}, {0, u""}}},
      // symbols
      {u"| ~ (a)", 0, {{-102, u"|"}, {-102, u"~"}, {8, u"("}, {-103, u"a"}, {9, u")"}, {0, u""}}},
      {u"a<=b", kCommon, {{-103, u"a"}, {18, u"<"}, {19, u"="}, {-103, u"b"}, {0, u""}}},
      {u"a<=b", 0, {{-103, u"a"}, {-102, u"<"}, {19, u"="}, {-103, u"b"}, {0, u""}}},
      // lines and positions: CR LF, lone CR and lone LF each count one line
      {u"a\r\nb\n\nc", 0, {{-103, u"a", 0, 1}, {-103, u"b", 1, 4}, {-103, u"c", 3, 7}, {0, u""}}},
      {u"a\rb /*\n\n*/ c", 0, {{-103, u"a", 0}, {-103, u"b", 1}, {-108, u"/*\n\n*/", 3}, {-103, u"c", 3}, {0, u""}}},
  };
  for (const Case& c : cases) {
    auto parser = NewScanner(c.Input, c.Options);
    const std::vector<TLexem> lexems = ScanAll(*parser);
    EXPECT_EQ(lexems, c.Expected) << "input: " << String(c.Input);
    // EXPECT_EQ above does not stop the test, so the lists may differ in length here; the smaller
    // size keeps both indexes in range.
    for (std::size_t i = 0; i < std::min(lexems.size(), c.Expected.size()); ++i) {
      if (c.Expected[i].Line >= 0) {
        EXPECT_EQ(lexems[i].Line, c.Expected[i].Line) << String(c.Input) << " #" << i;
      }
      if (c.Expected[i].End >= 0) {
        EXPECT_EQ(lexems[i].End, c.Expected[i].End) << String(c.Input) << " #" << i;
      }
    }
  }
}

// A form feed is neither a blank nor a known symbol, so the scanner raises instead of returning a
// lexem.
TEST(TParser, UnknownCharacterRaises) {
  TSQLParser parser(u"a \f");
  EXPECT_EQ(parser.GetNextToken(), lcIdent);
  try {
    parser.GetNextToken();
    // Reached only if nothing was raised; FAIL also returns from the test.
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.ClassName(), u"Exception");
    // The message gives the character code as four hexadecimal digits and then the character
    // itself.
    EXPECT_EQ(e.GetMessage(), u"Parser: The unknown symbol $000C  '\f'");
  }
  EXPECT_EQ(parser.CurrPos(), 2);  // stays on the character
}

// PrevPos is where the latest scan began, not where its lexem starts: for "cd" it is 2, the end of
// "ab", with the blank still ahead. PrevPrevPos is the start of the scan before that, 0. Columns
// equal positions here because the text has one line.
TEST(TParser, PositionsBackAndEnd) {
  TSQLParser parser(u"ab cd");
  parser.GetNextToken();
  EXPECT_EQ(parser.GetNextToken(), lcIdent);
  EXPECT_EQ(parser.PrevPos(), 2);
  EXPECT_EQ(parser.CurrPos(), 5);
  EXPECT_EQ(parser.PrevPrevPos(), 0);
  EXPECT_EQ(parser.CurrCol(), 5);
  EXPECT_EQ(parser.PrevCol(), 2);
  // Back returns to PrevPos, so the next call reads "cd" a second time.
  parser.Back();
  String text;
  EXPECT_EQ(parser.GetNext(text), lcIdent);
  EXPECT_EQ(text, u"cd");
  EXPECT_EQ(parser.GetNextToken(), lcEnd);
  EXPECT_EQ(parser.GetNextToken(), lcEnd);  // and again after the end

  // New text restarts a scanner that had already reached its end.
  parser.SetText(u"x");
  EXPECT_EQ(parser.GetNext(text), lcIdent);
  EXPECT_EQ(text, u"x");
}

// ToLexem moves the scanner forward to just behind the match and returns the code found, or lcEnd.
// Each block uses its own parser because the position carries over from call to call.
TEST(TParser, ToLexem) {
  {
    TSQLParser parser(u"SEL x select y");
    // Whole words are compared, so SEL does not match. The scanner then stands behind "select",
    // which is why the next lexem is y.
    EXPECT_TRUE(parser.ToLexem(u"SELECT"));
    EXPECT_EQ(parser.GetToken(), lcBlank);  // token and lexem untouched
    String text;
    parser.GetNext(text);
    EXPECT_EQ(text, u"y");
  }
  {
    TSQLParser parser(u"'SELECT' \"select\" /* select */ sel");
    EXPECT_FALSE(parser.ToLexem(u"select"));  // strings, quoted names and comments never match
  }
  {
    TSQLParser parser(u"a = 1 | 2");
    EXPECT_TRUE(parser.ToLexem(u"="));
    // The SQL symbol table gives | no code of its own, so this match rests on the lexem's text.
    EXPECT_TRUE(parser.ToLexem(u"|"));
    EXPECT_EQ(parser.GetNextToken(), lcNumber);
  }
  {
    TSQLParser parser(u"f(a, b), c");
    EXPECT_EQ(parser.ToLexem(12, true), 12);  // the comma outside the parentheses
    String text;
    parser.GetNext(text);
    EXPECT_EQ(text, u"c");
  }
  {
    TSQLParser parser(u"(from) x ) from");
    // With true, bracketed parts are stepped over, so the first "from" is ignored and the search
    // stops at the unmatched right bracket. The next call, with false, goes on from there and
    // finds the last "from".
    EXPECT_EQ(parser.ToLexem(TIntArr{lxFROM}, true), lxRightBracket);
    EXPECT_EQ(parser.ToLexem(TIntArr{lxFROM}, false), lxFROM);
    EXPECT_EQ(parser.ToLexem(lxWHERE), lcEnd);
  }
}

TEST(TParser, SymbolsAndClauses) {
  TParser common(u"");
  TSQLParser sql(u"");
  EXPECT_EQ(common.GetSymbolByCode(18), u"<");
  // A code missing from the scanner's table gives an empty string. It is the same gap that makes <
  // a -102 lexem in the SQL case of "a<=b".
  EXPECT_EQ(sql.GetSymbolByCode(18), u"");
  EXPECT_EQ(sql.GetSymbolByCode(19), u"=");
  EXPECT_TRUE(TParser::IsSymbolCode(1));
  EXPECT_TRUE(TParser::IsSymbolCode(28));
  EXPECT_FALSE(TParser::IsSymbolCode(29));
  EXPECT_FALSE(TParser::IsSymbolCode(0));

  // The result follows the order of SQLClauses: 1 if the first clause comes later, -1 if earlier,
  // 0 if equal. FROM is not in that list, which gives -2.
  EXPECT_EQ(sql.CompareClauseLexems(lxORDER, lxWHERE), 1);
  EXPECT_EQ(sql.CompareClauseLexems(lxWHERE, lxORDER), -1);
  EXPECT_EQ(sql.CompareClauseLexems(lxGROUP, lxGROUP), 0);
  EXPECT_EQ(sql.CompareClauseLexems(lxFROM, lxWHERE), -2);
  EXPECT_TRUE(sql.IsClauseLexem(lxUNION));
  EXPECT_FALSE(sql.IsClauseLexem(lxFROM));
  EXPECT_TRUE(sql.IsMacroAllowed(lcIdent));
  EXPECT_FALSE(sql.IsMacroAllowed(lcString));
  EXPECT_TRUE(sql.IsSelectModifier(lxDISTINCT));
  EXPECT_FALSE(sql.IsSelectModifier(lxAS));
  EXPECT_TRUE(sql.IsFunctionOrConst(u"NULL"));
  // The lookup is case-sensitive, so callers must pass the word in upper case.
  EXPECT_FALSE(sql.IsFunctionOrConst(u"null"));
  EXPECT_EQ(sql.GetDecSeparator(), u'.');
}

TEST(TParser, CreatedThroughItsClass) {
  const TSQLParserClass cls = TSQLParserClass::Of<TSQLParser>();
  // Create returns a raw pointer, which the test owns from here on.
  std::unique_ptr<TSQLParser> parser(cls.Create(String(u"select")));
  EXPECT_EQ(parser->GetNextToken(), lxSELECT);
}

TEST(TLexemList, SharedTables) {
  EXPECT_EQ(CommonSymbolLexems->GetCount(), 28);
  EXPECT_EQ(CommonKeywordLexems->GetCount(), 3);
  EXPECT_EQ(SQLSymbolLexems->GetCount(), 11);
  EXPECT_EQ(SQLKeywordLexems->GetCount(), 51);
  EXPECT_EQ(CommonSymbolLexems->GetMaxLength(), 1);
  EXPECT_EQ(SQLSymbolLexems->GetMaxLength(), 1);
  EXPECT_EQ(SQLKeywordLexems->GetMaxLength(), 11);  // TRANSACTION
  // GetIndex takes a key length. The longest keyword has 11 characters, so lengths 12 and 0 have
  // no index.
  EXPECT_EQ(SQLKeywordLexems->GetIndex(12), nullptr);
  EXPECT_EQ(SQLKeywordLexems->GetIndex(0), nullptr);
  ASSERT_EQ(SQLClauses->GetCount(), 7);
  EXPECT_EQ(SQLClauses->IndexOf(lxORDER), 6);
  EXPECT_EQ(SQLClauses->IndexOf(lxFROM), -1);
  EXPECT_EQ(SQLClauses->Get(4), 122);

  TParser common(u"and");
  TSQLParser sql(u"and");
  // The same word gets a different code from each scanner, since each looks it up in its own
  // keyword table.
  EXPECT_EQ(common.GetNextToken(), 29);
  EXPECT_EQ(sql.GetNextToken(), 101);
}

// The parser reads this very table, so keys added later are found on a rescan. The first three
// lookups make the table build its index; "abd" is still a plain identifier then and becomes 1001
// after the Add calls.
TEST(TLexemList, IndexFollowsChanges) {
  TLexemList table;
  EXPECT_EQ(table.GetMaxLength(), 0);
  table.Add(u"ABC", 1000);
  table.Sort();
  TSQLParser parser(u"abc abd abde");
  parser.SetKeywordLexems(&table);
  EXPECT_EQ(parser.GetNextToken(), 1000);
  EXPECT_EQ(parser.GetNextToken(), lcIdent);
  table.Add(u"ABD", 1001);  // drops the index
  table.Add(u"ABDE", 1002);
  EXPECT_EQ(table.GetMaxLength(), 4);
  parser.ToBegin();
  EXPECT_EQ(parser.GetNextToken(), 1000);
  EXPECT_EQ(parser.GetNextToken(), 1001);
  EXPECT_EQ(parser.GetNextToken(), 1002);
  table.Clear();
  EXPECT_EQ(table.GetIndex(3), nullptr);
}

TEST(TLexemList, ConcurrentFirstLookupBuildsOnce) {
  TLexemList table;
  for (const char16_t* key : {u"ONE", u"TWO", u"SIX", u"FOUR", u"FIVE", u"SEVEN"}) table.Add(key, 1000);
  table.Sort();
  constexpr int kThreads = 8;
  // A starting gate: the threads spin until it opens, so that their first lookups overlap as much
  // as possible.
  std::atomic<bool> go{false};
  TList* seen[kThreads] = {};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      while (!go.load()) std::this_thread::yield();
      // Each thread writes only its own slot, and the slots are read after the joins, so the array
      // needs no lock.
      seen[i] = table.GetIndex(3);
    });
  }
  go.store(true);
  for (auto& t : threads) t.join();
  ASSERT_NE(seen[0], nullptr);
  // ONE, TWO and SIX are the three keys of length 3.
  EXPECT_EQ(seen[0]->GetCount(), 3);
  for (TList* s : seen) EXPECT_EQ(s, seen[0]);  // one index, shared by every thread
}

// ---- Stream mode ----

// A script of many lines with comments, strings, numbers and non-ASCII names.
String SampleScript(std::size_t minBytes) {
  // The size is counted in UTF-8 bytes because the stream is read in blocks of bytes. The growing
  // line number varies the line length, which shifts where the block edges fall. Each pass adds
  // three line ends, one of them inside a comment.
  String text;
  std::size_t bytes = 0;
  for (Integer i = 0; bytes < minBytes; ++i) {
    const String line = u"SELECT n\u00e4me, 'str\u20ac " + String(std::to_string(i)) + u"' AS \"Q\", 1.5 -- line\r\n"
                        u"  FROM t" + String(std::to_string(i)) + u" /* block\ncomment */ WHERE x <> 2;\n";
    text += line;
    bytes += line.ToUtf8().size();
  }
  return text;
}

// The lexems and, in `length`, the absolute end position: the number of characters.
std::vector<TLexem> ScanStream(const TBytes& bytes, Encoding* encoding, Int64& length) {
  TBytesStream stream(bytes);
  TSQLParser parser(&stream, encoding);
  std::vector<TLexem> lexems = ScanAll(parser);
  length = parser.CurrPos();  // Offset + TextLength once the end is reached
  return lexems;
}

// The ASSERT macros leave this helper at the first difference, which avoids thousands of follow-up
// failures; the calling test still continues. The size check comes first so that b[i] exists.
void ExpectSameScan(const std::vector<TLexem>& a, const std::vector<TLexem>& b) {
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    ASSERT_EQ(a[i], b[i]) << "#" << i;
    ASSERT_EQ(a[i].Line, b[i].Line) << "#" << i;
    ASSERT_EQ(a[i].End, b[i].End) << "#" << i;
  }
}

// Text mode serves as the reference: the same script read in blocks must give the same lexems,
// lines and positions. Positions count characters, so the length is compared with the text's and
// not with the byte count.
TEST(TParserStream, Utf8AcrossBlocksMatchesTextMode) {
  const String text = SampleScript(3 * 65536);
  TSQLParser textParser(text);
  const std::vector<TLexem> expected = ScanAll(textParser);
  const std::string utf8 = text.ToUtf8();
  Int64 length = 0;
  ExpectSameScan(ScanStream(TBytes(utf8.begin(), utf8.end()), Encoding::UTF8(), length), expected);
  EXPECT_EQ(length, text.Length());
}

// A character whose first byte ends the first block (byte 65536) is held back whole, by what
// the encoding in use decodes: the default encoding decodes UTF-8 too.
TEST(TParserStream, CharacterSplitAtTheBlockEdge) {
  struct {
    Encoding* encoding;
    const char* bytes;
    const char16_t* character;
  } cases[] = {
      {Encoding::UTF8(), "\xC3\xA9", u"\u00e9"},
      {nullptr, "\xC3\xA9", u"\u00e9"},
      {Encoding::Default(), "\xE2\x82\xAC", u"\u20ac"},
      {Encoding::GetEncoding(932), "\x82\xA0", u"\u3042"},  // Shift-JIS
  };
  for (const auto& c : cases) {
    const std::string bytes = c.bytes;
    // 65532 blanks and "abc" fill 65535 bytes, which makes the character's first byte the last one
    // of the block.
    std::string text(65532, ' ');
    text += "abc" + bytes + "d zz";
    Int64 length = 0;
    const auto lexems = ScanStream(TBytes(text.begin(), text.end()), c.encoding, length);
    const std::vector<TLexem> expected = {{-103, u"abc" + String(c.character) + u"d"}, {-103, u"zz"}, {0, u""}};
    EXPECT_EQ(lexems, expected) << bytes.size();
    // However many bytes it takes, the character counts as one position: 65532 blanks, three
    // letters, the character and "d" end at 65537.
    EXPECT_EQ(lexems[0].End, 65532 + 5) << bytes.size();
    EXPECT_EQ(length, static_cast<Int64>(text.size() - bytes.size()) + 1) << bytes.size();
  }
}

TEST(TParserStream, LexemSpanningBlocksAndUtf16) {
  // The body is longer than two blocks of 65536 bytes, so the string lexem has to be put together
  // from three of them.
  const String body(150000, u'x');
  const String text = u"a '" + body + u"' b";
  const std::string utf8 = text.ToUtf8();
  Int64 length = 0;
  const std::vector<TLexem> expected = {{-103, u"a"}, {-106, body}, {-103, u"b"}, {0, u""}};
  EXPECT_EQ(ScanStream(TBytes(utf8.begin(), utf8.end()), nullptr, length), expected);

  TBytes utf16(text.size() * 2);
  std::memcpy(utf16.data(), text.data(), utf16.size());
  EXPECT_EQ(ScanStream(utf16, Encoding::Unicode(), length), expected);
  EXPECT_EQ(length, text.Length());
}

TEST(TParserStream, SizeLimitsTheScan) {
  const std::string utf8 = "skip select a, b from t";
  TBytesStream stream(TBytes(utf8.begin(), utf8.end()));
  // The scan starts at the stream's current position, behind "skip ". The 12 bytes allowed cover
  // "select a, b ", so the last blank becomes the end lexem's text and "from" is never seen.
  // CurrPos counts from that start, hence 12 and not 17.
  stream.SetPosition(5);
  TSQLParser parser(&stream, 12, Encoding::UTF8());
  EXPECT_EQ(parser.GetStream(), &stream);
  const std::vector<TLexem> expected = {{147, u"SELECT"}, {-103, u"a"}, {12, u","}, {-103, u"b"}, {0, u" "}};
  EXPECT_EQ(ScanAll(parser), expected);
  EXPECT_EQ(parser.CurrPos(), 12);
}

TEST(TParserStream, StreamShorterThanItsSizeOrTruncated) {
  const std::string utf8 = "a b";
  TBytesStream stream(TBytes(utf8.begin(), utf8.end()));
  TSQLParser parser(&stream, 1000, Encoding::UTF8());  // the text ends with the stream
  const std::vector<TLexem> expected = {{-103, u"a"}, {-103, u"b"}, {0, u""}};
  EXPECT_EQ(ScanAll(parser), expected);
  EXPECT_EQ(parser.CurrPos(), 3);

  // 70000 letters run past the first block, so the cut-off character lies in the second, where no
  // more bytes can complete it.
  std::string truncated(70000, 'a');
  truncated += "\xE2\x82";  // an incomplete last character is decoded as it is
  Int64 length = 0;
  const auto lexems = ScanStream(TBytes(truncated.begin(), truncated.end()), Encoding::UTF8(), length);
  ASSERT_EQ(lexems.size(), 2u);
  EXPECT_EQ(lexems[0].Code, lcIdent);
  // Only the letters are compared, which leaves open what the incomplete bytes decode to. They
  // stay part of the identifier, as the two lexems and the length check show.
  EXPECT_EQ(String(lexems[0].Text.substr(0, 70000)), String(70000, u'a'));
  EXPECT_EQ(length, lexems[0].Text.Length());
}

}  // namespace
