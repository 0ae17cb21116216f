// Dates, times and timestamps at the ends of the day and of the range, against isql-fb, over
// TCP and embedded: values isql wrote read through the edition's query (fields, variants, SQL
// timestamps) and through a command's output parameters, and values written through parameters
// and a dataset's fields read back by isql. The database keeps ten-thousandths of a second, a
// date-time field milliseconds: a value rounds to the nearest millisecond of its own day, so the
// last half millisecond of a day stays on that day.
#include <gtest/gtest.h>

#include "IsqlScript.h"
#include "MorAccessSetup.h"
#include "PlDateFormat.h"
#include "PlDateUtils.h"
#include "PlFormat.h"
#include "PlSqlTimeStamp.h"

namespace {

using fenwa::test::FbMode;
using fenwa::test::fbModeName;

constexpr const char* kTable = "CREATE TABLE D (ID INTEGER NOT NULL PRIMARY KEY, TS TIMESTAMP, TM TIME, DT DATE)";

// A moment of a date given in ten-thousandths of a second, as the framework's date-time (the
// time counts away from zero before 1899-12-30).
TDateTime At(Word year, Word month, Word day, Int64 tenThousandths) {
  const TDateTime date = EncodeDate(year, month, day);
  const TDateTime time = static_cast<Double>(tenThousandths) / 864000000.0;
  return date < 0 ? date - time : date + time;
}

constexpr Int64 kLastTick = 863999999;  // 23:59:59.9999

std::string Text(TDateTime value, const char16_t* format) { return FormatDateTime(format, value).ToUtf8(); }

std::string SQLTimeStampText(const TSQLTimeStamp& ts) {
  return String(Format(u"%.4d-%.2d-%.2d %.2d:%.2d:%.2d.%.3d", {Integer(ts.Year), Integer(ts.Month), Integer(ts.Day),
                                                                Integer(ts.Hour), Integer(ts.Minute), Integer(ts.Second),
                                                                Integer(ts.Fractions)}))
      .ToUtf8();
}

class MorDayEndsTest : public MorAccessTest {
protected:
  // isql's rows of the table, by id; the test's own embedded attachment is closed first.
  std::vector<std::map<std::string, std::string>> IsqlRows() {
    Connection.Disconnect();
    return fenwa::test::IsqlQueryRows(scratch(), "SELECT ID, TS, TM, DT FROM D ORDER BY ID");
  }
};

// isql writes; the edition reads each value on its own day, the way isql shows it to the
// millisecond.
TEST_P(MorDayEndsTest, ValuesIsqlWroteReadOnTheirDay) {
  struct Row {
    const char* ts;
    const char* tm;
    const char* dt;
    const char* tsRead;
    const char* tmRead;
  } const rows[] = {
      {"2024-02-29 23:59:59.9999", "23:59:59.9999", "2024-02-29", "2024-02-29 23:59:59.999", "23:59:59.999"},
      {"9999-12-31 23:59:59.9999", "23:59:59.9995", "9999-12-31", "9999-12-31 23:59:59.999", "23:59:59.999"},
      {"0001-01-01 00:00:00.0000", "00:00:00.0000", "0001-01-01", "0001-01-01 00:00:00.000", "00:00:00.000"},
      {"0001-01-01 23:59:59.9996", "00:00:00.0004", "0001-01-01", "0001-01-01 23:59:59.999", "00:00:00.000"},
      // Before 1899-12-30 the date-time is negative and its time counts away from zero.
      {"1899-12-29 23:59:59.9999", "12:00:00.0004", "1899-12-29", "1899-12-29 23:59:59.999", "12:00:00.000"},
      {"1899-12-30 23:59:59.9995", "23:59:59.9990", "1899-12-30", "1899-12-30 23:59:59.999", "23:59:59.999"},
      {"2024-12-31 23:59:59.9994", "00:00:00.0001", "2025-01-01", "2024-12-31 23:59:59.999", "00:00:00.000"},
  };
  std::string script = std::string(kTable) + ";\nCOMMIT;\n";
  for (std::size_t i = 0; i < std::size(rows); ++i)
    script += "INSERT INTO D VALUES (" + std::to_string(i + 1) + ", '" + rows[i].ts + "', '" + rows[i].tm + "', '" +
              rows[i].dt + "');\n";
  script += "COMMIT;\n";
  ASSERT_EQ(fenwa::test::RunIsql(scratch(), script), "");
  const auto held = IsqlRows();
  ASSERT_EQ(held.size(), std::size(rows));
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    EXPECT_EQ(held[i].at("TS"), rows[i].ts);
    EXPECT_EQ(held[i].at("TM"), rows[i].tm);
    EXPECT_EQ(held[i].at("DT"), rows[i].dt);
  }

