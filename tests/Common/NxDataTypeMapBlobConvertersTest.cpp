/*
 * Runs the TDataConverters functions whose source is a blob and checks the status, the stored
 * bytes and the lengths they hand back in TConvertInfo. TBlobCall fills a blob and points the
 * call's source at the slot that refers to it, and TMemoCall adds a choice of destination: the
 * record itself or a slot whose text lies in a string heap. Destinations start with a known fill,
 * so the tests can tell bytes that were written from bytes that were left alone. Text is compared
 * as raw bytes including the terminator.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "ConverterCall.h"
#include "ConverterSlots.h"
#include "NxDataTypeMap.h"
#include "PlExceptions.h"

namespace {

using TDC = TDataConverters;
using TConverter = TConvertStatus (*)(TConvertInfo&);
using namespace std::string_literals;

// A converter call whose source is a blob slot.
struct TBlobCall : TConverterCall {
  // A Unicode blob takes its content as text and holds it as UTF-16, so its byte length differs
  // from that of `content`: "abc" becomes 6 bytes. Info.Source refers to the Blob member, so the
  // call has to live as long as Info is in use.
  TBlobCall(const std::string& content, Integer destLen, bool ignore, bool isUnicode = false)
      : TConverterCall(destLen, 0, ignore), Blob(isUnicode) {
    if (isUnicode) {
      Blob.Blob->SetAsWideString(String(content));
    } else {
      Blob.Set(content);
    }
    Info.Source = Blob.Slot;
  }
  TBlobSlot Blob;
};

// ---- Fixed-size destinations ----

TEST(TBlobConverters, FixedSizeDestinationsNeedTheExactSizeOrAnEmptyBlob) {
  const struct {
    TConverter Converter;
    Integer Size;
  } converters[] = {
      {&TDC::BlobToInt8, 1},   {&TDC::BlobToUInt8, 1},  {&TDC::BlobToInt16, 2},    {&TDC::BlobToUInt16, 2},
      {&TDC::BlobToInt32, 4},  {&TDC::BlobToUInt32, 4}, {&TDC::BlobToInt64, 8},    {&TDC::BlobToUInt64, 8},
      {&TDC::BlobToSingle, 4}, {&TDC::BlobToFloat, 8},  {&TDC::BlobToExtended, 16}, {&TDC::BlobToBCD, 8},
      {&TDC::BlobToFMTBCD, 34},
  };
  for (const auto& c : converters) {
    const Integer n = c.Size;
    for (const Integer size : {n, n - 1, n + 1, 0}) {
      for (const bool ignore : {false, true}) {
        SCOPED_TRACE(testing::Message() << "size " << n << " blob " << size << " ignore " << ignore);
        TBlobCall call(Pattern(size), 0, ignore);
        const bool fits = size == n || size == 0;
        EXPECT_EQ(c.Converter(call.Info), fits ? csSuccess : csInvalidBlobValue);
        if (size == 0) {
          EXPECT_EQ(call.Text(n), std::string(n, '\0'));
          continue;
        }
        // A blob of the wrong size is copied only with the flag set, and then as far as both sides
        // reach: for a 4-byte destination, 5 bytes give 4, and 3 bytes give 3 with the fourth left
        // untouched. The check below runs two bytes past the destination.
        const Integer written = fits || ignore ? std::min(size, n) : 0;
        EXPECT_EQ(call.Text(written), Pattern(written));
        EXPECT_TRUE(std::all_of(call.Dest + written, call.Dest + n + 2, [](Byte b) { return b == kUntouched; }));
      }
    }
  }
}

TEST(TBlobConverters, CheckedValues) {
  // Only the hour of `hour24` is out of range, so that field alone decides the refusal. `zero` is
  // the value stored for a refused timestamp when errors are ignored; sixteen zero bytes, on the
  // other hand, are accepted and stored as they are.
  const TSQLTimeStamp hour24{2000, 1, 1, 24, 0, 0, 0};
  const TSQLTimeStamp zero{1899, 12, 30, 0, 0, 0, 0};
  const TSQLTimeStampOffset zone{2000, 1, 1, 12, 0, 0, 0, -3, 30};
  // Bool stands apart: a three-byte blob is refused yet the destination is still written, as false
  // without the flag and by its content with it, and in the two-byte blob a non-zero second byte
  // is enough for true. Negative dates and times are replaced by a fixed value when errors are
  // ignored, while an empty blob gives plain zero bytes without an error.
  const struct {
    const char* Name;
    TConverter Converter;
    std::string Blob;
    bool Ignore;
    TConvertStatus Status;
    std::string Stored;  // empty: the destination is untouched
  } cases[] = {
      {"empty to bool", &TDC::BlobToBool, ""s, false, csSuccess, "\0\0"s},
      {"two bytes to bool", &TDC::BlobToBool, "\0\x01"s, false, csSuccess, "\xFF\xFF"s},
      {"three bytes to bool", &TDC::BlobToBool, "\x01\0\0"s, false, csInvalidBlobValue, "\0\0"s},
      {"three bytes to bool ignored", &TDC::BlobToBool, "\x01\0\0"s, true, csInvalidBlobValue, "\xFF\xFF"s},
      {"negative date", &TDC::BlobToDate, BytesOf(Integer{-1}), false, csInvalidDateTimeValue, ""},
      {"negative date ignored", &TDC::BlobToDate, BytesOf(Integer{-1}), true, csInvalidDateTimeValue,
       BytesOf(Integer{693594})},
      {"negative time ignored", &TDC::BlobToTime, BytesOf(Integer{-1}), true, csInvalidDateTimeValue,
       BytesOf(Integer{0})},
      {"empty to date", &TDC::BlobToDate, ""s, false, csSuccess, BytesOf(Integer{0})},
      {"negative date-time", &TDC::BlobToDateTime, BytesOf(Double{-5.0}), false, csInvalidDateTimeValue, ""},
      {"negative date-time ignored", &TDC::BlobToDateTime, BytesOf(Double{-5.0}), true, csInvalidDateTimeValue,
       BytesOf(Double{59926521600000.0})},
      {"zero timestamp", &TDC::BlobToSQLTimeStamp, std::string(16, '\0'), false, csSuccess, std::string(16, '\0')},
      {"empty timestamp", &TDC::BlobToSQLTimeStamp, ""s, false, csSuccess, std::string(16, '\0')},
      {"hour 24", &TDC::BlobToSQLTimeStamp, BytesOf(hour24), false, csInvalidSQLTimeStampValue, ""},
      {"hour 24 ignored", &TDC::BlobToSQLTimeStamp, BytesOf(hour24), true, csInvalidSQLTimeStampValue,
       BytesOf(zero)},
      {"17-byte timestamp", &TDC::BlobToSQLTimeStamp, BytesOf(zero) + "x", false, csInvalidBlobValue, ""},
      {"timestamp with zone", &TDC::BlobToSQLTimeStampOffset, BytesOf(zone), false, csSuccess, BytesOf(zone)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TBlobCall call(c.Blob, 0, c.Ignore);
    EXPECT_EQ(c.Converter(call.Info), c.Status);
    if (c.Stored.empty()) {
      EXPECT_TRUE(call.Untouched(20));
    } else {
      EXPECT_EQ(call.Text(c.Stored.length()), c.Stored);
    }
  }
}

// ---- Text ----

// A text converter into the record or into an Ext slot; Stored() gives the units written and
// the terminator, or "<untouched>".
struct TMemoCall {
  // For the string heap, Info.Dest is moved to the slot, and the text goes to a buffer the slot
  // refers to; the record in `Call` then stays unused. The pointers lead into members of this
  // object, so a copy of it would still refer to the original.
  TMemoCall(const std::string& content, bool isUnicode, bool ext, Integer destLen, bool ignore)
      : Call(content, destLen, ignore, isUnicode), Ext(ext) {
    if (ext) {
      Call.Info.Dest = Slot.Slot;
      Call.Info.StringHeap = &Slot.Heap;
    }
  }
  // Takes the length from Info.DestLen, which the converter has lowered to the units it stored:
  // "a" in a room of 2 leaves DestLen 1, so two units are compared, the letter and the terminator.
  // `unit` is 1 for 8-bit and 2 for wide text.
  std::string Stored(Integer unit) const {
    if (Ext ? Slot.Buffer() == nullptr : Call.Untouched(4)) return "<untouched>";
    const void* text = Ext ? Slot.Buffer() : static_cast<const void*>(Call.Dest);
    return std::string(static_cast<const char*>(text), (Call.Info.DestLen + 1) * unit);
  }

  TBlobCall Call;
  TExtSlot Slot;
  bool Ext;
};

std::string Wide(const std::u16string& text) {
  return std::string(reinterpret_cast<const char*>(text.data()), text.length() * 2);
}

TEST(TBlobConverters, MemoText) {
  // DestLen counts UTF-16 units for wide text and bytes for 8-bit text. For a memo read into wide
  // text, a room of 1 admits 3 bytes: of the 4 bytes in "\xC3\xA9\xC3\xA9" the second character
  // arrives cut in half and is dropped, and one is stored. A surrogate pair needs two units, and
  // with one left after "a" it is left out whole.
  const struct {
    const char* Name;
    TConverter Record, Ext;
    std::string Blob;  // UTF-8; stored as UTF-16 for a wide memo
    bool IsUnicode;
    Integer DestLen;
    bool Ignore;
    TConvertStatus Status;
    std::string Stored;  // units and terminator
    Integer Unit;
  } cases[] = {
      {"memo", &TDC::MemoToAStr, &TDC::MemoToExtAStr, "hello", false, 5, false, csSuccess, "hello\0"s, 1},
      {"memo cut", &TDC::MemoToAStr, &TDC::MemoToExtAStr, "hello", false, 3, false, csStringTruncated,
       "<untouched>", 1},
      {"memo cut ignored", &TDC::MemoToAStr, &TDC::MemoToExtAStr, "hello", false, 3, true, csStringTruncated,
       "hel\0"s, 1},
      {"memo as wide text", &TDC::MemoToWStr, &TDC::MemoToExtWStr, "h\xC3\xA9llo", false, 5, false, csSuccess,
       Wide(u"h\u00E9llo\0"s), 2},
      // Three bytes a character of the room: the blob holds more, so the read reports the cut
      // even though the characters fit, and they are stored.
      {"memo read cut", &TDC::MemoToWStr, &TDC::MemoToExtWStr, "\xE2\x82\xAC" "abc", false, 1, false,
       csStringTruncated, Wide(u"\u20AC\0"s), 2},
      {"memo cut in a character", &TDC::MemoToWStr, &TDC::MemoToExtWStr, "\xC3\xA9\xC3\xA9", false, 1, true,
       csStringTruncated, Wide(u"\u00E9\0"s), 2},
      {"wide memo", &TDC::WideMemoToWStr, &TDC::WideMemoToExtWStr, "h\xC3\xA9", true, 2, false, csSuccess,
       Wide(u"h\u00E9\0"s), 2},
      {"wide memo cut ignored", &TDC::WideMemoToWStr, &TDC::WideMemoToExtWStr, "abc", true, 2, true,
       csStringTruncated, Wide(u"ab\0"s), 2},
      // Two characters fit a room of two; their 8-bit form does not.
      {"wide memo as 8-bit text", &TDC::WideMemoToAStr, &TDC::WideMemoToExtAStr, "\xC3\xA9\xC3\xA9", true, 2,
       false, csStringTruncated, "<untouched>", 1},
      {"wide memo as 8-bit text ignored", &TDC::WideMemoToAStr, &TDC::WideMemoToExtAStr, "\xC3\xA9\xC3\xA9", true,
       2, true, csStringTruncated, "\xC3\xA9\0"s, 1},
      // A cut with errors ignored keeps whole characters of the converted text.
      {"wide memo cut before a character", &TDC::WideMemoToAStr, &TDC::WideMemoToExtAStr, "a\xC3\xA9", true, 2,
       true, csStringTruncated, "a\0"s, 1},
      {"memo cut before a surrogate pair", &TDC::MemoToWStr, &TDC::MemoToExtWStr, "a\xF0\x9F\x98\x80", false, 2,
       true, csStringTruncated, Wide(u"a\0"s), 2},
      {"blob as wide text", &TDC::BlobToWStr, &TDC::BlobToExtWStr, "a\0b\0"s, false, 2, false, csSuccess,
       Wide(u"ab\0"s), 2},
  };
  for (const auto& c : cases) {
    for (const bool ext : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.Name << (ext ? " into the string heap" : " into the record"));
      TMemoCall call(c.Blob, c.IsUnicode, ext, c.DestLen, c.Ignore);
      EXPECT_EQ((ext ? c.Ext : c.Record)(call.Call.Info), c.Status);
      EXPECT_EQ(call.Stored(c.Unit), c.Stored);
      EXPECT_EQ(call.Call.Info.SourceOffset, 0);
    }
  }
}

TEST(TBlobConverters, MemoTextFromAnOffset) {
  TMemoCall call("0123456789", false, false, 8, false);
  // Two bytes of the room are taken, so 6 of the 8 remain, just enough for the 6 characters from
  // offset 4. Afterwards DestLen counts the whole text, 2 + 6, and SourceLen only what was left of
  // the blob from the offset.
  call.Call.Info.SourceOffset = 4;
  call.Call.Info.DestOffset = 2;
  std::memcpy(call.Call.Dest, "ab", 2);
  EXPECT_EQ(TDC::MemoToAStr(call.Call.Info), csSuccess);
  EXPECT_EQ(call.Call.Text(9), "ab456789\0"s);
  EXPECT_EQ(call.Call.Info.DestLen, 8);
  EXPECT_EQ(call.Call.Info.SourceLen, 6);
}

TEST(TBlobConverters, WrongBlobsAreAssertions) {
  TBlobCall none("", 10, false);
  Marshal::WriteIntPtr(none.Blob.Slot, nullptr);
  for (const TConverter converter : {&TDC::BlobToInt32, &TDC::MemoToAStr, &TDC::BlobToBytes, &TDC::BlobToVariant})
    EXPECT_THROW(converter(none.Info), EAssertionFailed);
  Marshal::WriteIntPtr(none.Blob.Slot, none.Blob.Blob);

  // The Memo and WideMemo functions insist on the matching kind of blob and do not convert a
  // mismatched one.
  TBlobCall wide("w", 10, false, true);
  EXPECT_THROW(TDC::MemoToAStr(wide.Info), EAssertionFailed);
  EXPECT_THROW(TDC::MemoToWStr(wide.Info), EAssertionFailed);
  TBlobCall raw("ab", 10, false);
  EXPECT_THROW(TDC::WideMemoToWStr(raw.Info), EAssertionFailed);
  EXPECT_THROW(TDC::WideMemoToAStr(raw.Info), EAssertionFailed);
}

// ---- Byte arrays and variants ----

TEST(TBlobConverters, BlobIntoByteArrays) {
  // The memo's text reaches a byte array as its stored bytes.
  for (const bool isUnicode : {false, true}) {
    // Both blobs hold 10 bytes, the Unicode one as five 2-byte characters. The offset counts
    // bytes, so 2 skips one character there and two bytes in the other, and the remaining 8 fill
    // the room exactly.
    TBlobCall call(isUnicode ? "\x01\x02\x03\x04\x05" : "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A", 8, false,
                   isUnicode);
    call.Info.SourceOffset = 2;
    EXPECT_EQ(TDC::BlobToBytes(call.Info), csSuccess);
    EXPECT_EQ(call.Text(8), isUnicode ? "\x02\0\x03\0\x04\0\x05\0"s : "\x03\x04\x05\x06\x07\x08\x09\x0A"s);
    EXPECT_EQ(call.Info.DestLen, 8);
  }
  TBlobCall call("0123456789", 6, true);
  EXPECT_EQ(TDC::BlobToVarBytes(call.Info), csBinaryTruncated);
  EXPECT_EQ(Marshal::ReadInt16(call.Dest), 6);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(call.Dest) + 2, 6), "012345");

  TExtSlot ext;
  for (const TConverter converter : {&TDC::BlobToExtBytes, &TDC::BlobToExtVarBytes}) {
    TBlobCall into("0123456789", 10, false);
    into.Info.Dest = ext.Slot;
    into.Info.StringHeap = &ext.Heap;
    into.Info.SourceOffset = 7;
    EXPECT_EQ(converter(into.Info), csSuccess);
    // Data starts behind the 2-byte length in the variable form and at 0 in the plain one. From
    // offset 7 of 10 bytes, 3 remain, and the length counts the data alone.
    const Integer data = converter == &TDC::BlobToExtVarBytes ? 2 : 0;
    if (data) {
      EXPECT_EQ(Marshal::ReadInt16(ext.Buffer()), 3);
    }
    EXPECT_EQ(ext.Bytes(data, 3), "789");
  }
}

TEST(TBlobConverters, VariantIsAByteArrayFromTheOffset) {
  TBlobCall call("abcdef", 0, false);
  TVariantSlot dest;
  call.Info.Dest = dest.Slot;
  call.Info.SourceOffset = 1;
  EXPECT_EQ(TDC::BlobToVariant(call.Info), csSuccess);
  EXPECT_EQ(dest.ArrayBytes(), "bcdef");
  EXPECT_EQ(call.Info.SourceLen, 5);

  // An empty blob gives an empty array, with high bound -1, and not a null variant. SourceLen
  // starts at 99 so that a converter that left it unset would be noticed.
  TBlobCall empty("", 0, false);
  empty.Info.Dest = dest.Slot;
  empty.Info.SourceLen = 99;
  EXPECT_EQ(TDC::BlobToVariant(empty.Info), csSuccess);
  EXPECT_TRUE(VarIsArray(dest.Object->GetValue()));
  EXPECT_EQ(VarArrayHighBound(dest.Object->GetValue(), 1), -1);
  EXPECT_EQ(empty.Info.SourceLen, 0);
}

}  // namespace
