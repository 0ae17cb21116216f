// Firebird 4's types against Firebird 4's own isql-fb, over TCP and embedded, both ways: values
// isql wrote read through the edition's query, and values written through the edition's
// parameters and fields read back by isql.
// - INT128, NUMERIC(38), DECIMAL(34) and DECFLOAT(16/34), the special values and the limits
//   included, read as FMT BCD, float and text fields and written as parameters.
// - TIME and TIMESTAMP WITH TIME ZONE by region and by offset, at the ends of the day and of
//   the range, across daylight saving changes and before 1900: read as text, in their own zone,
//   in UTC, as offset records and in the machine's local time (the process runs in
//   Europe/Berlin), as value objects and as plain date-times, in the plain and the extended
//   bind; written as text, as offset records and as local date-times; and under the session's
//   SET TIME ZONE.
// Needs a Firebird 4 server and a build with the Firebird 4 interface; elsewhere the cases are
// skipped.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ExceptionMessage.h"
#include "IsqlScript.h"
#include "MorAccessSetup.h"
#include "MorDataTypeMap.h"
#include "PinnedTimeZone.h"
#include "PlBcd.h"
#include "PlDateFormat.h"
#include "PlFormat.h"
#include "PlNumText.h"
#include "PlStrUtils.h"

namespace {

using fenwa::test::FbMode;
using fenwa::test::fbModeName;
using Z = TTimeZoneUtils;
using IsqlRow = std::map<std::string, std::string>;

// ---- Texts to compare ----

// A decimal text in one form: sign, integer digits without leading zeros, decimals without
// trailing zeros, no exponent; 0 has no sign. Special values stay as they are.
std::string CanonicalDecimal(const std::string& text) {
  std::string s = text;
  bool negative = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    negative = s[0] == '-';
    s.erase(0, 1);
  }
  if (s.empty() || !(std::isdigit(static_cast<unsigned char>(s[0])) || s[0] == '.')) return text;
  long exponent = 0;
  if (const std::size_t e = s.find_first_of("eE"); e != std::string::npos) {
    exponent = std::strtol(s.c_str() + e + 1, nullptr, 10);
    s.erase(e);
  }
  std::size_t point = s.find('.');
  if (point == std::string::npos) point = s.size();
  std::string digits = s.substr(0, point) + (point < s.size() ? s.substr(point + 1) : "");
  long places = static_cast<long>(s.size() > point ? s.size() - point - 1 : 0) - exponent;
  if (places < 0) {
    digits.append(std::size_t(-places), '0');
    places = 0;
  }
  if (digits.size() <= std::size_t(places)) digits.insert(0, std::size_t(places) - digits.size() + 1, '0');
  std::string integer = digits.substr(0, digits.size() - std::size_t(places));
  std::string fraction = digits.substr(digits.size() - std::size_t(places));
  integer.erase(0, std::min(integer.find_first_not_of('0'), integer.size() - 1));
  fraction.erase(fraction.find_last_not_of('0') + 1);
  std::string result = integer + (fraction.empty() ? "" : "." + fraction);
  return negative && result != "0" ? "-" + result : result;
}

// A moment to the ten-thousandth of a second, as isql writes it: "yyyy-mm-dd hh:nn:ss.ffff",
// or the time alone.
std::string TicksText(TDateTime value, bool timeOnly) {
  Cardinal year, month, day, hour, minute, second, fractions;
  Z::MorDecodeDate(value, year, month, day);
  Z::MorDecodeTime(value, hour, minute, second, fractions);
  const String time = Format(u"%.2d:%.2d:%.2d.%.4d", {Int64(hour), Int64(minute), Int64(second), Int64(fractions)});
  if (timeOnly) return time.ToUtf8();
  return (Format(u"%.4d-%.2d-%.2d ", {Int64(year), Int64(month), Int64(day)}) + time).ToUtf8();
}

std::string RecordText(const TSQLTimeStampOffset& r, bool timeOnly) {
  const String time = Format(u"%.2d:%.2d:%.2d.%.4d", {Int64(r.Hour), Int64(r.Minute), Int64(r.Second), Int64(r.Fractions)});
  if (timeOnly) return time.ToUtf8();
  return (Format(u"%.4d-%.2d-%.2d ", {Int64(r.Year), Int64(r.Month), Int64(r.Day)}) + time).ToUtf8();
}

// The zone's offset of a record in minutes: the sign lies in the zone hour, or in the minute
// when the hour is 0.
Integer RecordOffset(const TSQLTimeStampOffset& r) {
  if (r.TimeZoneHour == 0) return r.TimeZoneMinute;
  return r.TimeZoneHour * 60 + (r.TimeZoneHour < 0 ? -std::abs(r.TimeZoneMinute) : std::abs(r.TimeZoneMinute));
}

// isql's date-time text to the millisecond, as a date-time field holds it: the nearest
// millisecond of the same day.
std::string MsText(const std::string& isqlText) {
  const std::size_t dot = isqlText.rfind('.');
  std::string head = isqlText.substr(0, dot);
  const int ticks = std::atoi(isqlText.substr(dot + 1, 4).c_str());
  int ms = (ticks + 5) / 10;
  if (ms == 1000) {
    if (head.ends_with("23:59:59")) return head + ".999";
    // A carry into the next second: left to the date-time formatting of the expected value.
    return {};
  }
  return head + "." + std::string(ms < 10 ? "00" : ms < 100 ? "0" : "") + std::to_string(ms);
}

