#include "NxFunctions.h"

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string_view>

#include "KyConsts.h"
#include "NxCLRClasses.h"
#include "PlCollation.h"
#include "PlDateFormat.h"
#include "PlExceptions.h"
#include "PlFormat.h"
#include "PlNumText.h"
#include "PlStrUtils.h"
#include "PlStringList.h"
#include "PlTimeZone.h"

namespace {

constexpr std::u16string_view kDayNames[7] = {u"Sun", u"Mon", u"Tue", u"Wed", u"Thu", u"Fri", u"Sat"};
constexpr std::u16string_view kMonthNames[12] = {u"Jan", u"Feb", u"Mar", u"Apr", u"May", u"Jun",
                                                  u"Jul", u"Aug", u"Sep", u"Oct", u"Nov", u"Dec"};

// Month names that dates are read with, one row per spelling, searched row by row.
constexpr std::u16string_view kInputMonthNames[8][12] = {
    {u"JAN", u"FEB", u"MAR", u"APR", u"MAY", u"JUN", u"JUL", u"AUG", u"SEP", u"OCT", u"NOV", u"DEC"},
    {u"", u"", u"", u"", u"", u"JUNE", u"JULY", u"", u"SEPT", u"", u"", u""},
    {u"ENO", u"FBRO", u"MZO", u"AB", u"", u"", u"", u"AGTO", u"SBRE", u"OBRE", u"NBRE", u"DBRE"},
    {u"", u"", u"MRZ", u"", u"MAI", u"", u"", u"", u"", u"OKT", u"", u"DEZ"},
    {u"", u"", u"MRT", u"", u"MEI", u"", u"", u"", u"", u"OKT", u"", u""},
    {u"", u"", u"", u"", u"MAJ", u"", u"", u"AVG", u"", u"", u"", u""},
    {u"JANV", u"F\u00C9V", u"MARS", u"AVR", u"MAI", u"JUIN", u"JUIL", u"AO\u00DB", u"SEPT", u"", u"", u"D\u00C9C"},
    {u"", u"F\u00C9VR", u"", u"", u"", u"", u"JUI", u"AO\u00DBT", u"", u"", u"", u""},
};

// A zone abbreviation and its offset (sign, two hour and two minute digits). An abbreviation
// that stands for several zones takes the first of them.
struct TTimeZoneOffsetName {
  std::u16string_view Name;
  std::u16string_view Offset;
};

constexpr TTimeZoneOffsetName kTimeZoneOffsetNames[] = {
    {u"A", u"+0100"}, {u"ACDT", u"+1030"}, {u"ACST", u"+0930"}, {u"ACT", u"+0800"}, {u"ADT", u"-0300"},
    {u"AEDT", u"+1100"}, {u"AEST", u"+1000"}, {u"AFT", u"+0430"}, {u"AKDT", u"-0800"}, {u"AKST", u"-0900"},
    {u"AMST", u"-0300"}, {u"AMST", u"+0500"}, {u"AMT", u"-0400"}, {u"AMT", u"+0400"}, {u"ART", u"-0300"},
    {u"AST", u"-0400"}, {u"AST", u"+0300"}, {u"AWDT", u"+0900"}, {u"AWST", u"+0800"}, {u"AZOST", u"-0100"},
    {u"AZT", u"+0400"}, {u"B", u"+0200"}, {u"BDT", u"+0800"}, {u"BIOT", u"+0600"}, {u"BIT", u"-1200"},
    {u"BOT", u"-0400"}, {u"BRT", u"-0300"}, {u"BST", u"+0100"}, {u"BST", u"+0600"}, {u"BTT", u"+0600"},
    {u"C", u"+0300"}, {u"CAT", u"+0200"}, {u"CCT", u"+0630"}, {u"CDT", u"+1030"}, {u"CDT", u"-0500"},
    {u"CEDT", u"+0200"}, {u"CEST", u"+0200"}, {u"CET", u"+0100"}, {u"CHADT", u"+1345"}, {u"CHAST", u"+1245"},
    {u"CHOT", u"+0800"}, {u"ChST", u"+1000"}, {u"CHUT", u"+1000"}, {u"CIST", u"-0800"}, {u"CIT", u"+0800"},
    {u"CKT", u"-1000"}, {u"CLST", u"-0300"}, {u"CLT", u"-0400"}, {u"COST", u"-0400"}, {u"COT", u"-0500"},
    {u"CST", u"+1030"}, {u"CST", u"+0930"}, {u"CST", u"-0600"}, {u"CST", u"+0800"}, {u"CST", u"-0500"},
    {u"CT", u"+0800"}, {u"CVT", u"-0100"}, {u"CWST", u"+0845"}, {u"CXT", u"+0700"}, {u"D", u"+0400"},
    {u"DAVT", u"+0700"}, {u"DDUT", u"+1000"}, {u"DFT", u"+0100"}, {u"E", u"+0500"}, {u"EASST", u"-0500"},
    {u"EAST", u"-0600"}, {u"EAT", u"+0300"}, {u"ECT", u"-0400"}, {u"ECT", u"-0500"}, {u"EDT", u"+1100"},
    {u"EDT", u"-0400"}, {u"EEDT", u"+0300"}, {u"EEST", u"+0300"}, {u"EET", u"+0200"}, {u"EGST", u"+0000"},
    {u"EGT", u"-0100"}, {u"EIT", u"+0900"}, {u"EST", u"+1100"}, {u"EST", u"+1000"}, {u"EST", u"-0500"},
    {u"F", u"+0600"}, {u"FET", u"+0300"}, {u"FJT", u"+1200"}, {u"FKST", u"-0300"}, {u"FKST", u"-0300"},
    {u"FKT", u"-0400"}, {u"FNT", u"-0200"}, {u"G", u"+0700"}, {u"GALT", u"-0600"}, {u"GAMT", u"-0900"},
    {u"GET", u"+0400"}, {u"GFT", u"-0300"}, {u"GILT", u"+1200"}, {u"GIT", u"-0900"}, {u"GMT", u"+0000"},
    {u"GST", u"-0200"}, {u"GST", u"+0400"}, {u"GYT", u"-0400"}, {u"H", u"+0800"}, {u"HAA", u"-0300"},
    {u"HAC", u"-0500"}, {u"HADT", u"-0900"}, {u"HAE", u"-0400"}, {u"HAEC", u"+0200"}, {u"HAP", u"-0700"},
    {u"HAR", u"-0600"}, {u"HAST", u"-1000"}, {u"HAT", u"-0230"}, {u"HAY", u"-0800"}, {u"HKT", u"+0800"},
    {u"HMT", u"+0500"}, {u"HNA", u"-0400"}, {u"HNC", u"-0600"}, {u"HNE", u"-0500"}, {u"HNP", u"-0800"},
    {u"HNR", u"-0700"}, {u"HNT", u"-0330"}, {u"HNY", u"-0900"}, {u"HOVT", u"+0700"}, {u"HST", u"-1000"},
    {u"I", u"+0900"}, {u"ICT", u"+0700"}, {u"IDT", u"+0300"}, {u"IOT", u"+0300"}, {u"IRDT", u"+0430"},
    {u"IRKT", u"+0900"}, {u"IRST", u"+0330"}, {u"IST", u"+0100"}, {u"IST", u"+0530"}, {u"IST", u"+0200"},
    {u"JST", u"+0900"}, {u"K", u"+1000"}, {u"KGT", u"+0600"}, {u"KOST", u"+1100"}, {u"KRAT", u"+0700"},
    {u"KST", u"+0900"}, {u"L", u"+1100"}, {u"LHST", u"+1030"}, {u"LHST", u"+1100"}, {u"LINT", u"+1400"},
    {u"M", u"+1200"}, {u"MAGT", u"+1200"}, {u"MART", u"-0930"}, {u"MAWT", u"+0500"}, {u"MDT", u"-0600"},
    {u"MEHSZ", u"+0300"}, {u"MEST", u"+0200"}, {u"MESZ", u"+0200"}, {u"MET", u"+0100"}, {u"MEZ", u"+0100"},
    {u"MHT", u"+1200"}, {u"MIST", u"+1100"}, {u"MIT", u"-0930"}, {u"MMT", u"+0630"}, {u"MSD", u"+0400"},
    {u"MSK", u"+0300"}, {u"MST", u"-0700"}, {u"MST", u"+0800"}, {u"MST", u"+0630"}, {u"MUT", u"+0400"},
    {u"MVT", u"+0500"}, {u"MYT", u"+0800"}, {u"N", u"-0100"}, {u"NCT", u"+1100"}, {u"NDT", u"-0230"},
    {u"NFT", u"+1130"}, {u"NPT", u"+0545"}, {u"NST", u"-0330"}, {u"NT", u"-0330"}, {u"NUT", u"-1100"},
    {u"NZDT", u"+1300"}, {u"NZST", u"+1200"}, {u"O", u"-0200"}, {u"OMST", u"+0700"}, {u"ORAT", u"+0500"},
    {u"P", u"-0300"}, {u"PDT", u"-0700"}, {u"PET", u"-0500"}, {u"PETT", u"+1200"}, {u"PGT", u"+1000"},
    {u"PHOT", u"+1300"}, {u"PKT", u"+0500"}, {u"PMDT", u"-0200"}, {u"PMST", u"-0300"}, {u"PONT", u"+1100"},
    {u"PST", u"-0800"}, {u"PST", u"+0800"}, {u"PYST", u"-0300"}, {u"PYT", u"-0400"}, {u"Q", u"-0400"},
    {u"R", u"-0500"}, {u"RET", u"+0400"}, {u"ROTT", u"-0300"}, {u"S", u"-0600"}, {u"SAKT", u"+1100"},
    {u"SAMT", u"+0400"}, {u"SAST", u"+0200"}, {u"SBT", u"+1100"}, {u"SCT", u"+0400"}, {u"SGT", u"+0800"},
    {u"SLST", u"+0530"}, {u"SRT", u"-0300"}, {u"SST", u"-1100"}, {u"SST", u"+0800"}, {u"SYOT", u"+0300"},
    {u"T", u"-0700"}, {u"TAHT", u"-1000"}, {u"THA", u"+0700"}, {u"TFT", u"+0500"}, {u"TJT", u"+0500"},
    {u"TKT", u"+1300"}, {u"TLT", u"+0900"}, {u"TMT", u"+0500"}, {u"TOT", u"+1300"}, {u"TVT", u"+1200"},
    {u"U", u"-0800"}, {u"UCT", u"+0000"}, {u"ULAT", u"+0800"}, {u"UT", u"+0000"}, {u"UTC", u"+0000"},
    {u"UYST", u"-0200"}, {u"UYT", u"-0300"}, {u"UZT", u"+0500"}, {u"V", u"-0900"}, {u"VET", u"-0430"},
    {u"VLAT", u"+1000"}, {u"VOLT", u"+0400"}, {u"VOST", u"+0600"}, {u"VUT", u"+1100"}, {u"W", u"-1000"},
    {u"WAKT", u"+1200"}, {u"WAST", u"+0200"}, {u"WAT", u"+0100"}, {u"WDT", u"+0900"}, {u"WEDT", u"+0100"},
    {u"WEST", u"+0100"}, {u"WET", u"+0000"}, {u"WIT", u"+0700"}, {u"WST", u"+0900"}, {u"WST", u"+0800"},
    {u"X", u"-1100"}, {u"Y", u"-1200"}, {u"YAKT", u"+1000"}, {u"YEKT", u"+0600"}, {u"Z", u"+0000"},
};
static_assert(std::size(kTimeZoneOffsetNames) == 245);

String TwoDigits(Integer value) { return value < 10 ? u"0" + IntToStr(value) : IntToStr(value); }

// The text before the first `sep` (all of it when there is none); `s` keeps what follows the
// separator, without leading blanks.
String TakeWord(String& s, Char sep) {
  const std::size_t at = s.find(sep);
  const String word = s.substr(0, at);
  s = at == String::npos ? String() : TrimLeft(s.substr(at + 1));
  return word;
}

bool IsDigits(std::u16string_view s) {
  for (const Char c : s)
    if (c < u'0' || c > u'9') return false;
  return !s.empty();
}

TDateTime EncodeDateOf(Integer year, Integer month, Integer day) {
  if (year < 0 || year > 0xFFFF || month < 0 || month > 0xFFFF || day < 0 || day > 0xFFFF)
    throw EConvertError(SDateEncodeError);
  return EncodeDate(static_cast<Word>(year), static_cast<Word>(month), static_cast<Word>(day));
}

TDateTime EncodeTimeOf(Integer hour, Integer min, Integer sec) {
  if (hour < 0 || hour > 0xFFFF || min < 0 || min > 0xFFFF || sec < 0 || sec > 0xFFFF)
    throw EConvertError(u"Invalid argument to time encode");
  return EncodeTime(static_cast<Word>(hour), static_cast<Word>(min), static_cast<Word>(sec), 0);
}

enum TMeridiem : Byte { mdNone, mdAM, mdPM };

TMeridiem MeridiemOf(std::u16string_view word) { return word == u"AM" ? mdAM : (word == u"PM" ? mdPM : mdNone); }

// Takes "AM" or "PM" (upper case) out of the text: a word of its own, or the end of the first
// word (the time, as in "8:49:37PM").
TMeridiem TakeMeridiem(String& s) {
  std::size_t start = s.find_first_not_of(u' ');
  for (bool first = true; start != String::npos; first = false) {
    std::size_t end = s.find(u' ', start);
    if (end == String::npos) end = s.size();
    const std::u16string_view word = std::u16string_view(s).substr(start, end - start);
    if (const TMeridiem m = MeridiemOf(word); m != mdNone) {
      s.erase(start, end - start);
      return m;
    }
    if (const TMeridiem m = word.size() > 2 ? MeridiemOf(word.substr(word.size() - 2)) : mdNone; first && m != mdNone) {
      s.erase(end - 2, 2);
      return m;
    }
    start = s.find_first_not_of(u' ', end);
  }
  return mdNone;
}

// Reads an HTTP date text into its date-time and the zone text that follows the time; false for
// an empty text.
bool ParseHttpDate(const String& text, TDateTime& value, String& zone) {
  value = 0;
  String s = Trim(text);
  if (s.empty()) return false;

  if (StrToDay(s.substr(0, 3)) > 0) {  // a day name first
    if (s.size() > 4 && s[3] == u',' && s[4] != u' ') s.insert(4, 1, u' ');
    TakeWord(s, u' ');
  }

  const std::size_t dash = s.find(u'-', 1);
  const Char dateSep = dash != String::npos && dash < s.find(u' ') ? u'-' : u' ';
  Integer day, month;
  const String first = TakeWord(s, dateSep);
  month = StrToMonth(first);
  if (month == 0) {
    day = StrToIntDef(first, 1);
    month = StrToMonth(TakeWord(s, dateSep));
  } else {
    day = StrToIntDef(TakeWord(s, dateSep), 1);
  }

  String yearText = TakeWord(s, u' ');
  Integer year;
  if (!TryStrToInt(yearText, year)) {  // the time stands before the year
    const String timeText = yearText;
    yearText = TakeWord(s, u' ');
    s = TrimRight(timeText + u" " + s);
    year = StrToInt(yearText);
  }
  if (yearText.size() == 2)
    year += year <= 49 ? 2000 : 1900;
  else if (yearText.size() == 3)
    year += 1900;
  value = EncodeDateOf(year, month, day);

  const TMeridiem meridiem = TakeMeridiem(s);
  const std::size_t dot = s.find(u'.');
  const Char timeSep = dot != String::npos && dot < s.find(u' ') ? u'.' : u':';
  if (s.find(timeSep) != String::npos) {
    String timeText = TakeWord(s, u' ');
    Integer hour = StrToIntDef(TakeWord(timeText, timeSep), 0);
    const Integer min = StrToIntDef(TakeWord(timeText, timeSep), 0);
    const Integer sec = StrToIntDef(TakeWord(timeText, timeSep), 0);
    if (meridiem == mdAM && hour == 12) hour = 0;
    if (meridiem == mdPM && hour <= 11) hour += 12;
    const TDateTime time = EncodeTimeOf(hour, min, sec);
    value = value >= 0 ? value + time : value - time;
  }
  zone = TrimLeft(s);
  return true;
}

// The offset (in days) of the zone text that follows an HTTP date; 0 when the zone is unknown
// or malformed.
TDateTime ZoneOffset(const String& zoneText) {
  String rest = zoneText;
  String word = TakeWord(rest, u' ');
  if (word.empty()) return 0;
  if (word[0] == u'+' || word[0] == u'-') {
    if (word.size() == 6 && word[3] == u':')
      word.erase(3, 1);
    else if (word.size() == 3)
      word += u"00";
  } else {
    String offset = u"-0000";
    for (const TTimeZoneOffsetName& zone : kTimeZoneOffsetNames) {
      if (AnsiSameText(word, String(zone.Name))) {
        offset = String(zone.Offset);
        break;
      }
    }
    word = offset;
  }
  if (word.size() != 5 || !IsDigits(std::u16string_view(word).substr(1))) return 0;
  const Integer hours = (word[1] - u'0') * 10 + (word[2] - u'0');
  const Integer minutes = (word[3] - u'0') * 10 + (word[4] - u'0');
  TDateTime offset;
  if (!TryEncodeTime(static_cast<Word>(hours), static_cast<Word>(minutes), 0, 0, offset)) return 0;
  return word[0] == u'-' ? -offset : offset;
}

// The value itself, or for a value of the year 1899 (a time of day) that time on 1999-12-30.
TDateTime WithDate(TDateTime value) {
  Word year, month, day;
  DecodeDate(value, year, month, day);
  if (year != 1899) return value;
  return EncodeDate(1999, 12, 30) + DateTimeToTimeStamp(value).Time / static_cast<Double>(MSecsPerDay);
}

Integer WholeMinutes(Integer seconds) { return seconds / 3600 * 3600 + seconds % 3600 / 60 * 60; }

struct TDateTexts {
  String DayName, MonthName;
  Word Year, Day, Hour, Minute, Second;
};

TDateTexts DateTextsOf(TDateTime value) {
  TDateTexts t;
  Word month, msec;
  DecodeDateTime(value, t.Year, month, t.Day, t.Hour, t.Minute, t.Second, msec);
  const Integer dayOfWeek = DayOfWeek(value);
  PL_ASSERT(dayOfWeek >= 1 && dayOfWeek <= 7 && month >= 1 && month <= 12);
  t.DayName = String(kDayNames[dayOfWeek - 1]);
  t.MonthName = String(kMonthNames[month - 1]);
  return t;
}

}  // namespace

