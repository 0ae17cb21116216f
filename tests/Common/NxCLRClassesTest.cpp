/*
 * Checks the helpers that read, write and copy raw memory, convert numbers to bytes and back, and
 * turn memory into strings. Expected values are spelled out byte by byte in little-endian order,
 * with offsets chosen so that values straddle their natural alignment. Many cases feed the result
 * of one call into its counterpart, so a write is checked by the matching read. The edge cases are
 * null pointers, zero or negative lengths and overlapping ranges.
 */
#include "NxCLRClasses.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "PlExceptions.h"

namespace {

TEST(Marshal, TypedReadsAtUnalignedOffsets) {
  // Read little-endian: FF FF at offset 1 is -1 or 65535 depending on the type, and 01 00 00 80 at
  // offset 3 is 0x80000001. The 8-byte read at offset 1 takes all bytes up to 0x03.
  const Byte bytes[] = {0xAA, 0xFF, 0xFF, 0x01, 0x00, 0x00, 0x80, 0x02, 0x03, 0x04};
  EXPECT_EQ(Marshal::ReadInt16(bytes, 1), -1);
  EXPECT_EQ(Marshal::ReadUInt16(bytes, 1), 65535);
  EXPECT_EQ(Marshal::ReadInt8(bytes, 1), -1);
  EXPECT_EQ(Marshal::ReadByte(bytes), 0xAA);
  EXPECT_EQ(Marshal::ReadInt32(bytes, 3), static_cast<Integer>(0x80000001u));
  EXPECT_EQ(Marshal::ReadUInt32(bytes, 3), 0x80000001u);
  EXPECT_EQ(Marshal::ReadUInt64(bytes, 1), 0x030280000001FFFFull);
}

TEST(Marshal, WritesLandAtAddressPlusOffset) {
  // Twelve bytes leave room for the furthest write, the double at offset 3, which ends at index
  // 10.
  Byte bytes[12] = {};
  Marshal::WriteInt32(bytes, 4, 1);
  EXPECT_EQ((std::vector<Byte>(bytes, bytes + 9)), (std::vector<Byte>{0, 0, 0, 0, 1, 0, 0, 0, 0}));
  // Without an offset the value goes to the address itself: -2 is stored as FE FF.
  Marshal::WriteInt16(bytes, SmallInt{-2});
  EXPECT_EQ(bytes[0], 0xFE);
  EXPECT_EQ(bytes[1], 0xFF);
  Marshal::WriteDouble(bytes, 3, 1.5);
  EXPECT_EQ(Marshal::ReadDouble(bytes, 3), 1.5);
  Marshal::WriteIntPtr(bytes, 1, static_cast<Pointer>(bytes));
  EXPECT_EQ(Marshal::ReadIntPtr(bytes, 1), static_cast<Pointer>(bytes));
  Marshal::WriteInt64(bytes, 2, Int64{-3});
  EXPECT_EQ(Marshal::ReadInt64(bytes, 2), -3);
  EXPECT_EQ(Marshal::ReadNativeInt(bytes, 2), -3);
}

TEST(Marshal, AllocReallocFree) {
  Pointer p = Marshal::AllocHGlobal(4);
  Marshal::WriteInt32(p, 0x11223344);
  // Reallocation may move the block, so the returned pointer replaces the old one. The first 4
  // bytes keep their content.
  p = Marshal::ReallocHGlobal(p, 64);
  EXPECT_EQ(Marshal::ReadInt32(p), 0x11223344);
  Marshal::FreeHGlobal(p);
  Marshal::FreeHGlobal(nullptr);
  // A request for zero bytes gives null and not a unique pointer, so null here does not mean
  // failure; an unsatisfiable size throws.
  EXPECT_EQ(Marshal::AllocHGlobal(0), nullptr);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)  // the sanitizers abort on such a request
  EXPECT_THROW(Marshal::AllocHGlobal(NativeInt{1} << 62), EOutOfMemory);
#endif
}

