// SQL timestamps with and without a time-zone offset: blank tests, ordering (offsets compared in
// UTC), conversion to and from UTC, parsing of a text with an offset, and formatting with
// fractions of up to seven digits.
#pragma once

#include "PlDateUtils.h"
#include "PlFormatSettings.h"
#include "PlSqlTimeStamp.h"

// Year, month, day, hour, minute, second and fractions all 0 (and, with an offset, the zone too).
bool IsSQLTimeStampBlank(const TSQLTimeStamp& ts);
bool IsSQLTimeStampOffsetBlank(const TSQLTimeStampOffset& ts);

// -1, 0 or 1; the fields are compared from the year to the fractions.
Integer SQLTimeStampCompare(const TSQLTimeStamp& a, const TSQLTimeStamp& b);
// Both in UTC, then field by field: the difference (a - b) of the first field that differs, so
// only its sign counts; 0 when equal.
Integer SQLTimeStampOffsetCompare(const TSQLTimeStampOffset& a, const TSQLTimeStampOffset& b);

// The timestamp moved by its offset to UTC, or (its fields taken as UTC) to its own zone. The
// hour carries the sign; with hour 0 the minute does (-30 is half an hour west). The date moves
// with the time; a date that is no valid date keeps its fields. Seconds and fractions do not
// change.
TSQLTimeStamp ConvertToUTC(const TSQLTimeStampOffset& ts);
TSQLTimeStamp ConvertFromUTC(const TSQLTimeStampOffset& ts);

// The date-time of the fields as they stand, the offset not applied (SQLTimeStampToDateTime of
// the first seven fields: fractions are milliseconds, invalid fields raise EConvertError).
TDateTime SQLTimeStampOffsetToDateTime(const TSQLTimeStampOffset& ts);

// A date-time text of the process-wide format settings, optionally followed by a blank, "+" or
// "-" and the offset as a time ("01/15/2024 10:20:30.5 -05:30"; the first such word after the
// time is the offset; "-00:30" gives hour 0 and minute -30). Fractions hold the text's
// fraction of the second in `fractionDigits` (0..9) digits. The offset must lie within -12:00
// and +14:00. A text that does not parse raises EConvertError "Could not parse SQL TimeStamp
// Offset string"; an offset that is no time raises EConvertError "'<offset>' is not a valid time".
TSQLTimeStampOffset StrToSQLTimeStampOffset(const String& text, Integer fractionDigits);

// The digits after the seconds of the date-time text (and the decimal separator) as a fraction
// of `fractionDigits` (0..9) digits: padded with zeros on the right, cut when longer. 0 when the
// text is no date-time or has no fraction. A digit count outside 0..9 raises
// EArgumentOutOfRangeException.
Integer ExtractMSecFromString(const String& text, const TFormatSettings& fs, Integer fractionDigits);

// The timestamp formatted with the date-time pattern grammar of PlDateFormat.h; "z" runs take up
// to seven letters and write the fractions padded with leading zeros to the run's length, then
// cut to that many leading digits. An empty pattern means "c".
void DateTimeToString(String& result, const String& format, const TSQLTimeStamp& ts, const TFormatSettings& fs);
