// Rowset XML export: a dataset as a persisted rowset of ADO (schema, then one "z:row" element
// per record), UTF-8 without a byte-order mark.
#include <memory>
#include <type_traits>
#include <vector>

#include "NxCLRClasses.h"
#include "NxMemDS.h"
#include "NxMemDSSteps.h"
#include "NxXml.h"
#include "PlBcd.h"
#include "PlDateUtils.h"
#include "PlFinally.h"
#include "PlFloatText.h"
#include "PlFormat.h"
#include "PlNumText.h"
#include "PlStrUtils.h"

namespace {

// Turns a dataset into rowset XML in two stages: a schema with one entry per exported column, then
// one element per record. TDataSetService::SaveToXML drives both and records in a column list the
// attribute name settled for each field, so that schema and rows agree. The schema goes through
// the XML writer's element calls, while rows are built as plain strings and appended, which is why
// names are checked and text is escaped here by hand. The small helpers produce text that doesn't
// depend on the regional settings. The dataset's position, active state and controls are put back
// at the end, also when an exception ends the export.
bool IsAsciiLetter(Char c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

// ASCII letters, "_" and, after the first character, digits.
bool IsXmlAttributeName(const String& name) {
  for (std::size_t i = 0; i < name.size(); ++i) {
    const Char c = name[i];
    if (IsAsciiLetter(c) || c == u'_') continue;
    if (i > 0 && c >= u'0' && c <= u'9') continue;
    return false;
  }
  return true;
}

// The next alias "c<n>" that no column's own name takes (readers find names ignoring case).
String NextAliasName(Integer& counter, const std::vector<String>& ownNames) {
  // The counter belongs to the caller and keeps rising, so an alias is not handed out twice in one
  // export. With a column really called "C1" and the counter at 0, "c1" is rejected and "c2"
  // returned.
  for (;;) {
    const String alias = u"c" + IntToStr(++counter);
    bool taken = false;
    for (const String& name : ownNames) taken = taken || SameText(name, alias);
    if (!taken) return alias;
  }
}

// The shortest general text of a floating value that reads back as the same value of its width.
template <class T>
String RoundTripText(T value) {
  TFormatSettings dot = FormatSettings;
  dot.DecimalSeparator = u'.';
  // The search starts at the digits a type surely holds and ends at those that suffice to identify
  // any value of it. Double 0.1 stops at once with "0.1"; the sum 0.1 + 0.2 reads back as a
  // different value at 15 and 16 digits and needs 17, "0.30000000000000004".
  const Integer from = std::is_same_v<T, Single> ? 7 : 15;
  const Integer to = std::is_same_v<T, Single> ? 9 : std::is_same_v<T, Double> ? 17 : 18;
  String text;
  for (Integer precision = from; precision <= to; ++precision) {
    text = FloatToStrF(Extended(value), ffGeneral, precision, 0, dot);
    Extended back = 0;
    // The text is read as Extended and narrowed to T before comparing, because only equality at
    // the column's own width matters. A NaN equals nothing, so for it the loop runs out and the
    // text of the last precision is returned.
    if (TextToFloat(text, back, dot) && T(back) == value) break;
  }
  return text;
}

// Markup characters as character references. Line breaks and tabs are references too, as a
// reader would fold them into blanks; the other control characters have no XML form at all and
// become U+FFFD.
String EscapeXmlValue(const String& value) {
  String result;
  result.reserve(value.size());
  for (const Char c : value) {
    switch (c) {
      case u'"': result += u"&#x22;"; break;
      case u'&': result += u"&#x26;"; break;
      case u'\'': result += u"&#x27;"; break;
      case u'<': result += u"&#x3c;"; break;
      case u'>': result += u"&#x3e;"; break;
      case u'\t': result += u"&#9;"; break;
      case u'\n': result += u"&#10;"; break;
      case u'\r': result += u"&#13;"; break;
      // Runs after the cases for tab, line feed and carriage return, so only the remaining control
      // characters are replaced.
      default: result += c < 0x20 ? Char(0xFFFD) : c;
    }
  }
  return result;
}

// Two digits per byte, upper case.
void AppendHex(String& text, const Byte* bytes, std::size_t count) {
  static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
  for (std::size_t i = 0; i < count; ++i) {
    // High half first: byte 0x3F becomes "3F". The text is appended to, which lets a caller join
    // several buffers.
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 0x0F];
  }
}

// Format pads numbers with blanks on the left, and these become zeros. It suits only texts in
// which each blank is padding.
String ZeroPadded(String text) {
  for (Char& c : text) {
    if (c == u' ') c = u'0';
  }
  return text;
}

String DateText(TDateTime value) {
  Word year, month, day;
  DecodeDate(value, year, month, day);
  // 5 March 2024 is formatted as "2024- 3- 5" and leaves as "2024-03-05"; the year is padded to
  // four digits in the same way.
  return ZeroPadded(Format(u"%4d%s%2d%s%2d", {year, u"-", month, u"-", day}));
}

// Milliseconds follow the seconds when there are any.
String TimeText(TDateTime value) {
  Word hour, minute, second, msec;
  DecodeTime(value, hour, minute, second, msec);
  String text = ZeroPadded(Format(u"%2d%s%2d%s%2d", {hour, u":", minute, u":", second}));
  // 40 milliseconds give ". 40" and then ".040"; without the padding they would read as 400.
  if (msec != 0) text += ZeroPadded(Format(u".%3d", {msec}));
  return text;
}

String WithDotSeparator(String text) {
  ChangeDecimalSeparator(text, FormatSettings.DecimalSeparator, u'.');
  return text;
}

// The usable name of every exported field: the alias the schema gave it, or its own name.
struct TXmlColumn {
  // Both pointers are borrowed from the dataset, and FieldDesc is never null, since fields without
  // a description are not listed.
  TField* Field;
  TFieldDesc* FieldDesc;
  String RowName;
};

}  // namespace

