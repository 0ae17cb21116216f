// The edition's dump on the Firebird server, over TCP and embedded: a table of every Firebird 3
// type at the ends of its range (NULLs, quotes, line breaks, 4-byte UTF-8 characters, columns
// in other character sets, a binary blob of every byte value, a text longer than one literal,
// the last instant of a day, 1 ms and 100 us fractions) is dumped and restored into an empty
// copy in a second database, by the dump and by isql itself, and isql compares the restored
// rows with the same literals written into the copy value by value. Then the dump's text, its
// progress, the restores of a cut or damaged dump, the refused client statements and the
// errors of the component.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>

#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ExceptionMessage.h"
#include "IsqlScript.h"
#include "LambdaEvent.h"
#include "MorAccessSetup.h"
#include "MorDump.h"
#include "NxCLRClasses.h"
#include "PlStrUtils.h"

namespace {

using fenwa::test::FbMode;
using fenwa::test::fbModeName;
using fenwa::test::FbScratchDatabase;

// The columns of the fixture table, in order.
const char* const kColumns =
    "ID INTEGER NOT NULL PRIMARY KEY, S SMALLINT, I INTEGER, B BIGINT, F FLOAT, D DOUBLE PRECISION, "
    "N1 NUMERIC(4,2), N2 NUMERIC(9,3), N3 NUMERIC(18,4), DC DECIMAL(18,2), DT DATE, TM TIME, TS TIMESTAMP, "
    "BO BOOLEAN, C CHAR(5), V VARCHAR(40), VW VARCHAR(20) CHARACTER SET WIN1252, "
    "VC VARCHAR(20) CHARACTER SET WIN1251, O VARCHAR(16) CHARACTER SET OCTETS, BT BLOB SUB_TYPE TEXT, "
    "BB BLOB SUB_TYPE BINARY, \"Mixed\" INTEGER";
const char* const kNames[] = {"S", "I", "B", "F", "D", "N1", "N2", "N3", "DC", "DT", "TM", "TS", "BO",
                              "C", "V", "VW", "VC", "O", "BT", "BB", "\"Mixed\""};

// A text literal of isql's script in parts of 1000 characters, joined into a blob.
std::string LongLiteral(const std::u16string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); i += 1000) {
    std::u16string part = text.substr(i, 1000);
    if (part.size() == 1000 && part.back() >= 0xD800 && part.back() <= 0xDBFF) {
      part.pop_back();
      i -= 1;
    }
    const std::string quoted = String(QuotedStr(part)).ToUtf8();
    out += out.empty() ? "CAST(" + quoted + " AS BLOB SUB_TYPE TEXT)" : " || " + quoted;
  }
  return out;
}

std::u16string LongText() {
  std::u16string text;
  for (int i = 0; i < 4000; ++i) text += u"a\u00E9\u20AC\U0001F600'\r\n";
  return text;
}

std::string AllBytes() {
  std::string hex = "x'";
  char digits[3];
  for (int b = 0; b < 256; ++b) {
    std::snprintf(digits, sizeof digits, "%02X", b);
    hex += digits;
  }
  return hex + "'";
}

