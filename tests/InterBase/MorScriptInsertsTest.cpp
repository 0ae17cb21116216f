// INSERT statements of literals run bound (one prepared statement per shape, the literals as
// parameters) against the same statements run as their text, over TCP and embedded: the rows
// must be the same value by value (IS NOT DISTINCT FROM, so doubles to the last bit) and as isql
// lists them, for every literal form into every column type, with random doubles over the whole
// range the server reads, exact numerics at the ends of BIGINT with scales that round, texts
// with quotes and 4-byte characters, the dump's date and time texts, binary strings, and forms
// that must run as text (typed literals, casts, other character sets). Failing rows must reach
// OnError with the same message and text, and leave the same rows, either way.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "IsqlScript.h"
#include "LambdaEvent.h"
#include "MorAccessSetup.h"
#include "MorScript.h"
#include "PlStrUtils.h"

namespace {

// The columns of the literal table, after ID.
const char* const kColumns =
    "ID INTEGER NOT NULL PRIMARY KEY, D DOUBLE PRECISION, F FLOAT, N4 NUMERIC(18,4), N2 NUMERIC(9,2), "
    "N0 BIGINT, I INTEGER, S SMALLINT, V VARCHAR(60), C CHAR(8), DT DATE, TM TIME, TS TIMESTAMP, BO BOOLEAN, "
    "O VARCHAR(8) CHARACTER SET OCTETS, OC CHAR(4) CHARACTER SET OCTETS, W VARCHAR(10) CHARACTER SET WIN1252, "
    "BT BLOB SUB_TYPE TEXT";
const char* const kNames[] = {"D", "F", "N4", "N2", "N0", "I", "S", "V", "C", "DT", "TM", "TS", "BO", "O", "OC", "W", "BT"};

// The shortest text of the value with an exponent, as a dump writes it.
std::string Shortest(double value) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  std::string text(buffer, result.ptr);
  if (text.find('e') == std::string::npos) text += "e0";
  return text;
}

// One row's statement: its column, its literal and whether it is to run bound.
struct TRow {
  std::string Column, Literal;
  bool Bound;
};

// Whether the literal has a fraction and no exponent: an exact numeric that is not whole.
bool IsDecimal(const std::string& literal) {
  return literal.find('.') != std::string::npos && literal.find_first_of("eE") == std::string::npos;
}

// The rows; on Firebird 4 exact numerics with a fraction into floating columns run as text.
std::vector<TRow> LiteralRows(bool fb4) {
  std::vector<TRow> rows;
  auto add = [&](const char* column, std::initializer_list<const char*> literals, bool bound) {
    for (const char* literal : literals) rows.push_back({column, literal, bound});
  };
  // Doubles from random bit patterns over the range the server reads, both signs.
  std::mt19937_64 random(61);
  for (int n = 0; n < 300;) {
    const std::uint64_t bits = random();
    double value;
    std::memcpy(&value, &bits, sizeof value);
    if (!std::isfinite(value) || std::fabs(value) < 1e-290) continue;
    rows.push_back({"D", Shortest(value), true});
    ++n;
  }
  for (int n = 0; n < 100; ++n) {
    const double value = std::ldexp(double(random() >> 11) / 9007199254740992.0, int(random() % 200) - 100);
    rows.push_back({"F", Shortest(float(value)), true});
    rows.push_back({"F", Shortest(value), true});
  }
  add("D", {"1.7976931348623157e308", "-1.7976931348623157e+308", "2.2250738585072014e-290", "0e0", "1E0",
            "9007199254740993", "-9223372036854775808", "9223372036854775807", "0.1", "-0.0001",
            "922337203685477.5807", "-92233720368547758.07", "123456789012345678", "1.000000000000000001", "NULL"},
      true);
  // Exact numerics that round into the column's scale, and whole numbers at the ends of BIGINT.
  for (int n = 0; n < 100; ++n) {
    const std::uint64_t digits = random() >> 1;
    const int scale = 4 + int(random() % 5);
    std::string text = std::to_string(digits);
    while (int(text.size()) <= scale) text.insert(0, "0");
    if (scale > 0) text.insert(text.size() - std::size_t(scale), ".");
    if (random() % 2) text.insert(0, "-");
    rows.push_back({"N4", text, true});
    rows.push_back({"D", text, true});
  }
  add("N4", {"922337203685477.5807", "-922337203685477.5807", "0.00005", "-0.00005", "0.00015", "1.23455", "12",
             "NULL"},
      true);
  add("N2", {"1.005", "1.015", "-2.675", "0.125", "-0.135", "9999999.99", "-9999999.994", "7"}, true);
  add("N0", {"9223372036854775807", "-9223372036854775808", "1.5", "2.5", "-2.5", "-0.4", "0"}, true);
  add("I", {"2147483647", "-2147483648", "7.5", "-7.5", "007", "0.0"}, true);
  add("S", {"32767", "-32768", "1.49", "-0"}, true);
  add("V", {"''", "'it''s'", "'a ''quoted''\r\nline'", "'Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC'",
            "'\xF0\x9F\x98\x80\xF0\x9F\x98\x81 4-byte'", "'trailing   '", "'  leading'", "'; -- not a comment'"},
      true);
  add("C", {"'abc'", "'abcdefgh'", "''", "'\xC3\xA9t\xC3\xA9'"}, true);
  add("DT", {"'0001-01-01'", "'9999-12-31'", "'2024-02-29'", "'1899-12-29'"}, true);
  add("TM", {"'00:00:00'", "'23:59:59.9999'", "'12:34:56.001'", "'00:00:00.1'", "'01:02:03.45'"}, true);
  add("TS", {"'0001-01-01 00:00:00'", "'9999-12-31 23:59:59.9999'", "'2024-02-29 12:34:56.0001'", "'2024-02-29'",
             "'1899-12-29 23:59:59.999'"},
      true);
  add("BO", {"TRUE", "False", "true", "NULL"}, true);
  add("O", {"x''", "x'00FF8020'", "X'0102030405060708'"}, true);
  add("OC", {"x'01'", "x'FFFFFFFF'", "x''"}, true);
  // Forms that run as their text: typed literals, casts, expressions, texts the server reads in
  // other ways, other character sets, blobs.
  add("DT", {"DATE '2024-02-29'", "CAST('2024-02-29' AS DATE)", "'29.02.2024'", "'2024-2-9'"}, false);
  add("TS", {"TIMESTAMP '2024-02-29 10:00:00'", "'2024-02-29 10:00'"}, false);
  add("D", {"-0e0", "1 + 1", "'1.5'", "+1", ".5", "-922337203685477.5808"}, false);
  add("I", {"'12'"}, false);
  add("N4", {"1.5e0"}, false);
  add("V", {"_UTF8 'x'", "'a' || 'b'", "5"}, false);
  add("BO", {"'True'"}, false);
  // A column of another character set is described in the connection's: the server converts.
  add("W", {"'\xC5\x92uvre'", "'plain'"}, true);
  add("BT", {"'text'"}, false);
  if (fb4)
    for (TRow& row : rows)
      if ((row.Column == "D" || row.Column == "F") && IsDecimal(row.Literal)) row.Bound = false;
  return rows;
}

