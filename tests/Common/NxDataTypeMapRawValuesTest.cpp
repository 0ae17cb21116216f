/*
 * Runs GUID text, GUID bytes and variants through TDataConverters and checks the status, the bytes
 * written and the lengths handed back. Destinations are filled with a marker first, so a row can
 * tell a destination left alone from one that got zeros or the null GUID. The last argument of the
 * GUID routines chooses between these two on bad input, while the status stays the same. The
 * variant routine works differently: it hands back a pointer and a size, and the caller keeps the
 * variant and a scratch array alive while reading.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "NxDataTypeMap.h"
#include "PlVarArrays.h"

namespace {

using TDC = TDataConverters;

// Stored in place of bad input when errors are ignored. It has 38 characters, the length of a real
// GUID in braces, so the reported lengths are the same in both cases.
constexpr const char* kNullGuid = "{00000000-0000-0000-0000-000000000000}";

std::string Stored(const char* dest) { return std::string(dest); }

// ---- GUID text ----

TEST(TDataConvertersGuids, TextIsCheckedAndStoredWithBraces) {
  struct Case {
    const char16_t* Text;
    bool Ignore;
    TConvertStatus Status;
    const char* Stored;  // nullptr: nothing written
  };
  // Blanks around the text are dropped, missing braces are added, even a single one, and the case
  // of the digits is kept. The row with 12341-23456789abc has the right 38 characters but a dash
  // one place too late, so length alone does not make a GUID.
  const Case cases[] = {
      {u"{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}", false, csSuccess, "{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}"},
      {u" 12345678-1234-1234-1234-123456789abc\t", false, csSuccess, "{12345678-1234-1234-1234-123456789abc}"},
      {u"{12345678-1234-1234-1234-123456789abc", false, csSuccess, "{12345678-1234-1234-1234-123456789abc}"},
      {u"x", false, csInvalidGUIDValue, nullptr},
      {u"x", true, csInvalidGUIDValue, kNullGuid},
      {u"", true, csInvalidGUIDValue, kNullGuid},
      {u"{12345678-1234-1234-1234-123456789abg}", false, csInvalidGUIDValue, nullptr},
      {u"{12345678-1234-1234-12341-23456789abc}", false, csInvalidGUIDValue, nullptr},
      {u"{12345678-1234-1234-1234-123456789abcd}", true, csInvalidGUIDValue, kNullGuid},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(String(c.Text).ToUtf8());
    char dest[48];
    // 47 dots and a terminator make the untouched buffer a string that can be compared as text.
    std::memset(dest, '.', sizeof(dest));
    dest[47] = 0;
    // A source length of -1 means text up to its terminator. Both lengths are in-out: they come
    // back as 38 when a GUID or the null GUID is stored, although 39 was offered as room.
    Integer sourceLen = -1, destLen = 39;
    EXPECT_EQ(TDC::InternalStrToGuid(c.Text, sourceLen, dest, destLen, c.Ignore), c.Status);
    if (c.Stored) {
      EXPECT_EQ(Stored(dest), c.Stored);
      EXPECT_EQ(sourceLen, 38);
      EXPECT_EQ(destLen, 38);
    } else {
      EXPECT_EQ(Stored(dest), std::string(47, '.'));
    }
  }
}

TEST(TDataConvertersGuids, BytesRoundTripInStoredOrder) {
  Byte bytes[16];
  // Each byte holds its own index, so a swapped byte in one of the GUID's groups would show up in
  // the text.
  for (Byte i = 0; i < 16; ++i) bytes[i] = i;
  // 38 characters and a terminator; destLen below counts the characters alone.
  char text[39];
  Integer sourceLen = 16, destLen = 38;
  EXPECT_EQ(TDC::InternalBytesToGuid(bytes, sourceLen, text, destLen, false), csSuccess);
  EXPECT_EQ(Stored(text), "{00010203-0405-0607-0809-0A0B0C0D0E0F}");
  Byte back[16];
  std::memset(back, 0xAA, sizeof(back));
  EXPECT_EQ(TDC::InternalGuidToBytes(text, -1, back, 16, false), csSuccess);
  EXPECT_EQ(std::memcmp(back, bytes, 16), 0);
  // Lower-case digits and text without braces decode the same.
  EXPECT_EQ(TDC::InternalGuidToBytes("00010203-0405-0607-0809-0a0b0c0d0e0f", 36, back, 20, false), csSuccess);
  EXPECT_EQ(std::memcmp(back, bytes, 16), 0);
}

TEST(TDataConvertersGuids, BytesOfAnotherLengthAreNoGuid) {
  const Byte bytes[16] = {};
  char text[39] = "unchanged";
  Integer sourceLen = 15, destLen = 38;
  EXPECT_EQ(TDC::InternalBytesToGuid(bytes, sourceLen, text, destLen, false), csInvalidGUIDValue);
  EXPECT_EQ(Stored(text), "unchanged");
  // Set again so that the second call does not depend on what the first one left in it.
  sourceLen = 15;
  EXPECT_EQ(TDC::InternalBytesToGuid(bytes, sourceLen, text, destLen, true), csInvalidGUIDValue);
  EXPECT_EQ(Stored(text), kNullGuid);
}

// Malformed text and a small destination report their status; with errors ignored the
// destination gets zeros.
TEST(TDataConvertersGuids, TextToBytesFailures) {
  struct Case {
    const char* Text;
    Integer DestLen;
    bool Ignore;
    TConvertStatus Status;
    Integer Zeros;  // leading zero bytes written, -1 for none written
  };
  // A room of 15 bytes is too small for a valid GUID. With errors ignored those 15 bytes become
  // zeros, not the first 15 bytes of the GUID.
  const Case cases[] = {
      {"{00010203-0405-0607-0809-0A0B0C0D0EZZ}", 16, false, csInvalidGUIDValue, -1},
      {"{00010203-0405-0607-0809-0A0B0C0D0EZZ}", 16, true, csInvalidGUIDValue, 16},
      {"{0001}", 16, false, csInvalidGUIDValue, -1},
      {"", 16, true, csInvalidGUIDValue, 16},
      {"{00010203-0405-0607-0809-0A0B0C0D0E0F}", 15, false, csBinaryTruncated, -1},
      {"{00010203-0405-0607-0809-0A0B0C0D0E0F}", 15, true, csBinaryTruncated, 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Text << " " << c.DestLen << " " << c.Ignore);
    // One byte more than the largest DestLen, so a write past the room changes dest[16].
    Byte dest[17];
    std::memset(dest, 0xAA, sizeof(dest));
    EXPECT_EQ(TDC::InternalGuidToBytes(c.Text, -1, dest, c.DestLen, c.Ignore), c.Status);
    // For -1 the bound becomes 0 and all 17 bytes must still be 0xAA.
    const Integer zeros = std::max(c.Zeros, Integer{0});
    for (Integer i = 0; i < 17; ++i) EXPECT_EQ(dest[i], i < zeros ? 0 : 0xAA) << i;
  }
}

// ---- Raw bytes of variants ----

TEST(TDataConvertersVariantBytes, RawSizeOfEachType) {
  struct Case {
    Variant Value;
    // Text counts its terminator: u"abc" takes (3 + 1) * 2 = 8 bytes and the 8-bit "ab" takes 3.
    Integer Size;
    std::string Bytes;  // the first bytes
    TConvertStatus Status;
  };
  using namespace std::string_literals;
  // Numbers are expected with the low byte first, so 0x4241 reads as "AB". Currency counts
  // ten-thousandths: 1 is 10000 units, 0x2710, stored as 10 27 and six zeros.
  const Case cases[] = {
      {Unassigned(), 0, "", csSuccess},
      {Null(), 0, "", csSuccess},
      {Variant(SmallInt{0x4241}), 2, "AB", csSuccess},
      {Variant(Word{0x4241}), 2, "AB", csSuccess},
      {Variant(Integer{0x44434241}), 4, "ABCD", csSuccess},
      {Variant(Single{1.0f}), 4, "\0\0\x80\x3F"s, csSuccess},
      {Variant(Double{1.0}), 8, "\0\0\0\0\0\0\xF0\x3F"s, csSuccess},
      {Variant(Currency(1)), 8, "\x10\x27\0\0\0\0\0\0"s, csSuccess},
      {VarFromDateTime(1.0), 8, "\0\0\0\0\0\0\xF0\x3F"s, csSuccess},
      {Variant(Int64{0x41}), 8, "A\0\0\0\0\0\0\0"s, csSuccess},
      {Variant(UInt64{0x41}), 8, "A\0\0\0\0\0\0\0"s, csSuccess},
      {Variant(true), 1, "\x01", csSuccess},
      {Variant(ShortInt{0x41}), 1, "A", csSuccess},
      {Variant(Byte{0x41}), 1, "A", csSuccess},
      {Variant(u"abc"), 8, "a\0b\0c\0\0\0"s, csSuccess},
      {VarAsType(Variant(u"ab"), varOleStr), 6, "a\0b\0\0\0"s, csSuccess},
      {Variant(AnsiString("ab")), 3, "ab\0"s, csSuccess},
      {VarFromPointer(nullptr), 0, "", csInvalidDataMapping},
      {VarAsError(5), 0, "", csInvalidDataMapping},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.Value));
    TBytes scratch;
    const void* buffer = nullptr;
    // Starting at -1 shows that the rows without bytes, failing ones included, set the size to 0.
    Integer size = -1;
    EXPECT_EQ(TDC::InternalVariantToBytes(c.Value, scratch, buffer, size), c.Status);
    EXPECT_EQ(size, c.Size);
    // Without bytes the pointer has no promised value, so it is not read.
    if (size > 0) {
      EXPECT_EQ(std::string(static_cast<const char*>(buffer), c.Bytes.size()), c.Bytes);
    }
  }
}

TEST(TDataConvertersVariantBytes, ArraysGiveAllTheirBytesInPlace) {
  Variant bytes = VarArrayCreate({0, 9}, varByte);
  const void* buffer = nullptr;
  Integer size = 0;
  TBytes scratch;
  EXPECT_EQ(TDC::InternalVariantToBytes(bytes, scratch, buffer, size), csSuccess);
  EXPECT_EQ(size, 10);
  // The same address as the locked data proves that the array's bytes were not copied to scratch.
  // The lock taken here is released on the next line.
  EXPECT_EQ(buffer, VarArrayLock(bytes));
  VarArrayUnlock(bytes);

  // Every element's bytes, not one byte an element.
  Variant numbers = VarArrayCreate({1, 3}, varInteger);
  // The bounds are 1 to 3, so element 3 starts at byte (3 - 1) * 4 = 8, where the text check below
  // looks.
  VarArrayPut(numbers, 0x44434241, {3});
  EXPECT_EQ(TDC::InternalVariantToBytes(numbers, scratch, buffer, size), csSuccess);
  EXPECT_EQ(size, 12);
  EXPECT_EQ(std::string(static_cast<const char*>(buffer) + 8, 4), "ABCD");
  // The bounds come in pairs: 0 to 1 and 0 to 2 give 2 * 3 elements of 2 bytes, 12 in all.
  Variant matrix = VarArrayCreate({0, 1, 0, 2}, varSmallint);
  EXPECT_EQ(TDC::InternalVariantToBytes(matrix, scratch, buffer, size), csSuccess);
  EXPECT_EQ(size, 12);

  // Elements that are objects have no raw bytes.
  for (const Variant& objects : {VarArrayOf({1, 2}), VarArrayCreate({0, 1}, varOleStr)}) {
    // size still holds 12 from the matrix, so the 0 shows that a failing call resets it.
    EXPECT_EQ(TDC::InternalVariantToBytes(objects, scratch, buffer, size), csInvalidDataMapping);
    EXPECT_EQ(size, 0);
  }
}

}  // namespace