TEST(Marshal, AnsiStringsWithAndWithoutLength) {
  // With a length the zero byte is kept as a character; without one, reading stops at it. A length
  // of 0 or below gives an empty string.
  const char bytes[] = {'a', 0, 'b'};
  const AnsiString three = Marshal::PtrToStringAnsi(bytes, 3);
  EXPECT_EQ(three.size(), 3u);
  EXPECT_EQ(three[1], '\0');
  EXPECT_EQ(Marshal::PtrToStringAnsi(bytes), "a");
  EXPECT_EQ(Marshal::PtrToStringAnsi(nullptr), "");
  EXPECT_EQ(Marshal::PtrToStringAnsi(bytes, 0), "");
  EXPECT_EQ(Marshal::PtrToStringAnsi(bytes, -1), "");
}

TEST(Marshal, UnicodeStringsFromUnalignedBuffer) {
  // The text starts at index 1, so its 16-bit units may lie on odd addresses and cannot be read
  // through an ordinary char16_t pointer. Two zero bytes follow "xy" as the terminator, and the
  // explicit length of 4 reads past them to 'z'.
  Byte bytes[9] = {0xEE, 'x', 0, 'y', 0, 0, 0, 'z', 0};
  EXPECT_EQ(Marshal::PtrToStringUni(bytes + 1), u"xy");
  EXPECT_EQ(Marshal::PtrToStringUni(bytes + 1, 4), String(u"xy\0z", 4));
  EXPECT_EQ(Marshal::PtrToStringUni(nullptr), u"");
}

// No memory is allocated: the pointer refers to the string's own characters. It is valid only as
// long as the string stays alive and unchanged, and must not be passed to FreeHGlobal.
TEST(Marshal, StringToHGlobalGivesTheStringsOwnCharacters) {
  const AnsiString a("abc");
  EXPECT_EQ(Marshal::StringToHGlobalAnsi(a), static_cast<const void*>(a.data()));
  const String u(u"abc");
  EXPECT_EQ(Marshal::StringToHGlobalUni(u), static_cast<const void*>(u.data()));
  // The temporary string is gone after this statement, yet the pointer is still read below. That
  // works because empty strings share one lasting zero, wide enough to end a 16-bit string too.
  const auto* empty = static_cast<const char*>(Marshal::StringToHGlobalAnsi(AnsiString()));
  EXPECT_EQ(empty[0], '\0');
  EXPECT_EQ(Marshal::StringToHGlobalUni(String()), static_cast<const void*>(empty));
  EXPECT_EQ(Marshal::ReadUInt16(Marshal::StringToHGlobalUni(String())), 0);
}

TEST(Marshal, CopyBetweenArraysAndMemory) {
  TBytes bytes{1, 2, 3, 4};
  Byte raw[4] = {9, 9, 9, 9};
  // From the array, start 1 and count 2 copy the values 2 and 3; raw[2] keeps its 9. In the other
  // direction below, the start index applies to the destination array.
  Marshal::Copy(bytes, 1, raw, 2);
  EXPECT_EQ(raw[0], 2);
  EXPECT_EQ(raw[1], 3);
  EXPECT_EQ(raw[2], 9);
  Marshal::Copy(raw, bytes, 2, 2);
  EXPECT_EQ(bytes, (TBytes{1, 2, 2, 3}));

  // No copy at all: neither side is touched, so they need not even exist.
  TBytes none;
  Marshal::Copy(none, 5, nullptr, 0);
  Marshal::Copy(nullptr, none, 5, -1);
  EXPECT_TRUE(none.empty());
}

