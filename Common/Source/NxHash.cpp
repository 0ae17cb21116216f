// MD2, MD4 and MD5, and the buffering and padding that MD4 hands on to the SHA-1 and SHA-256
// classes.
#include <algorithm>

#include "NxDECUtil.h"
#include "NxHash.h"
#include "NxHashSteps.h"

namespace {

// RFC 1319: a permutation of 0..255 made from the digits of pi.
constexpr Byte kMD2S[256] = {
    0x29, 0x2E, 0x43, 0xC9, 0xA2, 0xD8, 0x7C, 0x01, 0x3D, 0x36, 0x54, 0xA1, 0xEC, 0xF0, 0x06, 0x13,
    0x62, 0xA7, 0x05, 0xF3, 0xC0, 0xC7, 0x73, 0x8C, 0x98, 0x93, 0x2B, 0xD9, 0xBC, 0x4C, 0x82, 0xCA,
    0x1E, 0x9B, 0x57, 0x3C, 0xFD, 0xD4, 0xE0, 0x16, 0x67, 0x42, 0x6F, 0x18, 0x8A, 0x17, 0xE5, 0x12,
    0xBE, 0x4E, 0xC4, 0xD6, 0xDA, 0x9E, 0xDE, 0x49, 0xA0, 0xFB, 0xF5, 0x8E, 0xBB, 0x2F, 0xEE, 0x7A,
    0xA9, 0x68, 0x79, 0x91, 0x15, 0xB2, 0x07, 0x3F, 0x94, 0xC2, 0x10, 0x89, 0x0B, 0x22, 0x5F, 0x21,
    0x80, 0x7F, 0x5D, 0x9A, 0x5A, 0x90, 0x32, 0x27, 0x35, 0x3E, 0xCC, 0xE7, 0xBF, 0xF7, 0x97, 0x03,
    0xFF, 0x19, 0x30, 0xB3, 0x48, 0xA5, 0xB5, 0xD1, 0xD7, 0x5E, 0x92, 0x2A, 0xAC, 0x56, 0xAA, 0xC6,
    0x4F, 0xB8, 0x38, 0xD2, 0x96, 0xA4, 0x7D, 0xB6, 0x76, 0xFC, 0x6B, 0xE2, 0x9C, 0x74, 0x04, 0xF1,
    0x45, 0x9D, 0x70, 0x59, 0x64, 0x71, 0x87, 0x20, 0x86, 0x5B, 0xCF, 0x65, 0xE6, 0x2D, 0xA8, 0x02,
    0x1B, 0x60, 0x25, 0xAD, 0xAE, 0xB0, 0xB9, 0xF6, 0x1C, 0x46, 0x61, 0x69, 0x34, 0x40, 0x7E, 0x0F,
    0x55, 0x47, 0xA3, 0x23, 0xDD, 0x51, 0xAF, 0x3A, 0xC3, 0x5C, 0xF9, 0xCE, 0xBA, 0xC5, 0xEA, 0x26,
    0x2C, 0x53, 0x0D, 0x6E, 0x85, 0x28, 0x84, 0x09, 0xD3, 0xDF, 0xCD, 0xF4, 0x41, 0x81, 0x4D, 0x52,
    0x6A, 0xDC, 0x37, 0xC8, 0x6C, 0xC1, 0xAB, 0xFA, 0x24, 0xE1, 0x7B, 0x08, 0x0C, 0xBD, 0xB1, 0x4A,
    0x78, 0x88, 0x95, 0x8B, 0xE3, 0x63, 0xE8, 0x6D, 0xE9, 0xCB, 0xD5, 0xFE, 0x3B, 0x00, 0x1D, 0x39,
    0xF2, 0xEF, 0xB7, 0x0E, 0x66, 0x58, 0xD0, 0xE4, 0xA6, 0x77, 0x72, 0xF8, 0xEB, 0x75, 0x4B, 0x0A,
    0x31, 0x44, 0x50, 0xB4, 0x8F, 0xED, 0x1F, 0x1A, 0xDB, 0x99, 0x8D, 0x33, 0x9F, 0x11, 0x83, 0x14,
};

// RFC 1321: T[i] = the integer part of 2^32 * |sin(i + 1)|.
constexpr UInt32 kMD5T[64] = {
    0xD76AA478, 0xE8C7B756, 0x242070DB, 0xC1BDCEEE, 0xF57C0FAF, 0x4787C62A, 0xA8304613, 0xFD469501,
    0x698098D8, 0x8B44F7AF, 0xFFFF5BB1, 0x895CD7BE, 0x6B901122, 0xFD987193, 0xA679438E, 0x49B40821,
    0xF61E2562, 0xC040B340, 0x265E5A51, 0xE9B6C7AA, 0xD62F105D, 0x02441453, 0xD8A1E681, 0xE7D3FBC8,
    0x21E1CDE6, 0xC33707D6, 0xF4D50D87, 0x455A14ED, 0xA9E3E905, 0xFCEFA3F8, 0x676F02D9, 0x8D2A4C8A,
    0xFFFA3942, 0x8771F681, 0x6D9D6122, 0xFDE5380C, 0xA4BEEA44, 0x4BDECFA9, 0xF6BB4B60, 0xBEBFBC70,
    0x289B7EC6, 0xEAA127FA, 0xD4EF3085, 0x04881D05, 0xD9D4D039, 0xE6DB99E5, 0x1FA27CF8, 0xC4AC5665,
    0xF4292244, 0x432AFF97, 0xAB9423A7, 0xFC93A039, 0x655B59C3, 0x8F0CCC92, 0xFFEFF47D, 0x85845DD1,
    0x6FA87E4F, 0xFE2CE6E0, 0xA3014314, 0x4E0811A1, 0xF7537E82, 0xBD3AF235, 0x2AD7D2BB, 0xEB86D391,
};

// Word i of a block: i = 15 reads bytes 60 to 63, so p must have 4 * i + 4 readable bytes.
inline UInt32 LoadLE(const Byte* p, Integer i) { return GetIntLE(p, 4 * static_cast<std::size_t>(i)); }

}  // namespace

