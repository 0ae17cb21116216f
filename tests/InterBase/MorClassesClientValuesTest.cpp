// The client's binary dates, times and timestamps against the framework's date-time, and scaled
// integers as BCD.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "MorClasses.h"
#include "PlFormatSettings.h"

namespace {

// Checks that the client's day number and time of day convert to the framework's date-time and
// back, and that scaled integers become the expected BCD text. A date-time is a double whose whole
// part counts days, so the two day counts differ by a fixed 15018. The conversions work on raw
// bytes, which the two readers below copy out with memcpy because the address may be unaligned.
struct TClientStamp {
  Integer Date;
  Cardinal Time;
};

TClientStamp ReadStamp(const Byte* bytes) {
  TClientStamp stamp;
  std::memcpy(&stamp.Date, bytes, 4);
  std::memcpy(&stamp.Time, bytes + 4, 4);
  return stamp;
}

TDateTime ReadDateTime(const Byte* bytes) {
  TDateTime value;
  std::memcpy(&value, bytes, 8);
  return value;
}

TEST(MorClientDates, TimeStampsBothWays) {
  struct Case {
    Integer Date;
    Cardinal Time;
    TDateTime Value;
  };
  // A day has 864000000 time units, so 432000000 is half a day, and 60369 - 15018 + 0.5 gives
  // 45351.5. Before day 0 the fraction still counts forward in time but is subtracted from the
  // day: 15017 is day -1, and a quarter day makes it -1.25, not -0.75.
  const Case cases[] = {
      {0, 0, -15018.0},                     // 1858-11-17
      {15018, 0, 0.0},                      // 1899-12-30
      {60369, 432000000, 45351.5},          // 2024-02-29 12:00
      {15017, 216000000, -1.25},            // 1899-12-29 06:00
      {15018, 216000000, 0.25},
      {-678575, 0, -693593.0},              // 0001-01-01
  };
  for (const Case& c : cases) {
    // At an odd address, converted in place as fetching does.
    alignas(8) Byte buffer[9] = {};
    Byte* at = buffer + 1;
    std::memcpy(at, &c.Date, 4);
    std::memcpy(at + 4, &c.Time, 4);
    MorTimeStampToDateTime(at, at);
    EXPECT_DOUBLE_EQ(ReadDateTime(at), c.Value) << c.Date << " " << c.Time;

    DateTimeToMorTimeStamp(c.Value, at);
    const TClientStamp back = ReadStamp(at);
    EXPECT_EQ(back.Date, c.Date) << c.Value;
    EXPECT_EQ(back.Time, c.Time) << c.Value;
  }
}

TEST(MorClientDates, DatesAndTimesAlone) {
  // The client's value fills four bytes, but the date-time written over it needs eight.
  alignas(8) Byte buffer[8] = {};
  const Integer date = 60369;
  std::memcpy(buffer, &date, 4);
  MorDateToDateTime(buffer, buffer);
  EXPECT_EQ(ReadDateTime(buffer), 45351.0);

  // The last unit of a day stays on day 0.
  const Cardinal lastUnit = 864000000u - 1;
  std::memcpy(buffer, &lastUnit, 4);
  MorTimeToDateTime(buffer, buffer);
  const TDateTime fraction = ReadDateTime(buffer);
  EXPECT_LT(fraction, 1.0);
  EXPECT_GT(fraction, 0.9999999);

  // The other half of the date-time is dropped.
  Byte out[4];
  DateTimeToMorDate(45351.75, out);
  Integer outDate;
  std::memcpy(&outDate, out, 4);
  EXPECT_EQ(outDate, 60369);
  DateTimeToMorTime(45351.75, out);
  Cardinal outTime;
  std::memcpy(&outTime, out, 4);
  EXPECT_EQ(outTime, 648000000u);
  // The sign belongs to the day, so -1.25 yields the quarter day 0.25 * 864000000 = 216000000.
  DateTimeToMorTime(-1.25, out);
  std::memcpy(&outTime, out, 4);
  EXPECT_EQ(outTime, 216000000u);

  // The lowest client date is read without overflowing.
  const Integer lowest = std::numeric_limits<Integer>::min();
  std::memcpy(buffer, &lowest, 4);
  MorDateToDateTime(buffer, buffer);
  // The cast comes first because subtracting 15018 from the lowest Integer would overflow.
  EXPECT_EQ(ReadDateTime(buffer), static_cast<Double>(lowest) - 15018.0);
}

TEST(MorDecimalToBcd, ScaledIntegers) {
  struct Case {
    Int64 Value;
    Integer Scale;
    const char* Text;
  };
  // The scale is the number of decimals: 123456 with 4 gives 12.3456. A negative scale acts like
  // 0, and trailing zeros are dropped. The lowest Int64 has no positive counterpart in its own
  // type, so its digits must survive the change of sign.
  const Case cases[] = {
      {123456, 4, "12.3456"},
      {5, 2, "0.05"},
      {-5, 2, "-0.05"},
      {0, 2, "0"},
      {123, 0, "123"},
      {123, -2, "123"},
      {123, 3, "0.123"},
      {-123, 1, "-12.3"},
      {100, 2, "1"},
      {std::numeric_limits<Int64>::max(), 18, "9.223372036854775807"},
      {std::numeric_limits<Int64>::min(), 4, "-922337203685477.5808"},
      {std::numeric_limits<Int64>::min(), 19, "-0.9223372036854775808"},
  };
  for (const Case& c : cases) EXPECT_EQ(BcdToStr(MorDecimalToBcd(c.Value, c.Scale)), c.Text) << c.Value << " " << c.Scale;

  // The text passes through the process-wide decimal separator both ways.
  const Char saved = FormatSettings.DecimalSeparator;
  FormatSettings.DecimalSeparator = u',';
  const TBcd small = MorDecimalToBcd(5, 2);
  FormatSettings.DecimalSeparator = saved;
  EXPECT_EQ(BcdToStr(small), "0.05");
}

}  // namespace
