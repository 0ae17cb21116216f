// Time-zone conversions: offset texts, the time arithmetic, the parser, zone ids in server zone
// mode, and buffers written and read in server zone mode through the installed client's dates.
#include <gtest/gtest.h>

#include <array>
#include <memory>

#include "ExceptionMessage.h"
#include "MorCall.h"
#include "MorConsts.h"
#include "PlDateFormat.h"
#include "PlFormat.h"

namespace {

using Z = TTimeZoneUtils;
using TParts = std::array<Cardinal, 4>;

// Packing the four fields into one array lets a single EXPECT_EQ compare them; Word arguments
// widen to Cardinal on the way.
TParts Parts(Cardinal h, Cardinal m, Cardinal s, Cardinal f) { return {h, m, s, f}; }

// Each text is built from minutes and then read back to the same minutes. Zero is written without
// a sign, and the sign has to survive an hour of zero: -1 gives "-00:01", not "-01:00" or "00:01".
TEST(TimeZoneOffsetTest, MinutesGiveOffsetTextsThatReadBack) {
  struct Case {
    Integer minutes;
    const char* text;
  } const cases[] = {
      {330, "+05:30"}, {-300, "-05:00"}, {0, "00:00"},   {840, "+14:00"}, {-840, "-14:00"},
      {59, "+00:59"},  {-1, "-00:01"},   {-30, "-00:30"}, {-59, "-00:59"}, {-61, "-01:01"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Z::GetTimeZoneOffset(c.minutes), String(c.text));
    // 9999 is no offset in the table, so a reader that returned true without storing a result
    // would fail the comparison.
    Integer minutes = 9999;
    ASSERT_TRUE(Z::GetTimeZoneOffsetValue(String(c.text), minutes));
    EXPECT_EQ(minutes, c.minutes);
  }
}

// The overload with two arguments writes both numbers without leading zeros. The sign comes from
// the hour, or from the minute when the hour is zero, as in {0, -30}, "-0:30".
TEST(TimeZoneOffsetTest, UnpaddedTextsOfHourAndMinute) {
  struct Case {
    SmallInt hour, minute;
    const char* text;
  } const cases[] = {{5, 30, "+5:30"}, {-5, 0, "-5:0"}, {0, 0, "+0:0"}, {0, -30, "-0:30"}, {-14, 0, "-14:0"}};
  for (const Case& c : cases) {
    EXPECT_EQ(Z::GetTimeZoneOffset(c.hour, c.minute), String(c.text));
    Integer minutes = 0;
    ASSERT_TRUE(Z::GetTimeZoneOffsetValue(String(c.text), minutes));
    // A negative hour carries its sign over to the minutes, so they are subtracted. With an hour
    // of zero the minute brings its own sign: 0 * 60 + -30 = -30.
    EXPECT_EQ(minutes, c.hour * 60 + (c.hour < 0 ? -c.minute : c.minute));
  }
}

// The limits themselves are accepted and one minute more is refused, in both directions. Blanks
// around the text do no harm, and a minute of 60 is refused even where the hour is well inside the
// range.
TEST(TimeZoneOffsetTest, OffsetsBeyondFourteenHoursOrSixtyMinutesAreRefused) {
  Integer hour = 0, minute = 0;
  for (const char* text : {"+14:00", "-14:00", "+00:00", " +05:30 "}) EXPECT_NO_THROW(Z::GetHrMinTimeZoneOffset(String(text), hour, minute)) << text;
  struct Case {
    const char* text;
    const char* shown;
  } const refused[] = {{"+14:01", "+14:01"}, {"+15:00", "+15:00"}, {"+05:60", "+05:60"}, {"-14:30", "-14:30"}};
  for (const Case& c : refused)
    EXPECT_EQ(MessageOf([&] { Z::GetHrMinTimeZoneOffset(String(c.text), hour, minute); }),
              u"Invalid Time Zone offset: " + String(c.shown) + u": - must use format +/-hours:minutes and be between -14:00 and +14:00")
        << c.text;
  // A part that is not a number fails with a different message from the range check above; only
  // its opening quote is compared.
  EXPECT_EQ(MessageOf([&] { Z::GetHrMinTimeZoneOffset(u"+5:x", hour, minute); }).substr(0, 1), u"'");
}

// The check looks at the characters, not at the form or range, so an empty text and a lone "0"
// pass as well. A zone name fails at its first letter.
TEST(TimeZoneOffsetTest, OnlySignsDigitsAndColonsMakeAnOffsetText) {
  for (const char* text : {"+05:30", "", "  -01:00 ", "0"}) EXPECT_TRUE(Z::IsTimeZoneOffset(String(text))) << text;
  for (const char* text : {"Europe/Berlin", "UTC", "+05:30x", "GMT*"}) {
    EXPECT_FALSE(Z::IsTimeZoneOffset(String(text))) << text;
    // A refused text must leave the caller's variable alone, which the 7 shows.
    Integer minutes = 7;
    EXPECT_FALSE(Z::GetTimeZoneOffsetValue(String(text), minutes));
    EXPECT_EQ(minutes, 7);
  }
}

TEST(TimeZoneTimeTest, EncodeAndDecodeTenThousandthsOfASecond) {
  struct Case {
    Cardinal h, m, s, f;
  } const cases[] = {{0, 0, 0, 0}, {12, 0, 0, 0}, {10, 20, 30, 1234}, {23, 59, 59, 9999}, {0, 0, 0, 1}};
  for (const Case& c : cases) {
    const TDateTime value = Z::FBEncodeTime(c.h, c.m, c.s, c.f);
    // A time is a fraction of a day of 864000000 ten-thousandths of a second. 10:20:30.1234 is
    // 360000000 + 12000000 + 300000 + 1234 = 372301234 of them.
    EXPECT_DOUBLE_EQ(value, (c.h * 36000000.0 + c.m * 600000.0 + c.s * 10000.0 + c.f) / 864000000.0);
    Word h, m, s;
    Cardinal f;
    Z::FBDecodeTime(value, h, m, s, f);
    EXPECT_EQ(Parts(h, m, s, f), Parts(c.h, c.m, c.s, c.f));
  }
  // Each field is checked against its own limit, and the message shows the numbers as given,
  // without padding.
  EXPECT_EQ(MessageOf([] { Z::FBEncodeTime(24, 0, 0, 0); }), u"24:0:0.0 is not a valid time of day");
  EXPECT_EQ(MessageOf([] { Z::FBEncodeTime(1, 2, 3, 10000); }), u"1:2:3.10000 is not a valid time of day");
  EXPECT_EQ(MessageOf([] { Z::FBEncodeTime(1, 60, 0, 0); }), u"1:60:0.0 is not a valid time of day");

  // Rounding to 24:00:00.0000 wraps to midnight; the day and the sign of a date are dropped.
  struct Decoded {
    TDateTime value;
    Cardinal h, m, s, f;
  } const decoded[] = {{0.99999999999, 0, 0, 0, 0}, {45351.5, 12, 0, 0, 0}, {-1.25, 6, 0, 0, 0}};
  for (const Decoded& d : decoded) {
    Word h, m, s;
    Cardinal f;
    // 0.99999999999 of a day is about 863999999.99 ten-thousandths, which rounds to the full
    // 864000000 and so reads as zero. For -1.25 the fraction counts by its size, 0.25, which is
    // 06:00.
    Z::FBDecodeTime(d.value, h, m, s, f);
    EXPECT_EQ(Parts(h, m, s, f), Parts(d.h, d.m, d.s, d.f)) << d.value;
  }
  // The result is the first moment minus the second, in minutes, so it turns negative when the
  // second is later.
  EXPECT_EQ(Z::ComputeEffectiveOffset(0.5, 0.5 - 90.0 / 1440), 90);
  EXPECT_EQ(Z::ComputeEffectiveOffset(0.5, 0.5 + 330.0 / 1440), -330);
  // Before 1899-12-30 the time counts away from zero: 1899-12-29 12:00 is an hour after 11:00.
  EXPECT_EQ(Z::ComputeEffectiveOffset(-1.5, -1 - 11.0 / 24), 60);
  // Plain subtraction of the two values would give about 1.917 days, or 2760 minutes. Below zero
  // the day and the time of day have to be taken apart first, which leaves the true two hours.
  EXPECT_EQ(Z::ComputeEffectiveOffset(-1 - 1.0 / 24, -2 - 23.0 / 24), 120);  // 1899-12-29 01:00 - 1899-12-28 23:00
  EXPECT_EQ(Z::ComputeEffectiveOffset(0.25, -1.75), 720);  // 1899-12-30 06:00 - 1899-12-29 18:00
}

// The date that goes with a decoded time: where the time rounds up to 00:00:00.0000, the next
// day's; a value is never moved by a day.
TEST(TimeZoneTimeTest, TheDateOfADecodedTimeIsItsOwnDay) {
  struct Case {
    TDateTime value;
    const char* date;
    Cardinal h, m, s, f;
  } const cases[] = {
      {45351 + 863999999 / 864000000.0, "2024-02-29", 23, 59, 59, 9999},
      {45351 + 863999999.6 / 864000000.0, "2024-03-01", 0, 0, 0, 0},
      {45351.99999999999, "2024-03-01", 0, 0, 0, 0},
      {-1 - 863999999.6 / 864000000.0, "1899-12-30", 0, 0, 0, 0},  // 1899-12-29 23:59:59.99996
      {-1 - 863999999 / 864000000.0, "1899-12-29", 23, 59, 59, 9999},
      {-0.99999999999, "1899-12-31", 0, 0, 0, 0},
      {-1.25, "1899-12-29", 6, 0, 0, 0},
  };
  for (const Case& c : cases) {
    Cardinal year, month, day, h, m, s, f;
    // Date and time come from separate calls, so both must round alike. At 45351.99999999999 the
    // time becomes 00:00:00.0000; a date that merely dropped the fraction would still say
    // 2024-02-29 and put the pair a whole day early.
    Z::MorDecodeDate(c.value, year, month, day);
    Z::MorDecodeTime(c.value, h, m, s, f);
    EXPECT_EQ(Format(u"%.4d-%.2d-%.2d", {Int64(year), Int64(month), Int64(day)}), String(c.date)) << c.value;
    EXPECT_EQ(Parts(h, m, s, f), Parts(c.h, c.m, c.s, c.f)) << c.value;
  }
}

TEST(TimeZoneParserTest, DateTimeFractionsAndZone) {
  // The separators and date order are set on a copy, so the texts parse the same under any
  // regional settings and the global FormatSettings stays unchanged.
  TFormatSettings fs = FormatSettings;
  fs.DateSeparator = u'-';
  fs.TimeSeparator = u':';
  fs.ShortDateFormat = u"yyyy-mm-dd";
  const TDateTime june = EncodeDate(2023, 6, 1);
  struct Case {
    const char* text;
    // With timeOnly set, a text that starts with a date is refused, though the same text parses
    // without it.
    bool timeOnly;
    bool parsed;
    // This is checked for refused texts too. "10:20:30. UTC" fails at the point without digits,
    // yet the value holds the time read up to there, while the zone is empty.
    TDateTime value;
    const char* zone;
  } const cases[] = {
      {"10:20:30.5 Europe/Berlin", false, true, Z::FBEncodeTime(10, 20, 30, 5000), "Europe/Berlin"},
      {"10:20:30.12345", false, true, Z::FBEncodeTime(10, 20, 30, 1234), ""},
      {"10:20:30 +05:30", false, true, Z::FBEncodeTime(10, 20, 30, 0), "+05:30"},
      {" \t2023-06-01 14:05:09.05 Europe/Berlin  ", false, true, june + Z::FBEncodeTime(14, 5, 9, 500), "Europe/Berlin"},
      {"2023-06-01 14:05 -03:00", false, true, june + Z::FBEncodeTime(14, 5, 0, 0), "-03:00"},
      {"2023-06-01 14:05 -03:00", true, false, 0, ""},
      {"1800-01-01 06:00:00 UTC", false, true, EncodeDate(1800, 1, 1) - 0.25, "UTC"},
      {"Europe/Berlin", false, false, 0, ""},
      {"10:20:30. UTC", false, false, Z::FBEncodeTime(10, 20, 30, 0), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Starting from -1 and "stale" shows that the parser sets both results itself, even when it
    // returns false.
    TDateTime value = -1;
    String zone = u"stale";
    EXPECT_EQ(Z::ParseDateTimeTZString(String(c.text), value, zone, c.timeOnly, fs), c.parsed);
    // One ten-thousandth of a second is about 1.16e-9 of a day, just above this tolerance. So
    // ".12345" has to be cut to 1234; rounding it up to 1235 would fail.
    EXPECT_NEAR(value, c.value, 1e-9);
    EXPECT_EQ(zone, String(c.zone));
  }
  // An empty text differs from the other refusals: the value is not reset to zero but left as it
  // was.
  TDateTime untouched = 42;
  String zone;
  EXPECT_FALSE(Z::ParseDateTimeTZString(u"", untouched, zone, false, fs));
  EXPECT_EQ(untouched, 42);
}

// The comparison is exact and respects case. An empty answer, or "gmt*" in small letters, counts
// as naming zones itself.
TEST(TimeZoneModeTest, OnlyTheProbeAnswerGmtStarMeansServerZones) {
  EXPECT_EQ(ProbeTimeZoneID, 65534);
  for (const char* name : {"GMT", "gmt*", "", "Europe/Berlin", "+00:00"}) EXPECT_TRUE(Z::NamesZonesItself(String(name))) << name;
  EXPECT_FALSE(Z::NamesZonesItself(u"GMT*"));
}

// Server zone mode with the server's names given as the connection would fill them.
class ServerZoneIdTest : public ::testing::Test {
protected:
  // Entries have the form id=name. The list is gone once SetUp returns, so the lookups in the
  // tests depend on Utils having taken over its contents.
  void SetUp() override {
    TStringList names;
    names.Add(u"65000=Europe/Berlin");
    names.Add(u"65100=America/New_York");
    Utils.SetTimeZoneNames(&names);
  }
  // The null pointer stands where ServerZoneValueTest passes the client's interface; the id and
  // name lookups tested here work without one.
  Z Utils{nullptr, false};
};

// An id below the named zones is the offset in minutes plus 1439, which keeps it from going
// negative: 1769 - 1439 = 330 is "+05:30", and 0 is -1439 minutes, "-23:59". An id with no entry
// in the list, such as 65001, gives an empty name.
TEST_F(ServerZoneIdTest, IdsAreOffsetsPlus1439UpToNamedZones) {
  struct Case {
    Word id;
    const char* name;
  } const cases[] = {{1439, "00:00"},  {1769, "+05:30"},        {1139, "-05:00"},        {0, "-23:59"},
                     {2878, "+23:59"}, {65000, "Europe/Berlin"}, {65100, "America/New_York"}, {65001, ""}};
  for (const Case& c : cases) EXPECT_EQ(Utils.TimeZoneIDToTimeZoneName(c.id), String(c.name)) << c.id;
  for (Integer minutes = -840; minutes <= 840; minutes += 15) {
    const String text = Z::GetTimeZoneOffset(minutes);
    Integer offset = 0;
    ASSERT_EQ(Utils.TimeZoneNameToTimeZoneID(text, offset), minutes + 1439) << text.ToUtf8();
    EXPECT_EQ(offset, minutes);
    EXPECT_EQ(Utils.TimeZoneIDToTimeZoneName(static_cast<Word>(minutes + 1439)), text);
  }
}

TEST_F(ServerZoneIdTest, NamesAreLookedUpExactly) {
  Integer offset = 0;
  EXPECT_EQ(Utils.TimeZoneNameToTimeZoneID(u"Europe/Berlin", offset), 65000);
  // A named zone has no offset of its own, since that depends on the date, so the lookup reports
  // UnknownZoneOffset beside the id.
  EXPECT_EQ(offset, UnknownZoneOffset);
  EXPECT_EQ(MessageOf([&] { Utils.TimeZoneNameToTimeZoneID(u"europe/berlin", offset); }),
            u"Invalid Time Zone Name: europe/berlin");
  // The list is taken once.
  TStringList other;
  // This list gives id 65000 another name, so a second call that took effect would show in the
  // lookup below.
  other.Add(u"65000=Asia/Tokyo");
  Utils.SetTimeZoneNames(&other);
  EXPECT_EQ(Utils.TimeZoneIDToTimeZoneName(65000), u"Europe/Berlin");
}

// Server zone mode with the installed client's date and time calls (both Firebird 3 and 4).
class ServerZoneValueTest : public ::testing::Test {
protected:
  void SetUp() override {
    FGDS = GDSList->GetGDS(u"libfbclient.so");
    // Utils is built from this interface, so a client library without it ends the test here.
    ASSERT_NE(FGDS->GetOOApi(), nullptr);
    Utils = std::make_unique<Z>(FGDS->GetOOApi(), false);
    TStringList names;
    names.Add(u"65091=Europe/Berlin");
    Utils->SetTimeZoneNames(&names);
    Fs = FormatSettings;
    Fs.DateSeparator = u'-';
    Fs.TimeSeparator = u':';
    Fs.ShortDateFormat = u"yyyy-mm-dd";
  }
  // The pointer comes from GDSList, and the fixture does not free it.
  TGDS* FGDS = nullptr;
  std::unique_ptr<Z> Utils;
  TFormatSettings Fs;
};

TEST_F(ServerZoneValueTest, OffsetZonesNeedNoConnection) {
  struct Case {
    const char* text;
    bool isTime;
    const char* shown;
    // UTC is the local time minus the offset: 00:30 at +05:30 is 19:00 on the day before, and
    // 23:30 at -00:45 is 00:15 on the day after. For a time alone the day is dropped, so 01:00 at
    // +05:00 gives 20:00.
    TDateTime utc;
    SmallInt offset;
  } const cases[] = {
      {"2023-06-01 12:00:00.1234 +02:00", false, "2023-06-01 12:00:00.1234 +02:00",
       EncodeDate(2023, 6, 1) + Z::FBEncodeTime(10, 0, 0, 1234), 120},
      {"2023-06-01 00:30 +05:30", false, "2023-06-01 00:30:00.0000 +05:30", EncodeDate(2023, 5, 31) + Z::FBEncodeTime(19, 0, 0, 0), 330},
      {"2023-06-01 23:30 -00:45", false, "2023-06-01 23:30:00.0000 -00:45", EncodeDate(2023, 6, 2) + Z::FBEncodeTime(0, 15, 0, 0), -45},
      // A time whose UTC lies on the day before keeps its zone-local time.
      {"01:00:00 +05:00", true, "01:00:00.0000 +05:00", Z::FBEncodeTime(20, 0, 0, 0), 300},
      {"23:00:00.5 -03:00", true, "23:00:00.5000 -03:00", Z::FBEncodeTime(2, 0, 0, 5000), -180},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::array<Byte, TimeStampTZSize> buffer{};
    Utils->SetAsString(buffer.data(), String(c.text), c.isTime, Fs);
    String zone;
    EXPECT_EQ(Utils->GetAsString(buffer.data(), zone, c.isTime, Fs), String(c.shown));
    EXPECT_NEAR(Utils->GetAsUTCDateTime(buffer.data(), c.isTime), c.utc, 1e-9);
    EXPECT_EQ(Z::GetTimeZoneID(buffer.data(), c.isTime), c.offset + 1439);
    SmallInt offsetField;
    // The offset follows the zone id. A time takes 4 bytes and the id 2, which puts the offset at
    // 6; a timestamp takes 8 and 2, which puts it at 10. Copying the bytes avoids any demand on
    // alignment.
    std::memcpy(&offsetField, buffer.data() + (c.isTime ? 6 : 10), sizeof(offsetField));
    EXPECT_EQ(offsetField, c.offset);
    const TSQLTimeStampOffset record = Utils->GetAsSQLTimeStampOffset(buffer.data(), c.isTime);
    // The record splits the offset into hour and minute, and an hour of zero cannot carry a minus
    // sign. For -45 the hour is 0, so the sign is taken from the expected offset and the minute
    // counts as -45.
    EXPECT_EQ(record.TimeZoneHour * 60 + (record.TimeZoneHour < 0 || (record.TimeZoneHour == 0 && c.offset < 0)
                                               ? -std::abs(record.TimeZoneMinute)
                                               : record.TimeZoneMinute),
              c.offset);
  }
}

TEST_F(ServerZoneValueTest, FailedWritesLeaveTheBufferAsItWas) {
  std::array<Byte, TimeStampTZSize> buffer{};
  // The buffer first gets a valid value, so that a later write that stored only its date, time or
  // zone before failing would show as a difference.
  Utils->SetAsString(buffer.data(), u"2023-06-01 12:00 +02:00", false, Fs);
  const auto before = buffer;
  // The texts fail at different stages: no time at all, a listed zone whose offset cannot be had
  // without a connection, a zone that is not in the list, and an offset out of range.
  struct Case {
    const char* text;
    const char* message;
  } const cases[] = {
      {"Europe/Berlin", "\"Europe/Berlin\" is not a valid time with time zone"},
      {"2023-06-01 12:00 Europe/Berlin",
       "The offset of time zone \"Europe/Berlin\" needs a connection to a Firebird 4 server, and there is none"},
      {"2023-06-01 12:00 Mars/Olympus", "Invalid Time Zone Name: Mars/Olympus"},
      {"2023-06-01 12:00 +15:00",
       "Invalid Time Zone offset: +15:00: - must use format +/-hours:minutes and be between -14:00 and +14:00"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MessageOf([&] { Utils->SetAsString(buffer.data(), String(c.text), false, Fs); }), String(c.message));
    EXPECT_EQ(buffer, before) << c.text;
  }
}

// The last ten-thousandth of a day, and of 9999-12-31, reads as itself, on its day.
TEST_F(ServerZoneValueTest, TheLastMomentsOfADayReadAsThemselves) {
  for (const char* day : {"2023-06-01", "9999-12-31"}) {
    SCOPED_TRACE(day);
    std::array<Byte, TimeStampTZSize> buffer{};
    Utils->SetAsString(buffer.data(), String(day) + u" 23:59:59.9999 +00:00", false, Fs);
    String zone;
    // The zone goes in as "+00:00" and comes back as "00:00", because the text is rebuilt from the
    // stored zone id.
    EXPECT_EQ(Utils->GetAsString(buffer.data(), zone, false, Fs), String(day) + u" 23:59:59.9999 00:00");
    EXPECT_EQ(zone, u"00:00");
    const TDateTime utc = Utils->GetAsUTCDateTime(buffer.data(), false);
    Cardinal year, month, dayOfMonth, hour, minute, second, fractions;
    Z::MorDecodeDate(utc, year, month, dayOfMonth);
    // Near 9999-12-31 neighbouring TDateTime values lie about 40 microseconds apart, so the stored
    // time can be slightly off. Rounding to the nearest 100 microseconds recovers 9999; cutting
    // could give 9998.
    Z::MorDecodeTime(utc, hour, minute, second, fractions);
    EXPECT_EQ(Format(u"%.4d-%.2d-%.2d %d:%d:%d.%d", {Int64(year), Int64(month), Int64(dayOfMonth), Int64(hour),
                                                      Int64(minute), Int64(second), Int64(fractions)}),
              String(day) + u" 23:59:59.9999");
    // Milliseconds are cut, not rounded: .9999 shows as .999, since rounding up would carry into
    // the next day.
    EXPECT_EQ(FormatDateTime(u"yyyy-mm-dd hh:nn:ss.zzz", utc), String(day) + u" 23:59:59.999");
  }
}

}  // namespace
