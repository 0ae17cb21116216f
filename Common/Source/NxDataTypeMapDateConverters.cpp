// Converters from the date and time types (dtDate, dtTime, dtDateTime, dtSQLTimeStamp and
// dtSQLTimeStampOffset) and the date helpers the other families share: shortening a format,
// date texts and their parsing, the time scales, time-zone tagging and shifting, and the
// validation of SQL timestamps.
#include "NxDataTypeMap.h"

#include <cmath>
#include <cstdlib>

#include "NxDataTypeMapDateSteps.h"
#include "NxFunctions.h"
#include "NxTimeStamp.h"
#include "PlDateFormat.h"
#include "PlNumText.h"
#include "PlStrUtils.h"

namespace {

using namespace nx_convert;
using TDC = TDataConverters;

// The date-time of milliseconds on 1899-12-30; a count of a day or more runs into the next days.
TDateTime TimeOfDay(Integer msecs) { return msecs / static_cast<Double>(MSecsPerDay); }

// Drops the zone and leaves the clock as it stands; moving the clock into another zone is the work
// of ShiftToLocal.
TSQLTimeStamp ClockOf(const TSQLTimeStampOffset& ts) {
  return {ts.Year, ts.Month, ts.Day, ts.Hour, ts.Minute, ts.Second, ts.Fractions};
}

// Tags the clock fields with a zone without moving them, so the same fields with a different zone
// name a different moment.
TSQLTimeStampOffset WithZone(const TSQLTimeStamp& ts, SmallInt hour, SmallInt minute) {
  return {ts.Year, ts.Month, ts.Day, ts.Hour, ts.Minute, ts.Second, ts.Fractions, hour, minute};
}

// The offset of a zone in minutes east of UTC: the sign is the hour's.
Integer ZoneMinutes(const TSQLTimeStampOffset& ts) {
  // The minute has no sign of its own when the hour is not 0, so it is subtracted for zones west
  // of UTC: hour -5 with minute 30 gives -300 - 30 = -330. Hour 0 takes the first branch, where a
  // signed minute is simply added: 0 and -30 give -30.
  return ts.TimeZoneHour >= 0 ? ts.TimeZoneHour * 60 + ts.TimeZoneMinute : ts.TimeZoneHour * 60 - ts.TimeZoneMinute;
}

// The date-time of a timestamp; false for fields the framework cannot encode (no date of
// 0001..9999, no time of day, fractions of a second or more).
bool TryToDateTime(const TSQLTimeStamp& ts, TDateTime& value) {
  // Only EConvertError is turned into a false result; any other exception passes on to the caller.
  // On false, value has not been assigned.
  try {
    value = SQLTimeStampToDateTime(ts);
    return true;
  } catch (const EConvertError&) {
    return false;
  }
}

// The day and milliseconds of a validated timestamp, the values its date-time would split into,
// taken from the fields; false where the date-time routines refuse it (a year after 9999,
// fractions of a second or more).
bool TrySplitValidTimeStamp(const TSQLTimeStamp& ts, TTimeStamp& value) {
  // ValidateSQLTimeStamp does not look at Fractions, so they are checked here; 1000 or more would
  // carry into the seconds.
  if (ts.Fractions >= 1000) return false;
  TDateTime date = 0;
  // An all-zero date skips the encoding and leaves date at 0, which becomes the day 1899-12-30
  // below.
  if ((ts.Year != 0 || ts.Month != 0 || ts.Day != 0) && !TryEncodeDate(ts.Year, ts.Month, ts.Day, date)) {
    return false;
  }
  // The framework counts days from 1899-12-30 and a time stamp from 0001-01-01 as day 1; DateDelta
  // is the distance. 1900-01-01 encodes as 2 and becomes DateDelta + 2.
  value.Date = static_cast<Integer>(date) + DateDelta;
  // 01:02:03.004 gives ((1 * 60 + 2) * 60 + 3) * 1000 + 4 = 3723004. The hour, minute and second
  // are not checked here, so the timestamp must have been validated before.
  value.Time = ((ts.Hour * 60 + ts.Minute) * 60 + ts.Second) * 1000 + static_cast<Integer>(ts.Fractions);
  return true;
}

// The timestamp moved from its zone to local time, fractions kept (the shift is whole minutes).
// False, with the clock fields copied unmoved, when they are no date-time.
bool ShiftToLocal(const TSQLTimeStampOffset& source, TSQLTimeStamp& dest) {
  TSQLTimeStamp clock = ClockOf(source);
  // The fractions take no part in the encoding and the shift; they are put back unchanged at the
  // end. Fractions of 1000 or more therefore do not make this step fail, and callers that need a
  // date-time must still check them.
  clock.Fractions = 0;
  TDateTime value;
  if (!TryToDateTime(clock, value)) {
    // Callers that ignore the result still get defined fields, which their own validation then
    // judges.
    dest = ClockOf(source);
    return false;
  }
  // The clock minus its own offset is UTC, and adding the local offset gives local time. With a
  // local offset of 120 and a source zone of +05:30 the shift is 120 - 330 = -210 minutes, so
  // 12:00 becomes 08:30.
  value = AddTimeSpan(value, (GetLocalTimeZoneOffset() - ZoneMinutes(source)) / static_cast<Double>(MinsPerDay));
  dest = ::DateTimeToSQLTimeStamp(value);
  dest.Fractions = source.Fractions;
  return true;
}

// The variant counterpart of WriteChecked. The caller must pass a value that is already the
// replacement when status is a failure, because with errors ignored it is written as it is;
// otherwise the destination stays untouched.
TConvertStatus WriteDateTimeVariant(TConvertInfo& info, TConvertStatus status, TDateTime value) {
  if (status == csSuccess || info.IgnoreConvertErrors) WriteVariant(info, VarFromDateTime(value));
  return status;
}

// A stored Date: day 0 or less is no date and is replaced by 1899-12-30.
TConvertStatus ReadDate(const void* source, Integer& day) {
  // Day 1 is 0001-01-01. The replacement guarantees the callers a positive day, which they go on
  // to convert whatever the status is.
  day = ReadValue<Integer>(source);
  if (day > 0) return csSuccess;
  day = DateDelta;
  return csInvalidDateTimeValue;
}

// A stored Time: a negative count is no time and is replaced by midnight.
TConvertStatus ReadTime(const void* source, Integer& msecs) {
  // There is no upper limit here: a count of a whole day or more passes as valid.
  msecs = ReadValue<Integer>(source);
  if (msecs >= 0) return csSuccess;
  msecs = 0;
  return csInvalidDateTimeValue;
}

// A stored DateTime that must become a date-time: besides what the split rejects, day 0 (a
// moment before 0001-01-01) is replaced by the zero date-time.
TConvertStatus ReadMoment(const void* source, TTimeStamp& ts) {
  // The split has already replaced a negative day by DateDelta, so the test below catches day 0,
  // which the split accepts. In that case the time of day is discarded together with the day.
  TConvertStatus status = TDC::InternalReadTimeStamp(source, ts);
  if (ts.Date < 1) {
    ts = kZeroTimeStamp;
    status = csInvalidDateTimeValue;
  }
  return status;
}

// ---- Texts ----

using TTextOf = TConvertStatus (*)(const void* source, Integer length, String& text, const String& format);
using TTextWriter = TConvertStatus (*)(TConvertInfo& info, const String& text);

// Adapts InternalDateToStr, which takes no length, to the TTextOf signature that ToText calls.
TConvertStatus DateText(const void* source, Integer, String& text, const String& format) {
  return TDC::InternalDateToStr(source, text, format);
}

// The value's text in the format shortened to DestLen. The text is written also when the value
// failed (then it is empty); a text that does not fit is an overflowing value.
TConvertStatus ToText(TConvertInfo& info, TTextOf textOf, TTextWriter write) {
  String text;
  // DestLen limits the format and not the finished text: the text can be longer than its format,
  // so the writer's result still decides whether it fitted.
  const TConvertStatus status =
      textOf(info.Source, info.DestLen, text, TDC::CheckDateTimeFormat(info.Format, info.DestLen));
  // The write comes before the status check so that a failed value leaves an empty text in the
  // destination. The failure of the value then takes precedence over whatever the writer reports.
  const TConvertStatus written = write(info, text);
  if (status != csSuccess) return status;
  return written == csStringTruncated ? csValueOverflow : written;
}

// " +hh:mm" / " -hh:mm", the hour carrying the sign; with hour 0 a negative minute carries it
// (under an hour west of UTC, as the platform's offset routines store it).
String OffsetSuffix(SmallInt hour, SmallInt minute) {
  // Hour -5 with minute 30 gives " -05:30", hour 0 with minute -30 gives " -00:30", and two zeros
  // give " +00:00".
  const bool westByMinute = hour == 0 && minute < 0;
  // The digits are made without a sign, because the sign is written once in front and a minus
  // among the digits would upset the padding to two places.
  const String hourDigits = IntToStr(std::abs(Integer{hour}));
  const String minuteDigits = IntToStr(westByMinute ? -Integer{minute} : Integer{minute});
  String text = hour < 0 || westByMinute ? u" -" : u" +";
  if (hourDigits.length() == 1) text += u'0';
  text += hourDigits;
  text += u':';
  if (minuteDigits.length() == 1) text += u'0';
  text += minuteDigits;
  return text;
}

// ---- Parsing ----

enum TParseKind : Byte { pkDate, pkTime, pkDateTime };

// A copy of InternalFormatSettings that reads texts of the format.
TFormatSettings ParseSettings(const String& format, TParseKind kind) {
  // Working on a copy keeps the settings of one conversion from leaking into
  // InternalFormatSettings, which the next conversion starts from.
  TFormatSettings settings = InternalFormatSettings;
  if (kind == pkDate) {
    settings.ShortDateFormat = format;
  } else if (kind == pkTime) {
    settings.LongTimeFormat = format;
  } else {
    // The first blank separates date from time: "yyyy-mm-dd hh:nn:ss" becomes "yyyy-mm-dd" and
    // "hh:nn:ss". Later blanks, such as one before an AM/PM marker, stay in the time format.
    const auto blank = format.find(u' ');
    if (blank == String::npos) {
      // Without a blank the whole format counts as a date format, and the time format is emptied
      // rather than left at the inherited one.
      settings.ShortDateFormat = format;
      settings.LongTimeFormat.clear();
    } else {
      settings.ShortDateFormat = format.substr(0, blank);
      settings.LongTimeFormat = format.substr(blank + 1);
    }
  }
  // A hyphen anywhere in the format selects the hyphen as date separator; every other format gets
  // the dot.
  settings.DateSeparator = format.find(u'-') != String::npos ? u'-' : u'.';
  settings.DecimalSeparator = u'.';
  return settings;
}

// The same date-time parser serves all three kinds, and kind only decides which settings the
// format fills. Without a format kind has no effect and the global FormatSettings apply, not
// InternalFormatSettings. Blanks around the text are ignored in both cases.
bool ParseDateTime(const String& text, const String& format, TParseKind kind, TDateTime& value) {
  if (format.empty()) return TryStrToDateTime(Trim(text), value, FormatSettings);
  return TryStrToDateTime(Trim(text), value, ParseSettings(format, kind));
}

// The parsed text as a time stamp; with errors ignored a text that does not parse becomes the
// zero date-time. False when nothing may be written.
bool ParseTimeStamp(const String& text, const String& format, TParseKind kind, bool ignoreConvertErrors,
                    TTimeStamp& ts, TConvertStatus& status) {
  TDateTime value = 0;
  // The status and the result are separate answers: with errors ignored the function returns true
  // while status still reports the failure, and callers pass that status on after writing.
  status = csSuccess;
  if (!ParseDateTime(text, format, kind, value)) {
    status = csInvalidDateTimeValue;
    if (!ignoreConvertErrors) return false;
    // Resets value so that nothing a failed parse left in it is used. Date-time 0 becomes day
    // DateDelta with time 0.
    value = 0;
  }
  ts = DateTimeToTimeStamp(value);
  return true;
}

// Works like ParseTimeStamp but keeps the fields of a SQL timestamp instead of going through a
// time stamp. After a failed parse ts holds the zero date-time even when the result is false.
bool ParseSQLTimeStamp(const String& text, const String& format, bool ignoreConvertErrors, TSQLTimeStamp& ts,
                       TConvertStatus& status) {
  status = csSuccess;
  if (TDC::ConvertStrToSQLTimeStamp(text, format, ts)) return true;
  status = csInvalidDateTimeValue;
  ts = kZeroSQLTimeStamp;
  return ignoreConvertErrors;
}

}  // namespace

