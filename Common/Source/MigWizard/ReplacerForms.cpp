// The rewriting of form files, text and binary: reading, rewriting object by object with the
// form parser, writing back in the file's own form, and the database names of the old
// components.
//
// Binary form file: FF 0A 00 (resource type 10 by number), the resource name in 8-bit text ended
// by a 0 byte, 2 bytes of memory flags (written 30 10), the 4-byte little-endian size of the data
// that follows, then the form in the binary streaming format.
#include <algorithm>
#include <cstring>

#include "NxCLRClasses.h"
#include "PasParser.h"
#include "PlFormText.h"
#include "PlFormat.h"
#include "Replacer.h"

namespace {

constexpr Byte kResourceType[3] = {0xFF, 0x0A, 0x00};
constexpr Byte kMemoryFlags[2] = {0x30, 0x10};

// The header of the object being scanned: after "object" the next identifier is its name, the
// one after that its class.
struct TFormObject {
  String Name;
  String ClassName;
  String LastIdent;
  bool ReadingName = false;
  bool ReadingType = false;
};


}  // namespace

void TComponentReplacer::ReadFormFile(const TBytes& bytes, const String& fileName, TRCData& rcData, String& text,
                                      Encoding*& encoding, bool& isBinary) {
  isBinary = bytes.size() >= 3 && std::memcmp(bytes.data(), kResourceType, 3) == 0;
  encoding = Encoding::Default();
  if (!isBinary) return ReadTextFile(bytes, fileName, encoding, text);
  std::size_t pos = 3;
  while (pos < bytes.size() && bytes[pos] != 0) ++pos;
  if (pos + 1 + 2 + 4 > bytes.size())
    throw EReadError(Format(u"The binary form file \"%s\" has no complete resource header", {fileName}));
  rcData.Name = AnsiString(std::string_view(reinterpret_cast<const char*>(bytes.data() + 3), pos - 3));
  pos += 1 + 2;  // the 0 byte, the memory flags
  std::uint32_t size = 0;
  std::memcpy(&size, bytes.data() + pos, 4);
  rcData.Size = static_cast<Integer>(size);
  pos += 4;
  TBytesStream input(TBytes(bytes.begin() + static_cast<std::ptrdiff_t>(pos), bytes.end()));
  TMemoryStream output;
  // 8-bit strings of the form are in the source's code page; they must read back unchanged.
  Encoding* source = SourceEncoding();
  ObjectBinaryToText(&input, &output, [&](std::string_view raw) {
    const String s = DecodeText(source, reinterpret_cast<const Byte*>(raw.data()), raw.size());
    const TBytes again = EncodeText(source, s);
    if (!std::equal(again.begin(), again.end(), raw.begin(), raw.end(), [](Byte a, char b) { return a == static_cast<Byte>(b); }))
      throw EMigrationError(Format(u"The binary form file \"%s\" holds text that is not in the source's code page", {fileName}));
    return s;
  });
  text = String(std::string_view(static_cast<const char*>(output.GetMemory()), static_cast<std::size_t>(output.GetSize())));
}

String TComponentReplacer::RewriteFormText(const String& text, Integer& changes) {
  changes = 0;
  FLineBreak = DetectLineBreak(text);
  FormParser->SetLineBreak(FLineBreak);
  TPasParser parser(text);
  String out;
  out.reserve(text.size() + text.size() / 4);
  Integer level = -1;
  TFormObject object;
  Integer keywordPos = 0;
  std::size_t outPos = 0;
  for (;;) {
    const Integer code = parser.GetNextToken();
    const String* lexem = &parser.GetLexem();
    String made;  // the regenerated object, in place of the token
    switch (code) {
      case lxPasOBJECT:
        object.ReadingName = true;
        keywordPos = static_cast<Integer>(parser.PrevPos());
        outPos = out.size();
        ++level;
        break;
      case lxPasINHERITED:
      case lxPasINLINE:
      case lxPasITEM: ++level; break;
      case lxPasEND: --level; break;
      case lcIdent:
        if (object.ReadingName) {
          object.Name = *lexem;
          object.ReadingName = false;
          object.ReadingType = true;
        } else if (object.ReadingType) {
          object.ClassName = *lexem;
          object.ReadingType = false;
          const Integer index = FindOldClass(*lexem);
          if (index < 0) break;
          const String& newName = FNewComps->GetStrings(index);
          FormParser->SetNewClassName(newName);
          Integer pos = keywordPos + 1;
          if (FormParser->ParseString(text, u"<object>", pos)) {
            ++changes;
            made = FormParser->MakeObject(level);
            out.resize(outPos);
            // Scanning goes on after the object, whose "end" and the blanks after it the parser
            // took.
            parser.SetPosition(pos);
            --level;
          } else {
            made = newName;
          }
          lexem = &made;
        }
        break;
      default: break;
    }
    out += *lexem;
    if (code == lcEnd) return out;
  }
}