Integer GetUTCOffset(TDateTime value, bool) { return WholeMinutes(TTimeZone::Local().GetUtcOffset(WithDate(value))); }

Integer GetUTCOffsetByUTCTime(TDateTime value, bool) {
  return WholeMinutes(TTimeZone::Local().GetUtcOffsetAtUniversal(WithDate(value)));
}

Integer GetLocalTimeZoneOffset() { return TTimeZone::Local().GetCurrentUtcOffset() / 60; }

TDateTime AddTimeSpan(TDateTime value, TDateTime span) {
  Double days = std::trunc(value) + std::trunc(span);
  Double fraction = std::fabs(value - std::trunc(value)) + (span - std::trunc(span));
  if (fraction < 0) {
    fraction += 1;
    days -= 1;
  } else if (fraction >= 1) {
    fraction -= 1;
    days += 1;
  }
  return days >= 0 ? days + fraction : days - fraction;
}

TDateTime UTCTimeToTimeZoneByOffset(TDateTime utcTime, TDateTime offset) {
  constexpr Double kFirstDay = -693593;  // 0001-01-01
  constexpr Double kLastDay = 2958465;   // 9999-12-31
  const TDateTime result = AddTimeSpan(utcTime, offset);
  const Double day = std::trunc(result);
  if (!(day >= kFirstDay && day <= kLastDay)) {
    const Integer minutes = static_cast<Integer>(std::lround(offset * MinsPerDay));
    const String offsetText = Format(u"%s%.2d:%.2d", {String(minutes < 0 ? u"-" : u"+"), std::abs(minutes) / 60,
                                                      std::abs(minutes) % 60});
    const String utcText = FormatDateTime(u"yyyy-mm-dd hh:nn:ss.zzz", utcTime);
    throw EConvertError(Format(SZoneDateTimeOutOfRange, {utcText, offsetText}));
  }
  return result;
}