// Works in place and replaces only the first occurrence, which is enough for a number without
// group separators. Text lacking the separator stays as it is.
void ChangeDecimalSeparator(String& text, Char oldSeparator, Char newSeparator) {
  if (oldSeparator == newSeparator) return;
  const std::size_t pos = text.find(oldSeparator);
  if (pos != String::npos) text[pos] = newSeparator;
}

// Writes into the start tag that is open at the moment, so it must be called right after the
// element is started and before a child element begins. With an alias, "name" carries the alias
// and "rs:name" keeps the real column name for the reader.
void TDataSetService::WriteFieldXMLAttributeType(TField* field, TFieldDesc* fieldDesc, const String& fieldAlias,
                                                 XmlTextWriter* xmlWriter) {
  if (!fieldAlias.IsEmpty()) {
    xmlWriter->WriteAttributeString(u"name", fieldAlias);
    xmlWriter->WriteAttributeString(u"rs:name", fieldDesc->GetName());
  } else {
    xmlWriter->WriteAttributeString(u"name", fieldDesc->GetName());
  }
  xmlWriter->WriteAttributeString(u"rs:number", IntToStr(fieldDesc->GetFieldNo()));
  if (!field->GetRequired() && !field->GetReadOnly()) xmlWriter->WriteAttributeString(u"rs:nullable", u"true");
  if (!field->GetReadOnly()) xmlWriter->WriteAttributeString(u"rs:writeunknown", u"true");
  if (!fieldDesc->GetActualName().IsEmpty()) {
    xmlWriter->WriteAttributeString(u"rs:basecolumn", fieldDesc->GetActualName());
  }
  if (fieldDesc->GetIsKey()) xmlWriter->WriteAttributeString(u"rs:keycolumn", u"true");
  // The auto-increment mark is taken from the dataset's own description of the field, which can be
  // missing, and not from the description passed in.
  TFieldDesc* dataSetDesc = FDataSet->GetFieldDesc(field);
  if (dataSetDesc && dataSetDesc->GetIsAutoIncrement()) {
    xmlWriter->WriteAttributeString(u"rs:autoincrement", u"true");
  }
}

