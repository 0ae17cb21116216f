/*
 * Checks the conversions between numbers or booleans and text. Val is covered by tables that give
 * both the error position and the value, for Integer, Int64 and UInt64. The StrTo, TryStrTo and
 * Def forms are then checked for how they report a failure: by raising, by returning false, or by
 * returning the default. The last test changes the global FormatSettings and puts them back.
 */
#include "PlNumText.h"

#include <gtest/gtest.h>

#include <limits>

#include "PlExceptions.h"
#include "PlFormatSettings.h"

// The values sit at the ends of each type's range, where a conversion through a narrower or
// differently signed type would show. The lowest Integer and Int64 matter most, since their
// positive counterpart does not fit the same type.
TEST(NumTextTest, IntegerTextOfEveryWidth) {
  EXPECT_EQ(IntToStr(0), u"0");
  EXPECT_EQ(IntToStr(-5), u"-5");
  EXPECT_EQ(IntToStr(std::numeric_limits<Integer>::min()), u"-2147483648");
  EXPECT_EQ(IntToStr(std::numeric_limits<Cardinal>::max()), u"4294967295");
  EXPECT_EQ(IntToStr(std::numeric_limits<Int64>::min()), u"-9223372036854775808");
  EXPECT_EQ(IntToStr(std::numeric_limits<Int64>::max()), u"9223372036854775807");
  EXPECT_EQ(IntToStr(std::numeric_limits<UInt64>::max()), u"18446744073709551615");
  EXPECT_EQ(UIntToStr(Cardinal{7}), u"7");
  EXPECT_EQ(UIntToStr(UInt64{1} << 63), u"9223372036854775808");
}

// A negative number shows the bits of its own type, so -1 gives eight digits as an int and sixteen
// as Int64. The second argument only adds zeros in front; zero or a negative count adds none.
TEST(NumTextTest, HexTextUsesTheBitsOfTheType) {
  EXPECT_EQ(IntToHex(255, 0), u"FF");
  EXPECT_EQ(IntToHex(255, 4), u"00FF");
  EXPECT_EQ(IntToHex(0, 0), u"0");
  EXPECT_EQ(IntToHex(0x1234, 2), u"1234");  // digits is a minimum, never a cut
  EXPECT_EQ(IntToHex(-1, 0), u"FFFFFFFF");
  EXPECT_EQ(IntToHex(Int64{-1}, 0), u"FFFFFFFFFFFFFFFF");
  EXPECT_EQ(IntToHex(Cardinal{0xABCDEF01}, 10), u"00ABCDEF01");
  EXPECT_EQ(IntToHex(UInt64{0xDEADBEEF}, -3), u"DEADBEEF");
}

// The integer syntax, one table for the three widths: text, Integer code (0 = valid) and value,
// Int64 code and value.
struct TIntCase {
  const char16_t* Text;
  Integer Code32;
  Integer Value32;
  Integer Code64;
  Int64 Value64;
};

