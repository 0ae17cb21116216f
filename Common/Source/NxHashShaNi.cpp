// SHA-1 and SHA-256 compression on the processor's SHA instructions, built for SHA and SSE4.1
// on these functions only; the digests check UseShaInstructions() before they call them.
#include "NxHashSteps.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#define NX_SHA_TARGET __attribute__((target("sha,sse4.1,ssse3")))



NX_SHA_TARGET void ShaNiTransform1(UInt32* state, const Byte* blocks, std::size_t count) {
  // Reverses all 16 bytes, which both converts the words from big-endian and puts the earliest one
  // in the top lane, where the SHA-1 instructions expect it.
  const __m128i mask = _mm_set_epi64x(0x0001020304050607ll, 0x08090A0B0C0D0E0Fll);
  __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0x1B);
  // The fifth state word travels alone in the top lane; the other lanes must be zero because
  // message words are added to them.
  __m128i e0 = _mm_set_epi32(static_cast<int>(state[4]), 0, 0, 0), e1;
  for (std::size_t n = 0; n < count; ++n, blocks += 64) {
    const __m128i abcdSave = abcd, eSave = e0;
    __m128i m[4];
    for (int i = 0; i < 4; ++i)
      m[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks + 16 * i)), mask);
    // Group g runs rounds 4g..4g+3 on message words m[g % 4] and extends the schedule.
    e0 = _mm_add_epi32(e0, m[0]);
    // The a held here, rotated by 30, is the e of four rounds later; sha1nexte does that rotation.
    // Group 0 stands outside the macro because the starting e is added unrotated.
    e1 = abcd;
    abcd = _mm_sha1rnds4_epu32(abcd, e0, 0);
// Each message vector is extended over three groups: words 16 to 19 get msg1 in group 1, the xor
// in group 2 and msg2 in group 3, ready in m[0] for group 4. The upper bounds 16, 17 and 18 stop
// each step once the words for group 19 are done.
#define NX_SHA1_GROUP(g, ecur, enext, fn)                                              \
  ecur = _mm_sha1nexte_epu32(ecur, m[(g) % 4]);                                        \
  enext = abcd;                                                                        \
  if ((g) >= 3 && (g) <= 18) m[((g) + 1) % 4] = _mm_sha1msg2_epu32(m[((g) + 1) % 4], m[(g) % 4]); \
  abcd = _mm_sha1rnds4_epu32(abcd, ecur, fn);                                          \
  if ((g) >= 1 && (g) <= 16) m[((g) + 3) % 4] = _mm_sha1msg1_epu32(m[((g) + 3) % 4], m[(g) % 4]); \
  if ((g) >= 2 && (g) <= 17) m[((g) + 2) % 4] = _mm_xor_si128(m[((g) + 2) % 4], m[(g) % 4]);
    // e0 and e1 swap roles from group to group. The last argument selects the round function and
    // constant and changes every 20 rounds, that is, every five groups.
    NX_SHA1_GROUP(1, e1, e0, 0)
    NX_SHA1_GROUP(2, e0, e1, 0)
    NX_SHA1_GROUP(3, e1, e0, 0)
    NX_SHA1_GROUP(4, e0, e1, 0)
    NX_SHA1_GROUP(5, e1, e0, 1)
    NX_SHA1_GROUP(6, e0, e1, 1)
    NX_SHA1_GROUP(7, e1, e0, 1)
    NX_SHA1_GROUP(8, e0, e1, 1)
    NX_SHA1_GROUP(9, e1, e0, 1)
    NX_SHA1_GROUP(10, e0, e1, 2)
    NX_SHA1_GROUP(11, e1, e0, 2)
    NX_SHA1_GROUP(12, e0, e1, 2)
    NX_SHA1_GROUP(13, e1, e0, 2)
    NX_SHA1_GROUP(14, e0, e1, 2)
    NX_SHA1_GROUP(15, e1, e0, 3)
    NX_SHA1_GROUP(16, e0, e1, 3)
    NX_SHA1_GROUP(17, e1, e0, 3)
    NX_SHA1_GROUP(18, e0, e1, 3)
    NX_SHA1_GROUP(19, e1, e0, 3)
#undef NX_SHA1_GROUP
    e0 = _mm_sha1nexte_epu32(e0, eSave);
    abcd = _mm_add_epi32(abcd, abcdSave);
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_shuffle_epi32(abcd, 0x1B));
  // e0 keeps e in its top lane between blocks, so lane 3 is the one to store.
  state[4] = static_cast<UInt32>(_mm_extract_epi32(e0, 3));
}

NX_SHA_TARGET void ShaNiTransform256(UInt32* state, const Byte* blocks, std::size_t count) {
  // Swaps bytes within each 32-bit word but keeps the word order, unlike the SHA-1 mask.
  const __m128i mask = _mm_set_epi64x(0x0C0D0E0F08090A0Bll, 0x0405060700010203ll);
  __m128i tmp = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0xB1);  // CDAB
  __m128i state1 = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4)), 0x1B);  // EFGH
  __m128i state0 = _mm_alignr_epi8(tmp, state1, 8);  // ABEF
  state1 = _mm_blend_epi16(state1, tmp, 0xF0);       // CDGH
  for (std::size_t n = 0; n < count; ++n, blocks += 64) {
    const __m128i abefSave = state0, cdghSave = state1;
    __m128i m[4];
    for (int i = 0; i < 4; ++i)
      m[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks + 16 * i)), mask);
    // Group g runs rounds 4g..4g+3 on m[g % 4] and extends the schedule.
#pragma GCC unroll 16
    for (int g = 0; g < 16; ++g) {
      __m128i msg = _mm_add_epi32(m[g % 4], _mm_load_si128(reinterpret_cast<const __m128i*>(kSha256K + 4 * g)));
      // Performs two rounds with the low two lanes of msg and returns the new ABEF; the old ABEF
      // serves as the new CDGH. The second call below swaps the roles back.
      state1 = _mm_sha256rnds2_epu32(state1, state0, msg);
      if (g >= 3 && g <= 14) {
        // Picks the words seven back: in group 3 it joins m[2] and m[3] into words 9 to 12, which
        // go into words 16 to 19.
        const __m128i t = _mm_alignr_epi8(m[g % 4], m[(g + 3) % 4], 4);
        m[(g + 1) % 4] = _mm_sha256msg2_epu32(_mm_add_epi32(m[(g + 1) % 4], t), m[g % 4]);
      }
      // Moves the upper two sums down for the second pair of rounds.
      msg = _mm_shuffle_epi32(msg, 0x0E);
      state0 = _mm_sha256rnds2_epu32(state0, state1, msg);
      if (g >= 1 && g <= 12) m[(g + 3) % 4] = _mm_sha256msg1_epu32(m[(g + 3) % 4], m[g % 4]);
    }
    state0 = _mm_add_epi32(state0, abefSave);
    state1 = _mm_add_epi32(state1, cdghSave);
  }
  // Undoes the lane arrangement made before the loop, so that state again holds a to h in memory
  // order.
  tmp = _mm_shuffle_epi32(state0, 0x1B);         // FEBA
  state1 = _mm_shuffle_epi32(state1, 0xB1);      // DCHG
  state0 = _mm_blend_epi16(tmp, state1, 0xF0);   // DCBA
  state1 = _mm_alignr_epi8(state1, tmp, 8);      // HGFE
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), state0);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), state1);
}

#else

void ShaNiTransform1(UInt32*, const Byte*, std::size_t) {}
void ShaNiTransform256(UInt32*, const Byte*, std::size_t) {}

#endif