TDateTime UTCTimeToLocalTime(TDateTime utcTime, bool flag) {
  return UTCTimeToTimeZoneByOffset(utcTime, GetUTCOffsetByUTCTime(utcTime, flag) / static_cast<Double>(SecsPerDay));
}

Integer StrToDay(const String& s) {
  for (Integer i = 0; i < 7; ++i)
    if (AnsiSameText(s, String(kDayNames[i]))) return i + 1;
  return 0;
}

Integer StrToMonth(const String& s) {
  if (s.empty()) return 0;
  for (const auto& row : kInputMonthNames)
    for (Integer m = 0; m < 12; ++m)
      if (!row[m].empty() && AnsiSameText(s, String(row[m]))) return m + 1;
  return 0;
}

TDateTime InternetStrToDateTime(const String& s) {
  TDateTime value;
  String zone;
  ParseHttpDate(s, value, zone);
  return value;
}

TDateTime GMTToLocalDateTime(const String& s) {
  TDateTime value;
  String zone;
  if (!ParseHttpDate(s, value, zone)) return 0;
  return UTCTimeToLocalTime(AddTimeSpan(value, -ZoneOffset(zone)), false);
}

String DateTimeToHttpStr(TDateTime value) {
  const TDateTexts t = DateTextsOf(value);
  return t.DayName + u", " + TwoDigits(t.Day) + u" " + t.MonthName + u" " + IntToStr(Integer{t.Year}) + u" " +
         TwoDigits(t.Hour) + u":" + TwoDigits(t.Minute) + u":" + TwoDigits(t.Second) + u" GMT";
}

