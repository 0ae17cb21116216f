#include "PlDateFormat.h"

#include <algorithm>
#include <string_view>

#include "PlCollation.h"
#include "PlExceptions.h"
#include "PlNumText.h"

namespace {

constexpr Char AsciiUpper(Char c) { return c >= u'a' && c <= u'z' ? static_cast<Char>(c - 32) : c; }

void AppendNumber(String& out, Int64 value, Integer minDigits) {
  const String digits = IntToStr(value);
  if (digits.Length() < minDigits) out.append(static_cast<std::size_t>(minDigits - digits.Length()), u'0');
  out += digits;
}

// Whether `format` holds `text` at index i, ASCII letters in any case.
bool HasTextAt(const String& format, std::size_t i, std::u16string_view text) {
  if (format.size() - i < text.size()) return false;
  for (std::size_t k = 0; k < text.size(); ++k)
    if (AsciiUpper(format[i + k]) != AsciiUpper(text[k])) return false;
  return true;
}

template <std::size_t N> String NameAt(const std::array<String, N>& names, Integer oneBased) {
  return oneBased >= 1 && oneBased <= static_cast<Integer>(N) ? names[static_cast<std::size_t>(oneBased - 1)] : String();
}

class TDateFormatter {
public:
  TDateFormatter(String& out, const TDateTimeParts& parts, const TFormatSettings& fs)
      : FOut(out), FParts(parts), FSettings(fs) {}

  void Append(const String& format);

private:
  bool Is12HourAhead(const String& format, std::size_t i) const;
  void AppendFraction(Integer count);
  void AppendEraYear(Integer count);

