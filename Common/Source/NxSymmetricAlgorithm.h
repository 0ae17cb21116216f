// The base of every cipher: key sizes, the IV, feedback and GCM registers, and the four modes
// of operation (ECB, CBC, CTR, GCM) over a cipher's single-block Encode and Decode.
//
// A cipher supplies its sizes (GetContext, also handed to the constructor, since a base
// constructor cannot reach an override), its key schedule (Init, between InitBegin and
// InitEnd) and its one-block Encode and Decode. The modes:
// - ECB: each whole block alone; a length that is not whole blocks raises before any byte is
//   touched (a stream cipher, whose output block is 1 byte, takes the tail as it is).
// - CBC: C := E(P xor F), F := C. A final partial block of r bytes is XORed with the first r
//   bytes of K := E(F), and F := F xor K, in both directions, so any length round-trips.
// - CTR: the data is XORed with E(V), then V is incremented as a 128-bit big-endian number; a
//   partial final block uses the first bytes of its key block and V still moves on.
// - GCM (NIST SP 800-38D): each call is one whole message under the IV and AAD set before it;
//   the counter moves on in its low 32 bits. Decryption checks the received 16-byte tag before
//   any plaintext is written: on a mismatch it raises and the output is left as it was.
// The chaining state persists from call to call, so a message may be fed in pieces of whole
// blocks; Done (and CodeBuffer) restarts the chain from the IV.
//
// Ownership: the object owns its key schedule and registers and wipes them (Protect) whenever
// it is re-keyed and when it is freed. An object is either owned and freed by its owner, or
// held only through interface references (TIntf), never both. One thread at a time.
#pragma once

#include <vector>

#include "NxCryptoTransformIntf.h"
#include "PlInterfaces.h"
#include "PlObject.h"

// Legal key lengths in bits: MinSize + k * SkipSize, at most MaxSize (SkipSize 0: MinSize only).
class TKeySizes : public TObject {
  PL_CLASS(TKeySizes, TObject)
public:
  TKeySizes() = default;
  TKeySizes(Integer minSize, Integer maxSize, Integer skipSize)
      : MinSize(minSize), MaxSize(maxSize), SkipSize(skipSize) {}

  bool IsLegal(Integer bitLength) const;

  Integer MinSize = 0;
  Integer MaxSize = 0;
  Integer SkipSize = 0;
};

enum TCipherMode : Byte { cmECB, cmCBC, cmCTR, cmGCM };

// What a cipher class is: block size and key schedule size in bytes, legal key sizes in bits.
struct TCipherContext {
  Integer BlockSize;
  Integer UserSize;
  Integer MinKeyBits, MaxKeyBits, SkipKeyBits;
};

class TSymmetricAlgorithm;
using TTransformBlockMethod = void (TSymmetricAlgorithm::*)(const void* Source, Integer SrcOffset, Integer DataSize,
                                                            void* Dest, Integer DstOffset);

class TSymmetricAlgorithm : public TInterfacedObject, public ICryptoTransform {
  PL_CLASS(TSymmetricAlgorithm, TInterfacedObject)
public:
  ~TSymmetricAlgorithm() override;

  bool GetInitialized() const { return FInitialized; }
  TCipherMode GetMode() const { return FMode; }
  void SetMode(TCipherMode value);
  Integer GetKeySize() const { return FKeySize; }
  const TKeySizes& GetLegalKeySizes() const { return FLegalKeySizes; }
  Integer GetBlockSize() const { return FBlockSize; }
  // The key; the IV register is all zero afterwards.
  void SetKey(const TBytes& value);
  void SetKey(const void* key, Integer length);
  // The whole IV (IV property).
  void SetIV(const TBytes& value);
  void SetIV(const TBytes& Value, Integer Offset, Integer Count) override;
  void SetIV(const void* value, Integer count);
  const TBytes& GetAAD() const { return FAAD; }
  void SetAAD(const TBytes& value) { FAAD = value; }
  // A copy of the GCM tag of the last message; raises outside GCM.
  TBytes GetTag() const;
  void SetReceivedTag(const TBytes& Value, Integer Offset, Integer Count);

  // Keys the cipher: the key schedule, then the IV (none: the IV register becomes E(0)).
  virtual void Init(const TBytes& Key, const void* IV);

  // Copy Source to Dest when they differ, then transform Dest in place.
  void EncodeBuffer(const void* Source, void* Dest, Integer DataSize);
  void EncodeBuffer(const void* Source, Integer SrcOffset, Integer DataSize, void* Dest, Integer DstOffset);
  void DecodeBuffer(const void* Source, void* Dest, Integer DataSize);
  void DecodeBuffer(const void* Source, Integer SrcOffset, Integer DataSize, void* Dest, Integer DstOffset);
  // EncodeBuffer in place, then Done.
  void CodeBuffer(void* Buffer, Integer BufferSize);
  // Restarts the chain from the IV register.
  virtual void Done();
  // Zeroes the IV register, the feedback, the tag and the GHASH accumulator.
  void ClearIV();