String LocalDateTimeToGMT(TDateTime value, bool gmtWhenZero) {
  const TDateTexts t = DateTextsOf(value);
  const Integer offset = GetUTCOffset(value, false) / 60;
  String zone;
  if (offset == 0 && gmtWhenZero)
    zone = u"GMT";
  else
    zone = String(offset < 0 ? u"-" : u"+") + TwoDigits(std::abs(offset) / 60) + TwoDigits(std::abs(offset) % 60);
  return t.DayName + u", " + IntToStr(Integer{t.Day}) + u" " + t.MonthName + u" " + IntToStr(Integer{t.Year}) + u" " +
         TwoDigits(t.Hour) + u":" + TwoDigits(t.Minute) + u":" + TwoDigits(t.Second) + u" " + zone;
}

// ==== General helpers ====

namespace {

constexpr Double kPowersOf10[19] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8, 1e9,
                                    1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18};
constexpr Integer kDeviderFactors[4] = {2, 3, 5, 7};
constexpr Integer kBcdMaxDigits = 64;

Byte BcdDigit(const TBcd& bcd, Integer k) {
  const Byte b = bcd.Fraction[k / 2];
  return k % 2 == 0 ? b >> 4 : b & 0x0F;
}

// Precision digits that a record can hold (a corrupt precision byte reads no further).
Integer BcdDigitCount(const TBcd& bcd) { return std::min<Integer>(bcd.Precision, kBcdMaxDigits); }
Integer BcdPlaces(const TBcd& bcd) { return bcd.SignSpecialPlaces & 0x3F; }

