#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ConverterCall.h"
#include "NxCLRClasses.h"
#include "NxDataTypeMap.h"
#include "PlExtended.h"

namespace {

using TDC = TDataConverters;
using TConverter = TConvertStatus (*)(TConvertInfo&);

// A converter call on a dtBoolean word into a destination filled with kUntouched.
struct TCall : TConverterCall {
  TCall(Word word, Integer destLen = 0, Integer destScale = 0, bool ignore = false)
      : TConverterCall(destLen, destScale, ignore) {
    Marshal::WriteUInt16(Source, word);
  }
};

TEST(TDataConvertersBool, NumbersAreOneOrZero) {
  struct Case {
    TConverter Fn;
    std::size_t Size;
  };
  const Case cases[] = {{TDC::BoolToInt8, 1},  {TDC::BoolToUInt8, 1},  {TDC::BoolToInt16, 2},
                        {TDC::BoolToUInt16, 2}, {TDC::BoolToInt32, 4}, {TDC::BoolToUInt32, 4},
                        {TDC::BoolToInt64, 8},  {TDC::BoolToUInt64, 8}};
  for (const Case& c : cases) {
    for (Word word : {Word{1}, Word{0xFFFF}, Word{0x8000}, Word{0}}) {
      TCall call(word);
      EXPECT_EQ(c.Fn(call.Info), csSuccess);
      EXPECT_EQ(call.Low(c.Size), word != 0 ? 1u : 0u);
      EXPECT_EQ(call.Dest[c.Size], kUntouched);
    }
  }
  TCall single(0x8000);
  EXPECT_EQ(TDC::BoolToSingle(single.Info), csSuccess);
  Single value;
  std::memcpy(&value, single.Dest, sizeof(value));
  EXPECT_EQ(value, 1.0f);
  TCall floatFalse(0);
  EXPECT_EQ(TDC::BoolToFloat(floatFalse.Info), csSuccess);
  EXPECT_EQ(Marshal::ReadDouble(floatFalse.Dest), 0.0);
  TCall extended(1);
  EXPECT_EQ(TDC::BoolToExtended(extended.Info), csSuccess);
  EXPECT_EQ(ReadExtended(extended.Dest), 1);
  EXPECT_EQ(extended.Dest[ExtendedSize - 1], 0);
}

TEST(TDataConvertersBool, BCDAndFMTBCD) {
  for (Integer scale : {0, 1, 2, 4}) {
    TCall call(1, 10, scale);
    EXPECT_EQ(TDC::BoolToBCD(call.Info), csSuccess);
    EXPECT_EQ(call.Low(8), 10000u);
  }
  TCall fits(0xFFFF, 10, 2);
  EXPECT_EQ(TDC::BoolToFMTBCD(fits.Info), csSuccess);
  TBcd bcd;
  std::memcpy(&bcd, fits.Dest, sizeof(bcd));
  EXPECT_EQ(BcdToStr(bcd).ToUtf8(), "1");
  TCall noRoom(1, 0, 2);
  EXPECT_EQ(TDC::BoolToFMTBCD(noRoom.Info), csValueOutOfRange);
  EXPECT_EQ(noRoom.Dest[0], kUntouched);
  TCall zero(1, 0, 2, true);
  EXPECT_EQ(TDC::BoolToFMTBCD(zero.Info), csValueOutOfRange);
  EXPECT_EQ(std::memcmp(zero.Dest, &Bcd_0, sizeof(TBcd)), 0);
}

TEST(TDataConvertersBool, TextOverflowsAsAValue) {
  struct Case {
    const char* Name;
    TConverter Fn;
    Word Source;
    Integer DestLen;
    bool Ignore;
    TConvertStatus Status;
    const char* Written;  // nullptr: untouched
    Integer SourceLen, DestLenAfter;
  };
  const Case cases[] = {
      {"true", TDC::BoolToAStr, 0xFFFF, 10, false, csSuccess, "True", 4, 4},
      {"false short", TDC::BoolToAStr, 0, 3, false, csValueOverflow, nullptr, 5, 3},
      {"false short ignored", TDC::BoolToAStr, 0, 3, true, csValueOverflow, "Fal", 5, 3},
      {"false exact", TDC::BoolToAStr, 0, 5, false, csSuccess, "False", 5, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TCall call(c.Source, c.DestLen, 0, c.Ignore);
    EXPECT_EQ(c.Fn(call.Info), c.Status);
    EXPECT_EQ(call.Info.SourceLen, c.SourceLen);
    EXPECT_EQ(call.Info.DestLen, c.DestLenAfter);
    if (c.Written) {
      const std::size_t n = std::strlen(c.Written);
      EXPECT_EQ(call.Text(n + 1), std::string(c.Written, n + 1));
    } else {
      EXPECT_EQ(call.Dest[0], kUntouched);
    }
  }
  TCall wide(1, 10);
  EXPECT_EQ(TDC::BoolToWStr(wide.Info), csSuccess);
  String written(5, u' ');
  std::memcpy(written.data(), wide.Dest, 10);
  EXPECT_EQ(written, String(u"True\0", 5));

  TStringHeap heap;
  Byte slot[8] = {};
  TCall ext(0, 10);
  ext.Info.StringHeap = &heap;
  ext.Info.Dest = slot;
  EXPECT_EQ(TDC::BoolToExtAStr(ext.Info), csSuccess);
  EXPECT_STREQ(static_cast<const char*>(Marshal::ReadIntPtr(slot)), "False");
  heap.DisposeBuf(Marshal::ReadIntPtr(slot));
}

TEST(TDataConvertersBool, BytesOfASixteenBitOneOrZero) {
  TCall stored(0xFFFF, 2);
  EXPECT_EQ(TDC::BoolToBytes(stored.Info), csSuccess);
  EXPECT_EQ(stored.Text(3), std::string("\x01\x00\xAA", 3));
  EXPECT_EQ(stored.Info.SourceLen, 2);
  TCall varBytes(0, 2);
  EXPECT_EQ(TDC::BoolToVarBytes(varBytes.Info), csSuccess);
  EXPECT_EQ(varBytes.Text(4), std::string("\x02\x00\x00\x00", 4));
  TCall shortDest(1, 1);
  EXPECT_EQ(TDC::BoolToBytes(shortDest.Info), csBinaryTruncated);
  EXPECT_EQ(shortDest.Dest[0], kUntouched);
  TCall cut(1, 1, 0, true);
  EXPECT_EQ(TDC::BoolToBytes(cut.Info), csBinaryTruncated);
  EXPECT_EQ(cut.Text(2), "\x01\xAA");
}

TEST(TDataConvertersBool, VariantIsBoolean) {
  TVariantObject* object = new TVariantObject;
  for (Word word : {Word{0}, Word{0x8000}}) {
    TCall call(word);
    Marshal::WriteIntPtr(call.Dest, object);
    EXPECT_EQ(TDC::BoolToVariant(call.Info), csSuccess);
    EXPECT_EQ(object->GetValue().VType(), varBoolean);
    EXPECT_EQ(object->GetValue().AsBoolean(), word != 0);
  }
  object->Release();
}

}  // namespace
