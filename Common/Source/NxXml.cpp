/*
 * Reads XML as a forward-only run of nodes from a stream or from memory, and writes XML as text
 * through a StreamWriter. The reader works on bytes: FBlocks holds the loaded input,
 * FActualPosition is the read position in its first block, and Search moves that position onto the
 * next pattern. Read picks the node kind from the bytes after "<" and fills the name, prefix,
 * value and attributes, which the getters turn into strings. The writer gathers its output in
 * FText, uses FWriteState to know whether a start tag is still open, and passes the text on in
 * Flush.
 */
#include "NxXml.h"

#include <unistd.h>

#include <algorithm>
#include <iterator>

#include "NxCLRClasses.h"
#include "PlStrUtils.h"
#include "PlStringList.h"

// In bytes, 536,870,912. It bounds the tokens that Search collects and the distance TextFollows
// looks ahead; it is a variable, so a program can set another limit.
Integer XmlMaxTokenSize = 512 * 1024 * 1024;

namespace {

constexpr Integer kStreamBlockSize = 8192;

TBytes ToBytes(std::string_view text) { return TBytes(text.begin(), text.end()); }

// The character references of XMLDecode: the first ten always, the last four only with
// decodeHTMLEntities.
struct TReference {
  std::string_view Text;
  Byte Value;
};
constexpr TReference kReferences[] = {
    {"&#x27;", '\''}, {"&#x39;", '9'},  {"&#x92;", '\''}, {"&#x96;", '\''}, {"&#x22;", '"'},
    {"&#x3c;", '<'},  {"&#x3e;", '>'},  {"&#x26;", '&'},  {"&#13;", '\r'},  {"&#10;", '\n'},
    {"&#9;", '\t'},  {"&amp;", '&'},   {"&quot;", '"'},  {"&gt;", '>'},    {"&lt;", '<'},
};
// The numeric references, up to and including "&#9;", are decoded in either mode; the four named
// ones after it depend on the flag. The order of the table therefore matters: a new entry has to
// go on the right side of this boundary.
constexpr std::size_t kAlwaysDecoded = 11;

String Decode(const TBytes& bytes) {
  return Utf8ToString(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

bool IsTextByte(Byte b) {
  return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '.' || b == ':';
}

// The bytes of an element name that can be part of a name: ASCII letters, digits, ".", ":",
// "_", "-" and the bytes of non-ASCII characters.
TBytes NameBytes(const TBytes& name) {
  TBytes result;
  std::copy_if(name.begin(), name.end(), std::back_inserter(result), [](Byte b) {
    return IsTextByte(b) || b == '_' || b == '-' || b >= 0x80;
  });
  return result;
}

// The test for 32 and below takes in tab, CR and LF as well as the blank.
bool IsAttributeDelimiter(Byte b) { return b <= 32 || b == '/' || b == ':' || b == '<' || b == '=' || b == '>'; }

}  // namespace

// Goes over the input once and does not look at its own output again: "&#x26;lt;" gives "&lt;",
// not "<". Matching is exact, so "&#x3C;" with a capital C stays as it is, as does a lone "&".
// Each reference becomes one byte, so the result is never longer than the input.
TBytes XMLDecode(const TBytes& value, bool decodeHTMLEntities) {
  const std::size_t count = decodeHTMLEntities ? std::size(kReferences) : kAlwaysDecoded;
  TBytes result;
  result.reserve(value.size());
  std::size_t i = 0;
  while (i < value.size()) {
    const Byte b = value[i];
    const TReference* match = nullptr;
    if (b == '&') {
      const std::string_view rest(reinterpret_cast<const char*>(value.data()) + i, value.size() - i);
      for (std::size_t k = 0; k < count && !match; ++k) {
        if (rest.starts_with(kReferences[k].Text)) match = &kReferences[k];
      }
    }
    if (match) {
      result.push_back(match->Value);
      i += match->Text.size();
    } else {
      result.push_back(b);
      ++i;
    }
  }
  return result;
}

// ---- XmlTextReader ----

XmlTextReader::XmlTextReader(TStream* stream, bool decodeHTMLEntities)
    : FStream(stream), FBlockSize(kStreamBlockSize), FDecodeHTMLEntities(decodeHTMLEntities) {
  FStream->SetPosition(0);
  FFullSize = FStream->GetSize();
  FTmpBlock.resize(static_cast<std::size_t>(FBlockSize));
  // LoadBlock appends, so it needs the list set up first. The empty starting block is dropped once
  // a real one has arrived, and stays if the stream is empty.
  InitBlocks({});
  if (LoadBlock()) DropBlocksBefore(1);
}

XmlTextReader::XmlTextReader(const String& text, bool decodeHTMLEntities)
    : XmlTextReader(ToBytes(text.ToUtf8()), decodeHTMLEntities) {}

XmlTextReader::XmlTextReader(const TBytes& bytes, bool decodeHTMLEntities) : FDecodeHTMLEntities(decodeHTMLEntities) {
  InitBlocks(bytes);
}

// From here on FBlocks holds at least one block; Normalize, SkipToEnd and GetEof index it without
// checking.
void XmlTextReader::InitBlocks(TBytes first) {
  FBlocks.clear();
  FBlocks.push_back(std::move(first));
  FActualPosition = 0;
  FAttributes.reserve(16);
}

bool XmlTextReader::LoadBlock() {
  if (!FStream || FStreamPosition >= FFullSize) return false;
  // The position is set before every read, so it does not matter where the stream was left in
  // between.
  FStream->SetPosition(FStreamPosition);
  const Integer n = FStream->Read(FTmpBlock.data(), FBlockSize);
  if (n <= 0) {
    FFullSize = FStreamPosition;  // the stream ended early: nothing more will come
    return false;
  }
  FStreamPosition += n;
  FBlocks.emplace_back(FTmpBlock.begin(), FTmpBlock.begin() + n);
  return true;
}

// Turns an offset beyond its block into a block and an offset inside it, loading more input as
// needed. With two blocks of 8192 bytes, {0, 8200} becomes {1, 8}. On false the input has ended
// and the cursor points at no byte, so it must not be used to read one.
bool XmlTextReader::Normalize(TCursor& c) {
  while (c.Offset >= FBlocks[c.Block].size()) {
    if (c.Block + 1 == FBlocks.size() && !LoadBlock()) return false;
    c.Offset -= FBlocks[c.Block].size();
    ++c.Block;
  }
  return true;
}

// Works on a copy of the cursor: blocks may be loaded, but the read position does not move.
bool XmlTextReader::Matches(TCursor c, const TBytes& pattern) {
  for (Byte b : pattern) {
    if (!Normalize(c) || FBlocks[c.Block][c.Offset] != b) return false;
    ++c.Offset;
  }
  return true;
}

// Later blocks move down by `block` places, so the caller has to adjust its cursors and
// FActualPosition to match.
void XmlTextReader::DropBlocksBefore(std::size_t block) {
  FBlocks.erase(FBlocks.begin(), FBlocks.begin() + static_cast<std::ptrdiff_t>(block));
}

// A single forward scan (Knuth-Morris-Pratt), so that the time stays linear in the input
// whatever the pattern, and no byte is read twice across block edges.
bool XmlTextReader::Search(const TBytes& pattern, TBytes* result, std::size_t extra) {
  // On success the read position is on the first byte of the pattern, not behind it, and `result`
  // holds the bytes before it plus `extra` bytes from the pattern on. On false `result` is
  // unchanged. The pattern must not be empty.
  const std::size_t m = pattern.size();
  // For "-->" the table is 0, 1, 0. In "--->" the third "-" does not fit ">", so the match falls
  // back from 2 to 1, grows to 2 again with the same byte, and is completed by ">".
  std::vector<std::size_t> next(m, 0);  // length of the longest proper border of pattern[0..k]
  for (std::size_t k = 1, border = 0; k < m; ++k) {
    while (border > 0 && pattern[k] != pattern[border]) border = next[border - 1];
    if (pattern[k] == pattern[border]) ++border;
    next[k] = border;
  }
  TCursor c{0, FActualPosition};
  std::size_t distance = 0;  // from the read position to c
  std::size_t matched = 0;
  for (;; ++c.Offset, ++distance) {
    if (!Normalize(c)) return false;
    const Byte b = FBlocks[c.Block][c.Offset];
    while (matched > 0 && pattern[matched] != b) matched = next[matched - 1];
    if (pattern[matched] == b && ++matched == m) break;
    if (!result) {
      // Without a result the skipped bytes can go, which keeps memory small over long gaps. A
      // partial match must hold them back, because it may have begun in an earlier block and the
      // read position has to return to its start.
      if (matched == 0 && c.Block > 0) {  // nothing before the cursor is needed
        DropBlocksBefore(c.Block);
        c.Block = 0;
        FActualPosition = c.Offset;
        distance = 0;
      }
    } else if (distance - matched >= static_cast<std::size_t>(XmlMaxTokenSize)) {
      // Only collected bytes are limited, since skipped ones do not pile up.
      Fail(u"XML node exceeds the maximum size");
    }
  }
  // `distance` is that of the last pattern byte. In "x-->" it is 3, so 3 + 1 - 3 leaves 1 byte
  // before the pattern.
  const std::size_t length = distance + 1 - m;  // bytes before the pattern
  TCursor r{0, FActualPosition};
  if (result) {
    result->clear();
    result->reserve(length + extra);
    for (std::size_t left = length + extra; left > 0;) {
      Normalize(r);  // these bytes are loaded already
      const TBytes& block = FBlocks[r.Block];
      const std::size_t n = std::min(left, block.size() - r.Offset);
      const auto from = block.begin() + static_cast<std::ptrdiff_t>(r.Offset);
      result->insert(result->end(), from, from + static_cast<std::ptrdiff_t>(n));
      r.Offset += n;
      left -= n;
    }
  }
  // The scan itself left FActualPosition alone when collecting, so the new position is counted
  // from the old one.
  r = {0, FActualPosition + length};
  Normalize(r);
  DropBlocksBefore(r.Block);
  FActualPosition = r.Offset;
  return true;
}

// Keeps only the newest block while it runs through the stream, so skipping the rest does not load
// it all into memory.
void XmlTextReader::SkipToEnd() {
  while (LoadBlock()) DropBlocksBefore(FBlocks.size() - 1);
  DropBlocksBefore(FBlocks.size() - 1);
  FActualPosition = FBlocks[0].size();
}

// Counts that reach or pass the end of the input leave the reader at its end.
void XmlTextReader::Consume(std::size_t count) {
  TCursor c{0, FActualPosition + count};
  if (!Normalize(c)) {
    SkipToEnd();
    return;
  }
  DropBlocksBefore(c.Block);
  FActualPosition = c.Offset;
}

// True only when a single block is left, it is used up and the stream has nothing more to give; a
// reader on memory has no stream to ask.
bool XmlTextReader::GetEof() const {
  return FBlocks.size() == 1 && FActualPosition >= FBlocks[0].size() && (!FStream || FStreamPosition >= FFullSize);
}

void XmlTextReader::Fail(const char16_t* message) {
  FState = XmlReadState::Error;
  throw XmlException(message);
}

// Whether letters, digits, "." or ":" come between the closing ">" of the current tag (at the
// read position) and the next "<".
bool XmlTextReader::TextFollows() {
  TCursor c{0, FActualPosition + 1};
  for (std::size_t distance = 0;; ++c.Offset, ++distance) {
    if (!Normalize(c)) return false;
    const Byte b = FBlocks[c.Block][c.Offset];
    if (b == '<') return false;
    if (IsTextByte(b)) return true;
    if (distance >= static_cast<std::size_t>(XmlMaxTokenSize)) Fail(u"XML node exceeds the maximum size");
  }
}

void XmlTextReader::SetQualifiedName(const TBytes& name) {
  // Splits at the first colon: "a:b:c" gives prefix "a" and name "b:c". Without a colon FPrefix is
  // not touched, which is why Read clears it beforehand.
  const auto colon = std::find(name.begin(), name.end(), Byte(':'));
  if (colon == name.end()) {
    FName = name;
  } else {
    FPrefix.assign(name.begin(), colon);
    FName.assign(colon + 1, name.end());
  }
}

bool XmlTextReader::ReadStartTag() {
  TBytes tag;
  // The extra byte keeps the ">" in `tag`, so the test for "/" can look at the byte before the
  // last. The read position stays on the ">", where TextFollows and ReadText expect it.
  if (!Search({'>'}, &tag, 1)) return false;
  // tag ends with ">"; a "/" before it makes an empty-element tag.
  const bool closed = tag.size() >= 2 && tag[tag.size() - 2] == '/';
  if (closed) FNodeType = ntClosedElement;
  const auto space = std::find(tag.begin(), tag.end(), Byte(' '));
  TBytes name;
  if (space != tag.end()) {
    name.assign(tag.begin(), space);
    ParseAttributes(tag, static_cast<std::size_t>(space - tag.begin()));
  } else {
    // Cuts the end of the tag off the name: "br/>" loses two bytes and "p>" one.
    name.assign(tag.begin(), tag.end() - (closed ? 2 : 1));
  }
  FCurrElementName = name;
  SetQualifiedName(name);
  return true;
}

// Reads name="value" pairs, each optionally with "prefix:", from tag[from] up to the ">" or
// "/>" that ends it. Values with blanks or delimiters are quoted; a token that no "name=" comes
// before is no attribute.
void XmlTextReader::ParseAttributes(const TBytes& tag, std::size_t from) {
  constexpr int kNone = -1;  // the bytes ran out before a delimiter
  // Both live across rounds of the loop. For x:id="5" the first token becomes the prefix at ":",
  // the second the name at "=", and the third the value, which stores the attribute and clears
  // both.
  TBytes prefix, name;
  std::size_t i = from;
  while (i < tag.size()) {
    while (i < tag.size() && tag[i] <= 32) ++i;
    std::size_t first = i;
    bool quoted = false;
    while (i < tag.size() && (quoted || !IsAttributeDelimiter(tag[i]))) {
      if (tag[i] == '\'' || tag[i] == '"') quoted = !quoted;
      ++i;
    }
    std::size_t last = i;
    // The delimiter is consumed here, so each round moves forward even when the token is empty.
    const int delimiter = i < tag.size() ? tag[i++] : kNone;
    // At least two bytes are required, so that a single quote character does not count as both the
    // opening and the closing one.
    if (last - first >= 2 && (tag[first] == '\'' || tag[first] == '"') && tag[last - 1] == tag[first]) {
      ++first;
      --last;
    }
    TBytes token(tag.begin() + static_cast<std::ptrdiff_t>(first), tag.begin() + static_cast<std::ptrdiff_t>(last));
    if (delimiter == ':') {
      prefix = std::move(token);
    } else if (delimiter == '=') {
      name = std::move(token);
    } else {
      if (!name.empty()) FAttributes.push_back({prefix, name, XMLDecode(token, FDecodeHTMLEntities)});
      if (delimiter == '/' || delimiter == '<' || delimiter == '>') return;
      prefix.clear();
      name.clear();
    }
  }
}

// The value runs from after the tag's ">" (at the read position) to the element's end tag,
// nested markup included; the read position stays on the end tag. After an empty-element
// tag, which has no end tag, it runs to the next "<".
void XmlTextReader::ReadText() {
  if (!FCurrElementName.empty() && FCurrElementName.back() == '/') return;
  // Steps over the ">" on which ReadStartTag left the reader.
  Consume(1);
  // For an element x:item the pattern becomes "</x:item>". After an empty-element tag it stays
  // "<".
  TBytes endTag{'<'};
  if (!FTextAfterClosed) {
    endTag.push_back('/');
    const TBytes name = NameBytes(FCurrElementName);
    endTag.insert(endTag.end(), name.begin(), name.end());
    endTag.push_back('>');
  }
  TBytes value;
  if (Search(endTag, &value, 0)) FValue = XMLDecode(value, FDecodeHTMLEntities);
}

bool XmlTextReader::Read() {
  FAttributes.clear();
  if (FState == XmlReadState::Initial || FState == XmlReadState::Interactive) {
    // FNodeType still describes the node before this one: only a start or empty-element tag can be
    // followed by a text node.
    if ((FNodeType == ntStartElement || FNodeType == ntClosedElement) && TextFollows()) {
      // Has to be saved before the next line overwrites the kind, because ReadText chooses its end
      // pattern by it.
      FTextAfterClosed = FNodeType == ntClosedElement;
      FNodeType = ntText;
    } else {
      // No result is passed, so whatever stands between the previous node and the next "<" is
      // skipped.
      if (!Search({'<'}, nullptr, 0)) {
        SkipToEnd();
        return false;
      }
      Consume(1);
      struct TMarker {
        std::string_view Text;
        XmlNodeType Kind;
      };
      static constexpr TMarker kMarkers[] = {
          {"?", ntDeclaration}, {"!--", ntComment}, {"!DOCTYPE", ntDocumentType}, {"/", ntEndElement}};
      FNodeType = ntStartElement;
      // The marker is consumed along with its kind being set, so the searches below start at the
      // content: for "</a>" the name search sees "a>". Anything without a marker is taken as a
      // start tag.
      for (const TMarker& m : kMarkers) {
        if (Matches({0, FActualPosition}, ToBytes(m.Text))) {
          FNodeType = m.Kind;
          Consume(m.Text.size());
          break;
        }
      }
    }
    FState = XmlReadState::Interactive;
  }
  // Cleared only after the return for the end of input, so a Read that finds no further node
  // leaves the name and value of the last one readable.
  FName.clear();
  FValue.clear();
  FPrefix.clear();
  switch (FNodeType) {
    case ntStartElement:
      return ReadStartTag();
    case ntEndElement: {
      TBytes name;
      const bool found = Search({'>'}, &name, 0);
      SetQualifiedName(name);
      return found;
    }
    case ntComment:
      // An unterminated comment is an error: Fail records the state and throws. The next Read
      // searches for "<" from the "-->" on.
      if (!Search(ToBytes("-->"), &FValue, 0)) Fail(u"Invalid comment tag");
      return true;
    case ntDeclaration:
      // For <?xml version="1.0"?> the name is "xml". The read position stays on the blank, so the
      // value starts with it: ' version="1.0"'.
      Search({' '}, &FName, 0);
      if (!Search(ToBytes("?>"), &FValue, 0)) Fail(u"Invalid declaration tag");
      return true;
    case ntDocumentType:
      if (!Search(ToBytes("[<"), &FName, 0)) Fail(u"Invalid Document type tag");
      if (!Search(ToBytes(">]"), &FValue, 0)) Fail(u"Invalid Document type tag");
      return true;
    case ntText:
      ReadText();
      return true;
    default:
      FState = XmlReadState::Error;
      PL_ASSERT(false);
      return false;
  }
}

// ---- current node and attributes ----

String XmlTextReader::GetName() const { return Trim(Decode(FName)); }

String XmlTextReader::GetPrefix() const { return Trim(Decode(FPrefix)); }

String XmlTextReader::GetFullName() const {
  const String prefix = GetPrefix();
  return prefix.IsEmpty() ? GetName() : prefix + u":" + GetName();
}

// Only trailing blanks are cut; leading ones belong to the value.
String XmlTextReader::GetValue() const { return TrimRight(Decode(FValue)); }

// Trims the same way on the raw bytes and hands them over marked as UTF-8, without going through
// String.
AnsiString XmlTextReader::GetAnsiValue() const {
  std::size_t n = FValue.size();
  while (n > 0 && FValue[n - 1] <= 32) --n;
  return AnsiString(std::string_view(reinterpret_cast<const char*>(FValue.data()), n), CP_UTF8);
}

// The getters by index and MoveToAttribute come through here, so an index out of range raises
// XmlException.
const XmlTextReader::TAttribute& XmlTextReader::AttributeAt(Integer index) const {
  if (index < 0 || index >= GetAttributeCount()) {
    throw XmlException(u"Attribute index out of bounds (" + String(std::to_string(index)) + u")");
  }
  return FAttributes[static_cast<std::size_t>(index)];
}

String XmlTextReader::GetAttributeName(Integer index) const { return Decode(AttributeAt(index).Name); }

String XmlTextReader::GetAttributePrefix(Integer index) const { return Decode(AttributeAt(index).Prefix); }

String XmlTextReader::GetAttributeValue(Integer index) const { return Decode(AttributeAt(index).Value); }

String XmlTextReader::Items(const String& name) const {
  const Integer index = GetAttributeIndex(name);
  if (index < 0) throw XmlException(u"Attribute \"" + name + u"\" not found");
  return GetAttributeValue(index);
}

// Ignores case and accepts the local name alone or "prefix:name", so "id" also finds x:id. With
// several matches the first in the tag wins; -1 means none.
Integer XmlTextReader::GetAttributeIndex(const String& name) const {
  const String wanted = UpperCase(name);
  for (Integer i = 0; i < GetAttributeCount(); ++i) {
    const TAttribute& a = FAttributes[static_cast<std::size_t>(i)];
    const String local = UpperCase(Decode(a.Name));
    if (local == wanted || UpperCase(Decode(a.Prefix)) + u":" + local == wanted) return i;
  }
  return -1;
}

// Overwrites the name, prefix and value of the current node, which do not come back until Read
// goes on. The attribute list stays, so moving to another attribute still works. The value was
// decoded when the tag was parsed.
void XmlTextReader::MoveToAttribute(Integer index) {
  const TAttribute& a = AttributeAt(index);
  FPrefix = a.Prefix;
  FName = a.Name;
  FValue = a.Value;
}

bool XmlTextReader::MoveToAttribute(const String& name) {
  const Integer index = GetAttributeIndex(name);
  if (index < 0) return false;
  MoveToAttribute(index);
  return true;
}

// ---- StreamWriter ----

StreamWriter::StreamWriter(const String& path, bool append)
    : FStream(nullptr), FReleaseStream(true), FEncoding(Encoding::Default()) {
  // Appending needs an existing file: it is opened and the position set to its end. In the other
  // cases a new file is created.
  if (append && ::access(path.ToUtf8().c_str(), F_OK) == 0) {
    FStream = new TFileStream(path, fmOpenReadWrite);
    FStream->Seek(0, soEnd);
  } else {
    FStream = new TFileStream(path, fmCreate);
  }
}

StreamWriter::StreamWriter(TStream* stream, Encoding* encoding)
    : FStream(stream), FReleaseStream(false), FEncoding(encoding) {}

StreamWriter::~StreamWriter() {
  // Only a stream opened from a path is deleted; one passed in stays with the caller.
  if (FReleaseStream) delete FStream;
}

void StreamWriter::Write(const String& value) {
  const TBytes bytes = FEncoding->GetBytes(value);
  FStream->WriteBuffer(bytes.data(), static_cast<Int64>(bytes.size()));
}

void StreamWriter::WriteLine(const String& value) { Write(value + u"\r\n"); }

// ---- XmlTextWriter ----

namespace {

constexpr const char16_t* kLineBreak = u"\r\n";

void CheckPrefix(const String& prefix, const String& ns) {
  // The callers check this before they change any text or state, so a refused call leaves the
  // output as it was.
  if (!prefix.IsEmpty() && ns.IsEmpty()) throw XmlException(u"Cannot use a prefix with an empty namespace");
}

// "&" first, so that the references put in are not escaped again.
String Escape(const String& value) {
  // Each reference written here is among those XMLDecode handles without decodeHTMLEntities, so
  // escaped text reads back the same in either mode.
  String result;
  result.reserve(value.size());
  for (Char c : value) {
    switch (c) {
      case u'&': result += u"&#x26;"; break;
      case u'\'': result += u"&#x27;"; break;
      case u'"': result += u"&#x22;"; break;
      case u'<': result += u"&#x3c;"; break;
      case u'>': result += u"&#x3e;"; break;
      default: result += c;
    }
  }
  return result;
}

}  // namespace

XmlTextWriter::XmlTextWriter(StreamWriter* writer)
    : FText(std::make_unique<WideStringBuilder>(8192)), FTagStack(std::make_unique<TStringList>()), FWriter(writer) {}

// Does not flush: text still in FText reaches the writer only through an earlier Flush.
XmlTextWriter::~XmlTextWriter() = default;

String XmlTextWriter::Indentation() const {
  // At depth 3 with an indentation of 2 this gives 6 indent characters; at depth 0, or without
  // indented formatting, none.
  if (FFormatting != fmtIndented || FDepth <= 0) return String();
  return StringOfChar(FIndentChar, FDepth * FIndentation);
}

String XmlTextWriter::Quoted(const String& value) const { return FQuoteChar + value + FQuoteChar; }

void XmlTextWriter::Flush() {
  FWriter->Write(FText->ToString());
  // Emptying the text makes positions kept in FPosStack too large, which WriteAttributeString
  // allows for by capping them.
  FText->SetActualLength(0);
}

// Puts the ">" of an open start tag after its last visible character, dropping blanks behind.
void XmlTextWriter::CloseStartTag() {
  // Does nothing unless a start tag is open. It leaves FWriteState as it is, so each caller must
  // set the state afterwards; otherwise the next call would add a second ">".
  if (FWriteState != wsElement && FWriteState != wsAttribute) return;
  if (!FPosStack.empty()) FPosStack.pop_back();
  Integer last = FText->GetLength() - 1;
  while (last >= 0 && FText->GetChar(last) <= u' ') --last;
  if (last >= 0 && last < FText->GetLength() - 1) {
    FText->SetActualLength(last + 1);
  }
  FText->Append(u'>');
}

void XmlTextWriter::WriteStartElement(const String& localName) { WriteStartElement(String(), localName, String()); }

void XmlTextWriter::WriteStartElement(const String& localName, const String& ns) {
  WriteStartElement(String(), localName, ns);
}

void XmlTextWriter::WriteStartElement(const String& prefix, const String& localName, const String& ns) {
  CheckPrefix(prefix, ns);
  CloseStartTag();
  if (FWriteState == wsContent) Flush();
  // Only nested elements get a line break first, so the output does not begin with an empty line.
  if (FDepth > 0) FText->Append(kLineBreak);
  const String name = prefix.IsEmpty() ? localName : prefix + u":" + localName;
  FText->Append(Indentation() + u"<" + name);
  if (!ns.IsEmpty()) FText->Append((prefix.IsEmpty() ? String(u" xmlns=") : u" xmlns:" + prefix + u"=") + Quoted(ns));
  // Marks where attributes go, behind the name and the namespace declaration. It has to follow any
  // Flush above, as positions count from the start of FText.
  FPosStack.push_back(FText->GetLength());
  ++FDepth;
  // The full name, prefix included, is kept so that WriteEndTag can repeat it.
  FTagStack->Add(name);
  FWriteState = wsElement;
}

void XmlTextWriter::WriteAttributeString(const String& localName, const String& value) {
  WriteAttributeString(String(), localName, String(), value);
}

void XmlTextWriter::WriteAttributeString(const String& prefix, const String& localName, const String& ns,
                                         const String& value) {
  // Attributes are accepted only while the start tag is open. Once content has been written, the
  // place for them has gone.
  if (FWriteState != wsElement && FWriteState != wsAttribute) {
    throw XmlException(u"Token WriteAttributeString in state Content would result in an invalid XML document");
  }
  CheckPrefix(prefix, ns);
  // Close may have flushed the open tag: then the attribute goes at the end.
  NativeInt position = std::min<NativeInt>(FPosStack.back(), FText->GetLength());
  FPosStack.pop_back();
  const String attribute = (prefix.IsEmpty() ? String(u" ") : u" " + prefix + u":") + localName + u"=" +
                           Quoted(Escape(value));
  position += FText->Insert(static_cast<Integer>(position), attribute);
  if (!ns.IsEmpty()) {
    const String declaration = (prefix.IsEmpty() ? String(u" xmlns=") : u" xmlns:" + prefix + u"=") + Quoted(ns);
    position += FText->Insert(static_cast<Integer>(position), declaration);
  }
  // Moved behind what was inserted, so attributes appear in the order of the calls.
  FPosStack.push_back(position);
  FWriteState = wsAttribute;
}

// The caller has checked that an element is open.
void XmlTextWriter::WriteEndTag() {
  CloseStartTag();
  const Integer count = FTagStack->GetCount();
  const String name = FTagStack->GetStrings(count - 1);
  FTagStack->Delete(count - 1);
  const Integer length = FText->GetLength();
  const bool atLineStart =
      length == 1 || (length >= 2 && (FText->GetChar(length - 1) == u'\n' || FText->GetChar(length - 2) == u'\r'));
  if (atLineStart) {
    FText->Append(u"</" + name + u">");
  } else {
    FText->Append(kLineBreak + Indentation() + u"</" + name + u">");
  }
  FWriteState = wsContent;
}

void XmlTextWriter::WriteEndElement() {
  if (FTagStack->GetCount() == 0) throw XmlException(u"There was no XML start tag open");
  // Lowered before the tag is written, so that the end tag is indented like its start tag.
  --FDepth;
  // An element with attributes and no content is closed with " />" and needs no end tag. One
  // without attributes gets a full end tag through WriteEndTag.
  if (FWriteState == wsAttribute) {
    FText->Append(u" />");
    FPosStack.pop_back();
    FTagStack->Delete(FTagStack->GetCount() - 1);
    FWriteState = wsContent;
  } else {
    WriteEndTag();
  }
  Flush();
}

// Writes an end tag in any case, so an element with attributes and no content does not become "
// />".
void XmlTextWriter::WriteFullEndElement() {
  if (FTagStack->GetCount() == 0) throw XmlException(u"There was no XML start tag open");
  --FDepth;
  WriteEndTag();
  Flush();
}

void XmlTextWriter::WriteElementString(const String& localName, const String& value) {
  WriteElementString(localName, String(), value);
}

// Writes a complete element in one call. It does not enter FTagStack, so no WriteEndElement
// belongs to it. An empty value gives a start tag directly followed by its end tag.
void XmlTextWriter::WriteElementString(const String& localName, const String& ns, const String& value) {
  CloseStartTag();
  const bool inStartTag = FWriteState == wsElement;
  if (inStartTag) ++FDepth;
  FText->Append(kLineBreak + Indentation() + u"<" + localName);
  if (!ns.IsEmpty()) FText->Append(u" xmlns=" + Quoted(ns));
  FText->Append(u'>');
  if (!value.IsEmpty()) FText->Append(Escape(value));
  FText->Append(u"</" + localName + u">");
  if (inStartTag) --FDepth;
  Flush();
  FWriteState = wsContent;
}

// Takes the text as it is, without Escape, and leaves it in FText until a later call flushes it.
void XmlTextWriter::WriteString(const String& text) {
  CloseStartTag();
  FText->Append(text);
  FWriteState = wsContent;
}

// Unlike WriteString, does not close an open start tag first. As the state changes to wsContent,
// later calls will not add its ">" either, so the text has to bring it.
void XmlTextWriter::Append(const String& text) {
  FText->Append(text);
  FWriteState = wsContent;
}
