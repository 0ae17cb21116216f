// TTimeZoneUtils: offset texts, the time-of-day arithmetic in ten-thousandths of a second, the
// machine's local offsets and the parser of zoned texts. None of it calls the client.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "MorCall.h"
#include "MorConsts.h"
#include "NxFunctions.h"
#include "PlDateFormat.h"
#include "PlFormat.h"
#include "PlNumText.h"
#include "PlStrUtils.h"

namespace {

constexpr Integer kMaxOffsetHour = 14;

bool IsBlank(Char c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; }
bool IsDigit(Char c) { return c >= u'0' && c <= u'9'; }

// ten-thousandths of a second as a span of days, added away from zero for a negative date-time.
TDateTime AddSpan(TDateTime value, TDateTime span) { return value < 0 ? value - span : value + span; }

// The ten-thousandths from 1899-12-30 of a date-time, rounded half away from zero, counted away
// from zero as the date-time's time is before that day.
double RoundedTicks(TDateTime value) {
  const double x = value * TicksPerDay;
  return std::trunc(x < 0 ? x - 0.5 : x + 0.5);
}

// A date-time on one scale: before 1899-12-30 the time of day counts toward the later moment.
double OnOneScale(TDateTime value) {
  if (value >= 0) return value;
  const double day = std::trunc(value);
  return day + (day - value);
}

}  // namespace

String TTimeZoneUtils::GetTimeZoneOffset(Integer minutes) {
  const Integer hour = GetHrTimeZoneOffset(minutes);
  const Integer minute = GetMinTimeZoneOffset(minutes);
  if (minutes > 0) return Format(u"+%.2d:%.2d", {hour, minute});
  // -59 to -1 minutes have hour 0: the sign goes in front of it.
  if (minutes < 0 && hour == 0) return Format(u"-00:%.2d", {minute});
  return Format(u"%.2d:%.2d", {hour, minute});
}

String TTimeZoneUtils::GetTimeZoneOffset(SmallInt hour, SmallInt minute) {
  if (hour == 0 && minute < 0) return u"-0:" + IntToStr(-minute);
  return (hour >= 0 ? u"+" : u"") + IntToStr(hour) + u":" + IntToStr(std::abs(minute));
}

bool TTimeZoneUtils::IsTimeZoneOffset(const String& text) {
  for (const Char c : Trim(text)) {
    if (!IsDigit(c) && c != u'+' && c != u'-' && c != u':') return false;
  }
  return true;
}

void TTimeZoneUtils::GetHrMinTimeZoneOffset(const String& text, Integer& hour, Integer& minute) {
  const String s = Trim(text);
  const std::size_t colon = s.find(u':');
  const String hourText = colon == String::npos ? s : String(s.substr(0, colon));
  const String minuteText = colon == String::npos ? String() : String(s.substr(colon + 1));
  hour = hourText.IsEmpty() ? 0 : StrToInt(hourText);
  minute = minuteText.IsEmpty() ? 0 : StrToInt(minuteText);
  const bool negative = Trim(hourText).starts_with(u"-");
  const Integer absHour = std::abs(hour);
  if (absHour > kMaxOffsetHour || minute < 0 || minute > 59 || (absHour == kMaxOffsetHour && minute != 0))
    RaiseError(Format(SBadTimeZoneOffset, {String(negative ? u"-" : u"+"), absHour, std::abs(minute)}));
  if (negative && hour == 0) minute = -minute;
}

bool TTimeZoneUtils::GetTimeZoneOffsetValue(const String& text, Integer& minutes) {
  if (!IsTimeZoneOffset(text)) return false;
  Integer hour = 0;
  Integer minute = 0;
  GetHrMinTimeZoneOffset(text, hour, minute);
  minutes = hour < 0 ? hour * 60 - minute : hour * 60 + minute;
  return true;
}

TDateTime TTimeZoneUtils::FBEncodeTime(Cardinal hour, Cardinal minute, Cardinal second, Cardinal fractions) {
  if (hour >= 24 || minute >= 60 || second >= 60 || fractions >= 10000)
    RaiseError(Format(SBadTimeOfDay,
                      {Int64(hour), Int64(minute), Int64(second), Int64(fractions)}));
  const Int64 ticks = Int64(hour) * 36000000 + Int64(minute) * 600000 + Int64(second) * 10000 + fractions;
  return static_cast<TDateTime>(ticks) / TicksPerDay;
}

