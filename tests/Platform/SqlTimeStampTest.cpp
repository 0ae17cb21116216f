/*
 * Checks the SQL timestamp records, with and without a zone offset: their byte layout, their
 * conversion to and from TDateTime and text, and the check of their fields. Most tests go through
 * a table of values, and where a conversion can be undone they run it both ways. Failures are
 * compared by message through MessageOf. The Try forms are also checked for what they leave in the
 * output record.
 */
#include "PlSqlTimeStamp.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "PlDateFormat.h"
#include "PlExceptions.h"

namespace {

// Catches EConvertError only, so an exception of an unrelated type escapes and fails the test. A
// call that does not raise gives a text that matches none of the expected messages.
template <class F> std::string MessageOf(F f) {
  try {
    f();
  } catch (const EConvertError& e) {
    return e.what();
  }
  return "(no exception)";
}

TEST(SqlTimeStamp, RecordLayoutIsLittleEndianAndPacked) {
  const TSQLTimeStampOffset ts{2024, 2, 3, 4, 5, 6, 0x01020304, -5, 30};
  Byte bytes[sizeof ts];
  std::memcpy(bytes, &ts, sizeof ts);
  // The 20 bytes are six two-byte fields, a four-byte fraction and two two-byte offsets, with no
  // padding. The low byte comes first: 2024 is 0x07E8 and gives E8 07, and -5 gives FB FF.
  const Byte expected[20] = {0xE8, 0x07, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 4, 3, 2, 1, 0xFB, 0xFF, 30, 0};
  EXPECT_EQ(std::memcmp(bytes, expected, sizeof expected), 0);
  EXPECT_EQ(NullSQLTimeStamp, (TSQLTimeStamp{0, 0, 0, 0, 0, 0, 0}));
}

TEST(SqlTimeStamp, DateTimeRoundTrip) {
  // For a negative value the whole part counts days back from 1899-12-30, but the fraction still
  // counts forward within the day. So -1.25 is 1899-12-29 at 06:00, not 18:00 on the day before.
  struct {
    TDateTime value;
    TSQLTimeStamp ts;
  } cases[] = {
      {EncodeDate(2024, 2, 3) + EncodeTime(4, 5, 6, 7), {2024, 2, 3, 4, 5, 6, 7}},
      {-1.25, {1899, 12, 29, 6, 0, 0, 0}},
      {-693593.5, {1, 1, 1, 12, 0, 0, 0}},
      {EncodeDate(9999, 12, 31) + EncodeTime(23, 59, 59, 999), {9999, 12, 31, 23, 59, 59, 999}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DateTimeToSQLTimeStamp(c.value), c.ts) << c.value;
    EXPECT_DOUBLE_EQ(SQLTimeStampToDateTime(c.ts), c.value);
  }
  const TSQLTimeStampOffset withZone = DateTimeToSQLTimeStampOffset(-1.25, -3, 30);
  // The offset is stored beside the date and time and does not shift them.
  EXPECT_EQ(withZone, (TSQLTimeStampOffset{1899, 12, 29, 6, 0, 0, 0, -3, 30}));
  // The zero date-time is 1899-12-30, the null timestamp reads as 0 too.
  EXPECT_EQ(DateTimeToSQLTimeStamp(0), (TSQLTimeStamp{1899, 12, 30, 0, 0, 0, 0}));
  // The way back does not restore the null timestamp, as 0 becomes 1899-12-30.
  EXPECT_EQ(SQLTimeStampToDateTime(NullSQLTimeStamp), 0);
  // A time without a date is that time on 1899-12-30.
  EXPECT_DOUBLE_EQ(SQLTimeStampToDateTime({0, 0, 0, 12, 0, 0, 0}), 0.5);
}

TEST(SqlTimeStamp, InvalidFieldsRaiseOnConversion) {
  EXPECT_EQ(MessageOf([] { SQLTimeStampToDateTime({2024, 13, 1, 0, 0, 0, 0}); }), "Invalid argument to date encode");
  EXPECT_EQ(MessageOf([] { SQLTimeStampToDateTime({2023, 2, 29, 0, 0, 0, 0}); }), "Invalid argument to date encode");
  EXPECT_EQ(MessageOf([] { SQLTimeStampToDateTime({2024, 1, 1, 24, 0, 0, 0}); }), "Invalid argument to time encode");
  EXPECT_EQ(MessageOf([] { SQLTimeStampToDateTime({2024, 1, 1, 0, 0, 0, 1000}); }), "Invalid argument to time encode");
  // Only a date with year, month and day all zero counts as absent. Here the month is 1, so the
  // date is encoded and refused.
  EXPECT_EQ(MessageOf([] { SQLTimeStampToDateTime({0, 1, 0, 0, 0, 0, 0}); }), "Invalid argument to date encode");
}

TEST(SqlTimeStamp, TextConversions) {
  const TSQLTimeStamp ts{2024, 2, 3, 16, 5, 6, 7};
  EXPECT_EQ(SQLTimeStampToStr(u"yyyy-mm-dd hh:nn:ss.zzz", ts), u"2024-02-03 16:05:06.007");
  // An empty format writes the short date and the time, and the 7 milliseconds do not appear.
  EXPECT_EQ(SQLTimeStampToStr(u"", ts), u"02/03/2024 16:05:06");
  TFormatSettings fs = TFormatSettings::Invariant();
  fs.ShortDateFormat = u"yyyy-mm-dd";
  fs.DateSeparator = u'-';
  EXPECT_EQ(SQLTimeStampToStr(u"ddddd", ts, fs), u"2024-02-03");

  EXPECT_EQ(StrToSQLTimeStamp(u"02/03/2024 4:05:06.007 PM"), ts);
  EXPECT_EQ(StrToSQLTimeStamp(u"2024-02-03 16:05:06.007", fs), ts);
  // Starts from a valid value, so the check below shows that a failed try sets the output to null
  // instead of leaving it alone.
  TSQLTimeStamp parsed = ts;
  EXPECT_FALSE(TryStrToSQLTimeStamp(u"2024-02-30", parsed, fs));
  EXPECT_EQ(parsed, NullSQLTimeStamp);
  EXPECT_EQ(MessageOf([] { StrToSQLTimeStamp(u"tomorrow"); }), "Could not parse SQL TimeStamp string");
}

TEST(SqlTimeStamp, OffsetTextRoundTrips) {
  TFormatSettings iso = TFormatSettings::Invariant();
  iso.ShortDateFormat = u"yyyy-mm-dd";
  iso.DateSeparator = u'-';
  // With a nonzero hour the sign sits on the hour alone, so -03:30 is {-3, 30}. An hour of 0
  // cannot carry a sign, so the minute does: -00:30 is {0, -30}.
  struct {
    SmallInt Hour, Minute;
    const char* Text;
  } cases[] = {
      {0, 0, "2024-02-03 16:05:06.007 +00:00"},   {5, 30, "2024-02-03 16:05:06.007 +05:30"},
      {-5, 0, "2024-02-03 16:05:06.007 -05:00"},  {-3, 30, "2024-02-03 16:05:06.007 -03:30"},
      {0, 45, "2024-02-03 16:05:06.007 +00:45"},  {0, -30, "2024-02-03 16:05:06.007 -00:30"},
      {14, 0, "2024-02-03 16:05:06.007 +14:00"},  {-14, 59, "2024-02-03 16:05:06.007 -14:59"},
  };
  for (const auto& c : cases) {
    const TSQLTimeStampOffset ts{2024, 2, 3, 16, 5, 6, 7, c.Hour, c.Minute};
    EXPECT_EQ(SQLTimeStampOffsetToStr(u"yyyy-mm-dd hh:nn:ss.zzz", ts, iso).ToUtf8(), c.Text);
    EXPECT_EQ(StrToSQLTimeStampOffset(String(c.Text), iso), ts) << c.Text;
  }
  // The clock part as SQLTimeStampToStr writes it, with the process-wide settings by default.
  const TSQLTimeStampOffset midnight{2024, 2, 3, 0, 0, 0, 0, -8, 0};
  // With an empty format a midnight time is left out, and the offset follows the date directly.
  EXPECT_EQ(SQLTimeStampOffsetToStr(u"", midnight), u"02/03/2024 -08:00");
  EXPECT_EQ(SQLTimeStampOffsetToStr(u"", {2024, 2, 3, 16, 5, 6, 0, 1, 0}), u"02/03/2024 16:05:06 +01:00");

  // Whatever the date-time parser reads, and any number of blanks around the offset.
  struct {
    const char* Text;
    TSQLTimeStampOffset Expected;
  } parsed[] = {
      {"02/03/2024 4:05:06 PM +01:00", {2024, 2, 3, 16, 5, 6, 0, 1, 0}},
      {"02/03/2024 16:05:06   -02:15  ", {2024, 2, 3, 16, 5, 6, 0, -2, 15}},
      {"02/03/2024 +09:00", {2024, 2, 3, 0, 0, 0, 0, 9, 0}},
      {"10:20 -00:05", {1899, 12, 30, 10, 20, 0, 0, 0, -5}},
  };
  // A text without a date gets 1899-12-30, and one without a time gets midnight.
  for (const auto& c : parsed) EXPECT_EQ(StrToSQLTimeStampOffset(String(c.Text), FormatSettings), c.Expected) << c.Text;
}

TEST(SqlTimeStamp, MalformedOffsetTexts) {
  // The offset must be a sign, two digits, a colon and two digits, with a blank before it. The
  // last entries have a well-formed offset but no readable date-time in front of it.
  const char* malformed[] = {
      "",
      "   ",
      "02/03/2024 16:05:06",         // no offset
      "02/03/2024 16:05:06+01:00",   // no blank before it
      "02/03/2024 16:05:06 +1:00",   // one hour digit
      "02/03/2024 16:05:06 +01:0",   // one minute digit
      "02/03/2024 16:05:06 +0100",   // no colon
      "02/03/2024 16:05:06 01:00",   // no sign
      "02/03/2024 16:05:06 *01:00",  // no sign
      "02/03/2024 16:05:06 +15:00",  // hour beyond 14
      "02/03/2024 16:05:06 -15:00",  // hour beyond -14
      "02/03/2024 16:05:06 +01:60",  // minute beyond 59
      "02/03/2024 16:05:06 +01:00x",
      "02/30/2024 16:05:06 +01:00",  // no date
      "tomorrow +01:00",
      "+01:00",
      " +01:00",
  };
  for (const char* text : malformed) {
    TSQLTimeStampOffset ts{2024, 1, 1, 0, 0, 0, 0, 1, 0};
    EXPECT_FALSE(TryStrToSQLTimeStampOffset(String(text), ts)) << text;
    EXPECT_EQ(ts, NullSQLTimeStampOffset) << text;
    EXPECT_EQ(MessageOf([&] { StrToSQLTimeStampOffset(String(text), FormatSettings); }),
              "Could not parse SQL TimeStamp Offset string")
        << text;
  }
}

TEST(SqlTimeStamp, Check) {
  // This check is looser than the conversion: a fraction of 99999 passes here, while
  // SQLTimeStampToDateTime already refuses 1000.
  const TSQLTimeStamp valid[] = {
      {0, 0, 0, 0, 0, 0, 0},          {2024, 2, 29, 0, 0, 0, 0},  {0, 0, 0, 10, 20, 30, 0},
      {2024, 5, 1, 23, 59, 59, 99999}, {0, 0, 0, 0, 0, 0, 12345}, {1, 1, 1, 0, 0, 0, 0},
  };
  for (const auto& ts : valid) EXPECT_NO_THROW(CheckSqlTimeStamp(ts)) << ts.Year << "-" << ts.Month << "-" << ts.Day;
  // A date that is only partly zero, such as {0, 1, 1}, is refused, and so is the year 10000.
  const TSQLTimeStamp invalid[] = {
      {2023, 2, 29, 0, 0, 0, 0}, {2024, 13, 1, 0, 0, 0, 0}, {2024, 5, 1, 24, 0, 0, 0}, {2024, 5, 1, 10, 60, 0, 0},
      {2024, 5, 1, 10, 0, 60, 0}, {0, 1, 1, 0, 0, 0, 0},    {2024, 0, 1, 0, 0, 0, 0},  {10000, 1, 1, 0, 0, 0, 0},
  };
  for (const auto& ts : invalid)
    EXPECT_EQ(MessageOf([&] { CheckSqlTimeStamp(ts); }), "Invalid SQL date/time values")
        << ts.Year << "-" << ts.Month << "-" << ts.Day << " " << ts.Hour << ":" << ts.Minute << ":" << ts.Second;
}

}  // namespace
