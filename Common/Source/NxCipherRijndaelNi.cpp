// AES-NI kernels: one block at a time where the mode chains (CBC encryption), eight blocks in
// flight where blocks are independent (ECB, CBC decryption, counters); CBC decryption also
// takes its last two to seven blocks together.
#include <cstring>

#include "NxCipherSteps.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

// Runs AES over caller buffers in place, with the round count and a ready-made key schedule passed
// in. Each entry point copies the round keys into a local TKeys, sends blocks through the
// eight-lane or the single-block routine, and wipes that copy before it returns. No state outlives
// a call: chaining and counter modes read their position from the caller's 16 bytes and write it
// back at the end, so a long message can be fed in pieces. The target attribute enables the AES
// instructions for the marked functions alone, and on other processors the entry points are empty.
#define NX_AES_TARGET __attribute__((target("aes,sse4.1,ssse3")))

namespace {

// Tied to Crypt8, which names its eight blocks one by one, so this number cannot change without
// rewriting that function.
constexpr std::size_t kLanes = 8;

// Room for the 15 round keys of 14 rounds. With 10 rounds only k[0] to k[10] are filled, and the
// rest must not be read.
struct TKeys {
  __m128i k[15];
  Integer rounds;
};

NX_AES_TARGET inline TKeys LoadKeys(const Byte* keys, Integer rounds) {
  TKeys t;
  t.rounds = rounds;
  for (Integer r = 0; r <= rounds; ++r) t.k[r] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(keys + 16 * r));
  return t;
}

// The unaligned forms let data, keys and feedback start at any address.
NX_AES_TARGET inline __m128i Load(const Byte* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
NX_AES_TARGET inline void Store(Byte* p, __m128i x) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), x); }

// For 10 rounds: k[0] is XORed in, k[1] to k[9] go through aesenc, and k[10] goes through
// aesenclast, which leaves out MixColumns as the final AES round requires.
NX_AES_TARGET inline __m128i Encrypt1(const TKeys& t, __m128i x) {
  x = _mm_xor_si128(x, t.k[0]);
  for (Integer r = 1; r < t.rounds; ++r) x = _mm_aesenc_si128(x, t.k[r]);
  return _mm_aesenclast_si128(x, t.k[t.rounds]);
}

// aesdec applies InvMixColumns to the state before it XORs the key, so the inner keys must already
// have had InvMixColumns applied. Passing encryption keys here gives wrong output without any
// error.
NX_AES_TARGET inline __m128i Decrypt1(const TKeys& t, __m128i x) {
  x = _mm_xor_si128(x, t.k[0]);
  for (Integer r = 1; r < t.rounds; ++r) x = _mm_aesdec_si128(x, t.k[r]);
  return _mm_aesdeclast_si128(x, t.k[t.rounds]);
}

// Eight blocks through all rounds, each round key loaded once for the eight; unrolled so that
// the blocks stay in registers.
template <bool Decrypt> NX_AES_TARGET inline void Crypt8(const TKeys& t, __m128i* x) {
  __m128i b0 = _mm_xor_si128(x[0], t.k[0]), b1 = _mm_xor_si128(x[1], t.k[0]), b2 = _mm_xor_si128(x[2], t.k[0]),
          b3 = _mm_xor_si128(x[3], t.k[0]), b4 = _mm_xor_si128(x[4], t.k[0]), b5 = _mm_xor_si128(x[5], t.k[0]),
          b6 = _mm_xor_si128(x[6], t.k[0]), b7 = _mm_xor_si128(x[7], t.k[0]);
#define NX_AES_ROUND(op, k)                                                                           \
  b0 = op(b0, k), b1 = op(b1, k), b2 = op(b2, k), b3 = op(b3, k), b4 = op(b4, k), b5 = op(b5, k), \
  b6 = op(b6, k), b7 = op(b7, k)
  for (Integer r = 1; r < t.rounds; ++r) {
    const __m128i k = t.k[r];
    if constexpr (Decrypt) {
      NX_AES_ROUND(_mm_aesdec_si128, k);
    } else {
      NX_AES_ROUND(_mm_aesenc_si128, k);
    }
  }
  const __m128i last = t.k[t.rounds];
  if constexpr (Decrypt) {
    NX_AES_ROUND(_mm_aesdeclast_si128, last);
  } else {
    NX_AES_ROUND(_mm_aesenclast_si128, last);
  }
#undef NX_AES_ROUND
  x[0] = b0, x[1] = b1, x[2] = b2, x[3] = b3, x[4] = b4, x[5] = b5, x[6] = b6, x[7] = b7;
}

