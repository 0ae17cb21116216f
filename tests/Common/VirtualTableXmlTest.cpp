// Reading rowset XML into the virtual table: telling it from the table format, the schema's
// types, names and sizes, the row values, what the memory dataset writes, and damaged documents,
// which leave the table as it was.
#include <gtest/gtest.h>

#include "KyConsts.h"
#include "LambdaEvent.h"
#include "MemDSExtFixture.h"
#include "NxXml.h"
#include "PlBcd.h"
#include "PlDateUtils.h"
#include "PlFinally.h"
#include "PlFormatSettings.h"
#include "PlSqlTimeStamp.h"
#include "VirtualTableFixture.h"

namespace {

// A rowset document: per column the attributes of s:AttributeType and of s:datatype, then the
// attributes of each row.
std::string Rowset(const std::vector<std::pair<std::string, std::string>>& columns, const std::vector<std::string>& rows) {
  // The parts are joined as they are, with no escaping, so a caller writes its own quotes and
  // character references such as &#10;. An empty row list gives an empty rs:data element.
  std::string text =
      "<xml xmlns:s='uuid:BDC6E3F0-6DA3-11d1-A2A3-00AA00C14882' xmlns:dt='uuid:C2F41010-65B3-11d1-A29F-00AA00C14882' "
      "xmlns:rs='urn:schemas-microsoft-com:rowset' xmlns:z='#RowsetSchema'>\n"
      "<s:Schema id='RowsetSchema'><s:ElementType name='row' content='eltOnly'>\n";
  for (const auto& [attributeType, dataType] : columns)
    text += "<s:AttributeType " + attributeType + "><s:datatype " + dataType + "/></s:AttributeType>\n";
  text += "<s:extends type='rs:rowbase'/></s:ElementType></s:Schema>\n<rs:data>\n";
  for (const std::string& row : rows) text += "<z:row " + row + "/>\n";
  return text + "</rs:data>\n</xml>\n";
}

// One column named F of the data type attributes, with one row whose F is the value.
std::string OneColumn(const std::string& dataType, const std::string& value) {
  // The value lands between single quotes and must therefore hold no single quote and no bare
  // markup.
  return Rowset({{"name='F'", dataType}}, {"F='" + value + "'"});
}

TEST(VirtualTableXml, ToldFromTheTableFormatByItsStart) {
  // Cutting the first four characters takes off the opening of the root element, so each start
  // below supplies its own and the rest of the document is the same.
  const std::string body = OneColumn("dt:type='int'", "5").substr(4);  // after "<xml"
  for (const std::string& start : {std::string("<xml"), std::string("<?xml version='1.0'?><xml"),
                                   std::string("<?XmL version='1.0'?><xml"), std::string("\xEF\xBB\xBF<?xml version='1.0'?><xml")}) {
    TVirtualTable table;
    LoadText(table, start + body);
    // With the default options the load leaves the table inactive, so it has to be opened before a
    // field can be read.
    table.Open();  // an inactive table is closed again, its records kept
    EXPECT_EQ(table.FieldByName(u"F")->GetAsInteger(), 5) << start;
  }
  // Anything else is read as the table format, which it is not.
  TVirtualTable table;
  EXPECT_THROW(LoadText(table, "<root><a/></root>"), EReadError);
  // Three characters are one short of the shortest start that is recognised.
  EXPECT_THROW(LoadText(table, "<xm"), EReadError);
}

// Every pair of dt:type and rs:dbtype the reader knows, with a value of it.
TEST(VirtualTableXml, SchemaTypes) {
  // Each case becomes a document of one column and one row. Size is the size of the field
  // definition made from the schema, not the dt:maxLength that was given.
  struct Case {
    std::string DataType;
    std::string Value;
    TFieldType Type;
    Integer Size;
    std::string Expected;  // the field's AsString, or "" to skip
  };
  // The modifiers choose between the types of a family. For bin.hex, rs:long gives a blob,
  // rs:fixedlength gives bytes and neither gives variable bytes; for a string, rs:dbtype str or
  // string makes it narrow and rs:long makes it a memo. A decimal of precision 18 and scale 4 fits
  // a currency, while a numeric becomes a BCD even at precision 10 and scale 2.
  const Case cases[] = {
      {"dt:type='i8'", "-9223372036854775808", ftLargeint, 0, "-9223372036854775808"},
      {"dt:type='bin.hex' dt:maxLength='4' rs:long='true'", "DEADBEEF", ftBlob, 0, ""},
      {"dt:type='bin.hex' dt:maxLength='3' rs:fixedlength='true'", "0A0B0C", ftBytes, 3, ""},
      {"dt:type='bin.hex' dt:maxLength='3'", "0A", ftVarBytes, 3, ""},
      {"dt:type='boolean'", "True", ftBoolean, 0, "True"},
      {"dt:type='string' rs:dbtype='variant'", "v", ftVariant, 0, "v"},
      {"dt:type='string' dt:maxLength='20'", "wide", ftWideString, 20, "wide"},
      {"dt:type='string' dt:maxLength='2147483647' rs:long='true'", "long wide", ftWideMemo, 0, "long wide"},
      {"dt:type='string' rs:dbtype='str' dt:maxLength='20'", "ansi", ftString, 20, "ansi"},
      {"dt:type='string' rs:dbtype='string' dt:maxLength='5'", "s", ftString, 5, "s"},
      {"dt:type='string' rs:dbtype='str' dt:maxLength='2147483647' rs:long='true'", "memo", ftMemo, 0, "memo"},
      {"dt:type='i8' rs:dbtype='currency'", "12.5", ftCurrency, 0, "12.5"},
      {"dt:type='number' rs:dbtype='currency' rs:precision='19'", "-12345.6789", ftCurrency, 0, "-12345.6789"},
      {"dt:type='datetime' rs:dbtype='variantdate'", "2024-03-05T10:20:30", ftDateTime, 0, ""},
      {"dt:type='date'", "2024-03-05", ftDate, 0, ""},
      {"dt:type='time'", "10:20:30", ftTime, 0, ""},
      {"dt:type='datetime' rs:dbtype='timestamp'", "2024-03-05T10:20:30", ftDateTime, 0, ""},
      {"dt:type='number' rs:dbtype='decimal' rs:precision='18' rs:scale='4'", "1.2345", ftCurrency, 0, "1.2345"},
      {"dt:type='float'", "0.30000000000000004", ftFloat, 0, ""},
      {"dt:type='extended'", "0.5", ftExtended, 0, "0.5"},
      {"dt:type='uuid' dt:maxLength='38'", "{01234567-89AB-CDEF-0123-456789ABCDEF}", ftGuid, 38,
       "{01234567-89AB-CDEF-0123-456789ABCDEF}"},
      {"dt:type='number' rs:dbtype='numeric' rs:precision='10' rs:scale='2'", "12345678.91", ftFMTBcd, 2, "12345678.91"},
      {"dt:type='r4'", "0.5", ftSingle, 0, "0.5"},
      {"dt:type='i2'", "-32768", ftSmallint, 0, "-32768"},
      {"dt:type='ui2'", "65535", ftWord, 0, "65535"},
      {"dt:type='i1'", "-128", ftShortint, 0, "-128"},
      {"dt:type='ui1'", "255", ftByte, 0, "255"},
      {"dt:type='int' dt:maxLength='4'", "-2147483648", ftInteger, 0, "-2147483648"},
      {"dt:type='ui4'", "4294967295", ftLongWord, 0, "4294967295"},
      {"dt:type='ui8'", "9223372036854775807", ftLargeint, 0, "9223372036854775807"},
      // Without dt:maxLength an int is an int, a string a variant and bytes a blob.
      {"dt:type='int'", "7", ftInteger, 0, "7"},
      {"dt:type='string'", "any", ftVariant, 0, "any"},
      {"dt:type='bin.hex'", "00FF", ftBlob, 0, ""},
      // A decimal with more places than a currency keeps becomes a BCD.
      {"dt:type='number' rs:dbtype='decimal' rs:precision='18' rs:scale='6'", "1.234567", ftFMTBcd, 6, "1.234567"},
      {"dt:type='number' rs:dbtype='decimal' rs:precision='30' rs:scale='2'", "123456789012345678901234.56", ftFMTBcd, 2,
       "123456789012345678901234.56"},
  };
  TFormatSettings saved = FormatSettings;
  // The settings are global, so the guard puts them back when the test ends, by an exception too.
  auto restore = Finally([&] { FormatSettings = saved; });
  // The expected texts are written with a point, and AsString formats with the current separator.
  FormatSettings.DecimalSeparator = u'.';
  for (const Case& c : cases) {
    SCOPED_TRACE(c.DataType);
    TVirtualTable table;
    LoadText(table, OneColumn(c.DataType, c.Value));
    table.Open();
    TField* field = table.FieldByName(u"F");
    EXPECT_EQ(field->GetDataType(), c.Type) << FieldTypeNames(field->GetDataType()).ToUtf8();
    // For a BCD the size is the number of decimal places, so rs:scale 2 gives 2. For sized texts
    // and bytes it is dt:maxLength, and for memos and blobs it is 0 even where the schema states a
    // length.
    EXPECT_EQ(table.GetFieldDefs()->Find(u"F")->GetSize(), c.Size);
    if (!c.Expected.empty()) {
      EXPECT_EQ(field->GetAsString().ToUtf8(), c.Expected);
    }
  }
}

// The first row holds well-formed values of each type, the second the odd forms the reader puts up
// with, and attributes left out.
TEST(VirtualTableXml, ValuesOfBytesDatesAndNumbers) {
  TFormatSettings saved = FormatSettings;
  auto restore = Finally([&] { FormatSettings = saved; });
  FormatSettings.DecimalSeparator = u',';  // the document's decimal points read all the same
  TVirtualTable table;
  // The &#10; in the first value is a line feed that splits the digits into two runs, 0A0B and 0C,
  // which are joined into three bytes.
  LoadText(table, Rowset({{"name='B'", "dt:type='bin.hex' dt:maxLength='8'"},
                          {"name='DT'", "dt:type='datetime' rs:dbtype='variantdate'"},
                          {"name='T'", "dt:type='time'"},
                          {"name='F'", "dt:type='float'"},
                          {"name='C'", "dt:type='number' rs:dbtype='currency'"},
                          {"name='N'", "dt:type='number' rs:dbtype='numeric' rs:precision='10' rs:scale='2'"}},
                         {"B='0A0B&#10;0C' DT='2024-03-05T10:20:30.5' T='23:59:59.999' F='-1.5E-7' C='-0.0001' N='-5.25'",
                          "B='0a0bzz0c&#9;0D' DT='-2024-03-05T10:20:30+02:00'"}));
  table.Open();
  EXPECT_EQ(table.FieldByName(u"B")->GetAsBytes(), (TBytes{0x0A, 0x0B, 0x0C}));
  // The fraction .5 is half a second, 500 milliseconds, and not 5.
  EXPECT_EQ(table.FieldByName(u"DT")->GetAsDateTime(), EncodeDate(2024, 3, 5) + EncodeTime(10, 20, 30, 500));
  EXPECT_EQ(table.FieldByName(u"T")->GetAsDateTime(), EncodeTime(23, 59, 59, 999));
  EXPECT_EQ(table.FieldByName(u"F")->GetAsFloat(), -1.5E-7);
  // A currency counts in ten-thousandths, so -0.0001 is the raw value -1, the smallest step below
  // zero.
  EXPECT_EQ(table.FieldByName(u"C")->GetAsCurrency(), Currency::FromRaw(-1));
  // The number is turned into text with the settings saved at the start, because the global ones
  // now have a comma.
  EXPECT_EQ(BcdToStr(table.FieldByName(u"N")->GetAsBCD(), saved), u"-5.25");
  table.Next();
  // In 0a0bzz0c the run ends at the first z, so the 0c behind it is lost; after the tab a new run
  // begins and gives 0D. Lower-case digits read like capitals.
  EXPECT_EQ(table.FieldByName(u"B")->GetAsBytes(), (TBytes{0x0A, 0x0B, 0x0D}));  // each run to its first non-digit
  // The leading minus and the +02:00 are passed over: the date is not negated and the time is not
  // shifted by two hours.
  EXPECT_EQ(table.FieldByName(u"DT")->GetAsDateTime(), EncodeDate(2024, 3, 5) + EncodeTime(10, 20, 30, 0));
  // An attribute missing from a row leaves its field null.
  EXPECT_TRUE(table.FieldByName(u"T")->GetIsNull());
}

// A time stamp field keeps the fraction of its second.
TEST(VirtualTableXml, TimeStampFieldKeepsItsFraction) {
  TVirtualTable table;
  // The field is declared by hand and the load keeps this structure, because the schema's own pair
  // for this column would make an ftDateTime.
  table.AddField(u"TS", ftTimeStamp);
  LoadText(table, Rowset({{"name='TS'", "dt:type='datetime' rs:dbtype='timestamp'"}}, {"TS='1999-12-31T23:59:58.125Z'"}),
           false);
  table.Open();
  // The last part counts milliseconds, so .125 is 125. The Z at the end does not change the time.
  EXPECT_EQ(table.FieldByName(u"TS")->GetAsSQLTimeStamp(), (TSQLTimeStamp{1999, 12, 31, 23, 59, 58, 125}));
}

TEST(VirtualTableXml, NamesOfColumnsAndRows) {
  TVirtualTable table;
  // In the schema, name is the attribute the rows use and rs:name, where given, is the name the
  // field gets: the rows say c0, the table says Order Id. Rows match without regard to case, so
  // amount and AMOUNT both fill Amount.
  LoadText(table, Rowset({{"name='c0' rs:name='Order Id'", "dt:type='int'"}, {"name='Amount'", "dt:type='int'"}},
                         {"c0='1' amount='10'", "c0='2' AMOUNT='20'"}));
  table.Open();
  EXPECT_EQ(table.GetFields()->GetFields(0)->GetFieldName(), u"Order Id");
  EXPECT_EQ(TableTexts(table), (std::vector<std::vector<std::string>>{{"1", "10"}, {"2", "20"}}));
}

// Without loadFields the rows fill the table's own structure, by name.
TEST(VirtualTableXml, RowsIntoTheTablesStructure) {
  // The table differs from the schema in field order, in the type of ID, in the size of NOTE and
  // by one field more, so only a match by name gives the expected row.
  TVirtualTable table;
  table.AddField(u"ID", ftLargeint);
  table.AddField(u"NOTE", ftString, 30);
  table.AddField(u"MORE", ftInteger);
  // The schema's length of 5 has no say here: the text has 20 characters and fits the table's own
  // 30. The document has no MORE, so that field stays null.
  LoadText(table, Rowset({{"name='NOTE'", "dt:type='string' dt:maxLength='5'"}, {"name='ID'", "dt:type='int'"}},
                         {"ID='1' NOTE='a longer text than 5'"}),
           false);
  table.Open();
  ASSERT_EQ(table.GetFieldCount(), 3);
  EXPECT_EQ(TableTexts(table), (std::vector<std::vector<std::string>>{{"1", "a longer text than 5", "<null>"}}));
}

TEST(VirtualTableXml, NoProgressEvents) {
  TVirtualTable table;
  Integer calls = 0;
  TLambdaEvent<void(TObject*, Integer)> progress([&](TObject*, Integer) { ++calls; });
  table.SetOnProgress(progress.Delegate());
  // The row is loaded with the handler attached, so a single report from the reader would make the
  // count differ from 0.
  LoadText(table, OneColumn("dt:type='int'", "1"));
  EXPECT_EQ(calls, 0);
}

// A document with no rows still opens the table unless its records persist.
TEST(VirtualTableXml, DocumentWithoutRows) {
  for (bool persistent : {true, false}) {
    TVirtualTable table;
    if (!persistent) table.SetOptions({voStored});
    // With no rows to read, the field definition can only come from the schema.
    LoadText(table, Rowset({{"name='F'", "dt:type='int'"}}, {}));
    EXPECT_EQ(table.GetActive(), !persistent);
    EXPECT_EQ(table.GetFieldDefs()->GetCount(), 1);
  }
}

// ---- What the memory dataset writes ----

// One column of every type the memory dataset writes, a row of values at the ends of their
// ranges, and a row of nulls.
struct MemoryDataSetRowset : ::testing::Test {
  // The columns are given by name, type, length, scale and whether they are required. FIRST NAME
  // holds a blank and cannot be an XML attribute name as it stands. c1 has the form of the short
  // attribute name used in NamesOfColumnsAndRows, so mixing up such a name with the real field
  // would show as a wrong value.
  TColumnDataSet Source{{{u"ID", dtInt32, 0, 0, true},
                         {u"I8", dtInt8},
                         {u"I16", dtInt16},
                         {u"I64", dtInt64},
                         {u"U8", dtUInt8},
                         {u"U16", dtUInt16},
                         {u"U32", dtUInt32},
                         {u"U64", dtUInt64},
                         {u"SNG", dtSingle, 7},
                         {u"FLT", dtFloat},
                         {u"FLT2", dtFloat, 15, 2},
                         {u"EXT", dtExtended},
                         {u"CUR", dtCurrency},
                         {u"BCD", dtBCD, 18, 4},
                         {u"FMT", dtFMTBCD, 24, 6},
                         {u"D", dtDate},
                         {u"T", dtTime},
                         {u"DT", dtDateTime},
                         {u"TS", dtSQLTimeStamp},
                         {u"B", dtBoolean},
                         {u"BY", dtBytes, 3},
                         {u"VB", dtVarBytes, 8},
                         {u"XVB", dtExtVarBytes, 8},
                         {u"BL", dtBlob},
                         {u"MEMO", dtMemo},
                         {u"WMEMO", dtWideMemo},
                         {u"S", dtString, 30},
                         {u"XS", dtExtString, 30},
                         {u"WS", dtWideString, 30},
                         {u"XWS", dtExtWideString, 30},
                         {u"GUID", dtGuid, 38},
                         {u"VAR", dtVariant},
                         {u"FIRST NAME", dtString, 20},
                         {u"c1", dtInt32}}};
  // The cast wraps at 256, so the 5000 bytes run through all byte values again and again, zero
  // included.
  TBytes Blob = [] {
    TBytes b(5000);
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = Byte(i);
    return b;
  }();
  // Taken when the fixture is built, before SetUp changes the settings, so TearDown can restore
  // them after a failed test too.
  TFormatSettings Saved = FormatSettings;