// ---- Formats and texts ----

String TDataConverters::CheckDateTimeFormat(const String& format, Integer length) {
  // A format that fits is returned unchanged, so the shortening below touches only formats longer
  // than the destination.
  if (static_cast<Integer>(format.length()) <= length) return format;
  auto n = format.length();
  const auto endsWith = [&](const char16_t* marker, std::size_t size) {
    // Requiring one character more than the marker keeps a format that is nothing but the marker
    // from being cut to an empty one. The comparison is case-sensitive.
    return n >= size + 1 && format.compare(n - size, size, marker) == 0;
  };
  // The markers are tried one after the other and only one is removed. A format that ends in a
  // marker loses just that and keeps its fractions, even if it is still too long.
  if (endsWith(u"AM/PM", 5)) {
    n -= 5;
  } else if (endsWith(u"AMPM", 4)) {
    n -= 4;
  } else if (endsWith(u"A/P", 3)) {
    n -= 3;
  } else {
    while (n > 0 && static_cast<Integer>(n) > length && format[n - 1] == u'z') --n;
    // Fraction digits go one by one until the format fits, then a dot left at the end goes too.
    // "hh:nn:ss.zzz" becomes "hh:nn:ss.z" for length 10 and "hh:nn:ss" for length 9 or 8. A format
    // without them, such as "dd.mm.yyyy" for length 5, comes back whole, and the text writer has
    // to report the overflow.
    if (n > 0 && format[n - 1] == u'.') --n;
  }
  // Trimming removes the blank that stood before a marker: "hh:nn:ss AM/PM" becomes "hh:nn:ss".
  return Trim(format.substr(0, n));
}

