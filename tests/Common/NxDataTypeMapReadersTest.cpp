/*
 * Checks the routines that read text, fixed-size values, memos and byte arrays out of record data.
 * TExtSlot and TBlobSlot own the buffers, and the tests pass on just their Slot, as a record would
 * hold it. The memo readers take offset and length by reference: they use up the offset, set it
 * back to 0 and report a length, whose meaning differs from reader to reader. Room is given in
 * units of the destination, so rows with characters of several bytes show where bytes and
 * characters part.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ConverterSlots.h"
#include "NxDataTypeMap.h"
#include "PlExceptions.h"

namespace {

using TDC = TDataConverters;

// ---- Text of exact lengths ----

TEST(TDataConvertersReaders, TextOfExactLengthIgnoresTerminators) {
  // The length of 5 counts the zero in the middle. The expected string needs its length too, since
  // a plain literal would end at "ab".
  EXPECT_EQ(TDC::InternalReadAStr("ab\0cd", 5), std::string("ab\0cd", 5));
  EXPECT_EQ(TDC::InternalReadWStr(u"xyz", 2), u"xy");
  EXPECT_EQ(TDC::InternalReadAStr("ab", 0), "");
  TExtSlot ext;
  EXPECT_EQ(TDC::InternalReadExtAStr(ext.Slot, 3), "");  // no buffer
  // Six bytes are three UTF-16 units; the read below asks for two units, not two bytes.
  ext.Store("t\0e\0x\0", 6);
  EXPECT_EQ(TDC::InternalReadExtWStr(ext.Slot, 2), u"te");
}

// ---- Fixed-size destinations ----

TEST(TDataConvertersReaders, ExactCopiesIntoFixedSizeDestinations) {
  struct Case {
    const char* Bytes;
    Integer Length, Size;
    bool Ignore;
    TConvertStatus Status;
    const char* Dest;  // the 4 destination bytes afterwards
  };
  // When the lengths differ the value is invalid either way. With errors ignored the smaller of
  // both lengths is copied: "wxy" leaves the fourth byte alone, and "vwxyz" loses its last letter.
  const Case cases[] = {
      {"wxyz", 4, 4, false, csSuccess, "wxyz"},
      {"wxy", 3, 4, false, csInvalidBinaryValue, "...."},
      {"wxy", 3, 4, true, csInvalidBinaryValue, "wxy."},
      {"vwxyz", 5, 4, false, csInvalidBinaryValue, "...."},
      {"vwxyz", 5, 4, true, csInvalidBinaryValue, "vwxy"},
      {"", 0, 4, true, csInvalidBinaryValue, "...."},  // an empty byte array is no value
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Bytes << " " << c.Ignore);
    char dest[4];
    std::memset(dest, '.', 4);
    EXPECT_EQ(TDC::InternalExactCopyFromBytes(c.Bytes, c.Length, dest, c.Size, c.Ignore), c.Status);
    EXPECT_EQ(std::string(dest, 4), c.Dest);

    // The same bytes behind a two-byte length. The largest row needs 2 + 5 bytes, which fit the 8
    // of the array.
    Byte var[8];
    Marshal::WriteInt16(var, static_cast<SmallInt>(c.Length));
    std::memcpy(var + 2, c.Bytes, c.Length);
    // Filled again so that bytes left by the previous reader cannot pass for a result of this one.
    std::memset(dest, '.', 4);
    EXPECT_EQ(TDC::InternalExactCopyFromVarBytes(var, dest, c.Size, c.Ignore), c.Status);
    EXPECT_EQ(std::string(dest, 4), c.Dest);

    TBlobSlot blob;
    blob.Set(std::string(c.Bytes, c.Length));
    std::memset(dest, '.', 4);
    // The blob reader differs in two ways: a wrong size has its own status, and an empty blob
    // counts as a valid value.
    const TConvertStatus blobStatus =
        c.Length == 0 ? csSuccess : (c.Status == csSuccess ? csSuccess : csInvalidBlobValue);
    EXPECT_EQ(TDC::InternalExactCopyFromBlob(blob.Slot, dest, c.Size, c.Ignore), blobStatus);
    // An empty blob is the zero value.
    EXPECT_EQ(std::string(dest, 4), c.Length == 0 ? std::string(4, '\0') : std::string(c.Dest));
  }
}

TEST(TDataConvertersReaders, BlobSlotWithoutBlobIsAnAssertion) {
  // All zeros means that the slot holds no blob at all. This is not the empty blob of the test
  // above, which reads as zeros without an error.
  Byte slot[8] = {};
  char dest[4];
  Integer offset = 0, length = 0;
  AnsiString text;
  EXPECT_THROW(TDC::InternalExactCopyFromBlob(slot, dest, 4, false), EAssertionFailed);
  EXPECT_THROW(TDC::InternalMemoToAStr(slot, offset, length, 0, 4, text), EAssertionFailed);
}

// ---- Memo text ----

TEST(TDataConvertersReaders, MemoReadsWhatFitsTheRoom) {
  TBlobSlot memo;
  memo.Set("0123456789");
  struct Case {
    Integer SourceOffset, DestOffset, DestLen;
    TConvertStatus Status;
    const char* Text;
    Integer SourceLen;
  };
  // The room is DestLen less DestOffset, so 6 and 2 leave four characters, "3456". The length
  // reported is what the memo holds from the offset on, 10 - 3 = 7, not what was read. It is not
  // clamped: offset 12 gives 10 - 12 = -2 with an empty text and success.
  const Case cases[] = {
      {0, 0, 4, csStringTruncated, "0123", 10},
      {0, 0, 10, csSuccess, "0123456789", 10},
      {3, 0, 10, csSuccess, "3456789", 7},
      {3, 2, 6, csStringTruncated, "3456", 7},
      {12, 0, 10, csSuccess, "", -2},
  };
  for (const Case& c : cases) {
    Integer offset = c.SourceOffset, length = 0;
    AnsiString text;
    EXPECT_EQ(TDC::InternalMemoToAStr(memo.Slot, offset, length, c.DestOffset, c.DestLen, text), c.Status);
    EXPECT_EQ(text, c.Text);
    // The text already begins at the offset, so the offset goes back to 0 and is not applied a
    // second time.
    EXPECT_EQ(offset, 0);
    EXPECT_EQ(length, c.SourceLen);
  }
}

// The 8-bit text is UTF-8: a character takes up to three bytes of it.
TEST(TDataConvertersReaders, MemoAsWideTextReadsThreeBytesACharacter) {
  struct Case {
    const char* Memo;
    Integer DestLen;
    TConvertStatus Status;
    const char16_t* Text;
  };
  // A room of one character lets three bytes through, and truncation is judged on bytes. The first
  // row therefore succeeds with two characters, while "abcd" with its four bytes is cut.
  const Case cases[] = {
      {"a\xC3\xA9", 1, csSuccess, u"a\u00E9"},              // three bytes fit a room of one
      {"\xE2\x82\xAC", 1, csSuccess, u"\u20AC"},            // one character of three bytes
      {"\xC3\xA9\xC3\xA9", 1, csStringTruncated, u"\u00E9\uFFFD"},  // cut inside the second
      {"abcd", 1, csStringTruncated, u"abc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Memo);
    TBlobSlot memo;
    memo.Set(c.Memo);
    Integer offset = 0, length = 0;
    String text;
    EXPECT_EQ(TDC::InternalMemoToWStr(memo.Slot, offset, length, 0, c.DestLen, text, false), c.Status);
    EXPECT_EQ(text, c.Text);
    // Here the length is that of the decoded text after any cut, unlike in InternalMemoToAStr,
    // which reports what the memo holds.
    EXPECT_EQ(length, static_cast<Integer>(text.length()));
  }
}

TEST(TDataConvertersReaders, WideMemoReadsCharacters) {
  TBlobSlot memo(true);
  memo.Blob->SetAsWideString(u"\u00E9t\u00E9");
  // The offset counts characters: two of the three remain, which is the length reported, and the
  // room of one takes just the "t".
  Integer offset = 1, length = 0;
  String wide;
  EXPECT_EQ(TDC::InternalWideMemoToWStr(memo.Slot, offset, length, 0, 1, wide, true), csStringTruncated);
  EXPECT_EQ(wide, u"t");
  EXPECT_EQ(length, 2);
  EXPECT_EQ(offset, 0);
  // Three characters fit a room of three, but their 8-bit form takes five bytes.
  offset = 0;
  AnsiString text;
  EXPECT_EQ(TDC::InternalWideMemoToAStr(memo.Slot, offset, length, 0, 3, text, true), csSuccess);
  EXPECT_EQ(text, "\xC3\xA9t\xC3\xA9");
  EXPECT_EQ(length, 5);
}

TEST(TDataConvertersReaders, MemoOfTheOtherKindIsAnAssertion) {
  TBlobSlot wide(true);
  wide.Blob->SetAsWideString(u"w");
  TBlobSlot raw;
  raw.Set(std::string("a\0b\0", 4));
  Integer offset = 0, length = 0;
  AnsiString text;
  String wideText;
  EXPECT_THROW(TDC::InternalMemoToAStr(wide.Slot, offset, length, 0, 4, text), EAssertionFailed);
  // The false does not turn the check off in this routine, as it does for InternalWideMemoToWStr
  // below.
  EXPECT_THROW(TDC::InternalMemoToWStr(wide.Slot, offset, length, 0, 4, wideText, false), EAssertionFailed);
  // The true asks for the check that the blob holds UTF-16 text.
  EXPECT_THROW(TDC::InternalWideMemoToWStr(raw.Slot, offset, length, 0, 4, wideText, true), EAssertionFailed);
  // Without the check a raw blob is read as UTF-16 text.
  EXPECT_EQ(TDC::InternalWideMemoToWStr(raw.Slot, offset, length, 0, 4, wideText, false), csSuccess);
  EXPECT_EQ(wideText, u"ab");
}

// ---- Byte arrays as text ----

TEST(TDataConvertersReaders, BytesAsText) {
  struct Case {
    std::string Bytes;
    std::string Ansi;
    std::u16string Wide;
  };
  using namespace std::string_literals;
  // Zeros at the end are dropped and zeros inside stay. For wide text the bytes are paired first,
  // low byte first, so "AB" becomes the one unit 0x4241. A single byte left over becomes a unit of
  // its own: "A\0B" gives 0x0041 and 0x0042.
  const Case cases[] = {
      {"AB\0\0"s, "AB", u"\u4241"},
      {"A\0B"s, "A\0B"s, u"AB"},
      {"A\0\0\0"s, "A", u"A"},
      {"A\0\0"s, "A", u"A"},
      {"AB\0"s, "AB", u"\u4241"},
      {"\0\0\0"s, "", u""},
      {""s, "", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.Bytes));
    Integer length = static_cast<Integer>(c.Bytes.length());
    AnsiString ansi;
    TDC::InternalBytesToAStr(c.Bytes.data(), length, ansi);
    EXPECT_EQ(ansi, c.Ansi);
    EXPECT_EQ(length, static_cast<Integer>(c.Ansi.length()));
    // The length went in as a count of bytes and came back as a count of characters, so the byte
    // count is loaded again.
    length = static_cast<Integer>(c.Bytes.length());
    String wide;
    TDC::InternalBytesToWStr(c.Bytes.data(), length, wide);
    EXPECT_EQ(wide, String(c.Wide));
    EXPECT_EQ(length, static_cast<Integer>(c.Wide.length()));
  }
}

TEST(TDataConvertersReaders, VarBytesAsTextKeepEveryByte) {
  // The first two bytes are the length, 3. The last zero lies beyond it, and the lone 'B' still
  // becomes a whole character.
  const Byte var[] = {3, 0, 'A', 0, 'B', 0};
  String wide;
  Integer length = 0;
  TDC::InternalVarBytesToWStr(var, wide, length);
  EXPECT_EQ(wide, u"AB");
  EXPECT_EQ(length, 2);
  // The zeros at the end lie within the length of 4 and are kept, where InternalBytesToAStr would
  // drop them.
  const Byte zeros[] = {4, 0, 'a', 'b', 0, 0};
  AnsiString ansi;
  TDC::InternalVarBytesToAStr(zeros, ansi, length);
  EXPECT_EQ(ansi, std::string("ab\0\0", 4));
  EXPECT_EQ(length, 4);
}

}  // namespace
