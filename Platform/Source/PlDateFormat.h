// Date and time text: the framework's format patterns and its date and time parser.
//
// A format pattern is read left to right. Letters are case-insensitive; a run of the same
// character (case-sensitive) gives its count n.
//   c          ShortDateFormat, then a blank and LongTimeFormat unless the time is midnight
//   d dd       day with at least n digits; ddd dddd short and long day name;
//              ddddd ShortDateFormat; dddddd LongDateFormat
//   e...       year of the era (no eras are defined: the year), n digits, cut to the last n
//   g...       era name (empty: no eras are defined)
//   m mm       month with at least n digits, or minutes when the last letter before was an h;
//              mmm short month name; mmmm and more long month name
//   y yy       year modulo 100 in 2 digits; yyy and more the year with at least 4 digits
//   h hh       hour (n at most 2), 12-hour when an am/pm specifier follows before the next h
//              or one was already written in this pattern
//   n nn, s ss minutes, seconds (n at most 2); z... the fraction (see TDateTimeParts)
//   t tt       ShortTimeFormat, LongTimeFormat
//   am/pm a/p  "am"/"pm" or "a"/"p" as written, by the hour; ampm TimeAMString/TimePMString
//   aaa aaaa   short and long day name
//   / :        DateSeparator, TimeSeparator (nothing when #0)
//   '...' "..." the quoted text; anything else is copied.
// Formats that c, ddddd, dddddd, t and tt refer to are expanded the same way, nested at most one
// level below the pattern itself. An empty pattern means "c".
//
// The parser reads a date as two or three numbers with DateSeparator between them, in the order
// of ShortDateFormat (its first d, m or y/e letter); a missing year is the current one, and a
// year of one or two digits falls within the TwoDigitYearCenturyWindow. A time is hour,
// optionally ":" minutes, optionally ":" seconds and a DecimalSeparator with the fraction of the
// second (its first three digits are the milliseconds), with "AM"/"PM" (or TimeAMString and
// TimePMString, any letter case) before or after it. Blanks may stand between the parts and at
// either end. A date-time is a date followed by a time, or a time alone.
#pragma once

#include "PlDateUtils.h"
#include "PlFormatSettings.h"

// What the format grammar reads of a value. FormatDateTime fills it from a TDateTime; other date
// records fill it from their own fields.
struct TDateTimeParts {
  Integer Year = 0, Month = 0, Day = 0;
  Integer DayOfWeek = 0;  // 1 = Sunday; names are empty outside 1..7
  Integer Hour = 0, Minute = 0, Second = 0;
  Cardinal Fraction = 0;
  // A run of n "z" writes the fraction with leading zeros to m = min(n, FractionDigitsMax)
  // digits; with FractionCut the text is then cut to its first m digits.
  Integer FractionDigitsMax = 3;
  bool FractionCut = false;
};

void FormatDateTimeParts(String& result, const String& format, const TDateTimeParts& parts,
                         const TFormatSettings& fs = FormatSettings);

String FormatDateTime(const String& format, TDateTime value, const TFormatSettings& fs = FormatSettings);
void DateTimeToString(String& result, const String& format, TDateTime value,
                      const TFormatSettings& fs = FormatSettings);
// The patterns "ddddd", "tt" and "c".
String DateToStr(TDateTime value, const TFormatSettings& fs = FormatSettings);
String TimeToStr(TDateTime value, const TFormatSettings& fs = FormatSettings);
String DateTimeToStr(TDateTime value, const TFormatSettings& fs = FormatSettings);

// The Try forms leave `value` unchanged when they return false. The others raise EConvertError
// "'<s>' is not a valid date", "'<s>' is not a valid time" or "'<s>' is not a valid date and time".
bool TryStrToDate(const String& s, TDateTime& value, const TFormatSettings& fs = FormatSettings);
bool TryStrToTime(const String& s, TDateTime& value, const TFormatSettings& fs = FormatSettings);
bool TryStrToDateTime(const String& s, TDateTime& value, const TFormatSettings& fs = FormatSettings);
TDateTime StrToDate(const String& s, const TFormatSettings& fs = FormatSettings);
TDateTime StrToTime(const String& s, const TFormatSettings& fs = FormatSettings);
TDateTime StrToDateTime(const String& s, const TFormatSettings& fs = FormatSettings);
