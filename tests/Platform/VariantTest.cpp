// The Variant core: kinds, conversions, comparisons, operators and by-reference pointers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "PlFloatText.h"
#include "PlVariant.h"

namespace {

// Pins down the built-in Variant kinds by running tables of cases through conversion, comparison
// and arithmetic and checking both the kind and the value of each result. Small helpers build
// Currency, 8-bit and OleStr sources, and the conversion matrix describes its cells as a target
// with an outcome, which one checking function turns into either a value check or an expected
// exception. Other tests cover strings and messages, type names, copying and moving, and raw
// pointers. Just one test touches shared state, the global format settings, and it puts them back.
Variant Cur(Int64 raw) { return Variant(Currency::FromRaw(raw)); }
// A narrow literal given straight to Variant becomes a UnicodeString, so the AnsiString step is
// what yields the varString kind.
Variant Ansi(const char* s) { return Variant(AnsiString(std::string(s))); }
// OleStr is reached by converting a UnicodeString variant, so these sources depend on VarAsType
// working.
Variant Ole(const char16_t* s) { return VarAsType(Variant(s), varOleStr); }

// The two failures are kept apart because callers see different exceptions: a cast error means the
// source has no meaning in the target, an overflow means it has one that does not fit.
enum TOutcome { Value, CastError, OverflowError };

// Expected counts only when Outcome is Value; for the two failures it is left Empty and not read.
struct TCell {
  TVarType Target;
  TOutcome Outcome;
  Variant Expected;
};

// One source with the targets it is tried against. A row may leave targets out, and those are
// simply not checked.
struct TRow {
  const char* Name;
  Variant Source;
  std::vector<TCell> Cells;
};

// Variant converts implicitly from plain values, so a table can write Ok(varInteger, 0) without
// wrapping the number.
TCell Ok(TVarType target, Variant expected) { return {target, Value, std::move(expected)}; }
TCell Cast(TVarType target) { return {target, CastError, Variant()}; }
TCell Ovf(TVarType target) { return {target, OverflowError, Variant()}; }

// Each cell converts the row's source afresh, so one target's result cannot influence the next.
void CheckRow(const TRow& row) {
  for (const TCell& c : row.Cells) {
    const std::string where = std::string(row.Name) + " -> " + VarTypeAsText(c.Target).ToUtf8();
    switch (c.Outcome) {
      case Value: {
        Variant r;
        // An unexpected exception fails the check and returns from this function, which skips the
        // rest of the row but lets the caller go on with the next one.
        ASSERT_NO_THROW(r = VarAsType(row.Source, c.Target)) << where;
        // VarSameValue treats Integer 1 and Double 1 as the same, so a wrong result kind would
        // slip through without this check.
        EXPECT_EQ(VarType(r), c.Target) << where;
        EXPECT_TRUE(VarSameValue(r, c.Expected)) << where << ": " << r << " expected " << c.Expected;
        break;
      }
      case CastError: EXPECT_THROW(VarAsType(row.Source, c.Target), EVariantTypeCastError) << where; break;
      case OverflowError: EXPECT_THROW(VarAsType(row.Source, c.Target), EVariantOverflowError) << where; break;
    }
  }
}

TEST(Variant, ConstructionPicksTheKind) {
  // The C++ type alone decides the kind: signed and unsigned integers of each width stay distinct,
  // long double narrows to Double, and both wide and narrow literals become UnicodeString. Date,
  // Error and OleStr come from functions, not from constructors.
  struct Case {
    Variant V;
    TVarType Type;
  } cases[] = {
      {Variant(std::int8_t{-1}), varShortInt},  {Variant(std::uint8_t{1}), varByte},
      {Variant(std::int16_t{-1}), varSmallint}, {Variant(std::uint16_t{1}), varWord},
      {Variant(-1), varInteger},                {Variant(1u), varLongWord},
      {Variant(Int64{-1}), varInt64},           {Variant(UInt64{1}), varUInt64},
      {Variant(1LL), varInt64},                 {Variant(true), varBoolean},
      {Variant(1.5f), varSingle},               {Variant(1.5), varDouble},
      {Variant(1.5L), varDouble},               {Variant(Currency(2)), varCurrency},
      {Variant(u"text"), varUString},           {Variant("text"), varUString},
      {Variant(String(u"x")), varUString},      {Ansi("x"), varString},
      {Variant(), varEmpty},                    {Null(), varNull},
      {Unassigned(), varEmpty},                 {VarFromDateTime(1.5), varDate},
      {VarAsError(5), varError},                {Ole(u"x"), varOleStr},
  };
  for (const Case& c : cases) EXPECT_EQ(VarType(c.V), c.Type) << c.V;
  // C++ converts pointers to bool implicitly, so without a guard a stray pointer would silently
  // become True.
  static_assert(!std::is_constructible_v<Variant, int*>, "a pointer must not become a Boolean");
  static_assert(!std::is_constructible_v<Variant, char16_t>, "a character is no number");
  // Adding a field or widening the payload breaks the build here, which makes a change of size a
  // deliberate step.
  static_assert(sizeof(Variant) == 16);
}

TEST(Variant, EmptyNullAndEmptyStringAreDistinct) {
  // Three values that all print as nothing but belong to different kinds: unassigned, Null and a
  // string of length zero.
  const Variant empty, null = Null(), blank = u"";
  EXPECT_TRUE(VarIsEmpty(empty) && VarIsClear(empty) && !VarIsNull(empty) && !VarIsStr(empty));
  EXPECT_TRUE(VarIsNull(null) && !VarIsEmpty(null) && !VarIsStr(null));
  EXPECT_TRUE(VarIsStr(blank) && !VarIsEmpty(blank) && !VarIsNull(blank));
  EXPECT_EQ(VarToStr(empty), u"");
  EXPECT_EQ(VarToStr(null), u"");
  // The default replaces Null only; Empty and the zero-length string still give an empty text.
  EXPECT_EQ(VarToStrDef(null, u"<null>"), u"<null>");
  EXPECT_EQ(VarToStrDef(empty, u"<null>"), u"");
  EXPECT_EQ(VarToStrDef(blank, u"<null>"), u"");
  EXPECT_FALSE(VarSameValue(empty, null));
  // VarSameValue is strict here, while the == operator treats Empty and the empty text as equal.
  EXPECT_FALSE(VarSameValue(empty, blank));
  EXPECT_TRUE(VarSameValue(blank, Variant(u"")));
  // VarToStr turns Null into an empty text, but the AsString accessor refuses it.
  EXPECT_THROW(null.AsString(), EVariantTypeCastError);
}

// Each row is a source and each cell a target, so the table shows where a value passes, where it
// has no meaning and where it is out of range. Empty converts to the zero of every listed target
// and Null to none of them. A negative number into an unsigned target is an overflow, not a cast
// error; this also hits True, which counts as -1.
TEST(Variant, ConversionMatrix) {
  // The fraction .75 is 18 hours, and it also makes the date round up to 45001 as an integer.
  const Variant date = VarFromDateTime(45000.75);
  // Short names keep the rows narrow enough to read as a matrix; they stand for the target of each
  // cell.
  const TVarType I = varInteger, B = varByte, I64 = varInt64, U64 = varUInt64, D = varDouble, C = varCurrency,
                 L = varBoolean, T = varDate, S = varUString;
  // Fractions round half to even: 2.5 gives 2, -3.5 gives -4 and Currency -2.5 gives -2. Currency
  // is written by its raw value, ten thousand times the amount, so 200 appears as 2000000 and the
  // largest UInt64 cannot fit. NaN overflows every number target listed for it and the date, yet
  // is True as a Boolean and "NAN" as text. Its row has no Double cell because NaN never counts as
  // the same value, not even as itself.
  const TRow rows[] = {
      {"Empty", Variant(),
       {Ok(I, 0), Ok(B, 0), Ok(I64, 0), Ok(U64, 0), Ok(D, 0.0), Ok(C, Cur(0)), Ok(L, false), Ok(T, VarFromDateTime(0)),
        Ok(S, u"")}},
      {"Null", Null(), {Cast(I), Cast(B), Cast(I64), Cast(U64), Cast(D), Cast(C), Cast(L), Cast(T), Cast(S)}},
      {"Smallint -5", Variant(SmallInt{-5}),
       {Ok(I, -5), Ovf(B), Ok(I64, -5), Ovf(U64), Ok(D, -5.0), Ok(C, Cur(-50000)), Ok(L, true),
        Ok(T, VarFromDateTime(-5)), Ok(S, u"-5")}},
      {"Byte 200", Variant(Byte{200}),
       {Ok(I, 200), Ok(B, 200), Ok(I64, 200), Ok(U64, 200), Ok(D, 200.0), Ok(C, Cur(2000000)), Ok(L, true),
        Ok(T, VarFromDateTime(200)), Ok(S, u"200")}},
      {"LongWord 4e9", Variant(4000000000u),
       {Ovf(I), Ovf(B), Ok(I64, 4000000000), Ok(U64, 4000000000), Ok(D, 4e9), Ok(C, Cur(40000000000000)),
        Ok(L, true), Ok(T, VarFromDateTime(4e9)), Ok(S, u"4000000000")}},
      {"Int64 -5e9", Variant(Int64{-5000000000}),
       {Ovf(I), Ovf(B), Ok(I64, Int64{-5000000000}), Ovf(U64), Ok(D, -5e9), Ok(C, Cur(-50000000000000)), Ok(L, true),
        Ok(T, VarFromDateTime(-5e9)), Ok(S, u"-5000000000")}},
      {"UInt64 max", Variant(std::numeric_limits<UInt64>::max()),
       {Ovf(I), Ovf(B), Ovf(I64), Ok(U64, std::numeric_limits<UInt64>::max()), Ok(D, 18446744073709551615.0), Ovf(C),
        Ok(L, true), Ok(T, VarFromDateTime(18446744073709551615.0)), Ok(S, u"18446744073709551615")}},
      {"Double 2.5", Variant(2.5),
       {Ok(I, 2), Ok(B, 2), Ok(I64, 2), Ok(U64, 2), Ok(D, 2.5), Ok(C, Cur(25000)), Ok(L, true),
        Ok(T, VarFromDateTime(2.5)), Ok(S, u"2.5")}},
      {"Double -3.5", Variant(-3.5),
       {Ok(I, -4), Ovf(B), Ok(I64, -4), Ovf(U64), Ok(D, -3.5), Ok(C, Cur(-35000)), Ok(L, true),
        Ok(T, VarFromDateTime(-3.5)), Ok(S, u"-3.5")}},
      {"Double -1e300", Variant(-1e300),
       {Ovf(I), Ovf(B), Ovf(I64), Ovf(U64), Ok(D, -1e300), Ovf(C), Ok(L, true), Ok(T, VarFromDateTime(-1e300)),
        Ok(S, u"-1E300")}},
      {"Double NaN", Variant(std::numeric_limits<Double>::quiet_NaN()),
       {Ovf(I), Ovf(B), Ovf(I64), Ovf(U64), Ovf(C), Ok(L, true), Ovf(T), Ok(S, u"NAN")}},
      {"Single 0.5", Variant(0.5f),
       {Ok(I, 0), Ok(B, 0), Ok(I64, 0), Ok(U64, 0), Ok(D, 0.5), Ok(C, Cur(5000)), Ok(L, true),
        Ok(T, VarFromDateTime(0.5)), Ok(S, u"0.5")}},
      {"Currency 12.3456", Cur(123456),
       {Ok(I, 12), Ok(B, 12), Ok(I64, 12), Ok(U64, 12), Ok(D, 12.3456), Ok(C, Cur(123456)), Ok(L, true),
        Ok(T, VarFromDateTime(12.3456)), Ok(S, u"12.3456")}},
      {"Currency -2.5", Cur(-25000),
       {Ok(I, -2), Ovf(B), Ok(I64, -2), Ovf(U64), Ok(D, -2.5), Ok(C, Cur(-25000)), Ok(L, true),
        Ok(T, VarFromDateTime(-2.5)), Ok(S, u"-2.5")}},
      {"Date", date,
       {Ok(I, 45001), Ovf(B), Ok(I64, 45001), Ok(U64, 45001), Ok(D, 45000.75), Ok(C, Cur(450007500)), Ok(L, true),
        Ok(T, date), Ok(S, u"03/15/2023 18:00:00")}},
      {"Boolean True", Variant(true),
       {Ok(I, -1), Ovf(B), Ok(I64, -1), Ovf(U64), Ok(D, -1.0), Ok(C, Cur(-10000)), Ok(L, true),
        Ok(T, VarFromDateTime(-1)), Ok(S, u"True")}},
      {"Boolean False", Variant(false),
       {Ok(I, 0), Ok(B, 0), Ok(I64, 0), Ok(U64, 0), Ok(D, 0.0), Ok(C, Cur(0)), Ok(L, false), Ok(T, VarFromDateTime(0)),
        Ok(S, u"False")}},
      {"UString 42", Variant(u"42"),
       {Ok(I, 42), Ok(B, 42), Ok(I64, 42), Ok(U64, 42), Ok(D, 42.0), Ok(C, Cur(420000)), Ok(L, true), Cast(T),
        Ok(S, u"42")}},
      {"UString 2.5", Variant(u"2.5"),
       {Ok(I, 2), Ok(B, 2), Ok(I64, 2), Ok(U64, 2), Ok(D, 2.5), Ok(C, Cur(25000)), Ok(L, true), Cast(T),
        Ok(S, u"2.5")}},
      {"UString 1e3", Variant(u" 1e3 "),
       {Ok(I, 1000), Ovf(B), Ok(I64, 1000), Ok(U64, 1000), Ok(D, 1000.0), Ok(C, Cur(10000000)), Ok(L, true), Cast(T),
        Ok(S, u" 1e3 ")}},
      {"UString abc", Variant(u"abc"),
       {Cast(I), Cast(B), Cast(I64), Cast(U64), Cast(D), Cast(C), Cast(L), Cast(T), Ok(S, u"abc")}},
      {"UString date", Variant(u"03/15/2023"),
       {Cast(I), Cast(D), Cast(L), Ok(T, VarFromDateTime(45000)), Ok(S, u"03/15/2023")}},
      {"UString -1", Variant(u"-1"), {Ok(I, -1), Ovf(B), Ovf(U64), Ok(L, true)}},
      {"String 7", Ansi("7"), {Ok(I, 7), Ok(D, 7.0), Ok(L, true), Ok(S, u"7")}},
      {"OleStr True", Ole(u"True"), {Cast(I), Cast(D), Ok(L, true), Ok(S, u"True")}},
      {"Error 5", VarAsError(5), {Cast(I), Cast(D), Cast(L), Cast(S)}},
  };
  // Text rows follow their own rules. Number text such as "42" is not accepted as a date, and date
  // text is not accepted as a number. "True" converts to Boolean but not to Integer. Spaces in "
  // 1e3 " are ignored for numbers and kept when the target is a string.
  for (const TRow& row : rows) CheckRow(row);
}

TEST(Variant, IntegerTargetsAtTheirLimits) {
  // Min is signed and Max unsigned because no single 64-bit type holds both the lowest Int64 and
  // the highest UInt64.
  struct Case {
    TVarType Target;
    Int64 Min;
    UInt64 Max;
  } cases[] = {
      {varShortInt, INT8_MIN, INT8_MAX},   {varByte, 0, UINT8_MAX},          {varSmallint, INT16_MIN, INT16_MAX},
      {varWord, 0, UINT16_MAX},            {varInteger, INT32_MIN, INT32_MAX}, {varLongWord, 0, UINT32_MAX},
      {varInt64, INT64_MIN, INT64_MAX},    {varUInt64, 0, UINT64_MAX},
  };
  for (const Case& c : cases) {
    const std::string name = VarTypeAsText(c.Target).ToUtf8();
    EXPECT_TRUE(VarSameValue(VarAsType(Variant(c.Min), c.Target), Variant(c.Min))) << name;
    EXPECT_TRUE(VarSameValue(VarAsType(Variant(c.Max), c.Target), Variant(c.Max))) << name;
    // Subtracting 1 from the lowest Int64 would itself overflow in C++, so that row has no value
    // below its limit to try.
    if (c.Min > INT64_MIN) {
      EXPECT_THROW(VarAsType(Variant(c.Min - 1), c.Target), EVariantOverflowError) << name;
    }
    // The highest UInt64 plus 1 would wrap to 0, which converts without error, so the row is left
    // out. For Int64 the step works, since 2 to the power 63 still fits the unsigned Max.
    if (c.Max < UINT64_MAX) {
      EXPECT_THROW(VarAsType(Variant(c.Max + 1), c.Target), EVariantOverflowError) << name;
    }
    // The same limits hold for text.
    EXPECT_THROW(VarAsType(Variant(u"99999999999999999999"), c.Target), EVariantOverflowError) << name;
  }
  // Rounding happens before the range check: 2147483647.4 rounds down to the limit and passes,
  // while 2147483647.5 rounds to the even 2147483648 and is out.
  EXPECT_EQ(Variant(2147483647.4).AsInteger(), 2147483647);
  EXPECT_THROW(Variant(2147483647.5).AsInteger(), EVariantOverflowError);
  EXPECT_EQ(Variant(-9223372036854775808.0).AsInt64(), INT64_MIN);
  // The highest Int64 has no exact Double; the nearest one is this value, exactly one too large. A
  // range check that compares with the limit converted to Double and allows equality would let it
  // through.
  EXPECT_THROW(Variant(9223372036854775808.0).AsInt64(), EVariantOverflowError);
  EXPECT_THROW(Variant(1e300).AsSingle(), EVariantOverflowError);
  // Number text too large for a Double is an overflow, not a cast error, because the text itself
  // is well formed.
  EXPECT_THROW(Variant(u"1e400").AsDouble(), EVariantOverflowError);
  // Text reaches Currency with all 19 digits intact, which a step through Double could not keep.
  EXPECT_EQ(Variant(u"922337203685477.5807").AsCurrency(), MaxCurrency);
  EXPECT_THROW(Variant(922337203685478.0).AsCurrency(), EVariantOverflowError);
  // The highest Currency is 922337203685477.5807, so the next whole number fails as an Int64 too,
  // not just as the Double above.
  EXPECT_THROW(Variant(Int64{922337203685478}).AsCurrency(), EVariantOverflowError);
}

TEST(Variant, StringKindsAndMessages) {
  const Variant ole = VarAsType(Variant(42), varOleStr);
  EXPECT_EQ(VarType(ole), varOleStr);
  EXPECT_EQ(VarToStr(ole), u"42");
  const Variant ansi = VarAsType(Variant(u"h\u00e9"), varString);
  EXPECT_EQ(VarType(ansi), varString);
  // The 8-bit string holds UTF-8: the accented letter takes the two bytes C3 A9, and VarToStr
  // turns them back into one character.
  EXPECT_EQ(ansi.AsAnsiString(), AnsiString(std::string("h\xC3\xA9")));
  EXPECT_EQ(VarToStr(ansi), u"h\u00e9");
  try {
    Variant(u"abc").AsInteger();
    // Reached only if the conversion returned, so a missing exception fails the test instead of
    // skipping the message check.
    FAIL();
  } catch (const EVariantTypeCastError& e) {
    EXPECT_EQ(e.GetMessage(), u"Could not convert variant of type (UnicodeString) into type (Integer)");
  }
  try {
    Variant(300).AsByte();
    FAIL();
  } catch (const EVariantOverflowError& e) {
    EXPECT_EQ(e.GetMessage(), u"Overflow while converting variant of type (Integer) into type (Byte)");
  }
  // Neither varVariant nor an unregistered code is a possible target, and this has its own
  // exception, apart from cast errors and overflows.
  EXPECT_THROW(VarAsType(Variant(1), varVariant), EVariantBadVarTypeError);
  EXPECT_THROW(VarAsType(Variant(1), 0x0234), EVariantBadVarTypeError);
  // Converting to Null or Empty discards the source, whatever it held; this is also the one way
  // shown here in which Null converts without an error.
  EXPECT_TRUE(VarIsNull(VarAsType(Variant(1), varNull)));
  EXPECT_TRUE(VarIsEmpty(VarAsType(Null(), varEmpty)));
}

TEST(Variant, TextUsesTheFormatSettings) {
  // FormatSettings is global, so the whole record is saved to keep the comma from reaching later
  // tests. The checks below are EXPECT, not ASSERT, because a failed ASSERT would return before
  // the restore.
  const TFormatSettings saved = FormatSettings;
  FormatSettings.DecimalSeparator = u',';
  EXPECT_EQ(VarToStr(Variant(2.5)), u"2,5");
  EXPECT_EQ(Variant(u"2,5").AsDouble(), 2.5);
  // With the comma set, the point is not accepted as a second separator.
  EXPECT_THROW(Variant(u"2.5").AsDouble(), EVariantTypeCastError);
  FormatSettings = saved;
}

TEST(Variant, TypeNamesAndPredicates) {
  // These names run parallel to the codes below, index by index, and the loop is bounded by the
  // codes. A new kind needs an entry at the same position in both.
  const char16_t* names[] = {u"Empty", u"Null",     u"Smallint", u"Integer", u"Single",   u"Double",
                             u"Currency", u"Date",  u"OleStr",   u"Error",   u"Boolean",  u"Variant",
                             u"Unknown",  u"ShortInt", u"Byte",  u"Word",    u"Cardinal", u"Int64",
                             u"UInt64",   u"String", u"UnicodeString"};
  const TVarType codes[] = {varEmpty,   varNull,     varSmallint, varInteger, varSingle, varDouble, varCurrency,
                            varDate,    varOleStr,   varError,    varBoolean, varVariant, varUnknown, varShortInt,
                            varByte,    varWord,     varLongWord, varInt64,   varUInt64, varString,  varUString};
  for (std::size_t i = 0; i < std::size(codes); ++i) EXPECT_EQ(VarTypeAsText(codes[i]), String(names[i]));
  EXPECT_EQ(VarTypeAsText(varArray | varByte), u"Array Byte");
  EXPECT_EQ(VarTypeAsText(varByRef), u"ByRef");
  // Flags are written first, ByRef before Array, then the element kind. With no element kind, as
  // in plain varByRef, nothing follows the flag.
  EXPECT_EQ(VarTypeAsText(varByRef | varArray | varVariant), u"ByRef Array Variant");
  // A code without a name is shown as a dollar sign and four hex digits, so VarTypeAsText still
  // returns something to print.
  EXPECT_EQ(VarTypeAsText(0x0009), u"$0009");

  // Boolean counts as ordinal and Currency as a float, while Date is neither.
  struct Case {
    Variant V;
    bool Str, Ordinal, Float;
  } cases[] = {
      {Variant(), false, false, false},       {Null(), false, false, false},
      {Variant(1), false, true, false},       {Variant(true), false, true, false},
      {Variant(UInt64{1}), false, true, false}, {Variant(1.5f), false, false, true},
      {Variant(1.5), false, false, true},     {Cur(1), false, false, true},
      {VarFromDateTime(1), false, false, false}, {Variant(u"1"), true, false, false},
      {Ansi("1"), true, false, false},        {Ole(u"1"), true, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(VarIsStr(c.V), c.Str) << c.V;
    EXPECT_EQ(VarIsOrdinal(c.V), c.Ordinal) << c.V;
    EXPECT_EQ(VarIsFloat(c.V), c.Float) << c.V;
    // Numeric means ordinal or float, so dates and number text such as "1" both fall outside it.
    EXPECT_EQ(VarIsNumeric(c.V), c.Ordinal || c.Float) << c.V;
    EXPECT_FALSE(VarIsArray(c.V)) << c.V;
  }
}

TEST(Variant, ComparisonMatrix) {
  // Kept in one variable because both the table and the ordering check below need it.
  const Variant nan(std::numeric_limits<Double>::quiet_NaN());
  // The two results are kept apart because they differ for Empty: against 0 or an empty text
  // VarCompareValue reports vrNotEqual while == is true. Several rows would fail after a careless
  // cast: Int64 -1 equals the highest UInt64 once its bits are read as unsigned, and Currency -0.5
  // equals 0 once truncated. Single 0.1 lies slightly above Double 0.1. Text "10" is greater than
  // the number 9, but against text "9" the characters decide and it is less.
  struct Case {
    const char* Name;
    Variant A, B;
    TVariantRelationship Relation;  // VarCompareValue(A, B)
    bool Equal;                     // A == B
  } cases[] = {
      {"Integer 1 / Double 1", Variant(1), Variant(1.0), vrEqual, true},
      {"Integer 1 / Currency 1", Variant(1), Cur(10000), vrEqual, true},
      {"Byte 1 / UInt64 1", Variant(Byte{1}), Variant(UInt64{1}), vrEqual, true},
      {"Int64 -1 / UInt64 max", Variant(Int64{-1}), Variant(std::numeric_limits<UInt64>::max()), vrLessThan, false},
      {"Int64 max / UInt64 max", Variant(INT64_MAX), Variant(UINT64_MAX), vrLessThan, false},
      {"Currency 0.5 / Integer 0", Cur(5000), Variant(0), vrGreaterThan, false},
      {"Currency -0.5 / Integer 0", Cur(-5000), Variant(0), vrLessThan, false},
      {"Currency -0.5 / Integer -1", Cur(-5000), Variant(-1), vrGreaterThan, false},
      {"Currency 2.0001 / Int64 2", Cur(20001), Variant(Int64{2}), vrGreaterThan, false},
      {"Double 0.1 / Single 0.1", Variant(0.1), Variant(0.1f), vrLessThan, false},
      {"Date / Double", VarFromDateTime(45000), Variant(45000.0), vrEqual, true},
      {"Boolean True / Integer -1", Variant(true), Variant(-1), vrEqual, true},
      {"Boolean False / Boolean True", Variant(false), Variant(true), vrLessThan, false},
      {"Boolean True / text True", Variant(true), Variant(u"true"), vrEqual, true},
      {"text 10 / Integer 9", Variant(u"10"), Variant(9), vrGreaterThan, false},
      {"text 10 / text 9", Variant(u"10"), Variant(u"9"), vrLessThan, false},
      {"text 2.5 / Double 2.5", Variant(u"2.5"), Variant(2.5), vrEqual, true},
      {"text abc / text abd", Variant(u"abc"), Variant(u"abd"), vrLessThan, false},
      {"UnicodeString / String", Variant(u"abc"), Ansi("abc"), vrEqual, true},
      {"OleStr / UnicodeString", Ole(u"abc"), Variant(u"abc"), vrEqual, true},
      {"text date / Date", Variant(u"03/15/2023"), VarFromDateTime(45000), vrEqual, true},
      {"Empty / Empty", Variant(), Variant(), vrEqual, true},
      {"Empty / Integer 0", Variant(), Variant(0), vrNotEqual, true},
      {"Empty / empty text", Variant(), Variant(u""), vrNotEqual, true},
      {"Empty / Integer 1", Variant(), Variant(1), vrNotEqual, false},
      {"Null / Null", Null(), Null(), vrEqual, true},
      {"Null / Integer 0", Null(), Variant(0), vrNotEqual, false},
      {"Null / Empty", Null(), Variant(), vrNotEqual, false},
      {"Null / empty text", Null(), Variant(u""), vrNotEqual, false},
      {"NaN / NaN", nan, nan, vrNotEqual, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(VarCompareValue(c.A, c.B), c.Relation) << c.Name;
    EXPECT_EQ(c.A == c.B, c.Equal) << c.Name;
    // Equality must not depend on which operand comes first, even when the kinds differ.
    EXPECT_EQ(c.B == c.A, c.Equal) << c.Name;
    // VarSameValue follows VarCompareValue, not the looser ==, so Empty and 0 are not the same
    // value.
    EXPECT_EQ(VarSameValue(c.A, c.B), c.Relation == vrEqual) << c.Name;
    // The order is checked in both directions, but just for rows that have one; a vrNotEqual row
    // says nothing about <=>.
    const auto order = c.A <=> c.B;
    if (c.Relation == vrLessThan) {
      EXPECT_TRUE(order < 0 && c.B > c.A) << c.Name;
    } else if (c.Relation == vrGreaterThan) {
      EXPECT_TRUE(order > 0 && c.B < c.A) << c.Name;
    }
  }
  // Text comparison is case-sensitive, unlike the reading of "true" as a Boolean in the table.
  EXPECT_NE(Variant(u"abc"), Variant(u"ABC"));
  // Null sorts before a number and before an empty text but not before itself, although
  // VarCompareValue gives no order for such mixed pairs.
  EXPECT_TRUE(Null() < Variant(0) && Null() < Variant(u"") && !(Null() < Null()));
  EXPECT_TRUE((nan <=> nan) == std::partial_ordering::unordered);
  // Text that is no number throws when compared with a number; a plain false would hide the bad
  // data.
  EXPECT_THROW((void)(Variant(u"abc") == Variant(1)), EVariantTypeCastError);
  EXPECT_THROW(VarCompareValue(Variant(u"abc"), Variant(1)), EVariantTypeCastError);
  EXPECT_THROW((void)(Variant(true) == VarAsError(1)), EVariantTypeCastError);
}

TEST(Variant, Arithmetic) {
  // The operands choose the result kind. Integer sums widen to Int64 when needed, so the highest
  // Integer plus 1 gives 2147483648, and two Bytes add up to an Integer. Division of integers
  // gives a Double, 7 / 2 being 3.5. Currency stays Currency with integers but becomes Double with
  // a Double. Two texts are joined, so "1" + "2" is "12", while text with a number is calculated,
  // so "1" + 2 is 3. A date minus a date is a plain number of days.
  struct Case {
    const char* Name;
    Variant Result, Expected;
  } cases[] = {
      {"2 + 3", Variant(2) + Variant(3), Variant(5)},
      {"MaxInt + 1", Variant(INT32_MAX) + Variant(1), Variant(Int64{2147483648})},
      {"Byte 200 + Byte 100", Variant(Byte{200}) + Variant(Byte{100}), Variant(300)},
      {"Int64 2 * 3", Variant(Int64{2}) * Variant(3), Variant(Int64{6})},
      {"7 / 2", Variant(7) / Variant(2), Variant(3.5)},
      {"1.5 * 2", Variant(1.5) * Variant(2), Variant(3.0)},
      {"Currency 1.5 + 1", Cur(15000) + Variant(1), Cur(25000)},
      {"Currency 10 / 4", Cur(100000) / Variant(4), Cur(25000)},
      {"Currency 1 + 0.5", Cur(10000) + Variant(0.5), Variant(1.5)},
      {"text + text", Variant(u"1") + Variant(u"2"), Variant(u"12")},
      {"String + String", Ansi("a") + Ansi("b"), Ansi("ab")},
      {"text 1 + 2", Variant(u"1") + Variant(2), Variant(3)},
      {"text 1.5 * 2", Variant(u"1.5") * Variant(2), Variant(3.0)},
      {"Empty + 5", Variant() + Variant(5), Variant(5)},
      {"Date + 1", VarFromDateTime(45000) + Variant(1), VarFromDateTime(45001)},
      {"Date - 0.5", VarFromDateTime(45000) - Variant(0.5), VarFromDateTime(44999.5)},
      {"Date - Date", VarFromDateTime(45001) - VarFromDateTime(45000), Variant(1.0)},
      {"UInt64 max - 1", Variant(UINT64_MAX) - Variant(1), Variant(UINT64_MAX - 1)},
      {"-1 + UInt64 max", Variant(-1) + Variant(UINT64_MAX), Variant(UINT64_MAX - 1)},
      {"1 - UInt64 2^63", Variant(UInt64{1}) - Variant(UInt64{1} << 63), Variant(INT64_MIN + 1)},
      {"-Integer 5", -Variant(5), Variant(-5)},
      {"-text 2", -Variant(u"2"), Variant(-2)},
      {"-Currency 1.5", -Cur(15000), Cur(-15000)},
      {"-Boolean True", -Variant(true), Variant(1)},
      {"-UInt64 2^63", -Variant(UInt64{1} << 63), Variant(INT64_MIN)},
  };
  // The operators already ran while the table was being built. The UInt64 rows show that the true
  // result decides the kind: 1 minus 2 to the power 63 is negative and comes back as Int64, while
  // -1 plus the highest UInt64 stays unsigned.
  for (const Case& c : cases) {
    EXPECT_EQ(VarType(c.Result), VarType(c.Expected)) << c.Name << ": " << c.Result;
    EXPECT_TRUE(VarSameValue(c.Result, c.Expected)) << c.Name << ": " << c.Result;
  }
  EXPECT_TRUE(VarIsNull(Null() + Variant(1)));
  // Null wins before the other operand is converted, so "x", which is no number, causes no cast
  // error here.
  EXPECT_TRUE(VarIsNull(Variant(u"x") * Null()));
  EXPECT_TRUE(VarIsNull(-Null()));
  // Integer overflow widens, but above Int64 there is no larger kind to move to, so the sum throws
  // instead of wrapping round.
  EXPECT_THROW(Variant(INT64_MAX) + Variant(1), EVariantOverflowError);
  EXPECT_THROW(Variant(INT64_MIN) - Variant(1), EVariantOverflowError);
  EXPECT_THROW(-Variant(INT64_MIN), EVariantOverflowError);
  EXPECT_THROW(Variant(UINT64_MAX) + Variant(1), EVariantOverflowError);
  // A Double result too large for the type throws and does not become infinity.
  EXPECT_THROW(Variant(1e308) * Variant(10), EVariantOverflowError);
  EXPECT_THROW(Variant(MaxCurrency) + Cur(1), EVariantOverflowError);
  EXPECT_THROW(Variant(1) / Variant(0), EZeroDivide);
  // Floating-point division by zero throws as well, where plain C++ arithmetic would usually give
  // infinity.
  EXPECT_THROW(Variant(1.5) / Variant(0.0), EZeroDivide);
  EXPECT_THROW(Cur(1) / Variant(0), EZeroDivide);
  // Minus has no meaning for text, so "a" must be read as a number and fails as a cast error. An
  // Error variant has no arithmetic at all and gives the invalid operation below.
  EXPECT_THROW(Variant(u"a") - Variant(1), EVariantTypeCastError);
  EXPECT_THROW(VarAsError(1) + Variant(1), EVariantInvalidOpError);
}

TEST(Variant, CopiesAreIndependentValues) {
  Variant a = u"first";
  Variant b = a;
  a = u"second";
  EXPECT_EQ(VarToStr(b), u"first");
  EXPECT_EQ(VarToStr(a), u"second");
  b = b;  // self-assignment keeps the value
  EXPECT_EQ(VarToStr(b), u"first");
  Variant c = std::move(b);
  // A moved-from variant is promised to be Empty, which is more than C++ asks of moved-from
  // objects; callers may test for it.
  EXPECT_TRUE(VarIsEmpty(b));
  EXPECT_EQ(VarToStr(c), u"first");
  c = 7;
  EXPECT_EQ(c.AsInteger(), 7);
  // Moves onto a held number and onto a held text, and a value moved onto itself.
  Variant text = u"moved";
  c = std::move(text);
  EXPECT_TRUE(VarIsEmpty(text));
  EXPECT_EQ(VarToStr(c), u"moved");
  Variant number = 5;
  c = std::move(number);
  EXPECT_TRUE(VarIsEmpty(number));
  EXPECT_EQ(c.AsInteger(), 5);
  // One start value is a number and the other a text, so self-move is checked both with and
  // without string data behind the variant.
  for (const Variant& start : {Variant(9), Variant(u"kept")}) {
    Variant self = start;
    // The reference makes both sides of the move the same object without the compiler seeing an
    // obvious self-move. An assignment that first cleared the target, or emptied the source last,
    // would lose the value.
    Variant& alias = self;
    self = std::move(alias);
    EXPECT_EQ(VarToStr(self), VarToStr(start));
  }
  c.Clear();
  EXPECT_TRUE(VarIsEmpty(c));

  std::vector<Variant> many(100, Variant(u"shared"));
  // Growing tenfold normally makes the vector move its first 100 elements to new storage, and the
  // added ones all start from a single 8-bit string. Reading the first and last element shows that
  // both groups survived.
  many.resize(1000, Ansi("8-bit"));
  EXPECT_EQ(VarToStr(many[0]), u"shared");
  EXPECT_EQ(VarToStr(many[999]), u"8-bit");
}

TEST(Variant, ByReferencePointer) {
  // Both targets hold 0, so comparing what they contain would call them equal; only their
  // addresses tell them apart.
  int target = 0, other = 0;
  const Variant ref = VarFromPointer(&target);
  EXPECT_EQ(VarType(ref), varByRef);
  EXPECT_EQ(VarToPointer(ref), &target);
  const Variant copy = ref;
  // Copying the variant copies the address, not the integer behind it.
  EXPECT_EQ(VarToPointer(copy), &target);
  EXPECT_TRUE(ref == copy);
  EXPECT_FALSE(ref == VarFromPointer(&other));
  // Different pointers are unequal but have no order, so the relation is vrNotEqual and not less
  // or greater.
  EXPECT_EQ(VarCompareValue(ref, VarFromPointer(&other)), vrNotEqual);
  // A null pointer is still a value of the ByRef kind and must not be taken for an unassigned
  // variant.
  EXPECT_FALSE(VarIsEmpty(VarFromPointer(nullptr)));
  EXPECT_THROW(VarToPointer(Variant(1)), EVariantTypeCastError);
  EXPECT_THROW(ref.AsInteger(), EVariantTypeCastError);
  // A pointer has no text form, so VarToStr throws here, although it accepts Empty and Null.
  EXPECT_THROW(VarToStr(ref), EVariantTypeCastError);
  EXPECT_THROW(ref + Variant(1), EVariantInvalidOpError);
}

}  // namespace
