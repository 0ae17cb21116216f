/*
 * Checks how TData orders values, working upward from static text and byte comparisons, through
 * pairs of raw values with their types, to fields held in record buffers. Most tests run a table
 * of cases in a loop, and a trace names the row that failed. Results are compared exactly with -1,
 * 0 or 1, so a routine that returned some other positive or negative number would fail. The raw
 * tests need just a TData, while the record tests add their fields, call Layout and then build
 * TTestRecord buffers, in that order. The float tolerances are variables shared by the whole
 * program, so a test changes them through a guard that restores them.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "NxMemData.h"
#include "PlBcd.h"
#include "PlDateUtils.h"
#include "PlExceptions.h"
#include "PlNumText.h"
#include "PlSqlTimeStamp.h"
#include "PlStrUtils.h"
#include "PlVarArrays.h"
#include "RecordSetFixture.h"

namespace {

// Named option sets for the case tables. Adding two of them gives their union, as in PartialKey +
// CaseInsensitive.
const TCompareOptions NoOptions{};
const TCompareOptions CaseInsensitive{coCaseInsensitive};
const TCompareOptions Ordinal{coOrdinalCompare};
const TCompareOptions PartialKey{coPartialKey};
const TCompareOptions PartialCompare{coPartialCompare};

// Sets a tolerance for one test and puts the old one back.
template <class T>
class TDelta {
public:
  // FOld takes its copy in the initializer list, before the body overwrites the variable.
  // Assigning first would lose the value to restore.
  TDelta(T& var, T value) : FVar(var), FOld(var) { var = value; }
  // Runs however the scope is left, also by an exception, so a changed tolerance does not leak
  // into later tests.
  ~TDelta() { FVar = FOld; }

private:
  // A reference, because the destructor writes back through it. The variable must outlive the
  // guard.
  T& FVar;
  T FOld;
};

// Copies the memory of the value byte for byte, so T must be trivially copyable. The length
// follows T, which is why most rows name it: Raw<Word>(1) gives two bytes, while a plain Raw(1)
// would give the size of an int.
template <class T>
std::vector<Byte> Raw(T value) {
  std::vector<Byte> out(sizeof value);
  std::memcpy(out.data(), &value, sizeof value);
  return out;
}

// Each int is reduced to one byte, so rows can be written with plain number literals such as 0x80.
std::vector<Byte> Bytes(std::initializer_list<int> values) {
  std::vector<Byte> out;
  for (int v : values) out.push_back(Byte(v));
  return out;
}

// The extra 1 keeps the terminating zero, so size() is one more than the text length: Text("abc")
// holds four bytes. Callers that pass a length subtract it again.
std::vector<Byte> Text(const char* s) { return std::vector<Byte>(s, s + std::strlen(s) + 1); }

std::vector<Byte> Bcd(const char* text) { return Raw(StrToBcd(text)); }

// Each row goes through the 8-bit and the wide comparison, with an expected result for each
// because they differ for an empty partial key. Under PartialKey the first text is the key and
// must begin the second: "ab" matches "abc", but "ab" against "a" gives 1. Under PartialCompare
// the key may lie anywhere, so "bc" is found in "abcd". The roles are not symmetric, so swapping
// S1 and S2 changes the meaning of a row.
TEST(NxMemDataCompare, TextsUnderTheOptions) {
  struct Case {
    const char* S1;
    const char* S2;
    TCompareOptions Options;
    Integer Ansi;
    Integer Wide;
  };
  const std::vector<Case> cases = {
      {"abc", "ABC", NoOptions, 1, 1},  // the collation orders by code point
      {"abc", "ABC", CaseInsensitive, 0, 0},
      {"abc", "ABC", Ordinal, 1, 1},  // a lower-case letter is above every upper-case one
      {"abc", "abd", NoOptions, -1, -1},
      {"ab", "abc", NoOptions, -1, -1},
      {"ab", "abc", PartialKey, 0, 0},
      {"ab", "a", PartialKey, 1, 1},
      {"AB", "abc", PartialKey + CaseInsensitive, 0, 0},
      {"", "", PartialKey, 0, 0},
      {"", "a", PartialKey, -1, 0},  // 8-bit: an empty key equals only an empty text
      {"bc", "abcd", PartialCompare, 0, 0},
      {"BC", "abcd", PartialCompare, 1, 1},
      {"BC", "abcd", PartialCompare + CaseInsensitive, 0, 0},
      {"", "abcd", PartialCompare, 0, 0},
      {"abcde", "abcd", PartialCompare, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.S1) + " / " + c.S2);
    EXPECT_EQ(TData::CompareStrValues(c.S1, c.S2, c.Options), c.Ansi);
    EXPECT_EQ(TData::CompareWideStrValues(String(c.S1), String(c.S2), c.Options), c.Wide);
  }
  EXPECT_EQ(TData::InternalAnsiStrComp("abc", "ABC", CaseInsensitive), 0);
  EXPECT_EQ(TData::InternalAnsiStrComp("a", "B", Ordinal), 1);
  // The first text sets how many characters count: "ab" equals the start of "abz" and gives 0,
  // whereas the whole texts "ab" and "abc" gave -1 in the table.
  EXPECT_EQ(TData::InternalWStrLComp(u"ab", u"abz", NoOptions), 0);
  EXPECT_EQ(TData::InternalWStrLComp(u"aB", u"abz", CaseInsensitive), 0);
}

// The partial options mean the same here as for texts. PartialCompare finds {1, 2} inside {0, 1,
// 2} at offset 1, and a key longer than the value cannot be found, which gives 1.
TEST(NxMemDataCompare, ByteStringsAsUnsignedBytes) {
  struct Case {
    std::vector<Byte> V1, V2;
    TCompareOptions Options;
    Integer Expected;
  };
  const std::vector<Case> cases = {
      {Bytes({1, 2}), Bytes({0, 1, 2}), PartialCompare, 0},
      {Bytes({1, 2}), Bytes({0, 1, 3, 1, 2}), PartialCompare, 0},  // found at the last offset
      {Bytes({1, 3}), Bytes({0, 1, 2}), PartialCompare, 1},
      {Bytes({0, 1, 2}), Bytes({1, 2}), PartialCompare, 1},
      {Bytes({1, 2}), Bytes({1, 2}), NoOptions, 0},
      {Bytes({1, 2}), Bytes({1, 2, 0}), NoOptions, -1},  // equal prefix: the longer is greater
      {Bytes({0x80}), Bytes({0x7F}), NoOptions, 1},      // unsigned
      {Bytes({1}), Bytes({1, 9}), PartialKey, 0},
      {Bytes({1, 9}), Bytes({1}), PartialKey, 1},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    // The rows have no names, so the index identifies the failing one.
    SCOPED_TRACE(i);
    const Case& c = cases[i];
    // Both lengths are passed explicitly because zero is ordinary content here and cannot mark the
    // end.
    EXPECT_EQ(TData::CompareBinValues(c.V1.data(), Integer(c.V1.size()), c.V2.data(), Integer(c.V2.size()),
                                      c.Options),
              c.Expected);
  }
}

// Both sides of a row have the same type. The values are given as the bytes a record slot would
// hold, so this covers the choice of comparison by type without any record.
TEST(NxMemDataCompare, RawValuesByType) {
  struct Case {
    const char* Name;
    Word Type;
    std::vector<Byte> V1, V2;
    // Lengths without the terminating zero for texts, and in bytes for byte strings. Rows of
    // fixed-size types pass 0, so their comparison must not depend on a length.
    Word Len1, Len2;
    Integer Expected;
  };
  // The two stamps differ by one in Fractions alone, 10 against 11, so the expected -1 shows that
  // the last part of the stamp counts too.
  TSQLTimeStamp ts1{2024, 5, 6, 7, 8, 9, 10}, ts2 = ts1;
  ts2.Fractions = 11;
  // The last two numbers are the offset from UTC in hours and minutes. 12:00 at +2:00 is 10:00 UTC
  // and 10:30 at +0:00 stays 10:30 UTC, so tz1 is the earlier one although its local time is
  // later. Comparing local times would give 1 instead of -1.
  TSQLTimeStampOffset tz1{2024, 5, 6, 12, 0, 0, 0, 2, 0}, tz2{2024, 5, 6, 10, 30, 0, 0, 0, 0};
  // A date-time counts days, with the time as the fraction, so this is noon. One second is 1.0 /
  // 86400, and 0.0001 / 86400 is a tenth of a millisecond.
  const Double dt = 45000.5;
  // The unsigned rows use values with the top bit set, because a signed comparison would turn the
  // result round: 200 read as a signed byte is -56, which is below 1. The int64 row needs more
  // than 32 bits for the same kind of reason. The small fmtbcd rows have no whole part, so their
  // order rests on the fraction and the sign. A boolean is a Word in which 1 and 0xFFFF both count
  // as true and compare equal.
  const std::vector<Case> cases = {
      {"int8", dtInt8, Raw<ShortInt>(-1), Raw<ShortInt>(1), 0, 0, -1},
      {"int16", dtInt16, Raw<SmallInt>(-300), Raw<SmallInt>(300), 0, 0, -1},
      {"int32", dtInt32, Raw<Integer>(7), Raw<Integer>(7), 0, 0, 0},
      {"int64", dtInt64, Raw<Int64>(-5000000000LL), Raw<Int64>(1), 0, 0, -1},
      {"uint8", dtUInt8, Raw<Byte>(200), Raw<Byte>(1), 0, 0, 1},
      {"uint16", dtUInt16, Raw<Word>(60000), Raw<Word>(1), 0, 0, 1},
      {"uint32", dtUInt32, Raw<Cardinal>(4000000000u), Raw<Cardinal>(1), 0, 0, 1},
      {"uint64", dtUInt64, Raw<UInt64>(~0ULL), Raw<UInt64>(1), 0, 0, 1},
      {"single", dtSingle, Raw<Single>(1.5f), Raw<Single>(2.5f), 0, 0, -1},
      {"float", dtFloat, Raw<Double>(1.0), Raw<Double>(1.0 + 1e-12), 0, 0, -1},
      {"currency", dtCurrency, Raw<Double>(3.25), Raw<Double>(3.5), 0, 0, -1},
      {"bcd", dtBCD, Raw<Int64>(-10000), Raw<Int64>(5000), 0, 0, -1},
      {"fmtbcd small positive", dtFMTBCD, Bcd("0.5"), Bcd("0.25"), 0, 0, 1},
      {"fmtbcd small negative", dtFMTBCD, Bcd("-0.5"), Bcd("-0.25"), 0, 0, -1},
      {"fmtbcd scales", dtFMTBCD, Bcd("1.50"), Bcd("1.5"), 0, 0, 0},
      {"datetime within delta", dtDateTime, Raw<Double>(dt), Raw<Double>(dt + 0.0001 / 86400), 0, 0, 0},
      {"datetime a second apart", dtDateTime, Raw<Double>(dt), Raw<Double>(dt + 1.0 / 86400), 0, 0, -1},
      {"date", dtDate, Raw<Double>(45001.0), Raw<Double>(45000.0), 0, 0, 1},
      {"sqltimestamp", dtSQLTimeStamp, Raw(ts1), Raw(ts2), 0, 0, -1},
      {"offsets in utc", dtSQLTimeStampOffset, Raw(tz1), Raw(tz2), 0, 0, -1},
      {"boolean", dtBoolean, Raw<Word>(0), Raw<Word>(0xFFFF), 0, 0, -1},
      {"boolean any non-zero", dtBoolean, Raw<Word>(1), Raw<Word>(0xFFFF), 0, 0, 0},
      {"bytes trailing zeros", dtBytes, Bytes({0x41, 0x42, 0, 0}), Bytes({0x41, 0x42}), 4, 2, 0},
      {"bytes inner zero", dtBytes, Bytes({0x41, 0, 0x42}), Bytes({0x41}), 3, 1, 1},
      {"varbytes", dtVarBytes, Bytes({1, 2}), Bytes({1, 3}), 2, 2, -1},
      {"string", dtString, Text("abc"), Text("abd"), 3, 3, -1},
      {"guid ignores case", dtGuid, Text("{0A}"), Text("{0a}"), 4, 4, 0},
  };
  TData data;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // The rows are const, so these copies supply buffers that can be passed as mutable pointers.
    std::vector<Byte> v1 = c.V1, v2 = c.V2;
    EXPECT_EQ(data.InternalCompareFieldValue(v1.data(), c.Len1, c.Type, v2.data(), c.Len2, c.Type, false, false,
                                             NoOptions),
              c.Expected);
    // Swapping the sides must turn the sign round, which catches a comparison that favours one
    // operand. Rows expected to be equal run one way.
    if (c.Expected != 0) {
      EXPECT_EQ(data.InternalCompareFieldValue(v2.data(), c.Len2, c.Type, v1.data(), c.Len1, c.Type, false, false,
                                               NoOptions),
                -c.Expected);
    }
  }
}

// Texts of one type compare straight from their slots where ASCII decides; the answers must be
// those of the comparison of the texts as strings, wherever the characters lie.
TEST(NxMemDataCompare, SlotTextsAgreeWithTheStringComparison) {
  // The 8-bit literals are UTF-8. The pair with U+FFFF matters because raw units order it
  // differently in the two encodings: as bytes EF is below F0, but in UTF-16 the other character
  // starts with the surrogate D83D, which is below FFFF. The pairs with dotless i and long s are
  // non-ASCII letters whose upper case is ASCII, so a shortcut that looks at ASCII alone could
  // miss a match.
  const std::pair<const char*, const char*> pairs[] = {
      {"abc", "abd"},
      {"abc", "ABC"},
      {"ab", "abc"},
      {"", "a"},
      {"e", "\xC3\xA9"},                  // e, e acute
      {"\xC3\x89", "\xC3\xA9"},           // upper and lower e acute
      {"I", "\xC4\xB1"},                  // dotless i upper-cases to I
      {"S", "\xC5\xBF"},                  // long s upper-cases to S
      {"a\xC3", "a"},                      // a broken sequence
      {"ab", "ab\xC3\xA9"},
      {"x\xEF\xBF\xBF", "x\xF0\x9F\x98\x80"},  // U+FFFF before a character beyond the basic plane
      {"ab  ", "ab"},
      {"AB ", "ab\xC3\xA9 "},
  };
  for (bool trim : {false, true}) {
    TData data;
    data.SetTrimVarChar(trim);
    for (const auto& [s1, s2] : pairs) {
      // The expected results come from the static string functions rather than from constants, so
      // this test is only as good as the table test of those functions above.
      for (const TCompareOptions& options : {NoOptions, CaseInsensitive, Ordinal, CaseInsensitive + Ordinal}) {
        SCOPED_TRACE(std::string(s1) + " / " + s2 + (trim ? " trimmed" : ""));
        std::vector<Byte> a1 = Text(s1), a2 = Text(s2);
        // Subtracts the terminating zero that Text added. The expected result uses the untrimmed
        // texts in both passes, so trimming must not change the answer for dtString slots.
        EXPECT_EQ(data.InternalCompareFieldValue(a1.data(), Word(a1.size() - 1), dtString, a2.data(),
                                                 Word(a2.size() - 1), dtString, false, false, options),
                  TData::CompareStrValues(s1, s2, options));
        String w1 = String(s1), w2 = String(s2);
        // Unlike the dtString check, the wide one follows the trim setting: with trimming on, "ab
        // " and "ab" are expected to compare as equal texts.
        const String expected1 = trim ? TrimRight(w1) : w1, expected2 = trim ? TrimRight(w2) : w2;
        EXPECT_EQ(data.InternalCompareFieldValue(w1.data(), Word(w1.size()), dtWideString, w2.data(),
                                                 Word(w2.size()), dtWideString, false, false, options),
                  TData::CompareWideStrValues(expected1, expected2, options));
      }
    }
  }
}

TEST(NxMemDataCompare, TolerancesMakeCloseValuesEqual) {
  TData data;
  Double d1 = 1.0, d2 = 1.0 + 1e-12;
  Single s1 = 1.0f, s2 = 1.001f;
  // Takes untyped pointers so that one lambda serves Double and Single. The type code must match
  // what the pointers refer to.
  auto compare = [&](void* a, void* b, Word type) {
    return data.InternalCompareFieldValue(a, 0, type, b, 0, type, false, false, NoOptions);
  };
  // Without a wider tolerance even a difference of 1e-12 counts, which makes the zeros below
  // attributable to the guards.
  EXPECT_EQ(compare(&d1, &d2, dtFloat), -1);
  EXPECT_EQ(compare(&s1, &s2, dtSingle), -1);
  {
    // The difference of 1e-12 is inside 1e-9, while 1.1 is about 0.1 away and still compares as
    // greater. The same variable also governs dtCurrency.
    TDelta<Double> delta(DoubleValueDelta, 1e-9);
    EXPECT_EQ(compare(&d1, &d2, dtFloat), 0);
    EXPECT_EQ(compare(&d1, &d2, dtCurrency), 0);
    Double far = 1.1;
    EXPECT_EQ(compare(&d1, &far, dtFloat), -1);
  }
  {
    TDelta<Single> delta(SingleValueDelta, 0.01f);
    EXPECT_EQ(compare(&s1, &s2, dtSingle), 0);
  }
  // A float against a date-time compares as date-times within their tolerance.
  Double stamp = 45000.25, close = 45000.25 + 1e-9;
  // The guards have ended, so the Double tolerance is back at its old value. The gap of 1e-9 days
  // is about 86 microseconds, less than the tenth of a millisecond that the raw date-time row also
  // treats as equal.
  EXPECT_EQ(data.InternalCompareFieldValue(&close, 0, dtFloat, &stamp, 0, dtDateTime, false, false, NoOptions), 0);
}

// A text against a field of another type is compared as text, so the row for "5" against 42 gives
// 1 and "4" is a partial key of 42. Every row runs with an 8-bit and a wide value and must give
// the same answer.
TEST(NxMemDataCompare, TextValuesAgainstFieldsOfOtherTypes) {
  TTestRecordSet data;
  TFieldDesc* i32 = data.Add(u"I", dtInt32);
  TFieldDesc* flt = data.Add(u"F", dtFloat);
  TFieldDesc* bcd = data.Add(u"B", dtBCD);
  TFieldDesc* date = data.Add(u"D", dtDate);
  TFieldDesc* boolean = data.Add(u"L", dtBoolean);
  TFieldDesc* ext = data.Add(u"E", dtExtString, 20);
  TFieldDesc* wide = data.Add(u"W", dtWideString, 20);
  TFieldDesc* stamp = data.Add(u"T", dtSQLTimeStamp);
  TFieldDesc* whole = data.Add(u"T0", dtSQLTimeStamp);
  // Comes after the last Add and before the first record, since the record is built from the
  // laid-out fields.
  data.Layout();
  TTestRecord rec(data);
  // Two stamps, because the fraction shows in the text only when it is not zero: 500 is matched by
  // "10:20:30.500" and 0 by plain "10:20:30".
  const TSQLTimeStamp withFraction{2024, 3, 1, 10, 20, 30, 500}, noFraction{2024, 3, 1, 10, 20, 30, 0};
  data.PutField(stamp, rec.Get(), const_cast<TSQLTimeStamp*>(&withFraction), 16, false);
  data.PutField(whole, rec.Get(), const_cast<TSQLTimeStamp*>(&noFraction), 16, false);
  rec.Put(i32, 42);
  rec.Put(flt, 2.5);
  rec.Put(bcd, Currency(12));
  rec.Put(date, VarFromDateTime(EncodeDate(2024, 3, 1)));
  rec.Put(boolean, true);
  rec.Put(ext, String(u"Hello"));
  rec.Put(wide, String(u"Wide  "));

  struct Case {
    const char* Value;
    TFieldDesc* Field;
    TCompareOptions Options;
    Integer Expected;
  };
  // The field's text must match the key character by character, so the date rows also fix the
  // format: 1 March 2024 reads "03/01/2024", month first.
  const std::vector<Case> cases = {
      {"42", i32, NoOptions, 0},
      {"5", i32, NoOptions, 1},  // as texts: "5" > "42"
      {"4", i32, PartialKey, 0},
      {"2.5", flt, NoOptions, 0},
      {"12", bcd, NoOptions, 0},
      {"03/01/2024", date, NoOptions, 0},
      {"Hello", ext, NoOptions, 0},
      {"hello", ext, CaseInsensitive, 0},
      {"ell", ext, PartialCompare, 0},
      {"Wide", wide, NoOptions, -1},  // trailing blanks count unless trimming is on
      {"03/01/2024 10:20:30.500", stamp, NoOptions, 0},
      {"03/01/2024 10:20:30", whole, NoOptions, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Value);
    std::vector<Byte> value = Text(c.Value);
    EXPECT_EQ(data.CompareFieldValue(value.data(), Word(value.size() - 1), dtString, c.Field, rec.Get(), c.Options,
                                     false),
              c.Expected);
    String w(c.Value);
    EXPECT_EQ(data.CompareFieldValue(w.data(), Word(w.size()), dtWideString, c.Field, rec.Get(), c.Options, false),
              c.Expected);
  }
  // The field holds "Wide" with two trailing blanks. The key that gave -1 in the table is equal
  // once those blanks are trimmed.
  data.SetTrimVarChar(true);
  std::vector<Byte> value = Text("Wide");
  EXPECT_EQ(data.CompareFieldValue(value.data(), 4, dtString, wide, rec.Get(), NoOptions, false), 0);

  // A boolean field has no text form to compare with. The try block is used instead of
  // EXPECT_THROW because the message is checked as well, and ADD_FAILURE reports a call that
  // returns normally.
  try {
    data.CompareFieldValue(value.data(), 4, dtString, boolean, rec.Get(), NoOptions, false);
    ADD_FAILURE() << "no exception";
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.GetMessage(), u"Cannot convert type");
  }
}

// InternalCompareFields compares a loose value, with its own null flag, against a field, and
// CompareFields compares the same field of two records. Both must rank null below any value, or
// above it under coInvertNullOrder, and treat two nulls as equal.
TEST(NxMemDataCompare, NullsSortFirstUnlessInverted) {
  TTestRecordSet data;
  TFieldDesc* f = data.Add(u"F", dtInt32);
  data.Layout();
  // nullRec gets no value at all, so the test relies on a field of a new record being null.
  TTestRecord nullRec(data), setRec(data), otherRec(data);
  setRec.Put(f, 5);
  otherRec.Put(f, 7);
  Integer five = 5;
  const TCompareOptions inverted{coInvertNullOrder};
  // The value pointer is null here as well, so the null flag has to be examined before the value
  // is read.
  EXPECT_EQ(data.InternalCompareFields(nullptr, 0, true, dtInt32, nullRec.Get(), f, NoOptions, false), 0);
  EXPECT_EQ(data.InternalCompareFields(nullptr, 0, true, dtInt32, setRec.Get(), f, NoOptions, false), -1);
  EXPECT_EQ(data.InternalCompareFields(nullptr, 0, true, dtInt32, setRec.Get(), f, inverted, false), 1);
  EXPECT_EQ(data.InternalCompareFields(&five, 0, false, dtInt32, nullRec.Get(), f, NoOptions, false), 1);
  EXPECT_EQ(data.InternalCompareFields(&five, 0, false, dtInt32, nullRec.Get(), f, inverted, false), -1);
  EXPECT_EQ(data.InternalCompareFields(&five, 0, false, dtInt32, setRec.Get(), f, NoOptions, false), 0);

  EXPECT_EQ(data.CompareFields(setRec.Get(), otherRec.Get(), f, NoOptions, false), -1);
  EXPECT_EQ(data.CompareFields(otherRec.Get(), setRec.Get(), f, NoOptions, false), 1);
  EXPECT_EQ(data.CompareFields(nullRec.Get(), setRec.Get(), f, NoOptions, false), -1);
  EXPECT_EQ(data.CompareFields(nullRec.Get(), setRec.Get(), f, inverted, false), 1);
  EXPECT_EQ(data.CompareFields(nullRec.Get(), nullRec.Get(), f, NoOptions, false), 0);
}

// The result must come from the contents rather than from where the buffers lie, so each pair is
// compared in both directions and a record is also compared with itself.
TEST(NxMemDataCompare, HeapHeldValuesCompareByTheirBuffers) {
  TTestRecordSet data;
  TFieldDesc* s = data.Add(u"S", dtExtString, 10);
  TFieldDesc* w = data.Add(u"W", dtExtWideString, 10);
  TFieldDesc* b = data.Add(u"B", dtExtVarBytes, 10);
  data.Layout();
  TTestRecord abc(data), abd(data), empty(data);
  for (TFieldDesc* f : {s, w}) {
    abc.Put(f, String(u"abc"));
    abd.Put(f, String(u"abd"));
    empty.Put(f, String(u""));  // no heap buffer
  }
  // Two elements each, of which only the first is set. The arrays become {1, 0} and {2, 0}, so the
  // first byte decides.
  Variant b1 = VarArrayCreate({0, 1}, varByte), b2 = VarArrayCreate({0, 1}, varByte);
  VarArrayPut(b1, 1, {0});
  VarArrayPut(b2, 2, {0});
  abc.Put(b, b1);
  abd.Put(b, b2);
  for (TFieldDesc* f : {s, w, b}) {
    SCOPED_TRACE(f->GetName().ToUtf8());
    EXPECT_EQ(data.CompareFields(abc.Get(), abd.Get(), f, NoOptions, false), -1);
    EXPECT_EQ(data.CompareFields(abd.Get(), abc.Get(), f, NoOptions, false), 1);
    EXPECT_EQ(data.CompareFields(abc.Get(), abc.Get(), f, NoOptions, false), 0);
  }
  // The byte field is left out because the empty record was given no value for it.
  for (TFieldDesc* f : {s, w}) {
    EXPECT_EQ(data.CompareFields(empty.Get(), abc.Get(), f, NoOptions, false), -1);
    // An empty key is found in any text, so PartialCompare gives 0 where the full comparison above
    // gives -1.
    EXPECT_EQ(data.CompareFields(empty.Get(), abc.Get(), f, PartialCompare, false), 0);
  }
}

// A record set that hands out its integer fields as texts in buffers of their own.
class TMappedRecordSet : public TTestRecordSet {
  PL_CLASS(TMappedRecordSet, TTestRecordSet)
public:
  // Reads the integer from the slot and returns its decimal text in a newly allocated buffer,
  // reporting length and type through the reference parameters. For 10 it allocates three bytes
  // and reports a length of 2, without the terminating zero. Setting nativeBuffer to false tells
  // the caller that the pointer is not the slot itself, and no copy of the pointer is kept here.
  Pointer GetMappedDataBuf(TFieldDesc*, Pointer data, Word& dataLen, Word& dataType, bool&, bool&,
                           bool& nativeBuffer) override {
    const std::string text = IntToStr(Marshal::ReadInt32(data)).ToUtf8();
    Pointer buf = Marshal::AllocHGlobal(Integer(text.size()) + 1);
    std::memcpy(buf, text.c_str(), text.size() + 1);
    dataLen = Word(text.size());
    dataType = dtString;
    nativeBuffer = false;
    return buf;
  }
};

TEST(NxMemDataCompare, MappedFieldsCompareInTheirMappedType) {
  TMappedRecordSet data;
  TFieldDesc* f = data.Add(u"F", dtInt32);
  data.Layout();
  TTestRecord r9(data), r10(data);
  r9.Put(f, 9);
  r10.Put(f, 10);
  // The last argument selects the mapping. Without it the slots are compared as integers and 9 is
  // below 10; with it the texts are compared and the order turns round.
  EXPECT_EQ(data.CompareFields(r9.Get(), r10.Get(), f, NoOptions, false), -1);
  EXPECT_EQ(data.CompareFields(r9.Get(), r10.Get(), f, NoOptions, true), 1);  // "9" > "10"
  std::vector<Byte> value = Text("10");
  EXPECT_EQ(data.CompareFieldValue(value.data(), 2, dtString, f, r10.Get(), NoOptions, true), 0);
}

TEST(NxMemDataCompare, VariantsAndBlobs) {
  TTestRecordSet data;
  TFieldDesc* v = data.Add(u"V", dtVariant);
  TFieldDesc* memo = data.Add(u"M", dtMemo);
  TFieldDesc* wideMemo = data.Add(u"W", dtWideMemo);
  data.Layout();
  TTestRecord a(data), b(data);
  // The variant object has to be in the slot before the lambda below stores values through the
  // field.
  a.Attach(v, new TVariantObject);
  b.Attach(v, new TVariantObject);
  // Overwrites both variants on each call, so the checks do not depend on one another.
  auto compareVariants = [&](const Variant& x, const Variant& y, TCompareOptions options = {}) {
    a.Put(v, x);
    b.Put(v, y);
    return data.CompareFields(a.Get(), b.Get(), v, options, false);
  };
  // The short array is {9} and the long one {1, 1}. The short one is expected first although 9 is
  // above 1, which shows that the element count is compared before the contents.
  Variant shortBytes = VarArrayCreate({0, 0}, varByte), longBytes = VarArrayCreate({0, 1}, varByte);
  VarArrayPut(shortBytes, 9, {0});
  VarArrayPut(longBytes, 1, {0});
  VarArrayPut(longBytes, 1, {1});
  EXPECT_EQ(compareVariants(3, 3.0), 0);  // numeric kinds by value
  EXPECT_EQ(compareVariants(2, Currency(3)), -1);
  EXPECT_EQ(compareVariants(String(u"b"), String(u"a")), 1);
  EXPECT_EQ(compareVariants(String(u"10"), 9), -1);  // a string and a number as texts
  // Texts of different kinds compare under the options; of the same kind by variant order.
  EXPECT_EQ(compareVariants(AnsiString("AB"), String(u"abc"), {coPartialKey, coCaseInsensitive}), 0);
  EXPECT_EQ(compareVariants(String(u"AB"), String(u"abc"), {coPartialKey, coCaseInsensitive}), -1);
  EXPECT_EQ(compareVariants(shortBytes, longBytes), -1);  // fewer elements first
  EXPECT_EQ(compareVariants(longBytes, longBytes), 0);
  EXPECT_EQ(compareVariants(true, 1), 1);  // neither numeric nor text: by kind code

  auto* memoBlob = new TBlob(false);
  auto* wideBlob = new TBlob(true);
  a.Attach(memo, memoBlob);
  a.Attach(wideMemo, wideBlob);
  memoBlob->SetAsAnsiString("memo text");
  wideBlob->SetAsWideString(u"wide text");
  // The contents were set on the blobs directly and not through the fields, so the null flags are
  // cleared by hand.
  data.SetNull(memo, a.Get(), false);
  data.SetNull(wideMemo, a.Get(), false);
  // The address of a value is the start of the record plus the data offset of its field. For the
  // memo types this slot, and not the text, is what the comparison receives.
  Pointer memoSlot = static_cast<Byte*>(a.Get()) + memo->GetDataOffset();
  Pointer wideSlot = static_cast<Byte*>(a.Get()) + wideMemo->GetDataOffset();
  std::vector<Byte> text = Text("memo");
  String wtext = u"wide text";
  EXPECT_EQ(data.InternalCompareFieldValue(memoSlot, 0, dtMemo, text.data(), 4, dtString, false, false, PartialKey),
            1);  // the blob is the key: longer than the text
  EXPECT_EQ(data.InternalCompareFieldValue(memoSlot, 0, dtMemo, text.data(), 4, dtString, false, false, NoOptions), 1);
  EXPECT_EQ(data.InternalCompareFieldValue(wideSlot, 0, dtWideMemo, wtext.data(), Word(wtext.size()), dtWideString,
                                           false, false, NoOptions),
            0);
}

// Both buffers hold the same zeros, so a plain byte comparison would call them equal. The
// assertion must come from the type code alone.
TEST(NxMemDataCompare, TypesWithoutOrderFailAnAssertion) {
  TData data;
  Byte v1[16] = {}, v2[16] = {};
  for (Word type : {dtExtended, dtExtBytes, dtObject, dtReserved5, dtCursor})
    EXPECT_THROW(data.InternalCompareFieldValue(v1, 0, type, v2, 0, type, false, false, NoOptions), EAssertionFailed)
        << type;
}

// A column left at its defaults adds no options, and stBinary leads to the ordinal comparison.
TEST(NxMemDataCompare, SortOptionsFollowTheSortType) {
  TData data;
  TSortColumn column;
  EXPECT_EQ(data.GetSortOptions(&column), NoOptions);
  column.SortType = stCaseInsensitive;
  EXPECT_EQ(data.GetSortOptions(&column), CaseInsensitive);
  column.SortType = stBinary;
  EXPECT_EQ(data.GetSortOptions(&column), Ordinal);
}

}  // namespace
