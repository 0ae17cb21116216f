// Dates and times of the platform layer.
//
// `TDateTime` counts days from 1899-12-30 as a double, with the time of day as the fraction.
// Before that day the fraction still counts away from zero: -1.25 is 1899-12-29 06:00, and
// -0.25 is the same moment as 0.25. Arithmetic across zero therefore needs care; the conversions
// here go through `TTimeStamp`, which splits a moment into a day number (0001-01-01 is day 1)
// and the milliseconds of that day.
#pragma once

#include "PlTypes.h"

using TDateTime = Double;

struct TTimeStamp {
  Integer Time;  // milliseconds since midnight
  Integer Date;  // days since 0001-01-01, which is day 1
};

inline constexpr Integer HoursPerDay = 24;
inline constexpr Integer MinsPerDay = 24 * 60;
inline constexpr Integer SecsPerDay = MinsPerDay * 60;
inline constexpr Integer MSecsPerDay = SecsPerDay * 1000;
// The day number of 1899-12-30, the date-time 0.
inline constexpr Integer DateDelta = 693594;
// The day number of 65535-12-31, the last day whose year a Word holds.
inline constexpr Integer LastDayOfWordYears = 65535 * 365 + 65535 / 4 - 65535 / 100 + 65535 / 400;
inline constexpr TDateTime MinDateTime = -657434.0;          // 0100-01-01 00:00:00.000
inline constexpr TDateTime MaxDateTime = 2958465.99999999;   // 9999-12-31 23:59:59.999

bool IsLeapYear(Word year);
// The days of a month, leap years included; 0 for a month outside 1..12.
Word DaysInAMonth(Word year, Word month);

// Valid: year 1..9999, month 1..12, day within the month; hour < 24, minute and second < 60,
// msec < 1000. The Try forms leave the result unchanged when they return false; the others
// raise EConvertError "Invalid argument to date encode" / "Invalid argument to time encode".
bool TryEncodeDate(Word year, Word month, Word day, TDateTime& date);
bool TryEncodeTime(Word hour, Word min, Word sec, Word msec, TDateTime& time);
TDateTime EncodeDate(Word year, Word month, Word day);
TDateTime EncodeTime(Word hour, Word min, Word sec, Word msec);

// The parts of a date-time, rounded to the millisecond within its day (DateTimeToTimeStamp). A
// date before 0001-01-01 decodes as year, month and day 0.
void DecodeDate(TDateTime value, Word& year, Word& month, Word& day);
void DecodeTime(TDateTime value, Word& hour, Word& min, Word& sec, Word& msec);
void DecodeDateTime(TDateTime value, Word& year, Word& month, Word& day, Word& hour, Word& min, Word& sec,
                    Word& msec);

// Rounds to the nearest millisecond of the value's own day: the last half millisecond of a day
// gives the day's last millisecond (23:59:59.999), never the next day, unless the value lies
// within half a ten-thousandth of a second of the next day's start (a rounding error of that
// start, not a moment of its own: databases keep ten-thousandths). A value that is not finite
// or lies after the year 65535 raises EConvertError "'<value>' is not a valid date and time".
TTimeStamp DateTimeToTimeStamp(TDateTime value);
// A negative Time, a Time of a day or more, or a Date below 1 raises EConvertError
// "'<Date>.<Time>' is not a valid timestamp".
TDateTime TimeStampToDateTime(const TTimeStamp& ts);
// Date × MSecsPerDay + Time. A negative Time or a Date below 1 raises as above; Time is not
// limited to one day here.
Double TimeStampToMSecs(const TTimeStamp& ts);
// The inverse, cutting a fraction of a millisecond: Date is the quotient by MSecsPerDay
// (toward zero) and Time the remainder, so a negative count gives a negative Time. A count
// that is not finite or out of range raises EConvertError "'<msecs>' is not a valid timestamp".
TTimeStamp MSecsToTimeStamp(Double msecs);
// TimeStampToMSecs(DateTimeToTimeStamp(value)) and TimeStampToDateTime(MSecsToTimeStamp(msecs)):
// the same results and errors, the common range in one step.
Double DateTimeToMSecs(TDateTime value);
TDateTime MSecsToDateTime(Double msecs);
// Whether a value whose millisecond rounds up to the next day's start keeps its own day (see
// DateTimeToTimeStamp): it lies at least half a ten-thousandth of a second before that start.
// Before 1899-12-30 the rounding moves the value away from zero, which is no later moment, so
// such a value always keeps its day.
inline bool KeepsItsDay(TDateTime value) {
  if (value < 0) return true;
  constexpr Double kHalfTenThousandth = 0.05;  // in milliseconds
  const Double day = static_cast<Double>(static_cast<Int64>(value));
  // Both terms are close, so the difference is exact.
  return (day + 1 - value) * MSecsPerDay >= kHalfTenThousandth;
}
// MSecsToDateTime(DateTimeToMSecs(value)): the value rounded to the millisecond, with the same
// results and errors, the common range in one step. Inline: every read of a date-time field
// takes it.
inline TDateTime RoundToMSecs(TDateTime value) {
  // From 1899-12-30 to the year 65535 the rounded count splits into whole days and the time.
  // Below 2^52 adding and taking away 2^52 rounds as nearbyint does, without its call.
  constexpr Double kEnd = Double(LastDayOfWordYears - DateDelta + 1) * MSecsPerDay;
  static_assert(kEnd < 0x1p52);
  const Double scaled = value * MSecsPerDay;
  const Double ms = (scaled + 0x1p52) - 0x1p52;
  if (!(scaled >= 0 && ms < kEnd)) [[unlikely]]
    return MSecsToDateTime(DateTimeToMSecs(value));
  const Int64 whole = static_cast<Int64>(ms);
  const Integer day = static_cast<Integer>(whole / MSecsPerDay);
  const Integer time = static_cast<Integer>(whole % MSecsPerDay);
  // Rounded up onto a day's start: the last millisecond of the value's own day instead.
  if (time == 0 && ms > scaled && KeepsItsDay(value)) [[unlikely]]
    return (day - 1) + (MSecsPerDay - 1) / static_cast<Double>(MSecsPerDay);
  return day + time / static_cast<Double>(MSecsPerDay);
}

// 1 = Sunday ... 7 = Saturday (outside 1..7 before 0001-01-01).
Integer DayOfWeek(TDateTime value);

// The local date and time, from the system clock and time zone.
TDateTime Now();
TDateTime Date();
TDateTime Time();
Word CurrentYear();