bool IsContinuationByte(AnsiChar c) { return (static_cast<Byte>(c) & 0xC0) == 0x80; }
bool IsLowSurrogate(Char c) { return c >= 0xDC00 && c <= 0xDFFF; }
bool IsUtf8CodePage(Cardinal codePage) { return codePage == CP_UTF8 || codePage == CP_ACP; }

template <class T> std::size_t TerminatedLength(const T* s) {
  std::size_t n = 0;
  while (s[n] != 0) ++n;
  return n;
}

// The source range of a conversion: -1 runs to the terminator and includes it.
template <class T> std::basic_string_view<T> SourceRange(const T* source, Integer count) {
  if (!source || count == 0 || count < -1) return {};
  return {source, count == -1 ? TerminatedLength(source) + 1 : static_cast<std::size_t>(count)};
}

Cardinal Rot(Cardinal x, int k) { return (x << k) | (x >> (32 - k)); }

void Mix(Cardinal& a, Cardinal& b, Cardinal& c) {
  a -= c; a ^= Rot(c, 4);  c += b;
  b -= a; b ^= Rot(a, 6);  a += c;
  c -= b; c ^= Rot(b, 8);  b += a;
  a -= c; a ^= Rot(c, 16); c += b;
  b -= a; b ^= Rot(a, 19); a += c;
  c -= b; c ^= Rot(b, 4);  b += a;
}

void Final(Cardinal& a, Cardinal& b, Cardinal& c) {
  c ^= b; c -= Rot(b, 14);
  a ^= c; a -= Rot(c, 11);
  b ^= a; b -= Rot(a, 25);
  c ^= b; c -= Rot(b, 16);
  a ^= c; a -= Rot(c, 4);
  b ^= a; b -= Rot(a, 14);
  c ^= b; c -= Rot(b, 24);
}

// Up to four bytes as a little-endian word, missing high bytes zero.
Cardinal TailWord(const Byte* p, Integer count) {
  Cardinal w = 0;
  for (Integer i = 0; i < count; ++i) w |= Cardinal{p[i]} << (8 * i);
  return w;
}

}  // namespace

// NxBitConverter

