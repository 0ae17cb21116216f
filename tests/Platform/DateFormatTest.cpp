#include "PlDateFormat.h"

#include <gtest/gtest.h>

#include <string>

#include "PlExceptions.h"

namespace {

TDateTime At(Word y, Word m, Word d, Word h = 0, Word n = 0, Word s = 0, Word ms = 0) {
  const TDateTime date = EncodeDate(y, m, d);
  const TDateTime time = EncodeTime(h, n, s, ms);
  return date >= 0 ? date + time : date - time;
}

// 2024-02-03 (a Saturday) 04:05:06.007, and the afternoon of the same day.
const TDateTime kMorning = At(2024, 2, 3, 4, 5, 6, 7);
const TDateTime kAfternoon = At(2024, 2, 3, 13, 5, 0);

TEST(DateFormat, GrammarGoldenTable) {
  const TFormatSettings fs = TFormatSettings::Invariant();
  struct {
    const char* format;
    TDateTime value;
    const char* expected;
  } cases[] = {
      {"yyyy-mm-dd hh:nn:ss.zzz", kMorning, "2024-02-03 04:05:06.007"},
      {"d/m/yy", kMorning, "3/2/24"},
      {"dd.mm.yyyy", kMorning, "03.02.2024"},
      {"y yyy yyyyy", kMorning, "24 2024 2024"},
      {"ddd dddd aaa aaaa", kMorning, "Sat Saturday Sat Saturday"},
      {"m mm mmm mmmm MMMMM", kMorning, "2 02 Feb February February"},
      {"Dd", kMorning, "33"},  // a run is case-sensitive: two runs of one
      // m right after an h (separators between them) means minutes; after other letters, months.
      {"hh:mm", kMorning, "04:05"},
      {"h:m:s", kMorning, "4:5:6"},
      {"hh:nn:ss mm", kMorning, "04:05:06 02"},
      {"hhh nnn sss", kMorning, "04 05 06"},
      {"z zz zzz zzzz", kMorning, "7 07 007 007"},
      // 12-hour clock: am/pm as written, a/p, ampm from the settings.
      {"h:nn am/pm", kAfternoon, "1:05 pm"},
      {"h:nn AM/PM", At(2024, 2, 3, 0, 30), "12:30 AM"},
      {"hh:nn Am/pM", At(2024, 2, 3, 12, 0), "12:00 pM"},
      {"h:nn a/p", kAfternoon, "1:05 p"},
      {"h:nn A/P", kMorning, "4:05 A"},
      {"hh:nn ampm", kAfternoon, "01:05 PM"},
      {"h 'h' am/pm", kAfternoon, "1 h pm"},     // a quoted h is no hour specifier
      {"h:nn x h am/pm", kAfternoon, "13:05 x 1 pm"},  // only up to the next hour specifier
      {"am/pm h", kAfternoon, "pm 1"},           // once written, it holds for the rest
      {"h a", kAfternoon, "13 a"},               // a lone a is copied
      {"h aaa am/pm", kAfternoon, "1 Sat pm"},
      {"h \"it's\" am/pm", kAfternoon, "1 it's pm"},  // a single quote inside double quotes
      // Settings formats.
      {"c", kMorning, "02/03/2024 04:05:06"},
      {"c", At(2024, 2, 3), "02/03/2024"},
      {"", At(2024, 2, 3), "02/03/2024"},
      {"c", At(2024, 2, 3, 0, 0, 0, 1), "02/03/2024 00:00:00"},
      {"ddddd", kMorning, "02/03/2024"},
      {"dddddd", kMorning, "Saturday, 03 February 2024 04:05:06"},
      {"t", kMorning, "04:05"},
      {"tt", kMorning, "04:05:06"},
      // Eras: none are defined, so e is the year cut to its last digits and g is empty.
      {"e ee eee eeeee", kMorning, "4 24 024 02024"},
      {"[g]", kMorning, "[]"},
      // Quoted and literal text.
      {"'yyyy' \"mm\" yyyy", kMorning, "yyyy mm 2024"},
      {"'unclosed", kMorning, "unclosed"},
      {"x B #", kMorning, "x B #"},
      // Dates before 1899-12-30.
      {"yyyy-mm-dd hh:nn", -1.25, "1899-12-29 06:00"},
      {"c", -1.25, "12/29/1899 06:00:00"},
      {"c", -0.25, "12/30/1899 06:00:00"},
      {"yyyy-mm-dd ddd", At(1, 1, 1), "0001-01-01 Mon"},
      {"yyyy y", At(5, 6, 7), "0005 05"},
      // Before 0001-01-01 there is no date: zeros and no names.
      {"yyyy/mm/dd[ddd][mmm]", -693594, "0000/00/00[][]"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatDateTime(c.format, c.value, fs), String(c.expected)) << c.format;
}

TEST(DateFormat, SeparatorsAndNamesComeFromTheSettings) {
  TFormatSettings fs = TFormatSettings::Invariant();
  fs.DateSeparator = u'-';
  fs.TimeSeparator = u'.';
  fs.TimeAMString = u"vorm.";
  fs.TimePMString = u"nachm.";
  fs.ShortMonthNames[1] = u"Feb.";
  fs.LongDayNames[6] = u"Samstag";
  EXPECT_EQ(FormatDateTime("dd/mm/yyyy hh:nn", kMorning, fs), u"03-02-2024 04.05");
  EXPECT_EQ(FormatDateTime("h ampm, mmm, dddd", kAfternoon, fs), u"1 nachm., Feb., Samstag");
  fs.DateSeparator = 0;
  fs.TimeSeparator = 0;
  EXPECT_EQ(FormatDateTime("dd/mm hh:nn", kMorning, fs), u"0302 0405");

  String result = u"old";
  DateTimeToString(result, u"yyyy", kMorning, fs);
  EXPECT_EQ(result, u"2024");
  EXPECT_EQ(DateToStr(kMorning), u"02/03/2024");
  EXPECT_EQ(TimeToStr(kMorning), u"04:05:06");
  EXPECT_EQ(DateTimeToStr(At(2024, 2, 3)), u"02/03/2024");
}

TEST(DateFormat, NestedFormatsStopOneLevelDown) {
  TFormatSettings fs = TFormatSettings::Invariant();
  fs.ShortDateFormat = u"[ddddd]";  // refers to itself
  fs.LongTimeFormat = u"tt|c";
  EXPECT_EQ(FormatDateTime("ddddd", kMorning, fs), u"[]");
  // The blank before the long time format is written even though nothing of it is.
  EXPECT_EQ(FormatDateTime("c", kMorning, fs), u"[] | ");
}

TEST(DateFormat, ParsesDatesTimesAndBoth) {
  const TFormatSettings fs = TFormatSettings::Invariant();
  struct {
    const char* text;
    TDateTime expected;
  } cases[] = {
      {"02/03/2024", At(2024, 2, 3)},
      {"  2/3/2024  ", At(2024, 2, 3)},
      {"02 / 03 / 2024", At(2024, 2, 3)},
      {"02/03/2024/", At(2024, 2, 3)},
      {"0002/0003/0024", At(24, 2, 3)},  // four year digits: no century window
      {"02/03/2024 04:05:06", At(2024, 2, 3, 4, 5, 6)},
      {"02/03/2024 4:5", At(2024, 2, 3, 4, 5)},
      {"02/03/2024 4", At(2024, 2, 3, 4)},
      {"2/3/2024 4:05:06 PM", At(2024, 2, 3, 16, 5, 6)},
      {"2/3/2024 12:00 am", At(2024, 2, 3)},
      {"12 PM", 0.5},
      {"PM 1:30", At(1899, 12, 30, 13, 30)},
      {"10:20:30.5", At(1899, 12, 30, 10, 20, 30, 500)},
      {"10:20:30.007", At(1899, 12, 30, 10, 20, 30, 7)},
      {"10:20:30.123456", At(1899, 12, 30, 10, 20, 30, 123)},
      {"12/29/1899 06:00", -1.25},
      {"01/01/0001 12:00", -693593.5},
  };
  for (const auto& c : cases) {
    TDateTime value = -1;
    ASSERT_TRUE(TryStrToDateTime(c.text, value, fs)) << c.text;
    EXPECT_DOUBLE_EQ(value, c.expected) << c.text;
  }
  const char* bad[] = {"",           "abc",       "2/30/2024",       "13/01/2024",      "02/03/2024 25:00",
                       "02/03/2024 x", "10:20:30.", "13:00 PM",        "0:30 AM",         "10:60",
                       "20245/1/1",  "1:2:3:4",   "02/03/2024 1 2", "02-03-2024"};
  for (const char* text : bad) {
    TDateTime value = 42;
    EXPECT_FALSE(TryStrToDateTime(text, value, fs)) << text;
    EXPECT_EQ(value, 42) << text;
  }
  TDateTime value = 42;
  EXPECT_FALSE(TryStrToDate("02/03/2024 04:05", value, fs));
  EXPECT_FALSE(TryStrToTime("02/03/2024", value, fs));
  EXPECT_EQ(value, 42);
  ASSERT_TRUE(TryStrToTime(" 4:05 pm ", value, fs));
  EXPECT_DOUBLE_EQ(value, At(1899, 12, 30, 16, 5));
}

TEST(DateFormat, DateOrderAndSeparatorsFollowTheShortDateFormat) {
  TFormatSettings fs = TFormatSettings::Invariant();
  fs.ShortDateFormat = u"dd.mm.yyyy";
  fs.DateSeparator = u'.';
  fs.DecimalSeparator = u',';
  EXPECT_EQ(StrToDate(u"03.02.2024", fs), At(2024, 2, 3));
  EXPECT_DOUBLE_EQ(StrToDateTime(u"03.02.2024 10:20:30,25", fs), At(2024, 2, 3, 10, 20, 30, 250));
  fs.ShortDateFormat = u"yyyy-mm-dd";
  fs.DateSeparator = u'-';
  EXPECT_DOUBLE_EQ(StrToDateTime(u"2024-01-15 10:00", fs), At(2024, 1, 15, 10));
  fs.ShortDateFormat = u"'Day' dd";  // the first of d, m and y decides, quotes or not
  fs.DateSeparator = u'/';
  EXPECT_EQ(StrToDate(u"03/02/2024", fs), At(2024, 2, 3));  // the "D" of "Day": day first
  // Without a year the current one is taken.
  fs = TFormatSettings::Invariant();
  EXPECT_EQ(StrToDate(u"2/3", fs), At(CurrentYear(), 2, 3));
  fs.ShortDateFormat = u"dd/mm/yyyy";
  EXPECT_EQ(StrToDate(u"3/2", fs), At(CurrentYear(), 2, 3));
}

TEST(DateFormat, TwoDigitYearsFallInTheCenturyWindow) {
  TFormatSettings fs = TFormatSettings::Invariant();
  const Integer first = CurrentYear() - 50;  // the earliest year of the default window
  const auto twoDigits = [](Integer year) {
    const std::string text = std::to_string(year % 100 + 100).substr(1);
    return String("01/01/" + text);
  };
  EXPECT_EQ(StrToDate(twoDigits(first), fs), At(static_cast<Word>(first), 1, 1));
  EXPECT_EQ(StrToDate(twoDigits(first - 1), fs), At(static_cast<Word>(first + 99), 1, 1));
  // Window 0: the century of the current year.
  fs.TwoDigitYearCenturyWindow = 0;
  const Integer century = CurrentYear() / 100 * 100;
  EXPECT_EQ(StrToDate(u"01/01/99", fs), At(static_cast<Word>(century + 99), 1, 1));
  EXPECT_EQ(StrToDate(u"01/01/5", fs), At(static_cast<Word>(century + 5), 1, 1));
}

TEST(DateFormat, RaisingFormsNameTheText) {
  const auto message = [](auto f) {
    try {
      f();
    } catch (const EConvertError& e) {
      return std::string(e.what());
    }
    return std::string("(no exception)");
  };
  EXPECT_EQ(message([] { StrToDate(u"31/31/2024"); }), "'31/31/2024' is not a valid date");
  EXPECT_EQ(message([] { StrToTime(u"25:00"); }), "'25:00' is not a valid time");
  EXPECT_EQ(message([] { StrToDateTime(u"x"); }), "'x' is not a valid date and time");
}

}  // namespace