NX_AES_TARGET inline void Encrypt8(const TKeys& t, __m128i* x) { Crypt8<false>(t, x); }
NX_AES_TARGET inline void Decrypt8(const TKeys& t, __m128i* x) { Crypt8<true>(t, x); }

// The empty asm claims to read the struct from memory, so the compiler cannot drop the zeroing as
// stores to a variable that is about to die.
NX_AES_TARGET void Wipe(TKeys& t) {
  for (__m128i& k : t.k) k = _mm_setzero_si128();
  asm volatile("" : : "m"(t) : "memory");
}

}  // namespace

NX_AES_TARGET void AesNiEncrypt(const Byte* keys, Integer rounds, Byte* data, std::size_t blocks) {
  TKeys t = LoadKeys(keys, rounds);
  std::size_t i = 0;
  // With 19 blocks this loop takes 16 in two groups and the loop after it takes the last 3 singly.
  for (; i + kLanes <= blocks; i += kLanes) {
    __m128i x[kLanes];
    for (std::size_t k = 0; k < kLanes; ++k) x[k] = Load(data + 16 * (i + k));
    Encrypt8(t, x);
    for (std::size_t k = 0; k < kLanes; ++k) Store(data + 16 * (i + k), x[k]);
  }
  for (; i < blocks; ++i) Store(data + 16 * i, Encrypt1(t, Load(data + 16 * i)));
  Wipe(t);
}

NX_AES_TARGET void AesNiDecrypt(const Byte* keys, Integer rounds, Byte* data, std::size_t blocks) {
  TKeys t = LoadKeys(keys, rounds);
  std::size_t i = 0;
  for (; i + kLanes <= blocks; i += kLanes) {
    __m128i x[kLanes];
    for (std::size_t k = 0; k < kLanes; ++k) x[k] = Load(data + 16 * (i + k));
    Decrypt8(t, x);
    for (std::size_t k = 0; k < kLanes; ++k) Store(data + 16 * (i + k), x[k]);
  }
  for (; i < blocks; ++i) Store(data + 16 * i, Decrypt1(t, Load(data + 16 * i)));
  Wipe(t);
}

NX_AES_TARGET void AesNiEncryptCBC(const Byte* keys, Integer rounds, Byte* data, std::size_t blocks, Byte* feedback) {
  TKeys t = LoadKeys(keys, rounds);
  __m128i f = Load(feedback);
  for (std::size_t i = 0; i < blocks; ++i) {
    // Each input needs the previous ciphertext block, so this loop cannot use the eight lanes.
    f = Encrypt1(t, _mm_xor_si128(Load(data + 16 * i), f));
    Store(data + 16 * i, f);
  }
  Store(feedback, f);
  Wipe(t);
}

NX_AES_TARGET void AesNiDecryptCBC(const Byte* keys, Integer rounds, Byte* data, std::size_t blocks, Byte* feedback) {
  TKeys t = LoadKeys(keys, rounds);
  __m128i f = Load(feedback);
  std::size_t i = 0;
  for (; i + kLanes <= blocks; i += kLanes) {
    __m128i c[kLanes], x[kLanes];
    // The ciphertext is kept in c because the stores below overwrite it in data, while each
    // following block still needs it for its XOR.
    for (std::size_t k = 0; k < kLanes; ++k) x[k] = c[k] = Load(data + 16 * (i + k));
    Decrypt8(t, x);
    Store(data + 16 * i, _mm_xor_si128(x[0], f));
    for (std::size_t k = 1; k < kLanes; ++k) Store(data + 16 * (i + k), _mm_xor_si128(x[k], c[k - 1]));
    f = c[kLanes - 1];
  }
  // The last blocks (a short value's only ones) in flight together too, the unused lanes idle.
  if (const std::size_t rest = blocks - i; rest > 1) {
    __m128i c[kLanes], x[kLanes];
    // With 3 blocks left, lanes 0 to 2 are loaded and lanes 3 to 7 are zero. Nothing past the end
    // of data is read, and the idle lanes' results are never stored.
    for (std::size_t k = 0; k < kLanes; ++k) x[k] = c[k] = k < rest ? Load(data + 16 * (i + k)) : _mm_setzero_si128();
    Decrypt8(t, x);
    Store(data + 16 * i, _mm_xor_si128(x[0], f));
    for (std::size_t k = 1; k < rest; ++k) Store(data + 16 * (i + k), _mm_xor_si128(x[k], c[k - 1]));
    f = c[rest - 1];
  } else if (rest == 1) {
    const __m128i c = Load(data + 16 * i);
    Store(data + 16 * i, _mm_xor_si128(Decrypt1(t, c), f));
    f = c;
  }
  Store(feedback, f);
  Wipe(t);
}

