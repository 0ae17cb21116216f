/*
 * Generates random bytes in two stages: a register fills the buffer, then a Blowfish object owned
 * by the generator codes it in place. The base class keeps a 32-bit register, its heir a
 * table-driven one of 128 bits. Construction keys the cipher, sets the size and then seeds from
 * the system, in that order. Seeding and output both change register and cipher, so both hold
 * FLock.
 */
#include "NxRNG.h"

#include <cstring>
#include <mutex>

#include "KyConsts.h"
#include "NxDECUtil.h"
#include "PlExceptions.h"
#include "PlFormat.h"
#include "PlGuid.h"
#include "PlStreams.h"

namespace {

// Mixed into every reseed; any fixed value serves.
constexpr UInt32 kBasicSeed = 0x5EC2A7D3;

// A nonzero result becomes an exception, so no caller goes on with an unfilled seed.
void SystemBytes(void* buffer, std::size_t count) {
  if (const Integer error = SystemRandomBytes(buffer, count))
    throw Exception(Format(SRandomSourceFailed, {String(std::strerror(error))}));
}

}  // namespace

// Sets up the cipher only; size and seeding are left to the delegating constructor, as a virtual
// call from here would not reach an heir's version. A key must come with an IV.
TScRandom::TScRandom(TNoSeed, const TBytes* protectionKey, const TBytes* protectionIV) : FBasicSeed(kBasicSeed) {
  FProtection = new TCipher_Blowfish;
  try {
    if (protectionKey) {
      FProtection->SetKey(*protectionKey);
      FProtection->SetIV(*protectionIV);
    } else {
      FProtection->GenerateKey();
      FProtection->GenerateIV();
    }
  } catch (...) {
    // The destructor does not run when this constructor throws.
    delete FProtection;
    throw;
  }
}

TScRandom::TScRandom() : TScRandom(NoSeed, nullptr, nullptr) {
  TScRandom::SetSize(0);
  TScRandom::Randomize(nullptr, 0, -1);
}

TScRandom::TScRandom(const TBytes& protectionKey, const TBytes& protectionIV)
    : TScRandom(NoSeed, &protectionKey, &protectionIV) {
  TScRandom::SetSize(0);
  TScRandom::Randomize(nullptr, 0, -1);
}

TScRandom::~TScRandom() {
  TScRandom::Randomize(nullptr, 0, 0);
  SecureZero(&FRegister, sizeof FRegister);
  // Goes last: Randomize above, and an heir's destructor before it, still code through the cipher.
  delete FProtection;
}

UInt32 TScRandom::SystemSeed() {
  UInt32 seed;
  SystemBytes(&seed, sizeof seed);
  return seed;
}

void TScRandom::SetSize(Integer) { FSize = 32; }

void TScRandom::Randomize(const TBytes& Seed) { Randomize(Seed.data(), 0, static_cast<Integer>(Seed.size())); }

void TScRandom::Randomize(TStream* Stream) {
  Stream->SetPosition(0);
  TBytes seed(static_cast<std::size_t>(Stream->GetSize()));
  if (!seed.empty()) Stream->ReadBuffer(seed.data(), static_cast<Int64>(seed.size()));
  Randomize(seed);
  SecureZero(seed);
}

// A positive Count with a seed uses those bytes, a negative one asks the system, and zero or a
// null seed restarts from FBasicSeed.
void TScRandom::Randomize(const void* Seed, Integer Offset, Integer Count) {
  std::lock_guard<TCriticalSection> lock(FLock);
  if (Count > 0 && Seed) {
    const auto* seed = static_cast<const Byte*>(Seed) + Offset;
    UInt32 r = 0;
    // Sums wrap at 32 bits: 01 02 03 04 05 gives 0x04030201 + 5 = 0x04030206.
    for (Integer i = 0; i < Count; ++i) r += UInt32(seed[i]) << (8 * (i % 4));
    FRegister = r;
  } else if (Count < 0) {
    FRegister = SystemSeed();
  } else {
    FRegister = FBasicSeed;
  }
  Byte bytes[4];
  PutIntLE(bytes, 0, FRegister);
  FProtection->CodeBuffer(bytes, 4);
  FRegister = GetIntLE(bytes);
  SecureZero(bytes, sizeof bytes);
}

void TScRandom::Random(TBytes& Buffer, Integer Offset, Integer Count) {
  if (Count < 1) return;
  if (Offset < 0 || static_cast<std::size_t>(Offset) + static_cast<std::size_t>(Count) > Buffer.size())
    throw Exception(SInvalidInputArgs);
  Random(Buffer.data() + Offset, Count);
}

