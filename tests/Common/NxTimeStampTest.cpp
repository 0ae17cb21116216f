/*
 * Checks the SQL timestamp helpers: blank tests, ordering, UTC conversion, parsing of offset
 * texts, fraction extraction and formatting. Most tests are tables whose rows hold an input and
 * the expected fields, with the input streamed into the failure message so a broken row can be
 * told apart. The expectations depend on one another: the sign rule for offset minutes in the UTC
 * table is also what the parser has to produce. Parsing and formatting tests run in a fixture
 * because they read the global FormatSettings, while comparison and conversion tests need no
 * setup.
 */
#include "NxTimeStamp.h"

#include <gtest/gtest.h>

#include <string>

#include "PlExceptions.h"

namespace {

// Attaches a zone without shifting any field, so the caller decides whether the fields mean local
// time or UTC. The conversion test relies on this and passes both kinds.
TSQLTimeStampOffset Zoned(const TSQLTimeStamp& t, SmallInt zoneHour, SmallInt zoneMinute) {
  return TSQLTimeStampOffset{t.Year, t.Month, t.Day, t.Hour, t.Minute, t.Second, t.Fractions, zoneHour, zoneMinute};
}

// Fields are printed as plain numbers without padding. The part after the dot is the raw Fractions
// count, so 2024-5-6 7:8:9.10 means ten units, not a tenth of a second.
std::string Text(const TSQLTimeStamp& t) {
  return std::to_string(t.Year) + "-" + std::to_string(t.Month) + "-" + std::to_string(t.Day) + " " +
         std::to_string(t.Hour) + ":" + std::to_string(t.Minute) + ":" + std::to_string(t.Second) + "." +
         std::to_string(t.Fractions);
}

// Turns the outcome of a call into text that EXPECT_EQ can compare. An exception not derived from
// Exception passes through, and gtest then reports it as a failure of the running test.
template <class F> std::string MessageOf(F f) {
  try {
    f();
  } catch (const Exception& e) {
    return e.what();
  }
  // Reached when f returns normally. The text differs from the messages expected below, so a
  // missing exception shows up as a readable mismatch.
  return "(no exception)";
}

TEST(NxTimeStamp, BlankAndOrder) {
  EXPECT_TRUE(IsSQLTimeStampBlank(NullSQLTimeStamp));
  // A single fraction unit is enough to make a timestamp count as filled.
  EXPECT_FALSE(IsSQLTimeStampBlank({0, 0, 0, 0, 0, 0, 1}));
  EXPECT_TRUE(IsSQLTimeStampOffsetBlank(NullSQLTimeStampOffset));
  // The zone takes part in the blank test: all date and time fields are zero here, yet one offset
  // minute makes the value non-blank. The next check does the same with a negative hour, which a
  // test for values above zero would miss.
  EXPECT_FALSE(IsSQLTimeStampOffsetBlank({0, 0, 0, 0, 0, 0, 0, 0, 1}));
  EXPECT_FALSE(IsSQLTimeStampOffsetBlank({0, 0, 0, 0, 0, 0, 0, -1, 0}));

  // The fraction is 10 so that the last two rows can differ from it in that field alone.
  // 4000000000 exceeds the largest signed 32-bit value, 2147483647, so a comparison through signed
  // numbers would order it before 10.
  const TSQLTimeStamp base{2024, 5, 6, 7, 8, 9, 10};
  // Each field decides when the ones before it are equal; a later field cannot outweigh it.
  const TSQLTimeStamp later[] = {{2025, 1, 1, 0, 0, 0, 0}, {2024, 6, 1, 0, 0, 0, 0},   {2024, 5, 7, 0, 0, 0, 0},
                                 {2024, 5, 6, 8, 0, 0, 0}, {2024, 5, 6, 7, 9, 0, 0},   {2024, 5, 6, 7, 8, 10, 0},
                                 {2024, 5, 6, 7, 8, 9, 11}, {2024, 5, 6, 7, 8, 9, 4000000000u}};
  for (const auto& t : later) {
    // The plain comparison is held to exactly -1 and 1. The offset comparison below is checked by
    // sign alone, because it returns a difference whose size varies.
    EXPECT_EQ(SQLTimeStampCompare(base, t), -1) << Text(t);
    EXPECT_EQ(SQLTimeStampCompare(t, base), 1) << Text(t);
    EXPECT_LT(SQLTimeStampOffsetCompare(Zoned(base, 0, 0), Zoned(t, 0, 0)), 0) << Text(t);
    EXPECT_GT(SQLTimeStampOffsetCompare(Zoned(t, 0, 0), Zoned(base, 0, 0)), 0) << Text(t);
  }
  EXPECT_EQ(SQLTimeStampCompare(base, base), 0);
  EXPECT_EQ(SQLTimeStampOffsetCompare(Zoned(base, 3, 0), Zoned(base, 3, 0)), 0);
  // Offsets are compared in UTC.
  EXPECT_EQ(SQLTimeStampOffsetCompare({2024, 5, 6, 10, 0, 0, 0, 2, 0}, {2024, 5, 6, 9, 0, 0, 0, 1, 0}), 0);
  // In UTC the left side is 08:00 and the right side 09:00, so the left is earlier although its
  // clock shows a later hour.
  EXPECT_LT(SQLTimeStampOffsetCompare({2024, 5, 6, 10, 0, 0, 0, 2, 0}, {2024, 5, 6, 9, 0, 0, 0, 0, 0}), 0);
  // The result is the difference of the first field that differs.
  EXPECT_EQ(SQLTimeStampOffsetCompare({2024, 5, 6, 10, 30, 0, 0, 2, 0}, {2024, 5, 6, 10, 0, 0, 0, 2, 0}), 30);
  // In UTC this is 08:00 against 07:30. The hours differ by 1 and decide the result; the minute
  // difference of -30 is not looked at.
  EXPECT_EQ(SQLTimeStampOffsetCompare({2024, 5, 6, 10, 0, 0, 0, 2, 0}, {2024, 5, 6, 9, 30, 0, 0, 2, 0}), 1);
}

// A timestamp with its offset, and the same moment in UTC.
TEST(NxTimeStamp, ConversionsToAndFromUTC) {
  // With a non-zero hour the minute carries no sign of its own and follows the hour: -5 and 30
  // mean -05:30, so 10:00 becomes 15:30 UTC. The first two rows carry across a leap day and a year
  // end. In the last row 01:00 minus two hours wraps to 23:00 and the zero date stays zero.
  struct {
    TSQLTimeStamp local;
    SmallInt zoneHour, zoneMinute;
    TSQLTimeStamp utc;
  } cases[] = {
      {{2024, 3, 1, 1, 30, 15, 7}, 2, 0, {2024, 2, 29, 23, 30, 15, 7}},
      {{2024, 12, 31, 22, 0, 0, 0}, -3, 0, {2025, 1, 1, 1, 0, 0, 0}},
      {{2024, 5, 6, 10, 0, 0, 0}, -5, 30, {2024, 5, 6, 15, 30, 0, 0}},
      {{2024, 5, 6, 10, 0, 0, 0}, 5, 30, {2024, 5, 6, 4, 30, 0, 0}},
      {{2024, 5, 6, 10, 0, 0, 0}, 0, 30, {2024, 5, 6, 9, 30, 0, 0}},    // hour 0: the minute's sign
      {{2024, 5, 6, 10, 0, 0, 0}, 0, -30, {2024, 5, 6, 10, 30, 0, 0}},
      {{2024, 5, 6, 10, 0, 0, 0}, 0, 0, {2024, 5, 6, 10, 0, 0, 0}},
      {{2024, 1, 1, 0, 15, 0, 0}, 14, 0, {2023, 12, 31, 10, 15, 0, 0}},
      {{1899, 12, 30, 1, 0, 0, 0}, 2, 0, {1899, 12, 29, 23, 0, 0, 0}},
      {{2024, 3, 2, 1, 0, 0, 0}, 30, 0, {2024, 2, 29, 19, 0, 0, 0}},  // an unchecked zone: days carried
      {{0, 0, 0, 1, 0, 0, 0}, 2, 0, {0, 0, 0, 23, 0, 0, 0}},          // no date to move
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ConvertToUTC(Zoned(c.local, c.zoneHour, c.zoneMinute)), c.utc) << Text(c.local);
    // The same row read backwards: the UTC fields are paired with the zone, and the conversion
    // adds the offset instead of subtracting it.
    EXPECT_EQ(ConvertFromUTC(Zoned(c.utc, c.zoneHour, c.zoneMinute)), c.local) << Text(c.utc);
  }
}

