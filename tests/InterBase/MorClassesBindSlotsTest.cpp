// The bytes of a parameter's bind slot: by data type, connection and server, and never too
// small for what the binding writes into it.

#include <gtest/gtest.h>

#include <limits>

#include "ExceptionMessage.h"
#include "MorClasses.h"
#include "NxMemData.h"

namespace {

// Values are positional. The second multiplies text length only when the first is true, and a last
// value of 1 widens a dtDate slot from 4 bytes to 8.
const TBindSlotContext kPlain{false, 1, false, 3};
const TBindSlotContext kUnicode{true, 3, false, 3};
// The third value switches dtFMTBCD with DBType 408 to text: size 18 needs 8 bytes under kPlain
// but 1024 × 4 + 4 = 4100 here.
const TBindSlotContext kFB4{true, 4, true, 3};
const TBindSlotContext kDialect1{false, 1, false, 1};

TEST(MorBindSlots, SlotSizeTable) {
  struct Case {
    // A zoned SubType overrides DataType: dtString of size 30 with dtTimeStampTZEx gets 12 bytes,
    // not 34.
    Word DataType, SubType;
    // With -1 the data type decides. 419 raises dtFloat from 8 bytes to 16 but leaves dtInt64 at
    // 8.
    Integer DBType;
    bool Output;
    Integer Size;
    // One row binds a temporary here. Brace initialization of the array extends its lifetime to
    // that of the array; copying the rows into a container would leave the reference dangling.
    const TBindSlotContext& Context;
    // SizeAfter differs from Size only where dtFMTBCD goes as text, since the call then raises the
    // caller's size from 18 to 1024.
    Integer Slot, SizeAfter;
  };
  // Text slots add 4 bytes to the data and byte slots add 2: dtString of 10 under kUnicode is 10 ×
  // 3 + 4 = 34, dtBytes of 8 is 10. An input dtGuid reserves at least 16 + 2, even for size 4.
  const Case cases[] = {
      {dtUnknown, 0, -1, false, 0, kPlain, 0, 0},
      {dtString, 0, -1, false, 10, kPlain, 14, 10},
      {dtString, 0, -1, false, 10, kUnicode, 34, 10},
      {dtReserved5, 0, -1, true, 40, kUnicode, 124, 40},
      {dtWideString, 0, -1, false, 10, kPlain, 44, 10},
      {dtWideString, 0, -1, false, 10, kUnicode, 34, 10},
      {dtReserved6, 0, -1, false, 0, kPlain, 4, 0},
      {dtInt8, 0, -1, false, 0, kPlain, 2, 0},
      {dtInt16, 0, -1, false, 0, kPlain, 2, 0},
      {dtUInt8, 0, -1, false, 0, kPlain, 2, 0},
      {dtBoolean, 0, -1, false, 0, kPlain, 2, 0},
      {dtInt32, 0, -1, false, 0, kPlain, 4, 0},
      {dtUInt16, 0, -1, false, 0, kPlain, 4, 0},
      {dtSingle, 0, -1, false, 0, kPlain, 4, 0},
      {dtInt64, 0, -1, false, 0, kPlain, 8, 0},
      {dtUInt32, 0, -1, false, 0, kPlain, 8, 0},
      {dtUInt64, 0, -1, false, 0, kPlain, 8, 0},
      {dtFloat, 0, -1, false, 0, kPlain, 8, 0},
      {dtCurrency, 0, -1, false, 0, kPlain, 8, 0},
      {dtBCD, 0, -1, false, 0, kPlain, 8, 0},
      // Int128 and DecFloat through the object-oriented API.
      {dtFloat, 0, 419, false, 0, kPlain, 16, 0},
      {dtFMTBCD, 0, 421, false, 0, kFB4, 16, 0},
      {dtFMTBCD, 0, 420, false, 0, kFB4, 8, 0},
      {dtInt64, 0, 419, false, 0, kPlain, 8, 0},
      // FMT BCD: a 64-bit integer, or text against Firebird 4.
      {dtFMTBCD, 0, 408, false, 18, kPlain, 8, 18},
      {dtFMTBCD, 0, 408, false, 18, kFB4, 4100, 1024},
      {dtFMTBCD, 0, 408, false, 18, TBindSlotContext{false, 4, true, 3}, 1028, 1024},
      {dtDate, 0, -1, false, 0, kPlain, 4, 0},
      {dtTime, 0, -1, false, 0, kDialect1, 8, 0},
      {dtDate, 0, -1, false, 0, kDialect1, 8, 0},
      {dtDateTime, 0, -1, false, 0, kPlain, 8, 0},
      {dtSQLTimeStamp, 0, -1, false, 0, kPlain, 8, 0},
      {dtBytes, 0, -1, false, 8, kUnicode, 10, 8},
      {dtVarBytes, 0, -1, true, 100, kPlain, 102, 100},
      {dtBlob, 0, -1, false, 0, kPlain, 8, 0},
      {dtMemo, 0, -1, false, 0, kPlain, 8, 0},
      {dtWideMemo, 0, -1, false, 0, kPlain, 8, 0},
      {dtArray, 0, -1, false, 0, kPlain, 8, 0},
      // Zoned values, by data type or sub type.
      {dtTimeTZ, 0, -1, false, 0, kPlain, 8, 0},
      {dtTimeTZEx, 0, -1, false, 0, kPlain, 8, 0},
      {dtTimeStampTZ, 0, -1, false, 0, kPlain, 12, 0},
      {dtTimeStampTZEx, 0, -1, false, 0, kPlain, 12, 0},
      {dtDateTime, dtTimeTZ, -1, false, 0, kPlain, 8, 0},
      {dtString, dtTimeStampTZEx, -1, false, 30, kPlain, 12, 30},
      // GUIDs: text out, 16 binary bytes in.
      {dtGuid, 0, -1, true, 38, kUnicode, 116, 38},
      {dtGuid, 0, -1, true, 38, kPlain, 40, 38},
      {dtGuid, 0, -1, false, 16, kPlain, 18, 16},
      {dtGuid, 0, -1, false, 4, kPlain, 18, 4},
      {dtGuid, 0, -1, false, 0, kUnicode, 18, 0},
      {dtGuid, 0, -1, false, 38, kPlain, 40, 38},
  };
  for (const Case& c : cases) {
    // The call takes the size by reference and may change it, so each row works on a copy.
    Integer size = c.Size;
    EXPECT_EQ(GetBindSlotSize(c.DataType, c.SubType, c.DBType, c.Output, size, c.Context), c.Slot)
        << c.DataType << "/" << c.SubType << " db " << c.DBType << " size " << c.Size;
    EXPECT_EQ(size, c.SizeAfter) << c.DataType;
  }
}

TEST(MorBindSlots, SizesWithoutASlotRaise) {
  Integer size = 0;
  // Word{101} keeps the list to one element type, which the braced range needs for deduction.
  for (Word type : {dtVariant, dtObject, dtExtString, dtSQLTimeStampOffset, Word{101}}) {
    EXPECT_EQ(MessageOf([&] { GetBindSlotSize(type, 0, -1, false, size, kPlain); }), "Unknown data type") << type;
  }
  size = -1;
  EXPECT_EQ(MessageOf([&] { GetBindSlotSize(dtString, 0, -1, false, size, kPlain); }),
            "A parameter of size -1 does not fit a bind buffer");
  // size × 4 + 4 would wrap around 32 bits.
  size = std::numeric_limits<Integer>::max() / 2;
  // 1073741823 × 4 + 4 is exactly 2^32, which would wrap to a slot of 0 bytes.
  EXPECT_EQ(MessageOf([&] { GetBindSlotSize(dtWideString, 0, -1, false, size, kPlain); }),
            "A parameter of size 1073741823 does not fit a bind buffer");
  size = std::numeric_limits<Integer>::max();
  // No multiplier is involved here: the 2 extra bytes alone exceed the largest Integer.
  EXPECT_EQ(MessageOf([&] { GetBindSlotSize(dtVarBytes, 0, -1, false, size, kPlain); }),
            "A parameter of size 2147483647 does not fit a bind buffer");
}

}  // namespace