// ---- MD2 ----

THash_MD2::~THash_MD2() {
  SecureZero(FState, sizeof FState);
  SecureZero(FChecksum, sizeof FChecksum);
  SecureZero(FBuffer, sizeof FBuffer);
}

void THash_MD2::Initialize() {
  SecureZero(FState, sizeof FState);
  SecureZero(FChecksum, sizeof FChecksum);
  SecureZero(FBuffer, sizeof FBuffer);
  FBufferCount = 0;
}

void THash_MD2::AssignState(const THashAlgorithm& source) {
  THashAlgorithm::AssignState(source);
  // The cast checks nothing itself, so the source must be a THash_MD2 too.
  const auto& s = static_cast<const THash_MD2&>(source);
  std::copy(std::begin(s.FState), std::end(s.FState), FState);
  std::copy(std::begin(s.FChecksum), std::end(s.FChecksum), FChecksum);
  std::copy(std::begin(s.FBuffer), std::end(s.FBuffer), FBuffer);
  FBufferCount = s.FBufferCount;
}

// FState is three 16-byte parts: the running digest, the block, and the XOR of both. The mixing
// passes run over all 48 bytes, but only the first 16 matter afterwards, because the next call
// overwrites the rest.
void THash_MD2::Transform(const Byte* block) {
  for (Integer j = 0; j < 16; ++j) {
    FState[16 + j] = block[j];
    FState[32 + j] = static_cast<Byte>(FState[16 + j] ^ FState[j]);
  }
  Byte t = 0;
  for (Integer j = 0; j < 18; ++j) {
    // Each new byte selects the table entry for the next one, so the bytes must be handled
    // strictly in this order. t also carries over from the last byte of a pass to the first byte
    // of the next.
    for (Integer k = 0; k < 48; ++k) t = FState[k] ^= kMD2S[t];
    // The cast keeps t a valid table index: 250 after pass 10 becomes 260 - 256 = 4.
    t = static_cast<Byte>(t + j);
  }
  // Starting from the last checksum byte chains this block to all earlier ones, so the checksum
  // depends on the order of the blocks.
  Byte l = FChecksum[15];
  for (Integer j = 0; j < 16; ++j) l = FChecksum[j] ^= kMD2S[block[j] ^ l];
}