  String& FOut;
  const TDateTimeParts& FParts;
  const TFormatSettings& FSettings;
  Integer FLevel = 0;
};

// Whether an am/pm specifier comes before the next hour specifier; quoted text holds none.
bool TDateFormatter::Is12HourAhead(const String& format, std::size_t i) const {
  Char quote = 0;
  for (; i < format.size(); ++i) {
    const Char c = format[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == u'\'' || c == u'"') {
      quote = c;
    } else if (c == u'H' || c == u'h') {
      return false;
    } else if ((c == u'A' || c == u'a') &&
               (HasTextAt(format, i, u"am/pm") || HasTextAt(format, i, u"a/p") || HasTextAt(format, i, u"ampm"))) {
      return true;
    }
  }
  return false;
}

void TDateFormatter::AppendFraction(Integer count) {
  const Integer digits = std::min(count, FParts.FractionDigitsMax);
  String text;
  AppendNumber(text, FParts.Fraction, digits);
  if (FParts.FractionCut && text.Length() > digits) text.resize(static_cast<std::size_t>(digits));
  FOut += text;
}

// No eras are defined, so the year of the era is the year.
void TDateFormatter::AppendEraYear(Integer count) {
  String text;
  AppendNumber(text, FParts.Year, count);
  FOut.append(text, text.size() - static_cast<std::size_t>(count), static_cast<std::size_t>(count));
}

void TDateFormatter::Append(const String& format) {
  if (FLevel >= 2) return;
  ++FLevel;
  Char lastToken = u' ';
  bool use12Hour = false;
  std::size_t i = 0;
  const std::size_t n = format.size();
  while (i < n) {
    const Char starter = format[i++];
    Char token = AsciiUpper(starter);
    if (token >= u'A' && token <= u'Z') {
      if (token == u'M' && lastToken == u'H') token = u'N';
      lastToken = token;
    }
    const auto runLength = [&] {
      Integer count = 1;
      for (; i < n && format[i] == starter; ++i) ++count;
      return count;
    };
    switch (token) {
      case u'Y':
        if (runLength() <= 2)
          AppendNumber(FOut, FParts.Year % 100, 2);
        else
          AppendNumber(FOut, FParts.Year, 4);
        break;
      case u'G':
        runLength();
        break;
      case u'E':
        AppendEraYear(runLength());
        break;
      case u'M': {
        const Integer count = runLength();
        if (count <= 2)
          AppendNumber(FOut, FParts.Month, count);
        else if (count == 3)
          FOut += NameAt(FSettings.ShortMonthNames, FParts.Month);
        else
          FOut += NameAt(FSettings.LongMonthNames, FParts.Month);
        break;
      }
      case u'D': {
        const Integer count = runLength();
        if (count <= 2)
          AppendNumber(FOut, FParts.Day, count);
        else if (count == 3)
          FOut += NameAt(FSettings.ShortDayNames, FParts.DayOfWeek);
        else if (count == 4)
          FOut += NameAt(FSettings.LongDayNames, FParts.DayOfWeek);
        else if (count == 5)
          Append(FSettings.ShortDateFormat);
        else
          Append(FSettings.LongDateFormat);
        break;
      }
      case u'H': {
        const Integer count = std::min(runLength(), 2);
        if (Is12HourAhead(format, i)) use12Hour = true;
        Integer hour = FParts.Hour;
        if (use12Hour) {
          if (hour == 0)
            hour = 12;
          else if (hour > 12)
            hour -= 12;
        }
        AppendNumber(FOut, hour, count);
        break;
      }
      case u'N':
        AppendNumber(FOut, FParts.Minute, std::min(runLength(), 2));
        break;
      case u'S':
        AppendNumber(FOut, FParts.Second, std::min(runLength(), 2));
        break;
      case u'T':
        Append(runLength() == 1 ? FSettings.ShortTimeFormat : FSettings.LongTimeFormat);
        break;
      case u'Z':
        AppendFraction(runLength());
        break;
      case u'A': {
        const std::size_t at = i - 1;
        const bool pm = FParts.Hour >= 12;
        if (HasTextAt(format, at, u"am/pm")) {
          FOut.append(format, at + (pm ? 3 : 0), 2);
          i = at + 5;
          use12Hour = true;
        } else if (HasTextAt(format, at, u"a/p")) {
          FOut += format[at + (pm ? 2 : 0)];
          i = at + 3;
          use12Hour = true;
        } else if (HasTextAt(format, at, u"ampm")) {
          FOut += pm ? FSettings.TimePMString : FSettings.TimeAMString;
          i = at + 4;
          use12Hour = true;
        } else if (HasTextAt(format, at, u"aaaa")) {
          FOut += NameAt(FSettings.LongDayNames, FParts.DayOfWeek);
          i = at + 4;
        } else if (HasTextAt(format, at, u"aaa")) {
          FOut += NameAt(FSettings.ShortDayNames, FParts.DayOfWeek);
          i = at + 3;
        } else {
          FOut += starter;
        }
        break;
      }
      case u'C':
        runLength();
        Append(FSettings.ShortDateFormat);
        if (FParts.Hour != 0 || FParts.Minute != 0 || FParts.Second != 0 || FParts.Fraction != 0) {
          FOut += u' ';
          Append(FSettings.LongTimeFormat);
        }
        break;
      case u'/':
        if (FSettings.DateSeparator != 0) FOut += FSettings.DateSeparator;
        break;
      case u':':
        if (FSettings.TimeSeparator != 0) FOut += FSettings.TimeSeparator;
        break;
      case u'\'':
      case u'"': {
        const std::size_t start = i;
        while (i < n && format[i] != starter) ++i;
        FOut.append(format, start, i - start);
        if (i < n) ++i;
        break;
      }
      default:
        FOut += starter;
        break;
    }
  }
  --FLevel;
}

TDateTimeParts PartsOf(TDateTime value) {
  const TTimeStamp ts = DateTimeToTimeStamp(value);
  TDateTimeParts parts;
  Word year, month, day, hour, min, sec, msec;
  DecodeDateTime(value, year, month, day, hour, min, sec, msec);
  parts.Year = year;
  parts.Month = month;
  parts.Day = day;
  parts.DayOfWeek = ts.Date > 0 ? ts.Date % 7 + 1 : 0;
  parts.Hour = hour;
  parts.Minute = min;
  parts.Second = sec;
  parts.Fraction = msec;
  return parts;
}

enum TDateOrder : Byte { doMDY, doDMY, doYMD };

TDateOrder DateOrderOf(const String& shortDateFormat) {
  for (const Char c : shortDateFormat) {
    switch (AsciiUpper(c)) {
      case u'E':
      case u'Y':
        return doYMD;
      case u'M':
        return doMDY;
      case u'D':
        return doDMY;
      default:
        break;
    }
  }
  return doMDY;
}

// Reads dates and times from a text, moving a position along it.
class TDateScanner {
public:
  TDateScanner(const String& s, const TFormatSettings& fs) : FText(s), FSettings(fs) {}