// A day of 0 or less gives an empty text and an error. Unlike ReadDate, it puts no replacement
// date in its place, so ignoring errors does not produce a date text either.
TConvertStatus TDataConverters::InternalDateToStr(const void* source, String& text, const String& format) {
  const Integer day = ReadValue<Integer>(source);
  text.clear();
  if (day <= 0) return csInvalidDateTimeValue;
  const TDateTime value = TimeStampToDateTime({.Time = 0, .Date = day});
  text = format.empty() ? DateToStr(value) : FormatDateTime(format, value);
  return csSuccess;
}

// The unnamed length is there only to match TTextOf. A negative count leaves the text empty
// instead of showing midnight.
TConvertStatus TDataConverters::InternalTimeToStr(const void* source, Integer, String& text, const String& format) {
  const Integer msecs = ReadValue<Integer>(source);
  text.clear();
  if (msecs < 0) return csInvalidDateTimeValue;
  const TDateTime value = TimeOfDay(msecs);
  text = format.empty() ? TimeToStr(value) : FormatDateTime(format, value);
  return csSuccess;
}

// ReadMoment also sets ts to a replacement on failure, but it is not formatted: the text stays
// empty.
TConvertStatus TDataConverters::InternalDateTimeToStr(const void* source, Integer, String& text,
                                                      const String& format) {
  TTimeStamp ts;
  text.clear();
  const TConvertStatus status = ReadMoment(source, ts);
  if (status != csSuccess) return status;
  const TDateTime value = TimeStampToDateTime(ts);
  text = format.empty() ? DateTimeToStr(value) : FormatDateTime(format, value);
  return csSuccess;
}

// The fields go to the formatter as stored, without ValidateSQLTimeStamp, and an empty format is
// passed on as well instead of choosing another routine.
TConvertStatus TDataConverters::InternalSQLTimeStampToStr(const void* source, Integer, String& text,
                                                          const String& format) {
  DateTimeToString(text, format, ReadValue<TSQLTimeStamp>(source), FormatSettings);
  return csSuccess;
}

// The clock is shown in its own zone, not shifted to local time, and the zone follows as a suffix.
// With a two-digit hour the suffix is seven characters, which the shortening of the format does
// not allow for, so the destination needs room for both.
TConvertStatus TDataConverters::InternalSQLTimeStampOffsetToStr(const void* source, Integer, String& text,
                                                                const String& format) {
  const auto value = ReadValue<TSQLTimeStampOffset>(source);
  DateTimeToString(text, format, ClockOf(value), FormatSettings);
  text += OffsetSuffix(value.TimeZoneHour, value.TimeZoneMinute);
  return csSuccess;
}

// ---- Time scales ----