void THash_MD2::HashCore(const void* Data, Integer Offset, Integer Count) {
  if (!Data || Count <= 0) return;
  FeedBlocks<16>(FBuffer, FBufferCount, static_cast<const Byte*>(Data) + Offset, static_cast<std::size_t>(Count),
                 [this](const Byte* blocks, std::size_t n) {
                   // FeedBlocks hands over n blocks in one run, while this Transform takes a
                   // single block.
                   for (std::size_t i = 0; i < n; ++i) Transform(blocks + 16 * i);
                 });
}

TBytes THash_MD2::HashFinal() {
  // The pad is 1 to 16 bytes, each holding the pad length: 13 buffered bytes get three bytes of
  // value 3, and an empty buffer gets a whole block of value 16.
  const Byte pad = static_cast<Byte>(16 - FBufferCount);
  std::fill(FBuffer + FBufferCount, FBuffer + 16, pad);
  Transform(FBuffer);
  Byte checksum[16];
  // Transform rewrites FChecksum while reading its block, so it is given a copy. The checksum goes
  // in after the padding because it covers the padding block as well.
  std::copy(FChecksum, FChecksum + 16, checksum);
  Transform(checksum);
  // Only the count is reset here; FState and FChecksum keep the values of the finished message
  // until Initialize clears them.
  FBufferCount = 0;
  return TBytes(FState, FState + 16);
}

// ---- MD4 and the 64-byte family ----

THash_MD4::~THash_MD4() {
  SecureZero(FDigest, sizeof FDigest);
  SecureZero(FBuffer, sizeof FBuffer);
}