  bool ScanDate(TDateTime& date);
  bool ScanTime(TDateTime& time);
  bool AtEnd() const { return FPos >= FText.size(); }

private:
  bool ScanBlanks();
  bool ScanNumber(Integer& value, Integer& digits);
  bool ScanNumber(Integer& value) {
    Integer digits;
    return ScanNumber(value, digits);
  }
  bool ScanChar(Char c);
  bool ScanString(const String& symbol);
  bool ScanFraction(Integer& msec);
  bool ScanMeridiem(Integer& baseHour);

  const String& FText;
  const TFormatSettings& FSettings;
  std::size_t FPos = 0;
};

bool TDateScanner::ScanBlanks() {
  const std::size_t start = FPos;
  while (FPos < FText.size() && FText[FPos] == u' ') ++FPos;
  return FPos > start;
}

// Up to four digits: reading stops once the value reaches 1000.
bool TDateScanner::ScanNumber(Integer& value, Integer& digits) {
  ScanBlanks();
  std::size_t i = FPos;
  Integer n = 0;
  while (i < FText.size() && FText[i] >= u'0' && FText[i] <= u'9' && n < 1000) n = n * 10 + (FText[i++] - u'0');
  if (i == FPos) return false;
  digits = static_cast<Integer>(i - FPos);
  value = n;
  FPos = i;
  return true;
}

bool TDateScanner::ScanChar(Char c) {
  if (c == u' ') return ScanBlanks();
  ScanBlanks();
  if (FPos >= FText.size() || FText[FPos] != c) return false;
  ++FPos;
  return true;
}

bool TDateScanner::ScanString(const String& symbol) {
  if (symbol.empty()) return false;
  ScanBlanks();
  if (!AnsiSameText(String(std::u16string_view(FText).substr(FPos, symbol.size())), symbol)) return false;
  FPos += symbol.size();
  return true;
}

// The digits after the decimal separator; their first three are the milliseconds.
bool TDateScanner::ScanFraction(Integer& msec) {
  std::size_t i = FPos;
  Integer value = 0, scale = 100;
  for (; i < FText.size() && FText[i] >= u'0' && FText[i] <= u'9'; ++i, scale /= 10) value += (FText[i] - u'0') * scale;
  if (i == FPos) return false;
  msec = value;
  FPos = i;
  return true;
}

bool TDateScanner::ScanMeridiem(Integer& baseHour) {
  if (ScanString(FSettings.TimeAMString) || ScanString(u"AM"))
    baseHour = 0;
  else if (ScanString(FSettings.TimePMString) || ScanString(u"PM"))
    baseHour = 12;
  return baseHour >= 0;
}

bool TDateScanner::ScanDate(TDateTime& date) {
  Integer n1, n2, n3, len1, len2, len3;
  if (!(ScanNumber(n1, len1) && ScanChar(FSettings.DateSeparator) && ScanNumber(n2, len2))) return false;
  const TDateOrder order = DateOrderOf(FSettings.ShortDateFormat);
  Integer year, month, day;
  if (ScanChar(FSettings.DateSeparator)) {
    if (!ScanNumber(n3, len3)) return false;
    const bool ymd = order == doYMD;
    year = ymd ? n1 : n3;
    month = order == doMDY ? n1 : n2;
    day = ymd ? n3 : (order == doDMY ? n1 : n2);
    const Integer yearDigits = ymd ? len1 : len3;
    if (yearDigits <= 2) {
      const Integer window = FSettings.TwoDigitYearCenturyWindow;
      const Integer base = CurrentYear() - window;
      year += base / 100 * 100;
      if (window > 0 && year < base) year += 100;
    }
  } else {
    year = CurrentYear();
    month = order == doDMY ? n2 : n1;
    day = order == doDMY ? n1 : n2;
  }
  ScanChar(FSettings.DateSeparator);
  ScanBlanks();
  return TryEncodeDate(static_cast<Word>(year), static_cast<Word>(month), static_cast<Word>(day), date);
}

bool TDateScanner::ScanTime(TDateTime& time) {
  Integer baseHour = -1;
  if (ScanMeridiem(baseHour)) ScanBlanks();
  Integer hour, min = 0, sec = 0, msec = 0;
  if (!ScanNumber(hour)) return false;
  if (ScanChar(FSettings.TimeSeparator)) {
    if (!ScanNumber(min)) return false;
    if (ScanChar(FSettings.TimeSeparator)) {
      if (!ScanNumber(sec)) return false;
      if (ScanChar(FSettings.DecimalSeparator) && !ScanFraction(msec)) return false;
    }
  }
  if (baseHour < 0) ScanMeridiem(baseHour);
  if (baseHour >= 0) {
    if (hour == 0 || hour > 12) return false;
    if (hour == 12) hour = 0;
    hour += baseHour;
  }
  ScanBlanks();
  return TryEncodeTime(static_cast<Word>(hour), static_cast<Word>(min), static_cast<Word>(sec),
                       static_cast<Word>(msec), time);
}

[[noreturn]] void RaiseNotValid(const String& s, const char16_t* what) {
  throw EConvertError(u"'" + s + u"' is not a valid " + String(what));
}

}  // namespace

