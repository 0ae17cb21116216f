// Reading the rowset XML into a virtual table: telling it from the binary format, the schema as
// field definitions, and the rows as records.
#include <cmath>
#include <map>

#include "NxMemUtils.h"
#include "NxXml.h"
#include "PlBcd.h"
#include "PlFloatText.h"
#include "PlNumText.h"
#include "PlSqlTimeStamp.h"
#include "PlStrUtils.h"
#include "VirtualTableSteps.h"

using namespace virtual_table;

namespace {

// Loads a rowset document in two steps over an XmlTextReader: ReadXmlFieldDefs turns the schema
// elements into field definitions, then ReadXmlRecords appends and posts one record for each row
// element. The two share a TXmlSchema: the first fills in the root element's name and the pairs of
// long and short column names, and the second relies on both, so their order is fixed. The helpers
// map a column's type pair to a storage type and parse attribute text into the values the field
// setters take. A broken structure ends in InvalidDocument, which throws, while the conversion
// routines raise errors of their own. IsXmlStream looks only at the first raw bytes and needs none
// of this state.
[[noreturn]] void InvalidDocument() { throw Exception(SInvalidXMLDocument); }

// Works on its own copy and changes only a to z, so matching element names does not depend on a
// locale. Callers compare the result with upper-case literals such as S:SCHEMA.
String AsciiUpper(String text) {
  for (Char& c : text)
    if (c >= u'a' && c <= u'z') c = Char(c - u'a' + u'A');
  return text;
}

// The counterpart for attribute names and type names, which are compared with lower-case literals.
String AsciiLower(String text) {
  for (Char& c : text)
    if (c >= u'A' && c <= u'Z') c = Char(c - u'A' + u'a');
  return text;
}

// The qualified name of an attribute of the current node.
String AttributeFullName(const XmlTextReader& reader, Integer index) {
  // The prefix is kept as the document spells it, because name and rs:name are different
  // attributes of the same column.
  const String prefix = reader.GetAttributePrefix(index);
  return prefix.empty() ? reader.GetAttributeName(index) : prefix + u":" + reader.GetAttributeName(index);
}

// The storage data type of a schema column, 0 when the pair is none the table reads. A decimal
// column whose scale or precision a currency cannot hold becomes a BCD one.
Word StorageOfColumn(const String& dtType, const String& dbType, bool isLong, Integer precision, Integer scale) {
  // A database type that is present but not paired below must not fall back to the plain type: i8
  // alone is a 64-bit integer, i8 with currency is a currency, and i8 with anything else ends at
  // 0.
  const bool noDb = dbType.empty();
  if (dtType == u"i8" && noDb) return dtInt64;
  if (dtType == u"bin.hex" && noDb) return isLong ? dtBlob : dtBytes;
  if (dtType == u"boolean" && noDb) return dtBoolean;
  if (dtType == u"string" && dbType == u"variant") return dtVariant;
  if (dtType == u"string" && noDb) return isLong ? dtWideMemo : dtWideString;
  if (dtType == u"string" && (dbType == u"str" || dbType == u"string")) return isLong ? dtMemo : dtString;
  if ((dtType == u"i8" || dtType == u"number") && dbType == u"currency") return dtCurrency;
  if (dtType == u"datetime" && (dbType == u"variantdate" || dbType == u"timestamp")) return dtDateTime;
  if (dtType == u"date" && noDb) return dtDate;
  if (dtType == u"time" && noDb) return dtTime;
  // Precision 18 with scale 4 still fits a currency; precision 19 or scale 5 goes to BCD.
  if (dtType == u"number" && dbType == u"decimal") return scale > 4 || precision > 18 ? dtFMTBCD : dtCurrency;
  if (dtType == u"float" && noDb) return dtFloat;
  if (dtType == u"extended" && noDb) return dtExtended;
  if (dtType == u"uuid" && noDb) return dtGuid;
  if (dtType == u"number" && dbType == u"numeric") return dtFMTBCD;
  if (dtType == u"r4" && noDb) return dtSingle;
  if (dtType == u"i2" && noDb) return dtInt16;
  if (dtType == u"ui2" && noDb) return dtUInt16;
  if (dtType == u"i1" && noDb) return dtInt8;
  if (dtType == u"ui1" && noDb) return dtUInt8;
  if (dtType == u"int" && noDb) return dtInt32;
  if (dtType == u"ui4" && noDb) return dtUInt32;
  if (dtType == u"ui8" && noDb) return dtInt64;
  return 0;
}

// The types whose definition takes dt:maxLength as its size; the others get 0. For ftBCD and
// ftFMTBcd the size kept here is replaced by the scale later in ReadXmlFieldDefs.
bool KeepsSize(TFieldType type) {
  switch (type) {
    case ftString:
    case ftBCD:
    case ftBytes:
    case ftVarBytes:
    case ftBlob:
    case ftMemo:
    case ftFixedChar:
    case ftWideString:
    case ftVariant:
    case ftGuid:
    case ftTimeStamp:
    case ftFMTBcd:
    case ftWideMemo:
      return true;
    default:
      return false;
  }
}

// dt:maxLength: a number, rounded and kept to its lower 31 bits.
Integer MaxLength(const String& text) {
  const Double value = std::round(Double(StrToFloat(text)));
  if (!std::isfinite(value)) throw EConvertError(u"'" + text + u"' is not a valid floating point value");
  // 4294967295 leaves 2147483647 and 2147483648 leaves 0. A negative remainder is lifted into
  // range by the next line, so -1 gives 2147483647 and the cast to Integer cannot overflow.
  Double kept = std::fmod(value, 2147483648.0);
  if (kept < 0) kept += 2147483648.0;
  return Integer(kept);
}

// The hexadecimal digits of a value: runs separated by line breaks and tabs, each decoded up to
// its first pair that is not two digits.
TBytes HexDecode(const String& text) {
  TBytes bytes;
  auto digit = [](Char c) -> Integer {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
  };
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t end = i;
    while (end < text.size() && text[end] != u'\r' && text[end] != u'\n' && text[end] != u'\t') ++end;
    // Digits are taken in pairs, so an odd last digit of a run is dropped: 4A4 gives the single
    // byte 0x4A.
    for (std::size_t j = i; j + 1 < end; j += 2) {
      const Integer high = digit(text[j]), low = digit(text[j + 1]);
      // Leaves only the current run; decoding goes on with the run after the next separator.
      if (high < 0 || low < 0) break;
      bytes.push_back(Byte(high * 16 + low));
    }
    // Steps over one separator. A carriage return followed by a line feed just yields an empty
    // run, which adds no bytes.
    i = end + 1;
  }
  return bytes;
}

