#include "PlDateUtils.h"

#include <sys/time.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>

#include "PlExceptions.h"
#include "PlFloatText.h"
#include "PlNumText.h"

namespace {

constexpr Word kMonthDays[2][12] = {{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
                                    {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31}};

constexpr Integer kDaysPer400Years = 146097;
constexpr Integer kDaysPer100Years = 36524;
constexpr Integer kDaysPer4Years = 1461;

// Splits a millisecond count, its fraction cut, into the milliseconds of the day and a day number,
// moved by `dayOffset`; false when the count is not finite or the day lies after the year 65535.
bool SplitMSecs(Double ms, Integer dayOffset, TTimeStamp& ts) {
  // Beyond 2^53 a double holds no exact millisecond count any more (nor, from 2^52 on, any
  // fraction, so the test reads alike before and after the cut).
  if (!std::isfinite(ms) || std::fabs(ms) > 9007199254740992.0) return false;
  const Int64 whole = static_cast<Int64>(ms);  // toward zero
  const Int64 day = whole / MSecsPerDay + dayOffset;
  if (day < std::numeric_limits<Integer>::min() || day > LastDayOfWordYears) return false;
  ts = TTimeStamp{static_cast<Integer>(whole % MSecsPerDay), static_cast<Integer>(day)};
  return true;
}

[[noreturn]] void RaiseInvalidTimeStamp(const TTimeStamp& ts) {
  throw EConvertError(u"'" + IntToStr(ts.Date) + u"." + IntToStr(ts.Time) + u"' is not a valid timestamp");
}

void CheckTimeStamp(const TTimeStamp& ts) {
  if (ts.Time < 0 || ts.Date <= 0) RaiseInvalidTimeStamp(ts);
}

void DecodeDay(Integer dayNumber, Word& year, Word& month, Word& day) {
  if (dayNumber <= 0) {
    year = month = day = 0;
    return;
  }
  Integer rest = dayNumber - 1;
  Integer y = 1 + rest / kDaysPer400Years * 400;
  rest %= kDaysPer400Years;
  Integer n = rest / kDaysPer100Years;
  if (n == 4) n = 3;  // the last day of a 400-year cycle
  y += n * 100;
  rest -= n * kDaysPer100Years;
  y += rest / kDaysPer4Years * 4;
  rest %= kDaysPer4Years;
  n = rest / 365;
  if (n == 4) n = 3;  // the last day of a leap year
  y += n;
  rest -= n * 365;
  const Word* days = kMonthDays[IsLeapYear(static_cast<Word>(y)) ? 1 : 0];
  Integer m = 0;
  while (rest >= days[m]) rest -= days[m++];
  year = static_cast<Word>(y);
  month = static_cast<Word>(m + 1);
  day = static_cast<Word>(rest + 1);
}

}  // namespace

bool IsLeapYear(Word year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

Word DaysInAMonth(Word year, Word month) {
  if (month < 1 || month > 12) return 0;
  return kMonthDays[IsLeapYear(year) ? 1 : 0][month - 1];
}

bool TryEncodeDate(Word year, Word month, Word day, TDateTime& date) {
  if (year < 1 || year > 9999 || day < 1 || day > DaysInAMonth(year, month)) return false;
  const Word* days = kMonthDays[IsLeapYear(year) ? 1 : 0];
  Integer dayOfYear = day;
  for (Integer m = 0; m < month - 1; ++m) dayOfYear += days[m];
  const Integer y = year - 1;
  date = y * 365 + y / 4 - y / 100 + y / 400 + dayOfYear - DateDelta;
  return true;
}

bool TryEncodeTime(Word hour, Word min, Word sec, Word msec, TDateTime& time) {
  if (hour >= 24 || min >= 60 || sec >= 60 || msec >= 1000) return false;
  time = (hour * 3600000 + min * 60000 + sec * 1000 + msec) / static_cast<Double>(MSecsPerDay);
  return true;
}

TDateTime EncodeDate(Word year, Word month, Word day) {
  TDateTime result;
  if (!TryEncodeDate(year, month, day, result)) throw EConvertError(u"Invalid argument to date encode");
  return result;
}

TDateTime EncodeTime(Word hour, Word min, Word sec, Word msec) {
  TDateTime result;
  if (!TryEncodeTime(hour, min, sec, msec, result)) throw EConvertError(u"Invalid argument to time encode");
  return result;
}

void DecodeDate(TDateTime value, Word& year, Word& month, Word& day) {
  DecodeDay(DateTimeToTimeStamp(value).Date, year, month, day);
}

void DecodeTime(TDateTime value, Word& hour, Word& min, Word& sec, Word& msec) {
  const Integer ms = DateTimeToTimeStamp(value).Time;
  hour = static_cast<Word>(ms / 3600000);
  min = static_cast<Word>(ms / 60000 % 60);
  sec = static_cast<Word>(ms / 1000 % 60);
  msec = static_cast<Word>(ms % 1000);
}

void DecodeDateTime(TDateTime value, Word& year, Word& month, Word& day, Word& hour, Word& min, Word& sec,
                    Word& msec) {
  DecodeDate(value, year, month, day);
  DecodeTime(value, hour, min, sec, msec);
}

TTimeStamp DateTimeToTimeStamp(TDateTime value) {
  TTimeStamp ts;
  // Rounds half to even, the rounding of the floating-point unit.
  if (!SplitMSecs(std::nearbyint(value * MSecsPerDay), DateDelta, ts))
    throw EConvertError(u"'" + FloatToStr(static_cast<Extended>(value)) + u"' is not a valid date and time");
  ts.Time = std::abs(ts.Time);  // before 1899-12-30 the fraction counts away from zero
  // The last half millisecond of a day rounds to the day's last millisecond, not onto the next day.
  const Double day = std::trunc(value);
  if (ts.Date - DateDelta != day && KeepsItsDay(value)) {
    ts.Date = static_cast<Integer>(day) + DateDelta;
    ts.Time = MSecsPerDay - 1;
  }
  return ts;
}

TDateTime TimeStampToDateTime(const TTimeStamp& ts) {
  CheckTimeStamp(ts);
  // A time of a day or more would silently move the result to another date.
  if (ts.Time >= MSecsPerDay) RaiseInvalidTimeStamp(ts);
  const Integer days = ts.Date - DateDelta;
  const Double time = ts.Time / static_cast<Double>(MSecsPerDay);
  return days >= 0 ? days + time : days - time;
}

Double TimeStampToMSecs(const TTimeStamp& ts) {
  CheckTimeStamp(ts);
  return static_cast<Double>(ts.Date) * MSecsPerDay + ts.Time;
}

TTimeStamp MSecsToTimeStamp(Double msecs) {
  TTimeStamp ts;
  if (!SplitMSecs(msecs, 0, ts))
    throw EConvertError(u"'" + FloatToStr(static_cast<Extended>(msecs)) + u"' is not a valid timestamp");
  return ts;
}

Double DateTimeToMSecs(TDateTime value) {
  // From 1899-12-30 to the year 65535 the stamp's day and time add up to the rounded count and
  // the days before that date; every term is a whole number below 2^53, so the sum is exact.
  constexpr Double kDaysBefore = Double(DateDelta) * MSecsPerDay;
  constexpr Double kEnd = Double(LastDayOfWordYears - DateDelta + 1) * MSecsPerDay;
  const Double scaled = value * MSecsPerDay;
  const Double ms = std::nearbyint(scaled);
  if (ms >= 0 && ms < kEnd) [[likely]] {
    // Rounded up onto a day's start: the day's last millisecond instead.
    if (ms > scaled && ms > 0 && static_cast<Int64>(ms) % MSecsPerDay == 0 && KeepsItsDay(value))
      return ms - 1 + kDaysBefore;
    return ms + kDaysBefore;
  }
  return TimeStampToMSecs(DateTimeToTimeStamp(value));
}

TDateTime MSecsToDateTime(Double msecs) {
  // From day 1 to the year 65535 the split passes every check.
  constexpr Double kEnd = Double(LastDayOfWordYears + 1) * MSecsPerDay;
  if (!(msecs >= MSecsPerDay && msecs < kEnd)) return TimeStampToDateTime(MSecsToTimeStamp(msecs));
  const Int64 whole = static_cast<Int64>(msecs);
  const Integer days = static_cast<Integer>(whole / MSecsPerDay) - DateDelta;
  const Double time = static_cast<Integer>(whole % MSecsPerDay) / static_cast<Double>(MSecsPerDay);
  return days >= 0 ? days + time : days - time;
}

Integer DayOfWeek(TDateTime value) { return DateTimeToTimeStamp(value).Date % 7 + 1; }

TDateTime Now() {
  timeval now{};
  gettimeofday(&now, nullptr);
  std::tm local{};
  const time_t seconds = now.tv_sec;
  localtime_r(&seconds, &local);
  const TDateTime date = EncodeDate(static_cast<Word>(local.tm_year + 1900), static_cast<Word>(local.tm_mon + 1),
                                    static_cast<Word>(local.tm_mday));
  // A leap second (tm_sec 60) is shown as the last second of its minute.
  const Word sec = static_cast<Word>(local.tm_sec > 59 ? 59 : local.tm_sec);
  return date + EncodeTime(static_cast<Word>(local.tm_hour), static_cast<Word>(local.tm_min), sec,
                           static_cast<Word>(now.tv_usec / 1000));
}

TDateTime Date() { return std::trunc(Now()); }

TDateTime Time() {
  const TDateTime now = Now();
  return now - std::trunc(now);
}

Word CurrentYear() {
  Word year, month, day;
  DecodeDate(Now(), year, month, day);
  return year;
}