// Encryption and decryption are the same call. A partial final block still uses up a whole counter
// value: 40 bytes move the counter on by 3. A stream split over several calls therefore matches a
// single call only if every piece but the last is a multiple of 16 bytes.
NX_AES_TARGET void AesNiCounter(const Byte* keys, Integer rounds, Byte* data, std::size_t bytes, Byte* counter,
                                bool low32) {
  TKeys t = LoadKeys(keys, rounds);
  UInt64 hi, lo;
  std::memcpy(&hi, counter, 8);
  std::memcpy(&lo, counter + 8, 8);
  // The counter is big-endian in memory. After the swap, byte 15 is the low byte of lo and
  // ordinary addition carries the right way.
  hi = __builtin_bswap64(hi);
  lo = __builtin_bswap64(lo);
  // The counter block `n` steps on, in memory order.
  auto block = [&](UInt64 n) {
    UInt64 h = hi, l;
    if (low32) {
      // The sum is cut to 32 bits, so FFFFFFFF + 1 wraps to 0 and the upper half of lo stays
      // untouched.
      l = (lo & 0xFFFFFFFF00000000ull) | static_cast<UInt32>(lo + n);
    } else {
      l = lo + n;
      // An unsigned sum smaller than its operand has wrapped, which is the carry into the high
      // half.
      if (l < lo) ++h;
    }
    // The first argument fills bytes 8 to 15, hence the low half comes first.
    return _mm_set_epi64x(static_cast<long long>(__builtin_bswap64(l)), static_cast<long long>(__builtin_bswap64(h)));
  };
  auto advance = [&](UInt64 n) {
    if (low32) {
      lo = (lo & 0xFFFFFFFF00000000ull) | static_cast<UInt32>(lo + n);
    } else {
      const UInt64 l = lo + n;
      if (l < lo) ++hi;
      lo = l;
    }
  };
  // While the next eight blocks change only the last counter byte, they are the current block
  // with 0..7 added to that byte (byte 15, the first argument of _mm_set_epi8).
  __m128i steps[kLanes];
  for (std::size_t k = 0; k < kLanes; ++k)
    steps[k] = _mm_set_epi8(static_cast<char>(k), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  std::size_t done = 0;
  for (; bytes - done >= 16 * kLanes; done += 16 * kLanes) {
    __m128i x[kLanes];
    // The limit is 0xF8: 0xF8 + 7 = 0xFF still fits in the byte, whereas from 0xF9 on a lane would
    // carry, which the byte-wise add would lose.
    if ((lo & 0xFF) <= 0xFF - (kLanes - 1)) {
      const __m128i base = block(0);
      for (std::size_t k = 0; k < kLanes; ++k) x[k] = _mm_add_epi8(base, steps[k]);
    } else {
      for (std::size_t k = 0; k < kLanes; ++k) x[k] = block(k);
    }
    advance(kLanes);
    Encrypt8(t, x);
    const Byte* in = data + done;
    for (std::size_t k = 0; k < kLanes; ++k) Store(data + done + 16 * k, _mm_xor_si128(x[k], Load(in + 16 * k)));
  }
  for (; done < bytes; done += 16) {
    const __m128i key = Encrypt1(t, block(0));
    advance(1);
    if (bytes - done >= 16) {
      Store(data + done, _mm_xor_si128(key, Load(data + done)));
    } else {
      // The key stream goes through a scratch block so that, with 5 bytes left, exactly 5 bytes of
      // data are read and written.
      alignas(16) Byte last[16];
      Store(last, key);
      for (std::size_t k = 0; k < bytes - done; ++k) data[done + k] ^= last[k];
      std::memset(last, 0, sizeof last);
    }
  }
  // Back to big-endian, so the caller's counter is the next unused block.
  hi = __builtin_bswap64(hi);
  lo = __builtin_bswap64(lo);
  std::memcpy(counter, &hi, 8);
  std::memcpy(counter + 8, &lo, 8);
  Wipe(t);
}

#else

// These stubs leave data, feedback and counter unchanged, so reaching one would pass the input
// through unencrypted.
void AesNiEncrypt(const Byte*, Integer, Byte*, std::size_t) {}
void AesNiDecrypt(const Byte*, Integer, Byte*, std::size_t) {}
void AesNiEncryptCBC(const Byte*, Integer, Byte*, std::size_t, Byte*) {}
void AesNiDecryptCBC(const Byte*, Integer, Byte*, std::size_t, Byte*) {}
void AesNiCounter(const Byte*, Integer, Byte*, std::size_t, Byte*, bool) {}

#endif