void THash_MD4::Initialize() {
  static constexpr UInt32 kInit[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
  // The fill clears any digest words beyond the five start values. The MD4 and MD5 transforms use
  // just the first four.
  std::fill(std::begin(FDigest), std::end(FDigest), 0);
  std::copy(std::begin(kInit), std::end(kInit), FDigest);
  SecureZero(FBuffer, sizeof FBuffer);
  FBufferCount = 0;
  FCount = 0;
}

void THash_MD4::AssignState(const THashAlgorithm& source) {
  THashAlgorithm::AssignState(source);
  const auto& s = static_cast<const THash_MD4&>(source);
  std::copy(std::begin(s.FDigest), std::end(s.FDigest), FDigest);
  // Only the first FBufferCount bytes are pending input, so the rest of the buffer need not be
  // copied.
  std::copy(s.FBuffer, s.FBuffer + s.FBufferCount, FBuffer);
  FBufferCount = s.FBufferCount;
  FCount = s.FCount;
}

void THash_SHA::AssignState(const THashAlgorithm& source) {
  THash_MD4::AssignState(source);
  // The base method does not copy FHardware, so it is taken over here.
  FHardware = static_cast<const THash_SHA&>(source).FHardware;
}

void THash_MD4::HashCore(const void* Data, Integer Offset, Integer Count) {
  if (!Data || Count <= 0) return;
  // Counts message bytes, including those still waiting in the buffer. Done writes its padding
  // straight into FBuffer, so padding never enters this count.
  FCount += static_cast<UInt64>(Count);
  FeedBlocks<64>(FBuffer, FBufferCount, static_cast<const Byte*>(Data) + Offset, static_cast<std::size_t>(Count),
                 [this](const Byte* blocks, std::size_t n) { Transform(blocks, n); });
}

// Closes the message with a 0x80 byte, zeros up to byte 56 and the message length in bits in the
// last 8 bytes. FBufferCount must be below 64 on entry, so that the 0x80 byte has room.
void THash_MD4::Done() {
  const UInt64 bits = FCount * 8;
  FBuffer[FBufferCount++] = 0x80;
  // The length needs bytes 56 to 63. With 55 bytes buffered the count is now 56 and one block is
  // enough; with 56 buffered it is 57, so this block is filled with zeros and the length goes into
  // a second one.
  if (FBufferCount > 56) {
    std::fill(FBuffer + FBufferCount, FBuffer + 64, Byte(0));
    Transform(FBuffer, 1);
    FBufferCount = 0;
  }
  std::fill(FBuffer + FBufferCount, FBuffer + 56, Byte(0));
  // For a 3-byte message the length is 24 bits: the 24 lands in byte 63 in big-endian order, but
  // in byte 56 in little-endian order.
  if (BigEndian()) {
    PutInt64BE(FBuffer, 56, bits);
  } else {
    PutIntLE(FBuffer, 56, UInt32(bits));
    PutIntLE(FBuffer, 60, UInt32(bits >> 32));
  }
  Transform(FBuffer, 1);
  FBufferCount = 0;
}

TBytes THash_MD4::HashFinal() {
  TBytes digest(static_cast<std::size_t>(GetHashSize()));
  HashFinalTo(digest.data());
  return digest;
}

// Digest must have room for GetHashSize() bytes. That size also sets how many state words are
// written, 4 for a 16-byte digest, so a class with a shorter digest drops the trailing words.
void THash_MD4::HashFinalTo(Byte* Digest) {
  Done();
  const std::size_t words = static_cast<std::size_t>(GetHashSize()) / 4;
  if (BigEndian()) {
    for (std::size_t i = 0; i < words; ++i) PutIntBE(Digest, 4 * i, FDigest[i]);
  } else {
    for (std::size_t i = 0; i < words; ++i) PutIntLE(Digest, 4 * i, FDigest[i]);
  }
}

void THash_MD4::Transform(const Byte* blocks, std::size_t count) {
  auto f = [](UInt32 x, UInt32 y, UInt32 z) { return (x & y) | (~x & z); };
  auto g = [](UInt32 x, UInt32 y, UInt32 z) { return (x & y) | (x & z) | (y & z); };
  auto h = [](UInt32 x, UInt32 y, UInt32 z) { return x ^ y ^ z; };
  static constexpr Integer kOrder2[16] = {0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15};
  // The index with its four bits reversed: 1 (0001) gives 8 (1000), and 3 (0011) gives 12 (1100).
  static constexpr Integer kOrder3[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};
  // One row for each round; the column is the step number modulo 4.
  static constexpr Integer kShift[3][4] = {{3, 7, 11, 19}, {3, 5, 9, 13}, {3, 9, 11, 15}};
  for (std::size_t n = 0; n < count; ++n, blocks += 64) {
    UInt32 x[16];
    for (Integer i = 0; i < 16; ++i) x[i] = LoadLE(blocks, i);
    // The rounds work on a copy because the old digest words are still needed for the addition at
    // the end of the block.
    UInt32 v[4] = {FDigest[0], FDigest[1], FDigest[2], FDigest[3]};
    // Step i works on v[(4 - i % 4) % 4] with the three others in order: a, then d, c, b.
    auto step = [&v](Integer i, UInt32 fx, UInt32 word, UInt32 k, Integer s) {
      const Integer a = (4 - i % 4) % 4;
      v[a] = ROL(v[a] + fx + word + k, s);
    };
    for (Integer i = 0; i < 16; ++i) {
      // For i = 1 this gives a = 3, so v[3] is updated from v[0], v[1] and v[2].
      const Integer a = (4 - i % 4) % 4;
      step(i, f(v[(a + 1) % 4], v[(a + 2) % 4], v[(a + 3) % 4]), x[i], 0, kShift[0][i % 4]);
    }
    for (Integer i = 0; i < 16; ++i) {
      const Integer a = (4 - i % 4) % 4;
      step(i, g(v[(a + 1) % 4], v[(a + 2) % 4], v[(a + 3) % 4]), x[kOrder2[i]], 0x5A827999, kShift[1][i % 4]);
    }
    for (Integer i = 0; i < 16; ++i) {
      const Integer a = (4 - i % 4) % 4;
      step(i, h(v[(a + 1) % 4], v[(a + 2) % 4], v[(a + 3) % 4]), x[kOrder3[i]], 0x6ED9EBA1, kShift[2][i % 4]);
    }
    for (Integer i = 0; i < 4; ++i) FDigest[i] += v[i];
    // The words are a copy of the input, which is key material when THMAC feeds its pads.
    SecureZero(x, sizeof x);
  }
}

// ---- MD5 ----

void THash_MD5::Initialize() { THash_MD4::Initialize(); }

void THash_MD5::Transform(const Byte* blocks, std::size_t count) {
  // The chaining values stay in locals across all blocks and are stored once after the loop; a
  // count of 0 leaves FDigest unchanged.
  UInt32 a0 = FDigest[0], b0 = FDigest[1], c0 = FDigest[2], d0 = FDigest[3];
  for (std::size_t n = 0; n < count; ++n, blocks += 64) {
    UInt32 x[16];
    for (Integer i = 0; i < 16; ++i) x[i] = LoadLE(blocks, i);
    UInt32 a = a0, b = b0, c = c0, d = d0;
// The callers rotate the variable names from step to step instead of moving values. The function
// argument must therefore name the same three variables, in the same order, as the b, c and d that
// follow it. The macro takes x from the enclosing scope.
#define NX_MD5_STEP(fn, a, b, c, d, k, s, t) a = b + ROL(a + (fn) + x[k] + t, s)
// Selects c where a bit of b is set and d elsewhere, the same as (b & c) | (~b & d) with one
// operation less. F2 selects in the same way, with d choosing between b and c.
#define F1(b, c, d) (d ^ (b & (c ^ d)))
#define F2(b, c, d) (c ^ (d & (b ^ c)))
#define F3(b, c, d) (b ^ c ^ d)
#define F4(b, c, d) (c ^ (b | ~d))
    for (Integer i = 0; i < 16; i += 4) {
      NX_MD5_STEP(F1(b, c, d), a, b, c, d, i, 7, kMD5T[i]);
      NX_MD5_STEP(F1(a, b, c), d, a, b, c, i + 1, 12, kMD5T[i + 1]);
      NX_MD5_STEP(F1(d, a, b), c, d, a, b, i + 2, 17, kMD5T[i + 2]);
      NX_MD5_STEP(F1(c, d, a), b, c, d, a, i + 3, 22, kMD5T[i + 3]);
    }
    // The word index is (5 * step + 1) % 16 with the offsets of the four steps multiplied out: i =
    // 16 reads words 1, 6, 11 and 0.
    for (Integer i = 16; i < 32; i += 4) {
      NX_MD5_STEP(F2(b, c, d), a, b, c, d, (5 * i + 1) % 16, 5, kMD5T[i]);
      NX_MD5_STEP(F2(a, b, c), d, a, b, c, (5 * i + 6) % 16, 9, kMD5T[i + 1]);
      NX_MD5_STEP(F2(d, a, b), c, d, a, b, (5 * i + 11) % 16, 14, kMD5T[i + 2]);
      NX_MD5_STEP(F2(c, d, a), b, c, d, a, (5 * i + 16) % 16, 20, kMD5T[i + 3]);
    }
    // Here the index is (3 * step + 5) % 16, so i = 32 reads words 5, 8, 11 and 14.
    for (Integer i = 32; i < 48; i += 4) {
      NX_MD5_STEP(F3(b, c, d), a, b, c, d, (3 * i + 5) % 16, 4, kMD5T[i]);
      NX_MD5_STEP(F3(a, b, c), d, a, b, c, (3 * i + 8) % 16, 11, kMD5T[i + 1]);
      NX_MD5_STEP(F3(d, a, b), c, d, a, b, (3 * i + 11) % 16, 16, kMD5T[i + 2]);
      NX_MD5_STEP(F3(c, d, a), b, c, d, a, (3 * i + 14) % 16, 23, kMD5T[i + 3]);
    }
    // Here it is (7 * step) % 16, so i = 48 reads words 0, 7, 14 and 5.
    for (Integer i = 48; i < 64; i += 4) {
      NX_MD5_STEP(F4(b, c, d), a, b, c, d, (7 * i) % 16, 6, kMD5T[i]);
      NX_MD5_STEP(F4(a, b, c), d, a, b, c, (7 * i + 7) % 16, 10, kMD5T[i + 1]);
      NX_MD5_STEP(F4(d, a, b), c, d, a, b, (7 * i + 14) % 16, 15, kMD5T[i + 2]);
      NX_MD5_STEP(F4(c, d, a), b, c, d, a, (7 * i + 21) % 16, 21, kMD5T[i + 3]);
    }
#undef NX_MD5_STEP
#undef F1
#undef F2
#undef F3
#undef F4
    // Adding the block's result to the values it started from gives the start values for the next
    // block, so blocks cannot be processed out of order.
    a0 += a;
    b0 += b;
    c0 += c;
    d0 += d;
    SecureZero(x, sizeof x);
  }
  FDigest[0] = a0, FDigest[1] = b0, FDigest[2] = c0, FDigest[3] = d0;
}