  void SetUp() override {
    // With a comma as separator a writer or reader that used the global settings for the
    // document's numbers would be found out. It has to be set before the BCD text below, which is
    // parsed with a comma.
    FormatSettings.DecimalSeparator = u',';
    Source.Open();
    Source.Append();
    auto f = [this](const char16_t* name) { return Source.FieldByName(name); };
    f(u"ID")->SetAsInteger(INT32_MIN);
    f(u"I8")->SetAsInteger(-128);
    f(u"I16")->SetAsInteger(-32768);
    f(u"I64")->SetAsLargeInt(INT64_MIN);
    f(u"U8")->SetAsInteger(255);
    f(u"U16")->SetAsInteger(65535);
    f(u"U32")->SetAsLargeInt(4294967295LL);
    // The accessor is signed, so the column gets the largest signed value and not the largest
    // unsigned one; the reader gives it an ftLargeint, which holds exactly that.
    f(u"U64")->SetAsLargeInt(INT64_MAX);
    f(u"SNG")->SetAsSingle(Single(0.1));
    // The sum is 0.30000000000000004 in binary floating point and not 0.3, so it needs 17
    // significant digits to read back equal.
    f(u"FLT")->SetAsFloat(0.1 + 0.2);
    f(u"FLT2")->SetAsFloat(-2.25);
    f(u"EXT")->SetAsExtended(0.1);
    // In ten-thousandths: this is -12345678901.2345, and the -37501 below is -3.7501.
    f(u"CUR")->SetAsCurrency(Currency::FromRaw(-123456789012345));
    f(u"BCD")->SetAsCurrency(Currency::FromRaw(-37501));
    f(u"FMT")->SetAsBCD(StrToBcd(u"-123456789012345678,123456"));
    f(u"D")->SetAsDateTime(EncodeDate(1, 1, 1));
    f(u"T")->SetAsDateTime(EncodeTime(23, 59, 59, 999));
    // Five milliseconds are .005 in a fraction of a second; lost leading zeros would turn them
    // into 50 or 500.
    f(u"DT")->SetAsDateTime(EncodeDate(2021, 3, 5) + EncodeTime(7, 8, 9, 5));
    f(u"TS")->SetAsDateTime(EncodeDate(9999, 12, 31) + EncodeTime(23, 59, 58, 0));
    f(u"B")->SetAsBoolean(false);
    // The zero bytes at both ends must survive, so the value cannot be treated as text ending at a
    // zero or trimmed.
    f(u"BY")->SetAsBytes(TBytes{0x00, 0xFF, 0x00});
    f(u"VB")->SetAsBytes(TBytes{0x01});
    f(u"XVB")->SetAsBytes(TBytes{0x02, 0x03});
    f(u"BL")->SetAsBytes(Blob);
    // XML turns a bare tab or line break in an attribute value into a blank, and quotes,
    // ampersands and angle brackets are markup, so this text reads back equal only if it is
    // written with references. The blanks at the end must not be trimmed.
    f(u"MEMO")->SetAsString(u"line 1\r\nline 2\t<&'\">  ");
    // The last character lies outside the 16-bit range and takes two UTF-16 units, which have to
    // come back as a pair.
    f(u"WMEMO")->SetAsWideString(u"\u00e9t\u00e9 \U0001F600\n");
    f(u"S")->SetAsString(u"O'Neil & <b> \t ");
    f(u"XS")->SetAsString(u"ext  ");
    f(u"WS")->SetAsWideString(u"\"q\" \u65e5\r\n");
    f(u"XWS")->SetAsWideString(u"\u00fcber");
    f(u"GUID")->SetAsString(u"{01234567-89AB-CDEF-0123-456789ABCDEF}");
    f(u"VAR")->SetAsVariant(u"variant text");
    f(u"FIRST NAME")->SetAsString(u"Ann");
    f(u"c1")->SetAsInteger(11);
    Source.Post();
    // Only ID is given, which makes the other columns of this row null.
    Source.Add({2});
  }
  void TearDown() override { FormatSettings = Saved; }

