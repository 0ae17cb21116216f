// SHA-1, SHA-224, SHA-256 (on the 64-byte buffering of THash_MD4, big-endian) and SHA-384,
// SHA-512 (128-byte blocks, a 128-bit byte count).
#include <algorithm>
#include <cstring>

#include "NxDECUtil.h"
#include "NxHash.h"
#include "NxHashSteps.h"

// FIPS 180-4: the first 32 (64) bits of the fractional parts of the cube roots of the first 64 (80)
// primes, and of the square roots of the first 8 (for SHA-224 and SHA-384: the 9th to 16th) primes.
alignas(16) const UInt32 kSha256K[64] = {
    0x428A2F98, 0x71374491, 0xB5C0FBCF, 0xE9B5DBA5, 0x3956C25B, 0x59F111F1, 0x923F82A4, 0xAB1C5ED5,
    0xD807AA98, 0x12835B01, 0x243185BE, 0x550C7DC3, 0x72BE5D74, 0x80DEB1FE, 0x9BDC06A7, 0xC19BF174,
    0xE49B69C1, 0xEFBE4786, 0x0FC19DC6, 0x240CA1CC, 0x2DE92C6F, 0x4A7484AA, 0x5CB0A9DC, 0x76F988DA,
    0x983E5152, 0xA831C66D, 0xB00327C8, 0xBF597FC7, 0xC6E00BF3, 0xD5A79147, 0x06CA6351, 0x14292967,
    0x27B70A85, 0x2E1B2138, 0x4D2C6DFC, 0x53380D13, 0x650A7354, 0x766A0ABB, 0x81C2C92E, 0x92722C85,
    0xA2BFE8A1, 0xA81A664B, 0xC24B8B70, 0xC76C51A3, 0xD192E819, 0xD6990624, 0xF40E3585, 0x106AA070,
    0x19A4C116, 0x1E376C08, 0x2748774C, 0x34B0BCB5, 0x391C0CB3, 0x4ED8AA4A, 0x5B9CCA4F, 0x682E6FF3,
    0x748F82EE, 0x78A5636F, 0x84C87814, 0x8CC70208, 0x90BEFFFA, 0xA4506CEB, 0xBEF9A3F7, 0xC67178F2,
};

