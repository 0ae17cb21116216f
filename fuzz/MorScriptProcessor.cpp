// Fuzzes the script's statement splitter with the edition's processor: the text is split into
// the statement list (nothing runs), once from the SQL lines and once from a stream.
//
// Input: one byte of options (bit 0: the script's delimiter is "!!" instead of ";"; bits 1-2: the
// stream carries no byte-order mark, a UTF-8 one or a UTF-16 LE one), then the text as UTF-8.
// Each statement must lie in the text after the one before it, its line and column must name
// its start position, its SQL must be the text between its positions (lines joined by CR LF), no
// statement may be blank, and the stream must give the same statements with the same positions
// and types as the lines.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "MorScript.h"
#include "NxCLRClasses.h"
#include "PlStrUtils.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

struct TSplit {
  Integer StartPos, EndPos, StartLine, StartOffset, Type;
  bool Omit;
};

std::vector<TSplit> Statements(TMorScript& script) {
  std::vector<TSplit> result;
  TKyStatements* statements = script.GetStatements();
  for (Integer i = 0; i < statements->GetCount(); ++i) {
    TKyStatement* s = statements->GetItem(i);
    result.push_back({s->GetStartPos(), s->GetEndPos(), s->GetStartLine(), s->GetStartOffset(),
                      s->GetStatementType(), s->GetOmit()});
  }
  return result;
}

void SplitText(const String& source, const String& delimiter, Byte mark) {
  // The text the splitter reads from lines: the lines joined by LF, trailing blanks cut. The
  // script is given that text, so that the stream below reads the same.
  TStringList lines;
  lines.SetText(source);
  const String text = TrimRight(lines.GetText());
  TMorScript script(nullptr);
  script.SetDelimiter(delimiter);
  std::vector<TSplit> fromLines;
  bool linesFailed = false;
  try {
    // The macro scan of a new text meets what the scanner refuses first.
    script.GetSQL()->SetText(text);
    fromLines = Statements(script);
  } catch (const EAssertionFailed&) {
    throw;
  } catch (const Exception&) {
    linesFailed = true;  // an unknown character in the text
  }
  Check(TrimRight(script.GetSQL()->GetText()) == text);
  if (!linesFailed) {
    TKyStatements* statements = script.GetStatements();
    Integer after = 0;  // the first position a statement may start at
    for (Integer i = 0; i < statements->GetCount(); ++i) {
      TKyStatement* s = statements->GetItem(i);
      Check(s->GetStartPos() >= after && s->GetStartPos() <= s->GetEndPos());
      Check(s->GetEndPos() < text.Length());
      after = s->GetEndPos() + 1;
      const std::size_t lineStart = s->GetStartPos() == 0 ? String::npos : text.rfind(u'\n', s->GetStartPos() - 1);
      Integer line = 0;
      for (Integer k = 0; k < s->GetStartPos(); ++k) line += text[std::size_t(k)] == u'\n';
      Check(s->GetStartLine() == line);
      Check(s->GetStartOffset() == (lineStart == String::npos ? s->GetStartPos() : Integer(s->GetStartPos() - lineStart - 1)));
      String range = text.substr(std::size_t(s->GetStartPos()), std::size_t(s->GetEndPos() - s->GetStartPos() + 1));
      String withCRLF;
      for (Char c : range) {
        if (c == u'\n') withCRLF += u'\r';
        withCRLF += c;
      }
      Check(s->GetSQL() == withCRLF);
      Check(!Trim(range).empty());
    }
  }

  // The same text from a stream, encoded as the mark says.
  TBytes bytes;
  Encoding* encoding = Encoding::UTF8();
  if (mark == 1) bytes = {0xEF, 0xBB, 0xBF};
  if (mark == 2) {
    bytes = {0xFF, 0xFE};
    encoding = Encoding::Unicode();
  }
  const TBytes body = encoding->GetBytes(text);
  bytes.insert(bytes.end(), body.begin(), body.end());
  TMemoryStream stream;
  if (!bytes.empty()) stream.Write(bytes.data(), Integer(bytes.size()));
  stream.SetPosition(0);
  TMorScript streamed(nullptr);
  streamed.SetDelimiter(delimiter);
  TKyScriptUtils::Open(&streamed, &stream);
  std::vector<TSplit> fromStream;
  bool streamFailed = false;
  try {
    fromStream = Statements(streamed);
  } catch (const EAssertionFailed&) {
    throw;
  } catch (const Exception&) {
    streamFailed = true;
  }
  TKyScriptUtils::Close(&streamed);
  Check(streamFailed == linesFailed);
  if (linesFailed) return;
  Check(fromStream.size() == fromLines.size());
  for (std::size_t i = 0; i < fromLines.size(); ++i) {
    const TSplit& a = fromLines[i];
    const TSplit& b = fromStream[i];
    Check(a.StartPos == b.StartPos && a.EndPos == b.EndPos && a.StartLine == b.StartLine &&
          a.StartOffset == b.StartOffset && a.Type == b.Type && a.Omit == b.Omit);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const Byte options = data[0];
  const String text(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
  SplitText(text, (options & 1) ? String(u"!!") : String(u";"), Byte((options >> 1) & 3));
  return 0;
}
