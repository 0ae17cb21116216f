/*
 * Converts, compares, parses and formats SQL timestamps by arithmetic on their fields. Both UTC
 * conversions are one clock shift by the offset in minutes, and the comparison of offset
 * timestamps converts to UTC first. Parsing splits the offset off the text, has the rest read as a
 * date-time, then searches that same text again for the digits of the fraction. The Fractions
 * field does not record how many digits it was written in, so callers must keep to one digit count
 * themselves.
 */
#include "NxTimeStamp.h"

#include <algorithm>
#include <tuple>

#include "PlDateFormat.h"
#include "PlExceptions.h"
#include "PlNumText.h"

namespace {

TSQLTimeStamp WithoutOffset(const TSQLTimeStampOffset& ts) {
  return TSQLTimeStamp{ts.Year, ts.Month, ts.Day, ts.Hour, ts.Minute, ts.Second, ts.Fractions};
}

// The offset in minutes east of UTC; the hour carries the sign, and with hour 0 the minute.
Integer OffsetMinutes(const TSQLTimeStampOffset& ts) {
  // Hour -5 with minute 30 gives -300 - 30 = -330; hour 0 with minute -30 gives -30.
  return ts.TimeZoneHour * 60 + (ts.TimeZoneHour < 0 ? -ts.TimeZoneMinute : ts.TimeZoneMinute);
}

// The timestamp with its clock moved by `shift` minutes, whole days carried into the date.
TSQLTimeStamp MovedBy(const TSQLTimeStampOffset& ts, Integer shift) {
  TSQLTimeStamp result = WithoutOffset(ts);
  if (shift == 0) return result;
  // 22:00 moved by 330 is 1650 minutes: one day carried and 210 left, so 03:30 the next day.
  Integer minutes = ts.Hour * 60 + ts.Minute + shift;
  Integer days = minutes / MinsPerDay;
  minutes %= MinsPerDay;
  // Division truncates toward zero, so a negative clock needs a correction: 01:00 moved by -120 is
  // -60 with 0 days, which becomes 1380 (23:00) and day -1.
  if (minutes < 0) {
    minutes += MinsPerDay;
    --days;
  }
  TDateTime date;
  // Fields that form no valid date, as in a blank timestamp, skip the carry; only the clock wraps.
  if (days != 0 && TryEncodeDate(ts.Year, ts.Month, ts.Day, date)) {
    Word year, month, day;
    DecodeDate(date + days, year, month, day);
    if (year >= 1 && year <= 9999) {
      result.Year = year;
      result.Month = month;
      result.Day = day;
    }
  }
  result.Hour = static_cast<Word>(minutes / 60);
  result.Minute = static_cast<Word>(minutes % 60);
  return result;
}

// Nine digits is the most that surely fits: 999999999 is below the Integer limit, while ten digits
// could overflow.
void CheckFractionDigits(Integer digits) {
  if (digits < 0 || digits > 9) throw EArgumentOutOfRangeException(u"Argument out of range");
}

// An exponent of 0 gives 1. The callers here stay at 6 or below, so the result cannot overflow.
Cardinal PowerOfTen(Integer exponent) {
  Cardinal result = 1;
  while (exponent-- > 0) result *= 10;
  return result;
}

[[noreturn]] void RaiseCouldNotParse() { throw EConvertError(u"Could not parse SQL TimeStamp Offset string"); }

}  // namespace

bool IsSQLTimeStampBlank(const TSQLTimeStamp& ts) { return ts == NullSQLTimeStamp; }

bool IsSQLTimeStampOffsetBlank(const TSQLTimeStampOffset& ts) { return ts == NullSQLTimeStampOffset; }

