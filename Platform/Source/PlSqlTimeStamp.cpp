/*
 * Converts between timestamp records, TDateTime and text, with TDateTime as the common middle
 * form: parsing goes text, TDateTime, record, and formatting goes the other way. The offset
 * variants cut the offset from the end of the text, or append it there, and leave the rest to the
 * plain variants. An offset is carried along with the clock fields; nothing here shifts a time to
 * UTC.
 */
#include "PlSqlTimeStamp.h"

#include <cstdlib>

#include "PlDateFormat.h"
#include "PlExceptions.h"
#include "PlNumText.h"

TSQLTimeStamp DateTimeToSQLTimeStamp(TDateTime value) {
  TSQLTimeStamp ts{};
  Word msec;
  DecodeDateTime(value, ts.Year, ts.Month, ts.Day, ts.Hour, ts.Minute, ts.Second, msec);
  ts.Fractions = msec;
  return ts;
}

TSQLTimeStampOffset DateTimeToSQLTimeStampOffset(TDateTime value, SmallInt timeZoneHour, SmallInt timeZoneMinute) {
  const TSQLTimeStamp ts = DateTimeToSQLTimeStamp(value);
  return TSQLTimeStampOffset{ts.Year,   ts.Month,     ts.Day,       ts.Hour,       ts.Minute,
                             ts.Second, ts.Fractions, timeZoneHour, timeZoneMinute};
}

TDateTime SQLTimeStampToDateTime(const TSQLTimeStamp& ts) {
  if (ts == NullSQLTimeStamp) return 0;
  // Tested before the cast to Word, which would turn 65536 into a valid-looking 0.
  if (ts.Fractions >= 1000) throw EConvertError(u"Invalid argument to time encode");
  const TDateTime time = EncodeTime(ts.Hour, ts.Minute, ts.Second, static_cast<Word>(ts.Fractions));
  if (ts.Year == 0 && ts.Month == 0 && ts.Day == 0) return time;
  const TDateTime date = EncodeDate(ts.Year, ts.Month, ts.Day);
  // In a TDateTime before day 0 the fraction still counts forward through the day, so it is taken
  // away from the negative date: 1899-12-29 06:00 is -1 and 0.25, giving -1.25.
  return date >= 0 ? date + time : date - time;
}

String SQLTimeStampToStr(const String& format, const TSQLTimeStamp& ts, const TFormatSettings& fs) {
  return FormatDateTime(format, SQLTimeStampToDateTime(ts), fs);
}

bool TryStrToSQLTimeStamp(const String& s, TSQLTimeStamp& ts, const TFormatSettings& fs) {
  TDateTime value;
  if (!TryStrToDateTime(s, value, fs)) {
    ts = NullSQLTimeStamp;
    return false;
  }
  ts = DateTimeToSQLTimeStamp(value);
  return true;
}

TSQLTimeStamp StrToSQLTimeStamp(const String& s, const TFormatSettings& fs) {
  TSQLTimeStamp ts;
  if (!TryStrToSQLTimeStamp(s, ts, fs)) throw EConvertError(u"Could not parse SQL TimeStamp string");
  return ts;
}

namespace {

// The local clock fields alone, without applying the offset.
TSQLTimeStamp ClockOf(const TSQLTimeStampOffset& t) {
  return {t.Year, t.Month, t.Day, t.Hour, t.Minute, t.Second, t.Fractions};
}

// At least two digits.
String TwoDigits(Integer value) { return (value < 10 ? u"0" : u"") + IntToStr(value); }

bool IsDigit(Char c) { return c >= u'0' && c <= u'9'; }

}  // namespace

String SQLTimeStampOffsetToStr(const String& format, const TSQLTimeStampOffset& ts, const TFormatSettings& fs) {
  // The sign is written separately and both parts as absolute values, so hour 0 with minute -30
  // still gives "-00:30".
  const bool west = ts.TimeZoneHour < 0 || (ts.TimeZoneHour == 0 && ts.TimeZoneMinute < 0);
  return SQLTimeStampToStr(format, ClockOf(ts), fs) + (west ? u" -" : u" +") +
         TwoDigits(std::abs(Integer{ts.TimeZoneHour})) + u":" + TwoDigits(std::abs(Integer{ts.TimeZoneMinute}));
}

bool TryStrToSQLTimeStampOffset(const String& s, TSQLTimeStampOffset& ts, const TFormatSettings& fs) {
  // Set first, so that each early return below leaves the null value; `ts` is filled only after
  // everything has parsed.
  ts = NullSQLTimeStampOffset;
  const std::size_t end = s.find_last_not_of(u' ');
  // `end` is the last character that is not a blank. At least 6 guarantees a character before the
  // six of the offset, so s[at - 1] exists.
  if (end == String::npos || end < 6) return false;
  // The offset word: sign, two hour digits, ":", two minute digits, after a blank.
  const std::size_t at = end - 5;
  const String word = s.substr(at, 6);
  if (s[at - 1] != u' ' || (word[0] != u'+' && word[0] != u'-') || !IsDigit(word[1]) || !IsDigit(word[2]) ||
      word[3] != u':' || !IsDigit(word[4]) || !IsDigit(word[5]))
    return false;
  const Integer hour = (word[1] - u'0') * 10 + (word[2] - u'0');
  const Integer minute = (word[4] - u'0') * 10 + (word[5] - u'0');
  if (hour > 14 || minute > 59) return false;
  TSQLTimeStamp clock;
  if (!TryStrToSQLTimeStamp(s.substr(0, at - 1), clock, fs)) return false;
  const bool west = word[0] == u'-';
  // "-05:30" is stored as hour -5 and minute 30, "-00:30" as hour 0 and minute -30, because a zero
  // hour cannot hold the sign.
  ts = {clock.Year,
        clock.Month,
        clock.Day,
        clock.Hour,
        clock.Minute,
        clock.Second,
        clock.Fractions,
        static_cast<SmallInt>(west ? -hour : hour),
        static_cast<SmallInt>(west && hour == 0 ? -minute : minute)};
  return true;
}

TSQLTimeStampOffset StrToSQLTimeStampOffset(const String& s, const TFormatSettings& fs) {
  TSQLTimeStampOffset ts;
  if (!TryStrToSQLTimeStampOffset(s, ts, fs)) throw EConvertError(u"Could not parse SQL TimeStamp Offset string");
  return ts;
}

void CheckSqlTimeStamp(const TSQLTimeStamp& ts) {
  // Date and time are judged apart: a time alone skips the date check. One nonzero date field is
  // enough to have all three checked, so a year with month 0 is tested as a date. The fields are
  // unsigned, so upper limits suffice for the time.
  const bool hasDate = ts.Year != 0 || ts.Month != 0 || ts.Day != 0;
  const bool hasTime = ts.Hour != 0 || ts.Minute != 0 || ts.Second != 0;
  TDateTime date;
  if ((hasDate && !TryEncodeDate(ts.Year, ts.Month, ts.Day, date)) ||
      (hasTime && (ts.Hour > 23 || ts.Minute > 59 || ts.Second > 59)))
    throw EConvertError(u"Invalid SQL date/time values");
}