TConvertStatus TDataConverters::InternalReadTimeStamp(const void* source, TTimeStamp& value) {
  try {
    // A stored DateTime is a Double counting milliseconds; rounding drops any fraction of a
    // millisecond before the split into day and time.
    value = MSecsToTimeStamp(std::round(ReadValue<Double>(source)));
  } catch (const EConvertError&) {
    value = kZeroTimeStamp;
    return csInvalidDateTimeValue;
  }
  TConvertStatus status = csSuccess;
  // Day and time are corrected separately, so a negative day keeps a valid time of day. Day 0 is
  // accepted, because DateTimeToTime treats it as a time without a date; callers that need a real
  // date use ReadMoment.
  if (value.Date < 0) {
    value.Date = DateDelta;
    status = csInvalidDateTimeValue;
  }
  if (value.Time < 0) {
    value.Time = 0;
    status = csInvalidDateTimeValue;
  }
  return status;
}

// The source must already be a stamp that can become a date-time; the callers pass the results of
// ReadDate and ReadMoment, which replace day 0 and below.
void TDataConverters::InternalTimeStampToSQLTimeStamp(const TTimeStamp& source, TSQLTimeStamp& dest) {
  // The leading :: is needed: inside the class the plain name finds the converter
  // DateTimeToSQLTimeStamp(TConvertInfo&), which hides the framework's function.
  dest = ::DateTimeToSQLTimeStamp(TimeStampToDateTime(source));
}

// A time stamp carries no zone, so it is taken as local time: its fields stay the same and the
// local offset is attached.
void TDataConverters::InternalTimeStampToSQLTimeStampOffset(const TTimeStamp& source, TSQLTimeStampOffset& dest) {
  TSQLTimeStamp local;
  InternalTimeStampToSQLTimeStamp(source, local);
  InternalSQLTimeStampToSQLTimeStampOffset(local, dest);
}

// Takes the source as local clock time and attaches the local offset; the clock fields are not
// moved.
void TDataConverters::InternalSQLTimeStampToSQLTimeStampOffset(const TSQLTimeStamp& source,
                                                               TSQLTimeStampOffset& dest) {
  const Integer offset = GetLocalTimeZoneOffset();
  dest = WithZone(source, static_cast<SmallInt>(offset / 60), static_cast<SmallInt>(std::abs(offset) % 60));
}

// The result of ShiftToLocal is dropped here, so a caller cannot tell moved fields from ones
// copied unmoved because they are no date-time.
void TDataConverters::InternalSQLTimeStampOffsetToSQLTimeStamp(const TSQLTimeStampOffset& source,
                                                               TSQLTimeStamp& dest) {
  ShiftToLocal(source, dest);
}

// On failure value holds the zero date-time, so a caller can go on converting it and leave the
// decision about writing to WriteChecked.
TConvertStatus TDataConverters::InternalReadSQLTimeStamp(const void* source, TSQLTimeStamp& value) {
  value = ReadValue<TSQLTimeStamp>(source);
  return ValidateSQLTimeStamp(value);
}

// A failed clock is replaced by the zero date-time, but the zone hour that was read is kept.
TConvertStatus TDataConverters::InternalReadSQLTimeStampOffset(const void* source, TSQLTimeStampOffset& value) {
  value = ReadValue<TSQLTimeStampOffset>(source);
  return ValidateSQLTimeStampOffset(value);
}

TConvertStatus TDataConverters::InternalSQLTimeStampToTimeStamp(const void* source, TTimeStamp& value) {
  TSQLTimeStamp ts;
  // The order matters: the split does not check the hour, minute and second and relies on the
  // validation before it. Both failures end in the same replacement and status.
  if (InternalReadSQLTimeStamp(source, ts) != csSuccess || !TrySplitValidTimeStamp(ts, value)) {
    value = kZeroTimeStamp;
    return csInvalidSQLTimeStampValue;
  }
  return csSuccess;
}

TConvertStatus TDataConverters::InternalSQLTimeStampOffsetToTimeStamp(const void* source, TTimeStamp& value) {
  TSQLTimeStampOffset ts;
  TSQLTimeStamp local;
  TDateTime moment;
  // Each step needs the result of the one before. ShiftToLocal tests the clock without its
  // fractions, so the final encoding is what refuses fractions of 1000 or more.
  if (InternalReadSQLTimeStampOffset(source, ts) != csSuccess || !ShiftToLocal(ts, local) ||
      !TryToDateTime(local, moment)) {
    value = kZeroTimeStamp;
    return csInvalidSQLTimeStampValue;
  }
  value = DateTimeToTimeStamp(moment);
  return csSuccess;
}

TConvertStatus TDataConverters::InternalSQLTimeStampToDate(const void* source, Integer& value) {
  TTimeStamp ts;
  TConvertStatus status = InternalSQLTimeStampToTimeStamp(source, ts);
  // Losing a time of day counts as truncation, but an earlier failure keeps its own status. The
  // value is set in every case: 2024-01-02 10:00 gives the day of January 2 with csDataTruncated.
  if (status == csSuccess && ts.Time != 0) status = csDataTruncated;
  value = ts.Date;
  return status;
}

TConvertStatus TDataConverters::InternalSQLTimeStampToTime(const void* source, Integer& value) {
  TTimeStamp ts;
  TConvertStatus status = InternalSQLTimeStampToTimeStamp(source, ts);
  // A date is lost only if it is a real one. An all-zero date arrives here as DateDelta, so
  // 0000-00-00 10:00 and 1899-12-30 10:00 both give 36000000 with success.
  if (status == csSuccess && ts.Date != 0 && ts.Date != DateDelta) status = csDataTruncated;
  value = ts.Time;
  return status;
}

