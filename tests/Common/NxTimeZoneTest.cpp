/*
 * Checks time zone offsets, date arithmetic across day zero, and the reading and writing of HTTP
 * and mail style dates. Expected moments are built with At, which follows the sign convention of a
 * date-time, so the same helper serves dates on both sides of 1899-12-30. Tests that depend on the
 * local zone use the NxTimeZone fixture and must call UseZone before the function under test,
 * because the zone is process state. The remaining tests use plain suites. Results of zone
 * arithmetic are mostly compared with a tolerance of 1e-9 day, about 0.09 milliseconds.
 */
#include <gtest/gtest.h>

#include "NxFunctions.h"
#include "PinnedTimeZone.h"
#include "PlExceptions.h"

namespace {

// Before day zero the time has to be subtracted, since a date-time stores its fraction as a
// magnitude. 1899-12-29 06:00 is -1 - 0.25 = -1.25; adding would give -0.75, which reads as 18:00
// on 1899-12-30.
TDateTime At(Word y, Word m, Word d, Word h = 0, Word n = 0, Word s = 0) {
  const TDateTime date = EncodeDate(y, m, d);
  const TDateTime time = EncodeTime(h, n, s, 0);
  return date >= 0 ? date + time : date - time;
}

// Each test starts in UTC and may switch zones; the process's setting is restored afterwards.
class NxTimeZone : public testing::Test {
protected:
  static void UseZone(const char* zone) { TPinnedTimeZone::Use(zone); }

private:
  // gtest builds a new fixture object for every test, so UTC is pinned again before each body,
  // whatever zone the previous test chose.
  TPinnedTimeZone FZone{"UTC"};
};

// A POSIX zone of a fixed offset 5:30 west of UTC (POSIX counts west positive).
constexpr const char* kWest0530 = "<-0530>5:30";

TEST_F(NxTimeZone, OffsetsOfLocalTimes) {
  // Offsets are in seconds and positive east of UTC: 5:30 hours are 19800. They come in whole
  // minutes, so Monrovia's 2670 seconds become 2640. The rows around the March and October changes
  // fix which offset applies to a local time that does not exist or occurs twice.
  struct {
    const char* zone;
    TDateTime local;
    Integer seconds;
  } cases[] = {
      {"UTC", At(2024, 1, 15, 12), 0},
      {"Asia/Kolkata", At(2024, 1, 15, 12), 19800},
      {"Asia/Kolkata", At(2024, 7, 15, 12), 19800},
      {kWest0530, At(2024, 7, 15, 12), -19800},
      {"Europe/Berlin", At(2024, 1, 15, 12), 3600},
      {"Europe/Berlin", At(2024, 7, 15, 12), 7200},
      {"Europe/Berlin", At(2024, 3, 31, 2, 30), 3600},   // skipped by the clock: the offset before
      {"Europe/Berlin", At(2024, 3, 31, 3, 30), 7200},
      {"Europe/Berlin", At(2024, 10, 27, 2, 30), 3600},  // shown twice: standard time
      {"Europe/Berlin", At(2024, 10, 27, 1, 59), 7200},
      {"America/New_York", At(2024, 7, 4, 12), -14400},
      {"America/New_York", At(2024, 12, 24, 12), -18000},
      {"America/St_Johns", At(2024, 7, 1, 12), -9000},
      {"America/St_Johns", At(2024, 1, 1, 12), -12600},
      {"Europe/Berlin", 0.5, 3600},                      // a time of day: looked at on 1999-12-30
      {"Europe/Berlin", At(1899, 12, 31, 12), 3600},     // the whole year 1899 counts as a time
      {"Africa/Monrovia", At(1970, 6, 1, 12), -2640},    // -00:44:30, seconds dropped
  };
  for (const auto& c : cases) {
    UseZone(c.zone);
    EXPECT_EQ(GetUTCOffset(c.local, false), c.seconds) << c.zone << " " << c.local;
    // Both values of the flag have to agree on every row.
    EXPECT_EQ(GetUTCOffset(c.local, true), c.seconds) << c.zone << " " << c.local;
  }
}

TEST_F(NxTimeZone, OffsetsOfUniversalTimes) {
  UseZone("Europe/Berlin");
  // Daylight saving time starts at 01:00 UTC on 2024-03-31 and ends at 01:00 UTC on 2024-10-27.
  EXPECT_EQ(GetUTCOffsetByUTCTime(At(2024, 3, 31, 0, 59), false), 3600);
  EXPECT_EQ(GetUTCOffsetByUTCTime(At(2024, 3, 31, 1, 30), false), 7200);
  // In October 00:30 UTC and 01:30 UTC both show 02:30 on a Berlin clock, once with two hours and
  // once with one. Looking up by UTC keeps them apart, which a lookup by local time cannot do.
  EXPECT_EQ(GetUTCOffsetByUTCTime(At(2024, 10, 27, 0, 30), false), 7200);
  EXPECT_EQ(GetUTCOffsetByUTCTime(At(2024, 10, 27, 1, 30), false), 3600);
  // The hour from 02:00 to 03:00 does not exist on this day, so 01:30 UTC lands on 03:30.
  EXPECT_NEAR(UTCTimeToLocalTime(At(2024, 3, 31, 1, 30), false), At(2024, 3, 31, 3, 30), 1e-9);
  EXPECT_NEAR(UTCTimeToLocalTime(At(2024, 7, 15, 10), false), At(2024, 7, 15, 12), 1e-9);
  UseZone("Asia/Kolkata");
  EXPECT_NEAR(UTCTimeToLocalTime(At(2024, 12, 31, 20), false), At(2025, 1, 1, 1, 30), 1e-9);
  // The sum crosses day zero. Plain addition to the stored value of about -1.83 would stay
  // negative and name a wrong moment, so the offset has to be applied to the real position in
  // time.
  EXPECT_NEAR(UTCTimeToLocalTime(At(1899, 12, 29, 20), false), At(1899, 12, 30, 1, 30), 1e-9);
}

// The rule of a moment is the one in force at that moment: the last half millisecond before a
// change still has the old offset, the change's own moment (a rounding error short) the new one.
TEST_F(NxTimeZone, TheOffsetOfAMomentJustBeforeAChangeIsTheOldOne) {
  UseZone("Europe/Berlin");
  // Four ticks are 0.4 milliseconds. Rounding such a moment to whole milliseconds would move it
  // onto the change itself and select the new offset, which is what these rows guard against.
  constexpr TDateTime kTick = 1 / 864000000.0;  // a ten-thousandth of a second
  const struct {
    TDateTime utc;
    Integer seconds;
  } cases[] = {
      {At(2023, 3, 26, 1) - 4 * kTick, 3600},  // 00:59:59.9996 UTC
      {At(2023, 3, 26, 1) - 1 * kTick, 3600},
      {At(2023, 3, 26, 1) - 1e-12, 7200},
      {At(2023, 3, 26, 1), 7200},
      {At(2023, 10, 29, 1) - 4 * kTick, 7200},
      {At(2023, 10, 29, 1) - 1e-12, 3600},
      {At(2023, 10, 29, 1), 3600},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GetUTCOffsetByUTCTime(c.utc, true), c.seconds) << c.utc;
    // The tolerance is smaller than one tick, so a result rounded to the millisecond would fail on
    // the rows four ticks before a change. Plain addition is correct here because these dates lie
    // after day zero.
    EXPECT_NEAR(UTCTimeToLocalTime(c.utc, true), c.utc + c.seconds / 86400.0, 1e-9) << c.utc;
  }
  // Local times just before the clock moves: 02:59:59.9996 is skipped (the offset before the
  // change), 01:59:59.9996 in October is still summer time.
  EXPECT_EQ(GetUTCOffset(At(2023, 3, 26, 3) - 4 * kTick, true), 3600);
  EXPECT_EQ(GetUTCOffset(At(2023, 10, 29, 2) - 4 * kTick, true), 7200);
}