void TScRandom::Random(void* Buffer, Integer Count) {
  if (Count < 1) return;
  // Keeps the buffer's former contents out of the result.
  std::memset(Buffer, 0, static_cast<std::size_t>(Count));
  std::lock_guard<TCriticalSection> lock(FLock);
  FRegister = RndXORBuffer(FRegister, static_cast<Byte*>(Buffer), Count);
  FCount += static_cast<UInt32>(Count);
  FProtection->CodeBuffer(Buffer, Count);
}

TScRandomLFSR::TScRandomLFSR() : TScRandom(NoSeed, nullptr, nullptr) {
  TScRandomLFSR::SetSize(0);
  TScRandomLFSR::Randomize(nullptr, 0, -1);
}

TScRandomLFSR::TScRandomLFSR(const TBytes& protectionKey, const TBytes& protectionIV)
    : TScRandom(NoSeed, &protectionKey, &protectionIV) {
  TScRandomLFSR::SetSize(0);
  TScRandomLFSR::Randomize(nullptr, 0, -1);
}

TScRandomLFSR::~TScRandomLFSR() {
  TScRandomLFSR::Randomize(nullptr, 0, 0);
  SecureZero(FState, sizeof FState);
}

// The only register built is the 128-bit one, row (128, 0xE1) of the size table.
void TScRandomLFSR::SetSize(Integer) {
  if (FSize == 128) return;
  constexpr Byte kPolynomial128 = 0xE1;
  FSize = 128;
  FLast = 128 / 8 - 1;
  // r is the polynomial with its bits mirrored: 0xE1 becomes 0x87. FTable[2] is then 0x10E and
  // FTable[3] 0x189.
  Byte r = 0;
  for (Integer b = 0; b < 8; ++b)
    if (kPolynomial128 & (1 << b)) r = static_cast<Byte>(r | (0x80 >> b));
  // FTable[i]: the carry-less product of i and r.
  for (Integer i = 0; i < 256; ++i) {
    Word e = 0;
    for (Integer bit = 7; bit >= 0; --bit) {
      e = static_cast<Word>(e << 1);
      if (i & (1 << bit)) e ^= r;
    }
    FTable[i] = e;
  }
  Randomize(nullptr, 0, 0);
}

// The caller holds FLock. FState is a ring starting at FPtr, and dest is filled from its end. A
// byte 2 at index 0 is output, replaced by 0x0E, and 0x01 is XORed into index 15. An all-zero
// state would yield only zeros.
void TScRandomLFSR::Output128(Byte* dest, Integer count) {
  Integer i = FPtr;
  for (Integer k = count - 1; k >= 0; --k) {
    const Byte a = FState[i];
    dest[k] = a;
    const Word e = FTable[a];
    FState[i] = static_cast<Byte>(e);
    FState[(i + FLast) % (FLast + 1)] ^= static_cast<Byte>(e >> 8);
    i = (i + 1) % (FLast + 1);
  }
  FPtr = i;
}

void TScRandomLFSR::Randomize(const void* Seed, Integer Offset, Integer Count) {
  std::lock_guard<TCriticalSection> lock(FLock);
  FPtr = 0;
  if (Count > 0 && Seed) {
    const auto* seed = static_cast<const Byte*>(Seed) + Offset;
    std::memset(FState, 0, sizeof FState);
    const Integer registerBytes = FSize / 8;
    // Longer seeds wrap around: byte 16 is added to FState[0], modulo 256.
    for (Integer i = 0; i < Count; ++i) FState[i % registerBytes] = static_cast<Byte>(FState[i % registerBytes] + seed[i]);
  } else if (Count < 0) {
    Byte fresh[sizeof FState];
    SystemBytes(fresh, sizeof fresh);
    // Mixes into the present state instead of replacing it, so SetSize must have cleared FState
    // before the first seeding.
    for (std::size_t i = 0; i < sizeof FState; ++i) FState[i] ^= fresh[i];
    SecureZero(fresh, sizeof fresh);
    RndXORBuffer(SystemSeed(), FState, sizeof FState);
  } else {
    std::memset(FState, 0, sizeof FState);
  }
  RndXORBuffer(FBasicSeed, FState, sizeof FState);
  FProtection->CodeBuffer(FState, sizeof FState);
}

void TScRandomLFSR::Random(void* Buffer, Integer Count) {
  if (Count < 1) return;
  std::lock_guard<TCriticalSection> lock(FLock);
  Output128(static_cast<Byte*>(Buffer), Count);
  FProtection->CodeBuffer(Buffer, Count);
  FCount += static_cast<UInt32>(Count);
}