// Like the attribute writer above, it needs its element's start tag still open. The lambdas share
// the attribute sets of related types, and attributes appear in the order of the calls.
void TDataSetService::WriteFieldXMLDataType(TField* field, TFieldDesc* fieldDesc, const String&,
                                            XmlTextWriter* xmlWriter) {
  const Word dataType = fieldDesc->GetDataType();
  const String size = IntToStr(fieldDesc->GetSize());
  const String length = IntToStr(fieldDesc->GetLength());
  const String scale = IntToStr(fieldDesc->GetScale());
  auto attr = [xmlWriter](const char16_t* name, const String& value) { xmlWriter->WriteAttributeString(name, value); };
  auto longFlag = [&] {
    if (field->Is<TBlobField>() && !fieldDesc->GetFixed()) attr(u"rs:long", u"true");
  };
  auto sized = [&](const char16_t* type, const String& precision) {
    attr(u"dt:type", type);
    attr(u"dt:maxLength", size);
    attr(u"rs:precision", precision);
  };
  // A null dbType leaves out "rs:dbtype", as for plain dates and times.
  auto scaled = [&](const char16_t* type, const char16_t* dbType) {
    attr(u"dt:type", type);
    if (dbType) attr(u"rs:dbtype", dbType);
    attr(u"dt:maxLength", size);
    attr(u"rs:scale", scale);
    attr(u"rs:precision", length);
  };
  switch (dataType) {
    case dtUnknown:
    case dtVariant: attr(u"dt:type", u"string"); break;
    case dtString:
    case dtExtString:
    case dtWideString:
    case dtExtWideString:
    case dtMemo:
    case dtWideMemo:
      attr(u"dt:type", u"string");
      // Memos give 2147483647, the largest signed 32-bit number, in place of the column's length.
      attr(u"dt:maxLength", dataType == dtMemo || dataType == dtWideMemo ? String(u"2147483647") : length);
      // "str" marks the narrow string types; the wide ones go without it.
      if (dataType != dtWideString && dataType != dtExtWideString && dataType != dtWideMemo) {
        attr(u"rs:dbtype", u"str");
      }
      longFlag();
      break;
    case dtInt8: sized(u"i1", length); break;
    // The fixed precisions of the signed types are the digit counts of their largest values: 5 for
    // 32767, 10 for 2147483647 and 19 for 9223372036854775807.
    case dtInt16: sized(u"i2", u"5"); break;
    case dtInt32: sized(u"int", u"10"); break;
    case dtInt64: sized(u"i8", u"19"); break;
    case dtUInt8: sized(u"ui1", length); break;
    case dtUInt16: sized(u"ui2", length); break;
    case dtUInt32: sized(u"ui4", length); break;
    case dtUInt64: sized(u"ui8", u"19"); break;
    case dtSingle:
    case dtFloat:
    case dtExtended:
      // Either a length above 7 or a size above 4 selects the wide type. Length 15 with size 8 is
      // written as "float", length 7 with size 4 as "r4".
      if (fieldDesc->GetLength() > 7 || fieldDesc->GetSize() > 4) {
        attr(u"dt:type", u"float");
        attr(u"dt:maxLength", size);
      } else {
        attr(u"dt:type", u"r4");
        attr(u"dt:maxLength", u"4");
      }
      attr(u"rs:precision", length);
      break;
    case dtCurrency:
    case dtBCD:
      attr(u"dt:type", u"number");
      attr(u"rs:dbtype", u"currency");
      attr(u"dt:maxLength", size);
      attr(u"rs:precision", length);
      break;
    case dtFMTBCD: scaled(u"number", u"numeric"); break;
    case dtDate: scaled(u"date", nullptr); break;
    case dtTime: scaled(u"time", nullptr); break;
    case dtDateTime: scaled(u"datetime", u"variantdate"); break;
    case dtSQLTimeStamp: scaled(u"datetime", u"timestamp"); break;
    case dtBoolean:
      attr(u"dt:type", u"boolean");
      attr(u"dt:maxLength", size);
      break;
    case dtBytes:
    case dtVarBytes:
    case dtExtVarBytes:
    case dtBlob:
      attr(u"dt:type", u"bin.hex");
      attr(u"dt:maxLength", dataType == dtBlob ? String(u"2147483647") : length);
      longFlag();
      break;
    case dtGuid:
      attr(u"dt:type", u"uuid");
      attr(u"dt:maxLength", u"38");
      break;
    // A type not listed raises an error and ends the export, after part of the schema may already
    // have been produced.
    default: DatabaseError(SDataTypeNotSupported, FDataSet);
  }
  // Fixed bytes are fixed by their type, so that a reader keeps their length.
  if ((fieldDesc->GetFixed() && dataType != dtUnknown && dataType != dtVariant) || dataType == dtBytes)
    attr(u"rs:fixedlength", u"true");
  if (field->GetRequired() && !field->GetReadOnly()) attr(u"rs:maybenull", u"false");
}