TEST_F(NxTimeZone, CurrentLocalOffsetInMinutes) {
  // The function looks at the current moment, so the table holds zones without daylight saving
  // time, whose answer does not depend on when the test runs. The unit is minutes, not seconds as
  // above: 5:30 hours are 330.
  const struct {
    const char* zone;
    Integer minutes;
  } cases[] = {{"UTC", 0}, {"Asia/Kolkata", 330}, {kWest0530, -330}, {"Asia/Kathmandu", 345}};
  for (const auto& c : cases) {
    UseZone(c.zone);
    EXPECT_EQ(GetLocalTimeZoneOffset(), c.minutes) << c.zone;
  }
  UseZone("Europe/Berlin");
  // Read once, so both comparisons and the failure message refer to the same value. Berlin gives
  // 60 in winter and 120 in summer.
  const Integer now = GetLocalTimeZoneOffset();
  EXPECT_TRUE(now == 60 || now == 120) << now;
}

TEST(NxTimeSpan, AddsAcrossTheEpoch) {
  struct {
    TDateTime value, span, expected;
  } cases[] = {
      {-1.25, 0.5, -1.75},  // 1899-12-29 06:00 + 12 h
      {-1.25, -0.5, -2.75},
      {-1.25, 0.9, 0.15},   // into 1899-12-30
      {-1.25, 1, 0.25},
      {0.25, -0.5, -1.75},  // out of 1899-12-30
      {1.5, 0.75, 2.25},
      {2, -0.25, 1.75},
      {45351.5, -45352.25, -1.25},  // 2024-02-29 12:00 back to 1899-12-29 06:00
  };
  for (const auto& c : cases)
    EXPECT_NEAR(AddTimeSpan(c.value, c.span), c.expected, 1e-9) << c.value << " + " << c.span;

  // The offset is a fraction of a day, so two hours are 2.0 / 24.
  EXPECT_DOUBLE_EQ(UTCTimeToTimeZoneByOffset(At(2024, 1, 1, 23), 2.0 / 24), At(2024, 1, 2, 1));
}