// The fraction is taken as milliseconds here, so 7 matches EncodeTime(4, 5, 6, 7) and 1000 is
// refused. Date and time are validated separately, which is why the two failing calls give
// different messages.
TEST(NxTimeStamp, OffsetTimeStampToDateTimeIgnoresTheOffset) {
  EXPECT_EQ(SQLTimeStampOffsetToDateTime(NullSQLTimeStampOffset), 0);
  EXPECT_DOUBLE_EQ(SQLTimeStampOffsetToDateTime({2024, 2, 3, 4, 5, 6, 7, -5, 30}),
                   EncodeDate(2024, 2, 3) + EncodeTime(4, 5, 6, 7));
  // Before 1899-12-30 the time is a magnitude subtracted from the day number: day -1 and 06:00
  // give -1 - 0.25 = -1.25.
  EXPECT_DOUBLE_EQ(SQLTimeStampOffsetToDateTime({1899, 12, 29, 6, 0, 0, 0, 1, 0}), -1.25);
  EXPECT_DOUBLE_EQ(SQLTimeStampOffsetToDateTime({0, 0, 0, 0, 0, 0, 0, 1, 0}), 0);
  EXPECT_EQ(MessageOf([] { SQLTimeStampOffsetToDateTime({2024, 2, 30, 0, 0, 0, 0, 0, 0}); }),
            "Invalid argument to date encode");
  EXPECT_EQ(MessageOf([] { SQLTimeStampOffsetToDateTime({2024, 2, 3, 0, 0, 0, 1000, 0, 0}); }),
            "Invalid argument to time encode");
}