std::string Ms(TDateTime value, bool timeOnly) {
  return FormatDateTime(timeOnly ? u"hh:nn:ss.zzz" : u"yyyy-mm-dd hh:nn:ss.zzz", value).ToUtf8();
}

// What a read gave: its text, or "!" and the message of what it raised.
template <class F> std::string Outcome(F read) {
  try {
    return read();
  } catch (const Exception& e) {
    return "!" + e.GetMessage().ToUtf8();
  }
}

// ---- Fixture ----

class MorFidelityFb4Test : public MorAccessTest {
protected:
  void SetUp() override {
    MorAccessTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (!Fb4Lane()) GTEST_SKIP() << Fb4SkipReason();
    SavedSettings = FormatSettings;
    FormatSettings.DateSeparator = u'-';
    FormatSettings.TimeSeparator = u':';
    FormatSettings.ShortDateFormat = u"yyyy-mm-dd";
    Berlin.emplace("Europe/Berlin");
  }
  void TearDown() override {
    Query.reset();
    MorAccessTest::TearDown();
    if (Berlin) FormatSettings = SavedSettings;
    Berlin.reset();
  }
  // isql runs once the connection is closed (an embedded engine holds the file alone).
  std::string Isql(const std::string& script) {
    Connection.Disconnect();
    return fenwa::test::RunIsql(scratch(), script);
  }
  // isql's answers by their ID, the columns of all rows of one ID together; a statement isql
  // refused adds none.
  std::map<int, IsqlRow> IsqlById(const std::string& script) {
    std::map<int, IsqlRow> rows;
    for (const IsqlRow& row : fenwa::test::IsqlListRows(Isql("SET LIST ON;\n" + script)))
      if (row.count("ID")) rows[std::atoi(row.at("ID").c_str())].insert(row.begin(), row.end());
    return rows;
  }
  void Connect(const String& params = {}) {
    Connection.Disconnect();
    Connection.GetParams()->SetText(params);
    Connection.Connect();
  }
  // The first row of a query on a dataset of the test's own.
  TMorQuery& Open(const String& sql) {
    Query.reset();
    Query.emplace(nullptr);
    Query->SetConnection(&Connection);
    Query->GetSQL()->SetText(sql);
    Query->Open();
    return *Query;
  }

  TFormatSettings SavedSettings;
  std::optional<TPinnedTimeZone> Berlin;
  std::optional<TMorQuery> Query;
};

// ---- Numbers ----

// How a FMT BCD field reads a value: exactly, or raising because it does not fit a BCD (more
// than 64 integer digits, or all digits beyond 63 places), or because it is no number.
enum class AsBcd { Exact, Overflow, NoNumber };
// How a float field reads it: the nearest double, or the server's refusal to make a double of
// it (beyond a double's range, and the special values, which the server does not convert).
enum class AsFloat { Nearest, Refused };

struct NumberCase {
  const char* type;
  const char* literal;  // as isql is given it
  AsBcd bcd;
  AsFloat flt;
};