// A moment moved to a zone keeps its date wherever a date-time holds it, before 0100-01-01
// too; past the first or the last day a date-time holds it raises, never giving another date.
TEST(NxTimeSpan, ZoneTimesOutsideTheDatesOfADateTimeRaise) {
  const TDateTime firstNoon = -693593.5;  // 0001-01-01 12:00
  // One hour after noon is 13:00, and on a negative day the larger time makes the stored number
  // smaller.
  EXPECT_DOUBLE_EQ(UTCTimeToTimeZoneByOffset(firstNoon, 1.0 / 24), -693593 - 13.0 / 24);
  // Twelve hours before 0100-01-01 still has to work: day -657435 at noon. The lower limit is
  // 0001-01-01, not MinDateTime.
  EXPECT_DOUBLE_EQ(UTCTimeToTimeZoneByOffset(MinDateTime, -0.5), -657435.5);  // 0099-12-31 12:00
  EXPECT_DOUBLE_EQ(UTCTimeToTimeZoneByOffset(-693593.0, 0.5), -693593.5);
  // One tick before midnight. Rounding it to milliseconds would already reach the day after the
  // last valid one.
  const TDateTime lastMoment = 2958465 + 863999999 / 864000000.0;  // 9999-12-31 23:59:59.9999
  EXPECT_NEAR(UTCTimeToTimeZoneByOffset(lastMoment, -1.0 / 24), lastMoment - 1.0 / 24, 1e-9);
  // The message cuts the time to milliseconds, so .9999 is shown as .999. In the second row 00:15
  // minus 5:30 would fall on the day before 0001-01-01.
  const struct {
    TDateTime utc, offset;
    const char* message;
  } refused[] = {
      {lastMoment, 1.0 / 24,
       "9999-12-31 23:59:59.999 UTC at offset +01:00 lies outside the dates of a date-time (0001-01-01 to 9999-12-31)"},
      {-693593 - 0.25 / 24, -(5 * 60 + 30) / 1440.0,
       "0001-01-01 00:15:00.000 UTC at offset -05:30 lies outside the dates of a date-time (0001-01-01 to 9999-12-31)"},
  };
  for (const auto& c : refused) {
    // Written out instead of using EXPECT_THROW because the message is compared too. ADD_FAILURE
    // does not end the test, so the remaining row is still checked.
    try {
      UTCTimeToTimeZoneByOffset(c.utc, c.offset);
      ADD_FAILURE() << c.message;
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.GetMessage().ToUtf8(), c.message);
    }
  }
}

// Names match regardless of case, accented letters included, and come from several languages. The
// whole text has to match a known name, so Janu and a leading blank give 0, the value for not
// found. Days count from Sunday as 1, and the full name Sunday is not known here, although the
// date parser below accepts it at the start of a text.
TEST(NxHttpDate, DayAndMonthNames) {
  const struct {
    const char* text;
    Integer month;
  } months[] = {{"jan", 1},  {"sept", 9}, {"Févr", 2}, {"OKT", 10},  {"Mai", 5},  {"AOÛT", 8},
                {"aoû", 8},  {"dbre", 12}, {"MRT", 3}, {"avg", 8},   {"June", 6}, {"", 0},
                {"Foo", 0},  {"Janu", 0}, {" Jan", 0}};
  for (const auto& c : months) EXPECT_EQ(StrToMonth(c.text), c.month) << c.text;
  const struct {
    const char* text;
    Integer day;
  } days[] = {{"Sun", 1}, {"mon", 2}, {"SAT", 7}, {"Sunday", 0}, {"", 0}};
  for (const auto& c : days) EXPECT_EQ(StrToDay(c.text), c.day) << c.text;
}

