// The custom variant kinds: FMTBcd, SQL timestamps and SQL timestamps with offset.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "PlVarArrays.h"
#include "PlVarCustom.h"

namespace {

// Takes values into and out of the three registered custom kinds through the public Variant
// functions and compares the results with literal text, records or exception types. Most tests
// follow one path: a plain value or text goes through VarAsType into a custom kind, comes back out
// as a record or text, and is then compared or computed with. Tables of cases carry a label into
// each failure message. The tests leave no state for each other; what they share is this helper,
// which turns decimal text into a variant, and one constant timestamp.
Variant Bcd(const char* text) { return VarFMTBcdCreate(StrToBcd(String(text))); }

TEST(VarCustom, RegisteredCodesAndNames) {
  EXPECT_EQ(VarFMTBcd(), 0x010F);
  EXPECT_EQ(VarSQLTimeStamp(), 0x0110);
  EXPECT_EQ(VarSQLTimeStampOffset(), 0x0111);
  EXPECT_EQ(VarTypeAsText(VarFMTBcd()), u"FMTBcdVariantType");
  EXPECT_EQ(VarTypeAsText(VarSQLTimeStamp()), u"SQLTimeStampVariantType");
  EXPECT_EQ(VarTypeAsText(VarSQLTimeStampOffset()), u"SQLTimeStampOffsetVariantType");
  ASSERT_NE(FindCustomVariantType(VarFMTBcd()), nullptr);
  EXPECT_EQ(FindCustomVariantType(VarFMTBcd())->VarType(), VarFMTBcd());
  // The code just past the three registered ones and a built-in kind both find nothing, so a
  // non-null result means a registered custom kind.
  EXPECT_EQ(FindCustomVariantType(0x0112), nullptr);
  EXPECT_EQ(FindCustomVariantType(varInteger), nullptr);
}

TEST(VarCustom, FMTBcdRoundTripsThroughText) {
  // There are 30 digits before the point and 34 after it, far more than a Double can hold, so any
  // detour through floating point would show up as changed digits.
  const std::string digits64 = "-123456789012345678901234567890.1234567890123456789012345678901234";
  for (const std::string& text : {std::string("12.345"), std::string("0"), std::string("-0.0001"), digits64}) {
    const Variant v = VarAsType(Variant(String(text)), VarFMTBcd());
    EXPECT_TRUE(VarIsFMTBcd(v)) << text;
    EXPECT_EQ(VarToStr(v).ToUtf8(), text);
    // The second trip starts from a string variant, and the records are compared by value, not by
    // their text.
    const Variant back = VarAsType(VarAsType(v, varUString), VarFMTBcd());
    EXPECT_EQ(BcdCompare(VarToBcd(back), VarToBcd(v)), 0) << text;
  }
  // The record keeps its scale; the text drops trailing zeros.
  const Variant scaled = VarAsType(Variant(u"-123.4500"), VarFMTBcd());
  EXPECT_EQ(BcdScale(VarToBcd(scaled)), 4);
  EXPECT_EQ(VarToStr(scaled), u"-123.45");
  EXPECT_EQ(VarType(VarAsType(scaled, varOleStr)), varOleStr);
  // Text has to be readable as a whole: "12,5" raises a cast error instead of stopping at the
  // comma and giving 12.
  EXPECT_THROW(VarAsType(Variant(u"12,5"), VarFMTBcd()), EVariantTypeCastError);
  EXPECT_THROW(VarAsType(Null(), VarFMTBcd()), EVariantTypeCastError);
  EXPECT_THROW(VarToBcd(Null()), EVariantTypeCastError);
}

TEST(VarCustom, IntoFMTBcd) {
  // Exactness is the point of these rows. The lowest Int64 has a magnitude that does not fit a
  // positive Int64, so its sign cannot simply be flipped in that type. Double 0.1 has to arrive as
  // 0.1, not as the longer decimal expansion of its binary value. True counts as -1, Empty as 0,
  // and spaces around number text are ignored.
  struct Case {
    const char* Name;
    Variant Source;
    const char* Text;
  } cases[] = {
      {"Empty", Variant(), "0"},
      {"Integer", Variant(-42), "-42"},
      {"Int64 min", Variant(std::numeric_limits<Int64>::min()), "-9223372036854775808"},
      {"UInt64 max", Variant(std::numeric_limits<UInt64>::max()), "18446744073709551615"},
      {"Double 0.1", Variant(0.1), "0.1"},
      {"Single 0.5", Variant(0.5f), "0.5"},
      {"Currency min", Variant(MinCurrency), "-922337203685477.5808"},
      {"Boolean", Variant(true), "-1"},
      {"Date", VarFromDateTime(45000.25), "45000.25"},
      {"text", Variant(u" 1e3 "), "1000"},
  };
  for (const Case& c : cases) {
    const Variant v = VarAsType(c.Source, VarFMTBcd());
    EXPECT_TRUE(VarIsFMTBcd(v)) << c.Name;
    // VarToBcd takes the plain source directly, so the implicit conversion is held to the same
    // result as the explicit VarAsType.
    EXPECT_EQ(BcdToStr(VarToBcd(c.Source)).ToUtf8(), c.Text) << c.Name;
    EXPECT_EQ(VarToStr(v).ToUtf8(), c.Text) << c.Name;
  }
  // The exception type tells the two failures apart: something that is no number is a cast error,
  // while 1e70, a number with 71 digits, is an overflow, whether it comes as a Double or as text.
  EXPECT_THROW(VarToBcd(Variant(u"abc")), EVariantTypeCastError);
  EXPECT_THROW(VarToBcd(Variant(std::numeric_limits<Double>::quiet_NaN())), EVariantTypeCastError);
  EXPECT_THROW(VarToBcd(Variant(1e70)), EVariantOverflowError);
  EXPECT_THROW(VarToBcd(Variant(u"1e70")), EVariantOverflowError);
  // A timestamp is refused even when it is the null one; it does not turn into 0.
  EXPECT_THROW(VarToBcd(VarSQLTimeStampCreate(NullSQLTimeStamp)), EVariantTypeCastError);
}

TEST(VarCustom, OutOfFMTBcd) {
  // Halves round away from zero here, 2.5 to 3 and -2.5 to -3, unlike a Double variant, where 2.5
  // gives 2. Rounding comes before the range check, so -9223372036854775808.4 still fits Int64.
  // Currency keeps four decimals, so 1.23456 becomes raw 12346. Boolean tests the unrounded value,
  // which makes 0.0001 True.
  struct Case {
    const char* Bcd;
    TVarType Target;
    Variant Expected;  // Empty: EVariantOverflowError
  } cases[] = {
      {"2.5", varInteger, Variant(3)},
      {"-2.5", varInteger, Variant(-3)},
      {"2.4999", varInteger, Variant(2)},
      {"300", varByte, Variant()},
      {"-1", varLongWord, Variant()},
      {"18446744073709551615", varUInt64, Variant(std::numeric_limits<UInt64>::max())},
      {"18446744073709551616", varUInt64, Variant()},
      {"-9223372036854775808.4", varInt64, Variant(std::numeric_limits<Int64>::min())},
      {"0.1", varDouble, Variant(0.1)},
      {"1e50", varSingle, Variant()},
      {"1.23456", varCurrency, Variant(Currency::FromRaw(12346))},
      {"1e20", varCurrency, Variant()},
      {"0.0001", varBoolean, Variant(true)},
      {"0.000", varBoolean, Variant(false)},
      {"45000.5", varDate, VarFromDateTime(45000.5)},
      {"-7.50", varUString, Variant(u"-7.5")},
      {"12", varString, Variant(AnsiString(std::string("12")))},
  };
  for (const Case& c : cases) {
    const std::string where = std::string(c.Bcd) + " -> " + VarTypeAsText(c.Target).ToUtf8();
    // Empty marks the rows that must throw, so this table cannot hold a row whose expected result
    // is itself Empty.
    if (VarIsEmpty(c.Expected)) {
      EXPECT_THROW(VarAsType(Bcd(c.Bcd), c.Target), EVariantOverflowError) << where;
      continue;
    }
    const Variant r = VarAsType(Bcd(c.Bcd), c.Target);
    // The kind needs its own check because VarSameValue also accepts equal numbers of different
    // kinds.
    EXPECT_EQ(VarType(r), c.Target) << where;
    EXPECT_TRUE(VarSameValue(r, c.Expected)) << where << ": " << r;
  }
  EXPECT_EQ(Bcd("-2.5").AsInteger(), -3);
  EXPECT_EQ(Bcd("1.5").AsDouble(), 1.5);
  try {
    Bcd("300").AsByte();
  } catch (const EVariantOverflowError& e) {
    // The custom kind appears under the same name that VarTypeAsText returns for it.
    EXPECT_EQ(e.GetMessage(), u"Overflow while converting variant of type (FMTBcdVariantType) into type (Byte)");
  }
  // A number is a date to a timestamp: day 1 is 1899-12-31.
  EXPECT_TRUE(VarToSQLTimeStamp(VarAsType(Bcd("1.5"), VarSQLTimeStamp())) == (TSQLTimeStamp{1899, 12, 31, 12, 0, 0, 0}));
}

TEST(VarCustom, FMTBcdComparesAndComputesExactly) {
  // Mixed pairs are compared as decimals: -1 is greater than raw Currency -10001, which is
  // -1.0001, and the two long integers differ only in their last digit. Infinities lie outside
  // every decimal shown, while NaN, Empty and Null have no order against a number and give
  // vrNotEqual.
  struct Case {
    Variant A, B;
    TVariantRelationship Relation;
  } cases[] = {
      {Bcd("1.50"), Bcd("1.5"), vrEqual},
      {Bcd("1.5"), Variant(1.5), vrEqual},
      {Bcd("0.1"), Variant(0.1), vrEqual},
      {Bcd("2"), Variant(1), vrGreaterThan},
      {Variant(3), Bcd("2.99"), vrGreaterThan},
      {Bcd("1.50"), Variant(u"1.5"), vrEqual},
      {Bcd("-1"), Variant(Currency::FromRaw(-10001)), vrGreaterThan},
      {Bcd("100000000000000000000000000000000000000000000001"),
       Bcd("100000000000000000000000000000000000000000000000"), vrGreaterThan},
      {Bcd("1"), Variant(std::numeric_limits<Double>::infinity()), vrLessThan},
      {Variant(-std::numeric_limits<Double>::infinity()), Bcd("1"), vrLessThan},
      {Bcd("1"), Variant(std::numeric_limits<Double>::quiet_NaN()), vrNotEqual},
      {Bcd("0"), Variant(), vrNotEqual},
      {Bcd("0"), Null(), vrNotEqual},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(VarCompareValue(c.A, c.B), c.Relation) << c.A << " vs " << c.B;
  }
  // The operator is looser than VarCompareValue: Empty equals 0 here although the table reports
  // vrNotEqual for the same pair. Null stays unequal in both.
  EXPECT_TRUE(Bcd("0") == Variant());
  EXPECT_FALSE(Bcd("0") == Null());
  EXPECT_THROW((void)(Bcd("1") == Variant(u"abc")), EVariantTypeCastError);

  // The Double operand becomes a decimal and the result stays FMTBcd, so the sum is exactly 0.3;
  // in Double arithmetic it would be 0.30000000000000004.
  const Variant sum = Bcd("0.1") + Variant(0.2);
  EXPECT_TRUE(VarIsFMTBcd(sum));
  EXPECT_EQ(VarToStr(sum), u"0.3");
  EXPECT_EQ(VarToStr(Variant(3) * Bcd("1.25")), u"3.75");
  EXPECT_EQ(VarToStr(Bcd("10") - Variant(u"0.01")), u"9.99");
  EXPECT_EQ(VarToStr(Bcd("1") / Variant(8)), u"0.125");
  EXPECT_EQ(VarToStr(-Bcd("1.5")), u"-1.5");
  // Zero has no negative form in the text.
  EXPECT_EQ(VarToStr(-Bcd("0")), u"0");
  EXPECT_TRUE(VarIsNull(Bcd("1") + Null()));
  // Division by zero raises the decimal library's own exception here, not the EZeroDivide that the
  // built-in kinds raise.
  EXPECT_THROW(Bcd("1") / Variant(0), EBcdException);
}

TEST(VarCustom, CopiesShareTheImmutableValue) {
  Variant a = Bcd("1.25");
  Variant b = a;
  // The sum is a new value assigned to a, so b must go on showing the old 1.25.
  a = a + Variant(1);
  EXPECT_EQ(VarToStr(a), u"2.25");
  EXPECT_EQ(VarToStr(b), u"1.25");
  Variant c = std::move(b);
  EXPECT_TRUE(VarIsEmpty(b));
  EXPECT_EQ(VarToStr(c), u"1.25");
  // Array elements can hold custom kinds, and different ones side by side.
  const Variant arr = VarArrayOf({c, VarSQLTimeStampCreate(NullSQLTimeStamp)});
  EXPECT_EQ(VarToStr(VarArrayGet(arr, {0})), u"1.25");
}

// The fields run year, month, day, hour, minute, second, fractions. Tests that need another moment
// change a copy.
constexpr TSQLTimeStamp kLeapDay{2024, 2, 29, 13, 45, 30, 0};

TEST(VarCustom, SQLTimeStampRoundTripsThroughText) {
  const Variant v = VarSQLTimeStampCreate(kLeapDay);
  EXPECT_TRUE(VarIsSQLTimeStamp(v));
  EXPECT_FALSE(VarIsFMTBcd(v));
  EXPECT_EQ(VarToStr(v), u"02/29/2024 13:45:30");
  const Variant back = VarAsType(Variant(VarToStr(v)), VarSQLTimeStamp());
  EXPECT_TRUE(VarToSQLTimeStamp(back) == kLeapDay);
  EXPECT_TRUE(VarToSQLTimeStamp(VarAsType(v, varUString)) == kLeapDay);

  const TDateTime dt = SQLTimeStampToDateTime(kLeapDay);
  EXPECT_EQ(v.AsDateTime(), dt);
  EXPECT_EQ(VarType(VarAsType(v, varDate)), varDate);
  EXPECT_EQ(VarAsType(v, varDouble).AsDouble(), dt);
  // 13:45:30 is no exact binary fraction of a day, so the way back from TDateTime has to absorb a
  // tiny error to return every field unchanged.
  EXPECT_TRUE(VarToSQLTimeStamp(VarFromDateTime(dt)) == kLeapDay);
  // Empty reads as the null timestamp, whereas Null is refused below.
  EXPECT_TRUE(VarToSQLTimeStamp(Variant()) == NullSQLTimeStamp);

  EXPECT_THROW(VarToSQLTimeStamp(Variant(u"not a date")), EVariantTypeCastError);
  EXPECT_THROW(VarToSQLTimeStamp(Null()), EVariantTypeCastError);
  EXPECT_THROW(VarAsType(Null(), VarSQLTimeStamp()), EVariantTypeCastError);
  // Timestamps take no arithmetic, although adding 1 to a Date variant moves it by one day.
  EXPECT_THROW(v + Variant(1), EVariantInvalidOpError);

  // Midnight keeps its time in the text.
  EXPECT_EQ(VarToStr(VarSQLTimeStampCreate({2024, 2, 29, 0, 0, 0, 0})), u"02/29/2024 00:00:00");
}

TEST(VarCustom, SQLTimeStampComparison) {
  const Variant v = VarSQLTimeStampCreate(kLeapDay);
  TSQLTimeStamp later = kLeapDay;
  // A difference in Fractions alone must already decide the order.
  later.Fractions = 1;
  EXPECT_EQ(VarCompareValue(v, VarSQLTimeStampCreate(later)), vrLessThan);
  EXPECT_EQ(VarCompareValue(VarSQLTimeStampCreate(later), v), vrGreaterThan);
  EXPECT_EQ(VarCompareValue(v, VarFromDateTime(SQLTimeStampToDateTime(kLeapDay))), vrEqual);
  EXPECT_EQ(VarCompareValue(VarFromDateTime(SQLTimeStampToDateTime(kLeapDay) + 1), v), vrGreaterThan);
  EXPECT_TRUE(v == Variant(u"02/29/2024 13:45:30"));
  EXPECT_FALSE(v == Null());
  // Text that cannot be read as a timestamp throws, while Null merely compares as unequal.
  EXPECT_THROW((void)(v == Variant(u"soon")), EVariantTypeCastError);
}

TEST(VarCustom, SQLTimeStampOffset) {
  const TSQLTimeStampOffset tenAtPlus2{2024, 3, 1, 10, 0, 0, 0, 2, 0};
  const TSQLTimeStampOffset nineAtPlus1{2024, 3, 1, 9, 0, 0, 0, 1, 0};
  // With a negative hour the minute is written without a sign but counts in the same direction: -5
  // and 30 mean -05:30, so 02:30 plus 5:30 gives 08:00.
  const TSQLTimeStampOffset halfPastFourWest{2024, 3, 1, 2, 30, 0, 0, -5, 30};  // 08:00 UTC
  const Variant a = VarSQLTimeStampOffsetCreate(tenAtPlus2);
  EXPECT_TRUE(VarIsSQLTimeStampOffset(a));
  EXPECT_TRUE(VarToSQLTimeStampOffset(a) == tenAtPlus2);
  // Equality goes by the moment: 10:00 at +2 and 09:00 at +1 are both 08:00 UTC.
  EXPECT_EQ(VarCompareValue(a, VarSQLTimeStampOffsetCreate(nineAtPlus1)), vrEqual);
  EXPECT_EQ(VarCompareValue(a, VarSQLTimeStampOffsetCreate(halfPastFourWest)), vrEqual);
  TSQLTimeStampOffset laterUtc = nineAtPlus1;
  // At offset 0 the same 09:00 is one hour after the 08:00 UTC of the first value.
  laterUtc.TimeZoneHour = 0;
  EXPECT_EQ(VarCompareValue(a, VarSQLTimeStampOffsetCreate(laterUtc)), vrLessThan);

  // Without an offset a value is taken at offset 0; the clock fields carry over both ways.
  const TSQLTimeStampOffset fromPlain = VarToSQLTimeStampOffset(VarSQLTimeStampCreate(kLeapDay));
  EXPECT_TRUE(fromPlain == (TSQLTimeStampOffset{2024, 2, 29, 13, 45, 30, 0, 0, 0}));
  // The offset is dropped without shifting the clock, so 10:00 at +2 stays 10:00 and does not
  // become 08:00.
  EXPECT_TRUE(VarToSQLTimeStamp(a) == (TSQLTimeStamp{2024, 3, 1, 10, 0, 0, 0}));
  EXPECT_EQ(a.AsDateTime(), SQLTimeStampToDateTime(TSQLTimeStamp{2024, 3, 1, 10, 0, 0, 0}));
  EXPECT_TRUE(VarToSQLTimeStampOffset(Variant()) == NullSQLTimeStampOffset);
  EXPECT_THROW(VarToSQLTimeStampOffset(Null()), EVariantTypeCastError);
}

TEST(VarCustom, SQLTimeStampOffsetRoundTripsThroughText) {
  // When the offset hour is 0 it cannot carry a sign, so the minute does: 0 and -30 are written as
  // -00:30.
  struct {
    TSQLTimeStampOffset Value;
    const char* Text;
  } cases[] = {
      {{2024, 3, 1, 10, 0, 0, 0, 2, 0}, "03/01/2024 10:00:00 +02:00"},
      {{2024, 3, 1, 2, 30, 0, 0, -5, 30}, "03/01/2024 02:30:00 -05:30"},
      {{2024, 3, 1, 23, 59, 59, 0, -12, 0}, "03/01/2024 23:59:59 -12:00"},
      {{2024, 3, 1, 8, 0, 0, 0, 0, -30}, "03/01/2024 08:00:00 -00:30"},
      {{2024, 3, 1, 0, 0, 0, 0, 9, 45}, "03/01/2024 00:00:00 +09:45"},
  };
  for (const auto& c : cases) {
    const Variant v = VarSQLTimeStampOffsetCreate(c.Value);
    EXPECT_EQ(VarToStr(v).ToUtf8(), c.Text);
    EXPECT_EQ(VarType(VarAsType(v, varOleStr)), varOleStr) << c.Text;
    const Variant back = VarAsType(Variant(String(c.Text)), VarSQLTimeStampOffset());
    EXPECT_TRUE(VarIsSQLTimeStampOffset(back)) << c.Text;
    EXPECT_TRUE(VarToSQLTimeStampOffset(back) == c.Value) << c.Text;
    EXPECT_TRUE(VarToSQLTimeStampOffset(VarAsType(v, varString)) == c.Value) << c.Text;
    EXPECT_TRUE(v == Variant(String(c.Text))) << c.Text;
  }
  // Text compares as the moment it names.
  const Variant tenAtPlus2 = VarSQLTimeStampOffsetCreate({2024, 3, 1, 10, 0, 0, 0, 2, 0});
  EXPECT_EQ(VarCompareValue(tenAtPlus2, Variant(u"03/01/2024 08:00:00 +00:00")), vrEqual);
  // At -00:30 the text means 08:30 UTC, later than 08:00. If the sign were lost on the zero hour,
  // it would mean 07:30 and the order would flip.
  EXPECT_EQ(VarCompareValue(tenAtPlus2, Variant(u"03/01/2024 08:00:00 -00:30")), vrLessThan);

  // Text needs an offset with a two-digit hour in range. A missing offset is refused here,
  // although a plain timestamp variant is taken at offset 0.
  for (const char* text : {"03/01/2024 10:00:00", "03/01/2024 10:00:00 +15:00", "03/01/2024 10:00:00 +2:00", "soon"}) {
    EXPECT_THROW(VarAsType(Variant(String(text)), VarSQLTimeStampOffset()), EVariantTypeCastError) << text;
    EXPECT_THROW((void)(tenAtPlus2 == Variant(String(text))), EVariantTypeCastError) << text;
  }
}

}  // namespace
