// Bit and byte helpers shared by the cipher, hash and random units, the wiping and comparing of
// secrets, and the processor's cryptographic instructions.
//
// Words are read and written byte by byte in the byte order each helper names, so buffers of
// any alignment may be passed. Offsets count bytes unless a helper says words.
//
// The processor's AES, carry-less multiplication and SHA instructions are found once (cpuid);
// `UseCpuCryptoInstructions` lets a test turn them off. An algorithm object reads the switch
// when it is keyed (a cipher) or started (a digest) and keeps that path until then.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstring>

#include "PlString.h"

inline UInt32 ROL(UInt32 value, Integer shift) {
  shift &= 31;
  return shift ? (value << shift) | (value >> (32 - shift)) : value;
}
inline UInt32 ROR(UInt32 value, Integer shift) { return ROL(value, 32 - (shift & 31)); }
// The low 4 bits in reverse order (bit 0 becomes bit 3).
inline Byte ReverseInt4(Byte value) {
  return static_cast<Byte>(((value & 1) << 3) | ((value & 2) << 1) | ((value & 4) >> 1) | ((value & 8) >> 3));
}
inline UInt32 SwapInteger(UInt32 value) { return __builtin_bswap32(value); }
inline UInt64 SwapInt64(UInt64 value) { return __builtin_bswap64(value); }
// Count words from `source` to `dest`, each byte-swapped; the two may be the same array.
void SwapIntegerBuffer(const UInt32* source, UInt32* dest, Integer count);
void SwapInt64Buffer(const UInt64* source, UInt64* dest, Integer count);

// dest[destOffset words ...] xor= source, `count` bytes (whole words first, then the rest);
// nothing when dest is nil.
void XORBuffers(Pointer dest, Integer destOffset, const void* source, Integer count);
// For each byte: seed := (seed xor byte) * 134775813 + 1, byte := the top 8 bits of seed.
// Returns the final seed. The L form runs over the bytes of a word array.
UInt32 RndXORBuffer(UInt32 seed, Byte* buffer, Integer length);
UInt32 RndXORBufferL(UInt32 seed, UInt32* buffer, Integer length);
// 0 when equal, else the second byte minus the first at the first difference.
Integer MemCompare(const void* p1, const void* p2, Integer size);
Integer CompareBuf(const TBytes& a, const TBytes& b, Integer size);
// Reverses `count` bytes from `start` in place.
void ArrayReverse(TBytes& bytes, Integer start, Integer count);

inline UInt32 GetIntLE(const void* p, std::size_t offset = 0) {
  const auto* b = static_cast<const Byte*>(p) + offset;
  return UInt32(b[0]) | UInt32(b[1]) << 8 | UInt32(b[2]) << 16 | UInt32(b[3]) << 24;
}
inline void PutIntLE(void* p, std::size_t offset, UInt32 value) {
  auto* b = static_cast<Byte*>(p) + offset;
  b[0] = Byte(value), b[1] = Byte(value >> 8), b[2] = Byte(value >> 16), b[3] = Byte(value >> 24);
}
inline UInt32 GetIntBE(const void* p, std::size_t offset = 0) {
  const auto* b = static_cast<const Byte*>(p) + offset;
  return UInt32(b[0]) << 24 | UInt32(b[1]) << 16 | UInt32(b[2]) << 8 | UInt32(b[3]);
}
inline void PutIntBE(void* p, std::size_t offset, UInt32 value) {
  auto* b = static_cast<Byte*>(p) + offset;
  b[0] = Byte(value >> 24), b[1] = Byte(value >> 16), b[2] = Byte(value >> 8), b[3] = Byte(value);
}
inline UInt64 GetInt64BE(const void* p, std::size_t offset = 0) {
  return UInt64(GetIntBE(p, offset)) << 32 | GetIntBE(p, offset + 4);
}
inline void PutInt64BE(void* p, std::size_t offset, UInt64 value) {
  PutIntBE(p, offset, UInt32(value >> 32));
  PutIntBE(p, offset + 4, UInt32(value));
}

// Overwrites a secret with zeros by a store the compiler may not drop.
void SecureZero(void* p, std::size_t size);
inline void SecureZero(TBytes& bytes) {
  if (!bytes.empty()) SecureZero(bytes.data(), bytes.size());
}
// Whether `size` bytes are equal, in a time that does not depend on where they differ.
bool ConstantTimeEqual(const void* a, const void* b, std::size_t size);

// Use the processor's cryptographic instructions where it has them (default true).
extern std::atomic<bool> UseCpuCryptoInstructions;
// AES-NI with PCLMULQDQ and SSE4.1, and the switch on.
bool UseAesInstructions();
// SHA-1/SHA-256 instructions with SSE4.1, and the switch on.
bool UseShaInstructions();
