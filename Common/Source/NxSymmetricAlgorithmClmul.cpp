// GHASH on carry-less multiplication. Built for PCLMULQDQ and SSSE3 on these functions only, so
// the library still runs on a processor without them; the callers check UseAesInstructions().
//
// Blocks are byte-reversed on load, so that GHASH's reflected bit order becomes a shift left by
// one bit of the 256-bit carry-less product followed by the reduction modulo
// x^128 + x^7 + x^2 + x + 1. Eight blocks are multiplied by H^8 ... H^1 and summed before one
// reduction.
#include <cstring>

#include "NxSymmetricAlgorithmSteps.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#define NX_CLMUL_TARGET __attribute__((target("pclmul,sse4.1,ssse3")))

namespace {

NX_CLMUL_TARGET inline __m128i ByteReverse(__m128i x) {
  return _mm_shuffle_epi8(x, _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
}

// The 256-bit carry-less product a * b as (lo, hi), added into the sums.
NX_CLMUL_TARGET inline void MulAdd(__m128i a, __m128i b, __m128i& lo, __m128i& hi) {
  const __m128i t0 = _mm_clmulepi64_si128(a, b, 0x00);
  const __m128i t3 = _mm_clmulepi64_si128(a, b, 0x11);
  const __m128i t1 = _mm_xor_si128(_mm_clmulepi64_si128(a, b, 0x10), _mm_clmulepi64_si128(a, b, 0x01));
  lo = _mm_xor_si128(lo, _mm_xor_si128(t0, _mm_slli_si128(t1, 8)));
  hi = _mm_xor_si128(hi, _mm_xor_si128(t3, _mm_srli_si128(t1, 8)));
}

// (hi:lo) shifted left by one bit (the reflection) and reduced to 128 bits.
NX_CLMUL_TARGET inline __m128i Reduce(__m128i lo, __m128i hi) {
  __m128i t7 = _mm_srli_epi32(lo, 31), t8 = _mm_srli_epi32(hi, 31);
  lo = _mm_slli_epi32(lo, 1);
  hi = _mm_slli_epi32(hi, 1);
  const __m128i t9 = _mm_srli_si128(t7, 12);
  t8 = _mm_slli_si128(t8, 4);
  t7 = _mm_slli_si128(t7, 4);
  lo = _mm_or_si128(lo, t7);
  hi = _mm_or_si128(_mm_or_si128(hi, t8), t9);

  t7 = _mm_xor_si128(_mm_xor_si128(_mm_slli_epi32(lo, 31), _mm_slli_epi32(lo, 30)), _mm_slli_epi32(lo, 25));
  t8 = _mm_srli_si128(t7, 4);
  lo = _mm_xor_si128(lo, _mm_slli_si128(t7, 12));
  __m128i t2 = _mm_xor_si128(_mm_xor_si128(_mm_srli_epi32(lo, 1), _mm_srli_epi32(lo, 2)), _mm_srli_epi32(lo, 7));
  t2 = _mm_xor_si128(t2, t8);
  lo = _mm_xor_si128(lo, t2);
  return _mm_xor_si128(hi, lo);
}

NX_CLMUL_TARGET inline __m128i Mul(__m128i a, __m128i b) {
  __m128i lo = _mm_setzero_si128(), hi = _mm_setzero_si128();
  MulAdd(a, b, lo, hi);
  return Reduce(lo, hi);
}

}  // namespace

NX_CLMUL_TARGET void ClmulGhashInit(const Byte* h, Byte (*powers)[16]) {
  const __m128i h1 = ByteReverse(_mm_loadu_si128(reinterpret_cast<const __m128i*>(h)));
  __m128i p = h1;
  for (int k = 0; k < 8; ++k) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(powers[k]), p);
    p = Mul(p, h1);
  }
}

NX_CLMUL_TARGET void ClmulGhash(Byte* state, const Byte (*powers)[16], const Byte* data, std::size_t bytes) {
  __m128i y = ByteReverse(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)));
  __m128i hp[8];
  for (int k = 0; k < 8; ++k) hp[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(powers[k]));
  std::size_t done = 0;
  // y := (y + B0) * H^8 + B1 * H^7 + ... + B7 * H.
  for (; bytes - done >= 128; done += 128) {
    __m128i lo = _mm_setzero_si128(), hi = _mm_setzero_si128();
    const auto* in = reinterpret_cast<const __m128i*>(data + done);
    MulAdd(_mm_xor_si128(y, ByteReverse(_mm_loadu_si128(in))), hp[7], lo, hi);
#pragma GCC unroll 8
    for (int k = 1; k < 8; ++k) MulAdd(ByteReverse(_mm_loadu_si128(in + k)), hp[7 - k], lo, hi);
    y = Reduce(lo, hi);
  }
  for (; done < bytes; done += 16) {
    __m128i block;
    if (bytes - done >= 16) {
      block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + done));
    } else {
      alignas(16) Byte last[16] = {};
      std::memcpy(last, data + done, bytes - done);
      block = _mm_load_si128(reinterpret_cast<const __m128i*>(last));
    }
    y = Mul(_mm_xor_si128(y, ByteReverse(block)), hp[0]);
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), ByteReverse(y));
}

#else

void ClmulGhashInit(const Byte*, Byte (*)[16]) {}
void ClmulGhash(Byte*, const Byte (*)[16], const Byte*, std::size_t) {}

#endif
