// The message digests: MD2 (RFC 1319), MD4 (RFC 1320), MD5 (RFC 1321), SHA-1, SHA-224, SHA-256,
// SHA-384 and SHA-512 (FIPS 180-4).
//
// | Class           | Base            | Block | Digest |
// |-----------------|-----------------|-------|--------|
// | THash_MD2       | THashAlgorithm  | 16    | 16     |
// | THash_MD4       | THashAlgorithm  | 64    | 16     |
// | THash_MD5       | THash_MD4       | 64    | 16     |
// | THash_SHA       | THash_MD4       | 64    | -      | (the big-endian padding and output)
// | THash_SHA1      | THash_SHA       | 64    | 20     |
// | THash_SHA2_256  | THash_SHA       | 64    | 32     |
// | THash_SHA2_224  | THash_SHA2_256  | 64    | 28     |
// | THash_SHA2_512  | THashAlgorithm  | 128   | 64     |
// | THash_SHA2_384  | THash_SHA2_512  | 128   | 48     |
//
// Each family keeps a block buffer, the running byte count and its chaining state. The 64-byte
// families count bytes in 64 bits, the 128-byte family in 128 bits, so a message may be as long as
// the standards allow. SHA-1 and SHA-256 run on the processor's SHA instructions where it has
// them (chosen at Initialize). MD2 looks up its S-table with message bytes: not constant-time.
#pragma once

#include "NxHashAlgorithm.h"

class THash_MD2 : public THashAlgorithm {
  PL_CLASS(THash_MD2, THashAlgorithm)
public:
  THash_MD2() { THash_MD2::Initialize(); }
  ~THash_MD2() override;

  void Initialize() override;
  Integer GetHashSize() const override { return 16; }
  void AssignState(const THashAlgorithm& source) override;

protected:
  void HashCore(const void* Data, Integer Offset, Integer Count) override;
  TBytes HashFinal() override;

private:
  void Transform(const Byte* block);

  Byte FState[48] = {};
  Byte FChecksum[16] = {};
  Byte FBuffer[16] = {};
  Integer FBufferCount = 0;
};

class THash_MD4 : public THashAlgorithm {
  PL_CLASS(THash_MD4, THashAlgorithm)
public:
  THash_MD4() { THash_MD4::Initialize(); }
  ~THash_MD4() override;

  void Initialize() override;
  Integer GetHashSize() const override { return 16; }
  void AssignState(const THashAlgorithm& source) override;

protected:
  void HashCore(const void* Data, Integer Offset, Integer Count) override;
  TBytes HashFinal() override;
  void HashFinalTo(Byte* Digest) override;
  // Transforms `count` whole 64-byte blocks.
  virtual void Transform(const Byte* blocks, std::size_t count);
  // Pads (0x80, zeros, the bit length in the last 8 bytes) and transforms the last blocks.
  virtual void Done();
  // The bit length's byte order in the padding, and the state words' in the digest.
  virtual bool BigEndian() const { return false; }

  // Room for eight state words (SHA-256 uses them all).
  UInt32 FDigest[8] = {};
  Byte FBuffer[64] = {};
  Integer FBufferCount = 0;
  UInt64 FCount = 0;  // bytes fed so far
};

class THash_MD5 : public THash_MD4 {
  PL_CLASS(THash_MD5, THash_MD4)
public:
  THash_MD5() { THash_MD5::Initialize(); }

  void Initialize() override;

protected:
  void Transform(const Byte* blocks, std::size_t count) override;
};

class THash_SHA : public THash_MD4 {
  PL_CLASS(THash_SHA, THash_MD4)
public:
  void AssignState(const THashAlgorithm& source) override;

protected:
  THash_SHA() = default;
  bool BigEndian() const override { return true; }
  // Set at Initialize: the processor's SHA instructions serve this message.
  bool FHardware = false;
};

class THash_SHA1 : public THash_SHA {
  PL_CLASS(THash_SHA1, THash_SHA)
public:
  THash_SHA1() { THash_SHA1::Initialize(); }

  void Initialize() override;
  Integer GetHashSize() const override { return 20; }

protected:
  void Transform(const Byte* blocks, std::size_t count) override;
};

class THash_SHA2_256 : public THash_SHA {
  PL_CLASS(THash_SHA2_256, THash_SHA)
public:
  THash_SHA2_256() { THash_SHA2_256::Initialize(); }

  void Initialize() override;
  Integer GetHashSize() const override { return 32; }

protected:
  void Transform(const Byte* blocks, std::size_t count) override;
};

class THash_SHA2_224 : public THash_SHA2_256 {
  PL_CLASS(THash_SHA2_224, THash_SHA2_256)
public:
  THash_SHA2_224() { THash_SHA2_224::Initialize(); }

  void Initialize() override;
  Integer GetHashSize() const override { return 28; }
};

class THash_SHA2_512 : public THashAlgorithm {
  PL_CLASS(THash_SHA2_512, THashAlgorithm)
public:
  THash_SHA2_512() { THash_SHA2_512::Initialize(); }
  ~THash_SHA2_512() override;

  void Initialize() override;
  Integer GetHashSize() const override { return 64; }
  void AssignState(const THashAlgorithm& source) override;

protected:
  void HashCore(const void* Data, Integer Offset, Integer Count) override;
  TBytes HashFinal() override;
  virtual void Transform(const Byte* blocks, std::size_t count);
  virtual void Done();

  UInt64 FDigest[8] = {};
  Byte FBuffer[128] = {};
  Integer FBufferCount = 0;
  UInt64 FCountLow = 0, FCountHigh = 0;  // bytes fed so far, 128 bits
};

class THash_SHA2_384 : public THash_SHA2_512 {
  PL_CLASS(THash_SHA2_384, THash_SHA2_512)
public:
  THash_SHA2_384() { THash_SHA2_384::Initialize(); }

  void Initialize() override;
  Integer GetHashSize() const override { return 48; }
};