namespace {

// The table itself stands outside this namespace because ShaNiTransform256 reads it too, four
// constants at a time with aligned loads; that is what its alignas(16) is for.
const UInt32* const kK256 = kSha256K;
constexpr UInt32 kH256[8] = {
    0x6A09E667, 0xBB67AE85, 0x3C6EF372, 0xA54FF53A, 0x510E527F, 0x9B05688C, 0x1F83D9AB, 0x5BE0CD19,
};
// These words equal the low halves of the kH384 words: 0xCBBB9D5DC1059ED8 ends in 0xC1059ED8.
constexpr UInt32 kH224[8] = {
    0xC1059ED8, 0x367CD507, 0x3070DD17, 0xF70E5939, 0xFFC00B31, 0x68581511, 0x64F98FA7, 0xBEFA4FA4,
};
// The high halves of the first 64 entries are the kSha256K values, and those of kH512 are kH256,
// which gives a quick cross-check of the tables.
constexpr UInt64 kK512[80] = {
    0x428A2F98D728AE22ull, 0x7137449123EF65CDull, 0xB5C0FBCFEC4D3B2Full, 0xE9B5DBA58189DBBCull,
    0x3956C25BF348B538ull, 0x59F111F1B605D019ull, 0x923F82A4AF194F9Bull, 0xAB1C5ED5DA6D8118ull,
    0xD807AA98A3030242ull, 0x12835B0145706FBEull, 0x243185BE4EE4B28Cull, 0x550C7DC3D5FFB4E2ull,
    0x72BE5D74F27B896Full, 0x80DEB1FE3B1696B1ull, 0x9BDC06A725C71235ull, 0xC19BF174CF692694ull,
    0xE49B69C19EF14AD2ull, 0xEFBE4786384F25E3ull, 0x0FC19DC68B8CD5B5ull, 0x240CA1CC77AC9C65ull,
    0x2DE92C6F592B0275ull, 0x4A7484AA6EA6E483ull, 0x5CB0A9DCBD41FBD4ull, 0x76F988DA831153B5ull,
    0x983E5152EE66DFABull, 0xA831C66D2DB43210ull, 0xB00327C898FB213Full, 0xBF597FC7BEEF0EE4ull,
    0xC6E00BF33DA88FC2ull, 0xD5A79147930AA725ull, 0x06CA6351E003826Full, 0x142929670A0E6E70ull,
    0x27B70A8546D22FFCull, 0x2E1B21385C26C926ull, 0x4D2C6DFC5AC42AEDull, 0x53380D139D95B3DFull,
    0x650A73548BAF63DEull, 0x766A0ABB3C77B2A8ull, 0x81C2C92E47EDAEE6ull, 0x92722C851482353Bull,
    0xA2BFE8A14CF10364ull, 0xA81A664BBC423001ull, 0xC24B8B70D0F89791ull, 0xC76C51A30654BE30ull,
    0xD192E819D6EF5218ull, 0xD69906245565A910ull, 0xF40E35855771202Aull, 0x106AA07032BBD1B8ull,
    0x19A4C116B8D2D0C8ull, 0x1E376C085141AB53ull, 0x2748774CDF8EEB99ull, 0x34B0BCB5E19B48A8ull,
    0x391C0CB3C5C95A63ull, 0x4ED8AA4AE3418ACBull, 0x5B9CCA4F7763E373ull, 0x682E6FF3D6B2B8A3ull,
    0x748F82EE5DEFB2FCull, 0x78A5636F43172F60ull, 0x84C87814A1F0AB72ull, 0x8CC702081A6439ECull,
    0x90BEFFFA23631E28ull, 0xA4506CEBDE82BDE9ull, 0xBEF9A3F7B2C67915ull, 0xC67178F2E372532Bull,
    0xCA273ECEEA26619Cull, 0xD186B8C721C0C207ull, 0xEADA7DD6CDE0EB1Eull, 0xF57D4F7FEE6ED178ull,
    0x06F067AA72176FBAull, 0x0A637DC5A2C898A6ull, 0x113F9804BEF90DAEull, 0x1B710B35131C471Bull,
    0x28DB77F523047D84ull, 0x32CAAB7B40C72493ull, 0x3C9EBE0A15C9BEBCull, 0x431D67C49C100D4Cull,
    0x4CC5D4BECB3E42B6ull, 0x597F299CFC657E2Aull, 0x5FCB6FAB3AD6FAECull, 0x6C44198C4A475817ull,
};
constexpr UInt64 kH512[8] = {
    0x6A09E667F3BCC908ull, 0xBB67AE8584CAA73Bull, 0x3C6EF372FE94F82Bull, 0xA54FF53A5F1D36F1ull,
    0x510E527FADE682D1ull, 0x9B05688C2B3E6C1Full, 0x1F83D9ABFB41BD6Bull, 0x5BE0CD19137E2179ull,
};
constexpr UInt64 kH384[8] = {
    0xCBBB9D5DC1059ED8ull, 0x629A292A367CD507ull, 0x9159015A3070DD17ull, 0x152FECD8F70E5939ull,
    0x67332667FFC00B31ull, 0x8EB44A8768581511ull, 0xDB0C2E0D64F98FA7ull, 0x47B5481DBEFA4FA4ull,
};

// n must lie in 1 to 31 (1 to 63 for Ror64): with n = 0 the left shift would be by the full word
// width, which is undefined. The callers pass constants within these bounds.
inline UInt32 Ror32(UInt32 x, int n) { return (x >> n) | (x << (32 - n)); }
inline UInt64 Ror64(UInt64 x, int n) { return (x >> n) | (x << (64 - n)); }

// Portable SHA-1 compression. The caller's state is read at the start of each block and updated at
// its end, so consecutive blocks chain through it; a count of 0 leaves it unchanged.
void Sha1Blocks(UInt32* state, const Byte* blocks, std::size_t count) {
  for (std::size_t n = 0; n < count; ++n, blocks += 64) {
    UInt32 w[80];
    for (Integer i = 0; i < 16; ++i) w[i] = GetIntBE(blocks, 4 * static_cast<std::size_t>(i));
    // Each word depends on earlier ones only, so the array fills in ascending order. The first
    // derived word is w[16] = ROL(w[13] ^ w[8] ^ w[2] ^ w[0], 1).
    for (Integer i = 16; i < 80; ++i) w[i] = ROL(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    UInt32 a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
    for (Integer i = 0; i < 80; ++i) {
      UInt32 f, k;
      if (i < 20) {
        // Bitwise choice without a branch: where a bit of b is 1 the result takes c's bit,
        // otherwise d's. For b = 1, c = 0, d = 1 it is 1 ^ (1 & 1) = 0, which is c.
        f = d ^ (b & (c ^ d)), k = 0x5A827999;
      } else if (i < 40) {
        f = b ^ c ^ d, k = 0x6ED9EBA1;
      } else if (i < 60) {
        // Bitwise majority: a result bit is 1 when at least two of b, c and d have it set.
        f = (b & c) | (d & (b | c)), k = 0x8F1BBCDC;
      } else {
        f = b ^ c ^ d, k = 0xCA62C1D6;
      }
      const UInt32 t = ROL(a, 5) + f + e + k + w[i];
      // The order matters: each variable is handed on before it is overwritten, and t was computed
      // from the old a and e.
      e = d, d = c, c = ROL(b, 30), b = a, a = t;
    }
    // Adding the block's starting state makes the compression hard to invert; the rounds alone
    // could be run backwards.
    state[0] += a, state[1] += b, state[2] += c, state[3] += d, state[4] += e;
    // The first 16 words are the message block itself, so the schedule is wiped rather than left
    // on the stack.
    SecureZero(w, sizeof w);
  }
}

// Portable SHA-256 compression, shared by SHA-224, which differs only in its starting words and
// digest length. It updates all eight state words in either case.
void Sha256Blocks(UInt32* state, const Byte* blocks, std::size_t count) {
  for (std::size_t n = 0; n < count; ++n, blocks += 64) {
    UInt32 w[64];
    for (Integer i = 0; i < 16; ++i) w[i] = GetIntBE(blocks, 4 * static_cast<std::size_t>(i));
    for (Integer i = 16; i < 64; ++i) {
      // The last term is a plain shift, not a rotation, here and in s1. For i = 16 the inputs are
      // w[1] for s0, w[14] for s1, and w[0] and w[9] unchanged.
      const UInt32 s0 = Ror32(w[i - 15], 7) ^ Ror32(w[i - 15], 18) ^ (w[i - 15] >> 3);
      const UInt32 s1 = Ror32(w[i - 2], 17) ^ Ror32(w[i - 2], 19) ^ (w[i - 2] >> 10);
      w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    UInt32 a = state[0], b = state[1], c = state[2], d = state[3], e = state[4], f = state[5], g = state[6],
           h = state[7];
    for (Integer i = 0; i < 64; ++i) {
      // g ^ (e & (f ^ g)) picks f's bit where e is 1 and g's where it is 0. The sums wrap modulo
      // 2^32, as the standard requires, which unsigned arithmetic gives.
      const UInt32 t1 = h + (Ror32(e, 6) ^ Ror32(e, 11) ^ Ror32(e, 25)) + (g ^ (e & (f ^ g))) + kK256[i] + w[i];
      const UInt32 t2 = (Ror32(a, 2) ^ Ror32(a, 13) ^ Ror32(a, 22)) + ((a & b) | (c & (a | b)));
      // Runs strictly left to right: e must take d + t1 before d is replaced by c, and a comes
      // last because b needs its old value.
      h = g, g = f, f = e, e = d + t1, d = c, c = b, b = a, a = t1 + t2;
    }
    state[0] += a, state[1] += b, state[2] += c, state[3] += d;
    state[4] += e, state[5] += f, state[6] += g, state[7] += h;
    SecureZero(w, sizeof w);
  }
}

}  // namespace

void THash_SHA1::Initialize() {
  // No chaining word is set here, so THash_MD4::Initialize has to supply all five starting words,
  // including FDigest[4], which MD4 itself does not use.
  THash_MD4::Initialize();
  FHardware = UseShaInstructions();
}

void THash_SHA1::Transform(const Byte* blocks, std::size_t count) {
  // Both paths read and write FDigest as the same host-order words, so the chaining state does not
  // depend on which one ran.
  if (FHardware) {
    ShaNiTransform1(FDigest, blocks, count);
  } else {
    Sha1Blocks(FDigest, blocks, count);
  }
}

void THash_SHA2_256::Initialize() {
  THash_MD4::Initialize();
  // Must follow the base call, whose MD4 starting words it replaces.
  std::copy(std::begin(kH256), std::end(kH256), FDigest);
  FHardware = UseShaInstructions();
}

void THash_SHA2_256::Transform(const Byte* blocks, std::size_t count) {
  if (FHardware) {
    ShaNiTransform256(FDigest, blocks, count);
  } else {
    Sha256Blocks(FDigest, blocks, count);
  }
}

void THash_SHA2_224::Initialize() {
  THash_SHA2_256::Initialize();
  // The base has just loaded the SHA-256 words; copying afterwards replaces all eight and keeps
  // its buffer reset and hardware choice.
  std::copy(std::begin(kH224), std::end(kH224), FDigest);
}

// ---- SHA-512 and SHA-384 ----

THash_SHA2_512::~THash_SHA2_512() {
  // Both the chaining state and the buffered tail of the message can reveal what was hashed, so
  // they are cleared before the memory is released.
  SecureZero(FDigest, sizeof FDigest);
  SecureZero(FBuffer, sizeof FBuffer);
}

void THash_SHA2_512::Initialize() {
  std::copy(std::begin(kH512), std::end(kH512), FDigest);
  SecureZero(FBuffer, sizeof FBuffer);
  FBufferCount = 0;
  FCountLow = FCountHigh = 0;
}

void THash_SHA2_512::AssignState(const THashAlgorithm& source) {
  // Comes first: it throws on a class mismatch before this object's SHA-512 state changes, and it
  // makes the downcast below valid.
  THashAlgorithm::AssignState(source);
  const auto& s = static_cast<const THash_SHA2_512&>(source);
  std::copy(std::begin(s.FDigest), std::end(s.FDigest), FDigest);
  // Only the filled part of the buffer is copied. Bytes past FBufferCount carry no meaning, and
  // Done writes over them when padding.
  std::copy(s.FBuffer, s.FBuffer + s.FBufferCount, FBuffer);
  FBufferCount = s.FBufferCount;
  FCountLow = s.FCountLow;
  FCountHigh = s.FCountHigh;
}

void THash_SHA2_384::Initialize() {
  THash_SHA2_512::Initialize();
  // Replaces the SHA-512 starting words, so it must come after the base call. Rounds, buffering
  // and padding are inherited.
  std::copy(std::begin(kH384), std::end(kH384), FDigest);
}

void THash_SHA2_512::HashCore(const void* Data, Integer Offset, Integer Count) {
  if (!Data || Count <= 0) return;
  const UInt64 low = FCountLow + static_cast<UInt64>(Count);
  // An unsigned sum smaller than its operand has wrapped, so a carry goes to the high word. With
  // FCountLow = 2^64 - 1 and Count = 1, low is 0 and FCountHigh grows by one.
  if (low < FCountLow) ++FCountHigh;
  FCountLow = low;
  // FBuffer carries an incomplete block from one call to the next, with FBufferCount as its fill
  // level, so a message may be fed in pieces of any size.
  FeedBlocks<128>(FBuffer, FBufferCount, static_cast<const Byte*>(Data) + Offset, static_cast<std::size_t>(Count),
                  [this](const Byte* blocks, std::size_t n) { Transform(blocks, n); });
}

// 80 rounds, sixteen at a time with the working variables renamed instead of moved, over a
// 16-word circular message schedule (word j of a group is w[j]; its update needs w[j + 1],
// w[j + 9] and w[j + 14], modulo 16).
namespace {

// The rounds, compiled into a plain function and, on x86-64, into one that may use BMI2's
// rotations; Transform picks the second where the processor has BMI2. (A dispatch by the
// loader, through target clones, would run before a sanitizer's start-up.)
__attribute__((always_inline)) inline void Sha512Rounds(UInt64* digest, const Byte* blocks,
                                                                     std::size_t count) {
  // One array serves all blocks, each refilling it from scratch, so a single wipe after the loop
  // is enough.
  UInt64 w[16];
  for (std::size_t n = 0; n < count; ++n, blocks += 128) {
    for (Integer i = 0; i < 16; ++i) {
      std::memcpy(&w[i], blocks + 8 * i, 8);
      // memcpy permits an unaligned block pointer; the swap turns the big-endian message word into
      // a host value on a little-endian machine.
      w[i] = __builtin_bswap64(w[i]);
    }
    UInt64 a = digest[0], b = digest[1], c = digest[2], d = digest[3], e = digest[4], f = digest[5],
           g = digest[6], h = digest[7];
// Only d and h are written. The next invocation shifts the argument names by one, so the new h is
// passed as a and the new d as e. In an update w[j] still holds the word from 16 rounds back: for
// round 16, w[0] += s0(w[1]) + w[9] + s1(w[14]), with s0 and s1 the two rotate-and-shift mixes.
// The macro relies on schedule, k and w being in scope.
#define NX_SHA512_ROUND(a, b, c, d, e, f, g, h, j)                                                          \
  {                                                                                                         \
    if (schedule) {                                                                                         \
      const UInt64 w15 = w[((j) + 1) & 15], w2 = w[((j) + 14) & 15];                                        \
      w[j] += (Ror64(w15, 1) ^ Ror64(w15, 8) ^ (w15 >> 7)) + w[((j) + 9) & 15] +                            \
              (Ror64(w2, 19) ^ Ror64(w2, 61) ^ (w2 >> 6));                                                  \
    }                                                                                                       \
    const UInt64 t1 = h + (Ror64(e, 14) ^ Ror64(e, 18) ^ Ror64(e, 41)) + (g ^ (e & (f ^ g))) + k[j] + w[j]; \
    d += t1;                                                                                                \
    h = t1 + (Ror64(a, 28) ^ Ror64(a, 34) ^ Ror64(a, 39)) + ((a & b) ^ (c & (a ^ b)));                      \
  }
// The names return to their places after eight rounds, so sixteen are two full cycles and the next
// group can start again with a to h in order.
#define NX_SHA512_GROUP                               \
  NX_SHA512_ROUND(a, b, c, d, e, f, g, h, 0)          \
  NX_SHA512_ROUND(h, a, b, c, d, e, f, g, 1)          \
  NX_SHA512_ROUND(g, h, a, b, c, d, e, f, 2)          \
  NX_SHA512_ROUND(f, g, h, a, b, c, d, e, 3)          \
  NX_SHA512_ROUND(e, f, g, h, a, b, c, d, 4)          \
  NX_SHA512_ROUND(d, e, f, g, h, a, b, c, 5)          \
  NX_SHA512_ROUND(c, d, e, f, g, h, a, b, 6)          \
  NX_SHA512_ROUND(b, c, d, e, f, g, h, a, 7)          \
  NX_SHA512_ROUND(a, b, c, d, e, f, g, h, 8)          \
  NX_SHA512_ROUND(h, a, b, c, d, e, f, g, 9)          \
  NX_SHA512_ROUND(g, h, a, b, c, d, e, f, 10)         \
  NX_SHA512_ROUND(f, g, h, a, b, c, d, e, 11)         \
  NX_SHA512_ROUND(e, f, g, h, a, b, c, d, 12)         \
  NX_SHA512_ROUND(d, e, f, g, h, a, b, c, 13)         \
  NX_SHA512_ROUND(c, d, e, f, g, h, a, b, 14)         \
  NX_SHA512_ROUND(b, c, d, e, f, g, h, a, 15)
    {
      // The first sixteen rounds consume the message words as loaded; updating the schedule here
      // would replace them before use. As a constant, the flag lets the compiler drop the branch.
      constexpr bool schedule = false;
      const UInt64* k = kK512;
      NX_SHA512_GROUP
    }
    for (Integer i = 16; i < 80; i += 16) {
      constexpr bool schedule = true;
      // The macro indexes k from 0 to 15, so the pointer moves with the group: at i = 64 it covers
      // constants 64 to 79.
      const UInt64* k = kK512 + i;
      NX_SHA512_GROUP
    }
#undef NX_SHA512_GROUP
#undef NX_SHA512_ROUND
    digest[0] += a, digest[1] += b, digest[2] += c, digest[3] += d;
    digest[4] += e, digest[5] += f, digest[6] += g, digest[7] += h;
  }
  SecureZero(w, sizeof w);
}

void Sha512Plain(UInt64* digest, const Byte* blocks, std::size_t count) { Sha512Rounds(digest, blocks, count); }

#if defined(__x86_64__) && defined(__GNUC__)
// Being forced inline, the shared body is compiled under this function's target setting. It must
// run only where BMI2 is present.
__attribute__((target("bmi2"))) void Sha512Bmi2(UInt64* digest, const Byte* blocks, std::size_t count) {
  Sha512Rounds(digest, blocks, count);
}
#endif

}  // namespace

void THash_SHA2_512::Transform(const Byte* blocks, std::size_t count) {
#if defined(__x86_64__) && defined(__GNUC__)
  // The processor is queried once, on the first call; later calls reuse the answer.
  static const bool bmi2 = __builtin_cpu_supports("bmi2");
  if (bmi2) return Sha512Bmi2(FDigest, blocks, count);
#endif
  Sha512Plain(FDigest, blocks, count);
}

// The multiplication by 8 moves the top three bits of the low word into the high one: a count of
// 2^61 bytes gives bitsHigh = 1 and bitsLow = 0.
void THash_SHA2_512::Done() {
  // The bit length is 128 bits: the byte count times 8.
  const UInt64 bitsHigh = FCountHigh << 3 | FCountLow >> 61, bitsLow = FCountLow << 3;
  // Needs a free byte, so FBufferCount must be below 128 on entry.
  FBuffer[FBufferCount++] = 0x80;
  // The length takes bytes 112 to 127. With 111 buffered bytes the count is now 112 and one block
  // suffices; with 112 it is 113, so this block is zero-filled and transformed, and the length
  // goes into another.
  if (FBufferCount > 112) {
    std::fill(FBuffer + FBufferCount, FBuffer + 128, Byte(0));
    Transform(FBuffer, 1);
    FBufferCount = 0;
  }
  std::fill(FBuffer + FBufferCount, FBuffer + 112, Byte(0));
  PutInt64BE(FBuffer, 112, bitsHigh);
  PutInt64BE(FBuffer, 120, bitsLow);
  Transform(FBuffer, 1);
  FBufferCount = 0;
}

TBytes THash_SHA2_512::HashFinal() {
  Done();
  // GetHashSize is virtual, so SHA-384 gets 48 bytes here and its last two state words are left
  // out.
  TBytes digest(static_cast<std::size_t>(GetHashSize()));
  // Emits each word with its most significant byte first: byte 0 is FDigest[0] >> 56, byte 7 is
  // FDigest[0] >> 0, and byte 9 is FDigest[1] >> 48.
  for (std::size_t i = 0; i < digest.size(); ++i) digest[i] = static_cast<Byte>(FDigest[i / 8] >> (56 - 8 * (i % 8)));
  return digest;
}