  Connection.Connect();
  TMorQuery query(nullptr);
  query.SetConnection(&Connection);
  query.GetSQL()->SetText(u"SELECT ID, TS, TM, DT FROM D ORDER BY ID");
  query.Open();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.ts);
    ASSERT_FALSE(query.GetEof());
    TField* ts = query.FieldByName(u"TS");
    TField* tm = query.FieldByName(u"TM");
    TField* dt = query.FieldByName(u"DT");
    EXPECT_EQ(Text(ts->GetAsDateTime(), u"yyyy-mm-dd hh:nn:ss.zzz"), row.tsRead);
    EXPECT_EQ(Text(ts->GetAsVariant().AsDateTime(), u"yyyy-mm-dd hh:nn:ss.zzz"), row.tsRead);
    EXPECT_EQ(SQLTimeStampText(ts->GetAsSQLTimeStamp()), row.tsRead);
    EXPECT_EQ(Text(tm->GetAsDateTime(), u"hh:nn:ss.zzz"), row.tmRead);
    EXPECT_EQ(Text(tm->GetAsVariant().AsDateTime(), u"hh:nn:ss.zzz"), row.tmRead);
    EXPECT_EQ(Text(dt->GetAsDateTime(), u"yyyy-mm-dd hh:nn:ss.zzz"), std::string(row.dt) + " 00:00:00.000");
    query.Next();
  }
  query.Close();

  // The same values as a command's output parameters.
  TMorSQL sql(nullptr);
  sql.SetConnection(&Connection);
  sql.SetDescribeParams(true);
  sql.SetText(u"SELECT TS, TM FROM D WHERE ID = :ID");
  sql.Prepare();
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(rows[i].ts);
    sql.ParamByName(u"ID")->SetAsInteger(Integer(i + 1));
    sql.Execute();
    ASSERT_TRUE(sql.ExecuteNext());
    EXPECT_EQ(Text(sql.ParamByName(u"TS")->GetAsDateTime(), u"yyyy-mm-dd hh:nn:ss.zzz"), rows[i].tsRead);
    EXPECT_EQ(Text(sql.ParamByName(u"TM")->GetAsDateTime(), u"hh:nn:ss.zzz"), rows[i].tmRead);
  }
}

// The edition writes moments with digits below the millisecond; isql finds each on its own day.
TEST_P(MorDayEndsTest, ValuesWrittenWithSubMillisecondsStayOnTheirDay) {
  Connection.Connect();
  RunStatement(*Connection.GetDefaultTransaction(), String(kTable));
  struct Row {
    TDateTime ts, tm, dt;
    const char* tsHeld;
    const char* tmHeld;
    const char* dtHeld;
  } const rows[] = {
      {At(2024, 2, 29, kLastTick), At(1899, 12, 30, kLastTick), At(2024, 2, 29, kLastTick), "2024-02-29 23:59:59.9990",
       "23:59:59.9990", "2024-02-29"},
      {At(9999, 12, 31, kLastTick), At(1899, 12, 30, 863999996), At(9999, 12, 31, kLastTick),
       "9999-12-31 23:59:59.9990", "23:59:59.9990", "9999-12-31"},
      {At(1899, 12, 29, kLastTick), At(1899, 12, 30, 863999995), At(1899, 12, 29, kLastTick),
       "1899-12-29 23:59:59.9990", "23:59:59.9990", "1899-12-29"},
      {At(1, 1, 1, 863999996), At(1899, 12, 30, 4), At(1, 1, 1, 863999996), "0001-01-01 23:59:59.9990",
       "00:00:00.0000", "0001-01-01"},
  };
  TMorSQL sql(nullptr);
  sql.SetConnection(&Connection);
  sql.SetAutoCommit(true);
  sql.SetText(u"INSERT INTO D (ID, TS, TM, DT) VALUES (:ID, :TS, :TM, :DT)");
  Integer id = 0;
  for (const Row& row : rows) {
    sql.ParamByName(u"ID")->SetAsInteger(++id);
    sql.ParamByName(u"TS")->SetAsDateTime(row.ts);
    sql.ParamByName(u"TM")->SetAsTime(row.tm);
    sql.ParamByName(u"DT")->SetAsDate(row.dt);
    sql.Execute();
  }
  // The same moments through the fields of a dataset.
  TMorQuery query(nullptr);
  query.SetConnection(&Connection);
  query.GetSQL()->SetText(u"SELECT ID, TS, TM, DT FROM D");
  query.Open();
  for (const Row& row : rows) {
    query.Append();
    query.FieldByName(u"ID")->SetAsInteger(++id);
    query.FieldByName(u"TS")->SetAsDateTime(row.ts);
    query.FieldByName(u"TM")->SetAsDateTime(row.tm);
    query.FieldByName(u"DT")->SetAsDateTime(row.dt);
    query.Post();
  }
  query.Close();
  // And a SQL timestamp at the last millisecond of the range.
  sql.ParamByName(u"ID")->SetAsInteger(++id);
  sql.ParamByName(u"TS")->SetAsSQLTimeStamp(TSQLTimeStamp{9999, 12, 31, 23, 59, 59, 999});
  sql.ParamByName(u"TM")->Clear();
  sql.ParamByName(u"DT")->Clear();
  sql.Execute();

  const auto held = IsqlRows();
  ASSERT_EQ(held.size(), 2 * std::size(rows) + 1);
  for (std::size_t i = 0; i < held.size() - 1; ++i) {
    const Row& row = rows[i % std::size(rows)];
    SCOPED_TRACE(held[i].at("ID"));
    EXPECT_EQ(held[i].at("TS"), row.tsHeld);
    EXPECT_EQ(held[i].at("TM"), row.tmHeld);
    EXPECT_EQ(held[i].at("DT"), row.dtHeld);
  }
  EXPECT_EQ(held.back().at("TS"), "9999-12-31 23:59:59.9990");
}

INSTANTIATE_TEST_SUITE_P(Modes, MorDayEndsTest, ::testing::Values(FbMode::Remote, FbMode::Embedded), fbModeName);

}  // namespace
