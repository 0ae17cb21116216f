/*
 * Runs the static converters over small tables and single calls, writing text, bytes and blob
 * content into flat buffers, length-prefixed arrays, heap buffers reached through a slot, and
 * blobs. In the forms with in/out lengths, the destination length goes in as a capacity counted
 * from the start of the destination, offset included, and comes back as the end of the value. Data
 * that does not fit is refused and the destination left alone, or, with errors ignored, cut to the
 * room left; both report truncation. The fixtures bring a slot together with the heap or blob
 * behind it, so state carries over between calls of one test.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "ConverterSlots.h"
#include "NxCLRClasses.h"
#include "NxDataTypeMap.h"
#include "PlExceptions.h"

namespace {

using TDC = TDataConverters;

// A destination slot of an Ext form, with the heap its buffers come from.
class TDataConvertersExtSlot : public ::testing::Test, public TExtSlot {};

// ---- Text ----

TEST(TDataConvertersWriters, AnsiTextFitRule) {
  // The capacity does not count the terminator: "abc" fits a capacity of 3, yet four bytes are
  // written. With offset 2 and capacity 4 there is room for 4 - 2 = 2 characters, so "ab" lands at
  // 2 and 3, the zero at 4, and the returned length is 4.
  struct Case {
    Integer TextOffset, Capacity, DestOffset;
    bool Ignore;
    TConvertStatus Status;
    const char* Dest;  // the destination afterwards
    Integer TextLen, DestLen;
  };
  const Case cases[] = {
      {0, 3, 0, false, csSuccess, "abc\0xxx", 3, 3},
      {0, 2, 0, false, csStringTruncated, "xxxxxxx", 3, 2},
      {0, 2, 0, true, csStringTruncated, "ab\0xxxx", 3, 2},
      {1, 5, 0, false, csSuccess, "bc\0xxxx", 2, 2},
      {0, 5, 2, false, csSuccess, "xxabc\0x", 3, 5},
      {0, 4, 2, true, csStringTruncated, "xxab\0xx", 3, 4},
      {4, 5, 0, false, csSuccess, "xxxxxxx", -1, -1},  // offset past the end: nothing written
  };
  for (const Case& c : cases) {
    // Each row gets a fresh buffer of seven marks. The strings are compared with an explicit
    // length of 7 because the terminator written inside would otherwise end the comparison before
    // the untouched marks behind it.
    char dest[8] = "xxxxxxx";
    // A text length of -1 makes the writer measure the zero-terminated text itself; it returns
    // what is left after the text offset, so offset 1 into "abc" gives 2.
    Integer textLen = -1, destLen = c.Capacity;
    EXPECT_EQ(TDC::InternalWritePAChar("abc", c.TextOffset, textLen, dest, c.DestOffset, destLen, c.Ignore), c.Status);
    EXPECT_EQ(std::string(dest, 7), std::string(c.Dest, 7)) << c.TextOffset << " " << c.Capacity << " " << c.DestOffset;
    EXPECT_EQ(textLen, c.TextLen);
    EXPECT_EQ(destLen, c.DestLen);
  }
}

TEST(TDataConvertersWriters, WideTextCountsCharacters) {
  const char16_t* text = u"wxyz";
  char16_t dest[6] = u"-----";
  // Offsets and capacity count characters, not bytes. From offset 1 three characters remain, and
  // capacity 4 less destination offset 1 leaves exactly three places; the terminator goes to index
  // 4, beyond the capacity but inside the array.
  Integer textLen = -1, destLen = 4;
  EXPECT_EQ(TDC::InternalWritePWChar(text, 1, textLen, dest, 1, destLen, false), csSuccess);
  EXPECT_EQ(std::u16string(dest, 5), std::u16string(u"-xyz\0", 5));
  EXPECT_EQ(textLen, 3);
  EXPECT_EQ(destLen, 4);
  // Both lengths were overwritten by the first call and have to be set again. This time the text
  // length is given instead of measured, and the cut text is still terminated at index 2.
  textLen = 4, destLen = 2;
  EXPECT_EQ(TDC::InternalWritePWChar(text, 0, textLen, dest, 0, destLen, true), csStringTruncated);
  EXPECT_EQ(std::u16string(dest, 3), std::u16string(u"wx\0", 3));
}

TEST_F(TDataConvertersExtSlot, ExtAnsiTextKeepsThePrefixAndReplacesTheBuffer) {
  // The stored 8 bytes include the terminator. With offset 2 the prefix "OL" survives, "abc"
  // follows it, and the returned length is 2 + 3 = 5.
  Store("OLDTEXT", 8);
  const Pointer old = Buffer();
  Integer textLen = 3, destLen = 10;
  EXPECT_EQ(TDC::InternalWriteExtPAChar(&Heap, "abc", 0, textLen, Slot, 2, destLen, false), csSuccess);
  // A successful write puts another buffer into the slot, so a pointer taken from the slot earlier
  // must be read again.
  EXPECT_NE(Buffer(), old);
  EXPECT_EQ(Bytes(0, 6), std::string("OLabc\0", 6));
  EXPECT_EQ(destLen, 5);

  // Too long and not ignored: the slot keeps its buffer.
  const Pointer kept = Buffer();
  textLen = 3, destLen = 2;
  EXPECT_EQ(TDC::InternalWriteExtPAChar(&Heap, "abc", 0, textLen, Slot, 0, destLen, false), csStringTruncated);
  EXPECT_EQ(Buffer(), kept);
}

TEST_F(TDataConvertersExtSlot, ExtWideTextIntoAnEmptySlot) {
  // The slot holds no buffer yet. The returned text length is the full measured 4, although the
  // capacity lets 3 characters through, so a caller can see how much was cut.
  Integer textLen = -1, destLen = 3;
  EXPECT_EQ(TDC::InternalWriteExtPWChar(&Heap, u"abcd", 0, textLen, Slot, 0, destLen, true), csStringTruncated);
  // This has to stop the test, since the next line reads through the pointer.
  ASSERT_NE(Buffer(), nullptr);
  EXPECT_EQ(Marshal::PtrToStringUni(Buffer()), "abc");
  EXPECT_EQ(destLen, 3);
  EXPECT_EQ(textLen, 4);
}

// ---- Bytes ----

TEST(TDataConvertersWriters, BytesFitRule) {
  const char* source = "0123456789";
  // SourceLen counts from the start of the source, so the bytes copied are SourceLen -
  // SourceOffset. In the fourth row that is 6 - 2 = 4 bytes, "2345", placed at 3 and ending at 7.
  // In the last row it is 4 - 8 = -4, which comes back unchanged in the source length while the
  // call succeeds with a destination length of 0.
  struct Case {
    Integer SourceOffset, SourceLen, Capacity, DestOffset;
    bool Ignore;
    TConvertStatus Status;
    const char* Dest;
    Integer DestLen;
  };
  const Case cases[] = {
      {0, 4, 8, 0, false, csSuccess, "0123....", 4},
      {0, 4, 3, 0, false, csBinaryTruncated, "........", 3},
      {0, 4, 3, 0, true, csBinaryTruncated, "012.....", 3},
      {2, 6, 8, 3, false, csSuccess, "...2345.", 7},
      {8, 4, 8, 0, false, csSuccess, "........", 0},  // offset past the end
  };
  for (const Case& c : cases) {
    // The byte forms add no terminator, so the array's own zero at index 8 stays the end of the
    // string for the comparison below.
    char dest[9] = "........";
    Integer sourceLen = c.SourceLen, destLen = c.Capacity;
    EXPECT_EQ(TDC::InternalCopyToBytes(source, c.SourceOffset, sourceLen, dest, c.DestOffset, destLen, c.Ignore),
              c.Status);
    EXPECT_STREQ(dest, c.Dest);
    EXPECT_EQ(destLen, c.DestLen);
    EXPECT_EQ(sourceLen, c.SourceLen - c.SourceOffset);
  }
}

TEST(TDataConvertersWriters, VarBytesLengthWord) {
  Byte dest[8];
  std::memset(dest, '.', sizeof(dest));
  // The destination offset counts from behind the two-byte length word. "abc" at offset 2
  // therefore begins at byte 4 of the array, and the word becomes 2 + 3 = 5: the two skipped bytes
  // keep their old content but belong to the value.
  Integer sourceLen = 3, destLen = 6;
  EXPECT_EQ(TDC::InternalCopyToVarBytes("abc", 0, sourceLen, dest, 2, destLen, false), csSuccess);
  EXPECT_EQ(Marshal::ReadInt16(dest), 5);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(dest) + 2, 6), "..abc.");
  EXPECT_EQ(destLen, 5);
  // The exact form leaves the caller's lengths alone.
  EXPECT_EQ(TDC::InternalExactCopyToVarBytes("wxyz", 4, dest, 3, true), csBinaryTruncated);
  // The length word holds the count after the cut, 3, not the 4 bytes offered.
  EXPECT_EQ(Marshal::ReadInt16(dest), 3);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(dest) + 2, 3), "wxy");
  char bytes[4] = "...";
  // Two bytes into a capacity of three leave the third as it was; nothing is padded.
  EXPECT_EQ(TDC::InternalExactCopyToBytes("ab", 2, bytes, 3, false), csSuccess);
  EXPECT_STREQ(bytes, "ab.");
}

TEST_F(TDataConvertersExtSlot, ExtBytes) {
  // Offset 4 keeps the first four bytes of the old buffer, and the new data replaces what stood
  // behind them, ending at 4 + 3 = 7.
  Store("HEADxxxx", 8);
  Integer sourceLen = 3, destLen = 10;
  EXPECT_EQ(TDC::InternalCopyToExtBytes(&Heap, "abc", 0, sourceLen, Slot, 4, destLen, false), csSuccess);
  EXPECT_EQ(Bytes(0, 7), "HEADabc");
  EXPECT_EQ(destLen, 7);
  // The exact form returns the count in the capacity.
  Integer capacity = 2;
  EXPECT_EQ(TDC::InternalExactCopyToExtBytes(&Heap, "wxyz", 4, Slot, capacity, true), csBinaryTruncated);
  EXPECT_EQ(Bytes(0, 2), "wx");
  EXPECT_EQ(capacity, 2);
}

TEST_F(TDataConvertersExtSlot, ExtVarBytesKeepsThePrefixBehindTheLengthWord) {
  // The first two bytes are the length word, 4 with its low byte first. Offset 3 keeps "HEA" of
  // the data, so the new word is 3 + 2 = 5.
  Store("\x04\x00" "HEAD", 6);
  Integer sourceLen = 2, destLen = 10;
  EXPECT_EQ(TDC::InternalCopyToExtVarBytes(&Heap, "ab", 0, sourceLen, Slot, 3, destLen, false), csSuccess);
  EXPECT_EQ(Marshal::ReadInt16(Buffer()), 5);
  EXPECT_EQ(Bytes(2, 5), "HEAab");
  EXPECT_EQ(destLen, 5);
  // The exact form takes no offset and keeps no prefix: the word drops from 5 to 3.
  EXPECT_EQ(TDC::InternalExactCopyToExtVarBytes(&Heap, "xyz", 3, Slot, 8, false), csSuccess);
  EXPECT_EQ(Marshal::ReadInt16(Buffer()), 3);
  EXPECT_EQ(Bytes(2, 3), "xyz");
}

// ---- Blobs ----

class TDataConvertersBlobSlot : public ::testing::Test, public TBlobSlot {};

TEST_F(TDataConvertersBlobSlot, WritesWithoutALimitAndAppendsAtAnOffset) {
  Blob->SetAsBytes({'o', 'l', 'd'});
  // A capacity of 0 or, as below, -1 means no limit for a blob, unlike the buffer forms above,
  // where the capacity is a real bound.
  Integer sourceLen = 5, destLen = 0;
  EXPECT_EQ(TDC::InternalCopyToBlob("hello", 0, sourceLen, Slot, 0, destLen, false), csSuccess);
  EXPECT_EQ(Content(), "hello");  // cleared first
  EXPECT_EQ(destLen, 5);
  // Offset 5 is the blob's present length, so the old content stays and the end moves to 5 + 6 =
  // 11.
  sourceLen = 6, destLen = -1;
  EXPECT_EQ(TDC::InternalCopyToBlob(" world", 0, sourceLen, Slot, 5, destLen, false), csSuccess);
  EXPECT_EQ(Content(), "hello world");
  EXPECT_EQ(destLen, 11);
}

TEST_F(TDataConvertersBlobSlot, CapacityLimitsTheCount) {
  Integer sourceLen = 5, destLen = 3;
  EXPECT_EQ(TDC::InternalCopyToBlob("hello", 0, sourceLen, Slot, 0, destLen, false), csBinaryTruncated);
  // The blob began empty, so empty content shows that the refused call wrote no part of "hello".
  EXPECT_EQ(Content(), "");
  sourceLen = 5, destLen = 3;
  EXPECT_EQ(TDC::InternalCopyToBlob("hello", 0, sourceLen, Slot, 0, destLen, true), csBinaryTruncated);
  EXPECT_EQ(Content(), "hel");
  // An offset that uses up the capacity leaves no room rather than lifting the limit.
  sourceLen = 2, destLen = 3;
  EXPECT_EQ(TDC::InternalCopyToBlob("lo", 0, sourceLen, Slot, 3, destLen, true), csBinaryTruncated);
  EXPECT_EQ(Content(), "hel");
  // The exact form with capacity 0 is unlimited too, and it replaces the whole old content.
  EXPECT_EQ(TDC::InternalExactCopyToBlob("abc", 3, Slot, 0, false), csSuccess);
  EXPECT_EQ(Content(), "abc");
}

TEST(TDataConvertersWriters, BlobSlotWithoutBlobIsAnAssertion) {
  // A zeroed slot holds a null blob reference. The converter raises the assertion for it rather
  // than making a blob.
  Byte slot[8] = {};
  Integer sourceLen = 2, destLen = 0;
  EXPECT_THROW(TDC::InternalCopyToBlob("ab", 0, sourceLen, slot, 0, destLen, false), EAssertionFailed);
}

// ---- Destination offsets beyond the old buffer ----

// The part of the kept prefix that the old buffer does not hold becomes zeros; the old
// buffer's bytes beyond its value are not read.
TEST_F(TDataConvertersExtSlot, OffsetBeyondTheOldTextKeepsWhatItHolds) {
  // The old value is "AB", ending at its terminator. Offset 4 asks for a prefix of four bytes, so
  // two zeros fill the gap before "xy", and the length returned is 4 + 2 = 6.
  Store("AB\0", 3);
  Integer textLen = 2, destLen = 10;
  EXPECT_EQ(TDC::InternalWriteExtPAChar(&Heap, "xy", 0, textLen, Slot, 4, destLen, false), csSuccess);
  EXPECT_EQ(Bytes(0, 7), std::string("AB\0\0xy\0", 7));
  EXPECT_EQ(destLen, 6);
  // A slot without a buffer gives zeros too.
  Heap.DisposeBuf(Buffer());
  // Disposing of the buffer takes the pointer by value here, so the slot is cleared by hand;
  // otherwise the next write would take its prefix from a released buffer.
  Marshal::WriteIntPtr(Slot, nullptr);
  textLen = 1, destLen = 10;
  // Offset 2 counts characters, which makes four zero bytes; "z" takes two more and the wide
  // terminator the last two.
  EXPECT_EQ(TDC::InternalWriteExtPWChar(&Heap, u"z", 0, textLen, Slot, 2, destLen, false), csSuccess);
  EXPECT_EQ(Bytes(0, 8), std::string("\0\0\0\0z\0\0\0", 8));
}

TEST_F(TDataConvertersExtSlot, OffsetBeyondTheOldBytesKeepsWhatTheBufferHolds) {
  // A buffer past the small classes has exactly the size asked for.
  const std::string old(3000, 'o');
  Store(old.data(), 3000);
  Integer sourceLen = 2, destLen = 4000;
  EXPECT_EQ(TDC::InternalCopyToExtBytes(&Heap, "ab", 0, sourceLen, Slot, 3010, destLen, false), csSuccess);
  EXPECT_EQ(Bytes(0, 3000), old);
  // Ten zeros bridge bytes 3000 to 3009, then the data follows. The thirteenth byte is a zero
  // behind the value, which the returned length of 3012 does not count.
  EXPECT_EQ(Bytes(3000, 13), std::string(10, '\0') + "ab" + '\0');
  EXPECT_EQ(destLen, 3012);
}

TEST_F(TDataConvertersExtSlot, OffsetBeyondTheOldVarBytesKeepsItsLength) {
  // The literal is split because A and B are hexadecimal digits and would otherwise be taken into
  // the escape before them.
  Store("\x02\x00" "ABzz", 6);  // two data bytes, then bytes that are no part of the value
  Integer sourceLen = 1, destLen = 10;
  EXPECT_EQ(TDC::InternalCopyToExtVarBytes(&Heap, "c", 0, sourceLen, Slot, 4, destLen, false), csSuccess);
  EXPECT_EQ(Marshal::ReadInt16(Buffer()), 5);
  EXPECT_EQ(Bytes(2, 5), std::string("AB\0\0c", 5));
}

// ---- Text into memos ----

TEST_F(TDataConvertersBlobSlot, AnsiTextIntoAMemo) {
  Blob->SetIsUnicode(true);  // empty: takes the kind of the text
  // The source length serves as output here: 0 goes in, and the text is measured to its
  // terminator, giving 5 - 1 = 4 for offset 1.
  Integer sourceLen = 0, destLen = 0;
  EXPECT_EQ(TDC::InternalAStrToMemo("hello", 1, sourceLen, Slot, 0, destLen, false), csSuccess);
  EXPECT_FALSE(Blob->GetIsUnicode());
  EXPECT_EQ(Content(), "ello");
  EXPECT_EQ(sourceLen, 4);
  EXPECT_EQ(destLen, 4);
  // A capacity that the text exceeds: refused, or cut with errors ignored.
  sourceLen = 0, destLen = 3;
  EXPECT_EQ(TDC::InternalAStrToMemo("abcd", 0, sourceLen, Slot, 0, destLen, false), csStringTruncated);
  EXPECT_EQ(Content(), "ello");
  sourceLen = 0, destLen = 3;
  EXPECT_EQ(TDC::InternalAStrToMemo("abcd", 0, sourceLen, Slot, 0, destLen, true), csStringTruncated);
  EXPECT_EQ(Content(), "abc");
  // Appended at an offset.
  sourceLen = 0, destLen = 0;
  EXPECT_EQ(TDC::InternalAStrToMemo("de", 0, sourceLen, Slot, 3, destLen, false), csSuccess);
  EXPECT_EQ(Content(), "abcde");
  EXPECT_EQ(destLen, 5);
}

TEST_F(TDataConvertersBlobSlot, WideTextIntoAWideMemoCountsCharacters) {
  Integer sourceLen = 0, destLen = 0;
  // The last argument marks the blob as Unicode, which works here because the blob is still empty.
  EXPECT_EQ(TDC::InternalWStrToWideMemo(u"ab", 0, sourceLen, Slot, 0, destLen, false, true), csSuccess);
  EXPECT_TRUE(Blob->GetIsUnicode());
  // Offset 1 keeps the character "a", and capacity 3 leaves room for two more, so "cd" takes the
  // place of "b" and "ef" is cut off.
  sourceLen = 0, destLen = 3;
  EXPECT_EQ(TDC::InternalWStrToWideMemo(u"cdef", 0, sourceLen, Slot, 1, destLen, true, true), csStringTruncated);
  EXPECT_EQ(Blob->GetAsWideString(), u"acd");
  EXPECT_EQ(destLen, 3);
  EXPECT_EQ(sourceLen, 4);
}

TEST_F(TDataConvertersBlobSlot, TextOfTheOtherKindIsAnAssertion) {
  // At offset 3 the raw bytes would stay in front of the new text, so the blob cannot change its
  // kind and the marked write is refused.
  Set("raw");
  Integer sourceLen = 0, destLen = 0;
  EXPECT_THROW(TDC::InternalWStrToWideMemo(u"x", 0, sourceLen, Slot, 3, destLen, false, true), EAssertionFailed);
  // Without the mark the UTF-16 bytes go into the raw blob.
  EXPECT_EQ(TDC::InternalWStrToWideMemo(u"x", 0, sourceLen, Slot, 3, destLen, false, false), csSuccess);
  EXPECT_EQ(Content(), std::string("rawx\0", 5));

  // The opposite direction needs a blob that already holds UTF-16 text. Its one character takes
  // two bytes, hence the offset of 2.
  TBlobSlot wide(true);
  wide.Blob->SetAsWideString(u"w");
  EXPECT_THROW(TDC::InternalAStrToMemo("x", 0, sourceLen, wide.Slot, 2, destLen, false), EAssertionFailed);
}

// ---- Blob content into byte arrays ----

TEST_F(TDataConvertersBlobSlot, BlobContentIntoTheByteArrayForms) {
  Set("0123456789");
  // One table drives four destination forms. A null Data stands for a refused write, while an
  // empty one stands for a successful write of no bytes; the checks below tell these apart.
  struct Case {
    Integer SourceOffset, Capacity;
    bool Ignore;
    TConvertStatus Status;
    const char* Data;  // the bytes written, nullptr when nothing is
  };
  const Case cases[] = {
      {2, 8, false, csSuccess, "23456789"},
      {0, 10, false, csSuccess, "0123456789"},
      {0, 4, false, csBinaryTruncated, nullptr},
      {0, 4, true, csBinaryTruncated, "0123"},
      {12, 8, false, csSuccess, ""},  // past the end
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.SourceOffset << " " << c.Capacity << " " << c.Ignore);
    // A std::string must not be built from a null pointer, so a refused row becomes empty text
    // here and c.Data is asked again where the difference matters.
    const std::string expected = c.Data ? c.Data : "";
    const Integer written = static_cast<Integer>(expected.length());
    {
      char dest[12] = "...........";
      Integer sourceLen = 0, destLen = c.Capacity;
      EXPECT_EQ(TDC::InternalCopyFromBlobToBytes(Slot, c.SourceOffset, sourceLen, dest, 0, destLen, c.Ignore),
                c.Status);
      // The count left after the offset is reported for refused rows too; offset 12 into ten bytes
      // gives -2.
      EXPECT_EQ(sourceLen, 10 - c.SourceOffset);
      EXPECT_EQ(std::string(dest, written), expected);
      if (c.Data) {
        EXPECT_EQ(destLen, written);
      }
    }
    {
      Byte dest[14];
      std::memset(dest, '.', sizeof(dest));
      Integer sourceLen = 0, destLen = c.Capacity;
      EXPECT_EQ(TDC::InternalCopyFromBlobToVarBytes(Slot, c.SourceOffset, sourceLen, dest, 0, destLen, c.Ignore),
                c.Status);
      // A refused row must leave the length word alone. Reading two marks as a word gives the
      // expected value without depending on the byte order.
      EXPECT_EQ(Marshal::ReadInt16(dest), c.Data ? written : Marshal::ReadInt16("..")) << "prefix";
      EXPECT_EQ(std::string(reinterpret_cast<char*>(dest) + 2, written), expected);
    }
    {
      // Each row starts with a new slot and an old buffer in it, so a refusal can be recognised by
      // the unchanged pointer.
      TExtSlot ext;
      ext.Store("old", 3);
      const Pointer old = ext.Buffer();
      Integer sourceLen = 0, destLen = c.Capacity;
      EXPECT_EQ(TDC::InternalCopyFromBlobToExtBytes(&ext.Heap, Slot, c.SourceOffset, sourceLen, ext.Slot, 0, destLen,
                                                    c.Ignore),
                c.Status);
      if (!c.Data) {
        EXPECT_EQ(ext.Buffer(), old);
      } else if (written == 0) {
        EXPECT_EQ(ext.Buffer(), nullptr);  // exactly the bytes: no buffer for none
      } else {
        EXPECT_EQ(ext.Bytes(0, written), expected);
        // Buffer sizes are rounded up to a multiple of 8: 10 bytes give 16, 4 give 8. Eight bytes
        // must give exactly 8, as one extra byte for a terminator would raise it to 16.
        EXPECT_EQ(TStringHeap::BufSize(ext.Buffer()), (written + 7) / 8 * 8);
      }
    }
    {
      TExtSlot ext;
      Integer sourceLen = 0, destLen = c.Capacity;
      EXPECT_EQ(TDC::InternalCopyFromBlobToExtVarBytes(&ext.Heap, Slot, c.SourceOffset, sourceLen, ext.Slot, 0,
                                                       destLen, c.Ignore),
                c.Status);
      if (c.Data) {
        // Success with no bytes still needs a buffer, because the length word of 0 has to be
        // stored; the plain byte form above leaves the slot null instead.
        EXPECT_EQ(Marshal::ReadInt16(ext.Buffer()), written);
        EXPECT_EQ(ext.Bytes(2, written), expected);
      } else {
        EXPECT_EQ(ext.Buffer(), nullptr);
      }
    }
  }
}

}  // namespace
