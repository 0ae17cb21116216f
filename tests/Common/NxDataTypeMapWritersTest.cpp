#include <gtest/gtest.h>

#include <cstring>

#include "NxCLRClasses.h"
#include "NxDataTypeMap.h"
#include "PlExceptions.h"

namespace {

using TDC = TDataConverters;

// A destination slot of an Ext form, with the heap its buffers come from.
class TDataConvertersExtSlot : public ::testing::Test {
protected:
  ~TDataConvertersExtSlot() override { Heap.DisposeBuf(Buffer()); }
  Pointer Buffer() const { return Marshal::ReadIntPtr(Slot); }
  void Store(const char* bytes, Integer count) {
    Pointer buf = Heap.NewBuf(count);
    std::memcpy(buf, bytes, count);
    Heap.DisposeBuf(Buffer());
    Marshal::WriteIntPtr(Slot, buf);
  }
  std::string Bytes(Integer offset, Integer count) const {
    return std::string(static_cast<const char*>(Buffer()) + offset, count);
  }

  TStringHeap Heap;
  Byte Slot[8] = {};
};

// ---- Text ----

TEST(TDataConvertersWriters, AnsiTextFitRule) {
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
    char dest[8] = "xxxxxxx";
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
  Integer textLen = -1, destLen = 4;
  EXPECT_EQ(TDC::InternalWritePWChar(text, 1, textLen, dest, 1, destLen, false), csSuccess);
  EXPECT_EQ(std::u16string(dest, 5), std::u16string(u"-xyz\0", 5));
  EXPECT_EQ(textLen, 3);
  EXPECT_EQ(destLen, 4);
  textLen = 4, destLen = 2;
  EXPECT_EQ(TDC::InternalWritePWChar(text, 0, textLen, dest, 0, destLen, true), csStringTruncated);
  EXPECT_EQ(std::u16string(dest, 3), std::u16string(u"wx\0", 3));
}

TEST_F(TDataConvertersExtSlot, ExtAnsiTextKeepsThePrefixAndReplacesTheBuffer) {
  Store("OLDTEXT", 8);
  const Pointer old = Buffer();
  Integer textLen = 3, destLen = 10;
  EXPECT_EQ(TDC::InternalWriteExtPAChar(&Heap, "abc", 0, textLen, Slot, 2, destLen, false), csSuccess);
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
  Integer textLen = -1, destLen = 3;
  EXPECT_EQ(TDC::InternalWriteExtPWChar(&Heap, u"abcd", 0, textLen, Slot, 0, destLen, true), csStringTruncated);
  ASSERT_NE(Buffer(), nullptr);
  EXPECT_EQ(Marshal::PtrToStringUni(Buffer()), "abc");
  EXPECT_EQ(destLen, 3);
  EXPECT_EQ(textLen, 4);
}

// ---- Bytes ----

TEST(TDataConvertersWriters, BytesFitRule) {
  const char* source = "0123456789";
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
  Integer sourceLen = 3, destLen = 6;
  EXPECT_EQ(TDC::InternalCopyToVarBytes("abc", 0, sourceLen, dest, 2, destLen, false), csSuccess);
  EXPECT_EQ(Marshal::ReadInt16(dest), 5);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(dest) + 2, 6), "..abc.");
  EXPECT_EQ(destLen, 5);
  // The exact form leaves the caller's lengths alone.
  EXPECT_EQ(TDC::InternalExactCopyToVarBytes("wxyz", 4, dest, 3, true), csBinaryTruncated);
  EXPECT_EQ(Marshal::ReadInt16(dest), 3);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(dest) + 2, 3), "wxy");
  char bytes[4] = "...";
  EXPECT_EQ(TDC::InternalExactCopyToBytes("ab", 2, bytes, 3, false), csSuccess);
  EXPECT_STREQ(bytes, "ab.");
}

TEST_F(TDataConvertersExtSlot, ExtBytes) {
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
  Store("\x04\x00" "HEAD", 6);
  Integer sourceLen = 2, destLen = 10;
  EXPECT_EQ(TDC::InternalCopyToExtVarBytes(&Heap, "ab", 0, sourceLen, Slot, 3, destLen, false), csSuccess);
  EXPECT_EQ(Marshal::ReadInt16(Buffer()), 5);
  EXPECT_EQ(Bytes(2, 5), "HEAab");
  EXPECT_EQ(destLen, 5);
  EXPECT_EQ(TDC::InternalExactCopyToExtVarBytes(&Heap, "xyz", 3, Slot, 8, false), csSuccess);
  EXPECT_EQ(Marshal::ReadInt16(Buffer()), 3);
  EXPECT_EQ(Bytes(2, 3), "xyz");
}

// ---- Blobs ----

class TDataConvertersBlobSlot : public ::testing::Test {
protected:
  TDataConvertersBlobSlot() { Marshal::WriteIntPtr(Slot, Blob); }
  ~TDataConvertersBlobSlot() override { Blob->Release(); }
  std::string Content() const {
    const TBytes bytes = Blob->GetAsBytes();
    return std::string(bytes.begin(), bytes.end());
  }

  TBlob* Blob = new TBlob;
  Byte Slot[8] = {};
};

TEST_F(TDataConvertersBlobSlot, WritesWithoutALimitAndAppendsAtAnOffset) {
  Blob->SetAsBytes({'o', 'l', 'd'});
  Integer sourceLen = 5, destLen = 0;
  EXPECT_EQ(TDC::InternalCopyToBlob("hello", 0, sourceLen, Slot, 0, destLen, false), csSuccess);
  EXPECT_EQ(Content(), "hello");  // cleared first
  EXPECT_EQ(destLen, 5);
  sourceLen = 6, destLen = -1;
  EXPECT_EQ(TDC::InternalCopyToBlob(" world", 0, sourceLen, Slot, 5, destLen, false), csSuccess);
  EXPECT_EQ(Content(), "hello world");
  EXPECT_EQ(destLen, 11);
}

TEST_F(TDataConvertersBlobSlot, CapacityLimitsTheCount) {
  Integer sourceLen = 5, destLen = 3;
  EXPECT_EQ(TDC::InternalCopyToBlob("hello", 0, sourceLen, Slot, 0, destLen, false), csBinaryTruncated);
  EXPECT_EQ(Content(), "");
  sourceLen = 5, destLen = 3;
  EXPECT_EQ(TDC::InternalCopyToBlob("hello", 0, sourceLen, Slot, 0, destLen, true), csBinaryTruncated);
  EXPECT_EQ(Content(), "hel");
  // An offset that uses up the capacity leaves no room rather than lifting the limit.
  sourceLen = 2, destLen = 3;
  EXPECT_EQ(TDC::InternalCopyToBlob("lo", 0, sourceLen, Slot, 3, destLen, true), csBinaryTruncated);
  EXPECT_EQ(Content(), "hel");
  EXPECT_EQ(TDC::InternalExactCopyToBlob("abc", 3, Slot, 0, false), csSuccess);
  EXPECT_EQ(Content(), "abc");
}

TEST(TDataConvertersWriters, BlobSlotWithoutBlobIsAnAssertion) {
  Byte slot[8] = {};
  Integer sourceLen = 2, destLen = 0;
  EXPECT_THROW(TDC::InternalCopyToBlob("ab", 0, sourceLen, slot, 0, destLen, false), EAssertionFailed);
}

}  // namespace