void TComponentReplacer::ProcessFormText(const String& text, const String& outFileName, Encoding* encoding,
                                         bool isBinary, const TRCData& rcData) {
  Integer changes = 0;
  const String rewritten = RewriteFormText(text, changes);
  Log(changes != 0 ? Format(u"%d change(s)", {changes}) : String(u"No changes"));
  if (changes == 0) return;
  WriteFormFile(rewritten, outFileName, encoding, isBinary, rcData);
  ++FChangedFilesCount;
}

void TComponentReplacer::WriteFormFile(const String& text, const String& outFileName, Encoding* encoding, bool isBinary,
                                       const TRCData& rcData) {
  TBytes bytes;
  if (!isBinary) {
    bytes = Preamble(encoding);
    const TBytes body = EncodeText(encoding, text);
    bytes.insert(bytes.end(), body.begin(), body.end());
  } else {
    bytes.assign(kResourceType, kResourceType + 3);
    bytes.insert(bytes.end(), rcData.Name.begin(), rcData.Name.end());
    bytes.push_back(0);
    bytes.insert(bytes.end(), kMemoryFlags, kMemoryFlags + 2);
    const std::string utf8 = text.ToUtf8();
    TBytesStream input(TBytes(utf8.begin(), utf8.end()));
    TMemoryStream form;
    ObjectTextToBinary(&input, &form);
    const auto size = static_cast<std::uint32_t>(form.GetSize());
    Byte sizeBytes[4];
    std::memcpy(sizeBytes, &size, 4);
    bytes.insert(bytes.end(), sizeBytes, sizeBytes + 4);
    const auto* data = static_cast<const Byte*>(form.GetMemory());
    bytes.insert(bytes.end(), data, data + form.GetSize());
  }
  WriteFileBytes(outFileName, bytes.data(), bytes.size());
}

void TComponentReplacer::CollectDatabases(const String& fileName) {
  TRCData rcData;
  String text;
  Encoding* encoding = nullptr;
  bool isBinary = false;
  ReadFormFile(ReadFileBytes(fileName), fileName, rcData, text, encoding, isBinary);
  TPasParser parser(text);
  parser.SetQuotedString(false);
  TFormObject object;
  String formName;
  for (;;) {
    String lexem;
    const Integer code = parser.GetNext(lexem);
    if (code == lcEnd) break;
    switch (code) {
      case lcIdent:
        if (object.ReadingName) {
          object.Name = lexem;
          if (formName.empty()) formName = lexem;
          object.ReadingName = false;
          object.ReadingType = true;
        } else if (object.ReadingType) {
          object.ClassName = lexem;
          object.ReadingType = false;
        }
        object.LastIdent = lexem;
        break;
      case lxPasEND:
        object.Name.clear();
        object.ClassName.clear();
        break;
      case lxPasOBJECT: object.ReadingName = true; break;
      case lcString:
        if (object.ClassName == u"TDatabase" && object.LastIdent == u"DatabaseName")
          FDBList->SetValues(lexem, formName + u"." + object.Name);
        break;
      default: break;
    }
  }
}

String TComponentReplacer::GetDatabaseConnection(const String& propName, const String& oldPropValue) {
  PL_ASSERT_MSG(propName == u"DatabaseName", "The database handler answers for DatabaseName only");
  return FDBList->GetValues(oldPropValue);
}