// The parts of a date-time text; the fraction of the second is kept to the millisecond. A zone
// after it is passed over: no field type of the table keeps one.
struct TXmlDateTime {
  // The defaults are day zero of TDateTime at midnight, so a text without a time part keeps the
  // time at 00:00:00.000.
  Word Year = 1899, Month = 12, Day = 30;
  Word Hour = 0, Minute = 0, Second = 0, MSec = 0;
};

Word Digits(const String& text, std::size_t from, std::size_t count) {
  // The length is checked before any character is read, so a text that is too short is rejected
  // instead of being read past its end. Callers ask for at most four digits, and 9999 fits a Word.
  if (from + count > text.size()) InvalidDocument();
  Word value = 0;
  for (std::size_t i = from; i < from + count; ++i) {
    if (text[i] < u'0' || text[i] > u'9') InvalidDocument();
    value = Word(value * 10 + (text[i] - u'0'));
  }
  return value;
}

void ParseTimePart(const String& text, TXmlDateTime& parts) {
  // hh:nn:ss takes eight characters; the fraction is optional.
  if (text.size() <= 7) InvalidDocument();
  parts.Hour = Digits(text, 0, 2);
  parts.Minute = Digits(text, 3, 2);
  parts.Second = Digits(text, 6, 2);
  std::size_t i = 8;
  if (i < text.size() && (text[i] == u'.' || text[i] == u',')) {
    ++i;
    // Each digit is weighted 100, 10, 1 and then 0, so .5 gives 500 and .1239 gives 123. Further
    // digits are cut off, not rounded, and the sum cannot exceed 999.
    Integer scale = 100;
    Integer msec = 0;
    while (i < text.size() && text[i] >= u'0' && text[i] <= u'9') {
      msec += (text[i] - u'0') * scale;
      scale /= 10;
      ++i;
    }
    parts.MSec = Word(msec);
  }
}