// Returns the text of the field's current value and expects the caller to have dealt with null.
// needEscape is set only in the default branch, because digits, dates, hex and Boolean words hold
// no markup characters.
String TDataSetService::GetFieldXMLValue(TField* field, TFieldDesc* fieldDesc, bool& needEscape) {
  needEscape = false;
  const Integer length = fieldDesc->GetLength();
  const Integer scale = fieldDesc->GetScale();
  switch (fieldDesc->GetDataType()) {
    case dtInt8:
    case dtInt16:
    case dtInt32:
    case dtInt64:
    case dtUInt8:
    case dtUInt16:
    case dtUInt32:
    case dtUInt64: return field->GetAsString();
    // Every digit a value needs to read back the same, whatever precision the column shows.
    case dtSingle: return RoundTripText(field->GetAsSingle());
    case dtExtended: return RoundTripText(field->GetAsExtended());
    case dtFloat: {
      const Double value = field->GetAsFloat();
      // A column with a scale gets exactly that many decimals, so 2.5 with scale 2 is "2.50".
      // FloatToStrF uses the global separator here, hence the change to a dot afterwards.
      if (scale != 0) return WithDotSeparator(FloatToStrF(value, ffFixed, length, scale));
      return RoundTripText(value);
    }
    case dtCurrency:
    case dtBCD: return WithDotSeparator(CurrToStr(field->GetAsVariant().AsCurrency()));
    case dtFMTBCD: {
      // Works on a copy of the settings, so the global ones stay untouched and the result needs no
      // later replacement.
      TFormatSettings settings = FormatSettings;
      settings.DecimalSeparator = u'.';
      return BcdToStr(field->GetAsBCD(), settings);
    }
    case dtDate: return DateText(field->GetAsDateTime());
    case dtTime: return TimeText(field->GetAsDateTime());
    case dtDateTime:
    case dtSQLTimeStamp: {
      const TDateTime value = field->GetAsDateTime();
      return DateText(value) + u"T" + TimeText(value);
    }
    case dtBoolean: return BoolToStr(field->GetAsBoolean(), true);
    case dtBytes:
    case dtVarBytes:
    case dtExtVarBytes: {
      const TBytes bytes = field->GetAsBytes();
      String text;
      AppendHex(text, bytes.data(), bytes.size());
      return text;
    }
    case dtBlob: {
      String text;
      TBlob* blob = FDataSet->InternalGetBlob(fieldDesc);
      if (!blob) return text;
      // A blob is stored as a chain of pieces. Each is converted in turn, and only its used bytes
      // count. A missing blob gives empty text.
      for (PPieceHeader piece = blob->FirstPiece(); piece; piece = piece->GetNext()) {
        AppendHex(text, piece->Data(), static_cast<std::size_t>(piece->GetUsed()));
      }
      return text;
    }
    // Strings, memos, GUIDs and variants arrive here. Wide fields are read through wide accessors,
    // the rest through GetAsString.
    default:
      needEscape = true;
      if (field->Is<TWideStringField>()) return field->GetAsVariant().AsString();
      if (field->Is<TWideMemoField>()) return field->GetAsWideString();
      return field->GetAsString();
  }
}

