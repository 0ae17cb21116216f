/*
 * Runs the variant and GUID converters on a TConvertInfo record and checks status, written bytes
 * and the lengths reported back. TCall puts a variant object's address in the source slot, while
 * TGuidCall points the source straight at text; both then pass their Info to a converter.
 * SourceLen and DestLen are inputs as well as results, so a test that reuses a record sets them
 * again where the next call depends on them. The Ext converters store a buffer address in an
 * 8-byte slot, and the test hands that buffer back to the string heap. Date tests run in a pinned
 * time zone.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "ConverterCall.h"
#include "NxCLRClasses.h"
#include "NxDataTypeMap.h"
#include "PinnedTimeZone.h"
#include "PlExtended.h"
#include "PlVarArrays.h"

namespace {

using TDC = TDataConverters;
using TConverter = TConvertStatus (*)(TConvertInfo&);

// A converter call on a variant held by a TVariantObject in the source slot, into a
// destination filled with kUntouched.
struct TCall : TConverterCall {
  // The base sets up the record and the destination first; the body can then fill the object and
  // write its address into Source. The converter thus finds a pointer to the object there, not the
  // variant itself.
  explicit TCall(const Variant& value, Integer destLen = 0, Integer destScale = 0, bool ignore = false)
      : TConverterCall(destLen, destScale, ignore), Object(new TVariantObject) {
    Object->SetValue(value);
    Marshal::WriteIntPtr(Source, Object);
  }
  // Gives back the reference that new created. The converters must leave the object alive for
  // this.
  ~TCall() { Object->Release(); }
  // Copies raw bytes out, so T has to be trivially copyable. On an untouched destination it
  // returns the fill pattern, not an error.
  template <class T> T Read() const {
    T value;
    std::memcpy(&value, Dest, sizeof(T));
    return value;
  }
  // Owned from construction to destruction; copying a TCall would release it twice.
  TVariantObject* Object;
};

UInt64 Bits(Int64 value) { return static_cast<UInt64>(value); }
// Keeps the low bytes of a sign-extended value: Bits(-5) with size 1 becomes 0xFB. Size 8 is
// handled apart because shifting a 64-bit value by 64 is undefined.
UInt64 Mask(UInt64 value, std::size_t size) { return size == 8 ? value : value & ((UInt64{1} << (size * 8)) - 1); }

// ---- Numbers ----

TEST(TDataConvertersVariant, IntegersNarrowWithTheirBounds) {
  // Here the value is a variant, so a conversion can happen before the range check: the text
  // "40000" becomes a number first and is then clamped to 32767 for Int16.
  struct Case {
    const char* Name;
    TConverter Fn;
    Variant Value;
    std::size_t Size;
    bool Ignore;
    TConvertStatus Status;
    bool Written;
    UInt64 Expected;
  };
  // Clamping goes to the nearer bound: 200 gives 127 and -200 gives -128 for Int8, and negative
  // values give 0 for unsigned types. True counts as -1, the variant form of a boolean with all
  // bits set.
  const Case cases[] = {
      {"200 to Int8", TDC::VariantToInt8, 200, 1, false, csValueOutOfRange, false, 0},
      {"200 to Int8 ignored", TDC::VariantToInt8, 200, 1, true, csValueOutOfRange, true, 127},
      {"-200 to Int8 ignored", TDC::VariantToInt8, -200, 1, true, csValueOutOfRange, true, Bits(-128)},
      {"-5 to Int8", TDC::VariantToInt8, -5, 1, false, csSuccess, true, Bits(-5)},
      {"256 to UInt8 ignored", TDC::VariantToUInt8, 256, 1, true, csValueOutOfRange, true, 255},
      {"-1 to UInt16 ignored", TDC::VariantToUInt16, -1, 2, true, csValueOutOfRange, true, 0},
      {"text 40000 to Int16 ignored", TDC::VariantToInt16, u"40000", 2, true, csValueOutOfRange, true, 32767},
      {"5000000000 to UInt32", TDC::VariantToUInt32, Int64{5000000000}, 4, false, csValueOutOfRange, false, 0},
      {"5000000000 to UInt32 ignored", TDC::VariantToUInt32, Int64{5000000000}, 4, true, csValueOutOfRange, true,
       4294967295u},
      {"-1 to UInt32 ignored", TDC::VariantToUInt32, -1, 4, true, csValueOutOfRange, true, 0},
      {"4294967295 to UInt32", TDC::VariantToUInt32, Cardinal{4294967295u}, 4, false, csSuccess, true, 4294967295u},
      {"Int32", TDC::VariantToInt32, -7, 4, false, csSuccess, true, Bits(-7)},
      {"Int64", TDC::VariantToInt64, Int64{-9000000000}, 8, false, csSuccess, true, Bits(-9000000000)},
      {"UInt64", TDC::VariantToUInt64, std::numeric_limits<UInt64>::max(), 8, false, csSuccess, true,
       std::numeric_limits<UInt64>::max()},
      {"true to Int16", TDC::VariantToInt16, true, 2, false, csSuccess, true, Bits(-1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TCall call(c.Value, 0, 0, c.Ignore);
    EXPECT_EQ(c.Fn(call.Info), c.Status);
    if (c.Written) {
      // Expected is cut to the destination's width first, since a negative value carries set bits
      // above it.
      EXPECT_EQ(call.Low(c.Size), Mask(c.Expected, c.Size));
    } else {
      EXPECT_TRUE(call.Untouched(c.Size));
    }
    // The byte right behind the value must keep its fill, which catches a converter that writes a
    // wider type than its destination.
    EXPECT_EQ(call.Dest[c.Size], kUntouched);
  }
}

// A variant that can't become a number is not turned into a status: the cast error passes through
// the converter to the caller. The text parsers differ here, as they report csInvalidIntegerValue
// for such text.
TEST(TDataConvertersVariant, ValuesOfTheWrongKindRaiseTheVariantError) {
  TCall text(u"twelve");
  EXPECT_THROW(TDC::VariantToInt32(text.Info), EVariantTypeCastError);
  TCall null(Null());
  EXPECT_THROW(TDC::VariantToFloat(null.Info), EVariantTypeCastError);
  // The exception has to come before the write, so the 8 bytes of the double are still the fill.
  EXPECT_TRUE(null.Untouched(8));
}

TEST(TDataConvertersVariant, RealsAndDecimals) {
  // Beyond the dtSingle range: reported, not infinity.
  TCall above(1e39);
  EXPECT_EQ(TDC::VariantToSingle(above.Info), csValueOutOfRange);
  EXPECT_TRUE(above.Untouched(4));
  // The substitute is the -3.4e38 bound with the value's sign, not the lowest float and not minus
  // infinity.
  TCall clamped(-1e39, 0, 0, true);
  EXPECT_EQ(TDC::VariantToSingle(clamped.Info), csValueOutOfRange);
  EXPECT_EQ(clamped.Read<Single>(), -3.4e38f);
  TCall single(u"2.5");
  EXPECT_EQ(TDC::VariantToSingle(single.Info), csSuccess);
  EXPECT_EQ(single.Read<Single>(), 2.5f);
  EXPECT_EQ(single.Dest[4], kUntouched);

  TCall dbl(1e300);
  EXPECT_EQ(TDC::VariantToFloat(dbl.Info), csSuccess);
  EXPECT_EQ(dbl.Read<Double>(), 1e300);
  // 2^62 is a power of two, so it converts without rounding and can be compared for equality.
  TCall ext(Int64{1} << 62);
  EXPECT_EQ(TDC::VariantToExtended(ext.Info), csSuccess);
  EXPECT_EQ(ReadExtended(ext.Dest), static_cast<Extended>(Int64{1} << 62));

  const struct {
    const char* Name;
    Variant Value;
    Integer Scale;
    bool Ignore;
    TConvertStatus Status;
    bool Written;
    // Ten-thousandths: 1.5 is 15000. Digits are cut, not rounded, so 1.23456 gives 12345 and not
    // 12346. An Int64 of such units ends near 9.22e14, which puts 1e15 out of range. The negative
    // bound is the whole number -922337203685477, hence -9223372036854770000 units.
    Int64 Units;
  } bcdCases[] = {
      {"1.23456 scale 4", 1.23456, 4, false, csFractionTruncated, false, 0},
      {"1.23456 scale 4 ignored", 1.23456, 4, true, csFractionTruncated, true, 12345},
      {"1.5 scale 2", 1.5, 2, false, csSuccess, true, 15000},
      {"1.25 scale 1", 1.25, 1, false, csInvalidValueScale, false, 0},
      {"1e15", 1e15, 4, false, csValueOutOfRange, false, 0},
      {"-1e15 ignored", -1e15, 0, true, csValueOutOfRange, true, -9223372036854770000},
  };
  for (const auto& c : bcdCases) {
    SCOPED_TRACE(c.Name);
    // The scale decides the status for surplus decimals: at 4 the loss is csFractionTruncated,
    // while 1.25 at scale 1 is csInvalidValueScale.
    TCall call(c.Value, 18, c.Scale, c.Ignore);
    EXPECT_EQ(TDC::VariantToBCD(call.Info), c.Status);
    if (c.Written) {
      EXPECT_EQ(call.Read<Int64>(), c.Units);
    } else {
      EXPECT_TRUE(call.Untouched(8));
    }
  }

  // The scale is an upper limit, not a fixed number of decimals: 12.5 at scale 2 reads back
  // without a trailing zero.
  TCall fmt(12.5, 10, 2);
  EXPECT_EQ(TDC::VariantToFMTBCD(fmt.Info), csSuccess);
  EXPECT_EQ(BcdToStr(fmt.Read<TBcd>()).ToUtf8(), "12.5");
  // Three decimals against a scale of 2 fail, and with errors not ignored no byte of the TBcd may
  // change.
  TCall fmtScale(12.345, 10, 2);
  EXPECT_EQ(TDC::VariantToFMTBCD(fmtScale.Info), csInvalidValueScale);
  EXPECT_TRUE(fmtScale.Untouched(sizeof(TBcd)));
  // The source slot is the variant's again after the call.
  EXPECT_EQ(Marshal::ReadIntPtr(fmtScale.Source), fmtScale.Object);
}

// Unlike the numeric converters, this one answers Null and unknown text with csInvalidBooleanValue
// and raises nothing. An Empty variant is a valid false, but Null is not, and any nonzero number
// such as 5 is stored as 0xFFFF.
TEST(TDataConvertersVariant, BooleanReportsValuesThatAreNoBoolean) {
  const struct {
    const char* Name;
    Variant Value;
    bool Ignore;
    TConvertStatus Status;
    bool Written;
    Word Stored;
  } cases[] = {
      {"true", true, false, csSuccess, true, 0xFFFF},
      {"false", false, false, csSuccess, true, 0},
      {"5", 5, false, csSuccess, true, 0xFFFF},
      {"text True", u"True", false, csSuccess, true, 0xFFFF},
      {"Empty", Variant(), false, csSuccess, true, 0},
      {"text maybe", u"maybe", false, csInvalidBooleanValue, false, 0},
      {"Null", Null(), false, csInvalidBooleanValue, false, 0},
      {"Null ignored", Null(), true, csInvalidBooleanValue, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TCall call(c.Value, 0, 0, c.Ignore);
    EXPECT_EQ(TDC::VariantToBool(call.Info), c.Status);
    if (c.Written) {
      EXPECT_EQ(call.Read<Word>(), c.Stored);
    } else {
      EXPECT_TRUE(call.Untouched(2));
    }
    // The boolean takes two bytes, so the third must be untouched whether or not a value was
    // written.
    EXPECT_EQ(call.Dest[2], kUntouched);
  }
}

// ---- Dates ----

// 3:30 west of UTC for one test.
class TVariantDateConverters : public testing::Test {
private:
  // In this POSIX notation a positive offset lies west of UTC, so local time is UTC-3:30. gtest
  // builds a new fixture for each test, so the zone is in place before the body runs. The half
  // hour makes the minute part of the offset visible.
  TPinnedTimeZone FZone{"<-0330>3:30"};
};

TEST_F(TVariantDateConverters, DatesAndTimes) {
  // The same day number serves as the expected Date and as the base of the expected DateTime.
  const Integer day = DateTimeToTimeStamp(EncodeDate(2020, 5, 17)).Date;
  const TDateTime morning = EncodeDate(2020, 5, 17) + EncodeTime(10, 30, 0, 0);
  const Variant dated = VarFromDateTime(morning);
  struct Case {
    const char* Name;
    TConverter Fn;
    Variant Value;
    bool Ignore;
    TConvertStatus Status;
    bool Written;
    Integer Expected;
  };
  // Date and Time each hold half of a moment, and dropping the other half is reported as
  // csDataTruncated. Midnight loses nothing as a Date, and 0.5 has no day part to lose as a Time.
  // Times are milliseconds since midnight: 10:30 is 37800000 and noon is 43200000. 1e300 is no
  // moment, so the ignored case stores 0.
  const Case cases[] = {
      {"to Date", TDC::VariantToDate, dated, false, csDataTruncated, false, 0},
      {"to Date ignored", TDC::VariantToDate, dated, true, csDataTruncated, true, day},
      {"midnight to Date", TDC::VariantToDate, VarFromDateTime(EncodeDate(2020, 5, 17)), false, csSuccess, true, day},
      {"0.5 to Time", TDC::VariantToTime, 0.5, false, csSuccess, true, 43200000},
      {"to Time", TDC::VariantToTime, dated, false, csDataTruncated, false, 0},
      {"to Time ignored", TDC::VariantToTime, dated, true, csDataTruncated, true, 37800000},
      {"no moment to Date", TDC::VariantToDate, 1e300, false, csInvalidDateTimeValue, false, 0},
      {"no moment to Time ignored", TDC::VariantToTime, 1e300, true, csInvalidDateTimeValue, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TCall call(c.Value, 0, 0, c.Ignore);
    EXPECT_EQ(c.Fn(call.Info), c.Status);
    if (c.Written) {
      EXPECT_EQ(call.Read<Integer>(), c.Expected);
    } else {
      EXPECT_TRUE(call.Untouched(4));
    }
  }

  TCall dateTime(dated);
  EXPECT_EQ(TDC::VariantToDateTime(dateTime.Info), csSuccess);
  // The stored form is a double that counts milliseconds, days included. The cast comes before the
  // multiplication because the product is far beyond 32 bits.
  EXPECT_EQ(dateTime.Read<Double>(), static_cast<Double>(day) * MSecsPerDay + 37800000);

  // Cut to whole milliseconds, then tagged with the local offset.
  TCall stamp(morning + 0.4 / MSecsPerDay);
  EXPECT_EQ(TDC::VariantToSQLTimeStamp(stamp.Info), csSuccess);
  // The extra 0.4 ms must vanish, leaving 0 in the last field.
  EXPECT_EQ(stamp.Read<TSQLTimeStamp>(), (TSQLTimeStamp{2020, 5, 17, 10, 30, 0, 0}));
  TCall offset(dated);
  EXPECT_EQ(TDC::VariantToSQLTimeStampOffset(offset.Info), csSuccess);
  // The sign sits on the hour and the minute is a plain 30, so -3:30 is stored as -3 and 30.
  EXPECT_EQ(offset.Read<TSQLTimeStampOffset>(), (TSQLTimeStampOffset{2020, 5, 17, 10, 30, 0, 0, -3, 30}));

  // A date before 0001-01-01 has no SQL timestamp: reported, not raised.
  TCall early(-700000.0);
  // 0001-01-01 is day -693593 in TDateTime, so -700000 falls before it.
  EXPECT_EQ(TDC::VariantToSQLTimeStamp(early.Info), csInvalidDateTimeValue);
  EXPECT_TRUE(early.Untouched(16));
  TCall earlyIgnored(-700000.0, 0, 0, true);
  EXPECT_EQ(TDC::VariantToSQLTimeStampOffset(earlyIgnored.Info), csInvalidDateTimeValue);
  // The substitute is day zero of TDateTime, 1899-12-30 at midnight, and it still gets the local
  // offset.
  EXPECT_EQ(earlyIgnored.Read<TSQLTimeStampOffset>(), (TSQLTimeStampOffset{1899, 12, 30, 0, 0, 0, 0, -3, 30}));
}

// ---- Texts ----

TEST(TDataConvertersVariant, Texts) {
  // For the text forms Null is an empty string: a terminator is written and DestLen becomes 0. The
  // numeric converters raise an error for it.
  TCall null(Null(), 10);
  EXPECT_EQ(TDC::VariantToWStr(null.Info), csSuccess);
  EXPECT_EQ(null.Read<char16_t>(), u'\0');
  EXPECT_EQ(null.Info.DestLen, 0);

  TCall offset(u"hello", 10);
  // Skips two characters, so "llo" is converted, and both lengths afterwards count the remaining
  // three.
  offset.Info.SourceOffset = 2;
  EXPECT_EQ(TDC::VariantToAStr(offset.Info), csSuccess);
  EXPECT_EQ(offset.Text(4), std::string("llo\0", 4));
  EXPECT_EQ(offset.Info.SourceLen, 3);
  EXPECT_EQ(offset.Info.DestLen, 3);

  // Five digits don't fit a room of 3, and without the ignore flag the number isn't cut but
  // refused whole.
  TCall number(12345, 3);
  EXPECT_EQ(TDC::VariantToAStr(number.Info), csStringTruncated);
  EXPECT_EQ(number.Dest[0], kUntouched);
  // DestLen excludes the terminator: with a room of 3 the destination takes "123" and a zero as
  // fourth byte.
  TCall cut(12345, 3, 0, true);
  EXPECT_EQ(TDC::VariantToAStr(cut.Info), csStringTruncated);
  EXPECT_EQ(cut.Text(4), std::string("123\0", 4));

  // For wide text the room counts UTF-16 units, not bytes, so three characters fit although they
  // fill six bytes.
  TCall wide(u"\u00e9t\u00e9", 3);
  EXPECT_EQ(TDC::VariantToWStr(wide.Info), csSuccess);
  EXPECT_EQ(wide.Read<char16_t>(), u'\u00e9');
  // 8-bit text is the UTF-8 bytes of the characters.
  TCall ansi(u"\u00e9", 10);
  EXPECT_EQ(TDC::VariantToAStr(ansi.Info), csSuccess);
  // The length is taken after the conversion to UTF-8, where this one character needs two bytes.
  EXPECT_EQ(ansi.Info.SourceLen, 2);
  EXPECT_EQ(ansi.Text(3), std::string("\xC3\xA9\0", 3));

  TStringHeap heap;
  Byte slot[8] = {};
  TCall ext(u"abc", 10);
  ext.Info.StringHeap = &heap;
  // An Ext converter stores the address of a heap buffer here in place of the text, so Dest must
  // be a slot of pointer size.
  ext.Info.Dest = slot;
  EXPECT_EQ(TDC::VariantToExtWStr(ext.Info), csSuccess);
  EXPECT_EQ(String(static_cast<const Char*>(Marshal::ReadIntPtr(slot))).ToUtf8(), "abc");
  // Same record and slot as the wide call, so the slot now has to lead to 8-bit text. The test
  // disposes of the buffer whose address the slot holds at the end.
  EXPECT_EQ(TDC::VariantToExtAStr(ext.Info), csSuccess);
  EXPECT_STREQ(static_cast<const char*>(Marshal::ReadIntPtr(slot)), "abc");
  heap.DisposeBuf(Marshal::ReadIntPtr(slot));
}

// Text whose width the conversion changes, cut to a room of 2 units with errors ignored: the cut
// goes before the character it would split (a UTF-8 sequence, a surrogate pair), in the record
// and in a string-heap buffer.
TEST(TDataConvertersVariant, TextCutAcrossWidthsKeepsWholeCharacters) {
  TStringHeap heap;
  // The text a, e-acute, b is four bytes in UTF-8, and a room of 2 would end inside the two-byte
  // character. The 8-bit text holds a four-byte character that becomes a surrogate pair, which the
  // same room would split. Its literal is written in two pieces because the letter b right after
  // \x80 would be read as another hex digit.
  const struct {
    const char* Name;
    TConverter Fn;
    Variant Value;
    bool Ext;
    // Bytes per destination character. It sets how many bytes "a" and its terminator take.
    std::size_t Unit;
  } cases[] = {
      {"UTF-16 into AStr", TDC::VariantToAStr, Variant(u"a\u00e9b"), false, 1},
      {"UTF-16 into ExtAStr", TDC::VariantToExtAStr, Variant(u"a\u00e9b"), true, 1},
      {"8-bit into WStr", TDC::VariantToWStr, Variant(AnsiString("a\xF0\x9F\x98\x80" "b")), false, 2},
      {"8-bit into ExtWStr", TDC::VariantToExtWStr, Variant(AnsiString("a\xF0\x9F\x98\x80" "b")), true, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TCall call(c.Value, 2, 0, true);
    Byte slot[8] = {};
    if (c.Ext) {
      call.Info.StringHeap = &heap;
      call.Info.Dest = slot;
    }
    EXPECT_EQ(c.Fn(call.Info), csStringTruncated);
    // The Ext rows write through the slot, so their text is behind the address stored there; the
    // others write into the record itself.
    const auto* written = c.Ext ? static_cast<const Byte*>(Marshal::ReadIntPtr(slot)) : call.Dest;
    // "a" and a terminator in the destination's unit.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(written), 2 * c.Unit),
              c.Unit == 1 ? std::string("a\0", 2) : std::string("a\0\0\0", 4));
    // DestLen reports the characters kept, not the room: one unit stays unused because the next
    // character didn't fit whole.
    EXPECT_EQ(call.Info.DestLen, 1);
    if (c.Ext) heap.DisposeBuf(Marshal::ReadIntPtr(slot));
  }
}

// ---- Bytes ----

TEST(TDataConvertersVariant, RawBytesIntoTheByteForms) {
  // The pairs are inclusive bounds, so this array has ten elements. The integer array below starts
  // at 1, which shows that the copy doesn't depend on a lower bound of zero.
  Variant bytes = VarArrayCreate({0, 9}, varByte);
  for (Integer i = 0; i < 10; ++i) VarArrayPut(bytes, static_cast<Byte>(i + 1), {i});
  Variant ints = VarArrayCreate({1, 3}, varInteger);
  for (Integer i = 1; i <= 3; ++i) VarArrayPut(ints, i, {i});
  struct Case {
    const char* Name;
    TConverter Fn;
    Variant Value;
    Integer DestLen;
    bool Ignore;
    TConvertStatus Status;
    // Bytes the variant supplies, whatever the room: UTF-16 "abc" is 8 with its terminator, also
    // in the rows that are cut to 6.
    Integer SourceLen;
    const char* Written;  // nullptr: untouched
    // Bytes to compare, with the two-byte length prefix of VarBytes included: 2 + 2 makes 4 for a
    // SmallInt.
    std::size_t Count;
  };
  // Numbers are copied in memory order, so 0x01020304 starts with 04. The integer array gives 12
  // bytes, three elements of four bytes each. Null writes nothing, not even the VarBytes prefix,
  // and still succeeds, whereas a pointer has no byte form and is csInvalidDataMapping.
  const Case cases[] = {
      {"UTF-16 text and terminator", TDC::VariantToBytes, u"abc", 8, false, csSuccess, 8, "a\0b\0c\0\0\0", 8},
      {"UTF-16 text, room 6", TDC::VariantToBytes, u"abc", 6, false, csBinaryTruncated, 8, nullptr, 0},
      {"UTF-16 text, room 6 ignored", TDC::VariantToBytes, u"abc", 6, true, csBinaryTruncated, 8, "a\0b\0c\0", 6},
      {"8-bit text and terminator", TDC::VariantToBytes, AnsiString("ab"), 8, false, csSuccess, 3, "ab\0", 3},
      {"Int32", TDC::VariantToBytes, 0x01020304, 8, false, csSuccess, 4, "\x04\x03\x02\x01", 4},
      {"byte array", TDC::VariantToBytes, bytes, 10, false, csSuccess, 10, "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A",
       10},
      {"integer array: all its bytes", TDC::VariantToBytes, ints, 12, false, csSuccess, 12,
       "\x01\0\0\0\x02\0\0\0\x03\0\0\0", 12},
      {"Null", TDC::VariantToBytes, Null(), 8, false, csSuccess, 0, nullptr, 0},
      {"pointer", TDC::VariantToBytes, VarFromPointer(nullptr), 8, false, csInvalidDataMapping, 0, nullptr, 0},
      {"VarBytes", TDC::VariantToVarBytes, SmallInt{0x0102}, 8, false, csSuccess, 2, "\x02\x00\x02\x01", 4},
      {"VarBytes Null", TDC::VariantToVarBytes, Variant(), 8, false, csSuccess, 0, nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TCall call(c.Value, c.DestLen, 0, c.Ignore);
    // Set to 0 because a converter that writes nothing reports DestOffset as DestLen, and the
    // check for empty sources below expects 0.
    call.Info.DestOffset = 0;
    EXPECT_EQ(c.Fn(call.Info), c.Status);
    EXPECT_EQ(call.Info.SourceLen, c.SourceLen);
    if (c.Written) {
      // Built with an explicit count, since the expected bytes contain zeros that would end a C
      // string early.
      EXPECT_EQ(call.Text(c.Count), std::string(c.Written, c.Count));
      EXPECT_EQ(call.Dest[c.Count], kUntouched);
    } else {
      EXPECT_EQ(call.Dest[0], kUntouched);
    }
    if (c.SourceLen == 0) {
      EXPECT_EQ(call.Info.DestLen, 0);
    }
  }

  // Offsets: nothing written sets DestLen to DestOffset; data is read from SourceOffset.
  TCall null(Null(), 8);
  null.Info.DestOffset = 3;
  EXPECT_EQ(TDC::VariantToBytes(null.Info), csSuccess);
  EXPECT_EQ(null.Info.DestLen, 3);
  TStringHeap heap;
  Byte slot[8] = {};
  TCall ext(bytes, 10);
  ext.Info.StringHeap = &heap;
  ext.Info.Dest = slot;
  // Seven of the ten bytes are skipped, which leaves 08, 09 and 0A.
  ext.Info.SourceOffset = 7;
  EXPECT_EQ(TDC::VariantToExtBytes(ext.Info), csSuccess);
  EXPECT_EQ(ext.Info.DestLen, 3);
  EXPECT_EQ(std::string(static_cast<const char*>(Marshal::ReadIntPtr(slot)), 3), "\x08\x09\x0A");
  // DestLen is now the 3 left by the previous call and serves as the room here; the three
  // remaining bytes just fit it.
  EXPECT_EQ(TDC::VariantToExtVarBytes(ext.Info), csSuccess);
  const auto* extVar = static_cast<const Byte*>(Marshal::ReadIntPtr(slot));
  EXPECT_EQ(Marshal::ReadInt16(extVar), 3);
  heap.DisposeBuf(Marshal::ReadIntPtr(slot));
}

TEST(TDataConvertersVariant, BlobIsClearedFromOffsetZero) {
  Variant bytes = VarArrayCreate({0, 9}, varByte);
  for (Integer i = 0; i < 10; ++i) VarArrayPut(bytes, static_cast<Byte>('0' + i), {i});
  TBlob* blob = new TBlob;
  // Thirteen bytes, longer than the ten written next. If the converter overwrote without clearing,
  // the tail of the old text would remain.
  blob->SetAsBytes({'o', 'l', 'd', ' ', 'c', 'o', 'n', 't', 'e', 'n', 't', ' ', '!'});
  // A length of 0 doesn't limit a blob: the ten bytes are stored whole.
  TCall call(bytes, 0);
  Byte slot[8] = {};
  // Dest leads to a slot that holds the blob's address, so the converter works on the test's own
  // object and its content can be read back directly.
  Marshal::WriteIntPtr(slot, blob);
  call.Info.Dest = slot;
  EXPECT_EQ(TDC::VariantToBlob(call.Info), csSuccess);
  TBytes content = blob->GetAsBytes();
  EXPECT_EQ(std::string(content.begin(), content.end()), "0123456789");
  // Null keeps the content.
  call.Object->SetValue(Null());
  call.Info.DestLen = 0;
  EXPECT_EQ(TDC::VariantToBlob(call.Info), csSuccess);
  content = blob->GetAsBytes();
  EXPECT_EQ(content.size(), 10u);
  blob->Release();
}

// ---- GUID ----

constexpr char kGuid[] = "{00010203-0405-0607-0809-0A0B0C0D0E0F}";

// A converter call on stored GUID text.
struct TGuidCall : TConverterCall {
  // GUID sources are plain text, so Source is redirected from the slot to the characters. This
  // waits for the body because Stored is built after the base. The extra byte keeps the terminator
  // within the string, while SourceLen leaves it out.
  explicit TGuidCall(const char* text, Integer destLen = 0, bool ignore = false)
      : TConverterCall(destLen, 0, ignore), Stored(text, std::strlen(text) + 1) {
    Info.Source = Stored.data();
    Info.SourceLen = static_cast<Integer>(std::strlen(text));
  }
  // Owns the bytes that Info.Source points at, so it must stay unchanged and in place as long as
  // the record is used.
  std::string Stored;
};

TEST(TDataConvertersGuid, TextForms) {
  TGuidCall wide(kGuid, 38);
  // 38 characters of two bytes and a two-byte terminator need 78 bytes. The 38 are 32 hex digits,
  // four dashes and two braces.
  Byte buffer[80];
  wide.Info.Dest = buffer;
  EXPECT_EQ(TDC::GuidToWStr(wide.Info), csSuccess);
  String written(38, u' ');
  std::memcpy(written.data(), buffer, 76);
  EXPECT_EQ(written.ToUtf8(), kGuid);
  EXPECT_EQ(Marshal::ReadUInt16(buffer + 76), 0);
  EXPECT_EQ(wide.Info.SourceLen, 38);

  TGuidCall ansi(kGuid, 38);
  // A negative length gives the converter no usable count; the whole text must still come out.
  ansi.Info.SourceLen = -1;
  EXPECT_EQ(TDC::GuidToAStr(ansi.Info), csSuccess);
  EXPECT_EQ(ansi.Text(39), std::string(kGuid, 39));
  // One character short of a GUID is refused, and nothing is written.
  TGuidCall shortText(kGuid, 37);
  EXPECT_EQ(TDC::GuidToAStr(shortText.Info), csStringTruncated);
  EXPECT_EQ(shortText.Dest[0], kUntouched);

  TStringHeap heap;
  Byte slot[8] = {};
  TGuidCall ext(kGuid, 38);
  ext.Info.StringHeap = &heap;
  ext.Info.Dest = slot;
  EXPECT_EQ(TDC::GuidToExtAStr(ext.Info), csSuccess);
  EXPECT_STREQ(static_cast<const char*>(Marshal::ReadIntPtr(slot)), kGuid);
  heap.DisposeBuf(Marshal::ReadIntPtr(slot));
  // The buffer has just been disposed of, so its address must not be in the slot when the next
  // converter looks there.
  Marshal::WriteIntPtr(slot, nullptr);
  // The previous conversion updates the lengths in the record, so both are set again for the wide
  // form.
  ext.Info.SourceLen = 38;
  ext.Info.DestLen = 38;
  EXPECT_EQ(TDC::GuidToExtWStr(ext.Info), csSuccess);
  EXPECT_EQ(String(static_cast<const Char*>(Marshal::ReadIntPtr(slot))).ToUtf8(), kGuid);
  heap.DisposeBuf(Marshal::ReadIntPtr(slot));
}

TEST(TDataConvertersGuid, BytesInTextOrderAndBack) {
  // The order of the text, not the memory layout of a GUID structure on a little-endian machine,
  // where the first group would be stored as 03 02 01 00.
  const std::string expected("\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C\x0D\x0E\x0F", 16);
  TGuidCall call(kGuid, 16);
  EXPECT_EQ(TDC::GuidToBytes(call.Info), csSuccess);
  // The 17th byte is the fill and shows that exactly 16 were written.
  EXPECT_EQ(call.Text(17), expected + "\xAA");
  EXPECT_EQ(call.Info.SourceLen, 16);

  // The bytes give the same text back, and the text the same bytes.
  Byte text[39];
  Integer sourceLen = 16, destLen = 38;
  EXPECT_EQ(TDC::InternalBytesToGuid(call.Dest, sourceLen, text, destLen, false), csSuccess);
  EXPECT_STREQ(reinterpret_cast<const char*>(text), kGuid);
  // Lowercase hex digits are accepted as well, and the letters show that both digits of a byte are
  // decoded.
  TGuidCall lower("{abcdef01-2345-6789-abcd-ef0123456789}", 16);
  EXPECT_EQ(TDC::GuidToBytes(lower.Info), csSuccess);
  EXPECT_EQ(lower.Text(16), std::string("\xAB\xCD\xEF\x01\x23\x45\x67\x89\xAB\xCD\xEF\x01\x23\x45\x67\x89", 16));

  // Text that is no GUID is not taken for one.
  TGuidCall bad("{0001020X-0405-0607-0809-0A0B0C0D0E0F}", 16);
  EXPECT_EQ(TDC::GuidToBytes(bad.Info), csInvalidGUIDValue);
  EXPECT_TRUE(bad.Untouched(16));
  TGuidCall badIgnored("{0001}", 16, true);
  EXPECT_EQ(TDC::GuidToBytes(badIgnored.Info), csInvalidGUIDValue);
  // Ignored errors give sixteen zero bytes, with no attempt to keep the digits that could be read.
  EXPECT_EQ(badIgnored.Text(16), std::string(16, '\0'));
}

TEST(TDataConvertersGuid, ShortRoomsAreReported) {
  const struct {
    const char* Name;
    const char* Text;
    Integer DestLen;
    bool Ignore;
    TConvertStatus Status;
    // The value of the two-byte length in front of the data; SourceLen must end up the same. On a
    // refused conversion the prefix is still written, as 0, so the destination isn't wholly
    // untouched there.
    SmallInt Prefix;
    // Short rooms give zeros, not the first part of the GUID: a room of 15 yields prefix 15 and
    // fifteen zero bytes.
    std::size_t Zeroed;  // data bytes zero-filled
  } cases[] = {
      {"room 16", kGuid, 16, false, csSuccess, 16, 0},
      {"room 15", kGuid, 15, false, csBinaryTruncated, 0, 0},
      {"room 15 ignored", kGuid, 15, true, csBinaryTruncated, 15, 15},
      {"no GUID", "{xyz}", 16, false, csInvalidGUIDValue, 0, 0},
      {"no GUID ignored", "{xyz}", 16, true, csInvalidGUIDValue, 16, 16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TGuidCall call(c.Text, c.DestLen, c.Ignore);
    EXPECT_EQ(TDC::GuidToVarBytes(call.Info), c.Status);
    EXPECT_EQ(Marshal::ReadInt16(call.Dest), c.Prefix);
    EXPECT_EQ(call.Info.SourceLen, c.Prefix);
    if (c.Zeroed) {
      EXPECT_EQ(call.Text(2 + c.Zeroed).substr(2), std::string(c.Zeroed, '\0'));
    }
    // The first byte behind the written part: index 18 after a success (2 + 16), 17 for the
    // ignored room of 15, and 2 when the prefix alone was written.
    EXPECT_EQ(call.Dest[2 + std::max<std::size_t>(c.Zeroed, c.Status == csSuccess ? 16 : 0)], kUntouched);
  }

  TStringHeap heap;
  Byte slot[8] = {};
  TGuidCall ext(kGuid, 15);
  ext.Info.StringHeap = &heap;
  ext.Info.Dest = slot;
  EXPECT_EQ(TDC::GuidToExtBytes(ext.Info), csBinaryTruncated);
  // Refused before a buffer address is stored, so there is nothing to dispose of yet. SourceLen
  // nevertheless reports the 16 bytes that were needed.
  EXPECT_EQ(Marshal::ReadIntPtr(slot), nullptr);
  EXPECT_EQ(ext.Info.SourceLen, 16);
  // The failed call left 16 here, which is no longer the length of the text.
  ext.Info.SourceLen = 38;
  ext.Info.IgnoreConvertErrors = true;
  EXPECT_EQ(TDC::GuidToExtBytes(ext.Info), csBinaryTruncated);
  EXPECT_EQ(ext.Info.DestLen, 15);
  // Here the ignored truncation keeps the leading real bytes of the GUID, unlike the VarBytes
  // form, which fills with zeros.
  EXPECT_EQ(std::string(static_cast<const char*>(Marshal::ReadIntPtr(slot)), 2), std::string("\x00\x01", 2));
  ext.Info.SourceLen = 38;
  // More room than needed: the prefix still says 16, and the last GUID byte sits at index 17
  // behind it.
  ext.Info.DestLen = 20;
  EXPECT_EQ(TDC::GuidToExtVarBytes(ext.Info), csSuccess);
  const auto* extVar = static_cast<const Byte*>(Marshal::ReadIntPtr(slot));
  EXPECT_EQ(Marshal::ReadInt16(extVar), 16);
  EXPECT_EQ(extVar[2 + 15], 0x0F);
  EXPECT_EQ(ext.Info.SourceLen, 16);
  heap.DisposeBuf(Marshal::ReadIntPtr(slot));
  TGuidCall badExt("{xyz}", 16);
  badExt.Info.StringHeap = &heap;
  badExt.Info.Dest = slot;
  // Cleared after the dispose above so that a null slot at the end proves that the failed
  // conversion stored no buffer.
  Marshal::WriteIntPtr(slot, nullptr);
  EXPECT_EQ(TDC::GuidToExtVarBytes(badExt.Info), csInvalidGUIDValue);
  EXPECT_EQ(Marshal::ReadIntPtr(slot), nullptr);
}

}  // namespace
