// Pseudo-random byte generators: TScRandom (a 32-bit multiply-add register) and TScRandomLFSR
// (a 128-bit linear feedback shift register). Every output and every reseeded state passes
// through a private Blowfish in CBC mode (the protection cipher), restarted from its IV at each
// use, so calls do not depend on each other's lengths.
//
// Seeds: a new generator, and Randomize with a negative count, take their seed from the
// operating system's random source; the protection cipher's key and IV come from it as well,
// unless a caller hands them in (tests do, to get repeatable output after an explicit seed).
//
// Threads: every Randomize and Random runs under the generator's lock, so one generator may
// serve several threads.
#pragma once

#include "NxCipher.h"
#include "PlInterfaces.h"
#include "PlSync.h"

class TStream;

class IScRandom : public virtual IInterface {
public:
  virtual void Randomize(const TBytes& Seed) = 0;
  virtual void Random(TBytes& Buffer, Integer Offset, Integer Count) = 0;
  virtual void Random(void* Buffer, Integer Count) = 0;
};

class TScRandom : public TInterfacedObject, public IScRandom {
  PL_CLASS(TScRandom, TInterfacedObject)
public:
  TScRandom();
  // With the protection cipher's key (4 to 56 bytes) and 8-byte IV given.
  TScRandom(const TBytes& protectionKey, const TBytes& protectionIV);
  ~TScRandom() override;

  void Randomize(const TBytes& Seed) override;
  // The whole stream (rewound first) as the seed.
  void Randomize(TStream* Stream);
  // Count > 0 with a seed: that seed; Count < 0: the operating system's random source;
  // otherwise the fixed basic seed.
  virtual void Randomize(const void* Seed, Integer Offset, Integer Count);
  void Random(TBytes& Buffer, Integer Offset, Integer Count) override;
  // Nothing for Count < 1.
  void Random(void* Buffer, Integer Count) override;
  virtual void SetSize(Integer bits);
  Integer GetSize() const { return FSize; }

protected:
  enum TNoSeed { NoSeed };
  // Sets up the protection cipher and the lock; the most-derived constructor sizes and seeds.
  TScRandom(TNoSeed, const TBytes* protectionKey, const TBytes* protectionIV);
  // The 32-bit seed for a reseed from the operating system.
  UInt32 SystemSeed();

  UInt32 FRegister = 0;
  TCipher_Blowfish* FProtection = nullptr;
  UInt32 FCount = 0;
  Integer FSize = 0;
  UInt32 FBasicSeed;
  TCriticalSection FLock;
};

class TScRandomLFSR : public TScRandom {
  PL_CLASS(TScRandomLFSR, TScRandom)
public:
  TScRandomLFSR();
  TScRandomLFSR(const TBytes& protectionKey, const TBytes& protectionIV);
  ~TScRandomLFSR() override;

  using TScRandom::Randomize;
  using TScRandom::Random;
  void Randomize(const void* Seed, Integer Offset, Integer Count) override;
  void Random(void* Buffer, Integer Count) override;
  // Always the 128-bit register, whatever is asked.
  void SetSize(Integer bits) override;

private:
  // Writes `count` register bytes into `dest` from its last byte backwards.
  void Output128(Byte* dest, Integer count);

  Byte FState[256] = {};  // the first 16 bytes are the shift register
  Integer FPtr = 0;
  Integer FLast = 0;
  Word FTable[256] = {};
};
