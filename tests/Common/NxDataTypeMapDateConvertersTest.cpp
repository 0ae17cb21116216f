/*
 * Checks the converters that turn stored dates, times, date-times and timestamps into one another,
 * into variants, text and raw bytes, and that parse text back into them. Most tests walk a table
 * of cases: a TCall holds the source bytes and a destination prefilled with kUntouched, the
 * converter runs on its Info, and the returned status and the destination are compared. An error
 * normally leaves the destination as it was, while the ignore flag makes the converter write a
 * replacement or cut value and still return the error. Tests that depend on the time zone or on
 * FormatSettings use the TDateConverters fixture, because both are state of the whole process.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <thread>

#include "ConverterCall.h"
#include "NxCLRClasses.h"
#include "NxDataTypeMap.h"
#include "PinnedTimeZone.h"
#include "PlDateFormat.h"

namespace {

using TDC = TDataConverters;
using TConverter = TConvertStatus (*)(TConvertInfo&);

// Counts days the way a stored Date does, with 0001-01-01 as day 1. Day 0 therefore lies before
// the calendar, which is why many cases below use it as a bad value.
Integer Day(Word y, Word m, Word d) { return DateTimeToTimeStamp(EncodeDate(y, m, d)).Date; }
// Milliseconds since midnight, the form of a stored Time. MSecs(10, 20, 30, 456) is (620 * 60 +
// 30) * 1000 + 456 = 37230456. Nothing is range-checked, so the caller must pass sensible parts.
Integer MSecs(Word h, Word n, Word s = 0, Word ms = 0) { return ((h * 60 + n) * 60 + s) * 1000 + ms; }
// A stored DateTime is one Double counting milliseconds from day 0. The cast must come before the
// multiplication: a present-day day number times 86400000 is about 6.4e13, far beyond a 32-bit
// Integer but still exact in a Double.
Double Moment(Integer day, Integer msecs) { return static_cast<Double>(day) * MSecsPerDay + msecs; }

// The time parts default to midnight, so Stamp(y, m, d) is a pure date, and Stamp(0, 0, 0, h, n,
// s) is a time without a date. Values are taken unchecked, which lets the cases build impossible
// dates.
TSQLTimeStamp Stamp(Word y, Word m, Word d, Word h = 0, Word n = 0, Word s = 0, Cardinal f = 0) {
  return {y, m, d, h, n, s, f};
}
// Adds a zone to the clock fields without moving them. West of UTC the hour is negative and the
// minute positive, so -03:30 is (-3, 30); with hour 0 the minute carries the sign, so -00:30 is
// (0, -30).
TSQLTimeStampOffset Offset(const TSQLTimeStamp& ts, SmallInt hour, SmallInt minute) {
  return {ts.Year, ts.Month, ts.Day, ts.Hour, ts.Minute, ts.Second, ts.Fractions, hour, minute};
}
// Midnight of 1899-12-30, the zero point of TDateTime. It is what the converters put in place of
// an invalid timestamp, and its day number is DateDelta.
const TSQLTimeStamp kZero = Stamp(1899, 12, 30);

// A converter call on a stored date or time value into a destination filled with kUntouched.
struct TCall : TConverterCall {
  // The type of the argument decides how many bytes are stored: 4 for an Integer, 8 for a Double,
  // 16 and 20 for the two timestamp records. Literals must therefore be typed, as in Double{1000};
  // a plain 1000 would store four bytes for a converter that reads eight.
  template <class T>
  TCall(const T& source, Integer destLen = 0, bool ignore = false) : TConverterCall(destLen, 0, ignore) {
    // Source is a fixed buffer inside the base class, so a source type too large for it stops the
    // build instead of overrunning it.
    static_assert(sizeof(T) <= sizeof(Source));
    std::memcpy(Source, &source, sizeof(T));
  }
  // Copies the bytes out instead of casting the pointer, so the alignment of Dest does not matter.
  // T must match what the converter writes; a larger T would take in kUntouched filler as part of
  // the value.
  template <class T> T Read() const {
    T value;
    std::memcpy(&value, Dest, sizeof(T));
    return value;
  }
};

// Pins the time zone (UTC unless a test picks another) and the format settings for one test.
class TDateConverters : public testing::Test {
protected:
  // Some tests change the global FormatSettings, so the copy taken when the fixture was built is
  // put back after the test body, also when an assertion has ended that body early.
  void TearDown() override { FormatSettings = FSavedSettings; }
  static void UseZone(const char* zone) { TPinnedTimeZone::Use(zone); }

private:
  // Googletest builds a new fixture object for each test, so each one starts in UTC whatever zone
  // the test before it chose.
  TPinnedTimeZone FZone{"UTC"};
  TFormatSettings FSavedSettings = FormatSettings;
};

// In POSIX zone strings the number is what must be added to local time to reach UTC, so its sign
// is the reverse of the name: "-1" is one hour east. None of these strings has a daylight-saving
// rule, so the offset is the same on any date.
constexpr const char* kPlus0100 = "<+01>-1";
constexpr const char* kMinus0330 = "<-0330>3:30";
constexpr const char* kPlus0530 = "<+0530>-5:30";

// ---- Formats ----

TEST(TDataConvertersDateFormat, ShortenedToTheDestination) {
  // Length is the room in characters. With room 10, "hh:nn:ss.zzz" (12) loses two "z" and becomes
  // "hh:nn:ss.z", while "hh:nn:ss AM/PM" (14) loses the marker with its blank. Shortening can stop
  // above the limit: the 23 characters of the full date-time pattern drop to 19 for a room of 10,
  // because date, hour, minute and second parts are not removed.
  const struct {
    const char* Format;
    Integer Length;
    const char* Result;
  } cases[] = {
      {"hh:nn:ss.zzz", 8, "hh:nn:ss"},
      {"hh:nn:ss.zzz", 12, "hh:nn:ss.zzz"},
      {"hh:nn:ss.zzz", 10, "hh:nn:ss.z"},
      {"hh:nn:ss AM/PM", 10, "hh:nn:ss"},
      {"hh:nn AMPM", 5, "hh:nn"},
      {"hh:nn A/P", 5, "hh:nn"},
      {"yyyy-mm-dd hh:nn:ss.zzz", 10, "yyyy-mm-dd hh:nn:ss"},
      // Lower-case markers are not markers: only trailing "z" letters and one "." go.
      {"hh:nn am/pm", 5, "hh:nn am/pm"},
      {"hh:nn:ss.zz am/pm", 5, "hh:nn:ss.zz am/pm"},
      {"AM/PM", 2, "AM/PM"},  // a marker alone is kept (it is the whole pattern)
      {"yyyy.", 3, "yyyy"},
      {"", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Format);
    EXPECT_EQ(TDC::CheckDateTimeFormat(c.Format, c.Length).ToUtf8(), c.Result);
  }
}

// ---- Validation ----

TEST(TDataConvertersDateValidation, SQLTimeStamps) {
  // The date may be missing only as a whole: 0-0-0 passes with or without a time, but year 0 with
  // month 5 and day 1 fails. Fractions are not limited here; a conversion that needs milliseconds
  // can still refuse them later.
  const struct {
    const char* Name;
    TSQLTimeStamp Value;
    bool Valid;
  } cases[] = {
      {"2023-02-29", Stamp(2023, 2, 29), false},
      {"2024-02-29", Stamp(2024, 2, 29), true},
      {"month 13", Stamp(2024, 13, 1), false},
      {"day 0", Stamp(2024, 5, 0, 10), false},
      {"year 0", Stamp(0, 5, 1), false},
      {"time only", Stamp(0, 0, 0, 10, 20, 30), true},
      {"24:00:00", Stamp(2024, 5, 1, 24), false},
      {"10:60:00", Stamp(2024, 5, 1, 10, 60), false},
      {"10:00:60", Stamp(2024, 5, 1, 10, 0, 60), false},
      {"all zero", Stamp(0, 0, 0), true},
      {"fractions of any size", Stamp(2024, 5, 1, 23, 59, 59, 4000000000u), true},
      {"blank with fractions", Stamp(0, 0, 0, 0, 0, 0, 77), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Validation repairs its argument in place, so it works on a copy and the table entry stays
    // available for the comparison.
    TSQLTimeStamp value = c.Value;
    EXPECT_EQ(TDC::ValidateSQLTimeStamp(value), c.Valid ? csSuccess : csInvalidSQLTimeStampValue);
    // An invalid stamp is replaced as a whole, not field by field: "day 0" comes in with hour 10
    // and leaves as midnight of 1899-12-30.
    EXPECT_EQ(value, c.Valid ? c.Value : kZero);
  }
}

TEST(TDataConvertersDateValidation, OffsetsCheckTheZoneMinuteAndKeepItsSign) {
  // Three outcomes are told apart. A good value stays as it is, a bad zone minute is set to 0 with
  // clock and hour kept, and a bad clock is replaced first, which ends the check before the zone
  // is looked at. The zone hour has no range check, so 99 passes.
  const struct {
    const char* Name;
    TSQLTimeStampOffset Value;
    TConvertStatus Status;
    TSQLTimeStampOffset After;
  } cases[] = {
      {"+05:30", Offset(Stamp(2024, 5, 1), 5, 30), csSuccess, Offset(Stamp(2024, 5, 1), 5, 30)},
      // Under an hour west of UTC the minute carries the sign: -00:30 stays half an hour west.
      {"-00:30", Offset(Stamp(2024, 5, 1), 0, -30), csSuccess, Offset(Stamp(2024, 5, 1), 0, -30)},
      {"-00:59", Offset(Stamp(2024, 5, 1), 0, -59), csSuccess, Offset(Stamp(2024, 5, 1), 0, -59)},
      {"minute -60", Offset(Stamp(2024, 5, 1), 0, -60), csInvalidSQLTimeStampValue, Offset(Stamp(2024, 5, 1), 0, 0)},
      // With an hour, the hour carries the sign and a negative minute is no offset.
      {"hour -2, minute -30", Offset(Stamp(2024, 5, 1), -2, -30), csInvalidSQLTimeStampValue,
       Offset(Stamp(2024, 5, 1), -2, 0)},
      {"-02:30", Offset(Stamp(2024, 5, 1), -2, 30), csSuccess, Offset(Stamp(2024, 5, 1), -2, 30)},
      {"minute 60", Offset(Stamp(2024, 5, 1), 2, 60), csInvalidSQLTimeStampValue, Offset(Stamp(2024, 5, 1), 2, 0)},
      {"hour 99", Offset(Stamp(2024, 5, 1), 99, 0), csSuccess, Offset(Stamp(2024, 5, 1), 99, 0)},
      // A bad clock is replaced and the zone kept, unchecked.
      {"bad clock", Offset(Stamp(2024, 13, 1), 3, 75), csInvalidSQLTimeStampValue, Offset(kZero, 3, 75)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TSQLTimeStampOffset value = c.Value;
    EXPECT_EQ(TDC::ValidateSQLTimeStampOffset(value), c.Status);
    EXPECT_EQ(value, c.After);
  }
  // Reading validates a copy: the stored value stays.
  const TSQLTimeStampOffset stored = Offset(Stamp(2024, 13, 1), 1, 0);
  // InternalReadSQLTimeStampOffset takes the raw address of the stored record, as a converter
  // would, and repairs only the copy it hands back.
  TSQLTimeStampOffset copy;
  EXPECT_EQ(TDC::InternalReadSQLTimeStampOffset(&stored, copy), csInvalidSQLTimeStampValue);
  EXPECT_EQ(stored.Month, 13);
}

// ---- Time scales and zones ----

TEST(TDataConvertersDateScales, SplittingADateTime) {
  // The count is split into whole days and a rest. For -1 the day part is 0 and only the negative
  // time is replaced by 0; for minus two days, or NaN, the result is DateDelta with time 0. Day 0
  // is accepted at this level, and the converters that need a real calendar date reject it
  // themselves.
  const struct {
    const char* Name;
    Double Stored;
    TConvertStatus Status;
    Integer Date, Time;
  } cases[] = {
      {"2024-05-01 12:00", Moment(Day(2024, 5, 1), MSecs(12, 0)), csSuccess, Day(2024, 5, 1), MSecs(12, 0)},
      {"rounded to a millisecond", Moment(Day(2024, 5, 1), 5) + 0.6, csSuccess, Day(2024, 5, 1), 6},
      {"day 0 passes", 43200000, csSuccess, 0, MSecs(12, 0)},
      {"negative time", -1, csInvalidDateTimeValue, 0, 0},
      {"negative day", -2.0 * MSecsPerDay, csInvalidDateTimeValue, DateDelta, 0},
      {"not a number", std::numeric_limits<Double>::quiet_NaN(), csInvalidDateTimeValue, DateDelta, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Neither field is expected to be -5 in the table, so a field left unwritten on an error path
    // would show up.
    TTimeStamp ts{-5, -5};
    EXPECT_EQ(TDC::InternalReadTimeStamp(&c.Stored, ts), c.Status);
    EXPECT_EQ(ts.Date, c.Date);
    EXPECT_EQ(ts.Time, c.Time);
  }
}

TEST_F(TDateConverters, TaggingWithTheLocalOffset) {
  const struct {
    const char* Zone;
    SmallInt Hour, Minute;
  } cases[] = {{"UTC", 0, 0}, {kPlus0100, 1, 0}, {kMinus0330, -3, 30}, {kPlus0530, 5, 30}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Zone);
    // The zone changes inside the loop, so an offset remembered from an earlier case would fail
    // the next one. The clock stays at 12:00 in all four zones; only the tag differs.
    UseZone(c.Zone);
    TSQLTimeStampOffset tagged;
    TDC::InternalSQLTimeStampToSQLTimeStampOffset(Stamp(2024, 5, 1, 12), tagged);
    EXPECT_EQ(tagged, Offset(Stamp(2024, 5, 1, 12), c.Hour, c.Minute));
  }
}

TEST_F(TDateConverters, ShiftingToLocalTime) {
  // The shift goes through UTC. 12:00 at +02:00 is 10:00 UTC and 11:00 here; 22:00 at -03:30 is
  // 01:30 UTC the next day and 02:30 here. Fractions bypass the arithmetic, so 9999 comes through
  // unchanged, and a clock that is no real date is copied without a shift.
  UseZone(kPlus0100);
  const struct {
    const char* Name;
    TSQLTimeStampOffset Value;
    TSQLTimeStamp Local;
  } cases[] = {
      {"+02:00", Offset(Stamp(2024, 5, 1, 12, 0, 0, 500), 2, 0), Stamp(2024, 5, 1, 11, 0, 0, 500)},
      {"-03:30 over midnight", Offset(Stamp(2024, 5, 1, 22, 0), -3, 30), Stamp(2024, 5, 2, 2, 30)},
      {"hour 0, minute 30 is east", Offset(Stamp(2024, 5, 1, 12, 0), 0, 30), Stamp(2024, 5, 1, 12, 30)},
      {"fractions kept whatever their size", Offset(Stamp(2024, 5, 1, 12, 0, 0, 9999), 1, 0),
       Stamp(2024, 5, 1, 12, 0, 0, 9999)},
      {"no date-time: fields kept", Offset(Stamp(2024, 13, 1, 12), 5, 0), Stamp(2024, 13, 1, 12)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TSQLTimeStamp local;
    TDC::InternalSQLTimeStampOffsetToSQLTimeStamp(c.Value, local);
    EXPECT_EQ(local, c.Local);
  }
}

// ---- Date, Time and DateTime sources into the other date forms ----

// Runs the SQLTimeStamp and SQLTimeStampOffset converters of one source: both return `status`
// and write the stamp (tagged with the local zone) or, when not `written`, nothing.
template <class T>
void ExpectTimestamps(const T& source, bool ignore, TConverter toStamp, TConverter toOffset, TConvertStatus status,
                      bool written, const TSQLTimeStamp& stamp, SmallInt zoneHour, SmallInt zoneMinute) {
  // The two converters get separate calls, and so separate destinations, so that output of the
  // first cannot be taken for output of the second.
  TCall plain(source, 0, ignore);
  EXPECT_EQ(toStamp(plain.Info), status);
  TCall tagged(source, 0, ignore);
  EXPECT_EQ(toOffset(tagged.Info), status);
  // Written is passed apart from the status because an ignored error returns the error code and
  // still writes a value.
  if (written) {
    EXPECT_EQ(plain.Read<TSQLTimeStamp>(), stamp);
    EXPECT_EQ(tagged.Read<TSQLTimeStampOffset>(), Offset(stamp, zoneHour, zoneMinute));
  } else {
    // 16 and 20 are the sizes of the two records, so an error must leave the whole record alone,
    // not just its first field.
    EXPECT_TRUE(plain.Untouched(16));
    EXPECT_TRUE(tagged.Untouched(20));
  }
  // The byte just behind the larger record must survive in both branches, which catches a
  // converter that writes too much.
  EXPECT_EQ(tagged.Dest[20], kUntouched);
}

TEST_F(TDateConverters, DateSource) {
  // A stored Date is valid from day 1 on. For day 0 or below an ignored error writes 1899-12-30
  // instead, expressed as DateDelta milliseconds in the DateTime and as kZero in the timestamps.
  const Integer day = Day(2024, 1, 1);
  struct Case {
    const char* Name;
    Integer Source;
    bool Ignore;
    TConvertStatus Status;
    Double DateTime;  // the DateTime written (0: untouched)
    TSQLTimeStamp Stamp;
  };
  const Case cases[] = {
      {"2024-01-01", day, false, csSuccess, Moment(day, 0), Stamp(2024, 1, 1)},
      {"day 1", 1, false, csSuccess, Moment(1, 0), Stamp(1, 1, 1)},
      {"day 0", 0, false, csInvalidDateTimeValue, 0, {}},
      {"day 0 ignored", 0, true, csInvalidDateTimeValue, Moment(DateDelta, 0), kZero},
      {"day -5 ignored", -5, true, csInvalidDateTimeValue, Moment(DateDelta, 0), kZero},
  };
  UseZone(kMinus0330);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TCall dateTime(c.Source, 0, c.Ignore);
    EXPECT_EQ(TDC::DateToDateTime(dateTime.Info), c.Status);
    // Zero can stand for "untouched" because no written case yields it; the smallest, day 1, is
    // already 86400000.
    if (c.DateTime != 0) {
      EXPECT_EQ(dateTime.Read<Double>(), c.DateTime);
    } else {
      EXPECT_TRUE(dateTime.Untouched(8));
    }
    // The expected zone of -3 and 30 follows from the zone chosen above the loop; the two must be
    // changed together.
    ExpectTimestamps(c.Source, c.Ignore, TDC::DateToSQLTimeStamp, TDC::DateToSQLTimeStampOffset, c.Status,
                     c.DateTime != 0, c.Stamp, -3, 30);
  }
}

// A Time has no date of its own, so it is placed on 1899-12-30. There is no upper limit of one
// day: 25 hours carry over to 01:00 on 1899-12-31. Only a negative time is invalid, and ignoring
// that gives midnight.
TEST_F(TDateConverters, TimeSource) {
  struct Case {
    const char* Name;
    Integer Source;
    bool Ignore;
    TConvertStatus Status;
    bool Written;
    TSQLTimeStamp Stamp;
  };
  const Case cases[] = {
      {"10:20:30.456", MSecs(10, 20, 30, 456), false, csSuccess, true, Stamp(1899, 12, 30, 10, 20, 30, 456)},
      {"midnight", 0, false, csSuccess, true, kZero},
      {"a day and an hour", MSecsPerDay + MSecs(1, 0), false, csSuccess, true, Stamp(1899, 12, 31, 1)},
      {"negative", -1, false, csInvalidDateTimeValue, false, {}},
      {"negative ignored", -1, true, csInvalidDateTimeValue, true, kZero},
  };
  UseZone(kPlus0530);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TCall dateTime(c.Source, 0, c.Ignore);
    EXPECT_EQ(TDC::TimeToDateTime(dateTime.Info), c.Status);
    if (c.Written) {
      // A negative source is expected as 0, since the ignored error replaces the time and keeps
      // the base date.
      EXPECT_EQ(dateTime.Read<Double>(), Moment(DateDelta, c.Source < 0 ? 0 : c.Source));
    } else {
      EXPECT_TRUE(dateTime.Untouched(8));
    }
    ExpectTimestamps(c.Source, c.Ignore, TDC::TimeToSQLTimeStamp, TDC::TimeToSQLTimeStampOffset, c.Status, c.Written,
                     c.Stamp, 5, 30);
  }
}

TEST_F(TDateConverters, DateTimeSourceIntoDateAndTime) {
  // A conversion that would lose part of the value returns csDataTruncated and writes only when
  // errors are ignored. For a Date the lost part is a time other than midnight. For a Time it is
  // the date, unless that is 1899-12-30 or day 0, which both count as having no date.
  const Integer day = Day(2024, 5, 1);
  struct Case {
    const char* Name;
    Double Source;
    // Both converters write a 4-byte Integer, so one table serves them and the case names the
    // function to run.
    TConverter Fn;
    bool Ignore;
    TConvertStatus Status;
    bool Written;
    Integer Value;
  };
  const Case cases[] = {
      {"midnight to Date", Moment(day, 0), TDC::DateTimeToDate, false, csSuccess, true, day},
      {"noon to Date", Moment(day, MSecs(12, 0)), TDC::DateTimeToDate, false, csDataTruncated, false, 0},
      {"noon to Date ignored", Moment(day, MSecs(12, 0)), TDC::DateTimeToDate, true, csDataTruncated, true, day},
      {"negative day to Date ignored", -2.0 * MSecsPerDay, TDC::DateTimeToDate, true, csInvalidDateTimeValue, true,
       DateDelta},
      {"noon to Time", Moment(day, MSecs(12, 0)), TDC::DateTimeToTime, false, csDataTruncated, false, 0},
      {"noon to Time ignored", Moment(day, MSecs(12, 0)), TDC::DateTimeToTime, true, csDataTruncated, true,
       MSecs(12, 0)},
      {"1899-12-30 to Time", Moment(DateDelta, MSecs(9, 15)), TDC::DateTimeToTime, false, csSuccess, true,
       MSecs(9, 15)},
      {"day 0 to Time", Moment(0, MSecs(9, 15)), TDC::DateTimeToTime, false, csSuccess, true, MSecs(9, 15)},
      {"negative time to Time", -1, TDC::DateTimeToTime, false, csInvalidDateTimeValue, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TCall call(c.Source, 0, c.Ignore);
    EXPECT_EQ(c.Fn(call.Info), c.Status);
    if (c.Written) {
      EXPECT_EQ(call.Read<Integer>(), c.Value);
    } else {
      EXPECT_TRUE(call.Untouched(4));
    }
    // A DateTime source has eight bytes and the result four; this catches a converter that stores
    // the wider type.
    EXPECT_EQ(call.Dest[4], kUntouched);
  }
}

TEST_F(TDateConverters, DateTimeSourceIntoTimestamps) {
  // The expected clock is the same with and without a zone: a DateTime is taken as local time, so
  // the offset converter adds +01:00 without shifting 12:00.
  UseZone(kPlus0100);
  struct Case {
    const char* Name;
    Double Source;
    bool Ignore;
    TConvertStatus Status;
    bool Written;
    TSQLTimeStamp Stamp;
  };
  // Day 0 converts to a Time without error in the test above, but a timestamp needs a year, month
  // and day, so here the same value is invalid.
  const Case cases[] = {
      {"2024-05-01 12:00:00.250", Moment(Day(2024, 5, 1), MSecs(12, 0, 0, 250)), false, csSuccess, true,
       Stamp(2024, 5, 1, 12, 0, 0, 250)},
      {"negative", -1, false, csInvalidDateTimeValue, false, {}},
      // Day 0 (before 0001-01-01) has no date-time: reported, not raised.
      {"day 0", Moment(0, MSecs(9, 0)), false, csInvalidDateTimeValue, false, {}},
      {"day 0 ignored", Moment(0, MSecs(9, 0)), true, csInvalidDateTimeValue, true, kZero},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    ExpectTimestamps(c.Source, c.Ignore, TDC::DateTimeToSQLTimeStamp, TDC::DateTimeToSQLTimeStampOffset, c.Status,
                     c.Written, c.Stamp, 1, 0);
  }
}

// ---- Timestamp sources into the other date forms ----

TEST_F(TDateConverters, SQLTimeStampSource) {
  UseZone(kMinus0330);
  const Integer day = Day(2024, 5, 1);
  struct Case {
    const char* Name;
    TSQLTimeStamp Source;
    TConverter Fn;
    bool Ignore;
    TConvertStatus Status;
    bool Written;
    Integer Value;
  };
  // The same loss rules as for a DateTime apply, with 0-0-0 as the form of "no date". Validation
  // comes first, so 2023-02-29 reports an invalid value and not a lost part. Two stamps pass
  // validation and still fail in the conversion: fractions of 1000, because they would be a full
  // second, and year 10000, which lies past the end of the calendar.
  const Case cases[] = {
      {"midnight to Date", Stamp(2024, 5, 1), TDC::SQLTimeStampToDate, false, csSuccess, true, day},
      {"10:00 to Date", Stamp(2024, 5, 1, 10), TDC::SQLTimeStampToDate, false, csDataTruncated, false, 0},
      {"10:00 to Date ignored", Stamp(2024, 5, 1, 10), TDC::SQLTimeStampToDate, true, csDataTruncated, true, day},
      {"invalid to Date", Stamp(2023, 2, 29), TDC::SQLTimeStampToDate, false, csInvalidSQLTimeStampValue, false, 0},
      {"invalid to Date ignored", Stamp(2023, 2, 29), TDC::SQLTimeStampToDate, true, csInvalidSQLTimeStampValue, true,
       DateDelta},
      {"time only to Time", Stamp(0, 0, 0, 10, 20, 30), TDC::SQLTimeStampToTime, false, csSuccess, true,
       MSecs(10, 20, 30)},
      {"dated to Time", Stamp(2024, 5, 1, 10), TDC::SQLTimeStampToTime, false, csDataTruncated, false, 0},
      {"dated to Time ignored", Stamp(2024, 5, 1, 10), TDC::SQLTimeStampToTime, true, csDataTruncated, true,
       MSecs(10, 0)},
      {"blank to Time", Stamp(0, 0, 0), TDC::SQLTimeStampToTime, false, csSuccess, true, 0},
      {"fractions of a second or more to Time", Stamp(0, 0, 0, 1, 0, 0, 1000), TDC::SQLTimeStampToTime, false,
       csInvalidSQLTimeStampValue, false, 0},
      {"year 10000 to Date ignored", Stamp(10000, 1, 1), TDC::SQLTimeStampToDate, true, csInvalidSQLTimeStampValue,
       true, DateDelta},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TCall call(c.Source, 0, c.Ignore);
    EXPECT_EQ(c.Fn(call.Info), c.Status);
    if (c.Written) {
      EXPECT_EQ(call.Read<Integer>(), c.Value);
    } else {
      EXPECT_TRUE(call.Untouched(4));
    }
  }

  // Fractions count milliseconds here, so a fraction of 7 adds exactly 7 to the stored number.
  TCall dateTime(Stamp(2024, 5, 1, 10, 0, 0, 7));
  EXPECT_EQ(TDC::SQLTimeStampToDateTime(dateTime.Info), csSuccess);
  EXPECT_EQ(dateTime.Read<Double>(), Moment(day, MSecs(10, 0, 0, 7)));
  // Hour 24 is invalid even though it could be read as the next midnight, so the ignored error
  // gives the replacement date and not 2024-05-02.
  TCall badDateTime(Stamp(2024, 5, 1, 24), 0, true);
  EXPECT_EQ(TDC::SQLTimeStampToDateTime(badDateTime.Info), csInvalidSQLTimeStampValue);
  EXPECT_EQ(badDateTime.Read<Double>(), Moment(DateDelta, 0));

  // Tagged with the local offset, the clock unmoved.
  TCall tagged(Stamp(2024, 5, 1, 12));
  EXPECT_EQ(TDC::SQLTimeStampToSQLTimeStampOffset(tagged.Info), csSuccess);
  EXPECT_EQ(tagged.Read<TSQLTimeStampOffset>(), Offset(Stamp(2024, 5, 1, 12), -3, 30));
  TCall badTagged(Stamp(2024, 5, 1, 10, 60));
  EXPECT_EQ(TDC::SQLTimeStampToSQLTimeStampOffset(badTagged.Info), csInvalidSQLTimeStampValue);
  EXPECT_TRUE(badTagged.Untouched(20));
  TCall zeroTagged(Stamp(2024, 5, 1, 10, 60), 0, true);
  EXPECT_EQ(TDC::SQLTimeStampToSQLTimeStampOffset(zeroTagged.Info), csInvalidSQLTimeStampValue);
  // Only the clock is replaced; the local offset is still added to the substitute value.
  EXPECT_EQ(zeroTagged.Read<TSQLTimeStampOffset>(), Offset(kZero, -3, 30));
}

// The day and milliseconds of a timestamp are those of its date-time, on both sides of
// 1899-12-30 and at the ends of the calendar, for times of day from none to the last millisecond.
TEST(TDataConvertersDateScales, TimestampsSplitAsTheirDateTimes) {
  // The milliseconds matter most before 1899-12-30. There a TDateTime is negative while its
  // fraction still counts forward from midnight, so -1.25 means 06:00 on 1899-12-29, and a plain
  // subtraction would give the wrong time of day.
  const TSQLTimeStamp times[] = {Stamp(0, 0, 0), Stamp(0, 0, 0, 0, 0, 0, 1), Stamp(0, 0, 0, 12, 30, 15, 500),
                                 Stamp(0, 0, 0, 23, 59, 59, 999)};
  // A failed ASSERT returns only from this lambda, so the loops go on and report further dates.
  // Such assertions need a function returning void, which the lambda is.
  const auto check = [](const TSQLTimeStamp& ts) {
    TTimeStamp split;
    ASSERT_EQ(TDC::InternalSQLTimeStampToTimeStamp(&ts, split), csSuccess);
    // The expected split takes the longer way through a TDateTime, so the direct calculation is
    // measured against the date routines themselves.
    const TTimeStamp expected = DateTimeToTimeStamp(SQLTimeStampToDateTime(ts));
    ASSERT_EQ(split.Date, expected.Date);
    ASSERT_EQ(split.Time, expected.Time);
  };
  for (const TSQLTimeStamp& time : times) {
    SCOPED_TRACE(testing::Message() << time.Hour << ":" << time.Minute << ":" << time.Second << "." << time.Fractions);
    check(time);  // no date
    // The years cover the first and last of the calendar, ordinary leap years (4, 2024), century
    // years without a leap day (100, 1900), those with one (1600, 2000), and both sides of the
    // zero date. That makes 3289 dates, each tried with four times of day.
    for (Word year : {1, 4, 100, 1600, 1899, 1900, 2000, 2024, 9999}) {
      for (Word month = 1; month <= 12; ++month) {
        for (Word day = 1; day <= DaysInAMonth(year, month); ++day) {
          SCOPED_TRACE(testing::Message() << year << "-" << month << "-" << day);
          check(Stamp(year, month, day, time.Hour, time.Minute, time.Second, time.Fractions));
        }
      }
    }
  }
}

TEST_F(TDateConverters, SQLTimeStampOffsetSourceIsShiftedToLocalTime) {
  UseZone(kPlus0100);
  // 12:00:00.500 at +02:00 is 10:00:00.500 UTC, so the results in this +01:00 zone show
  // 11:00:00.500.
  const TSQLTimeStampOffset noonAtPlus2 = Offset(Stamp(2024, 5, 1, 12, 0, 0, 500), 2, 0);

  TCall stamp(noonAtPlus2);
  EXPECT_EQ(TDC::SQLTimeStampOffsetToSQLTimeStamp(stamp.Info), csSuccess);
  EXPECT_EQ(stamp.Read<TSQLTimeStamp>(), Stamp(2024, 5, 1, 11, 0, 0, 500));
  // A zone minute of 60 makes the whole value invalid although its clock is fine, so nothing is
  // written.
  TCall badZone(Offset(Stamp(2024, 5, 1, 12), 2, 60));
  EXPECT_EQ(TDC::SQLTimeStampOffsetToSQLTimeStamp(badZone.Info), csInvalidSQLTimeStampValue);
  EXPECT_TRUE(badZone.Untouched(16));

  TCall dateTime(noonAtPlus2);
  EXPECT_EQ(TDC::SQLTimeStampOffsetToDateTime(dateTime.Info), csSuccess);
  EXPECT_EQ(dateTime.Read<Double>(), Moment(Day(2024, 5, 1), MSecs(11, 0, 0, 500)));

  TCall date(Offset(Stamp(2024, 5, 2, 0, 30), 2, 0));  // 2024-05-01 23:30 local
  EXPECT_EQ(TDC::SQLTimeStampOffsetToDate(date.Info), csDataTruncated);
  EXPECT_TRUE(date.Untouched(4));
  // The shift comes before the split into day and time. The stored date is May 2, but the Date
  // written is May 1, and the local 23:30 is what gets lost.
  TCall dateIgnored(Offset(Stamp(2024, 5, 2, 0, 30), 2, 0), 0, true);
  EXPECT_EQ(TDC::SQLTimeStampOffsetToDate(dateIgnored.Info), csDataTruncated);
  EXPECT_EQ(dateIgnored.Read<Integer>(), Day(2024, 5, 1));

  // The time of day survives only when the local date is 1899-12-30.
  TCall time(Offset(Stamp(1899, 12, 30, 12, 0), 1, 0));
  EXPECT_EQ(TDC::SQLTimeStampOffsetToTime(time.Info), csSuccess);
  EXPECT_EQ(time.Read<Integer>(), MSecs(12, 0));
  TCall dated(noonAtPlus2);
  EXPECT_EQ(TDC::SQLTimeStampOffsetToTime(dated.Info), csDataTruncated);
  EXPECT_TRUE(dated.Untouched(4));
  // The Time written is the local 11:00:00.500, not the stored 12:00:00.500.
  TCall datedIgnored(noonAtPlus2, 0, true);
  EXPECT_EQ(TDC::SQLTimeStampOffsetToTime(datedIgnored.Info), csDataTruncated);
  EXPECT_EQ(datedIgnored.Read<Integer>(), MSecs(11, 0, 0, 500));

  // An invalid clock is not shifted; its validation rejects it.
  TCall invalid(Offset(Stamp(2024, 2, 30, 12), 2, 0), 0, true);
  EXPECT_EQ(TDC::SQLTimeStampOffsetToDateTime(invalid.Info), csInvalidSQLTimeStampValue);
  EXPECT_EQ(invalid.Read<Double>(), Moment(DateDelta, 0));
}

// ---- Variants ----

TEST_F(TDateConverters, VariantsHoldTheLocalDateTime) {
  // All cases meant to give noon do so in this zone; the offset case stores 13:00 at +02:00, which
  // is 11:00 UTC and 12:00 local.
  UseZone(kPlus0100);
  struct Case {
    const char* Name;
    TConverter Fn;
    TCall* Call;
    TConvertStatus Status;
    TDateTime Value;  // NaN: not written
  };
  // NaN marks "not written" because 0 is itself an expected result: an ignored error stores
  // TDateTime 0, which is midnight of 1899-12-30.
  const TDateTime none = std::numeric_limits<Double>::quiet_NaN();
  const TDateTime noon = EncodeDate(2024, 5, 1) + EncodeTime(12, 0, 0, 0);
  // The calls are locals of the test, since the table keeps only pointers to them. Each is used
  // once, because a run leaves its result in the call.
  TCall date(Day(2024, 5, 1)), dateZero(Integer{0}), dateZeroIgnored(Integer{0}, 0, true);
  TCall time(MSecs(6, 0)), timeNegative(Integer{-1}), timeNegativeIgnored(Integer{-1}, 0, true);
  // Double{1000} is one second into day 0, a positive count that has no calendar date.
  TCall dateTime(Moment(Day(2024, 5, 1), MSecs(12, 0))), dayZero(Double{1000}), dayZeroIgnored(Double{1000}, 0, true);
  TCall stamp(Stamp(2024, 5, 1, 12)), badStamp(Stamp(2024, 5, 1, 25)), badStampIgnored(Stamp(2024, 5, 1, 25), 0, true);
  TCall offset(Offset(Stamp(2024, 5, 1, 13), 2, 0)), badOffset(Offset(Stamp(2024, 5, 1, 13), 2, -1));
  const Case cases[] = {
      {"Date", TDC::DateToVariant, &date, csSuccess, EncodeDate(2024, 5, 1)},
      {"Date 0", TDC::DateToVariant, &dateZero, csInvalidDateTimeValue, none},
      {"Date 0 ignored", TDC::DateToVariant, &dateZeroIgnored, csInvalidDateTimeValue, 0},
      {"Time", TDC::TimeToVariant, &time, csSuccess, 0.25},
      {"Time negative", TDC::TimeToVariant, &timeNegative, csInvalidDateTimeValue, none},
      {"Time negative ignored", TDC::TimeToVariant, &timeNegativeIgnored, csInvalidDateTimeValue, 0},
      {"DateTime", TDC::DateTimeToVariant, &dateTime, csSuccess, noon},
      {"DateTime on day 0", TDC::DateTimeToVariant, &dayZero, csInvalidDateTimeValue, none},
      {"DateTime on day 0 ignored", TDC::DateTimeToVariant, &dayZeroIgnored, csInvalidDateTimeValue, 0},
      {"SQLTimeStamp", TDC::SQLTimeStampToVariant, &stamp, csSuccess, noon},
      {"SQLTimeStamp invalid", TDC::SQLTimeStampToVariant, &badStamp, csInvalidSQLTimeStampValue, none},
      {"SQLTimeStamp invalid ignored", TDC::SQLTimeStampToVariant, &badStampIgnored, csInvalidSQLTimeStampValue, 0},
      {"SQLTimeStampOffset", TDC::SQLTimeStampOffsetToVariant, &offset, csSuccess, noon},
      {"SQLTimeStampOffset invalid", TDC::SQLTimeStampOffsetToVariant, &badOffset, csInvalidSQLTimeStampValue, none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TVariantObject* object = new TVariantObject;
    // The old value is a string, so its type alone tells whether the converter replaced it; a
    // written result has the type varDate.
    object->SetValue(u"old");
    // For a variant the destination holds a pointer to the object, and the converter changes the
    // object behind it instead of the destination bytes.
    Marshal::WriteIntPtr(c.Call->Dest, object);
    EXPECT_EQ(c.Fn(c.Call->Info), c.Status);
    if (std::isnan(c.Value)) {
      EXPECT_EQ(object->GetValue().VType(), varUString);
    } else {
      EXPECT_EQ(object->GetValue().VType(), varDate);
      // The variant holds days with a fraction, and most times of day are not exact in that form,
      // so the comparison allows 1e-9 of a day, roughly 0.1 milliseconds.
      EXPECT_NEAR(object->GetValue().AsDateTime(), c.Value, 1e-9);
    }
    // The test created the object and gives up its reference here, after the last look at the
    // value.
    object->Release();
  }
}

// ---- Texts ----

TEST_F(TDateConverters, TextsOfEverySource) {
  // The zone differs from those of the offset cases on purpose: text shows the stored clock and
  // the stored zone, so 10:00 at +05:30 is printed as it stands and not shifted to local time.
  UseZone(kPlus0100);
  const Integer day = Day(2024, 1, 15);
  struct Case {
    const char* Name;
    TConverter Fn;
    TCall* Call;
    const char* Format;
    TConvertStatus Status;
    // An empty string is not the same as nullptr here: it means that the converter wrote just the
    // terminator, as it does for invalid dates and times even when errors are not ignored.
    const char* Written;  // nullptr: untouched
  };
  TCall date(day, 20), dateDefault(day, 20), dateZero(Integer{0}, 20), dateShort(day, 5),
      dateShortIgnored(day, 5, true);
  // With room for 8 characters the AM/PM marker is dropped from the pattern, and without it the
  // hour is printed on the 24-hour clock: 14:05:09, not 02:05:09.
  TCall time(MSecs(14, 5, 9, 120), 20), timeAmPm(MSecs(14, 5, 9), 8), timeNegative(Integer{-1}, 20);
  // The pattern can only shrink to 19 characters, so a room of 10 still overflows. Without ignore
  // nothing is written; with it the first 10 characters remain, which happen to be the whole date.
  TCall dateTime(Moment(day, MSecs(10, 20, 30, 456)), 10), dateTimeIgnored(Moment(day, MSecs(10, 20, 30, 456)), 10, true),
      dateTimeDefault(Moment(day, MSecs(10, 20, 30)), 30), dayZero(Double{1000}, 20);
  TCall stamp(Stamp(2024, 1, 15, 10, 20, 30, 5), 30), stampMidnight(Stamp(2024, 1, 15), 30),
      stampInvalid(Stamp(2024, 13, 45, 99), 30);
  // The zone adds a blank and six characters to the formatted clock. The pattern used gives 19, so
  // the full text has 26, and the room of 20 in offsetShort is too small.
  TCall offsetEast(Offset(Stamp(2024, 5, 1, 10), 5, 30), 30), offsetWest(Offset(Stamp(2024, 5, 1, 10), -3, 30), 30),
      offsetZero(Offset(Stamp(2024, 5, 1, 10), 0, 0), 30), offsetTen(Offset(Stamp(2024, 5, 1, 10), 10, 0), 30),
      offsetShort(Offset(Stamp(2024, 5, 1, 10), 10, 0), 20), offsetHalfWest(Offset(Stamp(2024, 5, 1, 10), 0, -30), 30);
  // An empty format falls back to the process-wide settings, which leave out the time when it is
  // midnight. SQLTimeStamp text is made straight from the fields without validation, so month 13
  // and hour 99 are printed as stored.
  const Case cases[] = {
      {"Date", TDC::DateToAStr, &date, "yyyy-mm-dd", csSuccess, "2024-01-15"},
      {"Date default", TDC::DateToAStr, &dateDefault, "", csSuccess, "01/15/2024"},
      {"Date 0: empty text", TDC::DateToAStr, &dateZero, "yyyy-mm-dd", csInvalidDateTimeValue, ""},
      {"Date too long", TDC::DateToAStr, &dateShort, "yyyy-mm-dd", csValueOverflow, nullptr},
      {"Date too long ignored", TDC::DateToAStr, &dateShortIgnored, "yyyy-mm-dd", csValueOverflow, "2024-"},
      {"Time", TDC::TimeToAStr, &time, "hh:nn:ss.zzz", csSuccess, "14:05:09.120"},
      {"Time AM/PM removed", TDC::TimeToAStr, &timeAmPm, "hh:nn:ss AM/PM", csSuccess, "14:05:09"},
      {"Time negative", TDC::TimeToAStr, &timeNegative, "", csInvalidDateTimeValue, ""},
      {"DateTime shortened, still too long", TDC::DateTimeToAStr, &dateTime, "yyyy-mm-dd hh:nn:ss.zzz",
       csValueOverflow, nullptr},
      {"DateTime shortened ignored", TDC::DateTimeToAStr, &dateTimeIgnored, "yyyy-mm-dd hh:nn:ss.zzz",
       csValueOverflow, "2024-01-15"},
      {"DateTime default", TDC::DateTimeToAStr, &dateTimeDefault, "", csSuccess, "01/15/2024 10:20:30"},
      {"DateTime on day 0", TDC::DateTimeToAStr, &dayZero, "", csInvalidDateTimeValue, ""},
      {"SQLTimeStamp", TDC::SQLTimeStampToAStr, &stamp, "yyyy-mm-dd hh:nn:ss.zzz", csSuccess,
       "2024-01-15 10:20:30.005"},
      {"SQLTimeStamp midnight default", TDC::SQLTimeStampToAStr, &stampMidnight, "", csSuccess, "01/15/2024"},
      {"SQLTimeStamp not validated", TDC::SQLTimeStampToAStr, &stampInvalid, "yyyy-mm-dd hh", csSuccess,
       "2024-13-45 99"},
      {"offset +05:30", TDC::SQLTimeStampOffsetToAStr, &offsetEast, "yyyy-mm-dd hh:nn:ss", csSuccess,
       "2024-05-01 10:00:00 +05:30"},
      {"offset -03:30", TDC::SQLTimeStampOffsetToAStr, &offsetWest, "yyyy-mm-dd hh:nn:ss", csSuccess,
       "2024-05-01 10:00:00 -03:30"},
      {"offset +00:00", TDC::SQLTimeStampOffsetToAStr, &offsetZero, "yyyy-mm-dd hh:nn:ss", csSuccess,
       "2024-05-01 10:00:00 +00:00"},
      {"offset +10:00", TDC::SQLTimeStampOffsetToAStr, &offsetTen, "yyyy-mm-dd hh:nn:ss", csSuccess,
       "2024-05-01 10:00:00 +10:00"},
      {"offset too long", TDC::SQLTimeStampOffsetToAStr, &offsetShort, "yyyy-mm-dd hh:nn:ss", csValueOverflow,
       nullptr},
      // Under an hour west of UTC the platform's routines give hour 0 and a negative minute.
      {"offset -00:30", TDC::SQLTimeStampOffsetToAStr, &offsetHalfWest, "yyyy-mm-dd hh:nn:ss", csSuccess,
       "2024-05-01 10:00:00 -00:30"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    c.Call->Info.Format = c.Format;
    EXPECT_EQ(c.Fn(c.Call->Info), c.Status);
    if (c.Written) {
      const std::size_t n = std::strlen(c.Written);
      // One byte more than the text is compared, so the terminating zero is checked as well; for
      // an empty text it is the only byte compared.
      EXPECT_EQ(c.Call->Text(n + 1), std::string(c.Written, n + 1));
      // DestLen goes in as the room and comes back as the length written, without the terminator.
      EXPECT_EQ(c.Call->Info.DestLen, static_cast<Integer>(n));
    } else {
      EXPECT_EQ(c.Call->Dest[0], kUntouched);
    }
  }
}

TEST_F(TDateConverters, TextDestinationForms) {
  const Double noon = Moment(Day(2024, 5, 1), MSecs(12, 0));
  // The room of a wide text is counted in characters, not bytes: 19 is just enough for this
  // pattern.
  TCall wide(noon, 19);
  wide.Info.Format = "yyyy-mm-dd hh:nn:ss";
  EXPECT_EQ(TDC::DateTimeToWStr(wide.Info), csSuccess);
  String written(20, u' ');
  // 40 bytes are 19 two-byte characters and the terminator, which the explicit length 20 in the
  // comparison below includes.
  std::memcpy(written.data(), wide.Dest, 40);
  EXPECT_EQ(written, String(u"2024-05-01 12:00:00\0", 20));
  // The length is expected in SourceLen for this form, again in characters: 19, not 38.
  EXPECT_EQ(wide.Info.SourceLen, 19);

  TStringHeap heap;
  // For the Ext forms the destination is this pointer-sized slot, and the text lies in a buffer of
  // the string heap. The slot is not cleared between the calls, so the second form and the invalid
  // value below start with a slot that already holds a buffer.
  Byte slot[8] = {};
  const struct {
    const char* Name;
    TConverter Fn;
    Integer Unit;
  } forms[] = {{"ExtAStr", TDC::DateTimeToExtAStr, 1}, {"ExtWStr", TDC::DateTimeToExtWStr, 2}};
  for (const auto& form : forms) {
    SCOPED_TRACE(form.Name);
    TCall ext(noon, 10);
    ext.Info.StringHeap = &heap;
    ext.Info.Dest = slot;
    ext.Info.Format = "yyyy-mm-dd";
    EXPECT_EQ(form.Fn(ext.Info), csSuccess);
    const auto* buf = static_cast<const Byte*>(Marshal::ReadIntPtr(slot));
    ASSERT_NE(buf, nullptr);
    std::string text;
    // Takes the first byte of each character, which is the whole character for ASCII text in
    // little-endian order. Eleven characters cover the date and its terminator.
    for (Integer i = 0; i < 11; ++i) text += static_cast<char>(buf[i * form.Unit]);
    EXPECT_EQ(text, std::string("2024-05-01\0", 11));
  }
  // The invalid value empties the slot's text.
  TCall invalid(Double{-1}, 10);
  // The slot still points to the date text of the loop, so an empty result proves that the old
  // text was replaced and not just left alone.
  invalid.Info.StringHeap = &heap;
  invalid.Info.Dest = slot;
  EXPECT_EQ(TDC::DateTimeToExtAStr(invalid.Info), csInvalidDateTimeValue);
  EXPECT_STREQ(static_cast<const char*>(Marshal::ReadIntPtr(slot)), "");
  heap.DisposeBuf(Marshal::ReadIntPtr(slot));
}

// Non-ASCII text (a quoted literal of the format) cut to a room of 2 bytes, errors ignored: the
// cut goes before the character it would split, in the record and in a string-heap buffer.
TEST_F(TDateConverters, EightBitTextCutKeepsWholeCharacters) {
  const Integer day = Day(2024, 1, 15);
  const Double moment = Moment(day, 0);
  const TSQLTimeStamp stamp = Stamp(2024, 1, 15);
  const TSQLTimeStampOffset offset = Offset(stamp, 0, 0);
  TStringHeap heap;
  const struct {
    const char* Name;
    TConverter Fn;
    const void* Value;
    std::size_t Size;
    bool Ext;
  } cases[] = {
      {"Date", TDC::DateToAStr, &day, sizeof day, false},
      {"Time", TDC::TimeToAStr, &day, sizeof day, false},
      {"DateTime", TDC::DateTimeToAStr, &moment, sizeof moment, false},
      {"SQLTimeStamp", TDC::SQLTimeStampToAStr, &stamp, sizeof stamp, false},
      {"SQLTimeStampOffset", TDC::SQLTimeStampOffsetToAStr, &offset, sizeof offset, false},
      {"Date into ExtAStr", TDC::DateToExtAStr, &day, sizeof day, true},
      {"SQLTimeStampOffset into ExtAStr", TDC::SQLTimeStampOffsetToExtAStr, &offset, sizeof offset, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // The call starts with a placeholder Integer because the table holds sources of several types;
    // the real bytes are copied over it next, with their size from the table.
    TCall call(Integer{0}, 2, true);
    std::memcpy(call.Source, c.Value, c.Size);
    call.Info.Format = u"\"a\u00e9b\"";
    Byte slot[8] = {};
    if (c.Ext) {
      call.Info.StringHeap = &heap;
      call.Info.Dest = slot;
    }
    // Ignoring errors permits the cut but does not hide it: the status remains csValueOverflow.
    EXPECT_EQ(c.Fn(call.Info), csValueOverflow);
    const char* written =
        c.Ext ? static_cast<const char*>(Marshal::ReadIntPtr(slot)) : reinterpret_cast<const char*>(call.Dest);
    EXPECT_EQ(std::string(written, 2), std::string("a\0", 2));
    EXPECT_EQ(call.Info.DestLen, 1);
    // Every Ext case starts with an empty slot and receives its own buffer, so the buffer goes
    // back to the heap before the next case.
    if (c.Ext) heap.DisposeBuf(Marshal::ReadIntPtr(slot));
  }
}

// ---- Bytes ----

TEST(TDataConvertersDateBytes, StoredBytesUnchanged) {
  // These converters copy the stored bytes as they are, without a validity check or a change of
  // layout, so each result is compared with the memory of the source. One Integer serves as both
  // the Date and the Time source, as both are four bytes.
  const Integer date = Day(2024, 5, 1);
  const Double dateTime = Moment(date, 5);
  const TSQLTimeStamp stamp = Stamp(2024, 5, 1, 1, 2, 3, 4);
  const TSQLTimeStampOffset offset = Offset(stamp, -3, 30);
  struct Family {
    const char* Name;
    const void* Source;
    Integer Size;
    TConverter Bytes, VarBytes, ExtBytes, ExtVarBytes, Blob;
  };
  const Family families[] = {
      {"Date", &date, 4, TDC::DateToBytes, TDC::DateToVarBytes, TDC::DateToExtBytes, TDC::DateToExtVarBytes,
       TDC::DateToBlob},
      {"Time", &date, 4, TDC::TimeToBytes, TDC::TimeToVarBytes, TDC::TimeToExtBytes, TDC::TimeToExtVarBytes,
       TDC::TimeToBlob},
      {"DateTime", &dateTime, 8, TDC::DateTimeToBytes, TDC::DateTimeToVarBytes, TDC::DateTimeToExtBytes,
       TDC::DateTimeToExtVarBytes, TDC::DateTimeToBlob},
      {"SQLTimeStamp", &stamp, 16, TDC::SQLTimeStampToBytes, TDC::SQLTimeStampToVarBytes, TDC::SQLTimeStampToExtBytes,
       TDC::SQLTimeStampToExtVarBytes, TDC::SQLTimeStampToBlob},
      {"SQLTimeStampOffset", &offset, 20, TDC::SQLTimeStampOffsetToBytes, TDC::SQLTimeStampOffsetToVarBytes,
       TDC::SQLTimeStampOffsetToExtBytes, TDC::SQLTimeStampOffsetToExtVarBytes, TDC::SQLTimeStampOffsetToBlob},
  };
  TStringHeap heap;
  for (const Family& f : families) {
    SCOPED_TRACE(f.Name);
    const std::string expected(static_cast<const char*>(f.Source), f.Size);
    TConvertInfo info;
    info.Source = const_cast<void*>(f.Source);
    info.StringHeap = &heap;

    // Larger than the biggest source, which has 20 bytes, so there is room for the guard byte
    // checked behind the value.
    Byte bytes[32];
    std::memset(bytes, kUntouched, sizeof(bytes));
    info.Dest = bytes;
    info.DestLen = f.Size;
    EXPECT_EQ(f.Bytes(info), csSuccess);
    EXPECT_EQ(std::string(bytes, bytes + f.Size), expected);
    EXPECT_EQ(bytes[f.Size], kUntouched);
    EXPECT_EQ(info.SourceLen, f.Size);
    // With one byte too little the converter refuses the copy as a whole; a cut binary value would
    // be useless as a date.
    info.DestLen = f.Size - 1;
    std::memset(bytes, kUntouched, sizeof(bytes));
    EXPECT_EQ(f.Bytes(info), csBinaryTruncated);
    EXPECT_EQ(bytes[0], kUntouched);

    // The variable-length form puts a 16-bit length in front of the data. DestLen counts the data
    // alone, so the buffer must have two bytes more than DestLen says.
    Byte varBytes[34];
    info.Dest = varBytes;
    info.DestLen = f.Size;
    EXPECT_EQ(f.VarBytes(info), csSuccess);
    EXPECT_EQ(Marshal::ReadInt16(varBytes), f.Size);
    EXPECT_EQ(std::string(varBytes + 2, varBytes + 2 + f.Size), expected);

    Byte slot[8] = {};
    info.Dest = slot;
    // The room is larger than any of the sources, so a changed DestLen can be told from an
    // untouched one.
    info.DestLen = 64;
    EXPECT_EQ(f.ExtBytes(info), csSuccess);
    EXPECT_EQ(info.DestLen, f.Size);  // only this form reports the length written
    const auto* ext = static_cast<const char*>(Marshal::ReadIntPtr(slot));
    EXPECT_EQ(std::string(ext, ext + f.Size), expected);
    heap.DisposeBuf(Marshal::ReadIntPtr(slot));
    // The buffer has just been given back, so the slot must be cleared; otherwise the next
    // converter would find a pointer to a disposed buffer there.
    Marshal::WriteIntPtr(slot, nullptr);
    // The call before has lowered DestLen to the value size, so the room is set again for this
    // form.
    info.DestLen = 64;
    EXPECT_EQ(f.ExtVarBytes(info), csSuccess);
    EXPECT_EQ(info.DestLen, 64);
    const auto* extVar = static_cast<const Byte*>(Marshal::ReadIntPtr(slot));
    EXPECT_EQ(Marshal::ReadInt16(extVar), f.Size);
    EXPECT_EQ(std::string(extVar + 2, extVar + 2 + f.Size), expected);
    heap.DisposeBuf(Marshal::ReadIntPtr(slot));

    TBlob* blob = new TBlob;
    // Old content of another length shows that the converter replaces the blob and does not append
    // to it.
    blob->SetAsBytes({'o', 'l', 'd'});
    Marshal::WriteIntPtr(slot, blob);
    // A blob grows as needed, so a DestLen of 0 must not limit it.
    info.DestLen = 0;
    EXPECT_EQ(f.Blob(info), csSuccess);
    const TBytes content = blob->GetAsBytes();
    EXPECT_EQ(std::string(content.begin(), content.end()), expected);
    blob->Release();
  }
}

// ---- Parsing ----

TEST_F(TDateConverters, TextIntoDatesAndTimes) {
  const Integer day = Day(2024, 1, 15);
  struct Case {
    const char* Name;
    TConvertStatus (*Fn)(const String&, const String&, void*, bool);
    const char* Text;
    const char* Format;
    bool Ignore;
    TConvertStatus Status;
    bool Written;
    // Int64 because the millisecond count of a DateTime does not fit 32 bits; for a Date or a Time
    // the value is narrowed to Integer in the comparison.
    Int64 Value;  // a DateTime as its millisecond count
  };
  // Parsing treats lost parts differently from the converters above. A Date text with a time
  // returns csDataTruncated but writes the day even without ignore, and a Time text with a date in
  // front succeeds and drops the date. Blanks around the text are skipped, and "30.5" means 500
  // milliseconds, not 5.
  const Case cases[] = {
      {"Date", TDC::InternalStrToDate, " 2024-01-15 ", "yyyy-mm-dd", false, csSuccess, true, day},
      {"Date with a time", TDC::InternalStrToDate, "2024-01-15 10:00", "yyyy-mm-dd", false, csDataTruncated, true,
       day},
      {"Date dotted", TDC::InternalStrToDate, "15.01.2024", "dd.mm.yyyy", false, csSuccess, true, day},
      {"Date default settings", TDC::InternalStrToDate, "01/15/2024", "", false, csSuccess, true, day},
      {"Date bad", TDC::InternalStrToDate, "someday", "yyyy-mm-dd", false, csInvalidDateTimeValue, false, 0},
      {"Date bad ignored", TDC::InternalStrToDate, "someday", "yyyy-mm-dd", true, csInvalidDateTimeValue, true,
       DateDelta},
      {"Time", TDC::InternalStrToTime, "10:20:30.5", "hh:nn:ss.zzz", false, csSuccess, true, MSecs(10, 20, 30, 500)},
      {"Time with a date", TDC::InternalStrToTime, "01.15.2024 10:20", "hh:nn", false, csSuccess, true,
       MSecs(10, 20)},
      {"Time PM", TDC::InternalStrToTime, "02:30 PM", "hh:nn AM/PM", false, csSuccess, true, MSecs(14, 30)},
      {"Time bad ignored", TDC::InternalStrToTime, "25:99", "hh:nn", true, csInvalidDateTimeValue, true, 0},
      {"DateTime", TDC::InternalStrToDateTime, "2024-01-15 10:00", "yyyy-mm-dd hh:nn", false, csSuccess, true,
       Int64{day} * MSecsPerDay + MSecs(10, 0)},
      {"DateTime bad", TDC::InternalStrToDateTime, "x", "yyyy-mm-dd hh:nn", false, csInvalidDateTimeValue, false, 0},
      {"DateTime bad ignored", TDC::InternalStrToDateTime, "x", "yyyy-mm-dd", true, csInvalidDateTimeValue, true,
       Int64{DateDelta} * MSecsPerDay},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // Eight bytes for a DateTime and one more; a Date or a Time uses only the first four, so byte
    // 4 serves as their guard.
    Byte dest[9];
    std::memset(dest, kUntouched, sizeof(dest));
    EXPECT_EQ(c.Fn(c.Text, c.Format, dest, c.Ignore), c.Status);
    // The three parsers share one signature, so the function pointer tells which type to read back
    // from the destination.
    const bool isDateTime = c.Fn == TDC::InternalStrToDateTime;
    if (!c.Written) {
      EXPECT_EQ(dest[0], kUntouched);
    } else if (isDateTime) {
      EXPECT_EQ(Marshal::ReadDouble(dest), static_cast<Double>(c.Value));
    } else {
      EXPECT_EQ(Marshal::ReadInt32(dest), static_cast<Integer>(c.Value));
      EXPECT_EQ(dest[4], kUntouched);
    }
  }
}

TEST_F(TDateConverters, TextIntoTimestamps) {
  // A date that none of the parses can produce, so it is easy to see whether the parser wrote to
  // the record.
  TSQLTimeStamp stamp = Stamp(1, 2, 3);
  EXPECT_EQ(TDC::InternalStrToSQLTimeStamp("2024-01-15 10:00", "yyyy-mm-dd hh:nn", &stamp, false), csSuccess);
  EXPECT_EQ(stamp, Stamp(2024, 1, 15, 10));
  stamp = Stamp(1, 2, 3);
  // Unreadable text is reported as a bad date-time, also when the target is a timestamp; the
  // timestamp error code is kept for records with bad fields.
  EXPECT_EQ(TDC::InternalStrToSQLTimeStamp("no date", "yyyy-mm-dd hh:nn", &stamp, false), csInvalidDateTimeValue);
  EXPECT_EQ(stamp, Stamp(1, 2, 3));
  EXPECT_EQ(TDC::InternalStrToSQLTimeStamp("no date", "yyyy-mm-dd hh:nn", &stamp, true), csInvalidDateTimeValue);
  EXPECT_EQ(stamp, kZero);

  // The zone is always 00:00, whatever the text says.
  TSQLTimeStampOffset offset = Offset(Stamp(1, 2, 3), 7, 7);
  EXPECT_EQ(TDC::InternalStrToSQLTimeStampOffset("2024-01-15 10:00", "yyyy-mm-dd hh:nn", &offset, false), csSuccess);
  EXPECT_EQ(offset, Offset(Stamp(2024, 1, 15, 10), 0, 0));
  offset = Offset(Stamp(1, 2, 3), 7, 7);
  EXPECT_EQ(TDC::InternalStrToSQLTimeStampOffset("bad", "yyyy-mm-dd", &offset, false), csInvalidDateTimeValue);
  EXPECT_EQ(offset, Offset(Stamp(1, 2, 3), 7, 7));
  // No reset is needed before this call, because the failed parse above has left the record as it
  // was.
  EXPECT_EQ(TDC::InternalStrToSQLTimeStampOffset("bad", "yyyy-mm-dd", &offset, true), csInvalidDateTimeValue);
  EXPECT_EQ(offset, Offset(kZero, 0, 0));
}

TEST_F(TDateConverters, ParsingLeavesTheProcessSettingsAlone) {
  // A full copy taken before the parse. The format parsed below uses dots and puts the day first,
  // so a parser that stored its pattern in the global settings would change the fields compared
  // here.
  const TFormatSettings before = FormatSettings;
  TDateTime value;
  EXPECT_TRUE(TDC::ConvertStrToDateTime("15.01.2024 10:20", "dd.mm.yyyy hh:nn", value));
  EXPECT_EQ(FormatSettings.ShortDateFormat, before.ShortDateFormat);
  EXPECT_EQ(FormatSettings.LongTimeFormat, before.LongTimeFormat);
  EXPECT_EQ(FormatSettings.DateSeparator, before.DateSeparator);
  EXPECT_EQ(FormatSettings.DecimalSeparator, before.DecimalSeparator);
  // The process-wide settings rule the parse without a format only.
  FormatSettings.DateSeparator = u'-';
  FormatSettings.ShortDateFormat = u"dd-mm-yyyy";
  // With an empty format the changed global settings apply, so "15-01-2024" is read with the day
  // first. The call after it passes its own pattern, which wins over them in both order and
  // separator. TearDown restores the settings.
  EXPECT_TRUE(TDC::ConvertStrToDate("15-01-2024", "", value));
  EXPECT_EQ(value, EncodeDate(2024, 1, 15));
  EXPECT_TRUE(TDC::ConvertStrToDate("01.15.2024", "mm.dd.yyyy", value));
  EXPECT_EQ(value, EncodeDate(2024, 1, 15));
}

TEST_F(TDateConverters, ConcurrentParsesKeepTheirOwnFormats) {
  // Each flag is written by one thread and read by the main thread only after the joins, so plain
  // bool is enough.
  bool dayFirstOk = true, monthFirstOk = true;
  std::thread dayFirst([&] {
    // The two threads use different orders and separators. If one saw the pattern of the other,
    // "03.04.2024" would fail or give March 4 instead of April 3. The many rounds make an overlap
    // of the parses likely.
    for (Integer i = 0; i < 2000; ++i) {
      TDateTime value = 0;
      // The flag stands first, so after one failure no further parse runs and a later success
      // cannot hide it.
      dayFirstOk = dayFirstOk && TDC::ConvertStrToDate("03.04.2024", "dd.mm.yyyy", value) &&
                   value == EncodeDate(2024, 4, 3);
    }
  });
  std::thread monthFirst([&] {
    for (Integer i = 0; i < 2000; ++i) {
      TDateTime value = 0;
      monthFirstOk = monthFirstOk && TDC::ConvertStrToDate("03-04-2024", "mm-dd-yyyy", value) &&
                     value == EncodeDate(2024, 3, 4);
    }
  });
  // The lambdas hold references to locals of this test, so both threads must have ended before the
  // flags are read and before the test returns.
  dayFirst.join();
  monthFirst.join();
  EXPECT_TRUE(dayFirstOk);
  EXPECT_TRUE(monthFirstOk);
}

}  // namespace
