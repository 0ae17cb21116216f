/*
 * Checks that an 80-bit extended value survives its 16-byte slot, byte for byte for 1 and -1 and
 * by value for the extremes.
 */
#include "PlExtended.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

TEST(ExtendedTest, SlotHoldsTheTenValueBytes) {
  EXPECT_EQ(ExtendedSize, 16u);
  EXPECT_EQ(ExtendedValueSize, 10u);
  EXPECT_EQ(std::numeric_limits<Extended>::digits, 64);

  // 1.0 in the x87 format: mantissa 0x8000000000000000, biased exponent 0x3FFF.
  const Byte one[ExtendedSize] = {0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
  EXPECT_EQ(ReadExtended(one), 1.0L);  // the padding is ignored

  // The spare byte on each side shows that a write stays inside its 16 bytes. The 0x55 filling
  // shows that the six padding bytes are written as zero rather than left alone.
  Byte buf[ExtendedSize + 2];
  std::memset(buf, 0x55, sizeof(buf));
  WriteExtended(buf + 1, -1.0L);  // unaligned on purpose
  const Byte minusOne[ExtendedSize] = {0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0xBF, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(buf + 1, minusOne, ExtendedSize), 0);
  EXPECT_EQ(buf[0], 0x55);
  EXPECT_EQ(buf[ExtendedSize + 1], 0x55);
}

TEST(ExtendedTest, ValuesRoundTripThroughBuffers) {
  Byte buf[ExtendedSize];
  for (Extended v : {0.1L, -0.0L, std::numeric_limits<Extended>::max(), std::numeric_limits<Extended>::denorm_min(),
                     std::numeric_limits<Extended>::infinity(), 12345678901234567890.0L}) {
    WriteExtended(buf, v);
    const Extended back = ReadExtended(buf);
    EXPECT_EQ(back, v);
    // -0.0 equals 0.0, so the comparison above cannot tell a lost sign.
    EXPECT_EQ(std::signbit(back), std::signbit(v));
  }
  // NaN never equals itself, hence no place in the loop.
  WriteExtended(buf, std::numeric_limits<Extended>::quiet_NaN());
  EXPECT_TRUE(std::isnan(ReadExtended(buf)));
}