Integer NxBitConverter::SingleToInt32Bits(Single value) {
  Integer bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

Single NxBitConverter::Int32BitsToSingle(Integer value) {
  Single f;
  std::memcpy(&f, &value, sizeof f);
  return f;
}

TBytes NxBitConverter::ExtendedToBytes(Extended value) {
  TBytes bytes(16);
  WriteExtended(bytes.data(), value);
  return bytes;
}

Extended NxBitConverter::BytesToExtended(const TBytes& value) { return ReadExtended(value.data()); }

// Integer text and small helpers

bool TryStrToCardinal(const String& s, Cardinal& value) {
  Int64 v;
  Integer code;
  Val(s, v, code);
  if (code != 0) return false;
  value = static_cast<Cardinal>(v);
  return true;
}

Cardinal StrToCardinal(const String& s) {
  Cardinal value;
  if (!TryStrToCardinal(s, value)) throw EConvertError(u"'" + s + u"' is not a valid integer value");
  return value;
}

bool IsNumeric(const String& s) {
  Int64 v;
  Integer code;
  Val(s, v, code);
  return code == 0;
}

String GetFirstWord(const String& s, const String& separator) {
  const Integer p = Pos(separator, s);
  return p == 0 ? s : Copy(s, 1, p - 1);
}

String ExtractFirstWord(String& s, const String& separator) {
  const Integer p = Pos(separator, s);
  String word;
  if (p == 0) {
    word.swap(s);
  } else {
    word = Copy(s, 1, p - 1);
    s = Copy(s, p + separator.Length(), s.Length());
  }
  return word;
}

Integer LengthA(const AnsiString& s) { return s.Length(); }

void SetLengthA(AnsiString& s, Integer length) {
  s.resize(static_cast<std::size_t>(std::max(length, Integer{0})));
  s.SetCodePage(CP_UTF8);
}

void AssignStrings(TStrings* source, TStrings* dest) { dest->Assign(source); }

bool ByteInSet(Byte value, const TBytes& set) { return std::find(set.begin(), set.end(), value) != set.end(); }

Cardinal SwapCardinal(Cardinal value) {
  return (value >> 24) | ((value >> 8) & 0xFF00) | ((value << 8) & 0xFF0000) | (value << 24);
}

Double Exponent10(Cardinal n) {
  Double result = 1;
  for (; n > 18; n -= 18) result *= kPowersOf10[18];
  return result * kPowersOf10[n];
}

Integer GetMaxDevider(Integer count, Integer limit) {
  Integer factor = 3;
  Integer product = 1;
  while (count > 1) {
    const Integer f = kDeviderFactors[factor];
    if (count % f == 0) {
      const Integer candidate = f * product;
      if (candidate == limit) return limit;
      if (candidate < limit) {
        product = candidate;
        count /= f;
        continue;
      }
    }
    if (factor == 0) break;
    --factor;
  }
  return product;
}

bool TryStrToGUID(const String& s, TGUID& guid) {
  guid = StringToGUID(s);
  return true;
}

String ConvertGuidToString(const TGUID& guid, bool withBraces) {
  const String braced = GUIDToString(guid);
  return withBraces ? braced : LowerCase(Copy(braced, 2, 36));
}

String DetectLibraryName() {
  const String path = DetectLibraryPath();
  Dl_info info{};
  dladdr(reinterpret_cast<void*>(&DetectLibraryName), &info);
  const String full(info.dli_fname ? info.dli_fname : "");
  return Copy(full, path.Length() + 1, full.Length());
}

String DetectLibraryPath() {
  Dl_info info{};
  dladdr(reinterpret_cast<void*>(&DetectLibraryPath), &info);
  const String full(info.dli_fname ? info.dli_fname : "");
  const auto slash = full.rfind(u'/');
  return slash == String::npos ? String() : String(full.substr(0, slash + 1));
}

// BCD digits

Integer GetBcdPrecision(const TBcd& bcd) {
  const Integer count = BcdDigitCount(bcd);
  Integer first = 0, last = count - 1;
  while (first < count && BcdDigit(bcd, first) == 0) ++first;
  if (first == count) return 0;
  while (BcdDigit(bcd, last) == 0) --last;
  return last - first + 1;
}

Integer GetBcdScale(const TBcd& bcd) {
  const Integer count = BcdDigitCount(bcd);
  const Integer places = BcdPlaces(bcd);
  if (places > count) return 0;
  for (Integer k = count - 1; k >= count - places; --k) {
    if (BcdDigit(bcd, k) != 0) return k - (count - places) + 1;
  }
  return 0;
}

bool IsBcdInt(const TBcd& bcd) {
  const Integer count = BcdDigitCount(bcd);
  for (Integer k = std::max(count - BcdPlaces(bcd), Integer{0}); k < count; ++k) {
    if (BcdDigit(bcd, k) != 0) return false;
  }
  return true;
}

bool IsBcdZero(const TBcd& bcd) {
  return std::all_of(std::begin(bcd.Fraction), std::end(bcd.Fraction), [](Byte b) { return b == 0; });
}

// UTF-8 and UTF-16

Integer WideCharToMultiByte(Cardinal codePage, Cardinal, const WideChar* source, Integer sourceCount, AnsiChar* dest,
                            Integer destSize, const AnsiChar*, bool* usedDefaultChar) {
  if (usedDefaultChar) *usedDefaultChar = false;
  if (!IsUtf8CodePage(codePage) || destSize < 0) return 0;
  const std::string utf8 = StringToUtf8(SourceRange(source, sourceCount));
  if (!dest || destSize == 0) return static_cast<Integer>(utf8.size());
  std::size_t n = std::min(utf8.size(), static_cast<std::size_t>(destSize));
  if (n < utf8.size()) {
    while (n > 0 && IsContinuationByte(utf8[n])) --n;  // not into the middle of a character
  }
  std::memcpy(dest, utf8.data(), n);
  return static_cast<Integer>(n);
}

Integer MultiByteToWideChar(Cardinal codePage, Cardinal, const AnsiChar* source, Integer sourceCount, WideChar* dest,
                            Integer destSize) {
  if (!IsUtf8CodePage(codePage) || destSize < 0) return 0;
  const String units = Utf8ToString(SourceRange(source, sourceCount));
  if (!dest || destSize == 0) return units.Length();
  std::size_t n = std::min(units.size(), static_cast<std::size_t>(destSize));
  if (n < units.size() && IsLowSurrogate(units[n])) --n;  // not between the halves of a pair
  std::memcpy(dest, units.data(), n * sizeof(WideChar));
  return static_cast<Integer>(n);
}

Cardinal UnicodeToUtf8(AnsiChar* dest, Cardinal destSize, const WideChar* source, Cardinal sourceCount) {
  if (!source) return 0;
  const auto count = static_cast<Integer>(std::min<Cardinal>(sourceCount, INT32_MAX));
  const auto size = static_cast<Integer>(std::min<Cardinal>(destSize, INT32_MAX));
  if (!dest) return static_cast<Cardinal>(WideCharToMultiByte(CP_UTF8, 0, source, count, nullptr, 0));
  Cardinal n = static_cast<Cardinal>(WideCharToMultiByte(CP_UTF8, 0, source, count, dest, size));
  if (n == 0 || n > destSize) return n;
  if (n < destSize) {
    dest[n] = 0;
    return n + 1;
  }
  while (n >= 2 && IsContinuationByte(dest[n - 1])) --n;
  dest[n - 1] = 0;
  return n;
}

Cardinal UnicodeToUtf8(AnsiChar* dest, const WideChar* source, Cardinal destSize) {
  if (!source) return 0;
  return UnicodeToUtf8(dest, destSize, source, static_cast<Cardinal>(TerminatedLength(source)));
}

Cardinal Utf8ToUnicode(WideChar* dest, Cardinal destSize, const AnsiChar* source, Cardinal sourceCount) {
  if (!source) return 0;
  const auto count = static_cast<Integer>(std::min<Cardinal>(sourceCount, INT32_MAX));
  const auto size = static_cast<Integer>(std::min<Cardinal>(destSize, INT32_MAX));
  if (!dest || destSize == 0) return static_cast<Cardinal>(MultiByteToWideChar(CP_UTF8, 0, source, count, nullptr, 0));
  Cardinal n = static_cast<Cardinal>(MultiByteToWideChar(CP_UTF8, 0, source, count, dest, size));
  if (n == 0 || n > destSize) return n;
  if (n < destSize) {
    ++n;
  } else if (n > 1 && IsLowSurrogate(dest[n - 1])) {
    --n;
  }
  dest[n - 1] = 0;
  return n;
}

Cardinal Utf8ToUnicode(WideChar* dest, const AnsiChar* source, Cardinal destSize) {
  if (!source) return 0;
  return Utf8ToUnicode(dest, destSize, source, static_cast<Cardinal>(TerminatedLength(source)));
}

Cardinal UnicodeToUtf8WoT(AnsiChar* dest, Cardinal destSize, const WideChar* source, Cardinal sourceCount) {
  if (!source) return 0;
  return static_cast<Cardinal>(WideCharToMultiByte(CP_UTF8, 0, source,
                                                   static_cast<Integer>(std::min<Cardinal>(sourceCount, INT32_MAX)),
                                                   dest, static_cast<Integer>(std::min<Cardinal>(destSize, INT32_MAX))));
}

Cardinal Utf8ToUnicodeWoT(WideChar* dest, Cardinal destSize, const AnsiChar* source, Cardinal sourceCount) {
  if (!source) return 0;
  return static_cast<Cardinal>(MultiByteToWideChar(CP_UTF8, 0, source,
                                                   static_cast<Integer>(std::min<Cardinal>(sourceCount, INT32_MAX)),
                                                   dest, static_cast<Integer>(std::min<Cardinal>(destSize, INT32_MAX))));
}

AnsiString Utf8Encode(const String& s) {
  if (s.empty()) return AnsiString();
  std::string buffer(4 * s.size() + 1, '\0');
  const Cardinal n = UnicodeToUtf8(buffer.data(), static_cast<Cardinal>(buffer.size()), s.data(),
                                   static_cast<Cardinal>(s.size()));
  buffer.resize(n > 0 ? n - 1 : 0);
  return AnsiString(buffer);
}

String Utf8Decode(const AnsiString& s) {
  if (s.empty()) return String();
  // One unit per byte at most, and one for the terminator.
  String buffer(s.size() + 1, u'\0');
  const Cardinal n = Utf8ToUnicode(buffer.data(), static_cast<Cardinal>(buffer.size()), s.data(),
                                   static_cast<Cardinal>(s.size()));
  buffer.resize(n > 0 ? n - 1 : 0);
  return buffer;
}

AnsiString AnsiToUtf8(const AnsiString& s) { return Utf8Encode(AnsiToUnicode(s)); }

AnsiString Utf8ToAnsi(const AnsiString& s) { return UnicodeToAnsi(Utf8Decode(s)); }

Integer DetectUtf8LastChar(const AnsiChar* buffer, Integer length) {
  if (length <= 0) return -1;
  for (Integer i = length - 1; i >= std::max(length - 6, Integer{0}); --i) {
    if (!IsContinuationByte(buffer[i])) return i;
  }
  return length - 1;
}

Integer DetectUtf8LastBrockenChar(const AnsiChar* buffer, Integer length) {
  for (Integer i = length - 1; i >= std::max(length - 6, Integer{0}); --i) {
    const auto b = static_cast<Byte>(buffer[i]);
    if (b < 0x80) return 0;
    if (b & 0x40) {
      Integer charLength = 0;
      for (Byte mask = 0x80; b & mask && charLength < 7; mask >>= 1) ++charLength;
      const Integer tail = length - i;
      return charLength <= 6 && tail < charLength ? tail : 0;
    }
  }
  return 0;
}

Cardinal ConvertToUtf32(const String& s, Integer index, Integer& charLength) {
  if (index < 1 || index > s.Length()) {
    throw EArgumentOutOfRangeException(
        Format(u"String index out of range (%d).  Must be >= %d and <= %d", {index, 1, s.Length()}));
  }
  charLength = 1;
  const Char c = s[index - 1];
  if (c < 0xD800 || c > 0xDFFF) return c;
  if (IsLowSurrogate(c)) {
    throw EArgumentOutOfRangeException(Format(
        u"Low surrogate char without a preceding high surrogate char at index: %d. Check that the string is encoded "
        u"properly",
        {index}));
  }
  if (index == s.Length() || !IsLowSurrogate(s[index])) {
    throw EArgumentOutOfRangeException(Format(
        u"High surrogate char without a following low surrogate char at index: %d. Check that the string is encoded "
        u"properly",
        {index}));
  }
  charLength = 2;
  return (Cardinal{c} - 0xD800) * 1024 + (Cardinal{s[index]} - 0xDC00) + 0x10000;
}

void ConvertBigEndianBuffer(void* buffer, Integer count) { ConvertBigEndianBuffer(buffer, buffer, count); }

void ConvertBigEndianBuffer(const void* source, void* dest, Integer count) {
  const auto* src = static_cast<const Byte*>(source);
  auto* dst = static_cast<Byte*>(dest);
  for (Integer i = 0; i + 1 < count; i += 2) {
    const Byte first = src[i];
    dst[i] = src[i + 1];
    dst[i + 1] = first;
  }
}

// Pointers and counters

Pointer PtrOffset(Pointer p, Integer offset) { return static_cast<Byte*>(p) + offset; }
Pointer PtrOffset(Pointer p, Cardinal offset) { return static_cast<Byte*>(p) + offset; }
Pointer PtrOffset(Pointer p, Int64 offset) { return static_cast<Byte*>(p) + offset; }

Integer PtrSubstract(const void* p1, const void* p2) {
  return static_cast<Integer>(reinterpret_cast<NativeInt>(p1) - reinterpret_cast<NativeInt>(p2));
}

Integer PtrCompare(const void* p1, const void* p2) {
  const auto a = reinterpret_cast<NativeUInt>(p1), b = reinterpret_cast<NativeUInt>(p2);
  return a < b ? -1 : (a > b ? 1 : 0);
}

Integer PtrCompare(const void* p1, Integer offset1, const void* p2, Integer offset2) {
  return PtrCompare(p1, Int64{offset1}, p2, Int64{offset2});
}

Integer PtrCompare(const void* p1, Int64 offset1, const void* p2, Int64 offset2) {
  return PtrCompare(reinterpret_cast<const void*>(reinterpret_cast<NativeUInt>(p1) + static_cast<NativeUInt>(offset1)),
                    reinterpret_cast<const void*>(reinterpret_cast<NativeUInt>(p2) + static_cast<NativeUInt>(offset2)));
}

Integer InterlockedIncrement(Integer& target) { return TInterlocked::Increment(target); }
Integer InterlockedDecrement(Integer& target) { return TInterlocked::Decrement(target); }

Cardinal GetTickInterval(Cardinal start, Cardinal finish) { return finish - start; }

// Threads and events

bool IsMainThread() { return GetCurrentThreadId() == MainThreadID; }
bool IsThread(TThreadID threadId) { return GetCurrentThreadId() == threadId; }
void SynchronizeWithMainThread(const TThreadProcedure& procedure) { TThread::Synchronize(nullptr, procedure); }
void SynchronizeWithMainThread(const TThreadMethod& method) { TThread::Synchronize(nullptr, method); }
TEvent* CreateEvent(bool initialState) { return new TEvent(true, initialState); }

// Class tests

TIsClassFunction IsClass = nullptr;

bool GetIsClass(const TObject* obj, const TMetaClass& cls) { return obj && obj->InheritsFrom(cls); }

bool GetIsClassByName(const TObject* obj, const TMetaClass& cls) { return GetIsClassByName(obj, cls.ClassName()); }

bool GetIsClassByName(const TObject* obj, const String& className) {
  if (!obj) return false;
  for (const TMetaClass* c = &obj->ClassType(); c; c = c->ClassParent()) {
    if (c->ClassName() == className) return true;
  }
  return false;
}

void NxFunctionsInitialization() {
  if (!IsClass) IsClass = &GetIsClass;
}

// Hash

Cardinal BobJenkinsHash(const void* data, Integer length, Cardinal seed) {
  Cardinal a, b, c;
  a = b = c = 0xDEADBEEF + (static_cast<Cardinal>(length) << 2) + seed;
  if (length <= 0) return c;
  const auto* p = static_cast<const Byte*>(data);
  for (; length > 12; length -= 12, p += 12) {
    a += TailWord(p, 4);
    b += TailWord(p + 4, 4);
    c += TailWord(p + 8, 4);
    Mix(a, b, c);
  }
  a += TailWord(p, std::min(length, Integer{4}));
  if (length > 4) b += TailWord(p + 4, std::min(length - 4, Integer{4}));
  if (length > 8) c += TailWord(p + 8, length - 8);
  Final(a, b, c);
  return c;
}

Cardinal BobJenkinsHashStr(const String& s, Cardinal seed) { return BobJenkinsHash(s.data(), 2 * s.Length(), seed); }
Cardinal BobJenkinsHashAStr(const AnsiString& s, Cardinal seed) { return BobJenkinsHash(s.data(), s.Length(), seed); }
Cardinal BobJenkinsHashWStr(const WideString& s, Cardinal seed) { return BobJenkinsHash(s.data(), 2 * s.Length(), seed); }
