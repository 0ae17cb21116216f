// Type fidelity against isql: every Firebird 3 type at its limits, on connections in UTF8,
// WIN1252, ISO8859_1, WIN1251 and NONE. isql writes rows as literals and the components read
// them; the components write the same values through parameters and isql compares the rows on
// the server.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "ExceptionMessage.h"
#include "IsqlScript.h"
#include "MorAccessSetup.h"
#include "NxCLRClasses.h"
#include "PlDateFormat.h"
#include "PlDateUtils.h"
#include "PlNumText.h"
#include "PlStrUtils.h"
#include "PlVarArrays.h"

namespace {

using fenwa::test::FbMode;
using fenwa::test::fbModeName;

// One value of a column: the literal isql writes (an SQL expression) and what the components
// read and write for it; a null row has the literal NULL.
struct TValue {
  // Goes into the script as it stands, so it must be complete SQL, quotes included.
  std::u16string Literal;
  // Held in the form the column's writer and ExpectedText take: a text for exact decimals, a byte
  // array for binary columns, a date value for dates and times.
  Variant Value;
};

// A column of the table and its values in the rows 1 to 4; the reader gives a field's value as
// text to compare, the writer puts a value into a parameter.
struct TColumn {
  // Serves as column name, field name and parameter name alike.
  const char16_t* Name;
  // Also selects the branch in ExpectedText by its exact spelling, so a new or reworded type has
  // to be matched there too.
  const char16_t* Type;
  // Holds the rows 1 to 3 only, and the loops index all three. Row 4 has no entry: it is written
  // as nulls.
  std::vector<TValue> Rows;
  std::function<String(TField*)> Read;
  // Not called for the null row, whose parameters are cleared instead.
  std::function<void(TKyParam*, const Variant&)> Write;
};

// Must use the same format as TimeText, since the two texts are compared. It goes down to
// milliseconds, so 12:34:56.7890 is told from 12:34:56.
String DateTimeText(TField* f) { return FormatDateTime(u"yyyy-mm-dd hh:nn:ss.zzz", f->GetAsDateTime()); }
String TimeText(const Variant& v) { return FormatDateTime(u"yyyy-mm-dd hh:nn:ss.zzz", v.AsDateTime()); }
String BytesText(const TBytes& bytes) {
  String text;
  for (const Byte b : bytes) text += IntToHex(b, 2);
  return text;
}
// Gives the bytes of a variant array, or none for a variant that is not an array. With bounds 0 to
// 3 the count is 4; an empty array has bounds 0 to -1, the count is 0 and there is nothing to lock
// or copy. The cast only serves the lock call: the array is read, not changed.
TBytes BytesOf(const Variant& v) {
  TBytes bytes;
  if (VarIsArray(v)) {
    const Integer count = VarArrayHighBound(v, 1) - VarArrayLowBound(v, 1) + 1;
    bytes.resize(std::size_t(count));
    if (count > 0) std::memcpy(bytes.data(), VarArrayLock(const_cast<Variant&>(v)), bytes.size());
    if (count > 0) VarArrayUnlock(const_cast<Variant&>(v));
  }
  return bytes;
}
// An empty list gives the bounds 0 to -1, which is the empty array that BytesOf reads back as no
// bytes.
Variant ByteVariant(std::initializer_list<int> values) {
  Variant v = VarArrayCreate({0, Integer(values.size()) - 1}, varByte);
  Integer i = 0;
  for (const int b : values) VarArrayPut(v, Variant(Byte(b)), {i++});
  return v;
}

// The texts of a connection character set: characters it holds, in a CHAR(5), a VARCHAR(8) and
// a text blob.
struct TCharsetTexts {
  const char* Charset;
  String Char5;
  String Varchar8;
  bool Unicode = false;  // the connection works in Unicode (its fields are wide)
};

// Each Char5 is exactly five characters long, so row 1 of the CHAR(5) column reads back without
// padding. In the UTF8 text the emoji counts as one character for the server but takes two UTF-16
// units, so its String is six units long. UTF8 comes twice, for narrow and for wide fields.
const TCharsetTexts kTexts[] = {
    {"UTF8", u"\u017Da\u20AC\U0001F600b", u"Gr\u00FC\u00DFe\u20AC\u0416\u0152"},
    {"UTF8", u"\u017Da\u20AC\U0001F600b", u"Gr\u00FC\u00DFe\u20AC\u0416\u0152", true},
    {"WIN1252", u"\u0152uvre", u"Gr\u00FC\u00DFe \u20AC\u0178"},
    {"ISO8859_1", u"\u00DCn\u00EF\u00E7\u00F6", u"Gr\u00FC\u00DFe \u00D7\u00FF"},
    {"WIN1251", u"\u0416\u0443\u043A \u20AC", u"\u041F\u0440\u0438\u0432\u0435\u0442 \u20AC"},
    {"NONE", u"Gr\u00F6\u00DFe", u"\u20AC \u0416\u0443\u043A"},
};

std::u16string Quoted(const String& s) { return QuotedStr(s); }

// The order of this list matters: isql inserts by position, the ID first and then the columns as
// they stand here, and the table is created from the same list.
std::vector<TColumn> Columns(const TCharsetTexts& t) {
  // The length is given because the text would otherwise end at the zero character, as "ab".
  const String nul(u"ab\0cd", 5);
  // Forty lines of the character set's text: eight characters and a line feed make 9 a line, 360
  // in all.
  const String longText = [&] {
    String s;
    for (Integer i = 0; i < 40; ++i) s += t.Varchar8 + u"\n";
    return s;
  }();
  const auto integer = [](TField* f) { return IntToStr(f->GetAsLargeInt()); };
  const auto text = [](TField* f) { return f->GetAsString(); };
  const auto putText = [](TKyParam* p, const Variant& v) { p->SetAsString(v.AsString()); };
  const auto decimal = [](TField* f) { return f->GetAsString(); };
  // Decimals are passed as text because a double cannot hold them exactly: 922337203685477.5807
  // has 19 digits, and a double keeps about 15 to 17.
  const auto putDecimal = [](TKyParam* p, const Variant& v) { p->SetAsString(v.AsString()); };
  // The limits are those of the storage, not of the declared precision: NUMERIC(4,2) sits in 16
  // bits, so 32767 with two decimals is 327.67. The smallest INTEGER is written as -2147483647 - 1
  // because 2147483648 does not fit an int. FLOAT is compared at 9 significant digits and DOUBLE
  // PRECISION at 17, enough to tell any two neighbouring values apart.
  return {
      {u"S", u"SMALLINT", {{u"-32768", -32768}, {u"32767", 32767}, {u"0", 0}}, integer,
       [](TKyParam* p, const Variant& v) { p->SetAsSmallInt(v.AsInteger()); }},
      {u"I", u"INTEGER", {{u"-2147483648", Integer(-2147483647 - 1)}, {u"2147483647", 2147483647}, {u"1", 1}}, integer,
       [](TKyParam* p, const Variant& v) { p->SetAsInteger(v.AsInteger()); }},
      {u"B", u"BIGINT",
       {{u"-9223372036854775808", Int64(INT64_MIN)}, {u"9223372036854775807", Int64(INT64_MAX)}, {u"-1", Int64(-1)}},
       integer, [](TKyParam* p, const Variant& v) { p->SetAsLargeInt(v.AsInt64()); }},
      {u"F", u"FLOAT", {{u"-3.4e38", -3.4e38}, {u"1.1754944e-38", 1.1754944e-38}, {u"0.5", 0.5}},
       [](TField* f) { return FloatToStrF(static_cast<float>(f->GetAsFloat()), ffGeneral, 9, 0); },
       [](TKyParam* p, const Variant& v) { p->SetAsFloat(static_cast<float>(v.AsDouble())); }},
      {u"D", u"DOUBLE PRECISION",
       {{u"-1.7976931348623157e308", -1.7976931348623157e308}, {u"0.125", 0.125},
        {u"0.1", 0.1}},
       [](TField* f) { return FloatToStrF(f->GetAsFloat(), ffGeneral, 17, 0); },
       [](TKyParam* p, const Variant& v) { p->SetAsFloat(v.AsDouble()); }},
      {u"N1", u"NUMERIC(4,2)", {{u"-327.68", u"-327.68"}, {u"327.67", u"327.67"}, {u"0.01", u"0.01"}}, decimal,
       putDecimal},
      {u"N2", u"NUMERIC(9,3)", {{u"-2147483.648", u"-2147483.648"}, {u"2147483.647", u"2147483.647"}, {u"0", u"0"}},
       decimal, putDecimal},
      {u"N3", u"NUMERIC(18,4)",
       {{u"-922337203685477.5807", u"-922337203685477.5807"},
        {u"922337203685477.5807", u"922337203685477.5807"},
        {u"0.0001", u"0.0001"}},
       decimal, putDecimal},
      {u"DC", u"DECIMAL(18,2)",
       {{u"-92233720368547758.07", u"-92233720368547758.07"}, {u"92233720368547758.07", u"92233720368547758.07"},
        {u"-0.01", u"-0.01"}},
       decimal, putDecimal},
      {u"DT", u"DATE",
       {{u"DATE '0001-01-01'", VarFromDateTime(EncodeDate(1, 1, 1))},
        {u"DATE '9999-12-31'", VarFromDateTime(EncodeDate(9999, 12, 31))},
        {u"DATE '2024-02-29'", VarFromDateTime(EncodeDate(2024, 2, 29))}},
       DateTimeText, [](TKyParam* p, const Variant& v) { p->SetAsDate(v.AsDateTime()); }},
      {u"TM", u"TIME",
       {{u"TIME '00:00:00.0000'", VarFromDateTime(EncodeTime(0, 0, 0, 0))},
        {u"TIME '23:59:59.0000'", VarFromDateTime(EncodeTime(23, 59, 59, 0))},
        {u"TIME '12:34:56.7890'", VarFromDateTime(EncodeTime(12, 34, 56, 789))}},
       DateTimeText, [](TKyParam* p, const Variant& v) { p->SetAsTime(v.AsDateTime()); }},
      {u"TS", u"TIMESTAMP",
       {{u"TIMESTAMP '0001-01-01 00:00:00.0000'", VarFromDateTime(EncodeDateTime(1, 1, 1, 0, 0, 0, 0))},
        {u"TIMESTAMP '9999-12-31 23:59:59.0000'", VarFromDateTime(EncodeDateTime(9999, 12, 31, 23, 59, 59, 0))},
        {u"TIMESTAMP '1899-12-29 12:00:00.5000'", VarFromDateTime(EncodeDateTime(1899, 12, 29, 12, 0, 0, 500))}},
       DateTimeText, [](TKyParam* p, const Variant& v) { p->SetAsDateTime(v.AsDateTime()); }},
      {u"BO", u"BOOLEAN", {{u"FALSE", false}, {u"TRUE", true}, {u"FALSE", false}},
       [](TField* f) { return f->GetAsBoolean() ? String(u"true") : String(u"false"); },
       [](TKyParam* p, const Variant& v) { p->SetAsBoolean(v.AsBoolean()); }},
      // Fixed text keeps its characters, padded with blanks.
      {u"C", u"CHAR(5)",
       {{Quoted(t.Char5), t.Char5}, {u"'a'", String(u"a    ")}, {u"''", String(u"     ")}}, text, putText},
      // A zero character is a character like the others.
      {u"V", u"VARCHAR(8)",
       {{Quoted(t.Varchar8), t.Varchar8}, {u"'ab' || ASCII_CHAR(0) || 'cd'", nul}, {u"''", String()}}, text, putText},
      {u"O", u"VARCHAR(4) CHARACTER SET OCTETS",
       {{u"x'00FF8020'", ByteVariant({0x00, 0xFF, 0x80, 0x20})}, {u"x'7F'", ByteVariant({0x7F})}, {u"x''", ByteVariant({})}},
       [](TField* f) { return BytesText(f->GetAsBytes()); },
       [](TKyParam* p, const Variant& v) { p->SetAsBytes(BytesOf(v)); }},
      {u"BT", u"BLOB SUB_TYPE TEXT",
       {{Quoted(longText), longText}, {u"'ab' || ASCII_CHAR(0) || 'cd'", nul}, {u"''", String()}}, text,
       [](TKyParam* p, const Variant& v) { p->SetAsMemo(v.AsString()); }},
      {u"BB", u"BLOB SUB_TYPE BINARY",
       {{u"x'00FF0102'", ByteVariant({0x00, 0xFF, 0x01, 0x02})}, {u"x'80'", ByteVariant({0x80})}, {u"x''", ByteVariant({})}},
       [](TField* f) { return BytesText(f->GetAsBytes()); },
       [](TKyParam* p, const Variant& v) { p->SetAsBlob(BytesOf(v)); }},
  };
}

// The text a value reads as, by the column's reader, from what the value holds.
String ExpectedText(const TColumn& column, const Variant& value) {
  const String type = column.Type;
  // Each branch has to mirror the column's Read function, as the two texts are compared for
  // equality. Types without a branch, such as the decimals, the character columns and the text
  // blob, use the value's own text.
  if (type.starts_with(u"SMALLINT") || type.starts_with(u"INTEGER") || type.starts_with(u"BIGINT"))
    return IntToStr(value.AsInt64());
  // Rounded to float first, as the reader does; -3.4e38 has no exact float, and both sides must
  // round it alike.
  if (type == u"FLOAT") return FloatToStrF(static_cast<float>(value.AsDouble()), ffGeneral, 9, 0);
  if (type == u"DOUBLE PRECISION") return FloatToStrF(value.AsDouble(), ffGeneral, 17, 0);
  if (type == u"DATE" || type == u"TIME" || type == u"TIMESTAMP") return TimeText(value);
  if (type == u"BOOLEAN") return value.AsBoolean() ? String(u"true") : String(u"false");
  // Binary values are compared as hex: the bytes 00 FF 80 20 become 00FF8020. VARCHAR(8) does not
  // match this test and stays text.
  if (type.starts_with(u"VARCHAR(4) CHARACTER SET OCTETS") || type == u"BLOB SUB_TYPE BINARY")
    return BytesText(BytesOf(value));
  return value.AsString();
}

class MorTypeFidelityTest : public MorAccessTest {};

TEST_P(MorTypeFidelityTest, EveryTypeAtItsLimitsInEveryCharacterSetBothWays) {
  if (GetParam() == FbMode::Embedded) GTEST_SKIP() << "isql attaches over TCP";
  for (const TCharsetTexts& texts : kTexts) {
    const String charset(texts.Charset);
    SCOPED_TRACE(std::string(texts.Charset) + (texts.Unicode ? " in Unicode" : ""));
    const std::vector<TColumn> columns = Columns(texts);
    // The tables of all passes live in one database, so the second UTF8 pass needs the suffix to
    // get a name of its own.
    const String table = u"FID_" + charset + (texts.Unicode ? u"_U" : u"");
    String create = u"CREATE TABLE " + table + u" (ID INTEGER NOT NULL PRIMARY KEY";
    for (const TColumn& c : columns) create += String(u", ") + c.Name + u" " + c.Type;
    create += u")";

    // isql makes the table and writes rows 1 to 3 as literals, and row 4 of nulls, in the
    // connection's character set.
    String script = create + u";\nCOMMIT;\n";
    // Row 4 takes NULL for every column and does not look at Rows, which ends at index 2.
    for (std::size_t r = 0; r <= 3; ++r) {
      script += u"INSERT INTO " + table + u" VALUES (" + IntToStr(Integer(r + 1));
      for (const TColumn& c : columns) script += u", " + (r < 3 ? String(c.Rows[r].Literal) : String(u"NULL"));
      script += u");\n";
    }
    script += u"COMMIT;\n";
    // 0 stands for UTF-8 and covers both UTF8 and NONE. The script's bytes must be in the
    // character set isql is started with, or the literals would arrive as other characters.
    const Word codePage = charset == u"WIN1252" ? 1252 : charset == u"ISO8859_1" ? 28591 : charset == u"WIN1251" ? 1251 : 0;
    const TBytes scriptBytes = codePage ? Encoding::GetEncoding(codePage)->GetBytes(script) : Encoding::UTF8()->GetBytes(script);
    const auto written = fenwa::test::IsqlListRows(
        fenwa::test::RunIsql(scratch(), "SET LIST ON;\n" + std::string(scriptBytes.begin(), scriptBytes.end()) + "\n", texts.Charset));
    // The script selects nothing, so any row found in the listing is unexpected output and fails
    // the test with its text.
    for (const auto& row : written)
      for (const auto& [name, value] : row) ADD_FAILURE() << "isql: " << name << " " << value;

    // The character set and the Unicode option change with each pass, so they are set while
    // disconnected and take effect with the next Connect.
    Connection.Disconnect();
    Connection.GetOptions()->SetCharset(charset);
    Connection.GetOptions()->SetUseUnicode(texts.Unicode);
    Connection.GetOptions()->SetEnableFMTBCD(true);
    Connection.Connect();

    // The components read what isql wrote.
    TMorQuery query(nullptr);
    query.SetConnection(&Connection);
    // The padding is part of what is compared: 'a' in CHAR(5) must come back with four blanks, and
    // the empty text as five.
    query.GetOptions()->SetTrimFixedChar(false);
    query.GetSQL()->SetText(u"SELECT * FROM " + table + u" ORDER BY ID");
    if (texts.Unicode) {
      // A wide string field cannot hold the zero character of row 2: it is refused, not cut.
      EXPECT_EQ(MessageOf([&] { query.Open(); }),
                u"Field V holds a zero character, which a Unicode string field cannot hold: read it as a memo or bytes");
      query.GetSQL()->SetText(u"SELECT * FROM " + table + u" WHERE ID <> 2 ORDER BY ID");
    }
    query.Open();
    for (std::size_t r = 0; r <= 3; ++r) {
      // Row 2 is not in the Unicode result. The skip stands before the guard that calls Next, so
      // the cursor does not move and the next round finds row 3.
      if (texts.Unicode && r == 1) continue;
      ASSERT_FALSE(query.GetEof());
      auto next = Finally([&] { query.Next(); });
      for (const TColumn& c : columns) {
        TField* field = query.FieldByName(c.Name);
        if (r == 3) {
          EXPECT_TRUE(field->GetIsNull()) << String(c.Name).ToUtf8();
          continue;
        }
        EXPECT_EQ(c.Read(field).ToUtf8(), ExpectedText(c, c.Rows[r].Value).ToUtf8())
            << String(c.Name).ToUtf8() << " row " << r + 1;
      }
    }
    query.Close();

    // The components write the same values through parameters, as rows 101 to 104.
    TMorSQL insert(nullptr);
    insert.SetConnection(&Connection);
    // Each row is committed as it is executed; isql reads from another attachment and would not
    // see uncommitted rows.
    insert.SetAutoCommit(true);
    String sql = u"INSERT INTO " + table + u" (ID";
    for (const TColumn& c : columns) sql += String(u", ") + c.Name;
    sql += u") VALUES (:ID";
    for (const TColumn& c : columns) sql += String(u", :") + c.Name;
    insert.GetSQL()->SetText(sql + u")");
    // No row is left out here, not even in Unicode: the text with the zero character is refused by
    // the wide field, but is still written through a parameter.
    for (std::size_t r = 0; r <= 3; ++r) {
      insert.ParamByName(u"ID")->SetAsInteger(Integer(101 + r));
      for (const TColumn& c : columns) {
        TKyParam* param = insert.ParamByName(c.Name);
        // The parameters keep the values of row 3 until they are cleared, so without this the null
        // row would repeat them.
        if (r == 3)
          param->Clear();
        else
          c.Write(param, c.Rows[r].Value);
      }
      insert.Execute();
    }
    Connection.Disconnect();

    // isql compares each written row with the literal one on the server.
    String judge = u"SELECT A.ID";
    // IS NOT DISTINCT FROM counts two nulls as equal, which row 4 needs: with a plain = the
    // condition would be unknown and give DIFFERENT. It also tells an empty text from a null,
    // which the comparison of texts above cannot.
    for (const TColumn& c : columns)
      judge += String(u", IIF(A.") + c.Name + u" IS NOT DISTINCT FROM B." + c.Name + u", 'same', 'DIFFERENT') AS " + c.Name;
    // Pairs row 1 with 101, 2 with 102 and so on. A row that was not written drops out of the
    // join, which the check for four rows then catches.
    judge += u" FROM " + table + u" A JOIN " + table + u" B ON B.ID = A.ID + 100 ORDER BY A.ID";
    const auto rows = fenwa::test::IsqlQueryRows(scratch(), judge.ToUtf8());
    ASSERT_EQ(rows.size(), 4u);
    for (const auto& row : rows)
      for (const TColumn& c : columns)
        EXPECT_EQ(Trim(String(row.at(String(c.Name).ToUtf8()))), u"same") << String(c.Name).ToUtf8() << " row " << row.at("ID");
  }
}

// The embedded instance is skipped at the start of the test, so the comparison itself runs over
// TCP.
INSTANTIATE_TEST_SUITE_P(Modes, MorTypeFidelityTest, ::testing::Values(FbMode::Remote, FbMode::Embedded), fbModeName);

}  // namespace
