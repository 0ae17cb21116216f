// SQL timestamp records, as databases exchange dates with times, and their conversions.
#pragma once

#include <cstddef>

#include "PlDateUtils.h"
#include "PlFormatSettings.h"

// Fractions is the fraction of the second as a digit string of the precision in use; the
// conversions to and from TDateTime treat it as milliseconds.
struct TSQLTimeStamp {
  Word Year;
  Word Month;
  Word Day;
  Word Hour;
  Word Minute;
  Word Second;
  Cardinal Fractions;

  friend bool operator==(const TSQLTimeStamp&, const TSQLTimeStamp&) = default;
};

// The same with the local time's distance from UTC (local = UTC + offset). The sign lies in
// the hour. An offset between -59 and -1 minutes has hour 0; the offset text routines below
// give it a negative minute, which keeps the sign (other parsers store the minute positive).
struct TSQLTimeStampOffset {
  Word Year;
  Word Month;
  Word Day;
  Word Hour;
  Word Minute;
  Word Second;
  Cardinal Fractions;
  SmallInt TimeZoneHour;
  SmallInt TimeZoneMinute;

  friend bool operator==(const TSQLTimeStampOffset&, const TSQLTimeStampOffset&) = default;
};

static_assert(sizeof(TSQLTimeStamp) == 16);
static_assert(offsetof(TSQLTimeStamp, Month) == 2 && offsetof(TSQLTimeStamp, Day) == 4 &&
              offsetof(TSQLTimeStamp, Hour) == 6 && offsetof(TSQLTimeStamp, Minute) == 8 &&
              offsetof(TSQLTimeStamp, Second) == 10 && offsetof(TSQLTimeStamp, Fractions) == 12);
static_assert(sizeof(TSQLTimeStampOffset) == 20);
static_assert(offsetof(TSQLTimeStampOffset, Fractions) == 12 && offsetof(TSQLTimeStampOffset, TimeZoneHour) == 16 &&
              offsetof(TSQLTimeStampOffset, TimeZoneMinute) == 18);

inline constexpr TSQLTimeStamp NullSQLTimeStamp{};
inline constexpr TSQLTimeStampOffset NullSQLTimeStampOffset{};

// Fractions become milliseconds.
TSQLTimeStamp DateTimeToSQLTimeStamp(TDateTime value);
TSQLTimeStampOffset DateTimeToSQLTimeStampOffset(TDateTime value, SmallInt timeZoneHour, SmallInt timeZoneMinute);
// 0 for the null timestamp; a time without a date (year, month and day 0) is that time on
// 1899-12-30. Invalid fields raise EConvertError "Invalid argument to date encode" or "Invalid
// argument to time encode" (Fractions of 1000 and more among them).
TDateTime SQLTimeStampToDateTime(const TSQLTimeStamp& ts);
// The timestamp formatted as a date-time (PlDateFormat.h).
String SQLTimeStampToStr(const String& format, const TSQLTimeStamp& ts, const TFormatSettings& fs = FormatSettings);
// A date-time text (PlDateFormat.h) as a timestamp. The Try form gives NullSQLTimeStamp when it
// returns false; the other raises EConvertError "Could not parse SQL TimeStamp string".
bool TryStrToSQLTimeStamp(const String& s, TSQLTimeStamp& ts, const TFormatSettings& fs = FormatSettings);
TSQLTimeStamp StrToSQLTimeStamp(const String& s, const TFormatSettings& fs = FormatSettings);
// The clock fields as SQLTimeStampToStr formats them, then a blank and the offset "+hh:nn" or
// "-hh:nn" (negative when the hour is, or when the hour is 0 and the minute negative).
String SQLTimeStampOffsetToStr(const String& format, const TSQLTimeStampOffset& ts,
                               const TFormatSettings& fs = FormatSettings);
// A date-time text as TryStrToSQLTimeStamp reads it, then one or more blanks and the offset
// "+hh:nn" or "-hh:nn" (two digits each; hour at most 14, minute at most 59); "-00:nn" gives
// hour 0 and a negative minute. The Try form gives NullSQLTimeStampOffset when it returns false;
// the other raises EConvertError "Could not parse SQL TimeStamp Offset string".
bool TryStrToSQLTimeStampOffset(const String& s, TSQLTimeStampOffset& ts, const TFormatSettings& fs = FormatSettings);
TSQLTimeStampOffset StrToSQLTimeStampOffset(const String& s, const TFormatSettings& fs);
// Raises EConvertError "Invalid SQL date/time values" unless the timestamp is null or its date
// part (when not all 0) is a date of 1..9999 and its time part (when not all 0) has hour <= 23,
// minute <= 59 and second <= 59. Fractions are not checked.
void CheckSqlTimeStamp(const TSQLTimeStamp& ts);
