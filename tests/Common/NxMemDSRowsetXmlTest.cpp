/*
 * Exports in-memory datasets to rowset XML and checks the text whole against a stored file, node
 * by node through XmlTextReader, and by searching for fragments. The fixture opens a dataset with
 * one filled row and one row that has only its ID; Export then turns it into a string. Global
 * FormatSettings hold a comma as decimal separator while a fixture test runs, so a number written
 * with the local separator would show up as a difference. The remaining tests build small datasets
 * of their own.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "MemDSExtFixture.h"
#include "NxXml.h"
#include "PlBcd.h"
#include "PlDateUtils.h"
#include "PlFinally.h"
#include "PlFormatSettings.h"
#include "PlStreams.h"
#include "PlVarArrays.h"
#include "PlVarCustom.h"

namespace {

// Binary mode keeps the line ends as stored, so the comparison is byte for byte. A file that
// cannot be opened gives an empty string, which makes the comparison fail rather than throw.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Takes only the first GetSize() bytes, because the stream's buffer may be longer than what was
// written to it.
std::string Export(TMemDataSet& dataSet) {
  TBytesStream stream;
  dataSet.SaveToXML(&stream);
  const TBytes& bytes = stream.GetBytes();
  return std::string(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(stream.GetSize()));
}

// One column of every type the format shows, one row with values and one of nulls.
struct RowsetXmlAllTypes : ::testing::Test {
  // The order matters: the reader test expects 26 columns with ID first and FIRST NAME last. The
  // space in that last name cannot stand in an XML attribute name, so its values are looked for
  // under the alias c1.
  TColumnDataSet DataSet{{{u"ID", dtInt32, 0, 0, true},
                        {u"I8", dtInt8},
                        {u"I16", dtInt16},
                        {u"I64", dtInt64},
                        {u"U8", dtUInt8},
                        {u"U16", dtUInt16},
                        {u"U32", dtUInt32},
                        {u"SNG", dtSingle},
                        {u"FLT", dtFloat, 15, 2},
                        {u"CUR", dtCurrency, 18, 2},
                        {u"BCD", dtBCD, 18, 4},
                        {u"FMT", dtFMTBCD, 18, 4},
                        {u"D", dtDate},
                        {u"T", dtTime},
                        {u"DT", dtDateTime},
                        {u"TS", dtSQLTimeStamp},
                        {u"B", dtBoolean},
                        {u"BY", dtBytes, 2, 0, false, false, false, false, true},
                        {u"VB", dtVarBytes, 8},
                        {u"BL", dtBlob},
                        {u"MEMO", dtMemo},
                        {u"WMEMO", dtWideMemo},
                        {u"S", dtString, 20},
                        {u"WS", dtWideString, 10},
                        {u"GUID", dtGuid, 38},
                        {u"FIRST NAME", dtString, 20}}};
  // Initialised when the fixture is constructed, before SetUp changes the separator, so it holds
  // the settings to go back to.
  TFormatSettings SavedSettings = FormatSettings;

  void SetUp() override {
    // Input text such as "123,4567" below is written with this comma, while the export must still
    // show 123.4567.
    FormatSettings.DecimalSeparator = u',';
    DataSet.Desc("ID")->SetIsKey(true);
    DataSet.Open();
    DataSet.Append();
    DataSet.FieldByName("ID")->SetAsInteger(1);
    DataSet.FieldByName("I8")->SetAsInteger(-128);
    DataSet.FieldByName("I16")->SetAsInteger(-1600);
    DataSet.FieldByName("I64")->SetAsLargeInt(-6400000000LL);
    DataSet.FieldByName("U8")->SetAsInteger(255);
    DataSet.FieldByName("U16")->SetAsInteger(60000);
    DataSet.FieldByName("U32")->SetAsLargeInt(4000000000LL);
    DataSet.FieldByName("SNG")->SetAsFloat(1.5);
    DataSet.FieldByName("FLT")->SetAsFloat(2.25);
    DataSet.FieldByName("CUR")->SetAsCurrency(Currency(12.5));
    DataSet.FieldByName("BCD")->SetAsCurrency(Currency(-3.75));
    DataSet.FieldByName("FMT")->SetAsBCD(StrToBcd(u"123,4567"));
    DataSet.FieldByName("D")->SetAsDateTime(EncodeDate(2021, 3, 5));
    DataSet.FieldByName("T")->SetAsDateTime(EncodeTime(7, 8, 9, 500));
    DataSet.FieldByName("DT")->SetAsDateTime(EncodeDate(2021, 3, 5) + EncodeTime(7, 8, 9, 500));
    // Zero milliseconds on purpose: this value is expected without a fraction, 23:59:58, while the
    // 500 milliseconds of DT appear as .500.
    DataSet.FieldByName("TS")->SetAsDateTime(EncodeDate(1999, 12, 31) + EncodeTime(23, 59, 58, 0));
    DataSet.FieldByName("B")->SetAsBoolean(true);
    // The first byte is below 0x10, so the expected text 0AFF also shows that the leading zero is
    // kept.
    DataSet.FieldByName("BY")->SetAsBytes(TBytes{0x0A, 0xFF});
    DataSet.FieldByName("VB")->SetAsBytes(TBytes{0x01, 0x02, 0x03});
    DataSet.FieldByName("BL")->SetAsBytes(TBytes{0xDE, 0xAD, 0xBE, 0xEF});
    DataSet.FieldByName("MEMO")->SetAsString(u"line 1\r\nline 2");
    DataSet.FieldByName("WMEMO")->SetAsWideString(u"\u00e9t\u00e9 <wide>");
    DataSet.FieldByName("S")->SetAsString(u"O'Neil & <b>");
    // Quotes need escaping inside an attribute, and U+0001 is a character that XML 1.0 cannot
    // carry even as a reference.
    DataSet.FieldByName("WS")->SetAsWideString(u"\"q\"\u0001");
    DataSet.FieldByName("GUID")->SetAsString(u"{01234567-89AB-CDEF-0123-456789ABCDEF}");
    DataSet.FieldByName("FIRST NAME")->SetAsString(u"Ann");
    DataSet.Post();
    // Gives a value for ID alone; the other 25 columns stay null.
    DataSet.Add({2});
    DataSet.First();
  }
  // FormatSettings is global to the process, so without this the comma would leak into tests that
  // run later.
  void TearDown() override { FormatSettings = SavedSettings; }
};

// Compares the complete text, so a change in attribute order, quoting or white space fails here
// even when the XML means the same.
TEST_F(RowsetXmlAllTypes, MatchesTheGoldenDocument) {
  EXPECT_EQ(Export(DataSet), ReadFile(FENWA_TEST_DATA_DIR "/rowset_all_types.xml"));
}

// The reader sees the schema's columns in order, the alias of the unusable name, and every
// value of the first row back in its original text.
TEST_F(RowsetXmlAllTypes, ReadsBackNodeByNode) {
  const std::string text = Export(DataSet);
  XmlTextReader reader(TBytes(text.begin(), text.end()), false);
  std::vector<String> columns;
  std::vector<std::vector<std::pair<String, String>>> rows;
  String lastColumn;
  while (reader.Read()) {
    if (reader.GetNodeType() != ntStartElement && reader.GetNodeType() != ntClosedElement) continue;
    const String name = reader.GetFullName();
    if (name == u"s:AttributeType") {
      // The s:datatype element is checked by the column it belongs to, so the name is remembered
      // until that element is reached.
      lastColumn = reader.Items(u"name");
      columns.push_back(lastColumn);
      if (lastColumn == u"c1") {
        EXPECT_EQ(reader.Items(u"rs:name").ToUtf8(), "FIRST NAME");
      }
      if (lastColumn == u"ID") {
        EXPECT_EQ(reader.Items(u"rs:number").ToUtf8(), "1");
        // An index of -1 means that the attribute is absent.
        EXPECT_EQ(reader.GetAttributeIndex(u"rs:nullable"), -1);
        EXPECT_EQ(reader.Items(u"rs:keycolumn").ToUtf8(), "true");
      }
    } else if (name == u"s:datatype") {
      if (lastColumn == u"ID") {
        EXPECT_EQ(reader.Items(u"rs:maybenull").ToUtf8(), "false");
      } else if (lastColumn == u"BY") {
        EXPECT_EQ(reader.Items(u"rs:fixedlength").ToUtf8(), "true");
      } else if (lastColumn == u"BL") {
        EXPECT_EQ(reader.Items(u"rs:long").ToUtf8(), "true");
      }
    } else if (name == u"z:row") {
      std::vector<std::pair<String, String>> row;
      for (Integer i = 0; i < reader.GetAttributeCount(); ++i) {
        const String prefix = reader.GetAttributePrefix(i);
        // Prefix and local name come apart from the reader and are joined again, so that rows are
        // keyed by the name as written.
        const String attr = prefix.IsEmpty() ? reader.GetAttributeName(i) : prefix + u":" + reader.GetAttributeName(i);
        row.emplace_back(attr, reader.GetAttributeValue(i));
      }
      rows.push_back(row);
    }
  }
  // Asserted rather than expected, since front() and back() need a filled list; the row count
  // below likewise guards rows[0] and rows[1].
  ASSERT_EQ(columns.size(), 26u);
  EXPECT_EQ(columns.front().ToUtf8(), "ID");
  EXPECT_EQ(columns.back().ToUtf8(), "c1");
  ASSERT_EQ(rows.size(), 2u);
  // Looks an attribute up in the first row only. The marker returned at the end tells an absent
  // attribute from an empty one.
  auto value = [&](const char* attr) -> std::string {
    for (const auto& [n, v] : rows[0])
      if (n == String(attr)) return v.ToUtf8();
    return "<missing>";
  };
  EXPECT_EQ(value("I8"), "-128");
  EXPECT_EQ(value("U8"), "255");
  EXPECT_EQ(value("SNG"), "1.5");
  EXPECT_EQ(value("FLT"), "2.25");
  EXPECT_EQ(value("CUR"), "12.5");
  EXPECT_EQ(value("FMT"), "123.4567");
  EXPECT_EQ(value("D"), "2021-03-05");
  EXPECT_EQ(value("T"), "07:08:09.500");
  EXPECT_EQ(value("DT"), "2021-03-05T07:08:09.500");
  EXPECT_EQ(value("TS"), "1999-12-31T23:59:58");
  EXPECT_EQ(value("B"), "True");
  EXPECT_EQ(value("BY"), "0AFF");
  EXPECT_EQ(value("BL"), "DEADBEEF");
  EXPECT_EQ(value("S"), "O'Neil & <b>");
  EXPECT_EQ(value("MEMO"), "line 1\r\nline 2");
  EXPECT_EQ(value("c1"), "Ann");
  // The second row holds only its ID: nulls leave their attributes out.
  ASSERT_EQ(rows[1].size(), 1u);
  EXPECT_EQ(rows[1][0].first.ToUtf8(), "ID");
}

// The export writes both rows, so it has to move through the data and then come back to the record
// with ID 2.
TEST_F(RowsetXmlAllTypes, KeepsTheOpenDatasetOnItsRecord) {
  DataSet.Last();
  Export(DataSet);
  EXPECT_TRUE(DataSet.GetActive());
  EXPECT_EQ(DataSet.Int("ID"), 2);
}

TEST(RowsetXml, OpensAClosedDatasetAndClosesItAgain) {
  TColumnDataSet dataSet{{{u"ID", dtInt32}}};
  const std::string text = Export(dataSet);
  EXPECT_FALSE(dataSet.GetActive());
  EXPECT_NE(text.find("<s:AttributeType name='ID' rs:number='1'"), std::string::npos) << text;
}

// A literal tab or line feed in an attribute would be read back as a space, hence the references
// &#9; and &#10;. U+0001 becomes U+FFFD, whose UTF-8 bytes are EF BF BD.
TEST(RowsetXml, ControlCharactersBecomeReferencesOrReplacements) {
  TColumnDataSet dataSet{{{u"S", dtString, 20}}};
  dataSet.Open();
  dataSet.Add({String(u"a\tb\nc\x01")});
  const std::string text = Export(dataSet);
  EXPECT_NE(text.find("S='a&#9;b&#10;c\xEF\xBF\xBD'"), std::string::npos) << text;
}

TEST(RowsetXml, UnsupportedTypeFailsAndRestoresTheDataset) {
  TColumnDataSet dataSet{{{u"ID", dtInt32}, {u"TZ", dtSQLTimeStampOffset}}};
  TBytesStream stream;
  try {
    dataSet.SaveToXML(&stream);
    FAIL() << "no error";
  } catch (const EDatabaseError& e) {
    EXPECT_NE(std::string(e.what()).find("Data type is not supported"), std::string::npos);
  }
  // The dataset was closed before the call and has to be closed after the error too.
  EXPECT_FALSE(dataSet.GetActive());
}

// Only the first separator is replaced: "1,5,6" becomes "1.5,6". Text without one, or with equal
// old and new characters, stays as it was.
TEST(RowsetXml, DecimalSeparatorChangesOnce) {
  const struct {
    const char16_t* Text;
    Char Old;
    Char New;
    const char* Expected;
  } cases[] = {{u"1,5", u',', u'.', "1.5"}, {u"1,5,6", u',', u'.', "1.5,6"}, {u"15", u',', u'.', "15"},
               {u"1.5", u'.', u'.', "1.5"}};
  for (const auto& c : cases) {
    String text = c.Text;
    ChangeDecimalSeparator(text, c.Old, c.New);
    EXPECT_EQ(text.ToUtf8(), c.Expected);
  }
}

}  // namespace