TConvertStatus TDataConverters::ValidateSQLTimeStamp(TSQLTimeStamp& value) {
  // Only a date whose three fields are all zero counts as absent; 2024-00-00 is checked like any
  // other date and fails.
  const bool noDate = value.Year == 0 && value.Month == 0 && value.Day == 0;
  const bool noTime = value.Hour == 0 && value.Minute == 0 && value.Second == 0;
  bool valid = true;
  if (!noDate) {
    // The month must be checked before DaysInAMonth is called, so that it is never asked about a
    // month outside 1..12.
    valid = value.Year != 0 && value.Month >= 1 && value.Month <= 12 && value.Day >= 1 &&
            value.Day <= DaysInAMonth(value.Year, value.Month);
  }
  // A second of 60 is refused, so leap seconds do not pass.
  if (valid && !noTime) valid = value.Hour <= 23 && value.Minute <= 59 && value.Second <= 59;
  if (valid) return csSuccess;
  // One bad field replaces the whole value, including the parts that were valid and the fractions.
  value = kZeroSQLTimeStamp;
  return csInvalidSQLTimeStampValue;
}

TConvertStatus TDataConverters::ValidateSQLTimeStampOffset(TSQLTimeStampOffset& value) {
  TSQLTimeStamp clock = ClockOf(value);
  TConvertStatus status = ValidateSQLTimeStamp(clock);
  // Takes over the clock, possibly replaced, and puts the original zone back, since ClockOf had
  // dropped it.
  value = WithZone(clock, value.TimeZoneHour, value.TimeZoneMinute);
  // The hour carries the sign of the offset; with hour 0 the minute does ("-00:30").
  const bool minuteValid = value.TimeZoneHour == 0 ? value.TimeZoneMinute >= -59 && value.TimeZoneMinute <= 59
                                                   : value.TimeZoneMinute >= 0 && value.TimeZoneMinute <= 59;
  // With a valid clock, a bad minute costs only the minute: zone hour -5 with minute 75 keeps the
  // clock and the hour and gets minute 0. After a failed clock the minute is left as read.
  if (status == csSuccess && !minuteValid) {
    value.TimeZoneMinute = 0;
    status = csInvalidSQLTimeStampValue;
  }
  return status;
}

// ---- Parsing ----

bool TDataConverters::ConvertStrToDate(const String& text, const String& format, TDateTime& value) {
  return ParseDateTime(text, format, pkDate, value);
}

bool TDataConverters::ConvertStrToTime(const String& text, const String& format, TDateTime& value) {
  return ParseDateTime(text, format, pkTime, value);
}

bool TDataConverters::ConvertStrToDateTime(const String& text, const String& format, TDateTime& value) {
  return ParseDateTime(text, format, pkDateTime, value);
}

// The format is split as for a date with time. The result is not run through ValidateSQLTimeStamp
// here.
bool TDataConverters::ConvertStrToSQLTimeStamp(const String& text, const String& format, TSQLTimeStamp& value) {
  if (format.empty()) return TryStrToSQLTimeStamp(Trim(text), value, FormatSettings);
  return TryStrToSQLTimeStamp(Trim(text), value, ParseSettings(format, pkDateTime));
}

TConvertStatus TDataConverters::InternalStrToDate(const String& text, const String& format, void* dest,
                                                  bool ignoreConvertErrors) {
  TTimeStamp ts;
  TConvertStatus status;
  // On false nothing is written and the destination keeps its old content; status already holds
  // the error.
  if (!ParseTimeStamp(text, format, pkDate, ignoreConvertErrors, ts, status)) return status;
  // The parser also accepts a time in the text, so a time of day other than midnight is reported.
  // The day is written all the same, even when errors are not ignored, which differs from the
  // converters that end in WriteChecked.
  if (status == csSuccess && ts.Time != 0) status = csDataTruncated;
  WriteValue<Integer>(dest, ts.Date);
  return status;
}

// Only the time of day is kept; a date in the text is dropped without changing the status.
TConvertStatus TDataConverters::InternalStrToTime(const String& text, const String& format, void* dest,
                                                  bool ignoreConvertErrors) {
  TTimeStamp ts;
  TConvertStatus status;
  if (!ParseTimeStamp(text, format, pkTime, ignoreConvertErrors, ts, status)) return status;
  WriteValue<Integer>(dest, ts.Time);
  return status;
}

TConvertStatus TDataConverters::InternalStrToDateTime(const String& text, const String& format, void* dest,
                                                      bool ignoreConvertErrors) {
  TTimeStamp ts;
  TConvertStatus status;
  if (!ParseTimeStamp(text, format, pkDateTime, ignoreConvertErrors, ts, status)) return status;
  // The time stamp is joined into one count of milliseconds, the form InternalReadTimeStamp splits
  // again.
  WriteValue<Double>(dest, MSecsOf(ts));
  return status;
}

TConvertStatus TDataConverters::InternalStrToSQLTimeStamp(const String& text, const String& format, void* dest,
                                                          bool ignoreConvertErrors) {
  TSQLTimeStamp ts;
  TConvertStatus status;
  if (!ParseSQLTimeStamp(text, format, ignoreConvertErrors, ts, status)) return status;
  WriteValue(dest, ts);
  return status;
}

TConvertStatus TDataConverters::InternalStrToSQLTimeStampOffset(const String& text, const String& format,
                                                                void* dest, bool ignoreConvertErrors) {
  TSQLTimeStamp ts;
  TConvertStatus status;
  if (!ParseSQLTimeStamp(text, format, ignoreConvertErrors, ts, status)) return status;
  // The text's clock gets offset 0, so it counts as UTC. This differs from converting a stored
  // timestamp, which attaches the local offset.
  WriteValue(dest, WithZone(ts, 0, 0));
  return status;
}

// ---- Date ----

TConvertStatus TDataConverters::DateToDateTime(TConvertInfo& info) {
  Integer day;
  const TConvertStatus status = ReadDate(info.Source, day);
  // The cast comes first because the product does not fit 32 bits: day 693594 gives 59926521600000
  // milliseconds.
  return WriteChecked(info, status, static_cast<Double>(day) * MSecsPerDay);
}

