// The rewriting of source units: text decoding, uses clauses, class identifiers, comments and
// the form files that resource directives name.
#include <algorithm>
#include <filesystem>

#include "NxCLRClasses.h"
#include "PasParser.h"
#include "PlCollation.h"
#include "PlFormat.h"
#include "PlStrUtils.h"
#include "Replacer.h"

namespace {

struct TToken {
  Integer Code;
  String Text;
};

// Every token of a text with the text of the end, which the scanner may give a trailing blank.
std::vector<TToken> Tokens(const String& text) {
  std::vector<TToken> tokens;
  TPasParser parser(text);
  for (;;) {
    const Integer code = parser.GetNextToken();
    tokens.push_back({code, parser.GetLexem()});
    if (code == lcEnd) return tokens;
  }
}

bool IsSignificant(const TToken& t) { return t.Code != lcBlank && t.Code != lcComment && t.Code != lcEnd; }

// Whether the class at token k is the type of declared fields or variables: "A, B: TClass;"
// outside parentheses, the names not those of a function or property. A class named anywhere
// else (a call, a type test, a parameter, a function result) is not.
bool IsDeclaredType(const std::vector<TToken>& tokens, std::size_t k, Integer depth) {
  auto previous = [&](std::size_t& i) {
    while (i > 0 && !IsSignificant(tokens[i - 1])) --i;
    return i > 0 ? &tokens[--i] : nullptr;
  };
  std::size_t after = k + 1;
  while (after < tokens.size() && !IsSignificant(tokens[after])) ++after;
  if (depth != 0 || after == tokens.size() || tokens[after].Code != lxPasSemicolon) return false;
  std::size_t i = k;
  const TToken* t = previous(i);
  if (!t || t->Code != lxPasColon) return false;
  for (;;) {
    t = previous(i);
    if (!t || t->Code != lcIdent) return false;
    t = previous(i);
    if (!t || t->Code != lxPasComma) break;
  }
  for (const char16_t* word : {u"function", u"property", u"procedure"})
    if (t && t->Code == lcIdent && SameText(t->Text, word)) return false;
  return !t || t->Code != lxPasDot;
}

bool IsLetter(Char c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

}  // namespace

// The name as it is written in the folder, looked up without regard to case when that spelling
// does not exist (a unit names its form as the IDE's file system finds it); the first of such
// names in order. The folder's regular files are read once per run.
String TComponentReplacer::FindFileIgnoringCase(const String& folder, const String& name) {
  auto cached = FFolderNames.find(folder);
  if (cached == FFolderNames.end()) {
    namespace fs = std::filesystem;
    std::vector<String> entries;
    std::error_code ec;
    for (fs::directory_iterator it(fs::path(folder.empty() ? "." : folder.ToUtf8()), ec), end; !ec && it != end;
         it.increment(ec)) {
      std::error_code kind;
      if (it->is_regular_file(kind)) entries.push_back(String(it->path().filename().string()));
    }
    std::sort(entries.begin(), entries.end());
    TFolderNames names;
    for (const String& entry : entries) {
      names.Exact.insert(entry);
      names.Folded.emplace(AnsiUpperCase(entry), entry);
    }
    cached = FFolderNames.emplace(folder, std::move(names)).first;
  }
  if (cached->second.Exact.count(name)) return AddPath(folder, name);
  const auto found = cached->second.Folded.find(AnsiUpperCase(name));
  return found == cached->second.Folded.end() ? String() : AddPath(folder, found->second);
}

TBytes TComponentReplacer::Preamble(Encoding* encoding) {
  if (encoding == Encoding::Unicode()) return {0xFF, 0xFE};
  if (encoding == Encoding::UTF8()) return {0xEF, 0xBB, 0xBF};
  return {};
}

String TComponentReplacer::DecodeText(Encoding* encoding, const Byte* bytes, std::size_t count) {
  if (encoding == Encoding::Default() || encoding == Encoding::UTF8())
    return Utf8ToString(std::string_view(reinterpret_cast<const char*>(bytes), count));
  if (encoding == Encoding::Unicode() && count % 2 == 0) {
    String text(count / 2, u'\0');
    for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<Char>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    return text;
  }
  return encoding->GetString(TBytes(bytes, bytes + count));
}

TBytes TComponentReplacer::EncodeText(Encoding* encoding, const String& text) {
  if (encoding == Encoding::Default() || encoding == Encoding::UTF8()) {
    const std::string utf8 = StringToUtf8(text);
    return TBytes(utf8.begin(), utf8.end());
  }
  if (encoding == Encoding::Unicode()) {
    TBytes bytes(text.size() * 2);
    for (std::size_t i = 0; i < text.size(); ++i) {
      bytes[2 * i] = static_cast<Byte>(text[i] & 0xFF);
      bytes[2 * i + 1] = static_cast<Byte>(text[i] >> 8);
    }
    return bytes;
  }
  return encoding->GetBytes(text);
}

Encoding* TComponentReplacer::SourceEncoding() const {
  const Cardinal codePage = FReplaceOptions->SourceCodePage;
  return codePage == 0 || codePage == CP_UTF8 ? Encoding::Default() : Encoding::GetEncoding(codePage);
}

String TComponentReplacer::DetectLineBreak(const String& text) {
  const std::size_t i = text.find_first_of(u"\r\n");
  if (i == String::npos) return u"\r\n";
  if (text[i] == u'\n') return u"\n";
  return i + 1 < text.size() && text[i + 1] == u'\n' ? u"\r\n" : u"\r";
}

void TComponentReplacer::ReadTextFile(const TBytes& bytes, const String& fileName, Encoding*& encoding, String& text) {
  std::size_t skip = 0;
  if (bytes.size() > 1 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
    encoding = Encoding::Unicode();
    skip = 2;
  } else if (bytes.size() > 2 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
    encoding = Encoding::UTF8();
    skip = 3;
  } else {
    encoding = SourceEncoding();
  }
  text = DecodeText(encoding, bytes.data() + skip, bytes.size() - skip);
  // Only text that encodes back to the same bytes can be rewritten without touching the rest.
  // UTF-8 that decodes without a replacement character is such text.
  const bool utf8 = encoding == Encoding::Default() || encoding == Encoding::UTF8();
  if (utf8 && text.find(u'\uFFFD') == String::npos) return;
  const TBytes again = EncodeText(encoding, text);
  if (!std::equal(again.begin(), again.end(), bytes.begin() + static_cast<std::ptrdiff_t>(skip), bytes.end()))
    throw EMigrationError(Format(u"The file \"%s\" is not text in its encoding (%s): it would not be written back unchanged",
                                 {fileName, skip == 2 ? String(u"UTF-16") : skip == 3 ? String(u"UTF-8") : String(u"the source's code page")}));
}

String TComponentReplacer::RewriteUnitText(const String& text, const String& unitFileName, Integer& changes) {
  changes = 0;
  FLineBreak = DetectLineBreak(text);
  const std::vector<TToken> tokens = Tokens(text);
  String out;
  out.reserve(text.size() + text.size() / 8);
  bool inUses = false;
  Integer depth = 0;  // parentheses open
  for (std::size_t k = 0; k < tokens.size(); ++k) {
    const TToken& token = tokens[k];
    switch (token.Code) {
      case lcComment: out += ProcessComment(token.Text, unitFileName, changes); continue;
      case lxPasSemicolon: inUses = false; break;
      case lxPasUSES: inUses = true; break;
      case lxPasLeftParen: ++depth; break;
      case lxPasRightParen: --depth; break;
      case lcIdent: {
        if (inUses && UpperCase(token.Text) == FOldUsesUnit) {
          out += token.Text + FNewUsesList;
          ++changes;
          continue;
        }
        const Integer index = FindOldClass(token.Text);
        if (index < 0) break;
        const String& newName = FNewComps->GetStrings(index);
        out += IsDeclaredType(tokens, k, depth) ? ReplaceDeclaration(token.Text, newName) : newName;
        ++changes;
        continue;
      }
      default: break;
    }
    out += token.Text;
  }
  return out;
}

String TComponentReplacer::ProcessComment(const String& comment, const String& unitFileName, Integer& changes) {
  const String upper = UpperCase(comment);
  if (upper.rfind(u"{$R ", 0) == 0 || upper.rfind(u"{$RESOURCE ", 0) == 0) {
    const std::size_t dot = comment.rfind(u'.');
    if (dot == String::npos || comment.size() - dot - 1 < 3) return comment;
    const String extension = UpperCase(comment.substr(dot, 4));
    if (extension != u".DFM" && extension != u".NFM") return comment;
    if (dot + 4 < comment.size() && IsLetter(comment[dot + 4])) return comment;
    const String folder = ExtractFilePath(unitFileName);
    String name;
    if (dot >= 2 && comment[dot - 1] == u'*' && comment[dot - 2] == u' ') {
      name = ExtractFileName(ChangeFileExt(unitFileName, extension));
    } else {
      std::size_t start = dot;
      while (start > 0 && IsLetter(comment[start - 1])) --start;
      if (start == dot) return comment;
      name = comment.substr(start, dot - start) + comment.substr(dot, 4);
    }
    const String formFile = FindFileIgnoringCase(folder, name);
    if (!formFile.empty()) FUnitList->Add(formFile);
    return comment;
  }
  String result(1, comment[0]);
  for (const TToken& token : Tokens(comment.substr(1))) {
    const Integer index = token.Code == lcIdent ? FindOldClass(token.Text) : -1;
    if (index >= 0) {
      result += FNewComps->GetStrings(index);
      ++changes;
    } else {
      result += token.Text;
    }
  }
  return result;
}

void TComponentReplacer::ProcessUnitText(const String& text, const String& fileName, Encoding* encoding,
                                         const String& outFileName) {
  Integer changes = 0;
  const String rewritten = RewriteUnitText(text, fileName, changes);
  Log(changes != 0 ? Format(u"%d change(s)", {changes}) : String(u"No changes"));
  if (rewritten == text) return;
  TBytes bytes = Preamble(encoding);
  const TBytes body = EncodeText(encoding, rewritten);
  bytes.insert(bytes.end(), body.begin(), body.end());
  WriteFileBytes(outFileName, bytes.data(), bytes.size());
  ++FChangedFilesCount;
}