Integer SQLTimeStampCompare(const TSQLTimeStamp& a, const TSQLTimeStamp& b) {
  // Tuples compare from left to right, so the year decides first. Fractions count as bare numbers:
  // .5 stored as 5 sorts below .25 stored as 25, hence both sides need the same digit count.
  const auto key = [](const TSQLTimeStamp& t) {
    return std::tuple(t.Year, t.Month, t.Day, t.Hour, t.Minute, t.Second, t.Fractions);
  };
  const auto order = key(a) <=> key(b);
  return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

// 10:00 at +02:00 and 09:00 at +01:00 are both 08:00 in UTC and compare equal.
Integer SQLTimeStampOffsetCompare(const TSQLTimeStampOffset& a, const TSQLTimeStampOffset& b) {
  const TSQLTimeStamp x = ConvertToUTC(a), y = ConvertToUTC(b);
  // Fractions is unsigned, so the differences are taken in 64 bits; a large one is clamped below,
  // since a plain cast to Integer could flip its sign.
  const Int64 differences[] = {Int64{x.Year} - y.Year,     Int64{x.Month} - y.Month,   Int64{x.Day} - y.Day,
                               Int64{x.Hour} - y.Hour,     Int64{x.Minute} - y.Minute, Int64{x.Second} - y.Second,
                               Int64{x.Fractions} - y.Fractions};
  for (const Int64 d : differences)
    if (d != 0) return static_cast<Integer>(std::clamp<Int64>(d, -2147483647 - 1, 2147483647));
  return 0;
}

// Local time is UTC plus the offset, so the offset is subtracted: 10:00 at -05:30 moves by +330
// minutes to 15:30.
TSQLTimeStamp ConvertToUTC(const TSQLTimeStampOffset& ts) { return MovedBy(ts, -OffsetMinutes(ts)); }

TSQLTimeStamp ConvertFromUTC(const TSQLTimeStampOffset& ts) { return MovedBy(ts, OffsetMinutes(ts)); }

TDateTime SQLTimeStampOffsetToDateTime(const TSQLTimeStampOffset& ts) {
  return SQLTimeStampToDateTime(WithoutOffset(ts));
}

TSQLTimeStampOffset StrToSQLTimeStampOffset(const String& text, Integer fractionDigits) {
  CheckFractionDigits(fractionDigits);
  const TFormatSettings& fs = FormatSettings;
  // The offset is the first word after the time that starts with a sign.
  String dateTimePart = text;
  String offsetPart;
  Char sign = u'+';
  bool hasOffset = false;
  const std::size_t timeSep = text.find(fs.TimeSeparator);
  // The search starts at the first time separator, so a sign within the date is never taken for an
  // offset, and a text without a time has none. In "10:20 AM +02:00" the blank before "AM" is
  // passed over and the next one matches. The size test keeps a trailing blank from reading past
  // the end.
  for (std::size_t at = timeSep; at != String::npos && at + 1 < text.size(); at = text.find(u' ', at + 1)) {
    const Char c = text[at + 1];
    if (text[at] == u' ' && (c == u'+' || c == u'-')) {
      dateTimePart = text.substr(0, at);
      sign = c;
      offsetPart = text.substr(at + 2);
      hasOffset = true;
      break;
    }
  }
  TDateTime value;
  if (text.empty() || !TryStrToDateTime(dateTimePart, value, fs)) RaiseCouldNotParse();
  Word zoneHour = 0, zoneMinute = 0, sec, msec;
  // The sign has already been cut off, so the offset is read as an ordinary time of day. Without
  // an offset the zone stays 0.
  if (hasOffset) DecodeTime(StrToTime(offsetPart, fs), zoneHour, zoneMinute, sec, msec);
  if (zoneHour > (sign == u'-' ? 12 : 14) || (zoneHour == 14 && zoneMinute != 0)) RaiseCouldNotParse();

  // West of UTC the hour is negated; under an hour west ("-00:30") the minute carries the sign.
  const bool west = sign == u'-';
  TSQLTimeStampOffset result =
      DateTimeToSQLTimeStampOffset(value, static_cast<SmallInt>(west ? -zoneHour : zoneHour),
                                   static_cast<SmallInt>(west && zoneHour == 0 ? -zoneMinute : zoneMinute));
  // The date-time holds milliseconds only; the fraction is read again in the digits asked for.
  const Cardinal milliseconds = result.Fractions;
  result.Fractions = static_cast<Cardinal>(ExtractMSecFromString(dateTimePart, fs, fractionDigits));
  // The text search can miss a fraction that the parser saw: for "12:30:45.5 AM" the hour is 0,
  // which is not how the text writes it. The milliseconds are then rescaled: 500 becomes 5000000
  // for seven digits and 5 for one.
  if (result.Fractions == 0 && milliseconds != 0)
    result.Fractions = fractionDigits >= 3 ? milliseconds * PowerOfTen(fractionDigits - 3)
                                           : milliseconds / PowerOfTen(3 - fractionDigits);
  return result;
}

// Works by finding the parsed hour, minute and second in the text in turn, each search starting
// after the previous match. "10:20:30.5" with three digits finds "10:", "20:" and ":30", then
// turns "5" into "500".
Integer ExtractMSecFromString(const String& text, const TFormatSettings& fs, Integer fractionDigits) {
  CheckFractionDigits(fractionDigits);
  TDateTime value;
  if (!TryStrToDateTime(text, value, fs)) return 0;
  Word hour, minute, second, msec;
  DecodeTime(value, hour, minute, second, msec);
  const String sep(1, fs.TimeSeparator);

  // The hour (or its 12-hour form), the minute after it, then the second after the minute.
  String hourText = IntToStr(Integer{hour}) + sep;
  std::size_t at = text.find(hourText);
  // An afternoon hour may be written in 12-hour form: 13 is looked for as "1:".
  if (at == String::npos && hour >= 13) {
    hourText = IntToStr(Integer{hour} - 12) + sep;
    at = text.find(hourText);
  }
  if (at == String::npos) return 0;
  // The number has no leading zero, yet it also matches a padded minute, as "5:" lies within
  // "05:".
  const String minuteText = IntToStr(Integer{minute}) + sep;
  at = text.find(minuteText, at + hourText.size());
  if (at == String::npos) return 0;
  at += minuteText.size() - sep.size();  // at the separator before the second
  // A second below 10 may be written with a leading zero; that form is looked for first.
  const String secondDigits = IntToStr(Integer{second});
  // For second 0 the short form ":0" would also match the start of ":00" and leave the scan on a
  // digit instead of the decimal separator.
  String secondText = sep + u"0" + secondDigits;
  std::size_t secondAt = second < 10 ? text.find(secondText, at) : String::npos;
  if (secondAt == String::npos) {
    secondText = sep + secondDigits;
    secondAt = text.find(secondText, at);
  }
  if (secondAt == String::npos) return 0;

  std::size_t i = secondAt + secondText.size();
  if (i >= text.size() || text[i] != fs.DecimalSeparator) return 0;
  const std::size_t first = ++i;
  while (i < text.size() && text[i] >= u'0' && text[i] <= u'9') ++i;
  if (i == first) return 0;
  // Extra digits are dropped without rounding: .1239 in three digits is 123.
  String digits = text.substr(first, std::min<std::size_t>(i - first, static_cast<std::size_t>(fractionDigits)));
  digits.append(static_cast<std::size_t>(fractionDigits) - digits.size(), u'0');
  Integer result = 0;
  for (const Char c : digits) result = result * 10 + (c - u'0');
  return result;
}

void DateTimeToString(String& result, const String& format, const TSQLTimeStamp& ts, const TFormatSettings& fs) {
  TDateTimeParts parts;
  parts.Year = ts.Year;
  parts.Month = ts.Month;
  parts.Day = ts.Day;
  TDateTime date;
  // Only a valid date has a weekday; otherwise the field keeps its default and formatting goes on
  // without an error.
  if (TryEncodeDate(ts.Year, ts.Month, ts.Day, date)) parts.DayOfWeek = DayOfWeek(date);
  parts.Hour = ts.Hour;
  parts.Minute = ts.Minute;
  parts.Second = ts.Second;
  parts.Fraction = ts.Fractions;
  parts.FractionDigitsMax = 7;
  parts.FractionCut = true;
  FormatDateTimeParts(result, format, parts, fs);
}
