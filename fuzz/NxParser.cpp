// Fuzzes the scanners (text and stream mode) and the SQL clause functions.
//
// Input: one byte of options, then the text as UTF-8 or UTF-16 bytes.
// Every scan must end, move forward and agree between text and stream mode; the clause
// functions must not fail on any text the scanner accepts.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "NxCLRClasses.h"
#include "NxParser.h"
#include "PlExceptions.h"
#include "PlStreams.h"

namespace {

struct TLexem {
  Integer Code;
  String Text;
  Int64 End;
  Int64 Line;
  bool operator==(const TLexem&) const = default;
};

void Check(bool condition) {
  if (!condition) std::abort();
}

void Configure(TParser& p, Byte options) {
  p.SetOmitBlank(options & 1);
  p.SetOmitComment(options & 2);
  p.SetQuotedString(options & 4);
  p.SetAlternativeQuoting(options & 8);
  p.SetDollarQuoting(options & 16);
  p.SetAdvancedStringParsing(true);  // line counting as in stream mode
}

// All lexems; a scan that neither ends nor moves forward is a fault. An unknown character
// ends the list with code 1 (no symbol lexem can follow it).
std::vector<TLexem> ScanAll(TParser& p) {
  std::vector<TLexem> lexems;
  Int64 last = p.CurrPos();
  try {
    for (;;) {
      String text;
      const Integer code = p.GetNext(text);
      lexems.push_back({code, text, p.CurrPos(), p.CurrLine()});
      if (code == lcEnd) break;
      Check(p.CurrPos() > last);
      Check(code < 0 || !text.empty());
      last = p.CurrPos();
    }
  } catch (const EAssertionFailed&) {
    throw;
  } catch (const Exception&) {
    lexems.push_back({1, u"", p.CurrPos(), p.CurrLine()});
  }
  return lexems;
}

std::unique_ptr<TParser> NewParser(bool sql, const String& text) {
  if (sql) return std::make_unique<TSQLParser>(text);
  return std::make_unique<TParser>(text);
}

std::unique_ptr<TParser> NewParser(bool sql, TStream* stream, Encoding* encoding) {
  if (sql) return std::make_unique<TSQLParser>(stream, encoding);
  return std::make_unique<TParser>(stream, encoding);
}

void ScanTextAndStream(Byte options, const std::string& utf8) {
  const bool sql = options & 32;
  TBytes bytes(utf8.begin(), utf8.end());
  Encoding* encoding = options & 64 ? Encoding::Unicode() : Encoding::UTF8();
  if (options & 64) bytes.resize(bytes.size() & ~std::size_t(1));
  const String text = encoding->GetWideString(bytes);

  auto textParser = NewParser(sql, text);
  Configure(*textParser, options);
  const std::vector<TLexem> expected = ScanAll(*textParser);

  TBytesStream stream(bytes);
  auto streamParser = NewParser(sql, &stream, encoding);
  Configure(*streamParser, options);
  Check(ScanAll(*streamParser) == expected);

  textParser->ToBegin();
  try {
    textParser->ToLexem(u"FROM");
  } catch (const EAssertionFailed&) {
    throw;
  } catch (const Exception&) {
    // an unknown character in the text
  }
}

void EditClauses(const String& sql) {
  const TSQLParserClass cls = TSQLParserClass::Of<TSQLParser>();
  try {
    _GetFrom(sql, cls, false, u"&");
    _GetWhere(sql, cls, true, u"&");
    _GetOrderBy(sql, cls);
    String condition = u"c = 2";
    Integer startPos = 0, endPos = 0;
    _FindWherePosition(sql, condition, cls, false, u"&", startPos, endPos);
    Check(startPos == -1 || (startPos >= 1 && endPos <= sql.Length() && startPos <= endPos + 1));
    _AddWhere(sql, u"c = 2 OR d = 3", cls, false, u"&");
    _SetWhere(sql, u"", cls, true);
    _SetWhere(sql, u"c = 2", cls, false);
    _SetOrderBy(sql, u"a;b", cls);
    _SetOrderBy(sql, u"", cls);
  } catch (const EAssertionFailed&) {
    throw;
  } catch (const Exception&) {
    // an unknown character in the text
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const Byte options = data[0];
  std::string utf8(reinterpret_cast<const char*>(data + 1), size - 1);
  // Behind blanks a UTF-8 text crosses the 64 KiB edge of stream mode in its middle (a quarter
  // of the inputs: these runs are long).
  const bool crossBlocks = (options & 192) == 128;
  if (crossBlocks) utf8.insert(0, 65536 - utf8.size() / 2, ' ');
  ScanTextAndStream(options, utf8);
  if (!crossBlocks) EditClauses(String(utf8));
  return 0;
}