TEST(BitConverter, BytesAndBack) {
  EXPECT_EQ(BitConverter::GetBytes(Cardinal{1}), (TBytes{1, 0, 0, 0}));
  EXPECT_EQ(BitConverter::ToInt32(BitConverter::GetBytes(Cardinal{1}), 0), 1);
  EXPECT_EQ(BitConverter::GetBytes(Word{0x1234}), (TBytes{0x34, 0x12}));
  EXPECT_EQ(BitConverter::GetBytes(Int64{-1}), TBytes(8, 0xFF));
  EXPECT_EQ(BitConverter::GetBytes(Single{1.0f}), (TBytes{0, 0, 0x80, 0x3F}));
  EXPECT_EQ(BitConverter::GetBytes(Double{1.0}), (TBytes{0, 0, 0, 0, 0, 0, 0xF0, 0x3F}));

  // Offset 0 reads FF FE as 0xFEFF, which is -257, and offset 1 reads FE FF as 0xFFFE. The last
  // four bytes, 00 00 80 3F, are 1.0 as a single.
  const TBytes b{0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0, 0, 0x80, 0x3F};
  EXPECT_EQ(BitConverter::ToInt16(b, 0), -257);
  EXPECT_EQ(BitConverter::ToUInt16(b, 1), 0xFFFE);
  EXPECT_EQ(BitConverter::ToUInt32(b, 1), 0xFFFFFFFEu);
  EXPECT_EQ(BitConverter::ToSingle(b, 5), 1.0f);
  EXPECT_EQ(BitConverter::ToUInt16(b.data(), 1), 0xFFFE);
  EXPECT_EQ(BitConverter::ToInt32(b.data(), 1), -2);

  const TBytes d = BitConverter::GetBytes(Double{-2.5});
  EXPECT_EQ(BitConverter::ToDouble(d, 0), -2.5);
  EXPECT_EQ(BitConverter::ToInt64(d, 0), BitConverter::DoubleToInt64Bits(-2.5));
  EXPECT_EQ(BitConverter::Int64BitsToDouble(BitConverter::DoubleToInt64Bits(-2.5)), -2.5);
  // NaN is unequal even to itself, so it needs isnan instead of a comparison.
  EXPECT_TRUE(std::isnan(BitConverter::Int64BitsToDouble(0x7FF8000000000000)));
  EXPECT_TRUE(BitConverter::IsLittleEndian());
}

TEST(Buffer, BlockCopyCountsBytesOnEverySide) {
  TLongWordArr words{0x04030201, 0x08070605};
  TBytes bytes(8);
  // Offsets and count are in bytes even for arrays of 32-bit words. The words lie in memory as 1
  // to 8, so offset 1 and count 5 give 2, 3, 4, 5, 6, written from index 2 on.
  Buffer::BlockCopy(words, 1, bytes, 2, 5);
  EXPECT_EQ(bytes, (TBytes{0, 0, 2, 3, 4, 5, 6, 0}));

  auto state = std::make_unique<T1044CardinalArray>();
  state->fill(0);
  // Byte offset 4 * 1043 is the last of the 1044 elements, and the 4 bytes end exactly at the end
  // of the array.
  Buffer::BlockCopy(bytes, 2, *state, 4 * 1043, 4);
  EXPECT_EQ((*state)[1043], 0x05040302u);
  TBytes back(4);
  Buffer::BlockCopy(*state, 4 * 1043 + 1, back, 0, 3);
  EXPECT_EQ(back, (TBytes{3, 4, 5, 0}));
  Buffer::BlockCopy(words, 4, *state, 0, 4);
  EXPECT_EQ((*state)[0], 0x08070605u);

  // Overlapping ranges copy as if through a temporary.
  TBytes run{1, 2, 3, 4, 5};
  // Copying 1, 2, 3, 4 one place up must not read bytes it has already overwritten; a naive
  // forward loop would give five ones.
  Buffer::BlockCopy(run, 0, run, 1, 4);
  EXPECT_EQ(run, (TBytes{1, 1, 2, 3, 4}));
  Buffer::BlockCopy(run, 0, run, 1, 0);
  EXPECT_EQ(run, (TBytes{1, 1, 2, 3, 4}));

  Byte raw[3] = {7, 8, 9};
  EXPECT_EQ(Buffer::GetByte(raw, 2), 9);
  Buffer::SetByte(raw, 1, 0x42);
  EXPECT_EQ(raw[1], 0x42);
}

}  // namespace