TConvertStatus TDataConverters::DateToSQLTimeStamp(TConvertInfo& info) {
  Integer day;
  const TConvertStatus status = ReadDate(info.Source, day);
  TSQLTimeStamp ts;
  // A date becomes midnight of its day. The conversion runs after a failed read too, since day is
  // then the replacement.
  InternalTimeStampToSQLTimeStamp({.Time = 0, .Date = day}, ts);
  return WriteChecked(info, status, ts);
}

TConvertStatus TDataConverters::DateToSQLTimeStampOffset(TConvertInfo& info) {
  Integer day;
  const TConvertStatus status = ReadDate(info.Source, day);
  TSQLTimeStampOffset ts;
  InternalTimeStampToSQLTimeStampOffset({.Time = 0, .Date = day}, ts);
  return WriteChecked(info, status, ts);
}

// The text converters of each type differ only in the writer, which knows the destination's
// layout; the reading, formatting and overflow handling are shared in ToText.
TConvertStatus TDataConverters::DateToAStr(TConvertInfo& info) { return ToText(info, DateText, WriteAStr); }
TConvertStatus TDataConverters::DateToWStr(TConvertInfo& info) { return ToText(info, DateText, WriteWStr); }
TConvertStatus TDataConverters::DateToExtAStr(TConvertInfo& info) { return ToText(info, DateText, WriteExtAStr); }
TConvertStatus TDataConverters::DateToExtWStr(TConvertInfo& info) { return ToText(info, DateText, WriteExtWStr); }
// The byte and blob converters copy the stored value as it is. ReadDate is not involved, so a day
// of 0 or less is copied without an error. The size must be that of the stored value, here a
// four-byte Integer.
TConvertStatus TDataConverters::DateToBytes(TConvertInfo& info) { return WriteBytes(info, info.Source, 4); }
TConvertStatus TDataConverters::DateToVarBytes(TConvertInfo& info) { return WriteVarBytes(info, info.Source, 4); }
TConvertStatus TDataConverters::DateToExtBytes(TConvertInfo& info) { return WriteExtBytes(info, info.Source, 4); }
TConvertStatus TDataConverters::DateToExtVarBytes(TConvertInfo& info) {
  return WriteExtVarBytes(info, info.Source, 4);
}
TConvertStatus TDataConverters::DateToBlob(TConvertInfo& info) { return WriteBlob(info, info.Source, 4); }

TConvertStatus TDataConverters::DateToVariant(TConvertInfo& info) {
  Integer day;
  const TConvertStatus status = ReadDate(info.Source, day);
  return WriteDateTimeVariant(info, status, TimeStampToDateTime({.Time = 0, .Date = day}));
}

// ---- Time ----

TConvertStatus TDataConverters::TimeToDateTime(TConvertInfo& info) {
  Integer msecs;
  const TConvertStatus status = ReadTime(info.Source, msecs);
  // A time is placed on 1899-12-30, the day that DateTimeToTime drops without reporting
  // truncation, so a time of day survives the way there and back.
  return WriteChecked(info, status, static_cast<Double>(DateDelta) * MSecsPerDay + msecs);
}

TConvertStatus TDataConverters::TimeToSQLTimeStamp(TConvertInfo& info) {
  Integer msecs;
  const TConvertStatus status = ReadTime(info.Source, msecs);
  return WriteChecked(info, status, ::DateTimeToSQLTimeStamp(TimeOfDay(msecs)));
}

TConvertStatus TDataConverters::TimeToSQLTimeStampOffset(TConvertInfo& info) {
  Integer msecs;
  const TConvertStatus status = ReadTime(info.Source, msecs);
  TSQLTimeStampOffset ts;
  // The fields of 1899-12-30 with this time are tagged with the local offset; the time itself is
  // not shifted.
  InternalSQLTimeStampToSQLTimeStampOffset(::DateTimeToSQLTimeStamp(TimeOfDay(msecs)), ts);
  return WriteChecked(info, status, ts);
}

TConvertStatus TDataConverters::TimeToAStr(TConvertInfo& info) { return ToText(info, InternalTimeToStr, WriteAStr); }
TConvertStatus TDataConverters::TimeToWStr(TConvertInfo& info) { return ToText(info, InternalTimeToStr, WriteWStr); }
TConvertStatus TDataConverters::TimeToExtAStr(TConvertInfo& info) {
  return ToText(info, InternalTimeToStr, WriteExtAStr);
}
TConvertStatus TDataConverters::TimeToExtWStr(TConvertInfo& info) {
  return ToText(info, InternalTimeToStr, WriteExtWStr);
}
TConvertStatus TDataConverters::TimeToBytes(TConvertInfo& info) { return WriteBytes(info, info.Source, 4); }
TConvertStatus TDataConverters::TimeToVarBytes(TConvertInfo& info) { return WriteVarBytes(info, info.Source, 4); }
TConvertStatus TDataConverters::TimeToExtBytes(TConvertInfo& info) { return WriteExtBytes(info, info.Source, 4); }
TConvertStatus TDataConverters::TimeToExtVarBytes(TConvertInfo& info) {
  return WriteExtVarBytes(info, info.Source, 4);
}
TConvertStatus TDataConverters::TimeToBlob(TConvertInfo& info) { return WriteBlob(info, info.Source, 4); }

TConvertStatus TDataConverters::TimeToVariant(TConvertInfo& info) {
  Integer msecs;
  const TConvertStatus status = ReadTime(info.Source, msecs);
  // The variant gets a date-time whose day is 0, so the time is its fraction: 43200000
  // milliseconds gives 0.5.
  return WriteDateTimeVariant(info, status, TimeOfDay(msecs));
}

// ---- DateTime ----