// The rows as isql literals: the low ends, the high ends, the awkward texts and fractions, and
// a row of NULLs.
std::string Rows(const std::string& table) {
  const std::string insert = "INSERT INTO " + table + " VALUES (";
  return insert +
         "1, -32768, -2147483648, -9223372036854775808, -3.4e38, -1.7976931348623157e308, -327.68, -2147483.648, "
         "-922337203685477.5807, -92233720368547758.07, DATE '0001-01-01', TIME '00:00:00.0000', "
         "TIMESTAMP '0001-01-01 00:00:00.0000', FALSE, '', '', '', '', x'', '', x'', -1);\n" +
         insert +
         "2, 32767, 2147483647, 9223372036854775807, 3.4e38, 1.7976931348623157e308, 327.67, 2147483.647, "
         "922337203685477.5807, 92233720368547758.07, DATE '9999-12-31', TIME '23:59:59.9999', "
         "TIMESTAMP '9999-12-31 23:59:59.9999', TRUE, 'abcde', 'zzzz', 'Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC', "
         "'\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82', x'FFFFFFFF', 'x', " + AllBytes() + ", 2147483647);\n" +
         insert +
         "3, 0, 1, -1, 0.1, 0.1, 0.01, 0.001, 0.0001, -0.01, DATE '2024-02-29', TIME '12:34:56.0010', "
         "TIMESTAMP '2024-02-29 12:34:56.0001', FALSE, 'it''s', 'a ''quoted''' || ASCII_CHAR(10) || 'line', "
         "'\xC5\x92uvre', '\xD0\x96', x'00FF8020', " + LongLiteral(LongText()) +
         ", x'000102', 0);\n" +
         insert +
         "4, 1, 2, 3, 1.1754944e-38, 1.0000000000000002e-290, 1.5, 2.5, 3.5, 4.5, DATE '1899-12-29', "
         "TIME '00:00:00.0001', TIMESTAMP '1899-12-29 23:59:59.9990', TRUE, 'x', "
         "'\xF0\x9F\x98\x80\xF0\x9F\x98\x81 4-byte', '', '', x'7F', 'a', x'80', 5);\n" +
         insert + "5, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, "
                  "NULL, NULL, NULL, NULL);\n";
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// isql's verdict on the restored table T of a database against the literal copy T0: one row
// per ID, "same" for every column.
void ExpectSameAsLiterals(const FbScratchDatabase& db) {
  std::string judge = "SELECT A.ID";
  for (const char* name : kNames)
    judge += std::string(", IIF(A.") + name + " IS NOT DISTINCT FROM B." + name + ", 'same', 'DIFFERENT') AS C_" +
             (name[0] == '"' ? "MIXED" : name);
  judge += " FROM T A FULL JOIN T0 B ON B.ID = A.ID ORDER BY COALESCE(A.ID, B.ID)";
  const auto rows = fenwa::test::IsqlQueryRows(db, judge);
  ASSERT_EQ(rows.size(), 5u);
  for (const auto& row : rows) {
    EXPECT_NE(row.at("ID"), "<null>");
    for (const auto& [name, value] : row) {
      if (name == "ID") continue;
      EXPECT_EQ(Trim(String(value)).ToUtf8(), "same") << name << " of row " << row.at("ID");
    }
  }
}

// The rows of T as isql lists them, blobs cast so that their whole contents show.
std::vector<std::map<std::string, std::string>> IsqlRowsOf(const FbScratchDatabase& db) {
  return fenwa::test::IsqlQueryRows(
      db, "SELECT ID, S, I, B, F, D, N1, N2, N3, DC, DT, TM, TS, BO, C, V, VW, VC, O, CHAR_LENGTH(BT) AS BT_LEN, "
          "HASH(BT) AS BT_HASH, CAST(BB AS VARCHAR(300) CHARACTER SET OCTETS) AS BB, \"Mixed\" FROM T ORDER BY ID");
}

std::string Msg(const std::function<void()>& action) { return MessageOf(action).ToUtf8(); }

class MorDumpTest : public MorAccessTest {
protected:
  void SetUp() override {
    MorAccessTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    Dump.SetConnection(&Connection);
    File = scratch().settings().scratchDir + "/fenwa-dump-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".sql";
    for (char& c : File)
      if (c == '/' && &c > File.data() + scratch().settings().scratchDir.size()) c = '_';
  }
  void TearDown() override {
    std::remove(File.c_str());
    MorAccessTest::TearDown();
  }
  // isql's output of a script on a database, the test's attachment closed first.
  std::string Isql(const FbScratchDatabase& db, const std::string& script) {
    Connection.Disconnect();
    return fenwa::test::RunIsql(db, script);
  }
  // A second database with the empty table T and the literal rows in T0.
  void MakeCopy(FbScratchDatabase& copy) {
    EXPECT_EQ(Isql(copy, std::string("CREATE TABLE T (") + kColumns + ");\nCREATE TABLE T0 (" + kColumns +
                             ");\nCOMMIT;\n" + Rows("T0") + "COMMIT;\n"),
              "");
  }
  void UseDatabase(const FbScratchDatabase& db) {
    Connection.Disconnect();
    SetUpConnection(Connection, db);
  }

  TMorDump Dump{nullptr};
  std::string File;
};

TEST_P(MorDumpTest, EveryTypeRestoresExactlyThroughTheDumpAndThroughIsql) {
  ASSERT_EQ(Isql(scratch(), std::string("CREATE TABLE T (") + kColumns + ");\nCOMMIT;\n" + Rows("T") + "COMMIT;\n"), "");
  FbScratchDatabase copy(GetParam(), scratch().settings());
  MakeCopy(copy);

  // Table by table, into a file.
  Dump.SetTableNames(u"T");
  Dump.BackupToFile(String(File));
  Connection.Disconnect();
  const std::string dumped = ReadFile(File);
  EXPECT_TRUE(dumped.starts_with("-- Fenwa SQL dump\r\n-- Encoding: UTF-8\r\n")) << dumped.substr(0, 200);
  EXPECT_TRUE(dumped.ends_with("\r\n-- End of the dump\r\n"));
  const auto original = IsqlRowsOf(scratch());

  UseDatabase(copy);
  std::vector<Integer> percents;
  TLambdaEvent<void(TObject*, Integer)> progress([&](TObject*, Integer p) { percents.push_back(p); });
  Dump.SetOnRestoreProgress(progress.Delegate());
  Dump.RestoreFromFile(String(File));
  ASSERT_FALSE(percents.empty());
  EXPECT_EQ(percents.back(), 100);
  EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
  Connection.Disconnect();
  ExpectSameAsLiterals(copy);
  EXPECT_EQ(IsqlRowsOf(copy), original);

  // isql runs the same file as plain SQL: its DELETE line empties the table first.
  const std::string isqlOutput = Isql(copy, dumped + "COMMIT;\n");
  EXPECT_EQ(isqlOutput, "");
  ExpectSameAsLiterals(copy);

  // By query, into the lines, restored from them: the query writes its column list.
  UseDatabase(scratch());
  Dump.SetTableNames(u"");
  Dump.BackupQuery(u"SELECT * FROM T WHERE ID IN (2, 3)");
  const String lines = Dump.GetSQL()->GetText();
  EXPECT_NE(lines.find(u"INSERT INTO T(ID, S, I, B, F, D, N1,"), String::npos);
  UseDatabase(copy);
  Isql(copy, "DELETE FROM T;\nCOMMIT;\n");
  UseDatabase(copy);
  percents.clear();
  Dump.Restore();
  EXPECT_EQ(percents.back(), 100);
  Connection.Disconnect();
  const auto rows = fenwa::test::IsqlQueryRows(copy, "SELECT COUNT(*) AS N FROM T A JOIN T0 B ON B.ID = A.ID "
                                                     "WHERE A.TS IS NOT DISTINCT FROM B.TS AND A.BT = B.BT AND A.BB = B.BB");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(Trim(String(rows[0].at("N"))), u"2");
}

// The text of a dump: the header, the DELETE line, the values of each type as the script and
// isql read them back.
TEST_P(MorDumpTest, TheDumpTextOfEachType) {
  ASSERT_EQ(Isql(scratch(), std::string("CREATE TABLE T (") + kColumns + ");\nCREATE TABLE E (A INTEGER);\nCOMMIT;\n" +
                                Rows("T") + "COMMIT;\n"),
            "");
  UseDatabase(scratch());
  Dump.SetTableNames(u"T; E");
  EXPECT_EQ(Dump.GetTableNames(), u"T;E");
  Dump.GetOptions()->SetGenerateHeader(false);
  Dump.Backup();
  const TStrings& sql = *Dump.GetSQL();
  ASSERT_EQ(sql.GetCount(), 9);
  EXPECT_EQ(sql.GetStrings(0), u"");
  EXPECT_EQ(sql.GetStrings(1), u"DELETE FROM T;");
  EXPECT_EQ(sql.GetStrings(2),
            u"INSERT INTO T VALUES (1, -32768, -2147483648, -9223372036854775808, -3.4e+38, "
            u"-1.7976931348623157e+308, -327.68, -2147483.648, -922337203685477.5807, -92233720368547758.07, "
            u"'0001-01-01', '00:00:00', '0001-01-01 00:00:00', False, '', '', '', '', x'', '', x'', -1);");
  const String row2 = sql.GetStrings(3);
  EXPECT_TRUE(row2.starts_with(u"INSERT INTO T VALUES (2, 32767, 2147483647, 9223372036854775807, 3.4e+38, "
                               u"1.7976931348623157e+308, 327.67, 2147483.647, 922337203685477.5807, "
                               u"92233720368547758.07, '9999-12-31', '23:59:59.9999', '9999-12-31 23:59:59.9999', "
                               u"True, 'abcde', 'zzzz', 'Gr\u00FC\u00DFe \u20AC', "
                               u"'\u041F\u0440\u0438\u0432\u0435\u0442', x'FFFFFFFF', 'x', x'000102"))
      << row2.ToUtf8();
  EXPECT_TRUE(row2.ends_with(u"FDFEFF', 2147483647);"));
  const String row3 = sql.GetStrings(4);
  EXPECT_TRUE(row3.starts_with(u"INSERT INTO T VALUES (3, 0, 1, -1, 0.1e0, 0.1e0, 0.01, 0.001, 0.0001, -0.01, "
                               u"'2024-02-29', '12:34:56.001', '2024-02-29 12:34:56.0001', False, 'it''s', "
                               u"'a ''quoted''\nline', '\u0152uvre', '\u0416', x'00FF8020', "
                               u"CAST('a\u00E9\u20AC\U0001F600''\na"))
      << row3.ToUtf8().substr(0, 400);
  // isql, which wrote the row, keeps no carriage return of its script; the text is longer than
  // a literal may be, so it comes in parts.
  EXPECT_NE(row3.find(u"' AS BLOB SUB_TYPE TEXT) || '"), String::npos);
  EXPECT_TRUE(row3.ends_with(u"', x'000102', 0);"));
  EXPECT_EQ(sql.GetStrings(5),
            u"INSERT INTO T VALUES (4, 1, 2, 3, 1.1754944e-38, 1.0000000000000002e-290, 1.5, 2.5, 3.5, 4.5, "
            u"'1899-12-29', '00:00:00.0001', '1899-12-29 23:59:59.999', True, 'x', '\U0001F600\U0001F601 4-byte', "
            u"'', '', x'7F', 'a', x'80', 5);");
  EXPECT_EQ(sql.GetStrings(6),
            u"INSERT INTO T VALUES (5, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, "
            u"NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL);");
  // An empty table: its empty line and DELETE line only.
  EXPECT_EQ(sql.GetStrings(7), u"");
  EXPECT_EQ(sql.GetStrings(8), u"DELETE FROM E;");

  // The column list with CompleteInsert, names quoted where needed or asked for.
  Dump.SetTableNames(u"E");
  Isql(scratch(), "INSERT INTO E VALUES (7);\nCOMMIT;\n");
  UseDatabase(scratch());
  Dump.GetOptions()->SetAddDrop(false);
  Dump.GetOptions()->SetCompleteInsert(true);
  Dump.Backup();
  EXPECT_EQ(Dump.GetSQL()->GetText(), String(u"\nINSERT INTO E(A) VALUES (7);\n"));
  Dump.GetOptions()->SetQuoteNames(true);
  Dump.Backup();
  EXPECT_EQ(Dump.GetSQL()->GetText(), String(u"\nINSERT INTO \"E\"(\"A\") VALUES (7);\n"));
}

TEST_P(MorDumpTest, ACutOrDamagedDumpStopsWithAnErrorAndKeepsNothing) {
  ASSERT_EQ(Isql(scratch(), "CREATE TABLE T (ID INTEGER, NAME VARCHAR(10));\nCOMMIT;\n"
                            "INSERT INTO T VALUES (1, 'one');\nINSERT INTO T VALUES (2, 'two');\n"
                            "INSERT INTO T VALUES (3, 'three');\nCOMMIT;\n"),
            "");
  UseDatabase(scratch());
  Dump.SetTableNames(u"T");
  Dump.BackupToFile(String(File));
  const std::string whole = ReadFile(File);
  Isql(scratch(), "DELETE FROM T;\nINSERT INTO T VALUES (9, 'kept');\nCOMMIT;\n");
  auto committed = [&] {
    Connection.Disconnect();
    std::vector<std::string> ids;
    for (const auto& row : fenwa::test::IsqlQueryRows(scratch(), "SELECT ID FROM T ORDER BY ID"))
      ids.push_back(Trim(String(row.at("ID"))).ToUtf8());
    return ids;
  };
  struct TCase {
    const char* Name;
    std::string Text;
    const char16_t* Error;
  } const cases[] = {
      // Cut at a line's end: every statement is whole, but the end line is missing.
      {"cut between lines", whole.substr(0, whole.find("INSERT INTO T VALUES (3")),
       u"The dump ends before its last line \"-- End of the dump\": it was cut short"},
      // Cut inside a literal.
      {"cut inside a value", whole.substr(0, whole.find("three") + 2), u"Dynamic SQL Error"},
      {"damaged", [&] {
         std::string text = whole;
         text[text.find("VALUES (2")] = 'X';
         return text;
       }(), u"Dynamic SQL Error"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    WriteFile(File, c.Text);
    UseDatabase(scratch());
    const String message = MessageOf([&] { Dump.RestoreFromFile(String(File)); });
    EXPECT_TRUE(message.starts_with(c.Error)) << message.ToUtf8();
    EXPECT_TRUE(message.ends_with(u"The restore stopped: what it ran since the last COMMIT of the text was rolled back"))
        << message.ToUtf8();
    // The DELETE and the inserts before the failure were rolled back.
    EXPECT_EQ(committed(), std::vector<std::string>{"9"});
  }
  // In a transaction of the application, what ran stays in it, and the error says so.
  WriteFile(File, cases[0].Text);
  UseDatabase(scratch());
  Connection.Connect();
  Connection.StartTransaction();
  const String message = MessageOf([&] { Dump.RestoreFromFile(String(File)); });
  EXPECT_TRUE(message.ends_with(u"The restore stopped: what it ran is left in the open transaction")) << message.ToUtf8();
  EXPECT_TRUE(Connection.GetInTransaction());
  Connection.Commit();
  EXPECT_EQ(committed(), (std::vector<std::string>{"1", "2"}));
  // The whole dump restores and commits.
  WriteFile(File, whole);
  UseDatabase(scratch());
  Dump.RestoreFromFile(String(File));
  EXPECT_EQ(committed(), (std::vector<std::string>{"1", "2", "3"}));
}

// A stream restore reads UTF-8 with or without its mark and UTF-16 with its mark, and its
// progress reaches 100 however many bytes the characters take.
TEST_P(MorDumpTest, StreamsInEachEncodingRestoreWithTheirProgress) {
  ASSERT_EQ(Isql(scratch(), "CREATE TABLE T (ID INTEGER, NAME VARCHAR(20));\nCOMMIT;\n"
                            "INSERT INTO T VALUES (1, '\xE2\x82\xAC\xF0\x9F\x98\x80 euro');\nCOMMIT;\n"),
            "");
  UseDatabase(scratch());
  Dump.SetTableNames(u"T");
  TMemoryStream stream;
  Dump.BackupToStream(&stream);
  const std::string utf8(static_cast<const char*>(stream.GetMemory()), std::size_t(stream.GetSize()));
  const TBytes utf16 = Encoding::Unicode()->GetBytes(String(utf8));
  const std::string forms[] = {utf8, "\xEF\xBB\xBF" + utf8,
                               "\xFF\xFE" + std::string(utf16.begin(), utf16.end())};
  std::vector<Integer> percents;
  TLambdaEvent<void(TObject*, Integer)> progress([&](TObject*, Integer p) { percents.push_back(p); });
  Dump.SetOnRestoreProgress(progress.Delegate());
  for (const std::string& form : forms) {
    Isql(scratch(), "DELETE FROM T;\nCOMMIT;\n");
    UseDatabase(scratch());
    TMemoryStream input;
    input.WriteBuffer(form.data(), Integer(form.size()));
    input.SetPosition(0);
    percents.clear();
    Dump.RestoreFromStream(&input);
    EXPECT_EQ(percents.back(), 100);
    Connection.Disconnect();
    const auto rows = fenwa::test::IsqlQueryRows(scratch(), "SELECT ID, NAME FROM T");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].at("NAME"), "\xE2\x82\xAC\xF0\x9F\x98\x80 euro");
  }
}