void TDataSetService::SaveToXML(TStream* stream) {
  const bool wasActive = FDataSet->GetActive();
  FDataSet->DisableControls();
  TBookmark bookmark;
  std::unique_ptr<StreamWriter> output;
  std::unique_ptr<XmlTextWriter> writer;
  // Runs on every way out, including exceptions. It is declared after the bookmark and both
  // writers, so it is destroyed before them and can still use them.
  auto restore = Finally([&] {
    // The XML writer writes through the stream writer and must go first.
    writer.reset();
    output.reset();
    // The active state comes back before the bookmark, which is of use only if the dataset was
    // open at the start. Controls are enabled last, so they see the restored record and not the
    // scan.
    FDataSet->SetActive(wasActive);
    if (wasActive && !bookmark.empty()) FDataSet->GotoBookmark(bookmark);
    FDataSet->EnableControls();
  });
  FDataSet->SetActive(true);
  // Must be taken before First moves the cursor.
  bookmark = FDataSet->GetBookmark();

  output = std::make_unique<StreamWriter>(stream, Encoding::UTF8());
  writer = std::make_unique<XmlTextWriter>(output.get());
  writer->SetFormatting(fmtIndented);
  writer->SetIndentation(2);
  writer->SetIndentChar(u' ');
  // The hand-built rows below use the same quote character.
  writer->SetQuoteChar(u'\'');

  writer->WriteStartElement(u"xml");
  writer->WriteAttributeString(u"xmlns:s", u"uuid:BDC6E3F0-6DA3-11d1-A2A3-00AA00C14882");
  writer->WriteAttributeString(u"xmlns:dt", u"uuid:C2F41010-65B3-11d1-A29F-00AA00C14882");
  writer->WriteAttributeString(u"xmlns:rs", u"urn:schemas-microsoft-com:rowset");
  // The "z" prefix refers to the schema's id set below, and "row" is the element name the records
  // use, so these texts must change together.
  writer->WriteAttributeString(u"xmlns:z", u"#RowsetSchema");
  writer->WriteStartElement(u"s:Schema");
  writer->WriteAttributeString(u"id", u"RowsetSchema");
  writer->WriteStartElement(u"s:ElementType");
  writer->WriteAttributeString(u"name", u"row");
  writer->WriteAttributeString(u"content", u"eltOnly");
  writer->WriteAttributeString(u"rs:updatable", u"true");

  // A row names a field by its own name when that is usable, otherwise by the name its column
  // has in the schema, so that every row attribute matches a column.
  std::vector<TXmlColumn> columns;
  std::vector<String> ownNames;
  TFields* fields = FDataSet->GetFields();
  // A first pass gathers the usable names of all columns before any alias is chosen; otherwise an
  // alias "c1" could collide with a later column of that name.
  for (Integer i = 0; i < fields->GetCount(); ++i) {
    TField* field = fields->GetFields(i);
    if (field->GetCalculated() || field->GetLookup()) continue;
    TFieldDesc* desc = FDataSet->GetFieldDesc(field);
    if (desc && IsXmlAttributeName(desc->GetName())) ownNames.push_back(desc->GetName());
    if (IsXmlAttributeName(field->GetFieldName())) ownNames.push_back(field->GetFieldName());
  }
  Integer aliasCounter = 0;
  for (Integer i = 0; i < fields->GetCount(); ++i) {
    TField* field = fields->GetFields(i);
    if (field->GetCalculated() || field->GetLookup()) continue;
    TFieldDesc* desc = FDataSet->GetFieldDesc(field);
    if (!desc) continue;
    String alias;
    if (!IsXmlAttributeName(desc->GetName())) alias = NextAliasName(aliasCounter, ownNames);
    writer->WriteStartElement(u"s:AttributeType");
    WriteFieldXMLAttributeType(field, desc, alias, writer.get());
    writer->WriteStartElement(u"s:datatype");
    WriteFieldXMLDataType(field, desc, alias, writer.get());
    writer->WriteEndElement();
    writer->WriteFullEndElement();
    const String& schemaName = alias.IsEmpty() ? desc->GetName() : alias;
    // The alias is decided once and stored here, so rows can't drift from the schema. Either
    // choice is a usable attribute name, which lets rows insert it unescaped.
    columns.push_back({field, desc, IsXmlAttributeName(field->GetFieldName()) ? field->GetFieldName() : schemaName});
  }
  writer->WriteStartElement(u"s:extends");
  writer->WriteAttributeString(u"type", u"rs:rowbase");
  writer->WriteEndElement();
  writer->WriteFullEndElement();
  writer->WriteFullEndElement();

  // Appended as text, so the writer doesn't count "rs:data" as an open element. The only element
  // it still has open is "xml", closed after the loop; the end tag of "rs:data" must be appended
  // by hand too.
  writer->Append(u"\r  <rs:data>");
  FDataSet->First();
  while (!FDataSet->GetEof()) {
    String row = u"\r    <z:row";
    for (const TXmlColumn& column : columns) {
      // A null field gets no attribute at all, which keeps it apart from an empty string, written
      // as an empty attribute.
      if (column.Field->GetIsNull()) continue;
      bool needEscape = false;
      const String value = GetFieldXMLValue(column.Field, column.FieldDesc, needEscape);
      row += u" " + column.RowName + u"='" + (needEscape ? EscapeXmlValue(value) : value) + u"'";
    }
    writer->Append(row + u" />");
    FDataSet->Next();
  }
  writer->Append(u"\r  </rs:data>");
  writer->WriteFullEndElement();
  // Ends the output before the restore step releases the writers.
  writer->Close();
}

void TMemDataSet::SaveToXML(TStream* stream) {
  // Must come first, as the next line uses the service without a test.
  CheckDataSetService();
  FDataSetService->SaveToXML(stream);
}

void TMemDataSet::SaveToXML(const String& fileName) {
  // fmCreate replaces the content of an existing file. The stream is a local object, so the file
  // is closed on return or on an exception.
  TFileStream stream(fileName, fmCreate);
  SaveToXML(&stream);
}