  // Select the direction of TransformBlock and return this object as its transform; no
  // reference is added (a caller that holds the object by reference counting wraps it in TIntf).
  ICryptoTransform* CreateEncryptor();
  ICryptoTransform* CreateDecryptor();
  void TransformBlock(TBytes& Data, Integer Offset, Integer Count) override;
  Integer TransformBlock(const TBytes& InputBuffer, Integer InputOffset, Integer InputCount, TBytes& OutputBuffer,
                         Integer OutputOffset) override;
  void TransformFinalBlock(TBytes& InputBuffer, Integer InputOffset, Integer InputCount) override;

  // BlockSize (or KeySize) bytes from the operating system's random source, as the IV (or key).
  virtual void GenerateIV();
  virtual void GenerateKey();
  bool ValidKeySize(Integer bitLength) const { return FLegalKeySizes.IsLegal(bitLength); }
  Integer Get_OutputBlockSize() override { return FBlockSize; }
  // Uninitializes and wipes the registers and the key schedule.
  virtual void Protect();

  virtual void GetContext(Integer& blockSize, Integer& userSize, TKeySizes& keySizes) const;
  // Transform the one block at Data + 4 * Offset bytes in place. Count is ignored by the block
  // ciphers; a stream cipher transforms Count bytes (0: a whole block).
  virtual void Encode(Pointer Data, Integer Offset, Integer Count);
  virtual void Decode(Pointer Data, Integer Offset, Integer Count);

protected:
  explicit TSymmetricAlgorithm(const TCipherContext& context);
  // GetContext's answer from a cipher's context.
  static void FillContext(const TCipherContext& context, Integer& blockSize, Integer& userSize, TKeySizes& keySizes);

  // Key set-up: InitBegin checks the length and wipes; the cipher builds FUser; InitEnd sets
  // the IV (nullptr: E(0); FVector itself: kept) and the feedback and readies GCM.
  void InitBegin(Integer keyLength);
  void InitEnd(const void* IV);

  // Whole-block runs of the modes; a cipher with a faster way overrides them. `blocks` counts
  // whole blocks of `data`; the registers are the object's.
  virtual void EncodeECB(Byte* data, std::size_t blocks);
  virtual void DecodeECB(Byte* data, std::size_t blocks);
  virtual void EncodeCBC(Byte* data, std::size_t blocks, Byte* feedback);
  virtual void DecodeCBC(Byte* data, std::size_t blocks, Byte* feedback);
  // XORs `bytes` of data with E(V), E(V+1), ... (a partial last block included) and leaves V
  // past the last block used; `low32` increments only the last 32 bits (GCM).
  virtual void CryptCounter(Byte* data, std::size_t bytes, Byte* counter, bool low32);
  // E(0) of a 16-byte block cipher is ready: the cipher may prepare its GHASH (the base has a
  // portable one and one on carry-less multiplication).
  void InitGCM();

  // The key schedule, as bytes or as 32-bit words.
  Byte* User() { return reinterpret_cast<Byte*>(FUser.data()); }
  const Byte* User() const { return reinterpret_cast<const Byte*>(FUser.data()); }
  UInt32* UserWords() { return FUser.data(); }
  const UInt32* UserWords() const { return FUser.data(); }
  Integer UserSize() const { return static_cast<Integer>(FUser.size() * 4); }
  Byte* Vector() { return FVector.data(); }
  Byte* Feedback() { return FFeedback.data(); }

private:
  void InternalEncodeBuffer(Byte* data, Integer size);
  void InternalDecodeBuffer(Byte* data, Integer size, const Byte* source);
  void InternalCode(Byte* data, Integer size, bool encode);
  void CheckInitialized() const;
  void EncodeOne(Byte* block) { Encode(block, 0, 0); }
  void GcmEncode(Byte* data, std::size_t size);
  void GcmDecode(Byte* data, std::size_t size, const Byte* source);
  // GHASH of the AAD, the data (the ciphertext) and the lengths block, xor E(J0) into `tag`.
  void GcmTag(const Byte* cipherText, std::size_t size, Byte* tag);
  void GhashBlocks(Byte* state, const Byte* data, std::size_t bytes) const;
  void GcmMulH(Byte* x) const;

  TTransformBlockMethod FTransformBlockMethod = nullptr;
  TCipherMode FMode = cmCBC;
  TKeySizes FLegalKeySizes;
  Integer FBlockSize;
  Integer FIntSize;
  Integer FKeySize;
  TBytes FVector, FFeedback, FBuffer, FTag, FGHASH;
  TBytes FAAD;
  TBytes FReceivedTag;
  // The 16 multiples of H for the 4-bit GHASH, as (high, low) 64-bit halves.
  UInt64 FGcmPreCalc[16][2] = {};
  // H, H^2, ..., H^8 for the carry-less GHASH (byte-reflected), when FGcmClmul.
  alignas(16) Byte FGcmPowers[8][16] = {};
  bool FGcmClmul = false;
  bool FGcmReady = false;
  std::vector<UInt32> FUser;
  bool FInitialized = false;
};