TEST_P(MorDumpTest, ARestoreRefusesStatementsThatLeaveTheDatabase) {
  ASSERT_EQ(Isql(scratch(), "CREATE TABLE T (ID INTEGER);\nCOMMIT;\n"), "");
  UseDatabase(scratch());
  const char16_t* const texts[] = {
      u"INSERT INTO T VALUES (1);\r\nCONNECT 'elsewhere.fdb' USER 'X' PASSWORD 'Y';\r\nINSERT INTO T VALUES (2);",
      u"DROP DATABASE;",
      u"CREATE DATABASE '/tmp/fenwa-db/never-by-dump.fdb';",
  };
  for (const char16_t* text : texts) {
    SCOPED_TRACE(String(text).ToUtf8());
    Dump.GetSQL()->SetText(text);
    const String message = MessageOf([&] { Dump.Restore(); });
    EXPECT_NE(message.find(u"is not allowed in this script"), String::npos) << message.ToUtf8();
  }
  EXPECT_TRUE(Connection.GetConnected());
  Connection.Disconnect();
  EXPECT_TRUE(fenwa::test::IsqlQueryRows(scratch(), "SELECT ID FROM T").empty());
  // Allowed on request.
  Dump.SetAllowConnectionStatements(true);
  Dump.GetSQL()->SetText(u"SET NAMES UTF8;\r\nINSERT INTO T VALUES (3);");
  UseDatabase(scratch());
  Dump.Restore();
  Connection.Disconnect();
  EXPECT_EQ(fenwa::test::IsqlQueryRows(scratch(), "SELECT ID FROM T").size(), 1u);
}

