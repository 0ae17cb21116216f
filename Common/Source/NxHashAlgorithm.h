// The base of all message digests: a streaming interface (TransformBlock calls, then
// TransformFinalBlock) and the one-shot ComputeHash.
//
// A new digest is ready. ComputeHash hashes onto the current state, keeps the digest in Hash and
// starts over (Initialize); TransformFinalBlock ends a message and leaves the state spent until
// the caller calls Initialize. A digest object serves one thread at a time; it wipes its state
// when freed.
#pragma once

#include "NxCryptoTransformIntf.h"
#include "PlInterfaces.h"
#include "PlObject.h"

class THashAlgorithm : public TInterfacedObject, public IHashTransform {
  PL_CLASS(THashAlgorithm, TInterfacedObject)
  PL_CONSTRUCTOR(THashAlgorithm)
public:
  THashAlgorithm() = default;

  TBytes ComputeHash(const TBytes& Buffer) override;
  TBytes ComputeHash(const TBytes& Buffer, Integer Offset, Integer Count) override;
  TBytes ComputeHash(const void* Data, Integer Count);
  // As ComputeHash, with the digest written to `Digest` (GetHashSize() bytes) rather than kept
  // in Hash, so that nothing is allocated.
  void ComputeHash(const void* Data, Integer Count, Byte* Digest);
  Integer Get_HashSize() override { return GetHashSize(); }

  void TransformBlock(const TBytes& Data, Integer Offset, Integer Count);
  void TransformBlock(const void* Data, Integer Count);
  // As TransformBlock, and copies the input to the output position unless it is the same place.
  Integer TransformBlock(const TBytes& InputBuffer, Integer InputOffset, Integer InputCount, TBytes& OutputBuffer,
                         Integer OutputOffset);
  void TransformFinalBlock(const TBytes& InputBuffer, Integer InputOffset, Integer InputCount);
  void TransformFinalBlock(const TBytes& InputBuffer, Integer InputCount);
  void TransformFinalBlock(const void* Data, Integer Count);

  // The digest of the last finished message.
  const TBytes& GetHash() const { return FHashBlock; }
  // 1 while a message is being fed through TransformBlock, 0 after it is finished.
  Integer GetState() const { return FState; }

  // Resets the chaining state, the buffer and the byte count.
  virtual void Initialize() = 0;
  virtual Integer GetHashSize() const { return 0; }
  // Takes the running state (chaining values, buffer, count) of a digest of the same class, so
  // that a prefix fed once can be resumed many times (HMAC's pads).
  virtual void AssignState(const THashAlgorithm& source);

protected:
  // Feeds `Count` bytes from `Data` + `Offset`; nothing for a count of 0 or less.
  virtual void HashCore(const void* Data, Integer Offset, Integer Count) = 0;
  // Finishes the message and gives the digest.
  virtual TBytes HashFinal() = 0;
  // HashFinal into `Digest` (GetHashSize() bytes); by default a copy of HashFinal's bytes.
  virtual void HashFinalTo(Byte* Digest);

private:
  TBytes FHashBlock;
  Integer FState = 0;
};

using THashAlgorithmClass = TClassRef<THashAlgorithm>;
