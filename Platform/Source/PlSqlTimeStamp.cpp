#include "PlSqlTimeStamp.h"

#include "PlDateFormat.h"
#include "PlExceptions.h"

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
  if (ts.Fractions >= 1000) throw EConvertError(u"Invalid argument to time encode");
  const TDateTime time = EncodeTime(ts.Hour, ts.Minute, ts.Second, static_cast<Word>(ts.Fractions));
  if (ts.Year == 0 && ts.Month == 0 && ts.Day == 0) return time;
  const TDateTime date = EncodeDate(ts.Year, ts.Month, ts.Day);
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

void CheckSqlTimeStamp(const TSQLTimeStamp& ts) {
  const bool hasDate = ts.Year != 0 || ts.Month != 0 || ts.Day != 0;
  const bool hasTime = ts.Hour != 0 || ts.Minute != 0 || ts.Second != 0;
  TDateTime date;
  if ((hasDate && !TryEncodeDate(ts.Year, ts.Month, ts.Day, date)) ||
      (hasTime && (ts.Hour > 23 || ts.Minute > 59 || ts.Second > 59)))
    throw EConvertError(u"Invalid SQL date/time values");
}
