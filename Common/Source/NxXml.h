// A small forward-only XML reader and writer for the XML the system writes itself: persisted
// rowsets and settings files.
//
// `XmlTextReader` pulls one node at a time (tags, text, comments, declarations, document types)
// from raw UTF-8 bytes; a stream is read in blocks of 8192 bytes and a node that straddles
// block edges is returned whole. It is not a conforming parser: it keeps no element stack,
// checks little beyond the markers it looks for, decodes a fixed table of references
// (XMLDecode) and knows no CDATA, DTD processing or namespaces.
//
// `XmlTextWriter` writes elements forward only into a text buffer that it flushes to a
// `StreamWriter`, which encodes the text into a stream. It tracks just enough to close start
// tags, insert attributes into an open one, choose between "/>" and an end tag, and indent.
// Attribute values and element strings are escaped with the references the reader decodes.
#pragma once

#include <memory>
#include <vector>

#include "PlExceptions.h"
#include "PlStreams.h"
#include "PlString.h"

class Encoding;
class TStringList;
class WideStringBuilder;

PL_EXCEPTION(XmlException, Exception)

enum XmlNodeType : Byte {
  ntNone,
  ntStartElement,
  ntEndElement,
  ntClosedElement,  // an empty-element tag, ending in "/>"
  ntAttribute,      // never produced
  ntComment,
  ntDeclaration,
  ntDocumentType,
  ntText
};

// Scoped, as its names carry no prefix. EndOfFile and Closed are never set.
enum class XmlReadState : Byte { Initial, Interactive, Error, EndOfFile, Closed };

using TBytesArray = std::vector<TBytes>;

// The longest tag, name, value or look-ahead (in bytes) that the reader takes from its input;
// a longer one raises XmlException. A plain global so that it can be lowered.
extern Integer XmlMaxTokenSize;

// The bytes with the character references "&#x27;", "&#x39;" ("9"), "&#x92;", "&#x96;" (the
// last two as a single quote), "&#x22;", "&#x3c;", "&#x3e;", "&#x26;", "&#13;", "&#10;" and
// "&#9;" (the line breaks and tab that the rowset writer escapes) replaced by their byte, and
// with decodeHTMLEntities also "&amp;", "&quot;", "&gt;" and "&lt;". Other references are copied
// unchanged.
TBytes XMLDecode(const TBytes& value, bool decodeHTMLEntities);

class XmlTextReader : public TObject {
  PL_CLASS(XmlTextReader, TObject)
public:
  // The parts of an attribute, as UTF-8 bytes. Nested: the record store's object types have a
  // TAttribute of their own.
  struct TAttribute {
    TBytes Prefix;
    TBytes Name;
    TBytes Value;
  };
  using TAttributeArray = std::vector<TAttribute>;

  // Reads the whole stream from position 0; the stream is not owned.
  XmlTextReader(TStream* stream, bool decodeHTMLEntities);
  // Reads the text as UTF-8.
  XmlTextReader(const String& text, bool decodeHTMLEntities);
  XmlTextReader(const TBytes& bytes, bool decodeHTMLEntities);

  // Advances to the next node; false at the end of the input and when a start or end tag has
  // no closing ">". A comment, declaration or document type without its terminator raises
  // XmlException and leaves the state Error; reading on after that is not supported.
  bool Read();

  XmlNodeType GetNodeType() const { return FNodeType; }
  XmlReadState GetReadState() const { return FState; }
  // Decoded as UTF-8, blanks and control characters trimmed at both ends.
  String GetName() const;
  String GetPrefix() const;
  // "prefix:name", or the name alone.
  String GetFullName() const;
  // Decoded as UTF-8, blanks and control characters trimmed at the end only.
  String GetValue() const;
  AnsiString GetAnsiValue() const;
  WideString GetWideValue() const { return GetValue(); }
  Integer GetDepth() const { return 0; }
  // The read position has reached the end of the input.
  bool GetEof() const;

  bool GetHasAttributes() const { return !FAttributes.empty(); }
  Integer GetAttributeCount() const { return static_cast<Integer>(FAttributes.size()); }
  // Attribute parts decoded as UTF-8, untrimmed. An index outside 0..count - 1 raises
  // XmlException.
  String GetAttributeName(Integer index) const;
  String GetAttributePrefix(Integer index) const;
  String GetAttributeValue(Integer index) const;
  virtual String Items(Integer index) const { return GetAttributeValue(index); }
  // The value of the attribute GetAttributeIndex finds; XmlException when there is none.
  String Items(const String& name) const;
  // The first attribute whose name, or "prefix:name", equals the name (ASCII letter case
  // ignored); -1 when there is none.
  Integer GetAttributeIndex(const String& name) const;
  // Makes the attribute's prefix, name and value the current node's.
  void MoveToAttribute(Integer index);
  // The same by GetAttributeIndex; false, changing nothing, when the name is not found.
  bool MoveToAttribute(const String& name);

private:
  // A position in the loaded blocks.
  struct TCursor {
    std::size_t Block;
    std::size_t Offset;
  };