void FormatDateTimeParts(String& result, const String& format, const TDateTimeParts& parts,
                         const TFormatSettings& fs) {
  String out;
  TDateFormatter(out, parts, fs).Append(format.empty() ? String(u"c") : format);
  result = std::move(out);
}

String FormatDateTime(const String& format, TDateTime value, const TFormatSettings& fs) {
  String result;
  FormatDateTimeParts(result, format, PartsOf(value), fs);
  return result;
}

void DateTimeToString(String& result, const String& format, TDateTime value, const TFormatSettings& fs) {
  FormatDateTimeParts(result, format, PartsOf(value), fs);
}

String DateToStr(TDateTime value, const TFormatSettings& fs) { return FormatDateTime(u"ddddd", value, fs); }
String TimeToStr(TDateTime value, const TFormatSettings& fs) { return FormatDateTime(u"tt", value, fs); }
String DateTimeToStr(TDateTime value, const TFormatSettings& fs) { return FormatDateTime(u"c", value, fs); }

bool TryStrToDate(const String& s, TDateTime& value, const TFormatSettings& fs) {
  TDateScanner scanner(s, fs);
  TDateTime date;
  if (!scanner.ScanDate(date) || !scanner.AtEnd()) return false;
  value = date;
  return true;
}

bool TryStrToTime(const String& s, TDateTime& value, const TFormatSettings& fs) {
  TDateScanner scanner(s, fs);
  TDateTime time;
  if (!scanner.ScanTime(time) || !scanner.AtEnd()) return false;
  value = time;
  return true;
}

bool TryStrToDateTime(const String& s, TDateTime& value, const TFormatSettings& fs) {
  TDateScanner scanner(s, fs);
  TDateTime date, time = 0;
  if (scanner.ScanDate(date) && (scanner.AtEnd() || (scanner.ScanTime(time) && scanner.AtEnd()))) {
    value = date >= 0 ? date + time : date - time;
    return true;
  }
  return TryStrToTime(s, value, fs);
}

TDateTime StrToDate(const String& s, const TFormatSettings& fs) {
  TDateTime value;
  if (!TryStrToDate(s, value, fs)) RaiseNotValid(s, u"date");
  return value;
}

TDateTime StrToTime(const String& s, const TFormatSettings& fs) {
  TDateTime value;
  if (!TryStrToTime(s, value, fs)) RaiseNotValid(s, u"time");
  return value;
}

TDateTime StrToDateTime(const String& s, const TFormatSettings& fs) {
  TDateTime value;
  if (!TryStrToDateTime(s, value, fs)) RaiseNotValid(s, u"date and time");
  return value;
}