std::string ScriptOf(const std::vector<TRow>& rows, const std::string& table) {
  std::string text;
  int id = 0;
  for (const TRow& row : rows)
    text += "INSERT INTO " + table + " (ID, " + row.Column + ") VALUES (" + std::to_string(++id) + ", " + row.Literal +
            ");\r\n";
  return text;
}

class MorScriptInsertsTest : public MorAccessTest {
protected:
  void Isql(const std::string& script) {
    Connection.Disconnect();
    EXPECT_EQ(fenwa::test::RunIsql(scratch(), script), "");
  }
  // Runs the text in one transaction, committed; the statements that ran bound.
  Integer Run(const std::string& text, bool bind, TOnErrorEvent onError = TOnErrorEvent()) {
    TMorScript script(nullptr);
    script.SetConnection(&Connection);
    script.SetBindInsertLiterals(bind);
    script.SetOnError(onError);
    script.GetSQL()->SetText(String(text));
    script.Execute();
    if (Connection.GetInTransaction()) Connection.Commit();
    return script.GetBoundInserts();
  }
  bool IsFB4Server() {
    if (!Connection.GetConnected()) Connection.Connect();
    return Connection.GetGDSConnection()->IsFB4Server();
  }
  // isql's verdict: every column of A the same as B's, row by row.
  void ExpectSameRows(const char* a, const char* b, std::size_t count) {
    Connection.Disconnect();
    std::string judge = "SELECT A.ID";
    for (const char* name : kNames)
      judge += std::string(", IIF(A.") + name + " IS NOT DISTINCT FROM B." + name + ", 'same', 'DIFFERENT') AS C_" + name;
    judge += std::string(" FROM ") + a + " A FULL JOIN " + b + " B ON B.ID = A.ID ORDER BY COALESCE(A.ID, B.ID)";
    const auto rows = fenwa::test::IsqlQueryRows(scratch(), judge);
    ASSERT_EQ(rows.size(), count);
    for (const auto& row : rows)
      for (const auto& [name, value] : row)
        if (name != "ID") {
          EXPECT_EQ(Trim(String(value)).ToUtf8(), "same") << name << " of row " << row.at("ID");
        }
    // And as isql lists them, byte for byte.
    const std::string list =
        "SELECT ID, D, F, N4, N2, N0, I, S, V, C, DT, TM, TS, BO, O, OC, W, CAST(BT AS VARCHAR(100)) AS BT FROM ";
    EXPECT_EQ(fenwa::test::RunIsql(scratch(), "SET LIST ON;\n" + list + a + " ORDER BY ID;\n"),
              fenwa::test::RunIsql(scratch(), "SET LIST ON;\n" + list + b + " ORDER BY ID;\n"));
  }
};

