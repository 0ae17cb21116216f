// The two transform interfaces of the cryptography units: a cipher's (ICryptoTransform) and a
// digest's (IHashTransform). Both are reference-counted (PlInterfaces.h).
#pragma once

#include "PlInterfaces.h"
#include "PlString.h"

class ICryptoTransform : public virtual IInterface {
public:
  // Transforms `Count` bytes of `Data` from `Offset` in place.
  virtual void TransformBlock(TBytes& Data, Integer Offset, Integer Count) = 0;
  // Transforms `InputCount` bytes into `OutputBuffer` at `OutputOffset`; returns `InputCount`.
  virtual Integer TransformBlock(const TBytes& InputBuffer, Integer InputOffset, Integer InputCount,
                                 TBytes& OutputBuffer, Integer OutputOffset) = 0;
  // The last piece of a message, in place; the chain is not restarted.
  virtual void TransformFinalBlock(TBytes& InputBuffer, Integer InputOffset, Integer InputCount) = 0;
  virtual void SetIV(const TBytes& Value, Integer Offset, Integer Count) = 0;
  virtual Integer Get_OutputBlockSize() = 0;
};

class IHashTransform : public virtual IInterface {
public:
  virtual TBytes ComputeHash(const TBytes& Buffer) = 0;
  virtual TBytes ComputeHash(const TBytes& Buffer, Integer Offset, Integer Count) = 0;
  virtual Integer Get_HashSize() = 0;
};