// The code is the 1-based position of the first character that cannot be used, counting spaces,
// sign and prefix. So 2147483648 fails at its tenth digit, and -2147483649 at 11 because of the
// minus. Hexadecimal text may fill all bits of the type: $FFFFFFFF is -1 as Integer but 4294967295
// as Int64, and a ninth F, at position 10, is too much for 32 bits. A failed conversion stores 0.
TEST(NumTextTest, ValGoldenTable) {
  const TIntCase cases[] = {
      {u"0", 0, 0, 0, 0},
      {u"123", 0, 123, 0, 123},
      {u"+7", 0, 7, 0, 7},
      {u"-7", 0, -7, 0, -7},
      {u"   42", 0, 42, 0, 42},       // leading spaces are skipped
      {u"007", 0, 7, 0, 7},
      {u"$FF", 0, 255, 0, 255},
      {u"$ff", 0, 255, 0, 255},
      {u"0x1A", 0, 26, 0, 26},
      {u"0X1a", 0, 26, 0, 26},
      {u"-$10", 0, -16, 0, -16},
      {u"$FFFFFFFF", 0, -1, 0, 4294967295},  // hexadecimal may use the sign bit
      {u"$80000000", 0, std::numeric_limits<Integer>::min(), 0, 2147483648},
      {u"2147483647", 0, 2147483647, 0, 2147483647},
      {u"-2147483648", 0, std::numeric_limits<Integer>::min(), 0, -2147483648LL},
      {u"2147483648", 10, 0, 0, 2147483648LL},   // overflow: the position of the digit
      {u"-2147483649", 11, 0, 0, -2147483649LL},
      {u"9223372036854775807", 10, 0, 0, std::numeric_limits<Int64>::max()},
      {u"-9223372036854775808", 11, 0, 0, std::numeric_limits<Int64>::min()},
      {u"9223372036854775808", 10, 0, 19, 0},
      {u"$FFFFFFFFFFFFFFFF", 10, 0, 0, -1},
      {u"$10000000000000000", 10, 0, 18, 0},
      {u"", 1, 0, 1, 0},           // the text ends too early: length plus one
      {u"   ", 4, 0, 4, 0},
      {u"-", 2, 0, 2, 0},
      {u"$", 2, 0, 2, 0},
      {u"0x", 3, 0, 3, 0},
      {u"12a", 3, 0, 3, 0},
      {u"12 ", 3, 0, 3, 0},        // trailing blanks are not allowed
      {u"\t1", 1, 0, 1, 0},        // only spaces are skipped
      {u"1.5", 2, 0, 2, 0},
      {u"1e3", 2, 0, 2, 0},
      {u"--1", 2, 0, 2, 0},
      {u"x10", 1, 0, 1, 0},
      {u"$G", 2, 0, 2, 0},
      {u"1 000", 2, 0, 2, 0},
  };
  for (const TIntCase& c : cases) {
    SCOPED_TRACE(String(c.Text).ToUtf8());
    // No row expects 99 as a value or -1 as a code, so an output that Val leaves untouched fails
    // the test.
    Integer v32 = 99, code = -1;
    Val(c.Text, v32, code);
    EXPECT_EQ(code, c.Code32);
    EXPECT_EQ(v32, c.Value32);
    Int64 v64 = 99;
    Val(c.Text, v64, code);
    EXPECT_EQ(code, c.Code64);
    EXPECT_EQ(v64, c.Value64);
  }
}

// A minus is refused at its own position even before a zero, while a plus and leading spaces are
// accepted. The largest value ends in 615; with 616 the twentieth digit is the one that overflows,
// so the code is 20.
TEST(NumTextTest, UnsignedSyntaxTakesTheWholeRangeAndNoMinus) {
  struct {
    const char16_t* Text;
    Integer Code;
    UInt64 Value;
  } const cases[] = {
      {u"18446744073709551615", 0, std::numeric_limits<UInt64>::max()},
      {u"18446744073709551616", 20, 0},
      {u"$FFFFFFFFFFFFFFFF", 0, std::numeric_limits<UInt64>::max()},
      {u"+5", 0, 5},
      {u"-1", 1, 0},
      {u"-0", 1, 0},
      {u" 9223372036854775808", 0, UInt64{1} << 63},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(String(c.Text).ToUtf8());
    UInt64 v = 99;
    Integer code = -1;
    Val(c.Text, v, code);
    EXPECT_EQ(code, c.Code);
    EXPECT_EQ(v, c.Value);
  }
}

TEST(NumTextTest, StrToIntRaisesWithTheText) {
  EXPECT_EQ(StrToInt(u"-12"), -12);
  EXPECT_EQ(StrToInt64(u"$7FFFFFFFFFFFFFFF"), std::numeric_limits<Int64>::max());
  EXPECT_EQ(StrToUInt64(u"18446744073709551615"), std::numeric_limits<UInt64>::max());
  // The message quotes the input as given, and it is the same for a bad character, an empty text
  // and an overflow.
  const struct {
    const char16_t* Text;
    const char* Message;
  } failures[] = {
      {u"12a", "'12a' is not a valid integer value"},
      {u"", "'' is not a valid integer value"},
      {u"2147483648", "'2147483648' is not a valid integer value"},
  };
  for (const auto& f : failures) {
    try {
      StrToInt(f.Text);
      // Marks a text that was converted although it should have raised.
      ADD_FAILURE() << f.Message;
    } catch (const EConvertError& e) {
      EXPECT_STREQ(e.what(), f.Message);
    }
  }
  EXPECT_THROW(StrToInt64(u"9223372036854775808"), EConvertError);
  EXPECT_THROW(StrToUInt64(u"-1"), EConvertError);
}