// "[-]yyyy-mm-dd[Thh:nn:ss[.fff][zone]]"; any character serves as a separator.
TXmlDateTime ParseDateTime(const String& text) {
  TXmlDateTime parts;
  const std::size_t t = text.find(u'T');
  const String datePart = t == String::npos ? text : String(text.substr(0, t));
  const std::size_t from = !datePart.empty() && datePart[0] == u'-' ? 1 : 0;
  parts.Year = Digits(datePart, from, 4);
  // The offsets count one separator after the year and one after the month: in 2024-03-15 the
  // month starts at 5 and the day at 8.
  parts.Month = Digits(datePart, from + 5, 2);
  parts.Day = Digits(datePart, from + 8, 2);
  if (t != String::npos) ParseTimePart(String(text.substr(t + 1)), parts);
  return parts;
}

TDateTime DateTimeOf(const TXmlDateTime& parts) {
  return EncodeDateTime(parts.Year, parts.Month, parts.Day, parts.Hour, parts.Minute, parts.Second, parts.MSec);
}

TSQLTimeStamp SQLTimeStampOf(const TXmlDateTime& parts) {
  DateTimeOf(parts);  // rejects an impossible date or time
  return TSQLTimeStamp{parts.Year, parts.Month, parts.Day, parts.Hour, parts.Minute, parts.Second, parts.MSec};
}

// A floating value as the rowset writes it, with a decimal point; else in the process's format.
Extended ParseFloat(const String& text) {
  // A copy of the settings, so the process-wide FormatSettings keeps its own separator.
  TFormatSettings dot = FormatSettings;
  dot.DecimalSeparator = u'.';
  Extended value = 0;
  if (TryStrToFloat(text, value, dot)) return value;
  return StrToFloat(text);
}

Currency ParseCurrency(const String& text) {
  TFormatSettings dot = FormatSettings;
  dot.DecimalSeparator = u'.';
  Currency value;
  if (TryStrToCurr(text, value, dot)) return value;
  return StrToCurr(text);
}

