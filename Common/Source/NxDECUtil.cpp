/*
 * Runs the bulk loops behind the byte helpers and decides whether ciphers and digests may take
 * their hardware paths. The processor is probed once and the result kept for the life of the
 * process, while the switch is read on every query, so turning it off affects the next object
 * keyed or started.
 */
#include "NxDECUtil.h"

#include <string.h>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

std::atomic<bool> UseCpuCryptoInstructions{true};

namespace {

struct TCpuCrypto {
  bool Aes = false;
  bool Sha = false;
};

TCpuCrypto DetectCpuCrypto() {
  TCpuCrypto found;
#if defined(__x86_64__) || defined(__i386__)
  unsigned a, b, c, d;
  if (__get_cpuid(1, &a, &b, &c, &d)) {
    // Both flags are taken from c now, because the leaf 7 query below overwrites all four
    // registers.
    const bool sse41 = c & bit_SSE4_1, ssse3 = c & bit_SSSE3;
    found.Aes = (c & bit_AES) && (c & bit_PCLMUL) && sse41 && ssse3;
    if (__get_cpuid_count(7, 0, &a, &b, &c, &d)) found.Sha = (b & bit_SHA) && sse41 && ssse3;
  }
#endif
  return found;
}

const TCpuCrypto& CpuCrypto() {
  // A function-local static is initialised once, even when several threads arrive together.
  static const TCpuCrypto found = DetectCpuCrypto();
  return found;
}

}  // namespace

void SwapIntegerBuffer(const UInt32* source, UInt32* dest, Integer count) {
  for (Integer i = 0; i < count; ++i) dest[i] = SwapInteger(source[i]);
}

void SwapInt64Buffer(const UInt64* source, UInt64* dest, Integer count) {
  for (Integer i = 0; i < count; ++i) dest[i] = SwapInt64(source[i]);
}

void XORBuffers(Pointer dest, Integer destOffset, const void* source, Integer count) {
  if (!dest || count <= 0) return;
  // The offset counts 32-bit words: destOffset 2 starts at byte 8.
  Byte* d = static_cast<Byte*>(dest) + 4 * static_cast<std::size_t>(destOffset);
  const auto* s = static_cast<const Byte*>(source);
  Integer i = 0;
  // A count of 13 takes one 8-byte step and leaves 5 bytes to the loop below; memcpy keeps
  // unaligned buffers valid.
  for (; i + 8 <= count; i += 8) {
    UInt64 x, y;
    std::memcpy(&x, d + i, 8);
    std::memcpy(&y, s + i, 8);
    x ^= y;
    std::memcpy(d + i, &x, 8);
  }
  for (; i < count; ++i) d[i] ^= s[i];
}

UInt32 RndXORBuffer(UInt32 seed, Byte* buffer, Integer length) {
  for (Integer i = 0; i < length; ++i) {
    // Unsigned arithmetic wraps modulo 2^32. With seed 0 and byte 1 the seed becomes 134775814
    // (0x08088406), so the byte becomes 8.
    seed = (seed ^ buffer[i]) * 134775813u + 1;
    buffer[i] = static_cast<Byte>(seed >> 24);
  }
  return seed;
}

UInt32 RndXORBufferL(UInt32 seed, UInt32* buffer, Integer length) {
  // The length stays a byte count: four words need 16.
  return RndXORBuffer(seed, reinterpret_cast<Byte*>(buffer), length);
}

Integer MemCompare(const void* p1, const void* p2, Integer size) {
  const auto* a = static_cast<const Byte*>(p1);
  const auto* b = static_cast<const Byte*>(p2);
  for (Integer i = 0; i < size; ++i)
    if (a[i] != b[i]) return Integer(b[i]) - Integer(a[i]);
  return 0;
}

Integer CompareBuf(const TBytes& a, const TBytes& b, Integer size) {
  return MemCompare(a.data(), b.data(), size);
}

void ArrayReverse(TBytes& bytes, Integer start, Integer count) {
  // Start 2 and count 4 swap 2 with 5 and 3 with 4; a count of 0 or 1 changes nothing.
  for (Integer i = start, j = start + count - 1; i < j; ++i, --j) std::swap(bytes[i], bytes[j]);
}

void SecureZero(void* p, std::size_t size) {
  if (size) explicit_bzero(p, size);
}

bool ConstantTimeEqual(const void* a, const void* b, std::size_t size) {
  const volatile Byte* x = static_cast<const volatile Byte*>(a);
  const volatile Byte* y = static_cast<const volatile Byte*>(b);
  Byte diff = 0;
  // Differences are gathered without an early exit, and the volatile reads keep the compiler from
  // cutting the loop short.
  for (std::size_t i = 0; i < size; ++i) diff = static_cast<Byte>(diff | (x[i] ^ y[i]));
  return diff == 0;
}

bool UseAesInstructions() { return CpuCrypto().Aes && UseCpuCryptoInstructions.load(std::memory_order_relaxed); }

bool UseShaInstructions() { return CpuCrypto().Sha && UseCpuCryptoInstructions.load(std::memory_order_relaxed); }
