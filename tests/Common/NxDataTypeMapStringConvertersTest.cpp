/*
 * Tests the converters that take text as their source, in four kinds: 8-bit or UTF-16, each held
 * in the record itself or in a buffer that a slot refers to. TTextCall prepares such a source and
 * the TConvertInfo that carries source, destination, offsets and lengths into the converter and
 * the changed lengths back out. Tables run the same row through all four kinds where the results
 * must agree. Further tests cover what depends on character width: cuts, offsets, terminators and
 * byte counts. Tests with an Ext, blob or variant destination replace or fill the destination
 * after the TTextCall is built and before the converter runs.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "ConverterCall.h"
#include "ConverterSlots.h"
#include "NxCLRClasses.h"
#include "NxDataTypeMap.h"
#include "PlSqlTimeStamp.h"

namespace {

using TDC = TDataConverters;
using TConverter = TConvertStatus (*)(TConvertInfo&);

// The values are indexes into kKindNames and the converter arrays, so the order must be the same
// in all of them.
enum TKind { kAStr, kExtAStr, kWStr, kExtWStr };
constexpr TKind kKinds[] = {kAStr, kExtAStr, kWStr, kExtWStr};
const char* const kKindNames[] = {"AStr", "ExtAStr", "WStr", "ExtWStr"};

bool IsWide(TKind kind) { return kind == kWStr || kind == kExtWStr; }

// A converter call on a text source of one kind (given as UTF-8) with a terminator behind it;
// SourceLen is the text's length in the kind's units. The destination starts as kUntouched.
struct TTextCall : TConverterCall {
  TTextCall(TKind kind, const std::string& utf8, Integer destLen = 0, Integer destScale = 0, bool ignore = false)
      : TConverterCall(destLen, destScale, ignore), Ansi(utf8), Wide(String(utf8)) {
    // This points into the object's own strings. Info.Source therefore stays valid only as long as
    // this object does, and a copy would still refer to the original's text.
    const char* bytes = IsWide(kind) ? reinterpret_cast<const char*>(Wide.c_str()) : Ansi.c_str();
    const Integer units = static_cast<Integer>(IsWide(kind) ? Wide.length() : Ansi.length());
    const Integer unitSize = IsWide(kind) ? 2 : 1;
    if (kind == kExtAStr || kind == kExtWStr) {
      // One unit more than the text, so that the terminator is stored too: two bytes for UTF-16.
      Ext.Store(bytes, (units + 1) * unitSize);
      // For the Ext kinds the source is the address of the slot, which in turn leads to the
      // buffer, not the address of the text.
      Info.Source = Ext.Slot;
    } else {
      Info.Source = const_cast<char*>(bytes);
    }
    Info.SourceLen = units;
    Info.StringHeap = &Heap;
  }

  std::string Ansi;
  std::u16string Wide;
  TExtSlot Ext;
  TStringHeap Heap;  // for Ext destinations
};

// ---- Numbers, Booleans and GUIDs: every source kind behaves alike ----

TEST(TDataConvertersStrings, NumbersFromEveryTextKind) {
  struct Case {
    const char* Name;
    std::array<TConverter, 4> Fn;  // AStr, ExtAStr, WStr, ExtWStr
    const char* Text;
    Integer DestLen, DestScale;
    bool Ignore;
    TConvertStatus Status;
    std::size_t Size;  // bytes compared; 0: nothing written
    UInt64 Expected;
  };
// Builds the four converters in the order of TKind, so that Fn[kind] picks the one that matches
// the source.
#define NX_FOUR(dest) {TDC::AStrTo##dest, TDC::ExtAStrTo##dest, TDC::WStrTo##dest, TDC::ExtWStrTo##dest}
  // With errors ignored the small integer types store the nearest bound, 127 for 300 and 0 for -1,
  // but Int64 stores 0 for 1e19. The BCD row keeps 12.34 of 12.345, which is 123400
  // ten-thousandths. A true Boolean is the word 0xFFFF.
  const Case cases[] = {
      {"Int32", NX_FOUR(Int32), "12", 0, 0, false, csSuccess, 4, 12},
      {"Int32 no number", NX_FOUR(Int32), "abc", 0, 0, false, csInvalidIntegerValue, 0, 0},
      {"Int32 no number ignored", NX_FOUR(Int32), "abc", 0, 0, true, csInvalidIntegerValue, 4, 0},
      {"Int16 fraction ignored", NX_FOUR(Int16), "1.5", 0, 0, true, csFractionTruncated, 2, 1},
      {"Int8 above ignored", NX_FOUR(Int8), " 300 ", 0, 0, true, csValueOutOfRange, 1, 127},
      {"UInt8", NX_FOUR(UInt8), "255", 0, 0, false, csSuccess, 1, 255},
      {"UInt16 -1", NX_FOUR(UInt16), "-1", 0, 0, false, csValueOutOfRange, 0, 0},
      {"UInt32 -1 ignored", NX_FOUR(UInt32), "-1", 0, 0, true, csValueOutOfRange, 4, 0},
      {"Int64 1e19 ignored", NX_FOUR(Int64), "1e19", 0, 0, true, csValueOutOfRange, 8, 0},
      {"UInt64 1.5e19", NX_FOUR(UInt64), "1.5e19", 0, 0, false, csSuccess, 8, 15000000000000000000u},
      {"BCD scale cut ignored", NX_FOUR(BCD), "12.345", 10, 2, true, csInvalidValueScale, 8, 123400},
      {"BCD no number", NX_FOUR(BCD), "x", 10, 2, false, csInvalidNumericValue, 0, 0},
      {"Bool", NX_FOUR(Bool), " True ", 0, 0, false, csSuccess, 2, 0xFFFF},
      {"Bool no Boolean ignored", NX_FOUR(Bool), "yes", 0, 0, true, csInvalidBooleanValue, 2, 0},
  };
  for (const Case& c : cases) {
    for (TKind kind : kKinds) {
      SCOPED_TRACE(std::string(kKindNames[kind]) + " " + c.Name);
      TTextCall call(kind, c.Text, c.DestLen, c.DestScale, c.Ignore);
      // Kept for the check below: these converters must leave both lengths as they were.
      const Integer sourceLen = call.Info.SourceLen;
      EXPECT_EQ(c.Fn[kind](call.Info), c.Status);
      if (c.Size == 0) {
        EXPECT_TRUE(call.Untouched(8));
      } else {
        EXPECT_EQ(call.Low(c.Size), c.Expected);
        // The byte right behind the value still holds the marker, so a converter that writes a
        // wider type than its own is noticed.
        EXPECT_EQ(call.Dest[c.Size], kUntouched);
      }
      EXPECT_EQ(call.Info.SourceLen, sourceLen);
      EXPECT_EQ(call.Info.DestLen, c.DestLen);
    }
  }
}

TEST(TDataConvertersStrings, FloatsAndDecimalsFromEveryTextKind) {
  using TParse = TConvertStatus (*)(const String&, void*, bool);
  struct Case {
    const char* Name;
    std::array<TConverter, 4> Fn;
    const char* Text;
    Integer DestLen, DestScale;
    bool Ignore;
    TConvertStatus Status;
    const char* Stored;  // the stored value's text; nullptr: untouched
    TParse Expect;       // gives the stored bytes of a float; nullptr for a TBcd
    std::size_t Size;
  };
  // The Single row expects 3.4e38 as the stored bound, not the largest float. For the FMTBCD rows
  // DestLen is the precision: 5 and 2 leave three whole digits, so 123.456 is cut to 123.45 and
  // -123456 becomes -999.99.
  const Case cases[] = {
      {"Single above ignored", NX_FOUR(Single), "3.5e38", 0, 0, true, csValueOutOfRange, "3.4e38",
       TDC::InternalStrToSingle, 4},
      {"Float", NX_FOUR(Float), "-12.25", 0, 0, false, csSuccess, "-12.25", TDC::InternalStrToFloat, 8},
      {"Float empty", NX_FOUR(Float), "", 0, 0, false, csInvalidNumericValue, nullptr, nullptr, 8},
      {"Extended", NX_FOUR(Extended), "0.5", 0, 0, false, csSuccess, "0.5", TDC::InternalStrToExtended, 10},
      {"FMTBCD", NX_FOUR(FMTBCD), "123.456", 5, 2, true, csInvalidValueScale, "123.45", nullptr, 0},
      {"FMTBCD above the precision", NX_FOUR(FMTBCD), "-123456", 5, 2, true, csValueOutOfRange, "-999.99", nullptr,
       0},
  };
  for (const Case& c : cases) {
    for (TKind kind : kKinds) {
      SCOPED_TRACE(std::string(kKindNames[kind]) + " " + c.Name);
      TTextCall call(kind, c.Text, c.DestLen, c.DestScale, c.Ignore);
      EXPECT_EQ(c.Fn[kind](call.Info), c.Status);
      if (c.Stored == nullptr) {
        EXPECT_TRUE(call.Untouched(c.Size));
      } else if (c.Expect != nullptr) {
        // The expected bytes come from parsing Stored with the routine for the same float type.
        // The table can then show numbers, and the ten bytes of an Extended need not be written
        // out.
        TConverterCall expected(0, 0, false);
        EXPECT_EQ(c.Expect(c.Stored, expected.Dest, false), csSuccess);
        EXPECT_EQ(std::memcmp(call.Dest, expected.Dest, c.Size), 0);
      } else {
        TBcd stored;
        // Dest is a plain byte buffer, so the TBcd is copied out instead of being read through a
        // cast pointer.
        std::memcpy(&stored, call.Dest, sizeof(stored));
        EXPECT_EQ(BcdToStr(stored).ToUtf8(), c.Stored);
      }
    }
  }
}

TEST(TDataConvertersStrings, GuidsFromEveryTextKind) {
  std::array<TConverter, 4> fns = NX_FOUR(Guid);
  for (TKind kind : kKinds) {
    SCOPED_TRACE(kKindNames[kind]);
    // The leading space and the missing braces are put right on the way in. 39 bytes are checked
    // below because a terminator follows the 38 characters counted by DestLen.
    TTextCall call(kind, " 12345678-1234-1234-1234-123456789abc", 38);
    EXPECT_EQ(fns[kind](call.Info), csSuccess);
    EXPECT_EQ(call.Text(39), std::string("{12345678-1234-1234-1234-123456789abc}") + '\0');
    EXPECT_EQ(call.Info.DestLen, 38);

    TTextCall bad(kind, "1234", 38);
    EXPECT_EQ(fns[kind](bad.Info), csInvalidGUIDValue);
    EXPECT_TRUE(bad.Untouched(39));
  }
}
#undef NX_FOUR

// Only the first SourceLen units are read, and no terminator is looked for; the text
// converters of one width read up to the terminator for a negative length.
TEST(TDataConvertersStrings, SourceLenBoundsTheText) {
  TTextCall two(kAStr, "12");
  EXPECT_EQ(TDC::AStrToInt32(two.Info), csSuccess);
  EXPECT_EQ(two.Low(4), 12u);

  TTextCall one(kWStr, "12");
  // The "2" is still there behind the first unit, so the result 1 shows that the length is obeyed.
  one.Info.SourceLen = 1;
  EXPECT_EQ(TDC::WStrToInt32(one.Info), csSuccess);
  EXPECT_EQ(one.Low(4), 1u);

  TTextCall negative(kAStr, "12");
  // A number converter takes a negative length as the empty text, which is no integer.
  negative.Info.SourceLen = -1;
  EXPECT_EQ(TDC::AStrToInt32(negative.Info), csInvalidIntegerValue);
  EXPECT_TRUE(negative.Untouched(4));

  TTextCall direct(kAStr, "12", 10);
  // Between texts of the same width a negative length means up to the terminator, and DestLen
  // reports the 2 units found.
  direct.Info.SourceLen = -1;
  EXPECT_EQ(TDC::AStrToAStr(direct.Info), csSuccess);
  EXPECT_EQ(direct.Text(3), std::string("12") + '\0');
  EXPECT_EQ(direct.Info.DestLen, 2);

  // The crossing converters read the text, so a negative length gives the empty text.
  TTextCall crossing(kAStr, "12", 10);
  crossing.Info.SourceLen = -1;
  EXPECT_EQ(TDC::AStrToWStr(crossing.Info), csSuccess);
  // Two zero bytes are one UTF-16 terminator, so the destination is an empty text and not left
  // untouched.
  EXPECT_EQ(crossing.Text(2), std::string(2, '\0'));
  EXPECT_EQ(crossing.Info.DestLen, 0);
}

// ---- Dates and times ----

TEST(TDataConvertersStrings, DatesAndTimes) {
  // Days are counted with 0001-01-01 as day 1.
  constexpr Integer kDay = 738916;  // 2024-01-31
  {
    TTextCall call(kExtAStr, "2024-01-31");
    call.Info.Format = u"yyyy-mm-dd";
    EXPECT_EQ(TDC::ExtAStrToDate(call.Info), csSuccess);
    EXPECT_EQ(call.Low(4), static_cast<UInt64>(kDay));
  }
  {
    TTextCall call(kAStr, "2024-01-31 10:00:00");
    call.Info.Format = u"yyyy-mm-dd hh:nn:ss";
    EXPECT_EQ(TDC::AStrToDateTime(call.Info), csSuccess);
    double stored;
    std::memcpy(&stored, call.Dest, sizeof(stored));
    // A date with time is a double of milliseconds: the day number times 86400000, plus 10 hours,
    // or 36000000.
    EXPECT_EQ(stored, kDay * 86400000.0 + 36000000.0);
  }
  {
    TTextCall call(kWStr, "10:30:15");
    call.Info.Format = u"hh:nn:ss";
    EXPECT_EQ(TDC::WStrToTime(call.Info), csSuccess);
    // A time alone is an integer of milliseconds since midnight: (10 * 3600 + 30 * 60 + 15) * 1000
    // = 37815000.
    EXPECT_EQ(call.Low(4), 37815000u);
  }
  {
    TTextCall bad(kWStr, "no date");
    EXPECT_EQ(TDC::WStrToDate(bad.Info), csInvalidDateTimeValue);
    EXPECT_TRUE(bad.Untouched(4));
    TTextCall ignored(kExtWStr, "no date", 0, 0, true);
    EXPECT_EQ(TDC::ExtWStrToDate(ignored.Info), csInvalidDateTimeValue);
    // With errors ignored a bad date stores a fixed day number, not 0.
    EXPECT_EQ(ignored.Low(4), 693594u);
  }
  {
    // A zone in the text is not read: the stored zone is 00:00.
    TTextCall call(kWStr, "2024-01-31 10:00:00");
    call.Info.Format = u"yyyy-mm-dd hh:nn:ss";
    // With the bytes filled beforehand, a zone of 0 can only come from the converter having
    // written it.
    std::memset(call.Dest, 0x11, sizeof(TSQLTimeStampOffset));
    EXPECT_EQ(TDC::WStrToSQLTimeStampOffset(call.Info), csSuccess);
    TSQLTimeStampOffset stored;
    std::memcpy(&stored, call.Dest, sizeof(stored));
    EXPECT_EQ(stored, (TSQLTimeStampOffset{2024, 1, 31, 10, 0, 0, 0, 0, 0}));
    // The text does not match the format, and that is reported as an invalid date just as text
    // without a date is.
    TTextCall bad(kAStr, "31 Jan");
    bad.Info.Format = u"yyyy-mm-dd hh:nn:ss";
    EXPECT_EQ(TDC::AStrToSQLTimeStampOffset(bad.Info), csInvalidDateTimeValue);
  }
}

// ---- Text destinations ----

TEST(TDataConvertersStrings, TextDestinations) {
  struct Case {
    const char* Name;
    TConverter Fn;
    TKind Kind;
    const char* Text;
    Integer SourceOffset, DestLen;
    bool Ignore;
    TConvertStatus Status;
    bool WideDest;
    const char* Stored;  // UTF-8; nullptr: untouched
    // After the call DestLen counts the units stored, or stays as given when nothing is stored.
    // SourceLen becomes the length of the converted text behind the offset, in units of the
    // destination and before the cut.
    Integer DestLenAfter, SourceLenAfter;
  };
  // In the row with the 4-byte sequence the text takes 1 + 4 = 5 bytes and the room is 4. The
  // sequence does not fit as a whole, so just "a" is stored: DestLen becomes 1, not 4, and
  // SourceLen becomes 5. Without ignored errors a cut stores nothing at all.
  const Case cases[] = {
      {"8-bit to UTF-16 from an offset", TDC::AStrToWStr, kAStr, "abc", 1, 10, false, csSuccess, true, "bc", 2, 2},
      {"UTF-16 to 8-bit cut", TDC::WStrToAStr, kWStr, "ab", 0, 1, false, csStringTruncated, false, nullptr, 1, 2},
      {"UTF-16 to 8-bit cut ignored", TDC::WStrToAStr, kWStr, "ab", 0, 1, true, csStringTruncated, false, "a", 1,
       2},
      {"direct 8-bit", TDC::AStrToAStr, kAStr, "abc", 1, 10, false, csSuccess, false, "bc", 2, 2},
      {"direct UTF-16 cut ignored", TDC::WStrToWStr, kWStr, "abc", 0, 2, true, csStringTruncated, true, "ab", 2, 3},
      {"8-bit to UTF-16 counts characters", TDC::AStrToWStr, kAStr, "\xC3\xA4x", 0, 2, false, csSuccess, true,
       "\xC3\xA4x", 2, 2},
      {"UTF-16 to 8-bit counts bytes", TDC::WStrToAStr, kWStr, "\xC3\xA4x", 0, 3, false, csSuccess, false,
       "\xC3\xA4x", 3, 3},
      // A cut never splits a character: the whole character is left out.
      {"cut before a UTF-8 sequence", TDC::WStrToAStr, kWStr, "a\xC3\xA4", 0, 2, true, csStringTruncated, false, "a",
       1, 3},
      {"cut before a 4-byte sequence", TDC::WStrToAStr, kWStr, "a\xF0\x9F\x98\x80", 0, 4, true, csStringTruncated,
       false, "a", 1, 5},
      {"cut after a whole sequence", TDC::WStrToAStr, kWStr, "\xC3\xA4\xC3\xA4", 0, 3, true, csStringTruncated,
       false, "\xC3\xA4", 2, 4},
      {"cut before a surrogate pair", TDC::AStrToWStr, kAStr, "a\xF0\x9F\x98\x80", 0, 2, true, csStringTruncated,
       true, "a", 1, 3},
      {"cut from an offset", TDC::WStrToAStr, kWStr, "a\xC3\xA4\xC3\xA4", 1, 3, true, csStringTruncated, false,
       "\xC3\xA4", 2, 4},
      // One unit beyond ASCII, wherever it sits, sends the whole text through the code page.
      {"2-byte character behind the first word", TDC::AStrToWStr, kAStr, "abcdefgh\xC3\xA4", 0, 9, false, csSuccess,
       true, "abcdefgh\xC3\xA4", 9, 9},
      {"2-byte character in the first word", TDC::AStrToWStr, kAStr, "a\xC3\xA4" "bcdefghij", 0, 11, false,
       csSuccess, true, "a\xC3\xA4" "bcdefghij", 11, 11},
      {"2-byte character ending the tail", TDC::ExtAStrToWStr, kExtAStr, "abcdefghijk\xC3\xA4", 0, 12, false,
       csSuccess, true, "abcdefghijk\xC3\xA4", 12, 12},
      {"narrowed into more bytes than characters", TDC::WStrToAStr, kWStr, "abcdefgh\xC3\xA4", 0, 9, false,
       csStringTruncated, false, nullptr, 9, 10},
      {"narrowed and cut before the character", TDC::WStrToAStr, kWStr, "abcdefgh\xC3\xA4", 0, 9, true,
       csStringTruncated, false, "abcdefgh", 8, 10},
      {"narrowed exactly full", TDC::WStrToAStr, kWStr, "abcdefgh\xC3\xA4", 0, 10, false, csSuccess, false,
       "abcdefgh\xC3\xA4", 10, 10},
      // U+0100 has a zero low byte: only its high byte tells it from ASCII.
      {"unit with a zero low byte", TDC::ExtWStrToAStr, kExtWStr, "abcd\xC4\x80", 0, 6, false, csSuccess, false,
       "abcd\xC4\x80", 6, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TTextCall call(c.Kind, c.Text, c.DestLen, 0, c.Ignore);
    call.Info.SourceOffset = c.SourceOffset;
    EXPECT_EQ(c.Fn(call.Info), c.Status);
    if (c.Stored == nullptr) {
      EXPECT_TRUE(call.Untouched(8));
    } else if (c.WideDest) {
      // The terminator belongs to the comparison, so a text stored without one fails.
      const std::u16string expected = String(c.Stored) + u'\0';
      EXPECT_EQ(std::memcmp(call.Dest, expected.data(), expected.size() * 2), 0);
    } else {
      // The terminator comes on top of DestLen. The row that is exactly full stores 10 bytes and a
      // zero as the eleventh, so the destination needs room for one unit more than DestLen says.
      EXPECT_EQ(call.Text(std::strlen(c.Stored) + 1), std::string(c.Stored) + '\0');
    }
    EXPECT_EQ(call.Info.DestLen, c.DestLenAfter);
    EXPECT_EQ(call.Info.SourceLen, c.SourceLenAfter);
  }
}

// ASCII text keeps its units across widths: a conversion stores what the same-width copy of the
// converted text stores, for rooms around the text's length, from offsets, cut or not, in the
// record and in the string heap (where the first DestOffset units of the old text stay).
TEST(TDataConvertersStrings, AsciiTextAcrossWidthsAsItsSameWidthCopy) {
  // Across converts from the other width. Same copies a text that already has the width of the
  // destination. From and Copied are the source kinds these two need, and both write the same kind
  // of destination.
  struct Pair {
    const char* Name;
    TConverter Across, Same;
    TKind From, Copied;
    bool ExtDest;
  };
  const Pair pairs[] = {
      {"AStrToWStr", TDC::AStrToWStr, TDC::WStrToWStr, kAStr, kWStr, false},
      {"ExtAStrToWStr", TDC::ExtAStrToWStr, TDC::WStrToWStr, kExtAStr, kWStr, false},
      {"WStrToAStr", TDC::WStrToAStr, TDC::AStrToAStr, kWStr, kAStr, false},
      {"ExtWStrToAStr", TDC::ExtWStrToAStr, TDC::AStrToAStr, kExtWStr, kAStr, false},
      {"AStrToExtWStr", TDC::AStrToExtWStr, TDC::WStrToExtWStr, kAStr, kWStr, true},
      {"WStrToExtAStr", TDC::WStrToExtAStr, TDC::AStrToExtAStr, kWStr, kAStr, true},
  };
  // Empty, shorter than a word, one word, and words with a tail of another length.
  const std::string texts[] = {"", "a", "abcdefgh", "abcdefghijklmnopqrstu"};
  // Runs one of the two converters on a fresh destination and hands back the status, the stored
  // bytes and both lengths, so that two runs can be compared without an expected value for each
  // combination.
  const auto run = [](const Pair& p, bool across, const std::string& text, Integer sourceOffset, Integer destOffset,
                      Integer destLen, bool ignore, std::string& stored, Integer& destLenAfter,
                      Integer& sourceLenAfter) {
    TTextCall call(across ? p.From : p.Copied, text, destLen, 0, ignore);
    call.Info.SourceOffset = sourceOffset;
    call.Info.DestOffset = destOffset;
    TExtSlot ext;
    if (p.ExtDest) {
      const Integer unit = IsWide(p.Copied) ? 2 : 1;
      // An old text of three units stands in the buffer, so with a DestOffset of 2 the result must
      // begin with "XY".
      ext.Store(IsWide(p.Copied) ? "X\0Y\0Z\0\0\0" : "XYZ\0", 4 * unit);
      call.Info.Dest = ext.Slot;
      // The slot's buffer was stored through ext, so the converter gets that heap and not the one
      // inside call.
      call.Info.StringHeap = &ext.Heap;
    }
    const TConvertStatus status = (across ? p.Across : p.Same)(call.Info);
    if (p.ExtDest) {  // the buffer's text and its terminator
      const Integer unit = IsWide(p.Copied) ? 2 : 1;
      const std::string buffer = ext.Bytes(0, TStringHeap::BufSize(ext.Buffer()));
      // The search moves by whole units. Going byte by byte it would stop inside the first UTF-16
      // letter, whose high byte is zero. Bytes behind the terminator are left out, since the
      // buffer may be larger than its text.
      std::size_t end = 0;
      while (end + unit <= buffer.size() && buffer.compare(end, unit, std::string(unit, '\0')) != 0) end += unit;
      stored = buffer.substr(0, end + unit);
    } else {
      // The whole destination is taken, not just the text, so a converter that writes more bytes
      // than the same-width copy is noticed.
      stored = std::string(reinterpret_cast<const char*>(call.Dest), sizeof(call.Dest));
    }
    destLenAfter = call.Info.DestLen;
    sourceLenAfter = call.Info.SourceLen;
    return status;
  };
  for (const Pair& p : pairs) {
    for (const std::string& text : texts) {
      const Integer length = static_cast<Integer>(text.length());
      // An offset of 3 lies beyond the end of the two shortest texts, so an offset past the text
      // is compared as well.
      for (Integer sourceOffset : {0, 3}) {
        for (Integer destOffset : {0, 2}) {
          for (bool ignore : {false, true}) {
            // From no room at all to one unit more than the text needs. DestLen includes the
            // offset, so destOffset is added to the room in both runs.
            for (Integer room = 0; room <= length + 1; ++room) {
              SCOPED_TRACE(testing::Message() << p.Name << " '" << text << "' source offset " << sourceOffset
                                              << " dest offset " << destOffset << " room " << room
                                              << (ignore ? " ignored" : ""));
              std::string acrossStored, sameStored;
              Integer acrossDestLen, sameDestLen, acrossSourceLen, sameSourceLen;
              EXPECT_EQ(run(p, true, text, sourceOffset, destOffset, destOffset + room, ignore, acrossStored,
                            acrossDestLen, acrossSourceLen),
                        run(p, false, text, sourceOffset, destOffset, destOffset + room, ignore, sameStored,
                            sameDestLen, sameSourceLen));
              EXPECT_EQ(acrossStored, sameStored);
              EXPECT_EQ(acrossDestLen, sameDestLen);
              EXPECT_EQ(acrossSourceLen, sameSourceLen);
            }
          }
        }
      }
    }
  }
}

// UTF-16 text in a record need not be aligned.
TEST(TDataConvertersStrings, UnalignedUtf16Source) {
  // The first ten characters are ASCII and the eleventh is not. The loop runs the text with and
  // without it, since the two may be converted in different ways.
  const std::u16string wide = u"abcdefghij\u00E4";
  for (const std::u16string& text : {wide.substr(0, 10), wide}) {
    // The array is aligned to 8, so record + 1 is certain to be an odd address. Without alignas it
    // could be even by chance, and the test would prove nothing.
    alignas(8) Byte record[32] = {};
    std::memcpy(record + 1, text.data(), text.size() * 2);
    TConverterCall call(20, 0, false);
    call.Info.Source = record + 1;
    call.Info.SourceLen = static_cast<Integer>(text.size());
    EXPECT_EQ(TDC::WStrToAStr(call.Info), csSuccess);
    const std::string expected = String(text).ToUtf8();
    EXPECT_EQ(call.Text(expected.size() + 1), expected + '\0');
  }
}

TEST(TDataConvertersStrings, ExtTextDestinations) {
  TTextCall wide(kExtAStr, "abc", 10);
  TExtSlot destination;
  wide.Info.Dest = destination.Slot;
  wide.Info.StringHeap = &destination.Heap;
  EXPECT_EQ(TDC::ExtAStrToExtWStr(wide.Info), csSuccess);
  // Eight bytes are the three units and their terminator; DestLen counts just the three.
  EXPECT_EQ(destination.Bytes(0, 8), std::string("a\0b\0c\0\0\0", 8));
  EXPECT_EQ(wide.Info.DestLen, 3);

  // The text takes 1 + 2 bytes as UTF-8 and the room is 2, so the second character is left out
  // whole and DestLen ends at 1.
  TTextCall narrow(kExtWStr, "a\xC3\xA4", 2, 0, true);
  TExtSlot narrowDestination;
  narrow.Info.Dest = narrowDestination.Slot;
  narrow.Info.StringHeap = &narrowDestination.Heap;
  EXPECT_EQ(TDC::ExtWStrToExtAStr(narrow.Info), csStringTruncated);
  EXPECT_EQ(narrowDestination.Bytes(0, 2), std::string("a\0", 2));
  EXPECT_EQ(narrow.Info.DestLen, 1);
}

// An Ext slot without a buffer holds the empty text.
TEST(TDataConvertersStrings, ExtSlotWithoutABuffer) {
  TConverterCall call(10, 0, false);
  // Zeros stand for a slot that refers to no buffer.
  Byte slot[8] = {};
  call.Info.Source = slot;
  call.Info.SourceLen = 0;
  // The empty text is no integer, so a number converter reports an error where the text and byte
  // converters succeed.
  EXPECT_EQ(TDC::ExtAStrToInt32(call.Info), csInvalidIntegerValue);
  EXPECT_EQ(TDC::ExtWStrToWStr(call.Info), csSuccess);
  EXPECT_EQ(call.Text(2), std::string(2, '\0'));
  EXPECT_EQ(call.Info.DestLen, 0);
  // The previous call set DestLen to 0, which would leave no room for this one.
  call.Info.DestLen = 4;
  EXPECT_EQ(TDC::ExtAStrToBytes(call.Info), csSuccess);
  EXPECT_EQ(call.Info.DestLen, 0);
}

// ---- Memos and blobs ----

TEST(TDataConvertersStrings, MemoWideMemoAndBlob) {
  {
    TBlobSlot blob(true);
    TTextCall call(kAStr, "abc");
    call.Info.Dest = blob.Slot;
    EXPECT_EQ(TDC::AStrToMemo(call.Info), csSuccess);
    // The blob was created as a UTF-16 one. Writing 8-bit text into it as a memo has to clear that
    // flag, or its bytes would later be read as UTF-16.
    EXPECT_FALSE(blob.Blob->GetIsUnicode());
    EXPECT_EQ(blob.Content(), "abc");
    EXPECT_EQ(call.Info.DestLen, 3);
  }
  {
    TBlobSlot blob(false);
    TTextCall call(kWStr, "ab");
    call.Info.Dest = blob.Slot;
    EXPECT_EQ(TDC::WStrToBlob(call.Info), csSuccess);
    // A plain blob takes the UTF-16 bytes as they are, and its flag is not changed by the kind of
    // text written. The next block shows the same for a flag that is already set.
    EXPECT_FALSE(blob.Blob->GetIsUnicode());
    EXPECT_EQ(blob.Content(), std::string("a\0b\0", 4));
  }
  {
    TBlobSlot blob(true);
    TTextCall call(kExtWStr, "de");
    call.Info.Dest = blob.Slot;
    EXPECT_EQ(TDC::ExtWStrToBlob(call.Info), csSuccess);
    EXPECT_TRUE(blob.Blob->GetIsUnicode());
  }
  for (TConverter fn : {TDC::WStrToWideMemo, TDC::ExtWStrToWideMemo}) {
    TBlobSlot blob(true);
    blob.Set(std::string("x\0y\0z\0", 6));
    TTextCall call(fn == TDC::WStrToWideMemo ? kWStr : kExtWStr, "ab");
    call.Info.Dest = blob.Slot;
    // The offset counts characters: 3 keeps the six bytes of "xyz". DestLen then reports the whole
    // content, 3 + 2 = 5 characters, not just the part added.
    call.Info.DestOffset = 3;
    EXPECT_EQ(fn(call.Info), csSuccess);
    EXPECT_EQ(blob.Content(), std::string("x\0y\0z\0a\0b\0", 10));
    EXPECT_EQ(call.Info.DestLen, 5);
  }
  {
    // A UTF-16 text into a memo as 8-bit text, cut before a character that does not fit.
    TBlobSlot blob(false);
    // The second character needs two bytes and just one is left, so it is dropped whole.
    TTextCall call(kWStr, "a\xC3\xA4", 2, 0, true);
    call.Info.Dest = blob.Slot;
    EXPECT_EQ(TDC::WStrToMemo(call.Info), csStringTruncated);
    EXPECT_EQ(blob.Content(), "a");
    EXPECT_EQ(call.Info.DestLen, 1);
  }
  {
    TBlobSlot blob(false);
    TTextCall call(kAStr, "h\xC3\xA4");
    call.Info.Dest = blob.Slot;
    EXPECT_EQ(TDC::AStrToWideMemo(call.Info), csSuccess);
    // A wide memo sets the flag on a blob created without it, the counterpart of the memo case at
    // the top.
    EXPECT_TRUE(blob.Blob->GetIsUnicode());
    EXPECT_EQ(blob.Content(), std::string("h\0\xE4\0", 4));
  }
}

// ---- Byte arrays and variants ----

TEST(TDataConvertersStrings, ByteArraysTakeTheStoredBytes) {
  struct Case {
    const char* Name;
    TConverter Fn;
    TKind Kind;
    const char* Text;
    Integer DestLen;
    bool Ignore;
    TConvertStatus Status;
    std::string Stored;  // empty: untouched
    Integer DestLenAfter;
  };
  // Byte arrays take the text's units unconverted and may be cut anywhere. "AB" in UTF-16 has four
  // bytes, and a room of 3 keeps "A\0B", half of the last unit, where a text destination would
  // drop the whole character. VarBytes puts a two-byte length in front, and DestLen does not count
  // it.
  const Case cases[] = {
      {"UTF-16", TDC::WStrToBytes, kWStr, "AB", 4, false, csSuccess, std::string("A\0B\0", 4), 4},
      {"UTF-16 cut", TDC::WStrToBytes, kWStr, "AB", 3, false, csBinaryTruncated, "", 3},
      {"UTF-16 cut ignored", TDC::WStrToBytes, kWStr, "AB", 3, true, csBinaryTruncated, std::string("A\0B", 3), 3},
      {"8-bit", TDC::AStrToBytes, kAStr, "AB", 4, false, csSuccess, "AB", 2},
      {"8-bit unconverted", TDC::ExtAStrToBytes, kExtAStr, "\xC3\xA4", 4, false, csSuccess, "\xC3\xA4", 2},
      {"VarBytes", TDC::ExtWStrToVarBytes, kExtWStr, "A", 4, false, csSuccess, std::string("\x02\0A\0", 4), 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TTextCall call(c.Kind, c.Text, c.DestLen, 0, c.Ignore);
    EXPECT_EQ(c.Fn(call.Info), c.Status);
    if (c.Stored.empty()) {
      EXPECT_TRUE(call.Untouched(4));
    } else {
      EXPECT_EQ(call.Text(c.Stored.size()), c.Stored);
      // No terminator follows the bytes: the next one still holds the marker.
      EXPECT_EQ(call.Dest[c.Stored.size()], kUntouched);
    }
    EXPECT_EQ(call.Info.DestLen, c.DestLenAfter);
  }

  // A negative length gives no bytes; the VarBytes length is the destination offset.
  TTextCall negative(kWStr, "AB", 4);
  negative.Info.SourceLen = -1;
  EXPECT_EQ(TDC::WStrToVarBytes(negative.Info), csSuccess);
  // These two bytes are the length in front, written as 0; without it a reader would take the
  // marker bytes for a length.
  EXPECT_EQ(negative.Text(2), std::string(2, '\0'));

  TExtSlot ext;
  TTextCall extBytes(kAStr, "xyz", 8);
  extBytes.Info.Dest = ext.Slot;
  extBytes.Info.StringHeap = &ext.Heap;
  EXPECT_EQ(TDC::AStrToExtBytes(extBytes.Info), csSuccess);
  EXPECT_EQ(ext.Bytes(0, 3), "xyz");
  // DestLen falls from the room of 8 to the three bytes stored, again without a terminator.
  EXPECT_EQ(extBytes.Info.DestLen, 3);
}

TEST(TDataConvertersStrings, VariantsKeepTheCharacterWidth) {
  TVariantObject* object = new TVariantObject;
  for (TKind kind : kKinds) {
    SCOPED_TRACE(kKindNames[kind]);
    TTextCall call(kind, "abc");
    call.Info.SourceOffset = 1;  // ignored
    // The destination slot holds the address of the variant object. The converter sets the value
    // inside that object, so the address has to be there before the call.
    Marshal::WriteIntPtr(call.Dest, object);
    const TConverter fns[] = {TDC::AStrToVariant, TDC::ExtAStrToVariant, TDC::WStrToVariant, TDC::ExtWStrToVariant};
    EXPECT_EQ(fns[kind](call.Info), csSuccess);
    // The character width survives in the variant's type: UTF-16 sources give varUString and 8-bit
    // ones varString.
    EXPECT_EQ(object->GetValue().VType(), IsWide(kind) ? varUString : varString);
    // The whole "abc" is expected although the offset is 1.
    EXPECT_EQ(object->GetValue().AsString(), String(u"abc"));
  }
  // The object serves all four kinds, and the slots hold just its address, so it is released only
  // after the last check.
  object->Release();
}

}  // namespace