TConvertStatus TDataConverters::DateTimeToDate(TConvertInfo& info) {
  TTimeStamp ts;
  TConvertStatus status = InternalReadTimeStamp(info.Source, ts);
  // Truncation is not csSuccess, so WriteChecked writes the shortened value only when errors are
  // ignored; otherwise the destination stays as it was.
  if (status == csSuccess && ts.Time != 0) status = csDataTruncated;
  return WriteChecked(info, status, ts.Date);
}

TConvertStatus TDataConverters::DateTimeToTime(TConvertInfo& info) {
  TTimeStamp ts;
  TConvertStatus status = InternalReadTimeStamp(info.Source, ts);
  // Day 0 is a bare count of milliseconds and DateDelta the zero date, so neither counts as a lost
  // date. A stored 3723004 splits into day 0 and 01:02:03.004 and converts with success.
  if (status == csSuccess && ts.Date != 0 && ts.Date != DateDelta) status = csDataTruncated;
  return WriteChecked(info, status, ts.Time);
}

TConvertStatus TDataConverters::DateTimeToSQLTimeStamp(TConvertInfo& info) {
  TTimeStamp ts;
  // ReadMoment is needed instead of the plain split because day 0 passes the split but cannot
  // become a timestamp.
  const TConvertStatus status = ReadMoment(info.Source, ts);
  TSQLTimeStamp value;
  InternalTimeStampToSQLTimeStamp(ts, value);
  return WriteChecked(info, status, value);
}

TConvertStatus TDataConverters::DateTimeToSQLTimeStampOffset(TConvertInfo& info) {
  TTimeStamp ts;
  const TConvertStatus status = ReadMoment(info.Source, ts);
  TSQLTimeStampOffset value;
  InternalTimeStampToSQLTimeStampOffset(ts, value);
  return WriteChecked(info, status, value);
}

TConvertStatus TDataConverters::DateTimeToAStr(TConvertInfo& info) {
  return ToText(info, InternalDateTimeToStr, WriteAStr);
}
TConvertStatus TDataConverters::DateTimeToWStr(TConvertInfo& info) {
  return ToText(info, InternalDateTimeToStr, WriteWStr);
}
TConvertStatus TDataConverters::DateTimeToExtAStr(TConvertInfo& info) {
  return ToText(info, InternalDateTimeToStr, WriteExtAStr);
}
TConvertStatus TDataConverters::DateTimeToExtWStr(TConvertInfo& info) {
  return ToText(info, InternalDateTimeToStr, WriteExtWStr);
}
// The eight bytes are the stored Double, copied without the checks of InternalReadTimeStamp.
TConvertStatus TDataConverters::DateTimeToBytes(TConvertInfo& info) { return WriteBytes(info, info.Source, 8); }
TConvertStatus TDataConverters::DateTimeToVarBytes(TConvertInfo& info) {
  return WriteVarBytes(info, info.Source, 8);
}
TConvertStatus TDataConverters::DateTimeToExtBytes(TConvertInfo& info) {
  return WriteExtBytes(info, info.Source, 8);
}
TConvertStatus TDataConverters::DateTimeToExtVarBytes(TConvertInfo& info) {
  return WriteExtVarBytes(info, info.Source, 8);
}
TConvertStatus TDataConverters::DateTimeToBlob(TConvertInfo& info) { return WriteBlob(info, info.Source, 8); }

TConvertStatus TDataConverters::DateTimeToVariant(TConvertInfo& info) {
  TTimeStamp ts;
  const TConvertStatus status = ReadMoment(info.Source, ts);
  return WriteDateTimeVariant(info, status, TimeStampToDateTime(ts));
}

// ---- SQLTimeStamp ----

TConvertStatus TDataConverters::SQLTimeStampToDate(TConvertInfo& info) {
  Integer day;
  const TConvertStatus status = InternalSQLTimeStampToDate(info.Source, day);
  return WriteChecked(info, status, day);
}

TConvertStatus TDataConverters::SQLTimeStampToTime(TConvertInfo& info) {
  Integer msecs;
  const TConvertStatus status = InternalSQLTimeStampToTime(info.Source, msecs);
  return WriteChecked(info, status, msecs);
}

TConvertStatus TDataConverters::SQLTimeStampToDateTime(TConvertInfo& info) {
  TTimeStamp ts;
  const TConvertStatus status = InternalSQLTimeStampToTimeStamp(info.Source, ts);
  // After a failure ts is the zero date-time, so the value offered to WriteChecked is the stored
  // form of 1899-12-30.
  return WriteChecked(info, status, MSecsOf(ts));
}

TConvertStatus TDataConverters::SQLTimeStampToSQLTimeStampOffset(TConvertInfo& info) {
  TSQLTimeStamp ts;
  const TConvertStatus status = InternalReadSQLTimeStamp(info.Source, ts);
  TSQLTimeStampOffset value;
  // An invalid source has become the zero date-time by now and is tagged like a valid one; the
  // status decides whether it is written.
  InternalSQLTimeStampToSQLTimeStampOffset(ts, value);
  return WriteChecked(info, status, value);
}