const NumberCase kNumbers[] = {
    {"INT128", "170141183460469231731687303715884105727", AsBcd::Exact, AsFloat::Nearest},
    {"INT128", "-170141183460469231731687303715884105728", AsBcd::Exact, AsFloat::Nearest},
    {"INT128", "0", AsBcd::Exact, AsFloat::Nearest},
    {"INT128", "-1", AsBcd::Exact, AsFloat::Nearest},
    {"NUMERIC(38,4)", "9999999999999999999999999999999999.9999", AsBcd::Exact, AsFloat::Nearest},
    {"NUMERIC(38,4)", "-9999999999999999999999999999999999.9999", AsBcd::Exact, AsFloat::Nearest},
    {"NUMERIC(38,4)", "-0.0001", AsBcd::Exact, AsFloat::Nearest},
    {"NUMERIC(38,4)", "0", AsBcd::Exact, AsFloat::Nearest},
    {"NUMERIC(38)", "99999999999999999999999999999999999999", AsBcd::Exact, AsFloat::Nearest},
    {"NUMERIC(38)", "-12345678901234567890123456789012345678", AsBcd::Exact, AsFloat::Nearest},
    {"DECIMAL(34,6)", "9999999999999999999999999999.999999", AsBcd::Exact, AsFloat::Nearest},
    {"DECIMAL(34,6)", "-0.000001", AsBcd::Exact, AsFloat::Nearest},
    {"DECIMAL(34,6)", "1.5", AsBcd::Exact, AsFloat::Nearest},
    {"DECIMAL(19,2)", "-12345678901234567.89", AsBcd::Exact, AsFloat::Nearest},
    {"DECFLOAT(16)", "1.5", AsBcd::Exact, AsFloat::Nearest},
    {"DECFLOAT(16)", "-2.25", AsBcd::Exact, AsFloat::Nearest},
    {"DECFLOAT(16)", "1.234567890123456", AsBcd::Exact, AsFloat::Nearest},
    {"DECFLOAT(16)", "1.000", AsBcd::Exact, AsFloat::Nearest},
    {"DECFLOAT(16)", "-0", AsBcd::Exact, AsFloat::Nearest},
    {"DECFLOAT(16)", "1E+63", AsBcd::Exact, AsFloat::Nearest},
    {"DECFLOAT(16)", "1.5E-62", AsBcd::Exact, AsFloat::Nearest},
    {"DECFLOAT(16)", "1E+64", AsBcd::Overflow, AsFloat::Nearest},
    {"DECFLOAT(16)", "9.999999999999999E+384", AsBcd::Overflow, AsFloat::Refused},
    {"DECFLOAT(16)", "-9.999999999999999E+384", AsBcd::Overflow, AsFloat::Refused},
    {"DECFLOAT(16)", "1E-383", AsBcd::Overflow, AsFloat::Nearest},
    {"DECFLOAT(16)", "1E-398", AsBcd::Overflow, AsFloat::Nearest},
    {"DECFLOAT(16)", "-1E-64", AsBcd::Overflow, AsFloat::Nearest},
    {"DECFLOAT(16)", "NaN", AsBcd::NoNumber, AsFloat::Refused},
    {"DECFLOAT(16)", "sNaN", AsBcd::NoNumber, AsFloat::Refused},
    {"DECFLOAT(16)", "Infinity", AsBcd::NoNumber, AsFloat::Refused},
    {"DECFLOAT(16)", "-Infinity", AsBcd::NoNumber, AsFloat::Refused},
    {"DECFLOAT(34)", "1234567890123456789012345678901234", AsBcd::Exact, AsFloat::Nearest},
    {"DECFLOAT(34)", "-0.000000000000000000000000000000000000000000000000000000000000001", AsBcd::Exact,
     AsFloat::Nearest},
    {"DECFLOAT(34)", "0.1", AsBcd::Exact, AsFloat::Nearest},
    {"DECFLOAT(34)", "9.999999999999999999999999999999999E+6144", AsBcd::Overflow, AsFloat::Refused},
    {"DECFLOAT(34)", "1E-6176", AsBcd::Overflow, AsFloat::Nearest},
    {"DECFLOAT(34)", "-1E-6143", AsBcd::Overflow, AsFloat::Nearest},
    {"DECFLOAT(34)", "-NaN", AsBcd::NoNumber, AsFloat::Refused},
    {"DECFLOAT(34)", "Infinity", AsBcd::NoNumber, AsFloat::Refused},
    {"DECFLOAT(34)", "-Infinity", AsBcd::NoNumber, AsFloat::Refused},
};

bool IsSpecial(const std::string& text) { return text.find_first_of("IN") != std::string::npos; }

// The database type of a column type, for map rules.
Word DBTypeOf(const std::string& type) {
  if (type == "INT128") return mordtInt128;
  if (type == "DECFLOAT(16)") return mordtDecFloat16;
  if (type == "DECFLOAT(34)") return mordtDecFloat34;
  return type.starts_with("DECIMAL") ? mordtDecimal : mordtNumeric;
}

// One table of ID and V per value, as isql makes and fills them, and isql's text of each V.
class NumbersTest : public MorFidelityFb4Test {
protected:
  void MakeTables(const char* prefix) {
    std::string script;
    for (std::size_t i = 0; i < std::size(kNumbers); ++i)
      script += std::string("CREATE TABLE ") + prefix + std::to_string(i) + " (ID INTEGER NOT NULL PRIMARY KEY, V " +
                kNumbers[i].type + ");\n";
    ASSERT_EQ(Isql(script + "COMMIT;\n"), "");
  }
  std::string Table(std::size_t i, const char* prefix = "N") const { return prefix + std::to_string(i); }
  // isql's text of each table's V.
  std::vector<std::string> IsqlTexts(const char* prefix) {
    std::string script;
    for (std::size_t i = 0; i < std::size(kNumbers); ++i)
      script += "SELECT " + std::to_string(i) + " AS ID, V FROM " + Table(i, prefix) + ";\n";
    const auto rows = IsqlById(script);
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < std::size(kNumbers); ++i)
      texts.push_back(rows.count(int(i)) ? rows.at(int(i)).at("V") : std::string("(no row)"));
    return texts;
  }
};