  void InitBlocks(TBytes first);
  bool LoadBlock();
  // Moves the cursor past exhausted blocks, loading more; false at the end of the input.
  bool Normalize(TCursor& c);
  bool Matches(TCursor c, const TBytes& pattern);
  // Searches the pattern from the read position. Found: moves the read position onto its first
  // byte and, when `result` is given, stores the bytes before it plus `extra` bytes of the
  // pattern. With a result, the search is bounded by XmlMaxTokenSize.
  bool Search(const TBytes& pattern, TBytes* result, std::size_t extra);
  // Moves the read position to the end of the input.
  void SkipToEnd();
  void Consume(std::size_t count);
  void DropBlocksBefore(std::size_t block);
  bool TextFollows();
  bool ReadStartTag();
  void ReadText();
  void ParseAttributes(const TBytes& tag, std::size_t from);
  void SetQualifiedName(const TBytes& name);
  [[noreturn]] void Fail(const char16_t* message);
  const TAttribute& AttributeAt(Integer index) const;

  TBytesArray FBlocks;  // [0] is the block being read, later ones were loaded ahead
  TStream* FStream = nullptr;
  TBytes FTmpBlock;
  Int64 FStreamPosition = 0;
  Int64 FFullSize = 0;
  Integer FBlockSize = 0;
  std::size_t FActualPosition = 0;  // read position in FBlocks[0]
  TBytes FPrefix, FValue, FName;
  TBytes FCurrElementName;
  XmlNodeType FNodeType = ntNone;
  bool FTextAfterClosed = false;  // the text node follows an empty-element tag
  TAttributeArray FAttributes;
  XmlReadState FState = XmlReadState::Initial;
  bool FDecodeHTMLEntities;
};

// ---- writing ----

// Encodes text and writes it to a stream; never writes a byte-order mark.
class StreamWriter : public TObject {
  PL_CLASS(StreamWriter, TObject)
public:
  // An existing file with `append` is written at its end; otherwise the file is created or
  // truncated. The writer owns the file stream; the encoding is Encoding::Default().
  StreamWriter(const String& path, bool append);
  // A stream the caller owns.
  StreamWriter(TStream* stream, Encoding* encoding);
  ~StreamWriter() override;

  // The encoded text at the stream's position.
  void Write(const String& value);
  // The text and "\r\n".
  void WriteLine(const String& value);
  void Flush() {}
  void Close() {}

private:
  TStream* FStream;
  bool FReleaseStream;
  Encoding* FEncoding;
};

enum XmlFormatting : Byte { fmtNone, fmtIndented };

enum XmlWriteState : Byte {
  wsAttribute,  // a start tag is open and an attribute was written last
  wsClosed,     // never set
  wsContent,    // content or an end tag was written last
  wsElement,    // a start tag is open, no attribute yet
  wsStart       // nothing written yet
};

// Lines break with "\r\n". Text accumulates until a start tag after content, an end tag or an
// element string flushes it, and at Close.
class XmlTextWriter : public TObject {
  PL_CLASS(XmlTextWriter, TObject)
public:
  // The stream writer is not owned.
  explicit XmlTextWriter(StreamWriter* writer);
  ~XmlTextWriter() override;

  // A prefix with an empty namespace raises XmlException.
  void WriteStartElement(const String& localName);
  void WriteStartElement(const String& localName, const String& ns);
  void WriteStartElement(const String& prefix, const String& localName, const String& ns);
  // Into the open start tag; XmlException when none is open or for a prefix with an empty
  // namespace.
  void WriteAttributeString(const String& localName, const String& value);
  void WriteAttributeString(const String& prefix, const String& localName, const String& ns, const String& value);
  // An element that got attributes but no content ends with " />", any other with its end tag.
  void WriteEndElement();
  void WriteFullEndElement();
  // A whole element on a line of its own.
  void WriteElementString(const String& localName, const String& value);
  void WriteElementString(const String& localName, const String& ns, const String& value);
  // Closes an open start tag and writes the text unescaped.
  void WriteString(const String& text);
  // Writes the text unescaped at the end, leaving an open start tag unclosed.
  void Append(const String& text);
  void Close() { Flush(); }

  XmlFormatting GetFormatting() const { return FFormatting; }
  void SetFormatting(XmlFormatting value) { FFormatting = value; }
  Integer GetIndentation() const { return FIndentation; }
  void SetIndentation(Integer value) { FIndentation = value; }
  Char GetIndentChar() const { return FIndentChar; }
  void SetIndentChar(Char value) { FIndentChar = value; }
  Char GetQuoteChar() const { return FQuoteChar; }
  void SetQuoteChar(Char value) { FQuoteChar = value; }
  XmlWriteState GetWriteState() const { return FWriteState; }

private:
  void Flush();
  void CloseStartTag();
  void WriteEndTag();
  String Indentation() const;
  String Quoted(const String& value) const;

  std::unique_ptr<WideStringBuilder> FText;
  XmlFormatting FFormatting = fmtNone;
  Integer FIndentation = 2;
  Char FIndentChar = u' ';
  Char FQuoteChar = u'"';
  XmlWriteState FWriteState = wsStart;
  Integer FDepth = 0;
  std::vector<NativeInt> FPosStack;  // per open start tag: where its next attribute goes
  std::unique_ptr<TStringList> FTagStack;  // qualified names of the open elements
  StreamWriter* FWriter;
};