TEST_P(MorDumpTest, TheComponentsErrors) {
  ASSERT_EQ(Isql(scratch(), "CREATE TABLE T (ID INTEGER, A INTEGER[3], BB BLOB SUB_TYPE BINARY);\n"
                            "CREATE TABLE U (ID INTEGER);\nCOMMIT;\n"
                            "INSERT INTO T (ID) VALUES (1);\nCOMMIT;\n"),
            "");
  UseDatabase(scratch());
  TMorDump unconnected(nullptr);
  EXPECT_EQ(Msg([&] { unconnected.Backup(); }), "Connection is not defined");
  EXPECT_EQ(Msg([&] { Dump.BackupQuery(u"  \r\n"); }), "No SQL statement provided");
  EXPECT_EQ(Msg([&] { Dump.BackupQuery(u"SELECT T.ID, U.ID AS UID FROM T JOIN U ON U.ID = T.ID"); }),
            "Query must contain one table");
  Dump.SetTableNames(u"T;U");
  EXPECT_EQ(Msg([&] { Dump.BackupToStream(nullptr, u"SELECT * FROM T"); }),
            "To execute BackupQuery TableNames must have not more than one table");
  // A null array is NULL; a value longer than a statement is refused with the table and row.
  Dump.SetTableNames(u"T");
  Dump.Backup();
  EXPECT_EQ(Dump.GetSQL()->GetStrings(Dump.GetSQL()->GetCount() - 3).ToUtf8(), "INSERT INTO T VALUES (1, NULL, NULL);");
  {
    TMorSQL update(nullptr);
    update.SetConnection(&Connection);
    update.SetAutoCommit(true);
    update.GetSQL()->SetText(u"UPDATE T SET BB = :BB");
    update.ParamByName(u"BB")->SetAsBlob(TBytes(300000, Byte(0xA5)));
    update.Execute();
  }
  EXPECT_EQ(Msg([&] { Dump.Backup(); }),
            "Row 1 of T cannot be dumped: its INSERT statement takes 600036 bytes, more than the 262144 the server "
            "takes");
}

INSTANTIATE_TEST_SUITE_P(Modes, MorDumpTest, ::testing::Values(FbMode::Remote, FbMode::Embedded), fbModeName);

}  // namespace
