// GCM (NIST SP 800-38D) over a 16-byte block cipher, and its GHASH: 4 bits at a time from a
// table of the multiples of H, or on carry-less multiplication where the processor has it.
#include <cstring>

#include "KyConsts.h"
#include "NxDECUtil.h"
#include "NxSymmetricAlgorithm.h"
#include "NxSymmetricAlgorithmSteps.h"
#include "PlExceptions.h"

namespace {

// The reduction of the 4 bits shifted out of the low end, for the GF(2^128) polynomial of
// GHASH (x^128 + x^7 + x^2 + x + 1, in its reflected bit order): bit b of the nibble adds
// 0xE1 << (57 + b - 4) to the high half.
constexpr UInt64 Reduce4(unsigned nibble) {
  UInt64 r = 0;
  for (unsigned b = 0; b < 4; ++b)
    if (nibble & (1u << b)) r ^= UInt64(0xE100) << 48 >> (3 - b);
  return r;
}
constexpr UInt64 kReduce4[16] = {Reduce4(0),  Reduce4(1),  Reduce4(2),  Reduce4(3), Reduce4(4),  Reduce4(5),
                                 Reduce4(6),  Reduce4(7),  Reduce4(8),  Reduce4(9), Reduce4(10), Reduce4(11),
                                 Reduce4(12), Reduce4(13), Reduce4(14), Reduce4(15)};
static_assert(kReduce4[1] == 0x1C20ull << 48 && kReduce4[8] == 0xE100ull << 48);

// How many bytes of data CTR encrypts before GHASH reads them back, so both stay in cache.
constexpr std::size_t kGcmChunk = 4096;

void Increment32(Byte* counter) { PutIntBE(counter, 12, GetIntBE(counter, 12) + 1); }

}  // namespace

void TSymmetricAlgorithm::InitGCM() {
  CheckInitialized();
  Byte h[16] = {};
  EncodeOne(h);
  // FGcmPreCalc[i] = i * H with the nibble's bits in GHASH's order: entry 8 is H, 4 is H*x,
  // 2 is H*x^2, 1 is H*x^3; the rest are sums.
  UInt64 hi = GetInt64BE(h, 0), lo = GetInt64BE(h, 8);
  std::memset(FGcmPreCalc, 0, sizeof FGcmPreCalc);
  for (unsigned i = 8; i > 0; i >>= 1) {
    FGcmPreCalc[i][0] = hi;
    FGcmPreCalc[i][1] = lo;
    const UInt64 carry = (lo & 1) ? 0xE100000000000000ull : 0;
    lo = (lo >> 1) | (hi << 63);
    hi = (hi >> 1) ^ carry;
  }
  for (unsigned i = 2; i < 16; i <<= 1)
    for (unsigned j = 1; j < i; ++j) {
      FGcmPreCalc[i + j][0] = FGcmPreCalc[i][0] ^ FGcmPreCalc[j][0];
      FGcmPreCalc[i + j][1] = FGcmPreCalc[i][1] ^ FGcmPreCalc[j][1];
    }
  FGcmClmul = UseAesInstructions();
  if (FGcmClmul) ClmulGhashInit(h, FGcmPowers);
  SecureZero(h, sizeof h);
  FGcmReady = true;
}

// x := x * H, 4 bits at a time over the bytes from the last to the first.
void TSymmetricAlgorithm::GcmMulH(Byte* x) const {
  UInt64 zhi = 0, zlo = 0;
  for (Integer i = 15; i >= 0; --i) {
    for (const unsigned nibble : {unsigned(x[i] & 0xF), unsigned(x[i] >> 4)}) {
      const UInt64 rem = zlo & 0xF;
      zlo = (zlo >> 4) | (zhi << 60);
      zhi = (zhi >> 4) ^ kReduce4[rem];
      zhi ^= FGcmPreCalc[nibble][0];
      zlo ^= FGcmPreCalc[nibble][1];
    }
  }
  PutInt64BE(x, 0, zhi);
  PutInt64BE(x, 8, zlo);
}

void TSymmetricAlgorithm::GhashBlocks(Byte* state, const Byte* data, std::size_t bytes) const {
  if (bytes == 0) return;
  if (FGcmClmul) {
    ClmulGhash(state, FGcmPowers, data, bytes);
    return;
  }
  for (std::size_t done = 0; done < bytes; done += 16) {
    const std::size_t n = bytes - done < 16 ? bytes - done : 16;
    XORBuffers(state, 0, data + done, static_cast<Integer>(n));
    GcmMulH(state);
  }
}

void TSymmetricAlgorithm::GcmTag(const Byte* cipherText, std::size_t size, Byte* tag) {
  std::memcpy(FTag.data(), FVector.data(), 16);
  EncodeOne(FTag.data());
  SecureZero(FGHASH);
  GhashBlocks(FGHASH.data(), FAAD.data(), FAAD.size());
  GhashBlocks(FGHASH.data(), cipherText, size);
  Byte lengths[16];
  PutInt64BE(lengths, 0, static_cast<UInt64>(FAAD.size()) * 8);
  PutInt64BE(lengths, 8, static_cast<UInt64>(size) * 8);
  GhashBlocks(FGHASH.data(), lengths, 16);
  for (Integer i = 0; i < 16; ++i) tag[i] = FTag[i] ^ FGHASH[i];
}

void TSymmetricAlgorithm::GcmEncode(Byte* data, std::size_t size) {
  if (!FGcmReady) InitGCM();
  // E(J0) for the tag, then the data under inc32(J0), inc32(inc32(J0)), ... with GHASH over
  // each chunk of ciphertext while it is still in cache.
  std::memcpy(FTag.data(), FVector.data(), 16);
  EncodeOne(FTag.data());
  SecureZero(FGHASH);
  GhashBlocks(FGHASH.data(), FAAD.data(), FAAD.size());
  Increment32(FVector.data());
  for (std::size_t done = 0; done < size; done += kGcmChunk) {
    const std::size_t n = size - done < kGcmChunk ? size - done : kGcmChunk;
    CryptCounter(data + done, n, FVector.data(), true);
    GhashBlocks(FGHASH.data(), data + done, n);
  }
  Byte lengths[16];
  PutInt64BE(lengths, 0, static_cast<UInt64>(FAAD.size()) * 8);
  PutInt64BE(lengths, 8, static_cast<UInt64>(size) * 8);
  GhashBlocks(FGHASH.data(), lengths, 16);
  for (Integer i = 0; i < 16; ++i) FTag[i] ^= FGHASH[i];
}

void TSymmetricAlgorithm::GcmDecode(Byte* data, std::size_t size, const Byte* source) {
  if (!FGcmReady) InitGCM();
  Byte tag[16];
  GcmTag(source, size, tag);
  std::memcpy(FTag.data(), tag, 16);
  const bool valid = FReceivedTag.size() == 16 && ConstantTimeEqual(FReceivedTag.data(), tag, 16);
  SecureZero(tag, sizeof tag);
  if (!valid) throw Exception(SEncryptedDataCorrupt);
  if (source != data && size > 0) std::memmove(data, source, size);
  Increment32(FVector.data());
  CryptCounter(data, size, FVector.data(), true);
}