TBcd ParseBcd(const String& text, Word length, Word scale) {
  TFormatSettings dot = FormatSettings;
  dot.DecimalSeparator = u'.';
  TBcd bcd;
  if (!TryStrToBcd(text, bcd, dot)) bcd = StrToBcd(text);
  // Allows at most 34 digits before the decimal point: length 38 with scale 2 would leave 36, so
  // the precision becomes 36. With scale 4 it stays 38.
  const Word precision = Integer(length) - Integer(scale) > 34 ? Word(scale + 34) : length;
  TBcd normalized;
  // A column without a precision, or a value that cannot be normalized to it, gets the number as
  // parsed.
  if (precision > 0 && NormalizeBcd(bcd, normalized, precision, scale)) return normalized;
  return bcd;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Format test

bool TVirtualTable::IsXmlStream(TStream* stream) {
  Byte head[5] = {};
  // The test rewinds the stream and does not restore the position, which ends up after the five
  // bytes read, or after eight when a UTF-8 byte order mark comes first. ReadBuffer raises an
  // error on a stream that is too short.
  stream->SetPosition(0);
  stream->ReadBuffer(head, sizeof head);
  if (head[0] == 0xEF && head[1] == 0xBB && head[2] == 0xBF) {
    stream->SetPosition(3);
    stream->ReadBuffer(head, sizeof head);
  }
  if (head[0] != '<') return false;
  // Accepts both <?xml and <xml. With the question mark the last letter is at index 4, the end of
  // head.
  const std::size_t i = head[1] == '?' ? 1 : 0;
  // Setting bit 0x20 folds an upper-case ASCII letter to lower case, so XML in capitals matches
  // too.
  auto is = [&](std::size_t at, char letter) { return (head[at] | 0x20) == letter; };
  return is(i + 1, 'x') && is(i + 2, 'm') && is(i + 3, 'l');
}

// ---------------------------------------------------------------------------------------------
// Schema

void TVirtualTable::ReadXmlFieldDefs(XmlTextReader* reader, TFieldDefs* target, TXmlSchema& schema) {
  while (reader->Read()) {
    const XmlNodeType nodeType = reader->GetNodeType();
    const String elementName = AsciiUpper(reader->GetFullName());
    // Taken before the filters below, so this is the first start element met, whatever its name.
    // ReadXmlRecords needs it to tell a complete document from one cut short.
    if (schema.RootName.empty() && nodeType == ntStartElement) schema.RootName = elementName;
    // Stops at the end of the schema, so no row element after it is consumed here.
    if (nodeType == ntEndElement && elementName == u"S:SCHEMA") break;
    if (nodeType != ntStartElement || elementName != u"S:ATTRIBUTETYPE") continue;

    String name, rsName;
    for (Integer i = 0; i < reader->GetAttributeCount(); ++i) {
      const String attribute = AsciiLower(AttributeFullName(*reader, i));
      if (attribute == u"name") name = reader->GetAttributeValue(i);
      if (attribute == u"rs:name") rsName = reader->GetAttributeValue(i);
    }
    // With name c1 and rs:name Order No the field is called Order No, and the pair is remembered
    // because the rows may still say c1.
    const String fieldName = rsName.empty() ? name : rsName;
    if (!rsName.empty()) schema.NameMap.emplace_back(rsName, name);

    // Skips ahead to the data type element that belongs to this column; running out of nodes first
    // means the document is damaged.
    for (;;) {
      if (!reader->Read()) InvalidDocument();
      if (reader->GetNodeType() != ntEndElement && AsciiUpper(reader->GetFullName()) == u"S:DATATYPE") break;
    }
    bool fixed = false, required = false, isLong = false, hasMaxLength = false;
    Integer size = 0, precision = 0, scale = 0;
    String dtType, dbType;
    for (Integer i = 0; i < reader->GetAttributeCount(); ++i) {
      const String attribute = AsciiLower(AttributeFullName(*reader, i));
      const String value = reader->GetAttributeValue(i);
      if (attribute == u"rs:fixedlength") {
        fixed = StrToBool(value);
      } else if (attribute == u"rs:maybenull") {
        required = !StrToBool(value);
      } else if (attribute == u"dt:maxlength") {
        size = MaxLength(value);
        hasMaxLength = true;
      } else if (attribute == u"rs:precision") {
        precision = StrToInt(value);
      } else if (attribute == u"rs:scale") {
        scale = StrToInt(value);
      } else if (attribute == u"dt:type") {
        dtType = AsciiLower(value);
      } else if (attribute == u"rs:dbtype") {
        dbType = AsciiLower(value);
      } else if (attribute == u"rs:long") {
        isLong = StrToBool(value);
      }
    }
    if (dtType.empty() && dbType.empty()) InvalidDocument();
    // Without a maximum length a text is a variant and bytes are a blob; every other type has a
    // size of its own.
    if (!hasMaxLength && dbType.empty()) {
      if (dtType == u"string") dbType = u"variant";
      if (dtType == u"bin.hex") isLong = true;
    }
    // A text or bytes longer than a record holds are kept as a blob.
    if (hasMaxLength && size > 0xFFFF && (dtType == u"string" || dtType == u"bin.hex")) isLong = true;
    const Word storage = StorageOfColumn(dtType, dbType, isLong, precision, scale);
    // 0 means that the type pair is unknown. The whole load stops here instead of leaving the
    // column out.
    if (storage == 0) DatabaseError(SDataTypeNotSupported, this);
    TFieldType type = GetFieldTypeMapClass()->GetFieldType(storage);
    if (!KeepsSize(type) || isLong) size = 0;
    // Bytes count as fixed only when the schema says so; otherwise the length may vary up to the
    // size.
    if (type == ftBytes && !fixed) type = ftVarBytes;
    TFieldDef* def = target->Add(fieldName, type, size, required);
    if (TakesPrecision(type)) def->SetPrecision(precision);
    // For the decimal types the size of a definition is its number of decimals, so the scale
    // overwrites the size passed to Add.
    if (type == ftBCD || type == ftFMTBcd) {
      def->SetPrecision(precision);
      def->SetSize(scale);
    }
    if (fixed) {
      TFieldAttributes attributes = def->GetAttributes();
      attributes.Include(faFixed);
      def->SetAttributes(attributes);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Rows

void TVirtualTable::ReadXmlRecords(XmlTextReader* reader, const TXmlSchema& schema) {
  // Spares a field search, and the walk through NameMap, for every attribute of every row; each
  // spelling is resolved once.
  std::map<String, TField*> cache;
  bool ended = false;
  while (reader->Read()) {
    const XmlNodeType nodeType = reader->GetNodeType();
    if (nodeType == ntEndElement && AsciiUpper(reader->GetFullName()) == schema.RootName) ended = true;
    // Rows may be written as self-closing elements, which the reader reports as ntClosedElement.
    if (nodeType != ntStartElement && nodeType != ntClosedElement) continue;
    if (AsciiUpper(reader->GetFullName()) != u"Z:ROW") continue;
    // A row carries its values as attributes; a column it leaves out is not touched after this
    // call.
    Append();
    const Integer count = reader->GetAttributeCount();
    for (Integer i = 0; i < count; ++i) {
      const String name = AttributeFullName(*reader, i);
      TField* field = nullptr;
      if (auto cached = cache.find(name); cached != cache.end()) {
        field = cached->second;
      } else {
        // The attribute's own name is tried first, and only then the short names of the schema.
        field = FindField(name);
        if (!field) {
          for (const auto& [display, shortName] : schema.NameMap) {
            if (shortName != name) continue;
            field = FindField(display);
            break;
          }
        }
        if (!field) InvalidDocument();
        cache.emplace(name, field);
      }
      // The value whole: trailing blanks and line breaks are part of a text.
      const String value = reader->GetAttributeValue(i);
      // A field that is not a data field has no descriptor here and takes the text path in the
      // default branch. The dtFMTBCD case may therefore use desc without a test.
      TFieldDesc* desc = field->GetFieldKind() == fkData ? GetFieldDesc(field) : nullptr;
      const Word storage = desc ? desc->GetDataType() : dtUnknown;
      switch (storage) {
        case dtInt8:
        case dtInt16:
        case dtInt32:
        case dtInt64:
        case dtUInt16:
        case dtUInt32: field->SetAsString(value); break;
        case dtSingle: field->SetAsSingle(Single(ParseFloat(value))); break;
        case dtFloat: field->SetAsFloat(Double(ParseFloat(value))); break;
        case dtExtended: field->SetAsExtended(ParseFloat(value)); break;
        case dtCurrency:
        case dtBCD: field->SetAsCurrency(ParseCurrency(value)); break;
        case dtFMTBCD: field->SetAsBCD(ParseBcd(value, desc->GetLength(), desc->GetScale())); break;
        case dtDate:
        case dtDateTime: field->SetAsDateTime(DateTimeOf(ParseDateTime(value))); break;
        case dtTime: {
          // Only the time members are filled and used; the default date plays no part.
          TXmlDateTime parts;
          ParseTimePart(value, parts);
          field->SetAsDateTime(EncodeTime(parts.Hour, parts.Minute, parts.Second, parts.MSec));
          break;
        }
        case dtSQLTimeStamp: field->SetAsSQLTimeStamp(SQLTimeStampOf(ParseDateTime(value))); break;
        case dtBoolean: field->SetAsBoolean(StrToBool(value)); break;
        case dtBytes:
        case dtVarBytes:
        case dtExtVarBytes:
        case dtBlob: field->SetAsBytes(HexDecode(value)); break;
        default:
          if (field->Is<TWideStringField>() || field->Is<TWideMemoField>()) {
            field->SetAsWideString(value);
          } else {
            field->SetAsString(value);
          }
          break;
      }
    }
    Post();
  }
  // A document that ends before its root element does was cut short.
  if (!ended) InvalidDocument();
}