TConvertStatus TDataConverters::SQLTimeStampToAStr(TConvertInfo& info) {
  return ToText(info, InternalSQLTimeStampToStr, WriteAStr);
}
TConvertStatus TDataConverters::SQLTimeStampToWStr(TConvertInfo& info) {
  return ToText(info, InternalSQLTimeStampToStr, WriteWStr);
}
TConvertStatus TDataConverters::SQLTimeStampToExtAStr(TConvertInfo& info) {
  return ToText(info, InternalSQLTimeStampToStr, WriteExtAStr);
}
TConvertStatus TDataConverters::SQLTimeStampToExtWStr(TConvertInfo& info) {
  return ToText(info, InternalSQLTimeStampToStr, WriteExtWStr);
}
// The size must match the stored timestamp: ReadSQLTimeStamp, which turns bytes back into one,
// asks for sizeof(T).
TConvertStatus TDataConverters::SQLTimeStampToBytes(TConvertInfo& info) { return WriteBytes(info, info.Source, 16); }
TConvertStatus TDataConverters::SQLTimeStampToVarBytes(TConvertInfo& info) {
  return WriteVarBytes(info, info.Source, 16);
}
TConvertStatus TDataConverters::SQLTimeStampToExtBytes(TConvertInfo& info) {
  return WriteExtBytes(info, info.Source, 16);
}
TConvertStatus TDataConverters::SQLTimeStampToExtVarBytes(TConvertInfo& info) {
  return WriteExtVarBytes(info, info.Source, 16);
}
TConvertStatus TDataConverters::SQLTimeStampToBlob(TConvertInfo& info) { return WriteBlob(info, info.Source, 16); }

TConvertStatus TDataConverters::SQLTimeStampToVariant(TConvertInfo& info) {
  TTimeStamp ts;
  const TConvertStatus status = InternalSQLTimeStampToTimeStamp(info.Source, ts);
  return WriteDateTimeVariant(info, status, TimeStampToDateTime(ts));
}

// ---- SQLTimeStampOffset ----

TConvertStatus TDataConverters::SQLTimeStampOffsetToDate(TConvertInfo& info) {
  TSQLTimeStamp local;
  // The result can be ignored: fields that are no date-time arrive unmoved and fail the checks in
  // the next step. The shift must come before the day is taken, since it can change the day: 23:00
  // +00:00 on January 1 is 01:00 on January 2 at a local offset of 120.
  ShiftToLocal(ReadValue<TSQLTimeStampOffset>(info.Source), local);
  Integer day;
  const TConvertStatus status = InternalSQLTimeStampToDate(&local, day);
  return WriteChecked(info, status, day);
}

TConvertStatus TDataConverters::SQLTimeStampOffsetToTime(TConvertInfo& info) {
  TSQLTimeStamp local;
  ShiftToLocal(ReadValue<TSQLTimeStampOffset>(info.Source), local);
  Integer msecs;
  // The local copy stands in for a stored timestamp, because the shared step reads its source
  // through an untyped pointer.
  const TConvertStatus status = InternalSQLTimeStampToTime(&local, msecs);
  return WriteChecked(info, status, msecs);
}

TConvertStatus TDataConverters::SQLTimeStampOffsetToDateTime(TConvertInfo& info) {
  TSQLTimeStamp local;
  ShiftToLocal(ReadValue<TSQLTimeStampOffset>(info.Source), local);
  TTimeStamp ts;
  // The fractions that ShiftToLocal carried over unchecked are tested here, together with the
  // other fields.
  const TConvertStatus status = InternalSQLTimeStampToTimeStamp(&local, ts);
  return WriteChecked(info, status, MSecsOf(ts));
}

TConvertStatus TDataConverters::SQLTimeStampOffsetToSQLTimeStamp(TConvertInfo& info) {
  TSQLTimeStampOffset ts;
  TConvertStatus status = InternalReadSQLTimeStampOffset(info.Source, ts);
  TSQLTimeStamp local;
  // A validated clock can still be no date-time, for example with a year after 9999. The unmoved
  // fields are then replaced, as they would not be local time.
  if (!ShiftToLocal(ts, local)) {
    local = kZeroSQLTimeStamp;
    status = csInvalidSQLTimeStampValue;
  }
  return WriteChecked(info, status, local);
}

// The text shows the stored clock and zone; the converters to date, time and timestamp move the
// clock to local time first.
TConvertStatus TDataConverters::SQLTimeStampOffsetToAStr(TConvertInfo& info) {
  return ToText(info, InternalSQLTimeStampOffsetToStr, WriteAStr);
}
TConvertStatus TDataConverters::SQLTimeStampOffsetToWStr(TConvertInfo& info) {
  return ToText(info, InternalSQLTimeStampOffsetToStr, WriteWStr);
}
TConvertStatus TDataConverters::SQLTimeStampOffsetToExtAStr(TConvertInfo& info) {
  return ToText(info, InternalSQLTimeStampOffsetToStr, WriteExtAStr);
}
TConvertStatus TDataConverters::SQLTimeStampOffsetToExtWStr(TConvertInfo& info) {
  return ToText(info, InternalSQLTimeStampOffsetToStr, WriteExtWStr);
}
// The size covers the clock and the zone, so the copy keeps the original offset and no shift takes
// place.
TConvertStatus TDataConverters::SQLTimeStampOffsetToBytes(TConvertInfo& info) {
  return WriteBytes(info, info.Source, 20);
}
TConvertStatus TDataConverters::SQLTimeStampOffsetToVarBytes(TConvertInfo& info) {
  return WriteVarBytes(info, info.Source, 20);
}
TConvertStatus TDataConverters::SQLTimeStampOffsetToExtBytes(TConvertInfo& info) {
  return WriteExtBytes(info, info.Source, 20);
}
TConvertStatus TDataConverters::SQLTimeStampOffsetToExtVarBytes(TConvertInfo& info) {
  return WriteExtVarBytes(info, info.Source, 20);
}
TConvertStatus TDataConverters::SQLTimeStampOffsetToBlob(TConvertInfo& info) {
  return WriteBlob(info, info.Source, 20);
}

TConvertStatus TDataConverters::SQLTimeStampOffsetToVariant(TConvertInfo& info) {
  TTimeStamp ts;
  // This path validates the zone minute as well, so a bad minute is an error here and the variant
  // gets the zero date-time if errors are ignored.
  const TConvertStatus status = InternalSQLTimeStampOffsetToTimeStamp(info.Source, ts);
  return WriteDateTimeVariant(info, status, TimeStampToDateTime(ts));
}