void TTimeZoneUtils::FBDecodeTime(TDateTime value, Word& hour, Word& minute, Word& second, Cardinal& fractions) {
  Int64 ticks = static_cast<Int64>(std::fmod(std::fabs(RoundedTicks(value)), static_cast<double>(TicksPerDay)));
  hour = static_cast<Word>(ticks / 36000000);
  ticks %= 36000000;
  minute = static_cast<Word>(ticks / 600000);
  ticks %= 600000;
  second = static_cast<Word>(ticks / 10000);
  fractions = static_cast<Cardinal>(ticks % 10000);
}

void TTimeZoneUtils::MorDecodeDate(TDateTime value, Cardinal& year, Cardinal& month, Cardinal& day) {
  // The whole day, on which FBDecodeTime's ten-thousandths lie; the next one when they round up
  // to midnight, where FBDecodeTime gives 00:00:00.0000. (Dates count on, also before
  // 1899-12-30: the next day of -1, 1899-12-29, is 0.)
  double date = std::trunc(value);
  if (std::fabs(RoundedTicks(value)) >= (std::fabs(date) + 1) * TicksPerDay) date += 1;
  Word y, m, d;
  DecodeDate(date, y, m, d);
  year = y;
  month = m;
  day = d;
}

void TTimeZoneUtils::MorDecodeTime(TDateTime value, Cardinal& hour, Cardinal& minute, Cardinal& second,
                                   Cardinal& fractions) {
  Word h, m, s;
  FBDecodeTime(value, h, m, s, fractions);
  hour = h;
  minute = m;
  second = s;
}

Integer TTimeZoneUtils::ComputeEffectiveOffset(TDateTime a, TDateTime b) {
  return static_cast<Integer>(std::lround((OnOneScale(a) - OnOneScale(b)) * 1440.0));
}

Integer TTimeZoneUtils::GetLocalOffset(TDateTime value, Word dataType) {
  return GetUTCOffset(value, dataType == dtTimeStampTZ) / 60;
}

Integer TTimeZoneUtils::GetLocalOffset(const TSQLTimeStamp& value, Word dataType) {
  return GetLocalOffset(SQLTimeStampToDateTime(value), dataType);
}

String TTimeZoneUtils::GetLocalOffsetAsString(TDateTime value, Word dataType) {
  return GetTimeZoneOffset(GetLocalOffset(value, dataType));
}

String TTimeZoneUtils::GetLocalOffsetAsString(const TSQLTimeStamp& value, Word dataType) {
  return GetTimeZoneOffset(GetLocalOffset(value, dataType));
}

bool TTimeZoneUtils::ParseDateTimeTZString(const String& text, TDateTime& value, String& zone, bool timeOnly,
                                           const TFormatSettings& fs) {
  zone.clear();
  if (text.IsEmpty()) return false;
  value = 0;
  const std::size_t length = text.size();
  std::size_t pos = 0;
  auto skipBlanks = [&] {
    while (pos < length && IsBlank(text[pos])) ++pos;
  };
  // The longest run from `pos` of digits and `separator`.
  auto run = [&](Char separator) {
    std::size_t end = pos;
    while (end < length && (IsDigit(text[end]) || text[end] == separator)) ++end;
    return end;
  };
  skipBlanks();
  if (!timeOnly) {
    const std::size_t end = run(fs.DateSeparator);
    TDateTime date;
    if (end > pos && TryStrToDate(String(text.substr(pos, end - pos)), date, fs)) {
      value = date;
      pos = end;
    }
  }
  skipBlanks();
  const std::size_t timeEnd = run(fs.TimeSeparator);
  TDateTime time;
  if (timeEnd == pos || !TryStrToTime(String(text.substr(pos, timeEnd - pos)), time, fs)) return false;
  value = AddSpan(value, time);
  pos = timeEnd;
  if (pos < length && text[pos] == u'.') {
    ++pos;
    std::size_t end = pos;
    while (end < length && IsDigit(text[end])) ++end;
    const std::size_t digits = std::min<std::size_t>(end - pos, 4);
    Integer fraction = 0;
    if (!TryStrToInt(String(text.substr(pos, digits)), fraction)) return false;
    for (std::size_t i = digits; i < 4; ++i) fraction *= 10;
    value = AddSpan(value, static_cast<TDateTime>(fraction) / TicksPerDay);
    pos = end;
  }
  skipBlanks();
  if (pos < length) {
    std::size_t end = pos;
    while (end < length && !IsBlank(text[end])) ++end;
    zone = String(text.substr(pos, end - pos));
  }
  return true;
}