  std::string Export() {
    TBytesStream stream;
    Source.SaveToXML(&stream);
    // The stream's buffer may be longer than what was written, so the text is cut at the stream's
    // size.
    return std::string(stream.GetBytes().begin(), stream.GetBytes().begin() + std::ptrdiff_t(stream.GetSize()));
  }
};

// Every value reads back equal, each column as the type the reader gives its pair.
TEST_F(MemoryDataSetRowset, ReadsBackWhole) {
  TVirtualTable table;
  LoadText(table, Export());
  table.Open();
  // The counts are fatal checks, since the loops below walk both sides by the source's field count
  // and by two rows.
  ASSERT_EQ(table.GetFieldCount(), Source.GetFieldCount());
  ASSERT_EQ(table.GetRecordCount(), 2);
  // Several types are not the ones the source had, as different source types share one pair in the
  // schema: an extended comes back as a float, a BCD of scale 4 as a currency, a time stamp as a
  // date-time, and the ext variants as their plain counterparts.
  const std::pair<const char16_t*, TFieldType> types[] = {
      {u"I8", ftShortint},   {u"U64", ftLargeint}, {u"SNG", ftSingle},   {u"EXT", ftFloat},    {u"BCD", ftCurrency},
      {u"FMT", ftFMTBcd},    {u"TS", ftDateTime},  {u"BY", ftBytes},     {u"VB", ftVarBytes},  {u"XVB", ftVarBytes},
      {u"BL", ftBlob},       {u"MEMO", ftMemo},    {u"WMEMO", ftWideMemo}, {u"XS", ftString},  {u"XWS", ftWideString},
      {u"GUID", ftGuid},     {u"VAR", ftVariant},  {u"c1", ftInteger}};
  for (const auto& [name, type] : types) EXPECT_EQ(table.FieldByName(name)->GetDataType(), type) << String(name).ToUtf8();
  // The source stood on its last record after SetUp. The table has just been opened and is on its
  // first, and from here both move on together.
  Source.First();
  for (Integer row = 0; row < 2; ++row) {
    for (Integer i = 0; i < Source.GetFieldCount(); ++i) {
      TField* from = Source.GetFields()->GetFields(i);
      TField* to = table.FieldByName(from->GetFieldName());
      SCOPED_TRACE(from->GetFieldName().ToUtf8() + " row " + std::to_string(row));
      ASSERT_EQ(to->GetIsNull(), from->GetIsNull());
      // Both are null at this point, so there is no value to compare.
      if (from->GetIsNull()) continue;
      // The accessor is chosen by the source's type and used on both sides, since the target's
      // type may differ. Floats are compared exactly: the written digits must give back the same
      // binary value.
      switch (from->GetDataType()) {
        case ftBlob:
        case ftBytes:
        case ftVarBytes: EXPECT_EQ(to->GetAsBytes(), from->GetAsBytes()); break;
        case ftDate:
        case ftTime:
        case ftDateTime:
        case ftTimeStamp: EXPECT_EQ(to->GetAsDateTime(), from->GetAsDateTime()); break;
        case ftSingle: EXPECT_EQ(to->GetAsSingle(), from->GetAsSingle()); break;
        case ftFloat:
        case ftExtended: EXPECT_EQ(to->GetAsFloat(), from->GetAsFloat()); break;
        // Compared as text, so that the digits decide and not the way each side packs its number.
        case ftFMTBcd: EXPECT_EQ(BcdToStr(to->GetAsBCD()), BcdToStr(from->GetAsBCD())); break;
        case ftWideString:
        case ftWideMemo: EXPECT_EQ(to->GetAsWideString(), from->GetAsWideString()); break;
        // Currencies, BCDs, integers, booleans and narrow texts end here; both sides are formatted
        // under the same settings, so the comma does no harm.
        default: EXPECT_EQ(to->GetAsString(), from->GetAsString()); break;
      }
    }
    Source.Next();
    table.Next();
  }
}

// Every cut of the document fails with a clear error and leaves the table as it was.
TEST_F(MemoryDataSetRowset, CutDocumentsChangeNothing) {
  // One table goes through all the cuts, so traces left by one failed load would show up in a
  // later round.
  const std::string text = Export();
  TVirtualTable table;
  table.AddField(u"ID", ftInteger);
  table.Open();
  table.AppendRecord({1});
  table.AppendRecord({2});
  const std::string end = "</xml>";
  // Line ends after the closing tag are not needed to read the document, so a cut there would
  // load; the cuts stop short of the tag's last character.
  const std::size_t whole = text.rfind(end) + end.size();
  // The start, where the format is told apart, and the last 200 characters are cut at each
  // position, the long middle in steps of 97. For a document of 10000 characters that is 0 to 40
  // one by one, then 137, 234 and so on, and single steps again from 9801. Size 0 is the empty
  // input, which must fail too.
  for (std::size_t size = 0; size < whole; size += size < 40 || size + 200 > whole ? 1 : 97) {
    SCOPED_TRACE(size);
    try {
      LoadText(table, text.substr(0, size));
      ADD_FAILURE() << "loaded";
    } catch (const Exception& e) {
      // The kind of error depends on where the cut falls: in the start that tells the formats
      // apart, inside the markup or inside a value.
      EXPECT_TRUE(e.Is<EReadError>() || e.Is<XmlException>() || e.GetMessage() == SInvalidXMLDocument ||
                  e.Is<EConvertError>())
          << e.ClassName() << ": " << e.GetMessage();
    }
    // These checks are fatal, so the test stops at the first cut that damages the table instead of
    // reporting it again for the rest.
    ASSERT_TRUE(table.GetActive());
    ASSERT_EQ(table.GetFieldCount(), 1);
    ASSERT_EQ(TableTexts(table), (std::vector<std::vector<std::string>>{{"1"}, {"2"}}));
  }
  // The complete document loads into the very table that took all the failed attempts, so none of
  // them left it in a state that hinders a load.
  LoadText(table, text.substr(0, whole));
  EXPECT_EQ(table.GetRecordCount(), 2);
}

// ---- Errors ----

TEST(VirtualTableXml, ErrorsLeaveTheTableAsItWas) {
  // An empty Message means that the wording is not checked, only that the load fails.
  struct Case {
    const char* What;
    std::string Text;
    String Message;
  };
  // The errors come from different stages: the schema, the pair of types, the row's attributes,
  // and the values. In the unknown pair int and str are each known, but not together. The
  // impossible date has the right form and fails only on encoding, as 2023 is no leap year, which
  // is why its message differs from that of the misshapen dates.
  const Case cases[] = {
      {"attribute type without datatype", "<xml><s:Schema><s:AttributeType name='F'></s:AttributeType></s:Schema>",
       SInvalidXMLDocument},
      {"datatype without a type", Rowset({{"name='F'", "dt:maxLength='4'"}}, {}), SInvalidXMLDocument},
      {"unknown pair", Rowset({{"name='F'", "dt:type='int' rs:dbtype='str'"}}, {}), SDataTypeNotSupported},
      {"row attribute without a field", Rowset({{"name='F'", "dt:type='int'"}}, {"F='1' G='2'"}), SInvalidXMLDocument},
      {"date with a one-digit month", OneColumn("dt:type='date'", "2024-3-05"), SInvalidXMLDocument},
      {"time of seven characters", OneColumn("dt:type='time'", "10:20:3"), SInvalidXMLDocument},
      {"impossible date", OneColumn("dt:type='date'", "2023-02-29"), u"Invalid argument to date encode"},
      {"number that is none", OneColumn("dt:type='int'", "1x"), u""},
      {"malformed comment", "<xml><!-- open", u""},
      {"document cut after a row", Rowset({{"name='F'", "dt:type='int'"}}, {"F='1'"}).substr(0, 400), SInvalidXMLDocument},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    TVirtualTable table;
    table.AddField(u"ID", ftInteger);
    table.AddField(u"V", ftVariant);  // a value object of the kept records
    table.Open();
    table.AppendRecord({7, u"v"});
    // The load runs with loadFields on, so the document's structure would replace ID and V; a
    // failure has to bring back the fields as well as the record.
    const String message = MessageOf([&] { LoadText(table, c.Text); });
    if (!c.Message.empty()) {
      EXPECT_EQ(message, c.Message);
    }
    // For the cases without a message this is the check that an error was raised at all.
    EXPECT_NE(message, u"no exception");
    EXPECT_TRUE(table.GetActive());
    EXPECT_EQ(TableTexts(table), (std::vector<std::vector<std::string>>{{"7", "v"}}));
    table.Close();  // the kept records are whole: closing and reopening shows them
    table.Open();
    EXPECT_EQ(TableTexts(table), (std::vector<std::vector<std::string>>{{"7", "v"}}));
  }
}

}  // namespace