// Val stores 0 on failure, but these forms leave the variable alone, so each 5 is still there
// after a refused text.
TEST(NumTextTest, TryAndDefaultFormsKeepTheValueOnFailure) {
  Integer i = 5;
  EXPECT_FALSE(TryStrToInt(u"x", i));
  EXPECT_EQ(i, 5);
  EXPECT_TRUE(TryStrToInt(u"6", i));
  EXPECT_EQ(i, 6);
  Int64 l = 5;
  EXPECT_FALSE(TryStrToInt64(u"1 ", l));
  EXPECT_EQ(l, 5);
  UInt64 u = 5;
  EXPECT_FALSE(TryStrToUInt64(u"-3", u));
  EXPECT_EQ(u, 5u);
  EXPECT_EQ(StrToIntDef(u"oops", -1), -1);
  EXPECT_EQ(StrToIntDef(u"17", -1), 17);
  // Twenty nines do not fit Int64, so overflow leads to the default just as bad syntax does.
  EXPECT_EQ(StrToInt64Def(u"99999999999999999999", 3), 3);
  EXPECT_EQ(StrToUInt64Def(u"$10", 3), 16u);
}

// Without the second argument the texts are -1 and 0. Reading accepts the two words in any case,
// or a decimal number, where everything but zero is true: 0.5 is true and 0.0 false. Spaces may
// surround a number, yet a space before True is refused, and so is hexadecimal text.
TEST(NumTextTest, BooleanText) {
  EXPECT_EQ(BoolToStr(true), u"-1");
  EXPECT_EQ(BoolToStr(false), u"0");
  EXPECT_EQ(BoolToStr(true, true), u"True");
  EXPECT_EQ(BoolToStr(false, true), u"False");

  const struct {
    const char16_t* Text;
    bool Valid;
    bool Value;
  } cases[] = {
      {u"True", true, true},   {u"true", true, true},    {u"FALSE", true, false}, {u"-1", true, true},
      {u"0", true, false},     {u"2", true, true},       {u"0.5", true, true},    {u"0.0", true, false},
      {u" 1 ", true, true},    {u"1E3", true, true},     {u"yes", false, false},  {u"", false, false},
      {u" True", false, false}, {u"T", false, false},    {u"$1", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(String(c.Text).ToUtf8());
    // Starts as the opposite of the expected value, so a call that reports success without storing
    // a result fails.
    bool v = !c.Value;
    EXPECT_EQ(TryStrToBool(c.Text, v), c.Valid);
    if (c.Valid) {
      EXPECT_EQ(v, c.Value);
    }
  }
  EXPECT_TRUE(StrToBool(u"tRUE"));
  try {
    StrToBool(u"yes");
    ADD_FAILURE();
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "'yes' is not a valid boolean value");
  }
}

TEST(NumTextTest, BooleanNumbersFollowTheDecimalSeparator) {
  // FormatSettings is global, so it has to be restored for the tests that run later. The EXPECT
  // checks carry on after a failure and reach the last line; an ASSERT would return before it.
  const TFormatSettings saved = FormatSettings;
  FormatSettings.DecimalSeparator = u',';
  bool v = false;
  EXPECT_TRUE(TryStrToBool(u"0,5", v));
  EXPECT_TRUE(v);
  // The point is no longer the decimal separator, so this text is not a number at all.
  EXPECT_FALSE(TryStrToBool(u"0.5", v));
  FormatSettings = saved;
}