// isql writes each value; FMT BCD fields read it exactly or raise, float fields read the
// nearest double, text fields read isql's text.
TEST_P(NumbersTest, ValuesIsqlWroteReadAsIsqlShowsThem) {
  MakeTables("N");
  std::string script;
  for (std::size_t i = 0; i < std::size(kNumbers); ++i) {
    const std::string literal = kNumbers[i].literal;
    // isql takes the special values as text cast to the type.
    const std::string value = IsSpecial(literal) ? "CAST('" + literal + "' AS " + kNumbers[i].type + ")" : literal;
    script += "INSERT INTO " + Table(i) + " VALUES (1, " + value + ");\n";
  }
  ASSERT_EQ(Isql(script + "COMMIT;\n"), "");
  const std::vector<std::string> shown = IsqlTexts("N");

  Connect();
  for (std::size_t i = 0; i < std::size(kNumbers); ++i) {
    const NumberCase& c = kNumbers[i];
    SCOPED_TRACE(std::string(c.type) + " " + c.literal + " (isql: " + shown[i] + ")");
    ASSERT_NE(shown[i], "(no row)");
    const String sql = String("SELECT V FROM " + Table(i));

    Connection.GetOptions()->SetEnableFMTBCD(true);
    const std::string bcd = Outcome([&] {
      TField* v = Open(sql).FieldByName(u"V");
      EXPECT_EQ(v->GetDataType(), ftFMTBcd);
      return CanonicalDecimal(v->GetAsString().ToUtf8());
    });
    switch (c.bcd) {
      case AsBcd::Exact: EXPECT_EQ(bcd, CanonicalDecimal(shown[i])); break;
      case AsBcd::Overflow: EXPECT_EQ(bcd, "!BCD overflow"); break;
      case AsBcd::NoNumber: EXPECT_TRUE(bcd.starts_with("!")) << bcd; break;
    }

    Connection.GetOptions()->SetEnableFMTBCD(false);
    const std::string flt = Outcome([&] {
      const Double value = Open(sql).FieldByName(u"V")->GetAsFloat();
      EXPECT_EQ(value, std::strtod(shown[i].c_str(), nullptr));
      return std::string("read");
    });
    if (c.flt == AsFloat::Refused) {
      EXPECT_NE(flt.find("Dynamic SQL Error"), std::string::npos) << flt;
    } else {
      EXPECT_EQ(flt, "read");
    }

    // As text through a map rule: the client's decimal text, which is isql's.
    const std::string text = Outcome([&] {
      Query.reset();
      Query.emplace(nullptr);
      Query->SetConnection(&Connection);
      Query->GetDataTypeMap()->AddDBTypeRule(DBTypeOf(c.type), ftString);
      Query->GetSQL()->SetText(sql);
      Query->Open();
      return Trim(Query->FieldByName(u"V")->GetAsString()).ToUtf8();
    });
    EXPECT_EQ(text, shown[i]);
  }
}

