/*
 * Checks the Internal converters that take a value directly, bring it into a narrower or
 * differently signed integer type and return a status. The range tests pass tables to
 * RunNarrowCases, which calls each function on a fresh destination and then compares status and
 * memory. With the ignore flag unset, an out-of-range value leaves the destination alone; with it
 * set, a substitute is stored and the error status still comes back. Int32 and Int64 sources are
 * clamped to the nearest bound, while UInt64 sources have a rule of their own for bit 63. The BCD
 * test stands apart: its function has no ignore flag and returns its result through a reference.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "ConverterCall.h"
#include "NxDataTypeMap.h"

namespace {

using TDC = TDataConverters;

UInt64 Bits(Int64 value) { return static_cast<UInt64>(value); }

// One narrowing call into a destination of `size` bytes: the status, and whether and what it
// wrote (nothing is written past the destination's width).
template <class V> struct TNarrowCase {
  const char* Name;
  // The arguments are the value, the destination and the ignore flag. V has to match the
  // function's parameter type exactly, because pointers to functions do not convert.
  TConvertStatus (*Fn)(V, void*, bool);
  V Value;
  std::size_t Size;
  bool Ignore;
  TConvertStatus Status;
  bool Written;
  // Given as 64 bits even for a one-byte destination: -128 is 0xFFFFFFFFFFFFFF80, of which only
  // 0x80 belongs in the byte.
  UInt64 Expected;
};

// The callers name V explicitly, since it cannot be deduced from a nested braced list.
template <class V> void RunNarrowCases(std::initializer_list<TNarrowCase<V>> cases) {
  for (const TNarrowCase<V>& c : cases) {
    SCOPED_TRACE(c.Name);
    // Only the destination of this object is used. The function gets the pointer and the flag
    // directly and does not see the conversion record.
    TConverterCall call(0, 0, c.Ignore);
    EXPECT_EQ(c.Fn(c.Value, call.Dest, c.Ignore), c.Status);
    EXPECT_TRUE(call.Holds(c.Size, c.Written, c.Expected));
  }
}

TEST(TDataConvertersNarrowing, FromInt32) {
  constexpr Integer kMin = std::numeric_limits<Integer>::min();
  // 256 for UInt8 shows why the range is tested before the cast: its low byte is 0, yet the clamp
  // must be 255. For UInt32 and UInt64 only negative sources can fail, as every Int32 from 0 up
  // fits, so their only clamp is 0.
  RunNarrowCases<Integer>({
      {"Int8 127", TDC::InternalInt32ToInt8, 127, 1, false, csSuccess, true, 127},
      {"Int8 200", TDC::InternalInt32ToInt8, 200, 1, false, csValueOutOfRange, false, 0},
      {"Int8 200 ignored", TDC::InternalInt32ToInt8, 200, 1, true, csValueOutOfRange, true, 127},
      {"Int8 -200 ignored", TDC::InternalInt32ToInt8, -200, 1, true, csValueOutOfRange, true, Bits(-128)},
      {"UInt8 255", TDC::InternalInt32ToUInt8, 255, 1, false, csSuccess, true, 255},
      {"UInt8 -1 ignored", TDC::InternalInt32ToUInt8, -1, 1, true, csValueOutOfRange, true, 0},
      {"UInt8 256 ignored", TDC::InternalInt32ToUInt8, 256, 1, true, csValueOutOfRange, true, 255},
      {"Int16 -32768", TDC::InternalInt32ToInt16, -32768, 2, false, csSuccess, true, Bits(-32768)},
      {"Int16 40000 ignored", TDC::InternalInt32ToInt16, 40000, 2, true, csValueOutOfRange, true, 32767},
      {"Int16 -40000", TDC::InternalInt32ToInt16, -40000, 2, false, csValueOutOfRange, false, 0},
      {"UInt16 65535", TDC::InternalInt32ToUInt16, 65535, 2, false, csSuccess, true, 65535},
      {"UInt16 70000 ignored", TDC::InternalInt32ToUInt16, 70000, 2, true, csValueOutOfRange, true, 65535},
      {"UInt32 max", TDC::InternalInt32ToUInt32, 2147483647, 4, false, csSuccess, true, 2147483647},
      {"UInt32 min ignored", TDC::InternalInt32ToUInt32, kMin, 4, true, csValueOutOfRange, true, 0},
      {"UInt32 -1", TDC::InternalInt32ToUInt32, -1, 4, false, csValueOutOfRange, false, 0},
      {"UInt64 5", TDC::InternalInt32ToUInt64, 5, 8, false, csSuccess, true, 5},
      {"UInt64 -1 ignored", TDC::InternalInt32ToUInt64, -1, 8, true, csValueOutOfRange, true, 0},
  });
}

TEST(TDataConvertersNarrowing, FromInt64) {
  constexpr Int64 kMin = std::numeric_limits<Int64>::min();
  // Several values look valid once cut to 32 bits, so the test has to be made on all 64. 2^32 has
  // a zero low half but must clamp to 32767 for Int16, and -2147483649 has the low half 0x7FFFFFFF
  // but must clamp to the minimum and not the maximum.
  RunNarrowCases<Int64>({
      {"Int8 -128", TDC::InternalInt64ToInt8, -128, 1, false, csSuccess, true, Bits(-128)},
      {"Int8 300 ignored", TDC::InternalInt64ToInt8, 300, 1, true, csValueOutOfRange, true, 127},
      {"Int8 -300 ignored", TDC::InternalInt64ToInt8, -300, 1, true, csValueOutOfRange, true, Bits(-128)},
      {"UInt8 -1", TDC::InternalInt64ToUInt8, -1, 1, false, csValueOutOfRange, false, 0},
      {"Int16 2^32 ignored", TDC::InternalInt64ToInt16, Int64{1} << 32, 2, true, csValueOutOfRange, true, 32767},
      {"UInt16 -5 ignored", TDC::InternalInt64ToUInt16, -5, 2, true, csValueOutOfRange, true, 0},
      {"Int32 min", TDC::InternalInt64ToInt32, -2147483648LL, 4, false, csSuccess, true, Bits(-2147483648LL)},
      {"Int32 min-1 ignored", TDC::InternalInt64ToInt32, -2147483649LL, 4, true, csValueOutOfRange, true,
       Bits(-2147483648LL)},
      {"Int32 2^31", TDC::InternalInt64ToInt32, 2147483648LL, 4, false, csValueOutOfRange, false, 0},
      {"UInt32 2^32-1", TDC::InternalInt64ToUInt32, 4294967295LL, 4, false, csSuccess, true, 4294967295},
      {"UInt32 2^32 ignored", TDC::InternalInt64ToUInt32, 4294967296LL, 4, true, csValueOutOfRange, true,
       4294967295},
      {"UInt64 max", TDC::InternalInt64ToUInt64, std::numeric_limits<Int64>::max(), 8, false, csSuccess, true,
       0x7FFFFFFFFFFFFFFF},
      {"UInt64 min", TDC::InternalInt64ToUInt64, kMin, 8, false, csValueOutOfRange, false, 0},
      {"UInt64 min ignored", TDC::InternalInt64ToUInt64, kMin, 8, true, csValueOutOfRange, true, 0},
  });
}

// Bit 63 set reads as a negative value: the clamp is 0, not the type's maximum.
TEST(TDataConvertersNarrowing, FromUInt64) {
  constexpr UInt64 kMax = std::numeric_limits<UInt64>::max();
  constexpr UInt64 kBit63 = UInt64{1} << 63;
  // The rows come in neighbours around bit 63: for Int16, 2^63-1 clamps to 32767 and 2^63 to 0.
  // This differs from the converters that take a TConvertInfo, where UInt64ToInt8 turns an ignored
  // 2^63 into 127. The two families therefore cannot replace each other without changing results.
  // Int64 follows the same rule, so its ignored overflow is 0 as well.
  RunNarrowCases<UInt64>({
      {"Int8 127", TDC::InternalUInt64ToInt8, 127, 1, false, csSuccess, true, 127},
      {"Int8 200", TDC::InternalUInt64ToInt8, 200, 1, false, csValueOutOfRange, false, 0},
      {"Int8 200 ignored", TDC::InternalUInt64ToInt8, 200, 1, true, csValueOutOfRange, true, 127},
      {"Int8 max ignored", TDC::InternalUInt64ToInt8, kMax, 1, true, csValueOutOfRange, true, 0},
      {"Int8 max", TDC::InternalUInt64ToInt8, kMax, 1, false, csValueOutOfRange, false, 0},
      {"UInt8 256 ignored", TDC::InternalUInt64ToUInt8, 256, 1, true, csValueOutOfRange, true, 255},
      {"UInt8 2^63 ignored", TDC::InternalUInt64ToUInt8, kBit63, 1, true, csValueOutOfRange, true, 0},
      {"Int16 2^63-1 ignored", TDC::InternalUInt64ToInt16, kBit63 - 1, 2, true, csValueOutOfRange, true, 32767},
      {"Int16 2^63 ignored", TDC::InternalUInt64ToInt16, kBit63, 2, true, csValueOutOfRange, true, 0},
      {"UInt16 65535", TDC::InternalUInt64ToUInt16, 65535, 2, false, csSuccess, true, 65535},
      {"UInt16 max ignored", TDC::InternalUInt64ToUInt16, kMax, 2, true, csValueOutOfRange, true, 0},
      {"Int32 2^31-1", TDC::InternalUInt64ToInt32, 2147483647, 4, false, csSuccess, true, 2147483647},
      {"Int32 2^31 ignored", TDC::InternalUInt64ToInt32, 2147483648u, 4, true, csValueOutOfRange, true,
       2147483647},
      {"Int32 max ignored", TDC::InternalUInt64ToInt32, kMax, 4, true, csValueOutOfRange, true, 0},
      {"UInt32 2^32 ignored", TDC::InternalUInt64ToUInt32, UInt64{1} << 32, 4, true, csValueOutOfRange, true,
       4294967295},
      {"UInt32 2^63 ignored", TDC::InternalUInt64ToUInt32, kBit63, 4, true, csValueOutOfRange, true, 0},
      {"Int64 2^63-1", TDC::InternalUInt64ToInt64, kBit63 - 1, 8, false, csSuccess, true, kBit63 - 1},
      {"Int64 2^63", TDC::InternalUInt64ToInt64, kBit63, 8, false, csValueOutOfRange, false, 0},
      {"Int64 max ignored", TDC::InternalUInt64ToInt64, kMax, 8, true, csValueOutOfRange, true, 0},
  });
}

TEST(TDataConvertersNarrowing, BCDToUInt64) {
  struct Case {
    // Ten-thousandths, the 64-bit form of a BCD value: 1234500 stands for 123.45.
    Int64 Units;
    TConvertStatus Status;
    UInt64 Value;
  };
  // The value is divided by 10000 and a remainder gives csFractionTruncated: 1234500 leaves 123
  // and a rest of 4500. The sign has to be judged on the units and not on the quotient, as -5000
  // would divide to 0 and pass for a plain truncation. The largest Int64 gives 922337203685477
  // with a rest of 5807.
  const Case cases[] = {
      {1234500, csFractionTruncated, 123},             // 123.45
      {50000, csSuccess, 5},                           // 5
      {-10000, csValueOutOfRange, 0},                  // -1
      {-5000, csValueOutOfRange, 0},                   // -0.5
      {0, csSuccess, 0},                               //
      {std::numeric_limits<Int64>::max(), csFractionTruncated, 922337203685477},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Units);
    // 99 is not an expected result, so the rows that end in 0 prove that the function assigns the
    // value even when it reports an error.
    UInt64 value = 99;
    EXPECT_EQ(TDC::InternalBCDToUInt64(&c.Units, value), c.Status);
    EXPECT_EQ(value, c.Value);
  }
}

}  // namespace