TEST_P(MorScriptInsertsTest, BoundLiteralsGiveWhatTheServerReadsFromTheirText) {
  Isql(std::string("CREATE TABLE L1 (") + kColumns + ");\nCREATE TABLE L2 (" + kColumns + ");\nCOMMIT;\n");
  const std::vector<TRow> rows = LiteralRows(IsFB4Server());
  Integer expected = 0;
  for (const TRow& row : rows) expected += row.Bound;
  EXPECT_EQ(Run(ScriptOf(rows, "L1"), true), expected);
  EXPECT_EQ(Run(ScriptOf(rows, "L2"), false), 0);
  ExpectSameRows("L1", "L2", rows.size());
}

// A row that fails reaches OnError with the server's message and the row's own text, and the
// error action applies to it, exactly as when every row runs as its text.
TEST_P(MorScriptInsertsTest, AFailingRowReportsAsItsTextDoes) {
  const char* const table =
      " (ID INTEGER NOT NULL PRIMARY KEY, V VARCHAR(5), I INTEGER, N NUMERIC(4,2) CHECK (N < 10), "
      "D DOUBLE PRECISION, BT BLOB SUB_TYPE TEXT, O VARCHAR(2) CHARACTER SET OCTETS, "
      "F FLOAT, N4 NUMERIC(18,4), N2 NUMERIC(9,2), N0 BIGINT, S SMALLINT, C CHAR(8), DT DATE, TM TIME, "
      "TS TIMESTAMP, BO BOOLEAN, OC CHAR(4) CHARACTER SET OCTETS, W VARCHAR(10) CHARACTER SET WIN1252)";
  const bool fb4 = IsFB4Server();
  Isql(std::string("CREATE TABLE L1") + table + ";\nCREATE TABLE L2" + table + ";\nCOMMIT;\n");
  const char* const values[] = {
      "1, 'ok', 1, 1.5, 1e0",
      "2, 'too long', 2, 1.5, 1e0",          // string truncation
      "3, 'ok', 2147483648, 1.5, 1e0",       // integer overflow
      "1, 'dup', 4, 1.5, 1e0",               // primary key
      "5, 'ok', 5, 99.99, 1e0",              // check constraint
      "6, 'ok', 6, 1.5, 14604607256713349120e0",  // a float Firebird 3 does not read
      "NULL, 'ok', 7, 1.5, 1e0",             // NULL into NOT NULL
      "8, 'ok', 8, 123.456, 1e0",            // numeric overflow of NUMERIC(4,2)
      "9, 'fine', 9, 9.99, -2.5e-3",
  };
  std::string rowsFor[2];
  for (int t = 0; t < 2; ++t)
    for (const char* v : values)
      rowsFor[t] += "INSERT INTO L" + std::to_string(t + 1) + " (ID, V, I, N, D) VALUES (" + v + ");\r\n";
  struct TReport {
    std::string Message, SQL;
    bool operator==(const TReport&) const = default;
  };
  auto text = [](const std::vector<TReport>& reports) {
    std::string all;
    for (const TReport& r : reports) all += r.Message + " | " + r.SQL + "\n";
    return all;
  };
  for (const TErrorAction action : {eaContinue, eaAbort}) {
    SCOPED_TRACE(action == eaContinue ? "continue" : "abort");
    std::vector<TReport> reports[2];
    for (int t = 0; t < 2; ++t) {
      TLambdaEvent<void(TObject*, Exception*, const String&, TErrorAction&)> onError(
          [&, t](TObject*, Exception* e, const String& sql, TErrorAction& a) {
            std::string sqlText = sql.ToUtf8();
            // The same statement of the other table.
            sqlText.replace(sqlText.find("L" + std::to_string(t + 1)), 2, "L?");
            std::string message = e->GetMessage().ToUtf8();
            message = std::regex_replace(message, std::regex("\"L[12]\""), "\"L?\"");
            message = std::regex_replace(message, std::regex("INTEG_[0-9]+"), "INTEG_?");
            message = std::regex_replace(message, std::regex("CHECK_[0-9]+"), "CHECK_?");
            message = std::regex_replace(message, std::regex("table L[12]"), "table L?");
            reports[t].push_back({message, sqlText});
            a = action;
          });
      const Integer bound = Run(rowsFor[t], t == 0, onError.Delegate());
      EXPECT_EQ(bound, t == 0 ? (action == eaContinue ? 2 : 1) : 0);
    }
    EXPECT_EQ(text(reports[0]), text(reports[1]));
    ASSERT_EQ(reports[0].size(), action == eaContinue ? (fb4 ? 6u : 7u) : 1u);
    EXPECT_EQ(reports[0][0].SQL, "INSERT INTO L? (ID, V, I, N, D) VALUES (2, 'too long', 2, 1.5, 1e0)");
    EXPECT_NE(reports[0][0].Message.find("string right truncation"), std::string::npos) << reports[0][0].Message;
    ExpectSameRows("L1", "L2", action == eaContinue ? (fb4 ? 3u : 2u) : 1u);
    Isql("DELETE FROM L1;\nDELETE FROM L2;\nCOMMIT;\n");
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, MorScriptInsertsTest,
                         ::testing::Values(fenwa::test::FbMode::Remote, fenwa::test::FbMode::Embedded),
                         fenwa::test::fbModeName);

}  // namespace