// The edition writes each value through a parameter described as its column: as text, as a
// BCD where one holds it, and the special values as floats; isql finds what it was given.
TEST_P(NumbersTest, ValuesWrittenThroughParametersReadBackInIsql) {
  MakeTables("W");
  Connect();
  Connection.GetOptions()->SetEnableFMTBCD(true);
  for (std::size_t i = 0; i < std::size(kNumbers); ++i) {
    const NumberCase& c = kNumbers[i];
    SCOPED_TRACE(std::string(c.type) + " " + c.literal);
    TMorSQL sql(nullptr);
    sql.SetConnection(&Connection);
    sql.SetAutoCommit(true);
    sql.SetDescribeParams(true);
    sql.SetText(String("INSERT INTO " + Table(i, "W") + " (ID, V) VALUES (:ID, :V)"));
    sql.Prepare();
    const std::string literal = c.literal;
    sql.ParamByName(u"ID")->SetAsInteger(1);
    sql.ParamByName(u"V")->SetAsString(String(literal));
    EXPECT_EQ(Outcome([&] { sql.Execute(); return std::string(); }), "");
    if (c.bcd == AsBcd::Exact) {
      sql.ParamByName(u"ID")->SetAsInteger(2);
      sql.ParamByName(u"V")->SetAsFMTBCD(StrToBcd(String(CanonicalDecimal(literal))));
      EXPECT_EQ(Outcome([&] { sql.Execute(); return std::string(); }), "");
    }
    if (c.bcd == AsBcd::NoNumber && literal.find("NaN") == std::string::npos) {
      sql.ParamByName(u"ID")->SetAsInteger(2);
      sql.ParamByName(u"V")->SetAsFloat(literal[0] == '-' ? -HUGE_VAL : HUGE_VAL);
      EXPECT_EQ(Outcome([&] { sql.Execute(); return std::string(); }), "");
    }
  }
  std::string script;
  for (std::size_t i = 0; i < std::size(kNumbers); ++i)
    script += "SELECT " + std::to_string(i) + " * 10 + ID AS ID, V FROM " + Table(i, "W") + ";\n";
  const auto rows = IsqlById(script);
  for (std::size_t i = 0; i < std::size(kNumbers); ++i) {
    const NumberCase& c = kNumbers[i];
    const std::string literal = c.literal;
    SCOPED_TRACE(std::string(c.type) + " " + literal);
    const int asText = int(i) * 10 + 1;
    ASSERT_TRUE(rows.count(asText));
    const std::string held = rows.at(asText).at("V");
    if (IsSpecial(literal))
      EXPECT_EQ(held, literal == "-NaN" ? "-NaN" : literal);
    else
      EXPECT_EQ(CanonicalDecimal(held), CanonicalDecimal(literal));
    const bool second = c.bcd == AsBcd::Exact || (c.bcd == AsBcd::NoNumber && literal.find("NaN") == std::string::npos);
    ASSERT_EQ(rows.count(asText + 1), second ? 1u : 0u);
    if (second) {
      EXPECT_EQ(CanonicalDecimal(rows.at(asText + 1).at("V")), CanonicalDecimal(held));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, NumbersTest, ::testing::Values(FbMode::Remote, FbMode::Embedded), fbModeName);

// ---- Zoned values ----

struct ZonedRow {
  const char* tsz;  // as isql is given it; nullptr for NULL
  const char* tmz;
  bool ambiguousLocal = false;  // its local time in Europe/Berlin occurs twice
};

const ZonedRow kZoned[] = {
    {"2023-06-01 14:05:09.05 Europe/Berlin", "10:00:00 +05:30"},
    // Before 1899-12-30 in a named zone: the offset keeps its sign.
    {"1899-12-29 12:00:00 Europe/Berlin", "23:59:59.9999 Europe/Berlin"},
    {"1899-12-30 00:30:00 Europe/Berlin", "00:30 Europe/Berlin"},
    // The last half millisecond before Berlin's clocks move, and the moves themselves.
    {"2023-03-26 00:59:59.9996 UTC", "00:59:59.9996 UTC"},
    {"2023-10-29 00:59:59.9996 UTC", "04:30 -00:30", true},
    {"2023-03-26 02:30 Europe/Berlin", "12:00 America/St_Johns"},
    {"2023-10-29 02:30 Europe/Berlin", "00:00:00.0000 -05:00", true},
    // The ends of the range: the last moment reads as itself; its local time lies past 9999.
    {"9999-12-31 23:59:59.9999 UTC", "23:59:59.9999 -14:00"},
    {"0001-01-01 12:00 UTC", "00:00 America/New_York"},
    {"0001-01-01 00:00:00.0000 +00:00", nullptr},
    // Before 1900: local mean times.
    {"1850-06-15 08:00 America/New_York", "23:59:59.9999 +05:30"},
    {"1900-01-01 00:00:00 Asia/Kolkata", "12:00 -14:00"},
    // The ends of the day by offset and by region.
    {"2024-02-29 23:59:59.9999 +05:30", "00:00:00.0001 Asia/Kolkata"},
    {"2024-03-01 00:00:00.0000 -03:00", "12:00 +14:00"},
    {"2024-12-31 23:59:59.9999 Asia/Kathmandu", "23:59:59.9999 -00:30"},
    {"2023-06-01 12:00 +14:00", "00:00:00.0000 +14:00"},
    {"2023-06-01 12:00 -14:00", nullptr},
    {nullptr, nullptr},
};

constexpr const char* kZonedTable = "(ID INTEGER NOT NULL PRIMARY KEY, TSZ TIMESTAMP WITH TIME ZONE, "
                                    "TMZ TIME WITH TIME ZONE)";

std::string Literal(const char* text) { return text ? "'" + std::string(text) + "'" : "NULL"; }

// The text before the zone: the zone-local date and time.
std::string LocalPart(const std::string& text) { return text.substr(0, text.rfind(' ')); }

// An offset record of isql's zone-local text and its offset in minutes.
TSQLTimeStampOffset RecordOf(const std::string& localText, bool isTime, Integer offset) {
  TSQLTimeStampOffset r{};
  const char* t = localText.c_str();
  if (!isTime) {
    r.Year = Word(std::atoi(t));
    r.Month = Word(std::atoi(t + 5));
    r.Day = Word(std::atoi(t + 8));
    t += 11;
  } else {
    r.Year = 1899;
    r.Month = 12;
    r.Day = 30;
  }
  r.Hour = Word(std::atoi(t));
  r.Minute = Word(std::atoi(t + 3));
  r.Second = Word(std::atoi(t + 6));
  r.Fractions = Cardinal(std::atoi(t + 9));
  r.TimeZoneHour = SmallInt(offset / 60);
  r.TimeZoneMinute = SmallInt(r.TimeZoneHour == 0 ? offset : std::abs(offset) % 60);
  return r;
}

// A date-time of isql's text to the ten-thousandth.
TDateTime DateTimeOf(const std::string& text, bool isTime) {
  const TSQLTimeStampOffset r = RecordOf(text, isTime, 0);
  const TDateTime time = Z::FBEncodeTime(r.Hour, r.Minute, r.Second, r.Fractions);
  if (isTime) return time;
  const TDateTime date = EncodeDate(r.Year, r.Month, r.Day);
  return date < 0 ? date - time : date + time;
}

class ZonedTest : public MorFidelityFb4Test {
protected:
  // Table Z as isql fills it, and isql's view of each row: the texts, UTC, the offsets and,
  // under SET TIME ZONE 'Europe/Berlin', the local date-times (none where isql refuses it).
  std::map<int, IsqlRow> MakeZoned(const std::string& extraTables = {}) {
    std::string script = std::string("CREATE TABLE Z ") + kZonedTable + ";\n" + extraTables + "COMMIT;\n";
    for (std::size_t i = 0; i < std::size(kZoned); ++i)
      script += "INSERT INTO Z VALUES (" + std::to_string(i) + ", " + Literal(kZoned[i].tsz) + ", " +
                Literal(kZoned[i].tmz) + ");\n";
    EXPECT_EQ(Isql(script + "COMMIT;\n"), "");
    std::string query =
        "SELECT ID, TSZ, TMZ, TSZ AT TIME ZONE 'UTC' AS TSZ_UTC, TMZ AT TIME ZONE 'UTC' AS TMZ_UTC, "
        "EXTRACT(TIMEZONE_HOUR FROM TSZ) * 60 + EXTRACT(TIMEZONE_MINUTE FROM TSZ) AS TSZ_OFFSET, "
        "EXTRACT(TIMEZONE_HOUR FROM TMZ) * 60 + EXTRACT(TIMEZONE_MINUTE FROM TMZ) AS TMZ_OFFSET FROM Z;\n"
        "SET TIME ZONE 'Europe/Berlin';\n";
    for (std::size_t i = 0; i < std::size(kZoned); ++i) {
      const std::string where = " FROM Z WHERE ID = " + std::to_string(i) + ";\n";
      query += "SELECT ID, CAST(TSZ AS TIMESTAMP) AS TSZ_LOCAL" + where + "SELECT ID, CAST(TMZ AS TIME) AS TMZ_LOCAL" + where;
    }
    return IsqlById(query);
  }
  // An insert of ID, TSZ and TMZ into the table, its parameters described by the server.
  void PrepareInsert(TMorSQL& sql, const String& table) {
    sql.SetConnection(&Connection);
    sql.SetAutoCommit(true);
    sql.SetDescribeParams(true);
    sql.SetText(u"INSERT INTO " + table + u" (ID, TSZ, TMZ) VALUES (:ID, :TSZ, :TMZ)");
    sql.Prepare();
  }
};

// isql writes each value; the edition reads it as isql shows it: the text, the zone-local time
// and zone, UTC, the offset record, and the machine's local time (an error where isql refuses
// the local time too), as value objects in the plain and the extended bind and as plain
// date-times.
TEST_P(ZonedTest, ValuesIsqlWroteReadAsIsqlShowsThem) {
  const auto shown = MakeZoned();
  ASSERT_EQ(shown.size(), std::size(kZoned));
  for (const char16_t* params : {u"", u"set_bind=time zone to extended"}) {
    Connect(params);
    const bool extended = *params != 0;
    for (std::size_t i = 0; i < std::size(kZoned); ++i) {
      const IsqlRow& row = shown.at(int(i));
      for (const char* column : {"TSZ", "TMZ"}) {
        const bool isTime = column[1] == 'M';
        const std::string name = column;
        SCOPED_TRACE(name + " " + row.at(name) + (extended ? " (extended)" : ""));
        Open(String("SELECT " + name + " FROM Z WHERE ID = " + std::to_string(i)));
        auto* field = dynamic_cast<TMorTimeStampTZField*>(Query->FieldByName(String(name)));
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->GetDataType(), isTime ? (extended ? ftMorTimeTZEx : ftMorTimeTZ)
                                               : (extended ? ftMorTimeStampTZEx : ftMorTimeStampTZ));
        if (row.at(name) == "<null>") {
          EXPECT_TRUE(field->GetIsNull());
          EXPECT_EQ(field->GetAsString(), u"");
          continue;
        }
        EXPECT_EQ(field->GetAsString().ToUtf8(), row.at(name));
        TMorTimeStampTZ* value = field->GetAsTimeStampTZ();
        String zone;
        const TDateTime native = value->GetAsDateTime(zone);
        EXPECT_EQ(TicksText(native, isTime) + " " + zone.ToUtf8(), row.at(name));
        EXPECT_EQ(TicksText(value->GetAsUTCDateTime(), isTime) + " UTC", row.at(name + "_UTC"));
        const TSQLTimeStampOffset record = value->GetAsSQLTimeStampOffset();
        EXPECT_EQ(RecordText(record, isTime), LocalPart(row.at(name)));
        EXPECT_EQ(std::to_string(RecordOffset(record)), row.at(name + "_OFFSET"));
        const std::string local = Outcome([&] { return TicksText(field->GetAsDateTime(), isTime); });
        if (row.count(name + "_LOCAL")) {
          EXPECT_EQ(local, row.at(name + "_LOCAL"));
        } else {
          EXPECT_EQ(local.substr(0, 1), "!") << "isql refuses the local time";
        }
      }
    }
  }

  // Zoned columns as plain date-times hold the machine's local time, to the millisecond.
  Connect();
  Connection.GetOptions()->SetEnableMorTimeStampTZ(false);
  for (std::size_t i = 0; i < std::size(kZoned); ++i) {
    const IsqlRow& row = shown.at(int(i));
    for (const char* column : {"TSZ", "TMZ"}) {
      const bool isTime = column[1] == 'M';
      const std::string name = column;
      SCOPED_TRACE(name + " " + row.at(name) + " as a plain date-time");
      const std::string local = Outcome([&] {
        TField* field = Open(String("SELECT " + name + " FROM Z WHERE ID = " + std::to_string(i))).FieldByName(String(name));
        EXPECT_EQ(field->GetDataType(), isTime ? ftTime : ftDateTime);
        return field->GetIsNull() ? std::string("<null>") : Ms(field->GetAsDateTime(), isTime);
      });
      if (row.at(name) == "<null>") {
        EXPECT_EQ(local, "<null>");
      } else if (!row.count(name + "_LOCAL")) {
        EXPECT_EQ(local.substr(0, 1), "!") << "isql refuses the local time";
      } else {
        const std::string ms = MsText(row.at(name + "_LOCAL"));
        EXPECT_EQ(local, ms.empty() ? Ms(DateTimeOf(row.at(name + "_LOCAL"), isTime), isTime) : ms);
      }
    }
  }
}

// The edition writes each value three ways: its text through a dataset's zoned field, its
// offset record and its machine-local date-time through parameters; isql finds the same text,
// and the same instant (an unambiguous local time).
TEST_P(ZonedTest, ValuesWrittenByTheEditionReadBackInIsql) {
  const auto shown = MakeZoned(std::string("CREATE TABLE ZW ") + kZonedTable + ";\nCREATE TABLE ZR " + kZonedTable +
                               ";\nCREATE TABLE ZL " + kZonedTable + ";\n");
  ASSERT_EQ(shown.size(), std::size(kZoned));
  Connect();
  Open(u"SELECT ID, TSZ, TMZ FROM ZW");
  for (std::size_t i = 0; i < std::size(kZoned); ++i) {
    const IsqlRow& row = shown.at(int(i));
    Query->Append();
    Query->FieldByName(u"ID")->SetAsInteger(Integer(i));
    for (const char* column : {"TSZ", "TMZ"})
      if (row.at(column) != "<null>") Query->FieldByName(String(column))->SetAsString(String(row.at(column)));
    Query->Post();
  }
  Query.reset();

  TMorSQL records(nullptr);
  PrepareInsert(records, u"ZR");
  TMorSQL locals(nullptr);
  PrepareInsert(locals, u"ZL");
  for (std::size_t i = 0; i < std::size(kZoned); ++i) {
    const IsqlRow& row = shown.at(int(i));
    SCOPED_TRACE(row.at("TSZ") + " " + row.at("TMZ"));
    records.ParamByName(u"ID")->SetAsInteger(Integer(i));
    locals.ParamByName(u"ID")->SetAsInteger(Integer(i));
    for (const char* column : {"TSZ", "TMZ"}) {
      const bool isTime = column[1] == 'M';
      const std::string name = column;
      TMorParam* record = records.ParamByName(String(name));
      TMorParam* local = locals.ParamByName(String(name));
      TMorTimeStampTZ* recordValue = isTime ? record->GetAsTimeTZ() : record->GetAsTimeStampTZ();
      TMorTimeStampTZ* localValue = isTime ? local->GetAsTimeTZ() : local->GetAsTimeStampTZ();
      ASSERT_NE(recordValue, nullptr);
      ASSERT_NE(localValue, nullptr);
      recordValue->SetIsNull(true);
      localValue->SetIsNull(true);
      if (row.at(name) == "<null>") continue;
      recordValue->SetAsSQLTimeStampOffset(
          RecordOf(LocalPart(row.at(name)), isTime, std::atoi(row.at(name + "_OFFSET").c_str())));
      if (row.count(name + "_LOCAL")) localValue->SetAsLocalDateTime(DateTimeOf(row.at(name + "_LOCAL"), isTime));
    }
    records.Execute();
    locals.Execute();
  }
  // Date-times between two ten-thousandths go to the nearer one, on whichever day it lies; a
  // value is never moved by a day.
  TMorSQL between(nullptr);
  PrepareInsert(between, u"ZW");
  for (const Double ticks : {863999999.0, 863999999.4, 863999999.6}) {
    between.ParamByName(u"ID")->SetAsInteger(100 + Integer(std::lround((ticks - 863999999.0) * 10)));
    between.ParamByName(u"TSZ")->GetAsTimeStampTZ()->SetAsDateTime(EncodeDate(2024, 2, 29) + ticks / 864000000.0, u"+05:30");
    between.ParamByName(u"TMZ")->GetAsTimeTZ()->SetAsDateTime(ticks / 864000000.0, u"Asia/Kolkata");
    between.Execute();
  }

  std::string script =
      "SELECT Z.ID, W.TSZ AS W_TSZ, W.TMZ AS W_TMZ, "
      "IIF(R.TSZ = Z.TSZ, 'same', COALESCE(CAST(R.TSZ AS VARCHAR(60)), '<null>')) AS R_TSZ, "
      "IIF(R.TMZ = Z.TMZ, 'same', COALESCE(CAST(R.TMZ AS VARCHAR(60)), '<null>')) AS R_TMZ, "
      "IIF(L.TSZ = Z.TSZ, 'same', COALESCE(CAST(L.TSZ AS VARCHAR(60)), '<null>')) AS L_TSZ, "
      "IIF(L.TMZ = Z.TMZ, 'same', COALESCE(CAST(L.TMZ AS VARCHAR(60)), '<null>')) AS L_TMZ "
      "FROM Z JOIN ZW W ON W.ID = Z.ID JOIN ZR R ON R.ID = Z.ID JOIN ZL L ON L.ID = Z.ID;\n";
  const auto back = IsqlById(script + "SELECT ID, TSZ, TMZ FROM ZW WHERE ID >= 100;\n");
  ASSERT_EQ(back.size(), std::size(kZoned) + 3);
  EXPECT_EQ(back.at(100).at("TSZ"), "2024-02-29 23:59:59.9999 +05:30");
  EXPECT_EQ(back.at(104).at("TSZ"), "2024-02-29 23:59:59.9999 +05:30");
  EXPECT_EQ(back.at(106).at("TSZ"), "2024-03-01 00:00:00.0000 +05:30");
  EXPECT_EQ(back.at(100).at("TMZ"), "23:59:59.9999 Asia/Kolkata");
  EXPECT_EQ(back.at(104).at("TMZ"), "23:59:59.9999 Asia/Kolkata");
  EXPECT_EQ(back.at(106).at("TMZ"), "00:00:00.0000 Asia/Kolkata");
  for (std::size_t i = 0; i < std::size(kZoned); ++i) {
    const IsqlRow& row = shown.at(int(i));
    const IsqlRow& held = back.at(int(i));
    for (const char* column : {"TSZ", "TMZ"}) {
      const std::string name = column;
      SCOPED_TRACE(name + " " + row.at(name));
      EXPECT_EQ(held.at("W_" + name), row.at(name));
      if (row.at(name) == "<null>") continue;
      EXPECT_EQ(held.at("R_" + name), "same");
      const bool comparable = row.count(name + "_LOCAL") && !(kZoned[i].ambiguousLocal && name == "TSZ");
      if (comparable) {
        EXPECT_EQ(held.at("L_" + name), "same");
      }
    }
  }
}

// Under SET TIME ZONE: values isql wrote without a zone carry the session's zone; the
// edition's session zone (its parameter block) is the server's for its casts and for plain
// date-times written into zoned columns.
TEST_P(ZonedTest, TheSessionTimeZoneIsTheServers) {
  const auto shown = MakeZoned("CREATE TABLE S (ID INTEGER NOT NULL PRIMARY KEY, TSZ TIMESTAMP WITH TIME ZONE, "
                               "TMZ TIME WITH TIME ZONE);\n");
  ASSERT_EQ(Isql("SET TIME ZONE 'America/Sao_Paulo';\n"
                 "INSERT INTO S VALUES (1, '2023-06-01 23:59:59.9999', '00:00:00.0000');\n"
                 "INSERT INTO S VALUES (2, '1899-12-29 12:00', '12:00');\nCOMMIT;\n"),
            "");
  std::string query = "SET TIME ZONE 'America/New_York';\n";
  for (std::size_t i = 0; i < std::size(kZoned); ++i)
    query += "SELECT ID, CAST(TSZ AS TIMESTAMP) AS NY FROM Z WHERE ID = " + std::to_string(i) + ";\n";
  const auto newYork = IsqlById(query);
  const auto saoPaulo = IsqlById("SELECT ID, TSZ, TMZ FROM S;\n");
  ASSERT_EQ(saoPaulo.size(), 2u);

  Connect(u"session_time_zone=America/New_York");
  Open(u"SELECT ID, TSZ, TMZ FROM S ORDER BY ID");
  for (const auto& [id, row] : saoPaulo) {
    SCOPED_TRACE(row.at("TSZ"));
    EXPECT_EQ(Query->FieldByName(u"TSZ")->GetAsString().ToUtf8(), row.at("TSZ"));
    EXPECT_EQ(Query->FieldByName(u"TMZ")->GetAsString().ToUtf8(), row.at("TMZ"));
    EXPECT_NE(row.at("TSZ").find("America/Sao_Paulo"), std::string::npos);
    Query->Next();
  }
  for (std::size_t i = 0; i < std::size(kZoned); ++i) {
    const std::string text = kZoned[i].tsz ? kZoned[i].tsz : "<null>";
    SCOPED_TRACE(text);
    const std::string read = Outcome([&] {
      TField* field = Open(String("SELECT CAST(TSZ AS TIMESTAMP) AS NY FROM Z WHERE ID = " + std::to_string(i)))
                          .FieldByName(u"NY");
      return field->GetIsNull() ? std::string("<null>") : Ms(field->GetAsDateTime(), false);
    });
    if (!newYork.count(int(i))) {
      EXPECT_EQ(read.substr(0, 1), "!") << "isql refuses the cast";
    } else if (newYork.at(int(i)).at("NY") == "<null>") {
      EXPECT_EQ(read, "<null>");
    } else {
      const std::string ms = MsText(newYork.at(int(i)).at("NY"));
      EXPECT_EQ(read, ms.empty() ? Ms(DateTimeOf(newYork.at(int(i)).at("NY"), false), false) : ms);
    }
  }
  // A plain date-time and a zone-less text become zoned values in the session's zone.
  TMorSQL sql(nullptr);
  sql.SetConnection(&Connection);
  sql.SetAutoCommit(true);
  sql.SetText(u"INSERT INTO S (ID, TSZ) VALUES (:ID, :TSZ)");
  sql.ParamByName(u"ID")->SetAsInteger(3);
  sql.ParamByName(u"TSZ")->SetAsDateTime(EncodeDate(2024, 2, 29) + Z::FBEncodeTime(23, 59, 59, 9990));
  sql.Execute();
  sql.SetText(u"INSERT INTO S (ID, TSZ) VALUES (4, '1850-06-15 08:00')");
  sql.Execute();
  const auto written = IsqlById("SELECT ID, TSZ FROM S WHERE ID > 2;\n");
  ASSERT_EQ(written.size(), 2u);
  EXPECT_EQ(written.at(3).at("TSZ"), "2024-02-29 23:59:59.9990 America/New_York");
  EXPECT_EQ(written.at(4).at("TSZ"), "1850-06-15 08:00:00.0000 America/New_York");
}

INSTANTIATE_TEST_SUITE_P(Modes, ZonedTest, ::testing::Values(FbMode::Remote, FbMode::Embedded), fbModeName);

}  // namespace