// The parser reads the process-wide format settings; each test starts from the invariant ones.
class NxTimeStampText : public testing::Test {
protected:
  void SetUp() override { FormatSettings = TFormatSettings::Invariant(); }
  // The settings are global, so a change made in a test body, such as the date format below, would
  // otherwise reach whatever test runs next in the same process.
  void TearDown() override { FormatSettings = TFormatSettings::Invariant(); }
};

TEST_F(NxTimeStampText, ParsesOffsets) {
  // A text without an offset gets 0:00, and a text without a date gets 1899-12-30, day zero of a
  // date-time. The digits argument sets the unit of the fraction: .5 is 500 at three digits and
  // 5000000 at seven. Surplus digits are cut, so .1234567 at four gives 1234.
  struct {
    const char* text;
    Integer digits;
    TSQLTimeStampOffset expected;
  } cases[] = {
      {"01/15/2024 10:20:30 -05:30", 3, {2024, 1, 15, 10, 20, 30, 0, -5, 30}},
      {"01/15/2024 10:20:30   +02:00", 3, {2024, 1, 15, 10, 20, 30, 0, 2, 0}},
      {"01/15/2024 10:20:30 +2", 3, {2024, 1, 15, 10, 20, 30, 0, 2, 0}},
      {"01/15/2024 10:20:30", 3, {2024, 1, 15, 10, 20, 30, 0, 0, 0}},
      {"01/15/2024 10:20:30  ", 3, {2024, 1, 15, 10, 20, 30, 0, 0, 0}},
      {"01/15/2024", 3, {2024, 1, 15, 0, 0, 0, 0, 0, 0}},
      {"10:20", 3, {1899, 12, 30, 10, 20, 0, 0, 0, 0}},
      {"01/15/2024 10:20:30 +14:00", 3, {2024, 1, 15, 10, 20, 30, 0, 14, 0}},
      {"01/15/2024 10:20:30 -12:00", 3, {2024, 1, 15, 10, 20, 30, 0, -12, 0}},
      {"01/15/2024 10:20:30 -00:30", 3, {2024, 1, 15, 10, 20, 30, 0, 0, -30}},  // the minute keeps the sign
      {"01/15/2024 10:20:30 +00:30", 3, {2024, 1, 15, 10, 20, 30, 0, 0, 30}},
      // Fractions in the digits asked for.
      {"01/15/2024 10:20:30.5 +01:00", 3, {2024, 1, 15, 10, 20, 30, 500, 1, 0}},
      {"01/15/2024 10:20:30.5 +01:00", 7, {2024, 1, 15, 10, 20, 30, 5000000, 1, 0}},
      {"01/15/2024 10:20:30.1234567 +01:00", 7, {2024, 1, 15, 10, 20, 30, 1234567, 1, 0}},
      {"01/15/2024 10:20:30.1234567 +01:00", 4, {2024, 1, 15, 10, 20, 30, 1234, 1, 0}},
      {"01/15/2024 10:20:30.1234567 +01:00", 3, {2024, 1, 15, 10, 20, 30, 123, 1, 0}},
      {"01/15/2024 1:20:30.25 PM", 3, {2024, 1, 15, 13, 20, 30, 250, 0, 0}},
      {"01/15/2024 1:20:30.25 PM +01:00", 3, {2024, 1, 15, 13, 20, 30, 250, 1, 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(StrToSQLTimeStampOffset(c.text, c.digits), c.expected) << c.text;
  // The parsed offset means what the platform's own offset text means.
  for (const char* text : {"01/15/2024 10:20:30 -00:30", "01/15/2024 10:20:30 +00:30", "01/15/2024 10:20:30 -05:30"}) {
    EXPECT_EQ(StrToSQLTimeStampOffset(text, 3), StrToSQLTimeStampOffset(String(text), FormatSettings)) << text;
  }
  // Follows the sign of a zero hour through both steps: -00:30 is parsed as minute -30, and the
  // conversion then adds half an hour, giving 10:50:30. Losing the sign would give 09:50:30.
  EXPECT_EQ(ConvertToUTC(StrToSQLTimeStampOffset(u"01/15/2024 10:20:30 -00:30", 3)),
            (TSQLTimeStamp{2024, 1, 15, 10, 50, 30, 0}));
}

TEST_F(NxTimeStampText, RejectsWhatIsNoTimeStampOrOffset) {
  // The accepted offsets run from -12:00 to +14:00, so +14:30 and -13:00 fail while the limits
  // themselves parse in the test above. An offset also needs a plus or minus sign in front.
  const char* unparsable[] = {"",
                              "garbage",
                              "01/32/2024 10:20:30",
                              "01/15/2024 10:20:30 +14:30",
                              "01/15/2024 10:20:30 +15:00",
                              "01/15/2024 10:20:30 -13:00",
                              "01/15/2024 10:20:30 *05:00",
                              "01/15/2024 10:20:30 05:00",
                              "2024-01-15 10:20:30 +01:00"};  // not in the process-wide format
  for (const char* text : unparsable)
    EXPECT_EQ(MessageOf([&] { StrToSQLTimeStampOffset(text, 3); }), "Could not parse SQL TimeStamp Offset string")
        << text;
  // Once the sign has been recognised, an unreadable remainder raises the error of the time
  // parser, which names the text after the sign.
  EXPECT_EQ(MessageOf([] { StrToSQLTimeStampOffset(u"01/15/2024 10:20:30 +xx", 3); }), "'xx' is not a valid time");
  // The date text is valid by itself, so the digit count is what gets refused.
  EXPECT_THROW(StrToSQLTimeStampOffset(u"01/15/2024", 10), EArgumentOutOfRangeException);

  // Order and separator have to change together for a year-first date with dashes to be read. The
  // same form was refused a few lines above under the invariant settings.
  FormatSettings.ShortDateFormat = u"yyyy-mm-dd";
  FormatSettings.DateSeparator = u'-';
  EXPECT_EQ(StrToSQLTimeStampOffset(u"2024-01-15 10:20:30 +01:00", 3),
            (TSQLTimeStampOffset{2024, 1, 15, 10, 20, 30, 0, 1, 0}));
}

TEST_F(NxTimeStampText, ExtractsTheFractionOfTheSecond) {
  // A reference to the global settings, not a copy.
  const TFormatSettings& fs = FormatSettings;
  // The fraction keeps its decimal place when scaled: .075 at three digits is 75, while .5 is 500.
  // Text without a fraction, and text that is no date at all, give 0 instead of raising.
  struct {
    const char* text;
    Integer digits;
    Integer expected;
  } cases[] = {
      {"01/15/2024 10:20:30.5", 3, 500},
      {"01/15/2024 10:20:30.5", 7, 5000000},
      {"01/15/2024 10:20:30.123456", 6, 123456},
      {"01/15/2024 10:20:30.123456", 3, 123},  // cut to the digits asked for
      {"01/15/2024 10:20:30.123456", 0, 0},
      {"01/15/2024 10:20:30", 3, 0},
      {"01/15/2024 10:20:05.5", 3, 500},
      {"01/15/2024 10:20:5.5", 3, 500},
      {"01/15/2024 10:20:00.5", 3, 500},
      {"01/15/2024 12:12:12.5", 3, 500},  // the same number for hour, minute and second
      {"01/15/2024 1:05:07.25 PM", 3, 250},
      {"10:20:30.075", 3, 75},
      {"not a date .5", 3, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(ExtractMSecFromString(c.text, fs, c.digits), c.expected) << c.text;

  // A separate copy, so the global keeps its dot. The result of 250 shows that the settings passed
  // in decide the separator.
  TFormatSettings comma = TFormatSettings::Invariant();
  comma.DecimalSeparator = u',';
  EXPECT_EQ(ExtractMSecFromString(u"01/15/2024 10:20:30,25", comma, 3), 250);
  EXPECT_THROW(ExtractMSecFromString(u"10:20:30.5", fs, -1), EArgumentOutOfRangeException);
}

TEST_F(NxTimeStampText, FormatsWithSevenDigitFractions) {
  const TFormatSettings& fs = FormatSettings;
  const TSQLTimeStamp morning{2024, 2, 3, 4, 5, 6, 7};
  // The z letters treat the fraction as a number, padded on the left to the count of letters and
  // then cut from the right. So 7 gives 007 for three letters and 0000007 for seven, 1234567 gives
  // 123 for three, and 12 gives 1 for one. After an hour, mm means minutes. An empty format adds
  // the time as soon as any time field is set, even a single fraction unit that the output does
  // not show.
  struct {
    const char* format;
    TSQLTimeStamp ts;
    const char* expected;
  } cases[] = {
      {"yyyy-mm-dd hh:nn:ss.zzz", morning, "2024-02-03 04:05:06.007"},
      {"hh:mm", morning, "04:05"},
      {"h:nn am/pm", {2024, 2, 3, 13, 5, 0, 0}, "1:05 pm"},
      {"", {2024, 2, 3, 0, 0, 0, 0}, "02/03/2024"},
      {"", {2024, 2, 3, 0, 0, 0, 1}, "02/03/2024 00:00:00"},
      {"c", morning, "02/03/2024 04:05:06"},
      {"zzzzzzz", {2024, 2, 3, 0, 0, 0, 1234567}, "1234567"},
      {"zzzzzzzzz", {2024, 2, 3, 0, 0, 0, 1234567}, "1234567"},  // at most seven
      {"zzz", {2024, 2, 3, 0, 0, 0, 1234567}, "123"},
      {"zzzzzzz", morning, "0000007"},
      {"z", {2024, 2, 3, 0, 0, 0, 12}, "1"},
      {"ddd dddd mmm", morning, "Sat Saturday Feb"},
      {"dddddd", morning, "Saturday, 03 February 2024 04:05:06"},
      {"yyyy-mm-dd [ddd][mmm]", {2024, 13, 40, 0, 0, 0, 0}, "2024-13-40 [][]"},  // fields as they stand
      {"yyyy-mm-dd hh:nn", {1899, 12, 29, 6, 0, 0, 0}, "1899-12-29 06:00"},
  };
  for (const auto& c : cases) {
    // Filled beforehand so that a function that appends to the string, or leaves it untouched,
    // fails the comparison.
    String result = u"old";
    DateTimeToString(result, c.format, c.ts, fs);
    EXPECT_EQ(result, String(c.expected)) << c.format;
  }
}

}  // namespace