TEST(NxHttpDate, ParsesTheHttpForms) {
  const TDateTime expected = At(1994, 11, 6, 8, 49, 37);
  // The weekday, the blank after the comma, surrounding blanks and the GMT mark may be absent or
  // vary without changing the result.
  const char* sameMoment[] = {
      "Sun, 06 Nov 1994 08:49:37 GMT",
      "Sunday, 06-Nov-94 08:49:37 GMT",
      "Sun Nov  6 08:49:37 1994",
      "Sun,06 Nov 1994 08:49:37 GMT",
      "  06 Nov 1994 08:49:37  ",
  };
  for (const char* text : sameMoment) EXPECT_DOUBLE_EQ(InternetStrToDateTime(text), expected) << text;
  // Short years are completed: 50 gives 1950, 49 gives 2049, and the three-digit 112 is added to
  // 1900, giving 2012. In 12-hour times 12:30 AM is 00:30 and 12:30 PM stays 12:30. Empty or blank
  // text gives 0 and does not raise.
  const struct {
    const char* text;
    TDateTime value;
  } cases[] = {
      {"06 Nov 12 8:49:37 PM", At(2012, 11, 6, 20, 49, 37)},
      {"06 Nov 12 8:49:37PM GMT", At(2012, 11, 6, 20, 49, 37)},
      {"06 Nov 12 12:30:00 AM", At(2012, 11, 6, 0, 30)},
      {"06 Nov 12 12:30:00 PM", At(2012, 11, 6, 12, 30)},
      {"06 Nov 94 08:49:37 PMDT", At(1994, 11, 6, 8, 49, 37)},  // a zone, not a 12-hour mark
      {"06 Nov 50 08:00", At(1950, 11, 6, 8)},
      {"06 Nov 49 08:00", At(2049, 11, 6, 8)},
      {"06 Nov 112 08:00", At(2012, 11, 6, 8)},
      {"06 Nov 1994 08.49.37", expected},
      {"06 Nov 1994 8:49", At(1994, 11, 6, 8, 49)},
      {"Nov 06 1994", At(1994, 11, 6)},
      {"Thu, 29-Dec-1898 06:00:00 GMT", At(1898, 12, 29, 6)},
      {"", 0},
      {"   ", 0},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(InternetStrToDateTime(c.text), c.value) << c.text;

  // Fields out of range raise and are not carried over: 31 Feb does not become March, and hour 25
  // does not become the next day.
  const char* bad[] = {"06 Foo 1994 08:49:37", "6 November 1994", "06 Nov abc def", "31 Feb 2024 08:00:00", "06 Nov 1994 25:00:00",
                       "06 Nov 1994 08:61:00"};
  for (const char* text : bad) EXPECT_THROW(InternetStrToDateTime(text), EConvertError) << text;
}

TEST_F(NxTimeZone, GmtTextsToLocalTime) {
  UseZone("Etc/GMT-2");  // two hours east of UTC
  // The offset in the text is removed first, then the local one is added: 08:49:37 +0100 is
  // 07:49:37 UTC and 09:49:37 local. An offset that is unknown, malformed or out of range counts
  // as UTC, giving 10:49:37. Empty text stays 0 and is not moved by the two hours of the zone.
  const struct {
    const char* text;
    TDateTime local;
  } cases[] = {
      {"06 Nov 1994 08:49:37 +0100", At(1994, 11, 6, 9, 49, 37)},
      {"06 Nov 1994 08:49:37 +01:00", At(1994, 11, 6, 9, 49, 37)},
      {"06 Nov 1994 08:49:37 +01", At(1994, 11, 6, 9, 49, 37)},
      {"06 Nov 1994 08:49:37 -0530", At(1994, 11, 6, 16, 19, 37)},
      {"06 Nov 1994 08:49:37 GMT", At(1994, 11, 6, 10, 49, 37)},
      {"06 Nov 1994 08:49:37 est", At(1994, 11, 5, 23, 49, 37)},  // the table's first EST, +1100
      {"06 Nov 1994 08:49:37 NPT", At(1994, 11, 6, 5, 4, 37)},    // +0545
      {"06 Nov 1994 08:49:37 XYZ", At(1994, 11, 6, 10, 49, 37)},  // unknown: UTC
      {"06 Nov 1994 08:49:37 +9999", At(1994, 11, 6, 10, 49, 37)},
      {"06 Nov 1994 08:49:37 +1", At(1994, 11, 6, 10, 49, 37)},
      {"06 Nov 1994 08:49:37 +$A00", At(1994, 11, 6, 10, 49, 37)},
      {"06 Nov 1994 08:49:37", At(1994, 11, 6, 10, 49, 37)},
      {"06 Nov 1994 8:49:37 PM +0100", At(1994, 11, 6, 21, 49, 37)},
      {"30 Dec 1899 01:00:00 +0400", At(1899, 12, 29, 23)},
      {"", 0},
  };
  for (const auto& c : cases) EXPECT_NEAR(GMTToLocalDateTime(c.text), c.local, 1e-9) << c.text;

  // The local offset of the date itself, daylight saving time included.
  UseZone("Europe/Berlin");
  // The July date gets two hours and the November date one, whatever the season in which the test
  // runs.
  EXPECT_NEAR(GMTToLocalDateTime(u"Wed, 06 Jul 1994 08:49:37 GMT"), At(1994, 7, 6, 10, 49, 37), 1e-9);
  EXPECT_NEAR(GMTToLocalDateTime(u"Sun, 06 Nov 1994 08:49:37 GMT"), At(1994, 11, 6, 9, 49, 37), 1e-9);
}

TEST_F(NxTimeZone, WritesHttpDates) {
  const TDateTime moment = At(1994, 11, 6, 8, 49, 37);
  // The fixture is still in UTC at this point, so the clock time appears unchanged. This form pads
  // the day to two digits, while the one tested below writes a single 6.
  EXPECT_EQ(DateTimeToHttpStr(moment), u"Sun, 06 Nov 1994 08:49:37 GMT");
  EXPECT_EQ(DateTimeToHttpStr(At(2024, 2, 29, 23, 0, 5)), u"Thu, 29 Feb 2024 23:00:05 GMT");
  EXPECT_EQ(DateTimeToHttpStr(-1.25), u"Fri, 29 Dec 1899 06:00:00 GMT");
  // This is the day before 0001-01-01. It fails with an assertion error, not with the
  // EConvertError that the zone functions raise.
  EXPECT_THROW(DateTimeToHttpStr(-693594), EAssertionFailed);

  const struct {
    const char* zone;
    TDateTime value;
    // With a zero offset this chooses between GMT and +0000 as the ending. Rows with another
    // offset write that offset even though the flag is set.
    bool gmtWhenZero;
    const char* expected;
  } cases[] = {
      {kWest0530, moment, true, "Sun, 6 Nov 1994 08:49:37 -0530"},
      {"UTC", moment, true, "Sun, 6 Nov 1994 08:49:37 GMT"},
      {"UTC", moment, false, "Sun, 6 Nov 1994 08:49:37 +0000"},
      {"Asia/Kolkata", moment, true, "Sun, 6 Nov 1994 08:49:37 +0530"},
      {"Europe/Berlin", At(2024, 7, 15, 12), true, "Mon, 15 Jul 2024 12:00:00 +0200"},
      {"Europe/Berlin", At(2024, 1, 15, 12), true, "Mon, 15 Jan 2024 12:00:00 +0100"},
      {"America/St_Johns", At(2024, 1, 15, 12), true, "Mon, 15 Jan 2024 12:00:00 -0330"},
  };
  for (const auto& c : cases) {
    UseZone(c.zone);
    // The clock time stays local and the offset is appended: noon in Berlin in July becomes
    // 12:00:00 +0200, not 10:00:00. The offset is that of the date being written.
    EXPECT_EQ(LocalDateTimeToGMT(c.value, c.gmtWhenZero), String(c.expected)) << c.zone;
  }
  // What is written reads back as the same moment.
  UseZone("America/St_Johns");
  // Writer and reader have to agree on sign and half hours. 09:15 is written with -0230, read as
  // 11:45 UTC and moved back to 09:15.
  EXPECT_NEAR(GMTToLocalDateTime(LocalDateTimeToGMT(At(2024, 7, 1, 9, 15), true)), At(2024, 7, 1, 9, 15), 1e-9);
}

}  // namespace
