/*
 * Checks conversions between TDateTime values, calendar parts, time stamps and millisecond counts.
 * TDateTime counts days from 1899-12-30, while time stamps and millisecond counts number
 * 0001-01-01 as day 1, so the two scales lie DateDelta days apart. The tables feed literal values
 * through decoding and back through encoding, with ExpectParts comparing the parts and MessageOf
 * turning a raised EConvertError into text that can be compared. Later tests hold the one-step
 * conversions to the results of the two-step ones and probe the ends of the range. The clock test
 * changes the TZ variable of the whole process and has to put it back before it ends.
 */
#include "PlDateUtils.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <string>

#include "PlExceptions.h"

namespace {

// The tables fill this by position, so the field order must stay year down to millisecond.
struct TParts {
  Word Year, Month, Day, Hour, Min, Sec, MSec;
};

// Uses EXPECT rather than ASSERT so that one run shows every part that differs. The value is
// streamed because a failure is reported at a line in here, not at the caller's table row.
void ExpectParts(TDateTime value, const TParts& p) {
  Word y, m, d, h, n, s, ms;
  DecodeDateTime(value, y, m, d, h, n, s, ms);
  EXPECT_EQ(y, p.Year) << value;
  EXPECT_EQ(m, p.Month) << value;
  EXPECT_EQ(d, p.Day) << value;
  EXPECT_EQ(h, p.Hour) << value;
  EXPECT_EQ(n, p.Min) << value;
  EXPECT_EQ(s, p.Sec) << value;
  EXPECT_EQ(ms, p.MSec) << value;
}

// Catches EConvertError alone; another exception type escapes and fails the test. When nothing is
// thrown the fixed text comes back, which matches no expected message.
template <class F> std::string MessageOf(F f) {
  try {
    f();
  } catch (const EConvertError& e) {
    return e.what();
  }
  return "(no exception)";
}

// Date-times, their parts, time stamps and day of week. Before 1899-12-30 the fraction counts
// away from zero, so -0.25 and 0.25 are the same moment.
TEST(DateUtils, GoldenDates) {
  // In a time stamp the time of day comes first: 0.25 of a day is 21600000 ms, and day 0 is
  // 693594. Days of the week run from 1 for Sunday to 7 for Saturday.
  struct {
    TDateTime value;
    TParts parts;
    TTimeStamp ts;
    Integer dayOfWeek;
  } cases[] = {
      {0, {1899, 12, 30, 0, 0, 0, 0}, {0, 693594}, 7},
      {0.25, {1899, 12, 30, 6, 0, 0, 0}, {21600000, 693594}, 7},
      {-0.25, {1899, 12, 30, 6, 0, 0, 0}, {21600000, 693594}, 7},
      {-1.25, {1899, 12, 29, 6, 0, 0, 0}, {21600000, 693593}, 6},
      {-1.75, {1899, 12, 29, 18, 0, 0, 0}, {64800000, 693593}, 6},
      {2, {1900, 1, 1, 0, 0, 0, 0}, {0, 693596}, 2},
      {61, {1900, 3, 1, 0, 0, 0, 0}, {0, 693655}, 5},
      {25569.5, {1970, 1, 1, 12, 0, 0, 0}, {43200000, 719163}, 5},
      {36585, {2000, 2, 29, 0, 0, 0, 0}, {0, 730179}, 3},
      {45351 + (13 * 3600 + 5 * 60 + 6.007) / 86400, {2024, 2, 29, 13, 5, 6, 7}, {47106007, 738945}, 5},
      {-693593, {1, 1, 1, 0, 0, 0, 0}, {0, 1}, 2},
      {-693593.5, {1, 1, 1, 12, 0, 0, 0}, {43200000, 1}, 2},
      {2958465 + 86399999 / 86400000.0, {9999, 12, 31, 23, 59, 59, 999}, {86399999, 3652059}, 6},
  };
  for (const auto& c : cases) {
    ExpectParts(c.value, c.parts);
    const TTimeStamp ts = DateTimeToTimeStamp(c.value);
    EXPECT_EQ(ts.Date, c.ts.Date) << c.value;
    EXPECT_EQ(ts.Time, c.ts.Time) << c.value;
    EXPECT_EQ(DayOfWeek(c.value), c.dayOfWeek) << c.value;

    const TDateTime date = EncodeDate(c.parts.Year, c.parts.Month, c.parts.Day);
    const TDateTime time = EncodeTime(c.parts.Hour, c.parts.Min, c.parts.Sec, c.parts.MSec);
    // The time is subtracted on negative days: -1.25 is day -1 with 0.25 taken away, while adding
    // would give -0.75, a time on 1899-12-30.
    const TDateTime encoded = date >= 0 ? date + time : date - time;
    if (c.value != -0.25) {  // encoding gives the positive form
      EXPECT_DOUBLE_EQ(encoded, c.value);
      EXPECT_DOUBLE_EQ(TimeStampToDateTime(c.ts), c.value);
    }
  }
}

TEST(DateUtils, RoundsToTheNearestMillisecondOfTheSameDay) {
  // 1.4 ms goes down to 1, and 43199999.6 ms goes up to 43200000, carrying through seconds,
  // minutes and hours to 12:00.
  ExpectParts(45351 + 1.4 / 86400000.0, {2024, 2, 29, 0, 0, 0, 1});
  ExpectParts(45351 + 43199999.6 / 86400000.0, {2024, 2, 29, 12, 0, 0, 0});
  // The last half millisecond of a day stays on its day: 23:59:59.9996, 9999-12-31
  // 23:59:59.9999, and before 1899-12-30, where the fraction counts away from zero.
  const struct {
    TDateTime value;
    TParts parts;
  } dayEnds[] = {
      {45351 + 86399999.6 / 86400000.0, {2024, 2, 29, 23, 59, 59, 999}},
      {2958465 + 863999999 / 864000000.0, {9999, 12, 31, 23, 59, 59, 999}},
      {-1 - 86399999.6 / 86400000.0, {1899, 12, 29, 23, 59, 59, 999}},
      {-0.9999999999, {1899, 12, 30, 23, 59, 59, 999}},
      {-693593 - 863999999 / 864000000.0, {1, 1, 1, 23, 59, 59, 999}},
  };
  for (const auto& c : dayEnds) {
    ExpectParts(c.value, c.parts);
    // Plain rounding would turn 86399999.6 into 86400000, a time of day that belongs to the next
    // date, so the result is held at 86399999.
    EXPECT_EQ(DateTimeToTimeStamp(c.value).Time, MSecsPerDay - 1) << c.value;
    const TDateTime rounded = RoundToMSecs(c.value);
    // Truncating drops the fraction on both sides of zero, so this compares the day alone.
    EXPECT_EQ(std::trunc(rounded), std::trunc(c.value)) << c.value;
    ExpectParts(rounded, c.parts);
    EXPECT_EQ(MSecsToDateTime(DateTimeToMSecs(c.value)), rounded) << c.value;
  }
  // The start of the next day, a rounding error short, is that day's start.
  ExpectParts(45352 - 1e-11, {2024, 3, 1, 0, 0, 0, 0});
}

TEST(DateUtils, InvalidPartsAreRejected) {
  struct {
    Word y, m, d;
  } badDates[] = {{0, 1, 1}, {10000, 1, 1}, {2023, 2, 29}, {1900, 2, 29}, {2024, 0, 1}, {2024, 13, 1}, {2024, 4, 31}, {2024, 1, 0}};
  for (const auto& c : badDates) {
    // 42 is a marker: a failed Try call must leave the output argument as it was.
    TDateTime value = 42;
    EXPECT_FALSE(TryEncodeDate(c.y, c.m, c.d, value)) << c.y << "-" << c.m << "-" << c.d;
    EXPECT_EQ(value, 42);
    EXPECT_EQ(MessageOf([&] { EncodeDate(c.y, c.m, c.d); }), "Invalid argument to date encode");
  }
  struct {
    Word h, n, s, ms;
  } badTimes[] = {{24, 0, 0, 0}, {0, 60, 0, 0}, {0, 0, 60, 0}, {0, 0, 0, 1000}};
  for (const auto& c : badTimes) {
    TDateTime value = 42;
    EXPECT_FALSE(TryEncodeTime(c.h, c.n, c.s, c.ms, value));
    EXPECT_EQ(value, 42);
    EXPECT_EQ(MessageOf([&] { EncodeTime(c.h, c.n, c.s, c.ms); }), "Invalid argument to time encode");
  }
}

TEST(DateUtils, LeapYearsAndMonthLengths) {
  EXPECT_TRUE(IsLeapYear(2000));
  EXPECT_TRUE(IsLeapYear(2024));
  EXPECT_FALSE(IsLeapYear(1900));
  EXPECT_FALSE(IsLeapYear(2023));
  EXPECT_EQ(DaysInAMonth(2024, 2), 29);
  EXPECT_EQ(DaysInAMonth(2023, 2), 28);
  EXPECT_EQ(DaysInAMonth(2023, 12), 31);
  // A month outside 1 to 12 yields 0 days instead of raising.
  EXPECT_EQ(DaysInAMonth(2023, 13), 0);
  EXPECT_EQ(DaysInAMonth(2023, 0), 0);
  // A date before 0001-01-01 decodes as zeros.
  ExpectParts(-693594, {0, 0, 0, 0, 0, 0, 0});
}

TEST(DateUtils, TimeStampsAndMilliseconds) {
  // The message prints the date before the time, the reverse of the initializer order: {5, -3}
  // reads as '-3.5'. Date 0 is already invalid, since the first day is 1.
  EXPECT_EQ(MessageOf([] { TimeStampToDateTime({0, 0}); }), "'0.0' is not a valid timestamp");
  EXPECT_EQ(MessageOf([] { TimeStampToDateTime({-1, 693594}); }), "'693594.-1' is not a valid timestamp");
  EXPECT_EQ(MessageOf([] { TimeStampToMSecs({5, -3}); }), "'-3.5' is not a valid timestamp");
  // A time of a whole day or more would land on another date.
  EXPECT_EQ(MessageOf([] { TimeStampToDateTime({MSecsPerDay, 693594}); }), "'693594.86400000' is not a valid timestamp");
  EXPECT_DOUBLE_EQ(TimeStampToDateTime({MSecsPerDay - 1, 693594}), (MSecsPerDay - 1) / static_cast<Double>(MSecsPerDay));
  // Unlike TimeStampToDateTime, this direction accepts a time of a full day and simply adds it:
  // one day plus 86400000 ms makes two days.
  EXPECT_DOUBLE_EQ(TimeStampToMSecs({MSecsPerDay, 1}), 2.0 * MSecsPerDay);

  const TTimeStamp ts{43200000, 738945};
  const Double ms = TimeStampToMSecs(ts);
  // Exact equality is fair here, as the count is a whole number far below 2^53.
  EXPECT_EQ(ms, 738945.0 * 86400000 + 43200000);
  const TTimeStamp back = MSecsToTimeStamp(ms);
  EXPECT_EQ(back.Date, ts.Date);
  EXPECT_EQ(back.Time, ts.Time);
  // A negative count gives a negative time of day, which the callers reject.
  const TTimeStamp negative = MSecsToTimeStamp(-1000);
  EXPECT_EQ(negative.Date, 0);
  EXPECT_EQ(negative.Time, -1000);
  // Fractions of a millisecond are cut off, not rounded.
  EXPECT_EQ(MSecsToTimeStamp(1.9).Time, 1);
}

// The one-step forms against the two steps they stand for: the same bits, or the same error.
TEST(DateUtils, OneStepConversionsMatchTheirTwoSteps) {
  // Turns a result or an error into one string, so both kinds compare alike. Going through the
  // bits tells 0.0 from -0.0 and shows a difference in the last digit.
  auto outcome = [](auto convert) {
    try {
      return std::to_string(std::bit_cast<std::uint64_t>(convert()));
    } catch (const EConvertError& e) {
      return std::string(e.what());
    }
  };
  const Double nan = std::numeric_limits<Double>::quiet_NaN();
  const Double inf = std::numeric_limits<Double>::infinity();
  const Double lastDay = 23936166 - DateDelta;  // 65535-12-31
  // The values sit around half-millisecond ties, the ends of days, the sign change at zero, and
  // both ends of the valid range.
  const Double dates[] = {0, 1e-12, 0.25, 0.5 / MSecsPerDay, 1.5 / MSecsPerDay, 45000.999999999, 45000.99999999999,
                          45292.500000578, -1e-12, -0.25, -1.25, -693593.5, -693594, -693595, lastDay,
                          lastDay + 0.9999999, lastDay + 1 - 0.25 / MSecsPerDay, lastDay + 1, nan, inf, -inf, 1e300};
  for (const Double v : dates) {
    EXPECT_EQ(outcome([v] { return DateTimeToMSecs(v); }),
              outcome([v] { return TimeStampToMSecs(DateTimeToTimeStamp(v)); }))
        << v;
    EXPECT_EQ(outcome([v] { return RoundToMSecs(v); }), outcome([v] { return MSecsToDateTime(DateTimeToMSecs(v)); }))
        << v;
  }
  // The first count past the last valid day: day number 23936166 plus one, times the milliseconds
  // in a day. Hence end - 1 is the last valid whole count.
  const Double end = (lastDay + DateDelta + 1) * MSecsPerDay;
  const Double counts[] = {0, 1, MSecsPerDay - 0.5, MSecsPerDay, MSecsPerDay + 0.75, DateDelta * Double(MSecsPerDay),
                           DateDelta * Double(MSecsPerDay) - 1, 63870000000000.4, end - 1, end, -1000, nan, inf, 1e300};
  for (const Double ms : counts)
    EXPECT_EQ(outcome([ms] { return MSecsToDateTime(ms); }),
              outcome([ms] { return TimeStampToDateTime(MSecsToTimeStamp(ms)); }))
        << ms;
}

TEST(DateUtils, ValuesThatAreNoDateRaise) {
  const Double bad[] = {std::numeric_limits<Double>::quiet_NaN(), std::numeric_limits<Double>::infinity(), 1e300,
                        -3e9, 23936166 - DateDelta + 1};  // the first day of the year 65536
  for (const Double v : bad) {
    EXPECT_THROW(DateTimeToTimeStamp(v), EConvertError) << v;
    // Shifts the same value to the millisecond scale; NaN and infinity survive the arithmetic
    // unchanged.
    EXPECT_THROW(MSecsToTimeStamp((v + DateDelta) * MSecsPerDay), EConvertError) << v;
  }
  EXPECT_EQ(MessageOf([] { DateTimeToTimeStamp(1e300); }), "'1E300' is not a valid date and time");
  // 65535 is the largest year a 16-bit Word holds. Decoding reaches it, although EncodeDate
  // already rejects the year 10000.
  ExpectParts(23936166 - DateDelta, {65535, 12, 31, 0, 0, 0, 0});
}

TEST(DateUtils, NowFollowsTheSystemClockAndZone) {
  const char* old = std::getenv("TZ");
  // Copied because setenv may invalidate the pointer from getenv; afterwards old serves only as a
  // null check.
  const std::string saved = old != nullptr ? old : "";
  setenv("TZ", "Asia/Kolkata", 1);
  tzset();
  // 25569 is 1970-01-01 as a TDateTime, and 19800 seconds is the zone's offset of 5:30, which has
  // no daylight saving to shift it.
  const TDateTime expected = 25569 + (static_cast<Double>(std::time(nullptr)) + 19800) / SecsPerDay;
  const TDateTime now = Now();
  // std::time gives whole seconds and is read first, so now may run slightly ahead; two seconds of
  // slack cover that.
  EXPECT_NEAR(now, expected, 2.0 / SecsPerDay);
  EXPECT_NEAR(Date(), std::trunc(now), 1);  // the day may turn between the calls
  EXPECT_GE(Time(), 0);
  EXPECT_LT(Time(), 1);
  // An unset TZ differs from an empty one, so the two cases are restored separately. The checks
  // above use EXPECT, which lets a failing run still get here.
  if (old != nullptr)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  // Makes the C library reread TZ, so later tests in this process see the restored zone.
  tzset();
}

}  // namespace
